#include "formula/kernels/bessel.h"

#include <algorithm>
#include <cmath>

// How each function is computed, and why:
//
// - J and I, where the order is not small next to x, by Miller's backward
//   recurrence: started far enough above the order that the unwanted
//   solution has died out (the start is found by running the recurrence
//   forward until it has grown by 1e17), and normalized by the sums
//   J0 + 2(J2 + J4 + ...) = 1 and I0 + 2(I1 + I2 + ...) = e^x. Backward
//   recurrence is the stable direction for both.
// - J and Y for x >= 25 and x >= n^2 (orders 0 and 1 from x = 25) by
//   Hankel's asymptotic expansion, whose terms there fall below 1e-17; the
//   phase x - (2n+1)pi/4 is never formed, cos and sin of x itself are
//   combined, so that huge arguments keep every digit the platform's range
//   reduction gives.
// - J of order below x >= 25 by forward recurrence from J0 and J1 (stable in
//   the oscillating range); Y and K of every order by forward recurrence
//   from orders 0 and 1 (the stable direction for them).
// - Y0 and Y1 for x < 25 by their Neumann series over the J values of the
//   same backward recurrence; K0 and K1 by their power series for x <= 1 and
//   by the trapezoidal rule on e^x K(x) = integral of exp(-x(cosh t - 1))
//   cosh(nt) dt beyond, which converges geometrically in the step.
// - Values far outside the double range are told apart by the uniform
//   (Debye) estimate of the logarithm before any loop runs; values near its
//   ends are carried as a mantissa and a power of two and rounded once.
namespace tabvell::formula::functions {
namespace {

using core::CellError;

constexpr double kPi = 3.141592653589793;
constexpr double kEulerGamma = 0.5772156649015329;
constexpr double kSqrt2OverPi = 0.7978845608028654;
constexpr double kAsymptoticFrom = 25.0;
// Below this x the leading term of each power series is the whole double
// value (the next is x^2 smaller), and the recurrences' 2k/x would overflow.
constexpr double kTinyBelow = 0x1p-500;

// Backward recurrences are rescaled by an exact power of two.
constexpr int kRescaleBits = 830;
constexpr double kRescaleAbove = 0x1p830;
constexpr double kRescaleBy = 0x1p-830;

// Beyond these natural logarithms a value certainly leaves the double range.
constexpr double kLogOverflow = 712.0;
constexpr double kLogUnderflow = -770.0;

// ln n!, for bounds only.
double log_factorial(double n) {
  if (n < 10) {
    double f = 1;
    for (int k = 2; k <= static_cast<int>(n); ++k) f *= k;
    return std::log(f);
  }
  return n * std::log(n) - n + 0.5 * std::log(2 * kPi * n) + 1 / (12 * n) - 1 / (360 * n * n * n);
}

// m · 2^e without intermediate overflow or underflow, rounded once.
double times_pow2(double m, long e) {
  int em = 0;
  const double fm = std::frexp(m, &em);
  const long total = std::clamp<long>(e + em, -100000, 100000);
  return std::ldexp(fm, static_cast<int>(total));
}

// m · e^a · 2^e, with e^a split into 2^q e^f so that the product is rounded
// once even where e^a alone leaves the double range.
double times_exp_pow2(double m, double a, long e) {
  if (!(std::fabs(a) < 1e6)) return times_pow2(m * std::exp(a), e);
  constexpr double kLn2Hi = 6.93147180369123816490e-01;  // 32 significant bits
  constexpr double kLn2Lo = 1.90821492927058770002e-10;
  const double q = std::floor(a / 0.6931471805599453);
  const double f = (a - q * kLn2Hi) - q * kLn2Lo;
  return times_pow2(m * std::exp(f), e + static_cast<long>(q));
}

// Uniform asymptotic estimates of ln I_n(x) and ln K_n(x), x > 0; good to
// well within the margins above wherever they decide.
double log_i_estimate(double n, double x) {
  const double s = std::hypot(n, x);
  return s + n * std::log(x / (n + s)) - 0.5 * std::log(2 * kPi * s);
}
double log_k_estimate(double n, double x) {
  const double s = std::hypot(n, x);
  return -s - n * std::log(x / (n + s)) + 0.5 * std::log(kPi / (2 * s));
}

// Where a backward recurrence that must be exact at order `from` starts: the
// recurrence y(k+1) = (2k/x) y(k) - sign·y(k-1) run forward from the values
// 0, 1 at `from` has grown by 1e17 there, and the unwanted solution picked up
// at the start has shrunk by about the square of that on the way back.
double miller_start(double from, double x, double sign) {
  double prev = 0.0, cur = 1.0;
  double k = from + 1;
  for (int steps = 0; steps < 1000000 && std::fabs(cur) < 1e17; ++steps, ++k) {
    const double next = (2 * k / x) * cur - sign * prev;
    prev = cur;
    cur = next;
  }
  return k + 1;
}

// One backward recurrence from `start` down to order 0, for J
// (y(k-1) = (2k/x) y(k) - y(k+1)) or, `modified`, for I (the same with
// + y(k+1)), with the sums the normalizations and the Neumann series need.
struct Backward {
  double b0 = 0, b1 = 0;   // orders 0 and 1
  double at_n = 0;         // order n, in the scale of the moment it was met
  long n_shift = 0;        // times the others were divided by 2^830 since
  double norm = 0;         // J: b0 + 2(b2 + b4 + ...); I: b0 + 2(b1 + b2 + ...)
  double y0_sum = 0;       // J: sum over k >= 1 of (-1)^k b(2k) / k
  double y1_sum = 0;       // J: sum over k >= 1 of (-1)^k (2k+1) b(2k+1) / (k(k+1))
};

Backward backward(double n, double x, double start, bool modified) {
  Backward r;
  const long order_n = n < 0 ? -1 : static_cast<long>(n);
  bool seen = false;
  double upper = 0.0, cur = 1.0;  // orders k + 1 and k
  long k = static_cast<long>(start);
  const auto take = [&](long order, double v) {
    if (order == order_n) {
      r.at_n = v;
      seen = true;
    }
    if (modified) {
      if (order >= 1) r.norm += 2 * v;
    } else if (order % 2 == 0) {
      if (order >= 2) {
        const long half = order / 2;
        r.norm += 2 * v;
        r.y0_sum += (half % 2 == 0 ? v : -v) / static_cast<double>(half);
      }
    } else if (order >= 3) {
      const long j = (order - 1) / 2;
      const double term = static_cast<double>(order) * v / (static_cast<double>(j) * (j + 1));
      r.y1_sum += j % 2 == 0 ? term : -term;
    }
  };
  take(k, cur);
  for (; k >= 1; --k) {
    const double factor = 2 * static_cast<double>(k) / x;
    const double lower = modified ? factor * cur + upper : factor * cur - upper;
    upper = cur;
    cur = lower;
    take(k - 1, cur);
    if (std::fabs(cur) > kRescaleAbove) {
      cur *= kRescaleBy;
      upper *= kRescaleBy;
      r.norm *= kRescaleBy;
      r.y0_sum *= kRescaleBy;
      r.y1_sum *= kRescaleBy;
      if (seen && k - 1 != order_n) {
        ++r.n_shift;
      } else if (seen) {
        r.at_n *= kRescaleBy;
      }
    }
  }
  r.b0 = cur;
  r.b1 = upper;
  r.norm += cur;
  return r;
}

// J_n and Y_n by Hankel's expansion, for x >= 25 and x >= n^2, where its
// terms fall at least geometrically to below 1e-17.
struct Hankel {
  double j, y;
};

Hankel hankel(double n, double x) {
  const double mu = 4 * n * n;
  double p = 1, q = 0, term = 1, last = 1;
  for (int k = 1; k <= 80; ++k) {
    const double odd = 2.0 * k - 1;
    term *= (mu - odd * odd) / (k * 8 * x);
    const double a = std::fabs(term);
    if (a > last) break;  // the expansion has started to diverge
    last = a;
    const int phase = k % 4;
    if (phase == 1) q += term;
    else if (phase == 2) p -= term;
    else if (phase == 3) q -= term;
    else p += term;
    if (a < 1e-17 * std::fabs(p)) break;
  }
  // cos and sin of chi = x - n pi/2 - pi/4, times sqrt 2: those of x - pi/4
  // turned back by a quarter turn per order.
  const double c = std::cos(x), s = std::sin(x);
  double cos_chi = c + s, sin_chi = s - c;
  for (int r = static_cast<int>(std::fmod(n, 4)); r > 0; --r) {
    const double t = cos_chi;
    cos_chi = sin_chi;
    sin_chi = -t;
  }
  const double amp = kSqrt2OverPi / std::sqrt(x) * 0.7071067811865476;
  return {amp * (p * cos_chi - q * sin_chi), amp * (p * sin_chi + q * cos_chi)};
}

bool hankel_applies(double n, double x) { return x >= kAsymptoticFrom && x >= n * n; }

// Orders 0 and 1 of J and Y for x < 25 from one backward recurrence.
struct SmallJY {
  double j0, j1, y0, y1;
};

SmallJY small_jy(double x) {
  const Backward b = backward(-1, x, miller_start(std::ceil(x), x, 1), false);
  const double j0 = b.b0 / b.norm, j1 = b.b1 / b.norm;
  const double log_term = std::log(x / 2) + kEulerGamma;
  const double y0 = (2 / kPi) * (log_term * j0 - 2 * b.y0_sum / b.norm);
  const double y1 = -2 / (kPi * x) * j0 + (2 / kPi) * (log_term - 1) * j1 -
                    (2 / kPi) * b.y1_sum / b.norm;
  return {j0, j1, y0, y1};
}

// (x/2)^n / n!, the value of J_n and I_n for x below kTinyBelow.
double leading_term(double n, double x) {
  double t = 1.0;
  for (double j = 1; j <= n && t != 0.0; ++j) t *= (x / 2) / j;
  return t;
}

// J_n(x) for x > 0.
double j_positive(double n, double x) {
  if (x < kTinyBelow) return leading_term(n, x);
  // |J_n(x)| <= (x/2)^n / n!.
  if (n > 0 && n * std::log(x / 2) - log_factorial(n) < kLogUnderflow) return 0.0;
  if (x < kAsymptoticFrom) {
    const Backward b = backward(n, x, miller_start(std::fmax(n, std::ceil(x)), x, 1), false);
    return times_pow2(b.at_n / b.norm, -kRescaleBits * b.n_shift);
  }
  if (hankel_applies(n, x)) return hankel(n, x).j;
  const Hankel h0 = hankel(0, x), h1 = hankel(1, x);
  if (n < x) {
    double prev = h0.j, cur = h1.j;
    for (double k = 1; k < n; ++k) {
      const double next = (2 * k / x) * cur - prev;
      prev = cur;
      cur = next;
    }
    return cur;
  }
  // Above the oscillating range: backward, matched to J0 and J1 in the
  // least-squares sense, which holds near a zero of either.
  const Backward b = backward(n, x, miller_start(n, x, 1), false);
  const double big = std::fmax(std::fabs(b.b0), std::fabs(b.b1));
  const double u0 = b.b0 / big, u1 = b.b1 / big;
  const double scale = (u0 * h0.j + u1 * h1.j) / (u0 * u0 + u1 * u1) / big;
  int e1 = 0, e2 = 0;
  const double m1 = std::frexp(b.at_n, &e1), m2 = std::frexp(scale, &e2);
  return times_pow2(m1 * m2, static_cast<long>(e1) + e2 - kRescaleBits * b.n_shift);
}

// I_n(x) for x > 0.
double i_positive(double n, double x) {
  if (x < kTinyBelow) return leading_term(n, x);
  const double estimate = log_i_estimate(n, x);
  if (estimate > kLogOverflow) return HUGE_VAL;
  if (estimate < kLogUnderflow) return 0.0;
  const Backward b = backward(n, x, miller_start(n, x, -1), true);
  // b / norm is e^-x I_n(x).
  return times_exp_pow2(b.at_n / b.norm, x, -kRescaleBits * b.n_shift);
}

// e^x K0(x) and e^x K1(x), x > 0.
struct ScaledK {
  double k0, k1;
};

ScaledK scaled_k01(double x) {
  if (x <= 1) {
    const double y = x * x / 4;
    double i0 = 0, i1 = 0, s0 = 0, s1 = 0;
    double t0 = 1, t1 = 1, harmonic = 0;  // (x²/4)^k / (k!)², / (k!(k+1)!)
    for (int k = 0; k < 60; ++k) {
      if (k > 0) {
        t0 *= y / (static_cast<double>(k) * k);
        t1 *= y / (static_cast<double>(k) * (k + 1));
        harmonic += 1.0 / k;
      }
      i0 += t0;
      i1 += t1;
      s0 += harmonic * t0;
      s1 += (2 * harmonic + 1.0 / (k + 1) - 2 * kEulerGamma) * t1;
      if (t0 < 1e-18 * i0) break;
    }
    i1 *= x / 2;
    const double log_half = std::log(x / 2);
    const double k0 = -(log_half + kEulerGamma) * i0 + s0;
    const double k1 = 1 / x + log_half * i1 - (x / 4) * s1;
    const double e = std::exp(x);
    return {k0 * e, k1 * e};
  }
  // The trapezoidal rule on the whole line, halved. Its error falls like
  // exp(x (1 - cos d) - 2 pi d / h) for a strip of half-width d < pi/2 off
  // the real line: d = 1.5 while x is small, a strip narrowing like
  // 1/sqrt(x) beyond, which keeps the error below 1e-17 either way.
  const double h = std::fmin(9.42 / (40 + 0.93 * x), 0.5 / std::sqrt(x));
  double s0 = 0.5, s1 = 0.5;
  for (int j = 1; j < 4000; ++j) {
    const double sh = std::sinh(j * h / 2);
    const double f = std::exp(-x * 2 * sh * sh);  // cosh t - 1 = 2 sinh^2(t/2)
    const double g1 = f * (1 + 2 * sh * sh);
    s0 += f;
    s1 += g1;
    if (g1 < 1e-18 * s1) break;
  }
  return {s0 * h, s1 * h};
}

// K_n(x) for x > 0.
double k_positive(double n, double x) {
  const double estimate = log_k_estimate(n, x);
  if (estimate > kLogOverflow) return HUGE_VAL;
  if (estimate < kLogUnderflow) return 0.0;
  const ScaledK s = scaled_k01(x);
  double prev = s.k0, cur = s.k1;
  long shift = 0;
  if (n == 0) {
    cur = prev;
  } else {
    for (double k = 1; k < n; ++k) {
      const double next = (2 * k / x) * cur + prev;
      prev = cur;
      cur = next;
      if (cur > kRescaleAbove) {
        cur *= kRescaleBy;
        prev *= kRescaleBy;
        shift += kRescaleBits;
      }
    }
  }
  return times_exp_pow2(cur, -x, shift);
}

// Y_n(x) for x > 0.
double y_positive(double n, double x) {
  if (hankel_applies(n, x)) return hankel(n, x).y;
  double y0, y1;
  if (x < kTinyBelow) {
    y0 = (2 / kPi) * (std::log(x / 2) + kEulerGamma);
    y1 = -2 / (kPi * x);
  } else if (x < kAsymptoticFrom) {
    const SmallJY s = small_jy(x);
    y0 = s.y0;
    y1 = s.y1;
  } else {
    y0 = hankel(0, x).y;
    y1 = hankel(1, x).y;
  }
  if (n == 0) return y0;
  double prev = y0, cur = y1;
  for (double k = 1; k < n && std::isfinite(cur); ++k) {
    const double next = (2 * k / x) * cur - prev;
    prev = cur;
    cur = next;
  }
  return cur;
}

// The order: truncated toward zero, #NUM! when not finite, negative or too
// large for the bounded work.
Result<double, CellError> order_of(double n) {
  if (!std::isfinite(n)) return Err(CellError::Num);
  const double t = std::trunc(n);
  if (t < 0 || t > kBesselMaxOrder) return Err(CellError::Num);
  return t + 0.0;  // -0 from an order in (-1, 0) is order 0
}

Result<double, CellError> finite_result(double v) {
  if (!std::isfinite(v)) return Err(CellError::Num);
  return v;
}

// J and I of a negative argument: (-1)^n times the value at -x.
double odd_sign(double n, double x) { return x < 0 && std::fmod(n, 2) == 1 ? -1.0 : 1.0; }

}  // namespace

Result<double, CellError> bessel_j(double x, double n) {
  const auto order = order_of(n);
  if (!order) return order;
  if (!std::isfinite(x)) return Err(CellError::Num);
  if (x == 0) return *order == 0 ? 1.0 : 0.0;
  return finite_result(odd_sign(*order, x) * j_positive(*order, std::fabs(x)));
}

Result<double, CellError> bessel_i(double x, double n) {
  const auto order = order_of(n);
  if (!order) return order;
  if (!std::isfinite(x)) return Err(CellError::Num);
  if (x == 0) return *order == 0 ? 1.0 : 0.0;
  return finite_result(odd_sign(*order, x) * i_positive(*order, std::fabs(x)));
}

Result<double, CellError> bessel_k(double x, double n) {
  const auto order = order_of(n);
  if (!order) return order;
  if (!std::isfinite(x) || x <= 0) return Err(CellError::Num);
  return finite_result(k_positive(*order, x));
}

Result<double, CellError> bessel_y(double x, double n) {
  const auto order = order_of(n);
  if (!order) return order;
  if (!std::isfinite(x) || x <= 0) return Err(CellError::Num);
  return finite_result(y_positive(*order, x));
}

}  // namespace tabvell::formula::functions
