#include "bridge/sheet_write_plan.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "base/number_text.h"
#include "base/unicode.h"
#include "bridge/column_runs.h"
#include "bridge/filled_down.h"
#include "bridge/save_plan.h"
#include "bridge/save_string_table.h"
#include "bridge/shared_formula.h"
#include "core/address.h"
#include "core/conditional_format.h"
#include "core/sheet_format.h"
#include "core/sheet_protection.h"
#include "core/sheet_view.h"
#include "formula/syntax/parser.h"

namespace tabvell::bridge {

namespace {

// The settings of one row or column, from the five maps the sheet keeps
// them in (each ordered by row or column): walked side by side once, so the
// positions come out ascending without sorting. `take` is called with each
// position that has an entry in any map and the setting its entries make;
// `size` is the setting's field of the size map's values (a row's height,
// a column's width).
template <class Setting, class Key, class Take>
void walk_settings(std::optional<double> Setting::*size, const std::map<Key, double>& sizes,
                   const std::map<Key, bool>& hidden, const std::map<Key, std::uint8_t>& levels,
                   const std::map<Key, bool>& collapsed, const std::map<Key, std::uint32_t>& styles, Take&& take) {
  auto sized = sizes.begin();
  auto hide = hidden.begin();
  auto level = levels.begin();
  auto fold = collapsed.begin();
  auto style = styles.begin();
  constexpr std::uint64_t kEnd = UINT64_MAX;
  auto key = [](const auto& it, const auto& map) -> std::uint64_t { return it == map.end() ? kEnd : it->first; };
  while (true) {
    const std::uint64_t at = std::min({key(sized, sizes), key(hide, hidden), key(level, levels), key(fold, collapsed),
                                       key(style, styles)});
    if (at == kEnd) return;
    Setting s;
    if (key(sized, sizes) == at) s.*size = (sized++)->second;
    if (key(hide, hidden) == at) s.hidden = (hide++)->second;
    if (key(level, levels) == at) s.outline_level = (level++)->second;
    if (key(fold, collapsed) == at) s.collapsed = (fold++)->second;
    if (key(style, styles) == at) s.style = (style++)->second;
    // An entry that says nothing (not hidden, level 0, no style) makes no
    // setting; the sheet keeps none such, but a writer must not depend on it.
    if (s == Setting{}) continue;
    take(static_cast<std::uint32_t>(at), s);
  }
}

// Outline levels stop at 7; a deeper level a file stated counts as 7.
constexpr std::uint8_t kDeepestOutline = 7;

void plan_rows(const core::CellStorage& cells, const GridLimits& grid, SheetWritePlan& plan) {
  walk_settings(&RowSetting::height, cells.row_heights(), cells.hidden_rows(), cells.row_outline_levels(),
                cells.collapsed_rows(), cells.row_styles(), [&](std::uint32_t row, RowSetting s) {
                  // Settings of rows past the grid concern rows no reader of
                  // the file has: the cells in them are what is counted.
                  if (row > grid.last_row) return;
                  plan.row_outline_depth = std::max(plan.row_outline_depth, s.outline_level);
                  s.row = row;
                  s.fitted = s.height && cells.row_height_fitted(row);
                  plan.rows.push_back(s);
                });
}

void plan_columns(const core::CellStorage& cells, const GridLimits& grid, SheetWritePlan& plan) {
  ColumnRuns<ColumnSetting> runs;
  walk_settings(&ColumnSetting::width, cells.column_widths(), cells.hidden_columns(), cells.column_outline_levels(),
                cells.collapsed_columns(), cells.column_styles(), [&](std::uint32_t col, const ColumnSetting& s) {
                  // A run over the whole sheet is cut at the grid's edge
                  // (files write the last column one past it, too).
                  if (col > grid.last_column) return;
                  plan.column_outline_depth = std::max(plan.column_outline_depth, s.outline_level);
                  runs.assign(col, col, s);
                });
  plan.columns.reserve(runs.size());
  runs.for_each([&](std::uint32_t first, std::uint32_t last, const ColumnSetting& s) {
    plan.columns.push_back(ColumnRun{first, last, s});
  });
}

// The gutters a file stated stay when they are deeper than the levels the
// sheet holds (a program may keep buttons for levels no row has yet).
void plan_outline_depths(const core::Worksheet& sheet, SheetWritePlan& plan) {
  if (const std::optional<core::SheetFormat>& f = sheet.sheet_format()) {
    plan.row_outline_depth = std::max(plan.row_outline_depth, f->outline_level_row);
    plan.column_outline_depth = std::max(plan.column_outline_depth, f->outline_level_col);
  }
  plan.row_outline_depth = std::min(plan.row_outline_depth, kDeepestOutline);
  plan.column_outline_depth = std::min(plan.column_outline_depth, kDeepestOutline);
}

// Blocks of whole row pages (the unit the shared-string positions are kept
// for), about 16 per worker for an even spread. The first block also takes
// the rows above the used range, the last every row below it, so that rows
// with settings only are written wherever they lie.
void plan_blocks(const core::Worksheet& sheet, const std::optional<core::CellRange>& used,
                 const SheetWriteOptions& options, SheetWritePlan& plan) {
  const std::uint32_t grid_last = options.grid.last_row;
  const std::uint64_t cells = sheet.cell_count();
  if (cells < options.parallel_cells || !used || used->start.row > grid_last) {
    plan.blocks.push_back(RowBlock{0, grid_last, 0, plan.rows.size()});
    return;
  }
  constexpr std::uint32_t kUnit = SaveStringTable::kRowsPerBlock;
  const std::uint32_t first_row = used->start.row / kUnit * kUnit;
  std::uint32_t last_row = std::min(used->end.row, grid_last);
  if (!plan.rows.empty()) last_row = std::max(last_row, plan.rows.back().row);
  const std::uint64_t span = std::uint64_t{last_row} - first_row + 1;
  const std::uint64_t wanted = std::max<std::uint64_t>(1, std::min<std::uint64_t>(256, cells / 16384));
  const std::uint64_t block_rows = std::max<std::uint64_t>(kUnit, (span / wanted + kUnit - 1) / kUnit * kUnit);
  const std::size_t count = static_cast<std::size_t>((span + block_rows - 1) / block_rows);
  auto setting_at = [&](std::uint64_t row) {
    return static_cast<std::size_t>(
        std::lower_bound(plan.rows.begin(), plan.rows.end(), row,
                         [](const RowSetting& s, std::uint64_t r) { return s.row < r; }) -
        plan.rows.begin());
  };
  plan.blocks.reserve(count);
  for (std::size_t b = 0; b < count; ++b) {
    const std::uint64_t from = b == 0 ? 0 : first_row + b * block_rows;
    const std::uint64_t to =
        b + 1 == count ? grid_last : std::min<std::uint64_t>(first_row + (b + 1) * block_rows - 1, grid_last);
    plan.blocks.push_back(RowBlock{static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to),
                                   setting_at(from), setting_at(to + 1)});
  }
  if (plan.blocks.size() > 1) {
    plan.formula_positions.reserve(sheet.formula_count());
    sheet.formula_cells_iter([&](std::uint32_t r, std::uint16_t c, const core::Formula&) {
      plan.formula_positions.push_back({r, c});
    });
    std::sort(plan.formula_positions.begin(), plan.formula_positions.end());
  }
}

// --- data tables -------------------------------------------------------------------

bool has_table_prefix(std::string_view text) {
  if (text.starts_with('=')) text.remove_prefix(1);
  return text.size() >= 6 && ascii_equal_ignore_case(text.substr(0, 6), "TABLE(");
}

bool within(const GridLimits& grid, const core::CellAddress& a) {
  return a.row <= grid.last_row && a.col <= grid.last_column;
}

// The result cells of the sheet's data tables, by the inputs they name.
using TableInputs = std::tuple<bool, std::uint32_t, std::uint16_t, bool, std::uint32_t, std::uint16_t>;
struct TableCells {
  std::map<TableInputs, std::vector<std::uint64_t>> cells_of;
  std::map<TableInputs, DataTable> inputs_of;
};

// One walk over the formulas within the grid: the legacy array formulas
// (in sheet order afterwards) and the result cells of data tables. A
// table's cells share one text (a million of them in a full sheet), so its
// inputs are read once per run of cells holding it.
TableCells plan_formula_cells(const core::Worksheet& sheet, const GridLimits& grid, SheetWritePlan& plan) {
  TableCells tables;
  const core::FormulaText* last_text = nullptr;
  std::vector<std::uint64_t>* last_cells = nullptr;  // those of the last text's inputs; null: no data table
  sheet.formula_cells_iter([&](std::uint32_t row, std::uint16_t col, const core::Formula& f) {
    if (row > grid.last_row || col > grid.last_column) return;
    if (last_cells && f.text.same_storage(*last_text)) {
      last_cells->push_back(core::position_key(row, col));
      return;
    }
    last_text = &f.text;
    last_cells = nullptr;
    if (f.text.starts_with("{=")) {
      // A range reaching past the grid stays an array formula over the
      // part within it; the values past it go with their cells.
      const std::optional<core::CellRange> range = legacy_array_range(row, col, f);
      if (range->end.row > grid.last_row || range->end.col > grid.last_column) {
        ++plan.past_grid.arrays_cut;
        plan.past_grid.note_place(range->end.row, range->end.col, grid);
      }
      plan.arrays.push_back(*within_grid(*range, grid));
      return;
    }
    if (!has_table_prefix(f.text)) return;
    const std::optional<DataTable> t = data_table_inputs(f.text);
    if (!t) return;
    const core::CellAddress none{};
    const core::CellAddress& r = t->row_input.value_or(none);
    const core::CellAddress& c = t->column_input.value_or(none);
    const TableInputs key{t->row_input.has_value(), r.row, r.col, t->column_input.has_value(), c.row, c.col};
    tables.inputs_of.emplace(key, *t);
    last_cells = &tables.cells_of[key];
    last_cells->push_back(core::position_key(row, col));
  });
  std::sort(plan.arrays.begin(), plan.arrays.end(),
            [](const core::CellRange& a, const core::CellRange& b) { return a.start < b.start; });
  return tables;
}

// The result cells of equal inputs, laid out in rectangles: the first free
// cell (left to right, then down) takes its row as far as free cells go,
// then the rows below that hold the whole width. Cells of different texts
// naming the same inputs ("TABLE(a1,)", "=TABLE(A1,)") belong together.
// The cells of each inputs are kept as one sorted list rather than a tree.
void plan_data_tables(TableCells& tables, const GridLimits& grid, SheetWritePlan& plan) {
  std::size_t cell_count = 0;
  for (const auto& entry : tables.cells_of) cell_count += entry.second.size();
  plan.data_table_cells.reserve(cell_count);
  for (auto& entry : tables.cells_of) {
    std::vector<std::uint64_t>& cells = entry.second;
    const DataTable& inputs = tables.inputs_of.at(entry.first);
    // An input past the grid cannot be named there: those cells are no
    // data table in this format.
    if ((inputs.row_input && !within(grid, *inputs.row_input)) ||
        (inputs.column_input && !within(grid, *inputs.column_input))) {
      ++plan.past_grid.data_tables;
      for (const auto& input : {inputs.row_input, inputs.column_input}) {
        if (input) plan.past_grid.note_place(input->row, input->col, grid);
      }
      continue;
    }
    // Position keys sort rows, then columns: a row's cells side by side
    // are neighbours in the list.
    std::sort(cells.begin(), cells.end());
    std::vector<bool> taken(cells.size());
    // The place in the list of `width` free cells from (r, c) on, if all are.
    auto free_run = [&](std::uint32_t r, std::uint32_t c, std::uint32_t width) -> std::optional<std::size_t> {
      const std::uint64_t first = core::position_key(r, static_cast<std::uint16_t>(c));
      const std::size_t at = static_cast<std::size_t>(std::lower_bound(cells.begin(), cells.end(), first) - cells.begin());
      if (at + width > cells.size()) return std::nullopt;
      for (std::uint32_t k = 0; k < width; ++k) {
        if (cells[at + k] != first + k || taken[at + k]) return std::nullopt;
      }
      return at;
    };
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (taken[i]) continue;
      const auto row = static_cast<std::uint32_t>(cells[i] >> 16);
      const auto col = static_cast<std::uint32_t>(cells[i] & 0xFFFF);
      std::uint32_t width = 1;
      while (i + width < cells.size() && col + width <= grid.last_column && cells[i + width] == cells[i] + width &&
             !taken[i + width]) {
        ++width;
      }
      std::vector<std::size_t> starts{i};
      for (std::uint32_t r = row + 1; r <= grid.last_row; ++r) {
        const std::optional<std::size_t> at = free_run(r, col, width);
        if (!at) break;
        starts.push_back(*at);
      }
      DataTable t = inputs;
      const auto height = static_cast<std::uint32_t>(starts.size());
      t.range = core::cell_range_from_corners(row, static_cast<std::uint16_t>(col), row + height - 1,
                                              static_cast<std::uint16_t>(col + width - 1));
      const auto index = static_cast<std::uint32_t>(plan.data_tables.size());
      for (const std::size_t at : starts) {
        for (std::uint32_t k = 0; k < width; ++k) {
          taken[at + k] = true;
          plan.data_table_cells.emplace(cells[at + k], index);
        }
      }
      plan.data_tables.push_back(std::move(t));
    }
  }
  // Tables of different inputs came out input by input: put them in sheet
  // order, and the cells' indexes with them.
  std::vector<std::uint32_t> order(plan.data_tables.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return plan.data_tables[a].range.start < plan.data_tables[b].range.start;
  });
  std::vector<std::uint32_t> new_index(order.size());
  std::vector<DataTable> sorted;
  sorted.reserve(order.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) {
    new_index[order[i]] = i;
    sorted.push_back(std::move(plan.data_tables[order[i]]));
  }
  plan.data_tables = std::move(sorted);
  for (auto& [k, index] : plan.data_table_cells) index = new_index[index];
}

