// The cell scanner (the fast path of sheetData) and the reading of sheetData
// in blocks of rows on the worker pool against the event loop: the same part
// read each way must leave the same cells, styles, formulas and spills, log
// the same warnings and fail with the same error - for every form of cell,
// the ones the scanner reads and the ones it hands back, for cells cut by the
// reader's window, for blocks cut everywhere a block can be cut, and for
// every sheet of the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/utf.h"
#include "core/cell_value.h"
#include "loader_test_util.h"
#include "worksheet_test_util.h"
#include "xlsx/reader/worksheet_reader_impl.h"
#include "../corpus.h"

namespace tabvell::xlsx {

using ooxml::KeptSheet;
using ooxml::ValueMetadataCell;
namespace {

namespace fs = std::filesystem;

// Everything of a sheet the cell path writes, as text.
std::string describe(const core::Worksheet& ws) {
  std::string out;
  ws.cells_in_rows(0, core::kMaxRow, [&](std::uint32_t row, std::uint16_t col, const core::CellValue& v,
                                         std::uint32_t style) {
    out += std::to_string(row) + "," + std::to_string(col) + " k" + std::to_string(static_cast<int>(v.kind())) +
           " s" + std::to_string(style) + " [" + core::cell_value_to_text(v) + "]\n";
  });
  std::vector<std::pair<std::uint64_t, std::string>> formulas;
  ws.formula_cells_iter([&](std::uint32_t row, std::uint16_t col, const core::Formula& f) {
    std::string text = f.text.str();
    if (f.array_result) {
      for (const auto& r : *f.array_result) {
        text += " |";
        for (const auto& v : r) text += " " + core::cell_value_to_text(v);
      }
    }
    formulas.emplace_back(core::position_key(row, col), std::move(text));
  });
  std::sort(formulas.begin(), formulas.end());
  for (const auto& [key, text] : formulas) out += "f " + std::to_string(key) + " " + text + "\n";
  std::vector<std::pair<std::uint64_t, core::SpillRange>> spills(ws.cells().spills().begin(), ws.cells().spills().end());
  std::sort(spills.begin(), spills.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [key, s] : spills) out += "spill " + std::to_string(key) + " " + std::to_string(s.rows) + "x" + std::to_string(s.cols) + "\n";
  out += "styles";
  for (const core::Style& style : ws.cells().style_pool().styles()) out += " " + std::to_string(core::style_hash(style));
  out += "\n";
  const core::CellStorage& cells = ws.cells();
  for (const auto& [row, h] : cells.row_heights()) out += "height " + std::to_string(row) + " " + std::to_string(h) + "\n";
  for (const auto& [row, on] : cells.hidden_rows()) out += "hidden " + std::to_string(row) + " " + std::to_string(on) + "\n";
  for (const auto& [row, l] : cells.row_outline_levels()) out += "outline " + std::to_string(row) + " " + std::to_string(l) + "\n";
  for (const auto& [row, on] : cells.collapsed_rows()) out += "collapsed " + std::to_string(row) + " " + std::to_string(on) + "\n";
  for (const auto& [row, st] : cells.row_styles()) out += "row style " + std::to_string(row) + " " + std::to_string(st) + "\n";
  return out;
}

struct Outcome {
  std::string sheet;
  std::vector<std::string> warnings;
  std::vector<std::string> lost;  // what every save names as passed over
  std::string error;
  std::size_t blocks = 0;  // blocks of rows read alone and taken in
};

// How a part is read: through events only, or scanned with the window
// filled `piece` bytes at a time (0: the usual window), and with sheetData
// in blocks of about `block` bytes (0: not in blocks).
struct Way {
  bool scanned = true;
  std::size_t piece = 0;
  std::size_t block = 0;
};

Outcome read_one_way(std::string_view part, const WorksheetReadInputs& given, Way way) {
  Outcome out;
  core::Worksheet ws("S");
  KeptSheet kept;
  WorksheetReadInputs in = given;
  in.kept = &kept;
  in.lost = &out.lost;
  test::CapturedLog log;
  auto result = !way.scanned    ? sheet::read_worksheet_xml_by_events(part, ws, in)
                : way.block > 0 ? sheet::read_worksheet_xml_in_blocks(part, ws, in, way.block, way.piece, &out.blocks)
                : way.piece > 0 ? sheet::read_worksheet_xml_in_pieces(part, ws, in, way.piece)
                                : read_worksheet_xml(part, ws, in);
  if (!result) out.error = result.error().display();
  out.warnings = log.messages();
  out.sheet = describe(ws);
  for (const ValueMetadataCell& v : kept.value_metadata) {
    out.sheet += "vm " + std::to_string(v.row) + "," + std::to_string(v.col) + " " + std::to_string(v.index) + "\n";
  }
  return out;
}

// Each way of reading against the events; gives the outcomes in order.
std::vector<Outcome> expect_same_every_way(std::string_view part, const WorksheetReadInputs& in,
                                           const std::vector<Way>& ways) {
  const Outcome events = read_one_way(part, in, Way{false});
  std::vector<Outcome> outcomes;
  for (const Way& way : ways) {
    SCOPED_TRACE("piece " + std::to_string(way.piece) + " block " + std::to_string(way.block));
    outcomes.push_back(read_one_way(part, in, way));
    EXPECT_EQ(outcomes.back().sheet, events.sheet);
    EXPECT_EQ(outcomes.back().warnings, events.warnings);
    EXPECT_EQ(outcomes.back().lost, events.lost);
    EXPECT_EQ(outcomes.back().error, events.error);
  }
  return outcomes;
}

// Blocks of one row and more, the window of a few bytes or more (a block
// is read only from where the reader's window ends).
const std::vector<Way> kBlockWays = {{true, 16, 1}, {true, 7, 40}, {true, 64, 200}, {true, 300, 1000}};

void expect_same_both_ways(std::string_view part, const WorksheetReadInputs& in,
                           std::initializer_list<std::size_t> pieces = {0}) {
  std::vector<Way> ways;
  for (const std::size_t piece : pieces) ways.push_back(Way{true, piece});
  ways.insert(ways.end(), kBlockWays.begin(), kBlockWays.end());
  expect_same_every_way(part, in, ways);
}

struct Fixture {
  SharedStringTable strings;
  std::vector<core::Style> styles;
  WorksheetReadInputs in;
  Fixture() {
    strings.entries.push_back(SharedStringEntry::plain(core::shared_text_from_bytes("one")));
    strings.entries.push_back(SharedStringEntry::rich({core::RichTextRun{"two", core::RunFont{}}}));
    styles.resize(3);
    styles[1].font.bold = true;
    styles[2].number_format = core::NumberFormat::custom("yyyy-mm-dd");
    in.shared_strings = &strings;
    in.styles = styles;
  }
};

std::string sheet_part(std::string_view data) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
         std::string(data) + "</sheetData></worksheet>";
}

TEST(WorksheetScan, EveryFormOfCellReadsAsItsEventsRead) {
  const Fixture fx;
  // Each case is one sheetData body.
  const char* const cases[] = {
      // Numbers: plain, signed, exponents, words, text in a number cell.
      R"(<row r="1"><c r="A1"><v>1.5</v></c><c r="B1"><v>-0</v></c><c r="C1"><v>1e308</v></c><c r="D1"><v>abc</v></c>)"
      R"(<c r="E1"><v> 12 </v></c><c r="F1"><v>-inf</v></c><c r="G1" t="n"><v>2</v></c><c r="H1"><v>123456789012345678901</v></c></row>)",
      // Numbers of many digits and of every plain form, and the forms next to them.
      R"(<row r="20"><c r="A20"><v>0.14285714285714285</v></c><c r="B20"><v>-1234567890123456789</v></c>)"
      R"(<c r="C20"><v>12345678901234567890</v></c><c r="D20" t="n"><v>+1.5</v></c><c r="E20"><v>.5</v></c><c r="F20"><v>5.</v></c>)"
      R"(<c r="G20"><v>1.2.3</v></c><c r="H20"><v>-</v></c><c r="I20"><v>.</v></c><c r="J20"><v>12345678.87654321e-3</v></c>)"
      R"(<c r="K20"><v>00000000000000000000001</v></c><c r="L20"><v>9007199254740993</v></c><c r="M20"><v>1&#48;</v></c></row>)",
      // Shared string indexes of every length, and the forms next to them.
      R"(<row r="21"><c r="A21" t="s"><v>000000001</v></c><c r="B21" t="s"><v>0000000001</v></c><c r="C21" t="s"><v>999999999</v></c>)"
      R"(<c r="D21" t="s"><v>4294967296</v></c><c r="E21" t="s"><v>-1</v></c><c r="F21" t="s"><v>+1</v></c><c r="G21" t="s"><v>1 </v></c>)"
      R"(<c r="H21" t="s"><v>&#48;</v></c><c r="I21" t="s" s="1"><v>1</v></c></row>)",
      // Shared strings: plain, rich, out of range, not a number.
      R"(<row r="2"><c r="A2" t="s"><v>0</v></c><c r="B2" t="s"><v>1</v></c><c r="C2" t="s"><v>5</v></c><c r="D2" t="s"><v>x</v></c><c r="E2" t="s"></c></row>)",
      // Booleans, errors, dates, strings with escapes and entities, unknown types.
      R"(<row r="3"><c r="A3" t="b"><v>1</v></c><c r="B3" t="b"><v>true</v></c><c r="C3" t="b"><v>x</v></c>)"
      R"(<c r="D3" t="e"><v>#N/A</v></c><c r="E3" t="e"><v>#BOGUS</v></c><c r="F3" t="d"><v>2024-02-29T12:00:00Z</v></c>)"
      R"(<c r="G3" t="d"><v>not a date</v></c><c r="H3" t="str"><v>a_x000D_b &amp; &lt;c&gt; &#65;&#x42;</v></c>)"
      "<c r=\"I3\" t=\"str\"><v>line\r\nend\rx</v></c><c r=\"J3\" t=\"zz\"><v>q</v></c><c r=\"K3\" t=\"str\"/></row>",
      // Styles: in range, out of range, not a number, zero; styled empty cells.
      R"(<row r="4"><c r="A4" s="1"><v>1</v></c><c r="B4" s="99"><v>2</v></c><c r="C4" s="x"><v>3</v></c><c r="D4" s="0"/>)"
      R"(<c r="E4" s="2"/><c r="F4"/><c r="G4" s="1"></c><c r="H4" s="1"><v></v></c><c r="I4" s="1"><v/></c></row>)",
      // Positions: missing references, references past the sheet, bad
      // references, lower case, cells out of order and repeated.
      R"(<row><c><v>1</v></c><c><v>2</v></c><c r="E5"><v>3</v></c><c><v>4</v></c></row>)"
      R"(<row r="7"><c r="XFE7"><v>1</v></c><c r="A1048577"><v>2</v></c><c r="1A"><v>3</v></c><c r="a7"><v>4</v></c>)"
      R"(<c r="C7"><v>5</v></c><c r="B7"><v>6</v></c><c r="C7"><v>7</v></c><c r="XFD7"><v>8</v></c><c><v>9</v></c></row>)",
      // White space, single quotes, spaces before the tag's end, attributes
      // in another order.
      "<row r=\"8\">\n  <c r=\"A8\">\n    <v>1</v>\n  </c>\n  <c r='B8' t='s' ><v>0</v></c> <c t=\"b\" s=\"1\" r=\"C8\"><v>0</v></c>\n</row>",
      // Formulas: plain, with text, empty, shared groups, arrays, data
      // tables, with other attributes, with entities.
      R"(<row r="9"><c r="A9"><f>SUM(B9:C9)</f><v>3</v></c><c r="B9" t="str"><f>"a"&amp;"b"</f><v>ab</v></c>)"
      R"(<c r="C9"><f/><v>1</v></c><c r="D9"><f></f></c><c r="E9"><f ca="1">NOW()</f><v>45000.5</v></c>)"
      R"(<c r="F9"><f t="shared" ref="F9:F11" si="0">A9*2</f><v>6</v></c><c r="G9"><f t="array" ref="G9:G10">A9:A10*2</f><v>6</v></c></row>)"
      R"(<row r="10"><c r="F10"><f t="shared" si="0"/><v>0</v></c><c r="G10"><v>0</v></c><c r="H10"><f t="shared" si="7"/><v>1</v></c></row>)"
      R"(<row r="11"><c r="F11"><f t="shared" si="0"></f></c><c r="A11"><f t="dataTable" ref="A11:B11" dt2D="0" r1="C1"/><v>2</v></c></row>)",
      // What the scanner hands back: undefined entities, comments, CDATA,
      // inline strings, metadata, other attributes, duplicates, prefixes.
      R"(<row r="12"><c r="A12" t="str"><v>&bogus;</v></c><c r="B12"><!-- c --><v>1</v></c><c r="C12"><v><![CDATA[2]]></v></c>)"
      R"(<c r="D12" t="inlineStr"><is><t>in</t></is></c><c r="E12" cm="1"><f t="array" ref="E12:E13">A1:A2</f><v>1</v></c>)"
      R"(<c r="F12" ph="1"><v>3</v></c><c r="G12" r="H12"><v>4</v></c><x:c xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" r="H12"><x:v>5</x:v></x:c>)"
      R"(<c r="I12"><v>6</v><f>1+1</f></c><c r="J12"><v>7</v><v>8</v></c><c	r="K12"><v>9</v></c><c r="L12" xml:space="preserve"><v>1</v></c></row>)",
      // Inline strings: plain, kept white space, entities and escapes, no or
      // another type, styled, beside a formula; and the forms handed back:
      // empty, rich, phonetic, other attributes, with a value as well.
      R"(<row r="16"><c r="A16" t="inlineStr"><is><t>plain</t></is></c><c r="B16" t="inlineStr"><is><t xml:space="preserve"> sp </t></is></c>)"
      R"(<c r="C16" t="inlineStr"><is><t>a &amp; b_x000D_c</t></is></c><c r="D16"><is><t>no type</t></is></c>)"
      R"(<c r="E16" t="n" s="1"><is> <t>typed</t> </is></c><c r="F16" t="inlineStr"><f>"f"</f><is><t>f</t></is></c>)"
      "<c r=\"G16\" t=\"inlineStr\"><is><t>cr\r\nlf</t></is></c></row>"
      R"(<row r="17"><c r="A17" t="inlineStr"><is><t/></is></c><c r="B17" t="inlineStr"><is><t></t></is></c>)"
      R"(<c r="C17" t="inlineStr"><is></is></c><c r="D17" t="inlineStr"><is/></c><c r="E17" t="inlineStr"><is><r><t>ri</t></r><r><rPr><b/></rPr><t>ch</t></r></is></c>)"
      R"(<c r="F17" t="inlineStr"><is><t>ph</t><rPh sb="0" eb="1"><t>p</t></rPh></is></c><c r="G17" t="inlineStr"><is><t q="1">x</t></is></c>)"
      R"(<c r="H17"><v>1</v><is><t>x</t></is></c><c r="I17" t="inlineStr"><is><t>y</t></is><v>2</v></c><c r="J17" t="inlineStr"><is><t>a</t><t>b</t></is></c></row>)",
      // Rows: settings, prefixed attributes, empty rows, rows without or
      // beyond a number, rows the scanner hands back.
      R"(<row r="14" spans="1:2" s="1" customFormat="1" ht="20.5" customHeight="1" x14ac:dyDescent="0.25"><c r="A14"><v>1</v></c></row>)"
      R"(<row r="15" hidden="true" outlineLevel="2" collapsed="1"/><row><c><v>2</v></c></row><row r="0"><c><v>3</v></c></row>)"
      R"(<row r="1048577"><c><v>4</v></c></row><row r="20" ht="x" customHeight="1" s="99" customFormat="1"></row>)"
      R"(<row r="99999999999"><c><v>4</v></c><c r="C30"><v>5</v></c></row><row r="-3"><c><v>1</v></c></row>)"
      R"(<row r="1048576"><c><v>2</v></c></row><row><c><v>3</v></c></row>)"
      R"(<row r="21" r="22"><c><v>5</v></c></row><row r="23" ht="1&#48;" customHeight="1"><c><v>6</v></c></row>)"
      R"(<row r="24" xmlns:q="urn:q" q:x="1"><c><v>7</v></c></row><row	r="25"><c><v>8</v></c></row >)"
      "<row r=\"26\">\n<c><v>9</v></c>\n</row>\n<row r=\"27\"><row r=\"28\"><c><v>10</v></c></row></row>",
      // Faults: the same error at the same offset either way.
      R"(<row r="13"><c r="A13"><v>1]]>2</v></c></row>)",
      R"(<row r="13"><c r="A13"><v>&#xZZ;</v></c></row>)",
      R"(<row r="13"><c r="A13"><v>1</w></c></row>)",
      R"(<row r="13"><c r="A13" r=1><v>1</v></c></row>)",
      R"(<row r="13"><c r="A13"><v>1</v></c>)",
      R"(<row r="13"><c r="A13"><v>1</v></c><c r="B13"><v>2</v)",
      R"(<row r="13"><c r="A13"><v>1</v></c></rox><row r="14"></row>)",
      R"(<row r="13"><c r="A13"><v>1</v></c></row></row><row r="14"></row>)",
      R"(<row r="13" s="1" s='2'><c r="A13"><v>1</v></c></row>)",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    // Windows of a few bytes end inside every tag and text of the cells.
    expect_same_both_ways(sheet_part(c), fx.in, {0, 4, 5, 7, 11, 16, 23, 64});
  }
  // A NUL byte ends the readable document wherever it falls.
  std::string with_nul = sheet_part(R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c></row>)");
  with_nul[with_nul.find("<v>2") + 3] = '\0';
  expect_same_both_ways(with_nul, fx.in);
}

