// The styles part (xl/styles.bin): number formats, fonts, fills, borders,
// cell-style formats, cell formats, named cell styles and differential
// formats, resolved into core styles the same way as the XLSX styles part
// (the result has the XLSX reader's shape, so everything after the read is
// shared). The fonts are kept as well: rich-text runs name them by index.
#pragma once

#include <optional>
#include <vector>

#include "base/byte_cursor.h"
#include "core/color.h"
#include "core/style.h"
#include "xlsb/records/records.h"
#include "ooxml/stylesheet.h"

namespace tabvell::xlsb {

struct XlsbStyles {
  ooxml::Stylesheet sheet;
  std::vector<core::FontStyle> fonts;
};

// Reads the part; none gives the defaults (one default cell format). Never
// fails: a record that cannot be read ends the part with what was read.
XlsbStyles read_xlsb_styles(RecordReader* part);

// The 8-byte colour structure at `offset` (automatic when it does not fit):
// indexed (64 is automatic), RGB (ARGB unless the alpha is 255), or a theme
// colour with its tint.
core::Color read_brt_color(ByteView payload, std::size_t offset);

// A font, fill or border record's payload as the model holds it.
core::FontStyle read_font(ByteView payload);
core::FillStyle read_fill(ByteView payload);
core::BorderStyle read_border(ByteView payload);

// The style a differential format's properties give, over the default style.
core::Style read_dxf_style(ByteView payload);

}  // namespace tabvell::xlsb