// --- shared formulas ------------------------------------------------------------------

// The longest stored text a run shares. Each member cell makes a reader
// build the anchor's text from the few dozen bytes of its own markup, and
// readers (this library's among them) bound that ratio against a file that
// would make unbounded text: a longer formula is written in full at every
// cell.
constexpr std::size_t kLongestSharedText = 2048;

std::string_view without_equals(std::string_view text) {
  if (text.starts_with('=')) text.remove_prefix(1);
  return text;
}

// Whether `last` is `anchor` moved down `rows` rows, byte for byte.
bool moved_down(const SharedFormulaTemplate& anchor, std::string_view last, std::uint32_t rows) {
  std::string moved;
  moved.reserve(last.size());
  anchor.render(rows, 0, moved);
  return moved == last;
}

// The checks on a run's two ends. The run was recorded from cells that
// share one parsed shape, so the ends vouch for the cells between; what
// would make the group read back as other than the cells (an array, the
// dynamic-array mark, a text that does not move like the sheet's) keeps
// the run cell by cell. The anchor's text, split for moving, when the run
// passes.
std::shared_ptr<const SharedFormulaTemplate> shares_formula(const core::Worksheet& sheet,
                                                            const core::FormulaRun& run,
                                                            const SheetWriteOptions& options) {
  if (!run.shared || run.last_row <= run.first_row || run.last_row > options.grid.last_row ||
      run.col > options.grid.last_column) {
    return nullptr;
  }
  const core::Formula* anchor = sheet.formula_at(run.first_row, run.col);
  const core::Formula* last = sheet.formula_at(run.last_row, run.col);
  if (!anchor || !last) return nullptr;
  for (const core::Formula* f : {anchor, last}) {
    if (without_equals(f->text).empty() || f->text.starts_with("{=") || f->array_result ||
        (options.dynamic_arrays && needs_dynamic_array_mark(*f, options.names, options.sheet_position))) {
      return nullptr;
    }
  }
  // Every cell of a kept run is written as the anchor reads: it must read.
  if (!cell_formula_parses(anchor->text)) return nullptr;
  const std::string_view anchor_text = without_equals(anchor->text);
  const std::string_view last_text = without_equals(last->text);
  const std::uint32_t rows = run.last_row - run.first_row;
  auto moving = std::make_shared<const SharedFormulaTemplate>(std::string(anchor_text));
  // Readers move the anchor's text as it is written: an anchor spelled
  // otherwise than the run's own words ("A02*2" over "A3*2", ...) would
  // give every member the anchor's spelling unmoved, so both the anchor and
  // the last cell must be the anchor's text as moving spells it.
  if (!moved_down(*moving, anchor_text, 0) || !moved_down(*moving, last_text, rows)) return nullptr;
  if (!options.stored_text) return anchor_text.size() <= kLongestSharedText ? moving : nullptr;
  std::string anchor_scratch;
  std::string last_scratch;
  const std::string_view stored_anchor = options.stored_text(anchor_text, anchor_scratch);
  const std::string_view stored_last = options.stored_text(last_text, last_scratch);
  if (stored_anchor.size() > kLongestSharedText) return nullptr;
  // Stored as they stand, the ends were compared above.
  if (stored_anchor == anchor_text && stored_last == last_text) return moving;
  const SharedFormulaTemplate stored{std::string(stored_anchor)};
  return moved_down(stored, stored_anchor, 0) && moved_down(stored, stored_last, rows) ? moving : nullptr;
}

