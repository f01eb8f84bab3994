// The styles part of an XLSB save (xl/styles.bin): the style table of the
// save plan written as records, its cell formats in table order (so a
// cell's format index is its index in the table), over the shared lists of
// number formats, fonts, fills and borders, with the cell-style formats,
// named styles and differential formats. The fonts of rich-text runs join
// the font list after the cell formats' ones.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/byte_cursor.h"
#include "bridge/style_table.h"
#include "core/style.h"

namespace tabvell::xlsb {

struct XlsbStylesPart {
  Bytes bytes;
  // The font index of each run font handed in, in the same order.
  std::vector<std::uint16_t> run_font_ids;
};

XlsbStylesPart write_xlsb_styles(const bridge::StyleTable& table, std::span<const core::FontStyle> run_fonts);

}  // namespace tabvell::xlsb
