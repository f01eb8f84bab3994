// What a worksheet function's routine receives: its arguments evaluated and
// converted by kind (Args), ranges and arrays read in place (RangeArg, whose
// values are visited as Elements), and the references an argument stands
// for (AreaList, RefOutcome). See registry.h for how routines are wired.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/result.h"
#include "core/address.h"
#include "formula/catalogue/signature.h"
#include "formula/eval/value.h"

namespace tabvell::core {
class Worksheet;
}

namespace tabvell::formula {

struct Expr;
struct EvalContext;
struct FunctionDescriptor;
class Args;

// A worksheet function's routine (see registry.h).
using FunctionImpl = FunctionResult (*)(Args& args);

// The rectangles a reference stands for; nearly every reference is one
// rectangle, which is kept without an allocation.
class AreaList {
 public:
  AreaList() = default;
  explicit AreaList(const core::SheetRange& a) : first_(a), size_(1) {}

  void push_back(const core::SheetRange& a);
  void append(const AreaList& o);
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const core::SheetRange& operator[](std::size_t i) const { return size_ <= 1 ? first_ : more_[i]; }
  core::SheetRange& operator[](std::size_t i) { return size_ <= 1 ? first_ : more_[i]; }
  std::span<const core::SheetRange> span() const {
    return size_ <= 1 ? std::span<const core::SheetRange>(&first_, size_) : std::span<const core::SheetRange>(more_);
  }
  const core::SheetRange* begin() const { return span().data(); }
  const core::SheetRange* end() const { return span().data() + size_; }

 private:
  core::SheetRange first_;
  std::size_t size_ = 0;
  std::vector<core::SheetRange> more_;  // all of them, once there are two or more
};

struct ReferenceGrid;

// What an expression refers to: not a reference, one or more areas, an
// error value that stands for the reference (an unknown sheet or name), or
// a grid of references (OFFSET or INDIRECT given an array where one offset
// or text was expected: one reference per element).
struct RefOutcome {
  enum class Kind : std::uint8_t { NotReference, Areas, Value, Grid };
  Kind kind = Kind::NotReference;
  AreaList areas;
  // Kind::Grid holds `grid`, any other kind `value`: one place for the two
  // keeps the outcome of every reference as small as it was before grids
  // (it is made, moved and cleared on the hot path of each reference read).
  union {
    FormulaValue value;
    std::shared_ptr<const ReferenceGrid> grid;
  };

  RefOutcome() : value() {}
  RefOutcome(const RefOutcome& o) : kind(o.kind), areas(o.areas) {
    if (kind == Kind::Grid) {
      new (&grid) std::shared_ptr<const ReferenceGrid>(o.grid);
    } else {
      new (&value) FormulaValue(o.value);
    }
  }
  RefOutcome(RefOutcome&& o) noexcept : kind(o.kind), areas(std::move(o.areas)) {
    if (kind == Kind::Grid) {
      new (&grid) std::shared_ptr<const ReferenceGrid>(std::move(o.grid));
    } else {
      new (&value) FormulaValue(std::move(o.value));
    }
  }
  RefOutcome& operator=(const RefOutcome& o) {
    if (this != &o) *this = RefOutcome(o);
    return *this;
  }
  RefOutcome& operator=(RefOutcome&& o) noexcept {
    if (this == &o) return *this;
    drop();
    kind = o.kind;
    areas = std::move(o.areas);
    if (kind == Kind::Grid) {
      new (&grid) std::shared_ptr<const ReferenceGrid>(std::move(o.grid));
    } else {
      new (&value) FormulaValue(std::move(o.value));
    }
    return *this;
  }
  ~RefOutcome() { drop(); }

  static RefOutcome not_reference() { return {}; }
  static RefOutcome of(const core::SheetRange& a) { return of(AreaList(a)); }
  static RefOutcome of(AreaList a) {
    RefOutcome r;
    r.kind = Kind::Areas;
    r.areas = std::move(a);
    return r;
  }
  static RefOutcome of_value(FormulaValue v) {
    RefOutcome r;
    r.kind = Kind::Value;
    r.value = std::move(v);
    return r;
  }
  static RefOutcome of_grid(std::shared_ptr<const ReferenceGrid> g) {
    RefOutcome r;
    r.value.~FormulaValue();
    r.kind = Kind::Grid;
    new (&r.grid) std::shared_ptr<const ReferenceGrid>(std::move(g));
    return r;
  }

 private:
  void drop() noexcept {
    if (kind == Kind::Grid) {
      grid.~shared_ptr();
    } else {
      value.~FormulaValue();
    }
  }
};
using RefResult = Result<RefOutcome, FormulaError>;

// References laid out as an array, row by row: each element the areas it
// refers to, or the error that stands in its place (an offset off the
// sheet, a text that names no cell). A function that reads references runs
// once per element; where values are wanted each element is its cell's
// value.
struct ReferenceGrid {
  struct Element {
    AreaList areas;                       // empty: `error` stands in its place
    CellError error = CellError::Value;
  };
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<Element> elements;

