#include "calc/evaluate.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>

#include "base/log.h"
#include "calc/precedents.h"
#include "core/calculation_image.h"
#include "core/workbook.h"
#include "formula/eval/column_values.h"
#include "formula/eval/evaluator.h"

namespace tabvell::calc {
namespace {

// Buckets smaller than this are evaluated on the calling thread even on the
// pool: handing them out costs more than they take.
constexpr std::size_t kInlineBucket = 32;
// Formulas per block: the unit of work handed to a thread, and the unit
// whose kept results stay in bucket order.
constexpr std::size_t kBlockFormulas = 256;
// Levels with fewer formulas than this read single columns in place rather
// than through column blocks.
constexpr std::size_t kColumnBlockFormulas = 256;

// A formula's result as a cell holds it: a reference to an empty cell
// shows 0, as spreadsheets show it (an array's empty elements too).
core::CellValue result_cell_value(const formula::FormulaValue& v) {
  if (v.is_empty()) return core::CellValue::number(0);
  return formula::value_to_cell_value(v);
}

core::ArrayRows to_array_rows(const formula::FormulaArray& array) {
  core::ArrayRows rows;
  rows.reserve(array.rows());
  for (std::size_t i = 0; i < array.rows(); ++i) {
    std::vector<core::CellValue>& out = rows.emplace_back();
    out.reserve(array.cols());
    for (const formula::FormulaValue& x : array.row(i)) out.push_back(result_cell_value(x));
  }
  return rows;
}

// Equal kind and content; numbers by their bits, so -0 replaces 0.
bool same_value(const core::CellValue& a, const core::CellValue& b) {
  if (a.kind() != b.kind()) return false;
  if (a.kind() == core::CellValueKind::Number) {
    return std::bit_cast<std::uint64_t>(a.as_number()) == std::bit_cast<std::uint64_t>(b.as_number());
  }
  return a == b;
}

// A result fitted to the range of a legacy array formula: a single value
// fills it; an array of one row or column repeats down or across; a cell
// beyond the array shows #N/A.
core::ArrayRows fit_to_range(const formula::FormulaValue& v, std::size_t rows, std::size_t cols) {
  core::ArrayRows out(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    out[i].reserve(cols);
    for (std::size_t j = 0; j < cols; ++j) {
      if (!v.is_array()) {
        out[i].push_back(result_cell_value(v));
        continue;
      }
      const formula::FormulaArray& a = v.as_array();
      const std::size_t ii = a.rows() == 1 ? 0 : i, jj = a.cols() == 1 ? 0 : j;
      const formula::FormulaValue* x = ii < a.rows() && jj < a.cols() ? a.at(ii, jj) : nullptr;
      out[i].push_back(x ? result_cell_value(*x) : core::CellValue::error(core::CellError::Na));
    }
  }
  return out;
}

std::optional<core::SheetRange> spill_rect(const core::Worksheet& ws, const CellKey& k) {
  const auto spill = ws.spill_range_at(k.row, k.col);
  if (!spill) return std::nullopt;
  const std::uint32_t rows = std::max<std::uint32_t>(spill->rows, 1);
  const std::uint32_t cols = std::max<std::uint32_t>(spill->cols, 1);
  return core::sheet_range(
      k.sheet, k.row, k.col,
      static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{k.row} + rows - 1, core::kMaxRow)),
      static_cast<std::uint16_t>(std::min<std::uint32_t>(k.col + cols - 1, core::kMaxColumn)));
}

}  // namespace

void WorkbookImageSink::store_image(std::size_t sheet, std::uint32_t row, std::uint16_t col,
                                    core::CalculationImage image) {
  if (core::Worksheet* ws = workbook_.worksheet(sheet)) ws->store_calculation_image(row, col, std::move(image));
}

void FailureLog::note(const formula::FormulaError& error, const CellKey& cell) {
  std::lock_guard lock(mutex_);
  Seen& seen = reasons_[{error.message(), error.function()}];
  if (seen.count++ == 0 || cell < seen.first) seen.first = cell;
}

