// FilterRecordsReader: an autofilter's records (its range, then per column
// the button flags and the criteria: values, custom conditions, top 10, a
// dynamic period or a colour) as they arrive, for a sheet's filter and a
// table's own alike.
#pragma once

#include <cstdint>
#include <optional>

#include "core/auto_filter.h"
#include "xlsb/records/records.h"

namespace tabvell::xlsb {

class FilterRecordsReader {
 public:
  // Whether the record is one this reader takes.
  static bool takes(std::uint16_t type);
  void record(std::uint16_t type, ByteView payload);
  // The filter read so far (none before its first record); the reader
  // starts afresh.
  std::optional<core::AutoFilter> take();

 private:
  std::optional<core::AutoFilter> filter_;
  std::optional<core::FilterColumn> column_;
  std::optional<core::FilterValues> values_;
  std::optional<core::FilterCustom> custom_;
};

}  // namespace tabvell::xlsb
