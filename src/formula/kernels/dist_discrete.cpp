#include "formula/kernels/dist_discrete.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "formula/kernels/special_functions.h"

namespace tabvell::formula::functions {
namespace {

constexpr double kLn2Pi = 1.83787706640934548356;

// x ln(x / np) + np - x, the deviance term of Loader's saddle-point
// expansion, by its series where the two sides nearly cancel.
double bd0(double x, double np) {
  if (x == 0) return np;
  if (std::fabs(x - np) < 0.1 * (x + np)) {
    double v = (x - np) / (x + np);
    double s = (x - np) * v;
    if (std::fabs(s) < DBL_MIN) return s;
    double ej = 2.0 * x * v;
    v *= v;
    for (int j = 1; j < 1000; ++j) {
      ej *= v;
      const double s1 = s + ej / (2 * j + 1);
      if (s1 == s) return s1;
      s = s1;
    }
    return s;
  }
  return x * std::log(x / np) + np - x;
}

// The binomial point probability C(n, x) p^x q^n-x (q = 1 - p) for whole
// x and n, by Loader's saddle-point form: accurate to a few units in the last
// place for every n, where exp of the logarithmic formula loses digits in
// proportion to n.
double binom_pmf(double x, double n, double p, double q) {
  if (p == 0) return x == 0 ? 1.0 : 0.0;
  if (q == 0) return x == n ? 1.0 : 0.0;
  if (x < 0 || x > n) return 0.0;
  if (x == 0) {
    if (n == 0) return 1.0;
    return std::exp(p < 0.1 ? -bd0(n, n * q) - n * p : n * std::log(q));
  }
  if (x == n) return std::exp(q < 0.1 ? -bd0(n, n * p) - n * q : n * std::log(p));
  const double lc = stirling_error(n) - stirling_error(x) - stirling_error(n - x) -
                    bd0(x, n * p) - bd0(n - x, n * q);
  const double lf = kLn2Pi + std::log(x) + std::log1p(-x / n);
  return std::exp(lc - 0.5 * lf);
}

// P(X <= k) and P(X > k) for X binomial(n, p), through I_q(n - k, k + 1).
Tails binom_tails(double k, double n, double p) {
  if (k < 0) return {0.0, 1.0};
  if (k >= n || p == 0) return {1.0, 0.0};
  if (p == 1) return {0.0, 1.0};
  return incomplete_beta(1.0 - p, p, n - k, k + 1.0);
}

// The sum of the point probabilities from s to s2: directly for short
// ranges, otherwise as a difference of the two tails on the side where they
// are small, so that no digits are lost to 1 - (1 - x).
double binom_range(double s, double s2, double n, double p) {
  if (s > s2) return 0.0;
  if (p == 0) return s == 0 ? 1.0 : 0.0;
  if (p == 1) return s2 >= n ? 1.0 : 0.0;
  if (s2 - s < 256) {
    // Counted with an integer: past 2^53, k + 1 may round back to k.
    double sum = 0.0;
    const int terms = static_cast<int>(s2 - s) + 1;
    for (int i = 0; i < terms; ++i) sum += binom_pmf(s + i, n, p, 1.0 - p);
    return sum;
  }
  if (s == 0) return binom_tails(s2, n, p).lower;
  double r;
  if (s - 1.0 < n * p) {
    r = binom_tails(s2, n, p).lower - binom_tails(s - 1.0, n, p).lower;
  } else {
    r = binom_tails(s - 1.0, n, p).upper - binom_tails(s2, n, p).upper;
  }
  return std::fmin(std::fmax(r, 0.0), 1.0);
}

// The smallest k in [0, n] whose cumulative probability reaches alpha, by
// bisection over k (at most 64 evaluations of the incomplete beta function).
// The test compares the very value BINOM.DIST returns, so that BINOM.INV of
// BINOM.DIST(k) gives k back.
double binom_quantile(double n, double p, double alpha) {
  if (alpha <= 0 || p == 0) return 0.0;
  const auto reaches = [&](double k) { return binom_tails(k, n, p).lower >= alpha; };
  std::uint64_t lo = 0, hi = static_cast<std::uint64_t>(n);
  while (lo < hi) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    if (reaches(static_cast<double>(mid))) hi = mid; else lo = mid + 1;
  }
  return static_cast<double>(lo);
}

double poisson_pmf(double k, double lambda) {
  if (k == 0) return std::exp(-lambda);
  return std::exp(-stirling_error(k) - bd0(k, lambda)) / std::sqrt(2.0 * 3.14159265358979323846 * k);
}

double poisson_value(double k, double lambda, bool cumulative) {
  // A mean of 0: no events, surely.
  if (lambda == 0) return cumulative || k == 0 ? 1.0 : 0.0;
  return cumulative ? gamma_q(k + 1.0, lambda) : poisson_pmf(k, lambda);
}

// Hypergeometric point probability of k successes in a sample of n from a
// population of N holding K successes, as a ratio of three binomial point
// probabilities at p = n / N (Loader), each accurate for large counts.
double hypgeom_pmf(double k, double n, double big_k, double big_n) {
  const double failures = big_n - big_k;
  if (k < 0 || k > big_k || n - k > failures || k > n) return 0.0;
  if (n == 0) return k == 0 ? 1.0 : 0.0;
  const double p = n / big_n, q = (big_n - n) / big_n;
  const double p1 = binom_pmf(k, big_k, p, q);
  const double p2 = binom_pmf(n - k, failures, p, q);
  const double p3 = binom_pmf(n, big_n, p, q);
  return p1 * p2 / p3;
}

// Nodes and weights of 16-point Gauss-Legendre quadrature on [-1, 1],
// computed once (Newton's method on the Legendre polynomial).
struct GaussLegendre16 {
  double node[16];
  double weight[16];
  GaussLegendre16() {
    constexpr int n = 16;
    for (int i = 0; i < n; ++i) {
      double x = std::cos(3.14159265358979323846 * (i + 0.75) / (n + 0.5));
      double dp = 1.0;
      for (int iter = 0; iter < 100; ++iter) {
        double p0 = 1.0, p1 = x;
        for (int k = 2; k <= n; ++k) {
          const double p2 = ((2.0 * k - 1.0) * x * p1 - (k - 1.0) * p0) / k;
          p0 = p1;
          p1 = p2;
        }
        dp = n * (x * p1 - p0) / (x * x - 1.0);
        const double dx = p1 / dp;
        x -= dx;
        if (std::fabs(dx) < 1e-16) break;
      }
      node[i] = x;
      weight[i] = 2.0 / ((1.0 - x * x) * dp * dp);
    }
  }
};

// The sum of the hypergeometric point probabilities over the whole numbers
// of [lo, hi], for distributions so wide (standard deviation sd above 10^4)
// that a term-by-term walk would be long: by the Euler-Maclaurin formula,
// the integral of the point probability continued to real counts (Gauss-
// Legendre over panels of half a standard deviation) plus the end
// corrections f/2 and f'/12. The next correction is of relative order
// sd^-3, below the double precision. Only [hi - 40 sd, hi] is integrated:
// lower terms are below e^-800 of the sum's.
double hypgeom_smooth_sum(double lo, double hi, double sd, double n, double big_k,
                          double big_n) {
  static const GaussLegendre16 gl;
  const auto f = [&](double x) { return hypgeom_pmf(x, n, big_k, big_n); };
  // d/dx ln f for real x, the digamma differences in their large-argument form.
  const auto dlog = [&](double x) {
    return std::log((big_k - x + 0.5) * (n - x + 0.5) / ((x + 0.5) * (big_n - big_k - n + x + 0.5)));
  };
  // The second derivative of ln f, in the same large-argument form.
  const auto dlog2 = [&](double x) {
    return -(1.0 / (x + 0.5) + 1.0 / (big_k - x + 0.5) + 1.0 / (n - x + 0.5) +
             1.0 / (big_n - big_k - n + x + 0.5));
  };
  // Panels of a whole width tile [start, hi] with whole boundaries. f is
  // evaluated only at whole numbers, where its arguments (x, K - x, n - x,
  // ...) are exact; at a fractional node the rounding of those arguments
  // would cost about 1e-11. Each node is moved to the nearest whole number x
  // and its offset delta from the true node put back through
  // f(x + delta) = f(x) exp(delta (ln f)' + delta^2 (ln f)'' / 2); the
  // remainder, of order delta^3 (ln f)''', lies far below the last digit.
  const double width = std::fmax(1.0, std::floor(0.5 * sd));
  const double start = std::fmax(lo, hi - width * std::ceil(40.0 * sd / width));
  double integral = 0.0;
  for (double left = start; left < hi; left += width) {
    const double right = std::fmin(left + width, hi);
    const double half = 0.5 * (right - left), mid = left + half;
    double panel = 0.0;
    for (int i = 0; i < 16; ++i) {
      const double offset = half * gl.node[i];
      const double offset_error = std::fma(half, gl.node[i], -offset);
      const double node = mid + offset;
      const double node_error = ((mid - node) + offset) + offset_error;  // true = node + this
      const double x = std::round(node);
      const double delta = (node - x) + node_error;
      panel += gl.weight[i] * f(x) * std::exp(delta * dlog(x) + 0.5 * delta * delta * dlog2(x));
    }
    integral += panel * half;
  }
  const double f_hi = f(hi), f_lo = f(start);
  const double slope_hi = f_hi * dlog(hi), slope_lo = start > lo ? 0.0 : f_lo * dlog(start);
  const double ends = (f_hi + (start > lo ? 0.0 : f_lo)) / 2.0;
  return integral + ends + (slope_hi - slope_lo) / 12.0;
}

// P(X <= k) for the hypergeometric distribution, k >= the lowest possible
// count. Summed from k outward over the tail on k's side of the mode with
// the ratio of consecutive terms, until the terms no longer change the sum;
// above the mode as 1 minus the upper tail. Distributions wider than 10^4
// standard deviation go through hypgeom_smooth_sum instead, so the work
// stays bounded whatever the counts.
double hypgeom_cdf(double k, double n, double big_k, double big_n) {
  constexpr int kWalkCap = 4000000;
  const double lowest = std::fmax(0.0, n + big_k - big_n);
  const double highest = std::fmin(n, big_k);
  if (k >= highest) return 1.0;
  const double mode = std::floor((n + 1.0) * (big_k + 1.0) / (big_n + 2.0));
  const double failures = big_n - big_k;
  const double share = big_k / big_n;
  const double sd = std::sqrt(n * share * (1.0 - share) * (big_n - n) / std::fmax(big_n - 1.0, 1.0));
  if (sd > 1e4) {
    if (k <= mode) return std::fmin(hypgeom_smooth_sum(lowest, k, sd, n, big_k, big_n), 1.0);
    // The upper tail, as the lower tail of the mirrored distribution (the
    // failures counted instead of the successes).
    const double upper = hypgeom_smooth_sum(n - highest, n - k - 1.0, sd, n, failures, big_n);
    return std::fmax(1.0 - upper, 0.0);
  }
  if (k <= mode) {
    double t = hypgeom_pmf(k, n, big_k, big_n), sum = t;
    double j = k;
    for (int step = 0; step < kWalkCap && j > lowest && t > 0; ++step, j -= 1.0) {
      t *= j * (failures - n + j) / ((big_k - j + 1.0) * (n - j + 1.0));
      sum += t;
      if (t < 1e-17 * sum) break;
    }
    return std::fmin(sum, 1.0);
  }
  double t = hypgeom_pmf(k + 1.0, n, big_k, big_n), sum = t;
  double j = k + 1.0;
  for (int step = 0; step < kWalkCap && j < highest && t > 0; ++step, j += 1.0) {
    t *= (big_k - j) * (n - j) / ((j + 1.0) * (failures - n + j + 1.0));
    sum += t;
    if (t < 1e-17 * sum) break;
  }
  return std::fmax(1.0 - sum, 0.0);
}

// Negative binomial point probability of f failures before the r-th success.
double negbinom_pmf(double f, double r, double p) {
  if (p == 0) return 0.0;
  if (p == 1) return f == 0 ? 1.0 : 0.0;
  return r / (r + f) * binom_pmf(r, r + f, p, 1.0 - p);
}

bool valid_probability(double p) { return p >= 0 && p <= 1; }

// PERMUT's and PERMUTATIONA's argument check: finite and not negative.
NumberResult permutation_count(const NumberResult& v) {
  if (!v) return v;
  // A fractional count is truncated, as documented (PERMUT(10.9, 2.9) is
  // PERMUT(10, 2)); a negative or non-finite one has no count.
  const auto n = truncated_count(*v);
  if (!n) return num_error();
  return *n;
}

}  // namespace