void FailureLog::flush(const core::Workbook& workbook) {
  std::map<std::pair<std::string, std::string>, Seen> reasons;
  {
    std::lock_guard lock(mutex_);
    reasons.swap(reasons_);
  }
  if (reasons.empty() || !log_enabled(LogLevel::kWarn)) return;
  for (const auto& [key, seen] : reasons) {
    const core::Worksheet* ws = workbook.worksheet(seen.first.sheet);
    std::string where = ws ? ws->name + "!" : std::string();
    where += core::column_letters(seen.first.col) + std::to_string(std::uint64_t{seen.first.row} + 1);
    std::string text = key.first;
    if (!key.second.empty()) text += " (in " + key.second + ")";
    text += "; " + std::to_string(seen.count) + (seen.count == 1 ? " formula" : " formulas") + ", first at " + where;
    log(LogLevel::kWarn, "calc", text);
  }
}

LevelEvaluator::LevelEvaluator(core::Workbook& workbook, const FormulaTable& formulas, const DependencyGraph& graph,
                               const CalculationOptions& options, CalculationStats& stats,
                               std::vector<SpilledRect>& spilled, FailureLog& failures,
                               std::unique_ptr<formula::EvalCache> first_cache)
    : workbook_(workbook),
      formulas_(formulas),
      graph_(graph),
      options_(options),
      stats_(stats),
      spilled_(spilled),
      failures_(failures),
      sink_(workbook) {
  // (memchr: a vectorised scan; these flags have one byte per formula.)
  auto any_set = [](const std::vector<std::uint8_t>& flags) {
    return !flags.empty() && std::memchr(flags.data(), 1, flags.size()) != nullptr;
  };
  any_dynamic_ = any_set(graph_.is_dynamic);
  if (any_dynamic_) {
    in_region_ = graph_.after_dynamic.size() == graph_.formula_count ? graph_.after_dynamic
                                                                     : formulas_after_dynamic(graph_);
  }
  const bool callable = options_.web_service_fn || options_.rtd_fn || options_.external_fn;
  calls_out_ = callable && any_set(graph_.calls_out);
  if (first_cache) {
    cache_ = std::move(first_cache);
  } else {
    cache_ = std::make_unique<formula::EvalCache>();
    cache_->index_sheet_names(workbook_);
  }
}

void LevelEvaluator::use_column_blocks(bool on) { column_blocks_ = on; }

LevelEvaluator::~LevelEvaluator() {
  // Caches retired by the last levels are still being let go.
  if (retiring_) retiring_->wait();
}

