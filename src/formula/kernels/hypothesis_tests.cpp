/*
 * Turns samples or tables of counts into the p-values of t, F, chi-square and z tests. The t entry
 * points pick a helper by test type, get back a statistic with its degrees of freedom or a failure
 * kind, and pass the statistic to one shared p-value step. The other tests compute their statistic
 * in place and hand it to a tail function. Two families sit side by side, and they differ in which
 * error wins and in how degenerate data is reported, so their checks can't be merged or reordered
 * freely. No state is kept between calls.
 */
#include "formula/kernels/hypothesis_tests.h"

#include <cmath>
#include <cstdint>

#include "formula/kernels/dist_continuous.h"
#include "formula/kernels/special_functions.h"

namespace tabvell::formula::functions {
namespace {

// There is no guard for an empty span, which would give 0/0, so callers check the size first.
double mean_of(std::span<const double> x) {
  double sum = 0.0;
  for (double v : x) sum += v;
  return sum / static_cast<double>(x.size());
}

// The two-pass sample variance SS / (n - 1); n >= 2.
double sample_variance(std::span<const double> x) {
  const double m = mean_of(x);
  double ss = 0.0;
  for (double v : x) ss += (v - m) * (v - m);
  return ss / static_cast<double>(x.size() - 1);
}

// Nearest integer of v when v lies within 1e-10 of it, else none.
std::optional<double> whole_within(double v) {
  if (!near_whole(v, 1e-10)) return std::nullopt;
  return std::round(v);
}

// The test statistic and degrees of freedom of the three t-tests; the error
// of degenerate data is the caller's.
struct TStatistic {
  double t;
  double df;
};

// The kinds stay apart because callers map them differently: t_test turns any of them into #NUM!,
// while ttest gives #NUM!, #N/A and #DIV/0! respectively.
enum class TFailure { kTooFew, kUnpaired, kDegenerate };

Result<TStatistic, TFailure> paired_t(std::span<const double> x1, std::span<const double> x2) {
  // Samples of different counts have no pairs to test: #N/A, as documented.
  if (x1.size() != x2.size()) return Err(TFailure::kUnpaired);
  if (x1.size() < 2) return Err(TFailure::kTooFew);
  // The test reduces to one sample of differences: {3, 5, 10} against {1, 2, 6} gives {2, 3, 4},
  // with mean 3 and variance 1, so t = 3 / (1 / sqrt(3)), about 5.196, with 2 degrees of freedom.
  std::vector<double> d(x1.size());
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = x1[i] - x2[i];
  const double vd = sample_variance(d);
  // A constant difference between the pairs leaves no spread to divide by. The negated comparison
  // also catches NaN.
  if (!(vd > 0)) return Err(TFailure::kDegenerate);
  const double n = static_cast<double>(d.size());
  return TStatistic{mean_of(d) / (std::sqrt(vd) / std::sqrt(n)), n - 1.0};
}

Result<TStatistic, TFailure> pooled_t(std::span<const double> x1, std::span<const double> x2) {
  if (x1.size() < 2 || x2.size() < 2) return Err(TFailure::kTooFew);
  const double n1 = static_cast<double>(x1.size()), n2 = static_cast<double>(x2.size());
  // Each variance is weighted by its own degrees of freedom: samples of 3 and 5 values weigh 2 and
  // 4, over a total of 6.
  const double s2 = ((n1 - 1.0) * sample_variance(x1) + (n2 - 1.0) * sample_variance(x2)) /
                    (n1 + n2 - 2.0);
  if (!(s2 > 0)) return Err(TFailure::kDegenerate);
  return TStatistic{(mean_of(x1) - mean_of(x2)) / std::sqrt((1.0 / n1 + 1.0 / n2) * s2),
                    n1 + n2 - 2.0};
}

// Welch's test; `modern` also refuses a zero second-moment term q.
Result<TStatistic, TFailure> welch_t(std::span<const double> x1, std::span<const double> x2,
                                     bool modern) {
  if (x1.size() < 2 || x2.size() < 2) return Err(TFailure::kTooFew);
  const double n1 = static_cast<double>(x1.size()), n2 = static_cast<double>(x2.size());
  const double v1 = sample_variance(x1), v2 = sample_variance(x2);
  const double w = v1 / n1 + v2 / n2;
  if (!(w > 0)) return Err(TFailure::kDegenerate);
  // This is the denominator of the Welch-Satterthwaite degrees of freedom, w * w / q, which are
  // generally not a whole number.
  const double q = (v1 / n1) * (v1 / n1) / (n1 - 1.0) + (v2 / n2) * (v2 / n2) / (n2 - 1.0);
  if (modern && !(q > 0)) return Err(TFailure::kDegenerate);
  return TStatistic{(mean_of(x1) - mean_of(x2)) / std::sqrt(w), w * w / q};
}

// The t-test p-value: the upper tail at |t|, doubled for two tails, held to
// [0, 1].
NumberResult t_p_value(const TStatistic& s, int tails) {
  const double p = t_tails(std::fabs(s.t), s.df).upper;
  return finite_or_num(std::fmin(tails == 2 ? 2.0 * p : p, 1.0));
}

}  // namespace

NumberResult t_test(std::span<const double> x1, std::span<const double> x2, double tails,
                    double type) {
  // A tails value of 2.00000000001 counts as 2, while 1.5 yields nothing and ends in #NUM!.
  const auto t = whole_within(tails), y = whole_within(type);
  if (!t || (*t != 1 && *t != 2) || !y || (*y != 1 && *y != 2 && *y != 3)) return num_error();
  // Tested ahead of the size check, so a paired test of one value against two gives #N/A, where
  // the other types give #NUM!.
  if (*y == 1 && x1.size() != x2.size()) return Err(CellError::Na);
  if (x1.size() < 2 || x2.size() < 2) return num_error();
  Result<TStatistic, TFailure> s = *y == 1 ? paired_t(x1, x2)
                                   : *y == 2 ? pooled_t(x1, x2)
                                             : welch_t(x1, x2, true);
  if (!s) return num_error();
  return t_p_value(*s, static_cast<int>(*t));
}

NumberResult f_test(std::span<const double> x1, std::span<const double> x2) {
  // A sample of fewer than two values, or without spread, has a variance of
  // 0 (or none) to divide by, as documented.
  if (x1.size() < 2 || x2.size() < 2) return div0_error();
  const double v1 = sample_variance(x1), v2 = sample_variance(x2);
  if (!(v1 > 0) || !(v2 > 0)) return div0_error();
  const double n1 = static_cast<double>(x1.size()), n2 = static_cast<double>(x2.size());
  // The larger variance on top.
  const bool first_on_top = v1 >= v2;
  const double f = first_on_top ? v1 / v2 : v2 / v1;
  const double d1 = first_on_top ? n1 - 1.0 : n2 - 1.0;
  const double d2 = first_on_top ? n2 - 1.0 : n1 - 1.0;
  const double p = f_tails(f, d1, d2).upper;
  // Near f = 1 the upper tail can exceed one half when the degrees of freedom differ, so the
  // doubled value is capped at 1.
  return finite_or_num(std::fmin(2.0 * p, 1.0));
}

NumberResult chisq_test(const NumberMatrix& actual, const NumberMatrix& expected) {
  if (actual.rows != expected.rows || actual.cols != expected.cols) return num_error();
  double chi2 = 0.0;
  for (std::size_t i = 0; i < actual.values.size() && i < expected.values.size(); ++i) {
    const double e = expected.values[i];
    if (!(e > 0)) return num_error();
    const double d = actual.values[i] - e;
    chi2 += d * d / e;
  }
  const double r = static_cast<double>(actual.rows), c = static_cast<double>(actual.cols);
  // A 2x3 table has 1 * 2 = 2 degrees of freedom and a 1x4 row has 3. A single cell has 0 and is
  // refused below.
  const double df = (r > 1 && c > 1) ? (r - 1.0) * (c - 1.0) : r * c - 1.0;
  if (!(df > 0)) return num_error();
  // The upper tail of chi-square is the regularized upper incomplete gamma function at half the
  // degrees of freedom and half the statistic.
  return finite_or_num(gamma_q(df / 2.0, chi2 / 2.0));
}

NumberResult ttest(double tails, double type, const NumbersOrError& x1, const NumbersOrError& x2) {
  const double t = compat_count(tails);
  if (t != 1 && t != 2) return num_error();
  if (!x1) return Err(x1.error());
  if (!x2) return Err(x2.error());
  // Type is judged only after the sample errors, so an error inside a sample wins over a bad type,
  // whereas bad tails win over both.
  const double kind = compat_count(type);
  Result<TStatistic, TFailure> s = Err(TFailure::kTooFew);
  if (kind == 1) s = paired_t(*x1, *x2);
  else if (kind == 2) s = pooled_t(*x1, *x2);
  else if (kind == 3) s = welch_t(*x1, *x2, false);
  else return num_error();
  if (!s) {
    if (s.error() == TFailure::kUnpaired) return Err(CellError::Na);
    return s.error() == TFailure::kTooFew ? num_error() : div0_error();
  }
  return t_p_value(*s, static_cast<int>(t));
}

NumberResult ftest(std::span<const double> x1, std::span<const double> x2) {
  if (x1.size() < 2 || x2.size() < 2) return div0_error();
  const double v1 = sample_variance(x1), v2 = sample_variance(x2);
  if (v1 == 0 || v2 == 0) return div0_error();
  // The first sample's variance on top, whichever is larger; both tails of
  // F come out directly and the smaller one is doubled.
  const double f = v1 / v2;
  const double n1 = static_cast<double>(x1.size()), n2 = static_cast<double>(x2.size());
  // Both variances are non-zero here, yet a tiny v1 over a huge v2 can underflow to 0. The tails
  // are then set directly, and the p-value is 0.
  const Tails tails = f > 0 ? f_tails(f, n1 - 1.0, n2 - 1.0) : Tails{0.0, 1.0};
  return finite_or_num(std::fmin(2.0 * std::fmin(tails.lower, tails.upper), 1.0));
}

NumberResult chitest(std::span<const std::vector<ReadNumber>> actual,
                     std::span<const std::vector<ReadNumber>> expected) {
  if (actual.empty() || actual.size() != expected.size() || actual[0].empty()) {
    return value_error();
  }
  const std::size_t c = actual[0].size();
  double chi2 = 0.0;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    // Shape is checked row by row as the scan advances, so an error element in the first row is
    // returned before a ragged second row is noticed.
    if (actual[i].size() != c || expected[i].size() != c) return value_error();
    for (std::size_t j = 0; j < c; ++j) {
      if (!actual[i][j]) return Err(actual[i][j].error());
      if (!expected[i][j]) return Err(expected[i][j].error());
      const double a = *actual[i][j], e = *expected[i][j];
      if (!(e > 0)) return num_error();
      chi2 += (a - e) * (a - e) / e;
    }
  }
  // A single row or column has one degree of freedom fewer than its cells.
  const std::size_t r = actual.size();
  const double df = (r > 1 && c > 1) ? static_cast<double>(c - 1) * static_cast<double>(r - 1)
                                     : static_cast<double>(r * c) - 1.0;
  // Comes before the perfect-match shortcut, so a 1x1 table gives #NUM! even when actual equals
  // expected.
  if (df == 0) return num_error();
  if (!(chi2 > 0)) return 1.0;
  return finite_or_num(gamma_q(df / 2.0, chi2 / 2.0));
}

NumberResult ztest(const NumbersOrError& sample, const NumberResult& x,
                   const std::optional<NumberResult>& sigma) {
  if (!sample) return Err(sample.error());
  const std::span<const double> values = *sample;
  if (values.empty()) return div0_error();
  if (!x) return x;
  const double m = mean_of(values);
  const double n = static_cast<double>(values.size());
  double s;
  if (!sigma) {
    // One value has no sample variance, but it is accepted when sigma is supplied.
    if (values.size() == 1) return div0_error();
    s = std::sqrt(sample_variance(values));
  } else {
    if (!*sigma) return *sigma;
    s = **sigma;
  }
  // A constant sample without sigma ends here as #NUM!, not #DIV/0!, as does a sigma of zero or
  // less.
  if (!(s > 0)) return num_error();
  // With mean 5, x 4, s 2 and 16 values, z = 1 / (2 / 4) = 2. A mean below x gives a negative z
  // and a result above one half.
  const double z = (m - *x) / (s / std::sqrt(n));
  // The probability of a standard normal value above z, on its own tail.
  return finite_or_num(norm_s_sf(z));
}

}  // namespace tabvell::formula::functions
