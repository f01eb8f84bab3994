/*
 * Keeps the results of defined names during one evaluation and decides when a kept result may
 * stand in for working the name out again. A caller tries find first, then met_before, and for a
 * key met again puts the work between begin and store. The thread's nesting state ties these
 * together: begin restarts the reach measurement, store turns it into a distance relative to the
 * current depth, and a later hit adds that distance to its own depth. Entries fill a few inline
 * slots, then a map, and are dropped all together when a bound would be passed.
 */
#include "formula/eval/name_memo.h"

#include <algorithm>

namespace tabvell::formula::detail {
namespace {

std::size_t value_bytes(const FormulaValue& v) {
  if (v.is_string()) return sizeof(FormulaValue) + v.as_string().size();
  if (!v.is_array()) return sizeof(FormulaValue);
  std::size_t n = sizeof(FormulaValue) + sizeof(FormulaArray);
  for (const FormulaValue& x : v.as_array().values()) n += x.is_string() ? sizeof x + x.as_string().size() : sizeof x;
  return n;
}

std::size_t error_bytes(const FormulaError& e) {
  return sizeof e + e.text().size() + e.expected().size();
}

}  // namespace

// The depth is raised even when the limit refuses the name, because the destructor lowers it
// unconditionally. The limit hit counted here is what makes store mark the names being worked out
// around it as limited.
NameDepthGuard::NameDepthGuard() : state_(nesting_state()) {
  ok_ = ++state_.name_depth <= kMaxNameDepth;
  if (!ok_) {
    ++state_.limit_hits;
  } else if (state_.name_depth > state_.name_reach) {
    state_.name_reach = state_.name_depth;
  }
}

std::size_t result_bytes(const EvalResult& r) {
  return r ? value_bytes(*r) : error_bytes(r.error());
}

std::size_t result_bytes(const RefResult& r) {
  if (!r) return error_bytes(r.error());
  std::size_t grid = 0;
  if (r->kind == RefOutcome::Kind::Grid) {
    grid = sizeof(ReferenceGrid) + r->grid->elements.size() * sizeof(ReferenceGrid::Element);
    for (const ReferenceGrid::Element& e : r->grid->elements) {
      if (e.areas.size() > 1) grid += e.areas.size() * sizeof(core::SheetRange);
    }
  }
  const std::size_t value = r->kind == RefOutcome::Kind::Grid ? 0 : value_bytes(r->value);
  return sizeof(RefOutcome) + r->areas.size() * sizeof(core::SheetRange) + value + grid;
}

NameMemo::NameMemo(const EvalContext& ctx)
    : workbook_(ctx.workbook),
      cache_(ctx.eval_cache),
      web_service_fn_(ctx.web_service_fn),
      rtd_fn_(ctx.rtd_fn),
      external_fn_(ctx.external_fn),
      image_sink_(ctx.image_sink) {}

// Compares pointers, not contents. The cell is left out because sheet, row and column are part of
// each key.
bool NameMemo::serves(const EvalContext& ctx) const {
  return ctx.workbook == workbook_ && ctx.eval_cache == cache_ && ctx.web_service_fn == web_service_fn_ &&
         ctx.rtd_fn == rtd_fn_ && ctx.external_fn == external_fn_ && ctx.image_sink == image_sink_;
}

std::size_t NameMemo::KeyHash::operator()(const Key& k) const noexcept {
  std::size_t h = reinterpret_cast<std::uintptr_t>(k.name) * 0x9E3779B97F4A7C15ull;
  h ^= k.sheet + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  // The shifts keep the fields apart: the reference flag takes bit 0, the 16-bit column bits 1 to
  // 16, and the row starts at bit 17.
  h ^= ((std::size_t{k.row} << 17) | (std::size_t{k.col} << 1) | k.reference) + 0x9E3779B97F4A7C15ull +
       (h << 6) + (h >> 2);
  h ^= ((std::size_t{k.name_depth} << 16) | k.eval_depth) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h;
}

const NameMemo::Entry* NameMemo::find_exact(const Key& key) const {
  for (std::size_t i = 0; i < inline_count_; ++i) {
    if (slot(i)->key == key) return &slot(i)->entry;
  }
  if (!spilled_) return nullptr;
  auto it = spilled_->find(key);
  return it == spilled_->end() ? nullptr : &it->second;
}

const NameMemo::Entry* NameMemo::find_entry(Key key) {
  if (inline_count_ == 0) return nullptr;
  NestingState& s = nesting_state();
  // A value reached within the limits holds wherever the same evaluation
  // still fits under them; one that a limit stopped in part holds only at
  // the same nesting, where the limit stops it again.
  const Entry* e = find_exact(key);
  // An entry that went 3 names deeper is usable only while the present depth plus 3 stays within
  // the limit; beyond that, a fresh evaluation would be stopped.
  if (e && (s.name_depth + e->name_reach > kMaxNameDepth || s.eval_depth + e->eval_reach > kMaxEvalDepth)) {
    e = nullptr;
  }
  // The depths must stay below kAnyDepth, or the narrowed key could pass for one that holds at any
  // depth.
  if (!e && s.name_depth < kAnyDepth && s.eval_depth < kAnyDepth) {
    key.name_depth = static_cast<std::uint16_t>(s.name_depth);
    key.eval_depth = static_cast<std::uint16_t>(s.eval_depth);
    e = find_exact(key);
  }
  if (!e || (e->random && worked_out_ < kFreshRandomBudget)) return nullptr;
  // Replays what the skipped evaluation would have recorded. A hit at name depth 5 with a reach of
  // 3 raises name_reach to 8, so the enclosing name stores a true reach and inherits the limited
  // and random marks.
  s.name_reach = std::max(s.name_reach, s.name_depth + e->name_reach);
  s.eval_reach = std::max(s.eval_reach, s.eval_depth + e->eval_reach);
  if (e->limited) ++s.limit_hits;
  if (e->random) ++s.random_draws;
  return e;
}

bool NameMemo::met_before(const Key& key) {
  for (std::size_t i = 0; i < met_count_; ++i) {
    if (*met(i) == key) return true;
  }
  if (met_count_ < kInlineMet) {
    new (met_ + met_count_ * sizeof(Key)) Key(key);
    ++met_count_;
    return false;
  }
  if (!met_more_) met_more_ = std::make_unique<std::unordered_set<Key, KeyHash>>();
  if (met_more_->contains(key)) return true;
  // Forgetting keys costs only extra work: a forgotten name looks new and is worked out once more
  // without being kept.
  if (met_more_->size() >= kMaxEntries) met_more_->clear();
  met_more_->insert(key);
  return false;
}

// Saves the outer reach and restarts it at the present depth: a name begun at depth 4 that gets to
// 7 is stored with a reach of 3. store must therefore run at the same depth as begin.
NameMemo::Mark NameMemo::begin() {
  NestingState& s = nesting_state();
  const Mark mark{s.eval_reach, s.name_reach, s.limit_hits, s.random_draws};
  s.eval_reach = s.eval_depth;
  s.name_reach = s.name_depth;
  ++worked_out_;
  return mark;
}

// Slots are built by placement new, so their destructors are called by hand. The met keys and
// worked_out_ survive, so emptying the memo does not renew the budget for fresh random draws.
void NameMemo::clear() {
  for (std::size_t i = 0; i < inline_count_; ++i) slot(i)->~Slot();
  inline_count_ = 0;
  spilled_.reset();
  bytes_ = 0;
}

void NameMemo::store_entry(const Key& key, Entry&& entry, std::size_t bytes) {
  bytes += sizeof(Slot) + 2 * sizeof(void*);
  // A result too big to fit even alone is not kept, rather than emptying the memo for it.
  if (bytes > kMaxBytes) return;
  entry.bytes = bytes;
  // A key met again holds a value that no longer held where it was met.
  Entry* old = nullptr;
  for (std::size_t i = 0; i < inline_count_ && !old; ++i) {
    if (slot(i)->key == key) old = &slot(i)->entry;
  }
  if (!old && spilled_) {
    if (auto it = spilled_->find(key); it != spilled_->end()) old = &it->second;
  }
  if (old) {
    bytes_ -= old->bytes;
    *old = std::move(entry);
    bytes_ += bytes;
    return;
  }
  const std::size_t count = inline_count_ + (spilled_ ? spilled_->size() : 0);
  // Emptying comes before the slot is chosen, so the new entry then lands in inline slot 0.
  if (count + 1 > kMaxEntries || bytes_ + bytes > kMaxBytes) clear();
  if (inline_count_ < kInline) {
    // The count rises only after the slot is built, since every slot below inline_count_ is read
    // and destroyed as a live object.
    new (inline_ + inline_count_ * sizeof(Slot)) Slot{key, std::move(entry)};
    ++inline_count_;
  } else {
    if (!spilled_) spilled_ = std::make_unique<std::unordered_map<Key, Entry, KeyHash>>();
    spilled_->emplace(key, std::move(entry));
  }
  bytes_ += bytes;
}

}  // namespace tabvell::formula::detail
