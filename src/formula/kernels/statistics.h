// Kernels of the descriptive statistics: means and deviations, variance and
// standard deviation, skewness and kurtosis, percentiles, quartiles and
// percent ranks, median, modes, ranks and k-th values, FREQUENCY, PROB,
// STANDARDIZE and the A-variants. Each kernel works on numbers its routine
// has already collected; sums run in list order with compensation, so a
// mean or a sum of squared deviations keeps its digits when the data sit
// far from zero.
//
// How the routine collects the data of each kernel (one list over all the
// data arguments, in argument order, rows top to bottom and left to right
// inside an array):
//
//   numbers    a Number is taken; text (numeric text too), booleans and
//              empty values are skipped, whether given directly or inside a
//              range or array; an error value, direct or inside an array,
//              ends the collection and is the routine's result (the first
//              one met). An element that is itself an array is walked by
//              the same rule.
//   a-values   as `numbers`, except that text counts as 0 and TRUE as 1,
//              FALSE as 0, wherever they stand; empty values are skipped and
//              an error value ends the collection and is the result.
//
// Errors inside the data are never skipped: a spreadsheet that meets #N/A
// in a GEOMEAN or a SKEW range shows #N/A, not a mean of what is left.
//
// Scalar parameters are read by the number rule (an error value is the
// result, an array gives #VALUE!, TRUE 1, FALSE 0, empty 0, text must spell
// a decimal number, else #VALUE!). Where a kernel takes a parameter as a
// `StatReading`, the routine passes the reading as it came out (number or
// its failure), because a check of the kernel ranks before it. Every result
// that is not a finite number is #NUM!.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "base/cell_error.h"

namespace tabvell::formula::functions {

using StatResult = Result<double, CellError>;
// A scalar parameter as its routine read it: the number, or the failure.
using StatReading = Result<double, CellError>;
// Collected data, or the error that ended the collection.
using CollectedNumbers = Result<std::span<const double>, CellError>;
// A result of one column (MODE.MULT, FREQUENCY), top to bottom.
using StatColumn = Result<std::vector<double>, CellError>;

// Shared numerical routines. Sums run in list order and keep the bits
// each addition loses; means and deviations carry twice the working
// precision, so data far from zero (1e9 + 1, 1e9 + 2, ...) lose nothing to
// the rounding of their mean.

// A running sum held as hi + lo.
class PreciseSum {
 public:
  void add(double x);
  // Adds a * b together with the rounding error of the product.
  void add_product(double a, double b);
  double hi() const { return hi_; }
  double lo() const { return lo_; }
  // hi + lo; an overflow stays an infinity.
  double value() const;

