/*
 * Translates the style records of BIFF8 (FONT, FORMAT, XF, PALETTE) and the formats of rules into
 * the program's own styles, and writes those records back. The parsers copy raw codes and indexes
 * into plain structs, without looking anything up, because the palette and the other tables may
 * not be complete yet. The conversions then resolve these against an XlsStyleTable, so they should
 * run once its fonts, formats and palette are filled. Cell formats take a detour through the
 * format-neutral bridge tables, where each XF is resolved alone and then laid over its parent
 * style XF.
 */
#include "xls/biff/styles.h"

#include "bridge/border_codes.h"
#include "bridge/style_resolution.h"
#include "bridge/underline_codes.h"
#include "xls/biff/records.h"
#include "xls/biff/strings.h"

namespace tabvell::xls {

namespace {

// Entry i is the colour of index 8 + i, with red in the high byte and blue in the low one.
constexpr std::uint32_t kDefaultPalette[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,  //
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,  //
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,  //
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,  //
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,  //
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,  //
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,
};

// The colours of indexes 0 to 7, which a PALETTE record does not change.
constexpr std::uint32_t kBasicColors[8] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00,
                                           0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF};

core::Color rgb_of(std::uint32_t v) {
  return core::Color::rgb(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                          static_cast<std::uint8_t>(v));
}

// The FONT list position of a font index: index 4 does not exist in BIFF8,
// so indexes from 5 on count one less.
std::uint32_t font_position(std::uint16_t ifnt) { return ifnt <= 4 ? ifnt : std::uint32_t{ifnt} - 1u; }

// Null when the index lies past the list. The pointer goes into the table's own vector, so it
// holds only until fonts are added.
const Biff8Font* font_at(const XlsStyleTable& t, std::uint16_t ifnt) {
  const std::size_t pos = font_position(ifnt);
  return pos < t.fonts.size() ? &t.fonts[pos] : nullptr;
}

std::optional<core::UnderlineStyle> underline_of(std::uint8_t uls) { return bridge::underline_of_code(uls); }

// 0 and unknown codes both give none; the callers decide whether that means baseline or "not
// stated".
std::optional<core::FontVerticalAlign> escapement_of(std::uint16_t sss) {
  if (sss == 1) return core::FontVerticalAlign::Superscript;
  if (sss == 2) return core::FontVerticalAlign::Subscript;
  return std::nullopt;
}

std::optional<core::BorderLineStyle> line_of(std::uint8_t code) { return bridge::border_line_of_code(code); }

}  // namespace

// Index 8 is palette entry 0 and index 63 entry 55. From 64 on an index names no entry here, and
// most callers then fall back to the automatic colour.
std::optional<core::Color> palette_color(const XlsStyleTable& t, std::uint16_t index) {
  if (index < 8) return rgb_of(kBasicColors[index]);
  if (index < 64) {
    const core::Rgb& c = t.palette[index - 8];
    return core::Color::rgb(c.r, c.g, c.b);
  }
  return std::nullopt;
}

// Tables should start from here: parse_palette_record replaces only the entries a file lists, and
// the others keep these defaults.
XlsStyleTable new_xls_style_table() {
  XlsStyleTable t;
  for (std::size_t i = 0; i < t.palette.size(); ++i) {
    const std::uint32_t v = kDefaultPalette[i];
    t.palette[i] = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                    static_cast<std::uint8_t>(v)};
  }
  return t;
}

// The fixed fields end before byte 14, where the length of the name stands; a body that stops
// right after that byte still gives a font, without a name.
Result<Biff8Font, XlsError> parse_font_record(ByteView body) {
  if (body.size() <= 14) return Err(XlsError::Parse(record_too_short(kRecordFont)));
  const std::uint8_t* p = body.data();
  Biff8Font f;
  // In twentieths of a point: 220 is 11 points. The division is left to the conversions, so the
  // value is written back unchanged.
  f.height = le16(p);
  const std::uint16_t grbit = le16(p + 2);
  f.italic = (grbit & 0x02) != 0;
  f.strikeout = (grbit & 0x08) != 0;
  f.outline = (grbit & 0x10) != 0;
  f.shadow = (grbit & 0x20) != 0;
  f.condense = (grbit & 0x40) != 0;
  f.extend = (grbit & 0x80) != 0;
  f.color = le16(p + 4);
  // Weight decides, not the old bold bit of the flags: 600 reads as regular, 700 as bold.
  f.bold = le16(p + 6) >= 700;
  f.escapement = le16(p + 8);
  f.underline = p[10];
  f.family = p[11];
  f.charset = p[12];
  if (body.size() >= 16) {
    ByteCursor c(body, 16);
    auto name = read_xl_string_chars(c, p[14], p[15]);
    // A name that cannot be read is left empty, and the font is kept. Dropping it would shift the
    // position of each font after it, and XFs refer to fonts by position.
    if (name) f.name = std::move(*name);
  }
  return f;
}

