// The worksheet part as the XLSX writer builds it: cells of every kind,
// rows, sheet settings and features, and the relationships the part lists.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bridge/save_string_table.h"
#include "bridge/style_table.h"
#include "core/auto_filter.h"
#include "core/conditional_format.h"
#include "core/data_validation.h"
#include "core/feature_enums.h"
#include "core/page_setup.h"
#include "core/sheet_format.h"
#include "core/sheet_view.h"
#include "core/table.h"
#include "core/workbook.h"
#include "xlsx/reader/loader.h"
#include "xlsx/writer/shared_strings_part.h"
#include "xlsx/writer/sheet_elements.h"
#include "xlsx/writer/worksheet_part.h"
#include "xlsx/writer/xlsx_writer.h"
#include "ooxml/writer/sheet_parts.h"

namespace tabvell::xlsx {
namespace {

using core::CellValue;

// The part of the workbook's first sheet, built as a save builds it.
WorksheetPart sheet_part(const core::Workbook& wb, std::size_t sheet = 0) {
  // The context set up below holds only the addresses of these two tables, so they have to outlive
  // it. Being static they also stay in place after the return, but the next call fills them again
  // for another workbook.
  static bridge::StyleTable styles;
  static bridge::SaveStringTable strings;
  // Both tables cover the whole workbook and are built before the part, because cells are written
  // with indexes into them: s= for a style, t="s" for a shared text.
  styles = bridge::build_style_table(wb, nullptr);
  strings = bridge::build_save_string_table(wb);
  WorksheetWriteContext context;
  // The position and the worksheet handed over below come from the same argument and have to
  // agree: the string table holds its cell indexes sheet by sheet, so a wrong position would pair
  // cells with another sheet's texts.
  context.position = sheet;
  context.styles = &styles;
  context.strings = &strings;
  context.names = &wb.named_ranges();
  return worksheet_part(wb.worksheets()[sheet], context);
}

// A part may be held in several segments; xml() gives them joined as one text, so the tests can
// compare it whatever the number of blocks.
std::string sheet_xml(const core::Workbook& wb) { return sheet_part(wb).xml(); }

// The text between the first "<tag" and the end of the first "</tag>" (or
// of the self-closing tag).
std::string element(const std::string& xml, const std::string& tag) {
  // The search is for the opening characters only, so "row" would also match "<rowBreaks". A
  // caller needs a tag whose first match is the element it means; this works for rows because
  // sheetData stands before the breaks.
  const std::size_t start = xml.find("<" + tag);
  // An absent element gives an empty string, which lets a test check with a comparison to "" that
  // nothing was written.
  if (start == std::string::npos) return {};
  const std::size_t gt = xml.find('>', start);
  // A '/' just before the first '>' means the element closes itself and has no end tag to look
  // for. An empty pair such as <sheetData></sheetData> does not match this and goes on to the
  // search below.
  if (xml[gt - 1] == '/') return xml.substr(start, gt + 1 - start);
  const std::string close = "</" + tag + ">";
  const std::size_t end = xml.find(close, start);
  // The length runs from the '<' of the start tag through the '>' of the end tag, so attributes
  // and both tags are part of what is compared.
  return xml.substr(start, end + close.size() - start);
}

// The tests count on a new workbook having a sheet at index 0 with no cells, so what they find in
// the part is what they put there.
core::Workbook one_sheet() { return core::workbook_new(); }
core::RunFont bold_font() {
  core::RunFont f;
  f.bold = true;
  return f;
}
// The reference points into the workbook, which must stay alive and in place while it is used.
// Sheet 0 has to exist, since the result is dereferenced without a check.
core::Worksheet& first(core::Workbook& wb) { return *wb.worksheet(0); }

// Each value goes alone into A1 of its own workbook, so the text around the cell is the same for
// all cases and the table needs to state only the <c> element.
TEST(WriterCells, ValuesOfEveryKind) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    CellValue value;
    const char* cell;
  };
  // Numbers are written with the digits needed to read back the same double, and without an
  // exponent: 0.1 + 0.2 gives 0.30000000000000004 and 1.5e-7 gives 0.00000015. Negative zero keeps
  // its sign. Plain text becomes an index into the shared strings, while rich text is written
  // inline with its runs; the run " b" needs xml:space because it starts with a blank.
  const std::vector<Case> cases = {
      {CellValue::number(3), R"(<c r="A1"><v>3</v></c>)"},
      {CellValue::number(0.1 + 0.2), R"(<c r="A1"><v>0.30000000000000004</v></c>)"},
      {CellValue::number(1.5e-7), R"(<c r="A1"><v>0.00000015</v></c>)"},
      {CellValue::number(1e21), R"(<c r="A1"><v>1000000000000000000000</v></c>)"},
      {CellValue::number(-2.5), R"(<c r="A1"><v>-2.5</v></c>)"},
      {CellValue::number(-0.0), R"(<c r="A1"><v>-0</v></c>)"},
      // What has no number text is the error a calculation gives for it.
      {CellValue::number(nan), R"(<c r="A1" t="e"><v>#NUM!</v></c>)"},
      {CellValue::number(-inf), R"(<c r="A1" t="e"><v>#NUM!</v></c>)"},
      {CellValue::boolean(false), R"(<c r="A1" t="b"><v>0</v></c>)"},
      {CellValue::error(core::CellError::Na), R"(<c r="A1" t="e"><v>#N/A</v></c>)"},
      {CellValue::error(core::CellError::Div0), R"(<c r="A1" t="e"><v>#DIV/0!</v></c>)"},
      {core::text_from_str("x"), R"(<c r="A1" t="s"><v>0</v></c>)"},
      {core::rich_text_value({{"a", std::nullopt}, {" b", bold_font()}}),
       R"(<c r="A1" t="inlineStr"><is><r><t>a</t></r><r><rPr><b/></rPr><t xml:space="preserve"> b</t></r></is></c>)"},
  };
  for (const Case& c : cases) {
    // A workbook shared between the cases would carry texts and styles over; with a new one the
    // text "x" is the first shared string and so has index 0.
    core::Workbook wb = one_sheet();
    ASSERT_TRUE(first(wb).set_cell_value(0, 0, c.value));
    EXPECT_EQ(element(sheet_xml(wb), "sheetData"),
              std::string(R"(<sheetData><row r="1">)") + c.cell + "</row></sheetData>")
        << c.cell;
  }
}

TEST(WriterCells, SharedStringsStylesAndOrder) {
  core::Workbook wb = one_sheet();
  core::Worksheet& ws = first(wb);
  // Cells given out of order come out by column; equal texts share an index.
  ASSERT_TRUE(ws.set_cell_text(0, 2, "b"));
  ASSERT_TRUE(ws.set_cell_text(0, 0, "a"));
  ASSERT_TRUE(ws.set_cell_text(0, 1, "b"));
  ASSERT_TRUE(ws.set_cell_text(1, 0, "a"));
  core::Style bold;
  bold.font.bold = true;
  // D3 has a style and no value, so it must still come out as a cell, closed at once and without a
  // type.
  ASSERT_TRUE(ws.set_cell_style(2, 3, bold));  // styled, no value
  ASSERT_TRUE(ws.set_cell_style(1, 0, bold));
  // Indexes follow the order of the cells in the sheet, not the order of the calls: "b" was set
  // first, yet "a" in A1 gets 0 and "b" gets 1. A2 repeats "a" and points back to 0. The two cells
  // given equal bold styles both have s="1".
  EXPECT_EQ(element(sheet_xml(wb), "sheetData"),
            R"(<sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>)"
            R"(<c r="C1" t="s"><v>1</v></c></row><row r="2"><c r="A2" s="1" t="s"><v>0</v></c></row>)"
            R"(<row r="3"><c r="D3" s="1"/></row></sheetData>)");
}

