#include "calc/pending_reads.h"

#include <algorithm>
#include <tuple>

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

void PendingFormulas::reset(const FormulaTable& formulas, const std::vector<std::uint32_t>& ids) {
  clear();
  std::vector<std::uint32_t> sorted(ids);
  // By sheet, column, then row: each column's formulas side by side.
  std::sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) {
    const CellKey& x = formulas.keys[a];
    const CellKey& y = formulas.keys[b];
    return std::tie(x.sheet, x.col, x.row) < std::tie(y.sheet, y.col, y.row);
  });
  count_ = static_cast<std::uint32_t>(sorted.size());
  rows_.resize(count_);
  ids_.resize(count_);
  place_.assign(formulas.size(), kNone);
  next_ = std::make_unique<std::atomic<std::uint32_t>[]>(std::size_t{count_} + 1);
  for (std::uint32_t k = 0; k < count_; ++k) {
    const CellKey& key = formulas.keys[sorted[k]];
    if (columns_.empty() || columns_.back().sheet != key.sheet || columns_.back().col != key.col) {
      columns_.push_back(Column{key.sheet, key.col, k, k});
    }
    columns_.back().end = k + 1;
    rows_[k] = key.row;
    ids_[k] = sorted[k];
    place_[sorted[k]] = k;
    next_[k].store(k, std::memory_order_relaxed);
  }
  next_[count_].store(count_, std::memory_order_relaxed);
}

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

void PendingFormulas::mark_done(std::uint32_t formula) {
  if (formula >= place_.size() || place_[formula] == kNone) return;
  const std::uint32_t k = place_[formula];
  next_[k].store(k + 1, std::memory_order_relaxed);
}

template <class F>
void PendingFormulas::each_waiting(const core::SheetRange& area, F&& f) const {
  if (count_ == 0) return;
  const core::CellRange& r = area.range;
  auto it = std::lower_bound(columns_.begin(), columns_.end(), std::pair<std::uint64_t, std::uint16_t>{area.sheet, r.start.col},
                             [](const Column& c, const std::pair<std::uint64_t, std::uint16_t>& v) {
                               return std::tie(c.sheet, c.col) < std::tie(v.first, v.second);
                             });
  for (; it != columns_.end() && it->sheet == area.sheet && it->col <= r.end.col; ++it) {
    const auto first = std::lower_bound(rows_.begin() + it->begin, rows_.begin() + it->end, r.start.row);
    std::uint32_t k = next_waiting(static_cast<std::uint32_t>(first - rows_.begin()));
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

}  // namespace tabvell::calc
