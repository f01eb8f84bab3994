#include "formula/kernels/dist_gamma_beta.h"

#include <cmath>

#include "formula/kernels/special_functions.h"

namespace tabvell::formula::functions {

NumberResult gamma_dist(double x, double alpha, double beta, bool cumulative) {
  if (x < 0 || alpha <= 0 || beta <= 0) return num_error();
  const double z = x / beta;
  if (cumulative) return finite_or_num(gamma_p(alpha, z));
  if (x == 0) {
    // The density at 0: infinite below shape 1 (#NUM!), 1/beta at 1, 0 above.
    if (alpha < 1) return num_error();
    return alpha == 1 ? 1.0 / beta : 0.0;
  }
  // x^(alpha-1) e^(-x/beta) / (Gamma(alpha) beta^alpha) = P'(alpha, z) / beta.
  return finite_or_num(gamma_power_term(alpha, z) / z / beta);
}

NumberResult gamma_inv(double probability, double alpha, double beta) {
  if (!(probability >= 0 && probability < 1) || alpha <= 0 || beta <= 0) return num_error();
  if (probability == 0) return 0.0;
  return finite_or_num(beta * gamma_quantile(alpha, probability, false));
}

NumberResult gammainv(double probability, double alpha, double beta) {
  if (!(probability > 0 && probability < 1) || alpha <= 0 || beta <= 0) return num_error();
  return finite_or_num(beta * gamma_quantile(alpha, probability, false));
}

NumberResult gamma_ws(double x) { return finite_or_num(gamma_function(x)); }

NumberResult gammaln(double x) {
  if (!(x > 0)) return num_error();
  return finite_or_num(ln_gamma(x));
}

NumberResult beta_dist(double x, double alpha, double beta, bool cumulative, double a, double b) {
  if (x < a || x > b || alpha <= 0 || beta <= 0 || b <= a) return num_error();
  const double width = b - a;
  // The point on [0, 1] and its complement, each from its own end.
  const double t = (x - a) / width, u = (b - x) / width;
  if (cumulative) return finite_or_num(incomplete_beta(t, u, alpha, beta).lower);
  if (t == 0 || u == 0) {
    // At an end the density is infinite below shape 1 (#NUM!), 0 above it
    // and finite at exactly 1.
    const double shape = t == 0 ? alpha : beta, other = t == 0 ? beta : alpha;
    if (shape < 1) return num_error();
    if (shape > 1) return 0.0;
    return finite_or_num(other / width);  // 1 / (B(1, other) width)
  }
  return finite_or_num(beta_power_term(t, u, alpha, beta) / (t * u) / width);
}

NumberResult betainv(double probability, double alpha, double beta, double a, double b) {
  if (alpha <= 0 || beta <= 0 || a >= b || !(probability >= 0 && probability <= 1)) {
    return num_error();
  }
  if (probability == 0) return finite_or_num(a);
  if (probability == 1) return finite_or_num(b);
  const UnitPoint pt = beta_quantile(alpha, beta, probability, false);
  // From the nearer end, so that a point close to B keeps its digits.
  const double value = pt.x <= 0.5 ? a + (b - a) * pt.x : b - (b - a) * pt.y;
  return finite_or_num(value);
}

NumberResult expon_dist(double x, double lambda, bool cumulative) {
  if (x < 0 || lambda <= 0) return num_error();
  const double e = -lambda * x;
  return finite_or_num(cumulative ? -std::expm1(e) : lambda * std::exp(e));
}

NumberResult weibull_dist(double x, double alpha, double beta, bool cumulative) {
  if (x < 0 || alpha <= 0 || beta <= 0) return num_error();
  const double r = x / beta;
  const double t = std::pow(r, alpha);
  if (cumulative) return finite_or_num(-std::expm1(-t));
  if (x == 0) {
    if (alpha < 1) return num_error();
    return alpha == 1 ? 1.0 / beta : 0.0;
  }
  return finite_or_num(alpha / beta * std::pow(r, alpha - 1.0) * std::exp(-t));
}

}  // namespace tabvell::formula::functions