NumberResult binom_dist(double number_s, double trials, double probability_s, bool cumulative) {
  const auto s = truncated_count(number_s), n = truncated_count(trials);
  if (!s || !n || *s > *n || !valid_probability(probability_s)) return num_error();
  const double p = probability_s;
  return finite_or_num(cumulative ? binom_tails(*s, *n, p).lower
                                  : binom_pmf(*s, *n, p, 1.0 - p));
}

NumberResult binomdist(double number_s, double trials, double probability_s, bool cumulative) {
  const double s = compat_count(number_s), n = compat_count(trials);
  if (s > n || s < 0 || n < 0 || !valid_probability(probability_s)) return num_error();
  const double p = probability_s;
  return finite_or_num(cumulative ? binom_tails(s, n, p).lower : binom_pmf(s, n, p, 1.0 - p));
}

NumberResult binom_dist_range(double trials, double probability_s, double number_s,
                              std::optional<double> number_s2) {
  const auto n = truncated_count(trials), s = truncated_count(number_s);
  const auto s2 = truncated_count(number_s2.value_or(number_s));
  if (!n || !s || !s2 || *n < *s2 || *s2 < *s || !valid_probability(probability_s)) {
    return num_error();
  }
  return finite_or_num(binom_range(*s, *s2, *n, probability_s));
}