 private:
  double hi_ = 0;
  double lo_ = 0;
};

// A mean held as hi + lo.
struct PreciseMean {
  double hi = 0;
  double lo = 0;
  double value() const { return hi + lo; }
  // x - mean, rounded once.
  double deviation(double x) const;
  // x - mean as hi + lo, for sums that must not lose the rounding of the
  // deviation either.
  void precise_deviation(double x, double& hi, double& lo) const;
};

// The mean of a non-empty list.
PreciseMean precise_mean(std::span<const double> xs);
double stat_sum(std::span<const double> xs);
double stat_mean(std::span<const double> xs);
// The sum of squared deviations from the mean; 0 for an empty list.
double sum_squared_deviations(std::span<const double> xs);

// --- Means and deviations -------------------------------------------------

// GEOMEAN: numbers. #NUM! when empty or any number <= 0.
StatResult geomean(std::span<const double> xs);
// HARMEAN: numbers. #NUM! when empty or any number <= 0.
StatResult harmean(std::span<const double> xs);
// TRIMMEAN: array numbers (the first argument only), percent number. The
// routine reads percent first (its failure is the result) and passes the
// collection as it ended: percent outside 0 <= percent < 1 (#NUM!) ranks
// before an error in the data.
StatResult trimmean(const CollectedNumbers& data, double percent);
// AVEDEV: numbers. #NUM! when empty.
StatResult avedev(std::span<const double> xs);
// DEVSQ: numbers. #NUM! when empty.
StatResult devsq(std::span<const double> xs);

// --- Variance and standard deviation --------------------------------------

// VAR.S, VAR: numbers. VARA: a-values. #NUM! below two numbers.
StatResult var_s(std::span<const double> xs);
// VAR.P, VARP: numbers. VARPA: a-values. #NUM! when empty.
StatResult var_p(std::span<const double> xs);
// STDEV.S, STDEV: numbers. STDEVA: a-values. #NUM! below two numbers.
StatResult stdev_s(std::span<const double> xs);
// STDEV.P, STDEVP: numbers. STDEVPA: a-values. #NUM! when empty.
StatResult stdev_p(std::span<const double> xs);

// --- Shape ----------------------------------------------------------------

// KURT: numbers. #DIV/0! below four numbers or when all are equal.
StatResult kurt(std::span<const double> xs);
// SKEW: numbers. #NUM! below three numbers, #DIV/0! when all are equal.
StatResult skew(std::span<const double> xs);
// SKEW.P: numbers. #NUM! below three numbers, #DIV/0! when all are equal.
StatResult skew_p(std::span<const double> xs);

// --- Percentiles, quartiles and percent ranks -----------------------------

// PERCENTILE.INC, PERCENTILE: array numbers (the data's error is returned by
// the routine first), k number as read (an empty list's #NUM! ranks before
// k's failure). 0 <= k <= 1, else #NUM!.
StatResult percentile_inc(std::span<const double> xs, const StatReading& k);
// PERCENTILE.EXC: as PERCENTILE.INC; 1/(n+1) <= k <= n/(n+1), else #NUM!.
StatResult percentile_exc(std::span<const double> xs, const StatReading& k);
// QUARTILE.INC, QUARTILE: array numbers as collected (or their error), quart
// number. The routine reads quart first (its failure is the result);
// floor(quart) must lie in 0..4 (#NUM!) before the data is looked at.
StatResult quartile_inc(const CollectedNumbers& data, double quart);
// QUARTILE.EXC: as QUARTILE.INC; floor(quart) in 1..3.
StatResult quartile_exc(const CollectedNumbers& data, double quart);
// PERCENTRANK.INC, PERCENTRANK: array numbers (its error returned by the
// routine first), x number as read, significance optional as read (an Error
// value its failure; otherwise coerces_to_number, #VALUE! for an array or
// text that does not spell a number; absent: three digits). Fewer than two
// numbers give #NUM! before x or significance is looked at; x outside the
// data gives #N/A.
StatResult percentrank_inc(std::span<const double> xs, const StatReading& x,
                           const std::optional<StatReading>& significance);
// PERCENTRANK.EXC: as PERCENTRANK.INC.
StatResult percentrank_exc(std::span<const double> xs, const StatReading& x,
                           const std::optional<StatReading>& significance);

// --- Median, modes, ranks and k-th values ----------------------------------

// MEDIAN: numbers. #NUM! when empty.
StatResult median(std::span<const double> xs);
// MODE.SNGL, MODE: numbers. The most frequent value, the first in list order
// among equals; #N/A when no value repeats, #NUM! when empty.
StatResult mode_sngl(std::span<const double> xs);
// MODE.MULT: numbers. Every most frequent value, ascending (values within
// 1e-12 of each other count as one); #N/A when empty or no value repeats.
StatColumn mode_mult(std::span<const double> xs);
// LARGE: array numbers, k number (an Error value is the result, any other
// kind but a Number #VALUE!, both returned by the routine). ceil(k) must lie
// in 1..n, else #NUM!.
StatResult large(std::span<const double> xs, double k);
// SMALL: as LARGE, with floor(k).
StatResult small(std::span<const double> xs, double k);
// RANK.EQ, RANK: number number (read by the routine first, its failure the
// result), ref numbers (error returned by the routine), order optional as
// read (an Error value its failure; otherwise coerces_to_number, #VALUE!
// for an array or text that does not spell a number; 0 descending, other
// values ascending; absent descending). #NUM! for an empty ref, then the
// order's failure, then #N/A when number is not in ref.
StatResult rank_eq(double number, std::span<const double> ref,
                   const std::optional<StatReading>& order);
// RANK.AVG: as RANK.EQ; tied values share the mean of their ranks.
StatResult rank_avg(double number, std::span<const double> ref,
                    const std::optional<StatReading>& order);

// --- Frequency, probability and standardizing -----------------------------

// FREQUENCY: data_array numbers, bins_array numbers. The counts of the
// intervals the sorted bins bound (a value equal to a bin counts in that
// bin's interval), each in the row of its bin as the bins were given, then
// the count above every bin: bins + 1 rows.
StatColumn frequency(std::span<const double> data, std::span<const double> bins);
// PROB: x_range and prob_range paired by collect_number_pairs (see
// regression.h; the routine returns #N/A for different counts and the
// first error), lower_limit number, upper_limit optional number (absent or
// Empty: lower_limit; otherwise coerces_to_number, #VALUE! for an array or
// unparsable text). The routine reads the limits before pairing.
StatResult prob(std::span<const double> xs, std::span<const double> probs, double lower,
                std::optional<double> upper);
// STANDARDIZE: x number, mean number, standard_dev number.
StatResult standardize(double x, double mean, double standard_dev);

// --- A-variants over a-values ----------------------------------------------
// VARA, VARPA, STDEVA and STDEVPA are var_s, var_p, stdev_s and stdev_p over
// a-values.

// AVERAGEA: a-values. #DIV/0! when empty.
StatResult averagea(std::span<const double> xs);
// MAXA: a-values. 0 when empty.
StatResult maxa(std::span<const double> xs);
// MINA: a-values. 0 when empty.
StatResult mina(std::span<const double> xs);

}  // namespace tabvell::formula::functions
