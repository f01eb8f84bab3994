// Evaluation and write-back. Formulas are evaluated a level at a time
// (formulas of one level never read each other): every formula of the level
// is evaluated against the workbook as the earlier levels left it, on the
// calling thread or on the pool's threads, and then the results are written
// one after another on the calling thread. The same order on one thread and
// on many gives the same values.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "calc/plan.h"
#include "calc/trace.h"
#include "formula/eval_context.h"

namespace tabvell::calc {

// The most threads one evaluation pool gets, whatever the caller asks for.
inline constexpr std::size_t kMaxPoolThreads = 256;

// A rectangle covered by a spill written in this calculation, and the
// formula that wrote it.
struct SpilledRect {
  SheetRect rect;
  std::uint32_t owner = 0;
};

// What IMAGE computes goes into the sheet's image table; images for sheets
// that do not exist are dropped.
class WorkbookImageSink final : public formula::ImageSink {
 public:
  explicit WorkbookImageSink(core::Workbook& workbook) : workbook_(workbook) {}
  void store_image(std::size_t sheet, std::uint32_t row, std::uint16_t col, core::CalculationImage image) override;

 private:
  core::Workbook& workbook_;
};

struct CellResult {
  formula::FormulaValue value;
  bool failed = false;  // the evaluation failed; the value is #VALUE!
};

class LevelEvaluator {
 public:
  LevelEvaluator(core::Workbook& workbook, const FormulaTable& formulas, const CalculationOptions& options,
                 CalculationStats& stats, std::vector<SpilledRect>& spilled);
  ~LevelEvaluator();

  // Evaluates the buckets in order (bucket i holds formula indexes of level
  // i), writing each bucket's results before the next starts. `parallel`
  // spreads a bucket's evaluations over the threads of the arena the call
  // runs in (the caller enters its pool first). `section` (may be null)
  // receives the level timings; `record_levels` keeps one entry per level.
  void run(const std::vector<std::vector<std::uint32_t>>& buckets, bool parallel, ParallelSection* section,
           bool record_levels);

  // One formula's evaluation; none when it is to be left untouched (an
  // external reference nobody resolved).
  std::optional<CellResult> evaluate_cell(std::uint32_t index) const;
  // Writes one result; counts cells_calculated and a failure in errors.
  void store_cell_result(std::uint32_t index, CellResult result);

 private:
  void renew_cache_if_used();

  core::Workbook& workbook_;
  const FormulaTable& formulas_;
  const CalculationOptions& options_;
  CalculationStats& stats_;
  std::vector<SpilledRect>& spilled_;
  WorkbookImageSink sink_;
  std::unique_ptr<formula::EvalCache> cache_;
};

}  // namespace tabvell::calc
