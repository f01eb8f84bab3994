// BIFF8 style records of the globals substream (FONT, FORMAT, XF, PALETTE)
// and their mapping to core cell styles: one Style per XF record, in XF
// order, and the font of a rich-text run by FONT index. The reader parses
// each record into an XlsStyleTable as it walks the globals; the writer
// writes the same structures back.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/rich_text.h"
#include "core/style.h"
#include "xls/biff/biff_bytes.h"
#include "xls/biff/differential_format.h"
#include "xls/xls_error.h"

namespace tabvell::xls {

struct Biff8Font {
  std::string name;
  std::uint16_t height = 0;  // twips
  std::uint16_t color = 0;   // colour index
  std::uint16_t escapement = 0;  // 1 superscript, 2 subscript
  bool bold = false;             // weight of at least 700
  bool italic = false;
  bool strikeout = false;
  bool outline = false, shadow = false, condense = false, extend = false;
  std::uint8_t underline = 0;    // uls code as stored
  std::uint8_t family = 0;       // font family (0: not stated)
  std::uint8_t charset = 0;      // character set
};

struct Biff8Format {
  std::uint16_t index = 0;
  std::string code;
};

struct Biff8Xf {
  std::uint16_t font = 0;
  std::uint16_t format = 0;
  bool locked = false, hidden = false, style_xf = false;
  bool quote_prefix = false;           // a cell XF's text typed with a leading apostrophe
  std::uint16_t parent = 0;            // parent style XF (12 bits; 0xFFF in a style XF)
  std::uint8_t used_attributes = 0;    // the six fAtr bits (number format first)
  std::uint8_t horizontal = 0, vertical = 0, indent = 0, rotation = 0, reading_order = 0;
  bool wrap = false, shrink = false, justify_last_line = false;
  std::uint8_t left_line = 0, right_line = 0, top_line = 0, bottom_line = 0, diagonal_line = 0;
  std::uint16_t left_color = 0, right_color = 0, top_color = 0, bottom_color = 0, diagonal_color = 0;
  std::uint8_t diagonal_direction = 0;
  std::uint8_t pattern = 0;
  std::uint16_t fill_foreground = 0, fill_background = 0;
};

// RGB of colour indexes 8 to 63.
using Biff8Palette = std::array<core::Rgb, 56>;

struct XlsStyleTable {
  std::vector<Biff8Font> fonts;
  std::map<std::uint16_t, std::string> formats;
  std::vector<Biff8Xf> xfs;
  Biff8Palette palette;
};

// The RGB of a colour index, or none for the automatic colours: 0x7FFF and
// the system colours from 64 on (window text 64 for a line, a pattern or a
// font, window background 65 behind a pattern), which follow the reader's
// settings rather than naming a colour, and are written back as such.
std::optional<core::Color> palette_color(const XlsStyleTable& table, std::uint16_t index);

// An empty table with the default palette.
XlsStyleTable new_xls_style_table();

Result<Biff8Font, XlsError> parse_font_record(ByteView body);
Result<Biff8Format, XlsError> parse_format_record(ByteView body);
Result<Biff8Xf, XlsError> parse_xf_record(ByteView body);
// Overwrites the palette entries the record gives.
Result<void, XlsError> parse_palette_record(ByteView body, Biff8Palette& palette);

// The colour index of an RGB colour in the default palette (8 to 63, the
// first equal entry), or none.
std::optional<std::uint16_t> default_palette_index(core::Rgb rgb);

// Writers. FONT: more than 255 UTF-16 units in the name is refused (the
// ShortXLUnicodeString message) and nothing is appended; FORMAT likewise
// above 65,535 units.
Result<void, XlsError> write_font_record(Bytes& out, const Biff8Font& font);
Result<void, XlsError> write_format_record(Bytes& out, std::uint16_t index, std::string_view code);
void write_xf_record(Bytes& out, const Biff8Xf& xf);
// PALETTE with all 56 colours.
void write_palette_record(Bytes& out, const Biff8Palette& palette);

std::vector<core::Style> build_xls_styles(const XlsStyleTable& table);
core::Style xls_xf_to_cell_style(const XlsStyleTable& table, const Biff8Xf& xf);
// The format a conditional format applies, as a style: what the rule
// leaves as the cell has it stays at the default style's value (the font
// at the default font's), as the formats of every file keep it.
core::Style xls_dxf_to_style(const XlsStyleTable& table, const Biff8Dxf& dxf);
// The font of a rich-text run: only what the FONT record states is set;
// none for an index without a FONT or a FONT that states nothing.
std::optional<core::RunFont> font_record_to_font(const XlsStyleTable& table, std::uint16_t font_index);
// FONT 0, the font of the Normal style and of column widths; none without
// any FONT.
std::optional<core::FontStyle> xls_normal_font(const XlsStyleTable& table);

}  // namespace tabvell::xls
