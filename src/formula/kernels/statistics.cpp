#include "formula/kernels/statistics.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace tabvell::formula::functions {

namespace {

StatResult error(CellError e) { return Unexpected<CellError>(e); }

// A computed number as a result: anything not finite is #NUM!.
StatResult finite(double v) {
  if (!std::isfinite(v)) return error(CellError::Num);
  return v;
}

// Ascending order with NaN after every number: a strict weak order even
// when a NaN has crept into the data (std::sort on a plain `<` may then
// run out of bounds).
bool ascending(double a, double b) { return a < b || (std::isnan(b) && !std::isnan(a)); }

std::vector<double> sorted_copy(std::span<const double> xs) {
  std::vector<double> v(xs.begin(), xs.end());
  std::sort(v.begin(), v.end(), ascending);
  return v;
}

// floor(x) as a 32-bit integer, saturating; NaN gives 0.
int floor_int32(double x) {
  if (std::isnan(x)) return 0;
  const double f = std::floor(x);
  if (f >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (f <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(f);
}

// A non-negative count from a double, saturating; negative and NaN give 0.
std::size_t saturating_count(double x) {
  if (!(x > 0)) return 0;
  if (x >= static_cast<double>(std::numeric_limits<std::size_t>::max())) {
    return std::numeric_limits<std::size_t>::max();
  }
  return static_cast<std::size_t>(x);
}

// floor(v), except that a v within a few units in the last place below a
// whole number counts as that number: a product such as 0.58 * 100 or the
// rank 29/100 scaled by 100 lands just below the whole number it stands for
// (57.99999999999999, 28.999999999999996) and must not lose one to that
// rounding.
double floor_snapped(double v) {
  const double nearest = std::round(v);
  if (std::fabs(v - nearest) <= 8 * DBL_EPSILON * std::fabs(v)) return nearest;
  return std::floor(v);
}

// The value at position h (0 <= h <= n - 1) of a sorted list, interpolated
// linearly between its neighbours.
double interpolate(const std::vector<double>& v, double h) {
  const double lo = std::floor(h);
  const double hi = std::ceil(h);
  const auto l = static_cast<std::size_t>(lo);
  const auto u = static_cast<std::size_t>(hi);
  if (l == u) return v[l];
  return (v[u] - v[l]) * (h - lo) + v[l];
}

}  // namespace

// --- Shared numerical routines ---------------------------------------------

namespace {

struct TwoSum {
  double sum;
  double error;
};

// a + b exactly, as the rounded sum and what the rounding lost.
TwoSum two_sum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

}  // namespace

void PreciseSum::add(double x) {
  const TwoSum t = two_sum(hi_, x);
  hi_ = t.sum;
  lo_ += t.error;
}

void PreciseSum::add_product(double a, double b) {
  const double p = a * b;
  add(p);
  lo_ += std::fma(a, b, -p);
}

double PreciseSum::value() const { return std::isfinite(hi_) ? hi_ + lo_ : hi_; }

double PreciseMean::deviation(double x) const {
  const TwoSum d = two_sum(x, -hi);
  return d.sum + (d.error - lo);
}

void PreciseMean::precise_deviation(double x, double& out_hi, double& out_lo) const {
  const TwoSum d = two_sum(x, -hi);
  const TwoSum r = two_sum(d.sum, d.error - lo);
  out_hi = r.sum;
  out_lo = r.error;
}

PreciseMean precise_mean(std::span<const double> xs) {
  PreciseSum s;
  for (double x : xs) s.add(x);
  const double count = static_cast<double>(xs.size());
  PreciseMean m;
  m.hi = s.value() / count;
  if (!std::isfinite(m.hi)) return m;
  // What the rounded quotient misses of the sum, divided again.
  m.lo = (std::fma(-m.hi, count, s.hi()) + s.lo()) / count;
  return m;
}

double stat_sum(std::span<const double> xs) {
  PreciseSum s;
  for (double x : xs) s.add(x);
  return s.value();
}

double stat_mean(std::span<const double> xs) { return precise_mean(xs).value(); }

double sum_squared_deviations(std::span<const double> xs) {
  if (xs.empty()) return 0;
  const PreciseMean m = precise_mean(xs);
  PreciseSum squares;
  for (double x : xs) {
    const double d = m.deviation(x);
    squares.add_product(d, d);
  }
  return squares.value();
}

// --- Means and deviations -----------------------------------------------------

StatResult geomean(std::span<const double> xs) {
  if (xs.empty()) return error(CellError::Num);
  PreciseSum logs;
  for (double x : xs) {
    if (!(x > 0)) return error(CellError::Num);
    logs.add(std::log(x));
  }
  return finite(std::exp(logs.value() / static_cast<double>(xs.size())));
}

StatResult harmean(std::span<const double> xs) {
  if (xs.empty()) return error(CellError::Num);
  PreciseSum reciprocals;
  for (double x : xs) {
    if (!(x > 0)) return error(CellError::Num);
    reciprocals.add(1.0 / x);
  }
  const double s = reciprocals.value();
  if (s == 0) return error(CellError::Div0);
  return finite(static_cast<double>(xs.size()) / s);
}

StatResult trimmean(const CollectedNumbers& data, double percent) {
  if (!(percent >= 0 && percent < 1)) return error(CellError::Num);
  if (!data) return error(data.error());
  const std::span<const double> xs = *data;
  const std::size_t n = xs.size();
  if (n == 0) return error(CellError::Num);
  const auto k = static_cast<std::size_t>(floor_snapped(percent * static_cast<double>(n)));
  const std::size_t m = k / 2;
  if (2 * m >= n) return error(CellError::Num);
  const std::vector<double> v = sorted_copy(xs);
  return finite(stat_sum(std::span<const double>(v).subspan(m, n - 2 * m)) /
                static_cast<double>(n - 2 * m));
}

StatResult avedev(std::span<const double> xs) {
  if (xs.empty()) return error(CellError::Num);
  const PreciseMean m = precise_mean(xs);
  PreciseSum s;
  for (double x : xs) s.add(std::fabs(m.deviation(x)));
  return finite(s.value() / static_cast<double>(xs.size()));
}

StatResult devsq(std::span<const double> xs) {
  if (xs.empty()) return error(CellError::Num);
  return finite(sum_squared_deviations(xs));
}

// --- Variance and standard deviation ------------------------------------------

StatResult var_s(std::span<const double> xs) {
  if (xs.size() < 2) return error(CellError::Div0);
  return finite(sum_squared_deviations(xs) / static_cast<double>(xs.size() - 1));
}

StatResult var_p(std::span<const double> xs) {
  if (xs.empty()) return error(CellError::Div0);
  return finite(sum_squared_deviations(xs) / static_cast<double>(xs.size()));
}

StatResult stdev_s(std::span<const double> xs) {
  StatResult v = var_s(xs);
  if (!v) return v;
  return finite(std::sqrt(*v));
}

StatResult stdev_p(std::span<const double> xs) {
  StatResult v = var_p(xs);
  if (!v) return v;
  return finite(std::sqrt(*v));
}

// --- Shape ----------------------------------------------------------------------

namespace {

// The sum of z^power over the list, z = (x - mean) / s, with s from the
// sample (n - 1) or population (n) variance; none when that variance is 0.
struct Standardized {
  double sum = 0;
  bool flat = false;
  bool overflow = false;
};

Standardized standardized_moment(std::span<const double> xs, bool sample, int power) {
  Standardized out;
  const double n = static_cast<double>(xs.size());
  const double ss = sum_squared_deviations(xs);
  const double variance = ss / (sample ? n - 1 : n);
  if (!std::isfinite(variance)) {
    out.overflow = true;
    return out;
  }
  if (variance == 0) {
    out.flat = true;
    return out;
  }
  const PreciseMean m = precise_mean(xs);
  const double s = std::sqrt(variance);
  PreciseSum sum;
  for (double x : xs) {
    const double z = m.deviation(x) / s;
    const double z2 = z * z;
    sum.add(power == 4 ? z2 * z2 : z2 * z);
  }
  out.sum = sum.value();
  return out;
}

}  // namespace

StatResult kurt(std::span<const double> xs) {
  if (xs.size() < 4) return error(CellError::Div0);
  const Standardized z = standardized_moment(xs, true, 4);
  if (z.overflow) return error(CellError::Num);
  if (z.flat) return error(CellError::Div0);
  const double n = static_cast<double>(xs.size());
  const double a = n * (n + 1) / ((n - 1) * (n - 2) * (n - 3));
  const double b = 3 * (n - 1) * (n - 1) / ((n - 2) * (n - 3));
  return finite(a * z.sum - b);
}

StatResult skew(std::span<const double> xs) {
  if (xs.size() < 3) return error(CellError::Div0);
  const Standardized z = standardized_moment(xs, true, 3);
  if (z.overflow) return error(CellError::Num);
  if (z.flat) return error(CellError::Div0);
  const double n = static_cast<double>(xs.size());
  return finite(n / ((n - 1) * (n - 2)) * z.sum);
}

StatResult skew_p(std::span<const double> xs) {
  if (xs.size() < 3) return error(CellError::Div0);
  const Standardized z = standardized_moment(xs, false, 3);
  if (z.overflow) return error(CellError::Num);
  if (z.flat) return error(CellError::Div0);
  return finite(z.sum / static_cast<double>(xs.size()));
}

// --- Percentiles, quartiles and percent ranks ---------------------------------

StatResult percentile_inc(std::span<const double> xs, const StatReading& k) {
  if (xs.empty()) return error(CellError::Num);
  if (!k) return error(k.error());
  if (!(*k >= 0 && *k <= 1)) return error(CellError::Num);
  const std::vector<double> v = sorted_copy(xs);
  if (v.size() == 1) return finite(v[0]);
  return finite(interpolate(v, *k * static_cast<double>(v.size() - 1)));
}

StatResult percentile_exc(std::span<const double> xs, const StatReading& k) {
  if (xs.empty()) return error(CellError::Num);
  if (!k) return error(k.error());
  const double n = static_cast<double>(xs.size());
  if (!(*k >= 1 / (n + 1) && *k <= n / (n + 1))) return error(CellError::Num);
  const std::vector<double> v = sorted_copy(xs);
  // The bounds keep h inside 0..n-1 up to rounding; clamp what rounding
  // may push out.
  const double h = std::clamp((n + 1) * *k - 1, 0.0, n - 1);
  return finite(interpolate(v, h));
}

StatResult quartile_inc(const CollectedNumbers& data, double quart) {
  const int q = floor_int32(quart);
  if (q < 0 || q > 4) return error(CellError::Num);
  if (!data) return error(data.error());
  return percentile_inc(*data, q * 0.25);
}

StatResult quartile_exc(const CollectedNumbers& data, double quart) {
  const int q = floor_int32(quart);
  if (q < 1 || q > 3) return error(CellError::Num);
  if (!data) return error(data.error());
  return percentile_exc(*data, q * 0.25);
}

namespace {

StatResult percent_rank(std::span<const double> xs, const StatReading& x,
                        const std::optional<StatReading>& significance, bool inclusive) {
  if (xs.size() < 2) return error(CellError::Num);
  if (!x) return error(x.error());
  double factor = 1000;
  if (significance) {
    if (!*significance) return error(significance->error());
    const double s = **significance;
    if (!(s > 0)) return error(CellError::Num);
    factor = std::pow(10.0, floor_int32(s));
  }
  const std::vector<double> v = sorted_copy(xs);
  const double n = static_cast<double>(v.size());
  const double target = *x;
  if (std::isnan(target)) return error(CellError::Num);
  double r = std::numeric_limits<double>::quiet_NaN();
  if (target < v.front() || target > v.back()) {
    // A value outside the data has no rank among them.
    return error(CellError::Na);
  } else {
    // The first position holding target, or the interval it falls into.
    const auto it = std::lower_bound(v.begin(), v.end(), target, ascending);
    if (it == v.end() || (it == v.begin() && *it != target)) return error(CellError::Num);  // NaN data
    auto i = static_cast<double>(it - v.begin());
    if (*it == target) {
      r = inclusive ? i / (n - 1) : (i + 1) / (n + 1);
    } else {
      i -= 1;  // v[i] < target < v[i + 1]
      const double lo = *(it - 1);
      const double hi = *it;
      const double d = hi == lo ? 0 : (target - lo) / (hi - lo);
      r = inclusive ? (i + d) / (n - 1) : (i + 1 + d) / (n + 1);
    }
  }
  // Cutting to more digits than a double holds changes nothing.
  const double scaled = r * factor;
  if (!std::isfinite(factor) || std::fabs(scaled) >= 0x1p52) return finite(r);
  return finite(floor_snapped(scaled) / factor);
}

}  // namespace

StatResult percentrank_inc(std::span<const double> xs, const StatReading& x,
                           const std::optional<StatReading>& significance) {
  return percent_rank(xs, x, significance, true);
}

StatResult percentrank_exc(std::span<const double> xs, const StatReading& x,
                           const std::optional<StatReading>& significance) {
  return percent_rank(xs, x, significance, false);
}

// --- Median, modes, ranks and k-th values --------------------------------------

StatResult median(std::span<const double> xs) {
  if (xs.empty()) return error(CellError::Num);
  std::vector<double> v(xs.begin(), xs.end());
  const std::size_t n = v.size();
  const auto mid = v.begin() + static_cast<std::ptrdiff_t>(n / 2);
  std::nth_element(v.begin(), mid, v.end(), ascending);
  if (n % 2 == 1) return finite(*mid);
  const double upper = *mid;
  const double lower = *std::max_element(v.begin(), mid, ascending);
  return finite((lower + upper) * 0.5);
}

StatResult mode_sngl(std::span<const double> xs) {
  if (xs.empty()) return error(CellError::Num);
  // Count each value exactly, then walk the list in its own order so that
  // the first value among the most frequent wins.
  std::unordered_map<double, std::size_t> counts;
  counts.reserve(xs.size());
  for (double x : xs) ++counts[x == 0 ? 0.0 : x];  // -0 and 0 are one value
  std::size_t best = 1;
  double result = 0;
  bool found = false;
  for (double x : xs) {
    const std::size_t c = counts[x == 0 ? 0.0 : x];
    if (c > best) {
      best = c;
      result = x;
      found = true;
    }
  }
  if (!found) return error(CellError::Na);
  return finite(result);
}

StatColumn mode_mult(std::span<const double> xs) {
  if (xs.empty()) return Unexpected<CellError>(CellError::Na);
  const std::vector<double> v = sorted_copy(xs);
  constexpr double kSame = 1e-12;
  std::vector<double> modes;
  std::size_t best = 0;
  bool have_last = false;
  double last = 0;
  for (double c : v) {
    if (have_last && std::fabs(c - last) < kSame) continue;
    have_last = true;
    last = c;
    // The entries x with |x - c| < 1e-12 form one run of the sorted list.
    const auto first = std::partition_point(v.begin(), v.end(), [&](double x) { return c - x >= kSame; });
    const auto end = std::partition_point(first, v.end(), [&](double x) { return x - c < kSame; });
    const auto count = static_cast<std::size_t>(end - first);
    if (count > best) {
      best = count;
      modes.assign(1, c);
    } else if (count == best) {
      modes.push_back(c);
    }
  }
  if (best <= 1) return Unexpected<CellError>(CellError::Na);
  for (double m : modes) {
    if (!std::isfinite(m)) return Unexpected<CellError>(CellError::Num);
  }
  return modes;
}

namespace {

// The value at zero-based position `index` of the list sorted ascending.
double order_statistic(std::span<const double> xs, std::size_t index) {
  std::vector<double> v(xs.begin(), xs.end());
  const auto at = v.begin() + static_cast<std::ptrdiff_t>(index);
  std::nth_element(v.begin(), at, v.end(), ascending);
  return *at;
}

}  // namespace

StatResult large(std::span<const double> xs, double k) {
  const std::size_t count = saturating_count(std::ceil(k));
  if (count == 0 || count > xs.size()) return error(CellError::Num);
  return finite(order_statistic(xs, xs.size() - count));
}

StatResult small(std::span<const double> xs, double k) {
  const std::size_t count = saturating_count(std::floor(k));
  if (count == 0 || count > xs.size()) return error(CellError::Num);
  return finite(order_statistic(xs, count - 1));
}

namespace {

StatResult rank(double number, std::span<const double> ref, const std::optional<StatReading>& order,
                bool average) {
  if (ref.empty()) return error(CellError::Num);
  bool up = false;
  if (order) {
    if (!*order) return error(order->error());
    up = **order != 0;
  }
  double before = 0;  // numbers ranked ahead of `number`
  double equal = 0;
  for (double x : ref) {
    if (x == number) {
      equal += 1;
    } else if (up ? x < number : x > number) {
      before += 1;
    }
  }
  // A number the list does not hold has no rank.
  if (equal == 0) return error(CellError::Na);
  if (!average) return before + 1;
  return ((before + 1) + (before + equal)) * 0.5;
}

}  // namespace

StatResult rank_eq(double number, std::span<const double> ref, const std::optional<StatReading>& order) {
  return rank(number, ref, order, false);
}

StatResult rank_avg(double number, std::span<const double> ref, const std::optional<StatReading>& order) {
  return rank(number, ref, order, true);
}

// --- Frequency, probability and standardizing ----------------------------------

StatColumn frequency(std::span<const double> data, std::span<const double> bins) {
  // The bins in ascending order, each remembering where it was given; equal
  // bins keep their order, so the first given of them takes the count.
  std::vector<std::size_t> order(bins.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return ascending(bins[a], bins[b]); });
  std::vector<double> limits(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) limits[i] = bins[order[i]];
  std::vector<double> counts(limits.size() + 1, 0.0);
  for (double x : data) {
    // The first limit at or above x, counted in its bin's place; past every
    // limit, the last count.
    const auto at = static_cast<std::size_t>(std::lower_bound(limits.begin(), limits.end(), x, ascending) -
                                             limits.begin());
    counts[at < order.size() ? order[at] : order.size()] += 1;
  }
  return counts;
}

StatResult prob(std::span<const double> xs, std::span<const double> probs, double lower,
                std::optional<double> upper) {
  const std::size_t n = std::min(xs.size(), probs.size());
  if (n == 0) return error(CellError::Num);
  PreciseSum total;
  for (std::size_t i = 0; i < n; ++i) {
    if (!(probs[i] >= 0 && probs[i] <= 1)) return error(CellError::Num);
    total.add(probs[i]);
  }
  if (std::fabs(total.value() - 1) > 1e-7) return error(CellError::Num);
  const double hi_limit = upper.value_or(lower);
  if (std::isnan(lower) || std::isnan(hi_limit)) return error(CellError::Num);
  const double lo = std::fmin(lower, hi_limit);
  const double hi = std::fmax(lower, hi_limit);
  PreciseSum inside;
  for (std::size_t i = 0; i < n; ++i) {
    if (lo <= xs[i] && xs[i] <= hi) inside.add(probs[i]);
  }
  return finite(inside.value());
}

StatResult standardize(double x, double mean, double standard_dev) {
  if (!(standard_dev > 0)) return error(CellError::Num);
  return finite((x - mean) / standard_dev);
}

// --- A-variants -----------------------------------------------------------------

StatResult averagea(std::span<const double> xs) {
  if (xs.empty()) return error(CellError::Div0);
  return finite(stat_mean(xs));
}

StatResult maxa(std::span<const double> xs) {
  double best = -std::numeric_limits<double>::infinity();
  for (double x : xs) {
    if (x > best) best = x;
  }
  return finite(xs.empty() ? 0.0 : best);
}

StatResult mina(std::span<const double> xs) {
  double best = std::numeric_limits<double>::infinity();
  for (double x : xs) {
    if (x < best) best = x;
  }
  return finite(xs.empty() ? 0.0 : best);
}

}  // namespace tabvell::formula::functions
