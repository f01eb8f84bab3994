// GCC 12 follows the rich-text branch of a CellValue's destructor into
// values it can see are numbers and reports the vector there as out of
// bounds (a false positive of its -Warray-bounds, gone in GCC 13).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/cell_storage.h"
#include "print.h"

namespace tabvell::core {

// The formula and spill maps change only through a sheet; the store's own
// tests reach them directly.
struct CellStorageTestAccess {
  static void store_formula_entry(CellStorage& s, std::uint32_t row, std::uint16_t col, Formula f) {
    s.store_formula_entry(row, col, std::move(f));
  }
  static auto& formulas(CellStorage& s) { return s.formula_map(); }
  static auto& spills(CellStorage& s) { return s.spill_map(); }
  static void write_spill_targets(CellStorage& s, std::uint32_t row, std::uint16_t col, std::uint32_t rows,
                                  std::uint16_t cols) {
    s.write_spill_targets(row, col, rows, cols);
  }
  static bool clear_spill(CellStorage& s, std::uint32_t row, std::uint16_t col) { return s.clear_spill(row, col); }
};

namespace {
using Access = CellStorageTestAccess;

std::vector<CellPosition> positions(const CellStorage& s) {
  std::vector<CellPosition> out;
  for (const StoredCell& c : s.sorted_cells()) out.push_back({c.row, c.col});
  return out;
}

TEST(CellStorageTest, EmptyValuesAndStylesDecideWhetherACellIsKept) {
  CellStorage s = new_cell_storage();
  s.put_cell_value(0, 0, CellValue());
  EXPECT_EQ(s.cell_count(), 0u);

  s.set_cell_style_index(1, 1, 3);
  s.put_cell_value(1, 1, CellValue::number(2));
  s.put_cell_value(1, 1, CellValue());
  ASSERT_TRUE(s.cell_at(1, 1));
  EXPECT_TRUE(s.cell_at(1, 1)->value.is_empty());
  EXPECT_EQ(s.cell_at(1, 1)->style, 3u);

  s.put_cell_value(2, 2, CellValue::number(1));
  s.put_cell_value(2, 2, CellValue());
  EXPECT_FALSE(s.has_cell(2, 2));

  s.set_cell_style_index(3, 3, 0);
  EXPECT_FALSE(s.has_cell(3, 3));
  s.set_cell_style_index(3, 3, 5);
  EXPECT_EQ(s.cell_at(3, 3)->style, 5u);
  // Setting style 0 on an existing empty cell keeps the cell.
  s.set_cell_style_index(3, 3, 0);
  EXPECT_TRUE(s.has_cell(3, 3));

  s.put_cell(1, 1, Cell{CellValue(), 0});
  EXPECT_FALSE(s.has_cell(1, 1));
  s.put_cell(4, 4, Cell{CellValue::boolean(true), 7});
  EXPECT_EQ(s.cell_at(4, 4)->style, 7u);
  EXPECT_EQ(s.cell_count(), 2u);
}

TEST(CellStorageTest, CellsComeBackInPositionOrderWhateverTheWriteOrder) {
  CellStorage s;
  const CellPosition writes[] = {{1, 2}, {0, 5}, {1, 0}, {300, 7}, {1, 1}, {299, 16383}, {1048575, 0}, {0, 4}};
  for (const auto& p : writes) s.put_cell_value(p.row, p.col, CellValue::number(p.row * 100000.0 + p.col));
  const std::vector<CellPosition> expected = {{0, 4},   {0, 5},       {1, 0},   {1, 1},
                                              {1, 2},   {299, 16383}, {300, 7}, {1048575, 0}};
  EXPECT_EQ(positions(s), expected);
  for (const auto& p : writes) {
    ASSERT_NE(s.value_at(p.row, p.col), nullptr);
    EXPECT_EQ(s.value_at(p.row, p.col)->as_number(), p.row * 100000.0 + p.col);
  }
  EXPECT_EQ(s.value_at(1, 3), nullptr);
  EXPECT_EQ(s.value_at(2, 0), nullptr);
  auto bounds = s.cell_bounds();
  ASSERT_TRUE(bounds);
  EXPECT_EQ(range_to_a1(*bounds), "A1:XFD1048576");

  // Removing from the middle of a row and emptying a row.
  s.put_cell_value(1, 1, CellValue());
  s.put_cell_value(1048575, 0, CellValue());
  EXPECT_EQ(s.cell_count(), 6u);
  EXPECT_EQ(range_to_a1(*s.cell_bounds()), "A1:XFD301");
  CellStorage copy = s;  // a deep copy
  s.put_cell_value(0, 4, CellValue());
  EXPECT_EQ(copy.cell_count(), 6u);
  EXPECT_TRUE(copy.has_cell(0, 4));
}

TEST(CellStorageTest, PositionsPastTheSheetAreNeverStored) {
  CellStorage s;
  s.put_cell_value(kMaxRow + 1, 0, CellValue::number(1));
  s.put_cell_value(0, kMaxColumn + 1, CellValue::number(1));
  s.set_cell_style_index(4294967295u, 0, 3);
  // Positions that narrowing to 32 and 16 bits would wrap onto A1.
  s.put_cell_value(4294967296ull, 0, CellValue::number(1));
  s.put_cell(0, 65536, Cell{CellValue::number(1), 0});
  s.store_row_height(4294967296ull, 30);
  s.store_column_width(65536, 30);
  s.store_row_hidden(kMaxRow + 1, true);
  EXPECT_EQ(s.cell_count(), 0u);
  EXPECT_EQ(s.value_at(4294967296ull, 0), nullptr);
  EXPECT_TRUE(s.row_heights().empty());
  EXPECT_TRUE(s.column_widths().empty());
  EXPECT_TRUE(s.hidden_rows().empty());
}

TEST(CellStorageTest, RowAndColumnSettingsKeepOnlyWhatDiffersFromTheDefault) {
  CellStorage s;
  s.store_row_height(4, 20);
  s.store_row_height(4, 15.0005);
  EXPECT_TRUE(s.row_heights().empty());
  s.store_row_height(4, 15.002);
  EXPECT_EQ(s.row_heights().at(4), 15.002);
  s.store_row_height(5, std::nan(""));
  EXPECT_TRUE(std::isnan(s.row_heights().at(5)));
  s.store_column_width(2, 8.4301);
  EXPECT_TRUE(s.column_widths().empty());
  s.store_column_width(2, 9);
  EXPECT_EQ(s.column_widths().at(2), 9.0);

  s.store_row_outline_level(3, 9);
  EXPECT_EQ(s.row_outline_levels().at(3), 7);
  s.store_row_outline_level(3, 0);
  EXPECT_TRUE(s.row_outline_levels().empty());
  s.store_column_outline_level(1, 255);
  EXPECT_EQ(s.column_outline_levels().at(1), 7);

  s.store_row_hidden(1, true);
  s.store_row_collapsed(1, true);
  s.store_column_hidden(1, true);
  s.store_column_collapsed(1, true);
  EXPECT_EQ(s.hidden_rows().size() + s.collapsed_rows().size() + s.hidden_columns().size() +
                s.collapsed_columns().size(),
            4u);
  s.store_row_hidden(1, false);
  s.store_column_collapsed(1, false);
  EXPECT_TRUE(s.hidden_rows().empty());
  EXPECT_TRUE(s.collapsed_columns().empty());
}

TEST(CellStorageTest, MergedRegionRemoval) {
  CellStorage s;
  s.set_merged_regions({cell_range_from_corners(0, 0, 1, 1), cell_range_from_corners(5, 5, 6, 6),
                        cell_range_from_corners(9, 9, 9, 10)});
  EXPECT_EQ(s.remove_merged_region_at(3), std::nullopt);
  EXPECT_EQ(s.remove_merged_region_at(1), cell_range_from_corners(5, 5, 6, 6));
  ASSERT_EQ(s.merged_regions().size(), 2u);
  EXPECT_EQ(s.merged_regions()[1], cell_range_from_corners(9, 9, 9, 10));
}

TEST(CellStorageTest, SpillAreaTest) {
  CellStorage s;
  EXPECT_TRUE(s.spill_area_is_free(0, 0, 1, 1));
  EXPECT_TRUE(s.spill_area_is_free(0, 0, 0, 5));
  s.put_cell_value(0, 0, CellValue::number(1));  // the source itself is never examined
  EXPECT_TRUE(s.spill_area_is_free(0, 0, 3, 3));

  // Empty styled cells and this source's own targets let the area pass.
  s.set_cell_style_index(1, 1, 4);
  s.put_cell_value(2, 2, CellValue::spill_target(0, 0, 2, 2));
  EXPECT_TRUE(s.spill_area_is_free(0, 0, 3, 3));
  // A target of another source blocks.
  s.put_cell_value(2, 1, CellValue::spill_target(9, 9, 0, 1));
  EXPECT_FALSE(s.spill_area_is_free(0, 0, 3, 3));
  s.put_cell_value(2, 1, CellValue());
  // So does any value, and a formula even where no cell is stored.
  s.put_cell_value(0, 2, text_from_str(""));
  EXPECT_FALSE(s.spill_area_is_free(0, 0, 3, 3));
  s.put_cell_value(0, 2, CellValue());
  Access::store_formula_entry(s, 1, 2, Formula{"=1", std::nullopt});
  EXPECT_FALSE(s.spill_area_is_free(0, 0, 3, 3));
  EXPECT_TRUE(s.spill_area_is_free(0, 0, 3, 2));
  Access::formulas(s).clear();

  // A merged region over an unoccupied position blocks; over stored cells
  // only it does not.
  s.add_merged_region(cell_range_from_corners(1, 1, 1, 1));
  EXPECT_TRUE(s.spill_area_is_free(0, 0, 3, 3));
  s.add_merged_region(cell_range_from_corners(2, 2, 5, 5));
  EXPECT_TRUE(s.spill_area_is_free(0, 0, 3, 3));  // only (2,2) overlaps, and it holds a cell
  EXPECT_FALSE(s.spill_area_is_free(0, 0, 4, 3));
  s.set_merged_regions({cell_range_from_corners(0, 0, 0, 1)});
  s.put_cell_value(0, 1, CellValue::number(0));
  s.put_cell_value(0, 1, CellValue());
  EXPECT_FALSE(s.spill_area_is_free(0, 0, 1, 2));
  s.set_merged_regions({});

  // Past the sheet's edge or over the size limit: not free, and not walked.
  EXPECT_FALSE(s.spill_area_is_free(kMaxRow, 0, 2, 1));
  EXPECT_FALSE(s.spill_area_is_free(0, kMaxColumn, 1, 2));
  EXPECT_TRUE(s.spill_area_is_free(kMaxRow - 1, kMaxColumn - 1, 2, 2));
  EXPECT_FALSE(s.spill_area_is_free(10, 0, 4097, 4096));  // 16,781,312 cells
  EXPECT_TRUE(s.spill_area_is_free(10, 0, 4096, 4096));   // 16,777,216 cells
  EXPECT_FALSE(s.spill_area_is_free(0, 0, 4294967296ull, 1ull << 40));
}

TEST(CellStorageTest, ClearSpillRemovesOnlyItsTargets) {
  CellStorage s;
  s.put_cell_value(0, 0, CellValue::number(1));
  Access::spills(s).emplace(position_key(0, 0), SpillRange{2, 3});
  s.set_cell_style_index(1, 2, 6);  // a styled position inside the area
  Access::write_spill_targets(s, 0, 0, 2, 3);
  EXPECT_EQ(s.cell_count(), 6u);
  EXPECT_EQ(s.cell_at(1, 2)->style, 6u);
  EXPECT_EQ(s.value_at(1, 2)->as_spill_target(), (SpillTargetRef{0, 0, 1, 2}));
  // A value written over a target is left alone; a formula at a target goes.
  s.put_cell_value(0, 1, text_from_str("kept"));
  Access::store_formula_entry(s, 1, 0, Formula{"=2", std::nullopt});

  Access::clear_spill(s, 5, 5);  // no source there
  EXPECT_EQ(s.cell_count(), 6u);
  EXPECT_TRUE(Access::clear_spill(s, 0, 0));  // a formula went with the spill
  EXPECT_EQ(positions(s), (std::vector<CellPosition>{{0, 0}, {0, 1}, {1, 2}}));
  EXPECT_EQ(s.value_at(0, 1)->text_view(), "kept");
  EXPECT_TRUE(s.value_at(1, 2)->is_empty());
  EXPECT_EQ(s.cell_at(1, 2)->style, 6u);
  EXPECT_TRUE(s.formulas().empty());
  EXPECT_TRUE(s.spills().empty());
}

// The formula entries in the order they were first stored: a text stored
// again at a position keeps its place; a copy, and a removal (here with a
// spill), keep no order, as the entries lie elsewhere or one is gone.
TEST(CellStorageTest, FormulasAreListedInTheOrderStoredUntilOneIsRemoved) {
  CellStorage s;
  ASSERT_NE(s.formulas_in_order(), nullptr);
  Access::store_formula_entry(s, 3, 1, Formula{"=1", std::nullopt});
  Access::store_formula_entry(s, 0, 0, Formula{"=2", std::nullopt});
  Access::store_formula_entry(s, 3, 1, Formula{"=3", std::nullopt});
  const auto listed = [](const CellStorage& st) {
    std::vector<std::pair<std::uint64_t, std::string>> out;
    const CellStorage::FormulaOrder& order = *st.formulas_in_order();
    for (std::size_t i = 0; i < order.size(); ++i) out.emplace_back(order[i]->first, order[i]->second.text.str());
    return out;
  };
  using Listed = std::vector<std::pair<std::uint64_t, std::string>>;
  EXPECT_EQ(listed(s), (Listed{{position_key(3, 1), "=3"}, {position_key(0, 0), "=2"}}));
  // Many more: the map grows, every entry listed stays where it lies.
  for (std::uint32_t r = 10; r < 5000; ++r) Access::store_formula_entry(s, r, 2, Formula{"=4", std::nullopt});
  ASSERT_EQ(s.formulas_in_order()->size(), s.formulas().size());
  const CellStorage::FormulaOrder& order = *s.formulas_in_order();
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(&*s.formulas().find(order[i]->first), order[i]);

  EXPECT_EQ(CellStorage(s).formulas_in_order(), nullptr);
  EXPECT_NE(CellStorage().formulas_in_order(), nullptr);
  CellStorage moved(std::move(s));
  EXPECT_EQ(moved.formulas_in_order()->size(), moved.formulas().size());
  s = std::move(moved);  // and back: the list goes with the map, none left behind
  EXPECT_EQ(s.formulas_in_order()->size(), s.formulas().size());
  EXPECT_EQ(moved.formulas_in_order()->size(), 0u);  // NOLINT: the moved-from list is empty

  CellStorage t;
  t.put_cell_value(0, 0, CellValue::number(1));
  Access::spills(t).emplace(position_key(0, 0), SpillRange{2, 1});
  Access::write_spill_targets(t, 0, 0, 2, 1);
  Access::store_formula_entry(t, 1, 0, Formula{"=2", std::nullopt});
  ASSERT_NE(t.formulas_in_order(), nullptr);
  EXPECT_TRUE(Access::clear_spill(t, 0, 0));
  EXPECT_EQ(t.formulas_in_order(), nullptr);
  Access::store_formula_entry(t, 4, 0, Formula{"=5", std::nullopt});
  EXPECT_EQ(t.formulas_in_order(), nullptr);
}

// A runner that gives every block its own thread, so that blocks really run
// at once (the thread sanitizer and the comparison below catch overlap).
void run_on_threads(std::size_t n, const std::function<void(std::size_t)>& task) {
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < n; ++i) threads.emplace_back(task, i);
  for (auto& t : threads) t.join();
}

std::vector<std::pair<CellPosition, CellValue>> contents(const CellStorage& s) {
  std::vector<std::pair<CellPosition, CellValue>> out;
  for (const StoredCell& c : s.sorted_cells()) out.push_back({{c.row, c.col}, *c.value});
  return out;
}

TEST(CellStorageTest, BatchWritesInBlocksStoreWhatOneByOneWritesStore) {
  // Before: cells in some pages, one styled, rows of several cells.
  CellStorage base;
  for (std::uint32_t r = 0; r < 1200; r += 3) base.put_cell_value(r, 2, CellValue::number(r));
  base.put_cell_value(10, 0, CellValue::number(-1));
  base.set_cell_style_index(12, 2, 4);
  std::vector<PositionedValue> writes;
  for (std::uint32_t r = 0; r < 1200; ++r) {
    CellValue v;  // every fourth row Empty: removes an unstyled cell, keeps the styled one
    if (r % 4 == 1) v = CellValue::number(r * 0.5);
    if (r % 4 == 2) v = text_from_str("t" + std::to_string(r));
    if (r % 4 == 3) v = CellValue::error(CellError::Div0);
    writes.push_back({r, 2, v});
    if (r % 50 == 0) writes.push_back({r, 5, CellValue::boolean(true)});
  }
  writes.push_back({2000000, 1, CellValue::number(1)});  // past the sheet: skipped
  // Pages never written before (rows 5000..5600), in a row with cells
  // left and right of the new one.
  for (std::uint32_t r = 5000; r < 5600; ++r) {
    writes.push_back({r, 1, CellValue::number(r)});
  }
  CellStorage one = base, batch = base;
  for (const PositionedValue& w : writes) one.put_cell_value(w.row, w.col, w.value);
  std::vector<PositionedValue> copy = writes;
  batch.put_cell_values(copy, run_on_threads);
  EXPECT_EQ(contents(batch), contents(one));
  EXPECT_EQ(batch.cell_count(), one.cell_count());
  ASSERT_TRUE(batch.cell_at(12, 2));
  EXPECT_EQ(batch.cell_at(12, 2)->style, 4u);

  // Unsorted input is stored in its own order on the calling thread.
  std::vector<PositionedValue> unsorted = {{9, 1, CellValue::number(1)}, {3, 1, CellValue::number(2)},
                                           {9, 1, CellValue::number(3)}};
  CellStorage u;
  u.put_cell_values(unsorted, run_on_threads);
  EXPECT_EQ(u.value_at(9, 1)->as_number(), 3);
  EXPECT_EQ(u.cell_count(), 2u);
}

TEST(CellStorageTest, InPlaceReplacementOnlyForStoredCellsAndValues) {
  CellStorage s;
  s.put_cell_value(4, 4, CellValue::number(1));
  s.set_cell_style_index(4, 4, 6);
  CellValue v = CellValue::number(2);
  EXPECT_TRUE(s.replace_stored_value(4, 4, std::move(v)));
  EXPECT_EQ(s.cell_at(4, 4)->value.as_number(), 2);
  EXPECT_EQ(s.cell_at(4, 4)->style, 6u);
  CellValue missing = CellValue::number(3);
  EXPECT_FALSE(s.replace_stored_value(4, 5, std::move(missing)));
  EXPECT_EQ(missing.as_number(), 3);  // left as it was
  EXPECT_FALSE(s.has_cell(4, 5));
  EXPECT_FALSE(s.replace_stored_value(4, 4, CellValue()));  // Empty may remove a cell: refused
  EXPECT_FALSE(s.replace_stored_value(kMaxRow + 1, 0, CellValue::number(1)));
  EXPECT_EQ(s.cell_count(), 1u);
}

}  // namespace
}  // namespace tabvell::core
