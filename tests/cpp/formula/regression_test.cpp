// The paired-sample and regression kernels: the least-squares engine
// against exact references (regression_reference.tsv, mpmath at 60 digits,
// with numpy.linalg.lstsq beside them; gen_stats_reference.py), and the shape and error rules of
// LINEST, LOGEST, TREND and GROWTH.
#include "formula/kernels/regression.h"
#include "golden_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tabvell::formula::functions {
namespace {

using core::CellError;

std::vector<double> numbers(const std::string& text) {
  std::vector<double> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ';')) {
    if (!item.empty()) out.push_back(std::stod(item));
  }
  return out;
}

struct Reference {
  std::string name;
  bool constant = true;
  std::vector<double> y;
  Observations x;
  std::vector<double> dropped;
  std::vector<double> coefficients;  // m_1..m_k, b
  std::vector<double> errors;
  double sse = 0;
  std::vector<double> numpy;
};

std::vector<Reference> references() {
  std::vector<Reference> out;
  for (const auto& f : golden_table::read_rows(golden_table::table_path("regression_reference.tsv"))) {
    Reference r;
    r.name = f[0];
    r.constant = f[1] == "1";
    r.y = numbers(f[4]);
    r.x.count = std::stoul(f[2]);
    r.x.width = std::stoul(f[3]);
    r.x.values = numbers(f[5]);
    r.dropped = numbers(f[6]);
    r.coefficients = numbers(f[7]);
    r.errors = numbers(f[8]);
    r.sse = std::stod(f[9]);
    r.numpy = numbers(f[10]);
    out.push_back(std::move(r));
  }
  return out;
}

// |got - want| relative to |want|; exact zeros must come out exactly.
double relative_error(double got, double want) {
  if (want == 0) return got == 0 ? 0 : INFINITY;
  return std::fabs(got - want) / std::fabs(want);
}

TEST(LeastSquares, MatchesExactReferences) {
  const auto refs = references();
  ASSERT_FALSE(refs.empty());
  double worst_coefficient = 0;
  double worst_error = 0;
  double worst_numpy = 0;
  for (const Reference& r : refs) {
    auto fit = least_squares_fit(r.y, r.x, r.constant);
    ASSERT_TRUE(fit) << r.name;
    const std::size_t k = r.x.width;
    EXPECT_EQ(fit->columns_kept, k - r.dropped.size()) << r.name;
    for (std::size_t j = 0; j <= k; ++j) {
      const double got = j < k ? fit->slopes[j] : fit->intercept;
      const double se = j < k ? fit->slope_errors[j] : fit->intercept_error;
      const double e1 = relative_error(got, r.coefficients[j]);
      const double e2 = relative_error(se, r.errors[j]);
      EXPECT_LE(e1, 1e-10) << r.name << " coefficient " << j << ": " << got << " vs " << r.coefficients[j];
      EXPECT_LE(e2, 1e-10) << r.name << " standard error " << j << ": " << se << " vs " << r.errors[j];
      worst_coefficient = std::fmax(worst_coefficient, e1);
      worst_error = std::fmax(worst_error, e2);
      if (r.dropped.empty()) worst_numpy = std::fmax(worst_numpy, relative_error(r.numpy[j], r.coefficients[j]));
    }
    EXPECT_LE(relative_error(fit->ss_residual, r.sse), 1e-9) << r.name;
  }
  std::printf("least squares vs exact: coefficients %.2e, standard errors %.2e (numpy.linalg.lstsq: %.2e)\n",
              worst_coefficient, worst_error, worst_numpy);
}

TEST(PairedSamples, SlopeAndInterceptMatchExactReferences) {
  int checked = 0;
  for (const Reference& r : references()) {
    if (r.x.width != 1 || !r.constant) continue;
    const std::vector<double>& xs = r.x.values;
    EXPECT_LE(relative_error(*slope(r.y, xs), r.coefficients[0]), 1e-13) << r.name;
    EXPECT_LE(relative_error(*intercept(r.y, xs), r.coefficients[1]), 1e-13) << r.name;
    const double n = static_cast<double>(r.y.size());
    EXPECT_LE(relative_error(*steyx(r.y, xs), std::sqrt(r.sse / (n - 2))), 1e-12) << r.name;
    // The line through the means predicts its own intercept at 0.
    EXPECT_LE(relative_error(*forecast_linear(0, r.y, xs), r.coefficients[1]), 1e-13) << r.name;
    ++checked;
  }
  EXPECT_GE(checked, 4);
}