std::optional<CellResult> LevelEvaluator::evaluate_cell(std::uint32_t index,
                                                        const formula::AreaObserver* observer) const {
  const CellKey& k = formulas_.keys[index];
  formula::EvalContext ctx;
  ctx.web_service_fn = options_.web_service_fn ? &options_.web_service_fn : nullptr;
  ctx.rtd_fn = options_.rtd_fn ? &options_.rtd_fn : nullptr;
  ctx.external_fn = options_.external_fn ? &options_.external_fn : nullptr;
  ctx.image_sink = &sink_;
  ctx.workbook = &workbook_;
  ctx.sheet = static_cast<std::size_t>(k.sheet);
  ctx.eval_cache = cache_.get();
  ctx.row = k.row;
  ctx.col = k.col;
  ctx.row_shift = formulas_.row_shifts[index];
  ctx.constants = formulas_.constants_of(index);
  ctx.area_observer = observer;
#ifdef TABVELL_CHECK_ORDER
  ctx.read_observer = observer;
#endif
  // The thread's nesting state given here spares the evaluation a copy of
  // the context to add it.
  ctx.nesting = &formula::detail::nesting_state();
  const FormulaMode mode = formulas_.modes[index];
  ctx.implicit_intersection = mode == FormulaMode::kLegacy;
  auto result = formula::evaluate(*formulas_.trees[index], ctx);
  if (!result) {
    // A function without a routine or callable: the cell keeps its value.
    const formula::FormulaError::Kind kind = result.error().kind();
    if (kind == formula::FormulaError::Kind::ExternalFunctionUnresolved ||
        kind == formula::FormulaError::Kind::UnknownFunction) {
      return std::nullopt;
    }
    // The cell shows #VALUE!, and the reason goes to the calculation's log.
    failures_.note(result.error(), k);
    return CellResult{core::CellValue::error(core::CellError::Value), std::nullopt, true};
  }
  formula::FormulaValue& value = *result;
  // A legacy formula shows one value; a legacy array formula fills its range.
  if (mode == FormulaMode::kLegacy) {
    value = formula::implicit_intersection(std::move(value), ctx);
  } else if (mode == FormulaMode::kLegacyArray) {
    const auto [rows, cols] = legacy_array_shape(workbook_.worksheet(ctx.sheet), k);
    formula::replace_non_finite(value);
    core::ArrayRows fitted = fit_to_range(value, rows, cols);
    if (rows * cols > 1) return CellResult{core::CellValue(), std::move(fitted)};
    return CellResult{std::move(fitted[0][0]), std::nullopt};
  }
  // A number that is not finite is no cell value: it shows as #NUM!.
  formula::replace_non_finite(value);
  CellResult out;
  if (value.is_array()) {
    core::ArrayRows rows = to_array_rows(value.as_array());
    if (rows.empty() || rows[0].empty()) {
      // Nothing to show: an empty array is a calculation error, never the
      // value the cell held before.
      out.value = core::CellValue::error(core::CellError::Calc);
    } else {
      out.array = std::move(rows);
    }
  } else {
    out.value = result_cell_value(value);
    // A result equal to what the cell holds (and no spill to undo) needs no
    // write: on a recalculation most results are the ones already there.
    core::Worksheet* ws = workbook_.worksheet(ctx.sheet);
    if (ws && (ws->cells().spills().empty() || !ws->is_spill_source(k.row, k.col))) {
      out.held = ws->formula_result_to_replace(k.row, k.col, core::CalculationKey());
      out.unchanged = out.held ? same_value(*out.held, out.value) : out.value.is_empty();
      out.single = true;
    }
  }
  return out;
}

void LevelEvaluator::store_into_sheet(std::uint32_t index, CellResult result, std::vector<SpilledRect>& spilled) {
  if (result.unchanged) return;
  const CellKey& k = formulas_.keys[index];
  core::Worksheet* ws = workbook_.worksheet(static_cast<std::size_t>(k.sheet));
  if (!ws) return;
  const std::optional<core::SheetRange> before = spill_rect(*ws, k);
  ws->clear_spill_at(k.row, k.col);
  if (result.array && formulas_.modes[index] == FormulaMode::kLegacyArray) {
    // The range is the formula's own: the values the file cached in it
    // give way to the new ones (a formula standing in it still blocks).
    const core::CellRange area{
        core::CellAddress{k.row, k.col, false, false},
        core::CellAddress{static_cast<std::uint32_t>(std::min<std::uint64_t>(
                              std::uint64_t{k.row} + result.array->size() - 1, core::kMaxRow)),
                          static_cast<std::uint16_t>(std::min<std::uint64_t>(
                              std::uint64_t{k.col} + (*result.array)[0].size() - 1, core::kMaxColumn)),
                          false, false}};
    std::vector<std::pair<std::uint32_t, std::uint16_t>> held;
    ws->cells_in_rect(area, [&](std::uint32_t row, std::uint16_t col, const core::CellValue& v) {
      if (!(row == k.row && col == k.col) && !v.is_empty() && !v.is_spill_target() && !ws->has_formula_at(row, col)) {
        held.emplace_back(row, col);
      }
      return true;
    });
    for (const auto& [row, col] : held) (void)ws->set_cell_value(row, col, core::CellValue());
  }
  // Failures of the store (no room to spill: the cell shows #SPILL!) are
  // the workbook's answer; the calculation goes on.
  if (result.array) {
    (void)ws->store_formula_result(k.row, k.col, std::move(*result.array));
  } else {
    (void)ws->set_formula_result(k.row, k.col, std::move(result.value));
  }
  const std::optional<core::SheetRange> after = spill_rect(*ws, k);
  if (after) spilled.push_back({*after, index});
  // Cells a spill covered before and no longer do have changed as well.
  if (before && before != after) spilled.push_back({*before, index});
}