// The leading '=' belongs to the text held in the sheet and is dropped in <f>. The cell's type
// comes from the cached result, not from the formula, so the cases differ in the kind of that
// result.
TEST(WriterCells, Formulas) {
  core::Workbook wb = one_sheet();
  core::Worksheet& ws = first(wb);
  ASSERT_TRUE(ws.set_cell_formula(0, 0, "=SUM(B1:B3)", CellValue::number(6)));
  // A text result is written as t="str" with the text itself in <v>; it does not go through the
  // shared strings as a typed text does.
  ASSERT_TRUE(ws.set_cell_formula(0, 1, "=\"a\"&\"b\"", core::text_from_str("ab")));
  ASSERT_TRUE(ws.set_cell_formula(0, 2, "=NA()", CellValue::error(core::CellError::Na)));
  ASSERT_TRUE(ws.set_cell_formula(0, 3, "=1<2", CellValue::boolean(true)));
  // A cached result that is no number follows the same rule as a plain value of that kind: the
  // type turns to "e" and the value to #NUM!.
  ASSERT_TRUE(ws.set_cell_formula(0, 4, "=1/0*0", CellValue::number(std::nan(""))));
  // The braces are how the sheet holds a legacy array formula. Here it covers one cell, so its ref
  // is F1 alone.
  ASSERT_TRUE(ws.set_cell_formula(0, 5, "{=A1:A2*2}", CellValue::number(12)));
  // With no cached result there is neither a type nor a <v>, only the formula.
  ASSERT_TRUE(ws.set_cell_formula(0, 6, "=A1", CellValue()));
  EXPECT_EQ(element(sheet_xml(wb), "row"),
            R"(<row r="1"><c r="A1"><f>SUM(B1:B3)</f><v>6</v></c>)"
            R"(<c r="B1" t="str"><f>&quot;a&quot;&amp;&quot;b&quot;</f><v>ab</v></c>)"
            R"(<c r="C1" t="e"><f>NA()</f><v>#N/A</v></c>)"
            R"(<c r="D1" t="b"><f>1&lt;2</f><v>1</v></c>)"
            R"(<c r="E1" t="e"><f>1/0*0</f><v>#NUM!</v></c>)"
            // A legacy array formula: the array type over its cell, no braces.
            R"(<c r="F1"><f t="array" ref="F1">A1:A2*2</f><v>12</v></c>)"
            R"(<c r="G1"><f>A1</f></c></row>)");
}

TEST(WriterCells, DataTablesStateTheirRangeOnce) {
  // The first result cell states the range and the inputs; the others keep
  // their values without a formula.
  core::Workbook wb = one_sheet();
  core::Worksheet& ws = first(wb);
  // Rows and columns count from zero here, so rows 2 to 4 of column 1 are B3:B5, holding 20, 30
  // and 40. Only the second argument of TABLE is given, which comes out as dtr="0" with A1 as r1.
  for (std::uint32_t r = 2; r <= 4; ++r) {
    ASSERT_TRUE(ws.set_cell_formula(r, 1, "=TABLE(,A1)", CellValue::number(r * 10)));
  }
  // The first argument alone gives dtr="1". The two cells hold a text and an error, to show that
  // each result keeps its own type although only D3 states the table.
  ASSERT_TRUE(ws.set_cell_formula(2, 3, "=TABLE(A1,)", core::text_from_str("x")));
  ASSERT_TRUE(ws.set_cell_formula(2, 4, "=TABLE(A1,)", CellValue::error(core::CellError::Div0)));
  // This block of two by two cells touches the table D3:E3 above it. The texts differ, so the
  // ranges must not run together: D4 starts a table of its own over D4:E5, with both inputs and
  // dt2D="1".
  for (std::uint32_t r = 3; r <= 4; ++r) {
    for (std::uint16_t c = 3; c <= 4; ++c) {
      ASSERT_TRUE(ws.set_cell_formula(r, c, "=TABLE(A1,A2)", CellValue::boolean(c == 3)));
    }
  }
  // Cells after the first of a table have a value and no <f>: E3 is just the error, and B4 and B5
  // just 30 and 40. Column D turns out true and column E false, from c == 3.
  EXPECT_EQ(element(sheet_xml(wb), "sheetData"),
            R"(<sheetData><row r="3"><c r="B3"><f t="dataTable" ref="B3:B5" dt2D="0" dtr="0" r1="A1"/><v>20</v></c>)"
            R"(<c r="D3" t="str"><f t="dataTable" ref="D3:E3" dt2D="0" dtr="1" r1="A1"/><v>x</v></c>)"
            R"(<c r="E3" t="e"><v>#DIV/0!</v></c></row>)"
            R"(<row r="4"><c r="B4"><v>30</v></c>)"
            R"(<c r="D4" t="b"><f t="dataTable" ref="D4:E5" dt2D="1" dtr="1" r1="A1" r2="A2"/><v>1</v></c>)"
            R"(<c r="E4" t="b"><v>0</v></c></row>)"
            R"(<row r="5"><c r="B5"><v>40</v></c><c r="D5" t="b"><v>1</v></c><c r="E5" t="b"><v>0</v></c></row>)"
            R"(</sheetData>)");
}

TEST(WriterCells, DynamicArraysMarkTheirCells) {
  core::Workbook wb = one_sheet();
  core::Worksheet& ws = first(wb);
  // The formula goes in without a result; storing the array afterwards gives B2 its value and
  // fills the cells it spills to.
  ASSERT_TRUE(ws.set_cell_formula(1, 1, "=SEQUENCE(2,2)", CellValue()));
  core::ArrayRows rows = {{CellValue::number(1), core::text_from_str("t")},
                          {CellValue::boolean(true), CellValue()}};
  // The array of two by two lies over B2:C3, its first element on the formula's own cell. The rows
  // are moved in and not used again here.
  ASSERT_TRUE(ws.store_formula_result(1, 1, std::move(rows)));
  // The formula's cell has cm="1" and the cells it spills to have cm="2" and no formula. The ref
  // is the full size of the array, B2:C3, although C3 itself is not written. The spilled text is
  // t="str", not a shared string.
  EXPECT_EQ(element(sheet_xml(wb), "sheetData"),
            // SEQUENCE is newer than the binary format: stored with its prefix.
            R"(<sheetData><row r="2"><c r="B2" cm="1"><f t="array" ref="B2:C3">_xlfn.SEQUENCE(2,2)</f><v>1</v></c>)"
            R"(<c r="C2" t="str" cm="2"><v>t</v></c></row>)"
            // The empty element of the array has no cell.
            R"(<row r="3"><c r="B3" t="b" cm="2"><v>1</v></c></row></sheetData>)");
}

// Rows come out by number, merged from two sources: those with settings and those with cells.
// Settings are given out of order, and rows count from zero, so set_row_height(4, 30) shows up as
// row 5.
TEST(WriterCells, RowSettings) {
  core::Workbook wb = one_sheet();
  core::Worksheet& ws = first(wb);
  ws.set_row_height(4, 30);
  // Row 2 has both settings and a cell, so its attributes and its contents must land in one <row>
  // element.
  ws.set_row_hidden(1, true);
  ws.set_row_outline_level(1, 2);
  ws.set_row_collapsed(7, true);
  // 12.75390625 is 12.75 plus 1/256, which a double holds exactly; any rounding on the way out
  // would show in the expected text.
  ws.set_row_height(11, 12.75390625);
  core::Style bold;
  bold.font.bold = true;
  // The row takes an id from the sheet's own style pool. The s= it is written with is the index in
  // the workbook's style table.
  ws.set_row_style(11, ws.style_pool().intern(bold));
  ASSERT_TRUE(ws.set_cell_value(1, 0, CellValue::number(1)));
  ASSERT_TRUE(ws.set_cell_value(9, 0, CellValue::number(2)));
  // A height fitted to the row's contents has no custom mark.
  ws.set_row_height(8, 20);
  // Row 9 shows the difference this mark makes: its height of 20 stands alone, whereas rows 5 and
  // 12 carry customHeight="1" beside theirs.
  ws.mark_row_height_fitted(8, true);
  // Heights are written whole; a row's own style is its cell format with
  // customFormat.
  EXPECT_EQ(element(sheet_xml(wb), "sheetData"),
            R"(<sheetData><row r="2" hidden="1" outlineLevel="2"><c r="A2"><v>1</v></c></row>)"
            R"(<row r="5" ht="30" customHeight="1"/><row r="8" collapsed="1"/><row r="9" ht="20"/>)"
            R"(<row r="10"><c r="A10"><v>2</v></c></row>)"
            R"(<row r="12" s="1" customFormat="1" ht="12.75390625" customHeight="1"/></sheetData>)");
  // A sheet without rows still writes sheetData, as an empty pair of tags.
  EXPECT_EQ(element(sheet_xml(one_sheet()), "sheetData"), "<sheetData></sheetData>");
}

TEST(WriterCells, TextSurvivesEscaping) {
  // Markup, controls, a literal escape and carriage returns: escaped so the
  // XML stays well-formed and the text reads back whole.
  core::Workbook wb = one_sheet();
  // The C++ escape \x01 ends at the underscore, which is no hex digit. The control character is
  // written _x0001_. The literal _x0041_ would read back as "A", so its first underscore is
  // written as _x005F_. A bare carriage return would be read as a line feed by an XML parser,
  // hence &#13;. Rich text keeps all this in the sheet part, where it can be compared.
  ASSERT_TRUE(first(wb).set_cell_value(0, 0, core::rich_text_value({{"<a>\x01_x0041_\r", std::nullopt}})));
  EXPECT_EQ(element(sheet_xml(wb), "is"),
            "<is><r><t xml:space=\"preserve\">&lt;a&gt;_x0001__x005F_x0041_&#13;</t></r></is>");
}

