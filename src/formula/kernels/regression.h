// Kernels of the paired-sample functions (CORREL, PEARSON, RSQ, SLOPE,
// INTERCEPT, STEYX, the covariances, FORECAST) and of the multiple
// regression functions LINEST, LOGEST, TREND and GROWTH with their
// least-squares engine.
//
// The engine solves least squares by Householder QR on centred columns
// scaled to unit length, so x values of order 1e-7 or polynomial terms of
// year numbers keep their digits. A column that the earlier columns (and
// the constant) already explain, up to a relative tolerance, is dropped as
// spreadsheets drop it: its coefficient and standard error are 0 and the
// degrees of freedom count only the columns kept.
//
// How the routines collect their data:
//
//   pairs    (collect_number_pairs) both data arguments are flattened into
//            lists of values, row by row, nested arrays walked in place; a
//            scalar is a list of one. Lists of different lengths give #N/A
//            before anything else is looked at. Positions are scanned in
//            order, the first argument's value before the second's, and the
//            first error value met is the result. A position where both
//            values are Numbers is a pair; every other position (text,
//            booleans, empty values) is dropped with its partner. The
//            kernels receive the two lists of paired numbers, of equal
//            length, in argument order.
//   strict   (collect_numbers_strict) every value must convert: a Number is
//            itself, TRUE 1, FALSE 0, an empty value 0, text that spells a
//            decimal number that number and other text #VALUE!; an error
//            value is the result; arrays row by row, nested ones walked.
//   matrix   (number_matrix) a value as a rectangular table: an error value
//            is the result; a non-array is a 1x1 table converted as in
//            `strict`; an array without rows or with an empty or ragged row
//            gives #VALUE!, an error element or a nested array #VALUE!, and
//            elements convert as in `strict`. An x argument left out
//            between others (LINEST(A1:A9,,TRUE,TRUE), TREND(y,,new_x)) is
//            absent, as every spreadsheet reads it, not the table {0}.
//   flag     absent or Empty gives the default; an error value is the
//            result; an array #VALUE!; otherwise value_to_bool (numbers not
//            0 are TRUE, "true"/"false" in any case), other text #VALUE!.
//
// Every kernel result that is not a finite number is #NUM!; in an array
// result each cell that is not a finite number is the error #NUM! (a
// statistic that does not exist, such as the F statistic of a perfect fit).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "base/cell_error.h"
#include "formula/kernels/number_matrix.h"
#include "formula/kernels/statistics.h"