void LevelEvaluator::evaluate_block(std::span<const std::uint32_t> bucket, std::size_t begin, std::size_t end,
                                    bool in_place, bool alone, BlockOutput& out) const {
  // Counted here and stored once: blocks side by side share cache lines.
  std::size_t evaluated = 0, failed = 0, replaced = 0;
  const bool watch = !waiting_.empty();
  for (std::size_t i = begin; i < end; ++i) {
    const std::uint32_t index = bucket[i];
    // What a formula whose references are known only when it runs computed
    // may hold a formula without its result yet: then its own result is
    // dropped and it is put off. (The result is made where it stays: this
    // loop runs for every formula.)
    std::optional<WaitingReads> reads;
    if (watch && graph_.is_dynamic[index]) [[unlikely]] reads.emplace(waiting_, false);
    const formula::AreaObserver* observer = reads ? &*reads : nullptr;
#ifdef TABVELL_CHECK_ORDER
    std::optional<OrderCheck> check;
    if (checks_order(index)) observer = &check.emplace(unfinished_, formulas_, index);
#endif
    std::optional<CellResult> result = evaluate_cell(index, observer);
    if (reads && reads->blocked()) [[unlikely]] {
      out.blocked.push_back(index);
      continue;
    }
    if (!result) continue;
    ++evaluated;
    failed += result->failed;
    if (result->unchanged) continue;
    const CellKey& k = formulas_.keys[index];
    if (!result->single) {
      out.others.emplace_back(index, std::move(*result));
      continue;
    }
    // In place, through the value found when the result was compared
    // with it.
    if (in_place && result->held && !result->value.is_empty()) {
      *result->held = std::move(result->value);
      ++replaced;
      continue;
    }
    // A cell read without a result (a file that stores formulas without
    // their values) gets its first one now, where nothing else of the level
    // runs meanwhile: a row takes the new cell as write_deferred would, and
    // a chain of such formulas, a level each, keeps no list per level.
    if (in_place && alone && !result->value.is_empty()) {
      if (core::Worksheet* ws = workbook_.worksheet(static_cast<std::size_t>(k.sheet))) {
        core::PositionedValue v{k.row, k.col, std::move(result->value)};
        ws->store_formula_results(std::span<core::PositionedValue>(&v, 1), core::TaskRunner(),
                                  core::CalculationKey());
        continue;
      }
    }
    out.singles.push_back({k.sheet, core::PositionedValue{k.row, k.col, std::move(result->value)}});
  }
  out.evaluated = evaluated;
  out.failed = failed;
  out.replaced = replaced;
}

