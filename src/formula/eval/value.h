// What a formula evaluates to (FormulaValue), how parsing or evaluation fails
// (FormulaError), and the conversions that the evaluator, the worksheet
// functions and the calculation engine share.
//
// Two kinds of failure stay apart: an error value (a FormulaValue holding a
// CellError) is an ordinary result that flows through operators and
// functions; a FormulaError aborts the whole formula.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/shared_text.h"
#include "formula/syntax/core_bridge.h"
#include "formula/syntax/formula_error.h"

namespace tabvell::core {
class CellValue;
}

namespace tabvell::formula {

// The worksheet rectangle an array was read from.
using RangeSource = core::SheetRange;

class FormulaArray;

// A value of 16 bytes. Texts are shared, reference-counted blocks (the same
// block a text cell holds, so reading a text cell copies no bytes); arrays
// are immutable, flat and row-major, shared by every value that holds
// them. Copying a value never copies text or elements.
class FormulaValue {
 public:
  enum class Kind : std::uint8_t { Number, String, Boolean, Error, Array, Empty };

  FormulaValue() noexcept { u_.number = 0; }
  static FormulaValue number(double n) {
    FormulaValue v;
    v.kind_ = Kind::Number;
    v.u_.number = n;
    return v;
  }
  static FormulaValue string(core::SharedText t) {
    FormulaValue v;
    v.kind_ = Kind::String;
    v.u_.text = t.release_rep();
    return v;
  }
  static FormulaValue string(std::string s);
  static FormulaValue string(std::string_view s);
  static FormulaValue string(const char* s) { return string(std::string_view(s ? s : "")); }
  static FormulaValue boolean(bool b) {
    FormulaValue v;
    v.kind_ = Kind::Boolean;
    v.small_ = b ? 1 : 0;
    return v;
  }
  static FormulaValue error(CellError e) {
    FormulaValue v;
    v.kind_ = Kind::Error;
    v.small_ = static_cast<std::uint8_t>(e);
    return v;
  }
  // An array of the rows given; rows shorter than the longest are filled
  // out with #N/A.
  static FormulaValue array(std::vector<std::vector<FormulaValue>> rows,
                            std::optional<RangeSource> source = std::nullopt);
  static FormulaValue empty() { return FormulaValue(); }

  FormulaValue(const FormulaValue& other) noexcept : kind_(other.kind_), small_(other.small_), u_(other.u_) {
    retain();
  }
  FormulaValue(FormulaValue&& other) noexcept : kind_(other.kind_), small_(other.small_), u_(other.u_) {
    other.kind_ = Kind::Empty;
  }
  FormulaValue& operator=(const FormulaValue& other) noexcept {
    if (this != &other) {
      other.retain();
      release();
      kind_ = other.kind_, small_ = other.small_, u_ = other.u_;
    }
    return *this;
  }
  FormulaValue& operator=(FormulaValue&& other) noexcept {
    if (this != &other) {
      release();
      kind_ = other.kind_, small_ = other.small_, u_ = other.u_;
      other.kind_ = Kind::Empty;
    }
    return *this;
  }
  // (Only a text or an array holds a count to give back: for the rest,
  // values moved from among them, nothing is called.)
  ~FormulaValue() {
    if (kind_ == Kind::String || kind_ == Kind::Array) release();
  }

  Kind kind() const noexcept { return kind_; }
  bool is_number() const noexcept { return kind_ == Kind::Number; }
  bool is_string() const noexcept { return kind_ == Kind::String; }
  bool is_boolean() const noexcept { return kind_ == Kind::Boolean; }
  bool is_error() const noexcept { return kind_ == Kind::Error; }
  bool is_array() const noexcept { return kind_ == Kind::Array; }
  bool is_empty() const noexcept { return kind_ == Kind::Empty; }

  // Payload access; the value must be of that kind.
  double as_number() const noexcept { return u_.number; }
  std::string_view as_string() const noexcept {
    return u_.text ? std::string_view(u_.text->data(), u_.text->size) : std::string_view();
  }
  // The text block itself, shared.
  core::SharedText shared_text() const noexcept {
    core::SharedText::retain(u_.text);
    return core::SharedText::adopt(u_.text);
  }
  bool as_boolean() const noexcept { return small_ != 0; }
  CellError as_error() const noexcept { return static_cast<CellError>(small_); }
  const FormulaArray& as_array() const noexcept { return *u_.array; }

  bool operator==(const FormulaValue& other) const;

 private:
  friend class ArrayBuilder;
  void retain() const noexcept;
  void release() noexcept;

  Kind kind_ = Kind::Empty;
  std::uint8_t small_ = 0;  // a boolean or an error code
  union {
    double number;
    core::SharedText::Rep* text;
    FormulaArray* array;
  } u_;
};

// The elements of an array value, row by row, and where they were read
// from; never changed once made.
class FormulaArray {
 public:
  std::size_t rows() const noexcept { return rows_; }
  std::size_t cols() const noexcept { return cols_; }
  std::size_t size() const noexcept { return values_.size(); }
  // The element at a position; null outside the array.
  const FormulaValue* at(std::size_t row, std::size_t col) const noexcept {
    return row < rows_ && col < cols_ ? &values_[row * cols_ + col] : nullptr;
  }
  std::span<const FormulaValue> values() const noexcept { return values_; }
  std::span<const FormulaValue> row(std::size_t i) const noexcept {
    return std::span<const FormulaValue>(values_).subspan(i * cols_, cols_);
  }
  // The rectangle of a sheet the array was read from.
  const std::optional<RangeSource>& source() const noexcept { return source_; }

