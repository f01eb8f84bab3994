/*
 * Turns the per-formula read lists of a dependency graph into sorted arrays, then finds which
 * formulas a set of changed rectangles touches by setting bytes in the caller's array. Building
 * splits the reads three ways: single cells, found by binary search; larger rectangles, boxed in
 * groups; and reads whose sheet number does not fit the packed forms, tested one by one. Marking
 * goes through the three in turn and only ever writes 1, so overlapping changes and repeated reads
 * do no harm. It relies on the sort order and group boundaries that building leaves, so a changed
 * graph needs a new build first.
 */
#include "calc/read_index.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <tuple>

#include "calc/plan.h"

namespace tabvell::calc {

// Replaces what an earlier build left. The rectangles are copied, so the index does not refer to
// the graph afterwards.
void ReadIndex::build(const DependencyGraph& g, bool parallel) {
  cells_.clear();
  rects_.clear();
  rect_formulas_.clear();
  wide_.clear();
  for (std::uint32_t f = 0; f < g.formula_count; ++f) {
    for (const auto list : {g.ranges_of(f), g.fixed_ranges_of(f)}) {
      for (const core::SheetRange& r : list) {
        // A read of B7:B7 becomes a search key, while B7:B9 has to be tested for overlap. The
        // casts below lose nothing because these bounds are checked first.
        if (r.range.start.row == r.range.end.row && r.range.start.col == r.range.end.col &&
            r.sheet <= std::numeric_limits<std::uint32_t>::max()) {
          cells_.push_back({static_cast<std::uint32_t>(r.sheet), r.range.start.col, r.range.start.row, f});
        } else if (r.sheet < std::numeric_limits<std::uint32_t>::max()) {
          rects_.push_back({static_cast<std::uint32_t>(r.sheet), r.range.start.row, r.range.end.row,
                            r.range.start.col, r.range.end.col, f});
        } else {
          wide_.push_back({r, f});
        }
      }
    }
  }
  // Column comes before row, so the reads of one column within a span of rows lie side by side and
  // form a single run.
  auto less = [](const CellRead& a, const CellRead& b) {
    return std::tie(a.sheet, a.col, a.row, a.formula) < std::tie(b.sheet, b.col, b.row, b.formula);
  };
  // Rectangles by sheet and first row, which is enough to keep a group's
  // box tight; formulas filled down read them in that order already.
  auto rect_less = [](const RectRead& a, const RectRead& b) {
    return std::tie(a.sheet, a.row1) < std::tie(b.sheet, b.row1);
  };
  const bool rects_sorted = std::is_sorted(rects_.begin(), rects_.end(), rect_less);
  if (parallel) {
    tbb::parallel_sort(cells_.begin(), cells_.end(), less);
    if (!rects_sorted) tbb::parallel_sort(rects_.begin(), rects_.end(), rect_less);
  } else {
    std::sort(cells_.begin(), cells_.end(), less);
    if (!rects_sorted) std::sort(rects_.begin(), rects_.end(), rect_less);
  }
  rect_formulas_.resize(rects_.size());
  // Copied only after the sort: entry i here must name the formula of rectangle i.
  for (std::size_t i = 0; i < rects_.size(); ++i) rect_formulas_[i] = rects_[i].formula;
  groups_.clear();
  // With 130 rectangles the groups are 0-63, 64-127 and 128-129; marking recomputes the same
  // bounds from the group's number.
  for (std::size_t lo = 0; lo < rects_.size(); lo += kGroup) {
    const std::size_t hi = std::min(lo + kGroup, rects_.size());
    const RectRead& first = rects_[lo];
    Group g{first.sheet, first.row1, first.row2, first.col1, first.col2, true, true};
    for (std::size_t i = lo; i < hi; ++i) {
      const RectRead& r = rects_[i];
      g.one_sheet = g.one_sheet && r.sheet == g.sheet;
      // An inverted rectangle can lie in a covered box and still fail the overlap test, so one of
      // them turns off the covered shortcut for its group.
      g.proper = g.proper && r.row1 <= r.row2 && r.col1 <= r.col2;
      g.row1 = std::min(g.row1, r.row1);
      g.row2 = std::max(g.row2, r.row2);
      g.col1 = std::min(g.col1, r.col1);
      g.col2 = std::max(g.col2, r.col2);
    }
    groups_.push_back(g);
  }
  built_ = true;
}

// Marks already set are kept, and `marks` must have an entry for every formula number in the
// index, as nothing here resizes it.
void ReadIndex::mark_readers(std::span<const core::SheetRange> changes, std::vector<std::uint8_t>& marks,
                             bool parallel) const {
  // Finds the first entry at or after a position. Row and column are widened so that the callers'
  // `end.row + 1` and `col + 1` cannot wrap at the last value.
  auto first_at = [&](std::uint64_t sheet, std::uint32_t col, std::uint64_t row) {
    const auto key = std::make_tuple(sheet, col, row);
    return std::lower_bound(cells_.begin(), cells_.end(), key, [](const CellRead& e, const auto& k) {
      return std::make_tuple(std::uint64_t{e.sheet}, std::uint32_t{e.col}, std::uint64_t{e.row}) < k;
    });
  };
  // The runs of entries inside the changes: per column present, the
  // entries within the rows.
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  std::size_t total = 0;
  for (const core::SheetRange& c : changes) {
    if (c.sheet > std::numeric_limits<std::uint32_t>::max() || c.range.start.col > c.range.end.col) continue;
    auto it = first_at(c.sheet, c.range.start.col, c.range.start.row);
    while (it != cells_.end() && it->sheet == c.sheet && it->col <= c.range.end.col) {
      const std::uint32_t col = it->col;
      // Landing in a later column can be above the changed rows. The jump may run past this column
      // altogether, so the loop conditions are checked again.
      if (it->row < c.range.start.row) {
        it = first_at(c.sheet, col, c.range.start.row);
        continue;
      }
      // For a change of B3:D5 with reads of B1, B4 and D4, the search starts at B4, ends B's run
      // at D4, then takes D4 as a second run; column C costs nothing.
      const auto hi = first_at(c.sheet, col, std::uint64_t{c.range.end.row} + 1);
      if (it < hi) {
        runs.emplace_back(it - cells_.begin(), hi - cells_.begin());
        total += static_cast<std::size_t>(hi - it);
      }
      it = hi;
      // What is left of this column lies below the change, so the search skips to the next column.
      if (it != cells_.end() && it->sheet == c.sheet && it->col == col) it = first_at(c.sheet, col + 1, c.range.start.row);
    }
  }
  // Below 32768 entries the plain loop is used. Above it the runs are split as well, so one long
  // column is still shared between threads.
  if (parallel && total >= (std::size_t{1} << 15)) {
    // A formula reading several of the cells may be marked by several
    // threads at once: the same 1, stored atomically.
    tbb::parallel_for(std::size_t{0}, runs.size(), [&](std::size_t k) {
      tbb::parallel_for(tbb::blocked_range<std::size_t>(runs[k].first, runs[k].second, 4096),
                        [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t i = r.begin(); i != r.end(); ++i) {
                            std::atomic_ref<std::uint8_t>(marks[cells_[i].formula]).store(1, std::memory_order_relaxed);
                          }
                        });
    });
  } else {
    for (const auto& [lo, hi] : runs) {
      for (std::size_t i = lo; i < hi; ++i) marks[cells_[i].formula] = 1;
    }
  }
  // The rectangles, a group at a time. A formula with several may be
  // marked by several threads at once (the same 1, read and stored
  // atomically), so the work splits anywhere.
  const RectRead* rects = rects_.data();
  const std::size_t rect_count = rects_.size();
  std::uint8_t* const mark_bytes = marks.data();
  auto test = [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      // The stream of rectangles runs ahead of the tests (a pass over many
      // megabytes otherwise waits on each line in turn).
      if (i + 32 < rect_count) __builtin_prefetch(rects + i + 32);
      const RectRead& r = rects[i];
      std::atomic_ref<std::uint8_t> mark(mark_bytes[r.formula]);
      // One overlap settles a formula, so its remaining rectangles skip the loop over the changes.
      if (mark.load(std::memory_order_relaxed)) continue;
      for (const core::SheetRange& c : changes) {
        if (c.sheet == r.sheet && r.row1 <= c.range.end.row && c.range.start.row <= r.row2 &&
            r.col1 <= c.range.end.col && c.range.start.col <= r.col2) {
          mark.store(1, std::memory_order_relaxed);
          break;
        }
      }
    }
  };
  auto test_groups = [&](std::size_t first, std::size_t last) {
    for (std::size_t gi = first; gi < last; ++gi) {
      const Group& g = groups_[gi];
      const std::size_t lo = gi * kGroup, hi = std::min(lo + kGroup, rect_count);
      bool meets = !g.one_sheet;  // a group over two sheets is tested rectangle by rectangle
      bool covers = false;
      for (const core::SheetRange& c : changes) {
        if (!g.one_sheet || c.sheet != g.sheet) continue;
        const core::CellRange& cr = c.range;
        // The box contains each rectangle's bounds, so a change that misses the box misses them
        // all. Meeting it proves nothing about a single rectangle, hence the closer test below.
        if (g.row1 > cr.end.row || cr.start.row > g.row2 || g.col1 > cr.end.col || cr.start.col > g.col2) continue;
        meets = true;
        if (g.proper && cr.start.row <= g.row1 && g.row2 <= cr.end.row && cr.start.col <= g.col1 &&
            g.col2 <= cr.end.col) {
          covers = true;
          break;
        }
      }
      if (covers) {
        for (std::size_t i = lo; i < hi; ++i) {
          std::atomic_ref<std::uint8_t>(mark_bytes[rect_formulas_[i]]).store(1, std::memory_order_relaxed);
        }
      } else if (meets) {
        test(lo, hi);
      }
    }
  };
  if (parallel && rects_.size() >= 4096) {
    // The grain is counted in groups: 4096 / 64 gives 64 groups, or about 4096 rectangles.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, groups_.size(), 4096 / kGroup),
                      [&](const tbb::blocked_range<std::size_t>& r) { test_groups(r.begin(), r.end()); });
  } else {
    test_groups(0, groups_.size());
  }
  // Plain reads and writes are enough here, because the parallel loops above have finished before
  // this one starts.
  for (const WideRead& w : wide_) {
    if (marks[w.formula]) continue;
    for (const core::SheetRange& c : changes) {
      if (w.rect.overlaps(c)) {
        marks[w.formula] = 1;
        break;
      }
    }
  }
}

}  // namespace tabvell::calc
