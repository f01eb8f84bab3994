// The style registry and the styles part writer: numbering, the written
// part, and the round trip workbook -> part -> reader.
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>

#include "bridge/style_table.h"
#include "core/conditional_format.h"
#include "style_text.h"
#include "ooxml/remembered.h"
#include "xlsx/styles/styles_reader.h"
#include "xlsx/styles/styles_writer.h"
#include "xlsx/writer/part_writing.h"
#include "xlsx/writer/shared_strings_part.h"

namespace tabvell::xlsx {

using ooxml::remember_styles_extras;
using ooxml::remember_theme_xml;
using ooxml::remembered_styles_extras;
using ooxml::remembered_theme_xml;
using ooxml::styles_extras_from_read;
namespace {

using core::Color;
using core::Style;

// The style table of a save of the workbook, with what its load remembered.
bridge::StyleTable style_table_of(const core::Workbook& wb) {
  return bridge::build_style_table(wb, remembered_styles_extras(wb));
}

Style bold() {
  Style s;
  s.font.bold = true;
  return s;
}

// Adding a sheet may move the others: take references after the last one.
core::Worksheet& add_sheet(core::Workbook& wb, const char* name) {
  return *wb.worksheet(wb.add_worksheet(name));
}

void set_style(core::Worksheet& ws, std::uint32_t row, std::uint16_t col, const Style& s) {
  ASSERT_TRUE(ws.set_cell_style(row, col, s));
}

// The styles part body after the declaration.
std::string body(const std::string& part) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
  EXPECT_EQ(part.substr(0, decl.size()), decl);
  return part.substr(decl.size());
}

TEST(StylesWriterTest, DefaultWorkbookPart) {
  core::Workbook wb = core::workbook_new();
  const std::string part = write_styles_part(style_table_of(wb));
  EXPECT_EQ(body(part),
            "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
            "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
            "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
            "<fill><patternFill patternType=\"gray125\"><fgColor auto=\"1\"/><bgColor auto=\"1\"/>"
            "</patternFill></fill></fills>"
            "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
            "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"></xf></cellStyleXfs>"
            "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"></xf>"
            "</cellXfs>"
            "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
            "<dxfs count=\"0\"/>"
            "<tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium9\" defaultPivotStyle=\"PivotStyleLight16\"/>"
            "</styleSheet>");
}

TEST(StyleRegistryTest, NumbersStylesByFirstUseAcrossSheets) {
  core::Workbook wb;
  wb.add_worksheet("A");
  wb.add_worksheet("B");
  core::Worksheet& a = *wb.worksheet(0);
  core::Worksheet& b = *wb.worksheet(1);
  Style italic;
  italic.font.italic = true;
  Style unused;
  unused.font.size = 20;
  a.style_pool().intern(unused);  // a pool style no cell uses
  set_style(a, 5, 0, bold());
  set_style(a, 0, 3, italic);
  Style unused2 = unused;
  unused2.font.size = 30;
  b.style_pool().intern(unused2);
  set_style(b, 0, 0, italic);
  set_style(b, 1, 0, bold());
  ASSERT_TRUE(a.set_cell_value(9, 9, core::CellValue::number(1)));  // style 0
  // A cell whose index lies past its pool reads as the default style.
  (void)a.set_cell_style_index(7, 7, 99);

  const bridge::StyleTable reg = style_table_of(wb);
  ASSERT_EQ(reg.cell_xf_styles.size(), 3u);
  EXPECT_TRUE(reg.cell_xf_styles[0] == Style{});
  EXPECT_TRUE(reg.cell_xf_styles[1] == italic);  // row 0 comes before row 5
  EXPECT_TRUE(reg.cell_xf_styles[2] == bold());
  const std::uint32_t a_bold = a.cells().style_index_at(5, 0);
  const std::uint32_t b_bold = b.cells().style_index_at(1, 0);
  EXPECT_NE(a_bold, b_bold);
  EXPECT_EQ(reg.cell_xf_index(0, a_bold), 2u);
  EXPECT_EQ(reg.cell_xf_index(1, b_bold), 2u);
  EXPECT_EQ(reg.cell_xf_index(0, 1), 0u);  // the unused pool style
  EXPECT_EQ(reg.sheet_style_xfs[0][1], bridge::StyleTable::kUnused);
  EXPECT_EQ(reg.cell_xf_index(0, 99), 0u);
  EXPECT_EQ(reg.cell_xf_index(5, 1), 0u);
  EXPECT_EQ(reg.cell_xf_parent_ids, (std::vector<std::uint32_t>{0, 0, 0}));
  EXPECT_EQ(reg.cell_style_xf_styles.size(), 1u);
  EXPECT_EQ(reg.named_cell_styles, (std::vector<NamedCellStyle>{{"Normal", 0, 0u}}));
}

TEST(StyleRegistryTest, DifferentialFormatsOfConditionalFormats) {
  core::Workbook wb;
  core::Worksheet& ws = add_sheet(wb, "S");
  auto rule = [](std::optional<Style> format) {
    core::ConditionalFormatRule r;
    r.format = std::move(format);
    return r;
  };
  ws.add_conditional_format(rule(bold()));
  ws.add_conditional_format(rule(std::nullopt));
  ws.add_conditional_format(rule(bold()));
  const bridge::StyleTable reg = style_table_of(wb);
  EXPECT_EQ(reg.dxf_styles.size(), 1u);
  EXPECT_EQ(reg.dxf_id(0, 0), 0u);
  EXPECT_EQ(reg.dxf_id(0, 1), std::nullopt);
  EXPECT_EQ(reg.dxf_id(0, 2), 0u);
  EXPECT_EQ(reg.dxf_id(1, 0), std::nullopt);
}

// A workbook's styles come back from the written part at the `s` index the
// registry gave each cell. (An RGB colour is written, and so read back, as
// opaque ARGB: the part's colours are four bytes.)
TEST(StylesWriterTest, RoundTripThroughTheReader) {
  core::Workbook wb;
  wb.add_worksheet("S");
  wb.add_worksheet("T");
  core::Worksheet& ws = *wb.worksheet(0);
  core::Worksheet& ws2 = *wb.worksheet(1);
  std::vector<Style> styles;
  auto add = [&](auto&& change) {
    Style s;
    change(s);
    styles.push_back(s);
  };
  add([](Style& s) { s.font = core::default_font(); s.font.bold = true; s.font.italic = true; });
  add([](Style& s) { s.font.underline = core::UnderlineStyle::DoubleAccounting; s.font.strikethrough = true; });
  add([](Style& s) { s.font.vertical_align = core::FontVerticalAlign::Subscript; s.font.size = 10.5; });
  add([](Style& s) {
    s.font.name = "Noto \"Sans\" & <Co>";
    s.font.color = Color::theme(4, -0.249977111117893);
    s.font.family = 2;
    s.font.charset = 128;
    s.font.scheme = "minor";
  });
  add([](Style& s) { s.font.color = Color::argb(0x80, 1, 2, 3); });
  add([](Style& s) { s.font.color = Color::argb(0xFF, 255, 0, 128); });
  add([](Style& s) { s.font.color = Color::indexed(10); });
  add([](Style& s) { s.fill = core::FillStyle::solid(Color::argb(0xFF, 1, 2, 3)); });
  add([](Style& s) {
    s.fill = core::FillStyle::patterned(core::PatternType::Gray125, Color::theme(2, 0.5), Color::argb(0xFF, 9, 9, 9));
  });
  add([](Style& s) {
    s.fill = core::FillStyle::patterned(core::PatternType::LightGray, Color::indexed(64), Color::argb(0xFF, 255, 0, 0));
  });
  add([](Style& s) {
    s.fill = core::FillStyle::gradient(core::GradientType::Linear, 45.5,
                                       {{0.0, Color::theme(0, 0.0)}, {1.0, Color::argb(0xFF, 0, 0, 255)}});
  });
  add([](Style& s) {
    s.fill = core::FillStyle::gradient(core::GradientType::Path, 0.0,
                                       {{0.0, Color::argb(0xFF, 1, 1, 1)}, {0.25, Color::indexed(3)}});
  });
  add([](Style& s) {
    s.fill = core::FillStyle::gradient(core::GradientType::Path, 0.0,
                                       {{0.0, Color::argb(0xFF, 1, 1, 1)}, {0.25, Color::indexed(3)}});
    s.fill.fill_to_left = s.fill.fill_to_right = s.fill.fill_to_top = s.fill.fill_to_bottom = 0.5;
  });
  add([](Style& s) {
    s.fill = core::FillStyle::gradient(core::GradientType::Path, 0.0, {{0.0, Color::argb(0xFF, 1, 1, 1)}});
    s.fill.fill_to_left = 0.2;
    s.fill.fill_to_bottom = 0.7;
  });
  add([](Style& s) {
    s.border.left = core::BorderEdge{core::BorderLineStyle::Thin, Color::argb(0xFF, 255, 0, 0)};
    s.border.bottom = core::BorderEdge{core::BorderLineStyle::MediumDashDotDot, Color::theme(5, 0.4)};
    s.border.diagonal = core::BorderEdge{core::BorderLineStyle::Hair, Color::indexed(64)};
    s.border.diagonal_direction = core::DiagonalDirection::Both;
  });
  add([](Style& s) { s.border.diagonal_direction = core::DiagonalDirection::Up; });
  add([](Style& s) { s.number_format = core::NumberFormat::custom("0.000"); });
  add([](Style& s) { s.number_format = core::NumberFormat::custom("#,##0.0 \"kg\""); });
  add([](Style& s) { s.number_format = core::NumberFormat::built_in(14); });
  add([](Style& s) {
    s.alignment.horizontal = core::HorizontalAlignment::CenterContinuous;
    s.alignment.vertical = core::VerticalAlignment::Top;
    s.alignment.wrap_text = true;
    s.alignment.shrink_to_fit = true;
    s.alignment.indent = 4;
    s.alignment.rotation = -45;  // 45 degrees downward
    s.alignment.reading_order = core::ReadingOrder::RightToLeft;
  });
  add([](Style& s) { s.alignment.rotation = 255; });
  add([](Style& s) { s.protection.locked = false; });
  add([](Style& s) { s.protection.hidden = true; });
  for (std::size_t i = 0; i < styles.size(); ++i) {
    set_style(ws, static_cast<std::uint32_t>(i), 0, styles[i]);
    set_style(ws2, static_cast<std::uint32_t>(i), 1, styles[styles.size() - 1 - i]);
  }
  const bridge::StyleTable reg = style_table_of(wb);
  auto read = read_styles_xml(write_styles_part(reg));
  ASSERT_TRUE(read) << read.error().display();
  ASSERT_EQ(read->cell_xf_styles.size(), styles.size() + 1);
  for (std::size_t sheet = 0; sheet < 2; ++sheet) {
    const core::Worksheet& w = *wb.worksheet(sheet);
    w.cells().for_each_cell([&](std::uint64_t row, std::uint64_t, const core::CellValue&, std::uint32_t index) {
      const Style& expected = *w.cells().style_pool().get(index);
      const Style& got = read->cell_xf_styles[reg.cell_xf_index(sheet, index)];
      EXPECT_EQ(test::style_text(got), test::style_text(expected)) << "sheet " << sheet << " row " << row;
      EXPECT_TRUE(got == expected) << "sheet " << sheet << " row " << row;
    });
  }
}

TEST(StylesWriterTest, ElementsAndAttributes) {
  core::Workbook wb;
  core::Worksheet& ws = add_sheet(wb, "S");
  Style a;
  a.number_format = core::NumberFormat::custom("0.000");
  Style b;
  b.number_format = core::NumberFormat::custom("#,##0.0");
  Style c = a;
  c.font.bold = true;
  Style d;
  d.alignment.rotation = -45;
  d.protection.locked = false;
  d.number_format = core::NumberFormat::built_in(14);
  Style e;
  e.font.color = Color::rgb(255, 0, 128);
  e.fill = core::FillStyle::patterned(core::PatternType::LightGray, Color::automatic(), Color::rgb(255, 0, 0));
  e.border.top = core::BorderEdge{core::BorderLineStyle::Thin, Color::automatic()};
  e.alignment.rotation = -90;
  set_style(ws, 0, 0, a);
  set_style(ws, 1, 0, b);
  set_style(ws, 2, 0, c);
  set_style(ws, 3, 0, d);
  set_style(ws, 4, 0, e);
  const std::string part = write_styles_part(style_table_of(wb));
  auto has = [&](const std::string& text) { return part.find(text) != std::string::npos; };
  EXPECT_TRUE(has("<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"0.000\"/>"
                  "<numFmt numFmtId=\"165\" formatCode=\"#,##0.0\"/></numFmts>"))
      << part;
  EXPECT_TRUE(has("<xf numFmtId=\"164\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\" "
                  "applyFont=\"1\">"));
  // A downward rotation is written in the form the schema allows.
  EXPECT_TRUE(has("<xf numFmtId=\"14\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\" "
                  "applyAlignment=\"1\" applyProtection=\"1\"><alignment textRotation=\"135\"/>"
                  "<protection locked=\"0\"/></xf>"));
  EXPECT_TRUE(has("<alignment textRotation=\"180\"/>"));
  EXPECT_TRUE(has("<color rgb=\"FFFF0080\"/>"));
  // Automatic colours say so (palette entry 64 would read back as itself).
  EXPECT_TRUE(has("<patternFill patternType=\"lightGray\"><fgColor auto=\"1\"/><bgColor rgb=\"FFFF0000\"/>"));
  EXPECT_TRUE(has("<top style=\"thin\"><color auto=\"1\"/></top>"));
  EXPECT_EQ(text_rotation_attribute(45), 45);
  EXPECT_EQ(text_rotation_attribute(-1), 91);
  EXPECT_EQ(text_rotation_attribute(-300), 180);
  EXPECT_EQ(text_rotation_attribute(200), 180);
  EXPECT_EQ(text_rotation_attribute(1000), 255);
}

TEST(StylesWriterTest, DifferentialFormats) {
  core::Workbook wb;
  core::Worksheet& ws = add_sheet(wb, "S");
  Style cell;
  cell.number_format = core::NumberFormat::custom("0.000");
  set_style(ws, 0, 0, cell);
  Style dxf;
  dxf.font.italic = true;
  dxf.number_format = core::NumberFormat::custom("0.0%");
  dxf.fill = core::FillStyle::solid(Color::argb(0xFF, 0xFF, 0xC7, 0xCE));
  dxf.border.left = core::BorderEdge{core::BorderLineStyle::Dashed, Color::indexed(8)};
  Style same_code;
  same_code.number_format = core::NumberFormat::custom("0.000");
  Style builtin;
  builtin.number_format = core::NumberFormat::built_in(10);
  for (const Style& s : {dxf, same_code, builtin}) {
    core::ConditionalFormatRule r;
    r.format = s;
    ws.add_conditional_format(r);
  }
  const std::string part = write_styles_part(style_table_of(wb));
  // One list of custom codes: the dxf's new code takes the next id, its code
  // already used by a cell format takes that format's id.
  EXPECT_NE(part.find("<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"0.000\"/>"
                      "<numFmt numFmtId=\"165\" formatCode=\"0.0%\"/></numFmts>"),
            std::string::npos)
      << part;
  // The dxf's font names what it changes: the default font's name and size
  // would change the font of every cell the rule formats.
  EXPECT_NE(part.find("<dxfs count=\"3\"><dxf><font><i/></font>"
                      "<numFmt numFmtId=\"165\" formatCode=\"0.0%\"/>"
                      "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFFC7CE\"/><bgColor rgb=\"FFFFC7CE\"/>"
                      "</patternFill></fill><border><left style=\"dashed\"><color indexed=\"8\"/></left><right/><top/>"
                      "<bottom/><diagonal/></border></dxf>"
                      "<dxf><numFmt numFmtId=\"164\" formatCode=\"0.000\"/></dxf>"
                      "<dxf><numFmt numFmtId=\"10\" formatCode=\"0.00%\"/></dxf></dxfs>"),
            std::string::npos)
      << part;
  auto read = read_styles_xml(part);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->dxf_styles.size(), 3u);
  EXPECT_TRUE(read->dxf_styles[0] == dxf) << test::style_text(read->dxf_styles[0]);
  EXPECT_TRUE(read->dxf_styles[1] == same_code);
}

