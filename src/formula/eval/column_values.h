// ColumnValues: per calculation level, blocks of rows of single columns read
// once into flat arrays (a kind and a number per row), so that the windows
// filled-down range functions read (SUMPRODUCT(A5:A25,B5:B25), MAX(A5:A25))
// copy their cells from one array instead of walking the cell store row by
// row. A block holds what a range read sees: a number, a boolean, an error,
// or nothing a list of numbers takes (an empty cell or a text); a spilled
// cell as its element. A block is read once a few reads asked for it (the
// first reads walk the store themselves, so a range read once costs no
// block), while a budget of cells lasts; blocks are shared by all threads
// and never change once published. They hold the values of one level only:
// the engine renews the cache (and these blocks with it) whenever it writes
// results.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>

#include "core/cell_storage.h"

namespace tabvell::core {
class Worksheet;
}

namespace tabvell::formula {

// The stored entry of column `col` among a row's entries (sorted by
// column), or null.
inline const core::CellStorage::Entry* column_entry(std::span<const core::CellStorage::Entry> entries,
                                                    std::uint16_t col) {
  // Rows are short as a rule: a few entries are looked at in turn.
  if (entries.size() <= 8) {
    for (const core::CellStorage::Entry& e : entries) {
      if (e.col >= col) return e.col == col ? &e : nullptr;
    }
    return nullptr;
  }
  std::size_t lo = 0, hi = entries.size();
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (entries[mid].col < col) lo = mid + 1;
    else hi = mid;
  }
  return lo < entries.size() && entries[lo].col == col ? &entries[lo] : nullptr;
}

class ColumnValues {
 public:
  static constexpr unsigned kBlockBits = 10;
  static constexpr std::uint32_t kBlockRows = 1u << kBlockBits;
  // What a row holds for a list of numbers.
  enum Kind : std::uint8_t { kNone = 0, kNumber = 1, kBoolean = 2, kError = 3 };
  struct Block {
    // A number; a boolean as 1 or 0; an error as its code; 0 for nothing.
    double number[kBlockRows];
    Kind kind[kBlockRows];
    // How many rows before row k are no number, and how many hold a
    // boolean or an error: a run of rows holding numbers only (or nothing
    // else a list of numbers takes) is read as the array it is.
    std::uint16_t not_numbers[kBlockRows + 1];
    std::uint16_t booleans_or_errors[kBlockRows + 1];

    // Whether rows from..to (both included) all hold numbers.
    bool numbers_only(std::uint32_t from, std::uint32_t to) const {
      return not_numbers[to + 1] == not_numbers[from];
    }
    // Whether rows from..to hold no boolean and no error.
    bool plain(std::uint32_t from, std::uint32_t to) const {
      return booleans_or_errors[to + 1] == booleans_or_errors[from];
    }
  };

  // Cells all blocks may hold together.
  static constexpr std::uint64_t kDefaultBudget = std::uint64_t{1} << 20;

  explicit ColumnValues(std::uint64_t budget = kDefaultBudget);
  ColumnValues(const ColumnValues&) = delete;
  ColumnValues& operator=(const ColumnValues&) = delete;
  ~ColumnValues();

  // The block of rows [index << kBlockBits, ...) of column `col` of the
  // sheet (whose index is `sheet`), or null while it is not read (too few
  // reads asked for it yet, or the budget is spent).
  const Block* block(const core::Worksheet& ws, std::size_t sheet, std::uint16_t col, std::uint32_t index);

  bool empty() const { return slot_count_.load(std::memory_order_relaxed) == 0; }

 private:
  struct Key {
    std::size_t sheet;
    std::uint32_t index;
    std::uint16_t col;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept;
  };
  struct Slot {
    std::atomic<std::uint32_t> asks{0};
    std::atomic<const Block*> ready{nullptr};
    std::once_flag once;
    std::unique_ptr<Block> block;
  };
  struct Shard {
    std::mutex mutex;
    std::unordered_map<Key, std::unique_ptr<Slot>, KeyHash> slots;
  };
  static constexpr std::size_t kShards = 16;
  // Reads of a block before it is read whole.
  static constexpr std::uint32_t kAsksBeforeReading = 4;
  // Blocks asked for (read or not) at most.
  static constexpr std::uint64_t kMaxSlots = std::uint64_t{1} << 16;

  // The slot of a key from the shared map, noted in the thread's memo.
  Slot* slot(const Key& key, void* memo);
  void read_block(const core::Worksheet& ws, const Key& key, Slot& slot);

  const std::uint64_t id_;  // tells this object's slots from any other's in the threads' memos
  const std::uint64_t budget_;
  std::atomic<std::uint64_t> used_{0};
  std::atomic<std::uint64_t> slot_count_{0};
  Shard shards_[kShards];
};

}  // namespace tabvell::formula
