// Evaluation and write-back. Formulas are evaluated a level at a time
// (formulas of one level never read each other), on the calling thread or
// on the pool's threads, against the workbook as the earlier levels left
// it. A result that changes a stored single value is written in place by
// the thread that computed it: no formula of the level reads that cell, so
// nothing sees the write before the level ends. The rest (arrays, spills,
// cells not stored yet, Empty results, and every result of a level holding
// a formula whose references are known only when it runs) is written once
// the level is evaluated, a sheet's single results in blocks of rows at
// once. A formula whose computed references meet a formula without its
// result yet is put off, with every formula after it, and evaluated once the
// levels are done, in the order what it reads asks for. The same order on
// one thread and on many gives the same values.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tbb/task_group.h>

#include "core/formula.h"

#include "calc/calls_out.h"
#include "calc/pending_reads.h"
#include "calc/plan.h"
#include "calc/trace.h"
#include "core/calculation_image.h"
#include "formula/eval/eval_context.h"

namespace tabvell::calc {

// The most threads one evaluation pool gets, whatever the caller asks for.
inline constexpr std::size_t kMaxPoolThreads = 256;

// A rectangle covered by a spill written in this calculation, and the
// formula that wrote it.
struct SpilledRect {
  core::SheetRange rect;
  std::uint32_t owner = 0;
};

// Why formulas failed in one calculation (texts that did not parse, and
// evaluations): each distinct reason (the failure's text and the function
// whose call failed) with how often it happened and the first cell it
// happened in, logged once at the end under the target "calc". Worker
// threads note failures concurrently.
class FailureLog {
 public:
  void note(const formula::FormulaError& error, const CellKey& cell);
  // Logs each reason once (when a sink listens) and forgets them.
  void flush(const core::Workbook& workbook);

 private:
  struct Seen {
    std::uint64_t count = 0;
    CellKey first;
  };
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Seen> reasons_;  // (message, function)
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

// A formula's result made ready for the workbook on the evaluating thread,
// so that the write only stores it.
struct CellResult {
  core::CellValue value;                  // a single result
  std::optional<core::ArrayRows> array;   // or an array to spill
  bool failed = false;                    // the evaluation failed; the value is #VALUE!
  bool unchanged = false;                 // the cell already holds exactly this value
  bool single = false;                    // a single result where no spill was: no spill to undo
  // For a single result, the value the cell holds, to replace in place
  // without finding the cell again (null when no cell is stored there).
  core::CellValue* held = nullptr;
};

// Where a level's evaluations run: all on the calling thread; in a pool
// only the formulas that call out to the caller's callables, the rest
// staying on the calling thread; or in a pool, every level spread over its
// threads. Calls out are made on the calling thread while they are fast and
// on the pool's threads too once they take long, so that calls waiting
// outside wait side by side.
enum class Spread { kNone, kCallsOut, kAll };

class LevelEvaluator {
 public:
  // `first_cache` (may be null): the cache the first level starts with,
  // filled from the workbook as it stands before any result is written
  // (the planner's lookups).
  LevelEvaluator(core::Workbook& workbook, const FormulaTable& formulas, const DependencyGraph& graph,
                 const CalculationOptions& options, CalculationStats& stats, std::vector<SpilledRect>& spilled,
                 FailureLog& failures, std::unique_ptr<formula::EvalCache> first_cache = nullptr);
  ~LevelEvaluator();

  // Evaluates the buckets in order (bucket i holds formula indexes of level
  // i), writing each bucket's results before the next starts. Unless
  // `spread` is kNone, evaluations go over the threads of the arena the call
  // runs in (the caller enters its pool first). `section` (may be null)
  // receives the level timings; `record_levels` keeps one entry per level.
  void run(const LevelLists& buckets, Spread spread, ParallelSection* section,
           bool record_levels);

  // Whether some formula calls a callable the caller gave (another book's
  // function, WEBSERVICE, RTD): such a calculation gains from a pool
  // whatever its size.
  bool calls_out() const { return calls_out_; }
  // Whether the levels read single columns through blocks copied once per
  // level (formula::ColumnValues): sound when no formula reads a cell whose
  // formula its own level evaluates, which only a circular reference does.
  void use_column_blocks(bool on);
  // The plan's circular references (one flag per formula, kept by the
  // caller for the evaluator's life): their formulas read cells still
  // waiting by their nature, which the order check of test builds
  // (TABVELL_CHECK_ORDER) lets pass.
  void note_cycles(const std::vector<std::uint8_t>& in_cycle) { in_cycle_ = &in_cycle; }

  // One formula's evaluation; none when it is to be left untouched (an
  // external reference nobody resolved). `observer` (may be null) is told of
  // the areas its computed references stand for.
  std::optional<CellResult> evaluate_cell(std::uint32_t index,
                                          const formula::AreaObserver* observer = nullptr) const;

  // Empties every sheet's change log once a calculation has read it: what
  // it wrote are results, no edits.
  static void clear_change_logs(core::Workbook& workbook);

