/*
 * Keeps running sums and number counts down a column from a given first row, so that SUM(A1:A5)
 * and SUM(A1:A9) can share one walk over the cells. span() finds or makes the column in its shard,
 * tries to answer under a shared lock, and otherwise extends the column under an exclusive one.
 * One budget covers columns and entries; when it is spent, the caller gets no answer.
 */
#include "formula/running_sums.h"

#include <algorithm>

#include "core/worksheet.h"

namespace tabvell::formula {

std::size_t RunningSums::KeyHash::operator()(const Key& k) const noexcept {
  std::size_t h = k.sheet * 0x9E3779B97F4A7C15ull;
  h ^= (std::size_t{k.first} << 16 | k.col) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h;
}

RunningSums::Column* RunningSums::column(const Key& key) {
  Shard& shard = shards_[(KeyHash{}(key) * 0x9E3779B97F4A7C15ull >> 56) % kShards];
  std::lock_guard lock(shard.mutex);
  auto it = shard.columns.find(key);
  if (it != shard.columns.end()) return it->second.get();
  // fetch_add returns the old total, so the cost is added again for the test. Reserving first
  // keeps threads in different shards from overspending together; a refused reservation is
  // returned.
  if (used_.fetch_add(kColumnCost, std::memory_order_relaxed) + kColumnCost > budget_) {
    used_.fetch_sub(kColumnCost, std::memory_order_relaxed);
    return nullptr;
  }
  // The column sits on the heap, so its pointer stays good after the shard's lock is released and
  // the map grows.
  return shard.columns.emplace(key, std::make_unique<Column>()).first->second.get();
}

std::optional<RunningSums::Span> RunningSums::answer(const Column& c, std::uint64_t need) {
  // Cells 2, text, 5 give sums 2, 2, 7 and counts 1, 1, 2, so need 3 reads 7 and 2. `need` must be
  // at least 1, which span() ensures.
  if (need <= c.sums.size()) return Span{c.sums[need - 1], c.counts[need - 1], std::nullopt};
  // Totals that stop above the error still get their sum; those reaching it get the error.
  if (c.ended) {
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
  {
    std::shared_lock lock(c->mutex);
    if (auto a = answer(*c, need)) return a;
  }
  std::unique_lock lock(c->mutex);
  if (auto a = answer(*c, need)) return a;  // another thread extended it meanwhile
  const std::size_t built = c->sums.size();
  const std::uint64_t more = need - built;
  if (used_.fetch_add(more, std::memory_order_relaxed) + more > budget_) {
    used_.fetch_sub(more, std::memory_order_relaxed);
    return std::nullopt;
  }
  // Growing by at least half, so that totals asking one more row each time
  // cost no copy each time.
  if (need > c->sums.capacity()) {
    const std::size_t cap = std::max<std::size_t>(need, c->sums.capacity() + c->sums.capacity() / 2);
    c->sums.reserve(cap);
    c->counts.reserve(cap);
  }
  double sum = built ? c->sums.back() : 0.0;
  std::uint32_t count = built ? c->counts.back() : 0;
  const core::CellStorage& cells = ws.cells();
  for (std::uint64_t k = built; k < need; ++k) {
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
        c->ended = true;
        c->error = v->as_error();
        break;
      }
    }
    c->sums.push_back(sum);
    c->counts.push_back(count);
  }
  // Entries past an error are never made: their budget goes back.
  used_.fetch_sub(need - c->sums.size(), std::memory_order_relaxed);
  return answer(*c, need);
}

}  // namespace tabvell::formula
