#include "formula/functions/args.h"

#include <cmath>

#include "formula/eval_context.h"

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
  if (error) return fail(*error);
  // An empty position was passed over by the visit, and is no number.
  if (seen != r.size()) return fail(CellError::Value);
  return out;
}

namespace {

// Nested arrays are walked only this deep; deeper ones are no list.
constexpr int kMaxListDepth = 16;

// Appends one value of an array by the list rules; the error that ends the
// walk otherwise.
std::optional<CellError> list_element(const FormulaValue& v, std::vector<double>& out, ListRules rules, int depth) {
  switch (v.kind()) {
    case FormulaValue::Kind::Number: out.push_back(v.as_number()); return std::nullopt;
    case FormulaValue::Kind::Boolean: out.push_back(v.as_boolean() ? 1.0 : 0.0); return std::nullopt;
    case FormulaValue::Kind::Error: return v.as_error();
    case FormulaValue::Kind::Empty:
      if (rules.empty_is_zero) out.push_back(0.0);
      return std::nullopt;
    case FormulaValue::Kind::String:
      if (auto n = text_to_number(v.as_string())) {
        out.push_back(*n);
        return std::nullopt;
      }
      return CellError::Value;
    case FormulaValue::Kind::Array:
      if (!rules.nested_walked || depth >= kMaxListDepth) return CellError::Value;
      if (out.size() + v.as_array().size() > kMaxArrayCells) return CellError::Num;
      for (const FormulaValue& x : v.as_array().values()) {
        if (auto e = list_element(x, out, rules, depth + 1)) return e;
      }
      return std::nullopt;
  }
  return CellError::Value;
}

}  // namespace

std::optional<CellError> gather_list_values(const RangeArg& r, std::vector<double>& out, ListRules rules) {
  // A reference to one cell reads as that cell's value, as written in the
  // formula it would be.
  const bool one_cell = r.is_reference() && r.areas().size() == 1 && r.areas()[0].rows() == 1 &&
                        r.areas()[0].cols() == 1;
  if (r.is_single() || one_cell) {
    const FormulaValue v = one_cell ? r.at(0, 0) : r.value();
    if (v.is_empty()) {
      out.push_back(0.0);
      return std::nullopt;
    }
    auto n = number_argument(v);
    if (!n) return n.error();
    out.push_back(*n);
    return std::nullopt;
  }
  if (!r.is_reference()) {
    const FormulaArray& a = r.value().as_array();
    if (out.size() + a.size() > kMaxArrayCells) return CellError::Num;
    for (const FormulaValue& x : a.values()) {
      if (auto e = list_element(x, out, rules, 0)) return e;
    }
    return std::nullopt;
  }
  // A reference: only the stored cells are visited; with empty cells
  // counting, every position of each area's used part is laid out as 0
  // first and the visit fills in the values.
  std::vector<std::uint64_t> base, height, width;
  if (rules.empty_is_zero) {
    std::uint64_t total = out.size();
    for (std::size_t i = 0; i < r.areas().size(); ++i) {
      const auto u = r.used_area(i);
      const std::uint64_t rows = u ? u->rows() : 0, cols = u ? u->cols() : 0;
      base.push_back(total);
      height.push_back(rows);
      width.push_back(cols);
      if (rows * cols > kMaxArrayCells || total + rows * cols > kMaxArrayCells) return CellError::Num;
      total += rows * cols;
    }
    out.resize(total, 0.0);
  }
  std::optional<CellError> error;
  auto visit = [&](const Element& e) {
    double x = 0;
    switch (e.kind) {
      case FormulaValue::Kind::Number: x = e.number; break;
      case FormulaValue::Kind::Boolean: x = e.boolean ? 1.0 : 0.0; break;
      case FormulaValue::Kind::Error: error = e.error; return false;
      case FormulaValue::Kind::String:
        if (auto n = text_to_number(e.text)) {
          x = *n;
          break;
        }
        error = CellError::Value;
        return false;
      default: error = CellError::Value; return false;
    }
    if (!rules.empty_is_zero) {
      if (out.size() >= kMaxArrayCells) {
        error = CellError::Num;
        return false;
      }
      out.push_back(x);
      return true;
    }
    // Past the used part nothing is stored; the test only keeps the
    // positions of one area apart from the next.
    if (e.row >= height[e.area] || e.col >= width[e.area]) return true;
    out[base[e.area] + std::uint64_t{e.row} * width[e.area] + e.col] = x;
    return true;
  };
  r.for_each(visit);
  return error;
}

}  // namespace tabvell::formula::functions
