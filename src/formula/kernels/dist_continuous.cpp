#include "formula/kernels/dist_continuous.h"

#include <cmath>
#include <limits>

namespace tabvell::formula::functions {
namespace {

// The point of the incomplete beta function that the t distribution maps t
// to: x = df / (df + t^2) and y = t^2 / (df + t^2), both formed without
// subtraction (and without overflow of t^2).
UnitPoint t_point(double t, double df) {
  const double at = std::fabs(t);
  if (at > 1e150) {
    const double q = (df / at) / at;
    return {q / (1.0 + q), 1.0 / (1.0 + q)};
  }
  const double t2 = at * at;
  return {df / (df + t2), t2 / (df + t2)};
}

// Student's t density, as x^((df+1)/2) / (sqrt(df) B(df/2, 1/2)) with
// x = df / (df + t^2).
double t_pdf(double t, double df) {
  const double log_x = -std::log1p((t * t) / df);
  return std::exp((df + 1.0) / 2.0 * log_x - 0.5 * std::log(df) - ln_beta(df / 2.0, 0.5));
}

// t with P(T <= t) = p (lower) or P(T > t) = p (upper), 0 < p < 1.
double t_quantile(double p, double df, bool upper) {
  if (p == 0.5) return 0.0;
  // Solve on the smaller tail, which maps to I_x(df/2, 1/2) = 2 tail.
  const bool small_is_given = p < 0.5;
  const double tail = small_is_given ? p : 1.0 - p;
  const UnitPoint pt = beta_quantile(df / 2.0, 0.5, 2.0 * tail, false);
  const double magnitude = std::sqrt(df * (pt.y / pt.x));
  // The smaller lower tail lies left of 0, the smaller upper tail right.
  const bool negative = (small_is_given != upper);
  return negative ? -magnitude : magnitude;
}

// The point of the incomplete beta function for the F distribution at x:
// d1 x / (d1 x + d2) and d2 / (d1 x + d2).
UnitPoint f_point(double x, double d1, double d2) {
  const double num = d1 * x;
  if (num > d2) {
    const double r = d2 / num;
    return {1.0 / (1.0 + r), r / (1.0 + r)};
  }
  const double s = num / d2;
  return {s / (1.0 + s), 1.0 / (1.0 + s)};
}

double f_pdf(double x, double d1, double d2) {
  if (x < 0) return 0.0;
  // At 0 the density is 0 above two numerator degrees of freedom, 1 at two
  // and unbounded below.
  if (x == 0) return d1 > 2 ? 0.0 : d1 == 2 ? 1.0 : std::numeric_limits<double>::infinity();
  const UnitPoint pt = f_point(x, d1, d2);
  return beta_power_term(pt.x, pt.y, d1 / 2.0, d2 / 2.0) / x;
}

// F quantile: x with lower (or upper) tail p.
double f_quantile(double p, double d1, double d2, bool upper) {
  const UnitPoint pt = beta_quantile(d1 / 2.0, d2 / 2.0, p, upper);
  return (d2 * pt.x) / (d1 * pt.y);
}

double chisq_pdf(double x, double df) {
  if (x <= 0) return std::fabs(df - 2.0) < 1e-12 ? 0.5 : 0.0;
  return gamma_power_term(df / 2.0, x / 2.0) / x;
}

// The sample size of CONFIDENCE.NORM and CONFIDENCE.T: finite, not negative,
// within 1e-9 of a whole number, which it becomes.
// A sample size: finite and not negative, truncated to a whole number as
// documented.
std::optional<double> sample_size(double size) { return truncated_count(size); }

}  // namespace

Tails t_tails(double t, double df) {
  if (std::isnan(t) || !(df > 0)) return {NAN, NAN};
  if (t == 0) return {0.5, 0.5};
  const UnitPoint pt = t_point(t, df);
  const double tail = incomplete_beta(pt.x, pt.y, df / 2.0, 0.5).lower / 2.0;
  return t > 0 ? Tails{1.0 - tail, tail} : Tails{tail, 1.0 - tail};
}

Tails f_tails(double x, double d1, double d2) {
  if (std::isnan(x) || !(d1 > 0) || !(d2 > 0)) return {NAN, NAN};
  if (x <= 0) return {0.0, 1.0};
  const UnitPoint pt = f_point(x, d1, d2);
  return incomplete_beta(pt.x, pt.y, d1 / 2.0, d2 / 2.0);
}

// --- normal ---------------------------------------------------------------------

NumberResult norm_dist(double x, double mean, double standard_dev, bool cumulative) {
  if (standard_dev <= 0) return num_error();
  const double z = (x - mean) / standard_dev;
  return finite_or_num(cumulative ? norm_s_cdf(z) : norm_s_pdf(z) / standard_dev);
}

NumberResult norm_s_dist(double z, bool cumulative) {
  return finite_or_num(cumulative ? norm_s_cdf(z) : norm_s_pdf(z));
}

NumberResult norm_s_inv(double probability) {
  if (!(probability > 0 && probability < 1)) return num_error();
  return finite_or_num(normal_quantile(probability));
}

NumberResult phi(double x) { return finite_or_num(norm_s_pdf(x)); }

NumberResult gauss(double z) {
  // Phi(z) - 1/2 = erf(z / sqrt 2) / 2, without the cancellation near 0.
  return finite_or_num(0.5 * erf(z / 1.4142135623730951));
}

NumberResult norm_inv(double probability, double mean, double standard_dev) {
  if (probability <= 0 || probability >= 1 || standard_dev <= 0) return num_error();
  return finite_or_num(mean + standard_dev * normal_quantile(probability));
}

NumberResult normsinv(double probability) {
  if (probability <= 0 || probability >= 1) return num_error();
  return finite_or_num(normal_quantile(probability));
}

// --- lognormal ------------------------------------------------------------------

NumberResult lognorm_dist(double x, double mean, double standard_dev, bool cumulative) {
  if (x <= 0 || standard_dev <= 0) return num_error();
  const double z = (std::log(x) - mean) / standard_dev;
  return finite_or_num(cumulative ? norm_s_cdf(z) : norm_s_pdf(z) / (x * standard_dev));
}

NumberResult lognorm_inv(double probability, double mean, double standard_dev) {
  if (probability <= 0 || probability >= 1 || standard_dev <= 0) return num_error();
  return finite_or_num(std::exp(normal_quantile(probability) * standard_dev + mean));
}

NumberResult lognormdist(double x, double mean, double standard_dev) {
  if (x <= 0 || standard_dev <= 0) return num_error();
  return finite_or_num(norm_s_cdf((std::log(x) - mean) / standard_dev));
}

// --- Student's t ----------------------------------------------------------------

NumberResult t_dist(double x, double deg_freedom, bool cumulative) {
  const double df = truncated_whole(deg_freedom);
  if (!(df >= 1)) return num_error();
  return finite_or_num(cumulative ? t_tails(x, df).lower : t_pdf(x, df));
}

NumberResult t_dist_2t(double x, double deg_freedom) {
  const double df = truncated_whole(deg_freedom);
  if (x < 0 || !(df >= 1)) return num_error();
  return finite_or_num(std::fmin(2.0 * t_tails(x, df).upper, 1.0));
}

NumberResult t_dist_rt(double x, double deg_freedom) {
  const double df = truncated_whole(deg_freedom);
  if (!(df >= 1)) return num_error();
  return finite_or_num(t_tails(x, df).upper);
}

NumberResult t_inv(double probability, double deg_freedom) {
  const double df = truncated_whole(deg_freedom);
  if (!(probability > 0 && probability < 1) || !(df >= 1)) return num_error();
  return finite_or_num(t_quantile(probability, df, false));
}

NumberResult t_inv_2t(double probability, double deg_freedom) {
  const double df = truncated_whole(deg_freedom);
  if (probability <= 0 || probability > 1 || !(df >= 1)) return num_error();
  if (std::fabs(probability - 1.0) < 1e-12) return 0.0;
  return finite_or_num(t_quantile(probability / 2.0, df, true));
}

NumberResult tdist(double x, double deg_freedom, double tails) {
  const double t = compat_count(tails);
  const double df = truncated_whole(deg_freedom);
  if (x < 0 || !(df >= 1) || (t != 1 && t != 2)) return num_error();
  return finite_or_num(std::fmin(t * t_tails(x, df).upper, 1.0));
}

NumberResult tinv(double probability, double deg_freedom) { return t_inv_2t(probability, deg_freedom); }

// --- F --------------------------------------------------------------------------

NumberResult f_dist(double x, double d1, double d2, bool cumulative) {
  d1 = truncated_whole(d1);
  d2 = truncated_whole(d2);
  if (x < 0 || !(d1 >= 1) || !(d2 >= 1)) return num_error();
  return finite_or_num(cumulative ? f_tails(x, d1, d2).lower : f_pdf(x, d1, d2));
}

NumberResult f_dist_rt(double x, double d1, double d2) {
  d1 = truncated_whole(d1);
  d2 = truncated_whole(d2);
  if (x < 0 || !(d1 >= 1) || !(d2 >= 1)) return num_error();
  return finite_or_num(f_tails(x, d1, d2).upper);
}

NumberResult f_inv(double probability, double d1, double d2) {
  d1 = truncated_whole(d1);
  d2 = truncated_whole(d2);
  if (!(probability > 0 && probability < 1) || !(d1 >= 1) || !(d2 >= 1)) return num_error();
  return finite_or_num(f_quantile(probability, d1, d2, false));
}

NumberResult f_inv_rt(double probability, double d1, double d2) {
  d1 = truncated_whole(d1);
  d2 = truncated_whole(d2);
  if (!(probability > 0 && probability <= 1) || !(d1 >= 1) || !(d2 >= 1)) return num_error();
  // The whole right tail lies beyond 0.
  if (probability == 1) return 0.0;
  return finite_or_num(f_quantile(probability, d1, d2, true));
}

// --- chi-square -----------------------------------------------------------------

NumberResult chisq_dist(double x, double deg_freedom, bool cumulative) {
  const double df = truncated_whole(deg_freedom);
  if (x < 0 || !(df >= 1)) return num_error();
  return finite_or_num(cumulative ? gamma_p(df / 2.0, x / 2.0) : chisq_pdf(x, df));
}

NumberResult chisq_dist_rt(double x, double deg_freedom) {
  const double df = truncated_whole(deg_freedom);
  if (x < 0 || !(df >= 1)) return num_error();
  return finite_or_num(gamma_q(df / 2.0, x / 2.0));
}

NumberResult chisq_inv(double probability, double deg_freedom) {
  const double df = truncated_whole(deg_freedom);
  if (!(probability >= 0 && probability < 1) || !(df >= 1)) return num_error();
  return finite_or_num(2.0 * gamma_quantile(df / 2.0, probability, false));
}

NumberResult chisq_inv_rt(double probability, double deg_freedom) {
  const double df = truncated_whole(deg_freedom);
  if (!(probability >= 0 && probability <= 1) || !(df >= 1)) return num_error();
  if (probability == 1) return 0.0;
  return finite_or_num(2.0 * gamma_quantile(df / 2.0, probability, true));
}

NumberResult chidist(double x, double deg_freedom) {
  const double df = truncated_whole(deg_freedom);
  if (x < 0 || !(df >= 1)) return num_error();
  return finite_or_num(gamma_q(df / 2.0, x / 2.0));
}

NumberResult chiinv(double probability, double deg_freedom) {
  const double df = truncated_whole(deg_freedom);
  if (probability <= 0 || probability > 1 || !(df >= 1)) return num_error();
  return finite_or_num(2.0 * gamma_quantile(df / 2.0, probability, true));
}

// --- confidence intervals and Fisher --------------------------------------------

NumberResult confidence_norm(double alpha, double standard_dev, double size) {
  const auto n = sample_size(size);
  if (!n) return num_error();
  if (alpha <= 0 || alpha >= 1 || standard_dev <= 0 || *n == 0) return num_error();
  // The upper quantile of alpha/2, solved on its own tail.
  const double z = -normal_quantile(alpha / 2.0);
  return finite_or_num(standard_dev * z / std::sqrt(*n));
}

NumberResult confidence_t(double alpha, double standard_dev, double size) {
  const auto n = sample_size(size);
  if (!n) return num_error();
  if (alpha <= 0 || alpha >= 1 || standard_dev <= 0 || *n == 0) return num_error();
  // A sample of one has no degrees of freedom.
  if (*n == 1) return div0_error();
  const double t = t_quantile(alpha / 2.0, *n - 1.0, true);
  return finite_or_num(standard_dev * t / std::sqrt(*n));
}

NumberResult confidence(double alpha, double standard_dev, double size) {
  return confidence_norm(alpha, standard_dev, size);
}

NumberResult fisher(double x) {
  if (!(std::fabs(x) < 1)) return num_error();
  return finite_or_num(std::atanh(x));
}

NumberResult fisherinv(double y) { return finite_or_num(std::tanh(y)); }

}  // namespace tabvell::formula::functions
