// Workbooks saved as XLSB and read back: the notes (comments part and VML
// drawing, their relationships and records) and the parts a package keeps
// in step.
#include "xlsb/writer/xlsb_writer.h"

#include <gtest/gtest.h>

#include "core/drawing/drawing_text.h"
#include "core/drawing/sheet_drawings.h"
#include "core/sheet_view.h"
#include "core/table.h"
#include "core/workbook.h"
#include "opc/part_name.h"
#include "xlsb/reader/package.h"
#include "xlsb/reader/xlsb_reader.h"
#include "xlsb/reader/table_part.h"
#include "xlsb/records/record_types.h"
#include "xlsb/records/records.h"
#include "xlsb/writer/parts_writer.h"
#include "xlsb_fixture.h"

namespace tabvell::xlsb {
namespace {

// A saved package as the reader opens it.
struct SavedPackage {
  opc::OpcPackage opc;

  bool has(std::string_view path) const {
    auto name = opc::part_name_from_path(path);
    return name && opc::contains_part(opc, *name);
  }
  std::optional<std::string> bytes(std::string_view path) {
    auto stream = opc::find_part_by_path(opc, path);
    if (!stream) return std::nullopt;
    auto all = stream->read_all();
    return all ? std::optional<std::string>(std::move(*all)) : std::nullopt;
  }
  Result<std::vector<XlsbRelationship>, std::string> relationships(std::string_view part) {
    return read_xlsb_relationships(opc, part);
  }
};

SavedPackage package_of(const std::string& bytes) {
  auto p = open_xlsb_package(opc::ByteSource::borrowed(bytes));
  EXPECT_TRUE(p);
  return SavedPackage{std::move(*p)};
}

core::Comment note(std::string author, std::string text) {
  return core::Comment{std::move(author), core::drawing_text_from_plain(std::move(text))};
}

// The (type, payload) of every record of a part.
std::vector<std::pair<std::uint16_t, std::string>> records_of(std::string part) {
  std::vector<std::pair<std::uint16_t, std::string>> out;
  RecordReader r(ByteView(reinterpret_cast<const std::uint8_t*>(part.data()), part.size()));
  while (auto rec = r.next()) {
    const ByteView p = r.payload();
    out.emplace_back(rec->type, std::string(p.begin(), p.end()));
  }
  return out;
}

std::uint32_t u32_at(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

TEST(XlsbWriter, NotesGoToTheCommentsPartAndTheVmlDrawingAndComeBack) {
  core::Workbook wb;
  wb.add_worksheet("Plain");
  wb.add_worksheet("Notes");
  core::Worksheet& sheet = *wb.worksheet(1);
  ASSERT_TRUE(sheet.set_cell_value(0, 0, core::CellValue::number(1)));
  // Given out of cell order; two by one author, one with an empty author.
  ASSERT_TRUE(sheet.drawings().set_comment(1, 1, note("Ann", "at B2")));
  ASSERT_TRUE(sheet.drawings().set_comment(1, 0, note("", "at A2 ")));
  ASSERT_TRUE(sheet.drawings().set_comment(0, 0, note("Ann", "at A1 \xC3\xA9")));
  ASSERT_TRUE(sheet.set_hyperlink("C1", core::Hyperlink{"https://example.com/", {}, {}, {}}));

  auto bytes = write_xlsb_bytes(wb);
  ASSERT_TRUE(bytes) << bytes.error().display();
  SavedPackage package = package_of(*bytes);
  // The parts are numbered by the sheet; the first sheet has none.
  EXPECT_FALSE(package.has("xl/comments1.bin"));
  EXPECT_FALSE(package.has("xl/drawings/vmlDrawing1.vml"));
  ASSERT_TRUE(package.has("xl/drawings/vmlDrawing2.vml"));
  auto comments = package.bytes("xl/comments2.bin");
  ASSERT_TRUE(comments);

  // Authors in order of first appearance; notes by row, then column, each
  // pointing at its author.
  const auto records = records_of(*comments);
  std::vector<std::string> authors;
  std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>> headers;  // author, row, col, k
  for (const auto& [type, payload] : records) {
    if (type == 632) authors.push_back(read_wide_string(ByteView(reinterpret_cast<const std::uint8_t*>(payload.data()),
                                                                 payload.size()), 0)->first);
    if (type == 635) {
      ASSERT_EQ(payload.size(), 36u);
      headers.emplace_back(u32_at(payload, 0), u32_at(payload, 4), u32_at(payload, 12), u32_at(payload, 30));
    }
  }
  EXPECT_EQ(records.front().first, 628);
  EXPECT_EQ(records.back().first, 629);
  EXPECT_EQ(authors, (std::vector<std::string>{"Ann", ""}));
  EXPECT_EQ(headers, (std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>>{
                         {0, 0, 0, 0}, {1, 1, 0, 1}, {0, 1, 1, 2}}));

  // The sheet relates to its hyperlink first, then its comments and VML
  // drawing, and its part names the VML drawing by that id.
  auto rels = package.relationships("xl/worksheets/sheet2.bin");
  ASSERT_TRUE(rels);
  ASSERT_EQ(rels->size(), 3u);
  EXPECT_EQ((*rels)[0].kind(), "hyperlink");
  EXPECT_EQ((*rels)[1].kind(), "comments");
  EXPECT_EQ((*rels)[1].part, "xl/comments2.bin");
  EXPECT_EQ((*rels)[2].kind(), "vmlDrawing");
  EXPECT_EQ((*rels)[2].id, "rId3");
  bool legacy = false;
  for (const auto& [type, payload] : records_of(*package.bytes("xl/worksheets/sheet2.bin"))) {
    if (type == 551) {
      legacy = true;
      EXPECT_EQ(read_wide_string(ByteView(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()), 0)
                    ->first,
                "rId3");
    }
  }
  EXPECT_TRUE(legacy);

  // Read back: the same notes, texts and authors, each in its box.
  auto back = open_xlsb_bytes(*bytes);
  ASSERT_TRUE(back) << back.error().display();
  const core::Worksheet& again = *back->worksheet(1);
  EXPECT_EQ(again.drawings().comment_count(), 3u);
  for (const auto& [row, col, author, text] : {std::tuple{0u, 0, "Ann", "at A1 \xC3\xA9"},
                                               std::tuple{1u, 0, "", "at A2 "}, std::tuple{1u, 1, "Ann", "at B2"}}) {
    const core::DrawingComment* c = again.drawings().comment_at(row, col);
    ASSERT_NE(c, nullptr) << row << "," << col;
    EXPECT_EQ(c->author, author);
    EXPECT_EQ(core::comment_plain_text(*c), text);
  }
  // Each in the box the VML drawing gives it, hidden as notes are.
  for (const core::Drawing& d : again.drawings().items()) {
    EXPECT_NE(d.anchor(), nullptr);
    EXPECT_TRUE(d.meta.hidden.value_or(true));
  }
  EXPECT_EQ(back->worksheet(0)->drawings().size(), 0u);
}

// The captions of form controls in the VML drawing resolve theme colours
// through the workbook's theme, as the XLSX save's do, not the default one.
TEST(XlsbWriter, ControlCaptionsTakeTheWorkbooksThemeColours) {
  core::Workbook wb;
  wb.add_worksheet("Controls");
  core::ThemePalette palette = core::default_theme_palette();
  palette[3] = core::Rgb{0x12, 0x34, 0x56};  // dk2
  wb.theme_palette = palette;
  core::DrawingText text;
  core::RunFont font;
  font.color = core::Color::theme(3, 0);
  text.runs.push_back(core::RichTextRun{"Go", font});
  core::Drawing d;
  d.placement = core::DrawingAnchor{core::TwoCellAnchor{std::nullopt, {1, 0, 1, 0}, {3, 0, 2, 0}}};
  d.payload = core::FormControl{core::ButtonControl{std::move(text)}, std::nullopt, {}, {}, {}};
  wb.worksheet(0)->drawings().append(std::move(d));

  auto bytes = write_xlsb_bytes(wb);
  ASSERT_TRUE(bytes) << bytes.error().display();
  const auto vml = package_of(*bytes).bytes("xl/drawings/vmlDrawing1.vml");
  ASSERT_TRUE(vml);
  EXPECT_NE(vml->find("color=\"#123456\">Go</font>"), std::string::npos) << *vml;
}

TEST(XlsbWriter, TwoSavesOfOneWorkbookAreTheSameBytes) {
  core::Workbook wb;
  wb.add_worksheet("S");
  ASSERT_TRUE(wb.worksheet(0)->drawings().set_comment(4, 2, note("A", "x")));
  auto a = write_xlsb_bytes(wb);
  auto b = write_xlsb_bytes(wb);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
}

// A formula whose text does not parse keeps the text as typed, as a text
// cell; one that parses but that BIFF12 cannot express keeps its cached
// value as a plain cell.
TEST(XlsbWriter, AFormulaThatDoesNotCompileIsWrittenAsAPlainCell) {
  core::Workbook wb;
  wb.add_worksheet("S");
  core::Worksheet& sheet = *wb.worksheet(0);
  // "SUM(A1" and "1+" are no formulas at all.
  ASSERT_TRUE(sheet.set_cell_formula(0, 0, "=SUM(A1", core::CellValue::error(core::CellError::Name)));
  ASSERT_TRUE(sheet.set_cell_formula(1, 0, "=1+", core::CellValue::text(core::text_from_string("cached"))));
  ASSERT_TRUE(sheet.set_cell_formula(2, 0, "=1+2", core::CellValue::number(3)));
  ASSERT_TRUE(sheet.set_cell_formula(3, 0, "=LAMBDA(x,x)(1)", core::CellValue::number(1)));
  auto bytes = write_xlsb_bytes(wb);
  ASSERT_TRUE(bytes) << bytes.error().display();
  // No formula record without tokens reaches the file.
  SavedPackage package = package_of(*bytes);
  const auto records = records_of(*package.bytes("xl/worksheets/sheet1.bin"));
  int formulas = 0;
  for (const auto& record : records) formulas += record.first >= 8 && record.first <= 11 ? 1 : 0;
  EXPECT_EQ(formulas, 1);
  auto back = open_xlsb_bytes(*bytes);
  ASSERT_TRUE(back) << back.error().display();
  const core::Worksheet& again = *back->worksheet(0);
  EXPECT_EQ(core::cell_value_to_text(again.get_cell(0, 0)), "=SUM(A1");
  EXPECT_EQ(core::cell_value_to_text(again.get_cell(1, 0)), "=1+");
  EXPECT_EQ(again.get_cell(3, 0), core::CellValue::number(1));
  EXPECT_EQ(again.formula_at(0, 0), nullptr);
  EXPECT_EQ(again.formula_at(1, 0), nullptr);
  EXPECT_EQ(again.formula_at(3, 0), nullptr);
  ASSERT_NE(again.formula_at(2, 0), nullptr);
  EXPECT_EQ(again.formula_at(2, 0)->text, "=1+2");
}

// A function without a number of its own is called through a name: the
// name token, the arguments, then the call token of number 255 whose count
// takes the name in. A later function's name is the one its files give it
// (SORT is "_xlfn._xlws.SORT", whatever prefix the formula wrote), hidden
// and marked as a future function; a function the catalogue does not know
// keeps its own name, so that other programs call the workbook's function.
TEST(XlsbWriter, FunctionsCalledByNameGoThroughTheNamesOtherProgramsLookUp) {
  core::Workbook wb;
  wb.add_worksheet("S");
  core::Worksheet& sheet = *wb.worksheet(0);
  const char* formulas[] = {"=_xlfn._xlws.SORT(A3:A12,1,-1)", "=_xlfn.CONCAT(\"a\",A1)", "=MYUDF(A1)",
                            "=_xlfn.MYUDF(A1)"};
  for (std::uint32_t r = 0; r < 4; ++r) ASSERT_TRUE(sheet.set_cell_formula(r, 3, formulas[r], core::CellValue::number(0)));
  ASSERT_TRUE(sheet.set_cell_formula(4, 3, "=SORT(A3:A12)+sort(A1:A2)", core::CellValue::number(0)));
  auto bytes = write_xlsb_bytes(wb);
  ASSERT_TRUE(bytes) << bytes.error().display();
  SavedPackage package = package_of(*bytes);

  std::vector<std::pair<std::string, std::uint32_t>> names;
  for (const auto& [type, p] : records_of(*package.bytes("xl/workbook.bin"))) {
    if (type != brt::kName) continue;
    const auto* b = reinterpret_cast<const std::uint8_t*>(p.data());
    const std::uint32_t flags = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    const std::uint32_t units = b[9] | b[10] << 8;
    std::string name;
    for (std::uint32_t i = 0; i < units; ++i) name += p[13 + 2 * i];
    names.emplace_back(name, flags);
  }
  const std::vector<std::pair<std::string, std::uint32_t>> want = {
      {"MYUDF", 0xB}, {"_xlfn.CONCAT", 0x2000B}, {"_xlfn.MYUDF", 0x2000B}, {"_xlfn._xlws.SORT", 0x2000B}};
  EXPECT_EQ(names, want);

  // SORT(A3:A12,1,-1): the name (the fourth, in the value class), the
  // area, 1, -1, then the call of four operands.
  std::string first;
  for (const auto& [type, p] : records_of(*package.bytes("xl/worksheets/sheet1.bin"))) {
    if (type == 9) {  // a formula with a number
      first = p.substr(8 + 8 + 2 + 4);
      break;
    }
  }
  const std::string tokens = test::hex("43 04 00 00 00 45 02 00 00 00 0B 00 00 00 00 C0 00 C0 1E 01 00 1E 01 00 13 42 04 FF 00");
  EXPECT_EQ(first.substr(0, tokens.size()), tokens);

  auto back = open_xlsb_bytes(*bytes);
  ASSERT_TRUE(back) << back.error().display();
  for (std::uint32_t r = 0; r < 4; ++r) {
    ASSERT_NE(back->worksheet(0)->formula_at(r, 3), nullptr);
    EXPECT_EQ(back->worksheet(0)->formula_at(r, 3)->text, formulas[r]);
  }
  EXPECT_EQ(back->worksheet(0)->formula_at(4, 3)->text, "=_xlfn._xlws.SORT(A3:A12)+_xlfn._xlws.SORT(A1:A2)");
  // The names are the calls', not the user's.
  EXPECT_EQ(back->named_ranges().size(), 0u);
}

// A function of the workbook's own spelled as one of its defined names is
// called through a future function's name, so that no two names share a
// spelling; the defined name stays the user's.
TEST(XlsbWriter, AFunctionSpelledAsADefinedNameDoesNotDoubleTheName) {
  core::Workbook wb;
  wb.add_worksheet("S");
  core::NamedRange bonus;
  bonus.name = "Bonus";
  bonus.refers_to = "S!$A$1";
  wb.named_ranges().add(bonus);
  ASSERT_TRUE(wb.worksheet(0)->set_cell_formula(0, 1, "=BONUS(1)+Bonus", core::CellValue::number(0)));
  auto bytes = write_xlsb_bytes(wb);
  ASSERT_TRUE(bytes) << bytes.error().display();
  auto back = open_xlsb_bytes(*bytes);
  ASSERT_TRUE(back) << back.error().display();
  ASSERT_NE(back->worksheet(0)->formula_at(0, 1), nullptr);
  EXPECT_EQ(back->worksheet(0)->formula_at(0, 1)->text, "=_xlfn.BONUS(1)+Bonus");
  ASSERT_EQ(back->named_ranges().size(), 1u);
  EXPECT_NE(back->named_ranges().lookup("Bonus", 0), nullptr);
}

// A table column's calculated and totals-row formulas go into records of
// their own inside the column and read back as written; such a record is
// read whether its flags take two bytes or one, and one whose counts do not
// fit it is passed over.
TEST(XlsbWriter, TableColumnFormulasComeBack) {
  core::Workbook wb;
  wb.add_worksheet("Sheet1");
  core::Table t;
  t.id = 1;
  t.name = t.display_name = "Parts";
  t.reference = core::cell_range_from_corners(0, 0, 3, 1);
  t.totals_row_count = 1;
  t.columns.resize(2);
  t.columns[0].id = 1;
  t.columns[0].name = "Qty";
  t.columns[1].id = 2;
  t.columns[1].name = "Twice";
  t.columns[1].calculated_column_formula = "Parts[[#This Row],[Qty]]*2+A1";
  t.columns[1].totals_row_formula = "SUBTOTAL(109,Parts[Twice])";
  wb.worksheet(0)->add_table(t);
  Biff12CompileContext c;
  c.sheet_names = {"Sheet1"};
  c.workbook = &wb;
  c.worksheet_at = {0};
  c.position_of_worksheet = {0};
  const Bytes bytes = write_xlsb_table(t, c, 0);
  const std::string part(bytes.begin(), bytes.end());
  formula::FormulaRenderContext render;
  render.sheet_names = {"Sheet1"};
  render.tables = {{1, "Parts", {"Qty", "Twice"}}};
  render.formula_sheet = 0;
  auto read_back = [&](const std::string& p) {
    RecordReader r(ByteView(reinterpret_cast<const std::uint8_t*>(p.data()), p.size()));
    auto read = read_xlsb_table(r);
    EXPECT_TRUE(read);
    return read ? xlsb_table_with_formulas(*read, render) : core::Table{};
  };
  EXPECT_EQ(read_back(part), t);
  // The same records with one byte of flags, and with a count too large.
  std::string one_byte, broken;
  for (const auto& [type, payload] : records_of(part)) {
    std::string a = payload, b = payload;
    if (type == 351 || type == 352) {
      a.erase(1, 1);
      b[2] = '\x7F';
    }
    for (auto [out, body] : {std::pair{&one_byte, &a}, std::pair{&broken, &b}}) {
      out->push_back(static_cast<char>((type & 0x7F) | (type > 0x7F ? 0x80 : 0)));
      if (type > 0x7F) out->push_back(static_cast<char>(type >> 7));
      out->push_back(static_cast<char>(body->size()));  // every payload here is under 128 bytes
      *out += *body;
    }
  }
  EXPECT_EQ(read_back(one_byte), t);
  core::Table bare = t;
  bare.columns[1].calculated_column_formula.reset();
  bare.columns[1].totals_row_formula.reset();
  EXPECT_EQ(read_back(broken), bare);
  // The table's filter with a column of its own: one that lists a value
  // sets a criterion, one with a hidden button alone does not.
  auto with_filter_column = [&](std::uint16_t flags, bool value) {
    using std::string_literals::operator""s;
    std::vector<std::pair<std::uint16_t, std::string>> column = {{163, "\0\0\0\0"s + char(flags) + '\0'}};
    if (value) {
      column.push_back({165, std::string(8, '\0')});
      column.push_back({167, "\x01\0\0\0a\0"s});
      column.push_back({166, ""});
    }
    column.push_back({164, ""});
    std::string out;
    auto put = [&](std::uint16_t type, const std::string& body) {
      out.push_back(static_cast<char>((type & 0x7F) | (type > 0x7F ? 0x80 : 0)));
      if (type > 0x7F) out.push_back(static_cast<char>(type >> 7));
      out.push_back(static_cast<char>(body.size()));
      out += body;
    };
    for (const auto& [type, payload] : records_of(part)) {
      if (type == 162) {
        for (const auto& [t2, p2] : column) put(t2, p2);
      }
      put(type, payload);
    }
    return read_back(out);
  };
  core::Table filtered = t;
  filtered.filter_has_criteria = true;
  filtered.filter_columns = {core::FilterColumn{0, false, true, core::FilterValues{{"a"}, false}}};
  EXPECT_EQ(with_filter_column(0, true), filtered);
  core::Table button_only = t;
  button_only.filter_columns = {core::FilterColumn{0, true, true, core::FilterValues{}}};
  EXPECT_EQ(with_filter_column(1, false), button_only);
}

}  // namespace
}  // namespace tabvell::xlsb
