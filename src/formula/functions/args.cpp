#include "formula/functions/args.h"

#include <cmath>

#include "base/number_text.h"

namespace tabvell::formula::functions {

FormulaValue number_result(double x) {
  return std::isfinite(x) ? FormulaValue::number(x) : FormulaValue::error(CellError::Num);
}

std::optional<double> text_to_number(std::string_view text) {
  const auto n = parse_double(text, NumberWords::kReject);
  if (!n || !std::isfinite(*n)) return std::nullopt;
  return n;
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

std::optional<CellError> gather_numbers(const FormulaValue& v, std::vector<double>& out) {
  switch (v.kind()) {
    case FormulaValue::Kind::Number: out.push_back(v.as_number()); return std::nullopt;
    case FormulaValue::Kind::Error: return v.as_error();
    case FormulaValue::Kind::Empty: return std::nullopt;
    case FormulaValue::Kind::Boolean: out.push_back(v.as_boolean() ? 1.0 : 0.0); return std::nullopt;
    case FormulaValue::Kind::String:
      if (auto n = text_to_number(v.as_string())) {
        out.push_back(*n);
        return std::nullopt;
      }
      return CellError::Value;
    case FormulaValue::Kind::Array:
      for (const auto& row : v.as_array().data) {
        for (const auto& x : row) {
          if (x.is_number()) {
            out.push_back(x.as_number());
          } else if (x.is_error()) {
            return x.as_error();
          }
        }
      }
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<CellError> gather_all_numbers(std::span<const FormulaValue> args,
                                            std::vector<double>& out) {
  for (const FormulaValue& v : args) {
    if (auto e = gather_numbers(v, out)) return e;
  }
  return std::nullopt;
}

Read<std::vector<double>> gather_numbers_exact(const FormulaValue& v) {
  std::vector<double> out;
  if (!v.is_array()) {
    if (v.is_empty()) return fail(CellError::Value);
    auto n = number_argument(v);
    if (!n) return fail(n.error());
    out.push_back(*n);
    return out;
  }
  for (const auto& row : v.as_array().data) {
    for (const auto& x : row) {
      if (x.is_number()) {
        out.push_back(x.as_number());
      } else {
        return fail(x.is_error() ? x.as_error() : CellError::Value);
      }
    }
  }
  return out;
}

}  // namespace tabvell::formula::functions
