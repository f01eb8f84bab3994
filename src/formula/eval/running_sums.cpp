/*
 * Answers sum-and-count queries over rows of one column from stored prefix totals, adding only the
 * rows no earlier query reached. A query finds its column through a per-thread memo or a locked
 * shard, tries the published entries without a lock, and extends them under the column's mutex
 * when they fall short. Entries are written first, then the built count, then the ended flag;
 * readers load the last two in reverse.
 */
#include "formula/eval/running_sums.h"

#include <algorithm>
#include <bit>

#include "core/worksheet.h"

namespace tabvell::formula {
namespace {

constexpr unsigned kFirstBlockBits = 8;

// The block of entry k, and where in it k is.
unsigned block_of(std::uint64_t k) {
  // Adding 1 makes the block number the position of the top bit: k = 255 gives 1 and block 0, k =
  // 256 gives 2 and block 1, k = 768 gives 4 and block 2, which starts at (4 - 1) * 256 = 768.
  return static_cast<unsigned>(std::bit_width((k >> kFirstBlockBits) + 1)) - 1;
}
std::uint64_t block_start(unsigned b) { return ((std::uint64_t{1} << b) - 1) << kFirstBlockBits; }
std::uint64_t block_size(unsigned b) { return std::uint64_t{1} << (kFirstBlockBits + b); }

std::atomic<std::uint64_t> g_next_id{1};

// The column a thread asked for last: running totals ask for one column
// again and again, and the memo spares them the shared map's lock.
struct Memo {
  // Ids are handed out from 1, so a fresh memo with owner 0 matches no object.
  std::uint64_t owner = 0;
  std::size_t sheet = 0;
  std::uint32_t first = 0;
  std::uint16_t col = 0;
  void* column = nullptr;
};
thread_local Memo t_memo;

}  // namespace

RunningSums::RunningSums(std::uint64_t budget)
    : id_(g_next_id.fetch_add(1, std::memory_order_relaxed)), budget_(budget) {}

std::size_t RunningSums::KeyHash::operator()(const Key& k) const noexcept {
  std::size_t h = k.sheet * 0x9E3779B97F4A7C15ull;
  h ^= (std::size_t{k.first} << 16 | k.col) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h;
}

RunningSums::Column* RunningSums::column(const Key& key) {
  Memo& m = t_memo;
  if (m.owner == id_ && m.sheet == key.sheet && m.first == key.first && m.col == key.col) {
    return static_cast<Column*>(m.column);
  }
  Shard& shard = shards_[(KeyHash{}(key) * 0x9E3779B97F4A7C15ull >> 56) % kShards];
  Column* found = nullptr;
  {
    std::lock_guard lock(shard.mutex);
    auto it = shard.columns.find(key);
    if (it != shard.columns.end()) {
      found = it->second.get();
    } else {
      // Reserve first and test after, so two threads cannot both take the last cells; a refused
      // reservation is given back.
      if (used_.fetch_add(kColumnCost, std::memory_order_relaxed) + kColumnCost > budget_) {
        used_.fetch_sub(kColumnCost, std::memory_order_relaxed);
        return nullptr;
      }
      found = shard.columns.emplace(key, std::make_unique<Column>()).first->second.get();
    }
  }
  // The map holds columns by unique_ptr, so this pointer stays good when the map rehashes.
  m = Memo{id_, key.sheet, key.first, key.col, found};
  return found;
}

const RunningSums::Entry& RunningSums::entry(const Column& c, std::uint64_t k) {
  const unsigned b = block_of(k);
  return c.block_at[b].load(std::memory_order_relaxed)[k - block_start(b)];
}

std::optional<RunningSums::Span> RunningSums::answer(const Column& c, std::uint64_t need) {
  // `ended` first: once it is seen, the count it follows is final.
  const bool ended = c.ended.load(std::memory_order_acquire);
  const std::uint64_t built = c.built.load(std::memory_order_acquire);
  // With an error in the fifth row, built stays at 4: need 4 gets entry 3, need 5 gets the error.
  if (need <= built) {
    const Entry& e = entry(c, need - 1);
    return Span{e.sum, e.count, std::nullopt};
  }
  if (ended) {
    Span s;
    s.error = c.error;
    return s;
  }
  return std::nullopt;
}

std::optional<RunningSums::Span> RunningSums::span(const core::Worksheet& ws, std::size_t sheet, std::uint16_t col,
                                                   std::uint32_t first, std::uint32_t last) {
  if (last < first) return std::nullopt;
  const std::uint64_t need = std::uint64_t{last} - first + 1;
  Column* c = column(Key{sheet, first, col});
  if (!c) return std::nullopt;
  if (auto a = answer(*c, need)) return a;
  std::lock_guard lock(c->extend);
  if (auto a = answer(*c, need)) return a;  // another thread built them meanwhile
  std::uint64_t built = c->built.load(std::memory_order_relaxed);
  // Resuming from the last entry keeps the additions in the order of a single pass.
  double sum = 0.0;
  std::uint32_t count = 0;
  if (built > 0) {
    const Entry& e = entry(*c, built - 1);
    sum = e.sum;
    count = e.count;
  }
  const core::CellStorage& cells = ws.cells();
  bool ended = false;
  for (std::uint64_t k = built; k < need; ++k) {
    const unsigned b = block_of(k);
    if (!c->blocks[b]) {
      // A block is taken from the budget whole when it is first needed.
      const std::uint64_t size = block_size(b);
      if (used_.fetch_add(size, std::memory_order_relaxed) + size > budget_) {
        used_.fetch_sub(size, std::memory_order_relaxed);
        // Entries built so far are still published below; the final answer is then none.
        break;
      }
      c->blocks[b] = std::make_unique<Entry[]>(size);
      c->block_at[b].store(c->blocks[b].get(), std::memory_order_relaxed);
    }
    const std::uint64_t row = first + k;
    const core::CellValue* v = cells.value_at(row, col);
    core::CellValue element;
    if (v && v->is_spill_target()) {
      element = ws.get_cell(row, col);
      v = &element;
    }
    if (v) {
      if (v->kind() == core::CellValueKind::Number) {
        sum += v->as_number();
        ++count;
      } else if (v->kind() == core::CellValueKind::Error) {
        c->error = v->as_error();
        ended = true;
        break;
      }
    }
    // Rows without a number repeat the totals so far, so k indexes directly: 2, text, 3 gives (2,
    // 1), (2, 1), (5, 2).
    c->blocks[b][k - block_start(b)] = Entry{sum, count};
    built = k + 1;
  }
  c->built.store(built, std::memory_order_release);
  // The error was stored before this flag, so a reader that sees the flag can read it without the
  // lock.
  if (ended) c->ended.store(true, std::memory_order_release);
  return answer(*c, need);
}

}  // namespace tabvell::formula