// Cells of every form cut by the edge of the reader's usual window: a part
// far larger than one window, with cells of varying length.
TEST(WorksheetScan, CellsAcrossWindowEdgesReadAsTheirEventsRead) {
  const Fixture fx;
  std::string data;
  for (int r = 1; r <= 6000; ++r) {
    const std::string n = std::to_string(r);
    data += "<row r=\"" + n + (r % 3 == 0 ? "\" spans=\"1:6\" x14ac:dyDescent=\"0.25\">" : "\">");
    data += "<c r=\"A" + n + "\"><v>" + std::to_string(r * 1.25) + "</v></c>";
    data += "<c r=\"B" + n + "\" t=\"s\"><v>" + std::to_string(r % 3) + "</v></c>";
    data += "<c r=\"C" + n + "\" s=\"" + std::to_string(r % 4) + "\"/>";
    if (r % 7 == 0) data += "<c r=\"D" + n + "\"><f>A" + n + "*2</f><v>" + n + "</v></c>";
    if (r % 11 == 0) data += "<c r=\"E" + n + "\" t=\"str\"><v>" + std::string(r % 50, 'x') + "&amp;</v></c>";
    if (r % 13 == 0) data += "<c r=\"F" + n + "\"><!-- note --><v>1</v></c>";
    if (r % 5 == 0) data += "<c r=\"G" + n + "\" t=\"inlineStr\"><is><t>item " + std::to_string(r % 40) + "</t></is></c>";
    data += "<c><v>" + n + "</v></c></row>\n";
  }
  expect_same_both_ways(sheet_part(data), fx.in);
}

