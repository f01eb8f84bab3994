// Reference reads of the evaluator and the per-calculation caches.
#include "formula/eval_context.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "base/unicode.h"
#include "core/workbook.h"
#include "formula/expr.h"
#include "formula/lookup_helpers.h"

namespace tabvell::formula {
namespace {

std::size_t mix(std::size_t h, std::uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h;
}

FormulaValue ref_error() { return FormulaValue::error(CellError::Ref); }

// The value the evaluator sees at a cell of a sheet.
FormulaValue sheet_cell(const core::Worksheet& ws, std::uint64_t row, std::uint64_t col) {
  return cell_to_value(ws.evaluation_value_at(row, col));
}

// Rows of a rectangle, read cell by cell for small rectangles and by walking
// the stored cells for larger ones (a sparse whole column costs its cells,
// not its rows).
RangeRows build_rows(const core::Worksheet& ws, std::uint32_t r1, std::uint16_t c1,
                     std::uint32_t r2, std::uint16_t c2) {
  RangeRows rows;
  if (r2 < r1) return rows;
  const std::size_t nrows = std::size_t{r2} - r1 + 1;
  const std::size_t ncols = c2 < c1 ? 0 : std::size_t{c2} - c1 + 1;
  rows.resize(nrows);
  if (ncols == 0) return rows;
  if (nrows * ncols <= 64) {
    for (std::size_t i = 0; i < nrows; ++i) {
      rows[i].reserve(ncols);
      for (std::size_t j = 0; j < ncols; ++j) rows[i].push_back(sheet_cell(ws, r1 + i, c1 + j));
    }
    return rows;
  }
  for (auto& row : rows) row.resize(ncols);
  ws.cells_in_rows(r1, r2, [&](std::uint32_t r, std::uint16_t c, const core::CellValue& v,
                               std::uint32_t) {
    if (c < c1 || c > c2) return;
    FormulaValue& slot = rows[r - r1][c - c1];
    // A spilled cell stands for an element of its source's array.
    slot = v.is_spill_target() ? sheet_cell(ws, r, c) : cell_to_value(v);
  });
  return rows;
}

std::uint64_t rect_cells(std::uint32_t r1, std::uint16_t c1, std::uint32_t r2, std::uint16_t c2) {
  if (r2 < r1) return 0;
  const std::uint64_t nrows = std::uint64_t{r2} - r1 + 1;
  const std::uint64_t ncols = c2 < c1 ? 1 : std::uint64_t{c2} - c1 + 1;
  return nrows * ncols;
}

}  // namespace

std::size_t SheetRangeHash::operator()(const core::SheetRange& k) const noexcept {
  std::size_t h = k.sheet;
  h = mix(h, k.range.start.row);
  h = mix(h, k.range.start.col);
  h = mix(h, k.range.end.row);
  h = mix(h, k.range.end.col);
  return h;
}

// --- exact-match index -------------------------------------------------------

ExactMatchIndex::Key ExactMatchIndex::key_of(const FormulaValue& value) {
  Key key;
  switch (value.kind()) {
    case FormulaValue::Kind::Number: {
      double n = value.as_number();
      key.kind = 0;
      if (std::isnan(n)) {
        key.bits = ~std::uint64_t{0};
      } else {
        if (n == 0.0) n = 0.0;  // folds negative zero
        key.bits = std::bit_cast<std::uint64_t>(n);
      }
      break;
    }
    case FormulaValue::Kind::String:
      key.kind = 1;
      key.text = to_lower(value.as_string());
      break;
    case FormulaValue::Kind::Boolean:
      key.kind = 2;
      key.bits = value.as_boolean() ? 1 : 0;
      break;
    case FormulaValue::Kind::Error:
      key.kind = 3;
      key.bits = static_cast<std::uint64_t>(value.as_error());
      break;
    default: key.kind = 4; break;
  }
  return key;
}

std::size_t ExactMatchIndex::KeyHash::operator()(const Key& k) const noexcept {
  std::size_t h = mix(k.kind, k.bits);
  if (k.kind == 1) h = mix(h, std::hash<std::string>{}(k.text));
  return h;
}

void ExactMatchIndex::add(const FormulaValue& value, std::size_t position) {
  positions_.try_emplace(key_of(value), position);
}

std::optional<std::size_t> ExactMatchIndex::find(const FormulaValue& value) const {
  auto it = positions_.find(key_of(value));
  if (it == positions_.end()) return std::nullopt;
  return it->second;
}

// --- cache ---------------------------------------------------------------------

bool EvalCache::reserve_cells(std::uint64_t cells) {
  if (cells_.fetch_add(cells, std::memory_order_relaxed) + cells > kCellBudget) {
    cells_.fetch_sub(cells, std::memory_order_relaxed);
    return false;
  }
  return true;
}

bool EvalCache::empty() const {
  return range_cache.empty() && reference_match_indexes.empty() && used_ranges.empty() && running_sums->empty();
}

void EvalCache::index_sheet_names(const core::Workbook& workbook) {
  sheet_name_index_.clear();
  for (std::size_t i = 0; i < workbook.worksheet_count(); ++i) {
    // The first sheet of a name keeps it, as the workbook's own search does.
    sheet_name_index_.try_emplace(workbook.worksheets()[i].name, i);
  }
}

// --- reads -----------------------------------------------------------------------

std::variant<std::size_t, FormulaValue> resolve_sheet_index(std::size_t current_sheet,
                                                            const EvalCache* cache,
                                                            const std::optional<std::string>& sheet_name,
                                                            const core::Workbook& workbook) {
  if (!sheet_name) return current_sheet;
  if (cache) {
    const auto& index = cache->sheet_name_index();
    if (auto it = index.find(*sheet_name); it != index.end()) return it->second;
    // Readers can create sheets whose names differ only in case; the
    // earliest such sheet answers, so the choice never depends on hashing.
    std::optional<std::size_t> best;
    for (const auto& [name, i] : index) {
      if (ascii_equal_ignore_case(name, *sheet_name) && (!best || i < *best)) best = i;
    }
    if (best) return *best;
    return ref_error();
  }
  if (auto i = workbook.find_sheet_index(*sheet_name)) return *i;
  return ref_error();
}

FormulaValue read_cell_at(const EvalContext& ctx, std::size_t sheet, std::uint32_t row,
                          std::uint16_t col) {
  if (!ctx.workbook) return FormulaValue::empty();
  const core::Worksheet* ws = ctx.workbook->worksheet(sheet);
  if (!ws) return ref_error();
  return sheet_cell(*ws, row, col);
}

FormulaValue read_cell_value(const EvalContext& ctx, const std::optional<std::string>& sheet_name,
                             std::uint32_t row, std::uint16_t col) {
  if (!ctx.workbook) return FormulaValue::empty();
  if (!sheet_name) return read_cell_at(ctx, ctx.sheet, row, col);
  auto sheet = resolve_sheet_index(ctx.sheet, ctx.eval_cache, sheet_name, *ctx.workbook);
  if (auto* v = std::get_if<FormulaValue>(&sheet)) return std::move(*v);
  return read_cell_at(ctx, std::get<std::size_t>(sheet), row, col);
}

std::variant<LoadedRange, FormulaValue> load_range_at(const EvalContext& ctx, std::size_t sheet,
                                                      std::uint32_t start_row,
                                                      std::uint16_t start_col,
                                                      std::uint32_t end_row,
                                                      std::uint16_t end_col) {
  if (!ctx.workbook) return FormulaValue::array({});
  const core::SheetRange key = core::sheet_range(sheet, start_row, start_col, end_row, end_col);
  const RangeSource source = key;
  if (ctx.eval_cache) {
    if (auto rows = ctx.eval_cache->range_cache.find(key)) return LoadedRange{std::move(rows), source};
  }
  const core::Worksheet* ws = ctx.workbook->worksheet(sheet);
  if (!ws) return ref_error();
  if (rect_cells(start_row, start_col, end_row, end_col) > kMaxRangeReadCells) return ref_error();
  // Made as a mutable object: a read nobody else holds may give its rows
  // away instead of copying them (see loaded_to_value).
  std::shared_ptr<const RangeRows> rows =
      std::make_shared<RangeRows>(build_rows(*ws, start_row, start_col, end_row, end_col));
  if (ctx.eval_cache && ctx.eval_cache->reserve_cells(std::max<std::uint64_t>(1, rect_cells(start_row, start_col, end_row, end_col)))) {
    ctx.eval_cache->range_cache.insert(key, rows);
  }
  return LoadedRange{std::move(rows), source};
}

std::variant<LoadedRange, FormulaValue> load_range_values(
    const EvalContext& ctx, const std::optional<std::string>& sheet_name, std::uint32_t start_row,
    std::uint16_t start_col, std::uint32_t end_row, std::uint16_t end_col) {
  if (!ctx.workbook) return FormulaValue::array({});
  auto sheet = resolve_sheet_index(ctx.sheet, ctx.eval_cache, sheet_name, *ctx.workbook);
  if (auto* v = std::get_if<FormulaValue>(&sheet)) return std::move(*v);
  return load_range_at(ctx, std::get<std::size_t>(sheet), start_row, start_col, end_row, end_col);
}

namespace {
FormulaValue loaded_to_value(std::variant<LoadedRange, FormulaValue> loaded) {
  if (auto* v = std::get_if<FormulaValue>(&loaded)) return std::move(*v);
  LoadedRange& r = std::get<LoadedRange>(loaded);
  // Rows the cache did not keep belong to this read alone: moved, not copied.
  if (r.rows.use_count() == 1) return FormulaValue::array(std::move(const_cast<RangeRows&>(*r.rows)), r.source);
  return FormulaValue::array(*r.rows, r.source);
}
}  // namespace

FormulaValue read_range_value(const EvalContext& ctx, const std::optional<std::string>& sheet_name,
                              std::uint32_t start_row, std::uint16_t start_col,
                              std::uint32_t end_row, std::uint16_t end_col) {
  return loaded_to_value(load_range_values(ctx, sheet_name, start_row, start_col, end_row, end_col));
}

FormulaValue read_range_at(const EvalContext& ctx, std::size_t sheet, std::uint32_t start_row,
                           std::uint16_t start_col, std::uint32_t end_row, std::uint16_t end_col) {
  return loaded_to_value(load_range_at(ctx, sheet, start_row, start_col, end_row, end_col));
}

std::optional<core::CellRange> sheet_used_range(const EvalContext& ctx, std::size_t sheet) {
  if (!ctx.workbook) return std::nullopt;
  if (ctx.eval_cache) {
    if (auto found = ctx.eval_cache->used_ranges.find(sheet)) return *found;
  }
  const core::Worksheet* ws = ctx.workbook->worksheet(sheet);
  if (!ws) return std::nullopt;
  std::optional<core::CellRange> used = ws->used_range();
  if (ctx.eval_cache) {
    ctx.eval_cache->used_ranges.insert(sheet, std::make_shared<const std::optional<core::CellRange>>(used));
  }
  return used;
}

std::optional<std::size_t> exact_match_in_reference(const FormulaValue& lookup, const core::SheetRange& rect,
                                                    const core::Workbook& workbook, EvalCache* cache) {
  const core::CellRange& r = rect.range;
  bool as_row;
  std::uint64_t length;
  if (r.start.col == r.end.col && r.end.row >= r.start.row) {
    as_row = false;
    length = std::uint64_t{r.end.row} - r.start.row + 1;
  } else if (r.start.row == r.end.row && r.end.col >= r.start.col) {
    as_row = true;
    length = std::uint64_t{r.end.col} - r.start.col + 1;
  } else {
    return std::nullopt;
  }
  const core::Worksheet* ws = workbook.worksheet(rect.sheet);
  if (!ws) return std::nullopt;
  auto cell = [&](std::uint64_t i) {
    return as_row ? sheet_cell(*ws, r.start.row, r.start.col + i) : sheet_cell(*ws, r.start.row + i, r.start.col);
  };
  if (cache && length <= kMaxRangeReadCells) {
    auto index = cache->reference_match_indexes.find(rect);
    if (!index) {
      ExactMatchIndex built;
      for (std::uint64_t i = 0; i < length; ++i) built.add(cell(i), i);
      index = std::make_shared<const ExactMatchIndex>(std::move(built));
      if (cache->reserve_cells(length)) cache->reference_match_indexes.insert(rect, index);
    }
    return index->find(lookup);
  }
  for (std::uint64_t i = 0; i < length; ++i) {
    if (exact_match_equal(lookup, cell(i))) return i;
  }
  return std::nullopt;
}

}  // namespace tabvell::formula
