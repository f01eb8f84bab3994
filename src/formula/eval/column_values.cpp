/*
 * Hands out blocks of one column's rows, built on demand. A request looks in the thread's memo
 * first and, on a miss, in a locked shard of the shared map, which gives the key's slot. The slot
 * counts requests until one triggers a single read of the sheet, and the result is published
 * through an atomic pointer.
 */
#include "formula/eval/column_values.h"

#include "core/worksheet.h"

namespace tabvell::formula {
namespace {

// Starts at 1 because an unused memo has owner 0 and must match no object. Each object takes a
// fresh id, so a memo left from a destroyed one fails the owner check and its dangling slot
// pointer is not followed.
std::atomic<std::uint64_t> g_next_id{1};

// The blocks a thread asked for last, a few columns apart: the windows of
// columns filled down ask for the same blocks again and again, and the memo
// spares them the shared map's lock.
struct Memo {
  std::uint64_t owner = 0;
  std::size_t sheet = 0;
  std::uint32_t index = 0;
  std::uint16_t col = 0;
  void* slot = nullptr;
};
constexpr std::size_t kMemoWays = 4;
thread_local Memo t_memo[kMemoWays];

// What a range read sees in a value that is not a spilled cell.
void classify(const core::CellValue& v, ColumnValues::Kind& kind, double& number) {
  switch (v.kind()) {
    case core::CellValueKind::Number:
      kind = ColumnValues::kNumber;
      number = v.as_number();
      return;
    case core::CellValueKind::Boolean:
      kind = ColumnValues::kBoolean;
      number = v.as_boolean() ? 1.0 : 0.0;
      return;
    case core::CellValueKind::Error:
      kind = ColumnValues::kError;
      number = static_cast<double>(static_cast<int>(v.as_error()));
      return;
    default:
      kind = ColumnValues::kNone;
      number = 0;
      return;
  }
}

}  // namespace

ColumnValues::ColumnValues(std::uint64_t budget)
    : id_(g_next_id.fetch_add(1, std::memory_order_relaxed)), budget_(budget) {}
ColumnValues::~ColumnValues() = default;

std::size_t ColumnValues::KeyHash::operator()(const Key& k) const noexcept {
  std::size_t h = k.sheet * 0x9E3779B97F4A7C15ull;
  h ^= (std::size_t{k.index} << 16 | k.col) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h;
}

ColumnValues::Slot* ColumnValues::slot(const Key& key, void* memo) {
  Shard& shard = shards_[(KeyHash{}(key) * 0x9E3779B97F4A7C15ull >> 56) % kShards];
  Slot* found = nullptr;
  {
    std::lock_guard lock(shard.mutex);
    auto it = shard.slots.find(key);
    if (it != shard.slots.end()) {
      found = it->second.get();
    } else {
      // Counted before inserting, since threads under different shard locks could otherwise pass
      // kMaxSlots together.
      if (slot_count_.fetch_add(1, std::memory_order_relaxed) + 1 > kMaxSlots) {
        slot_count_.fetch_sub(1, std::memory_order_relaxed);
        return nullptr;
      }
      // The map holds slots by pointer, so a rehash leaves the addresses kept in memos valid.
      found = shard.slots.emplace(key, std::make_unique<Slot>()).first->second.get();
    }
  }
  *static_cast<Memo*>(memo) = Memo{id_, key.sheet, key.index, key.col, found};
  return found;
}

void ColumnValues::read_block(const core::Worksheet& ws, const Key& key, Slot& slot) {
  // The default budget of 1,048,576 cells pays for 1,024 blocks. A refusal leaves ready null yet
  // completes the call_once, so this block is not tried again.
  if (used_.fetch_add(kBlockRows, std::memory_order_relaxed) + kBlockRows > budget_) {
    used_.fetch_sub(kBlockRows, std::memory_order_relaxed);
    return;
  }
  auto block = std::make_unique<Block>();
  std::fill(std::begin(block->kind), std::end(block->kind), kNone);
  std::fill(std::begin(block->number), std::end(block->number), 0.0);
  const std::uint32_t first = key.index << kBlockBits;
  const std::uint16_t col = key.col;
  ws.cells().for_each_stored_row(
      first, std::uint64_t{first} + kBlockRows - 1,
      [&](std::uint32_t row, std::span<const core::CellStorage::Entry> entries) {
        const core::CellStorage::Entry* e = column_entry(entries, col);
        if (!e) return true;
        const std::uint32_t k = row - first;
        if (e->value.is_spill_target()) {
          // A spilled cell stands for an element of its source's array.
          classify(ws.evaluation_value_at(row, col), block->kind[k], block->number[k]);
        } else {
          classify(e->value, block->kind[k], block->number[k]);
        }
        return true;
      });
  block->not_numbers[0] = block->booleans_or_errors[0] = 0;
  // Running counts, entry k covering the rows before k. Kinds number, none, boolean give
  // not_numbers 0, 0, 1, 2 and booleans_or_errors 0, 0, 0, 1, so rows 0 to 1 are plain but not
  // numbers only.
  for (std::uint32_t k = 0; k < kBlockRows; ++k) {
    const Kind kind = block->kind[k];
    block->not_numbers[k + 1] = static_cast<std::uint16_t>(block->not_numbers[k] + (kind != kNumber));
    block->booleans_or_errors[k + 1] =
        static_cast<std::uint16_t>(block->booleans_or_errors[k] + (kind == kBoolean || kind == kError));
  }
  slot.block = std::move(block);
  // Stored last, with release, so that a thread loading the pointer with acquire sees the arrays
  // filled.
  slot.ready.store(slot.block.get(), std::memory_order_release);
}

const ColumnValues::Block* ColumnValues::block(const core::Worksheet& ws, std::size_t sheet, std::uint16_t col,
                                               std::uint32_t index) {
  const Key key{sheet, index, col};
  // Neighbouring columns of one block index get different entries: with index 0, columns 4 to 7
  // use entries 0 to 3, while column 8 replaces column 4.
  Memo& m = t_memo[(col ^ index) % kMemoWays];
  Slot* s = m.owner == id_ && m.sheet == sheet && m.index == index && m.col == col ? static_cast<Slot*>(m.slot)
                                                                                   : slot(key, &m);
  if (!s) return nullptr;
  if (const Block* b = s->ready.load(std::memory_order_acquire)) return b;
  // The first three requests get null and the fourth goes on to read.
  if (s->asks.fetch_add(1, std::memory_order_relaxed) + 1 < kAsksBeforeReading) return nullptr;
  // Threads arriving during the read wait here, then load what it published.
  std::call_once(s->once, [&] { read_block(ws, key, *s); });
  return s->ready.load(std::memory_order_acquire);
}

}  // namespace tabvell::formula
