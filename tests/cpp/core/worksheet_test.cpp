#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "core/calculation_image.h"
#include "core/worksheet.h"
#include "print.h"
#include "worksheet_test_access.h"

namespace tabvell::core {
namespace {

CellValue num(double x) { return CellValue::number(x); }

// Sets a value by A1 text, as the Python layer and the readers do.
Result<void, CoreError> set_at(Worksheet& ws, std::string_view a1, CellValue v) {
  TABVELL_TRY(a, parse_cell_address(a1));
  return ws.set_cell_value(a.row, a.col, std::move(v));
}

CellValue get_at(const Worksheet& ws, std::string_view a1) {
  auto a = parse_cell_address(a1).value();
  return ws.get_cell(a.row, a.col);
}

ArrayRows grid(std::initializer_list<std::initializer_list<double>> rows) {
  ArrayRows out;
  for (const auto& r : rows) {
    out.emplace_back();
    for (double x : r) out.back().push_back(num(x));
  }
  return out;
}

TEST(WorksheetTest, SetAndReadByA1AndPosition) {
  Worksheet ws = worksheet_new("Data");
  EXPECT_EQ(ws.name, "Data");
  ASSERT_TRUE(set_at(ws, "B3", num(2.5)));
  ASSERT_TRUE(set_at(ws, "$xfd$1048576", CellValue::boolean(true)));
  ASSERT_TRUE(ws.set_cell_text(0, 0, "h\xC3\xA9"));
  EXPECT_EQ(ws.get_cell(2, 1), num(2.5));
  EXPECT_EQ(get_at(ws, "XFD1048576"), CellValue::boolean(true));
  EXPECT_EQ(get_at(ws, "a1").text_view(), "h\xC3\xA9");
  EXPECT_TRUE(ws.get_cell(5, 5).is_empty());
  EXPECT_EQ(ws.cell_count(), 3u);
  EXPECT_EQ(range_to_a1(*ws.used_range()), "A1:XFD1048576");
  EXPECT_EQ(ws.sorted_cell_keys(), (std::vector<CellPosition>{{0, 0}, {2, 1}, {1048575, 16383}}));

  EXPECT_EQ(set_at(ws, "XFE1", num(1)).error(), CoreError::ColumnOutOfBounds(16384, 16383));
  EXPECT_EQ(set_at(ws, "A0", num(1)).error().display(),
            "Invalid cell address: row number must be >= 1 in 'A0'");
}

TEST(WorksheetTest, BoundsAreCheckedOnTheFullPosition) {
  Worksheet ws("S");
  struct Case {
    std::uint64_t row, col;
    CoreError error;
  } cases[] = {
      {1048576, 0, CoreError::RowOutOfBounds(1048576, 1048575)},
      {0, 16384, CoreError::ColumnOutOfBounds(16384, 16383)},
      {1048576, 16384, CoreError::RowOutOfBounds(1048576, 1048575)},  // the row error wins
      // Positions that a 32- or 16-bit narrowing would wrap onto A1.
      {4294967296ull, 0, CoreError::RowOutOfBounds(4294967296ull, 1048575)},
      {0, 65536, CoreError::ColumnOutOfBounds(65536, 16383)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ws.set_cell_value(c.row, c.col, num(1)).error(), c.error);
    EXPECT_EQ(ws.set_cell_text(c.row, c.col, "x").error(), c.error);
    EXPECT_EQ(ws.set_cell_style(c.row, c.col, Style{}).error(), c.error);
    EXPECT_EQ(ws.set_cell_formula(c.row, c.col, "=1", CellValue()).error(), c.error);
    EXPECT_TRUE(ws.get_cell(c.row, c.col).is_empty());
  }
  EXPECT_EQ(ws.cell_count(), 0u);
  EXPECT_EQ(ws.value_generation(), 0u);
  EXPECT_TRUE(ws.changed_ranges().empty());
  EXPECT_EQ(ws.cells().style_pool().size(), 1u);
}

TEST(WorksheetTest, StylesArePooledPerSheet) {
  Worksheet ws("S");
  Style bold;
  bold.font.bold = true;
  Style red;
  red.fill = FillStyle::solid(Color::rgb(255, 0, 0));
  ASSERT_TRUE(ws.set_cell_style(0, 0, bold));
  ASSERT_TRUE(ws.set_cell_style(0, 1, red));
  ASSERT_TRUE(ws.set_cell_style(5, 5, bold));  // creates an empty styled cell
  ASSERT_TRUE(ws.set_cell_style(6, 6, Style{}));
  EXPECT_EQ(ws.cells().style_pool().size(), 3u);
  EXPECT_EQ(ws.cell_entry_at(0, 0)->style, 1u);
  EXPECT_EQ(ws.cell_entry_at(5, 5)->style, 1u);
  EXPECT_EQ(ws.cell_entry_at(0, 1)->style, 2u);
  EXPECT_TRUE(ws.cell_style_at(0, 0)->font.bold);
  // Style index 0 (the default) and absent cells answer none.
  EXPECT_EQ(ws.cell_style_at(6, 6), nullptr);
  EXPECT_EQ(ws.cell_style_at(7, 7), nullptr);
  EXPECT_EQ(*ws.cell_style_at_address("B1"), ws.cell_style_at(0, 1));
  EXPECT_EQ(ws.cell_style_at_address("B").error().kind(), CoreError::Kind::InvalidAddress);
  // Styling moves no counter and records nothing; a value keeps the style.
  EXPECT_EQ(ws.value_generation(), 0u);
  ASSERT_TRUE(ws.set_cell_value(5, 5, num(3)));
  EXPECT_EQ(ws.cell_entry_at(5, 5)->style, 1u);
  // Cells that only carry a style are left out of the non-empty row keys.
  EXPECT_EQ(ws.sorted_cell_keys_in_rows(0, 5), (std::vector<CellPosition>{{5, 5}}));
  EXPECT_EQ(ws.sorted_cell_keys_in_rows(6, 1u << 30), (std::vector<CellPosition>{}));
}

TEST(WorksheetTest, FormulasAreStoredWithTheirText) {
  Worksheet ws("S");
  ASSERT_TRUE(ws.set_cell_formula(0, 0, "SUM(B1:B3)", num(6)));
  ASSERT_TRUE(ws.set_cell_formula(1, 0, "=1+1", CellValue()));
  ASSERT_TRUE(ws.set_cell_formula(2, 0, "{=A1:A2*2}", CellValue()));
  ASSERT_TRUE(ws.set_cell_formula(3, 0, "", CellValue()));
  ASSERT_TRUE(ws.set_formula_at_address("c5", "B1"));
  EXPECT_EQ(ws.formula_text_at(0, 0), "=SUM(B1:B3)");
  EXPECT_EQ(ws.formula_text_at(1, 0), "=1+1");
  EXPECT_EQ(ws.formula_text_at(2, 0), "{=A1:A2*2}");
  EXPECT_EQ(ws.formula_text_at(3, 0), "");
  EXPECT_EQ(ws.formula_text_at(4, 2), "=B1");
  EXPECT_EQ(ws.formula_text_at(9, 9), std::nullopt);
  EXPECT_EQ(ws.set_formula_at_address("1A", "=1").error().kind(), CoreError::Kind::InvalidAddress);
  EXPECT_EQ(ws.formula_count(), 5u);
  EXPECT_EQ(ws.get_cell(0, 0), num(6));

  // Formulas without a cell still count and widen the used range.
  EXPECT_EQ(ws.cell_count(), 5u);
  EXPECT_EQ(range_to_a1(*ws.used_range()), "A1:C5");
  std::size_t walked = 0;
  ws.formula_cells_iter([&](std::uint32_t, std::uint16_t, const Formula& f) { walked += !f.text.empty(); });
  EXPECT_EQ(walked, 4u);

  // The value read for a formula cell with no stored cell.
  EXPECT_EQ(ws.calculated_value_at(1, 0), CellValue());
  EXPECT_EQ(ws.calculated_value_at(9, 9), std::nullopt);
  EXPECT_TRUE(ws.evaluation_value_at(1, 0).is_empty());

  EXPECT_EQ(ws.set_formula_result(7, 7, num(1)).error().display(),
            "Invalid cell address: Cell at (7, 7) is not a formula");
  EXPECT_EQ(ws.set_formula_result(4294967296ull, 7, num(1)).error().display(),
            "Invalid cell address: Cell at (4294967296, 7) is not a formula");
  ASSERT_TRUE(ws.set_formula_result(1, 0, num(2)));
  EXPECT_EQ(ws.calculated_value_at(1, 0), num(2));

  ASSERT_NE(ws.cells().formulas_in_order(), nullptr);
  EXPECT_TRUE(ws.remove_formula(1, 0));
  EXPECT_FALSE(ws.remove_formula(1, 0));
  EXPECT_EQ(ws.get_cell(1, 0), num(2));  // the value stays with the caller
  EXPECT_EQ(ws.cells().formulas_in_order(), nullptr);  // an entry it listed is gone
}

// A row stored in bulk with its formulas ends as the same row stored cell by
// cell with set_cell_value and set_cell_formula would: over an empty row,
// over a row with formulas and a spill, with and without cached values.
TEST(WorksheetTest, RowsStoredInBulkWithFormulasMatchCellByCell) {
  auto fill = [](Worksheet& ws) {
    ASSERT_TRUE(ws.set_cell_formula(1, 1, "=SEQUENCE(2)", num(1)));
    ASSERT_TRUE(ws.store_formula_result(1, 1, grid({{1}, {2}})));
    ASSERT_TRUE(ws.set_cell_formula(1, 3, "=7", num(7)));
  };
  auto describe = [](const Worksheet& ws) {
    std::string out;
    for (std::uint32_t r = 0; r < 4; ++r) {
      for (std::uint16_t c = 0; c < 5; ++c) {
        const auto text = ws.formula_text_at(r, c);
        out += cell_value_to_text(ws.get_cell(r, c)) + "|" + (text ? std::string(*text) : "-") + "|" +
               std::to_string(ws.cells().style_index_at(r, c)) + " ";
      }
      out += "\n";
    }
    return out + std::to_string(ws.cells().spills().size()) + " " + std::to_string(ws.formula_count());
  };
  for (const std::uint32_t row : {0u, 1u}) {
    SCOPED_TRACE(row);
    Worksheet bulk("B"), single("S");
    fill(bulk);
    fill(single);
    std::vector<ColumnCell> cells = {{0, 0, num(1)}, {1, 0, num(3)}, {2, 2, CellValue()}, {3, 0, CellValue()}, {4, 0, num(5)}};
    std::vector<RowFormula> formulas = {{1, "A1*3"}, {3, "=NA()"}, {4, "{=B1}"}};
    const auto before = bulk.formula_generation();
    ASSERT_TRUE(bulk.set_row_cells(row, cells, false, formulas));
    EXPECT_GT(bulk.formula_generation(), before);
    ASSERT_TRUE(single.set_cell_value(row, 0, num(1)));
    ASSERT_TRUE(single.set_cell_formula(row, 1, "A1*3", num(3)));
    (void)single.set_cell_style_index(row, 2, 2);
    ASSERT_TRUE(single.set_cell_formula(row, 3, "=NA()", CellValue()));
    ASSERT_TRUE(single.set_cell_formula(row, 4, "{=B1}", num(5)));
    EXPECT_EQ(describe(bulk), describe(single));
  }
}

TEST(WorksheetTest, ChangeTrackingForTheCalculationEngine) {
  Worksheet ws("S");
  using Gen = std::pair<std::uint64_t, std::uint64_t>;
  auto counters = [&] { return Gen{ws.value_generation(), ws.formula_generation()}; };
  const CellRange a1 = cell_range(0, 0, 0, 0), b2 = cell_range(1, 1, 1, 1);

  ASSERT_TRUE(ws.set_cell_value(0, 0, num(1)));
  ASSERT_TRUE(ws.set_cell_value(0, 0, num(2)));  // a cell written twice records twice
  EXPECT_EQ(counters(), (Gen{2, 0}));
  EXPECT_EQ(ws.changed_ranges(), (std::vector<CellRange>{a1, a1}));

  ASSERT_TRUE(ws.set_cell_formula(1, 1, "=A1*2", CellValue()));  // no rectangle
  EXPECT_EQ(counters(), (Gen{3, 1}));
  EXPECT_EQ(ws.changed_ranges().size(), 2u);

  ASSERT_TRUE(ws.set_formula_result(1, 1, num(4)));  // one rectangle, values only
  EXPECT_EQ(counters(), (Gen{4, 1}));
  EXPECT_EQ(ws.changed_ranges().back(), b2);

  // A spill writes every cell it covers: one rectangle, values only.
  ASSERT_TRUE(ws.store_formula_result(1, 1, grid({{1, 2}, {3, 4}})));
  EXPECT_EQ(counters(), (Gen{5, 1}));
  EXPECT_EQ(ws.changed_ranges().size(), 4u);
  EXPECT_EQ(ws.changed_ranges().back(), cell_range(1, 1, 2, 2));
  // Cleared, its cells are written again; where no spill is, nothing.
  ws.clear_spill_at(1, 1);
  ws.clear_spill_at(9, 9);
  EXPECT_EQ(counters(), (Gen{6, 1}));
  EXPECT_EQ(ws.changed_ranges().size(), 5u);
  EXPECT_EQ(ws.changed_ranges().back(), cell_range(1, 1, 2, 2));
  ASSERT_TRUE(ws.store_formula_result(1, 1, grid({{1, 2}, {3, 4}})));
  EXPECT_EQ(counters(), (Gen{7, 1}));

  ASSERT_TRUE(ws.set_cell_style(0, 0, Style{}));
  EXPECT_EQ(counters(), (Gen{7, 1}));

  // A number over a formula cell removes the formula and its spill.
  ASSERT_TRUE(ws.set_cell_value(1, 1, num(9)));
  EXPECT_EQ(counters(), (Gen{8, 2}));
  EXPECT_EQ(ws.changed_ranges().back(), b2);
  EXPECT_FALSE(ws.has_formula_at(1, 1));
  EXPECT_FALSE(ws.is_spill_source(1, 1));
  EXPECT_FALSE(ws.is_spill_target(2, 2));
  EXPECT_EQ(ws.cell_count(), 2u);

  // A failed write moves nothing.
  EXPECT_FALSE(ws.set_cell_value(kMaxRow + 1, 0, num(1)));
  EXPECT_FALSE(ws.set_formula_result(0, 0, num(1)));
  EXPECT_EQ(counters(), (Gen{8, 2}));

  ws.clear_changed_ranges(WorksheetTestAccess::calculation_key());
  EXPECT_TRUE(ws.changed_ranges().empty());
  EXPECT_EQ(counters(), (Gen{8, 2}));  // the counters never go back
}

TEST(WorksheetTest, ChangedRectanglesCoverExactlyTheWrittenCells) {
  // Row-order and column-order blocks merge into one rectangle each.
  Worksheet ws("S");
  for (std::uint32_t r = 10; r < 13; ++r) {
    for (std::uint16_t c = 2; c < 6; ++c) ASSERT_TRUE(ws.set_cell_value(r, c, num(1)));
  }
  for (std::uint32_t r = 0; r < 5; ++r) ASSERT_TRUE(ws.set_cell_text(r, 9, "t"));
  EXPECT_EQ(ws.changed_ranges(), (std::vector<CellRange>{cell_range(10, 2, 12, 5), cell_range(0, 9, 4, 9)}));

  // Rows stored in parts, as a reader stores a row's values and then its
  // formula cells: still one rectangle, whether cell by cell or in row
  // batches; a row of another span starts a rectangle of its own.
  Worksheet parts("P");
  for (std::uint32_t r = 0; r < 4; ++r) {
    std::vector<ColumnCell> values = {{0, 0, num(1)}};
    std::vector<ColumnCell> results = {{1, 0, num(2)}};
    std::vector<RowFormula> formulas = {{1, "=A" + std::to_string(r + 1) + "*2"}};
    ASSERT_TRUE(parts.set_row_cells(r, values));
    ASSERT_TRUE(parts.set_row_cells(r, results, false, formulas));
  }
  std::vector<ColumnCell> alone = {{0, 0, num(1)}};
  ASSERT_TRUE(parts.set_row_cells(4, alone));
  for (std::uint32_t r = 6; r < 8; ++r) {
    ASSERT_TRUE(parts.set_cell_value(r, 0, num(1)));
    ASSERT_TRUE(parts.set_cell_value(r, 1, num(1)));
  }
  EXPECT_EQ(parts.changed_ranges(),
            (std::vector<CellRange>{cell_range(0, 0, 3, 1), cell_range(4, 0, 4, 0), cell_range(6, 0, 7, 1)}));

  // Parts with columns between them (values in A:C, formula cells in E:F,
  // a note in H): a rectangle per part, not per part and row; the columns
  // between are left out.
  Worksheet gaps("G");
  for (std::uint32_t r = 0; r < 50; ++r) {
    std::vector<ColumnCell> values = {{0, 0, num(1)}, {1, 0, num(2)}, {2, 0, num(3)}};
    std::vector<ColumnCell> results = {{4, 0, num(2)}, {5, 0, num(2)}};
    std::vector<RowFormula> formulas = {{4, "=A1"}, {5, "=B1"}};
    std::vector<ColumnCell> note = {{7, 0, num(4)}};
    ASSERT_TRUE(gaps.set_row_cells(r, values));
    ASSERT_TRUE(gaps.set_row_cells(r, results, false, formulas));
    if (r >= 10) {
      ASSERT_TRUE(gaps.set_row_cells(r, note));
    }
  }
  EXPECT_EQ(gaps.changed_ranges(), (std::vector<CellRange>{cell_range(0, 0, 49, 2), cell_range(0, 4, 49, 5),
                                                            cell_range(10, 7, 49, 7)}));

  // Whatever the order, the rectangles hold every written cell and nothing
  // else, so "does a rectangle meet this range" answers as for single cells.
  std::uint64_t seed = 12345;
  auto next = [&] { return (seed = seed * 6364136223846793005ull + 1442695040888963407ull) >> 33; };
  for (int round = 0; round < 200; ++round) {
    Worksheet w("R");
    bool written[6][6] = {};
    const int writes = 1 + static_cast<int>(next() % 40);
    for (int i = 0; i < writes; ++i) {
      std::uint32_t r;
      std::uint16_t c;
      if (next() % 3 == 0) {  // mostly sequential runs, some jumps
        r = static_cast<std::uint32_t>(next() % 6);
        c = static_cast<std::uint16_t>(next() % 6);
      } else {
        r = static_cast<std::uint32_t>(i / 6 % 6);
        c = static_cast<std::uint16_t>(i % 6);
      }
      if (next() % 4 == 0) {
        // A row's part: a few cells from here, as readers store them.
        const auto last = static_cast<std::uint16_t>(std::min<std::uint64_t>(5, c + next() % 3));
        std::vector<ColumnCell> part;
        for (std::uint16_t k = c; k <= last; ++k) {
          part.push_back({k, 0, num(i)});
          written[r][k] = true;
        }
        ASSERT_TRUE(w.set_row_cells(r, part));
        continue;
      }
      ASSERT_TRUE(w.set_cell_value(r, c, num(i)));
      written[r][c] = true;
    }
    bool covered[6][6] = {};
    for (const CellRange& cr : w.changed_ranges()) {
      for (std::uint32_t r = cr.start.row; r <= cr.end.row; ++r) {
        for (std::uint32_t c = cr.start.col; c <= cr.end.col; ++c) {
          ASSERT_TRUE(written[r][c]) << "round " << round;
          covered[r][c] = true;
        }
      }
    }
    for (int r = 0; r < 6; ++r) {
      for (int c = 0; c < 6; ++c) ASSERT_EQ(covered[r][c], written[r][c]) << "round " << round;
    }
  }
}

TEST(WorksheetTest, ArrayResultsSpillAndReadAsElements) {
  Worksheet ws("S");
  ASSERT_TRUE(set_at(ws, "Z1", num(0)));
  ASSERT_TRUE(ws.set_formula_at_address("B2", "=SEQUENCE(3,2)"));
  ASSERT_TRUE(ws.store_formula_result(1, 1, grid({{1, 2}, {3, 4}, {5, 6}})));

  EXPECT_EQ(ws.spill_range_at(1, 1), (SpillRange{3, 2}));
  EXPECT_TRUE(ws.is_spill_source(1, 1));
  EXPECT_FALSE(ws.is_spill_target(1, 1));
  for (const char* a1 : {"B3", "B4", "C2", "C3", "C4"}) {
    auto a = parse_cell_address(a1).value();
    EXPECT_TRUE(ws.is_spill_target(a.row, a.col)) << a1;
    EXPECT_EQ(ws.get_spill_source(a.row, a.col), (CellPosition{1, 1})) << a1;
  }
  EXPECT_EQ(ws.cell_entry_at(3, 2)->value, CellValue::spill_target(1, 1, 2, 1));
  // Reads resolve the element; the source holds element (0, 0) itself.
  EXPECT_EQ(get_at(ws, "B2"), num(1));
  EXPECT_EQ(get_at(ws, "C2"), num(2));
  EXPECT_EQ(get_at(ws, "B4"), num(5));
  EXPECT_EQ(get_at(ws, "C4"), num(6));
  EXPECT_EQ(ws.evaluation_value_at(2, 2), num(4));
  EXPECT_EQ(ws.calculated_value_at(2, 1), num(3));
  EXPECT_EQ(ws.get_spill_source(1, 1), std::nullopt);
  EXPECT_EQ(ws.formula_at(1, 1)->array_result->size(), 3u);

  // Recalculated to 2 x 2 after the engine clears the old spill: nothing is
  // left behind in row 4.
  ws.clear_spill_at(1, 1);
  ASSERT_TRUE(ws.store_formula_result(1, 1, grid({{7, 8}, {9, 10}})));
  EXPECT_FALSE(ws.cell_entry_at(3, 1));
  EXPECT_FALSE(ws.cell_entry_at(3, 2));
  EXPECT_EQ(get_at(ws, "C3"), num(10));
  EXPECT_EQ(ws.cell_count(), 5u);

  // A single result drops the array: the old targets now dangle and read
  // as Empty (the engine clears the spill first; this shows why).
  ASSERT_TRUE(ws.set_formula_result(1, 1, num(1)));
  EXPECT_FALSE(ws.formula_at(1, 1)->array_result);
  EXPECT_TRUE(get_at(ws, "C3").is_empty());
  EXPECT_EQ(ws.calculated_value_at(2, 2), std::nullopt);
  EXPECT_TRUE(ws.is_spill_target(2, 2));

  // A 1 x 1 array is stored as a single value.
  ws.clear_spill_at(1, 1);
  ASSERT_TRUE(ws.store_formula_result(1, 1, grid({{42}})));
  EXPECT_FALSE(ws.is_spill_source(1, 1));
  EXPECT_FALSE(ws.formula_at(1, 1)->array_result);
  EXPECT_EQ(get_at(ws, "B2"), num(42));
  EXPECT_EQ(ws.cell_count(), 2u);
}

TEST(WorksheetTest, RaggedRowsAndRemovedSources) {
  Worksheet ws("S");
  ASSERT_TRUE(ws.set_cell_formula(0, 0, "=X()", CellValue()));
  ArrayRows rows;
  rows.push_back({num(1), num(2), num(3)});
  rows.push_back({num(4)});
  ASSERT_TRUE(ws.store_formula_result(0, 0, std::move(rows)));
  EXPECT_EQ(ws.spill_range_at(0, 0), (SpillRange{2, 3}));
  EXPECT_TRUE(ws.is_spill_target(1, 2));
  EXPECT_TRUE(ws.get_cell(1, 2).is_empty());  // beyond the short row
  EXPECT_EQ(ws.calculated_value_at(1, 2), std::nullopt);
  EXPECT_EQ(ws.get_cell(1, 0), num(4));

  // A value written straight into a spilled cell replaces the target only.
  ASSERT_TRUE(ws.set_cell_value(0, 1, text_from_str("mine")));
  EXPECT_TRUE(ws.is_spill_source(0, 0));
  // Removing the source's formula clears its spill but keeps that value.
  EXPECT_TRUE(ws.remove_formula(0, 0));
  EXPECT_EQ(ws.get_cell(0, 1).text_view(), "mine");
  EXPECT_FALSE(ws.is_spill_target(1, 0));
  EXPECT_EQ(ws.cell_count(), 2u);
}

TEST(WorksheetTest, FailedArrayResults) {
  Worksheet ws("S");
  EXPECT_EQ(ws.store_formula_result(0, 0, grid({{1, 2}})).error().display(),
            "Invalid cell address: Cell at (0, 0) is not a formula");
  ASSERT_TRUE(ws.set_cell_formula(0, 0, "=A()", CellValue()));
  EXPECT_EQ(ws.store_formula_result(0, 0, {}).error(), CoreError::Other("Empty array result"));
  ArrayRows empty_first(2);
  EXPECT_EQ(ws.store_formula_result(0, 0, std::move(empty_first)).error(), CoreError::Other("Empty array result"));
  EXPECT_EQ(ws.value_generation(), 1u);

  ASSERT_TRUE(ws.set_cell_value(1, 1, num(5)));
  const auto gen = ws.value_generation();
  EXPECT_EQ(ws.store_formula_result(0, 0, grid({{1, 2}, {3, 4}})).error(),
            CoreError::Other("Cannot spill: blocked by existing data"));
  EXPECT_EQ(ws.get_cell(0, 0), CellValue::error(CellError::Spill));
  EXPECT_EQ(ws.get_cell(1, 1), num(5));
  EXPECT_FALSE(ws.is_spill_source(0, 0));
  EXPECT_FALSE(ws.is_spill_target(0, 1));
  EXPECT_EQ(ws.value_generation(), gen + 1);  // the #SPILL! result is a write
}

TEST(WorksheetTest, FormulaResultsStoredByTheEngineAreNoEdits) {
  Worksheet ws("S");
  for (std::uint32_t r = 0; r < 600; ++r) ASSERT_TRUE(ws.set_cell_formula(r, 2, "=1", CellValue()));
  ws.clear_changed_ranges(WorksheetTestAccess::calculation_key());
  const auto gen = ws.value_generation();
  std::vector<PositionedValue> results;
  for (std::uint32_t r = 0; r < 600; ++r) results.push_back({r, 2, r % 3 ? num(r) : CellValue()});
  const TaskRunner serial = [](std::size_t n, const std::function<void(std::size_t)>& task) {
    for (std::size_t i = 0; i < n; ++i) task(i);
  };
  ws.store_formula_results(results, serial, WorksheetTestAccess::calculation_key());
  EXPECT_EQ(ws.get_cell(4, 2), num(4));
  EXPECT_FALSE(ws.cells().has_cell(3, 2));  // an Empty result stores nothing
  EXPECT_TRUE(ws.has_formula_at(3, 2));
  EXPECT_EQ(ws.value_generation(), gen + 1);
  EXPECT_TRUE(ws.changed_ranges().empty());
  // In place: only where a value is stored.
  CellValue* held = ws.formula_result_to_replace(4, 2, WorksheetTestAccess::calculation_key());
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(ws.formula_result_to_replace(3, 2, WorksheetTestAccess::calculation_key()), nullptr);
  *held = num(-4);
  EXPECT_EQ(ws.get_cell(4, 2), num(-4));
  ws.note_formula_results_replaced(WorksheetTestAccess::calculation_key());
  EXPECT_EQ(ws.value_generation(), gen + 2);
  EXPECT_TRUE(ws.changed_ranges().empty());
}

TEST(WorksheetTest, SpillsNeverDestroyData) {
  // A formula whose cell holds nothing blocks the area.
  Worksheet ws("S");
  ASSERT_TRUE(ws.set_cell_formula(0, 0, "=SEQUENCE(3)", CellValue()));
  ASSERT_TRUE(ws.set_cell_formula(2, 0, "=NOW()", CellValue()));
  EXPECT_FALSE(ws.store_formula_result(0, 0, grid({{1}, {2}, {3}})));
  EXPECT_EQ(ws.formula_text_at(2, 0), "=NOW()");
  EXPECT_EQ(ws.get_cell(0, 0), CellValue::error(CellError::Spill));

  // Spilled cells keep the style their position had, and keep it after the
  // spill is cleared.
  Style bold;
  bold.font.bold = true;
  ASSERT_TRUE(ws.set_cell_style(1, 5, bold));
  ASSERT_TRUE(ws.set_cell_formula(0, 5, "=SEQUENCE(2)", CellValue()));
  ASSERT_TRUE(ws.store_formula_result(0, 5, grid({{1}, {2}})));
  EXPECT_EQ(ws.cell_entry_at(1, 5)->style, 1u);
  EXPECT_EQ(ws.get_cell(1, 5), num(2));
  ws.clear_spill_at(0, 5);
  ASSERT_TRUE(ws.cell_entry_at(1, 5));
  EXPECT_TRUE(ws.cell_entry_at(1, 5)->value.is_empty());
  EXPECT_TRUE(ws.cell_style_at(1, 5)->font.bold);

  // Results larger than the sheet or than 16,777,216 cells are #SPILL!, with
  // nothing stored past the sheet's edge.
  ASSERT_TRUE(ws.set_cell_formula(kMaxRow, 10, "=SEQUENCE(2)", CellValue()));
  EXPECT_EQ(ws.store_formula_result(kMaxRow, 10, grid({{1}, {2}})).error(),
            CoreError::Other("Cannot spill: blocked by existing data"));
  EXPECT_EQ(ws.get_cell(kMaxRow, 10), CellValue::error(CellError::Spill));
  ASSERT_TRUE(ws.set_cell_formula(0, kMaxColumn, "=SEQUENCE(1,2)", CellValue()));
  EXPECT_FALSE(ws.store_formula_result(0, kMaxColumn, grid({{1, 2}})));

  ASSERT_TRUE(ws.set_cell_formula(100, 100, "=BIG()", CellValue()));
  ArrayRows big(4097);  // 4,097 x 4,096 = 16,781,312 cells, within the sheet
  big[0].resize(4096);
  EXPECT_EQ(ws.store_formula_result(100, 100, std::move(big)).error(),
            CoreError::Other("Cannot spill: blocked by existing data"));
  EXPECT_EQ(ws.get_cell(100, 100), CellValue::error(CellError::Spill));
  EXPECT_FALSE(ws.is_spill_source(100, 100));
}

TEST(WorksheetTest, CalculationImages) {
  Worksheet ws("S");
  CalculationImage img;
  img.source = "https://example.com/a.png";
  img.alt_text = "a";
  img.sizing = ImageSizing::Custom;
  img.width = 10;
  std::thread t1([&] { ws.store_calculation_image(0, 0, img); });
  std::thread t2([&] { ws.store_calculation_image(1, 0, img); });
  t1.join();
  t2.join();
  ASSERT_TRUE(ws.calculation_image_at(0, 0));
  EXPECT_EQ(ws.calculation_image_at(0, 0)->source, img.source);
  EXPECT_EQ(ws.calculation_image_at(1, 0)->width, 10.0);
  EXPECT_FALSE(ws.calculation_image_at(0, 65536));  // no wrap onto A1
  Worksheet copy = ws;
  ws.clear_calculation_images();
  EXPECT_FALSE(ws.calculation_image_at(0, 0));
  EXPECT_TRUE(copy.calculation_image_at(0, 0));
}

}  // namespace
}  // namespace tabvell::core
