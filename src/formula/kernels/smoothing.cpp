/*
 * Forecasts a series by double exponential smoothing, where a level and an additive trend are
 * updated value by value. The public kernels first reject bad inputs, then honour the error passed
 * in by the caller, and only then compute. The forecast, its confidence half-width and the
 * statistics go through fit_smoothing_model, which searches for alpha and beta with run_rmse and
 * then makes one full run that keeps the fitted values. Seasonality detection stands apart and
 * works on autocorrelations of the raw values. No state is kept between calls.
 */
#include "formula/kernels/smoothing.h"

#include <cmath>

#include "formula/kernels/special_functions.h"

namespace tabvell::formula::functions {
namespace {

// The inputs' own checks: at least 2 values and a timeline of equal length.
std::optional<core::CellError> check_inputs(std::span<const double> values,
                                            std::span<const double> timeline) {
  if (values.size() < 2 || timeline.size() != values.size()) return core::CellError::Value;
  return std::nullopt;
}

// The mean of the positive differences between consecutive timeline
// entries, or 1 when there is none.
double timeline_step(std::span<const double> timeline) {
  // Zero and negative differences are left out of both sum and count: 1, 2, 2, 4 gives (1 + 2) / 2
  // = 1.5. The result is therefore positive, and callers divide by it.
  double sum = 0.0;
  std::size_t count = 0;
  for (std::size_t i = 1; i < timeline.size(); ++i) {
    const double d = timeline[i] - timeline[i - 1];
    if (d > 0) {
      sum += d;
      ++count;
    }
  }
  return count == 0 ? 1.0 : sum / static_cast<double>(count);
}

// The rmse of a run without keeping its forecasts (the search makes 169 runs).
double run_rmse(std::span<const double> y, double a, double b) {
  const std::size_t n = y.size();
  if (n < 2) return 0.0;
  // The run starts from level y[0] and trend y[1] - y[0], so the first forecast meets y[1] up to
  // rounding. With y = 1, 3, 4 and a = 0.5 the level becomes 3 and the trend 2, the next forecast
  // is 5, and the rmse is sqrt(1 / 2). The recurrence must stay in step with
  // exponential_smoothing_fit, or the search would minimise a different error from the one
  // reported.
  double f = y[0] + (y[1] - y[0]);
  double level = f * (1.0 - a) + y[1] * a;
  double trend = (y[1] - y[0]) * (1.0 - b) + (level - y[0]) * b;
  double sq = (y[1] - f) * (y[1] - f);
  for (std::size_t i = 2; i < n; ++i) {
    f = level + trend;
    const double next = f * (1.0 - a) + y[i] * a;
    trend = trend * (1.0 - b) + (next - level) * b;
    level = next;
    sq += (y[i] - f) * (y[i] - f);
  }
  return std::sqrt(sq / static_cast<double>(n - 1));
}

// Interval halving of a parameter on [0, 1] by the error at its ends and
// midpoints: always 10 halvings, the result an odd multiple of 1/2048.
template <class Error>
double halve_interval(Error error) {
  double lo = 0.0, hi = 1.0;
  double e_lo = error(0.0), e_hi = error(1.0);
  while (hi - lo > 0.001) {
    const double m = (lo + hi) * 0.5;
    // The end with the larger error moves to the midpoint. A tie moves the lower end, so a series
    // that every parameter fits exactly, such as 5, 5, 5, ends at 2047/2048.
    if (e_hi > e_lo) {
      e_hi = error(m);
      hi = m;
    } else {
      e_lo = error(m);
      lo = m;
    }
  }
  return (lo + hi) * 0.5;
}

double optimize_beta(std::span<const double> y, double alpha) {
  return halve_interval([&](double b) { return run_rmse(y, alpha, b); });
}

}  // namespace

// An empty series returns only the parameters; a single value gives that level with zero trend and
// errors.
SmoothingFit exponential_smoothing_fit(std::span<const double> y, double alpha, double beta) {
  SmoothingFit fit;
  fit.alpha = alpha;
  fit.beta = beta;
  const std::size_t n = y.size();
  if (n == 0) return fit;
  fit.fitted.assign(n, y[0]);
  fit.level = y[0];
  if (n == 1) return fit;
  const double a = alpha, b = beta;
  double f = y[0] + (y[1] - y[0]);
  fit.fitted[1] = f;
  double level = f * (1.0 - a) + y[1] * a;
  double trend = (y[1] - y[0]) * (1.0 - b) + (level - y[0]) * b;
  double abs_sum = std::fabs(y[1] - f), sq_sum = (y[1] - f) * (y[1] - f);
  for (std::size_t i = 2; i < n; ++i) {
    f = level + trend;
    fit.fitted[i] = f;
    // The new level is held in `next` because the trend update still needs the old one.
    const double next = f * (1.0 - a) + y[i] * a;
    trend = trend * (1.0 - b) + (next - level) * b;
    level = next;
    abs_sum += std::fabs(y[i] - f);
    sq_sum += (y[i] - f) * (y[i] - f);
  }
  fit.level = level;
  fit.trend = trend;
  // The first value has no forecast, so n values give n - 1 errors.
  fit.mae = abs_sum / static_cast<double>(n - 1);
  fit.rmse = std::sqrt(sq_sum / static_cast<double>(n - 1));
  return fit;
}

SmoothingFit fit_smoothing_model(std::span<const double> y) {
  // Each alpha is judged at its own best beta. Beta is searched again afterwards because the alpha
  // returned is a final midpoint that the search never evaluated.
  const double alpha = halve_interval([&](double a) { return run_rmse(y, a, optimize_beta(y, a)); });
  return exponential_smoothing_fit(y, alpha, optimize_beta(y, alpha));
}

NumberResult forecast_ets(double target_date, std::span<const double> values,
                          std::span<const double> timeline,
                          std::optional<core::CellError> ignored_error) {
  if (const auto e = check_inputs(values, timeline)) return Err(*e);
  if (ignored_error) return Err(*ignored_error);
  const double step = timeline_step(timeline);
  const SmoothingFit fit = fit_smoothing_model(values);
  double h = (target_date - timeline.back()) / step;
  // Targets before the last timeline entry get the plain level; fractional steps are allowed.
  if (std::isnan(h) || h < 0) h = 0.0;
  return finite_or_num(fit.level + h * fit.trend);
}

NumberResult forecast_ets_confint(double target_date, std::span<const double> values,
                                  std::span<const double> timeline,
                                  const std::optional<NumberResult>& confidence_level,
                                  std::optional<core::CellError> ignored_error) {
  if (const auto e = check_inputs(values, timeline)) return Err(*e);
  double level = 0.95;
  if (confidence_level) {
    if (!*confidence_level) return *confidence_level;
    level = **confidence_level;
  }
  // Written as a negation so that NaN is rejected too. This check outranks ignored_error.
  if (!(level > 0 && level < 1)) return num_error();
  if (ignored_error) return Err(*ignored_error);
  const double step = timeline_step(timeline);
  const SmoothingFit fit = fit_smoothing_model(values);
  double h = (target_date - timeline.back()) / step;
  // The half-width grows with sqrt(h) and never drops below its one-step size.
  if (std::isnan(h) || h < 1) h = 1.0;
  // The normal quantile at 0.5 + level/2, through the symmetric lower tail.
  const double z = -normal_quantile(0.5 - level * 0.5);
  return finite_or_num(std::sqrt(h) * fit.rmse * z);
}

Result<std::array<double, 8>, core::CellError> forecast_ets_stat(
    std::span<const double> values, std::span<const double> timeline,
    std::optional<core::CellError> ignored_error) {
  if (const auto e = check_inputs(values, timeline)) return Err(*e);
  if (ignored_error) return Err(*ignored_error);
  const SmoothingFit fit = fit_smoothing_model(values);
  const std::size_t n = values.size();
  double smape_sum = 0.0, scale_sum = 0.0;
  std::size_t smape_count = 0;
  for (std::size_t i = 1; i < n; ++i) {
    const double y = values[i], f = fit.fitted[i];
    const double denominator = std::fabs(y) + std::fabs(f);
    // Points where value and forecast are both practically 0 are left out of the SMAPE average,
    // avoiding 0/0.
    if (denominator > 1e-12) {
      smape_sum += 2.0 * std::fabs(y - f) / denominator;
      ++smape_count;
    }
    scale_sum += std::fabs(values[i] - values[i - 1]);
  }
  const double smape = smape_count == 0 ? 0.0 : smape_sum / static_cast<double>(smape_count);
  const double scale = scale_sum / static_cast<double>(n - 1);
  // MASE compares the MAE with the mean absolute change between neighbours; a constant series has
  // no such change and reports 0.
  const double mase = scale > 1e-12 ? fit.mae / scale : 0.0;
  return std::array<double, 8>{fit.alpha, fit.beta, 0.0,      mase,
                               smape,     fit.mae,  fit.rmse, timeline_step(timeline)};
}

NumberResult forecast_ets_seasonality(std::span<const double> values,
                                      std::span<const double> timeline,
                                      std::optional<core::CellError> ignored_error) {
  if (const auto e = check_inputs(values, timeline)) return Err(*e);
  if (ignored_error) return Err(*ignored_error);
  const std::size_t n = values.size();
  if (n < 4) return 1.0;
  double mean = 0.0;
  for (double v : values) mean += v;
  mean /= static_cast<double>(n);
  double d = 0.0;
  for (double v : values) d += (v - mean) * (v - mean);
  // At least two full periods must fit in the data, and lags stop at 24.
  const std::size_t max_lag = std::min<std::size_t>(n / 2, 24);
  double best = 0.0;
  std::size_t best_lag = 1;
  for (std::size_t lag = 2; lag <= max_lag; ++lag) {
    double r = 0.0;
    if (!(std::fabs(d) < 1e-15)) {
      for (std::size_t k = 0; k + lag < n; ++k) r += (values[k + lag] - mean) * (values[k] - mean);
      // Dividing by the full sum of squares damps long lags: for 1, 2 repeated four times, lag 2
      // scores 1.5 / 2 = 0.75 and lag 4 only 0.5.
      r /= d;
    }
    // The strict comparison keeps the shortest lag on a tie.
    if (r > best) {
      best = r;
      best_lag = lag;
    }
  }
  return best > 0.3 ? static_cast<double>(best_lag) : 1.0;
}

}  // namespace tabvell::formula::functions