bool by_column(const SharedFormulaRun& a, const SharedFormulaRun& b) {
  return a.col != b.col ? a.col < b.col : a.first_row < b.first_row;
}

// The sheet's runs that may be written shared, with runs that follow each
// other in a column joined where the text goes on filled down across their
// border: a shared formula of the file below a text of its own its anchor
// is that text moved down, or groups one above the other (writers group a
// column's filled-down cells by rows or by blocks as they please). A save
// so writes a column's filled-down cells as one group however the file it
// was read from grouped them, and the save read back holds that group.
// Each cell of a group is still checked against its anchor when written.
std::vector<core::FormulaRun> filled_down_runs(const core::Worksheet& sheet, std::vector<core::FormulaRun> runs) {
  std::sort(runs.begin(), runs.end(), [](const core::FormulaRun& a, const core::FormulaRun& b) {
    return a.col != b.col ? a.col < b.col : a.first_row < b.first_row;
  });
  std::vector<core::FormulaRun> out;
  core::FormulaRun chain;
  bool open = false;
  std::optional<SharedFormulaTemplate> moving;  // the chain's anchor, split when first needed
  std::string moved;
  auto close = [&] {
    if (open && chain.last_row > chain.first_row) out.push_back({chain.first_row, chain.last_row, chain.col, true});
    open = false;
    moving.reset();
  };
  auto goes_on = [&](const core::FormulaRun& next) {
    if (!open || next.col != chain.col || next.first_row != chain.last_row + 1) return false;
    const core::Formula* anchor = sheet.formula_at(chain.first_row, chain.col);
    const core::Formula* first = sheet.formula_at(next.first_row, next.col);
    if (!anchor || !first || !may_fill_down(without_equals(anchor->text)) ||
        !may_fill_down(without_equals(first->text))) {
      return false;
    }
    if (!moving) moving.emplace(std::string(without_equals(anchor->text)));
    moved.clear();
    moving->render(next.first_row - chain.first_row, 0, moved);
    return moved == without_equals(first->text);
  };
  for (const core::FormulaRun& run : runs) {
    if (goes_on(run)) {
      if (run.shared) {
        chain.last_row = run.last_row;
        continue;
      }
      // Of a run of texts of their own only the first goes on the chain.
      chain.last_row = run.first_row;
      if (run.last_row == run.first_row) continue;
    }
    close();
    if (run.shared) {
      chain = run;
      open = true;
      continue;
    }
    // The last text of a run of texts of their own may begin a chain with
    // the run below.
    chain = core::FormulaRun{run.last_row, run.last_row, run.col, true};
    open = true;
  }
  close();
  return out;
}

