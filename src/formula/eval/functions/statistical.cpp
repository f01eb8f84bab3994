// The descriptive statistics, order statistics, A-variants, paired samples
// and regression functions: each routine collects its arguments by the rule
// its kernel names (statistics.h, regression.h; the collections live in
// args.h) and calls the kernel. Scalar parameters whose failure ranks after
// the data's are read here, in the kernel's order, by the number-parameter
// rule.
#include <cmath>

#include "formula/eval/functions/args.h"
#include "formula/kernels/regression.h"
#include "formula/kernels/statistics.h"

namespace tabvell::formula::functions {
namespace {

FormulaValue column(const StatColumn& r) {
  if (!r) return error_value(r.error());
  ArrayBuilder out(r->size(), 1);
  for (std::size_t i = 0; i < r->size(); ++i) out.at(i, 0) = number_result((*r)[i]);
  return std::move(out).build();
}

// An array result; a statistic that does not exist (NaN) is #NUM!.
FormulaValue grid(const GridResult& r) {
  if (!r) return error_value(r.error());
  ArrayBuilder out(r->rows, r->cols);
  for (std::size_t i = 0; i < r->rows; ++i) {
    for (std::size_t k = 0; k < r->cols; ++k) out.at(i, k) = number_result(r->values[i * r->cols + k]);
  }
  return std::move(out).build();
}

using Collector = std::optional<CellError> (*)(const RangeArg&, std::vector<double>&);

// Every position a number, empty cells 0 (the y values of a fit).
std::optional<CellError> gather_strict(const RangeArg& r, std::vector<double>& out) {
  return gather_list_values(r, out, kCashFlowList);
}

// Arguments first..last (exclusive) collected into one list; the first
// error ends the collection.
Read<std::vector<double>> collect(const Args& a, Collector rule, std::size_t first = 0,
                                  std::size_t last = SIZE_MAX) {
  std::vector<double> xs;
  for (std::size_t i = first; i < std::min(last, a.size()); ++i) {
    // An argument written as nothing is the number 0: MEDIAN(1,) is 0.5.
    if (a.omitted(i)) {
      xs.push_back(0.0);
      continue;
    }
    if (auto e = rule(a.range(i), xs)) return fail(*e);
  }
  return xs;
}

// A scalar parameter read by the number-parameter rule, its failure kept.
StatReading reading(const Args& a, std::size_t i) { return number_argument(a, i); }
std::optional<StatReading> optional_reading(const Args& a, std::size_t i) {
  if (i >= a.size()) return std::nullopt;
  return reading(a, i);
}

// --- Over one list of numbers or a-values ------------------------------------------

using ListKernel = StatResult (*)(std::span<const double>);

template <ListKernel K>
FunctionResult over_numbers(Args& a) {
  TABVELL_FN_READ(xs, collect(a, gather_numbers));
  return kernel_result(K(xs));
}

template <ListKernel K>
FunctionResult over_a_values(Args& a) {
  TABVELL_FN_READ(xs, collect(a, gather_a_values));
  return kernel_result(K(xs));
}

// The modes take no text given directly, not even a number's
// (MODE(1,"1",2,3) is #VALUE!), though truth values count as elsewhere.
std::optional<CellError> gather_mode_numbers(const RangeArg& r, std::vector<double>& out) {
  if (r.is_single() && r.value().is_string()) return CellError::Value;
  return gather_numbers(r, out);
}

FunctionResult mode_sngl_fn(Args& a) {
  TABVELL_FN_READ(xs, collect(a, gather_mode_numbers));
  return kernel_result(mode_sngl(xs));
}

FunctionResult mode_mult_fn(Args& a) {
  TABVELL_FN_READ(xs, collect(a, gather_mode_numbers));
  return column(mode_mult(xs));
}

// --- Parameters beside the data ----------------------------------------------------

// The first argument's numbers as collected, or the error that ended them,
// for kernels that rank a parameter's check before the data's error.
struct Collected {
  Read<std::vector<double>> read;
  CollectedNumbers view() const {
    if (!read) return Unexpected<CellError>(read.error());
    return std::span<const double>(*read);
  }
};

FunctionResult trimmean_fn(Args& a) {
  const Collected data{collect(a, gather_numbers, 0, 1)};
  return kernel_result(trimmean(data.view(), a.number(1)));
}

template <bool kInclusive>
FunctionResult percentile_fn(Args& a) {
  TABVELL_FN_READ(xs, collect(a, gather_numbers, 0, 1));
  const StatReading k = reading(a, 1);
  return kernel_result(kInclusive ? percentile_inc(xs, k) : percentile_exc(xs, k));
}

template <bool kInclusive>
FunctionResult quartile_fn(Args& a) {
  const Collected data{collect(a, gather_numbers, 0, 1)};
  return kernel_result(kInclusive ? quartile_inc(data.view(), a.number(1)) : quartile_exc(data.view(), a.number(1)));
}

template <bool kInclusive>
FunctionResult percentrank_fn(Args& a) {
  TABVELL_FN_READ(xs, collect(a, gather_numbers, 0, 1));
  const StatReading x = reading(a, 1);
  const auto significance = optional_reading(a, 2);
  return kernel_result(kInclusive ? percentrank_inc(xs, x, significance) : percentrank_exc(xs, x, significance));
}

// LARGE and SMALL: k must be a Number (text and booleans are no count).
template <bool kLargest>
FunctionResult kth_fn(Args& a) {
  TABVELL_FN_READ(xs, collect(a, gather_numbers, 0, 1));
  const FormulaValue& k = a.value(1);
  if (k.is_error()) return k;
  if (!k.is_number()) return error_value(CellError::Value);
  return kernel_result(kLargest ? large(xs, k.as_number()) : small(xs, k.as_number()));
}

template <bool kAverage>
FunctionResult rank_fn(Args& a) {
  TABVELL_FN_READ(ref, collect(a, gather_numbers, 1, 2));
  const auto order = optional_reading(a, 2);
  return kernel_result(kAverage ? rank_avg(a.number(0), ref, order) : rank_eq(a.number(0), ref, order));
}

FunctionResult frequency_fn(Args& a) {
  TABVELL_FN_READ(data, collect(a, gather_numbers, 0, 1));
  TABVELL_FN_READ(bins, collect(a, gather_numbers, 1, 2));
  return column(frequency(data, bins));
}

FunctionResult prob_fn(Args& a) {
  std::optional<double> upper;
  if (a.size() > 3 && !a.value(3).is_empty()) {
    TABVELL_FN_READ(u, number_argument(a, 3));
    upper = u;
  }
  TABVELL_FN_READ(p, gather_number_pairs(a.range(0), a.range(1)));
  return kernel_result(prob(p.first, p.second, a.number(2), upper));
}

FunctionResult standardize_fn(Args& a) { return kernel_result(standardize(a.number(0), a.number(1), a.number(2))); }

// --- Paired samples ------------------------------------------------------------------

using PairKernel = StatResult (*)(std::span<const double>, std::span<const double>);

template <PairKernel K>
FunctionResult over_pairs(Args& a) {
  TABVELL_FN_READ(p, gather_number_pairs(a.range(0), a.range(1)));
  return kernel_result(K(p.first, p.second));
}

FunctionResult forecast_fn(Args& a) {
  TABVELL_FN_READ(p, gather_number_pairs(a.range(1), a.range(2)));
  return kernel_result(forecast_linear(a.number(0), p.first, p.second));
}

// COVAR's own pairing: a value beside an array stands for one number (an
// array for its first element); two arrays must agree in shape and pair
// position by position.
FunctionResult covar_fn(Args& a) {
  auto single = [](const RangeArg& r) {
    return r.is_single() || (r.is_reference() && r.areas().size() == 1 && r.areas()[0].single_cell());
  };
  const RangeArg &x = a.range(0), &y = a.range(1);
  if (single(x) || single(y)) {
    auto first_number = [&](const RangeArg& r) -> Read<double> {
      FormulaValue v = r.is_reference() ? r.at(0, 0) : r.value();
      while (v.is_array()) {
        const FormulaValue* head = v.as_array().at(0, 0);
        if (!head) return fail(CellError::Value);
        v = *head;
      }
      return number_argument(v, 0.0, date_1904(a));
    };
    TABVELL_FN_READ(x0, first_number(x));
    TABVELL_FN_READ(y0, first_number(y));
    return kernel_result(covar(std::vector<double>{x0}, std::vector<double>{y0}));
  }
  const FormulaValue xv = x.to_value(), yv = y.to_value();
  if (xv.is_error()) return xv;
  if (yv.is_error()) return yv;
  const FormulaArray &xa = xv.as_array(), &ya = yv.as_array();
  if (xa.rows() != ya.rows()) return error_value(CellError::Value);
  if (xa.rows() == 0) return error_value(CellError::Div0);
  if (xa.cols() != ya.cols()) return error_value(CellError::Value);
  std::vector<double> xs, ys;
  for (std::size_t i = 0; i < xa.size(); ++i) {
    const FormulaValue &p = xa.values()[i], &q = ya.values()[i];
    if (p.is_error()) return p;
    if (p.is_number() && q.is_number()) {
      xs.push_back(p.as_number());
      ys.push_back(q.as_number());
    } else if (q.is_error()) {
      return q;
    }
  }
  return kernel_result(covar(xs, ys));
}

// --- LINEST, LOGEST, TREND and GROWTH -----------------------------------------------

// A const or stats flag: absent or empty gives the default; numbers (not 0
// is TRUE), booleans and the texts TRUE and FALSE in any case; other text
// #VALUE!; an error value its error.
FlagReading flag(const Args& a, std::size_t i, bool fallback) {
  if (i >= a.size()) return fallback;
  const FormulaValue& v = a.value(i);
  if (v.is_empty()) return fallback;
  if (v.is_error()) return fail(v.as_error());
  if (auto b = value_to_bool(v)) return *b;
  return fail(CellError::Value);
}

// An x argument: absent when left off or written as nothing.
std::optional<MatrixReading> x_table(const Args& a, std::size_t i, std::vector<NumberTable>& keep) {
  if (a.omitted(i)) return std::nullopt;
  auto t = read_number_table(a.range(i));
  if (!t) return MatrixReading(fail(t.error()));
  keep.push_back(std::move(*t));
  const NumberTable& held = keep.back();
  return MatrixReading(NumberMatrix{held.values, held.rows, held.cols});
}

template <bool kLogarithmic>
FunctionResult linest_fn(Args& a) {
  TABVELL_FN_READ(constant, flag(a, 2, true));
  TABVELL_FN_READ(stats, flag(a, 3, false));
  TABVELL_FN_READ(ys, collect(a, gather_strict, 0, 1));
  std::vector<NumberTable> keep;
  keep.reserve(1);
  const auto known_x = x_table(a, 1, keep);
  return grid(kLogarithmic ? logest(ys, known_x, constant, stats) : linest(ys, known_x, constant, stats));
}

template <bool kExponential>
FunctionResult prediction_fn(Args& a) {
  TABVELL_FN_READ(ys, collect(a, gather_strict, 0, 1));
  std::vector<NumberTable> keep;
  keep.reserve(2);
  const auto known_x = x_table(a, 1, keep);
  const auto new_x = x_table(a, 2, keep);
  const FlagReading constant = flag(a, 3, true);
  const std::size_t y_cols = static_cast<std::size_t>(a.range(0).cols());
  return grid(kExponential ? growth(ys, known_x, new_x, constant, y_cols)
                           : trend(ys, known_x, new_x, constant, y_cols));
}

constexpr FunctionEntry kStatisticalTable[] = {
#include "formula/catalogue/functions/statistical.def"
};

}  // namespace

std::span<const FunctionEntry> statistical_functions() { return kStatisticalTable; }

}  // namespace tabvell::formula::functions
