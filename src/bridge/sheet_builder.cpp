#include "bridge/sheet_builder.h"

#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "bridge/conditional_format_codes.h"
#include "core/address.h"
#include "core/auto_filter.h"
#include "core/conditional_format.h"
#include "core/data_validation.h"
#include "core/formula.h"
#include "core/page_setup.h"
#include "core/sheet_format.h"
#include "core/sheet_protection.h"
#include "core/sheet_view.h"

namespace tabvell::bridge {
namespace {

std::uint64_t area_of(const core::CellRange& r) {
  return (std::uint64_t{r.end.row} - r.start.row + 1) * (std::uint64_t{r.end.col} - r.start.col + 1);
}

// A data table's input cell as its formula shows it: the cell's reference
// in A1 form, nothing for none or for a text that names no cell. Each of
// the table's cells is given the formula, so its text stays that short
// whatever the file wrote.
std::string data_table_input(const std::optional<std::string>& input) {
  if (!input || input->empty()) return {};
  auto address = core::parse_cell_address(*input);
  return address ? core::cell_ref_to_a1(*address) : std::string();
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

// Rounds half away from zero and clamps to [0, max]; NaN gives 0.
std::uint64_t rounded_count(double v, std::uint64_t max) {
  if (!(v > 0)) return 0;
  const double r = std::round(v);
  if (r >= static_cast<double>(max)) return max;
  return static_cast<std::uint64_t>(r);
}

// The list of a list validation. A formula that is one string literal
// ("a,b", with its own quotes doubled: "say ""hi"",x") is the literal's
// text; anything else loses its leading and trailing quotes.
std::string list_source_text(std::string_view s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
    const std::string_view inner = s.substr(1, s.size() - 2);
    std::string out;
    out.reserve(inner.size());
    bool literal = true;
    for (std::size_t i = 0; i < inner.size(); ++i) {
      if (inner[i] == '"') {
        if (i + 1 >= inner.size() || inner[i + 1] != '"') {
          literal = false;
          break;
        }
        ++i;
      }
      out.push_back(inner[i]);
    }
    if (literal) return out;
  }
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

SheetBuilder::SheetBuilder(core::Worksheet& worksheet, const SheetFormats& formats, std::string_view log_target)
    : ws_(worksheet),
      formats_(formats),
      log_target_(log_target),
      style_memo_(formats.cell_formats.size(), kNoStyle),
      sheet_had_formulas_(worksheet.formula_count() > 0) {
  formula_runs_.valid = !sheet_had_formulas_;
  formula_runs_.generation = worksheet.formula_generation();
}

bool SheetBuilder::warnings_on() const { return log_enabled(LogLevel::kWarn); }

void SheetBuilder::warn(std::string_view message) const { log(LogLevel::kWarn, log_target_, message); }

// --- styles -------------------------------------------------------------------

std::uint32_t SheetBuilder::intern_style(std::uint32_t xf) {
  return ws_.style_pool().intern(formats_.cell_formats[xf]);
}

std::uint32_t SheetBuilder::unknown_style(std::uint32_t xf, std::string_view reference) {
  if (warnings_on()) {
    warn("Cell " + std::string(reference) + ": style index " + std::to_string(xf) + " out of bounds (max " +
         std::to_string(style_count()) + "), using default");
  }
  return 0;
}

// --- rows and cells -------------------------------------------------------------

void SheetBuilder::row_settings(std::uint32_t row, const RowSettings& s) {
  if (row > core::kMaxRow) return;
  // After the last record (nothing is gathered any more): straight to the
  // sheet.
  if (finished_) {
    apply_row_settings(row, s);
    return;
  }
  // One entry a row, bounded by the sheet's rows, merged as the settings
  // given one after another would leave the row.
  if (gathered_rows_.size() <= row) gathered_rows_.resize(std::size_t{row} + 1);
  GatheredRow& g = gathered_rows_[row];
  if (s.height) {
    g.height = *s.height;
    g.flags = static_cast<std::uint8_t>((g.flags & ~kFitted) | kHeight | (s.fitted ? kFitted : 0));
  }
  if (s.hidden) g.flags |= kHidden;
  if (s.outline_level) {
    g.outline_level = *s.outline_level;
    g.flags |= kOutline;
  }
  if (s.collapsed) g.flags |= kCollapsed;
  // The style is interned now, where the settings come, as a cell's is.
  if (s.style && *s.style != 0 && *s.style < style_count()) {
    g.style = style(*s.style);
    g.flags |= kStyle;
  }
}

void SheetBuilder::intern_row_style(const RowSettings& s) {
  if (s.style && *s.style != 0 && *s.style < style_count()) (void)style(*s.style);
}

void SheetBuilder::apply_gathered_rows() {
  for (std::size_t row = 0; row < gathered_rows_.size(); ++row) {
    const GatheredRow& g = gathered_rows_[row];
    if (g.flags == 0) continue;
    RowSettings s;
    if (g.flags & kHeight) s.height = g.height;
    s.fitted = (g.flags & kFitted) != 0;
    s.hidden = (g.flags & kHidden) != 0;
    if (g.flags & kOutline) s.outline_level = g.outline_level;
    s.collapsed = (g.flags & kCollapsed) != 0;
    apply_row_settings(static_cast<std::uint32_t>(row), s);
    if (g.flags & kStyle) ws_.set_row_style(row, g.style);
  }
  gathered_rows_ = {};
}

void SheetBuilder::apply_row_settings(std::uint32_t row, const RowSettings& s) {
  if (s.height) {
    if (stated_sizes_) ws_.keep_row_height(row, *s.height);
    else ws_.set_row_height(row, *s.height);
    if (s.fitted) ws_.mark_row_height_fitted(row, true);
  }
  if (s.hidden) ws_.set_row_hidden(row, true);
  if (s.outline_level) ws_.set_row_outline_level(row, *s.outline_level);
  if (s.collapsed) ws_.set_row_collapsed(row, true);
  if (s.style && *s.style != 0 && *s.style < style_count()) ws_.set_row_style(row, style(*s.style));
}

void SheetBuilder::start_row(std::uint32_t row) {
  flush_row();
  batch_.active = true;
  batch_.row = row;
}

void SheetBuilder::add_formula_cell(std::uint32_t row, std::uint16_t col, std::uint32_t style, core::CellValue&& value,
                                    std::string formula, FormulaBelow below) {
  if (!batch_.active || batch_.row != row || (!batch_.cells.empty() && col <= batch_.cells.back().col)) {
    start_row(row);
  }
  note_formula_run(row, col, formula, below);
  // The texts come from the sheet's pool: a sheet of formulas pays a few
  // block allocations for them, not one per cell.
  core::SharedText text;
  if (formula.empty() || (formula[0] != '=' && formula.compare(0, 2, "{=") != 0)) {
    formula_scratch_.assign(1, '=');
    formula_scratch_ += formula;
    text = formula_texts_.make(formula_scratch_);
  } else {
    text = formula_texts_.make(formula);
  }
  batch_.formulas.push_back({col, core::FormulaText(std::move(text))});
  batch_.cells.push_back({col, style, std::move(value)});
}

void SheetBuilder::flush_row() {
  if (!batch_.active) return;
  batch_.active = false;
  const bool no_formula = !sheet_had_formulas_ && std::int64_t{batch_.row} > last_formula_row_;
  if (!batch_.cells.empty()) (void)ws_.set_row_cells(batch_.row, batch_.cells, no_formula, batch_.formulas);
  if (!batch_.formulas.empty()) {
    last_formula_row_ = std::max<std::int64_t>(last_formula_row_, batch_.row);
    ++formula_runs_.generation;  // the row's formulas move the sheet's formula generation once
  }
  batch_.cells.clear();
  batch_.formulas.clear();
}

// --- formulas ----------------------------------------------------------------------

std::optional<std::string> SheetBuilder::formula_text(const FormulaCell& cell, std::uint64_t source_bytes) {
  const FormulaShape& a = cell.shape;
  origin_ = FormulaOrigin{FormulaOrigin::Kind::kOwn, cell.row, 0, 0, cell.col, 0};
  std::optional<std::string> text;
  if (cell.text) text = *cell.text;
  switch (a.kind) {
    case FormulaKind::kNormal:
    case FormulaKind::kArray:
      return text;
    case FormulaKind::kDataTable:
      if (text) return text;
      return "TABLE(" + data_table_input(a.r1) + "," + data_table_input(a.r2) + ")";
    case FormulaKind::kShared:
      break;
  }
  // A shared formula without a group index is kept as the cell's own formula.
  if (!a.si) return text;
  if (text) {
    // The anchor of the group (a later anchor with the same index takes over).
    SharedFormulaAnchor& anchor = shared_formulas_[*a.si];
    anchor.row = cell.row;
    anchor.col = cell.col;
    anchor.formula = SharedFormulaTemplate(*text);
    origin_.kind = FormulaOrigin::Kind::kAnchor;
    origin_.si = *a.si;
    return text;
  }
  auto it = shared_formulas_.find(*a.si);
  if (it == shared_formulas_.end()) return std::nullopt;
  const SharedFormulaAnchor& anchor = it->second;
  // A short mention of a group makes a whole formula: the texts made so
  // stay within a multiple of the source read, so a small file cannot make
  // an unbounded amount of text.
  shared_formula_bytes_ += anchor.formula.text().size();
  if (shared_formula_bytes_ > 64 * source_bytes + (std::uint64_t{1} << 20)) {
    if (!shared_formula_budget_warned_) {
      shared_formula_budget_warned_ = true;
      warn("Skipping shared formulas from " + position_text(cell.row, cell.col) +
           " on: their texts are out of all proportion to the part");
    }
    return std::nullopt;
  }
  std::string out;
  anchor.formula.render(std::int64_t{cell.row} - anchor.row, std::int64_t{cell.col} - anchor.col, out);
  origin_ = FormulaOrigin{FormulaOrigin::Kind::kMember, cell.row, anchor.row, *a.si, cell.col, anchor.col};
  return out;
}

std::optional<std::string> SheetBuilder::cell_formula(const FormulaCell& cell, std::uint64_t source_bytes) {
  std::optional<std::string> formula = formula_text(cell, source_bytes);
  const FormulaShape& a = cell.shape;
  const bool dynamic = cell.mark == SpillMark::kDynamicArray;
  // A legacy array formula is kept as "{=...}"; a dynamic array's anchor
  // is a plain formula whose result spills.
  if (formula && a.kind == FormulaKind::kArray && !formula->empty() && !dynamic) formula = "{=" + *formula + "}";
  if (dynamic && formula) dynamic_formulas_.insert(core::position_key(cell.row, cell.col));
  // A dynamic array stands alone, whatever group it was written in.
  if (dynamic) {
    origin_.kind = FormulaOrigin::Kind::kOwn;
    origin_.alone = true;
  }
  return formula;
}

void SheetBuilder::spill_mark(const FormulaCell& cell) {
  const FormulaShape& a = cell.shape;
  if (cell.mark == SpillMark::kDynamicArray && !(a.kind == FormulaKind::kArray && a.ref)) {
    member_anchors_.emplace_back(cell.row, cell.col);
  } else if (cell.mark == SpillMark::kSpilled) {
    spill_members_.insert(core::position_key(cell.row, cell.col));
  }
}

void SheetBuilder::range_formula(const FormulaCell& cell) {
  const FormulaShape& a = cell.shape;
  if (!a.ref) return;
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
  p.text = cell.text ? *cell.text : std::string();
  p.r1 = a.r1;
  p.r2 = a.r2;
  p.kind = a.kind;
  p.dynamic = a.kind == FormulaKind::kArray && cell.mark == SpillMark::kDynamicArray;
  range_formulas_.push_back(std::move(p));
}

void SheetBuilder::finish() {
  flush_row();
  apply_gathered_rows();
  finished_ = true;
  apply_columns();
  apply_range_formulas();
  apply_member_spills();
  mark_legacy_formulas();
  give_formula_runs();
}

// A formula cell about to be stored joins the run open in its column when
// it lies right below it and is of its kind: a member of the shared formula
// the run's cells come from, or, in a run of texts of their own, a text of
// its own. A shared formula's cells start a run of their own in each column
// (a group filled across and down has one in each of its columns: a cell
// moved right and down from the anchor is the one moved right, moved down).
// Texts of their own filled down (files from writers that mark no shared
// formulas) are told from their row keys, found by a scan of the text
// without a tree: a text whose key is the one above's is that text moved
// down a row, and such cells make a shared run too.
void SheetBuilder::note_formula_run(std::uint32_t row, std::uint16_t col, std::string_view text,
                                    FormulaBelow told) {
  FormulaRuns& f = formula_runs_;
  const FormulaOrigin origin = origin_.row == row && origin_.col == col ? origin_ : FormulaOrigin{};
  origin_ = FormulaOrigin{};
  if (!f.valid) return;
  // Cells out of order may store one cell twice: the runs are not kept.
  if (std::int64_t{row} < f.last_row || (std::int64_t{row} == f.last_row && std::int32_t{col} <= f.last_col)) {
    f.valid = false;
    return;
  }
  f.last_row = row;
  f.last_col = col;
  ++f.cells;
  if (f.open.size() <= col) f.open.resize(std::size_t{col} + 1);
  OpenRun& run = f.open[col];
  const bool below = run.active && run.last + 1 == row;
  const bool shared = origin.kind != FormulaOrigin::Kind::kOwn;
  if (!shared) {
    // Legacy array formulas ("{=...}") and dynamic arrays stand alone.
    const bool keyed = !origin.alone && may_fill_down(text);
    // A text that is the one above moved down a row has the same row key.
    // What the reader found ahead stands when it compared the same two
    // cells: the one above is the last noted in the column.
    bool moved = false;
    bool found = false;  // key_refs_ hold the text's references
    if (keyed) {
      if (told == FormulaBelow::kNotMoved) {
        moved = false;
      } else if (told == FormulaBelow::kMoved && below && run.above.filled) {
        moved = true;
      } else {
        moved = found = below && run.above.moved_down(text, key_refs_);
      }
    }
    if (moved && run.own) {
      run.last = row;
    } else if (moved && !run.shared) {
      // The cell above starts a filled-down run with this one.
      if (run.first != run.last) f.runs.push_back(core::FormulaRun{run.first, run.last - 1, col, false});
      run.first = run.last;
      run.last = row;
      run.shared = run.own = true;
    } else if (below && !run.shared) {
      run.last = row;
    } else {
      close_run(run, col);
      run.active = true;
      run.shared = run.own = false;
      run.first = run.last = row;
    }
    run.above.hold(text, keyed, found, key_refs_);
    return;
  }
  // A member's anchor is where it was moved from; an anchor is its own.
  const std::uint32_t anchor_row = origin.kind == FormulaOrigin::Kind::kMember ? origin.anchor_row : row;
  const std::uint16_t anchor_col = origin.kind == FormulaOrigin::Kind::kMember ? origin.anchor_col : col;
  if (below && run.shared && !run.own && origin.kind == FormulaOrigin::Kind::kMember && origin.si == run.si &&
      anchor_row == run.anchor_row && anchor_col == run.anchor_col) {
    run.last = row;
    return;
  }
  close_run(run, col);
  run.active = true;
  run.shared = true;
  run.own = run.above.filled = false;
  run.first = run.last = row;
  run.si = origin.si;
  run.anchor_row = anchor_row;
  run.anchor_col = anchor_col;
}

void SheetBuilder::close_run(OpenRun& run, std::uint16_t col) {
  if (!run.active) return;
  formula_runs_.runs.push_back(core::FormulaRun{run.first, run.last, col, run.shared && run.last > run.first});
  run.active = false;
}

// The runs go to the sheet when they hold exactly its formulas: every
// change of its formulas since the first cell came from the rows stored
// here (anything else, a data table's cells or a spill clearing a formula,
// moved the generation further), and every cell noted was stored.
void SheetBuilder::give_formula_runs() {
  FormulaRuns& f = formula_runs_;
  if (f.valid && f.cells != 0) {
    for (std::size_t col = 0; col < f.open.size(); ++col) close_run(f.open[col], static_cast<std::uint16_t>(col));
    if (ws_.formula_generation() == f.generation && ws_.formula_count() == f.cells) {
      ws_.set_formula_runs(std::move(f.runs));
    }
  }
  f = FormulaRuns{};
  f.valid = false;
}

// Every formula the source does not mark as a dynamic array was written (and
// its value cached) by a program that evaluates it the legacy way.
void SheetBuilder::mark_legacy_formulas() {
  const bool changed = ws_.set_formulas_legacy([&](std::uint64_t key) { return !dynamic_formulas_.count(key); });
  // The flags are part of what the rows stored here gave, not a change after them.
  if (changed) ++formula_runs_.generation;
}

void SheetBuilder::apply_range_formulas() {
  for (PendingRangeFormula& p : range_formulas_) {
    const core::CellRange& r = p.range;
    if (p.kind == FormulaKind::kDataTable) {
      apply_data_table(p);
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
        ws_.set_formula_array_result(p.row, p.col, std::move(grid));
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
      ws_.set_formula_array_result(p.row, p.col, grid_of(ws_, r.start.row, r.start.col, rows, cols));
    }
  }
}

// Each cell of a data table's results shows "=TABLE(r1,r2)" and keeps its
// own value; all of them hold one text. The range makes the table, not the
// cells the part gave: a result not calculated yet has no value (and often
// no cell) and is still one of the table's, or a save would shrink the
// table to the cells that hold values. A cell without a value costs a
// formula record of its own, so such cells are made up to the workbook's
// budget; past it a table keeps the formula in the cells the part gave (and
// its first cell) only.
void SheetBuilder::apply_data_table(const PendingRangeFormula& p) {
  const core::CellRange& r = p.range;
  const core::FormulaText text("=TABLE(" + data_table_input(p.r1) + "," + data_table_input(p.r2) + ")");
  std::vector<std::pair<std::uint32_t, std::uint16_t>> given;
  ws_.cells_in_rows(r.start.row, r.end.row, [&](std::uint32_t row, std::uint16_t col, const core::CellValue&, std::uint32_t) {
    if (col >= r.start.col && col <= r.end.col) given.emplace_back(row, col);
  });
  const std::uint64_t without_cell = area_of(r) - given.size();
  DataTableBudget& budget = formats_.data_tables ? *formats_.data_tables : own_data_tables_;
  if (budget.take(without_cell)) {
    for (std::uint32_t row = r.start.row; row <= r.end.row; ++row) {
      for (std::uint32_t col = r.start.col; col <= r.end.col; ++col) {
        (void)ws_.set_cell_formula_text(row, col, text, ws_.get_cell(row, col));
      }
    }
    return;
  }
  if (warnings_on()) {
    warn("Data table " + core::range_to_a1(r) + " of " + position_text(p.row, p.col) + ": " +
         std::to_string(without_cell) + " of its cells hold nothing, more than the workbook's data tables may make (" +
         std::to_string(DataTableBudget::kMaxCells) + " in all); only the cells given keep its formula");
  }
  if (p.row >= r.start.row && p.row <= r.end.row && p.col >= r.start.col && p.col <= r.end.col &&
      ws_.has_formula_at(p.row, p.col)) {
    given.emplace_back(p.row, p.col);
  }
  for (const auto& [row, col] : given) (void)ws_.set_cell_formula_text(row, col, text, ws_.get_cell(row, col));
}

// Dynamic arrays written without a range: the anchor carries the
// dynamic-array mark and the cells its result spilled into the collapsed
// mark; the spill is the rectangle of marked cells right and below it.
void SheetBuilder::apply_member_spills() {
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
      ws_.set_formula_array_result(r0, c0, std::move(grid));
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

// --- sheet features -------------------------------------------------------------

void SheetBuilder::merge(const core::CellRange& range, std::string_view written) {
  auto merged = ws_.merge_cells(range);
  if (!merged && warnings_on()) warn("Skipping merge '" + std::string(written) + "': " + merged.error().display());
}

void SheetBuilder::hyperlink(const core::CellAddress& address, std::string target, std::optional<std::string> display,
                             std::optional<std::string> tooltip, std::optional<std::string> location,
                             std::optional<core::CellRange> range) {
  const std::string cell = core::cell_ref_to_a1(address);
  if (target.empty() && location) target = "#" + *location;
  auto stored = ws_.set_hyperlink(
      cell, core::Hyperlink{std::move(target), std::move(display), std::move(tooltip), std::move(location)}, range);
  if (!stored && warnings_on()) warn("Failed to set hyperlink for " + cell + ": " + stored.error().display());
}

void SheetBuilder::columns(const ColumnSettings& s) {
  const std::uint32_t last = std::min<std::uint32_t>(s.last, core::kMaxColumn);
  if (s.first > last) return;
  const std::uint32_t pool = s.style && *s.style != 0 && *s.style < style_count() ? style(*s.style) : 0;
  // A setting that is not given leaves the columns as they were; hidden and
  // collapsed are only ever switched on.
  if (s.width) column_widths_.assign(s.first, last, *s.width);
  if (s.hidden) hidden_columns_.assign(s.first, last, true);
  if (s.outline_level) column_outline_levels_.assign(s.first, last, *s.outline_level);
  if (s.collapsed) collapsed_columns_.assign(s.first, last, true);
  if (pool != 0) column_styles_.assign(s.first, last, pool);
}

void SheetBuilder::apply_columns() {
  const auto each = [](const auto& settings, auto&& apply) {
    settings.for_each([&](std::uint32_t first, std::uint32_t last, const auto& value) {
      for (std::uint32_t index = first; index <= last; ++index) apply(index, value);
    });
  };
  each(column_widths_, [&](std::uint32_t i, double w) {
    if (stated_sizes_) ws_.keep_column_width(i, w);
    else ws_.set_column_width(i, w);
  });
  each(hidden_columns_, [&](std::uint32_t i, bool) { ws_.set_column_hidden(i, true); });
  each(column_outline_levels_, [&](std::uint32_t i, std::uint8_t level) { ws_.set_column_outline_level(i, level); });
  each(collapsed_columns_, [&](std::uint32_t i, bool) { ws_.set_column_collapsed(i, true); });
  each(column_styles_, [&](std::uint32_t i, std::uint32_t pool) { ws_.set_column_style(i, pool); });
}

void SheetBuilder::sheet_format(const core::SheetFormat& f) {
  // Rows and columns without their own size take these.
  if (f.default_row_height && *f.default_row_height > 0) ws_.set_default_row_height(*f.default_row_height);
  if (f.default_column_width && *f.default_column_width > 0) {
    ws_.set_default_column_width(*f.default_column_width);
  }
  ws_.sheet_format() = f;
}

void SheetBuilder::sheet_view(std::optional<std::uint16_t> zoom, bool selected) {
  if (zoom) ws_.zoom_scale = *zoom;
  if (selected) ws_.is_selected = true;
}

void SheetBuilder::pane(const PaneSettings& p) {
  if (p.state == PaneSettings::State::kSplit) {
    core::SplitPanes panes;
    panes.x_split = p.x_split.value_or(0.0);
    panes.y_split = p.y_split.value_or(0.0);
    if (p.top_left) {
      panes.top_left_row = p.top_left->row;
      panes.top_left_col = p.top_left->col;
    }
    panes.active_pane = p.active_pane;
    ws_.set_split_panes(std::move(panes));
  } else if (p.state == PaneSettings::State::kFrozen) {
    const auto rows = p.y_split ? rounded_count(*p.y_split, 4294967295u) : 0;
    const auto cols = p.x_split ? rounded_count(*p.x_split, 65535) : 0;
    core::FreezePanes panes{static_cast<std::uint32_t>(rows), static_cast<std::uint16_t>(cols)};
    if (p.top_left) {
      panes.top_left_row = p.top_left->row;
      panes.top_left_col = p.top_left->col;
    }
    panes.frozen_split = p.frozen_split;
    ws_.set_freeze_panes(panes);
  }
}

void SheetBuilder::selection(core::Selection selection) { ws_.add_selection(std::move(selection)); }

void SheetBuilder::tab_color(core::Color color) { ws_.tab_color = color; }

void SheetBuilder::protection(core::SheetProtection protection) { ws_.protection() = std::move(protection); }

void SheetBuilder::protected_range(core::ProtectedRange range) { ws_.add_protected_range(std::move(range)); }

const core::PageSetup& SheetBuilder::page_setup() const { return ws_.page_setup(); }

void SheetBuilder::set_page_setup(core::PageSetup setup) { ws_.set_page_setup(std::move(setup)); }

void SheetBuilder::header_footer(HeaderFooterPart part, std::string text) {
  core::PageSetup setup = ws_.page_setup();
  std::optional<std::string>* fields[] = {&setup.odd_header,  &setup.odd_footer,   &setup.even_header,
                                          &setup.even_footer, &setup.first_header, &setup.first_footer};
  *fields[static_cast<std::size_t>(part)] = std::move(text);
  ws_.set_page_setup(std::move(setup));
}

void SheetBuilder::page_breaks(bool rows, std::span<const core::PageBreak> breaks) {
  // The breaks are added after those the sheet has, in the order given.
  std::vector<core::PageBreak> all = rows ? ws_.row_breaks() : ws_.col_breaks();
  all.insert(all.end(), breaks.begin(), breaks.end());
  if (rows) ws_.set_row_breaks(std::move(all));
  else ws_.set_column_breaks(std::move(all));
}

void SheetBuilder::auto_filter(core::AutoFilter filter) {
  // A colour filter keeps the format its index names in the file read.
  for (core::FilterColumn& column : filter.filter_columns) {
    auto* color = std::get_if<core::FilterColor>(&column.filter);
    if (color && color->dxf_id && *color->dxf_id < formats_.differential_formats.size()) {
      color->format = formats_.differential_formats[*color->dxf_id];
    }
  }
  ws_.set_auto_filter(std::move(filter));
}

void SheetBuilder::conditional_format(core::ConditionalFormatRule rule, std::span<const std::string> formulas) {
  if (auto* cell_is = std::get_if<core::CfCellIs>(&rule.rule)) {
    if (!formulas.empty()) cell_is->formula1 = formulas[0];
    if (formulas.size() > 1) cell_is->formula2 = formulas[1];
  } else if (auto* expression = std::get_if<core::CfExpression>(&rule.rule)) {
    if (!formulas.empty()) expression->formula = formulas[0];
  } else if (!formulas.empty() && !std::holds_alternative<core::CfColorScale>(rule.rule) &&
             !std::holds_alternative<core::CfDataBar>(rule.rule) &&
             !std::holds_alternative<core::CfIconSet>(rule.rule)) {
    // The condition a file states for a kind whose data is no formula (a
    // time period, a text match, a rank, ...) is what other programs
    // evaluate: it stays with the rule, unless it is the one a text match's
    // text gives anyway.
    std::string given;
    const std::size_t kind = rule.rule.index();
    if (kind >= 7 && kind <= 9 && !rule.ranges.empty()) {
      std::visit(
          [&](const auto& r) {
            if constexpr (requires { r.text; }) {
              const core::CellAddress first{rule.ranges.front().start.row, rule.ranges.front().start.col, false,
                                            false};
              given = text_rule_formula(kind, r.text, core::cell_ref_to_a1(first));
            }
          },
          rule.rule);
    }
    if (given.empty() || given != formulas[0]) rule.stated_formula = formulas[0];
  }
  if (rule.dxf_id && *rule.dxf_id < formats_.differential_formats.size()) {
    rule.format = formats_.differential_formats[*rule.dxf_id];
  }
  ws_.add_conditional_format(std::move(rule));
}

void SheetBuilder::data_validation(core::DataValidation v, const std::string* formula1, const std::string* formula2) {
  switch (v.validation_type) {
    case core::DataValidationKind::None:
      break;
    case core::DataValidationKind::List:
      if (formula1) {
        // Anything but a quoted list is a formula, whatever its text.
        v.list_is_formula = formula1->empty() || formula1->front() != '"';
        v.list_source = list_source_text(*formula1);
      }
      break;
    case core::DataValidationKind::Custom:
      if (formula1) v.formula = *formula1;
      break;
    default:
      if (formula1) v.value1 = *formula1;
      if (formula2) v.value2 = *formula2;
      break;
  }
  ws_.add_data_validation(std::move(v));
}

}  // namespace tabvell::bridge