Observations rows(std::size_t width, std::vector<double> values) {
  Observations o;
  o.width = width;
  o.count = values.size() / width;
  o.values = std::move(values);
  return o;
}

TEST(LeastSquares, ObservationShapes) {
  const std::vector<double> six = {1, 2, 3, 4, 5, 6};
  const NumberMatrix two_by_three{six, 2, 3};
  // Six cells for six y values: one regressor read row by row.
  auto a = known_x_observations(MatrixReading(two_by_three), 6);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->width, 1u);
  EXPECT_EQ(a->values, six);
  // Three columns for three y values: the transpose, two regressors.
  auto b = known_x_observations(MatrixReading(two_by_three), 3);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->width, 2u);
  EXPECT_EQ(b->values, (std::vector<double>{1, 4, 2, 5, 3, 6}));
  EXPECT_EQ(known_x_observations(MatrixReading(two_by_three), 4).error(), CellError::Value);
  // n x n: the rows are the observations.
  const std::vector<double> nine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  auto c = known_x_observations(MatrixReading(NumberMatrix{nine, 3, 3}), 3);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->values, nine);
  // Absent: 1..n; a failed reading is passed on.
  EXPECT_EQ(known_x_observations(std::nullopt, 3)->values, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(known_x_observations(MatrixReading(Unexpected<CellError>(CellError::Ref)), 3).error(), CellError::Ref);
  // New x values: columns matching the regressors first, then rows.
  const Observations two = rows(2, {1, 2, 3, 4, 5, 6});
  auto d = new_x_observations(MatrixReading(NumberMatrix{six, 3, 2}), two);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->count, 3u);
  auto e = new_x_observations(MatrixReading(two_by_three), two);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->count, 3u);
  EXPECT_EQ(e->values, (std::vector<double>{1, 4, 2, 5, 3, 6}));
  EXPECT_EQ(new_x_observations(MatrixReading(NumberMatrix{nine, 3, 3}), two).error(), CellError::Value);
}

TEST(LeastSquares, CollinearColumnsAreDroppedInOrder) {
  // x2 = 2 * x1: the later column goes, the degrees of freedom count the
  // columns kept, and the fit equals the fit on x1 alone.
  const std::vector<double> y = {3.1, 4.9, 7.2, 8.8, 11.1, 13.0};
  const Observations both = rows(2, {1, 2, 2, 4, 3, 6, 4, 8, 5, 10, 6, 12});
  const Observations one = rows(1, {1, 2, 3, 4, 5, 6});
  auto fit2 = least_squares_fit(y, both, true);
  auto fit1 = least_squares_fit(y, one, true);
  ASSERT_TRUE(fit2 && fit1);
  EXPECT_EQ(fit2->columns_kept, 1u);
  EXPECT_EQ(fit2->slopes[1], 0);
  EXPECT_EQ(fit2->slope_errors[1], 0);
  EXPECT_DOUBLE_EQ(fit2->slopes[0], fit1->slopes[0]);
  EXPECT_DOUBLE_EQ(fit2->intercept, fit1->intercept);
  EXPECT_EQ(fit2->degrees_of_freedom, 4);
  EXPECT_DOUBLE_EQ(fit2->f_statistic, fit1->f_statistic);
  // A constant column beside the constant, and a zero column without it.
  auto flat = least_squares_fit(y, rows(1, {7, 7, 7, 7, 7, 7}), true);
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->columns_kept, 0u);
  EXPECT_DOUBLE_EQ(flat->intercept, 48.1 / 6);
  EXPECT_EQ(flat->degrees_of_freedom, 5);
  auto zero = least_squares_fit(y, rows(1, {0, 0, 0, 0, 0, 0}), false);
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->slopes[0], 0);
  EXPECT_EQ(zero->r_squared, 0);
  // Fewer observations than coefficients: the columns they cannot tell
  // apart are dropped (LINEST still refuses such a fit).
  auto few = least_squares_fit(std::vector<double>{1, 2}, rows(2, {1, 2, 3, 4}), true);
  ASSERT_TRUE(few);
  EXPECT_EQ(few->columns_kept, 1u);
  const std::vector<double> four{1, 2, 3, 4};
  EXPECT_EQ(linest(std::vector<double>{1, 2}, MatrixReading(NumberMatrix{four, 2, 2}), true, false).error(),
            CellError::Num);
  // One observation leaves the constant alone: TREND predicts the y value.
  const std::vector<double> one_x{1, 2, 3};
  auto single = trend(std::vector<double>{5}, MatrixReading(NumberMatrix{one_x, 1, 3}), std::nullopt,
                      FlagReading(true));
  ASSERT_TRUE(single);
  EXPECT_EQ(single->values, std::vector<double>{5});
}