Result<Biff8Format, XlsError> parse_format_record(ByteView body) {
  if (body.size() < 2) return Err(XlsError::Parse("unexpected end of data at offset 0, need 2 bytes"));
  // The code follows the 2-byte format index.
  ByteCursor c(body, 2);
  auto code = read_rich_extended_string(c);
  if (!code) return Err(std::move(code).error());
  return Biff8Format{le16(body.data()), std::move(*code)};
}

// Unpacks the 20 fixed bytes without judging the values: indexes may point nowhere and codes may
// be out of range, which the conversions below deal with. write_xf_record packs the same bits, so
// the two have to change together.
Result<Biff8Xf, XlsError> parse_xf_record(ByteView body) {
  if (body.size() < 20) {
    return Err(XlsError::Parse("XF record too short: " + std::to_string(body.size()) + " bytes (expected 20)"));
  }
  const std::uint8_t* p = body.data();
  Biff8Xf x;
  x.font = le16(p);
  x.format = le16(p + 2);
  x.locked = (p[4] & 0x01) != 0;
  x.hidden = (p[4] & 0x02) != 0;
  x.style_xf = (p[4] & 0x04) != 0;
  // The prefix bit means nothing in a style XF, where it must be clear.
  x.quote_prefix = !x.style_xf && (p[4] & 0x08) != 0;
  // The upper 12 bits: 0xFFF5 is a locked style XF whose parent field is 0xFFF, which means no
  // parent.
  x.parent = le16(p + 4) >> 4;
  // Six flags above two unused bits; cell_xf_of gives each its meaning.
  x.used_attributes = p[9] >> 2;
  x.horizontal = p[6] & 0x07;
  x.wrap = (p[6] & 0x08) != 0;
  x.vertical = (p[6] >> 4) & 0x07;
  x.justify_last_line = (p[6] & 0x80) != 0;
  x.rotation = p[7];
  x.indent = p[8] & 0x0F;
  x.shrink = (p[8] & 0x10) != 0;
  x.reading_order = (p[8] >> 6) & 0x03;
  const std::uint32_t b1 = le32(p + 10);
  x.left_line = b1 & 0x0F;
  x.right_line = (b1 >> 4) & 0x0F;
  x.top_line = (b1 >> 8) & 0x0F;
  x.bottom_line = (b1 >> 12) & 0x0F;
  x.left_color = (b1 >> 16) & 0x7F;
  x.right_color = (b1 >> 23) & 0x7F;
  x.diagonal_direction = (b1 >> 30) & 0x03;
  // Three colour indexes of 7 bits, a line code of 4, then bit 25, which is passed over, and the
  // fill pattern in the top 6.
  const std::uint32_t b2 = le32(p + 14);
  x.top_color = b2 & 0x7F;
  x.bottom_color = (b2 >> 7) & 0x7F;
  x.diagonal_color = (b2 >> 14) & 0x7F;
  x.diagonal_line = (b2 >> 21) & 0x0F;
  x.pattern = (b2 >> 26) & 0x3F;
  const std::uint16_t fill = le16(p + 18);
  x.fill_foreground = fill & 0x7F;
  x.fill_background = (fill >> 7) & 0x7F;
  return x;
}

