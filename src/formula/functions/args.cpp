/*
 * Turns argument values into the numbers a routine computes with, and computed doubles back into
 * values. A failed reading carries the CellError that becomes the routine's result, so callers
 * test it before using the number. The integer reading builds on the number reading and ends in
 * the saturating cast, while the exact gathering applies the number rule to a single value and
 * walks longer ranges itself.
 */
#include "formula/functions/args.h"

#include <cmath>

namespace tabvell::formula::functions {

FormulaValue number_result(double x) {
  return std::isfinite(x) ? FormulaValue::number(x) : FormulaValue::error(CellError::Num);
}

Read<double> number_argument(const FormulaValue& v, double empty_value) {
  switch (v.kind()) {
    case FormulaValue::Kind::Number: return v.as_number();
    case FormulaValue::Kind::Empty: return empty_value;
    case FormulaValue::Kind::Error: return fail(v.as_error());
    case FormulaValue::Kind::Boolean: return v.as_boolean() ? 1.0 : 0.0;
    case FormulaValue::Kind::String:
      if (auto n = text_to_number(v.as_string())) return *n;
      return fail(CellError::Value);
    case FormulaValue::Kind::Array: return fail(CellError::Value);
  }
  return fail(CellError::Value);
}

std::int64_t saturating_int64(double x) {
  if (std::isnan(x)) return 0;
  const double t = std::trunc(x);
  // INT64_MAX has no double of its own and would round up to 2^63, so the bound is 2^63 with >=.
  // Casting such a value would be undefined.
  if (t >= 9223372036854775808.0) return INT64_MAX;
  if (t <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<std::int64_t>(t);
}

Read<std::int64_t> integer_argument(const FormulaValue& v, double empty_value) {
  auto n = number_argument(v, empty_value);
  if (!n) return fail(n.error());
  if (!std::isfinite(*n)) return fail(CellError::Num);
  const double t = std::trunc(*n);
  if (std::fabs(t) > 9223372036854775808.0) return fail(CellError::Num);
  return saturating_int64(t);
}

std::optional<CellError> gather_numbers(const RangeArg& r, std::vector<double>& out) {
  auto add = [&](double x) { out.push_back(x); };
  return for_each_number(r, add);
}

Read<std::vector<double>> gather_numbers_exact(const RangeArg& r) {
  std::vector<double> out;
  if (r.is_single()) {
    // number_argument would read Empty as 0, so it is refused first.
    if (r.value().is_empty()) return fail(CellError::Value);
    auto n = number_argument(r.value());
    if (!n) return fail(n.error());
    out.push_back(*n);
    return out;
  }
  std::optional<CellError> error;
  std::uint64_t seen = 0;
  auto visit = [&](const Element& e) {
    ++seen;
    if (e.is_number()) {
      out.push_back(e.number);
      return true;
    }
    error = e.is_error() ? e.error : CellError::Value;
    return false;
  };
  r.for_each(visit);
  // Tested before the count, because a walk that ends at an error may leave seen short, and the
  // error would then turn into #VALUE!.
  if (error) return fail(*error);
  // An empty position was passed over by the visit, and is no number.
  if (seen != r.size()) return fail(CellError::Value);
  return out;
}

}  // namespace tabvell::formula::functions
