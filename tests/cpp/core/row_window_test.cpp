#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/row_window.h"
#include "core/sheet_view.h"
#include "print.h"
#include "worksheet_test_access.h"

namespace tabvell::core {
namespace {

CellRange range(const char* a1) { return parse_range_address(a1).value(); }

// A row as text: "r: col=value[s<style>][m<rows>x<cols>|m-][h][f] ..." with
// the facts a writer would read.
std::vector<std::string> read_all(const Worksheet& ws, std::uint64_t first, std::uint64_t last,
                                  RowWindowOptions options) {
  std::vector<std::string> out;
  RowWindow window(ws, first, last, options);
  while (window.next()) {
    std::string line;
    line += std::to_string(window.row());
    line += ':';
    for (const WindowCell& c : window.cells()) {
      line += ' ';
      line += std::to_string(c.col);
      line += '=';
      append_cell_value_text(line, *c.value);
      if (!c.stored) line += '~';
      if (c.style != 0) {
        line += 's';
        line += std::to_string(c.style);
      }
      if (c.merge.span) {
        line += 'm';
        line += std::to_string(c.merge.span->rows);
        line += 'x';
        line += std::to_string(c.merge.span->cols);
      }
      if (c.merge.secondary) line += "m-";
      if (c.hyperlink) line += 'h';
      if (c.formula) line += 'f';
    }
    out.push_back(std::move(line));
  }
  return out;
}

using Lines = std::vector<std::string>;

TEST(RowWindowTest, ReportsStoredCellsAndAskedForSourcesInOrder) {
  Worksheet ws = worksheet_new("S");
  ASSERT_TRUE(ws.set_cell_value(1, 3, CellValue::number(1.5)));
  ASSERT_TRUE(ws.set_cell_value(1, 1, text_from_str("a")));
  Style bold;
  bold.font.bold = true;
  ASSERT_TRUE(ws.set_cell_style(2, 0, bold));  // a style and no value
  ASSERT_TRUE(ws.merge_cells(range("B4:C5")));
  ASSERT_TRUE(ws.set_hyperlink("E2", Hyperlink{"https://x.example", std::nullopt, std::nullopt, std::nullopt}));
  ASSERT_TRUE(ws.set_cell_formula(5, 0, "=1+1", CellValue::number(2)));
  ASSERT_TRUE(ws.set_cell_value(300, 2, CellValue::boolean(true)));  // another row page

  // Plain reading: stored cells with a value only.
  EXPECT_EQ(read_all(ws, 0, 1000, {}), (Lines{"1: 1=a 3=1.5", "5: 0=2", "300: 2=TRUE"}));
  // Cells holding only a style count when asked for.
  EXPECT_EQ(read_all(ws, 0, 3, {.styled_cells = true}), (Lines{"1: 1=a 3=1.5", "2: 0=s1"}));
  // Every source: positions without a stored cell are reported with their facts.
  EXPECT_EQ(read_all(ws, 0, 6, {.merges = true, .hyperlinks = true, .formulas = true}),
            (Lines{"1: 1=a 3=1.5 4=~h", "3: 1=~m2x2 2=~m-", "4: 1=~m- 2=~m-", "5: 0=2f"}));
  // A window inside the sheet.
  EXPECT_EQ(read_all(ws, 4, 299, {.merges = true}), (Lines{"4: 1=~m- 2=~m-", "5: 0=2"}));
  EXPECT_EQ(read_all(ws, 7, 299, {.merges = true}), Lines{});
}

TEST(RowWindowTest, SourcesBelowTheLastUsedRowAreLeftOut) {
  Worksheet ws = worksheet_new("S");
  ASSERT_TRUE(ws.set_cell_value(1, 0, CellValue::number(1)));
  ASSERT_TRUE(ws.merge_cells(range("A1:B1")));
  ASSERT_TRUE(ws.merge_cells(range("A10:B11")));  // below every used row
  const RowWindowOptions merges{.merges = true};
  EXPECT_EQ(read_all(ws, 0, 100, merges), (Lines{"0: 0=~m1x2 1=~m-", "1: 0=1"}));
  // A stored cell below the window keeps the window's own rows in use.
  ASSERT_TRUE(ws.set_cell_value(50, 0, CellValue::number(2)));
  EXPECT_EQ(read_all(ws, 9, 10, merges), (Lines{"9: 0=~m2x2 1=~m-", "10: 0=~m- 1=~m-"}));
  // The window's end past the sheet is cut at the sheet's last row.
  EXPECT_EQ(read_all(ws, 50, std::uint64_t{1} << 40, merges), (Lines{"50: 0=2"}));
}

TEST(RowWindowTest, SpilledCellsReadAsTheirElements) {
  Worksheet ws = worksheet_new("S");
  ASSERT_TRUE(ws.set_cell_formula(0, 0, "=SEQUENCE(2)", CellValue()));
  ASSERT_TRUE(ws.store_formula_result(0, 0, ArrayRows{{CellValue::number(7)}, {text_from_str("t")}}));
  EXPECT_EQ(read_all(ws, 0, 5, {.formulas = true}), (Lines{"0: 0=7f", "1: 0=t"}));
}

TEST(RowWindowTest, ShownValuesReadInPlaceOfTheStoredOnes) {
  // What a save shows of form controls: over a stored cell (its style and
  // stored value kept, a spilled element replaced), where nothing is stored
  // (in column order, in a row of its own, below the last stored row).
  Worksheet ws = worksheet_new("S");
  Style bold;
  bold.font.bold = true;
  ASSERT_TRUE(ws.set_cell_value(1, 1, text_from_str("a")));
  ASSERT_TRUE(ws.set_cell_style(1, 1, bold));
  ASSERT_TRUE(ws.set_cell_value(1, 3, CellValue::number(3)));
  ASSERT_TRUE(ws.set_cell_formula(5, 0, "=SEQUENCE(2)", CellValue()));
  ASSERT_TRUE(ws.store_formula_result(5, 0, ArrayRows{{CellValue::number(7)}, {CellValue::number(8)}}));
  const std::vector<PositionedValue> shown = {{1, 1, CellValue::boolean(true)}, {1, 2, CellValue::number(2)},
                                              {3, 0, CellValue::number(4)},     {6, 0, CellValue::number(5)},
                                              {9, 4, CellValue::boolean(false)}};
  RowWindowOptions options{.styled_cells = true, .formulas = true};
  options.shown_values = shown;
  EXPECT_EQ(read_all(ws, 0, 100, options),
            (Lines{"1: 1=TRUEs1 2=2~ 3=3", "3: 0=4~", "5: 0=7f", "6: 0=5", "9: 4=FALSE~"}));
  // A window sees the values of its own rows only.
  EXPECT_EQ(read_all(ws, 2, 8, options), (Lines{"3: 0=4~", "5: 0=7f", "6: 0=5"}));
  RowWindow window(ws, 1, 1, options);
  ASSERT_TRUE(window.next());
  EXPECT_EQ(window.cells()[0].stored_value->kind(), CellValueKind::Text);
  EXPECT_EQ(window.cells()[1].stored_value, nullptr);
}

TEST(RowWindowTest, MergeFactsOfOverlappingRegionsTakeTheFirstAdded) {
  Worksheet ws = worksheet_new("S");
  WorksheetTestAccess::add_merged_region(ws, range("B2:C3"));
  WorksheetTestAccess::add_merged_region(ws, range("B2:D5"));  // files may hold overlapping regions
  WorksheetTestAccess::add_merged_region(ws, range("D4:C2"));  // and swapped corners
  const MergeFacts origin = merge_facts_at(ws, 1, 1);
  EXPECT_EQ(origin.span, (MergeSpan{2, 2}));
  EXPECT_FALSE(origin.secondary);  // the other regions starting at B2 do not count
  EXPECT_TRUE(merge_facts_at(ws, 1, 2).secondary);
  EXPECT_EQ(merge_facts_at(ws, 1, 2).span, (MergeSpan{3, 2}));  // C2 starts the swapped one
  EXPECT_FALSE(merge_facts_at(ws, 9, 9).span || merge_facts_at(ws, 9, 9).secondary);
  // Merged regions alone make no used range: reading reports nothing.
  EXPECT_EQ(last_used_row(ws), 0u);
  EXPECT_EQ(read_all(ws, 1, 1, {.merges = true}), Lines{});
  ASSERT_TRUE(ws.set_cell_value(5, 5, CellValue::number(1)));
  EXPECT_EQ(read_all(ws, 1, 1, {.merges = true}), (Lines{"1: 1=~m2x2 2=~m3x2m- 3=~m-"}));
}

}  // namespace
}  // namespace tabvell::core