void LevelEvaluator::write_deferred(std::size_t block_count, bool parallel) {
  const std::size_t sheet_count = workbook_.worksheet_count();
  if (sheet_singles_.size() < sheet_count) {
    sheet_singles_.resize(sheet_count);
    sheet_others_.resize(sheet_count);
  }
  bool replaced = false;
  // Reused from level to level: a chain of formulas writes a result a level.
  std::vector<std::size_t>& touched = touched_;
  touched.clear();
  for (std::size_t b = 0; b < block_count; ++b) {
    BlockOutput& o = blocks_[b];
    stats_.cells_calculated += o.evaluated;
    stats_.errors += o.failed;
    replaced = replaced || o.replaced > 0;
    // Blocks come in bucket order (sheet, row, column), so each sheet's
    // single results arrive sorted by row.
    for (auto& [sheet, value] : o.singles) {
      if (sheet >= sheet_count) continue;
      auto& list = sheet_singles_[sheet];
      if (list.empty() && sheet_others_[sheet].empty()) touched.push_back(sheet);
      list.push_back(std::move(value));
    }
    for (auto& other : o.others) {
      const std::uint64_t sheet = formulas_.keys[other.first].sheet;
      if (sheet >= sheet_count) continue;
      if (sheet_singles_[sheet].empty() && sheet_others_[sheet].empty()) touched.push_back(sheet);
      sheet_others_[sheet].push_back(&other);
    }
  }
  if (replaced) {
    // Results written in place count as one write per sheet.
    for (std::size_t s = 0; s < sheet_count; ++s) {
      workbook_.worksheet(s)->note_formula_results_replaced(core::CalculationKey());
    }
  }
  if (touched.empty()) return;
  const core::TaskRunner runner = [parallel](std::size_t n, const std::function<void(std::size_t)>& task) {
    if (parallel && n > 1) {
      tbb::parallel_for(std::size_t{0}, n, [&](std::size_t i) { task(i); });
    } else {
      for (std::size_t i = 0; i < n; ++i) task(i);
    }
  };
  auto write_sheet = [&](std::size_t t, std::vector<SpilledRect>& spills) {
    // Single results first, in blocks of rows; then, in bucket order, the
    // results that spill or undo a spill. The two never touch the same
    // cell: a spill's area holds no formula, and undoing one clears only
    // the cells it covered.
    const std::size_t sheet = touched[t];
    core::Worksheet* ws = workbook_.worksheet(sheet);
    ws->store_formula_results(sheet_singles_[sheet], runner, core::CalculationKey());
    sheet_singles_[sheet].clear();
    for (auto* other : sheet_others_[sheet]) store_into_sheet(other->first, std::move(other->second), spills);
    sheet_others_[sheet].clear();
  };
  if (parallel && touched.size() > 1) {
    std::vector<std::vector<SpilledRect>> spills(touched.size());
    tbb::parallel_for(std::size_t{0}, touched.size(), [&](std::size_t t) { write_sheet(t, spills[t]); });
    for (auto& v : spills) spilled_.insert(spilled_.end(), v.begin(), v.end());
  } else {
    // In sheet order, as the parallel writes join their spills.
    for (std::size_t t = 0; t < touched.size(); ++t) write_sheet(t, spilled_);
  }
}

bool LevelEvaluator::level_wrote_into(const core::SheetRange& rect, std::span<const std::uint32_t> bucket,
                                      std::size_t spill_mark, std::uint64_t& budget) const {
  const core::CellRange& r = rect.range;
  for (std::size_t i = spill_mark; i < spilled_.size(); ++i) {
    if (budget == 0) return true;
    --budget;
    const core::SheetRange& s = spilled_[i].rect;
    if (s.sheet == rect.sheet && s.range.start.row <= r.end.row && r.start.row <= s.range.end.row &&
        s.range.start.col <= r.end.col && r.start.col <= s.range.end.col) {
      return true;
    }
  }
  // The bucket is in key order (sheet, row, column): only its formulas in
  // the rectangle's rows are looked at.
  const CellKey first{rect.sheet, r.start.row, 0};
  auto it = std::lower_bound(bucket.begin(), bucket.end(), first,
                             [&](std::uint32_t f, const CellKey& k) { return formulas_.keys[f] < k; });
  for (; it != bucket.end(); ++it) {
    const CellKey& k = formulas_.keys[*it];
    if (k.sheet != rect.sheet || k.row > r.end.row) return false;
    if (budget == 0) return true;
    --budget;
    if (k.col >= r.start.col && k.col <= r.end.col) return true;
  }
  return false;
}

void LevelEvaluator::renew_cache_if_used(bool parallel, std::span<const std::uint32_t> bucket,
                                         std::size_t spill_mark) {
  // The cache keeps what evaluations read; once results are written it may
  // hold cells that changed, so the next level starts with a new one. The
  // old one is let go beside the next level's evaluations rather than
  // between levels, where every thread would wait for it.
  if (cache_->empty()) return;
  std::unique_ptr<formula::EvalCache> old = std::move(cache_);
  cache_ = std::make_unique<formula::EvalCache>();
  cache_->index_sheet_names(workbook_);
  cache_->external_areas = old->external_areas;  // no level writes into other books
  if (old->holds_lookups()) {
    // Checking what the level wrote costs a few passes over it at most;
    // past that, indexes are built again rather than checked.
    std::uint64_t budget = 4 * (bucket.size() + (spilled_.size() - spill_mark)) + 4096;
    auto changed = [&](const core::SheetRange& rect) { return level_wrote_into(rect, bucket, spill_mark, budget); };
    cache_->keep_lookups_from(*old, changed);
  }
  if (parallel) {
    // The task owns the old cache, which goes when the task is done with.
    if (!retiring_) retiring_.emplace();
    retiring_->run([retired = std::shared_ptr<formula::EvalCache>(std::move(old))] {});
  }
}

