// Folding any number of values into one number: SUM, AVERAGE, MIN, MAX,
// PRODUCT, COUNT, SUMSQ, PERCENTOF, the paired sums, SERIESSUM and
// SUMPRODUCT.
#include <cmath>

#include "formula/functions/args.h"
#include "formula/functions/routines.h"

namespace tabvell::formula::functions {
namespace {

// The gathered numbers of every argument, or the first error met.
Read<std::vector<double>> numbers_of(std::span<const FormulaValue> args) {
  // The vector is filled in place, and the returned optional holds only an error, so a failure
  // part way drops whatever was gathered.
  std::vector<double> xs;
  if (auto e = gather_all_numbers(args, xs)) return fail(*e);
  return xs;
}

FunctionResult sum_fn(std::span<FormulaValue> args, const EvalContext&) {
  double s = 0;
  if (auto e = for_each_number(args, [&](double x) { s += x; })) return error_value(*e);
  return finite(s);
}

// Sum and count grow together, so a value that for_each_number does not pass on affects neither:
// 2, 4 and 9 give 15 / 3 = 5. With no numbers at all the answer is #DIV/0!, decided before the
// division.
FunctionResult average_fn(std::span<FormulaValue> args, const EvalContext&) {
  double s = 0, n = 0;
  if (auto e = for_each_number(args, [&](double x) { s += x, n += 1; })) return error_value(*e);
  if (n == 0) return error_value(CellError::Div0);
  return finite(s / n);
}

// MIN and MAX share this body, with kMax picking the comparison at compile time. A leading NaN is
// stored but gives way to the next value, so NaN, 3, 1 under MIN goes NaN, 3, 1.
template <bool kMax>
FunctionResult extreme_fn(std::span<FormulaValue> args, const EvalContext&) {
  std::optional<double> best;
  auto see = [&](double x) {
    // A NaN never replaces a number: both comparisons are false for it.
    if (!best || std::isnan(*best) || (kMax ? x > *best : x < *best)) best = x;
  };
  if (auto e = for_each_number(args, see)) return error_value(*e);
  // With no numbers seen, best is still unset and the result is 0.
  return finite(best.value_or(0.0));
}

FunctionResult product_fn(std::span<FormulaValue> args, const EvalContext&) {
  double p = 1;
  // Tells "no numbers" apart from a true product of 1; without it an empty input would give 1
  // instead of 0.
  bool any = false;
  if (auto e = for_each_number(args, [&](double x) { p *= x, any = true; })) return error_value(*e);
  return finite(any ? p : 0.0);
}

FunctionResult sumsq_fn(std::span<FormulaValue> args, const EvalContext&) {
  double s = 0;
  if (auto e = for_each_number(args, [&](double x) { s += x * x; })) return error_value(*e);
  return finite(s);
}

// Arguments and array elements follow different rules: a direct boolean counts, and so does direct
// text that text_to_number accepts, but inside an array only real numbers do. Errors are skipped
// rather than returned, unlike in the sums.
FunctionResult count_fn(std::span<FormulaValue> args, const EvalContext&) {
  double n = 0;
  for (const FormulaValue& v : args) {
    switch (v.kind()) {
      case FormulaValue::Kind::Number:
      case FormulaValue::Kind::Boolean: n += 1; break;
      case FormulaValue::Kind::String: n += text_to_number(v.as_string()) ? 1 : 0; break;
      case FormulaValue::Kind::Array:
        for (const auto& row : v.as_array().data) {
          for (const auto& x : row) n += x.is_number() ? 1 : 0;
        }
        break;
      default: break;
    }
  }
  return FormulaValue::number(n);
}

// The result is a fraction, not scaled by 100: a part of 1, 2 against a whole of 1, 2, 3, 6 gives
// 3 / 12 = 0.25. An error in the part is reported before one in the whole.
FunctionResult percentof_fn(std::span<FormulaValue> args, const EvalContext&) {
  TABVELL_FN_READ(part, numbers_of(args.subspan(0, 1)));
  TABVELL_FN_READ(whole, numbers_of(args.subspan(1, 1)));
  double a = 0, b = 0;
  for (double x : part) a += x;
  for (double x : whole) b += x;
  if (whole.empty() || b == 0) return error_value(CellError::Div0);
  return finite(a / b);
}

enum class PairSum { kX2MinusY2, kX2PlusY2, kXMinusYSquared };

// Values pair up by position, so unequal counts give #VALUE!. For xs 3, 1 and ys 2, 1 the three
// variants give 5, 15 and 1.
template <PairSum K>
FunctionResult pair_sum(std::span<FormulaValue> args, const EvalContext&) {
  TABVELL_FN_READ(xs, gather_numbers_exact(args[0]));
  TABVELL_FN_READ(ys, gather_numbers_exact(args[1]));
  if (xs.size() != ys.size()) return error_value(CellError::Value);
  double s = 0;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const double x = xs[i], y = ys[i];
    if (K == PairSum::kX2MinusY2) s += x * x - y * y;
    if (K == PairSum::kX2PlusY2) s += x * x + y * y;
    if (K == PairSum::kXMinusYSquared) s += (x - y) * (x - y);
  }
  return finite(s);
}

FunctionResult seriessum_fn(std::span<FormulaValue> args, const EvalContext&) {
  TABVELL_FN_READ(x, number_argument(args[0]));
  TABVELL_FN_READ(n, integer_argument(args[1]));
  TABVELL_FN_READ(m, integer_argument(args[2]));
  TABVELL_FN_READ(coefficients, gather_numbers_exact(args[3]));
  double s = 0;
  for (std::size_t i = 0; i < coefficients.size(); ++i) {
    // Computed in double so that a large start or step cannot overflow an integer. With x = 2, n =
    // 1, m = 2 and coefficients 3, 1 the sum is 3 * 2^1 + 1 * 2^3 = 14.
    const double exponent = double(n) + double(i) * double(m);
    s += coefficients[i] * std::pow(x, exponent);
  }
  return finite(s);
}

// SUMPRODUCT: every argument has the first one's shape; the products of the
// positions are summed. An error inside any array is the result: the first
// in argument order, row by row (dropping the position instead would hide
// a broken input behind a plausible total).
FunctionResult sumproduct_fn(std::span<FormulaValue> args, const EvalContext&) {
  std::size_t rows = 0, cols = 0;
  // This pass settles every shape before any element is read, so a mismatch wins over an error
  // inside an array.
  for (std::size_t a = 0; a < args.size(); ++a) {
    const FormulaValue& v = args[a];
    if (v.is_error()) return v;
    if (v.is_string()) return error_value(CellError::Value);
    // A single value counts as 1 by 1 and is not stretched to fit a larger array.
    std::size_t r = 1, c = 1;
    if (v.is_array()) {
      const auto& data = v.as_array().data;
      if (data.empty() || data[0].empty()) return error_value(CellError::Value);
      r = data.size();
      c = data[0].size();
      // Ragged rows are refused because element() indexes every row up to cols without a bounds
      // check.
      for (const auto& row : data) {
        if (row.size() != c) return error_value(CellError::Value);
      }
    }
    if (a == 0) {
      rows = r;
      cols = c;
    } else if (r != rows || c != cols) {
      return error_value(CellError::Value);
    }
  }
  // Must run before the summing, since element() would turn an error into 0.
  for (const FormulaValue& v : args) {
    if (!v.is_array()) continue;
    for (const auto& row : v.as_array().data) {
      for (const auto& x : row) {
        if (x.is_error()) return x;
      }
    }
  }
  // Booleans become 1 or 0 and other non-numbers 0, so 1, 2 against 3, "a" totals 1 * 3 + 2 * 0 =
  // 3.
  auto element = [](const FormulaValue& v, std::size_t i, std::size_t k) {
    const FormulaValue& x = v.is_array() ? v.as_array().data[i][k] : v;
    if (x.is_number()) return x.as_number();
    if (x.is_boolean()) return x.as_boolean() ? 1.0 : 0.0;
    return 0.0;
  };
  double total = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t k = 0; k < cols; ++k) {
      double p = 1;
      for (const FormulaValue& v : args) p *= element(v, i, k);
      total += p;
    }
  }
  return finite(total);
}

constexpr RoutineEntry kTable[] = {
    {"SUM", sum_fn},
    {"AVERAGE", average_fn},
    {"MIN", extreme_fn<false>},
    {"MAX", extreme_fn<true>},
    {"PRODUCT", product_fn},
    {"COUNT", count_fn},
    {"SUMSQ", sumsq_fn},
    {"PERCENTOF", percentof_fn},
    {"SUMX2MY2", pair_sum<PairSum::kX2MinusY2>},
    {"SUMX2PY2", pair_sum<PairSum::kX2PlusY2>},
    {"SUMXMY2", pair_sum<PairSum::kXMinusYSquared>},
    {"SERIESSUM", seriessum_fn},
    {"SUMPRODUCT", sumproduct_fn},
};

}  // namespace

// The span stays valid after the return because kTable has static storage.
std::span<const RoutineEntry> aggregation_routines() { return kTable; }

}  // namespace tabvell::formula::functions