  // The formulas found on circular references through computed references
  // that the plan's cycle flags (`in_cycle`) do not hold.
  std::size_t further_cycle_cells(const std::vector<std::uint8_t>& in_cycle) const;

 private:
  // What one block of a level's evaluations leaves behind.
  struct BlockOutput {
    std::size_t evaluated = 0;  // results, written or not
    std::size_t failed = 0;
    std::size_t replaced = 0;   // results written in place
    // Kept for after the level, in bucket order: single results as
    // (sheet, position and value), and the others (formula index, result).
    std::vector<std::pair<std::uint64_t, core::PositionedValue>> singles;
    std::vector<std::pair<std::uint32_t, CellResult>> others;
    // Formulas put off: a computed reference met a formula still waiting.
    std::vector<std::uint32_t> blocked;
  };

  // Before the levels: the formulas of the region among `buckets` wait.
  void start_waiting(const LevelLists& buckets);
  // After a level: its formulas have their results, but for those put off,
  // which wait on with every formula after them.
  void finish_level(std::span<const std::uint32_t> bucket, std::size_t block_count);
  // The formulas put off, each after the formulas it reads, found as it
  // runs; one at a time, each result written at once.
  void run_put_off();
  // Evaluates one formula and writes its result.
  void evaluate_and_write(std::uint32_t index, std::optional<CellResult> result);

  // A new cache once the old one holds anything (the old one let go beside
  // the next level when `parallel`). The lookup indexes of ranges the level
  // wrote nothing into (no formula of `bucket`, no spill recorded from
  // `spill_mark` on) move to the new cache.
  void renew_cache_if_used(bool parallel, std::span<const std::uint32_t> bucket, std::size_t spill_mark);
  // Whether the level of `bucket` wrote into the rectangle: one of its
  // formulas stands there, or a spill from `spill_mark` on meets it. Spends
  // the work budget; true (changed, as far as is known) once it is spent.
  bool level_wrote_into(const core::SheetRange& rect, std::span<const std::uint32_t> bucket,
                        std::size_t spill_mark, std::uint64_t& budget) const;
  // Evaluates bucket[begin, end), writing in place where `in_place`
  // allows, and keeps the other results for write_deferred. `alone`: no
  // other block of the level runs meanwhile, so that a single result
  // whose cell is not stored yet may be stored at once as well.
  void evaluate_block(std::span<const std::uint32_t> bucket, std::size_t begin, std::size_t end, bool in_place,
                      bool alone, BlockOutput& out) const;
  // Counts the blocks' results and writes those kept, a sheet per thread.
  void write_deferred(std::size_t block_count, bool parallel);
  // Stores one result into its sheet; spills go to `spilled`.
  void store_into_sheet(std::uint32_t index, CellResult result, std::vector<SpilledRect>& spilled);
  core::Workbook& workbook_;
  const FormulaTable& formulas_;
  const DependencyGraph& graph_;
  const CalculationOptions& options_;
  CalculationStats& stats_;
  std::vector<SpilledRect>& spilled_;
  FailureLog& failures_;
  mutable WorkbookImageSink sink_;  // stores under the sheets' own locks
  std::unique_ptr<formula::EvalCache> cache_;
  // Lets go of the caches of finished levels, beside the next ones: made
  // when a level first runs spread over threads (a calculation on one thread
  // never starts the thread pool's machinery for it).
  std::optional<tbb::task_group> retiring_;
  bool any_dynamic_ = false;         // a formula reads references known only when it runs
  bool column_blocks_ = false;       // see use_column_blocks
  bool calls_out_ = false;           // a formula calls a callable the caller gave
  std::vector<BlockOutput> blocks_;  // reused from level to level
  LevelBlocks blocks_of_level_;      // reused from level to level
  // Per sheet, the kept results of a level (reused from level to level).
  std::vector<std::vector<core::PositionedValue>> sheet_singles_;
  std::vector<std::vector<std::pair<std::uint32_t, CellResult>*>> sheet_others_;
  std::vector<std::size_t> touched_;  // sheets with kept results, in order of first use
  // Formulas whose results wait on computed references (when any_dynamic_).
  std::vector<std::uint8_t> in_region_;  // per formula: after a dynamic one
  PendingFormulas waiting_;
  std::vector<std::uint8_t> put_off_;    // per formula, during a run
  std::vector<std::uint32_t> put_off_list_;
  std::vector<std::uint32_t> level_ids_;  // a level without its formulas put off
  std::vector<std::uint8_t> dynamic_cycle_;  // per formula, once one is found
#ifdef TABVELL_CHECK_ORDER
  // Whether a formula's computed reads are checked.
  bool checks_order(std::uint32_t index) const;
#endif
  // Test builds (TABVELL_CHECK_ORDER): every formula of a run still without
  // its result. A formula the planner ordered by what its text names must
  // meet none of them in the areas its reference routines work out; one
  // that does was planned as reading less than it reads (a function that
  // computes its references without the catalogue saying so), and the
  // process stops, naming both cells.
  PendingFormulas unfinished_;
  const std::vector<std::uint8_t>* in_cycle_ = nullptr;
};

}  // namespace tabvell::calc
