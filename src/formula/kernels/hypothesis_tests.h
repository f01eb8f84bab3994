// Kernels of the hypothesis tests: T.TEST, F.TEST and CHISQ.TEST, and the
// compatibility tests TTEST, FTEST, CHITEST and ZTEST. Each returns the
// p-value, computed on its own tail (never as 1 minus the other tail), so a
// decisive test keeps its digits down to the smallest p-values.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "formula/kernels/dist_support.h"
#include "formula/kernels/number_matrix.h"

namespace tabvell::formula::functions {

// A sample collected by the routine, or the error that ended its collection.
using NumbersOrError = Result<std::span<const double>, CellError>;

// T.TEST: array1 numbers, array2 numbers, tails number, type number. The
// routine reads tails (number rule), then type (Error passes, Array #VALUE!,
// else coerces_to_number), then collects array1 and array2 with
// collect_numbers_coerced (empty cells 0, booleans 1/0, numeric text, other
// text #VALUE!, the first error ends it), returning the first failure; the
// kernel makes the remaining checks (#NUM!; a paired test of samples of
// different counts #N/A).
NumberResult t_test(std::span<const double> x1, std::span<const double> x2, double tails,
                    double type);

// F.TEST: array1 numbers, array2 numbers, both collected with
// collect_numbers_coerced (first failure returned by the routine). A sample
// of fewer than two values or a variance of 0 is #DIV/0!.
NumberResult f_test(std::span<const double> x1, std::span<const double> x2);

// CHISQ.TEST: actual_range matrix, expected_range matrix, each read with
// numeric_matrix (an empty or ragged array, an error or unparsable text
// inside gives #VALUE!; a single value is a 1x1 matrix; the first failure is
// returned by the routine).
NumberResult chisq_test(const NumberMatrix& actual, const NumberMatrix& expected);

// TTEST: tails number (compat number rule), type number (compat), array1,
// array2 (collect_numbers_or_error_compat: numbers only, the first error
// value ends it). The routine reads tails and type first (returning their
// failures) and passes each sample as collected or as its error: tails is
// checked before the samples' errors are looked at.
NumberResult ttest(double tails, double type, const NumbersOrError& x1, const NumbersOrError& x2);

// FTEST: array1, array2 (collect_numbers_or_error_compat; the first failure
// returned by the routine).
NumberResult ftest(std::span<const double> x1, std::span<const double> x2);

// CHITEST: actual_range and expected_range, each an Array (the routine gives
// #VALUE! for any other value), passed as rows of elements read by the
// compatibility number rule (an element that is itself an array replaced by
// its first element): a number or the reading's error. Rows may differ in
// length; the kernel checks shapes and reads elements in the table's order.
using ReadNumber = Result<double, CellError>;
NumberResult chitest(std::span<const std::vector<ReadNumber>> actual,
                     std::span<const std::vector<ReadNumber>> expected);

// ZTEST: array (collect_numbers_or_error_compat, or its error), x (compat
// number rule, as read: a number or the reading's error), sigma (optional,
// compat number rule, as read). The kernel takes the reading results because
// an empty sample (#DIV/0!) is reported before x is looked at.
NumberResult ztest(const NumbersOrError& sample, const NumberResult& x,
                   const std::optional<NumberResult>& sigma);

}  // namespace tabvell::formula::functions
