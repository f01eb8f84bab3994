// DataTableBudget: how many cells without a value the data tables of one
// workbook may be given their formula, in all.
#pragma once

#include <atomic>
#include <cstdint>

namespace tabvell::bridge {

// The cells without a value that data tables may be given their formula,
// for the sheets of one workbook together (each such cell costs a formula
// of its own, so a small file of many sheets could otherwise ask for
// gigabytes). Sheets read on several threads at once take from it side by
// side; when a file asks for more than it holds, which tables are filled
// depends on the order the sheets end.
class DataTableBudget {
 public:
  static constexpr std::uint64_t kMaxCells = std::uint64_t{1} << 20;
  // Takes `cells` when they fit in what is left; false (nothing taken) when not.
  bool take(std::uint64_t cells) {
    std::uint64_t used = used_.load(std::memory_order_relaxed);
    do {
      if (cells > kMaxCells - used) return false;
    } while (!used_.compare_exchange_weak(used, used + cells, std::memory_order_relaxed));
    return true;
  }

 private:
  std::atomic<std::uint64_t> used_{0};
};

}  // namespace tabvell::bridge
