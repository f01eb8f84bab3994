// Rows and cells of a worksheet part: values by type, inline and rich text,
// styles, positions (given, implied, past the sheet), row settings, and the
// faults that end a read.
#include <gtest/gtest.h>

#include <cmath>

#include "core/cell_value.h"
#include "worksheet_test_util.h"

namespace tabvell::xlsx {
namespace {

using test::read_sheet;
using test::sheet_data;

// Entries keep the order of the argument, so the zero-based index written in a t="s" cell picks
// the text at that position: with {"first", "second", "third"}, index 1 is "second".
SharedStringTable strings(std::vector<std::string> texts) {
  SharedStringTable t;
  for (auto& s : texts) t.entries.push_back(SharedStringEntry::plain(core::shared_text_from_bytes(s)));
  return t;
}

// A value as text for comparison: kind letter and payload.
std::string show(const core::CellValue& v) {
  // The prefix keeps a number and a text with the same characters apart: 12 shows as "n:12", the
  // text 12 as "s:12". There is no default branch, so a kind not listed here ends at the "?" below
  // and matches no expected value.
  switch (v.kind()) {
    case core::CellValueKind::Empty: return "empty";
    case core::CellValueKind::Boolean: return v.as_boolean() ? "b:true" : "b:false";
    case core::CellValueKind::Number: {
      // Infinity is spelled out by hand because the C standard lets printf write either "inf" or
      // "infinity".
      if (std::isinf(v.as_number())) return v.as_number() > 0 ? "n:inf" : "n:-inf";
      char buf[64];
      // Seventeen significant digits tell any two different doubles apart, so the comparison is
      // exact. Expected values must therefore be written as %.17g prints them: 45306.75 is exact
      // in binary and stays short, while 0.1 would come out as 0.10000000000000001.
      std::snprintf(buf, sizeof buf, "n:%.17g", v.as_number());
      return buf;
    }
    case core::CellValueKind::Text: return "s:" + std::string(v.text_view());
    case core::CellValueKind::Error: return "e:" + std::string(core::cell_error_display(v.as_error()));
    case core::CellValueKind::SpillTarget: return "spill";
    case core::CellValueKind::RichText: return "rich:" + core::rich_text_plain(v.rich_runs());
  }
  return "?";
}

// Each case is read as the only cell of its own sheet, so values and warnings cannot leak between
// cases. Text that does not fit its type falls back quietly in most cases: "1,5" and " 1" stay
// text, "yes" is false, "#OOPS" and "soon" stay text. A bad shared string index is different,
// giving #REF! and a warning.
TEST(WorksheetCells, ValueOfEachType) {
  const SharedStringTable sst = strings({"first", "second", "third"});
  struct Case {
    const char* cell;
    const char* value;  // of A1
    const char* warning;  // the one warning expected, or ""
  };
  // Worked values: three shared strings have indexes 0 to 2, so 3 is the first one outside, and
  // the "max 3" in its warning is the count, not the last index. In the 1900 date system 1 January
  // 1900 is serial 1, so 28 February is 31 + 28 = 59. A time is a fraction of a day: 18:00 is 18 /
  // 24 = 0.75, giving 45306.75.
  const Case cases[] = {
      {"<c r=\"A1\"><v>1e3</v></c>", "n:1000", ""},
      {"<c r=\"A1\" t=\"n\"><v>-0.5</v></c>", "n:-0.5", ""},
      {"<c r=\"A1\"><v>1,5</v></c>", "s:1,5", ""},
      {"<c r=\"A1\"><v> 1</v></c>", "s: 1", ""},
      {"<c r=\"A1\"><v>inf</v></c>", "n:inf", ""},
      {"<c r=\"A1\" t=\"b\"><v>1</v></c>", "b:true", ""},
      {"<c r=\"A1\" t=\"b\"><v>TRUE</v></c>", "b:true", ""},
      {"<c r=\"A1\" t=\"b\"><v>yes</v></c>", "b:false", ""},
      {"<c r=\"A1\" t=\"e\"><v>#n/a</v></c>", "e:#N/A", ""},
      {"<c r=\"A1\" t=\"e\"><v>#DIV/0!</v></c>", "e:#DIV/0!", ""},
      {"<c r=\"A1\" t=\"e\"><v>#OOPS</v></c>", "s:#OOPS", ""},
      {"<c r=\"A1\" t=\"s\"><v>1</v></c>", "s:second", ""},
      {"<c r=\"A1\" t=\"s\"><v>3</v></c>", "e:#REF!", "Cell A1: shared string index 3 out of bounds (max 3), using #REF!"},
      {"<c r=\"A1\" t=\"s\"><v>x</v></c>", "e:#REF!", "Cell A1: invalid shared string index 'x', using #REF!"},
      {"<c r=\"A1\" t=\"str\"><v>a_x0041_b</v></c>", "s:aAb", ""},
      {"<c r=\"A1\" t=\"str\"><v>a&amp;b&#x263A;</v></c>", "s:a&b\xE2\x98\xBA", ""},
      {"<c r=\"A1\" t=\"inlineStr\"><is><t>x_x000D_y</t></is></c>", "s:x\ry", ""},
      // An inline string makes the cell a string whatever its type says.
      {"<c r=\"A1\" t=\"s\"><is><t>inline</t></is></c>", "s:inline", ""},
      {"<c r=\"A1\" t=\"inlineStr\"/>", "s:", ""},
      {"<c r=\"A1\" t=\"str\"><v></v></c>", "s:", ""},
      // ISO 8601 dates become serials of the date system.
      {"<c r=\"A1\" t=\"d\"><v>2024-01-15</v></c>", "n:45306", ""},
      {"<c r=\"A1\" t=\"d\"><v>2024-01-15T18:00:00</v></c>", "n:45306.75", ""},
      {"<c r=\"A1\" t=\"d\"><v>1900-02-28</v></c>", "n:59", ""},
      {"<c r=\"A1\" t=\"d\"><v>soon</v></c>", "s:soon", ""},
      {"<c r=\"A1\" t=\"other\"><v>12</v></c>", "s:12", ""},
      // Text in pieces is joined: a comment, CDATA, a second text event.
      {"<c r=\"A1\"><v>1<!-- x -->2</v></c>", "n:12", ""},
      {"<c r=\"A1\"><v><![CDATA[34]]></v></c>", "n:34", ""},
      {"<c r=\"A1\" t=\"inlineStr\"><is><t>a<![CDATA[<b>]]>c</t></is></c>", "s:a<b>c", ""},
      // A second value element replaces the first.
      {"<c r=\"A1\"><v>1</v><v>2</v></c>", "n:2", ""},
      // Phonetic guides are not part of the text.
      {"<c r=\"A1\" t=\"inlineStr\"><is><t>\xE6\xBC\xA2</t><rPh sb=\"0\" eb=\"1\"><t>kan</t></rPh></is></c>",
       "s:\xE6\xBC\xA2", ""},
      {"<x:c r=\"A1\" xmlns:x=\"urn:x\"><x:v>7</x:v></x:c>", "n:7", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    WorksheetReadInputs in;
    // The inputs hold a pointer to the table, so the table has to outlive the read; it is declared
    // outside the loop for all cases.
    in.shared_strings = &sst;
    auto read = read_sheet(sheet_data(std::string("<row r=\"1\">") + c.cell + "</row>"), in);
    // A failed ASSERT returns from the whole test, so later cases do not run; the trace above
    // names the cell that stopped it.
    ASSERT_FALSE(read.error) << read.error->display();
    EXPECT_EQ(show(read.sheet.get_cell(0, 0)), c.value);
    EXPECT_FALSE(read.sheet.has_formula_at(0, 0));
    // The whole list is compared, so an extra warning fails the case too. In the else branch the
    // message is evaluated only when the check fails, which means warnings[0] is not touched on an
    // empty list.
    if (*c.warning) EXPECT_EQ(read.warnings, std::vector<std::string>{c.warning});
    else EXPECT_TRUE(read.warnings.empty()) << read.warnings[0];
  }
}

// A cached value that cannot be read is dropped without a warning, and the formula stays. The same
// content without a formula behaves otherwise: a bad number would become text and a bad shared
// index #REF!. The stored formula starts with a single "=", whether or not the file wrote one.
// With no value element, a t="str" cell caches empty text, while an untyped cell stays empty.
TEST(WorksheetCells, FormulaCachedValues) {
  const SharedStringTable sst = strings({"a", "b"});
  struct Case {
    const char* cell;
    const char* formula;
    const char* value;
  };
  const Case cases[] = {
      {"<c r=\"A1\"><f>1+1</f><v>2</v></c>", "=1+1", "n:2"},
      {"<c r=\"A1\"><f>=1+1</f><v>2</v></c>", "=1+1", "n:2"},
      {"<c r=\"A1\"><f>X</f><v>oops</v></c>", "=X", "empty"},
      {"<c r=\"A1\" t=\"s\"><f>X</f><v>9</v></c>", "=X", "empty"},
      {"<c r=\"A1\" t=\"s\"><f>X</f><v>1</v></c>", "=X", "s:b"},
      {"<c r=\"A1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>", "=1/0", "e:#DIV/0!"},
      {"<c r=\"A1\" t=\"e\"><f>X</f><v>#WHAT</v></c>", "=X", "empty"},
      // The cached text of a string formula is decoded like plain strings.
      {"<c r=\"A1\" t=\"str\"><f>X</f><v>a_x0041_</v></c>", "=X", "s:aA"},
      {"<c r=\"A1\" t=\"str\"><f>X</f></c>", "=X", "s:"},
      {"<c r=\"A1\"><f>A1&amp;\"x\"</f></c>", "=A1&\"x\"", "empty"},
      // Formula text in pieces is joined.
      {"<c r=\"A1\"><f>SUM(<!-- c -->A2)</f><v>0</v></c>", "=SUM(A2)", "n:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    WorksheetReadInputs in;
    in.shared_strings = &sst;
    auto read = read_sheet(sheet_data(std::string("<row r=\"1\">") + c.cell + "</row>"), in);
    ASSERT_FALSE(read.error);
    // The fallback "(none)" equals none of the expected formulas, so a lost formula shows up as an
    // ordinary mismatch.
    EXPECT_EQ(read.sheet.formula_text_at(0, 0).value_or("(none)"), c.formula);
    EXPECT_EQ(show(read.sheet.get_cell(0, 0)), c.value);
    EXPECT_TRUE(read.warnings.empty()) << read.warnings[0];
  }
}

TEST(WorksheetCells, StylesGoThroughThePool) {
  // Six styles make indexes 0 to 5 valid. Only 3 and 5 differ from the default, so a mix-up
  // between them and any other index is visible.
  std::vector<core::Style> styles(6);
  styles[5].font.bold = true;
  styles[3].number_format = core::NumberFormat::custom("0.00");
  WorksheetReadInputs in;
  in.styles = styles;
  auto read = read_sheet(sheet_data("<row r=\"1\"><c r=\"A1\" s=\"5\"/><c r=\"B1\" s=\"0\"/><c r=\"C1\" s=\"3\"><v>1</v></c>"
                                    "<c r=\"D1\" s=\"5\"><v>2</v></c><c r=\"E1\" s=\"99\"><v>3</v></c></row>"),
                         in);
  ASSERT_FALSE(read.error);
  const auto& cells = read.sheet.cells();
  EXPECT_TRUE(cells.has_cell(0, 0));   // empty, styled
  EXPECT_FALSE(cells.has_cell(0, 1));  // style 0 and nothing else: no cell
  // This must stop the test on null, because the next line dereferences the pointer.
  ASSERT_NE(read.sheet.cell_style_at(0, 0), nullptr);
  EXPECT_EQ(*read.sheet.cell_style_at(0, 0), styles[5]);
  EXPECT_EQ(*read.sheet.cell_style_at(0, 2), styles[3]);
  // One pool entry per format used, shared by its cells.
  EXPECT_EQ(cells.style_index_at(0, 0), cells.style_index_at(0, 3));
  // A second entry for D1's use of style 5, or one for E1's rejected index 99, would raise this
  // count.
  EXPECT_EQ(cells.style_pool().size(), 3u);
  EXPECT_EQ(show(read.sheet.get_cell(0, 4)), "n:3");
  // A bad style index costs the cell its style only; its value 3 is kept. The "max 6" in the
  // warning is the number of styles, the last valid index being 5.
  EXPECT_EQ(read.sheet.cell_style_at(0, 4), nullptr);
  EXPECT_EQ(read.warnings, std::vector<std::string>{"Cell E1: style index 99 out of bounds (max 6), using default"});
}

// References count from 1 and the sheet's indexes from 0, so B3 is (2, 1). The cell after it lands
// at column 2. The row without a number follows row 3, and its first cell starts again at column
// 0; after D4 the next cell is column 4.
TEST(WorksheetCells, PositionsGivenImpliedAndPastTheSheet) {
  // Cells and rows without a reference follow the previous one.
  auto read = read_sheet(sheet_data(
      "<row r=\"3\"><c r=\"B3\"><v>1</v></c><c><v>2</v></c></row>"
      "<row><c><v>3</v></c><c r=\"D4\"><v>4</v></c><c><v>5</v></c></row>"
      "<row r=\"5\"><c r=\"XFE5\"><v>6</v></c><c r=\"A1048577\"><v>7</v></c><c r=\"XFD5\"><v>8</v></c><c><v>9</v></c>"
      "<c r=\"b5\"><v>10</v></c></row>"));
  ASSERT_FALSE(read.error);
  EXPECT_EQ(show(read.sheet.get_cell(2, 1)), "n:1");
  EXPECT_EQ(show(read.sheet.get_cell(2, 2)), "n:2");
  EXPECT_EQ(show(read.sheet.get_cell(3, 0)), "n:3");
  EXPECT_EQ(show(read.sheet.get_cell(3, 3)), "n:4");
  EXPECT_EQ(show(read.sheet.get_cell(3, 4)), "n:5");
  // XFD is 24 * 676 + 6 * 26 + 4 = 16384 counted from 1, hence index 16383, the last column. The
  // unreferenced cell after it would need index 16384 and is skipped.
  EXPECT_EQ(show(read.sheet.get_cell(4, 16383)), "n:8");
  // A lower-case reference is accepted, and it may step back to an earlier column even after the
  // row has run past its end.
  EXPECT_EQ(show(read.sheet.get_cell(4, 1)), "n:10");
  // Ten cells are written and three are skipped, leaving seven.
  EXPECT_EQ(read.sheet.cell_count(), 7u);
  EXPECT_EQ(read.warnings,
            (std::vector<std::string>{
                "Skipping cell with invalid reference 'XFE5': Column index 16384 out of bounds (max: 16383)",
                "Skipping cell with invalid reference 'A1048577': Row index 1048576 out of bounds (max: 1048575)",
                "Skipping cell after column XFD of row 5"}));
}

// Rows in the file count from 1, those in the checks from 0. Outline level 9 is brought down to 7,
// but 300 reads as 0, not 7. A row flag accepts "1" and "true" but not "TRUE", unlike the value of
// a boolean cell.
TEST(WorksheetCells, RowSettings) {
  std::vector<core::Style> styles(3);
  styles[2].font.italic = true;
  WorksheetReadInputs in;
  in.styles = styles;
  auto read = read_sheet(sheet_data("<row r=\"1\" hidden=\"1\"/>"
                                    "<row r=\"5\" ht=\"30\"/>"
                                    "<row r=\"6\" ht=\"30\" customHeight=\"1\" outlineLevel=\"9\" collapsed=\"true\"/>"
                                    "<row r=\"7\" hidden=\"TRUE\" outlineLevel=\"300\" s=\"2\"/>"
                                    "<row r=\"8\" s=\"2\" customFormat=\"1\"/>"
                                    "<row r=\"2000000\" hidden=\"1\"/>"),
                         in);
  ASSERT_FALSE(read.error);
  const core::Worksheet& ws = read.sheet;
  EXPECT_TRUE(ws.is_row_hidden(0));
  EXPECT_EQ(ws.custom_row_height(4), 30.0);  // fitted to its content, kept as stated
  // A height without customHeight is stored all the same; this flag is what tells it apart from
  // one set by hand, as in row 6.
  EXPECT_TRUE(ws.cells().row_height_fitted(4));
  EXPECT_EQ(ws.custom_row_height(5), 30.0);
  EXPECT_FALSE(ws.cells().row_height_fitted(5));
  EXPECT_EQ(ws.get_row_outline_level(5), 7);
  EXPECT_TRUE(ws.is_row_collapsed(5));
  EXPECT_FALSE(ws.is_row_hidden(6));
  EXPECT_EQ(ws.get_row_outline_level(6), 0);
  // A row's style counts only with customFormat.
  EXPECT_EQ(ws.cells().row_styles().count(6), 0u);
  // The lookup with at(7) on the next line needs the entry to exist. What it yields is an index
  // into the sheet's style pool, not the s number from the file.
  ASSERT_EQ(ws.cells().row_styles().count(7), 1u);
  EXPECT_EQ(*ws.cells().style_pool().get(ws.cells().row_styles().at(7)), styles[2]);
  EXPECT_EQ(read.warnings, std::vector<std::string>{"Skipping row 2000000: rows are numbered 1 to 1048576"});
}

// A run's font is optional and holds only what its rPr states. The col element without attributes
// does not keep the sz after it from being read.
TEST(WorksheetCells, RichTextRuns) {
  std::vector<core::Style> styles(2);
  styles[1].font.bold = true;
  WorksheetReadInputs in;
  in.styles = styles;
  auto read = read_sheet(
      sheet_data("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\" s=\"1\"><is><r><rPr><b/><col/><sz val=\"9\"/></rPr>"
                 "<t>a_x0042_c</t></r><r><t xml:space=\"preserve\"> de</t></r><r><rPr></rPr><t>f</t></r></is></c>"
                 "<c r=\"B1\" t=\"inlineStr\"><f>\"x\"</f><is><r><t>x</t></r></is><v>ignored</v></c></row>"),
      in);
  ASSERT_FALSE(read.error);
  const core::CellValue a1 = read.sheet.get_cell(0, 0);
  ASSERT_EQ(a1.kind(), core::CellValueKind::RichText);
  const auto& runs = a1.rich_runs();
  ASSERT_EQ(runs.size(), 3u);
  // Escapes are decoded inside runs as in plain strings: _x0042_ is the character with hex code
  // 42, "B".
  EXPECT_EQ(runs[0].text, "aBc");
  ASSERT_TRUE(runs[0].font);
  EXPECT_EQ(runs[0].font->bold, true);
  EXPECT_EQ(runs[0].font->size, 9.0);
  EXPECT_EQ(runs[1].text, " de");
  EXPECT_FALSE(runs[1].font);
  EXPECT_FALSE(runs[2].font);  // an empty rPr sets nothing
  // The cell keeps its own style beside the fonts of its runs.
  EXPECT_EQ(*read.sheet.cell_style_at(0, 0), styles[1]);
  // A string's own text beside its runs keeps its place as a run.
  auto mixed = read_sheet(sheet_data("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">Head </t>"
                                     "<r><rPr><i/></rPr><t>mid</t></r><t> tail</t></is></c></row>"));
  const core::CellValue m = mixed.sheet.get_cell(0, 0);
  ASSERT_EQ(m.kind(), core::CellValueKind::RichText);
  // Text before, inside and after the r element gives three runs in document order. The leading
  // space of " tail" survives even without xml:space.
  ASSERT_EQ(m.rich_runs().size(), 3u);
  EXPECT_EQ(core::rich_text_plain(m.rich_runs()), "Head mid tail");
  EXPECT_FALSE(m.rich_runs()[0].font);
  EXPECT_TRUE(m.rich_runs()[1].font);
  // Rich text beside a formula is the formula's cached value.
  EXPECT_EQ(read.sheet.formula_text_at(0, 1).value_or(""), "=\"x\"");
  // The v element that follows the inline string does not replace it, formula or not.
  EXPECT_EQ(show(read.sheet.get_cell(0, 1)), "rich:x");
}

TEST(WorksheetCells, AFaultEndsTheReadAndKeepsWhatWasRead) {
  struct Case {
    const char* doc;
    xml::ErrorKind kind;
  };
  // In each document A1 is closed and B1 is not. The second one even has a complete v in B1, which
  // shows that a cell is stored when its end tag is reached, not when its value is.
  const Case cases[] = {
      {"<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2", xml::ErrorKind::kUnclosedElement},
      {"<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></row>",
       xml::ErrorKind::kMismatchedEndTag},
      {"<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\" <v>",
       xml::ErrorKind::kMalformedAttribute},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    // The text goes in whole, without sheet_data, because the first document has to stop in the
    // middle of an element.
    auto read = read_sheet(c.doc);
    ASSERT_TRUE(read.error);
    EXPECT_EQ(read.error->kind(), XlsxError::Kind::Xml);
    EXPECT_EQ(read.error->xml_error()->kind, c.kind);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(read.error->display().rfind("XML error: ", 0), 0u);
    EXPECT_EQ(show(read.sheet.get_cell(0, 0)), "n:1");
    EXPECT_EQ(read.sheet.get_cell(0, 1).kind(), core::CellValueKind::Empty);
  }
  // Comments, processing instructions and stray text change nothing.
  auto quiet = read_sheet(sheet_data("<?pi x?><row r=\"1\">text<!-- c --><c r=\"A1\"><v>5</v></c> </row>"));
  ASSERT_FALSE(quiet.error);
  EXPECT_EQ(quiet.sheet.cell_count(), 1u);
  EXPECT_TRUE(quiet.warnings.empty());
}

// An entity that cannot be resolved is no fault of the kind above: the value is lost, the read
// goes on and B1 arrives. With neither value nor style left, A1 is not stored at all.
TEST(WorksheetCells, UnreadableTextIsDroppedWithAWarning) {
  auto read = read_sheet(sheet_data("<row r=\"1\"><c r=\"A1\"><v>&bogus;</v></c><c r=\"B1\"><v>2</v></c></row>"));
  ASSERT_FALSE(read.error);
  EXPECT_FALSE(read.sheet.cells().has_cell(0, 0));
  EXPECT_EQ(show(read.sheet.get_cell(0, 1)), "n:2");
  EXPECT_EQ(read.warnings,
            std::vector<std::string>{"Cell Some(\"A1\"): value unescape failed: undefined entity"});
}

}  // namespace
}  // namespace tabvell::xlsx