// What a load keeps stays with the workbook through edits and copies, and a
// cell format still differing from its parent comes back as written.
// A cell's font and a rich-text run's are written by one writer: the same
// properties in the same order and form, the run naming its typeface
// "rFont" and saying what it turns off, the style leaving out what is off.
TEST(StylesWriterTest, FontsOfStylesAndOfRunsInOneForm) {
  // The same properties in both: the two structs name them alike.
  auto fill = [](auto& f) {
    f.name = "Arial";
    f.size = 10.5;
    f.bold = f.italic = f.strikethrough = true;
    f.underline = core::UnderlineStyle::DoubleAccounting;
    f.vertical_align = core::FontVerticalAlign::Subscript;
    f.color = Color::rgb(0x11, 0x22, 0x33);
    f.family = 2;
    f.charset = 161;
    f.scheme = "minor";
  };
  core::FontStyle style_font;
  fill(style_font);
  core::RunFont run_font;
  fill(run_font);
  const std::string properties =
      "<b/><i/><strike/><u val=\"doubleAccounting\"/><vertAlign val=\"subscript\"/><sz val=\"10.5\"/>"
      "<color rgb=\"FF112233\"/><NAME val=\"Arial\"/><family val=\"2\"/><charset val=\"161\"/>"
      "<scheme val=\"minor\"/>";
  auto named = [&](std::string_view element) {
    std::string out = properties;
    out.replace(out.find("NAME"), 4, element);
    return out;
  };
  auto run_xml = [](const core::RunFont& f) {
    xml::Writer w = part_xml_writer();
    const core::RichTextRun run{"x", f};
    write_run_properties(w, std::span<const core::RichTextRun>(&run, 1));
    return w.take();
  };
  auto style_xml = [](const core::FontStyle& f) {
    core::Workbook wb;
    Style s;
    s.font = f;
    set_style(add_sheet(wb, "S"), 0, 0, s);
    const std::string part = write_styles_part(style_table_of(wb));
    const std::size_t from = part.find("<font>", part.find("<font>") + 1);
    return part.substr(from, part.find("</font>", from) + 7 - from);
  };
  EXPECT_EQ(run_xml(run_font), "<r><rPr>" + named("rFont") + "</rPr><t>x</t></r>");
  EXPECT_EQ(style_xml(style_font), "<font>" + named("name") + "</font>");

  // What each says of single underlining, of what is off, and of a size
  // that is a whole number.
  core::RunFont off;
  off.bold = false;
  off.strikethrough = false;
  off.underline = core::UnderlineStyle::Single;
  off.vertical_align = core::FontVerticalAlign::Baseline;
  off.size = 11;
  off.color = Color::automatic();
  EXPECT_EQ(run_xml(off), "<r><rPr><b val=\"0\"/><u/><vertAlign val=\"baseline\"/><sz val=\"11\"/>"
                          "<color auto=\"1\"/></rPr><t>x</t></r>");
  core::FontStyle single;
  single.underline = core::UnderlineStyle::Single;
  EXPECT_EQ(style_xml(single), "<font><u/><sz val=\"11\"/><name val=\"Calibri\"/></font>");
}

