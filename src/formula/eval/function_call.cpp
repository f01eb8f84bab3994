// The dispatcher: arguments by kind, lifting over arrays, the routine.
#include "formula/eval/function_call.h"

#include <algorithm>
#include <cmath>

#include "core/workbook.h"
#include "formula/catalogue/catalogue.h"
#include "formula/eval/eval_internal.h"
#include "formula/eval/functions/args.h"
#include "formula/eval/registry.h"

namespace tabvell::formula {
namespace {

using Slot = Args::Slot;

FormulaValue err(CellError e) { return FormulaValue::error(e); }

// Slots of the calls being evaluated on this thread, handed out and taken
// back in stack order. They live outside the thread's stack, so deeply
// nested calls cost the stack only their small frames, and in blocks that
// never move, so a call's slots stay put while calls inside it take more;
// a block is reused from call to call, so a call allocates nothing.
class SlotArena {
 public:
  std::span<Slot> take(std::size_t n) {
    if (n == 0) return {};
    while (true) {
      if (block_ == blocks_.size()) blocks_.push_back(std::make_unique<Block>(std::max(n, kBlockSlots)));
      Block& b = *blocks_[block_];
      if (b.slots.size() - b.used >= n) {
        std::span<Slot> out(b.slots.data() + b.used, n);
        b.used += n;
        return out;
      }
      if (b.used == 0) {
        // Too small even when empty: a larger block in its place.
        blocks_[block_] = std::make_unique<Block>(n);
        continue;
      }
      ++block_;
    }
  }
  // Gives back the last n slots taken (cleared for their next use).
  void give_back(std::span<Slot> slots) {
    if (slots.empty()) return;
    for (Slot& s : slots) s.reset();
    Block* b = blocks_[block_].get();
    while (b->used == 0 && block_ > 0) b = blocks_[--block_].get();
    b->used -= slots.size();
  }

 private:
  static constexpr std::size_t kBlockSlots = 256;
  struct Block {
    explicit Block(std::size_t n) : slots(n) {}
    std::vector<Slot> slots;
    std::size_t used = 0;
  };
  std::vector<std::unique_ptr<Block>> blocks_;
  std::size_t block_ = 0;  // the block handing out slots
};

thread_local SlotArena t_slots;

// This thread's arena, behind a call of its own: each look-up of a thread's
// own storage is a call in a loaded module, and the compiler, knowing where
// a reference to it points, would look it up again at every use.
[[gnu::noinline]] SlotArena& thread_slots() { return t_slots; }

// The slots of one call, given back when the call ends; the thread's arena
// is found once.
class SlotBuffer {
 public:
  explicit SlotBuffer(std::size_t n) : arena_(thread_slots()), slots_(arena_.take(n)) {}
  ~SlotBuffer() { arena_.give_back(slots_); }
  SlotBuffer(const SlotBuffer&) = delete;
  SlotBuffer& operator=(const SlotBuffer&) = delete;
  std::span<Slot> slots() { return slots_; }

