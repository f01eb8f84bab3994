// Whole packages through the reader: the workbook part, cells and formulas
// of worksheet parts, the sheet features, tables and the failures that end a
// read.
#include "xlsb/reader/xlsb_reader.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "core/address.h"
#include "core/auto_filter.h"
#include "core/conditional_format.h"
#include "core/data_validation.h"
#include "core/drawing/comment.h"
#include "core/drawing/sheet_drawings.h"
#include "core/feature_enums.h"
#include "core/page_setup.h"
#include "core/sheet_view.h"
#include "core/table.h"
#include "ooxml/remembered.h"
#include "ooxml/sheet_objects.h"
#include "xlsb_fixture.h"

namespace tabvell::xlsb {
namespace {

using core::CellValue;
using test::cell;
using test::f64;
using test::fmla;
using test::hex;
using test::rec;
using test::row_hdr;
using test::sheet_part;
using test::u16;
using test::u32;
using test::u8;
using test::wide;

// A failed open is reported with the error's own text, and an empty Workbook comes back, because
// an ASSERT can't stop a function that returns a value. Tests that expect a failure call
// open_xlsb_bytes themselves.
core::Workbook read(const std::string& bytes) {
  auto wb = open_xlsb_bytes(bytes);
  EXPECT_TRUE(wb) << (wb ? "" : wb.error().display());
  return wb ? std::move(*wb) : core::Workbook();
}

// The address must parse, since value() is called on the result unchecked. The text loses the
// cell's kind: an error cell and a string spelled the same look alike here, so tests that care
// also compare the CellValue.
std::string text_at(const core::Worksheet& ws, const char* a1) {
  const auto at = core::parse_cell_address(a1).value();
  return core::cell_value_to_text(ws.get_cell(at.row, at.col));
}
// A cell without a formula gives an empty string, so a comparison with "" states that the cell has
// no formula text of its own.
std::string formula_at(const core::Worksheet& ws, const char* a1) {
  const auto at = core::parse_cell_address(a1).value();
  return std::string(ws.formula_text_at(at.row, at.col).value_or(""));
}

// An RK number, as the cell record stores it.
std::string rk_cell(std::uint32_t col, std::uint32_t rk) { return rec(2, cell(col) + u32(rk)); }

// Row 1 holds the RK numbers, row 2 one cell for each other record type and its odd inputs, row 3
// a rich string. All go through one read, so the cell count near the end also shows that the
// rejected records left nothing behind.
TEST(XlsbReader, CellValues) {
  struct Rk {
    std::uint32_t bits;
    double value;
  };
  // Bit 0 of an RK number means "divide by 100" and bit 1 means "the upper 30 bits are a signed
  // integer"; without bit 1 they are the top bits of a double. So 0x06 is 6 >> 2 = 1, 0x192 is 402
  // >> 2 = 100, and 0x193 is the same 100 divided by 100. 0x3FF00001 is the double 1.0 divided by
  // 100.
  const Rk rks[] = {{0x02, 0.0},        {0x06, 1.0},        {0xFFFFFFFE, -1.0}, {0x3FF00000, 1.0},
                    {0x3FF00001, 0.01}, {0x192, 100.0},     {0x193, 1.0}};
  std::string data = row_hdr(0);
  for (std::uint32_t i = 0; i < std::size(rks); ++i) data += rk_cell(i, rks[i].bits);
  // The third error cell holds a code, 0x63, that has no error of its own and reads as #VALUE!. In
  // the two RK records at the end, 0x0001000A keeps only 0x000A, which is column 10 (K2), while
  // 16384 is one more than the last column index, 16383, and the cell is dropped.
  data += row_hdr(1) + rec(3, cell(0) + u8(0x0F)) + rec(3, cell(1) + u8(0x2B)) + rec(3, cell(2) + u8(0x63)) +
          rec(4, cell(3) + u8(1)) + rec(4, cell(4)) /* too short: passed over */ + rec(5, cell(5) + f64(2.5)) +
          rec(6, cell(6) + wide("inline")) + rec(7, cell(7) + u32(0)) + rec(7, cell(8) + u32(5)) +
          rec(2, u32(0x0001000A) + u32(0) + u32(6)) /* column from the low 16 bits */ +
          rec(2, u32(16384) + u32(0) + u32(6)) /* past the last column */;
  // A rich string kept in the cell: "abcdef" cut at 3, fonts 0 and 1.
  data += row_hdr(2) + rec(62, cell(0) + u8(1) + wide("abcdef") + u32(2) + u16(0) + u16(0) + u16(3) + u16(1));
  // The table holds a single string, so index 0 is the only one that resolves; the cell with index
  // 5 has to stay empty.
  const std::string sst = rec(159, u32(1) + u32(1)) + rec(19, u8(0) + wide("shared")) + rec(160);
  const core::Workbook wb = read(test::book({{"Data", sheet_part(data)}}, {{"xl/sharedStrings.bin", sst}}));
  const core::Worksheet& ws = *wb.worksheet(0);
  for (std::uint32_t i = 0; i < std::size(rks); ++i) EXPECT_EQ(ws.get_cell(0, i), CellValue::number(rks[i].value)) << i;
  EXPECT_EQ(text_at(ws, "A2"), "#VALUE!");
  EXPECT_EQ(text_at(ws, "B2"), "#GETTING_DATA");
  EXPECT_EQ(text_at(ws, "C2"), "#VALUE!");
  EXPECT_EQ(ws.get_cell(1, 3), CellValue::boolean(true));
  EXPECT_TRUE(ws.get_cell(1, 4).is_empty());
  EXPECT_EQ(text_at(ws, "F2"), "2.5");
  EXPECT_EQ(text_at(ws, "G2"), "inline");
  EXPECT_EQ(text_at(ws, "H2"), "shared");
  EXPECT_TRUE(ws.get_cell(1, 8).is_empty());  // index past the table
  // The text alone could come from a plain string, so the value and its kind are compared too.
  EXPECT_EQ(ws.get_cell(1, 2), CellValue::error(core::CellError::Value));
  EXPECT_EQ(ws.get_cell(1, 2).kind(), core::CellValueKind::Error);
  EXPECT_EQ(ws.get_cell(1, 10), CellValue::number(1));
  // Seven RK cells in row 1; A2 to D2, F2 to H2 and K2 in row 2; the rich string in row 3. The
  // short boolean (E2), the bad string index (I2) and the column past the end add nothing.
  EXPECT_EQ(ws.cell_count(), 7u + 8u + 1u);
  // The runs are stored as start positions, 0 and 3, so the reader has to cut the text itself: the
  // first run ends where the second begins, and the last one runs to the end of the string.
  const CellValue rich = ws.get_cell(2, 0);
  ASSERT_EQ(rich.kind(), core::CellValueKind::RichText);
  ASSERT_EQ(rich.rich_runs().size(), 2u);
  EXPECT_EQ(rich.rich_runs()[0].text, "abc");
  EXPECT_EQ(rich.rich_runs()[1].text, "def");
}

TEST(XlsbReader, FormulasSharedAndArray) {
  // C1 = A1+B1, filled down to C3 as one shared formula; E1:E2 one array
  // formula {=A1:A2*2}; a plain formula with a cached string.
  const std::string exp_c1 = hex("01") + u32(0) + u16(2);
  // Each 2C token holds a row offset of 0 and a 14-bit signed column offset under two "relative"
  // bits: FE FF is -2 and FF FF is -1. From C1 (column 2) they reach columns 0 and 1, hence A1+B1.
  // The tokens are 7 + 7 + 1 = 15 bytes, the length given in the record below.
  const std::string shared_tokens = hex("2C 00 00 00 00 FE FF 2C 00 00 00 00 FF FF 03");  // RC[-2]+RC[-1]
  const std::string shared = rec(427, u32(0) + u32(2) + u32(2) + u32(2) + u32(15) + shared_tokens + u32(0));
  // E1 and E2 carry this same token, which names row 0 and column 4, the first cell of the array,
  // in place of a formula of their own.
  const std::string exp_e1 = hex("01") + u32(0) + u16(4);
  // The area A1:A2 (13 bytes), the integer 2 (3 bytes) and the multiplication (1 byte) make the 17
  // bytes that the array record states.
  const std::string array_tokens = hex("25 00 00 00 00 01 00 00 00 00 C0 00 C0 1E 02 00 05");
  const std::string array = rec(426, u32(0) + u32(1) + u32(4) + u32(4) + u8(0) + u32(17) + array_tokens + u32(0));
  std::string data;
  // Column A holds r + 1 and column B holds 10, so the cached result in column C is r + 11. The
  // array cells exist in the first two rows only.
  for (std::uint32_t r = 0; r < 3; ++r) {
    data += row_hdr(r) + rec(5, cell(0) + f64(r + 1)) + rec(5, cell(1) + f64(10));
    data += rec(9, cell(2) + f64(r + 11) + fmla(exp_c1));
    // The shared definition comes right after the record of its first cell, C1. C2 and C3 lie in
    // later rows and refer back to it through exp_c1.
    if (r == 0) data += shared;
    if (r < 2) data += rec(9, cell(4) + f64(2 * (r + 1)) + fmla(exp_e1));
    if (r == 0) data += array;
  }
  data += row_hdr(3) + rec(8, cell(0) + wide("ab") + fmla(hex("17 02 00 61 00 62 00")));
  const core::Workbook wb = read(test::book({{"Sheet1", sheet_part(data)}}));
  const core::Worksheet& ws = *wb.worksheet(0);
  EXPECT_EQ(formula_at(ws, "C1"), "=A1+B1");
  EXPECT_EQ(formula_at(ws, "C2"), "=A2+B2");
  EXPECT_EQ(formula_at(ws, "C3"), "=A3+B3");
  // The value is the cached one from the record, 2 + 11; the formula beside it is kept as text.
  EXPECT_EQ(ws.get_cell(2, 2), CellValue::number(13));
  // The array's formula shows in braces at its first cell only. E2 belongs to the array and keeps
  // its cached value, 2 * 2 = 4, but gives no formula text.
  EXPECT_EQ(formula_at(ws, "E1"), "{=A1:A2*2}");
  EXPECT_EQ(formula_at(ws, "E2"), "");
  EXPECT_EQ(ws.get_cell(1, 4), CellValue::number(4));
  // Here the formula's text and the cached string differ by the equals sign and the quotes, so a
  // mix-up of the two would show.
  EXPECT_EQ(formula_at(ws, "A4"), "=\"ab\"");
  EXPECT_EQ(text_at(ws, "A4"), "ab");
}

TEST(XlsbReader, WorkbookPart) {
  // Names: a workbook name, a name scoped to the second sheet, a built-in
  // print area (code 6) of the first, and a future function's placeholder.
  auto name = [](std::uint8_t flags, std::uint32_t itab, std::string_view text, std::string tokens) {
    // itab is the scope: 0xFFFFFFFF for the whole workbook, otherwise the place of a sheet,
    // counted from 0. The tokens follow their own length; after them come a zero length for the
    // trailing data and 0xFFFFFFFF for a comment that is not there.
    return rec(39, u8(flags) + u8(0) + u16(0) + u8(0) + u32(itab) + wide(text) + u32(static_cast<std::uint32_t>(tokens.size())) +
                       tokens + u32(0) + u32(0xFFFFFFFF));
  };
  // Record 362 lists two entries of book, first sheet and last sheet: (0, 0, 0) and (0, 1, 1). The
  // 3A token of "Total" uses entry 1, so it points at the second sheet, row 0, column 1. The 3B
  // token of the print area uses entry 0, rows 0 to 4 and columns 0 to 1. In record 158 the 1
  // after the 24 zero bytes is the active sheet.
  const std::string names =
      rec(362, u32(2) + u32(0) + u32(0) + u32(0) + u32(0) + u32(1) + u32(1)) +
      name(0, 0xFFFFFFFF, "Total", hex("3A 01 00 00 00 00 00 01 00")) +
      name(0, 1, "Local", hex("1E 07 00")) + name(0x20, 0, std::string(1, '\x06'), hex("3B 00 00 00 00 00 00 04 00 00 00 00 00 01 00")) +
      name(0x21, 0xFFFFFFFF, "_xlfn.CONCAT", hex("1C 1D")) + rec(158, std::string(24, '\0') + u32(1) + u32(0)) +
      rec(534, u16(0xCC3D) + u16(0) + u8(1) + u8(0));
  // The 23 tokens name defined names by place, counted from 1 in the order of their records: 1 is
  // "Total" and 2 is "Local". The final 03 adds them.
  const std::string data = row_hdr(0) + rec(9, cell(0) + f64(1) + fmla(hex("23 01 00 00 00 23 02 00 00 00 03")));
  const core::Workbook wb = read(test::book({{"Main", sheet_part(data)}, {"Second Sheet", sheet_part("")}}, {}, names));
  ASSERT_EQ(wb.worksheet_count(), 2u);
  EXPECT_EQ(wb.active_sheet, 1u);
  ASSERT_TRUE(wb.workbook_protection);
  EXPECT_EQ(wb.workbook_protection->password_hash, 0xCC3D);
  EXPECT_TRUE(wb.workbook_protection->structure);
  const core::NamedRange* total = wb.named_ranges().lookup("Total", 0);
  ASSERT_TRUE(total);
  EXPECT_EQ(total->refers_to, "'Second Sheet'!$B$1");
  // A name scoped to the second sheet must not be found from the first one, though a formula on
  // the first sheet can still refer to it, as the last check shows.
  EXPECT_FALSE(wb.named_ranges().lookup("Local", 0));
  ASSERT_TRUE(wb.named_ranges().lookup("Local", 1));
  EXPECT_EQ(wb.named_ranges().lookup("Local", 1)->sheet_index, 1u);
  EXPECT_FALSE(wb.named_ranges().lookup("_xlfn.CONCAT", 0));
  // The print area reaches the page setup; the names render in formulas,
  // one local to another sheet after that sheet, as a formula here names it.
  EXPECT_EQ(wb.worksheet(0)->page_setup().print_area, core::cell_range_from_corners(0, 0, 4, 1));
  EXPECT_EQ(formula_at(*wb.worksheet(0), "A1"), "=Total+'Second Sheet'!Local");
}

TEST(XlsbReader, SheetFeatures) {
  // Record 137 carries the zoom, 85, and the selected flag. The pane record gives the columns (2)
  // before the rows (3), the reverse of how freeze_panes() is checked below. Record 60 covers
  // columns 2 to 4 with a width of 2560 / 256 = 10 characters; its flags 0x03 include hidden, and
  // the byte after them is the outline level, 1.
  const std::string header =
      rec(147, u8(0) + u8(0) + u8(0) + hex("05 00 00 00 FF 00 00 FF")) /* tab colour FF0000 */ +
      rec(137, u16(0x3DC) + std::string(16, '\0') + u16(85) + std::string(10, '\0')) +
      rec(151, f64(2) + f64(3) + u32(3) + u32(2) + u32(0) + u8(3)) /* frozen: fFrozen and fFrozenNoSplit */ +
      rec(485, u32(0xFFFFFFFF) + u16(8) + u16(300) + u16(0) + u8(0) + u8(0)) +
      rec(60, u32(2) + u32(4) + u32(2560) + u32(0) + u8(0x03) + u8(1));
  // The height is in twentieths of a point, so 600 reads as 30.0. The flag 0x20 marks a height set
  // by hand, and 0x10 a hidden row.
  const std::string data = row_hdr(0, 600, 0x20) + rec(5, cell(0) + f64(1)) + row_hdr(1, 0, 0x10) +
                           rec(5, cell(1) + f64(2)) + rec(5, cell(2) + f64(3));
  // The order is first row, last row, first column, last column, unlike cell_range_from_corners,
  // which takes row and column of one corner and then of the other.
  auto rfx = [](std::uint32_t r1, std::uint32_t r2, std::uint32_t c1, std::uint32_t c2) {
    return u32(r1) + u32(r2) + u32(c1) + u32(c2);
  };
  // A conditional format over B2:B5 whose formula is relative to B2 (A1 of
  // the rule's cell reads as the cell to its left).
  const std::string cf_tokens = hex("2C 00 00 00 00 FF FF 1E 05 00 0D");
  // The rule states the size of its formula twice: first with the two four-byte lengths around the
  // tokens, hence the + 8, and later as the token bytes alone. The 2C token steps one column left
  // of B2, the first cell of the range, so the rule reads "A2>5".
  const std::string cf = rec(461, u32(1) + u32(0) + u32(1) + rfx(1, 4, 1, 1)) +
                         rec(463, u32(2) + u32(1) + u32(0) + u32(1) + u32(0) + std::string(8, '\0') + u16(0) +
                                      u32(static_cast<std::uint32_t>(cf_tokens.size()) + 8) + u32(0) + u32(0) +
                                      u32(0xFFFFFFFF) + u32(static_cast<std::uint32_t>(cf_tokens.size())) + cf_tokens + u32(0)) +
                         rec(464) + rec(462);
  // One string token of six characters. A list typed into the dialog is stored as a single text
  // with commas, and list_source gives it back without the quotes that a formula would show.
  const std::string dv_list = hex("17 06 00 59 00 65 00 73 00 2C 00 4E 00 6F 00");
  // The low bits of the first byte, 0x03, make this a list. The range is D1:D10, the four
  // 0xFFFFFFFF stand for absent texts, and the two zero lengths at the end are an empty second
  // formula.
  const std::string dv = rec(64, u8(0x03) + u8(0) + u8(0x0C) + u8(0) + u32(1) + rfx(0, 9, 3, 3) + u32(0xFFFFFFFF) +
                                     u32(0xFFFFFFFF) + u32(0xFFFFFFFF) + u32(0xFFFFFFFF) +
                                     u32(static_cast<std::uint32_t>(dv_list.size())) + dv_list + u32(0) + u32(0) + u32(0));
  // The merges A1:B2 and B2:C3 share B2, so only the first can stand. Of the two links, the one on
  // D3 takes its target from relationship rId1, and the one on A4 has no relationship, only a
  // place inside the workbook. The margins come in pairs: left and right 1, top and bottom 2,
  // header and footer 0.5.
  const std::string trailer =
      rec(176, rfx(0, 1, 0, 1)) + rec(176, rfx(1, 2, 1, 2)) /* overlaps: skipped */ +
      rec(494, rfx(2, 2, 3, 3) + wide("rId1") + wide("") + wide("tip") + wide("")) +
      rec(494, rfx(3, 3, 0, 0) + wide("") + wide("Main!A1") + wide("") + wide("go")) + rec(161, rfx(0, 9, 0, 2)) +
      rec(163, u32(1) + u16(0)) + rec(165, u32(1)) + rec(167, wide("a")) + rec(167, wide("b")) + rec(166) + rec(164) +
      cf + dv + rec(535, u8(0x01) + u8(0) + u16(0x83AF)) + rec(476, f64(1) + f64(1) + f64(2) + f64(2) + f64(0.5) + f64(0.5)) +
      rec(478, u32(9) + u32(80) + std::string(16, '\0') + u32(1) + u32(0) + u16(2)) + rec(392, u32(1) + u32(1)) +
      rec(396, u32(5) + u32(0) + u32(16383) + u32(1) + u32(0)) + rec(393);
  const std::string rels = test::relationships({{"rId1", {"hyperlink", "https://example.com/"}}});
  // The log is captured at warning level during the read, because the skipped merge shows only as
  // a warning and the read itself still succeeds.
  const auto sink = std::make_shared<MemoryLogSink>();
  set_log_sink(sink, LogLevel::kWarn);
  const core::Workbook wb = read(test::book({{"Main", sheet_part(data, header, trailer)}},
                                            {{"xl/worksheets/_rels/sheet1.bin.rels", rels}}));
  clear_log_sink();
  const core::Worksheet& ws = *wb.worksheet(0);
  EXPECT_EQ(ws.tab_color, core::Color::rgb(0xFF, 0, 0));
  EXPECT_TRUE(ws.is_selected);
  EXPECT_EQ(ws.zoom_scale, 85);
  ASSERT_TRUE(ws.freeze_panes());
  EXPECT_EQ(ws.freeze_panes()->row, 3u);
  EXPECT_EQ(ws.freeze_panes()->col, 2u);
  EXPECT_EQ(ws.custom_row_height(0), 30.0);
  EXPECT_TRUE(ws.is_row_hidden(1));
  // The three column checks fall on 3, 4 and 2, so together they show that the one record reached
  // the whole span and not just its first column.
  EXPECT_EQ(ws.custom_column_width(3), 10.0);
  EXPECT_TRUE(ws.is_column_hidden(4));
  EXPECT_EQ(ws.get_column_outline_level(2), 1);
  ASSERT_EQ(ws.merged_regions().size(), 1u);
  ASSERT_TRUE(ws.hyperlink_at(2, 3));
  EXPECT_EQ(ws.hyperlink_at(2, 3)->target, "https://example.com/");
  EXPECT_EQ(ws.hyperlink_at(2, 3)->tooltip, "tip");
  ASSERT_TRUE(ws.hyperlink_at(3, 0));
  // A link inside the workbook is told from an outside one by the "#" in front of its target.
  EXPECT_EQ(ws.hyperlink_at(3, 0)->target, "#Main!A1");
  EXPECT_EQ(ws.hyperlink_at(3, 0)->display, "go");
  ASSERT_TRUE(ws.auto_filter());
  ASSERT_EQ(ws.auto_filter()->filter_columns.size(), 1u);
  EXPECT_EQ(std::get<core::FilterValues>(ws.auto_filter()->filter_columns[0].filter).values,
            (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(ws.conditional_formats().size(), 1u);
  EXPECT_EQ(std::get<core::CfExpression>(ws.conditional_formats()[0].rule).formula, "A2>5");
  ASSERT_EQ(ws.data_validations().size(), 1u);
  EXPECT_EQ(ws.data_validations()[0].validation_type, core::DataValidationKind::List);
  EXPECT_EQ(ws.data_validations()[0].list_source, "Yes,No");
  ASSERT_TRUE(ws.protection());
  EXPECT_TRUE(ws.protection()->is_protected);
  EXPECT_EQ(ws.protection()->password_hash, 0x83AF);
  EXPECT_TRUE(ws.protection()->format_cells);
  EXPECT_EQ(ws.page_setup().paper_size, 9);
  EXPECT_EQ(ws.page_setup().scale, 80);
  EXPECT_EQ(ws.page_setup().orientation, core::PageOrientation::Landscape);
  EXPECT_EQ(ws.page_setup().header_margin, 0.5);
  ASSERT_EQ(ws.row_breaks().size(), 1u);
  EXPECT_EQ(ws.row_breaks()[0].id, 5u);
  EXPECT_TRUE(ws.row_breaks()[0].manual);
  // The warnings are searched, not counted, so other messages from this crowded sheet would not
  // break the test.
  bool merge_warning = false;
  for (const auto& r : sink->records()) merge_warning |= r.message.find("Skipping merge") != std::string::npos;
  EXPECT_TRUE(merge_warning);
}

TEST(XlsbReader, TablesAndSheetsWithoutParts) {
  // The range is stored with row 9 before row 2 and column 4 before column 1, and must still read
  // as rows 2 to 9 and columns 1 to 4. In the column record the 6 is the sum in the totals row,
  // and the flag 0x04 in record 513 turns on the row stripes. The second 343 record, after the end
  // of the table, must not add another table.
  const std::string table = rec(343, u32(9) + u32(2) + u32(4) + u32(1) + u32(0) + u32(3) + u32(1) + u32(0) + u32(0) +
                                         std::string(28, '\0') + wide("Table3") + wide("Table3")) +
                            rec(347, u32(1) + u32(6) + std::string(20, '\0') + wide("Amount") + wide("")) +
                            rec(513, u16(0x04) + wide("TableStyleMedium2")) + rec(344) + rec(343, "junk");
  std::map<std::string, std::string> extra = {
      {"xl/tables/table10.bin", table},
      {"xl/worksheets/_rels/sheet1.bin.rels", test::relationships({{"rId5", {"table", "../tables/table10.bin"}}})}};
  // Beside its sheet, the workbook lists one whose relationship is not
  // there and one whose part is missing: both are empty sheets, the second
  // with a warning (and visible).
  extra["xl/workbook.bin"] = rec(131) + rec(143) + test::bundle_sheet("One", "rId1") +
                             test::bundle_sheet("Ghost", "rId99") + test::bundle_sheet("Lost", "rId2", 1) + rec(144) +
                             rec(132);
  // rId99 is left out on purpose, while rId2 points to sheet9.bin, which the package does not
  // hold. These are the two ways a listed sheet can lack its part.
  extra["xl/_rels/workbook.bin.rels"] = test::relationships(
      {{"rId1", {"worksheet", "worksheets/sheet1.bin"}}, {"rId2", {"worksheet", "worksheets/sheet9.bin"}}});
  const auto sink = std::make_shared<MemoryLogSink>();
  set_log_sink(sink, LogLevel::kWarn);
  const core::Workbook wb = read(test::book({{"One", sheet_part("")}}, extra));
  clear_log_sink();
  ASSERT_EQ(wb.worksheet_count(), 3u);
  EXPECT_EQ(wb.worksheet(1)->name, "Ghost");
  EXPECT_EQ(wb.worksheet(2)->name, "Lost");
  EXPECT_EQ(wb.worksheet(2)->visibility, core::SheetVisibility::Visible);
  // Exactly one warning: "Ghost", whose relationship is absent, is accepted silently, and only the
  // missing part of "Lost" is reported.
  ASSERT_EQ(sink->records().size(), 1u);
  EXPECT_EQ(sink->records()[0].message, "sheet file not found in archive: xl/worksheets/sheet9.bin");
  ASSERT_EQ(wb.worksheet(0)->tables().size(), 1u);
  const core::Table& t = wb.worksheet(0)->tables()[0];
  EXPECT_EQ(t.name, "Table3");
  EXPECT_EQ(t.reference, core::cell_range_from_corners(2, 1, 9, 4));
  ASSERT_EQ(t.columns.size(), 1u);
  EXPECT_EQ(t.columns[0].totals_row_function, core::TotalsRowFunction::Sum);
  ASSERT_TRUE(t.style_info);
  EXPECT_TRUE(t.style_info->show_row_stripes);
}

TEST(XlsbReader, Failures) {
  struct Case {
    std::string bytes;
    const char* starts;
  };
  // Where the data stops decides the kind of error. A stream that ends between two records, before
  // the closing one, is a parse error; one that ends inside a record is an IO error, as with 05 10
  // 01, which announces 16 bytes and brings one.
  const Case cases[] = {
      {"not a zip at all", "Invalid XLSB format: not a valid ZIP: "},
      {test::zip({{"xl/styles.bin", ""}}), "Invalid XLSB format: missing xl/workbook.bin"},
      {test::book({{"S", rec(129) + rec(145) + row_hdr(0)}}), "Parse error: unexpected end of BIFF12 stream"},
      {test::book({{"S", rec(129) + rec(145) + hex("05 10 01")}}), "IO error: "},
      {test::zip({{"xl/workbook.bin", rec(131) + rec(143)}}), "Parse error: unexpected end of BIFF12 stream"},
      {test::book({{"S", sheet_part("")}}, {{"xl/_rels/workbook.bin.rels", "<Relationships"}}),
       "Parse error: XML error in .rels: "},
  };
  // rfind with position 0 tests for a prefix, so the detail after it, such as the text of the ZIP
  // or XML library, may vary freely.
  for (const Case& c : cases) {
    auto wb = open_xlsb_bytes(c.bytes);
    ASSERT_FALSE(wb) << c.starts;
    EXPECT_EQ(wb.error().display().rfind(c.starts, 0), 0u) << wb.error().display();
  }
  // A part that ends right after its sheet data reads; a workbook part cut
  // after its sheet list keeps the sheets; no sheet at all gives "Sheet1".
  EXPECT_TRUE(open_xlsb_bytes(test::book({{"S", rec(129) + rec(145) + rec(146)}})));
  // The package has no relationships at all, so "A" also comes out as an empty sheet and not as a
  // failure.
  auto cut = open_xlsb_bytes(test::zip({{"xl/workbook.bin", rec(131) + rec(143) + test::bundle_sheet("A", "rId1") + rec(144)}}));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->worksheet(0)->name, "A");
  auto none = open_xlsb_bytes(test::zip({{"xl/workbook.bin", rec(131) + rec(132)}}));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->worksheet(0)->name, "Sheet1");
}

}  // namespace
}  // namespace tabvell::xlsb

