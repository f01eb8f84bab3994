/*
 * Turns the binary records of the styles part into the stylesheet model. A record loop tracks
 * which list it is inside and hands each item's payload to the decoder for its kind; a font, fill
 * or border payload that is too short gives a default value instead of an error. Fonts, fills,
 * borders and number formats are gathered into tables first, because cell formats refer to them by
 * number, and the bridge's resolve functions join them once the loop has ended. Differential
 * formats carry their own properties, so they are decoded without those tables.
 */
#include "xlsb/reader/styles_part.h"

#include <unordered_map>

#include "bridge/border_codes.h"
#include "bridge/underline_codes.h"
#include "bridge/style_resolution.h"

namespace tabvell::xlsb {
namespace {

namespace rt {
constexpr std::uint16_t kFont = 43, kFmt = 44, kFill = 45, kBorder = 46, kXf = 47, kStyle = 48;
constexpr std::uint16_t kBeginDxfs = 505, kEndDxfs = 506, kDxf = 507;
constexpr std::uint16_t kBeginFills = 603, kEndFills = 604, kBeginFonts = 611, kEndFonts = 612;
constexpr std::uint16_t kBeginBorders = 613, kEndBorders = 614, kBeginFmts = 615, kEndFmts = 616;
constexpr std::uint16_t kBeginCellXfs = 617, kEndCellXfs = 618, kBeginStyles = 619, kEndStyles = 620;
constexpr std::uint16_t kBeginCellStyleXfs = 626, kEndCellStyleXfs = 627;
}  // namespace rt

// The list the record loop is inside. Item records count only within their own list, and a kXf
// record needs this state because the same type serves both cell-style formats and cell formats.
enum class List : std::uint8_t { kNone, kFonts, kFmts, kFills, kBorders, kCellStyleXfs, kCellXfs, kDxfs, kStyles };

// Keeps only the text of the pair; the second half, the bytes the string took up, matters only
// where another string follows.
std::optional<std::string> wide_text(ByteView p, std::size_t offset) {
  auto read = read_wide_string(p, offset);
  if (!read) return std::nullopt;
  return std::move(read->first);
}

// An unknown nonzero code still underlines: single.
core::UnderlineStyle underline_of(std::uint32_t uls) {
  if (uls == 0) return core::UnderlineStyle::None;
  return bridge::underline_of_code(uls).value_or(core::UnderlineStyle::Single);
}

core::FontVerticalAlign vertical_of(std::uint32_t sss) {
  return sss == 1 ? core::FontVerticalAlign::Superscript
         : sss == 2 ? core::FontVerticalAlign::Subscript
                    : core::FontVerticalAlign::Baseline;
}

}  // namespace

// Bytes 0 to 20 are fixed fields and the name starts at 21. A payload without the whole fixed part
// gives the default font.
core::FontStyle read_font(ByteView p) {
  core::FontStyle f = core::default_font();
  if (p.size() < 21) return f;
  const std::uint8_t* d = p.data();
  // Stored in twentieths: 220 gives 11.
  f.size = le16(d) / 20.0;
  f.italic = (d[2] & 0x02) != 0;
  f.strikethrough = (d[2] & 0x08) != 0;
  f.outline = (d[2] & 0x10) != 0;
  f.shadow = (d[2] & 0x20) != 0;
  f.condense = (d[2] & 0x40) != 0;
  f.extend = (d[2] & 0x80) != 0;
  // The file stores a weight, not a flag: 700 is bold, 400 is not.
  f.bold = le16(d + 4) > 699;
  f.vertical_align = vertical_of(le16(d + 6));
  f.underline = underline_of(d[8]);
  // Zero means unstated here, so the default font's family and charset stay. read_dxf_style
  // differs: it stores a zero as given.
  if (d[9] != 0) f.family = d[9];
  if (d[10] != 0) f.charset = d[10];
  f.color = read_brt_color(p, 12);
  if (d[20] == 1) f.scheme = "major";
  else if (d[20] == 2) f.scheme = "minor";
  if (p.size() > 21) {
    if (auto name = wide_text(p, 21); name && !name->empty()) f.name = std::move(*name);
  }
  return f;
}

// Layout: pattern code at 0, foreground at 4, background at 12; for a gradient also its type at
// 20, angle at 24, four fill-to values from 32, stop count at 64 and 16-byte stops from 68.
// Colours beyond the end of a short payload are automatic.
core::FillStyle read_fill(ByteView p) {
  if (p.size() < 4) return core::FillStyle::none();
  const std::uint32_t fls = le32(p.data());
  const core::Color fg = p.size() >= 12 ? read_brt_color(p, 4) : core::Color::automatic();
  const core::Color bg = p.size() >= 20 ? read_brt_color(p, 12) : core::Color::automatic();
  if (fls == 40 && p.size() >= 68) {
    const bool path = le32(p.data() + 20) == 1;
    const double angle = le_f64(p.data() + 24);
    // The stated count is capped by the bytes present, which bounds both the reserve and the reads
    // below. A 100-byte payload holds (100 - 68) / 16 = 2 stops, whatever the count says.
    const std::size_t count = std::min<std::size_t>(le32(p.data() + 64), (p.size() - 68) / 16);
    std::vector<core::GradientStop> stops;
    stops.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = 68 + 16 * i;
      // A stop is an 8-byte position followed by an 8-byte colour.
      stops.push_back({le_f64(p.data() + at), read_brt_color(p, at + 8)});
    }
    core::FillStyle f = core::FillStyle::gradient(path ? core::GradientType::Path : core::GradientType::Linear,
                                                  angle, std::move(stops));
    f.fill_to_left = le_f64(p.data() + 32);
    f.fill_to_right = le_f64(p.data() + 40);
    f.fill_to_top = le_f64(p.data() + 48);
    f.fill_to_bottom = le_f64(p.data() + 56);
    return f;
  }
  // A solid fill has one colour: the foreground, or the background when the foreground is
  // automatic.
  if (fls == 1) return core::FillStyle::solid(fg.type != core::Color::Type::Auto ? fg : bg);
  if ((fls >= 2 && fls <= 16) || fls == 18) {
    return core::FillStyle::patterned(static_cast<core::PatternType>(fls), fg, bg);
  }
  return core::FillStyle::none();
}