TEST(KeptStylesTest, KeptWithTheWorkbookThroughEdits) {
  auto sheet = read_styles_xml(
      "<styleSheet><fonts><font/><font><b/><sz val=\"15\"/></font></fonts>"
      "<fills><fill/><fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFF0000\"/></patternFill></fill></fills>"
      "<cellStyleXfs><xf/><xf fontId=\"1\"><alignment horizontal=\"center\"/></xf></cellStyleXfs>"
      "<cellXfs><xf/><xf xfId=\"1\"/><xf xfId=\"1\" fillId=\"1\" applyFont=\"1\"/></cellXfs>"
      "<cellStyles><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
      "<cellStyle name=\"Heading 1\" xfId=\"1\" builtinId=\"16\"/></cellStyles></styleSheet>");
  ASSERT_TRUE(sheet);
  core::Workbook wb;
  core::Worksheet& ws = add_sheet(wb, "Data");
  set_style(ws, 0, 0, sheet->cell_xf_styles[1]);  // the heading itself
  // The default font under the bold heading: written with its apply flag,
  // or it would read back as the heading's font.
  ASSERT_FALSE(sheet->cell_xf_styles[2].font.bold);
  set_style(ws, 1, 0, sheet->cell_xf_styles[2]);
  remember_styles_extras(wb, styles_extras_from_read(*sheet));
  remember_theme_xml(wb, "<a:theme/>");

  // Edits after the load: a new name, a new bold cell, a copy for saving.
  ws.name = "Renamed";
  set_style(ws, 2, 2, bold());
  const core::Workbook copy = wb;
  ASSERT_NE(remembered_theme_xml(copy), nullptr);
  EXPECT_EQ(*remembered_theme_xml(copy), "<a:theme/>");

  const bridge::StyleTable reg = style_table_of(copy);
  EXPECT_EQ(reg.named_cell_styles, sheet->named_cell_styles);
  ASSERT_EQ(reg.cell_style_xf_styles.size(), 2u);
  EXPECT_EQ(reg.cell_xf_parent_ids, (std::vector<std::uint32_t>{0, 1, 1, 0}));
  auto back = read_styles_xml(write_styles_part(reg));
  ASSERT_TRUE(back);
  const core::Worksheet& w = *copy.worksheet(0);
  for (std::uint32_t row : {0u, 1u, 2u}) {
    const std::uint32_t index = w.cells().style_index_at(row, row == 2 ? 2 : 0);
    EXPECT_EQ(test::style_text(back->cell_xf_styles[reg.cell_xf_index(0, index)]),
              test::style_text(*w.cells().style_pool().get(index)))
        << row;
  }
  EXPECT_EQ(back->named_cell_styles, sheet->named_cell_styles);

  // The extras are the workbook's: the last holder frees them.
  std::weak_ptr<const core::KeptFromFile> weak = wb.kept_from_file;
  {
    core::Workbook moved = std::move(wb);
  }
  EXPECT_FALSE(weak.expired());  // the copy still holds them
}