namespace tabvell::formula::functions {

// --- Paired samples ---------------------------------------------------------

// CORREL, PEARSON: array1 pairs, array2 pairs. #DIV/0! below two pairs or
// when either list is constant.
StatResult correl(std::span<const double> array1, std::span<const double> array2);
// RSQ: known_y's pairs, known_x's pairs. CORREL squared, with its errors,
// except that no pair at all is #N/A.
StatResult rsq(std::span<const double> ys, std::span<const double> xs);
// SLOPE: known_y's pairs, known_x's pairs. #N/A without pairs, #DIV/0!
// with one pair or when every x is equal.
StatResult slope(std::span<const double> ys, std::span<const double> xs);
// INTERCEPT: known_y's pairs, known_x's pairs. As SLOPE.
StatResult intercept(std::span<const double> ys, std::span<const double> xs);
// STEYX: known_y's pairs, known_x's pairs. #DIV/0! below three pairs or
// when every x is equal.
StatResult steyx(std::span<const double> ys, std::span<const double> xs);
// COVARIANCE.P: array1 pairs, array2 pairs. #DIV/0! without pairs.
StatResult covariance_p(std::span<const double> array1, std::span<const double> array2);
// COVARIANCE.S: array1 pairs, array2 pairs. #DIV/0! below two pairs.
StatResult covariance_s(std::span<const double> array1, std::span<const double> array2);
// FORECAST.LINEAR, FORECAST: x number (converted by the routine before the
// data: an error value is the result, an array #VALUE!, TRUE 1, FALSE 0,
// Empty 0, text must spell a decimal number), known_y's pairs, known_x's
// pairs. #N/A without pairs, #DIV/0! with one pair or when every x is
// equal.
StatResult forecast_linear(double x, std::span<const double> ys, std::span<const double> xs);
// COVAR: array1, array2 paired by COVAR's own rule, done by the routine:
// when either argument is not an array, each is reduced to one number (an
// array to its first element, repeatedly; an empty array #VALUE!; the
// value converted as in `strict`, an error value the result; the first
// argument before the second) and the two make one pair. When both are
// arrays, their row counts and each row's length must agree (#VALUE!; two
// arrays without rows #DIV/0!); position by position an error in the first
// argument is the result, then two Numbers make a pair, then an error in
// the second is the result; other positions are skipped, nested arrays
// too. #DIV/0! without pairs; the population covariance.
StatResult covar(std::span<const double> array1, std::span<const double> array2);

// --- Least-squares engine ----------------------------------------------------

// A `matrix` reading as it came out: the table or its failure.
using MatrixReading = Result<NumberMatrix, CellError>;
// A `flag` reading as it came out, its default applied.
using FlagReading = Result<bool, CellError>;

// Observations of the regressors: `count` rows of `width` values.
struct Observations {
  std::vector<double> values;
  std::size_t count = 0;
  std::size_t width = 0;
  // The shape predictions at these observations take: the table's own
  // with one regressor, else a column or a row of `count`.
  std::size_t shape_rows = 0;
  std::size_t shape_cols = 0;
};

// The observations of the known x values for n y values: absent gives one
// regressor 1, 2, ..., n; otherwise a table of n rows is n observations of
// its columns, a table of n columns (tested second) n observations of its
// rows, a table of n cells n observations of one regressor read row by
// row; any other shape #VALUE!.
Result<Observations, CellError> known_x_observations(const std::optional<MatrixReading>& known_x,
                                                           std::size_t n);
// The observations at which TREND and GROWTH predict: absent gives the known
// observations; otherwise a table whose columns match the regressors is one
// observation per row, one whose rows match (tested second) one per column,
// and with a single regressor every cell, row by row, is one; else #VALUE!.
Result<Observations, CellError> new_x_observations(const std::optional<MatrixReading>& new_x,
                                                         const Observations& known);

// A least-squares fit y = slopes . x + intercept and its statistics.
struct RegressionFit {
  std::vector<double> slopes;        // in regressor order; 0 for a dropped column
  std::vector<double> slope_errors;  // same order; 0 for a dropped column
  double intercept = 0;              // 0 without the constant
  double intercept_error = 0;        // 0 without the constant
  double r_squared = 0;
  double y_error = 0;
  double f_statistic = 0;
  double degrees_of_freedom = 0;
  double ss_regression = 0;
  double ss_residual = 0;
  std::size_t columns_kept = 0;      // regressors that were not dropped
};

// Fits n y values on n observations, with or without a constant. The
// total sum of squares behind r^2, F and the regression sum of squares is
// taken about the mean with the constant and about zero without it. #VALUE!
// when the counts differ or there is no regressor; #NUM! when n * k^2
// exceeds 1e10 (thousands of regressors: hours of work). With fewer
// observations than coefficients the columns they cannot tell apart are
// dropped (one observation leaves the constant alone). The statistics that do not exist (no
// residual degrees of freedom, a perfect fit's F) are NaN.
Result<RegressionFit, CellError> least_squares_fit(std::span<const double> ys,
                                                         const Observations& observations,
                                                         bool constant);

// An array result: `rows` rows of `cols` cells; a cell that is not a finite
// number is the error #NUM!.
struct NumberGrid {
  std::vector<double> values;
  std::size_t rows = 0;
  std::size_t cols = 0;
};
using GridResult = Result<NumberGrid, CellError>;

// LINEST: known_y's strict, known_x's matrix (absent when the call has one
// argument; passed as read), const flag, stats flag. The routine reads the
// flags first and collects known_y's (returning those failures); no y
// value gives #NUM! before known_x's failure. One row m_k .. m_1, b; with
// stats five rows: coefficients, their standard errors, r^2 and the
// standard error of y, F and the degrees of freedom, the regression and
// residual sums of squares, the last three rows padded with 0.
GridResult linest(std::span<const double> ys, const std::optional<MatrixReading>& known_x,
                  bool constant, bool stats);
// LOGEST: as LINEST, fitting ln y; any y <= 0 gives #NUM! before known_x's
// failure. The first row holds the exponentials (m_k .. m_1, b of
// y = b * m_1^x_1 ... m_k^x_k); the other rows refer to ln y.
GridResult logest(std::span<const double> ys, const std::optional<MatrixReading>& known_x,
                  bool constant, bool stats);
// TREND: known_y's strict (collected by the routine, its error returned),
// known_x's matrix, new_x's matrix (each absent when the call stops
// before it; passed as read), const flag (passed as read: it ranks after
// the data); `y_cols`: the columns of the known y's table. The predictions
// take the shape of new_x (of known_x without it, of the known y's without
// either) with one regressor, else one per row or column of observations.
// One y value with any number of x values predicts that value.
GridResult trend(std::span<const double> ys, const std::optional<MatrixReading>& known_x,
                 const std::optional<MatrixReading>& new_x, const FlagReading& constant, std::size_t y_cols = 1);
// GROWTH: as TREND on ln y, predicting exp(...); any y <= 0 gives #NUM!
// before the x arguments are looked at.
GridResult growth(std::span<const double> ys, const std::optional<MatrixReading>& known_x,
                  const std::optional<MatrixReading>& new_x, const FlagReading& constant, std::size_t y_cols = 1);

}  // namespace tabvell::formula::functions
