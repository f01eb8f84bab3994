// Values of defined names already worked out within one evaluation, so that
// names built from other names used several times (each name the sum of the
// one before it, twice) cost one evaluation per name instead of two to the
// power of their nesting. Also the per-thread bookkeeping of nested
// evaluations that tells when a value worked out at one depth holds at
// another.
//
// A memo belongs to the evaluation of one outermost defined name and lives
// on the evaluating thread's stack; nested evaluations reach it through the
// context, so concurrent evaluations never share one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "formula/eval/eval_internal.h"

namespace tabvell::formula::detail {

// How deeply this thread's evaluations and names are nested now, the
// deepest nesting reached since the evaluation of the innermost name being
// worked out began, how often a nesting limit stopped an evaluation, and
// how many random numbers were drawn. A name's value depends on where it is
// evaluated only through the nesting limits, and on when only through
// random draws. `stack` tells when the thread's stack would not take a
// nested evaluation more.
struct NestingState {
  StackLimit stack{kEvalStackReserve};
  std::size_t eval_depth = 0;
  std::size_t name_depth = 0;
  std::size_t eval_reach = 0;
  std::size_t name_reach = 0;
  std::uint64_t limit_hits = 0;
  std::uint64_t random_draws = 0;
  // The array elements made since the outermost evaluation began, and
  // whether an evaluation is open on the thread and they went past
  // kMaxEvaluationArrayCells (the evaluation then stops: every nested
  // evaluation gives #NUM! at once, and so does the outermost whatever it
  // made of them). One state, so that a nested evaluation tells both with
  // one look.
  enum class Budget : std::uint8_t { Closed, Open, Over };
  std::uint64_t array_cells = 0;
  Budget budget = Budget::Closed;
};

// Counts one defined name expanded inside the others on this thread; `ok()`
// is false past the limit (the expansion must then stop with #REF!).
class NameDepthGuard {
 public:
  NameDepthGuard();
  ~NameDepthGuard() { --state_.name_depth; }
  NameDepthGuard(const NameDepthGuard&) = delete;
  NameDepthGuard& operator=(const NameDepthGuard&) = delete;
  bool ok() const { return ok_; }

 private:
  NestingState& state_;
  bool ok_;
};

using RefResult = Result<RefOutcome, FormulaError>;

class NameMemo {
 public:
  // The memo serves evaluations that read what `ctx` reads.
  explicit NameMemo(const EvalContext& ctx);
  ~NameMemo() {
    if (inline_count_) clear();
  }
  NameMemo(const NameMemo&) = delete;
  NameMemo& operator=(const NameMemo&) = delete;

  bool serves(const EvalContext& ctx) const;

  // A name as evaluated at one cell: its value, or what it refers to.
  struct Key {
    const void* name = nullptr;  // the resolved entry: scope and name
    std::size_t sheet = 0;
    std::uint32_t row = 0;
    std::uint16_t col = 0;
    bool reference = false;
    // Where a value stopped by a nesting limit was worked out; kAnyDepth for
    // one reached within the limits.
    std::uint16_t name_depth = kAnyDepth;
    std::uint16_t eval_depth = kAnyDepth;
    bool operator==(const Key&) const = default;
  };
  static constexpr std::uint16_t kAnyDepth = 0xFFFF;

  // A value stored for the key that holds at the thread's present nesting,
  // or null. A hit counts, in the thread's bookkeeping, as the evaluation
  // it stands for.
  template <class R>
  const R* find(const Key& key);

  // Whether the key was met before within the memo (noting it if not).
  // Only a name met again is kept: most names are used once, and keeping
  // every name met the second time still works each one out at most twice.
  bool met_before(const Key& key);

  // Starts working out a name: the reach is measured from here on.
  struct Mark {
    std::size_t eval_reach = 0, name_reach = 0;
    std::uint64_t limit_hits = 0, random_draws = 0;
  };
  Mark begin();
  // Ends it (restoring the reach of the name around it) and keeps the
  // result while the memo's bounds allow.
  template <class R>
  void store(Key key, const Mark& mark, const R& result);

  // The most the memo keeps; past either bound it starts afresh.
  static constexpr std::size_t kMaxEntries = std::size_t{1} << 16;
  static constexpr std::size_t kMaxBytes = std::size_t{64} << 20;
  // Names that drew random numbers are worked out again at each use, as
  // each use of such a name draws anew, until this many names have been
  // worked out within the memo; then they too are reused, so that no
  // arrangement of names makes the evaluation endless.
  static constexpr std::uint64_t kFreshRandomBudget = std::uint64_t{1} << 12;

 private:
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept;
  };
  struct Entry {
    std::variant<EvalResult, RefResult> result;
    std::size_t name_reach = 0, eval_reach = 0;  // how much deeper it went
    bool limited = false;  // a nesting limit stopped part of it
    bool random = false;   // it drew random numbers
    std::size_t bytes = 0;  // about what it occupies
  };
  struct Slot {
    Key key;
    Entry entry;
  };
  const Entry* find_entry(Key key);
  const Entry* find_exact(const Key& key) const;
  void store_entry(const Key& key, Entry&& entry, std::size_t bytes);

