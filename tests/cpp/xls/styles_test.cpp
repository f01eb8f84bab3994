// BIFF8 style records: FONT, FORMAT, XF and PALETTE case by case, their
// mapping to cell styles and run fonts, and every XF of xlwt's file against
// xlrd's reading of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "biff_fixture.h"
#include "xls/biff/styles.h"

namespace tabvell::xls {
namespace {

Bytes font_record(std::uint16_t height, std::uint16_t grbit, std::uint16_t color, std::uint16_t weight,
                  std::uint16_t escapement, std::uint8_t underline, std::string_view name) {
  Bytes b;
  put_u16(b, height);
  put_u16(b, grbit);
  put_u16(b, color);
  put_u16(b, weight);
  put_u16(b, escapement);
  b.push_back(underline);
  b.insert(b.end(), {0, 0, 0});
  b.push_back(static_cast<std::uint8_t>(name.size()));
  b.push_back(0);
  b.insert(b.end(), name.begin(), name.end());
  return b;
}

struct XfFields {
  std::uint16_t font = 0, format = 0;
  std::uint16_t protection = 1;  // locked, hidden, style XF, then the parent XF from bit 4
  std::uint8_t align = 0x20, rotation = 0, indent = 0;
  std::uint8_t used = 0;  // used-attribute flags, number format first
  std::uint32_t border1 = 0, border2 = 0;
  std::uint16_t fill = 0x20C0;
};

Bytes xf_record(const XfFields& x) {
  Bytes b;
  put_u16(b, x.font);
  put_u16(b, x.format);
  put_u16(b, x.protection);
  b.push_back(x.align);
  b.push_back(x.rotation);
  b.push_back(x.indent);
  b.push_back(static_cast<std::uint8_t>(x.used << 2));
  put_u32(b, x.border1);
  put_u32(b, x.border2);
  put_u16(b, x.fill);
  return b;
}

XlsStyleTable table_with_fonts(int count) {
  XlsStyleTable t = new_xls_style_table();
  for (int i = 0; i < count; ++i) {
    t.fonts.push_back(*parse_font_record(font_record(200 + 20 * i, 0, 8, 400, 0, 0, "F" + std::to_string(i))));
  }
  return t;
}

TEST(StyleRecords, FontsAndTheirMapping) {
  EXPECT_EQ(xls_error_display(parse_font_record(Bytes(14, 0)).error()), "Parse error: FONT record too short");
  auto f = parse_font_record(font_record(200, 0x0A, 10, 700, 1, 0x21, "Arial"));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->name, "Arial");
  EXPECT_TRUE(f->bold && f->italic && f->strikeout);
  EXPECT_FALSE(parse_font_record(font_record(200, 0, 0, 699, 0, 0, ""))->bold);
  // A body of 15 bytes, or a damaged name, leaves the name empty.
  Bytes short_name = font_record(220, 0, 0, 400, 0, 0, "x");
  short_name.resize(15);
  EXPECT_EQ(parse_font_record(short_name)->name, "");
  Bytes bad_name = font_record(220, 0, 0, 400, 0, 0, "abcd");
  bad_name.resize(18);
  EXPECT_EQ(parse_font_record(bad_name)->name, "");

  XlsStyleTable t = table_with_fonts(6);
  t.fonts[2] = *f;
  // Index 4 does not exist: 4 and 5 both name the fifth FONT record.
  EXPECT_EQ(xls_xf_to_cell_style(t, *parse_xf_record(xf_record({.font = 4}))).font.name, "F4");
  EXPECT_EQ(xls_xf_to_cell_style(t, *parse_xf_record(xf_record({.font = 5}))).font.name, "F4");
  core::Style fallback;
  fallback.font = core::default_font();
  core::Style with_default_font = xls_xf_to_cell_style(t, *parse_xf_record(xf_record({.font = 7})));
  with_default_font.protection = fallback.protection;
  EXPECT_TRUE(with_default_font == fallback);
  const core::Style s = xls_xf_to_cell_style(t, *parse_xf_record(xf_record({.font = 2})));
  EXPECT_EQ(s.font.size, 10.0);
  EXPECT_EQ(s.font.underline, core::UnderlineStyle::SingleAccounting);
  EXPECT_EQ(s.font.vertical_align, core::FontVerticalAlign::Superscript);
  EXPECT_EQ(s.font.color, core::Color::rgb(0xFF, 0, 0));