// Changes `palette` in place; entries past those the record holds keep their former colours.
Result<void, XlsError> parse_palette_record(ByteView body, Biff8Palette& palette) {
  if (body.size() < 2) return Err(XlsError::Parse(record_too_short(kRecordPalette)));
  const std::size_t count = le16(body.data());
  // Three limits apply: the stated count, the size of the palette and the whole entries present. A
  // body of 14 bytes yields at most 3 colours, whatever count it states.
  for (std::size_t i = 0; i < count && i < palette.size() && 2 + 4 * i + 4 <= body.size(); ++i) {
    const std::uint8_t* e = body.data() + 2 + 4 * i;
    // The fourth byte of an entry is not part of the colour.
    palette[i] = {e[0], e[1], e[2]};
  }
  return {};
}

namespace {

// Gives a complete font: codes without a meaning here become no underline, baseline or the
// automatic colour. font_record_to_font leaves such things unset instead.
core::FontStyle font_style_of(const XlsStyleTable& t, const Biff8Font& f) {
  core::FontStyle font;
  font.name = f.name;
  font.size = f.height / 20.0;
  font.bold = f.bold;
  font.italic = f.italic;
  font.strikethrough = f.strikeout;
  font.outline = f.outline;
  font.shadow = f.shadow;
  font.condense = f.condense;
  font.extend = f.extend;
  // A family of 0 states none; a character set of 0 is the ANSI one, which
  // a font without one is written with.
  if (f.family != 0) font.family = bridge::font_family_code(f.family);
  if (f.charset != 0) font.charset = f.charset;
  font.underline = underline_of(f.underline).value_or(core::UnderlineStyle::None);
  font.vertical_align = escapement_of(f.escapement).value_or(core::FontVerticalAlign::Baseline);
  font.color = palette_color(t, f.color).value_or(core::Color::automatic());
  return font;
}

core::FillStyle fill_of(const XlsStyleTable& t, const Biff8Xf& x) {
  // Pattern 1 is solid and shows the foreground colour; the background index is ignored.
  if (x.pattern == 1) {
    if (auto fg = palette_color(t, x.fill_foreground)) return core::FillStyle::solid(*fg);
    // The window text colour is how writers state an automatic foreground;
    // an index that names no colour at all gives no fill.
    if (x.fill_foreground == 64) return core::FillStyle::solid(core::Color::automatic());
  } else if (x.pattern >= 2 && x.pattern <= 18) {
    // The cast relies on PatternType numbering its patterns as the file does, from 2 to 18.
    // Pattern 0 and codes above 18 end as no fill.
    return core::FillStyle::patterned(static_cast<core::PatternType>(x.pattern),
                                      palette_color(t, x.fill_foreground).value_or(core::Color::automatic()),
                                      palette_color(t, x.fill_background).value_or(core::Color::automatic()));
  }
  return core::FillStyle::none();
}

// A side whose code names no line gives no edge, and its colour is dropped with it. A line whose
// colour index names nothing is kept in the automatic colour.
core::BorderStyle border_of(const XlsStyleTable& t, const Biff8Xf& x) {
  auto edge = [&](std::uint8_t line, std::uint16_t color) -> std::optional<core::BorderEdge> {
    auto style = line_of(line);
    if (!style) return std::nullopt;
    return core::BorderEdge{*style, palette_color(t, color).value_or(core::Color::automatic())};
  };
  core::BorderStyle b;
  b.left = edge(x.left_line, x.left_color);
  b.right = edge(x.right_line, x.right_color);
  b.top = edge(x.top_line, x.top_color);
  b.bottom = edge(x.bottom_line, x.bottom_color);
  b.diagonal = edge(x.diagonal_line, x.diagonal_color);
  b.diagonal_direction = static_cast<core::DiagonalDirection>(x.diagonal_direction & 3);
  return b;
}

core::Alignment alignment_of(const Biff8Xf& x) {
  core::Alignment a;
  a.horizontal = x.horizontal <= 7 ? static_cast<core::HorizontalAlignment>(x.horizontal)
                                   : core::HorizontalAlignment::General;
  // Three bits can hold up to 7 but only 0 to 4 name an alignment; 5 to 7 become bottom, the
  // default of a cell. The casts here need the enums to be numbered as in the file.
  a.vertical = x.vertical <= 4 ? static_cast<core::VerticalAlignment>(x.vertical) : core::VerticalAlignment::Bottom;
  a.wrap_text = x.wrap;
  a.shrink_to_fit = x.shrink;
  a.justify_last_line = x.justify_last_line;
  a.indent = x.indent;
  a.reading_order = x.reading_order == 1   ? core::ReadingOrder::LeftToRight
                    : x.reading_order == 2 ? core::ReadingOrder::RightToLeft
                                           : core::ReadingOrder::ContextDependent;
  a.rotation = core::rotation_from_file_code(x.rotation);
  return a;
}

// The workbook's FONT and FORMAT records as the tables a cell format's ids
// index. An XF carries its fill and border itself: each one that is not
// empty gets a row of its own, so that id 0 keeps meaning none.
bridge::StyleTables tables_of(const XlsStyleTable& t) {
  bridge::StyleTables tables;
  tables.fonts.reserve(t.fonts.size());
  for (const Biff8Font& f : t.fonts) tables.fonts.push_back(font_style_of(t, f));
  for (const auto& [index, code] : t.formats) tables.num_fmts.insert_or_assign(index, code);
  // Row 0 of fills and borders is the empty one that an untouched fill_id or border_id refers to.
  tables.fills.push_back(core::FillStyle::none());
  tables.borders.emplace_back();
  return tables;
}

bool is_empty_border(const core::BorderStyle& b) {
  return !b.left && !b.right && !b.top && !b.bottom && !b.diagonal &&
         b.diagonal_direction == core::DiagonalDirection::None;
}

// An XF as the format-neutral cell format row. The used-attribute flags of
// a cell XF say which groups it sets itself rather than taking from its
// parent style XF (number format, font, alignment, border, fill,
// protection, from the lowest bit).
// A format id that names a format: one the workbook defines, or a built-in
// one (below 164); else 0, General. Some writers leave 65535 in XFs, which
// names no format, and a file saved with it would refer to one it does not
// hold.
std::uint16_t defined_format_id(const XlsStyleTable& t, std::uint16_t id) {
  return id < 164 || t.formats.contains(id) ? id : 0;
}

// Adds rows to `tables` as it goes, so the result has meaning only together with the same tables,
// and the XFs of one workbook must share one set.
bridge::CellXf cell_xf_of(const XlsStyleTable& t, const Biff8Xf& x, bridge::StyleTables& tables) {
  bridge::CellXf c;
  c.num_fmt_id = defined_format_id(t, x.format);
  c.font_id = font_position(x.font);
  if (core::FillStyle fill = fill_of(t, x); fill.kind != core::FillStyle::Kind::None) {
    // The id is the size before the push: the first fill that is not empty gets 1, as row 0 is
    // taken.
    c.fill_id = static_cast<std::uint32_t>(tables.fills.size());
    tables.fills.push_back(std::move(fill));
  }
  if (core::BorderStyle border = border_of(t, x); !is_empty_border(border)) {
    c.border_id = static_cast<std::uint32_t>(tables.borders.size());
    tables.borders.push_back(std::move(border));
  }
  c.alignment = alignment_of(x);
  c.protection.locked = x.locked;
  c.protection.hidden = x.hidden;
  c.quote_prefix = x.quote_prefix;
  c.xf_id = x.parent;
  // These flags matter when the XF is merged over its parent. The values above are filled in
  // whether or not their flag is set.
  c.apply_number_format = (x.used_attributes & 0x01) != 0;
  c.apply_font = (x.used_attributes & 0x02) != 0;
  c.apply_alignment = (x.used_attributes & 0x04) != 0;
  c.apply_border = (x.used_attributes & 0x08) != 0;
  c.apply_fill = (x.used_attributes & 0x10) != 0;
  c.apply_protection = (x.used_attributes & 0x20) != 0;
  return c;
}

}  // namespace