// The runs written as shared formulas. The runs are the sheet's word only
// while they hold; a run that fails a check, overlaps another or meets a
// cell written otherwise (a data table's, a legacy array's, a spill's
// source) is written cell by cell.
void plan_shared_formulas(const core::Worksheet& sheet, const SheetWriteOptions& options, SheetWritePlan& plan) {
  const std::vector<core::FormulaRun>* runs = sheet.formula_runs();
  if (!runs) return;
  std::vector<SharedFormulaRun> kept;
  for (const core::FormulaRun& run : filled_down_runs(sheet, *runs)) {
    if (auto anchor = shares_formula(sheet, run, options)) {
      kept.push_back({run.first_row, run.last_row, run.col, std::move(anchor)});
    }
  }
  if (kept.empty()) return;
  std::sort(kept.begin(), kept.end(), by_column);
  std::vector<bool> dropped(kept.size());
  // Runs that overlap: every one of them, as neither can be trusted.
  for (std::size_t i = 1, reach = 0; i < kept.size(); ++i) {
    if (kept[i].col == kept[reach].col && kept[i].first_row <= kept[reach].last_row) {
      dropped[i] = true;
      dropped[reach] = true;
    }
    if (kept[i].col != kept[reach].col || kept[i].last_row > kept[reach].last_row) reach = i;
  }
  auto compact = [&] {
    std::size_t n = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (!dropped[i]) kept[n++] = kept[i];
    }
    kept.resize(n);
    dropped.assign(n, false);
  };
  compact();
  // Within a column the runs now follow each other: those meeting a range
  // are found column by column.
  auto drop_meeting = [&](const core::CellRange& range) {
    auto it = std::lower_bound(kept.begin(), kept.end(), SharedFormulaRun{0, 0, range.start.col, nullptr}, by_column);
    while (it != kept.end() && it->col <= range.end.col) {
      const std::uint16_t col = it->col;
      const SharedFormulaRun next_column{0, 0, static_cast<std::uint16_t>(col + 1), nullptr};
      const auto column_end = std::lower_bound(it, kept.end(), next_column, by_column);
      auto at = std::lower_bound(it, column_end, range.start.row,
                                 [](const SharedFormulaRun& r, std::uint32_t row) { return r.last_row < row; });
      for (; at != column_end && at->first_row <= range.end.row; ++at) dropped[at - kept.begin()] = true;
      if (col == core::kMaxColumn) break;
      it = column_end;
    }
  };
  for (const core::CellRange& a : plan.arrays) drop_meeting(a);
  for (const DataTable& t : plan.data_tables) drop_meeting(t.range);
  for (const auto& [key, spill] : sheet.cells().spills()) {
    const auto row = static_cast<std::uint32_t>(key >> 16);
    const auto col = static_cast<std::uint16_t>(key & 0xFFFF);
    drop_meeting(core::cell_range_from_corners(row, col, row, col));
  }
  compact();
  plan.shared_formulas = kept;
  std::sort(plan.shared_formulas.begin(), plan.shared_formulas.end(),
            [](const SharedFormulaRun& a, const SharedFormulaRun& b) {
              return a.first_row != b.first_row ? a.first_row < b.first_row : a.col < b.col;
            });
  plan.shared_formulas_by_column.resize(kept.size());
  for (std::uint32_t i = 0; i < plan.shared_formulas.size(); ++i) plan.shared_formulas_by_column[i] = i;
  std::sort(plan.shared_formulas_by_column.begin(), plan.shared_formulas_by_column.end(),
            [&](std::uint32_t a, std::uint32_t b) {
              return by_column(plan.shared_formulas[a], plan.shared_formulas[b]);
            });
}