  // Run fonts state only what the record states.
  t.fonts.push_back(*parse_font_record(font_record(0, 0, 0x7FFF, 400, 0, 0, "")));
  EXPECT_FALSE(font_record_to_font(t, 7).has_value());  // nothing stated
  EXPECT_FALSE(font_record_to_font(t, 99).has_value());
  const auto run = font_record_to_font(t, 2);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->bold, true);
  EXPECT_EQ(run->name, "Arial");
  EXPECT_EQ(run->color, core::Color::rgb(0xFF, 0, 0));
  t.fonts[0].color = 0x7FFF;
  EXPECT_FALSE(font_record_to_font(t, 0)->color.has_value());
  EXPECT_EQ(xls_xf_to_cell_style(t, *parse_xf_record(xf_record({.font = 0}))).font.color, core::Color::automatic());
}

TEST(StyleRecords, XfFieldsAndTheirMapping) {
  EXPECT_EQ(xls_error_display(parse_xf_record(Bytes(19, 0)).error()),
            "Parse error: XF record too short: 19 bytes (expected 20)");
  const XlsStyleTable t = [] {
    XlsStyleTable x = table_with_fonts(1);
    x.formats[164] = "0.000";
    return x;
  }();
  auto style = [&](XfFields x) { return xls_xf_to_cell_style(t, *parse_xf_record(xf_record(x))); };
  // Fills: solid by its foreground; the window text colour (64) is an
  // automatic one, not black, and an index of no colour gives no fill.
  const core::Style solid = style({.border2 = 1u << 26, .fill = 64});
  EXPECT_EQ(solid.fill.kind, core::FillStyle::Kind::Solid);
  EXPECT_EQ(solid.fill.color, core::Color::automatic());
  EXPECT_EQ(style({.border2 = 1u << 26, .fill = 0x7F}).fill.kind, core::FillStyle::Kind::None);
  const core::Style pattern = style({.border2 = 4u << 26, .fill = static_cast<std::uint16_t>(10 | (64 << 7))});
  EXPECT_EQ(pattern.fill.kind, core::FillStyle::Kind::Pattern);
  EXPECT_EQ(pattern.fill.pattern, core::PatternType::LightGray);
  EXPECT_EQ(pattern.fill.foreground, core::Color::rgb(0xFF, 0, 0));
  EXPECT_EQ(pattern.fill.background, core::Color::automatic());
  EXPECT_EQ(style({.border2 = 19u << 26}).fill.kind, core::FillStyle::Kind::None);
  // Borders: BIFF8's line codes, colours by the palette.
  const core::Style b = style({.border1 = 1 | (5 << 4) | (3 << 8) | (13 << 12) | (8u << 16) | (12u << 23) | (3u << 30),
                               .border2 = 9 | (63 << 7) | (0x7F << 14) | (7u << 21)});
  EXPECT_EQ(b.border.left->style, core::BorderLineStyle::Thin);
  EXPECT_EQ(b.border.right->style, core::BorderLineStyle::Thick);
  EXPECT_EQ(b.border.top->style, core::BorderLineStyle::Dashed);
  EXPECT_EQ(b.border.bottom->style, core::BorderLineStyle::SlantDashDot);
  EXPECT_EQ(b.border.diagonal->style, core::BorderLineStyle::Hair);
  EXPECT_EQ(b.border.left->color, core::Color::rgb(0, 0, 0));
  EXPECT_EQ(b.border.right->color, core::Color::rgb(0, 0, 0xFF));
  EXPECT_EQ(b.border.bottom->color, core::Color::rgb(0x33, 0x33, 0x33));
  EXPECT_EQ(b.border.diagonal->color, core::Color::automatic());
  EXPECT_EQ(b.border.diagonal_direction, core::DiagonalDirection::Both);
  EXPECT_FALSE(style({.border1 = 14}).border.left.has_value());
  // Rotation: 1-90 up, 91-180 down, 255 stacked, anything else 0.
  for (auto [stored, degrees] : std::vector<std::pair<std::uint8_t, int>>{
           {0, 0}, {45, 45}, {90, 90}, {91, -1}, {135, -45}, {180, -90}, {200, 0}, {255, 255}}) {
    EXPECT_EQ(style({.rotation = stored}).alignment.rotation, degrees) << int(stored);
  }
  // Alignment, reading order, indent, shrink, protection.
  const core::Style a = style({.protection = 2, .align = 0x7F, .indent = 0x80 | 0x10 | 5});
  EXPECT_EQ(a.alignment.horizontal, core::HorizontalAlignment::Distributed);
  EXPECT_TRUE(a.alignment.wrap_text);
  EXPECT_EQ(a.alignment.vertical, core::VerticalAlignment::Bottom);  // 7: out of range
  EXPECT_EQ(a.alignment.reading_order, core::ReadingOrder::RightToLeft);
  EXPECT_EQ(a.alignment.indent, 5);
  EXPECT_TRUE(a.alignment.shrink_to_fit);
  EXPECT_FALSE(a.protection.locked);
  EXPECT_TRUE(a.protection.hidden);
  // Number formats: General, the workbook's own code, or a built-in id.
  EXPECT_EQ(style({.format = 0}).number_format, core::NumberFormat{});
  EXPECT_EQ(style({.format = 164}).number_format, core::NumberFormat::custom("0.000"));
  EXPECT_EQ(style({.format = 14}).number_format, core::NumberFormat::built_in(14));
  // An id no FORMAT record defines: a built-in one (a locale's) below 164,
  // else no format at all, which is General (65535 is what some writers
  // leave there).
  EXPECT_EQ(style({.format = 27}).number_format, core::NumberFormat::built_in(27));
  EXPECT_EQ(style({.format = 165}).number_format, core::NumberFormat::general());
  EXPECT_EQ(style({.format = 0xFFFF}).number_format, core::NumberFormat::general());
}