  bool operator==(const FormulaArray& o) const {
    return rows_ == o.rows_ && cols_ == o.cols_ && values_ == o.values_ && source_ == o.source_;
  }

 private:
  friend class FormulaValue;
  friend class ArrayBuilder;
  std::atomic<std::uint32_t> refs_{1};
  std::uint32_t rows_ = 0;
  std::uint32_t cols_ = 0;
  std::optional<RangeSource> source_;
  std::vector<FormulaValue> values_;
};

namespace detail {
void destroy_array(FormulaArray* a) noexcept;
// The array elements of the formula evaluated on this thread (outside an
// evaluation nothing is counted; see kMaxEvaluationArrayCells):
// note_array_cells counts an array made, array_cells_allowed tells before
// one is made whether it still fits. Past the budget both stop the
// evaluation, whose value then is #NUM!.
void note_array_cells(std::uint64_t cells) noexcept;
bool array_cells_allowed(std::uint64_t cells) noexcept;
}

inline void FormulaValue::retain() const noexcept {
  if (kind_ == Kind::String) {
    core::SharedText::retain(u_.text);
  } else if (kind_ == Kind::Array) {
    u_.array->refs_.fetch_add(1, std::memory_order_relaxed);
  }
}

inline void FormulaValue::release() noexcept {
  if (kind_ == Kind::String) {
    core::SharedText::release(u_.text);
  } else if (kind_ == Kind::Array) {
    if (u_.array->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) detail::destroy_array(u_.array);
  }
  kind_ = Kind::Empty;
}

// An array built element by element (every element Empty at first).
class ArrayBuilder {
 public:
  ArrayBuilder(std::size_t rows, std::size_t cols);
  ArrayBuilder(const ArrayBuilder&) = delete;
  ArrayBuilder& operator=(const ArrayBuilder&) = delete;
  ~ArrayBuilder();
  FormulaValue& at(std::size_t row, std::size_t col) { return array_->values_[row * array_->cols_ + col]; }
  void set_source(const RangeSource& source) { array_->source_ = source; }
  FormulaValue build() &&;

 private:
  FormulaArray* array_;
};

// What evaluating an expression or calling a function gives.
using EvalResult = Result<FormulaValue, FormulaError>;
using FunctionResult = EvalResult;

// Number -> not zero (NaN counts as not zero); Boolean; String "TRUE"/"FALSE"
// after full upper-casing; anything else none.
std::optional<bool> value_to_bool(const FormulaValue& value);
// The number a text stands for: a finite decimal literal ("1e3", ".5",
// "-2"), blanks around it allowed; the words inf and nan, thousands
// separators and other signs are not numbers. The reading of numeric text
// given to a worksheet function's number argument; arithmetic reads text as
// typed input is read (functions::text_to_number_like_value).
std::optional<double> text_to_number(std::string_view text);
// The number a value stands for: numbers, booleans (1/0), Empty (0) and text
// that text_to_number reads; else none.
std::optional<double> coerces_to_number(const FormulaValue& value);
std::optional<double> value_into_number(FormulaValue value);
// The number a value stands for in arithmetic and as a number argument of a
// worksheet function: as coerces_to_number, except that text is read as
// typed input is read (functions::text_to_number_like_value: "1,000", "$5",
// "50%", "(5)", times, and dates in the date system `date_1904` picks).
std::optional<double> arithmetic_number(const FormulaValue& value, bool date_1904);
// arithmetic_number truncated toward zero; NaN gives 0, out-of-range values
// saturate.
std::optional<std::int64_t> value_to_integer(const FormulaValue& value, bool date_1904);
// Text of a value, as a spreadsheet turns a value into text (joining with
// &, text arguments): numbers with at most 15 significant digits as a
// General cell shows them (number_to_general_text: 0.1+0.2 gives "0.3",
// 1E-300 "1E-300"); booleans TRUE/FALSE; error literals; "#VALUE!" for
// arrays; "" for Empty.
std::string value_to_text(const FormulaValue& value);
// The evaluation error "Expected number".
FormulaError expected_number_error();

// A stored cell's value as a formula value: rich text becomes its joined
// text, a spill target Empty (reads that must see spilled values resolve the
// spill first).
FormulaValue cell_to_value(const core::CellValue& cell);
// A single result as a cell value; an array becomes the #VALUE! error.
core::CellValue value_to_cell_value(const FormulaValue& value);

// Debug rendering ("Number(1.0)", "String(\"x\")", "Array { data: ..., source: ... }").
std::string debug_string(const FormulaValue& value);
std::string debug_string(const RangeSource& source);

}  // namespace tabvell::formula