void LevelEvaluator::run(const LevelLists& buckets, Spread spread,
                         ParallelSection* section, bool record_levels) {
  const bool parallel = spread == Spread::kAll;
  const bool calls_apart = spread != Spread::kNone && calls_out_;
  if (any_dynamic_) start_waiting(buckets);
#ifdef TABVELL_CHECK_ORDER
  {
    std::vector<std::uint8_t> wait(graph_.formula_count, 0);
    for (std::size_t level = 0; level < buckets.size(); ++level) {
      for (std::uint32_t f : buckets[level]) wait[f] = 1;
    }
    unfinished_.reset(graph_, wait);
  }
#endif
  for (std::size_t level = 0; level < buckets.size(); ++level) {
    std::span<const std::uint32_t> bucket = buckets[level];
    if (!put_off_list_.empty()) {
      level_ids_.clear();
      for (std::uint32_t f : bucket) {
        if (!put_off_[f]) level_ids_.push_back(f);
      }
      bucket = level_ids_;
    }
    if (bucket.empty()) continue;
    // The clock is read only for a trace: a long chain has a level per
    // formula, and two clock reads each were a fifth of its evaluation.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point t0 = record_levels ? Clock::now() : Clock::time_point{};
    // Blocks pay off over many formulas; a small level (a link of a long
    // chain) reads its cells in place and keeps its cache.
    if (column_blocks_ && bucket.size() >= kColumnBlockFormulas && !cache_->column_values) {
      cache_->column_values = std::make_shared<formula::ColumnValues>();
    }
    blocks_of_level_.cut(bucket, kBlockFormulas, calls_apart ? &graph_.calls_out : nullptr);
    const LevelBlocks& cut = blocks_of_level_;
    const std::size_t block_count = cut.ends.size();
    if (blocks_.size() < block_count) blocks_.resize(block_count);
    // The plain blocks, one after another on this thread once the calls
    // out are done, run alone.
    const bool plain_on_pool = parallel && bucket.size() - cut.calls.size() >= kInlineBucket;
    // A formula whose references are known only when it runs may read any
    // cell, those of its own level too. Such a read is put off (every
    // formula of its level waits until the level ends), but on other
    // threads it would still meet a write in place as it happens: there
    // every write waits for the end of the level. On this thread alone a
    // write in place is never seen by a read that counts.
    bool in_place = true;
    if (any_dynamic_ && (plain_on_pool || !cut.calls.empty())) {
      for (std::uint32_t f : bucket) {
        if (f < graph_.formula_count && graph_.is_dynamic[f]) {
          in_place = false;
          break;
        }
      }
    }
    bool alone = false;
    auto run_block = [&](std::size_t b) {
      BlockOutput& out = blocks_[b];
      out.evaluated = out.failed = out.replaced = 0;
      out.singles.clear();
      out.others.clear();
      out.blocked.clear();
      evaluate_block(bucket, cut.begin(b), cut.ends[b], in_place, alone, out);
    };
    // The formulas that call out, each a block of its own, so that a call
    // waiting outside holds up no other; then the rest of the level.
    if (!cut.calls.empty()) make_calls(cut.calls.size(), [&](std::size_t i) { run_block(cut.calls[i]); });
    alone = !plain_on_pool;
    if (plain_on_pool) {
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, cut.plain.size(), 1),
                        [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t b = r.begin(); b != r.end(); ++b) run_block(cut.plain[b]);
                        });
    } else {
      for (std::size_t b : cut.plain) run_block(b);
    }
    const double eval_ms = record_levels ? elapsed_ms(t0) : 0.0;
    const Clock::time_point t1 = record_levels ? Clock::now() : Clock::time_point{};
    const std::size_t spill_mark = spilled_.size();
    write_deferred(block_count, parallel);
    if (!waiting_.empty()) finish_level(bucket, block_count);