  // The element at a position of a broadcast shape, as arrays broadcast: a
  // single row, column or element repeats; a position outside reads #N/A.
  Element at(std::size_t row, std::size_t col) const;
};

// One value of a range or array, read in place for a visit: the text view
// and the nested array live only during the call.
struct Element {
  FormulaValue::Kind kind = FormulaValue::Kind::Empty;
  bool boolean = false;
  CellError error = CellError::Null;
  double number = 0;
  std::string_view text;
  const FormulaValue* nested = nullptr;  // an array element of an array
  std::uint32_t row = 0;   // position within its area or array
  std::uint32_t col = 0;
  std::uint32_t area = 0;  // which area of a reference

  bool is_number() const { return kind == FormulaValue::Kind::Number; }
  bool is_string() const { return kind == FormulaValue::Kind::String; }
  bool is_boolean() const { return kind == FormulaValue::Kind::Boolean; }
  bool is_error() const { return kind == FormulaValue::Kind::Error; }
  bool is_empty() const { return kind == FormulaValue::Kind::Empty; }
  bool is_array() const { return kind == FormulaValue::Kind::Array; }
  // The element as a value of its own (a copy of its text).
  FormulaValue to_value() const;
  // A view of a value as an element (at position 0, 0): its text and nested
  // array stay the value's.
  static Element of(const FormulaValue& v);
};

// A callable reference for visits, so that the walks live in one source
// file without a template per caller or an allocation per visit.
template <class Sig>
class FunctionRef;
template <class R, class... A>
class FunctionRef<R(A...)> {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::remove_cv_t<F>, FunctionRef>>>
  FunctionRef(F& f) : obj_(&f), call_([](void* o, A... a) -> R { return (*static_cast<F*>(o))(a...); }) {}  // NOLINT
  R operator()(A... a) const { return call_(obj_, a...); }

 private:
  void* obj_;
  R (*call_)(void*, A...);
};

// A range, an array or a single value given to a function whole. A
// reference is read in place: only the cells stored inside its rectangles
// are visited, whatever their size.
class RangeArg {
 public:
  RangeArg() = default;
  static RangeArg of_value(FormulaValue v);
  // A value given in an evaluation (`ctx` must outlive the argument), so
  // that text in it reads in that workbook's date system.
  static RangeArg of_value(FormulaValue v, const EvalContext& ctx);
  // `ctx` must outlive the argument.
  static RangeArg of_areas(AreaList areas, const EvalContext& ctx);

  bool is_reference() const { return !areas_.empty(); }
  // Whether the workbook of the evaluation counts days from 1904 (false
  // when the argument was made without one).
  bool date_1904() const;
  std::span<const core::SheetRange> areas() const { return areas_.span(); }
  const AreaList& area_list() const { return areas_; }
  // The value given (not a reference): an array, a single value, or the
  // error value that stood for an unusable reference.
  const FormulaValue& value() const { return value_; }
  // Whether the values come from cells: a reference, or an array read from
  // one (lists of numbers pass over text and booleans there).
  bool from_reference() const;
  // A single value written or computed in the formula: no array, no reference.
  bool is_single() const { return areas_.empty() && !value_.is_array(); }
  // The rectangle of a one-area reference or the source of an array read
  // from cells.
  std::optional<core::SheetRange> source() const;

  // The shape read by position: the first area (a whole row or column cut
  // to the sheet's used part), the array, or 1 by 1 for a single value.
  std::uint64_t rows() const;
  std::uint64_t cols() const;
  // Every position: the used part of each area, each array row's length,
  // or 1 for a single value.
  std::uint64_t size() const;
  // The used part of area i (a whole row or column, or a rectangle too
  // large to read whole, cut to the sheet's used part): the positions whose
  // values a visit can meet, counted from the area's own top-left corner.
  // None when no used cell is left in it.
  std::optional<core::SheetRange> used_area(std::size_t i) const;
  // The value at a position of that shape; Empty past the stored cells,
  // #N/A past the end of a short array row.
  FormulaValue at(std::uint64_t row, std::uint64_t col) const;

  // Visits every value that is not Empty, area after area, row by row;
  // f(const Element&) returns false to stop. Gives false when stopped.
  template <class F>
  bool for_each(F&& f) const {
    auto chunk = [&](std::span<const Element> elements) {
      for (const Element& e : elements) {
        if (!f(e)) return false;
      }
      return true;
    };
    return for_each_chunk(chunk);
  }
  // The same, handing the elements over in chunks (a few dozen at a time),
  // so that a visit costs one call per chunk rather than per value.
  bool for_each_chunk(FunctionRef<bool(std::span<const Element>)> f) const;

