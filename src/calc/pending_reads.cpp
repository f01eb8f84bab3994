/*
 * Lays the waiting formulas of a calculation out as one run of places, column after column and by
 * row within each, and answers which of them lie in an area. reset builds the run, mark_done links
 * a finished place to the one after it, and next_waiting follows those links, so a query steps
 * over finished stretches. The two observers put the areas an evaluation reports to these queries.
 */
#include "calc/pending_reads.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "core/address.h"

namespace tabvell::calc {
namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

}  // namespace

void PendingFormulas::clear() {
  columns_.clear();
  rows_.clear();
  ids_.clear();
  place_.clear();
  next_.reset();
  count_ = 0;
}

void PendingFormulas::reset(const DependencyGraph& graph, const std::vector<std::uint8_t>& wait) {
  clear();
  std::uint32_t count = 0;
  for (std::uint32_t f = 0; f < graph.formula_count; ++f) count += wait[f] != 0;
  count_ = count;
  rows_.resize(count_);
  ids_.resize(count_);
  place_.assign(graph.formula_count, kNone);
  // The extra entry at count_ always points to itself: marking the last place links to it, and
  // next_waiting stops there instead of reading past the array.
  next_ = std::make_unique<std::atomic<std::uint32_t>[]>(std::size_t{count_} + 1);
  std::uint32_t k = 0;
  for (const SheetFormulas& sheet : graph.sheets) {
    for (const ColumnFormulas& column : sheet.columns) {
      const std::uint32_t begin = k;
      for (std::size_t i = 0; i < column.ids.size(); ++i) {
        const std::uint32_t f = column.ids[i];
        if (!wait[f]) continue;
        rows_[k] = column.rows[i];
        ids_[k] = f;
        place_[f] = k;
        next_[k].store(k, std::memory_order_relaxed);
        ++k;
      }
      if (k != begin) columns_.push_back(Column{sheet.sheet, column.col, begin, k});
    }
  }
  next_[count_].store(count_, std::memory_order_relaxed);
}

// With four places and 1 and 2 done, next_ holds 0, 2, 3, 3, 4: from 1 the walk reads 2, then 3,
// stores 3 at place 1 and returns 3. Relaxed loads are enough, since an older link only makes the
// walk longer.
std::uint32_t PendingFormulas::next_waiting(std::uint32_t k) const {
  for (;;) {
    const std::uint32_t p = next_[k].load(std::memory_order_relaxed);
    if (p == k) return k;
    const std::uint32_t pp = next_[p].load(std::memory_order_relaxed);
    if (pp == p) return p;
    next_[k].store(pp, std::memory_order_relaxed);
    k = pp;
  }
}

bool PendingFormulas::waiting(std::uint32_t formula) const {
  if (formula >= place_.size() || place_[formula] == kNone) return false;
  const std::uint32_t k = place_[formula];
  return next_[k].load(std::memory_order_relaxed) == k;
}

// Links to k + 1 without asking whether that place is done too; next_waiting finds out later.
// Marking a formula twice only undoes a shortened path.
void PendingFormulas::mark_done(std::uint32_t formula) {
  if (formula >= place_.size() || place_[formula] == kNone) return;
  const std::uint32_t k = place_[formula];
  next_[k].store(k + 1, std::memory_order_relaxed);
}

template <class F>
void PendingFormulas::each_waiting(const core::SheetRange& area, F&& f) const {
  // After clear there is no next_ array to read, so an empty set must return here.
  if (count_ == 0) return;
  const core::CellRange& r = area.range;
  auto it = std::lower_bound(columns_.begin(), columns_.end(), std::pair<std::uint64_t, std::uint16_t>{area.sheet, r.start.col},
                             [](const Column& c, const std::pair<std::uint64_t, std::uint16_t>& v) {
                               return std::tie(c.sheet, c.col) < std::tie(v.first, v.second);
                             });
  for (; it != columns_.end() && it->sheet == area.sheet && it->col <= r.end.col; ++it) {
    const auto first = std::lower_bound(rows_.begin() + it->begin, rows_.begin() + it->end, r.start.row);
    std::uint32_t k = next_waiting(static_cast<std::uint32_t>(first - rows_.begin()));
    // Links run on across columns, so the place returned may belong to a later column or be
    // count_; the test against the column's end must come before rows_[k] is read.
    while (k < it->end && rows_[k] <= r.end.row) {
      if (!f(k)) return;
      k = next_waiting(k + 1);
    }
  }
}

bool PendingFormulas::any_in(const core::SheetRange& area) const {
  bool found = false;
  each_waiting(area, [&](std::uint32_t) {
    found = true;
    return false;
  });
  return found;
}

void PendingFormulas::waiting_in(const core::SheetRange& area, std::vector<std::uint32_t>& out) const {
  each_waiting(area, [&](std::uint32_t k) {
    out.push_back(ids_[k]);
    return true;
  });
}

// Once set, blocked_ stays set over later areas. When all are gathered, overlapping areas can put
// the same formula in found_ more than once.
void WaitingReads::computed_area(const core::SheetRange& area) const {
  if (blocked_ && !all_) return;
  if (all_) {
    const std::size_t before = found_.size();
    pending_.waiting_in(area, found_);
    blocked_ = blocked_ || found_.size() != before;
  } else {
    blocked_ = pending_.any_in(area);
  }
}

#ifdef TABVELL_CHECK_ORDER
// The reader itself may still count as waiting, so a hit alone proves nothing; the list is
// gathered only then, to tell it from the others.
void OrderCheck::computed_area(const core::SheetRange& area) const {
  if (!unfinished_.any_in(area)) return;
  std::vector<std::uint32_t> found;
  unfinished_.waiting_in(area, found);
  for (const std::uint32_t f : found) {
    if (f == reader_) continue;  // itself: a circular reference, not an order
    const CellKey& r = formulas_.keys[reader_];
    const CellKey& w = formulas_.keys[f];
    std::fprintf(stderr,
                 "calculation order: the formula at sheet %llu %s read the formula at sheet %llu %s "
                 "before it was calculated\n",
                 static_cast<unsigned long long>(r.sheet),
                 core::cell_ref_to_a1(core::CellAddress{r.row, r.col, false, false}).c_str(),
                 static_cast<unsigned long long>(w.sheet),
                 core::cell_ref_to_a1(core::CellAddress{w.row, w.col, false, false}).c_str());
    std::abort();
  }
}
#endif

}  // namespace tabvell::calc
