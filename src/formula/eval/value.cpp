/*
 * Builds, compares, converts and prints formula values. Arrays are filled through an ArrayBuilder,
 * which owns the block until build() hands it to a FormulaValue; from then on the reference count
 * decides its life. Conversions report a value they cannot read as nullopt rather than as an error
 * value, and the numeric ones differ mainly in how they read text: coerces_to_number takes plain
 * literals, arithmetic_number takes what a user might type. Cells cross into formula values and
 * back through one pair of functions, which loses rich text and arrays on the way.
 */
#include "formula/eval/value.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/number_text.h"
#include "core/cell_value.h"
#include "core/rich_text.h"
#include "core/shared_text.h"
#include "formula/eval/functions/numbers_as_text.h"
#include "formula/kernels/text_case.h"

namespace tabvell::formula {

// Reached from release() when the last count is dropped. Deleting the elements releases each of
// them in turn, so nested arrays lose their count here as well.
void detail::destroy_array(FormulaArray* a) noexcept { delete a; }

FormulaValue FormulaValue::string(std::string s) { return string(core::text_from_string(std::move(s))); }

FormulaValue FormulaValue::string(std::string_view s) { return string(core::shared_text_from_bytes(s)); }

// The widest row sets the width: {1, 2} and {3} give a 2 by 2 array with #N/A at the end of the
// second row. When every row is empty the result is 0 by 0, whatever the number of rows.
FormulaValue FormulaValue::array(std::vector<std::vector<FormulaValue>> rows, std::optional<RangeSource> source) {
  std::size_t cols = 0;
  for (const auto& r : rows) cols = std::max(cols, r.size());
  ArrayBuilder b(cols == 0 ? 0 : rows.size(), cols);
  for (std::size_t i = 0; i < rows.size() && cols > 0; ++i) {
    for (std::size_t k = 0; k < cols; ++k) {
      // rows was taken by value, so its elements can be moved out without touching the caller's
      // data or any reference count.
      b.at(i, k) = k < rows[i].size() ? std::move(rows[i][k]) : FormulaValue::error(CellError::Na);
    }
  }
  if (source) b.set_source(*source);
  return std::move(b).build();
}

ArrayBuilder::ArrayBuilder(std::size_t rows, std::size_t cols) : array_(new FormulaArray) {
  // Counted before the elements are allocated, in 64 bits. The call returns normally even past the
  // budget, so code about to make a large array has to ask array_cells_allowed first.
  detail::note_array_cells(std::uint64_t{rows} * cols);
  array_->rows_ = static_cast<std::uint32_t>(rows);
  // at() computes positions from this stored width, so both dimensions must fit in 32 bits.
  array_->cols_ = static_cast<std::uint32_t>(cols);
  array_->values_.resize(rows * cols);
}

// Frees an array that was never built; after build() the pointer is null and nothing happens.
ArrayBuilder::~ArrayBuilder() { delete array_; }

FormulaValue ArrayBuilder::build() && {
  FormulaValue v;
  v.kind_ = FormulaValue::Kind::Array;
  // The array starts with a count of 1, which passes to the value, so nothing is retained here.
  // Clearing array_ keeps the destructor from deleting what the value now owns, and leaves the
  // builder unusable: at() would go through a null pointer.
  v.u_.array = array_;
  array_ = nullptr;
  return v;
}

bool FormulaValue::operator==(const FormulaValue& other) const {
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    // Plain double comparison: NaN differs from itself, and 0.0 equals -0.0.
    case Kind::Number: return as_number() == other.as_number();
    case Kind::String: return as_string() == other.as_string();
    case Kind::Boolean:
    case Kind::Error: return small_ == other.small_;
    // The pointer test saves the walk through the elements when both share one block. It also
    // makes an array holding NaN equal to its own copies, though not to a separately built twin.
    // The source rectangle takes part in the full comparison.
    case Kind::Array: return u_.array == other.u_.array || as_array() == other.as_array();
    case Kind::Empty: return true;
  }
  return true;
}