// Converts one XF by itself: its parent style XF is not laid under it, as build_xls_styles does.
// The tables are built anew on each call, so a whole workbook is better converted there.
core::Style xls_xf_to_cell_style(const XlsStyleTable& t, const Biff8Xf& x) {
  bridge::StyleTables tables = tables_of(t);
  return bridge::style_from_xf(cell_xf_of(t, x, tables), tables);
}

// Exact matches only, and the first wins where the palette repeats a colour: 0x000080 stands at
// indexes 18 and 32 and gives 18. The search is in the default palette, so the index is right only
// for a file that keeps that palette.
std::optional<std::uint16_t> default_palette_index(core::Rgb rgb) {
  const std::uint32_t v = (std::uint32_t{rgb.r} << 16) | (std::uint32_t{rgb.g} << 8) | rgb.b;
  for (std::uint16_t i = 0; i < 56; ++i) {
    if (kDefaultPalette[i] == v) return static_cast<std::uint16_t>(8 + i);
  }
  return std::nullopt;
}

Result<void, XlsError> write_font_record(Bytes& out, const Biff8Font& f) {
  // Built apart from `out`, because the length stands before the body and a refused name must
  // leave `out` untouched.
  Bytes body;
  body.reserve(16 + 2 * f.name.size());
  put_u16(body, f.height);
  // Bits 0 and 2 say bold and underlined to readers of older versions,
  // which read neither the weight nor the underline kind.
  put_u16(body, static_cast<std::uint16_t>((f.bold ? 0x01 : 0) | (f.italic ? 0x02 : 0) | (f.underline ? 0x04 : 0) |
                                           (f.strikeout ? 0x08 : 0) |
                                           (f.outline ? 0x10 : 0) | (f.shadow ? 0x20 : 0) | (f.condense ? 0x40 : 0) |
                                           (f.extend ? 0x80 : 0)));
  put_u16(body, f.color);
  // The two weights parse_font_record tells apart, so bold survives a round trip though the exact
  // weight does not.
  put_u16(body, f.bold ? 700 : 400);
  put_u16(body, f.escapement);
  body.push_back(f.underline);
  body.push_back(f.family);
  body.push_back(f.charset);
  body.push_back(0);  // reserved
  // Refuses a name of more than 255 UTF-16 units, as its length has one byte.
  if (auto r = write_short_xl_unicode_string(body, f.name); !r) return r;
  put_u16(out, kRecordFont);
  put_u16(out, static_cast<std::uint16_t>(body.size()));
  put_bytes(out, body);
  return {};
}