// The font effects, a cell's quote prefix and a justified last line, each
// by its bit, read and written back in place; the prefix bit means nothing
// in a style XF and is never written there.
TEST(StyleRecords, FontEffectsPrefixAndLastLineBits) {
  using Flag = bool core::FontStyle::*;
  for (const auto& [bit, effect] : std::vector<std::pair<std::uint16_t, Flag>>{
           {0x10, &core::FontStyle::outline}, {0x20, &core::FontStyle::shadow},
           {0x40, &core::FontStyle::condense}, {0x80, &core::FontStyle::extend}}) {
    XlsStyleTable t = new_xls_style_table();
    t.fonts.push_back(*parse_font_record(font_record(200, bit, 8, 400, 0, 0, "F")));
    const core::Style s = xls_xf_to_cell_style(t, *parse_xf_record(xf_record({})));
    EXPECT_TRUE(s.font.*effect);
    EXPECT_EQ(s.font.outline + s.font.shadow + s.font.condense + s.font.extend, 1);
    Bytes out;
    ASSERT_TRUE(write_font_record(out, t.fonts[0]));
    EXPECT_EQ(le16(out.data() + 6), bit);  // after the record header and the height
  }

  const XlsStyleTable t = table_with_fonts(1);
  const Biff8Xf cell = *parse_xf_record(xf_record({.protection = 1 | 0x08, .align = 0x20 | 0x80 | 7}));
  const core::Style s = xls_xf_to_cell_style(t, cell);
  EXPECT_TRUE(s.quote_prefix);
  EXPECT_TRUE(s.alignment.justify_last_line);
  EXPECT_EQ(s.alignment.horizontal, core::HorizontalAlignment::Distributed);
  Bytes out;
  write_xf_record(out, cell);
  EXPECT_EQ(out[4 + 4] & 0x0F, 0x09);   // locked, quote prefix
  EXPECT_EQ(out[4 + 6], 0x20 | 0x80 | 7);

  Biff8Xf style = *parse_xf_record(xf_record({.protection = 0xFFF4 | 0x08}));
  EXPECT_FALSE(style.quote_prefix);
  style.quote_prefix = true;
  out.clear();
  write_xf_record(out, style);
  EXPECT_EQ(out[4 + 4] & 0x0F, 0x04);
}