TEST(WriterCells, BlocksOfRowsJoinToTheSamePart) {
  // A sheet written in blocks on the worker pool is the sheet written in
  // one go: rows with only settings before, between and after the cells,
  // texts on both sides of every block boundary, formulas, styles.
  core::Workbook wb = one_sheet();
  core::Worksheet& ws = first(wb);
  core::Style bold;
  bold.font.bold = true;
  // Row 4 has a setting and no cells, well before the first cells in row 601.
  ws.set_row_height(3, 20);
  // The step depends on the row, which leaves gaps: from 600 the remainders by 7 go 5, 4, 2 and
  // round again, so the steps are 6, 5 and 3 and the rows 600, 606, 611, 614, 620.
  for (std::uint32_t r = 600; r < 60000; r += (r % 7) + 1) {
    for (std::uint16_t c = 0; c < 9; ++c) {
      // The remainder turns the kinds about along a row and from row to row: at row 600, columns
      // 0, 1 and 2 hold a text, a number and a formula. The texts repeat within 501 values, so
      // many cells share an index with a cell in another block.
      if ((r + c) % 3 == 0) {
        ASSERT_TRUE(ws.set_cell_text(r, c, "t" + std::to_string((r * 7 + c) % 501)));
      } else if ((r + c) % 3 == 1) {
        // Eighths are exact in binary, so the number's text is short and the same however it is
        // reached.
        ASSERT_TRUE(ws.set_cell_value(r, c, CellValue::number(r + c / 8.0)));
      } else {
        ASSERT_TRUE(ws.set_cell_formula(r, c, "=A1+" + std::to_string(c), core::text_from_str("f")));
      }
    }
    if (r % 5 == 0) {
      // Column K is past the nine filled columns, so these cells have a style and nothing else.
      ASSERT_TRUE(ws.set_cell_style(r, 10, bold));
    }
    // The smallest step taken is 3, so row r + 1 has no cells from this loop.
    if (r % 11 == 0) ws.set_row_hidden(r + 1, true);
  }
  // A data table across the blocks: its first cell states it in one block.
  for (std::uint32_t r = 1000; r < 40000; ++r) {
    // These cells fill L1001:L40000 without a gap. Only the first may state the table, so a block
    // that starts in the middle has to know that the formula belongs to a table begun above it.
    ASSERT_TRUE(ws.set_cell_formula(r, 11, "=TABLE(,A1)", CellValue::number(r)));
  }
  // The last cells lie below row index 60000, so this row of settings comes after them all and has
  // to be written by whatever ends the sheet.
  ws.set_row_outline_level(80000, 1);
  // Both tables are built once and used for both ways of writing below, so a difference between
  // the parts can come only from the splitting.
  const bridge::StyleTable styles = bridge::build_style_table(wb, nullptr);
  const bridge::SaveStringTable strings = bridge::build_save_string_table(wb);
  // The table, scanned in blocks too, numbers texts by first appearance;
  // a formula's text result keeps its place but is no text of the table.
  std::vector<std::string> order;
  std::vector<std::uint32_t> indexes;
  std::map<std::string, std::uint32_t> seen;
  // The expected table is rebuilt here in a single walk, to be compared with the one built above.
  // Both must meet the cells in the same order, since a text's number is its place among the first
  // appearances.
  ws.cells().for_each_cell([&](std::uint32_t row, std::uint16_t col, const CellValue& v, std::uint32_t) {
    if (v.kind() != core::CellValueKind::Text) return;
    if (ws.has_formula_at(row, col)) {
      // The index list has one entry for each cell with a text value, formulas included. Leaving
      // these out would shift the entries after them.
      indexes.push_back(bridge::SaveStringTable::kNoText);
      return;
    }
    // The size of order is the number a new text would get; try_emplace uses it only when the text
    // has not been seen. Row 600 starts with t192, t195 and t198 in columns 0, 3 and 6 and formula
    // texts in columns 2, 5 and 8, so the list begins 0, kNoText, 1, kNoText, 2, kNoText.
    const auto [it, added] = seen.try_emplace(std::string(v.text_view()), static_cast<std::uint32_t>(order.size()));
    if (added) order.emplace_back(v.text_view());
    indexes.push_back(it->second);
  });
  // Both sides are compared as strings, so it is the characters and their order that count, not
  // how the table holds them.
  EXPECT_EQ(std::vector<std::string>(strings.texts.begin(), strings.texts.end()), order);
  EXPECT_EQ(strings.cell_indexes[0], indexes);
  WorksheetWriteContext context;
  context.styles = &styles;
  context.strings = &strings;
  // With the threshold at the largest possible number the sheet stays below it and is written in
  // one go, which the single segment confirms.
  context.parallel_cells = std::numeric_limits<std::uint64_t>::max();
  const WorksheetPart whole = worksheet_part(ws, context);
  ASSERT_EQ(whole.segments.size(), 1u);
  // With a threshold of zero the same sheet is split into blocks.
  context.parallel_cells = 0;
  const WorksheetPart blocks = worksheet_part(ws, context);
  // Without several segments there would be no boundaries to test, and the comparison of the texts
  // would prove nothing.
  EXPECT_GT(blocks.segments.size(), 3u);
  EXPECT_EQ(blocks.xml(), whole.xml());
  // The ref covers all 39,000 rows of the table although the cells are spread over the blocks.
  EXPECT_NE(whole.xml().find(R"(<c r="L1001"><f t="dataTable" ref="L1001:L40000" dt2D="0" dtr="0" r1="A1"/>)"),
            std::string::npos);
}

// Column B, rows 2 to 5, filled with text(row) (row zero-based), each
// cell's value its row, and the sheet told that one run holds them.
core::Workbook filled_down(const std::function<std::string(std::uint32_t)>& text,
                           std::vector<core::FormulaRun> runs = {{1, 4, 1, true}}) {
  // A run is given as its first row, last row, column and whether it is shared, with zero-based
  // numbers: {1, 4, 1, true} is B2:B5.
  core::Workbook wb = one_sheet();
  core::Worksheet& ws = first(wb);
  for (std::uint32_t r = 1; r <= 4; ++r) {
    // EXPECT and not ASSERT, because an ASSERT returns without a value and so cannot stand in a
    // function that returns a workbook.
    EXPECT_TRUE(ws.set_cell_formula(r, 1, text(r), CellValue::number(r)));
  }
  // The runs are given after the formulas they describe. A test that changes a cell later gives
  // them again.
  ws.set_formula_runs(std::move(runs));
  return wb;
}

std::string n(std::uint32_t v) { return std::to_string(v); }