std::optional<core::BorderEdge> border_edge(std::uint8_t dg, const core::Color& color) {
  const std::optional<core::BorderLineStyle> line = bridge::border_line_of_code(dg);
  if (!line) return std::nullopt;
  return core::BorderEdge{*line, color};
}

// One byte of diagonal bits, then five edges of 10 bytes: the line code at the edge's start and
// its colour two bytes on.
core::BorderStyle read_border(ByteView p) {
  core::BorderStyle b;
  if (p.empty()) return b;
  const std::uint8_t diag = p[0] & 0x03;
  b.diagonal_direction = static_cast<core::DiagonalDirection>(diag);
  // This is the order of the edges in the record; changing it would assign lines to the wrong
  // sides.
  std::optional<core::BorderEdge>* edges[] = {&b.top, &b.bottom, &b.left, &b.right, &b.diagonal};
  for (std::size_t i = 0; i < 5; ++i) {
    const std::size_t at = 1 + 10 * i;
    // Edge i ends at byte 10 * (i + 1), so the payload must be longer than that. The second edge
    // (i = 1) covers bytes 11 to 20 and needs at least 21 bytes. A cut record keeps the edges
    // before the break.
    if (p.size() <= 10 * (i + 1)) break;
    *edges[i] = border_edge(p[at], read_brt_color(p, at + 2));
  }
  return b;
}

core::HorizontalAlignment horizontal_of(std::uint8_t v) { return static_cast<core::HorizontalAlignment>(v & 7); }

core::VerticalAlignment vertical_alignment_of(std::uint8_t v) {
  return v <= 4 ? static_cast<core::VerticalAlignment>(v) : core::VerticalAlignment::Bottom;
}

core::ReadingOrder reading_order_of(std::uint8_t v) {
  return v == 1 ? core::ReadingOrder::LeftToRight
         : v == 2 ? core::ReadingOrder::RightToLeft
                  : core::ReadingOrder::ContextDependent;
}

