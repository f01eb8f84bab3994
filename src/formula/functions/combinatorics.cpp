// Whole-number functions: factorials, binomial and multinomial
// coefficients, greatest common divisor and least common multiple.
// Products are formed in doubles and refused once they stop being finite;
// GCD and LCM work on 64-bit magnitudes with checked multiplication.
#include <cmath>
#include <numeric>

#include "formula/functions/args.h"
#include "formula/functions/routines.h"

namespace tabvell::formula::functions {
namespace {

// n! for n >= 0, or none once the product stops being finite (n > 170).
std::optional<double> factorial(std::int64_t n) {
  double x = 1;
  for (std::int64_t i = 2; i <= n; ++i) {
    x *= double(i);
    if (!std::isfinite(x)) return std::nullopt;
  }
  return x;
}

std::optional<double> binomial(std::int64_t n, std::int64_t k) {
  const std::int64_t kk = std::min(k, n - k);
  double x = 1;
  // C(n, i) at least doubles while i <= n/2, so the loop ends within about
  // a thousand steps either way.
  for (std::int64_t i = 1; i <= kk; ++i) {
    x = x * double(n - kk + i) / double(i);
    if (!std::isfinite(x)) return std::nullopt;
  }
  return x;
}

FunctionResult fact_fn(std::span<FormulaValue> args, const EvalContext&) {
  TABVELL_FN_READ(n, integer_argument(args[0]));
  if (n < 0) return error_value(CellError::Num);
  const auto x = factorial(n);
  return x ? FormulaValue::number(*x) : error_value(CellError::Num);
}

FunctionResult factdouble_fn(std::span<FormulaValue> args, const EvalContext&) {
  TABVELL_FN_READ(n, integer_argument(args[0]));
  if (n < 0) return error_value(CellError::Num);
  double x = 1;
  for (std::int64_t i = n; i >= 2; i -= 2) {
    x *= double(i);
    if (!std::isfinite(x)) return error_value(CellError::Num);
  }
  return FormulaValue::number(x);
}

FunctionResult combin_fn(std::span<FormulaValue> args, const EvalContext&) {
  TABVELL_FN_READ(n, integer_argument(args[0]));
  TABVELL_FN_READ(k, integer_argument(args[1]));
  if (n < 0 || k < 0 || n < k) return error_value(CellError::Num);
  const auto x = binomial(n, k);
  return x ? FormulaValue::number(*x) : error_value(CellError::Num);
}

FunctionResult combina_fn(std::span<FormulaValue> args, const EvalContext&) {
  TABVELL_FN_READ(n, integer_argument(args[0]));
  TABVELL_FN_READ(k, integer_argument(args[1]));
  if (n < 0 || k < 0) return error_value(CellError::Num);
  if (n == 0) return FormulaValue::number(k == 0 ? 1 : 0);
  std::int64_t top = 0;
  if (__builtin_add_overflow(n, k - 1, &top)) return error_value(CellError::Num);
  const auto x = binomial(top, k);
  return x ? FormulaValue::number(*x) : error_value(CellError::Num);
}

FunctionResult multinomial_fn(std::span<FormulaValue> args, const EvalContext&) {
  std::vector<std::int64_t> parts;
  auto take = [&](const FormulaValue& v) -> std::optional<CellError> {
    auto n = integer_argument(v);
    if (!n) return n.error();
    if (*n < 0) return CellError::Num;
    parts.push_back(*n);
    return std::nullopt;
  };
  for (const FormulaValue& v : args) {
    if (v.is_array()) {
      for (const auto& row : v.as_array().data) {
        for (const auto& x : row) {
          if (x.is_error()) return x;
          if (!x.is_number()) return error_value(CellError::Value);
          if (auto e = take(x)) return error_value(*e);
        }
      }
      continue;
    }
    if (v.is_empty()) return error_value(CellError::Value);
    if (auto e = take(v)) return error_value(*e);
  }
  std::int64_t sum = 0;
  for (std::int64_t p : parts) {
    if (__builtin_add_overflow(sum, p, &sum)) return error_value(CellError::Num);
  }
  auto x = factorial(sum);
  if (!x) return error_value(CellError::Num);
  for (std::int64_t p : parts) *x /= *factorial(p);  // p <= sum, so finite
  return number_result(*x);
}

// The magnitude of a gathered number truncated toward zero, or #NUM! for a
// value that is not finite or lies beyond 2^63.
Read<std::uint64_t> whole_magnitude(double x) {
  if (!std::isfinite(x)) return fail(CellError::Num);
  const double t = std::fabs(std::trunc(x));
  if (t > 9223372036854775808.0) return fail(CellError::Num);
  if (t == 9223372036854775808.0) return std::uint64_t{INT64_MAX};
  return static_cast<std::uint64_t>(t);
}

FunctionResult gcd_fn(std::span<FormulaValue> args, const EvalContext&) {
  std::vector<double> xs;
  if (auto e = gather_all_numbers(args, xs)) return error_value(*e);
  std::uint64_t g = 0;
  for (double x : xs) {
    TABVELL_FN_READ(t, whole_magnitude(x));
    g = std::gcd(g, t);
  }
  return FormulaValue::number(double(g));
}

FunctionResult lcm_fn(std::span<FormulaValue> args, const EvalContext&) {
  std::vector<double> xs;
  if (auto e = gather_all_numbers(args, xs)) return error_value(*e);
  if (xs.empty()) return FormulaValue::number(0);
  std::uint64_t l = 1;
  for (double x : xs) {
    TABVELL_FN_READ(t, whole_magnitude(x));
    if (l == 0 || t == 0) {
      l = 0;
      continue;
    }
    const std::uint64_t factor = l / std::gcd(l, t);
    std::uint64_t next = 0;
    // A multiple beyond the signed 64-bit range cannot be formed exactly.
    if (__builtin_mul_overflow(t, factor, &next) || next > std::uint64_t{INT64_MAX}) {
      return error_value(CellError::Num);
    }
    l = next;
  }
  return FormulaValue::number(double(l));
}

constexpr RoutineEntry kTable[] = {
    {"FACT", fact_fn},
    {"FACTDOUBLE", factdouble_fn},
    {"COMBIN", combin_fn},
    {"COMBINA", combina_fn},
    {"MULTINOMIAL", multinomial_fn},
    {"GCD", gcd_fn},
    {"LCM", lcm_fn},
};

}  // namespace

std::span<const RoutineEntry> combinatorics_routines() { return kTable; }

}  // namespace tabvell::formula::functions