// --- used range ------------------------------------------------------------------

void widen(std::optional<core::CellRange>& range, const core::CellRange& by) {
  if (!range) {
    range = by;
    return;
  }
  range->start.row = std::min(range->start.row, by.start.row);
  range->start.col = std::min(range->start.col, by.start.col);
  range->end.row = std::max(range->end.row, by.end.row);
  range->end.col = std::max(range->end.col, by.end.col);
}

// Whether a stored cell is one the format the options are for writes
// nothing for: an empty cell, without a formula, whose format it writes as
// its default cell format.
bool unwritten_cell(const core::Worksheet& sheet, std::uint64_t row, std::uint64_t col, const core::CellValue& v,
                    const SheetWriteOptions& options) {
  return options.styles != nullptr && v.is_empty() &&
         options.styles->cell_xf_index(options.sheet_position, sheet.cells().style_index_at(row, col)) == 0 &&
         (sheet.formula_count() == 0 || !sheet.formula_at(row, col));
}

// Whether each edge of the used range holds a cell the format writes: then
// the range is that of the cells written. A look along each edge that
// stops at the first such cell, which a sheet whose used range holds
// cells at its edges (nearly every one) finds at once.
bool edges_written(const core::Worksheet& sheet, const core::CellRange& used, const SheetWriteOptions& options) {
  if (options.styles == nullptr) return true;
  const core::CellRange edges[] = {
      core::cell_range_from_corners(used.start.row, used.start.col, used.start.row, used.end.col),
      core::cell_range_from_corners(used.end.row, used.start.col, used.end.row, used.end.col),
      core::cell_range_from_corners(used.start.row, used.start.col, used.end.row, used.start.col),
      core::cell_range_from_corners(used.start.row, used.end.col, used.end.row, used.end.col)};
  for (const core::CellRange& edge : edges) {
    const bool none = sheet.cells().for_each_cell_in_rect(
        edge, [&](std::uint32_t row, std::uint16_t col, const core::CellValue& v) {
          return unwritten_cell(sheet, row, col, v, options);
        });
    if (none) return false;
  }
  return true;
}

// The used range within the grid. A used range that reaches past the grid
// is found again from what lies within it, and the cells past it that hold
// a value or a formula counted: a walk over every cell, which only a sheet
// larger than its format pays. So is one whose edge holds only empty cells
// the format writes nothing for, which the range leaves out: the file holds
// no cell there, and a range stating them would not read back.
void plan_used_range(const core::Worksheet& sheet, const std::optional<core::CellRange>& used,
                     const SheetWriteOptions& options, SheetWritePlan& plan) {
  const GridLimits& grid = options.grid;
  if (used && (used->end.row > grid.last_row || used->end.col > grid.last_column ||
               !edges_written(sheet, *used, options))) {
    PastGrid& past = plan.past_grid;
    auto lost = [&](std::uint64_t row, std::uint64_t col) {
      ++past.cells;
      past.note_place(row, col, grid);
      const core::CellAddress at{static_cast<std::uint32_t>(row), static_cast<std::uint16_t>(col)};
      if (!past.first_cell || std::pair(at.row, at.col) < std::pair(past.first_cell->row, past.first_cell->col)) {
        past.first_cell = at;
      }
    };
    auto take = [&](std::uint64_t row, std::uint64_t col) {
      if (row > grid.last_row || col > grid.last_column) return false;
      const auto r = static_cast<std::uint32_t>(row);
      const auto c = static_cast<std::uint16_t>(col);
      widen(plan.used, core::cell_range_from_corners(r, c, r, c));
      return true;
    };
    const core::CellStorage& cells = sheet.cells();
    cells.for_each_cell([&](std::uint64_t row, std::uint64_t col, const core::CellValue& v, std::uint32_t) {
      if (unwritten_cell(sheet, row, col, v, options)) return;
      // An empty cell past the grid holds only a format of cells no reader
      // has; a formula's cell is counted with the formulas.
      if (!take(row, col) && !v.is_empty() &&
          (sheet.formula_count() == 0 || !sheet.formula_at(static_cast<std::uint32_t>(row),
                                                           static_cast<std::uint16_t>(col)))) {
        lost(row, col);
      }
    });
    sheet.formula_cells_iter([&](std::uint32_t row, std::uint16_t col, const core::Formula&) {
      if (!take(row, col)) lost(row, col);
    });
    for (const core::PositionedValue& v : options.shown_values) take(v.row, v.col);
  } else {
    plan.used = used;
  }
  for (const core::CellRange& a : plan.arrays) widen(plan.used, a);
}

// --- what else lies past the grid ----------------------------------------------------

bool grid_holds_sheet(const GridLimits& grid) {
  return grid.last_row >= core::kMaxRow && grid.last_column >= core::kMaxColumn;
}

