// Reference reads of the evaluator and the per-calculation caches.
#include "formula/eval_context.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <tuple>

#include "base/unicode.h"
#include "core/workbook.h"
#include "formula/expr.h"
#include "formula/lookup_helpers.h"

namespace tabvell::formula {
namespace {

// Folds one value into a running hash. The shifted copies of h make the result depend on the order
// of the calls, so row 1, column 2 and row 2, column 1 do not simply cancel to the same hash.
std::size_t mix(std::size_t h, std::uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h;
}

FormulaValue ref_error() { return FormulaValue::error(CellError::Ref); }

// The value the evaluator sees at a cell of a sheet.
FormulaValue sheet_cell(const core::Worksheet& ws, std::uint64_t row, std::uint64_t col) {
  return cell_to_value(ws.evaluation_value_at(row, col));
}

}  // namespace

// Seeds the hash with the sheet index and then mixes in the four corner numbers, so the same
// rectangle on two sheets gets two different seeds.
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
  // The kind tag keeps values of different types apart even when their bits agree: TRUE is kind 2
  // with bits 1, and an error whose code is 1 is kind 3 with bits 1.
  Key key;
  switch (value.kind()) {
    case FormulaValue::Kind::Number: {
      double n = value.as_number();
      key.kind = 0;
      if (std::isnan(n)) {
        // NaN has many bit patterns, so all of them are folded into one and a NaN can be found
        // again. The all-ones pattern is itself a NaN, so no ordinary number can share it.
        key.bits = ~std::uint64_t{0};
      } else {
        if (n == 0.0) n = 0.0;  // folds negative zero
        // Numbers are keyed by their exact bits, with no tolerance: 0.1 + 0.2 and 0.3 get
        // different keys.
        key.bits = std::bit_cast<std::uint64_t>(n);
      }
      break;
    }
    case FormulaValue::Kind::String:
      key.kind = 1;
      // Both stored and searched text pass through here, so matching ignores case: a search for
      // "ABC" finds "abc".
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
    // The remaining kinds carry no payload, so a blank shares its key with each other blank.
    default: key.kind = 4; break;
  }
  return key;
}

std::size_t ExactMatchIndex::KeyHash::operator()(const Key& k) const noexcept {
  // Text is filled in for strings alone, so the other kinds are hashed by tag and bits.
  std::size_t h = mix(k.kind, k.bits);
  if (k.kind == 1) h = mix(h, std::hash<std::string>{}(k.text));
  return h;
}

// try_emplace keeps the position stored first under a key. Values must therefore be added in
// ascending position for find to give the first match: adding 5, 7, 5 at positions 0, 1, 2 leaves
// 5 at 0.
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
  // fetch_add returns the old total, so adding cells again gives the total this call produced, and
  // two threads cannot both take the last free cells. A refused request undoes its own addition.
  // Until then, another caller may be refused as well.
  if (cells_.fetch_add(cells, std::memory_order_relaxed) + cells > kCellBudget) {
    cells_.fetch_sub(cells, std::memory_order_relaxed);
    return false;
  }
  return true;
}

// Takes back an earlier successful reservation and must be given the same count, or the total no
// longer tells how many cells the cache accounts for.
void EvalCache::release_cells(std::uint64_t cells) { cells_.fetch_sub(cells, std::memory_order_relaxed); }

// The sheet name index is not looked at, so a cache holding nothing else counts as empty.
bool EvalCache::empty() const {
  return reference_match_indexes.empty() && ordered_candidates.empty() && used_ranges.empty() &&
         running_sums->empty();
}

namespace {

std::uint64_t cells_of(const core::SheetRange& r) { return r.rows() * r.cols(); }

// Copies the entries of one map whose rectangles did not change.
template <class Map>
void keep_unchanged(Map& to, const Map& from, EvalCache& budget,
                    FunctionRef<bool(const core::SheetRange&)> changed) {
  from.for_each([&](const core::SheetRange& rect, const typename Map::Shared& value) {
    // The change test comes first, so a dropped entry uses up no budget. An unchanged entry that
    // no longer fits is simply left out.
    if (changed(rect) || !budget.reserve_cells(cells_of(rect))) return;
    to.insert(rect, value);
  });
}

}  // namespace

