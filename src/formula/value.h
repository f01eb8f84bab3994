// What a formula evaluates to (FormulaValue), how parsing or evaluation fails
// (FormulaError), and the conversions that the evaluator, the worksheet
// functions and the calculation engine share.
//
// Two kinds of failure stay apart: an error value (a FormulaValue holding a
// CellError) is an ordinary result that flows through operators and
// functions; a FormulaError aborts the whole formula.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "formula/core_bridge.h"

namespace tabvell::core {
class CellValue;
}

namespace tabvell::formula {

// The worksheet rectangle an array was read from.
using RangeSource = core::SheetRange;

class FormulaValue;

// Rows of values. Rows read from a sheet share one width; rows of an array
// literal may differ in length (consumers take the longest as the width).
struct FormulaArray {
  std::vector<std::vector<FormulaValue>> data;
  std::optional<RangeSource> source;
  bool operator==(const FormulaArray&) const;

  std::size_t rows() const { return data.size(); }
  // The longest row's length.
  std::size_t cols() const;
  // The element at a position; null past the end of a short row.
  const FormulaValue* at(std::size_t row, std::size_t col) const {
    return row < data.size() && col < data[row].size() ? &data[row][col] : nullptr;
  }
};

class FormulaValue {
 public:
  enum class Kind : std::uint8_t { Number, String, Boolean, Error, Array, Empty };

  FormulaValue() noexcept : v_(std::monostate{}) {}
  static FormulaValue number(double n) { return FormulaValue(n); }
  static FormulaValue string(std::string s) { return FormulaValue(std::move(s)); }
  static FormulaValue boolean(bool b) { return FormulaValue(b); }
  static FormulaValue error(CellError e) { return FormulaValue(e); }
  static FormulaValue array(std::vector<std::vector<FormulaValue>> data,
                            std::optional<RangeSource> source = std::nullopt);
  static FormulaValue empty() { return FormulaValue(); }

  FormulaValue(const FormulaValue& other);
  FormulaValue(FormulaValue&&) noexcept = default;
  FormulaValue& operator=(const FormulaValue& other);
  FormulaValue& operator=(FormulaValue&&) noexcept = default;
  ~FormulaValue() = default;

  Kind kind() const noexcept {
    return v_.index() == 5 ? Kind::Empty : static_cast<Kind>(v_.index());
  }
  bool is_number() const noexcept { return v_.index() == 0; }
  bool is_string() const noexcept { return v_.index() == 1; }
  bool is_boolean() const noexcept { return v_.index() == 2; }
  bool is_error() const noexcept { return v_.index() == 3; }
  bool is_array() const noexcept { return v_.index() == 4; }
  bool is_empty() const noexcept { return v_.index() == 5; }

  // Payload access; the value must be of that kind.
  double as_number() const { return std::get<0>(v_); }
  const std::string& as_string() const { return std::get<1>(v_); }
  std::string& as_string() { return std::get<1>(v_); }
  bool as_boolean() const { return std::get<2>(v_); }
  CellError as_error() const { return std::get<3>(v_); }
  const FormulaArray& as_array() const { return *std::get<4>(v_); }
  FormulaArray& as_array() { return *std::get<4>(v_); }

  bool operator==(const FormulaValue& other) const;

 private:
  explicit FormulaValue(double n) : v_(n) {}
  explicit FormulaValue(std::string s) : v_(std::move(s)) {}
  explicit FormulaValue(bool b) : v_(b) {}
  explicit FormulaValue(CellError e) : v_(e) {}

  // The array sits behind a pointer so that scalar values stay small.
  std::variant<double, std::string, bool, CellError, std::unique_ptr<FormulaArray>,
               std::monostate>
      v_;
};

// An array built element by element (every element Empty at first).
class ArrayBuilder {
 public:
  ArrayBuilder(std::size_t rows, std::size_t cols);
  FormulaValue& at(std::size_t row, std::size_t col) { return data_[row][col]; }
  void set_source(const RangeSource& source) { source_ = source; }
  FormulaValue build() &&;

