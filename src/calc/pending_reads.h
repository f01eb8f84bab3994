// What a formula whose references are known only when it runs (INDIRECT,
// OFFSET, a range between computed ends, names standing for them) reads,
// checked while it runs against the formulas not yet calculated. The planner
// orders such formulas after every formula that does not itself come after
// one of them; among themselves, and for the formulas that read them, only
// the areas their references stand for at evaluation tell the order. A
// calculation keeps the formulas of that region still waiting, by sheet and
// column, and an evaluation that meets one of them in an area it computed is
// put off until that formula has its result.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "calc/plan.h"
#include "formula/eval/eval_context.h"

namespace tabvell::calc {

// The formulas of a calculation still waiting for their results, found by
// area. Asking is safe from many threads at once while no formula is marked
// done; marking is for one thread between evaluations.
class PendingFormulas {
 public:
  // The formulas whose flag in `wait` is set, all waiting. They are taken
  // from the graph's column index, which holds every formula in sheet,
  // column and row order already: nothing is sorted.
  void reset(const DependencyGraph& graph, const std::vector<std::uint8_t>& wait);
  void clear();
  bool empty() const { return count_ == 0; }

  bool waiting(std::uint32_t formula) const;
  void mark_done(std::uint32_t formula);
  // Whether a formula in the area is waiting.
  bool any_in(const core::SheetRange& area) const;
  // Appends the formulas waiting in the area.
  void waiting_in(const core::SheetRange& area, std::vector<std::uint32_t>& out) const;

 private:
  struct Column {
    std::uint64_t sheet = 0;
    std::uint16_t col = 0;
    std::uint32_t begin = 0, end = 0;  // its formulas in rows_ and ids_, by row
  };
  // The first waiting formula at or after place k (count_ when none), in
  // the order of the columns; halves the path it walks.
  std::uint32_t next_waiting(std::uint32_t k) const;
  // Calls f(place) for each waiting formula in the area, in column order,
  // until f returns false.
  template <class F>
  void each_waiting(const core::SheetRange& area, F&& f) const;

  std::vector<Column> columns_;  // by sheet, then column
  std::vector<std::uint32_t> rows_, ids_;
  std::vector<std::uint32_t> place_;  // per formula index: its place, or kNone
  // Per place, one past it when done (a later place all between are done);
  // itself while waiting. Paths are halved by readers on any thread: every
  // value ever stored is a place no later than the first waiting one.
  std::unique_ptr<std::atomic<std::uint32_t>[]> next_;
  std::uint32_t count_ = 0;
};

// The observer of one evaluation: whether an area it computed holds a
// formula still waiting (`all`: every such formula, else the first answer
// ends the search).
class WaitingReads final : public formula::AreaObserver {
 public:
  WaitingReads(const PendingFormulas& pending, bool all) : pending_(pending), all_(all) {}
  void computed_area(const core::SheetRange& area) const override;
  bool blocked() const { return blocked_; }
  const std::vector<std::uint32_t>& found() const { return found_; }

 private:
  const PendingFormulas& pending_;
  bool all_;
  mutable bool blocked_ = false;
  mutable std::vector<std::uint32_t> found_;
};

#ifdef TABVELL_CHECK_ORDER
// The observer of one evaluation whose reads the planner knew from its
// text, in test builds: an area it reads, or a reference routine worked out
// for it, that holds a formula still waiting (other than its own) means the
// formula was evaluated before a cell it reads. The process stops, naming
// both cells: nothing a test could catch would be as plain.
class OrderCheck final : public formula::AreaObserver {
 public:
  OrderCheck(const PendingFormulas& unfinished, const FormulaTable& formulas, std::uint32_t reader)
      : unfinished_(unfinished), formulas_(formulas), reader_(reader) {}
  void computed_area(const core::SheetRange& area) const override;
  // Every read is checked alike: a routine that works out a place to read
  // by itself, past what the catalogue says, is caught where it reads.
  void read_area(const core::SheetRange& area) const override { computed_area(area); }

 private:
  const PendingFormulas& unfinished_;
  const FormulaTable& formulas_;
  std::uint32_t reader_;
};
#endif

}  // namespace tabvell::calc