 private:
  SlotArena& arena_;
  std::span<Slot> slots_;
};

void set_value(Slot& s, FormulaValue v) {
  s.whole = std::move(v);
  s.current = &s.whole;
  s.ready = true;
}

// An argument given a grid of references: a function that takes arrays
// takes the values; one that reads references reads each (the call is
// lifted over them). Out of line, away from the common arguments.
[[gnu::noinline]] void take_grid(Slot& s, RefOutcome ref, const EvalContext& ctx, bool array_argument) {
  if (array_argument) {
    FormulaValue v = detail::reference_value(ctx, std::move(ref));
    s.range = RangeArg::of_value(v, ctx);
    set_value(s, std::move(v));
  } else {
    s.grid = std::move(ref.grid);
  }
}

// Evaluates what an argument of its kind needs before the routine runs.
// `array_argument`: a range argument of a function that takes arrays,
// evaluated whole even in a legacy formula.
Result<void, FormulaError> prepare(Slot& s, const EvalContext& ctx, bool array_argument) {
  s.current = &s.whole;
  if (s.omitted) {
    set_value(s, FormulaValue::empty());
    s.range = RangeArg::of_value(FormulaValue::empty(), ctx);
    return {};
  }
  switch (s.kind) {
    case ArgKind::kLazy: return {};
    case ArgKind::kReference:
    case ArgKind::kRange:
    case ArgKind::kElement: {
      // A legacy formula gives a single-value argument the cell of a range
      // in the formula's row or column.
      const bool intersect = s.kind == ArgKind::kElement && ctx.implicit_intersection;
      // The common case first: a range written on the formula's own sheet.
      if (const auto* r = s.expr->get<RangeRefExpr>(); r && !r->sheet && ctx.workbook) {
        core::CellRange area;
        range_at_shift(*r, ctx.row_shift, area.start, area.end);
        if (intersect) [[unlikely]] {
          FormulaValue v = implicit_intersection(core::SheetRange{ctx.sheet, area}, ctx);
          s.range = RangeArg::of_value(v, ctx);
          set_value(s, std::move(v));
          return {};
        }
        s.range.set_area(core::SheetRange{ctx.sheet, area}, ctx);
        return {};
      }
      TABVELL_TRY(ref, detail::reference_of(*s.expr, ctx));
      if (ref.kind == RefOutcome::Kind::Areas) {
        if (intersect) [[unlikely]] {
          FormulaValue v = ref.areas.size() == 1 ? implicit_intersection(ref.areas[0], ctx) : err(CellError::Value);
          s.range = RangeArg::of_value(v, ctx);
          set_value(s, std::move(v));
          return {};
        }
        s.range = RangeArg::of_areas(std::move(ref.areas), ctx);
        return {};
      }
      if (ref.kind == RefOutcome::Kind::Value) {
        s.range = RangeArg::of_value(ref.value, ctx);
        set_value(s, std::move(ref.value));
        return {};
      }
      if (ref.kind == RefOutcome::Kind::Grid) [[unlikely]] {
        take_grid(s, std::move(ref), ctx, array_argument);
        return {};
      }
      // Not a reference: a reference-reading argument is evaluated only
      // when the routine asks for its value.
      if (s.kind == ArgKind::kReference) return {};
      if (array_argument && ctx.implicit_intersection) [[unlikely]] {
        EvalContext whole = ctx;
        whole.implicit_intersection = false;
        TABVELL_TRY(v, evaluate(*s.expr, whole));
        s.range = RangeArg::of_value(v);
        set_value(s, std::move(v));
        return {};
      }
      TABVELL_TRY(v, evaluate(*s.expr, ctx));
      s.range = RangeArg::of_value(v, ctx);
      set_value(s, std::move(v));
      return {};
    }
    default: {
      TABVELL_TRY(v, evaluate(*s.expr, ctx));
      // A legacy formula gives a single-value argument one cell of a range.
      if (ctx.implicit_intersection && v.is_array() && v.as_array().source()) [[unlikely]] {
        v = implicit_intersection(std::move(v), ctx);
      }
      s.lifted = v.is_array();
      set_value(s, std::move(v));
      return {};
    }
  }
}

// Converts the current value of a scalar argument for its kind; the error
// value that decides the call otherwise. Text read as a number reads in the
// workbook's date system, as arithmetic reads it.
std::optional<CellError> convert(Slot& s, const Args& args) {
  const FormulaValue& v = *s.current;
  const bool date_1904 = v.is_string() && functions::date_1904(args);
  switch (s.kind) {
    case ArgKind::kNumber: {
      auto n = functions::number_argument(v, 0.0, date_1904);
      if (!n) return n.error();
      s.number = *n;
      return std::nullopt;
    }
    case ArgKind::kInteger: {
      auto n = functions::integer_argument(v, 0.0, date_1904);
      if (!n) return n.error();
      s.integer = *n;
      return std::nullopt;
    }
    case ArgKind::kText:
      switch (v.kind()) {
        case FormulaValue::Kind::Error: return v.as_error();
        case FormulaValue::Kind::Array: return CellError::Value;
        case FormulaValue::Kind::String: s.text = v.as_string(); return std::nullopt;
        default:
          s.text_buffer = value_to_text(v);
          s.text = s.text_buffer;
          return std::nullopt;
      }
    case ArgKind::kLogical: {
      if (v.is_error()) return v.as_error();
      if (v.is_empty()) {
        s.logical = false;
        return std::nullopt;
      }
      const auto b = value_to_bool(v);
      if (!b) return CellError::Value;
      s.logical = *b;
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

// The most elements a lifted call makes, as a spill may hold.
constexpr std::uint64_t kMaxLiftedCells = 16777216;

FunctionResult run_routine(Args& args);

// A slot given a grid of references becomes the grid's element at (i, k):
// its areas, or the error in their place.
void take_grid_element(Slot& s, std::size_t i, std::size_t k, const EvalContext& ctx) {
  ReferenceGrid::Element e = s.grid->at(i, k);
  s.ready = false;
  s.whole = FormulaValue();
  s.current = &s.whole;
  if (e.areas.empty()) {
    set_value(s, err(e.error));
    s.range = RangeArg::of_value(s.whole, ctx);
  } else {
    s.range = RangeArg::of_areas(std::move(e.areas), ctx);
  }
}

// The call element by element over its array arguments and grids of
// references.
FunctionResult run_lifted(Args& args) {
  std::span<Slot> slots = args.slots();
  std::size_t rows = 0, cols = 0;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    Slot& s = slots[i];
    if (s.grid) {
      rows = std::max(rows, s.grid->rows);
      cols = std::max(cols, s.grid->cols);
      continue;
    }
    if (!is_scalar_kind(s.kind) && s.kind != ArgKind::kLazy) continue;
    if (!s.ready) {
      // Lazy arguments take part element by element.
      TABVELL_TRY(v, evaluate(*s.expr, args.ctx()));
      set_value(s, std::move(v));
    }
    s.lifted = s.whole.is_array();
    if (s.lifted) {
      rows = std::max(rows, s.whole.as_array().rows());
      cols = std::max(cols, s.whole.as_array().cols());
    }
  }
  if (std::uint64_t{rows} * cols > kMaxLiftedCells || !detail::array_cells_allowed(std::uint64_t{rows} * cols)) {
    return err(CellError::Num);
  }
  ArrayBuilder out(rows, cols);
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t k = 0; k < cols; ++k) {
      // Arguments are read left to right; the first that decides the
      // result is that element's value.
      std::optional<CellError> decided;
      for (Slot& s : slots) {
        if (s.grid) take_grid_element(s, i, k, args.ctx());
        if (s.lifted) {
          s.element = detail::broadcast_element(s.whole, i, k);
          s.current = &s.element;
        }
        if (!decided && is_scalar_kind(s.kind)) decided = convert(s, args);
      }
      if (decided) {
        out.at(i, k) = err(*decided);
        continue;
      }
      auto r = routine_of(args.function()).call(args);
      if (!r) return Err(std::move(r).error().in_function(args.function().name));
      FormulaValue v = std::move(r).value();
      // An element holds one value: an array found there does not fit.
      out.at(i, k) = v.is_array() ? err(CellError::Value) : std::move(v);
    }
  }
  for (Slot& s : slots) {
    s.current = &s.whole;
    s.lifted = false;
  }
  return std::move(out).build();
}

FunctionResult run_routine(Args& args) {
  bool lift = false;
  for (const Slot& s : args.slots()) lift = lift || s.lifted || s.grid;
  if (lift) return run_lifted(args);
  for (Slot& s : args.slots()) {
    if (!is_scalar_kind(s.kind)) continue;
    if (auto e = convert(s, args)) return err(*e);
  }
  auto r = routine_of(args.function()).call(args);
  // The calculation's log names the function whose routine failed.
  if (!r) return Err(std::move(r).error().in_function(args.function().name));
  return r;
}

FunctionResult finish(FunctionResult r) {
  // A number that is not finite is no value a cell holds.
  if (r) replace_non_finite(*r);
  return r;
}

[[gnu::noinline]] Result<void, FormulaError> count_error(const FunctionDescriptor& fn, std::string_view name,
                                                          std::size_t count) {
  if (count < fn.min_args) {
    return Err(FormulaError::wrong_argument_count(std::string(name), "at least " + std::to_string(fn.min_args),
                                                  count));
  }
  if (fn.fixed_arg_count && count > *fn.fixed_arg_count) {
    return Err(FormulaError::wrong_argument_count(std::string(name),
                                                  "at most " + std::to_string(*fn.fixed_arg_count), count));
  }
  return {};
}

inline Result<void, FormulaError> check_count(const FunctionDescriptor& fn, std::string_view name,
                                              std::size_t count) {
  if (count >= fn.min_args && (!fn.fixed_arg_count || count <= *fn.fixed_arg_count)) [[likely]] return {};
  return count_error(fn, name, count);
}

}  // namespace

EvalResult Args::eval(std::size_t i) {
  Slot& s = slots_[i];
  if (!s.ready) {
    if (s.range.is_reference()) {
      RefOutcome ref;
      ref.kind = RefOutcome::Kind::Areas;
      for (const core::SheetRange& a : s.range.areas()) ref.areas.push_back(a);
      set_value(s, detail::reference_value(ctx_, std::move(ref)));
    } else {
      TABVELL_TRY(v, evaluate(*s.expr, ctx_));
      set_value(s, std::move(v));
    }
  }
  return *s.current;
}

FunctionResult Args::lifted() { return run_lifted(*this); }

namespace {

// Whether the calculated cell holds a value (the one its file cached, or
// an earlier result).
bool holds_value(const EvalContext& ctx) {
  if (!ctx.workbook) return false;
  const core::Worksheet* ws = ctx.workbook->worksheet(ctx.sheet);
  return ws && !ws->evaluation_value_at(ctx.row, ctx.col).is_empty();
}

// The value of a call of a function whose value is the reference its
// reference routine works out (kComputesReference): that reference's
// value, its areas told to the evaluation's observer first. The routine
// reads the argument expressions itself; nothing is lifted over arrays,
// so the value is what a reader of the reference would read.
[[gnu::noinline]] EvalResult value_of_reference(const FunctionCallExpr& call, const EvalContext& ctx) {
  const FunctionDescriptor& fn = *call.function;
  auto picked = routine_of(fn).reference(call.args, ctx);
  if (!picked) return Err(std::move(picked).error().in_function(fn.name));
  RefOutcome& ref = *picked;
  if (ref.kind == RefOutcome::Kind::NotReference) return err(CellError::Value);
  note_computed_areas(ctx, ref);
  return finish(detail::reference_value(ctx, std::move(ref)));
}

}  // namespace

EvalResult call_function(const FunctionCallExpr& call, const EvalContext& ctx) {
  const FunctionDescriptor* fn = call.function;
  if (!fn) {
    // A function this program has no routine for (a macro's, an add-in's,
    // a data table's TABLE): the value the cell holds stands, as the
    // program that wrote the file computed it; the failure ends the whole
    // formula so nothing around the call replaces it. A new formula has
    // none to keep and shows #NAME?.
    if (holds_value(ctx)) return Err(FormulaError::unknown_function(call.name));
    return err(CellError::Name);
  }
  TABVELL_TRY_VOID(check_count(*fn, call.name, call.args.size()));
  if (fn->has(kComputesReference)) [[unlikely]] return value_of_reference(call, ctx);
  SlotBuffer buffer(call.args.size());
  std::span<Slot> slots = buffer.slots();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    Slot& s = slots[i];
    s.expr = &call.args[i];
    s.kind = fn->kinds.kind(i);
    s.omitted = call.args[i].kind() == Expr::Kind::Missing;
    TABVELL_TRY_VOID(prepare(s, ctx, fn->has(kArrayArguments)));
  }
  Args args(*fn, ctx, slots);
  return finish(run_routine(args));
}

FunctionResult call_with_values(const FunctionDescriptor& fn, std::span<const FormulaValue> values,
                                const EvalContext& ctx) {
  TABVELL_TRY_VOID(check_count(fn, fn.name, values.size()));
  SlotBuffer buffer(values.size());
  std::span<Slot> slots = buffer.slots();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    Slot& s = slots[i];
    s.kind = fn.kinds.kind(i);
    s.omitted = values[i].is_empty();
    set_value(s, values[i]);
    s.range = RangeArg::of_value(values[i], ctx);
    s.lifted = is_scalar_kind(s.kind) && values[i].is_array();
  }
  Args args(fn, ctx, slots);
  return finish(run_routine(args));
}

}  // namespace tabvell::formula
