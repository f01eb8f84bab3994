// Worksheet: one sheet of the in-memory workbook: its cell storage, its
// formulas and spilled array results, its settings, the change tracking that
// the calculation engine's plan cache relies on, and the images of the last
// calculation. Readers fill it, writers read it, the Python layer edits it.
//
// Positions given by callers and files are taken as 64-bit numbers and
// checked against the sheet's limits before they are narrowed, so a position
// past the limits is reported as given and never wraps onto another cell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/address.h"
#include "core/calculation_image.h"
#include "core/cell_storage.h"
#include "core/cell_value.h"
#include "core/color.h"
#include "core/error.h"
#include "core/formula.h"
#include "core/sheet_protection.h"
#include "core/style.h"

namespace tabvell::core {

// RowOutOfBounds (row, 1048575), else ColumnOutOfBounds (column, 16383).
Result<void, CoreError> check_cell_position(std::uint64_t row, std::uint64_t col);

// A rectangle of cells whose stored values changed. Each write records its
// one cell; a write next to the last recorded rectangle widens it instead
// when the rectangle stays exactly the set of cells written, so loading a
// block in row or column order leaves one rectangle rather than one per cell
// (the engine only asks whether a rectangle meets a range, which the merged
// rectangle answers as its cells would).
struct ChangedRange {
  std::uint32_t first_row;
  std::uint32_t last_row;
  std::uint16_t first_col;
  std::uint16_t last_col;

  friend bool operator==(const ChangedRange&, const ChangedRange&) = default;
};

class Worksheet {
 public:
  explicit Worksheet(std::string name) : name(std::move(name)) {}

  // --- settings -----------------------------------------------------------
  std::string name;
  std::optional<Color> tab_color;
  std::optional<std::uint16_t> zoom_scale;  // percent
  std::optional<SheetProtection> protection;
  bool is_selected = false;
  bool date_1904 = false;        // dates of this sheet count from 1904
  std::uint8_t visibility = 0;   // 0 visible, 1 hidden, other values very hidden

  CellStorage& cells() { return cells_; }
  const CellStorage& cells() const { return cells_; }

  // --- writing cells ------------------------------------------------------
  // Removes any formula (with its spill) at the position, stores the value
  // (keeping the cell's style) and records the change.
  Result<void, CoreError> set_cell_value(std::uint64_t row, std::uint64_t col, CellValue value);
  // As set_cell_value with a Text value made from UTF-8 bytes.
  Result<void, CoreError> set_cell_text(std::uint64_t row, std::uint64_t col, std::string_view utf8);
  // Interns the style in the sheet's pool and gives the cell its index.
  Result<void, CoreError> set_cell_style(std::uint64_t row, std::uint64_t col, Style style);

  // --- reading cells ------------------------------------------------------
  // A copy of the value; a spilled cell reads as its array element, a
  // missing cell or a dangling spill target as Empty.
  CellValue get_cell(std::uint64_t row, std::uint64_t col) const;
  // The stored cell record, without resolving spills.
  std::optional<Cell> cell_entry_at(std::uint64_t row, std::uint64_t col) const;
  // The cell's style; null for no cell, style 0, or an index outside the pool.
  const Style* cell_style_at(std::uint64_t row, std::uint64_t col) const;
  Result<const Style*, CoreError> cell_style_at_address(std::string_view a1) const;
  // Stored cells plus formulas whose position has no stored cell.
  std::uint64_t cell_count() const;
  // The smallest rectangle holding every cell and formula position.
  std::optional<CellRange> used_range() const;
  std::vector<CellPosition> sorted_cell_keys() const;
  // Positions with first <= row <= last whose value is not Empty, in order.
  std::vector<CellPosition> sorted_cell_keys_in_rows(std::uint64_t first, std::uint64_t last) const;
  // Walks the stored cells with first <= row <= last:
  // f(row, col, const CellValue&, style).
  template <class F>
  void cells_in_rows(std::uint64_t first, std::uint64_t last, F&& f) const {
    cells_.for_each_cell_in_rows(first, last, std::forward<F>(f));
  }