#ifdef TABVELL_CHECK_ORDER
    for (std::uint32_t f : bucket) {
      if (f >= put_off_.size() || !put_off_[f]) unfinished_.mark_done(f);
    }
#endif
    renew_cache_if_used(parallel, bucket, spill_mark);
    if (section && record_levels) {
      const double write_ms = elapsed_ms(t1);
      section->level_eval_ms += eval_ms;
      section->level_write_ms += write_ms;
      section->levels.push_back({level, bucket.size(), eval_ms, write_ms});
    }
  }
  // In the arena the caches were handed to.
  if (retiring_) retiring_->wait();
  if (!put_off_list_.empty()) run_put_off();
  waiting_.clear();
  unfinished_.clear();
}

#ifdef TABVELL_CHECK_ORDER
bool LevelEvaluator::checks_order(std::uint32_t index) const {
  // Formulas whose reads are known only as they run are checked as they
  // run (and put off); those on a circular reference read waiting cells
  // by their nature.
  return !graph_.is_dynamic[index] && !(in_cycle_ && index < in_cycle_->size() && (*in_cycle_)[index]) &&
         !(index < dynamic_cycle_.size() && dynamic_cycle_[index]);
}
#endif

void LevelEvaluator::start_waiting(const LevelLists& buckets) {
  // The formulas of the region this calculation evaluates: all of it when
  // every formula is.
  if (buckets.ids.size() == graph_.formula_count) {
    waiting_.reset(graph_, in_region_);
  } else {
    std::vector<std::uint8_t> wait(graph_.formula_count, 0);
    for (std::size_t level = 0; level < buckets.size(); ++level) {
      for (std::uint32_t f : buckets[level]) wait[f] = in_region_[f];
    }
    waiting_.reset(graph_, wait);
  }
  put_off_.assign(graph_.node_count, 0);
  put_off_list_.clear();
}

void LevelEvaluator::finish_level(std::span<const std::uint32_t> bucket, std::size_t block_count) {
  std::vector<std::uint32_t> work;
  for (std::size_t b = 0; b < block_count; ++b) {
    for (std::uint32_t f : blocks_[b].blocked) {
      put_off_[f] = 1;
      put_off_list_.push_back(f);
      work.push_back(f);
    }
  }
  for (std::uint32_t f : bucket) {
    if (!put_off_[f]) waiting_.mark_done(f);
  }
  // Whatever comes after a formula put off waits for it (through the
  // column segments too).
  const std::size_t n = graph_.formula_count;
  while (!work.empty()) {
    const std::uint32_t v = work.back();
    work.pop_back();
    for (std::uint32_t d : graph_.dependents(v)) {
      if (put_off_[d]) continue;
      if (d < n && !waiting_.waiting(d)) continue;
      put_off_[d] = 1;
      if (d < n) put_off_list_.push_back(d);
      work.push_back(d);
    }
  }
}

void LevelEvaluator::evaluate_and_write(std::uint32_t index, std::optional<CellResult> result) {
  if (!result) return;  // left as it was
  ++stats_.cells_calculated;
  stats_.errors += result->failed;
  const std::size_t spill_mark = spilled_.size();
  if (!result->unchanged) store_into_sheet(index, std::move(*result), spilled_);
  renew_cache_if_used(false, std::span<const std::uint32_t>(&index, 1), spill_mark);
}