// A cell XF takes a group from its parent style XF where its used-attribute
// flag for the group is clear and it leaves the group at its default; what
// it flags or sets itself stays its own.
TEST(StyleRecords, CellXfsInheritFromTheirStyleXf) {
  XlsStyleTable t = table_with_fonts(3);
  t.formats[164] = "0.000";
  auto xf = [](XfFields x) { return *parse_xf_record(xf_record(x)); };
  constexpr std::uint16_t kStyle = 0x0004 | 0xFFF0;  // a style XF (locked clear: unlocked)
  auto cell_of = [](std::uint16_t parent) { return static_cast<std::uint16_t>(1 | (parent << 4)); };
  t.xfs = {
      // 0: the style: font 1, a custom format, centred, a solid fill, a thin left edge, unlocked.
      xf({.font = 1, .format = 164, .protection = kStyle, .align = 0x22, .border1 = 1 | (8u << 16),
          .border2 = 1u << 26, .fill = 10}),
      // 1: a cell XF at the defaults with no flags: everything from the style.
      xf({.protection = cell_of(0)}),
      // 2: flags its font and its alignment: font 0 and general alignment stay its own.
      xf({.protection = cell_of(0), .used = 0x02 | 0x04}),
      // 3: no flags but a font and a format of its own: those stay its own.
      xf({.font = 2, .format = 14, .protection = cell_of(0)}),
      // 4: its parent is a cell XF, not a style: it stands alone.
      xf({.protection = cell_of(1)}),
  };
  const std::vector<core::Style> s = build_xls_styles(t);
  ASSERT_EQ(s.size(), 5u);
  const core::Style& style = s[0];
  EXPECT_EQ(style.font.name, "F1");
  EXPECT_EQ(style.alignment.horizontal, core::HorizontalAlignment::Center);
  EXPECT_FALSE(style.protection.locked);
  EXPECT_EQ(s[1], style);

  EXPECT_EQ(s[2].font.name, "F0");
  EXPECT_EQ(s[2].alignment.horizontal, core::HorizontalAlignment::General);
  EXPECT_EQ(s[2].number_format, core::NumberFormat::custom("0.000"));
  EXPECT_EQ(s[2].fill.kind, core::FillStyle::Kind::Solid);

  EXPECT_EQ(s[3].font.name, "F2");
  EXPECT_EQ(s[3].number_format, core::NumberFormat::built_in(14));
  EXPECT_EQ(s[3].fill.kind, core::FillStyle::Kind::Solid);
  EXPECT_EQ(s[3].border.left->style, core::BorderLineStyle::Thin);
  EXPECT_FALSE(s[3].protection.locked);

  EXPECT_EQ(s[4].font.name, "F0");
  EXPECT_EQ(s[4].fill.kind, core::FillStyle::Kind::None);
  EXPECT_TRUE(s[4].protection.locked);
  // Standing alone, an XF maps as it reads.
  EXPECT_EQ(xls_xf_to_cell_style(t, t.xfs[1]).font.name, "F0");
}

TEST(StyleRecords, FormatsAndPalette) {
  Bytes format = {0xA4, 0x00, 5, 0, 0, '0', '.', '0', '0', '0'};
  auto f = parse_format_record(format);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->index, 164);
  EXPECT_EQ(f->code, "0.000");
  EXPECT_EQ(xls_error_display(parse_format_record(Bytes{1}).error()),
            "Parse error: unexpected end of data at offset 0, need 2 bytes");
  EXPECT_EQ(xls_error_display(parse_format_record(Bytes{1, 0, 9, 0, 0, 'a'}).error()),
            "Parse error: string data too short: need 9 bytes at offset 5, have 1");

  XlsStyleTable t = new_xls_style_table();
  EXPECT_EQ(t.palette[55], (core::Rgb{0x33, 0x33, 0x33}));
  EXPECT_EQ(xls_error_display(parse_palette_record(Bytes{1}, t.palette).error()), "Parse error: PALETTE record too short");
  // A count of 2 changes indexes 8 and 9 only; a count of 60 at most 56
  // entries, and only those the body holds.
  ASSERT_TRUE(parse_palette_record(Bytes{2, 0, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}, t.palette));
  EXPECT_EQ(t.palette[0], (core::Rgb{1, 2, 3}));
  EXPECT_EQ(t.palette[1], (core::Rgb{4, 5, 6}));
  EXPECT_EQ(t.palette[2], (core::Rgb{0xFF, 0, 0}));
  Bytes many = {60, 0};
  for (int i = 0; i < 60; ++i) many.insert(many.end(), {static_cast<std::uint8_t>(i), 0, 0, 0});
  ASSERT_TRUE(parse_palette_record(many, t.palette));
  EXPECT_EQ(t.palette[55], (core::Rgb{55, 0, 0}));
  ASSERT_TRUE(parse_palette_record(Bytes{50, 0, 9, 9, 9}, t.palette));  // an incomplete entry is not read
  EXPECT_EQ(t.palette[0], (core::Rgb{0, 0, 0}));
}

std::string rgb_text(const core::Color& c) {
  if (c.type != core::Color::Type::Rgb) return "-";
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X", c.r, c.g, c.b);
  return buf;
}