Result<void, XlsError> write_format_record(Bytes& out, std::uint16_t index, std::string_view code) {
  if (utf16_length(code) > 0xFFFF) {
    Bytes unused;
    // Run for its error alone: the text goes to a buffer that is thrown away, and `out` stays as
    // it was.
    return write_xl_unicode_string(unused, code);  // its refusal
  }
  Bytes head;
  put_u16(head, index);
  // A code longer than one record holds goes on as any long string does.
  write_continued_string_record(out, kRecordFormat, code, head);
  return {};
}

// The reverse of parse_xf_record. Each field is masked to its width before it is shifted, so that
// a value out of range cannot spill into its neighbour; it loses its upper bits instead.
void write_xf_record(Bytes& out, const Biff8Xf& x) {
  put_u16(out, kRecordXf);
  put_u16(out, 20);
  put_u16(out, x.font);
  put_u16(out, x.format);
  // The quote prefix is dropped for a style XF, under the same rule the parser follows.
  put_u16(out, static_cast<std::uint16_t>((x.locked ? 1 : 0) | (x.hidden ? 2 : 0) | (x.style_xf ? 4 : 0) |
                                          (x.quote_prefix && !x.style_xf ? 8 : 0) | ((x.parent & 0x0FFF) << 4)));
  out.push_back(static_cast<std::uint8_t>((x.horizontal & 7) | (x.wrap ? 8 : 0) | ((x.vertical & 7) << 4) |
                                          (x.justify_last_line ? 0x80 : 0)));
  out.push_back(x.rotation);
  out.push_back(static_cast<std::uint8_t>((x.indent & 0x0F) | (x.shrink ? 0x10 : 0) | ((x.reading_order & 3) << 6)));
  out.push_back(static_cast<std::uint8_t>((x.used_attributes & 0x3F) << 2));
  put_u32(out, (std::uint32_t{x.left_line} & 0x0F) | ((std::uint32_t{x.right_line} & 0x0F) << 4) |
                   ((std::uint32_t{x.top_line} & 0x0F) << 8) | ((std::uint32_t{x.bottom_line} & 0x0F) << 12) |
                   ((std::uint32_t{x.left_color} & 0x7F) << 16) | ((std::uint32_t{x.right_color} & 0x7F) << 23) |
                   ((std::uint32_t{x.diagonal_direction} & 3) << 30));
  put_u32(out, (std::uint32_t{x.top_color} & 0x7F) | ((std::uint32_t{x.bottom_color} & 0x7F) << 7) |
                   ((std::uint32_t{x.diagonal_color} & 0x7F) << 14) | ((std::uint32_t{x.diagonal_line} & 0x0F) << 21) |
                   ((std::uint32_t{x.pattern} & 0x3F) << 26));
  put_u16(out, static_cast<std::uint16_t>((x.fill_foreground & 0x7F) | ((x.fill_background & 0x7F) << 7)));
}

