// FilterColumnsReader: the columns of an auto filter as its elements arrive,
// for a sheet's filter and a table's own alike: per column its button flags
// and the last criteria read (values, custom conditions, top 10, a dynamic
// period or a colour).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/xml/reader.h"
#include "core/auto_filter.h"
#include "ooxml/skip_tally.h"

namespace tabvell::xlsx {

class FilterColumnsReader {
 public:
  // A start or empty-element tag inside the filter element; false when the
  // name is none of the filter's own elements.
  bool start(std::string_view name, bool empty, const xml::Reader& reader, std::string& scratch);
  // An end tag inside the filter element.
  void end(std::string_view name);
  // The columns read so far; the reader starts afresh.
  std::vector<core::FilterColumn> take();
  // Counts what is passed over in `skips` (none: not counted).
  void tally_into(ooxml::SkipTally* skips) { skips_ = skips; }

 private:
  void reset_column();
  void skipped(ooxml::SheetSkip kind, std::string_view message);

  std::vector<core::FilterColumn> columns_;
  std::optional<std::uint32_t> col_id_;
  bool hidden_button_ = false, show_button_ = true;
  std::optional<core::ColumnFilter> filter_;
  bool in_filters_ = false, filter_blank_ = false;
  std::vector<std::string> filter_values_;
  bool in_custom_filters_ = false, custom_match_all_ = false;
  std::vector<core::CustomFilterCondition> custom_conditions_;
  ooxml::SkipTally* skips_ = nullptr;
};

}  // namespace tabvell::xlsx
