// Logical functions: IF, IFS, SWITCH, IFERROR, IFNA, AND, OR, NOT, XOR, and
// the catalogue's LET and LAMBDA. These routines receive every argument
// evaluated; the evaluator answers IF, IFS, SWITCH, IFERROR, IFNA and LET
// itself (taking only the branch chosen, binding LET's names), and these
// routines serve direct calls through the catalogue, where LET and LAMBDA
// bind no names.
#include <cmath>

#include "formula/functions/logical.h"

#include "formula/functions/args.h"
#include "formula/functions/routines.h"
#include "formula/text_case.h"

namespace tabvell::formula::functions {
namespace {

// Truth of a Number or Boolean; none for anything else.
std::optional<bool> truth(const FormulaValue& v) {
  if (v.is_number()) return v.as_number() != 0;  // NaN counts as true
  if (v.is_boolean()) return v.as_boolean();
  // Callers treat none differently: IF and IFS turn it into #VALUE!, while AND, OR and XOR pass
  // the value over.
  return std::nullopt;
}

FunctionResult if_fn(std::span<FormulaValue> args, const EvalContext&) {
  // Too few arguments fail the evaluation itself through Err; a bad condition gives an error value
  // as an ordinary result.
  if (args.size() < 2) return Err(FormulaError::invalid_argument("IF requires at least 2 arguments"));
  const FormulaValue& c = args[0];
  if (c.is_error()) return c;
  const auto t = truth(c);
  if (!t) return error_value(CellError::Value);
  // The chosen argument is moved out, so the caller's args are spent afterwards. The branch not
  // chosen is never looked at, and an error in it has no effect.
  if (*t) return std::move(args[1]);
  return args.size() > 2 ? std::move(args[2]) : FormulaValue::boolean(false);
}

FunctionResult ifs_fn(std::span<FormulaValue> args, const EvalContext&) {
  if (args.size() < 2 || args.size() % 2 != 0) return error_value(CellError::Value);
  for (std::size_t i = 0; i < args.size(); i += 2) {
    const FormulaValue& c = args[i];
    // Conditions are read left to right and the first true one ends the loop, so an error in a
    // later condition does not matter.
    if (c.is_error()) return c;
    std::optional<bool> t;
    if (c.is_empty()) {
      t = false;
    } else if (c.is_string()) {
      // TRUE and FALSE are accepted as text in either case. Other text leaves t unset and gives
      // #VALUE! below.
      const std::string upper = upper_case_full(c.as_string());
      if (upper == "TRUE") t = true;
      if (upper == "FALSE") t = false;
    } else {
      t = truth(c);
    }
    if (!t) return error_value(CellError::Value);
    if (*t) return std::move(args[i + 1]);
  }
  return error_value(CellError::Na);
}

// The tolerance is absolute: 0.1 + 0.2 matches 0.3, but for large numbers, whose neighbouring
// doubles lie further apart than 1e-10, it amounts to exact equality. NaN matches nothing, itself
// included.
bool near(double a, double b) { return std::fabs(a - b) < 1e-10; }

// Compares bytes and folds only A to Z, so "Paris" equals "PARIS" while letters outside ASCII must
// match byte for byte.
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

FunctionResult switch_fn(std::span<FormulaValue> args, const EvalContext&) {
  if (args.size() <= 2) return error_value(CellError::Value);
  const FormulaValue& e = args[0];
  if (e.is_error()) return e;
  // After the subject come value and result pairs, then perhaps a default. Six arguments leave
  // five: two pairs, and an odd one out that is the default. Five arguments leave four: two pairs
  // and no default.
  const std::size_t pairs = (args.size() - 1) / 2;
  for (std::size_t p = 0; p < pairs; ++p) {
    const FormulaValue& v = args[1 + 2 * p];
    // Values are tested in order, so an error placed after the matching value is not reached.
    if (v.is_error()) return v;
    if (switch_values_equal(e, v)) return std::move(args[2 + 2 * p]);
  }
  if ((args.size() - 1) % 2 == 1) return std::move(args.back());
  return error_value(CellError::Na);
}

template <bool kOnlyNa>
FunctionResult iferror_fn(std::span<FormulaValue> args, const EvalContext&) {
  if (args.size() < 2) {
    return Err(FormulaError::invalid_argument(kOnlyNa ? "IFNA requires 2 arguments" : "IFERROR requires 2 arguments"));
  }
  const FormulaValue& v = args[0];
  const bool caught = v.is_error() && (!kOnlyNa || v.as_error() == CellError::Na);
  // caught is settled before either move, since v refers to args[0]. The fallback is returned as
  // it is, even when it is an error, and under IFNA an error such as #DIV/0! passes through.
  return caught ? std::move(args[1]) : std::move(args[0]);
}

enum class Fold { kAnd, kOr, kXor };

// AND, OR and XOR share one walk over all elements, arrays included, and differ only in the final
// answer. The walk does not stop early, so the first error wins even after the outcome looks
// settled: AND(FALSE, #N/A) gives #N/A.
template <Fold F>
FunctionResult fold_fn(std::span<FormulaValue> args, const EvalContext&) {
  bool all = true, any = false;
  std::size_t count = 0;
  std::optional<CellError> first_error;
  auto see = [&](const FormulaValue& v) {
    if (v.is_error()) {
      if (!first_error) first_error = v.as_error();
      return;
    }
    if (auto t = truth(v)) {
      all = all && *t;
      any = any || *t;
      count += *t ? 1 : 0;
    }
  };
  for (const FormulaValue& v : args) for_each_element(v, see);
  if (first_error) return error_value(*first_error);
  if (F == Fold::kAnd) return FormulaValue::boolean(all);
  if (F == Fold::kOr) return FormulaValue::boolean(any);
  // XOR is true for an odd number of true values: three give TRUE, two give FALSE.
  return FormulaValue::boolean(count % 2 == 1);
}

FunctionResult not_fn(std::span<FormulaValue> args, const EvalContext&) {
  if (args.empty()) return Err(FormulaError::invalid_argument("NOT requires 1 argument"));
  const FormulaValue& v = args[0];
  if (v.is_error()) return v;
  // NaN is not equal to 0 and so gives FALSE, in keeping with truth(), which counts it as true.
  if (v.is_number()) return FormulaValue::boolean(v.as_number() == 0);
  if (v.is_boolean()) return FormulaValue::boolean(!v.as_boolean());
  // An empty cell reads as FALSE, as IF reads it.
  if (v.is_empty()) return FormulaValue::boolean(true);
  return error_value(CellError::Value);
}

FunctionResult let_fn(std::span<FormulaValue> args, const EvalContext&) {
  if (args.size() < 3 || args.size() % 2 == 0) return error_value(CellError::Value);
  // Values sit at the odd indexes and the body comes last. With five arguments i takes 1 and 3,
  // and args[4] is the body. The name positions are not checked for errors.
  for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
    if (args[i].is_error()) return args[i];
  }
  return std::move(args.back());
}

FunctionResult lambda_fn(std::span<FormulaValue> args, const EvalContext&) {
  if (args.empty()) return error_value(CellError::Value);
  return std::move(args.back());
}

constexpr RoutineEntry kTable[] = {
    {"IF", if_fn},
    {"IFS", ifs_fn},
    {"SWITCH", switch_fn},
    {"IFERROR", iferror_fn<false>},
    {"IFNA", iferror_fn<true>},
    {"AND", fold_fn<Fold::kAnd>},
    {"OR", fold_fn<Fold::kOr>},
    {"XOR", fold_fn<Fold::kXor>},
    {"NOT", not_fn},
    {"LET", let_fn},
    {"LAMBDA", lambda_fn},
};

}  // namespace

// Decides whether a SWITCH value matches its subject. Booleans compare with numbers as 1 and 0,
// and Empty matches 0 or a string of length zero. The relation is not transitive: FALSE and Empty
// both match 0 but do not match each other, so kinds cannot be normalised first.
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
      return false;
    case K::Empty:
      if (v.is_number()) return near(v.as_number(), 0);
      if (v.is_string()) return v.as_string().empty();
      return v.is_empty();
    // An Error or Array subject matches nothing, not even an equal one.
    default: return false;
  }
}

std::span<const RoutineEntry> logical_routines() { return kTable; }

}  // namespace tabvell::formula::functions