TEST(WriterSharedFormulas, FilledDownRunIsWrittenOnce) {
  // The anchor states the text (as stored) and the run; the other cells
  // only the group; the values and cell types stay as they were.
  struct Case {
    const char* what;
    std::function<std::string(std::uint32_t)> text;
    const char* anchor;
  };
  // The text function gets the zero-based row, so r names the row above the cell and r + 1 the
  // cell's own row: B2 holds B1*0.5+A2 and B5 holds B4*0.5+A5. Parts with $ stay put as the
  // formula moves down, while 2:2 becomes 3:3, 4:4 and 5:5.
  const std::vector<Case> cases = {
      {"a chain", [](std::uint32_t r) { return "=B" + n(r) + "*0.5+A" + n(r + 1); }, "B1*0.5+A2"},
      {"absolute parts stay", [](std::uint32_t r) { return "=SUM($A$1," + n(r + 1) + ":" + n(r + 1) + ",$3:$3)"; },
       "SUM($A$1,2:2,$3:$3)"},
      {"a newer function keeps its prefix",
       [](std::uint32_t r) { return "=CONCAT(A" + n(r + 1) + ",\"<\")&Sheet1!$A" + n(r + 1); },
       "_xlfn.CONCAT(A2,&quot;&lt;&quot;)&amp;Sheet1!$A2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    core::Workbook wb = filled_down(c.text);
    // The anchor alone has the text, the ref and the group's number; the others name just the
    // number. Each cell still has its own cached value, 1 to 4 from top to bottom.
    EXPECT_EQ(element(sheet_xml(wb), "sheetData"),
              std::string(R"(<sheetData><row r="2"><c r="B2"><f t="shared" ref="B2:B5" si="0">)") + c.anchor +
                  R"(</f><v>1</v></c></row>)"
                  R"(<row r="3"><c r="B3"><f t="shared" si="0"/><v>2</v></c></row>)"
                  R"(<row r="4"><c r="B4"><f t="shared" si="0"/><v>3</v></c></row>)"
                  R"(<row r="5"><c r="B5"><f t="shared" si="0"/><v>4</v></c></row></sheetData>)");
  }
}

// Runs one above the other whose texts go on filled down across their
// border (a file's group below a text of its own, groups of one row each)
// are written as one group, as a save of them read back holds it; where
// the text does not go on, each run stands alone.
TEST(WriterSharedFormulas, RunsThatGoOnFilledDownAreWrittenAsOne) {
  // Every cell refers to the one above it, so the texts go on as filled down wherever the rows are
  // cut into runs.
  auto chain = [](std::uint32_t r) { return "=B" + n(r) + "*0.5+A" + n(r + 1); };
  // However the four rows are divided in the cases that go on, the result has to be this one group
  // over B2:B5.
  const std::string one_group = R"(<sheetData><row r="2"><c r="B2"><f t="shared" ref="B2:B5" si="0">B1*0.5+A2</f>)"
                                R"(<v>1</v></c></row><row r="3"><c r="B3"><f t="shared" si="0"/><v>2</v></c></row>)"
                                R"(<row r="4"><c r="B4"><f t="shared" si="0"/><v>3</v></c></row>)"
                                R"(<row r="5"><c r="B5"><f t="shared" si="0"/><v>4</v></c></row></sheetData>)";
  struct Case {
    const char* what;
    std::function<std::string(std::uint32_t)> text;
    std::vector<core::FormulaRun> runs;
    std::string expected;
  };
  // The joining looks at the texts, not at the shared mark or the order in which the runs are
  // given: single cells that are not marked join too, and so do two groups given lower one first.
  // A group may even start inside a run: with 7 in B2, the group begins at B3, the last cell of
  // the first run. Where B4 turns to C3+1 instead of B3*0.5+A4, a second group starts with si="1".
  const std::vector<Case> cases = {
      {"a text of its own above a group", chain, {{1, 1, 1, false}, {2, 4, 1, true}}, one_group},
      {"a group above a text of its own", chain, {{1, 3, 1, true}, {4, 4, 1, false}}, one_group},
      {"runs of one cell", chain, {{1, 1, 1, false}, {2, 2, 1, false}, {3, 3, 1, false}, {4, 4, 1, false}},
       one_group},
      {"two groups", chain, {{3, 4, 1, true}, {1, 2, 1, true}}, one_group},
      {"the last of texts of their own",
       [&](std::uint32_t r) { return r == 1 ? std::string("=7") : chain(r); },
       {{1, 2, 1, false}, {3, 4, 1, true}},
       R"(<sheetData><row r="2"><c r="B2"><f>7</f><v>1</v></c></row>)"
       R"(<row r="3"><c r="B3"><f t="shared" ref="B3:B5" si="0">B2*0.5+A3</f><v>2</v></c></row>)"
       R"(<row r="4"><c r="B4"><f t="shared" si="0"/><v>3</v></c></row>)"
       R"(<row r="5"><c r="B5"><f t="shared" si="0"/><v>4</v></c></row></sheetData>)"},
      {"groups that do not go on",
       [&](std::uint32_t r) { return r <= 2 ? chain(r) : "=C" + n(r) + "+1"; },
       {{1, 2, 1, true}, {3, 4, 1, true}},
       R"(<sheetData><row r="2"><c r="B2"><f t="shared" ref="B2:B3" si="0">B1*0.5+A2</f><v>1</v></c></row>)"
       R"(<row r="3"><c r="B3"><f t="shared" si="0"/><v>2</v></c></row>)"
       R"(<row r="4"><c r="B4"><f t="shared" ref="B4:B5" si="1">C3+1</f><v>3</v></c></row>)"
       R"(<row r="5"><c r="B5"><f t="shared" si="1"/><v>4</v></c></row></sheetData>)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    core::Workbook wb = filled_down(c.text, c.runs);
    EXPECT_EQ(element(sheet_xml(wb), "sheetData"), c.expected);
  }
}

// A run whose texts do not read as formulas is no shared formula, and its
// cells keep their texts as typed, as text cells of the shared strings, as
// every such cell does.
TEST(WriterSharedFormulas, ARunThatDoesNotReadIsWrittenAsText) {
  // The bracket is left open, so no text reads as a formula. Marking the cells as a shared run
  // must not change how they are written.
  core::Workbook wb = filled_down([](std::uint32_t r) { return "=SUM(A" + n(r) + "*2"; });
  std::string want = "<sheetData>";
  // The four texts differ, so they take the shared indexes 0 to 3 in row order: row 2 points to 0
  // and row 5 to 3. The cached numbers are not written.
  for (int r = 2; r <= 5; ++r) {
    want += "<row r=\"" + std::to_string(r) + "\"><c r=\"B" + std::to_string(r) + "\" t=\"s\"><v>" +
            std::to_string(r - 2) + "</v></c></row>";
  }
  EXPECT_EQ(element(sheet_xml(wb), "sheetData"), want + "</sheetData>");
}

// A cell between the ends whose text says the same as the anchor moved
// down, in other words, keeps its own words; the group goes on past it.
TEST(WriterSharedFormulas, AMemberInOtherWordsKeepsItsText) {
  // In B3 the anchor moved down would read A2*2. A02*2 names the same cell but is spelled
  // differently, so writing only the group's number would lose the spelling on reading back.
  core::Workbook wb = filled_down([](std::uint32_t r) { return r == 2 ? std::string("=A02*2") : "=A" + n(r) + "*2"; });
  // The ref still reaches B5 across the cell that stands apart, and B4 and B5 count their shift
  // from B2 as before.
  EXPECT_EQ(element(sheet_xml(wb), "sheetData"),
            R"(<sheetData><row r="2"><c r="B2"><f t="shared" ref="B2:B5" si="0">A1*2</f><v>1</v></c></row>)"
            R"(<row r="3"><c r="B3"><f>A02*2</f><v>2</v></c></row>)"
            R"(<row r="4"><c r="B4"><f t="shared" si="0"/><v>3</v></c></row>)"
            R"(<row r="5"><c r="B5"><f t="shared" si="0"/><v>4</v></c></row></sheetData>)");
}

// A shared formula says that each cell is the anchor moved. Where a run does not hold to that, or
// another kind of formula lies in it, the cells must come out with their own texts, or they would
// be read back as different formulas.
TEST(WriterSharedFormulas, RunsThatDoNotHoldAreWrittenCellByCell) {
  auto chain = [](std::uint32_t r) { return "=B" + n(r) + "*0.5+A" + n(r + 1); };
  struct Case {
    const char* what;
    std::function<std::string(std::uint32_t)> text;
    std::vector<core::FormulaRun> runs;
    // Some cases need a cell changed after the column is filled; the others leave this empty.
    std::function<void(core::Worksheet&)> then = nullptr;  // before the runs are given again
  };
  // The last cell of a run counts as much as the first: chain(4) would be B4*0.5+A5, so A6 there
  // rules out the group for the rows above too. The two runs of one cell are B2 and B4, with a gap
  // between them that keeps them from joining. The run from row 0 starts at B1, which is empty,
  // and the run in column 2 names cells that hold no formulas. The overlapping runs both claim B4.
  const std::vector<Case> cases = {
      {"texts not moved", [](std::uint32_t) { return std::string("=B1*0.5"); }, {{1, 4, 1, true}}},
      // Moving the anchor would make 5:5 of the last cell.
      {"a row range not moved", [](std::uint32_t) { return std::string("=SUM(2:2)"); }, {{1, 4, 1, true}}},
      {"the last cell differs",
       [&](std::uint32_t r) { return r == 4 ? std::string("=B4*0.5+A6") : chain(r); },
       {{1, 4, 1, true}}},
      {"not marked shared", chain, {{1, 4, 1, false}}},
      {"one cell", chain, {{1, 1, 1, true}, {3, 3, 1, true}}},
      {"an anchor without a formula", chain, {{0, 4, 1, true}}},
      {"overlapping runs", chain, {{1, 3, 1, true}, {3, 4, 1, true}}},
      {"a run in another column", chain, {{1, 4, 2, true}}},
      {"a legacy array within", chain, {{1, 4, 1, true}},
       [](core::Worksheet& ws) { ASSERT_TRUE(ws.set_cell_formula(2, 1, "{=B2*0.5+A4}", CellValue::number(2))); }},
      {"a data table within", chain, {{1, 4, 1, true}},
       [](core::Worksheet& ws) { ASSERT_TRUE(ws.set_cell_formula(3, 1, "=TABLE(,A1)", CellValue::number(3))); }},
      {"a spill within", chain, {{1, 4, 1, true}},
       [](core::Worksheet& ws) {
         // One row of two values spills from B3 into C3, so a cell in the middle of the run
         // becomes a dynamic array.
         ASSERT_TRUE(ws.store_formula_result(2, 1, core::ArrayRows{{CellValue::number(1), CellValue::number(2)}}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    core::Workbook wb = filled_down(c.text, c.runs);
    if (c.then) {
      // The change comes first and the runs are given again after it, so that the writer really
      // sees a run with a foreign cell in it.
      c.then(first(wb));
      first(wb).set_formula_runs(c.runs);
    }
    // The sheet must still hold its runs here. If it had dropped them, the checks below would pass
    // without the writer having refused anything.
    ASSERT_NE(first(wb).formula_runs(), nullptr);
    const std::string xml = sheet_xml(wb);
    EXPECT_EQ(xml.find("t=\"shared\""), std::string::npos) << xml;
    // B5 is the last cell in every case and none of the changes touches it, so a plain <f> there
    // shows that it kept its text.
    EXPECT_NE(xml.find(R"(<c r="B5"><f>)"), std::string::npos) << xml;
  }
}

TEST(WriterSharedFormulas, GroupsNumberedInSheetOrderAcrossBlocks) {
  // Two columns filled down past several blocks of rows, a third run that
  // starts further down, and the runs given in no order: the groups are
  // numbered by their anchors, and blocks write what one go writes.
  core::Workbook wb = one_sheet();
  core::Worksheet& ws = first(wb);
  // Column C is filled from the first row, B from row 11 and D from row 20001, so the three groups
  // start at different heights and run on together to row 40000.
  for (std::uint32_t r = 0; r < 40000; ++r) {
    ASSERT_TRUE(ws.set_cell_value(r, 0, CellValue::number(r)));
    ASSERT_TRUE(ws.set_cell_formula(r, 2, "=A" + n(r + 1) + "*2", CellValue::number(2.0 * r)));
    if (r >= 10) {
      ASSERT_TRUE(ws.set_cell_formula(r, 1, "=SUM(A$1:A" + n(r + 1) + ")", CellValue::number(r)));
    }
    if (r >= 20000) {
      ASSERT_TRUE(ws.set_cell_formula(r, 3, "=C" + n(r + 1) + "-1", CellValue::number(r)));
    }
  }
  // The runs are given as D, C, B. Their numbers must follow the anchors by row instead: C1 is 0,
  // B11 is 1 and D20001 is 2, so column C comes before column B.
  ws.set_formula_runs({{20000, 39999, 3, true}, {0, 39999, 2, true}, {10, 39999, 1, true}});
  const bridge::StyleTable styles = bridge::build_style_table(wb, nullptr);
  const bridge::SaveStringTable strings = bridge::build_save_string_table(wb);
  WorksheetWriteContext context;
  context.styles = &styles;
  context.strings = &strings;
  context.parallel_cells = std::numeric_limits<std::uint64_t>::max();
  const std::string whole = worksheet_part(ws, context).xml();
  context.parallel_cells = 0;
  // A block in the middle holds no anchor and must still write the right numbers, which means the
  // numbering is settled for the sheet as a whole and not block by block.
  const WorksheetPart blocks = worksheet_part(ws, context);
  EXPECT_GT(blocks.segments.size(), 3u);
  EXPECT_EQ(blocks.xml(), whole);
  // The anchors show number and range; D40000 shows that the very last cell still belongs to its
  // group.
  for (const char* anchor : {R"(<c r="C1"><f t="shared" ref="C1:C40000" si="0">A1*2</f>)",
                             R"(<c r="B11"><f t="shared" ref="B11:B40000" si="1">SUM(A$1:A11)</f>)",
                             R"(<c r="D20001"><f t="shared" ref="D20001:D40000" si="2">C20001-1</f>)",
                             R"(<c r="D40000"><f t="shared" si="2"/><v>39999</v></c>)"}) {
    EXPECT_NE(whole.find(anchor), std::string::npos) << anchor;
  }
  // A formula outside a group would be written as a bare <f>. None may appear, as the three runs
  // cover the formulas of the sheet.
  EXPECT_EQ(whole.find("<f>"), std::string::npos);
}

TEST(WriterSharedFormulas, TextsReadBackAsSaved) {
  // Saved with shared formulas and loaded again: every cell's formula is
  // the one it held.
  core::Workbook wb = one_sheet();
  core::Worksheet& ws = first(wb);
  std::vector<core::FormulaRun> runs;
  for (std::uint32_t r = 0; r < 300; ++r) {
    ASSERT_TRUE(ws.set_cell_value(r, 0, CellValue::number(r)));
    // The "A1" in quotes looks like a reference but is text, so it must stay the same in all rows
    // while the A1 outside the quotes moves. $A$1 stays as well.
    ASSERT_TRUE(ws.set_cell_formula(r, 1, "=IF(A" + n(r + 1) + ">5,$A$1+A" + n(r + 1) + ",\"A1\")", CellValue::number(r)));
    ASSERT_TRUE(ws.set_cell_formula(r, 2, "=SUM(" + n(r + 1) + ":" + n(r + 1) + ")", CellValue::number(r)));
    // All rows of column D hold the same 2:2, which is not what filling down would give, although
    // the run is marked shared.
    ASSERT_TRUE(ws.set_cell_formula(r, 3, "=SUM(2:2)", CellValue::number(r)));
  }
  // The marks only propose the groups. The writer checks the texts, which is why D is left out
  // below while B and C take the numbers 0 and 1.
  ws.set_formula_runs({{0, 299, 1, true}, {0, 299, 2, true}, {0, 299, 3, true}});
  // The first two runs are shared; the third holds texts not moved.
  const std::string xml = sheet_xml(wb);
  EXPECT_NE(xml.find(R"(<c r="B1"><f t="shared" ref="B1:B300" si="0">IF(A1&gt;5,$A$1+A1,&quot;A1&quot;)</f>)"),
            std::string::npos);
  EXPECT_NE(xml.find(R"(<c r="C300"><f t="shared" si="1"/>)"), std::string::npos);
  EXPECT_NE(xml.find(R"(<c r="D300"><f>SUM(2:2)</f>)"), std::string::npos);
  // The check goes through the whole file and not just the part: shared formulas have to be
  // unfolded by the loader into the text of each cell.
  const auto bytes = write_xlsx_bytes(wb);
  ASSERT_TRUE(bytes);
  const auto loaded = open_xlsx_bytes(*bytes);
  ASSERT_TRUE(loaded);
  const core::Worksheet& back = loaded->workbook.worksheets()[0];
  for (std::uint32_t r = 0; r < 300; ++r) {
    for (std::uint16_t c = 1; c <= 3; ++c) {
      const core::Formula* want = ws.formula_at(r, c);
      const core::Formula* got = back.formula_at(r, c);
      // A missing formula stops the test here, before the next line reads through the pointer.
      ASSERT_NE(got, nullptr) << r << "," << c;
      // The comparison is of the characters, with the '=' and without any storage prefix, as the
      // sheet held them before the save.
      EXPECT_EQ(std::string_view(got->text), std::string_view(want->text)) << r << "," << c;
    }
  }
}

TEST(WriterSheet, DimensionViewsFormatColumns) {
  core::Workbook wb = one_sheet();
  core::Worksheet& ws = first(wb);
  // A sheet with nothing set gives the defaults first: the dimension is A1 even without a cell,
  // and views, columns and sheet properties are left out rather than written empty.
  std::string xml = sheet_xml(wb);
  EXPECT_NE(xml.find(R"(<dimension ref="A1"/>)"), std::string::npos);
  EXPECT_EQ(element(xml, "sheetViews"), "");
  EXPECT_NE(xml.find(R"(<sheetFormatPr defaultRowHeight="15"/>)"), std::string::npos);
  EXPECT_EQ(element(xml, "cols"), "");
  EXPECT_EQ(element(xml, "sheetPr"), "");

  ASSERT_TRUE(ws.set_cell_value(1, 1, CellValue::number(1)));
  ASSERT_TRUE(ws.set_cell_formula(8, 5, "=1", CellValue::number(1)));
  ws.set_column_width(2, 20);
  ws.set_column_width(3, 20.25390625);
  core::Style italic;
  italic.font.italic = true;
  ws.set_column_style(3, ws.style_pool().intern(italic));
  // Column F gets no width of its own, only hidden and a level. It still needs a width in the part
  // and takes 8.43 there.
  ws.set_column_hidden(5, true);
  ws.set_column_outline_level(5, 1);
  // Neighbours that say the same share one element; a neighbour that says
  // more does not.
  for (std::uint16_t c = 6; c <= 8; ++c) ws.set_column_width(c, 12);
  ws.set_column_hidden(8, true);
  ws.tab_color = core::Color::theme(4, -0.25);
  ws.is_selected = true;
  ws.zoom_scale = 150;
  // Two rows and one column are held, so the cell that starts the moving pane is B3.
  ws.set_freeze_panes(2, 1);
  // This text is taken before the tints below are tried out, and the later checks on columns,
  // dimension and views read it.
  xml = sheet_xml(wb);
  EXPECT_EQ(element(xml, "sheetPr"), R"(<sheetPr><tabColor theme="4" tint="-0.25"/></sheetPr>)");
  // A tint that is no number is left out, as the styles part leaves it out.
  for (double tint : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    ws.tab_color = core::Color::theme(4, tint);
    EXPECT_EQ(element(sheet_xml(wb), "sheetPr"), R"(<sheetPr><tabColor theme="4"/></sheetPr>)") << tint;
  }
  ws.tab_color = core::Color::theme(4, -0.25);
  EXPECT_NE(xml.find(R"(<dimension ref="B2:F9"/>)"), std::string::npos);
  // A column without a width of its own takes the sheet's default, not
  // marked custom; a column's style is its cell format.
  EXPECT_EQ(element(xml, "cols"),
            R"(<cols><col min="3" max="3" width="20" customWidth="1"/>)"
            R"(<col min="4" max="4" width="20.25390625" style="1" customWidth="1"/>)"
            R"(<col min="6" max="6" width="8.43" hidden="1" outlineLevel="1"/>)"
            R"(<col min="7" max="8" width="12" customWidth="1"/>)"
            R"(<col min="9" max="9" width="12" hidden="1" customWidth="1"/></cols>)");
  // No selection was given, so one is written at the top left cell of the active pane.
  EXPECT_EQ(element(xml, "sheetViews"),
            R"(<sheetViews><sheetView workbookViewId="0" tabSelected="1" zoomScale="150">)"
            R"(<pane xSplit="1" ySplit="2" topLeftCell="B3" activePane="bottomRight" state="frozen"/>)"
            R"(<selection pane="bottomRight" activeCell="B3" sqref="B3"/></sheetView></sheetViews>)");

  // The defaults a file stated are written back as they were; the outline
  // gutters are the deeper of what it stated and the levels the sheet holds
  // (column F is at level 1).
  core::SheetFormat format;
  // These stand for the defaults read from a file; they replace the plain defaultRowHeight="15"
  // that the empty sheet had.
  format.default_row_height = 12.8;
  format.default_column_width = 11.58984375;
  format.base_column_width = 10;
  format.custom_height = true;
  format.zero_height = true;
  format.thick_bottom = true;
  format.outline_level_row = 2;
  ws.sheet_format() = format;
  // Rows have no levels in this sheet, so outlineLevelRow is the stated 2. For columns nothing was
  // stated, and the 1 comes from column F.
  EXPECT_NE(sheet_xml(wb).find(R"(<sheetFormatPr baseColWidth="10" defaultColWidth="11.58984375" )"
                               R"(defaultRowHeight="12.8" customHeight="1" zeroHeight="1" thickBottom="1" )"
                               R"(outlineLevelRow="2" outlineLevelCol="1"/>)"),
            std::string::npos);
}

TEST(WriterSheet, PanesAndSelections) {
  struct Case {
    std::optional<core::FreezePanes> freeze;
    std::optional<core::SplitPanes> split;
    std::vector<core::Selection> selections;
    const char* view;
  };
  // A freeze counts rows and columns and works out the rest: {1, 0} starts the lower pane at A2. A
  // split states a position and may give the top left cell, row before column and from zero, so 3
  // and 2 mean C4. A selection that names no pane is put in the active one; with a split that
  // names no active pane it has none and falls back to A1. Without panes a default selection comes
  // out bare.
  const std::vector<Case> cases = {
      {core::FreezePanes{1, 0}, std::nullopt, {},
       R"(<pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/>)"
       R"(<selection pane="bottomLeft" activeCell="A2" sqref="A2"/>)"},
      {core::FreezePanes{0, 3}, std::nullopt, {core::Selection{std::nullopt, "E5", "E5:F6"}},
       R"(<pane xSplit="3" topLeftCell="D1" activePane="topRight" state="frozen"/>)"
       R"(<selection pane="topRight" activeCell="E5" sqref="E5:F6"/>)"},
      {std::nullopt, core::SplitPanes{2400, 0, std::nullopt, std::nullopt, std::nullopt}, {},
       R"(<pane xSplit="2400" state="split"/><selection activeCell="A1" sqref="A1"/>)"},
      {std::nullopt, core::SplitPanes{0, 1200.5, 3u, 2u, "bottomLeft"}, {},
       R"(<pane ySplit="1200.5" topLeftCell="C4" activePane="bottomLeft" state="split"/>)"
       R"(<selection pane="bottomLeft" activeCell="C4" sqref="C4"/>)"},
      {std::nullopt, std::nullopt, {core::Selection{}}, "<selection/>"},
  };
  for (const Case& c : cases) {
    core::Workbook wb = one_sheet();
    core::Worksheet& ws = first(wb);
    // The call is made only where the case has the setting, so a sheet with neither shows no
    // <pane>.
    if (c.freeze) ws.set_freeze_panes(c.freeze->row, c.freeze->col);
    if (c.split) ws.set_split_panes(c.split);
    for (const auto& s : c.selections) ws.add_selection(s);
    EXPECT_EQ(element(sheet_xml(wb), "sheetViews"),
              std::string(R"(<sheetViews><sheetView workbookViewId="0">)") + c.view + "</sheetView></sheetViews>");
  }
}

// The result is dereferenced without a check, so the text has to be a valid address.
core::CellRange range(const char* a1) { return *core::parse_range_address(a1); }

TEST(WriterSheet, ProtectionAutofilterMerges) {
  core::Workbook wb = one_sheet();
  core::Worksheet& ws = first(wb);
  core::SheetProtection p;
  // The hash is written as four hex digits, so 0x0ABC keeps its leading zero.
  p.password_hash = 0x0ABC;
  // The options say what a user may do, while the attributes say what is locked, so they come out
  // turned round: sort = true gives sort="0" and select_locked_cells = false gives
  // selectLockedCells="1". Options left at their defaults are not written.
  p.sort = true;
  p.auto_filter = true;
  p.select_locked_cells = false;
  ws.protection() = p;
  // The two ranges share one sqref, parted by a blank.
  ws.add_protected_range({"Budget", {range("A1:B2"), range("D4")}, 0xCC1A, std::nullopt, std::nullopt});
  ws.add_protected_range({"", {range("A1")}, std::nullopt, std::nullopt, std::nullopt});  // left out: no name
  core::AutoFilter filter{range("A1:D10"), {}};
  // The two flags after the column number are the hidden button and the shown button. False and
  // true are the usual state and write nothing; the next column turns both round and gets both
  // attributes.
  filter.filter_columns.push_back({1, false, true, core::FilterValues{{"North", "South"}, true}});
  filter.filter_columns.push_back(
      {2, true, false,
       core::FilterCustom{{{core::FilterOperator::GreaterThan, "10"}, {core::FilterOperator::LessThan, "20"}}, true}});
  // The flags are top and percent, so this asks for the lowest five percent.
  filter.filter_columns.push_back({3, false, true, core::FilterTop10{false, true, 5, std::nullopt}});
  filter.filter_columns.push_back({4, false, true, core::FilterDynamic{core::DynamicFilterType::AboveAverage, 2.5, {}}});
  // No format is given for the colour, so only cellColor="0" is written and there is no format
  // index.
  filter.filter_columns.push_back({5, false, true, core::FilterColor{std::nullopt, false}});
  ws.set_auto_filter(filter);
  // Merged ranges come out in the order they were made, not by position: C3:D4 stays ahead of
  // A1:B1.
  for (const char* r : {"C3:D4", "A1:B1", "F6"}) ASSERT_TRUE(ws.merge_cells(range(r)));
  const std::string xml = sheet_xml(wb);
  EXPECT_EQ(element(xml, "sheetProtection"),
            R"(<sheetProtection sheet="1" password="0ABC" sort="0" autoFilter="0" selectLockedCells="1"/>)");
  EXPECT_EQ(element(xml, "protectedRanges"),
            R"(<protectedRanges><protectedRange name="Budget" sqref="A1:B2 D4" password="CC1A"/></protectedRanges>)");
  EXPECT_EQ(element(xml, "autoFilter"),
            R"(<autoFilter ref="A1:D10"><filterColumn colId="1"><filters blank="1"><filter val="North"/>)"
            R"(<filter val="South"/></filters></filterColumn>)"
            R"(<filterColumn colId="2" hiddenButton="1" showButton="0"><customFilters and="1">)"
            R"(<customFilter operator="greaterThan" val="10"/><customFilter operator="lessThan" val="20"/>)"
            R"(</customFilters></filterColumn><filterColumn colId="3"><top10 top="0" percent="1" val="5"/>)"
            R"(</filterColumn><filterColumn colId="4"><dynamicFilter type="aboveAverage" val="2.5"/></filterColumn>)"
            R"(<filterColumn colId="5"><colorFilter cellColor="0"/></filterColumn></autoFilter>)");
  EXPECT_EQ(element(xml, "mergeCells"),
            R"(<mergeCells count="3"><mergeCell ref="C3:D4"/><mergeCell ref="A1:B1"/><mergeCell ref="F6"/></mergeCells>)");
  // Schema order: protection, protected ranges, filter, merges.
  EXPECT_LT(xml.find("<sheetProtection"), xml.find("<protectedRanges"));
  // A search that finds nothing gives the largest possible position, so a missing element on the
  // right would pass. The comparisons above have already shown that all four are there.
  EXPECT_LT(xml.find("<protectedRanges"), xml.find("<autoFilter"));
  EXPECT_LT(xml.find("<autoFilter"), xml.find("<mergeCells"));

  // Unprotected, the sheet keeps its options for a later protection.
  ws.protection()->is_protected = false;
  EXPECT_EQ(element(sheet_xml(wb), "sheetProtection"),
            R"(<sheetProtection password="0ABC" sort="0" autoFilter="0" selectLockedCells="1"/>)");
}

TEST(WriterSheet, ConditionalFormats) {
  using namespace core;
  core::Workbook wb = one_sheet();
  core::Worksheet& ws = first(wb);
  // Each rule gets one range through this helper. A priority of 0 is passed for the first rule and
  // comes out as 1, since priorities in the file count from 1.
  auto add = [&](ConditionalFormatType type, const char* ranges, std::uint32_t priority = 1) {
    ConditionalFormatRule rule = conditional_format_new(std::move(type));
    for (std::string_view r : {std::string_view(ranges)}) rule.ranges.push_back(range(std::string(r).c_str()));
    rule.priority = priority;
    ws.add_conditional_format(std::move(rule));
  };
  add(CfCellIs{ComparisonOperator::Between, "1", "10"}, "A1:A10", 0);
  // The quote goes through two escapes: it is doubled inside the formula's string, and then each
  // quote becomes &quot; in the XML. The text attribute has only the second.
  add(CfContainsText{"x\"y"}, "B2:D10");
  // The last letter takes two bytes in UTF-8, so the text has five bytes and four characters. The
  // formula has to say LEFT(B2,4), counting characters.
  add(CfBeginsWith{"caf\xC3\xA9"}, "B2:D10");
  add(CfTimePeriod{TimePeriod::Last7Days}, "A1");
  add(CfDataBar{{CfvoType::Min, {}}, {CfvoType::Max, {}}, Color::rgb(0x63, 0x8E, 0xC6), {}, {}, false, true, {}, {}},
      "C1:C5");
  // A rank of 0 is written as it is, not replaced by a default.
  add(CfTop10{0, false, true}, "A1");
  ConditionalFormatRule styled = conditional_format_new(CfExpression{"$A1>0"});
  styled.ranges = {range("A1:A3")};
  // The rule brings its own format, which takes index 0 among the workbook's formats. That index
  // is written, not the 7 set below.
  styled.format = Style{};
  styled.format->font.bold = true;
  styled.dxf_id = 7;  // the registry's index wins
  styled.stop_if_true = true;
  ws.add_conditional_format(styled);
  ConditionalFormatRule unranged = conditional_format_new(CfDuplicateValues{});
  ws.add_conditional_format(unranged);  // no ranges: not written
  const std::string xml = sheet_xml(wb);
  // Each rule has an element of its own, even where two rules have the same range. Raw strings do
  // not read escapes, so the two bytes of the accented letter stand in ordinary strings between
  // them.
  const std::vector<std::string> expected = {
      R"(<conditionalFormatting sqref="A1:A10"><cfRule type="cellIs" operator="between" priority="1">)"
      R"(<formula>1</formula><formula>10</formula></cfRule></conditionalFormatting>)",
      // The text rules test the top-left cell of their range.
      R"(<conditionalFormatting sqref="B2:D10"><cfRule type="containsText" priority="1" operator="containsText" text="x&quot;y">)"
      R"(<formula>NOT(ISERROR(SEARCH(&quot;x&quot;&quot;y&quot;,B2)))</formula></cfRule></conditionalFormatting>)",
      R"(<conditionalFormatting sqref="B2:D10"><cfRule type="beginsWith" priority="1" operator="beginsWith" text="caf)"
      "\xC3\xA9"
      R"("><formula>LEFT(B2,4)=&quot;caf)"
      "\xC3\xA9"
      R"(&quot;</formula></cfRule></conditionalFormatting>)",
      R"(<conditionalFormatting sqref="A1"><cfRule type="timePeriod" priority="1" timePeriod="last7Days"/>)"
      R"(</conditionalFormatting>)",
      R"(<conditionalFormatting sqref="C1:C5"><cfRule type="dataBar" priority="1"><dataBar showValue="0">)"
      R"(<cfvo type="min"/><cfvo type="max"/><color rgb="FF638EC6"/></dataBar></cfRule></conditionalFormatting>)",
      R"(<conditionalFormatting sqref="A1"><cfRule type="top10" priority="1" rank="0" bottom="1"/>)"
      R"(</conditionalFormatting>)",
      R"(<conditionalFormatting sqref="A1:A3"><cfRule type="expression" priority="1" dxfId="0" stopIfTrue="1">)"
      R"(<formula>$A1&gt;0</formula></cfRule></conditionalFormatting>)",
  };
  std::string all;
  for (const auto& e : expected) all += e;
  const std::size_t start = xml.find("<conditionalFormatting");
  // 24 is the length of the end tag, so the piece cut out includes it.
  const std::size_t end = xml.rfind("</conditionalFormatting>") + 24;
  // Comparing from the first start to the last end shows the order as well, and that neither the
  // rule without ranges nor anything else stands between the others.
  EXPECT_EQ(xml.substr(start, end - start), all);
}

TEST(WriterSheet, DataValidations) {
  using namespace core;
  core::Workbook wb = one_sheet();
  core::Worksheet& ws = first(wb);
  DataValidation whole;
  whole.ranges = {range("A1:A5")};
  // No operator is set, and the part says "between", which fits the two values.
  whole.validation_type = DataValidationKind::Whole;
  whole.value1 = "1";
  whole.value2 = "10";
  // The file's attribute has the opposite sense of this field: true writes nothing, while the list
  // below, which leaves the field alone, gets showDropDown="1".
  whole.show_dropdown = true;
  ws.add_data_validation(whole);
  DataValidation list;
  list.ranges = {range("B1"), range("B3")};
  list.validation_type = DataValidationKind::List;
  // A list given as words is written as a quoted string inside formula1, so it is not taken for a
  // reference.
  list.list_source = "Yes,No";
  list.allow_blank = true;
  list.show_error_alert = true;
  list.error_style = ValidationErrorStyle::Information;
  list.error_title = "<Oops>";
  ws.add_data_validation(list);
  // With no kind set there is no type attribute, but the input message is reason enough to write
  // the element.
  DataValidation none;
  none.ranges = {range("C1")};
  none.show_input_message = true;
  none.input_message = "Type & go";
  none.show_dropdown = true;
  ws.add_data_validation(none);
  DataValidation custom;
  custom.validation_type = DataValidationKind::Custom;
  custom.formula = "=ISNUMBER(A1)";
  custom.show_dropdown = true;
  ws.add_data_validation(custom);  // no ranges: not written
  // The same validation is added again with a range. The count in the part is 4 and not 5, so it
  // counts what is written, not what the sheet holds.
  custom.ranges = {range("D1")};
  ws.add_data_validation(custom);
  EXPECT_EQ(element(sheet_xml(wb), "dataValidations"),
            R"(<dataValidations count="4"><dataValidation type="whole" operator="between" sqref="A1:A5">)"
            R"(<formula1>1</formula1><formula2>10</formula2></dataValidation>)"
            R"(<dataValidation type="list" allowBlank="1" showDropDown="1" showErrorMessage="1")"
            R"( errorStyle="information" errorTitle="&lt;Oops&gt;" sqref="B1 B3">)"
            R"(<formula1>&quot;Yes,No&quot;</formula1></dataValidation>)"
            R"(<dataValidation showInputMessage="1" prompt="Type &amp; go" sqref="C1"></dataValidation>)"
            R"(<dataValidation type="custom" sqref="D1"><formula1>ISNUMBER(A1)</formula1></dataValidation>)"
            R"(</dataValidations>)");
}

TEST(WriterSheet, HyperlinksAndTheirRelationships) {
  core::Workbook wb = one_sheet();
  core::Worksheet& ws = first(wb);
  // An ASSERT inside the lambda leaves the lambda alone, so after a failure the test goes on with
  // the next link. The fields after the target are display text, tooltip and location.
  auto link = [&](const char* cell, core::Hyperlink h) { ASSERT_TRUE(ws.set_hyperlink(cell, std::move(h))); };
  // The blanks around the address are trimmed before it becomes a target.
  link("C1", {" https://example.com/a?b=1&c=2 ", "Example", "Go", std::nullopt});
  link("A2", {"#Sheet2!A1", std::nullopt, std::nullopt, "Sheet2!A1"});   // this workbook's own form
  link("B1", {"", std::nullopt, std::nullopt, "Sheet2!B5"});             // internal
  link("D1", {"report.xlsx", std::nullopt, std::nullopt, "Summary!A1"});  // another file and a place in it
  link("E1", {"#Sheet2!A1", std::nullopt, std::nullopt, std::nullopt});  // no location: still a place here
  // With neither a target nor a location there is no relationship; the cell and its display text
  // are still written, and the empty tooltip and location are left out.
  link("F1", {"", "only text", "", ""});
  link("G1", {std::string("mailto:a@b.c\x01"), std::nullopt, std::nullopt, std::nullopt});
  core::Table t;
  // The id of the table is 1, but its part will be number 4 below. The file name in the
  // relationship follows the part number.
  t.id = 1;
  t.name = t.display_name = "T";
  t.reference = range("J1:K3");
  ws.add_table(t);

  static bridge::StyleTable styles = bridge::build_style_table(wb, nullptr);
  static bridge::SaveStringTable strings = bridge::build_save_string_table(wb);
  WorksheetWriteContext context;
  context.styles = &styles;
  context.strings = &strings;
  // Planned as a save plans it: the VML drawing first, two relationships
  // kept from the package read, then the hyperlinks and the table.
  ooxml::SheetPartNeeds needs;
  // The ids are given in this order: the VML drawing is rId1, the two kept ones rId2 and rId3, the
  // three hyperlinks with a target outside rId4 to rId6, and the table rId7.
  needs.add(ooxml::SheetPartKind::kVmlDrawing);
  for (std::string& target : ooxml::hyperlink_targets(ws)) needs.add(ooxml::SheetPartKind::kHyperlink, 0, target);
  needs.add(ooxml::SheetPartKind::kTable, 4);
  const ooxml::SheetRelationshipPlan plan = ooxml::number_sheet_relationships(
      opc::PackageFormat::kXlsx, needs, [](std::uint64_t& next, std::unordered_map<std::string, std::string>&) {
        // The callback takes its ids from the shared counter, so what is numbered after it goes on
        // from there and no id is used twice.
        std::vector<PartRelationship> kept;
        for (const char* target : {"x", "y"}) kept.push_back({relationship_id(next++), "other", target, false});
        return kept;
      });
  // The context keeps only the address, so the plan has to stay alive until the part is built.
  context.attachments.relationships = &plan;
  const WorksheetPart part = worksheet_part(ws, context);
  // Links come out by row and then by column, so A2 is last though it was given second. C1, D1 and
  // G1 take rId4 to rId6 in that same order; the part and the plan must both walk the links alike,
  // or the ids would point to the wrong targets. Places in this workbook have a location and no
  // id.
  EXPECT_EQ(element(part.xml(), "hyperlinks"),
            R"(<hyperlinks><hyperlink ref="B1" location="Sheet2!B5"/>)"
            R"(<hyperlink ref="C1" r:id="rId4" display="Example" tooltip="Go"/>)"
            R"(<hyperlink ref="D1" r:id="rId5" location="Summary!A1"/>)"
            R"(<hyperlink ref="E1" location="Sheet2!A1"/><hyperlink ref="F1" display="only text"/>)"
            R"(<hyperlink ref="G1" r:id="rId6"/><hyperlink ref="A2" location="Sheet2!A1"/></hyperlinks>)");
  EXPECT_EQ(element(part.xml(), "tableParts"), R"(<tableParts count="1"><tablePart r:id="rId7"/></tableParts>)");
  const std::vector<PartRelationship>& relationships = plan.relationships;
  // One drawing, two kept, three hyperlinks and one table make seven. Reading the entries below by
  // index depends on this.
  ASSERT_EQ(relationships.size(), 7u);
  const std::string hyperlink_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";
  // Entries 0 to 2 are the drawing and the kept ones, so the hyperlinks start at 3.
  EXPECT_EQ(relationships[3].target, "https://example.com/a?b=1&c=2");
  EXPECT_EQ(relationships[3].type, hyperlink_type);
  EXPECT_TRUE(relationships[3].external);
  EXPECT_EQ(relationships[4].target, "report.xlsx");
  EXPECT_EQ(relationships[5].target, "mailto:a@b.c%01");  // no control character in XML
  EXPECT_EQ(relationships[6].id, "rId7");
  EXPECT_EQ(relationships[6].target, "../tables/table4.xml");
  EXPECT_FALSE(relationships[6].external);
}

// A target read from another file may hold what no address can: its
// relationship holds the escapes that make it one, and nothing else changes.
// A '%' that starts no escape is kept as written.
TEST(WriterSheet, HyperlinkTargetsAreAddresses) {
  // The first '#' starts the fragment, and a second one inside it becomes %23. Square brackets are
  // escaped in the path and the query but not around the host. Blanks and backslashes stay, as do
  // a '%' without two hex digits after it and escapes that are already there, so nothing is
  // escaped twice.
  const std::pair<const char*, const char*> cases[] = {
      {"../book.xlsx#Other!B2#Other!B2", "../book.xlsx#Other!B2%23Other!B2"},  // two places appended
      {"100%.xlsx", "100%.xlsx"},
      {"a%2", "a%2"},
      {"http://example.com/q?CuaNo=CUA34504%&%123499", "http://example.com/q?CuaNo=CUA34504%&%123499"},
      {"a%zz%", "a%zz%"},
      {"a%20b.xlsx#x%41", "a%20b.xlsx#x%41"},  // escapes already there stay
      {"Budget [draft].xlsx", "Budget %5Bdraft%5D.xlsx"},
      {"http://[::1]:8080/a[1]?q=[2]", "http://[::1]:8080/a%5B1%5D?q=%5B2%5D"},  // the host keeps its brackets
      {"C:\\data\\x y.xlsx", "C:\\data\\x y.xlsx"},
      {"https://example.com/p?a=1#top", "https://example.com/p?a=1#top"},
  };
  core::Workbook wb = one_sheet();
  core::Worksheet& ws = first(wb);
  int row = 0;
  for (const auto& [target, written] : cases) {
    // Each target goes into a row of its own, so the targets come back in the order of the table
    // and can be compared by index.
    ASSERT_TRUE(ws.set_hyperlink("A" + std::to_string(++row), {target, std::nullopt, std::nullopt, std::nullopt}));
  }
  const std::vector<std::string> targets = ooxml::hyperlink_targets(ws);
  // The sizes have to match before the loop, which uses one index for both lists.
  ASSERT_EQ(targets.size(), std::size(cases));
  for (std::size_t i = 0; i < targets.size(); ++i) EXPECT_EQ(targets[i], cases[i].second) << cases[i].first;
}

TEST(WriterSheet, PageSetupAndBreaks) {
  core::Workbook wb = one_sheet();
  core::Worksheet& ws = first(wb);
  // Without a page setup the sheet writes no margins at all, not even the default ones.
  EXPECT_EQ(sheet_xml(wb).find("<pageMargins"), std::string::npos);
  core::PageSetup p;
  p.top_margin = 1.0;
  // The value is close to 0.7 but is still written with its own digits.
  p.left_margin = 0.7000000001;  // within the tolerance of its default
  p.orientation = core::PageOrientation::Landscape;
  p.fit_to_width = 1;
  // A height of 0 pages is a setting and not an absent one, so fitToHeight="0" must appear.
  p.fit_to_height = 0;
  p.print_gridlines = true;
  p.odd_header = "&CPage &P";
  // An empty footer is not the same as none: it writes an empty firstFooter, while the footers
  // left unset write nothing.
  p.first_footer = "";
  p.align_with_margins = false;
  ws.set_page_setup(p);
  // The fields are the row, the first and last column, whether the break is manual, and the pt
  // mark. The breaks are given as 20, 5 and 12 and come out sorted; two of the three are manual. A
  // first column of 0 is left out and 1 is written.
  ws.set_row_breaks({{20, 0, 16383, true, false}, {5, 0, 16383, false, false}, {12, 1, 16383, true, true}});
  const std::string xml = sheet_xml(wb);
  // The text is searched for as one piece, which checks that these elements follow one another in
  // this order with nothing in between.
  EXPECT_NE(xml.find(R"(<printOptions gridLines="1"/><pageMargins left="0.7000000001" right="0.7" top="1" )"
                     R"(bottom="0.75" header="0.3" footer="0.3"/>)"
                     R"(<pageSetup paperSize="1" orientation="landscape" fitToWidth="1" fitToHeight="0"/>)"
                     R"(<headerFooter alignWithMargins="0"><oddHeader>&amp;CPage &amp;P</oddHeader>)"
                     R"(<firstFooter></firstFooter></headerFooter>)"
                     R"(<rowBreaks count="3" manualBreakCount="2"><brk id="5" max="16383"/>)"
                     R"(<brk id="12" min="1" max="16383" man="1" pt="1"/><brk id="20" max="16383" man="1"/></rowBreaks>)"),
            std::string::npos)
      << xml;
  // With no column breaks given there is no element for them, not even one with a count of 0.
  EXPECT_EQ(xml.find("colBreaks"), std::string::npos);
}

}  // namespace
}  // namespace tabvell::xlsx
