// Logical functions: IF, IFS, SWITCH, IFERROR, IFNA, AND, OR, NOT, XOR,
// LET and LAMBDA. The choices evaluate only the branch they take; an array
// condition makes them choose element by element.
#include <cmath>

#include "formula/eval/eval_internal.h"
#include "formula/eval/functions/args.h"
#include "formula/eval/functions/logical.h"

namespace tabvell::formula::functions {
namespace {

// A condition read as true or false: numbers, booleans, the texts TRUE and
// FALSE, Empty as false; none for any other text.
std::optional<bool> truth_of(const FormulaValue& v) {
  if (v.is_empty()) return false;
  return value_to_bool(v);
}

// A branch of a choice: an argument left empty stands for 0.
FunctionResult branch(Args& a, std::size_t i) {
  if (a.omitted(i)) return FormulaValue::number(0);
  return a.eval(i);
}

FunctionResult if_fn(Args& a) {
  const FormulaValue& c = a.value(0);
  if (c.is_error()) return c;
  const auto t = truth_of(c);
  if (!t) return error_value(CellError::Value);
  if (*t) return branch(a, 1);
  if (a.size() > 2) return branch(a, 2);
  return FormulaValue::boolean(false);
}

FunctionResult ifs_fn(Args& a) {
  if (a.size() % 2 != 0) return error_value(CellError::Value);
  for (std::size_t i = 0; i < a.size(); i += 2) {
    TABVELL_TRY(c, a.eval(i));
    // An array condition makes the result an array: every pair counts.
    if (c.is_array()) return a.lifted();
    if (c.is_error()) return c;
    const auto t = truth_of(c);
    if (!t) return error_value(CellError::Value);
    if (*t) return branch(a, i + 1);
  }
  return error_value(CellError::Na);
}

FunctionResult switch_fn(Args& a) {
  const FormulaValue& subject = a.value(0);
  if (subject.is_error()) return subject;
  const std::size_t cases = (a.size() - 1) / 2;
  for (std::size_t c = 0; c < cases; ++c) {
    TABVELL_TRY(v, a.eval(1 + 2 * c));
    if (v.is_array()) return a.lifted();
    if (v.is_error()) return v;
    if (switch_values_equal(subject, v)) return branch(a, 2 + 2 * c);
  }
  if ((a.size() - 1) % 2 == 1) return branch(a, a.size() - 1);
  return error_value(CellError::Na);
}

// IFERROR and IFNA: the fallback is evaluated only when an error is there
// (an array value is looked at element by element).
template <bool kOnlyNa>
FunctionResult iferror_fn(Args& a) {
  if (a.omitted(0)) return FormulaValue::number(0);
  const FormulaValue& v = a.value(0);
  const bool caught = v.is_error() && (!kOnlyNa || v.as_error() == CellError::Na);
  return caught ? branch(a, 1) : v;
}

enum class Fold { kAnd, kOr, kXor };

// AND, OR and XOR read truth values: numbers and booleans wherever they
// stand; text given directly must be TRUE or FALSE (any other text, digits
// included, is #VALUE!: AND("1",1) is no TRUE, as the authoring program
// stores it), while text and empty cells inside references and arrays are
// passed over; an argument written as nothing is FALSE. With no truth value
// at all the result is #VALUE!; the first error value met is the result.
template <Fold F>
FunctionResult fold_fn(Args& a) {
  bool all = true, any = false;
  std::size_t count = 0, seen = 0;
  std::optional<CellError> first_error;
  auto take = [&](bool t) {
    all = all && t;
    any = any || t;
    count += t ? 1 : 0;
    ++seen;
  };
  auto see = [&](const Element& e) {
    if (e.is_error()) {
      if (!first_error) first_error = e.error;
      return true;
    }
    if (e.is_number()) take(e.number != 0);  // NaN counts as true
    if (e.is_boolean()) take(e.boolean);
    return true;
  };
  for (std::size_t i = 0; i < a.size(); ++i) {
    const RangeArg& r = a.range(i);
    if (a.omitted(i)) {
      take(false);
    } else if (r.is_single() && r.value().is_string()) {
      if (const auto t = value_to_bool(r.value())) {
        take(*t);
      } else if (!first_error) {
        first_error = CellError::Value;
      }
    } else {
      r.for_each(see);
    }
  }
  if (first_error) return error_value(*first_error);
  if (seen == 0) return error_value(CellError::Value);
  if (F == Fold::kAnd) return FormulaValue::boolean(all);
  if (F == Fold::kOr) return FormulaValue::boolean(any);
  return FormulaValue::boolean(count % 2 == 1);
}

FunctionResult not_fn(Args& a) {
  const FormulaValue& v = a.value(0);
  if (v.is_error()) return v;
  // An empty cell reads as FALSE, as IF reads it.
  if (v.is_empty()) return FormulaValue::boolean(true);
  // Numbers, booleans and the texts TRUE and FALSE.
  if (const auto t = value_to_bool(v)) return FormulaValue::boolean(!*t);
  return error_value(CellError::Value);
}

// LET binds its names for the calculation (the last argument); given values
// instead of written names, it can bind nothing and answers its last value.
FunctionResult let_fn(Args& a) {
  if (a.expr(0)) return detail::evaluate_let(std::span<const Expr>(a.expr(0), a.size()), a.ctx());
  if (a.size() < 3 || a.size() % 2 == 0) return error_value(CellError::Value);
  for (std::size_t i = 1; i + 1 < a.size(); i += 2) {
    TABVELL_TRY(v, a.eval(i));
    if (v.is_error()) return v;
  }
  return a.eval(a.size() - 1);
}

FunctionResult lambda_fn(Args& a) { return a.eval(a.size() - 1); }

constexpr FunctionEntry kLogicalTable[] = {
#include "formula/catalogue/functions/logical.def"
};

bool near(double a, double b) { return std::fabs(a - b) < 1e-10; }

bool ascii_equal_fold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool switch_values_equal(const FormulaValue& e, const FormulaValue& v) {
  using K = FormulaValue::Kind;
  auto as_bit = [](const FormulaValue& b) { return b.as_boolean() ? 1.0 : 0.0; };
  switch (e.kind()) {
    case K::Number:
      if (v.is_number()) return near(e.as_number(), v.as_number());
      if (v.is_boolean()) return near(e.as_number(), as_bit(v));
      if (v.is_empty()) return near(e.as_number(), 0);
      return false;
    case K::String:
      if (v.is_string()) return ascii_equal_fold(e.as_string(), v.as_string());
      if (v.is_empty()) return e.as_string().empty();
      return false;
    case K::Boolean:
      if (v.is_number()) return near(v.as_number(), as_bit(e));
      if (v.is_boolean()) return v.as_boolean() == e.as_boolean();
      // A blank cell is FALSE, as = compares them.
      if (v.is_empty()) return !e.as_boolean();
      return false;
    case K::Empty:
      if (v.is_number()) return near(v.as_number(), 0);
      if (v.is_string()) return v.as_string().empty();
      if (v.is_boolean()) return !v.as_boolean();
      return v.is_empty();
    default: return false;
  }
}

std::span<const FunctionEntry> logical_functions() { return kLogicalTable; }

}  // namespace tabvell::formula::functions
