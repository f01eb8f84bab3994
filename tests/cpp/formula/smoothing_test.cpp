// The exponential smoothing kernels: the smoothing run against a hand
// computation, the parameter search's grid, the timeline rules, the checks
// and their order, and the season detection.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "formula/kernels/smoothing.h"
#include "core/cell_error_text.h"

namespace tabvell::formula::functions {
namespace {

using core::CellError;
using V = std::vector<double>;

TEST(Smoothing, OneRunMatchesTheRecurrence) {
  const V y{3, 5, 4, 8};
  const SmoothingFit fit = exponential_smoothing_fit(y, 0.5, 0.25);
  // F1 = 3 + 2 = 5, L1 = 5, T1 = 2*0.75 + (5-3)*0.25 = 2;
  // F2 = 7, L2 = 5.5, T2 = 2*0.75 + 0.5*0.25 = 1.625;
  // F3 = 7.125, L3 = 7.5625, T3 = 1.625*0.75 + 2.0625*0.25 = 1.734375.
  EXPECT_EQ(fit.fitted, (V{3, 5, 7, 7.125}));
  EXPECT_DOUBLE_EQ(fit.level, 7.5625);
  EXPECT_DOUBLE_EQ(fit.trend, 1.734375);
  EXPECT_DOUBLE_EQ(fit.mae, (0 + 3 + 0.875) / 3);
  EXPECT_DOUBLE_EQ(fit.rmse, std::sqrt((0 + 9 + 0.875 * 0.875) / 3));
}

TEST(Smoothing, ExactLineForecastAndZeroInterval) {
  const V y{1, 2, 3, 4}, t{1, 2, 3, 4};
  EXPECT_NEAR(*forecast_ets(6, y, t), 6.0, 1e-12);
  EXPECT_NEAR(*forecast_ets_confint(6, y, t, std::nullopt), 0.0, 1e-12);
  // A target at or before the last point gives the final level.
  EXPECT_NEAR(*forecast_ets(2, y, t), 4.0, 1e-12);
  const auto stat = forecast_ets_stat(y, t);
  ASSERT_TRUE(stat.has_value());
  EXPECT_EQ((*stat)[2], 0.0);
  EXPECT_EQ((*stat)[7], 1.0);
  // The searched parameters are odd multiples of 1/2048.
  for (int i : {0, 1}) {
    const double k = (*stat)[i] * 2048;
    EXPECT_EQ(k, std::floor(k)) << i;
    EXPECT_EQ(std::fmod(k, 2.0), 1.0) << i;
  }
}

TEST(Smoothing, TimelineStepAndLastPoint) {
  const V y{10, 12, 15, 15, 19};
  // Descending: no positive difference, step 1; the last point by position
  // (1) is the reference, so target 3 lies 2 steps ahead.
  const V down{5, 4, 3, 2, 1};
  const SmoothingFit fit = fit_smoothing_model(y);
  EXPECT_NEAR(*forecast_ets(3, y, down), fit.level + 2 * fit.trend, 1e-12);
  // Repeated entries: only the positive differences count, mean step 2.
  const V repeated{0, 2, 2, 4, 6};
  EXPECT_NEAR(*forecast_ets(10, y, repeated), fit.level + 2 * fit.trend, 1e-12);
  EXPECT_EQ((*forecast_ets_stat(y, repeated))[7], 2.0);
  // CONFINT counts at least one step even for an earlier target.
  EXPECT_NEAR(*forecast_ets_confint(-100, y, repeated, std::nullopt),
              *forecast_ets_confint(8, y, repeated, std::nullopt), 1e-15);
}

TEST(Smoothing, ChecksAndTheirOrder) {
  const V y{1, 3, 2, 5}, t{1, 2, 3, 4}, short_t{1, 2, 3};
  const auto expect_error = [](const NumberResult& r, CellError e) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), e);
  };
  expect_error(forecast_ets(5, V{1}, V{1}), CellError::Value);
  expect_error(forecast_ets(5, y, short_t), CellError::Value);
  // The ignored arguments are validated, after the inputs' own check.
  expect_error(forecast_ets(5, y, t, CellError::Na), CellError::Na);
  expect_error(forecast_ets(5, y, short_t, CellError::Na), CellError::Value);
  EXPECT_DOUBLE_EQ(*forecast_ets(5, y, t), *forecast_ets(5, y, t, std::nullopt));
  // Confidence level: outside (0, 1) #NUM!, its reading error after the inputs.
  expect_error(forecast_ets_confint(5, y, t, NumberResult(1.0)), CellError::Num);
  expect_error(forecast_ets_confint(5, y, t, NumberResult(0.0)), CellError::Num);
  expect_error(forecast_ets_confint(5, y, short_t, NumberResult(Err(CellError::Ref))),
               CellError::Value);
  expect_error(forecast_ets_confint(5, y, t, NumberResult(Err(CellError::Ref))), CellError::Ref);
  EXPECT_GT(*forecast_ets_confint(5, y, t, NumberResult(0.99)),
            *forecast_ets_confint(5, y, t, NumberResult(0.9)));
  EXPECT_FALSE(forecast_ets_stat(y, short_t).has_value());
}

TEST(Smoothing, Seasonality) {
  const auto season = [](const V& y) {
    V t(y.size());
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<double>(i + 1);
    return *forecast_ets_seasonality(y, t);
  };
  EXPECT_EQ(season({1, 2, 3}), 1.0);
  V repeating, line, constant(24, 7.0);
  for (int i = 0; i < 24; ++i) {
    repeating.push_back(V{1, 5, 2, 8}[i % 4]);
    line.push_back(i + 1);
  }
  EXPECT_EQ(season(repeating), 4.0);
  EXPECT_EQ(season(line), 2.0);
  EXPECT_EQ(season(constant), 1.0);
}

}  // namespace
}  // namespace tabvell::formula::functions
