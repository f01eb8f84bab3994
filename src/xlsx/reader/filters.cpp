// The sheet's auto filter: its range and its columns (read by the filter
// columns reader a table's own filter shares). Stored when the element
// ends, replacing the sheet's filter.
#include "core/address.h"
#include "core/auto_filter.h"
#include "xlsx/reader/worksheet_reader_impl.h"

namespace tabvell::xlsx::sheet {
namespace {

std::optional<core::CellRange> filter_ref(std::string_view value) {
  auto range = core::parse_range_address(value);
  if (range) return *range;
  if (warnings_on()) warn("Invalid autoFilter ref '" + std::string(value) + "': " + range.error().display());
  return std::nullopt;
}

}  // namespace

void WorksheetReader::filter_skipped(std::string_view message) {
  skips_.note(ooxml::SheetSkip::kAutoFilterBadRange, [] { return std::string(); });
  warn(message);
}

// Handles a start or empty-element tag of the auto filter; false when the
// name is none of its elements.
bool WorksheetReader::filter_start(std::string_view name, bool empty) {
  if (name == "autoFilter") {
    std::optional<core::CellRange> range;
    attributes([&](std::string_view attr, std::string_view value) {
      if (attr == "ref") range = filter_ref(value);
    });
    if (empty) {
      if (range) build_.auto_filter(core::AutoFilter{*range, {}});
      else filter_skipped("Skipping self-closing <autoFilter> without valid ref");
      return true;
    }
    filter_columns_.take();
    filter_columns_.tally_into(&skips_);
    auto_filter_range_ = range;
    in_auto_filter_ = true;
    return true;
  }
  if (!in_auto_filter_) {
    return name == "filterColumn" || name == "filters" || name == "filter" || name == "customFilters" ||
           name == "customFilter" || name == "top10" || name == "dynamicFilter" || name == "colorFilter";
  }
  return filter_columns_.start(name, empty, reader(), scratch_);
}

void WorksheetReader::filter_end(std::string_view name) {
  if (name == "autoFilter") {
    std::vector<core::FilterColumn> columns = filter_columns_.take();
    if (auto_filter_range_) {
      build_.auto_filter(core::AutoFilter{*auto_filter_range_, std::move(columns)});
    } else {
      filter_skipped("Skipping <autoFilter> without valid ref");
    }
    auto_filter_range_.reset();
    in_auto_filter_ = false;
    return;
  }
  if (in_auto_filter_) filter_columns_.end(name);
}

}  // namespace tabvell::xlsx::sheet
