// Cell formulas: the "f" element and its attributes, shared formulas (the
// anchor's text moved to each cell of the group), and the formulas that
// cover a range, finished after the last event of the part: legacy array
// formulas (the anchor keeps "{=...}" and the grid of the range's cached
// values), dynamic arrays (their result spilled over the range: the other
// cells become spill targets), and data tables.
#include "core/formula.h"
#include "xlsx/reader/worksheet_reader_impl.h"

namespace tabvell::xlsx::sheet {
namespace {

std::uint64_t area_of(const core::CellRange& r) {
  return (std::uint64_t{r.end.row} - r.start.row + 1) * (std::uint64_t{r.end.col} - r.start.col + 1);
}

core::ArrayRows grid_of(const core::Worksheet& ws, std::uint32_t row, std::uint16_t col, std::uint32_t rows,
                        std::uint32_t cols) {
  core::ArrayRows grid(rows);
  for (std::uint32_t i = 0; i < rows; ++i) {
    grid[i].reserve(cols);
    for (std::uint32_t j = 0; j < cols; ++j) grid[i].push_back(ws.get_cell(std::uint64_t{row} + i, std::uint64_t{col} + j));
  }
  return grid;
}

std::string position_text(std::uint32_t row, std::uint16_t col) {
  return core::cell_ref_to_a1(core::CellAddress{row, col, false, false});
}

}  // namespace

void FormulaAttributes::take(std::string_view name, std::string_view value) {
  if (name == "t") {
    if (value == "shared") kind = FormulaKind::kShared;
    else if (value == "array") kind = FormulaKind::kArray;
    else if (value == "dataTable") kind = FormulaKind::kDataTable;
    else kind = FormulaKind::kNormal;
  } else if (name == "ref") {
    ref.emplace(value);
  } else if (name == "r1") {
    r1.emplace(value);
  } else if (name == "r2") {
    r2.emplace(value);
  } else if (name == "si") {
    si = parse_u32_attr(value);
  }
}

void WorksheetReader::formula_tag(bool empty) {
  FormulaAttributes a;
  attributes([&](std::string_view name, std::string_view value) { a.take(name, value); });
  cell_.formula_attributes = std::move(a);
  cell_.has_formula_element = true;
  if (!empty) {
    in_formula_ = true;
    cell_.formula.open();
  }
}

// The formula text a cell stores (without "="), or none.
std::optional<std::string> WorksheetReader::expand_formula(const PendingCell& cell) {
  if (!cell.has_formula_element) return std::nullopt;
  const FormulaAttributes& a = cell.formula_attributes;
  std::optional<std::string> text;
  if (cell.formula.present) text = cell.formula.text;
  switch (a.kind) {
    case FormulaKind::kNormal:
    case FormulaKind::kArray:
      return text;
    case FormulaKind::kDataTable:
      if (text) return text;
      return "TABLE(" + a.r1.value_or("") + "," + a.r2.value_or("") + ")";
    case FormulaKind::kShared:
      break;
  }
  // A shared formula without a group index is kept as the cell's own formula.
  if (!a.si) return text;
  if (text) {
    // The anchor of the group (a later anchor with the same index takes over).
    SharedFormulaAnchor& anchor = shared_formulas_[*a.si];
    anchor.placed = cell.placed;
    anchor.row = cell.row;
    anchor.col = cell.col;
    anchor.formula = SharedFormulaTemplate(*text);
    return text;
  }
  auto it = shared_formulas_.find(*a.si);
  if (it == shared_formulas_.end()) return std::nullopt;
  const SharedFormulaAnchor& anchor = it->second;
  // A short mention of a group makes a whole formula: the texts made so
  // stay within a multiple of the part read, so a small part cannot make
  // an unbounded amount of text.
  shared_formula_bytes_ += anchor.formula.text().size();
  if (shared_formula_bytes_ > 64 * xml_->offset() + (std::uint64_t{1} << 20)) {
    if (!shared_formula_budget_warned_) {
      shared_formula_budget_warned_ = true;
      warn("Skipping shared formulas from " + position_text(cell.row, cell.col) +
           " on: their texts are out of all proportion to the part");
    }
    return std::nullopt;
  }
  if (!anchor.placed || !cell.placed) return anchor.formula.text();
  std::string out;
  anchor.formula.render(std::int64_t{cell.row} - anchor.row, std::int64_t{cell.col} - anchor.col, out);
  return out;
}

void WorksheetReader::queue_range_formula(const PendingCell& cell) {
  const FormulaAttributes& a = cell.formula_attributes;
  if (!cell.has_formula_element || !cell.placed || !a.ref) return;
  if (a.kind != FormulaKind::kArray && a.kind != FormulaKind::kDataTable) return;
  auto range = core::parse_range_address(*a.ref);
  if (!range) return;
  // Every range formula costs work (and an array its grid) per cell of its
  // range: huge ranges, and more cells than one sheet's worth in all, are
  // refused rather than expanded.
  const std::uint64_t area = area_of(*range);
  range_formula_cells_ += area;
  if (area > core::kMaxSpillCells || range_formula_cells_ > core::kMaxSpillCells) {
    if (warnings_on()) {
      warn("Skipping the range " + *a.ref + " of the formula in " + position_text(cell.row, cell.col) + ": " +
           std::to_string(area) + " cells are more than " + std::to_string(core::kMaxSpillCells) +
           " (or the part's range formulas already cover that many)");
    }
    return;
  }
  PendingRangeFormula p;
  p.row = cell.row;
  p.col = cell.col;
  p.range = *range;
  p.text = cell.formula.present ? cell.formula.text : std::string();
  p.r1 = a.r1;
  p.r2 = a.r2;
  p.kind = a.kind;
  p.dynamic = a.kind == FormulaKind::kArray && cell.cell_metadata &&
              cell_metadata_kind(*cell.cell_metadata) == CellMetadataKind::kDynamicArray;
  range_formulas_.push_back(std::move(p));
}

CellMetadataKind WorksheetReader::cell_metadata_kind(std::uint32_t cm) const {
  if (in_.cell_metadata) return in_.cell_metadata->kind_of(cm);
  // Without the workbook's metadata: index 1 is the dynamic-array record and
  // 2 the collapsed one, as spreadsheet programs (and this library) write them.
  if (cm == 1) return CellMetadataKind::kDynamicArray;
  if (cm == 2) return CellMetadataKind::kCollapsed;
  return CellMetadataKind::kOther;
}

void WorksheetReader::apply_range_formulas() {
  for (PendingRangeFormula& p : range_formulas_) {
    const core::CellRange& r = p.range;
    if (p.kind == FormulaKind::kDataTable) {
      // Each cell of a data table's results shows "=TABLE(r1,r2)" and keeps
      // its own value; only cells the part gave (and the anchor) take it.
      const std::string text = "=TABLE(" + p.r1.value_or("") + "," + p.r2.value_or("") + ")";
      std::vector<std::pair<std::uint32_t, std::uint16_t>> cells;
      ws_.cells_in_rows(r.start.row, r.end.row, [&](std::uint32_t row, std::uint16_t col, const core::CellValue&, std::uint32_t) {
        if (col >= r.start.col && col <= r.end.col) cells.emplace_back(row, col);
      });
      if (p.row >= r.start.row && p.row <= r.end.row && p.col >= r.start.col && p.col <= r.end.col &&
          ws_.has_formula_at(p.row, p.col)) {
        cells.emplace_back(p.row, p.col);
      }
      for (const auto& [row, col] : cells) (void)ws_.set_cell_formula(row, col, text, ws_.get_cell(row, col));
      continue;
    }
    const std::uint32_t rows = r.end.row - r.start.row + 1;
    const std::uint32_t cols = std::uint32_t{r.end.col} - r.start.col + 1u;
    if (!ws_.has_formula_at(p.row, p.col)) continue;
    const bool anchored = p.row == r.start.row && p.col == r.start.col;
    if (p.dynamic && anchored) {
      // A dynamic array: the anchor's result spilled over the range. The
      // cached values become the anchor's array result and the other cells
      // spill targets that show them.
      core::ArrayRows grid = grid_of(ws_, r.start.row, r.start.col, rows, cols);
      if (rows == 1 && cols == 1) {
        ws_.cells().formulas().find(core::position_key(p.row, p.col))->second.array_result = std::move(grid);
        continue;
      }
      std::vector<std::pair<std::uint32_t, std::uint16_t>> others;
      ws_.cells_in_rows(r.start.row, r.end.row, [&](std::uint32_t row, std::uint16_t col, const core::CellValue& v, std::uint32_t) {
        if (col >= r.start.col && col <= r.end.col && !(row == p.row && col == p.col) && !v.is_empty()) {
          others.emplace_back(row, col);
        }
      });
      for (const auto& [row, col] : others) (void)ws_.set_cell_value(row, col, core::CellValue());
      auto stored = ws_.store_formula_result(p.row, p.col, std::move(grid));
      if (!stored && warnings_on()) {
        warn("Formula in " + position_text(p.row, p.col) + " cannot spill over " + core::range_to_a1(r) + ": " +
             stored.error().display());
      }
      continue;
    }
    // A legacy array formula keeps the grid of its range's values.
    if (p.row >= r.start.row && p.row <= r.end.row && p.col >= r.start.col && p.col <= r.end.col) {
      ws_.cells().formulas().find(core::position_key(p.row, p.col))->second.array_result =
          grid_of(ws_, r.start.row, r.start.col, rows, cols);
    }
  }
}

// Dynamic arrays written without a range: the anchor carries the
// dynamic-array mark and the cells its result spilled into the collapsed
// mark; the spill is the rectangle of marked cells right and below it.
void WorksheetReader::apply_member_spills() {
  auto member = [&](std::uint64_t row, std::uint64_t col) {
    return row <= core::kMaxRow && col <= core::kMaxColumn &&
           spill_members_.count(core::position_key(static_cast<std::uint32_t>(row), static_cast<std::uint16_t>(col)));
  };
  for (const auto& [r0, c0] : member_anchors_) {
    std::uint32_t w = 1;
    while (w < core::kMaxColumn && member(r0, std::uint64_t{c0} + w)) ++w;
    std::uint32_t h = 1;
    for (;;) {
      const std::uint64_t row = std::uint64_t{r0} + h;
      bool full = member(row, c0);
      for (std::uint32_t j = 1; full && j < w; ++j) full = member(row, std::uint64_t{c0} + j);
      if (!full) break;
      ++h;
    }
    if (!ws_.has_formula_at(r0, c0)) continue;
    range_formula_cells_ += std::uint64_t{h} * w;
    if (range_formula_cells_ > core::kMaxSpillCells) {
      warn("Skipping the spill of the formula in " + position_text(r0, c0) + ": the part's spills and ranges cover more than " +
           std::to_string(core::kMaxSpillCells) + " cells");
      continue;
    }
    core::ArrayRows grid = grid_of(ws_, r0, c0, h, w);
    if (h == 1 && w == 1) {
      ws_.cells().formulas().find(core::position_key(r0, c0))->second.array_result = std::move(grid);
      continue;
    }
    for (std::uint32_t i = 0; i < h; ++i) {
      for (std::uint32_t j = 0; j < w; ++j) {
        if (i != 0 || j != 0) (void)ws_.set_cell_value(std::uint64_t{r0} + i, std::uint64_t{c0} + j, core::CellValue());
      }
    }
    auto stored = ws_.store_formula_result(r0, c0, std::move(grid));
    if (!stored && warnings_on()) {
      warn("Formula in " + position_text(r0, c0) + " cannot spill: " + stored.error().display());
    }
  }
}

// Every formula the part does not mark as a dynamic array was written (and
// its value cached) by a program that evaluates it the legacy way.
void WorksheetReader::mark_legacy_formulas() {
  for (auto& [key, formula] : ws_.cells().formulas()) formula.legacy = !dynamic_formulas_.count(key);
}

}  // namespace tabvell::xlsx::sheet