// Whether none of `ranges` begins within the grid (and there are some).
bool all_past(const std::vector<core::CellRange>& ranges, const GridLimits& grid, PastGrid& past) {
  if (ranges.empty()) return false;
  for (const core::CellRange& r : ranges) {
    if (within_grid(r, grid)) return false;
  }
  past.note_place(ranges.front().start.row, ranges.front().start.col, grid);
  return true;
}

void plan_ranges_past_grid(const core::Worksheet& sheet, const GridLimits& grid, PastGrid& past) {
  if (grid_holds_sheet(grid)) return;
  for (const core::CellRange& r : sheet.merged_regions()) {
    if (within_grid(r, grid)) continue;
    ++past.merged_ranges;
    past.note_place(r.start.row, r.start.col, grid);
  }
  for (const auto& entry : sheet.hyperlinks()) {
    const core::CellAddress& at = entry.first;
    if (within(grid, at)) continue;
    ++past.hyperlinks;
    past.note_place(at.row, at.col, grid);
  }
  for (const core::ConditionalFormatRule& rule : sheet.conditional_formats()) {
    past.conditional_formats += all_past(rule.ranges, grid, past) ? 1 : 0;
  }
  for (const core::DataValidation& v : sheet.data_validations()) {
    past.validations += all_past(v.ranges, grid, past) ? 1 : 0;
  }
  for (const core::ProtectedRange& p : sheet.protected_ranges()) {
    past.protected_ranges += all_past(p.ranges, grid, past) ? 1 : 0;
  }
}

// "3 cells", "1 merged range".
std::string counted(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
    out += items[i];
  }
  return out;
}

// 65536 as "65,536".
std::string grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

// --- list validations ----------------------------------------------------------------

bool is_ascii_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// One side of an A1 reference: a cell ("$B$2"), a whole column ("$B") or a
// whole row ("$2"), within the sheet's limits.
enum class RefSide { kNone, kCell, kColumn, kRow };

RefSide reference_side(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '$') ++i;
  const std::size_t letters = i;
  while (i < text.size() && is_ascii_alpha(text[i])) ++i;
  const std::string_view col = text.substr(letters, i - letters);
  bool has_col = !col.empty();
  if (has_col && !core::parse_column_letters(col)) return RefSide::kNone;
  if (i < text.size() && text[i] == '$') {
    if (!has_col && letters == 1) return RefSide::kNone;  // "$$"
    ++i;
  }
  const std::size_t digits = i;
  while (i < text.size() && is_ascii_digit(text[i])) ++i;
  if (i != text.size()) return RefSide::kNone;
  const std::string_view row = text.substr(digits, i - digits);
  if (!row.empty()) {
    const auto n = parse_u32(row);
    if (!n || *n == 0 || *n > core::kMaxRow + 1) return RefSide::kNone;
  }
  if (has_col && !row.empty()) return RefSide::kCell;
  if (has_col) return RefSide::kColumn;
  if (!row.empty()) return RefSide::kRow;
  return RefSide::kNone;
}

// "A1", "$A$1:$B$9", "A:A", "1:3".
bool is_area_reference(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return reference_side(text) == RefSide::kCell;
  const RefSide a = reference_side(text.substr(0, colon));
  const RefSide b = reference_side(text.substr(colon + 1));
  return a != RefSide::kNone && a == b;
}

// A sheet prefix as references write it: a quoted name (apostrophes doubled)
// or an unquoted one, possibly behind a workbook index "[1]".
bool is_sheet_prefix(std::string_view text) {
  if (text.empty()) return false;
  if (text.front() == '\'') {
    if (text.size() < 3 || text.back() != '\'') return false;
    const std::string_view inner = text.substr(1, text.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
      if (inner[i] != '\'') continue;
      if (i + 1 >= inner.size() || inner[i + 1] != '\'') return false;
      ++i;
    }
    return true;
  }
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80 && !is_ascii_alpha(c) && !is_ascii_digit(c) && c != '_' && c != '.' && c != '[' && c != ']') {
      return false;
    }
  }
  return true;
}

bool is_defined_name(std::string_view text, std::size_t sheet_index, const core::NamedRangeMap* names) {
  return names != nullptr && !text.empty() && names->lookup(text, sheet_index) != nullptr;
}

}  // namespace

SheetWritePlan plan_sheet_write(const core::Worksheet& sheet, const std::optional<core::CellRange>& used,
                                const SheetWriteOptions& options) {
  SheetWritePlan plan;
  plan.dynamic_arrays = options.dynamic_arrays;
  plan_rows(sheet.cells(), options.grid, plan);
  plan_columns(sheet.cells(), options.grid, plan);
  plan_outline_depths(sheet, plan);
  plan_blocks(sheet, used, options, plan);
  if (sheet.formula_count() > 0) {
    TableCells tables = plan_formula_cells(sheet, options.grid, plan);
    if (!tables.cells_of.empty()) plan_data_tables(tables, options.grid, plan);
    if (options.shared_formulas) plan_shared_formulas(sheet, options, plan);
  }
  plan_used_range(sheet, used, options, plan);
  plan_ranges_past_grid(sheet, options.grid, plan.past_grid);
  return plan;
}

std::optional<core::CellRange> within_grid(const core::CellRange& range, const GridLimits& grid) {
  if (range.start.row > grid.last_row || range.start.col > grid.last_column) return std::nullopt;
  core::CellRange cut = range;
  cut.end.row = std::min(cut.end.row, grid.last_row);
  cut.end.col = static_cast<std::uint16_t>(std::min<std::uint32_t>(cut.end.col, grid.last_column));
  return cut;
}

