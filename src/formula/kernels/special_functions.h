// Special functions behind the statistical worksheet functions: log-gamma,
// gamma, beta, the regularized incomplete gamma and beta functions with their
// complements, the error function, the standard normal distribution and the
// inverses the distribution families need.
//
// Every routine is a pure function of 64-bit floats: no state, no allocation,
// every loop bounded by a fixed cap, safe to call from any thread. Invalid
// input (a shape <= 0, a point outside the domain) gives NaN; the worksheet
// functions test their parameters before calling and turn NaN into #NUM!.
// Both tails of every distribution are computed directly, so a tail of 1e-300
// keeps its relative precision instead of becoming 1 - (1 - 1e-300) = 0.
#pragma once

namespace tabvell::formula::functions {

// The two tails of a distribution at one point: lower = P(X <= x) and
// upper = P(X > x), each accurate to its own relative precision.
struct Tails {
  double lower;
  double upper;
};

// log(1 + x) - x, accurate near 0 (where the difference cancels). x > -1.
double log1pmx(double x);

// The error of Stirling's approximation: ln Gamma(a) - ((a - 1/2) ln a - a +
// ln sqrt(2 pi)), for a > 0.
double stirling_error(double a);

// ln Gamma(x) where Gamma(x) > 0; NaN at a pole (x <= 0 within 1e-10 of an
// integer) and where Gamma(x) < 0 (x in (-1, 0), (-3, -2), ...). Accurate to
// a few units in the last place also near its zeros at 1 and 2.
double ln_gamma(double x);

// ln Gamma(1 + x), accurate for small |x|; x > -1.
double ln_gamma_1p(double x);

// ln Gamma(a + b) - ln Gamma(a) for a > 0, b >= 0, accurate relative to its
// size also when b is tiny beside a or both are huge.
double ln_gamma_delta(double a, double b);

// Gamma(x) with its sign; NaN at a pole (x <= 0 within 1e-10 of an integer),
// +inf past its overflow near 171.62. Exact for whole numbers up to 23.
double gamma_function(double x);

// ln B(a, b) for a, b > 0 (NaN otherwise).
double ln_beta(double a, double b);

// Regularized incomplete gamma: lower = P(a, x), upper = Q(a, x) = 1 - P.
// NaN for a <= 0 or x < 0 (or a NaN argument).
Tails incomplete_gamma(double a, double x);
inline double gamma_p(double a, double x) { return incomplete_gamma(a, x).lower; }
inline double gamma_q(double a, double x) { return incomplete_gamma(a, x).upper; }

// x^a e^-x / Gamma(a), the factor shared by the incomplete gamma function and
// the gamma density (density = this / x). a > 0, x >= 0.
double gamma_power_term(double a, double x);

// Regularized incomplete beta: lower = I_x(a, b), upper = 1 - I_x(a, b).
// y = 1 - x is passed separately when the caller can compute it more
// accurately than by subtraction (the t and F distributions can). NaN for
// a <= 0 or b <= 0; x <= 0 gives {0, 1} and x >= 1 (y <= 0) gives {1, 0}.
Tails incomplete_beta(double x, double y, double a, double b);
inline Tails incomplete_beta(double x, double a, double b) {
  return incomplete_beta(x, 1.0 - x, a, b);
}
inline double beta_inc(double x, double a, double b) { return incomplete_beta(x, a, b).lower; }

// x^a y^b / B(a, b) with y = 1 - x: the factor of the incomplete beta
// function; the beta density is this / (x y).
double beta_power_term(double x, double y, double a, double b);

// The error function, its complement and the scaled complement
// exp(x^2) erfc(x), accurate over the whole line.
double erf(double x);
double erfc(double x);
double erfcx(double x);

// Standard normal distribution: density, distribution function Phi(z) and
// upper tail 1 - Phi(z), each computed directly.
double norm_s_pdf(double z);
double norm_s_cdf(double z);
double norm_s_sf(double z);

// P. J. Acklam's rational approximation of the inverse standard normal
// distribution (relative error below 1.15e-9), without refinement: the
// start of normal_quantile and of other solvers. 0 < p < 1 (not tested).
double norm_s_inv_acklam(double p);

// The inverse standard normal distribution refined to full precision: z with
// Phi(z) = p. The upper half is solved through 1 - p so that the tail near 1
// keeps its precision. NaN unless 0 < p < 1.
double normal_quantile(double p);

// Inverses of the regularized incomplete functions. With upper false they
// solve lower(x) = p, with upper true upper(x) = p; p must lie in [0, 1].
// gamma_quantile gives x >= 0 with P(a, x) = p (or Q(a, x) = p), +inf for the
// probability 1 of the unbounded side.
double gamma_quantile(double a, double p, bool upper);

// beta_quantile gives the point as the pair {x, 1 - x}, each accurate, so that
// callers dividing by 1 - x (the F and t quantiles) keep their precision.
struct UnitPoint {
  double x;
  double y;  // 1 - x
};
UnitPoint beta_quantile(double a, double b, double p, bool upper);

}  // namespace tabvell::formula::functions