void write_palette_record(Bytes& out, const Biff8Palette& palette) {
  put_u16(out, kRecordPalette);
  // The count takes 2 bytes and each colour 4: 56 colours make 2 + 224 = 226.
  put_u16(out, static_cast<std::uint16_t>(2 + 4 * palette.size()));
  put_u16(out, static_cast<std::uint16_t>(palette.size()));
  for (const core::Rgb& c : palette) {
    out.push_back(c.r);
    out.push_back(c.g);
    out.push_back(c.b);
    out.push_back(0);
  }
}

// The result has one style per XF in the same order, so the XF index of a cell record can be used
// on it directly.
std::vector<core::Style> build_xls_styles(const XlsStyleTable& table) {
  bridge::StyleTables tables = tables_of(table);
  std::vector<bridge::CellXf> xfs;
  xfs.reserve(table.xfs.size());
  // Each call may add fills and borders, so the tables are complete only after this loop;
  // resolving has to wait until then.
  for (const Biff8Xf& x : table.xfs) xfs.push_back(cell_xf_of(table, x, tables));
  // Each XF on its own first; then a cell XF is laid over the style XF it
  // names, group by group as its flags and its own settings say. A parent
  // that is missing or not a style XF leaves the cell XF standing alone.
  std::vector<core::Style> own = bridge::resolve_cell_style_xfs(xfs, tables);
  std::vector<core::Style> out;
  out.reserve(own.size());
  for (std::size_t i = 0; i < own.size(); ++i) {
    const Biff8Xf& x = table.xfs[i];
    // The range check comes before the lookup, since a parent index comes from the file. Style XFs
    // are never merged.
    if (!x.style_xf && x.parent < own.size() && table.xfs[x.parent].style_xf) {
      // The parent is taken from `own`, not from `out`, so it does not matter whether the style XF
      // stands before or after the cell XF.
      out.push_back(bridge::merge_xf_over_parent_style(own[x.parent], own[i], xfs[i]));
    } else {
      out.push_back(own[i]);
    }
  }
  return out;
}