  // --- formulas and spills ----------------------------------------------
  // Stores formula text (an "=" is put in front unless it starts with "="
  // or "{=") and the given cached value; clears the position's spill.
  Result<void, CoreError> set_cell_formula(std::uint64_t row, std::uint64_t col, std::string text, CellValue value);
  Result<void, CoreError> set_formula_at_address(std::string_view a1, std::string text);
  // Stores a single result of the formula at the position.
  Result<void, CoreError> set_formula_result(std::uint64_t row, std::uint64_t col, CellValue value);
  // Stores an evaluated result given as rows; an array spills when its area
  // is free, otherwise the cell gets #SPILL! and the call fails.
  Result<void, CoreError> store_formula_result(std::uint64_t row, std::uint64_t col, ArrayRows rows);
  // Removes the formula at the position with its spill; true when one was there.
  bool remove_formula(std::uint64_t row, std::uint64_t col);
  void clear_spill_at(std::uint64_t row, std::uint64_t col);

  const Formula* formula_at(std::uint64_t row, std::uint64_t col) const;
  std::optional<std::string_view> formula_text_at(std::uint64_t row, std::uint64_t col) const;
  bool has_formula_at(std::uint64_t row, std::uint64_t col) const { return formula_at(row, col) != nullptr; }
  // f(row, col, const Formula&) for every formula, in no particular order.
  template <class F>
  void formula_cells_iter(F&& f) const {
    for (const auto& [key, formula] : cells_.formulas()) {
      f(static_cast<std::uint32_t>(key >> 16), static_cast<std::uint16_t>(key & 0xFFFF), formula);
    }
  }
  std::size_t formula_count() const { return cells_.formulas().size(); }
  std::optional<SpillRange> spill_range_at(std::uint64_t row, std::uint64_t col) const;
  bool is_spill_source(std::uint64_t row, std::uint64_t col) const { return spill_range_at(row, col).has_value(); }
  bool is_spill_target(std::uint64_t row, std::uint64_t col) const;
  std::optional<CellPosition> get_spill_source(std::uint64_t row, std::uint64_t col) const;
  // What the formula evaluator reads for a cell (Empty when nothing is there).
  CellValue evaluation_value_at(std::uint64_t row, std::uint64_t col) const;
  // What a caller asking for the calculated value sees: none when there is
  // neither a cell nor a formula, or the spilled element is missing.
  std::optional<CellValue> calculated_value_at(std::uint64_t row, std::uint64_t col) const;

  // --- change tracking -----------------------------------------------------
  std::uint64_t value_generation() const { return value_generation_; }
  std::uint64_t formula_generation() const { return formula_generation_; }
  const std::vector<ChangedRange>& changed_ranges() const { return changed_ranges_; }
  // The calculation engine empties the list after each calculation.
  void clear_changed_ranges() { changed_ranges_.clear(); }

  // --- calculation images ------------------------------------------------
  void store_calculation_image(std::uint32_t row, std::uint16_t col, CalculationImage image) {
    calculation_images_.store(row, col, std::move(image));
  }
  std::optional<CalculationImage> calculation_image_at(std::uint64_t row, std::uint64_t col) const {
    return calculation_images_.at(row, col);
  }
  void clear_calculation_images() { calculation_images_.clear(); }

 private:
  // The array element a spill target stands for, or null when it is missing.
  const CellValue* spilled_element(const SpillTargetRef& s) const;
  void record_change(std::uint32_t row, std::uint16_t col);

  CellStorage cells_;
  std::vector<ChangedRange> changed_ranges_;
  std::uint64_t value_generation_ = 0;
  std::uint64_t formula_generation_ = 0;
  CalculationImages calculation_images_;
};

inline Worksheet worksheet_new(std::string name) { return Worksheet(std::move(name)); }

}  // namespace tabvell::core