// A sheet of every kind of row and cell, in blocks cut everywhere: formulas
// sharing an anchor many blocks before them, arrays, data tables and dynamic
// arrays, rows with settings, empty and sparse rows, rows and cells without
// a number (where no block starts), warnings in the middle of blocks; and
// what ends the reading in blocks part of the way (a comment, another
// element among the rows, a damaged row): the rest read as usual.
TEST(WorksheetScan, RowsReadInBlocksReadAsTheirEventsRead) {
  Fixture fx;
  auto rows = [](int from, int to) {
    std::string data;
    for (int r = from; r <= to; ++r) {
      const std::string n = std::to_string(r);
      if (r % 17 == 0) {
        data += "<row r=\"" + n + "\" ht=\"21\" customHeight=\"1\" hidden=\"1\" outlineLevel=\"1\" s=\"2\" customFormat=\"1\"/>";
        continue;
      }
      // Rows without a number follow the one before; a sparse row.
      data += r % 10 == 0 ? std::string("<row>") : "<row r=\"" + n + "\" spans=\"1:9\"" + (r % 4 == 0 ? " collapsed=\"1\">" : ">");
      data += "<c r=\"A" + n + "\" s=\"" + std::to_string(r % 3) + "\"><v>" + std::to_string(r * 0.5) + "</v></c>";
      data += "<c r=\"B" + n + "\" t=\"s\"><v>" + std::to_string(r % 2) + "</v></c>";
      data += "<c t=\"b\"><v>" + std::to_string(r % 2) + "</v></c>";
      if (r == 3) data += R"(<c r="D3"><f t="shared" ref="D3:D500" si="0">A3*2</f><v>3</v></c>)";
      else if (r < 500) data += "<c r=\"D" + n + "\"><f t=\"shared\" si=\"0\"/><v>" + n + "</v></c>";
      if (r % 9 == 0) data += "<c r=\"E" + n + "\" t=\"e\"><v>#DIV/0!</v></c><c r=\"F" + n + "\" t=\"str\"><f>\"x\"&amp;A" + n + "</f><v>x</v></c>";
      if (r % 13 == 0) data += "<c r=\"G" + n + "\" t=\"inlineStr\"><is><t>in " + std::to_string(r % 5) + "</t></is></c>";
      if (r % 29 == 0) data += "<c r=\"H" + n + "\" t=\"inlineStr\"><is><r><t>ri</t></r><r><rPr><b/><sz val=\"9\"/></rPr><t>ch</t></r></is></c>";
      if (r % 31 == 0) data += "<c r=\"I" + n + "\" s=\"7\"><v>1</v></c><c r=\"J" + n + "\" t=\"s\"><v>9</v></c>";
      if (r % 37 == 0) data += "<c r=\"K" + n + "\" cm=\"1\"><f t=\"array\" ref=\"K" + n + ":K" + std::to_string(r + 1) + "\">A1:A2</f><v>1</v></c>";
      if (r % 41 == 0) data += "<c r=\"L" + n + "\"><f t=\"array\" ref=\"L" + n + ":M" + n + "\">A1:B1</f><v>2</v></c>";
      if (r % 43 == 0) data += "<c r=\"N" + n + "\"><f t=\"dataTable\" ref=\"N" + n + ":O" + n + "\" dt2D=\"0\" r1=\"A1\"/><v>2</v></c>";
      if (r % 47 == 0) data += "<c r=\"P" + n + "\" vm=\"1\" t=\"e\"><v>#VALUE!</v></c><c r=\"Q" + n + "\" s=\"1\"/>";
      if (r % 19 == 0) data += "<c r=\"XFD" + n + "\"><v>" + n + "</v></c><c><v>beyond</v></c>";
      data += "</row>";
    }
    return data;
  };
  const std::string whole = rows(1, 600);
  fx.strings.entries.push_back(SharedStringEntry::plain(core::shared_text_from_bytes("three")));
  const std::vector<Outcome> read = expect_same_every_way(sheet_part(whole), fx.in, kBlockWays);
  for (const Outcome& o : read) EXPECT_GT(o.blocks, 3u);
  // The cells past XFD, one in every 19th row, counted across the blocks.
  EXPECT_EQ(read.front().lost, std::vector<std::string>{"sheet 'S': 30 cells after column XFD are not read and no save "
                                                        "writes them (first: in row 19)"});

  // Part of the way only: what stops the blocks, then rows read as usual.
  const std::string stoppers[] = {
      "<!-- <row r=\"5000\"><c><v>1</v></c></row> -->",
      "<row r=\"5000\"><c r=\"A5000\"><v><![CDATA[<row r=\"5001\">]]></v></c></row>",
      "<?pi <row r=\"5000\"> ?>",
      "<mergeCell ref=\"A1:B2\"/>",
      "<row r=\"5000\"><c r=\"A5000\"><v>1</v></c>",  // a row never closed: the part's fault
      "<row r=\"5000\"><c r=\"A5000\"><v>1</w></c></row>",
      "<row r=\"5000\"><c r=\"A5000\"><v>1</v></c></row></row>",
      // Not a stopper: a row again, its formula cell replaced by a value.
      "<row r=\"3\"><c r=\"D3\"><v>9</v></c><c r=\"A3\" s=\"1\"/></row>",
  };
  for (const std::string& stopper : stoppers) {
    SCOPED_TRACE(stopper);
    const std::string part = sheet_part(rows(1, 300) + stopper + rows(301, 400));
    for (const Outcome& o : expect_same_every_way(part, fx.in, kBlockWays)) EXPECT_GT(o.blocks, 0u);
  }
  // A part that ends inside sheetData, and one whose end is missing.
  const std::string cut = sheet_part(whole).substr(0, sheet_part(whole).size() - 40);
  expect_same_every_way(cut, fx.in, kBlockWays);
  expect_same_every_way(sheet_part(whole).substr(0, sheet_part(whole).size() - 25), fx.in, kBlockWays);
  // Namespaces declared on the root and by prefix, and a second sheetData.
  std::string prefixed_rows = rows(1, 200);
  for (const std::string_view tag : {"<row", "</row"}) {
    for (std::size_t at = prefixed_rows.find(tag); at != std::string::npos; at = prefixed_rows.find(tag, at + 2)) {
      prefixed_rows.insert(at + tag.size() - 3, "x:");
    }
  }
  const std::string prefixed =
      "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:q=\"urn:&quot;q\">"
      "<x:sheetData>" + prefixed_rows + "</x:sheetData><sheetData>" + rows(201, 300) + "</sheetData></x:worksheet>";
  expect_same_every_way(prefixed, fx.in, kBlockWays);
  // Blocks count the shared strings their cells took in bulk: with every
  // sheet read above let go, the table is again each text's only holder.
  for (const SharedStringEntry& e : fx.strings.entries) {
    if (!e.is_rich()) {
      EXPECT_EQ(e.text().use_count(), 1u) << e.text().view();
    }
  }
}