bool cell_formula_parses(std::string_view text) {
  if (text.starts_with("{=")) {
    text.remove_prefix(1);
    if (text.ends_with("}")) text.remove_suffix(1);
  }
  if (formula::parse_formula(text, formula::kWorkbookParseOptions)) return true;
  // Spreadsheets call a LAMBDA's result in place ("=LAMBDA(v,v+1)(2)"), a
  // form the parser has none for: a text with a LAMBDA is given the benefit
  // of the doubt rather than lose a formula others read.
  static constexpr std::string_view kLambda = "LAMBDA(";
  for (std::size_t at = 0; at + kLambda.size() <= text.size(); ++at) {
    if (ascii_equal_ignore_case(text.substr(at, kLambda.size()), kLambda)) return true;
  }
  return false;
}

bool FormulaReadCheck::reads(std::uint32_t row, std::uint16_t col, const core::Formula& formula) {
  if (last_ && formula.text.same_storage(last_->text)) return last_reads_;
  last_ = &formula;
  if (columns_.size() <= col) columns_.resize(std::size_t{col} + 1);
  Above& above = columns_[col];
  const std::string_view text = formula.text;
  const bool below = above.set && above.row + 1 == row;
  if (below && formula::moved_down_one_row(above.text, above.refs, text, refs_)) {
    last_reads_ = above.reads;
    above.misses = 0;
  } else {
    last_reads_ = cell_formula_parses(text);
    if (below) ++above.misses;
    constexpr std::uint32_t kMisses = 8, kProbeRows = 64;
    if (above.misses >= kMisses && row % kProbeRows != 0) {
      above.set = false;
      return last_reads_;
    }
    formula::scan_row_references(text, refs_);
  }
  above.set = true;
  above.reads = last_reads_;
  above.row = row;
  above.text.assign(text);
  above.refs.swap(refs_);
  return last_reads_;
}

void FormulasAsValues::note(std::uint32_t row, std::uint16_t col, std::string_view text) {
  if (count++ == 0) first = core::cell_ref_to_a1(core::CellAddress{row, col}) + ": " + std::string(text);
}

void FormulasAsValues::note_text(std::uint32_t row, std::uint16_t col, std::string_view text) {
  if (as_text++ == 0) first_text = core::cell_ref_to_a1(core::CellAddress{row, col}) + ": " + std::string(text);
}

void FormulasAsValues::add(const FormulasAsValues& later) {
  if (later.count != 0) {
    if (count == 0) first = later.first;
    count += later.count;
  }
  if (later.as_text != 0) {
    if (as_text == 0) first_text = later.first_text;
    as_text += later.as_text;
  }
}

std::vector<std::string> formulas_as_values_warnings(std::string_view sheet_name, const FormulasAsValues& tally,
                                                     std::string_view format) {
  std::vector<std::string> out;
  const std::string sheet = "sheet '" + std::string(sheet_name) + "': ";
  if (tally.as_text != 0) {
    out.push_back(sheet + std::to_string(tally.as_text) + " formulas do not parse and are kept as text (first " +
                  tally.first_text + ")");
  }
  if (tally.count != 0) {
    out.push_back(sheet + std::to_string(tally.count) + " formulas cannot be written in " + std::string(format) +
                  " and are kept as their values (first " + tally.first + ")");
  }
  return out;
}

std::vector<ViewSelection> view_selections(std::span<const core::Selection> selections,
                                           std::optional<std::string_view> default_pane) {
  constexpr std::string_view kPanes[] = {"topLeft", "topRight", "bottomLeft", "bottomRight"};
  auto pane_index = [&](std::optional<std::string_view> name) -> std::optional<std::size_t> {
    if (!name) return std::nullopt;
    for (std::size_t i = 0; i < std::size(kPanes); ++i) {
      if (kPanes[i] == *name) return i;
    }
    return std::nullopt;
  };
  const std::optional<std::size_t> fallback = pane_index(default_pane);
  std::vector<ViewSelection> out;
  bool taken[std::size(kPanes)] = {};
  for (const core::Selection& s : selections) {
    std::optional<std::size_t> pane = pane_index(s.pane);
    if (!pane) pane = fallback;
    const std::size_t slot = pane.value_or(0);
    if (taken[slot]) continue;
    taken[slot] = true;
    out.push_back({pane ? std::optional(kPanes[*pane]) : std::nullopt, &s});
    if (out.size() == std::size(kPanes)) break;
  }
  return out;
}

std::optional<std::string> past_grid_warning(std::string_view sheet_name, const PastGrid& tally,
                                             const GridLimits& grid, std::string_view format) {
  if (tally.empty()) return std::nullopt;
  const std::string rows = "row " + grouped(std::uint64_t{grid.last_row} + 1);
  const std::string columns = "column " + grouped(std::uint64_t{grid.last_column} + 1);
  const bool past_rows = tally.past_rows || !tally.past_columns;
  const std::string edge = past_rows && tally.past_columns ? rows + " or " + columns
                           : tally.past_columns            ? columns
                                                           : rows;
  std::vector<std::string> lost;
  std::size_t lost_count = 0;
  auto add = [&](std::size_t n, std::string_view one, std::string_view many) {
    if (n == 0) return;
    lost.push_back(counted(n, one, many));
    lost_count += n;
  };
  add(tally.cells, "cell", "cells");
  if (tally.cells != 0 && tally.first_cell) lost.back() += " (the first " + core::cell_ref_to_a1(*tally.first_cell) + ")";
  add(tally.merged_ranges, "merged range", "merged ranges");
  add(tally.hyperlinks, "hyperlink", "hyperlinks");
  add(tally.conditional_formats, "conditional format", "conditional formats");
  add(tally.validations, "data validation", "data validations");
  add(tally.protected_ranges, "protected range", "protected ranges");
  std::vector<std::string> clauses;
  if (!lost.empty()) clauses.push_back(listed(lost) + " past " + edge + (lost_count == 1 ? " is" : " are") + " not written");
  if (tally.arrays_cut != 0) {
    clauses.push_back(counted(tally.arrays_cut, "array formula", "array formulas") + " reaching past " + edge +
                      (tally.arrays_cut == 1 ? " is" : " are") + " cut at it");
  }
  if (tally.data_tables != 0) {
    clauses.push_back(counted(tally.data_tables, "data table", "data tables") + " with inputs past " + edge +
                      (tally.data_tables == 1 ? " is" : " are") + " written as values");
  }
  std::string holds;
  if (past_rows) holds = grouped(std::uint64_t{grid.last_row} + 1) + " rows";
  if (tally.past_columns) {
    holds += (holds.empty() ? "" : " and ") + grouped(std::uint64_t{grid.last_column} + 1) + " columns";
  }
  std::string text = "sheet '" + std::string(sheet_name) + "': ";
  for (std::size_t i = 0; i < clauses.size(); ++i) text += (i ? "; " : "") + clauses[i];
  return text + ": " + std::string(format) + " holds " + holds;
}