namespace tabvell::xlsb {
namespace {

// Records that ask for work out of proportion to their size: a range list
// copied into many rules, a deep formula, many filter columns. The read
// stays in proportion (a quadratic walk would not end in any useful time).
TEST(XlsbReader, WorkStaysInProportionToThePart) {
  // Each range is a single cell in column A on an even row, so no two touch and the list can't
  // shrink by joining neighbours. If all 2,000 rules below took a copy, that would be 40 million
  // ranges from a part of well under a megabyte.
  std::string ranges = u32(20000);
  for (std::uint32_t i = 0; i < 20000; ++i) ranges += u32(2 * i) + u32(2 * i) + u32(0) + u32(0);
  std::string rules = rec(461, u32(1) + u32(0) + ranges);
  for (int i = 0; i < 2000; ++i) {
    rules += rec(463, u32(10) + u32(0) + u32(0xFFFFFFFF) + u32(i) + std::string(12, '\0') + u16(0) + u32(0) +
                          u32(0) + u32(0) + u32(0xFFFFFFFF));
  }
  // The filter spans all 16,384 columns, so each of the 10,000 column records lies inside it and
  // has to be kept.
  std::string filter = rec(161, u32(0) + u32(9) + u32(0) + u32(16383));
  for (std::uint32_t i = 0; i < 10000; ++i) filter += rec(163, u32(i) + u16(0)) + rec(164);
  // The number 1 followed by 100,000 parenthesis tokens, each of which wraps what stands before
  // it. The rendering must neither recurse once per level nor copy the whole text for each one.
  const std::string deep = hex("1E 01 00") + std::string(100000, '\x15');
  const std::string data = row_hdr(0) + rec(9, cell(0) + f64(1) + fmla(deep));
  const auto sink = std::make_shared<MemoryLogSink>();
  set_log_sink(sink, LogLevel::kWarn);
  const core::Workbook wb = read(test::book({{"S", sheet_part(data, {}, rules + filter)}}));
  clear_log_sink();
  const core::Worksheet& ws = *wb.worksheet(0);
  // Some rules are kept and some dropped. The exact number is left open, so the limit can be tuned
  // without touching this test.
  EXPECT_GT(ws.conditional_formats().size(), 0u);
  EXPECT_LT(ws.conditional_formats().size(), 2000u);
  // One warning stands for all the rules dropped, not one for each.
  ASSERT_EQ(sink->records().size(), 1u);
  EXPECT_EQ(sink->records()[0].message,
            "Skipping conditional formats from here on: the sheet's settings are out of all proportion to its part");
  ASSERT_TRUE(ws.auto_filter());
  EXPECT_EQ(ws.auto_filter()->filter_columns.size(), 10000u);
  const std::string formula = formula_at(ws, "A1");
  // The equals sign, 100,000 opening parentheses, the digit 1 and 100,000 closing ones: 2 + 2 *
  // 100,000 characters.
  EXPECT_EQ(formula.size(), 2 + 2 * 100000u);
  EXPECT_EQ(formula.substr(0, 3), "=((");
}

namespace objects {

// An OLE object record: aspect, update, shape, flags, program, relationship.
std::string ole(std::uint32_t shape, std::uint16_t flags, std::string_view prog, std::string_view rel) {
  // The aspect and update fields are fixed at 1 and 3. Of the flags the test uses one value, 1,
  // which marks a linked object; such an object has no relationship, so rel is empty.
  return rec(639, u32(1) + u32(3) + u32(shape) + u16(flags) + wide(prog) + wide(rel));
}

}  // namespace objects

TEST(XlsbReader, SheetObjectsAreKeptWithTheirParts) {
  // Two VML drawings (the notes' and the header pictures'), an embedded
  // object, a linked one, a record cut short and one naming no part, an
  // ActiveX control and one cut short.
  const std::string trailer = rec(551, wide("rId1")) + rec(552, wide("rId2")) + rec(638) +
                              objects::ole(1025, 0, "Package", "rId3") + objects::ole(1026, 1, "Linked", "") +
                              rec(639, u32(1) + u32(3)) + objects::ole(1027, 0, "Package", "rId9") + rec(640) +
                              rec(643) + rec(644, u32(1028) + wide("rId4") + wide("CommandButton1")) +
                              rec(644, u16(7)) + rec(645);
  // The id ends in 1025, the shape number of the embedded object, which ties the two together. Its
  // rId1 is resolved through the relationships of the drawing itself, not those of the sheet,
  // where rId1 is the drawing.
  const std::string vml =
      R"(<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" )"
      R"(xmlns:x="urn:schemas-microsoft-com:office:excel"><v:shape id="_x0000_s1025" type="#_x0000_t75">)"
      R"(<v:imagedata o:relid="rId1"/><x:ClientData ObjectType="Pict"/></v:shape></xml>)";
  // The sheet's relationships have no rId9, so the object of shape 1027 names a part that can't be
  // found.
  const std::map<std::string, std::string> extra = {
      {"xl/worksheets/_rels/sheet1.bin.rels",
       test::relationships({{"rId1", {"vmlDrawing", "../drawings/vmlDrawing1.vml"}},
                            {"rId2", {"vmlDrawing", "../drawings/vmlDrawing2.vml"}},
                            {"rId3", {"oleObject", "../embeddings/oleObject1.bin"}},
                            {"rId4", {"control", "../activeX/activeX1.xml"}}})},
      {"xl/drawings/vmlDrawing1.vml", vml},
      {"xl/drawings/_rels/vmlDrawing1.vml.rels", test::relationships({{"rId1", {"image", "../media/image1.png"}}})},
      {"xl/drawings/vmlDrawing2.vml", "<xml/>"},
      {"xl/media/image1.png", "png"},
      {"xl/embeddings/oleObject1.bin", "object"},
      {"xl/activeX/activeX1.xml", "<ax:ocx/>"},
      {"[Content_Types].xml",
       R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
       R"(<Default Extension="bin" ContentType="application/octet-stream"/>)"
       R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
       R"(<Default Extension="vml" ContentType="application/vnd.openxmlformats-officedocument.vmlDrawing"/>)"
       R"(<Default Extension="png" ContentType="image/png"/><Default Extension="xml" ContentType="text/xml"/>)"
       R"(</Types>)"}};
  const auto sink = std::make_shared<MemoryLogSink>();
  set_log_sink(sink, LogLevel::kWarn);
  const core::Workbook wb = read(test::book({{"S", sheet_part("", "", trailer)}}, extra));
  clear_log_sink();
  // Only the linked object is reported. The records cut short and the object without a part are
  // dropped without a word.
  ASSERT_EQ(sink->records().size(), 1u);
  EXPECT_EQ(sink->records()[0].message, "the linked object of shape 1026 is not kept: its source is not read");
  const ooxml::KeptPackage* kept = ooxml::kept_package_of(wb);
  ASSERT_TRUE(kept);
  const ooxml::KeptSheet* sheet = kept->sheet(wb.worksheets()[0].id());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->legacy_drawing_id, "rId1");
  EXPECT_EQ(sheet->legacy_drawing_hf_id, "rId2");
  // The first element refers to the header pictures' drawing and the second holds the OLE objects.
  // The notes' drawing has no element here and shows only in legacy_drawing_id.
  ASSERT_EQ(sheet->elements.size(), 2u);
  EXPECT_NE(sheet->elements[0].xml.find("<legacyDrawingHF "), std::string::npos);
  const std::vector<ooxml::OleObjectEntry> ole = ooxml::ole_objects_of(sheet->elements[1].xml);
  // Four object records went in, and only the one for shape 1025 has both a full record and a part
  // to keep.
  ASSERT_EQ(ole.size(), 1u);
  EXPECT_EQ(ole[0].prog_id, "Package");
  EXPECT_EQ(ole[0].shape_id, 1025u);
  ASSERT_EQ(sheet->activex_controls.size(), 1u);
  EXPECT_EQ(ooxml::activex_of(sheet->activex_controls[0])->name, "CommandButton1");
  // The order follows the elements: header drawing, object, control. The notes' drawing is not in
  // this list; what is kept of it is the shape checked next.
  std::vector<std::string> parts;
  for (const ooxml::KeptRelationship& r : sheet->relationships) parts.push_back(r.part);
  EXPECT_EQ(parts, (std::vector<std::string>{"xl/drawings/vmlDrawing2.vml", "xl/embeddings/oleObject1.bin",
                                             "xl/activeX/activeX1.xml"}));
  // The object's VML shape, with its image.
  ASSERT_EQ(sheet->vml.shapes.size(), 1u);
  EXPECT_EQ(sheet->vml.shapes[0].shape_id, 1025u);
  // The target "../media/image1.png" is relative to xl/drawings, and comes out as a full path in
  // the package.
  ASSERT_EQ(sheet->vml.relationships.size(), 1u);
  EXPECT_EQ(sheet->vml.relationships[0].part, "xl/media/image1.png");
}