  // The numbers among the values, in reading order, in chunks: what lists
  // of numbers read (texts, booleans and empty cells passed over). The
  // first error value ends the walk and is returned, after the numbers
  // before it. Not for a single value given directly (its own rules apply).
  std::optional<CellError> numbers(FunctionRef<void(std::span<const double>)> f) const;

  // Every position of the shape (rows() x cols()) as a number, row by row,
  // into `out`: numbers as they are, booleans as 1 and 0 when
  // `booleans_count`, everything else 0. The first error value in reading
  // order is returned instead.
  std::optional<CellError> dense_numbers(double* out, bool booleans_count) const;

  // The whole as one value: an array (with its source when read from one
  // rectangle), the single value, or #REF!/#NUM! when it cannot be held.
  FormulaValue to_value() const;

  // Becomes the one rectangle given (`ctx` must outlive the argument).
  void set_area(const core::SheetRange& area, const EvalContext& ctx) {
    areas_ = AreaList(area);
    value_ = FormulaValue();
    ctx_ = &ctx;
  }

  // Back to an empty value, keeping no reference.
  void clear() {
    if (!areas_.empty()) areas_ = AreaList();
    value_ = FormulaValue();
    ctx_ = nullptr;
  }

 private:
  // The first area cut to the used part of its sheet; none when it holds
  // no used cell.
  std::optional<core::SheetRange> used_first() const;

  AreaList areas_;
  FormulaValue value_;
  const EvalContext* ctx_ = nullptr;
};

// The arguments of one call as its routine reads them.
class Args {
 public:
  struct Slot {
    const Expr* expr = nullptr;  // null when the argument was given as a value
    ArgKind kind = ArgKind::kScalar;
    bool omitted = false;        // written as nothing between separators
    bool ready = false;          // evaluated (a lazy argument not yet)
    bool lifted = false;         // an array read element by element
    bool logical = false;        // kind b, converted from `current` (beside the flags: a smaller slot)
    FormulaValue whole;          // the evaluated argument
    const FormulaValue* current = nullptr;  // `whole`, or its element while lifted
    FormulaValue element;
    RangeArg range;              // kinds a and r
    // Kinds a, r and e given a grid of references: the call is lifted over
    // its elements, `range` becoming each element in turn.
    std::shared_ptr<const ReferenceGrid> grid;
    // Kinds n, i and t, converted from `current`.
    double number = 0;
    std::int64_t integer = 0;
    std::string_view text;
    std::string text_buffer;

    [[gnu::noinline, gnu::cold]] void drop_grid() { grid.reset(); }
    // Ready for another call (keeping the text buffer's room).
    void reset() {
      expr = nullptr;
      omitted = ready = lifted = false;
      whole = FormulaValue();
      current = nullptr;
      element = FormulaValue();
      range.clear();
      // Rarely set: its release stays out of the way of the common call.
      if (grid) [[unlikely]] drop_grid();
      text = {};
      text_buffer.clear();
    }
  };

  Args(const FunctionDescriptor& fn, const EvalContext& ctx, std::span<Slot> slots)
      : fn_(fn), ctx_(ctx), slots_(slots) {}

  // Arguments in the call: an omitted one counts, those left off at the end do not.
  std::size_t size() const { return slots_.size(); }
  // Left off at the end or written as nothing.
  bool omitted(std::size_t i) const { return i >= slots_.size() || slots_[i].omitted; }

  double number(std::size_t i) const { return slots_[i].number; }
  std::int64_t integer(std::size_t i) const { return slots_[i].integer; }
  std::string_view text(std::size_t i) const { return slots_[i].text; }
  bool logical(std::size_t i) const { return slots_[i].logical; }
  // Kind v (and any argument already evaluated): the value, or its element
  // while the call is lifted.
  const FormulaValue& value(std::size_t i) const { return *slots_[i].current; }
  // Any kind: the value, evaluating a lazy argument first; a formula error
  // of that evaluation ends the call.
  EvalResult eval(std::size_t i);
  // Kinds a and r.
  const RangeArg& range(std::size_t i) const { return slots_[i].range; }
  // The expression written; null when the argument was given as a value.
  const Expr* expr(std::size_t i) const { return slots_[i].expr; }

  // Element by element over every array among the arguments of kinds n, i,
  // t, b, v and z (lazy ones are evaluated first): for a routine that met an
  // array in a lazy argument it evaluated itself.
  FunctionResult lifted();

  const EvalContext& ctx() const { return ctx_; }
  const FunctionDescriptor& function() const { return fn_; }
  std::span<Slot> slots() { return slots_; }

 private:
  const FunctionDescriptor& fn_;
  const EvalContext& ctx_;
  std::span<Slot> slots_;
};

}  // namespace tabvell::formula