 private:
  std::vector<std::vector<FormulaValue>> data_;
  std::optional<RangeSource> source_;
};

// A failure that aborts parsing or evaluation of the whole formula.
class FormulaError {
 public:
  enum class Kind : std::uint8_t {
    Parse,
    Evaluation,
    InvalidArgument,
    UnknownFunction,
    ExternalFunctionUnresolved,
    WrongArgumentCount,
    CircularReference,
    InvalidReference,
  };

  static FormulaError parse(std::string text) { return {Kind::Parse, std::move(text)}; }
  static FormulaError evaluation(std::string text) { return {Kind::Evaluation, std::move(text)}; }
  static FormulaError invalid_argument(std::string text) {
    return {Kind::InvalidArgument, std::move(text)};
  }
  static FormulaError unknown_function(std::string name) {
    return {Kind::UnknownFunction, std::move(name)};
  }
  // `book` and `name` are joined as "[book]!name".
  static FormulaError external_function_unresolved(std::string_view book, std::string_view name);
  // `expected` is "at least {}" or "at most {}" with a count.
  static FormulaError wrong_argument_count(std::string name, std::string expected,
                                           std::size_t got);
  static FormulaError circular_reference() { return {Kind::CircularReference, {}}; }
  static FormulaError invalid_reference(std::string text) {
    return {Kind::InvalidReference, std::move(text)};
  }

  Kind kind() const noexcept { return kind_; }
  // The text payload; for WrongArgumentCount the function name.
  const std::string& text() const noexcept { return text_; }
  const std::string& expected() const noexcept { return expected_; }
  std::size_t got() const noexcept { return got_; }

  // The display text ("Parse error: ...").
  std::string message() const;

  bool operator==(const FormulaError&) const = default;

 private:
  FormulaError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
  std::string expected_;
  std::size_t got_ = 0;
};

// What evaluating an expression or calling a function gives.
using EvalResult = Result<FormulaValue, FormulaError>;
using FunctionResult = EvalResult;

// Number -> not zero (NaN counts as not zero); Boolean; String "TRUE"/"FALSE"
// after full upper-casing; anything else none.
std::optional<bool> value_to_bool(const FormulaValue& value);
// The number a text stands for: a finite decimal literal ("1e3", ".5",
// "-2"), blanks around it allowed; the words inf and nan, thousands
// separators and other signs are not numbers. The one reading of numeric
// text, shared by arithmetic and the worksheet functions.
std::optional<double> text_to_number(std::string_view text);
// The number a value stands for: numbers, booleans (1/0), Empty (0) and text
// that text_to_number reads; else none.
std::optional<double> coerces_to_number(const FormulaValue& value);
std::optional<double> value_into_number(FormulaValue value);
// coerces_to_number truncated toward zero; NaN gives 0, out-of-range values
// saturate.
std::optional<std::int64_t> value_to_integer(const FormulaValue& value);
// Text of a value: whole numbers below 1e15 as integers, other numbers in
// their shortest positional form; booleans TRUE/FALSE; error literals;
// "#VALUE!" for arrays; "" for Empty.
std::string value_to_text(const FormulaValue& value);
// The evaluation error "Expected number".
FormulaError expected_number_error();

// A stored cell's value as a formula value: rich text becomes its joined
// text, a spill target Empty (reads that must see spilled values resolve the
// spill first).
FormulaValue cell_to_value(const core::CellValue& cell);
// A single result as a cell value; an array becomes the #VALUE! error.
core::CellValue value_to_cell_value(FormulaValue value);

// Debug rendering ("Number(1.0)", "String(\"x\")", "Array { data: ..., source: ... }").
std::string debug_string(const FormulaValue& value);
std::string debug_string(const RangeSource& source);

}  // namespace tabvell::formula