// A comments part may come in its XML form; its notes read as XLSX reads
// them: the runs keep their fonts, a binary part is read beside it, and a
// part damaged part way keeps the notes before the damage, with a warning.
TEST(XlsbReader, NotesFromBinaryAndXmlCommentsParts) {
  // The text stops after the second comment with its list still open, so each read below can add
  // its own ending: the right closing tags, or a wrong one.
  const std::string rich =
      R"(<comments xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><authors><author>Ann)"
      R"(</author></authors><commentList><comment ref="B2" authorId="0"><text><r><rPr><b/><sz val="9"/>)"
      R"(<color rgb="FFFF0000"/><rFont val="Tahoma"/></rPr><t>Ann:</t></r><r><t xml:space="preserve"> plain)"
      R"(</t></r></text></comment><comment ref="C3" authorId="0"><text><t>second</t></text></comment>)";
  // One author, "Bo", and one note by author 0 on rows 4 to 4 and columns 2 to 2, that is cell C5.
  const std::string binary = rec(628) + rec(630) + rec(632, wide("Bo")) + rec(631) + rec(633) +
                             rec(635, u32(0) + u32(4) + u32(4) + u32(2) + u32(2)) + rec(637, u8(0) + wide("bin")) +
                             rec(636) + rec(634) + rec(629);
  const auto sheet_rels = [](std::string_view target) {
    return test::relationships({{"rId1", {"comments", std::string(target)}}});
  };
  // Builds two sheets every time and gathers the notes in sheet order, so those of "S" come before
  // those of "T". They are copied out because the workbook ends with this function.
  const auto notes_of = [&](const std::map<std::string, std::string>& extra) {
    const core::Workbook wb = read(test::book({{"S", sheet_part("")}, {"T", sheet_part("")}}, extra));
    std::vector<core::DrawingComment> out;
    for (const core::Worksheet& ws : wb.worksheets()) {
      for (const core::Drawing& d : ws.drawings().items()) {
        if (const core::DrawingComment* c = d.comment()) out.push_back(*c);
      }
    }
    return out;
  };

  const auto sink = std::make_shared<MemoryLogSink>();
  set_log_sink(sink, LogLevel::kWarn);
  const std::vector<core::DrawingComment> notes =
      notes_of({{"xl/worksheets/_rels/sheet1.bin.rels", sheet_rels("../comments1.xml")},
                {"xl/worksheets/_rels/sheet2.bin.rels", sheet_rels("../comments2.bin")},
                {"xl/comments1.xml", rich + "</commentList></comments>"},
                {"xl/comments2.bin", binary}});
  // Reading a comments part in XML form is not worth a warning, so a clean read must leave the log
  // empty.
  EXPECT_TRUE(sink->records().empty());
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].author, "Ann");
  ASSERT_EQ(notes[0].rich_text.runs.size(), 2u);
  EXPECT_EQ(notes[0].rich_text.runs[0].text, "Ann:");
  ASSERT_TRUE(notes[0].rich_text.runs[0].font);
  const core::RunFont& font = *notes[0].rich_text.runs[0].font;
  EXPECT_EQ(font.bold, true);
  EXPECT_EQ(font.size, 9);
  EXPECT_EQ(font.name, "Tahoma");
  EXPECT_TRUE(core::color_eq(*font.color, core::Color::rgb(0xFF, 0, 0)));
  // The leading space survives because the text is marked xml:space="preserve". The run has no
  // properties of its own, so it has no font, rather than a copy of the font before it.
  EXPECT_EQ(notes[0].rich_text.runs[1].text, " plain");
  EXPECT_FALSE(notes[0].rich_text.runs[1].font);
  EXPECT_EQ(core::comment_plain_text(notes[1]), "second");
  EXPECT_EQ((std::pair{notes[2].row, notes[2].col}), (std::pair{4u, std::uint16_t{2}}));
  EXPECT_EQ(notes[2].author, "Bo");
  EXPECT_EQ(core::comment_plain_text(notes[2]), "bin");

  sink->take();
  // Here </comments> comes while commentList is still open, which is an XML error. Both comments
  // were complete by then, so both are kept, and the failure becomes a warning that names the part
  // instead of ending the read.
  const std::vector<core::DrawingComment> cut =
      notes_of({{"xl/worksheets/_rels/sheet1.bin.rels", sheet_rels("../comments1.xml")},
                {"xl/comments1.xml", rich + "</comments>"}});
  clear_log_sink();
  ASSERT_EQ(cut.size(), 2u);
  ASSERT_EQ(sink->records().size(), 1u);
  EXPECT_EQ(sink->records()[0].message.rfind("XML error in comments part xl/comments1.xml: ", 0), 0u)
      << sink->records()[0].message;
}

}  // namespace
}  // namespace tabvell::xlsb
