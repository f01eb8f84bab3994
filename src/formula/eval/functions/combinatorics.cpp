// Whole-number functions: factorials, binomial and multinomial
// coefficients, greatest common divisor and least common multiple.
// Products are formed in extended precision (so that the rounding of a
// thousand steps stays far below the last bit of the double result) and
// refused once the result would not be a finite double; GCD and LCM work
// on 64-bit magnitudes with checked multiplication.
#include <cfloat>
#include <cmath>
#include <numeric>

#include "formula/eval/functions/args.h"

namespace tabvell::formula::functions {
namespace {

using Wide = long double;

bool fits_double(Wide x) { return x <= Wide(DBL_MAX); }

// n! for n >= 0, or none once it exceeds the double range (n > 170).
std::optional<double> factorial(std::int64_t n) {
  Wide x = 1;
  for (std::int64_t i = 2; i <= n; ++i) {
    x *= Wide(i);
    if (!fits_double(x)) return std::nullopt;
  }
  return double(x);
}

std::optional<double> binomial(std::int64_t n, std::int64_t k) {
  const std::int64_t kk = std::min(k, n - k);
  Wide x = 1;
  // C(n, i) at least doubles while i <= n/2, so the loop ends within about
  // a thousand steps either way.
  for (std::int64_t i = 1; i <= kk; ++i) {
    x = x * Wide(n - kk + i) / Wide(i);
    if (!fits_double(x)) return std::nullopt;
  }
  return double(x);
}

FunctionResult fact_fn(Args& a) {
  const std::int64_t n = a.integer(0);
  if (n < 0) return error_value(CellError::Num);
  const auto x = factorial(n);
  return x ? FormulaValue::number(*x) : error_value(CellError::Num);
}

FunctionResult factdouble_fn(Args& a) {
  const std::int64_t n = a.integer(0);
  if (n < 0) return error_value(CellError::Num);
  Wide x = 1;
  for (std::int64_t i = n; i >= 2; i -= 2) {
    x *= Wide(i);
    if (!fits_double(x)) return error_value(CellError::Num);
  }
  return FormulaValue::number(double(x));
}

FunctionResult combin_fn(Args& a) {
  const std::int64_t n = a.integer(0), k = a.integer(1);
  if (n < 0 || k < 0 || n < k) return error_value(CellError::Num);
  const auto x = binomial(n, k);
  return x ? FormulaValue::number(*x) : error_value(CellError::Num);
}

FunctionResult combina_fn(Args& a) {
  const std::int64_t n = a.integer(0), k = a.integer(1);
  if (n < 0 || k < 0) return error_value(CellError::Num);
  if (n == 0) return FormulaValue::number(k == 0 ? 1 : 0);
  std::int64_t top = 0;
  if (__builtin_add_overflow(n, k - 1, &top)) return error_value(CellError::Num);
  const auto x = binomial(top, k);
  return x ? FormulaValue::number(*x) : error_value(CellError::Num);
}

FunctionResult multinomial_fn(Args& a) {
  std::vector<std::int64_t> parts;
  auto take = [&](const FormulaValue& v) -> std::optional<CellError> {
    auto n = integer_argument(v, 0.0, date_1904(a));
    if (!n) return n.error();
    if (*n < 0) return CellError::Num;
    parts.push_back(*n);
    return std::nullopt;
  };
  for (std::size_t i = 0; i < a.size(); ++i) {
    const RangeArg& r = a.range(i);
    if (r.is_single()) {
      if (r.value().is_empty()) return error_value(CellError::Value);
      if (auto e = take(r.value())) return error_value(*e);
      continue;
    }
    // Every position must hold a number: an empty one is #VALUE!.
    std::optional<CellError> error;
    std::uint64_t seen = 0;
    auto visit = [&](const Element& x) {
      ++seen;
      if (!x.is_number()) {
        error = x.is_error() ? x.error : CellError::Value;
        return false;
      }
      error = take(FormulaValue::number(x.number));
      return !error;
    };
    r.for_each(visit);
    if (error) return error_value(*error);
    if (seen != r.size()) return error_value(CellError::Value);
  }
  // (a+b+c)! / (a! b! c!) as C(a, a) C(a+b, b) C(a+b+c, c): no factor is
  // larger than the result, so a coefficient a double holds is found even
  // when the sum's factorial is beyond the double range (100 and 100).
  std::int64_t sum = 0;
  Wide x = 1;
  for (std::int64_t p : parts) {
    if (__builtin_add_overflow(sum, p, &sum)) return error_value(CellError::Num);
    const auto c = binomial(sum, p);
    if (!c) return error_value(CellError::Num);
    x *= Wide(*c);
    if (!fits_double(x)) return error_value(CellError::Num);
  }
  return number_result(double(x));
}

// A gathered number truncated toward zero, or #NUM! for a negative value,
// one that is not finite or one beyond 2^63.
Read<std::uint64_t> whole_magnitude(double x) {
  if (!std::isfinite(x) || x < 0) return fail(CellError::Num);
  const double t = std::trunc(x);
  if (t > 9223372036854775808.0) return fail(CellError::Num);
  if (t == 9223372036854775808.0) return std::uint64_t{INT64_MAX};
  return static_cast<std::uint64_t>(t);
}

std::optional<CellError> all_numbers(const Args& a, std::vector<double>& xs) {
  return for_each_number(a, 0, [&](double x) { xs.push_back(x); });
}

FunctionResult gcd_fn(Args& a) {
  std::vector<double> xs;
  if (auto e = all_numbers(a, xs)) return error_value(*e);
  std::uint64_t g = 0;
  for (double x : xs) {
    TABVELL_FN_READ(t, whole_magnitude(x));
    g = std::gcd(g, t);
  }
  return FormulaValue::number(double(g));
}

FunctionResult lcm_fn(Args& a) {
  std::vector<double> xs;
  if (auto e = all_numbers(a, xs)) return error_value(*e);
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

constexpr FunctionEntry kCombinatoricsTable[] = {
#include "formula/catalogue/functions/combinatorics.def"
};

}  // namespace

std::span<const FunctionEntry> combinatorics_functions() { return kCombinatoricsTable; }

}  // namespace tabvell::formula::functions
