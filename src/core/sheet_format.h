// The sheet-wide row and column defaults a file states for a worksheet: the
// default row height and column width, the base column width they derive
// from, whether empty rows are hidden, and the outline depth of rows and
// columns. Kept as read so that saving writes them back.
#pragma once

#include <cstdint>
#include <optional>

namespace tabvell::core {

struct SheetFormat {
  std::optional<double> default_row_height;    // points
  std::optional<double> default_column_width;  // characters
  std::optional<std::uint32_t> base_column_width;  // characters, without padding
  bool custom_height = false;  // the default row height was set by hand
  bool zero_height = false;    // rows are hidden unless they say otherwise
  bool thick_top = false;      // rows have a thick top border by default
  bool thick_bottom = false;   // rows have a thick bottom border by default
  std::uint8_t outline_level_row = 0;
  std::uint8_t outline_level_col = 0;

  friend bool operator==(const SheetFormat&, const SheetFormat&) = default;
};

}  // namespace tabvell::core