// A rule's format states only some attributes. Most of what it leaves out stays at the default of
// core::Style, while the alignment is always built as a whole.
core::Style xls_dxf_to_style(const XlsStyleTable& t, const Biff8Dxf& d) {
  core::Style s;
  // A code the rule carries itself goes before an id. Id 0, or one that names no format, leaves
  // the number format at its default.
  if (d.format_code) {
    s.number_format = core::NumberFormat::custom(*d.format_code);
  } else if (const std::uint16_t id = d.format_id ? defined_format_id(t, *d.format_id) : 0; id != 0) {
    // The workbook's own definition comes first, so an id below 164 that the file redefines gets
    // the file's code rather than the built-in one.
    auto it = t.formats.find(id);
    s.number_format = it != t.formats.end() ? core::NumberFormat::custom(it->second) : core::NumberFormat::built_in(id);
  }
  if (d.font) {
    core::FontStyle& f = s.font;
    if (!d.font_name.empty()) f.name = d.font_name;
    if (d.height) f.size = *d.height / 20.0;
    if (d.italic) f.italic = *d.italic;
    if (d.strikeout) f.strikethrough = *d.strikeout;
    if (d.weight) f.bold = *d.weight >= 700;
    if (d.escapement) f.vertical_align = escapement_of(*d.escapement).value_or(core::FontVerticalAlign::Baseline);
    if (d.underline) f.underline = underline_of(*d.underline).value_or(core::UnderlineStyle::None);
    if (d.font_color) {
      // An index that names no colour leaves the default colour in place.
      if (auto c = palette_color(t, *d.font_color)) f.color = *c;
    }
  }
  // The attributes it leaves out as an XF without them has them.
  Biff8Xf x;
  // The XF is only a carrier for alignment_of, so no other fields need filling.
  x.horizontal = d.horizontal.value_or(0);
  x.vertical = d.vertical.value_or(2);
  x.wrap = d.wrap.value_or(false);
  x.rotation = d.rotation.value_or(0);
  x.indent = d.indent.value_or(0);
  x.shrink = d.shrink.value_or(false);
  x.reading_order = d.reading_order.value_or(0);
  s.alignment = alignment_of(x);
  // An edge the rule clears stays in the style as an edge without a line.
  auto edge = [&](const std::optional<Biff8DxfEdge>& e) -> std::optional<core::BorderEdge> {
    if (!e) return std::nullopt;
    const core::Color color = palette_color(t, e->color).value_or(core::Color::automatic());
    if (e->line == 0) return core::BorderEdge{core::BorderLineStyle::None, color};
    if (auto style = line_of(e->line)) return core::BorderEdge{*style, color};
    return std::nullopt;
  };
  s.border.left = edge(d.left);
  s.border.right = edge(d.right);
  s.border.top = edge(d.top);
  s.border.bottom = edge(d.bottom);
  const bool down = d.diagonal_down.value_or(false), up = d.diagonal_up.value_or(false);
  // Without a direction a diagonal has nowhere to go, so its line and colour are left out.
  if (down || up) {
    s.border.diagonal = edge(d.diagonal);
    s.border.diagonal_direction = down && up ? core::DiagonalDirection::Both
                                  : down     ? core::DiagonalDirection::Down
                                             : core::DiagonalDirection::Up;
  }
  if (d.pattern || d.pattern_color || d.background_color) {
    const std::optional<core::Color> fg = d.pattern_color ? palette_color(t, *d.pattern_color) : std::nullopt;
    const std::optional<core::Color> bg = d.background_color ? palette_color(t, *d.background_color) : std::nullopt;
    // A rule that gives only colours means a solid fill: background index 10 with no pattern gives
    // solid red under the default palette.
    const std::uint8_t pattern = d.pattern.value_or(1);
    if (pattern == 1) {
      // A solid fill of a rule shows its background colour.
      if (bg || fg || d.pattern) s.fill = core::FillStyle::solid(bg ? *bg : fg.value_or(core::Color::automatic()));
    } else if (pattern >= 2 && pattern <= 18) {
      s.fill = core::FillStyle::patterned(static_cast<core::PatternType>(pattern), fg.value_or(core::Color::automatic()),
                                          bg.value_or(core::Color::automatic()));
    }
  }
  if (d.locked) s.protection.locked = *d.locked;
  if (d.hidden) s.protection.hidden = *d.hidden;
  return s;
}

// The first font of the workbook, the one BIFF8 uses for its Normal style; none when no FONT
// record was read.
std::optional<core::FontStyle> xls_normal_font(const XlsStyleTable& t) {
  if (t.fonts.empty()) return std::nullopt;
  return font_style_of(t, t.fonts[0]);
}

// Gives the font of a rich-text run, stating only what the record sets: regular weight, for one,
// is left unset rather than stated as false.
std::optional<core::RunFont> font_record_to_font(const XlsStyleTable& t, std::uint16_t index) {
  const Biff8Font* f = font_at(t, index);
  if (!f) return std::nullopt;
  core::RunFont r;
  if (f->bold) r.bold = true;
  if (f->italic) r.italic = true;
  if (f->strikeout) r.strikethrough = true;
  if (f->height > 0) r.size = f->height / 20.0;
  if (!f->name.empty()) r.name = f->name;
  r.underline = underline_of(f->underline);
  r.vertical_align = escapement_of(f->escapement);
  // An index from 64 on, such as the automatic one, leaves the colour of the run unstated.
  if (auto c = palette_color(t, f->color)) r.color = *c;
  if (f->family != 0) r.family = bridge::font_family_code(f->family);
  if (f->charset != 0) r.charset = f->charset;
  // A record that states nothing counts as no font, the same answer as for an index past the list.
  if (r == core::RunFont{}) return std::nullopt;
  return r;
}

}  // namespace tabvell::xls