TEST(StyleRecords, XlwtStylesAsXlrdReadsThem) {
  const Bytes stream = testing::workbook_stream(testing::read_file(testing::fixture_dir() / "xlwt_formulas.xls"));
  XlsStyleTable t = new_xls_style_table();
  Biff8RecordReader reader(stream);
  while (auto r = reader.next()) {
    if (r->type == 0x0031) t.fonts.push_back(*parse_font_record(r->body));
    if (r->type == 0x041E) {
      auto f = parse_format_record(r->body);
      ASSERT_TRUE(f);
      t.formats[f->index] = f->code;
    }
    if (r->type == 0x00E0) t.xfs.push_back(*parse_xf_record(r->body));
    if (r->type == 0x0092) {
      ASSERT_TRUE(parse_palette_record(r->body, t.palette));
    }
    if (r->type == kRecordEof) break;
  }
  const std::vector<core::Style> styles = build_xls_styles(t);
  const auto rows = testing::read_tsv(testing::fixture_dir() / "xlwt_styles.tsv");
  ASSERT_EQ(styles.size(), rows.size());
  static const core::BorderLineStyle kLines[] = {
      core::BorderLineStyle::None,         core::BorderLineStyle::Thin,        core::BorderLineStyle::Medium,
      core::BorderLineStyle::Dashed,       core::BorderLineStyle::Dotted,      core::BorderLineStyle::Thick,
      core::BorderLineStyle::Double,       core::BorderLineStyle::Hair,        core::BorderLineStyle::MediumDashed,
      core::BorderLineStyle::DashDot,      core::BorderLineStyle::MediumDashDot, core::BorderLineStyle::DashDotDot,
      core::BorderLineStyle::MediumDashDotDot, core::BorderLineStyle::SlantDashDot};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& x = rows[i];
    const core::Style& s = styles[i];
    SCOPED_TRACE("XF " + x[0]);
    EXPECT_EQ(s.font.name, x[2]);
    EXPECT_EQ(s.font.size * 20, std::stod(x[3]));
    EXPECT_EQ(s.font.bold, x[4] == "1");
    EXPECT_EQ(s.font.italic, x[5] == "1");
    EXPECT_EQ(s.font.strikethrough, x[6] == "1");
    EXPECT_EQ(static_cast<int>(s.font.underline), x[7] == "0" ? 0 : x[7] == "1" ? 1 : x[7] == "2" ? 2 : x[7] == "33" ? 3 : 4);
    EXPECT_EQ(static_cast<int>(s.font.vertical_align), std::stoi(x[8]));
    EXPECT_EQ(rgb_text(s.font.color), x[9]);
    if (x[10] == "0") {
      EXPECT_EQ(s.number_format.type, core::NumberFormat::Type::General);
    } else if (s.number_format.type == core::NumberFormat::Type::Custom) {
      EXPECT_EQ(s.number_format.format_string, x[11]);
    } else {
      EXPECT_EQ(std::to_string(s.number_format.id), x[10]);
    }
    const std::optional<core::BorderEdge>* edges[] = {&s.border.left, &s.border.right, &s.border.top,
                                                       &s.border.bottom, &s.border.diagonal};
    for (int e = 0; e < 5; ++e) {
      const int code = std::stoi(x[12 + e]);
      if (code == 0) {
        EXPECT_FALSE(edges[e]->has_value()) << e;
        continue;
      }
      ASSERT_TRUE(edges[e]->has_value()) << e;
      EXPECT_EQ((*edges[e])->style, kLines[code]) << e;
      EXPECT_EQ(rgb_text((*edges[e])->color), x[17 + e]) << e;
    }
    EXPECT_EQ(static_cast<int>(s.border.diagonal_direction), std::stoi(x[22]));
    const int pattern = std::stoi(x[23]);
    if (pattern == 0) {
      EXPECT_EQ(s.fill.kind, core::FillStyle::Kind::None);
    } else if (pattern == 1) {
      EXPECT_EQ(rgb_text(s.fill.color), x[24]);
    } else {
      EXPECT_EQ(static_cast<int>(s.fill.pattern), pattern);
      EXPECT_EQ(rgb_text(s.fill.foreground), x[24]);
      EXPECT_EQ(rgb_text(s.fill.background), x[25]);
    }
    EXPECT_EQ(static_cast<int>(s.alignment.horizontal), std::stoi(x[26]));
    EXPECT_EQ(static_cast<int>(s.alignment.vertical), std::stoi(x[27]));
    const int rot = std::stoi(x[28]);
    EXPECT_EQ(s.alignment.rotation, rot > 90 && rot <= 180 ? 90 - rot : rot);
    EXPECT_EQ(s.alignment.wrap_text, x[29] == "1");
    EXPECT_EQ(s.alignment.shrink_to_fit, x[30] == "1");
    EXPECT_EQ(s.alignment.indent, std::stoi(x[31]));
    EXPECT_EQ(s.protection.locked, x[32] == "1");
    EXPECT_EQ(s.protection.hidden, x[33] == "1");
  }
}

}  // namespace
}  // namespace tabvell::xls