  const void* workbook_;
  const void* cache_;
  const void* web_service_fn_;
  const void* rtd_fn_;
  const void* external_fn_;
  const void* image_sink_;
  // The first few entries stay here, so that an evaluation using a handful
  // of names allocates nothing; the rest go to the map. The slots are built
  // only when used, so that making a memo costs next to nothing.
  static constexpr std::size_t kInline = 4;
  Slot* slot(std::size_t i) { return std::launder(reinterpret_cast<Slot*>(inline_ + i * sizeof(Slot))); }
  const Slot* slot(std::size_t i) const {
    return std::launder(reinterpret_cast<const Slot*>(inline_ + i * sizeof(Slot)));
  }
  void clear();
  alignas(Slot) unsigned char inline_[kInline * sizeof(Slot)];
  std::size_t inline_count_ = 0;
  std::unique_ptr<std::unordered_map<Key, Entry, KeyHash>> spilled_;  // made when needed
  std::size_t bytes_ = 0;
  std::uint64_t worked_out_ = 0;
  // The keys met so far: the first few here, the rest in the set.
  static constexpr std::size_t kInlineMet = 8;
  Key* met(std::size_t i) { return std::launder(reinterpret_cast<Key*>(met_ + i * sizeof(Key))); }
  alignas(Key) unsigned char met_[kInlineMet * sizeof(Key)];  // Keys are trivially destroyed
  std::size_t met_count_ = 0;
  std::unique_ptr<std::unordered_set<Key, KeyHash>> met_more_;
};

// About how many bytes a result occupies.
std::size_t result_bytes(const EvalResult& r);
std::size_t result_bytes(const RefResult& r);

template <class R>
const R* NameMemo::find(const Key& key) {
  const Entry* e = find_entry(key);
  return e ? std::get_if<R>(&e->result) : nullptr;
}

template <class R>
void NameMemo::store(Key key, const Mark& mark, const R& result) {
  NestingState& s = nesting_state();
  Entry e{result, s.name_reach - s.name_depth, s.eval_reach - s.eval_depth,
          s.limit_hits != mark.limit_hits, s.random_draws != mark.random_draws};
  if (e.limited) {
    key.name_depth = static_cast<std::uint16_t>(s.name_depth);
    key.eval_depth = static_cast<std::uint16_t>(s.eval_depth);
  }
  s.name_reach = std::max(s.name_reach, mark.name_reach);
  s.eval_reach = std::max(s.eval_reach, mark.eval_reach);
  store_entry(key, std::move(e), result_bytes(result));
}

// The outermost name's evaluation, with a memo of its own for the names
// inside it. Out of line, so that only this frame holds a memo.
template <class R, class Compute>
[[gnu::noinline]] R with_new_name_memo(const EvalContext& ctx, Compute& compute) {
  NameMemo memo(ctx);
  EvalContext inner = ctx;
  inner.let_bindings = nullptr;
  inner.name_memo = &memo;
  return compute(static_cast<const EvalContext&>(inner));
}

// Whether a name's formula is a lone constant or reference, which uses no
// other name (most names are one), so that nothing is worth remembering.
inline bool uses_no_names(const Expr& tree) {
  switch (tree.kind()) {
    case Expr::Kind::Number:
    case Expr::Kind::String:
    case Expr::Kind::Boolean:
    case Expr::Kind::Error:
    case Expr::Kind::CellRef:
    case Expr::Kind::RangeRef:
    case Expr::Kind::ColumnRange:
    case Expr::Kind::RowRange:
    case Expr::Kind::ExternalRef:
    case Expr::Kind::Missing: return true;
    default: return false;
  }
}

// Works out a defined name's value or reference with `compute` (called
// with a context whose LET bindings are cleared, as a name's formula never
// sees them), through the memo of the evaluation: the outermost name makes
// the memo that the names inside it share. `identity` is the name's
// resolved entry; the name's depth guard must be held by the caller.
template <class R, class Compute>
R memoised_name(const EvalContext& ctx, const Expr& tree, const void* identity, bool reference,
                Compute&& compute) {
  if (ctx.row_shift != 0) {
    // A name's formula is its own tree, read where it is written.
    EvalContext unshifted = ctx;
    unshifted.row_shift = 0;
    return memoised_name<R>(static_cast<const EvalContext&>(unshifted), tree, identity, reference,
                            std::forward<Compute>(compute));
  }
  if (uses_no_names(tree) && !ctx.let_bindings) return compute(ctx);
  // The outermost name: nothing outside it could reuse its own value.
  if (!ctx.name_memo || !ctx.name_memo->serves(ctx)) return with_new_name_memo<R>(ctx, compute);
  NameMemo& memo = *ctx.name_memo;
  const NameMemo::Key key{identity, ctx.sheet, ctx.row, ctx.col, reference};
  if (const R* hit = memo.find<R>(key)) return *hit;
  auto compute_outside_let = [&]() -> R {
    if (!ctx.let_bindings) return compute(ctx);
    EvalContext outside = ctx;
    outside.let_bindings = nullptr;
    return compute(static_cast<const EvalContext&>(outside));
  };
  if (!memo.met_before(key)) return compute_outside_let();
  const NameMemo::Mark mark = memo.begin();
  R out = compute_outside_let();
  memo.store(key, mark, out);
  return out;
}

}  // namespace tabvell::formula::detail