namespace {

// Reads up to byte 14 without checking the length; the caller must pass at least 16 bytes.
bridge::CellXf read_xf(ByteView p) {
  const std::uint8_t* d = p.data();
  bridge::CellXf xf;
  xf.xf_id = le16(d);
  xf.num_fmt_id = le16(d + 2);
  xf.font_id = le16(d + 4);
  xf.fill_id = le16(d + 6);
  xf.border_id = le16(d + 8);
  xf.alignment.rotation = core::rotation_from_file_code(d[10]);
  xf.alignment.indent = d[11];
  // Byte 12 packs four fields: horizontal in bits 0-2, vertical in bits 3-5, wrap in bit 6,
  // justify-last in bit 7. For example 0x51 gives horizontal 1, vertical 2 and wrapped text.
  xf.alignment.horizontal = horizontal_of(d[12]);
  xf.alignment.vertical = vertical_alignment_of((d[12] >> 3) & 7);
  xf.alignment.wrap_text = (d[12] & 0x40) != 0;
  xf.alignment.justify_last_line = (d[12] & 0x80) != 0;
  xf.alignment.shrink_to_fit = (d[13] & 0x01) != 0;
  xf.alignment.reading_order = reading_order_of((d[13] >> 2) & 3);
  xf.protection.locked = (d[13] & 0x10) != 0;
  xf.protection.hidden = (d[13] & 0x20) != 0;
  xf.quote_prefix = (d[13] & 0x80) != 0;
  const std::uint8_t apply = d[14];
  xf.apply_number_format = (apply & 0x01) != 0;
  xf.apply_font = (apply & 0x02) != 0;
  xf.apply_alignment = (apply & 0x04) != 0;
  xf.apply_border = (apply & 0x08) != 0;
  xf.apply_fill = (apply & 0x10) != 0;
  xf.apply_protection = (apply & 0x20) != 0;
  return xf;
}

// A text property of a differential format: the count is 16 bits wide
// (LPWideString) or 32 (XLWideString), told by the property's size.
std::optional<std::string> dxf_text(ByteView data) {
  bool repaired = false;
  // The count must fill the data exactly. Two characters take 6 bytes with a 16-bit count and 8
  // with a 32-bit one, and no data can satisfy both forms, so the order of the tests does not
  // matter.
  if (data.size() >= 2 && 2 + 2 * std::size_t{le16(data.data())} == data.size()) {
    return utf16le_text(data.data() + 2, le16(data.data()), repaired);
  }
  // Summed in 64 bits so that a huge count cannot wrap round to a matching size.
  if (data.size() >= 4 && 4 + 2 * std::uint64_t{le32(data.data())} == data.size()) {
    return utf16le_text(data.data() + 4, le32(data.data()), repaired);
  }
  return std::nullopt;
}

}  // namespace

core::Color read_brt_color(ByteView p, std::size_t at) {
  // The offset is compared first because the subtraction is unsigned and would wrap for an offset
  // past the end.
  if (at > p.size() || p.size() - at < 8) return core::Color::automatic();
  const std::uint8_t* d = p.data() + at;
  // The low bit is not part of the colour kind, so it is shifted out.
  switch (d[0] >> 1) {
    case 1: return d[1] == 64 ? core::Color::automatic() : core::Color::indexed(d[1]);
    case 2: return d[7] == 255 ? core::Color::rgb(d[4], d[5], d[6]) : core::Color::argb(d[7], d[4], d[5], d[6]);
    // The tint is a signed 16-bit fraction of 32767: 16384 gives about 0.5, and -32767 gives -1.
    case 3: return core::Color::theme(d[1], static_cast<std::int16_t>(le16(d + 2)) / 32767.0);
    default: return core::Color::automatic();
  }
}