NumberResult binom_inv(double trials, double probability_s, double alpha) {
  const auto n = truncated_count(trials);
  if (!n || !valid_probability(probability_s) || !(alpha >= 0 && alpha <= 1)) return num_error();
  return binom_quantile(*n, probability_s, alpha);
}

NumberResult critbinom(double trials, double probability_s, double alpha) {
  const double n = compat_count(trials);
  if (n < 0 || !valid_probability(probability_s) || !(alpha >= 0 && alpha <= 1)) {
    return num_error();
  }
  return binom_quantile(n, probability_s, alpha);
}

NumberResult poisson_dist(double x, double mean, bool cumulative) {
  const auto k = truncated_count(x);
  // A mean of 0 is a distribution too (all of it at 0); only a negative
  // count or mean is out of range.
  if (!k || !(mean >= 0)) return num_error();
  return finite_or_num(poisson_value(*k, mean, cumulative));
}

NumberResult poisson(double x, double mean, bool cumulative) {
  const double k = compat_count(x);
  if (k < 0 || !(mean >= 0)) return num_error();
  return finite_or_num(poisson_value(k, mean, cumulative));
}

NumberResult hypgeom_dist(double sample_s, double number_sample, double population_s,
                          double number_pop, bool cumulative) {
  const auto k = truncated_count(sample_s), n = truncated_count(number_sample);
  const auto big_k = truncated_count(population_s), big_n = truncated_count(number_pop);
  if (!k || !n || !big_k || !big_n) return num_error();
  if (*big_n < *n || *big_n < *big_k || *k > std::fmin(*n, *big_k)) return num_error();
  if (*k < std::fmax(0.0, *n + *big_k - *big_n)) return num_error();
  return finite_or_num(cumulative ? hypgeom_cdf(*k, *n, *big_k, *big_n)
                                  : hypgeom_pmf(*k, *n, *big_k, *big_n));
}

