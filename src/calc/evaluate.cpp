#include "calc/evaluate.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <chrono>

#include "core/workbook.h"
#include "formula/evaluator.h"

namespace tabvell::calc {
namespace {

// Buckets smaller than this are evaluated on the calling thread even on the
// pool: handing them out costs more than they take.
constexpr std::size_t kInlineBucket = 32;

core::ArrayRows to_array_rows(formula::FormulaArray& array) {
  core::ArrayRows rows;
  rows.reserve(array.data.size());
  for (auto& row : array.data) {
    std::vector<core::CellValue>& out = rows.emplace_back();
    out.reserve(row.size());
    for (auto& x : row) out.push_back(formula::value_to_cell_value(std::move(x)));
  }
  return rows;
}

std::optional<SheetRect> spill_rect(const core::Worksheet& ws, const CellKey& k) {
  const auto spill = ws.spill_range_at(k.row, k.col);
  if (!spill) return std::nullopt;
  const std::uint32_t rows = std::max<std::uint32_t>(spill->rows, 1);
  const std::uint32_t cols = std::max<std::uint32_t>(spill->cols, 1);
  return SheetRect{k.sheet, k.row, static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{k.row} + rows - 1, core::kMaxRow)),
                   k.col, static_cast<std::uint16_t>(std::min<std::uint32_t>(k.col + cols - 1, core::kMaxColumn))};
}

}  // namespace

void WorkbookImageSink::store_image(std::size_t sheet, std::uint32_t row, std::uint16_t col,
                                    core::CalculationImage image) {
  if (core::Worksheet* ws = workbook_.worksheet(sheet)) ws->store_calculation_image(row, col, std::move(image));
}

LevelEvaluator::LevelEvaluator(core::Workbook& workbook, const FormulaTable& formulas,
                               const CalculationOptions& options, CalculationStats& stats,
                               std::vector<SpilledRect>& spilled)
    : workbook_(workbook), formulas_(formulas), options_(options), stats_(stats), spilled_(spilled), sink_(workbook) {
  cache_ = std::make_unique<formula::EvalCache>();
  cache_->index_sheet_names(workbook_);
}

LevelEvaluator::~LevelEvaluator() = default;

std::optional<CellResult> LevelEvaluator::evaluate_cell(std::uint32_t index) const {
  const CellKey& k = formulas_.keys[index];
  formula::EvalContext ctx;
  ctx.web_service_fn = options_.web_service_fn ? &options_.web_service_fn : nullptr;
  ctx.rtd_fn = options_.rtd_fn ? &options_.rtd_fn : nullptr;
  ctx.external_fn = options_.external_fn ? &options_.external_fn : nullptr;
  ctx.image_sink = const_cast<WorkbookImageSink*>(&sink_);
  ctx.workbook = &workbook_;
  ctx.sheet = static_cast<std::size_t>(k.sheet);
  ctx.eval_cache = cache_.get();
  ctx.row = k.row;
  ctx.col = k.col;
  auto result = formula::evaluate(formulas_.trees[index], ctx);
  if (!result) {
    if (result.error().kind() == formula::FormulaError::Kind::ExternalFunctionUnresolved) return std::nullopt;
    return CellResult{formula::FormulaValue::error(core::CellError::Value), true};
  }
  return CellResult{std::move(result).value(), false};
}

void LevelEvaluator::store_cell_result(std::uint32_t index, CellResult result) {
  ++stats_.cells_calculated;
  if (result.failed) ++stats_.errors;
  const CellKey& k = formulas_.keys[index];
  core::Worksheet* ws = workbook_.worksheet(static_cast<std::size_t>(k.sheet));
  if (!ws) return;
  const std::optional<SheetRect> before = spill_rect(*ws, k);
  ws->clear_spill_at(k.row, k.col);
  formula::FormulaValue& value = result.value;
  // A number that is not finite is no cell value: it shows as #NUM!.
  formula::replace_non_finite(value);
  if (value.is_array()) {
    core::ArrayRows rows = to_array_rows(value.as_array());
    if (rows.empty() || rows[0].empty()) {
      // Nothing to show: an empty array is a calculation error, never the
      // value the cell held before.
      (void)ws->set_formula_result(k.row, k.col, core::CellValue::error(core::CellError::Calc));
    } else {
      (void)ws->store_formula_result(k.row, k.col, std::move(rows));
    }
  } else {
    (void)ws->set_formula_result(k.row, k.col, formula::value_to_cell_value(std::move(value)));
  }
  const std::optional<SheetRect> after = spill_rect(*ws, k);
  if (after) spilled_.push_back({*after, index});
  // Cells a spill covered before and no longer do have changed as well.
  if (before && before != after) spilled_.push_back({*before, index});
}

void LevelEvaluator::renew_cache_if_used() {
  // The cache keeps what evaluations read; once results are written it may
  // hold cells that changed, so the next level starts with a new one.
  const formula::EvalCache& c = *cache_;
  if (c.range_cache.size() == 0 && c.array_match_indexes.size() == 0 && c.reference_match_indexes.size() == 0 &&
      c.used_ranges.size() == 0) {
    return;
  }
  cache_ = std::make_unique<formula::EvalCache>();
  cache_->index_sheet_names(workbook_);
}

void LevelEvaluator::run(const std::vector<std::vector<std::uint32_t>>& buckets, bool parallel,
                         ParallelSection* section, bool record_levels) {
  std::vector<std::optional<CellResult>> results;
  for (std::size_t level = 0; level < buckets.size(); ++level) {
    const std::vector<std::uint32_t>& bucket = buckets[level];
    if (bucket.empty()) continue;
    const auto t0 = std::chrono::steady_clock::now();
    results.clear();
    results.resize(bucket.size());
    if (parallel && bucket.size() >= kInlineBucket) {
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, bucket.size(), 16),
                        [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t i = r.begin(); i != r.end(); ++i) results[i] = evaluate_cell(bucket[i]);
                        });
    } else {
      for (std::size_t i = 0; i < bucket.size(); ++i) results[i] = evaluate_cell(bucket[i]);
    }
    const double eval_ms = record_levels ? elapsed_ms(t0) : 0.0;
    const auto t1 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < bucket.size(); ++i) {
      if (results[i]) store_cell_result(bucket[i], std::move(*results[i]));
    }
    renew_cache_if_used();
    if (section && record_levels) {
      const double write_ms = elapsed_ms(t1);
      section->level_eval_ms += eval_ms;
      section->level_write_ms += write_ms;
      section->levels.push_back({level, bucket.size(), eval_ms, write_ms});
    }
  }
}

}  // namespace tabvell::calc
