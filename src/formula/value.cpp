/*
 * Carries formula values between cells and calculation: cell_to_value turns a stored cell into a
 * FormulaValue, the coercion functions read that value as a boolean, number, integer or text, and
 * value_to_cell_value turns a result back into something a cell can store. Coercions report
 * failure with an empty optional and leave the choice of error to the caller. A value is a variant
 * whose array alternative sits behind a unique_ptr, so copying and comparing are written by hand
 * and depend on the order of the alternatives. The rest builds arrays, words formula errors and
 * writes the debug form of values.
 */
#include "formula/value.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/number_text.h"
#include "core/cell_value.h"
#include "core/rich_text.h"
#include "core/shared_text.h"
#include "formula/text_case.h"

namespace tabvell::formula {

// The source range counts too: two arrays with equal elements but different sources are unequal.
bool FormulaArray::operator==(const FormulaArray& other) const {
  return data == other.data && source == other.source;
}

// Rows may differ in length, so this is the widest one: rows of 2 and 3 values give 3, and no rows
// give 0. A column below cols() can therefore still lie past the end of a shorter row.
std::size_t FormulaArray::cols() const {
  std::size_t n = 0;
  for (const auto& r : data) n = std::max(n, r.size());
  return n;
}

ArrayBuilder::ArrayBuilder(std::size_t rows, std::size_t cols) : data_(rows, std::vector<FormulaValue>(cols)) {}

// Moves the rows out, so a builder is good for one build, and callers must say so by calling it on
// an rvalue.
FormulaValue ArrayBuilder::build() && { return FormulaValue::array(std::move(data_), source_); }

FormulaValue FormulaValue::array(std::vector<std::vector<FormulaValue>> data,
                                 std::optional<RangeSource> source) {
  FormulaValue v;
  v.v_ = std::make_unique<FormulaArray>(FormulaArray{std::move(data), source});
  return v;
}

// The unique_ptr makes the variant itself uncopyable, so each alternative is copied by its index.
// An array is copied deeply, its elements passing through this same constructor.
FormulaValue::FormulaValue(const FormulaValue& other) {
  if (other.is_array()) {
    v_ = std::make_unique<FormulaArray>(other.as_array());
  } else {
    // Index 4, the array, was handled above, which leaves the default to the empty value at index
    // 5. Reordering the variant's alternatives means changing these numbers and those in
    // operator==.
    switch (other.v_.index()) {
      case 0: v_.emplace<0>(std::get<0>(other.v_)); break;
      case 1: v_.emplace<1>(std::get<1>(other.v_)); break;
      case 2: v_.emplace<2>(std::get<2>(other.v_)); break;
      case 3: v_.emplace<3>(std::get<3>(other.v_)); break;
      default: v_.emplace<5>(); break;
    }
  }
}

FormulaValue& FormulaValue::operator=(const FormulaValue& other) {
  if (this != &other) {
    // The copy is complete before the old content is released, so assigning an element of this
    // value's own array to it works, and an allocation that throws leaves the target as it was.
    FormulaValue copy(other);
    *this = std::move(copy);
  }
  return *this;
}

bool FormulaValue::operator==(const FormulaValue& other) const {
  if (v_.index() != other.v_.index()) return false;
  switch (v_.index()) {
    // Plain double comparison: 0.0 equals -0.0, and NaN differs even from itself, so an array
    // holding NaN is unequal to its own copy.
    case 0: return as_number() == other.as_number();
    case 1: return as_string() == other.as_string();
    case 2: return as_boolean() == other.as_boolean();
    case 3: return as_error() == other.as_error();
    case 4: return as_array() == other.as_array();
    default: return true;
  }
}

FormulaError FormulaError::external_function_unresolved(std::string_view book,
                                                        std::string_view name) {
  std::string text;
  // The 3 covers the added "[" and "]!": book "B" and name "F" make "[B]!F", five bytes.
  text.reserve(book.size() + name.size() + 3);
  text += '[';
  text += book;
  text += "]!";
  text += name;
  return {Kind::ExternalFunctionUnresolved, std::move(text)};
}

FormulaError FormulaError::wrong_argument_count(std::string name, std::string expected,
                                                std::size_t got) {
  // The function's name goes into the shared text field; message() reads the expected and got
  // fields for this kind alone.
  FormulaError e(Kind::WrongArgumentCount, std::move(name));
  e.expected_ = std::move(expected);
  e.got_ = got;
  return e;
}

std::string FormulaError::message() const {
  switch (kind_) {
    case Kind::Parse: return "Parse error: " + text_;
    case Kind::Evaluation: return "Evaluation error: " + text_;
    case Kind::InvalidArgument: return "Invalid argument: " + text_;
    case Kind::UnknownFunction: return "Unknown function: " + text_;
    case Kind::ExternalFunctionUnresolved: return "External function unresolved: " + text_;
    case Kind::WrongArgumentCount:
      return "Wrong number of arguments for " + text_ + ": expected " + expected_ + ", got " +
             std::to_string(got_);
    case Kind::CircularReference: return "Circular reference detected";
    case Kind::InvalidReference: return "Invalid reference: " + text_;
  }
  return {};
}

// An empty value has no truth value here, though coerces_to_number reads it as 0. Text counts only
// when it spells TRUE or FALSE in any case, so "1" gives nullopt. NaN is true, since it compares
// unequal to 0.
std::optional<bool> value_to_bool(const FormulaValue& value) {
  switch (value.kind()) {
    case FormulaValue::Kind::Number: return value.as_number() != 0.0;
    case FormulaValue::Kind::Boolean: return value.as_boolean();
    case FormulaValue::Kind::String: {
      const std::string& s = value.as_string();
      // Each letter of TRUE or FALSE comes from a character of at most three
      // bytes, so longer texts need not be upper-cased at all.
      if (s.size() > 15) return std::nullopt;
      const std::string upper = upper_case_full(s);
      if (upper == "TRUE") return true;
      if (upper == "FALSE") return false;
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

std::optional<double> coerces_to_number(const FormulaValue& value) {
  switch (value.kind()) {
    case FormulaValue::Kind::Number: return value.as_number();
    case FormulaValue::Kind::Boolean: return value.as_boolean() ? 1.0 : 0.0;
    case FormulaValue::Kind::Empty: return 0.0;
    case FormulaValue::Kind::String: return text_to_number(value.as_string());
    default: return std::nullopt;
  }
}

std::optional<double> text_to_number(std::string_view text) {
  // Blanks around the number are no part of it, as spreadsheets read it.
  std::size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t' || text[b] == '\n' || text[b] == '\r')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\n' || text[e - 1] == '\r')) --e;
  const auto n = parse_double(text.substr(b, e - b), NumberWords::kReject);
  // Text that parses to an infinity or NaN is refused, so a number read from text is finite.
  if (!n || !std::isfinite(*n)) return std::nullopt;
  return n;
}

std::optional<double> value_into_number(FormulaValue value) { return coerces_to_number(value); }

// Truncates toward zero (-2.7 gives -2). NaN becomes 0, while a value that is no number at all
// gives nullopt.
std::optional<std::int64_t> value_to_integer(const FormulaValue& value) {
  const std::optional<double> n = coerces_to_number(value);
  if (!n) return std::nullopt;
  const double t = std::trunc(*n);
  // NaN and the out-of-range values must be dealt with before the cast below, which is undefined
  // for them.
  if (std::isnan(t)) return 0;
  // 2^63 is exactly representable; anything at or beyond it saturates.
  if (t >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (t <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(t);
}

std::string value_to_text(const FormulaValue& value) {
  switch (value.kind()) {
    case FormulaValue::Kind::Number: {
      const double n = value.as_number();
      // Whole numbers under 1e15 in size are written as integers, which also turns -0.0 into "0".
      // NaN and infinities fail the first test and go to format_double.
      if (std::fabs(n) < 1e15 && n - std::trunc(n) == 0.0) {
        return format_int(static_cast<std::int64_t>(n));
      }
      return format_double(n);
    }
    case FormulaValue::Kind::String: return value.as_string();
    case FormulaValue::Kind::Boolean: return value.as_boolean() ? "TRUE" : "FALSE";
    case FormulaValue::Kind::Error: return std::string(cell_error_literal(value.as_error()));
    case FormulaValue::Kind::Array: return "#VALUE!";
    case FormulaValue::Kind::Empty: return {};
  }
  return {};
}

// Rich text keeps only its plain characters, and a spill target reads as empty.
FormulaValue cell_to_value(const core::CellValue& cell) {
  using K = core::CellValueKind;
  switch (cell.kind()) {
    case K::Boolean: return FormulaValue::boolean(cell.as_boolean());
    case K::Number: return FormulaValue::number(cell.as_number());
    case K::Text: return FormulaValue::string(std::string(cell.text_view()));
    case K::Error: return FormulaValue::error(cell.as_error());
    case K::RichText: return FormulaValue::string(core::rich_text_plain(cell.rich_runs()));
    case K::Empty:
    case K::SpillTarget: return FormulaValue::empty();
  }
  return FormulaValue::empty();
}

// Taken by value so that a string can be moved into the cell. A cell holds a single value, so an
// array is stored as the #VALUE! error.
core::CellValue value_to_cell_value(FormulaValue value) {
  switch (value.kind()) {
    case FormulaValue::Kind::Number: return core::CellValue::number(value.as_number());
    case FormulaValue::Kind::String:
      return core::CellValue::text(core::text_from_string(std::move(value.as_string())));
    case FormulaValue::Kind::Boolean: return core::CellValue::boolean(value.as_boolean());
    case FormulaValue::Kind::Error: return core::CellValue::error(value.as_error());
    case FormulaValue::Kind::Array: return core::CellValue::error(CellError::Value);
    case FormulaValue::Kind::Empty: return core::CellValue();
  }
  return core::CellValue();
}

FormulaError expected_number_error() { return FormulaError::evaluation("Expected number"); }

namespace {

void append_debug_text(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u{";
      out += kHex[(c >> 4) & 0xF];
      out += kHex[c & 0xF];
      out += '}';
    } else {
      out += c;
    }
  }
  out += '"';
}

void append_debug(std::string& out, const FormulaValue& value) {
  switch (value.kind()) {
    case FormulaValue::Kind::Number: {
      out += "Number(";
      const double n = value.as_number();
      out += format_double(n);
      // A ".0" marks whole numbers as doubles; infinities and NaN are kept out of it.
      if (std::isfinite(n) && n == std::trunc(n)) out += ".0";
      out += ')';
      break;
    }
    case FormulaValue::Kind::String:
      out += "String(";
      append_debug_text(out, value.as_string());
      out += ')';
      break;
    case FormulaValue::Kind::Boolean:
      out += value.as_boolean() ? "Boolean(true)" : "Boolean(false)";
      break;
    case FormulaValue::Kind::Error:
      out += "Error(";
      out += cell_error_name(value.as_error());
      out += ')';
      break;
    case FormulaValue::Kind::Array: {
      const FormulaArray& a = value.as_array();
      out += "Array { data: [";
      for (std::size_t r = 0; r < a.data.size(); ++r) {
        if (r) out += ", ";
        out += '[';
        for (std::size_t c = 0; c < a.data[r].size(); ++c) {
          if (c) out += ", ";
          // Recurses, so an array inside an array is written in full.
          append_debug(out, a.data[r][c]);
        }
        out += ']';
      }
      out += "], source: ";
      out += a.source ? "Some(" + debug_string(*a.source) + ")" : std::string("None");
      out += " }";
      break;
    }
    case FormulaValue::Kind::Empty: out += "Empty"; break;
  }
}

}  // namespace

std::string debug_string(const FormulaValue& value) {
  std::string out;
  append_debug(out, value);
  return out;
}

std::string debug_string(const RangeSource& s) {
  return "RangeSource { sheet: " + std::to_string(s.sheet) +
         ", start_row: " + std::to_string(s.range.start.row) +
         ", start_col: " + std::to_string(s.range.start.col) +
         ", end_row: " + std::to_string(s.range.end.row) + ", end_col: " + std::to_string(s.range.end.col) +
         " }";
}

}  // namespace tabvell::formula
