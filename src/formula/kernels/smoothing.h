// Kernels of the exponential smoothing forecasts FORECAST.ETS,
// FORECAST.ETS.CONFINT, FORECAST.ETS.STAT and FORECAST.ETS.SEASONALITY: double
// exponential smoothing (level and additive trend, no season, no damping)
// with both smoothing parameters chosen by interval halving on the root mean
// squared one-step error. The timeline only measures the step between
// points and locates the last point.
//
// Values and timeline arrive collected with collect_numbers_strict (an error
// inside is the routine's result; Empty 0; booleans 1/0; text must parse).
// The arguments for seasonality, data completion and aggregation are
// validated by the routine and have no effect; because their reading
// failures rank after the kernel's own #VALUE! for short or mismatched
// inputs, the routine passes the first such failure in `ignored_error`.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "formula/kernels/dist_support.h"

namespace tabvell::formula::functions {

// The result of one smoothing run.
struct SmoothingFit {
  std::vector<double> fitted;  // one-step forecasts; entry 0 is the first value
  double alpha = 0;            // level smoothing parameter
  double beta = 0;             // trend smoothing parameter
  double level = 0;            // level after the last value
  double trend = 0;            // trend after the last value
  double mae = 0;              // mean absolute one-step error
  double rmse = 0;             // root mean squared one-step error
};

// One smoothing run over values (at least one) with the given parameters.
SmoothingFit exponential_smoothing_fit(std::span<const double> values, double alpha,
                                       double beta);
// The run at the alpha and beta chosen by the interval search.
SmoothingFit fit_smoothing_model(std::span<const double> values);

// FORECAST.ETS: target_date number (number rule), values numbers, timeline
// numbers, then seasonality, data_completion, aggregation (optional, validated
// only; their first reading failure as ignored_error).
NumberResult forecast_ets(double target_date, std::span<const double> values,
                          std::span<const double> timeline,
                          std::optional<core::CellError> ignored_error = std::nullopt);

// FORECAST.ETS.CONFINT: target_date number, values numbers, timeline numbers,
// confidence_level (optional; omitted or Empty is 0.95; passed as read: a
// number or the reading's error, which ranks after the inputs' #VALUE!), then
// seasonality, data_completion, aggregation (validated only).
NumberResult forecast_ets_confint(double target_date, std::span<const double> values,
                                  std::span<const double> timeline,
                                  const std::optional<NumberResult>& confidence_level,
                                  std::optional<core::CellError> ignored_error = std::nullopt);

// FORECAST.ETS.STAT: values numbers, timeline numbers, then up to three
// further arguments (validated only; the third does not select a statistic).
// One row of 8 numbers: alpha, beta, 0 (no seasonal parameter), MASE, SMAPE,
// MAE, RMSE, step.
Result<std::array<double, 8>, core::CellError> forecast_ets_stat(
    std::span<const double> values, std::span<const double> timeline,
    std::optional<core::CellError> ignored_error = std::nullopt);

// FORECAST.ETS.SEASONALITY: values numbers, timeline numbers, then up to two
// further arguments (validated only). The season length detected by
// autocorrelation, or 1.
NumberResult forecast_ets_seasonality(std::span<const double> values,
                                      std::span<const double> timeline,
                                      std::optional<core::CellError> ignored_error = std::nullopt);

}  // namespace tabvell::formula::functions
