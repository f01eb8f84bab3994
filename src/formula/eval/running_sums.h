// RunningSums: per calculation level, the running sums of single columns of
// a sheet, so that a column of running totals (=SUM(C$1:C1) filled down)
// costs one pass over the column instead of a pass per total.
//
// For a column and a first row, entry k holds what SUM, COUNT and AVERAGE
// read from the rows first..first+k: the sum of the numbers added one by
// one in row order from +0 (exactly the additions SUM makes, so the result
// is the same to the last bit) and how many numbers there were. Other
// values are passed over as SUM passes over them inside a range; the first
// error ends the entries, and a range reaching it gives that error. Entries
// are built when first asked for and extended on demand, by any of the
// threads that share the cache, and never past a budget of cells: a range
// the budget does not cover gets no answer, and the caller sums it itself.
// The sums hold the values of one level only; the engine renews the cache
// (and these sums with it) whenever it writes results.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "core/cell_error_text.h"

namespace tabvell::core {
class Worksheet;
}

namespace tabvell::formula {

class RunningSums {
 public:
  // What the rows first..last of one column give.
  struct Span {
    double sum = 0;            // the numbers added in row order, from +0
    std::uint32_t count = 0;   // how many numbers
    std::optional<core::CellError> error;  // the first error, when one is in the rows (sum and count then unset)
  };

  // Cells (entries) all columns may hold together.
  static constexpr std::uint64_t kDefaultBudget = std::uint64_t{1} << 22;

  explicit RunningSums(std::uint64_t budget = kDefaultBudget);

  // The span of rows first..last (first <= last) of column `col` of the
  // sheet (whose index is `sheet`), read as a range read sees the cells (a
  // spilled cell as its element); none when the budget does not cover it.
  std::optional<Span> span(const core::Worksheet& ws, std::size_t sheet, std::uint16_t col, std::uint32_t first,
                           std::uint32_t last);

  bool empty() const { return used_.load(std::memory_order_relaxed) == 0; }
  std::uint64_t used() const { return used_.load(std::memory_order_relaxed); }

 private:
  struct Key {
    std::size_t sheet;
    std::uint32_t first;
    std::uint16_t col;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept;
  };
  struct Entry {
    double sum;
    std::uint32_t count;
  };
  // Entries live in blocks that never move, 256 << b entries in block b,
  // so readers read them without a lock: a writer fills entries, then
  // publishes how many are built; a reader reads only below that count.
  static constexpr unsigned kBlocks = 13;  // 256 * (2^13 - 1) entries: every row of a sheet
  struct Column {
    std::mutex extend;                       // one writer at a time
    std::atomic<std::uint64_t> built{0};     // entries ready
    std::atomic<bool> ended{false};          // an error follows them (built is then final)
    core::CellError error = core::CellError::Null;
    std::array<std::unique_ptr<Entry[]>, kBlocks> blocks;
    std::array<std::atomic<Entry*>, kBlocks> block_at{};
  };
  struct Shard {
    std::mutex mutex;
    std::unordered_map<Key, std::unique_ptr<Column>, KeyHash> columns;
  };
  static constexpr std::size_t kShards = 16;
  // A new column costs this many cells of the budget.
  static constexpr std::uint64_t kColumnCost = 8;

  Column* column(const Key& key);
  static const Entry& entry(const Column& c, std::uint64_t k);
  // The answer from the published entries, or none when more are needed.
  static std::optional<Span> answer(const Column& c, std::uint64_t need);

  const std::uint64_t id_;  // tells this object's columns from any other's in the threads' memos
  const std::uint64_t budget_;
  std::atomic<std::uint64_t> used_{0};
  std::array<Shard, kShards> shards_;
};

}  // namespace tabvell::formula