std::optional<bool> value_to_bool(const FormulaValue& value) {
  switch (value.kind()) {
    case FormulaValue::Kind::Number: return value.as_number() != 0.0;
    case FormulaValue::Kind::Boolean: return value.as_boolean();
    case FormulaValue::Kind::String: {
      const std::string_view s = value.as_string();
      // Each letter of TRUE or FALSE comes from a character of at most three
      // bytes, so longer texts need not be upper-cased at all.
      if (s.size() > 15) return std::nullopt;
      // FALSE sets the limit of 15: five letters of three bytes each.
      const std::string upper = upper_case_full(s);
      if (upper == "TRUE") return true;
      if (upper == "FALSE") return false;
      return std::nullopt;
    }
    // Empty ends up here and has no truth value, although coerces_to_number reads it as 0.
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
  // Only the four characters above are cut; a no-break space stays and reaches the parser. The
  // finite check turns an infinite result into none, so callers never get infinity from a text.
  const auto n = parse_double(text.substr(b, e - b), NumberWords::kReject);
  if (!n || !std::isfinite(*n)) return std::nullopt;
  return n;
}

std::optional<double> value_into_number(FormulaValue value) { return coerces_to_number(value); }

std::optional<double> arithmetic_number(const FormulaValue& value, bool date_1904) {
  // Only text takes this route, and only here does the date system matter; the other kinds read
  // the same as in coerces_to_number.
  if (value.is_string()) return functions::text_to_number_like_value(value.as_string(), date_1904);
  return coerces_to_number(value);
}

std::optional<std::int64_t> value_to_integer(const FormulaValue& value, bool date_1904) {
  const std::optional<double> n = arithmetic_number(value, date_1904);
  if (!n) return std::nullopt;
  const double t = std::trunc(*n);
  // Must precede the range tests: NaN fails both comparisons and would reach the cast, which is
  // undefined for it. Truncation goes toward zero, so -2.7 gives -2.
  if (std::isnan(t)) return 0;
  // 2^63 is exactly representable; anything at or beyond it saturates.
  if (t >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  // Casting a double outside the 64-bit range is undefined, hence the limits on both sides. -2^63
  // itself is the minimum, so including it changes nothing.
  if (t <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(t);
}

std::string value_to_text(const FormulaValue& value) {
  switch (value.kind()) {
    case FormulaValue::Kind::Number: return functions::number_to_general_text(value.as_number());
    case FormulaValue::Kind::String: return std::string(value.as_string());
    case FormulaValue::Kind::Boolean: return value.as_boolean() ? "TRUE" : "FALSE";
    case FormulaValue::Kind::Error: return std::string(cell_error_literal(value.as_error()));
    case FormulaValue::Kind::Array: return "#VALUE!";
    case FormulaValue::Kind::Empty: return {};
  }
  return {};
}

FormulaValue cell_to_value(const core::CellValue& cell) {
  using K = core::CellValueKind;
  switch (cell.kind()) {
    case K::Boolean: return FormulaValue::boolean(cell.as_boolean());
    case K::Number: return FormulaValue::number(cell.as_number());
    // Hands on the cell's own text block, so no bytes are copied.
    case K::Text: return FormulaValue::string(cell.shared_text());
    case K::Error: return FormulaValue::error(cell.as_error());
    case K::RichText: return FormulaValue::string(core::rich_text_plain(cell.rich_runs()));
    case K::Empty:
    case K::SpillTarget: return FormulaValue::empty();
  }
  return FormulaValue::empty();
}

// Not an exact inverse of cell_to_value: a rich text cell comes back as plain text and a spill
// target as an empty cell. A caller that wants an array's elements must take them out before
// calling this.
core::CellValue value_to_cell_value(const FormulaValue& value) {
  switch (value.kind()) {
    case FormulaValue::Kind::Number: return core::CellValue::number(value.as_number());
    case FormulaValue::Kind::String: return core::CellValue::text(value.shared_text());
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
      // Whole numbers get a fraction so that 1 prints as Number(1.0); infinities and NaN are left
      // as they are.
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
      for (std::size_t r = 0; r < a.rows(); ++r) {
        if (r) out += ", ";
        out += '[';
        for (std::size_t c = 0; c < a.cols(); ++c) {
          if (c) out += ", ";
          // Recurses for nested arrays, appending to the same string. The loops stay within rows()
          // and cols(), so at() is not null here.
          append_debug(out, *a.at(r, c));
        }
        out += ']';
      }
      out += "], source: ";
      out += a.source() ? "Some(" + debug_string(*a.source()) + ")" : std::string("None");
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

// Prints the stored indices as they are, not as an A1 address.
std::string debug_string(const RangeSource& s) {
  return "RangeSource { sheet: " + std::to_string(s.sheet) +
         ", start_row: " + std::to_string(s.range.start.row) +
         ", start_col: " + std::to_string(s.range.start.col) +
         ", end_row: " + std::to_string(s.range.end.row) + ", end_col: " + std::to_string(s.range.end.col) +
         " }";
}

}  // namespace tabvell::formula