// Carries over the two lookup maps and charges their cells to this cache's budget, not to that of
// the source. Used ranges and running sums are not carried over.
void EvalCache::keep_lookups_from(const EvalCache& from, FunctionRef<bool(const core::SheetRange&)> changed) {
  keep_unchanged(reference_match_indexes, from.reference_match_indexes, *this, changed);
  keep_unchanged(ordered_candidates, from.ordered_candidates, *this, changed);
}

// resolve_sheet_index trusts this index alone whenever it is given a cache, so it must be filled
// before such reads and filled again after sheets are added, renamed or moved. A name absent here
// reads as #REF!.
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
  // The current sheet is passed on without a check that it exists; read_cell_at and read_range_at
  // make that check.
  if (!sheet_name) return current_sheet;
  if (cache) {
    const auto& index = cache->sheet_name_index();
    // An exact spelling wins over one that differs in case, even if the latter belongs to an
    // earlier sheet.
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
  // Without a workbook a cell reads as Empty; #REF! is kept for a sheet that does not exist.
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

FormulaValue read_range_at(const EvalContext& ctx, const core::SheetRange& rect) {
  if (!ctx.workbook) return FormulaValue::array({});
  const core::Worksheet* ws = ctx.workbook->worksheet(rect.sheet);
  if (!ws) return ref_error();
  const std::uint64_t rows = core::range_rows(rect.range), cols = core::range_cols(rect.range);
  // The size is tested before the builder allocates. The product is taken in 64 bits, so even 2^32
  // rows by 2^16 columns do not wrap around to a small number.
  if (rows * cols > kMaxArrayCells) return ref_error();
  if (rows == 0 || cols == 0) return FormulaValue::array({});
  ArrayBuilder out(rows, cols);
  out.set_source(rect);
  // Only the stored cells are visited; the rest stay Empty.
  ws->cells_in_rect(rect.range, [&](std::uint32_t r, std::uint16_t c, const core::CellValue& v) {
    // Turns sheet coordinates into offsets within the rectangle: for B3:D9, cell C5 goes to slot
    // (2, 1).
    FormulaValue& slot = out.at(r - rect.range.start.row, c - rect.range.start.col);
    // A spilled cell stands for an element of its source's array.
    slot = v.is_spill_target() ? sheet_cell(*ws, r, c) : cell_to_value(v);
    return true;
  });
  return std::move(out).build();
}

FormulaValue read_range_value(const EvalContext& ctx, const std::optional<std::string>& sheet_name,
                              std::uint32_t start_row, std::uint16_t start_col, std::uint32_t end_row,
                              std::uint16_t end_col) {
  if (!ctx.workbook) return FormulaValue::array({});
  auto sheet = resolve_sheet_index(ctx.sheet, ctx.eval_cache, sheet_name, *ctx.workbook);
  if (auto* v = std::get_if<FormulaValue>(&sheet)) return std::move(*v);
  return read_range_at(ctx, core::SheetRange{std::get<std::size_t>(sheet),
                                             core::cell_range(start_row, start_col, end_row, end_col)});
}

std::optional<core::CellRange> sheet_used_range(const EvalContext& ctx, std::size_t sheet) {
  if (!ctx.workbook) return std::nullopt;
  if (ctx.eval_cache) {
    // The cached value is itself optional, so a sheet known to have no used cells is answered from
    // the cache too, and is not mistaken for one not looked at yet.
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

namespace {

std::atomic<std::uint64_t> g_indexes_built{0};

// The orientation and length of a one-row or one-column rectangle.
bool vector_shape(const core::CellRange& r, bool& as_row, std::uint64_t& length) {
  // A single cell passes this first test and counts as a column of length 1. Blocks and reversed
  // ranges fail both tests. The end is widened to 64 bits before 1 is added, so the length cannot
  // overflow.
  if (r.start.col == r.end.col && r.end.row >= r.start.row) {
    as_row = false;
    length = std::uint64_t{r.end.row} - r.start.row + 1;
    return true;
  }
  if (r.start.row == r.end.row && r.end.col >= r.start.col) {
    as_row = true;
    length = std::uint64_t{r.end.col} - r.start.col + 1;
    return true;
  }
  return false;
}

}  // namespace

std::uint64_t exact_match_indexes_built() { return g_indexes_built.load(std::memory_order_relaxed); }

// Gives f the zero-based position of each value along the vector. Blank cells are left out, so the
// positions may have gaps that the caller must notice itself. False means the rectangle is no
// vector or its sheet does not exist.
bool for_each_vector_value(const core::SheetRange& rect, const core::Workbook& workbook,
                           FunctionRef<void(std::uint64_t, const FormulaValue&)> f) {
  bool as_row = false;
  std::uint64_t length = 0;
  if (!vector_shape(rect.range, as_row, length)) return false;
  const core::Worksheet* ws = workbook.worksheet(rect.sheet);
  if (!ws) return false;
  // Only the stored cells are visited, in position order.
  ws->cells_in_rect(rect.range, [&](std::uint32_t row, std::uint16_t col, const core::CellValue& v) {
    // A spilled cell stands for an element of its source's array.
    FormulaValue x = v.is_spill_target() ? sheet_cell(*ws, row, col) : cell_to_value(v);
    // A stored cell can still read as Empty, and it is then treated like a cell that is not
    // stored.
    if (!x.is_empty()) f(as_row ? std::uint64_t{col} - rect.range.start.col : std::uint64_t{row} - rect.range.start.row, x);
    return true;
  });
  return true;
}

// Returns a zero-based position counted from the start of the rectangle. None stands for no match
// as well as for a block or an unknown sheet.
std::optional<std::size_t> exact_match_in_reference(const FormulaValue& lookup, const core::SheetRange& rect,
                                                    const core::Workbook& workbook, EvalCache* cache) {
  const core::CellRange& r = rect.range;
  bool as_row = false;
  std::uint64_t length = 0;
  if (!vector_shape(r, as_row, length)) return std::nullopt;
  const core::Worksheet* ws = workbook.worksheet(rect.sheet);
  if (!ws) return std::nullopt;
  if (cache && length <= kMaxArrayCells) {
    auto entry = cache->reference_match_indexes.find(rect);
    // Budget is taken before the entry is inserted. Two threads may both get here for the same
    // rectangle; the one whose insert comes second gives its cells back, so the rectangle is
    // charged once. What is inserted is an empty holder, filled by get below.
    if (!entry && cache->reserve_cells(length)) {
      bool inserted = false;
      std::tie(entry, inserted) = cache->reference_match_indexes.find_or_insert(
          rect, [] { return std::make_shared<const BuiltOnce<ExactMatchIndex>>(); });
      if (!inserted) cache->release_cells(length);
    }
    if (entry) {
      // Built once, whichever evaluation comes first; the others wait for it.
      const ExactMatchIndex& index = entry->get([&] {
        ExactMatchIndex built;
        std::uint64_t next = 0;  // the first position not visited yet
        bool blank_seen = false;
        auto add = [&](std::uint64_t i, const FormulaValue& x) {
          // A gap before this value holds empty cells: the first of them
          // answers a search for a blank.
          if (!blank_seen && i > next) {
            built.add(FormulaValue(), next);
            blank_seen = true;
          }
          // Example of the gap test above: in a vector of 5 with values at positions 0 and 3, next
          // is 1 when position 3 arrives, so the blank is recorded at 1.
          built.add(x, i);
          next = i + 1;
        };
        for_each_vector_value(rect, workbook, add);
        // Blanks after the last value: values at 0 to 2 of a vector of 5 put the blank at 3, and a
        // wholly blank vector puts it at 0.
        if (!blank_seen && next < length) built.add(FormulaValue(), next);
        g_indexes_built.fetch_add(1, std::memory_order_relaxed);
        return built;
      });
      return index.find(lookup);
    }
  }
  // One search with no index to keep: a scan finds what the index would.
  auto cell = [&](std::uint64_t i) {
    return as_row ? sheet_cell(*ws, r.start.row, r.start.col + i) : sheet_cell(*ws, r.start.row + i, r.start.col);
  };
  // Reached without a cache, for a vector that is too long, or when the budget is spent. Running
  // upwards makes the first match win, as in the index.
  for (std::uint64_t i = 0; i < length; ++i) {
    if (exact_match_equal(lookup, cell(i))) return i;
  }
  return std::nullopt;
}

}  // namespace tabvell::formula
