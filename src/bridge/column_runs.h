// ColumnRuns: one setting over runs of neighbouring columns, kept as runs
// that do not overlap (first -> last, value), neighbours of equal value
// joined. A reader gives settings to ranges of columns as its file states
// them, in any order and overlapping; a writer gives them column by column
// and reads back the fewest ranges that say the same. Either way a run
// costs one update, however many columns it spans.
#pragma once

#include <cstdint>
#include <iterator>
#include <map>
#include <utility>

namespace tabvell::bridge {

template <class T>
class ColumnRuns {
 public:
  struct Run {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    T value{};
  };

  // Gives the columns first..=last (first <= last) the value, replacing what
  // they had.
  void assign(std::uint32_t first, std::uint32_t last, T value) {
    // Cut the runs that reach over either end, then replace what lies
    // between.
    cut_before(first);
    if (last < UINT32_MAX) cut_before(last + 1);
    runs_.erase(runs_.lower_bound(first), runs_.upper_bound(last));
    auto it = runs_.emplace(first, std::make_pair(last, std::move(value))).first;
    // Join the neighbours that say the same.
    if (it != runs_.begin()) {
      auto before = std::prev(it);
      if (before->second.first + 1 == first && before->second.second == it->second.second) {
        before->second.first = it->second.first;
        runs_.erase(it);
        it = before;
      }
    }
    if (auto after = std::next(it);
        after != runs_.end() && it->second.first + 1 == after->first && after->second.second == it->second.second) {
      it->second.first = after->second.first;
      runs_.erase(after);
    }
  }

  bool empty() const { return runs_.empty(); }
  std::size_t size() const { return runs_.size(); }

  // Calls fn(first, last, value) for each run, ascending.
  template <class Fn>
  void for_each(Fn&& fn) const {
    for (const auto& [first, run] : runs_) fn(first, run.first, run.second);
  }

 private:
  void cut_before(std::uint32_t at) {
    auto it = runs_.upper_bound(at);
    if (it == runs_.begin()) return;
    --it;
    if (it->first < at && it->second.first >= at) {
      runs_.emplace(at, std::make_pair(it->second.first, it->second.second));
      it->second.first = at - 1;
    }
  }

  std::map<std::uint32_t, std::pair<std::uint32_t, T>> runs_;
};

}  // namespace tabvell::bridge