// The property count is at byte 4 and the properties start at 6, each a 2-byte type, a 2-byte size
// and its data. Properties that are not listed keep the default style's values.
core::Style read_dxf_style(ByteView p) {
  core::Style s;
  if (p.size() < 6) return s;
  const std::size_t count = le16(p.data() + 4);
  std::optional<core::PatternType> pattern;
  core::Color fg, bg;
  bool fill = false, border = false;
  std::size_t at = 6;
  for (std::size_t i = 0; i < count && p.size() - at >= 4; ++i) {
    const std::uint16_t type = le16(p.data() + at);
    const std::size_t size = le16(p.data() + at + 2);
    // The size includes the 4-byte header. A smaller one would make size - 4 wrap, and a larger
    // one than what is left would push the offset past the end, which the unsigned loop condition
    // relies on never happening. Properties already read are kept.
    if (size < 4 || size > p.size() - at) break;
    const ByteView data = p.subspan(at + 4, size - 4);
    // Advanced before the switch, so a property of an unknown type is stepped over by its size.
    at += size;
    const std::uint8_t* d = data.data();
    const std::size_t n = data.size();
    auto color = [&] { return read_brt_color(data, 0); };
    // Unlike in a border record, the colour comes first and the line code follows at byte 8. A
    // property too short for both leaves the edge as it was.
    auto edge = [&](std::optional<core::BorderEdge>& slot) {
      border = true;
      if (n >= 10) slot = border_edge(static_cast<std::uint8_t>(le16(d + 8)), color());
    };
    switch (type) {
      case 0x00:
        fill = true;
        if (n >= 1 && d[0] <= 18) pattern = static_cast<core::PatternType>(d[0]);
        break;
      case 0x01: fill = true, fg = color(); break;
      case 0x02: fill = true, bg = color(); break;
      case 0x05: s.font.color = color(); break;
      case 0x06: edge(s.border.top); break;
      case 0x07: edge(s.border.bottom); break;
      case 0x08: edge(s.border.left); break;
      case 0x09: edge(s.border.right); break;
      case 0x0A: edge(s.border.diagonal); break;
      case 0x0F: if (n >= 1) s.alignment.horizontal = horizontal_of(d[0]); break;
      case 0x10: if (n >= 1) s.alignment.vertical = vertical_alignment_of(d[0]); break;
      case 0x11: if (n >= 1) s.alignment.rotation = core::rotation_from_file_code(d[0]); break;
      case 0x12: if (n >= 1) s.alignment.indent = d[0]; break;
      case 0x13: if (n >= 1) s.alignment.reading_order = reading_order_of(d[0]); break;
      case 0x14: if (n >= 1) s.alignment.wrap_text = d[0] != 0; break;
      case 0x16: if (n >= 1) s.alignment.shrink_to_fit = d[0] != 0; break;
      case 0x18:
        if (auto name = dxf_text(data); name && !name->empty()) s.font.name = std::move(*name);
        break;
      case 0x19: if (n >= 2) s.font.bold = le16(d) > 699; break;
      // Takes the code as 16 bits or as a single byte, depending on the size of the property; the
      // next case does the same.
      case 0x1A: if (n >= 1) s.font.underline = underline_of(n >= 2 ? le16(d) : d[0]); break;
      case 0x1B: if (n >= 1) s.font.vertical_align = vertical_of(n >= 2 ? le16(d) : d[0]); break;
      case 0x1C: if (n >= 1) s.font.italic = d[0] != 0; break;
      case 0x1D: if (n >= 1) s.font.strikethrough = d[0] != 0; break;
      // A property a differential format lists is stated, zero included.
      case 0x22: if (n >= 1) s.font.charset = d[0]; break;
      case 0x23: if (n >= 1) s.font.family = d[0]; break;
      case 0x24: if (n >= 4) s.font.size = le32(d) / 20.0; break;
      case 0x25:
        if (n >= 1) s.font.scheme = d[0] == 1 ? "major" : d[0] == 2 ? "minor" : "none";
        break;
      case 0x26:
        if (auto code = dxf_text(data)) s.number_format = core::NumberFormat::custom(std::move(*code));
        break;
      case 0x29:
        // A format code given as text wins over a built-in number in either order: it replaces a
        // number read earlier, and this test stops a later number from replacing it.
        if (n >= 2 && s.number_format.type != core::NumberFormat::Type::Custom) {
          s.number_format = core::NumberFormat::built_in(le16(d));
        }
        break;
      case 0x2B: if (n >= 1) s.protection.locked = d[0] != 0; break;
      case 0x2C: if (n >= 1) s.protection.hidden = d[0] != 0; break;
      default: break;
    }
  }
  // Built only after the loop, since the pattern and the two colours are separate properties that
  // can come in any order.
  if (fill) s.fill = bridge::pattern_fill(pattern, fg, bg);
  (void)border;
  return s;
}

