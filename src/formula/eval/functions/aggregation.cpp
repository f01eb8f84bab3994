// Folding any number of values into one number: SUM, AVERAGE, MIN, MAX,
// PRODUCT, COUNT, SUMSQ, PERCENTOF, the paired sums, SERIESSUM and
// SUMPRODUCT.
#include <cmath>

#include "core/address.h"
#include "core/workbook.h"
#include "formula/eval/eval_context.h"
#include "formula/eval/functions/args.h"
#include "formula/eval/functions/numbers_as_text.h"

namespace tabvell::formula::functions {
namespace {

// A column of running totals (=SUM(C$1:C1) filled down) would read each
// cell once per total; one range of a single column at least this long is
// answered from the running sums of the calculation's cache instead, which
// hold exactly what the walk below adds up.
constexpr std::uint64_t kRunningSumMinCells = 64;

std::optional<RunningSums::Span> running_span(const Args& a) {
  if (a.size() != 1 || !a.ctx().eval_cache || !a.ctx().workbook) return std::nullopt;
  const RangeArg& r = a.range(0);
  if (r.areas().size() != 1) return std::nullopt;
  const core::SheetRange& area = r.areas()[0];
  const core::CellRange& c = area.range;
  if (c.start.col != c.end.col || c.end.row < c.start.row) return std::nullopt;
  if (area.rows() < kRunningSumMinCells) return std::nullopt;
  // A whole column is read as its used part; its sums are no help.
  if (c.start.row == 0 && c.end.row == core::kMaxRow) return std::nullopt;
  const core::Worksheet* ws = a.ctx().workbook->worksheet(area.sheet);
  if (!ws) return std::nullopt;
  note_read(a.ctx(), area);
  return a.ctx().eval_cache->running_sums->span(*ws, area.sheet, c.start.col, c.start.row, c.end.row);
}

FunctionResult sum_fn(Args& a) {
  if (const auto span = running_span(a)) {
    if (span->error) return error_value(*span->error);
    return finite(span->sum);
  }
  double s = 0;
  if (auto e = for_each_number(a, 0, [&](double x) { s += x; })) return error_value(*e);
  return finite(s);
}

FunctionResult average_fn(Args& a) {
  if (const auto span = running_span(a)) {
    if (span->error) return error_value(*span->error);
    if (span->count == 0) return error_value(CellError::Div0);
    return finite(span->sum / span->count);
  }
  double s = 0, n = 0;
  if (auto e = for_each_number(a, 0, [&](double x) { s += x, n += 1; })) return error_value(*e);
  if (n == 0) return error_value(CellError::Div0);
  return finite(s / n);
}

template <bool kMax>
FunctionResult extreme_fn(Args& a) {
  std::optional<double> best;
  auto see = [&](double x) {
    // A NaN never replaces a number: both comparisons are false for it.
    if (!best || std::isnan(*best) || (kMax ? x > *best : x < *best)) best = x;
  };
  if (auto e = for_each_number(a, 0, see)) return error_value(*e);
  return finite(best.value_or(0.0));
}

FunctionResult product_fn(Args& a) {
  double p = 1;
  bool any = false;
  if (auto e = for_each_number(a, 0, [&](double x) { p *= x, any = true; })) return error_value(*e);
  return finite(any ? p : 0.0);
}

FunctionResult sumsq_fn(Args& a) {
  double s = 0;
  if (auto e = for_each_number(a, 0, [&](double x) { s += x * x; })) return error_value(*e);
  return finite(s);
}

FunctionResult count_fn(Args& a) {
  // COUNT passes over errors inside a range, so the running sums answer
  // only a range without one.
  if (const auto span = running_span(a); span && !span->error) return FormulaValue::number(span->count);
  double n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const RangeArg& r = a.range(i);
    if (r.is_single()) {
      const FormulaValue& v = r.value();
      // An argument written as nothing is the number 0: COUNT(1,) is 2.
      const bool counted = v.is_number() || v.is_boolean() || a.omitted(i) ||
                           (v.is_string() && text_to_number_like_value(v.as_string(), r.date_1904()));
      if (counted) n += 1;
      continue;
    }
    auto visit = [&](const Element& e) {
      n += e.is_number() ? 1 : 0;
      return true;
    };
    r.for_each(visit);
  }
  return FormulaValue::number(n);
}

FunctionResult percentof_fn(Args& a) {
  std::vector<double> part, whole;
  if (auto e = gather_numbers(a.range(0), part)) return error_value(*e);
  if (auto e = gather_numbers(a.range(1), whole)) return error_value(*e);
  double p = 0, w = 0;
  for (double x : part) p += x;
  for (double x : whole) w += x;
  if (whole.empty() || w == 0) return error_value(CellError::Div0);
  return finite(p / w);
}

enum class PairSum { kX2MinusY2, kX2PlusY2, kXMinusYSquared };

// The paired sums take the positions where both arrays hold numbers;
// arrays of different sizes give #N/A, an error value in either is the
// result.
template <PairSum K>
FunctionResult pair_sum(Args& a) {
  TABVELL_FN_READ(pairs, gather_number_pairs(a.range(0), a.range(1)));
  // With no position holding two numbers there is nothing to sum over.
  if (pairs.first.empty()) return error_value(CellError::Div0);
  double s = 0;
  for (std::size_t i = 0; i < pairs.first.size(); ++i) {
    const double x = pairs.first[i], y = pairs.second[i];
    if (K == PairSum::kX2MinusY2) s += x * x - y * y;
    if (K == PairSum::kX2PlusY2) s += x * x + y * y;
    if (K == PairSum::kXMinusYSquared) s += (x - y) * (x - y);
  }
  return finite(s);
}

// SERIESSUM's powers are used as given: n = 0.5 is a square root.
FunctionResult seriessum_fn(Args& a) {
  const double x = a.number(0), n = a.number(1), m = a.number(2);
  TABVELL_FN_READ(coefficients, gather_numbers_exact(a.range(3)));
  double s = 0;
  for (std::size_t i = 0; i < coefficients.size(); ++i) {
    const double exponent = n + double(i) * m;
    s += coefficients[i] * std::pow(x, exponent);
  }
  return finite(s);
}

// The shape of a SUMPRODUCT argument: a rectangle of at least one cell, or
// none (#VALUE!) for several areas or an empty array.
std::optional<std::pair<std::uint64_t, std::uint64_t>> sumproduct_shape(const RangeArg& r) {
  if (r.areas().size() > 1) return std::nullopt;
  if (r.is_single()) return std::pair<std::uint64_t, std::uint64_t>{1, 1};
  const std::uint64_t rows = r.rows(), cols = r.cols();
  if (rows == 0 || cols == 0) return std::nullopt;
  return std::pair{rows, cols};
}

// SUMPRODUCT: every argument has the first one's shape; the products of the
// positions are summed, a position holding no number (a boolean or a text
// included) counting as 0. An error inside any array is the result: the
// first in argument order, row by row (dropping the position instead would
// hide a broken input behind a plausible total).
FunctionResult sumproduct_fn(Args& a) {
  std::uint64_t rows = 0, cols = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const RangeArg& r = a.range(i);
    if (r.is_single()) {
      if (r.value().is_error()) return r.value();
      if (r.value().is_string()) return error_value(CellError::Value);
    }
    const auto shape = sumproduct_shape(r);
    if (!shape) return error_value(CellError::Value);
    if (i == 0) {
      rows = shape->first;
      cols = shape->second;
    } else if (shape->first != rows || shape->second != cols) {
      return error_value(CellError::Value);
    }
  }
  const std::uint64_t cells = rows * cols;
  // Small shapes (the usual windows) need no allocation.
  constexpr std::uint64_t kInline = 256;
  double inline_products[kInline], inline_values[kInline];
  std::vector<double> heap;
  double* products = inline_products;
  double* values = inline_values;
  if (cells > kInline) {
    heap.resize(2 * cells);
    products = heap.data();
    values = heap.data() + cells;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    const RangeArg& r = a.range(i);
    if (auto e = r.dense_numbers(i == 0 ? products : values, false)) return error_value(*e);
    if (i == 0) continue;
    for (std::uint64_t k = 0; k < cells; ++k) products[k] *= values[k];
  }
  double total = 0;
  for (std::uint64_t k = 0; k < cells; ++k) total += products[k];
  return finite(total);
}

constexpr FunctionEntry kAggregationTable[] = {
#include "formula/catalogue/functions/aggregation.def"
};

}  // namespace

std::span<const FunctionEntry> aggregation_functions() { return kAggregationTable; }

}  // namespace tabvell::formula::functions