TEST(LeastSquares, RefusesFitsThatWouldRunForHours) {
  // 100,000 observations of 400 regressors: 1.6e10 steps. The shape alone
  // decides; no table of that size is needed.
  const std::vector<double> y(100000, 1.0);
  Observations x;
  x.count = y.size();
  x.width = 400;
  EXPECT_EQ(least_squares_fit(y, x, true).error(), CellError::Num);
}

TEST(LeastSquares, WithoutTheConstantRSquaredIsMeasuredFromZero) {
  // y = 2x exactly plus a little noise: the fit through the origin explains
  // nearly all of y, so r^2 is close to 1 (about the mean it would be
  // clamped to 0).
  const std::vector<double> y = {10.1, 9.9, 10.2, 9.8};
  const Observations x = rows(1, {5, 5, 5, 5});
  auto fit = least_squares_fit(y, x, false);
  ASSERT_TRUE(fit);
  EXPECT_DOUBLE_EQ(fit->slopes[0], 2);
  EXPECT_NEAR(fit->ss_residual, 0.1, 1e-15);
  EXPECT_NEAR(fit->r_squared, 1 - 0.1 / 400.1, 1e-15);
  EXPECT_NEAR(fit->ss_regression, 400, 1e-12);
}

TEST(Regression, ExactFitsComeOutExact) {
  // 2x and 3 * 2^x: the refinement leaves no rounding in the coefficients.
  const std::vector<double> y = {2, 4, 6, 8};
  auto line = linest(y, std::nullopt, true, true);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->values[0], 2);
  EXPECT_EQ(line->values[1], 0);
  EXPECT_EQ(line->values[4], 1);  // r^2
  EXPECT_TRUE(std::isnan(line->values[6]));  // F of a perfect fit: #NUM!
  auto exp_fit = logest(std::vector<double>{6, 12, 24, 48}, std::nullopt, true, false);
  ASSERT_TRUE(exp_fit);
  EXPECT_DOUBLE_EQ(exp_fit->values[0], 2);
  EXPECT_DOUBLE_EQ(exp_fit->values[1], 3);
}

TEST(Regression, PredictionsAndTheirErrors) {
  const std::vector<double> y = {6, 12, 24, 48};
  const std::vector<double> at = {5, 6};
  const NumberMatrix new_x{at, 2, 1};
  auto g = growth(y, std::nullopt, MatrixReading(new_x), FlagReading(true));
  ASSERT_TRUE(g);
  EXPECT_NEAR(g->values[0], 96, 1e-12);
  EXPECT_NEAR(g->values[1], 192, 1e-12);
  // exp beyond the doubles: the cell is #NUM!.
  const std::vector<double> far = {2000};
  auto big = growth(y, std::nullopt, MatrixReading(NumberMatrix{far, 1, 1}), FlagReading(true));
  ASSERT_TRUE(big);
  EXPECT_TRUE(std::isinf(big->values[0]));
  // Data are checked before the const flag; y <= 0 before the x values.
  const MatrixReading broken = Unexpected<CellError>(CellError::Ref);
  EXPECT_EQ(trend(y, broken, std::nullopt, Unexpected<CellError>(CellError::Na)).error(), CellError::Ref);
  EXPECT_EQ(trend(y, std::nullopt, std::nullopt, Unexpected<CellError>(CellError::Na)).error(), CellError::Na);
  EXPECT_EQ(growth(std::vector<double>{1, -1}, broken, std::nullopt, FlagReading(true)).error(), CellError::Num);
  EXPECT_EQ(linest({}, broken, true, false).error(), CellError::Num);
  // Year numbers: the prediction is taken through the means.
  const std::vector<double> years = {2019, 2020, 2021, 2022};
  const std::vector<double> sales = {10.5, 11.5, 12.5, 13.5};
  const std::vector<double> next = {2023};
  auto t = trend(sales, MatrixReading(NumberMatrix{years, 4, 1}), MatrixReading(NumberMatrix{next, 1, 1}),
                 FlagReading(true));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->values[0], 14.5);
}

}  // namespace
}  // namespace tabvell::formula::functions