const core::CellRange* SheetWritePlan::array_at(std::uint32_t row, std::uint16_t col) const {
  const core::CellPosition at{row, col};
  const auto it = std::lower_bound(arrays.begin(), arrays.end(), at,
                                   [](const core::CellRange& r, const core::CellPosition& p) {
                                     return core::CellPosition{r.start.row, r.start.col} < p;
                                   });
  return it != arrays.end() && it->start.row == row && it->start.col == col ? &*it : nullptr;
}

std::optional<std::uint32_t> SheetWritePlan::shared_formula_at(std::uint32_t row, std::uint16_t col) const {
  if (shared_formulas_by_column.empty()) return std::nullopt;
  // The last run starting at or above the cell in its column.
  const auto after = std::upper_bound(shared_formulas_by_column.begin(), shared_formulas_by_column.end(),
                                      core::CellPosition{row, col}, [&](const core::CellPosition& p, std::uint32_t i) {
                                        const SharedFormulaRun& r = shared_formulas[i];
                                        return p.col != r.col ? p.col < r.col : p.row < r.first_row;
                                      });
  if (after == shared_formulas_by_column.begin()) return std::nullopt;
  const std::uint32_t index = *(after - 1);
  const SharedFormulaRun& r = shared_formulas[index];
  if (r.col != col || row > r.last_row) return std::nullopt;
  return index;
}

HyperlinkTarget hyperlink_target(const core::Hyperlink& link) {
  const std::string_view target = trim_white_space(link.target);
  const std::string_view location = link.location ? std::string_view(*link.location) : std::string_view();
  if (target.starts_with('#')) {
    return {HyperlinkKind::kInternal, {}, location.empty() ? target.substr(1) : location};
  }
  if (!target.empty()) return {HyperlinkKind::kExternal, target, location};
  if (!location.empty()) return {HyperlinkKind::kInternal, {}, location};
  return {};
}

std::optional<DataTable> data_table_inputs(std::string_view text) {
  if (!has_table_prefix(text) || !text.ends_with(')')) return std::nullopt;
  if (text.starts_with('=')) text.remove_prefix(1);
  text = text.substr(6, text.size() - 7);
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  DataTable t;
  auto input = [](std::string_view part, std::optional<core::CellAddress>& out) {
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (part.empty()) return true;
    auto a = core::parse_cell_address(part);
    if (!a) return false;
    // "$" markers say nothing of an input cell.
    out = core::CellAddress{a->row, a->col};
    return true;
  };
  if (!input(text.substr(0, comma), t.row_input) || !input(text.substr(comma + 1), t.column_input)) {
    return std::nullopt;
  }
  if (!t.row_input && !t.column_input) return std::nullopt;
  return t;
}

std::optional<core::CellRange> legacy_array_range(std::uint32_t row, std::uint16_t col, const core::Formula& formula) {
  if (!formula.text.starts_with("{=")) return std::nullopt;
  std::uint64_t rows = 1, cols = 1;
  if (formula.array_result && !formula.array_result->empty()) {
    rows = formula.array_result->size();
    cols = std::max<std::size_t>((*formula.array_result)[0].size(), 1);
  }
  const std::uint64_t last_row = std::min<std::uint64_t>(row + rows - 1, core::kMaxRow);
  const std::uint64_t last_col = std::min<std::uint64_t>(col + cols - 1, core::kMaxColumn);
  return core::cell_range_from_corners(row, col, static_cast<std::uint32_t>(last_row),
                                       static_cast<std::uint16_t>(last_col));
}

ListValidationFormula list_validation_formula(const core::DataValidation& validation, std::size_t sheet_index,
                                              const core::NamedRangeMap* names) {
  std::string_view source = validation.list_source;
  // A formula as read or as written with its "=": whatever its text, it is
  // never a list of values (a function such as OFFSET would otherwise be
  // cut at its commas).
  if (validation.list_is_formula || (!source.empty() && source.front() == '=')) {
    if (!source.empty() && source.front() == '=') source.remove_prefix(1);
    return {std::string(source), false};
  }
  if (source.empty()) return {};
  // Another sheet's cells or names: "Lists!$A$1:$A$9", "'My Lists'!Items".
  if (const std::size_t bang = source.rfind('!'); bang != std::string_view::npos) {
    const std::string_view target = source.substr(bang + 1);
    const bool name_like = !target.empty() && target.find_first_of(",\" ") == std::string_view::npos;
    if (is_sheet_prefix(source.substr(0, bang)) && (is_area_reference(target) || name_like)) {
      return {std::string(source), false};
    }
  }
  if (is_area_reference(source) || is_defined_name(source, sheet_index, names)) return {std::string(source), false};
  // A list of values: quoted, so that a single word stays a word rather
  // than a name, with its own quotes doubled.
  std::string out = "\"";
  for (const char c : source) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  out.push_back('"');
  return {std::move(out), true};
}

}  // namespace tabvell::bridge