// A part large enough to be inflated ahead and read in blocks, loaded from
// its package: the sheet, its warnings and its error are those of its events
// (over the part with the bytes that are not UTF-8 read as U+FFFD, as the
// loader reads them), whole and damaged half way.
TEST(WorksheetScan, LargeSheetOfAPackageReadsAsItsEventsRead) {
  std::string data;
  for (int r = 1; r <= 9000; ++r) {
    const std::string n = std::to_string(r);
    data += "<row r=\"" + n + "\">";
    for (int c = 0; c < 6; ++c) {
      const std::string ref = std::string(1, static_cast<char>('A' + c)) + n;
      data += "<c r=\"" + ref + "\"><v>" + std::to_string(r * 7919.0 / (c + 3)) + "</v></c>";
    }
    data += "<c r=\"G" + n + "\" t=\"s\"><v>" + std::to_string(r % 4) + "</v></c>";
    data += r == 2 ? std::string(R"(<c r="H2"><f t="shared" ref="H2:H9000" si="0">A2+1</f><v>1</v></c>)")
                   : "<c r=\"H" + n + "\"><f t=\"shared\" si=\"0\"/><v>" + n + "</v></c>";
    if (r % 500 == 0) data += "<c r=\"I" + n + "\" t=\"inlineStr\" s=\"3\"><is><t>bad \xff byte</t></is></c>";
    data += "</row>";
  }
  const std::string damaged = data.substr(0, data.size() / 2) + "</row>" + data.substr(data.size() / 2);
  const std::string sst = std::string("<sst xmlns=\"") + test::kMainNs +
                          "\"><si><t>a</t></si><si><t>b</t></si><si><t>c</t></si></sst>";
  SharedStringTable strings = *read_shared_strings_xml(sst);
  const Stylesheet styles = default_stylesheet();
  WorksheetReadInputs in;
  in.shared_strings = &strings;
  in.styles = styles.cell_xf_styles;
  for (const std::string* rows : std::initializer_list<const std::string*>{&data, &damaged}) {
    const std::string body = "<sheetData>" + *rows + "</sheetData>";
    const std::string zip = test::PackageBuilder()
                                .workbook(R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets>)")
                                .workbook_rels(opc::test::rel("rId1", "worksheet", "worksheets/sheet1.xml") +
                                               opc::test::rel("rId2", "sharedStrings", "sharedStrings.xml"))
                                .worksheet("xl/worksheets/sheet1.xml", body)
                                .part("xl/sharedStrings.xml", test::kSharedStringsType, sst)
                                .zip();
    ASSERT_GT(zip.size(), 1u << 20);
    test::CapturedLog log;
    auto loaded = open_xlsx_bytes(zip);
    const std::vector<std::string> warnings = log.messages();
    const std::string part = utf8_lossy(std::string("<worksheet xmlns=\"") + test::kMainNs + "\" xmlns:r=\"" +
                                        test::kRelNsAttr + "\">" + body + "</worksheet>");
    const Outcome events = read_one_way(part, in, Way{false});
    // The cells' warnings, in order, among the loader's.
    ASSERT_FALSE(events.warnings.empty());
    const auto first = std::find(warnings.begin(), warnings.end(), events.warnings.front());
    ASSERT_LE(events.warnings.size(), static_cast<std::size_t>(warnings.end() - first));
    EXPECT_EQ(std::vector<std::string>(first, first + static_cast<std::ptrdiff_t>(events.warnings.size())),
              events.warnings);
    if (rows == &data) {
      ASSERT_TRUE(loaded) << loaded.error().display();
      EXPECT_EQ(events.error, "");
      core::Worksheet& sheet = *loaded->workbook.worksheet(0);
      EXPECT_EQ(describe(sheet), events.sheet.substr(0, events.sheet.find("vm ")));
    } else {
      ASSERT_FALSE(loaded);
      ASSERT_NE(events.error, "");
      EXPECT_NE(loaded.error().display().find(events.error), std::string::npos) << loaded.error().display();
    }
  }
}