// Cells of the default style show the file's first cell format: a file
// whose unformatted cells are Arial 12 saves them so, with that font first
// (readers take font 0 as the workbook's default). A cell given the same
// look through a format of its own keeps a format apart from entry 0.
TEST(KeptStylesTest, TheFilesFirstCellFormatStaysFirst) {
  auto sheet = read_styles_xml(
      "<styleSheet><fonts><font><sz val=\"12\"/><name val=\"Arial\"/></font></fonts>"
      "<cellStyleXfs><xf/></cellStyleXfs><cellXfs><xf/><xf/></cellXfs></styleSheet>");
  ASSERT_TRUE(sheet);
  ASSERT_EQ(sheet->cell_xf_styles[0].font.name, "Arial");
  core::Workbook wb;
  core::Worksheet& ws = add_sheet(wb, "Data");
  ASSERT_TRUE(ws.set_cell_value(0, 0, core::CellValue::number(1)));  // default style
  set_style(ws, 1, 0, sheet->cell_xf_styles[1]);                       // Arial through a format of its own
  set_style(ws, 2, 0, bold());                                         // Calibri 11 bold
  remember_styles_extras(wb, styles_extras_from_read(*sheet));

  const bridge::StyleTable reg = style_table_of(wb);
  ASSERT_EQ(reg.cell_xf_styles.size(), 3u);
  EXPECT_EQ(reg.cell_xf_index(0, ws.cells().style_index_at(0, 0)), 0u);
  EXPECT_EQ(reg.cell_xf_index(0, ws.cells().style_index_at(1, 0)), 1u);
  EXPECT_EQ(reg.cell_xf_index(0, ws.cells().style_index_at(2, 0)), 2u);
  const std::string part = write_styles_part(reg);
  EXPECT_NE(part.find("<fonts count=\"2\"><font><sz val=\"12\"/><name val=\"Arial\"/></font>"
                      "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"),
            std::string::npos)
      << part;
  auto back = read_styles_xml(part);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->cell_xf_styles.size(), 3u);
  EXPECT_EQ(back->cell_xf_styles[0].font.name, "Arial");
  EXPECT_EQ(back->cell_xf_styles[1].font.name, "Arial");
  EXPECT_EQ(test::style_text(back->cell_xf_styles[2]), test::style_text(bold()));
}

TEST(KeptStylesTest, NothingRememberedWithoutALoad) {
  core::Workbook wb = core::workbook_new();
  EXPECT_EQ(remembered_theme_xml(wb), nullptr);
  EXPECT_EQ(remembered_styles_extras(wb), nullptr);
  remember_theme_xml(wb, "t");
  EXPECT_EQ(remembered_styles_extras(wb), nullptr);
  remember_styles_extras(wb, styles_extras_from_read(Stylesheet{}));
  ASSERT_NE(remembered_theme_xml(wb), nullptr);  // the theme stays
  ASSERT_NE(remembered_styles_extras(wb), nullptr);
  const bridge::StyleTable reg = style_table_of(wb);
  EXPECT_EQ(reg.cell_style_xf_styles.size(), 1u);  // the default one
  EXPECT_EQ(reg.named_cell_styles, (std::vector<NamedCellStyle>{{"Normal", 0, 0u}}));
}

}  // namespace
}  // namespace tabvell::xlsx