void LevelEvaluator::run_put_off() {
  // A depth-first search as the planner's, from the formulas put off in
  // index order, over what each reads as written and then what its
  // computed references met waiting. A formula is evaluated once all it
  // reads has its result, or is on the search's path (a circular
  // reference, evaluated once with the value its precedent holds).
  std::sort(put_off_list_.begin(), put_off_list_.end());
  const std::size_t n = graph_.formula_count;
  const std::size_t nodes = graph_.node_count;
  // The node every dynamic formula reads, after all formulas outside the
  // region: those have their results already.
  const std::size_t barrier = nodes - 1;
  constexpr std::uint32_t kOff = 0xFFFFFFFFu;
  std::vector<std::uint32_t> stack_at(nodes, kOff);
  std::vector<std::uint8_t> node_done(nodes, 0);  // column segments searched
  struct Frame {
    std::uint32_t node = 0;
    std::uint32_t cursor = 0;
    std::vector<std::uint32_t> found;
    std::size_t found_cursor = 0;
  };
  std::vector<Frame> stack;
  // Results are written one at a time: no block of a column outlives one.
  cache_->column_values.reset();
  auto on_cycle = [&](std::uint32_t from) {
    if (dynamic_cycle_.empty()) dynamic_cycle_.assign(n, 0);
    for (std::size_t k = stack_at[from]; k < stack.size(); ++k) {
      if (stack[k].node < n) dynamic_cycle_[stack[k].node] = 1;
    }
  };
  // Whether node p goes first (it is pushed).
  auto visit = [&](std::uint32_t p) {
    if (stack_at[p] != kOff) {
      on_cycle(p);
      return false;
    }
    if (p < n ? !waiting_.waiting(p) : (p == barrier || node_done[p])) return false;
    stack_at[p] = static_cast<std::uint32_t>(stack.size());
    stack.push_back(Frame{p, graph_.prec_begin(p), {}, 0});
    return true;
  };
  for (const std::uint32_t root : put_off_list_) {
    if (!visit(root)) continue;
    while (!stack.empty()) {
      const std::size_t top = stack.size() - 1;
      const std::uint32_t v = stack[top].node;
      bool pushed = false;
      while (!pushed && stack[top].cursor < graph_.prec_end(v)) {
        pushed = visit(graph_.prec[stack[top].cursor++]);
      }
      while (!pushed && stack[top].found_cursor < stack[top].found.size()) {
        pushed = visit(stack[top].found[stack[top].found_cursor++]);
      }
      if (pushed) continue;
      if (v < n) {
        WaitingReads reads(waiting_, true);
        const formula::AreaObserver* observer = graph_.is_dynamic[v] ? &reads : nullptr;
#ifdef TABVELL_CHECK_ORDER
        std::optional<OrderCheck> check;
        if (checks_order(v)) observer = &check.emplace(unfinished_, formulas_, v);
#endif
        std::optional<CellResult> result = evaluate_cell(v, observer);
        // Formulas met waiting go first, and this one is evaluated again
        // after them; those on the path are a circular reference.
        bool again = false;
        for (const std::uint32_t f : reads.found()) {
          if (stack_at[f] != kOff) {
            on_cycle(f);
            continue;
          }
          if (!again) {
            stack[top].found.clear();
            stack[top].found_cursor = 0;
            again = true;
          }
          stack[top].found.push_back(f);
        }
        if (again) continue;
        evaluate_and_write(v, std::move(result));
        waiting_.mark_done(v);
#ifdef TABVELL_CHECK_ORDER
        unfinished_.mark_done(v);
#endif
      } else {
        node_done[v] = 1;
      }
      stack_at[v] = kOff;
      stack.pop_back();
    }
  }
  put_off_list_.clear();
}

std::size_t LevelEvaluator::further_cycle_cells(const std::vector<std::uint8_t>& in_cycle) const {
  std::size_t count = 0;
  for (std::size_t i = 0; i < dynamic_cycle_.size(); ++i) {
    count += dynamic_cycle_[i] && !(i < in_cycle.size() && in_cycle[i]);
  }
  return count;
}

void LevelEvaluator::clear_change_logs(core::Workbook& workbook) {
  for (std::size_t s = 0; s < workbook.worksheet_count(); ++s) {
    workbook.worksheet(s)->clear_changed_ranges(core::CalculationKey());
  }
}

}  // namespace tabvell::calc
