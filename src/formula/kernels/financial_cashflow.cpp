/*
 * Discounts a row of cash flows to a present value, or searches for the rate at which that value
 * is zero. The flows are either one period apart, so position gives the exponent, or dated, so the
 * exponent is days from the first date over 365. The rate searches use Newton's method, carrying
 * the sum and its derivative through one pass over the flows per step. Bad input and failed
 * searches come back as error values, and computed sums go through finite_or_num on the way out.
 */
#include "formula/kernels/financial_cashflow.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "formula/kernels/financial_annuity.h"

namespace tabvell::formula::functions {
namespace {

Unexpected<CellError> num_error() { return Unexpected<CellError>(CellError::Num); }

// The rate searches need this: flows of one sign keep the present value off zero at every rate
// above -1. Zeros count for neither side.
bool has_both_signs(std::span<const double> values) {
  bool positive = false;
  bool negative = false;
  for (double v : values) {
    positive = positive || v > 0;
    negative = negative || v < 0;
  }
  return positive && negative;
}

// When converged is false, rate is just where the search stopped. A converged rate can still lie
// at or below -1, since whole-year exponents stay finite there, so callers test for that too.
struct XirrStep {
  bool converged;
  double rate;
};

// Newton's method on the dated net present value from one starting rate.
XirrStep xirr_solve(std::span<const double> values, std::span<const double> years, double x) {
  for (int step = 0; step < 50; ++step) {
    // The first flow is taken undiscounted, which relies on years[0] being 0.
    double f = values[0];
    double df = 0;
    for (std::size_t i = 1; i < values.size(); ++i) {
      f += values[i] / std::pow(1 + x, years[i]);
      df -= values[i] * years[i] / std::pow(1 + x, years[i] + 1);
    }
    // A flat or non-finite slope gives no usable step. Below -1 a fractional year makes pow return
    // NaN, which ends the run here.
    if (df == 0 || !std::isfinite(df)) return {false, x};
    const double next = x - f / df;
    if (!std::isfinite(next)) return {false, x};
    if (std::fabs(f) <= 1e-10 || std::fabs(next - x) <= 1e-10) return {true, next};
    x = next;
  }
  return {false, x};
}

}  // namespace

// Written as a negation so that NaN passes: only a rate known to be -1 or below is refused.
bool discount_rate_valid(double rate) { return !(rate <= -1); }

FinResult<double> fin_npv(double rate, std::span<const double> values) {
  // Whole periods discount at any rate but -1 (a rate below it alternates
  // the signs of the discounted flows).
  if (rate == -1) return Unexpected<CellError>(CellError::Div0);
  if (std::isnan(rate) || values.empty()) return num_error();
  double sum = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The first value is already one period away, unlike in fin_irr: at 0.1, flows 110 and 121
    // give 100 + 100 = 200.
    sum += values[i] / std::pow(1 + rate, static_cast<double>(i + 1));
  }
  return finite_or_num(sum);
}

FinResult<double> fin_irr(std::span<const double> values, double guess) {
  if (values.size() < 2 || !has_both_signs(values)) return num_error();
  // A guess too close to -1, or NaN, falls back to 0.1, so the first base is positive.
  double x = guess > -0.999999999 ? guess : 0.1;
  for (int iteration = 0; iteration < 100; ++iteration) {
    const double b = 1 + x;
    if (!(b > 0)) return num_error();
    double f = values[0];
    double df = 0;
    for (std::size_t k = 1; k < values.size(); ++k) {
      const double kd = static_cast<double>(k);
      f += values[k] / std::pow(b, kd);
      df -= kd * values[k] / std::pow(b, kd + 1);
    }
    if (std::fabs(f) < 1e-10) return finite_or_num(x);
    if (std::fabs(df) < 1e-14 || !std::isfinite(df)) return num_error();
    // For flows -100 and 110 from a rate of 0, f is 10 and df is -110, so the next rate is about
    // 0.0909.
    const double next = x - f / df;
    // Unlike fin_xirr, a step out of range ends the search with no second starting rate.
    if (!std::isfinite(next) || next <= -1) return num_error();
    if (std::fabs(next - x) < 1e-10) return next;
    x = next;
  }
  return num_error();
}

FinResult<double> fin_mirr(std::span<const double> values, double finance_rate, double reinvest_rate) {
  if (values.empty() || finance_rate <= -1 || reinvest_rate <= -1) return num_error();
  // Without a payment the rate divides by a zero sum; a single flow spans
  // no period to divide by. Payments without a receipt grow to nothing: -1.
  if (values.size() < 2 || std::none_of(values.begin(), values.end(), [](double v) { return v < 0; })) {
    return Unexpected<CellError>(CellError::Div0);
  }
  const double last = static_cast<double>(values.size() - 1);
  double negative = 0;
  double positive = 0;
  for (std::size_t k = 0; k < values.size(); ++k) {
    const double kd = static_cast<double>(k);
    // Payments are discounted back to the first flow and receipts compounded forward to the last.
    // For -100, 0, 121 this leaves -100 and 121, and the root over two periods gives 0.1.
    if (values[k] < 0) negative += values[k] / std::pow(1 + finance_rate, kd);
    if (values[k] > 0) positive += values[k] * std::pow(1 + reinvest_rate, last - kd);
  }
  if (std::fabs(negative) < kFinEpsilon) return Unexpected<CellError>(CellError::Div0);
  return finite_or_num(std::pow(-positive / negative, 1 / last) - 1);
}

FinResult<double> fin_xnpv(double rate, std::span<const double> values, std::span<const double> dates) {
  if (!discount_rate_valid(rate)) return num_error();
  if (values.empty() || dates.size() != values.size()) return num_error();
  // The first date listed is the base even if it is not the earliest; a flow 73 days before it
  // gets -0.2 years and is compounded up.
  const double first = static_cast<double>(fin_date(dates[0]));
  double sum = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double years = (static_cast<double>(fin_date(dates[i])) - first) / 365.0;
    sum += values[i] / std::pow(1 + rate, years);
  }
  return finite_or_num(sum);
}

FinResult<double> fin_xirr(std::span<const double> values, std::span<const double> dates, double guess) {
  if (values.empty() || dates.size() != values.size() || !has_both_signs(values)) return num_error();
  std::vector<double> years(values.size());
  const double first = static_cast<double>(fin_date(dates[0]));
  for (std::size_t i = 0; i < values.size(); ++i) {
    years[i] = (static_cast<double>(fin_date(dates[i])) - first) / 365.0;
  }
  XirrStep attempt = xirr_solve(values, years, guess > -0.999999999 ? guess : 0.1);
  if (attempt.converged && attempt.rate > -1) return finite_or_num(attempt.rate);
  // Retry from a ladder of starting rates, -0.99 to 1.00.
  for (int j = 0; j < 200; ++j) {
    // The first start that converges above -1 wins, so with several valid rates the order of the
    // ladder decides the answer.
    attempt = xirr_solve(values, years, j * 0.01 + (-0.99));
    if (attempt.converged && attempt.rate > -1) return finite_or_num(attempt.rate);
  }
  return num_error();
}

FinResult<double> fin_fvschedule(double principal, std::span<const double> schedule) {
  // An empty schedule returns the principal unchanged.
  double value = principal;
  for (double r : schedule) value *= r + 1;
  return finite_or_num(value);
}

}  // namespace tabvell::formula::functions
