#include "formula/kernels/financial_annuity.h"

#include <cmath>

namespace tabvell::formula::functions {
namespace {

using core::CellError;

Unexpected<CellError> num_error() { return Unexpected<CellError>(CellError::Num); }

// (1 + r)^n.
double growth(double rate, double n) { return std::pow(1.0 + rate, n); }

// Powers of 1 + r as exponentials of n * log(1 + r), for 1 + r > 0: the
// annuity formulas are rearranged around (1 + r)^(k - n) and 1 - (1 + r)^-n
// so that neither a long term nor a tiny rate loses the result to
// cancellation or to an overflowing (1 + r)^n.
struct Powers {
  double rate;
  double log_growth;  // log(1 + r)
  double n;

  double pow(double k) const { return std::exp(k * log_growth); }               // (1 + r)^k
  double pow_less_one(double k) const { return std::expm1(k * log_growth); }   // (1 + r)^k - 1
  double discount_complement() const { return -std::expm1(-n * log_growth); }   // 1 - (1 + r)^-n
};

Powers powers(double rate, double nper) { return Powers{rate, std::log1p(rate), nper}; }

// The balance after k periods of a loan of pv with no final value, signed as
// a future value (negative while money is owed): pv ((1+r)^k - (1+r)^n) /
// ((1+r)^n - 1). It is the same for payments in advance and in arrears.
double balance_after(const Powers& p, double pv, double k) {
  return pv * p.pow_less_one(k - p.n) / p.discount_complement();
}

// Ranges of periods longer than this are summed in closed form; shorter
// ones period by period.
constexpr double kDirectSumPeriods = 256;

struct CumulativeArgs {
  double rate;
  double nper;
  double pv;
  double first;
  double last;
  int timing;
};

FinResult<CumulativeArgs> read_cumulative(double rate, double nper, double pv, double start_period, double end_period,
                                          double type) {
  TABVELL_TRY(timing, payment_timing(type));
  const double e = std::trunc(end_period);
  const double n = std::trunc(nper);
  const double s = std::trunc(start_period);
  if (e > n || rate <= 0 || n <= 0 || pv <= 0 || s < 1 || s > e) return num_error();
  return CumulativeArgs{rate, n, pv, s, e, timing};
}

// The interest paid over the periods first..last.
FinResult<double> cumulative_interest(const CumulativeArgs& c) {
  if (c.last - c.first + 1 <= kDirectSumPeriods) {
    double sum = 0;
    const int count = static_cast<int>(c.last - c.first + 1);
    for (int k = 0; k < count; ++k) {
      TABVELL_TRY(i, annuity_interest(c.rate, c.first + k, c.nper, c.pv, 0, c.timing));
      sum += i;
    }
    return sum;
  }
  // Each period's interest is rate times the balance before it, and the
  // balance grows by that interest less the payment, so the interest of a
  // run of periods is the change of balance plus the payments made.
  TABVELL_TRY(payment, annuity_payment(c.rate, c.nper, c.pv, 0, c.timing));
  if (std::fabs(c.rate) < kFinEpsilon) return 0.0;  // no interest at a zero rate
  const Powers p = powers(c.rate, c.nper);
  const double a = -payment;
  if (c.timing == 0) {
    const double change = balance_after(p, c.pv, c.last) - balance_after(p, c.pv, c.first - 1);
    return change - (c.last - c.first + 1) * a;
  }
  // Paid in advance, the first period accrues nothing and each later one
  // earns interest on the balance before its payment.
  const double from = c.first < 2 ? 2 : c.first;
  const double change = balance_after(p, c.pv, c.last) - balance_after(p, c.pv, from - 1);
  return change / (1 + c.rate) - (c.last - from + 1) * a;
}

}  // namespace

FinResult<int> payment_timing(double type) {
  const double t = std::trunc(type);
  if (std::fabs(t) < kFinEpsilon) return 0;
  if (std::fabs(t - 1) < kFinEpsilon) return 1;
  return num_error();
}

FinResult<double> annuity_payment(double rate, double nper, double pv, double fv, int timing) {
  if (nper <= 0) return num_error();
  if (std::fabs(rate) < kFinEpsilon) return -(pv + fv) / nper;
  if (!(1 + rate > 0)) {
    const double w = growth(rate, nper);
    const double d = (w - 1) * (1 + rate * timing);
    if (std::fabs(d) < kFinEpsilon) return num_error();
    return (pv * w + fv) * (-rate) / d;
  }
  // (pv w + fv) (-r) / ((w - 1)(1 + r t)) with w = (1 + r)^n, divided through by w.
  const Powers p = powers(rate, nper);
  if (std::fabs(p.pow_less_one(nper) * (1 + rate * timing)) < kFinEpsilon) return num_error();
  return -(pv + fv * p.pow(-nper)) * rate / (p.discount_complement() * (1 + rate * timing));
}

FinResult<double> annuity_interest(double rate, double per, double nper, double pv, double fv, int timing) {
  if (per > nper || per < 1 || nper <= 0) return num_error();
  if (std::fabs(rate) < kFinEpsilon) return 0.0;
  if (!(1 + rate > 0)) {
    const double w = growth(rate, nper);
    const double g = (w - 1) * (rate * timing + 1);
    if (std::fabs(g) < kFinEpsilon) return num_error();
    if (per <= 1 && timing == 1) return 0.0;
    const double h = growth(rate, per - 1);
    const double a = (w * pv + fv) * rate / g;
    const double b = ((rate * timing + 1) * ((h - 1) * a) / rate - pv * h) * rate;
    return timing == 1 ? b / (1 + rate) : b;
  }
  const Powers p = powers(rate, nper);
  if (std::fabs(p.pow_less_one(nper) * (rate * timing + 1)) < kFinEpsilon) return num_error();
  // Nothing has accrued when the first payment falls at the start.
  if (per <= 1 && timing == 1) return 0.0;
  // Rate times the balance after per - 1 periods: r (pv (h - w) + fv (h - 1)) / (w - 1)
  // with h = (1 + r)^(per - 1), divided through by w.
  const double balance =
      (pv * p.pow_less_one(per - 1 - nper) + fv * (p.pow(per - 1 - nper) - p.pow(-nper))) / p.discount_complement();
  const double b = rate * balance;
  return timing == 1 ? b / (1 + rate) : b;
}

FinResult<double> fin_pv(double rate, double nper, double pmt, double fv, double type) {
  TABVELL_TRY(t, payment_timing(type));
  if (std::fabs(rate) < kFinEpsilon) return finite_or_num(-(pmt * nper + fv));
  const double w = growth(rate, nper);
  if (std::fabs(w) < kFinEpsilon) return num_error();
  if (!(1 + rate > 0)) return finite_or_num((-fv - (rate * t + 1) * ((w - 1) * pmt) / rate) / w);
  // Divided through by w, so that a long term does not overflow.
  const Powers p = powers(rate, nper);
  return finite_or_num(-fv * p.pow(-nper) - (rate * t + 1) * (p.discount_complement() * pmt) / rate);
}

FinResult<double> fin_fv(double rate, double nper, double pmt, double pv, double type) {
  TABVELL_TRY(t, payment_timing(type));
  if (std::fabs(rate) < kFinEpsilon) return finite_or_num(-(pmt * nper + pv));
  const double w = growth(rate, nper);
  return finite_or_num(-pv * w - (rate * t + 1) * ((w - 1) * pmt) / rate);
}

FinResult<double> fin_pmt(double rate, double nper, double pv, double fv, double type) {
  TABVELL_TRY(t, payment_timing(type));
  TABVELL_TRY(p, annuity_payment(rate, nper, pv, fv, t));
  return finite_or_num(p);
}

FinResult<double> fin_nper(double rate, double pmt, double pv, double fv, double type) {
  TABVELL_TRY(t, payment_timing(type));
  if (std::fabs(rate) < kFinEpsilon) {
    if (std::fabs(pmt) < kFinEpsilon) return num_error();
    return finite_or_num(-(pv + fv) / pmt);
  }
  if (1 + rate <= 0) return num_error();
  const double c = (t * rate + 1) * pmt / rate;
  const double d = pv + c;
  if (std::fabs(d) < kFinEpsilon) return num_error();
  const double q = (c - fv) / d;
  if (q <= 0) return num_error();
  return finite_or_num(std::log(q) / std::log(1 + rate));
}

FinResult<double> fin_rate(double nper, double pmt, double pv, double fv, double type, double guess) {
  TABVELL_TRY(t, payment_timing(type));
  if (nper <= 0) return num_error();
  // The balance left after nper periods at rate x; the rate sought makes it 0.
  // (1 + x)^nper - 1 is formed without cancellation, so that rates near 0
  // still converge.
  auto balance = [&](double x) {
    if (std::fabs(x) < 1e-12) return nper * pmt + pv + fv;
    const double growth_less_one = std::expm1(nper * std::log1p(x));
    const double w = growth_less_one + 1;
    return pv * w + (growth_less_one * ((t * x + 1) * pmt)) / x + fv;
  };
  double x = guess > -0.999999999 ? guess : 0.1;
  for (int i = 0; i < 100; ++i) {
    const double y = balance(x);
    if (std::fabs(y) < 1e-10) return finite_or_num(x);
    const double x1 = std::max(x - 1e-7, -0.999999999);
    const double x2 = x + 1e-7;
    const double slope = (balance(x2) - balance(x1)) / (x2 - x1);
    if (!std::isfinite(slope) || std::fabs(slope) < 1e-14) return num_error();
    const double next = x - y / slope;
    if (!std::isfinite(next) || next <= -1) return num_error();
    if (std::fabs(next - x) < 1e-10) return next;
    x = next;
  }
  return num_error();
}

FinResult<double> fin_ipmt(double rate, double per, double nper, double pv, double fv, double type) {
  TABVELL_TRY(t, payment_timing(type));
  TABVELL_TRY(i, annuity_interest(rate, std::trunc(per), std::trunc(nper), pv, fv, t));
  return finite_or_num(i);
}

FinResult<double> fin_ppmt(double rate, double per, double nper, double pv, double fv, double type) {
  TABVELL_TRY(t, payment_timing(type));
  const double n = std::trunc(nper);
  TABVELL_TRY(p, annuity_payment(rate, n, pv, fv, t));
  TABVELL_TRY(i, annuity_interest(rate, std::trunc(per), n, pv, fv, t));
  return finite_or_num(p - i);
}

FinResult<double> fin_cumipmt(double rate, double nper, double pv, double start_period, double end_period,
                              double type) {
  TABVELL_TRY(c, read_cumulative(rate, nper, pv, start_period, end_period, type));
  TABVELL_TRY(sum, cumulative_interest(c));
  return finite_or_num(sum);
}

FinResult<double> fin_cumprinc(double rate, double nper, double pv, double start_period, double end_period,
                               double type) {
  TABVELL_TRY(c, read_cumulative(rate, nper, pv, start_period, end_period, type));
  TABVELL_TRY(payment, annuity_payment(c.rate, c.nper, c.pv, 0, c.timing));
  if (c.last - c.first + 1 <= kDirectSumPeriods) {
    double sum = 0;
    const int count = static_cast<int>(c.last - c.first + 1);
    for (int k = 0; k < count; ++k) {
      TABVELL_TRY(i, annuity_interest(c.rate, c.first + k, c.nper, c.pv, 0, c.timing));
      sum += payment - i;
    }
    return finite_or_num(sum);
  }
  // The principal repaid over a run of periods is the fall of the balance.
  if (std::fabs(c.rate) < kFinEpsilon) return finite_or_num((c.last - c.first + 1) * payment);
  const Powers p = powers(c.rate, c.nper);
  if (c.timing == 0) {
    return finite_or_num(balance_after(p, c.pv, c.first - 1) - balance_after(p, c.pv, c.last));
  }
  double sum = 0;
  double from = c.first;
  if (from < 2) {
    sum = payment;  // the first payment in advance is all principal
    from = 2;
  }
  sum += -(balance_after(p, c.pv, c.last) - balance_after(p, c.pv, from - 1)) / (1 + c.rate);
  return finite_or_num(sum);
}

FinResult<double> fin_ispmt(double rate, double per, double nper, double pv) {
  if (nper <= 0) return num_error();
  return finite_or_num((per / nper - 1) * (rate * pv));
}

FinResult<double> fin_pduration(double rate, double pv, double fv) {
  if (rate <= 0 || pv <= 0 || fv <= 0) return num_error();
  return finite_or_num((std::log(fv) - std::log(pv)) / std::log(1 + rate));
}

FinResult<double> fin_rri(double nper, double pv, double fv) {
  if (nper <= 0 || pv <= 0 || fv <= 0) return num_error();
  return finite_or_num(std::pow(fv / pv, 1 / nper) - 1);
}

FinResult<double> fin_effect(double nominal_rate, double npery) {
  if (nominal_rate <= 0) return num_error();
  const double m = std::trunc(npery);
  if (m < 1) return num_error();
  return finite_or_num(std::pow(nominal_rate / m + 1, m) - 1);
}

FinResult<double> fin_nominal(double effect_rate, double npery) {
  if (effect_rate <= 0) return num_error();
  const double m = std::trunc(npery);
  if (m < 1) return num_error();
  return finite_or_num((std::pow(1 + effect_rate, 1 / m) - 1) * m);
}

}  // namespace tabvell::formula::functions