// Every worksheet part of the corpus, read with its package's shared strings
// and styles.
TEST(WorksheetScan, CorpusSheetsReadAsTheirEventsRead) {
  const fs::path dir = test_corpus::corpus_dir("real");
  TABVELL_SKIP_WITHOUT_CORPUS(dir);
  std::size_t parts = 0, blocks = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".xlsx" && ext != ".xlsm" && ext != ".xltx" && ext != ".xltm") continue;
    SCOPED_TRACE(entry.path().filename().string());
    auto pkg = opc::open_package(opc::ByteSource::file(entry.path().string()), false);
    if (!pkg) continue;
    SharedStringTable strings;
    Stylesheet styles;
    std::vector<std::string> sheets;
    for (const auto& [name, items] : pkg->parts) {
      const std::string& path = name.str();
      if (path == "/xl/sharedStrings.xml") {
        if (auto bytes = opc::read_part(*pkg, name)) {
          if (auto sst = read_shared_strings_xml(*bytes)) strings = std::move(*sst);
        }
      } else if (path == "/xl/styles.xml") {
        if (auto bytes = opc::read_part(*pkg, name)) {
          if (auto read = read_styles_xml(*bytes)) styles = std::move(*read);
        }
      } else if (path.rfind("/xl/worksheets/", 0) == 0 && path.size() > 4 && path.substr(path.size() - 4) == ".xml") {
        sheets.push_back(path);
      }
    }
    WorksheetReadInputs in;
    in.shared_strings = &strings;
    in.styles = styles.cell_xf_styles;
    in.differential_formats = styles.dxf_styles;
    for (const std::string& path : sheets) {
      SCOPED_TRACE(path);
      auto bytes = opc::read_part(*pkg, *opc::part_name_from_path(path.substr(1)));
      if (!bytes) continue;
      std::vector<Way> ways = {Way{true}};
      ways.insert(ways.end(), kBlockWays.begin(), kBlockWays.end());
      for (const Outcome& o : expect_same_every_way(*bytes, in, ways)) blocks += o.blocks;
      ++parts;
    }
  }
  EXPECT_GT(parts, 0u);
  EXPECT_GT(blocks, 0u);
}

}  // namespace
}  // namespace tabvell::xlsx