XlsbStyles read_xlsb_styles(RecordReader* part) {
  XlsbStyles out;
  if (!part) return out;
  bridge::StyleTables tables;
  std::vector<bridge::CellXf> style_xfs, cell_xfs;
  std::vector<core::Style> dxfs;
  std::vector<ooxml::NamedCellStyle> named;
  List list = List::kNone;
  while (true) {
    auto r = part->next();
    // The end of the part and a read failure both stop here, and what was gathered is still
    // resolved below.
    if (!r) break;
    const ByteView p = part->payload();
    switch (r->type) {
      case rt::kBeginFonts: list = List::kFonts; break;
      case rt::kBeginFmts: list = List::kFmts; break;
      case rt::kBeginFills: list = List::kFills; break;
      case rt::kBeginBorders: list = List::kBorders; break;
      case rt::kBeginCellStyleXfs: list = List::kCellStyleXfs; break;
      case rt::kBeginCellXfs: list = List::kCellXfs; break;
      case rt::kBeginDxfs: list = List::kDxfs; break;
      case rt::kBeginStyles: list = List::kStyles; break;
      case rt::kEndDxfs:
      case rt::kEndFills:
      case rt::kEndFonts:
      case rt::kEndBorders:
      case rt::kEndFmts:
      case rt::kEndCellXfs:
      case rt::kEndCellStyleXfs:
      case rt::kEndStyles:
        list = List::kNone;
        break;
      case rt::kFont:
        // A short font still adds an entry, the default one, so later fonts keep the numbers that
        // cell formats use. Fills and borders work the same way.
        if (list == List::kFonts) tables.fonts.push_back(read_font(p));
        break;
      case rt::kFmt:
        if (list == List::kFmts && p.size() >= 4) {
          // Keyed by the format's id rather than its position; a repeated id takes the later code.
          if (auto code = wide_text(p, 2)) tables.num_fmts[le16(p.data())] = std::move(*code);
        }
        break;
      case rt::kFill:
        if (list == List::kFills) tables.fills.push_back(read_fill(p));
        break;
      case rt::kBorder:
        if (list == List::kBorders) tables.borders.push_back(read_border(p));
        break;
      case rt::kXf:
        // Guards read_xf, which does no length check of its own.
        if (p.size() < 16) break;
        if (list == List::kCellStyleXfs) style_xfs.push_back(read_xf(p));
        else if (list == List::kCellXfs) cell_xfs.push_back(read_xf(p));
        break;
      case rt::kStyle:
        if (list == List::kStyles && p.size() >= 12) {
          ooxml::NamedCellStyle s;
          s.xf_id = le32(p.data());
          // The built-in id means something only when the flag is set; otherwise the style counts
          // as a custom one.
          if (p[4] & 0x01) s.builtin_id = p[6];
          if (auto name = wide_text(p, 8)) s.name = std::move(*name);
          named.push_back(std::move(s));
        }
        break;
      case rt::kDxf:
        if (list == List::kDxfs) dxfs.push_back(read_dxf_style(p));
        break;
      default: break;
    }
  }
  ooxml::Stylesheet& sheet = out.sheet;
  // Must come before the cell formats, whose resolution takes these styles as input.
  sheet.cell_style_xf_styles = bridge::resolve_cell_style_xfs(style_xfs, tables);
  // With no cell formats read, the sheet keeps the default one it was constructed with.
  if (!cell_xfs.empty()) {
    sheet.cell_xf_styles = bridge::resolve_cell_xfs(cell_xfs, tables, sheet.cell_style_xf_styles);
    // Cleared of the default's entry so that parent ids line up one to one with the cell formats.
    sheet.cell_xf_parent_ids.clear();
    for (const bridge::CellXf& xf : cell_xfs) sheet.cell_xf_parent_ids.push_back(xf.xf_id);
  }
  sheet.named_cell_styles = std::move(named);
  sheet.dxf_styles = std::move(dxfs);
  // Needs the named styles already in the sheet and the fonts still in the tables, so it stays
  // between those moves.
  sheet.normal_font = ooxml::normal_style_font(sheet, tables.fonts);
  out.fonts = std::move(tables.fonts);
  return out;
}

}  // namespace tabvell::xlsb