NumberResult hypgeomdist(double sample_s, double number_sample, double population_s,
                         double number_pop) {
  const double k = compat_count(sample_s), n = compat_count(number_sample);
  const double big_k = compat_count(population_s), big_n = compat_count(number_pop);
  if (n < k || big_k < k || big_n < n || big_n < big_k || k < 0 || n < 0 || big_k < 0 ||
      big_n <= 0) {
    return num_error();
  }
  if (k < std::fmax(0.0, n + big_k - big_n)) return 0.0;
  return finite_or_num(hypgeom_pmf(k, n, big_k, big_n));
}

NumberResult negbinom_dist(double number_f, double number_s, double probability_s,
                           bool cumulative) {
  const auto f = truncated_count(number_f), successes = truncated_count(number_s);
  if (!f || !successes || *successes < 1 || !valid_probability(probability_s)) return num_error();
  const double r = *successes, p = probability_s;
  if (cumulative) return finite_or_num(incomplete_beta(p, 1.0 - p, r, *f + 1.0).lower);
  return finite_or_num(negbinom_pmf(*f, r, p));
}

NumberResult negbinomdist(double number_f, double number_s, double probability_s) {
  const double f = compat_count(number_f), r = compat_count(number_s);
  if (f < 0 || r <= 0 || !valid_probability(probability_s)) return num_error();
  return finite_or_num(negbinom_pmf(f, r, probability_s));
}

NumberResult permut(const NumberResult& number, const NumberResult& number_chosen) {
  const NumberResult n = permutation_count(number);
  if (!n) return n;
  const NumberResult k = permutation_count(number_chosen);
  if (!k) return k;
  if (*k > *n) return num_error();
  // The product (n - k + 1) ... n, exact while it stays below 2^53 (a few
  // dozen factors at most); beyond, through logarithms of gamma, so that the
  // work never grows with k.
  double product = 1.0;
  double factor = *n - *k + 1.0;
  for (; factor <= *n; factor += 1.0) {
    if (product * factor > 9007199254740992.0) break;
    product *= factor;
  }
  if (factor > *n) return product;
  return finite_or_num(std::exp(ln_gamma_delta(*n - *k + 1.0, *k)));
}

NumberResult permutationa(const NumberResult& number, const NumberResult& number_chosen) {
  const NumberResult n = permutation_count(number);
  if (!n) return n;
  const NumberResult k = permutation_count(number_chosen);
  if (!k) return k;
  return finite_or_num(std::pow(*n, *k));
}

}  // namespace tabvell::formula::functions
