// Kernels of the discrete distribution functions (binomial, Poisson,
// hypergeometric, negative binomial) and of the permutation counts.
//
// Arguments arrive converted, read left to right before the kernel is called
// (see dist_continuous.h for the reading rules). Count parameters arrive as
// numbers and are tested here: the dotted names truncate them, as their
// documentation says (finite and not negative, else #NUM!), the compatibility
// names (BINOMDIST, CRITBINOM, POISSON, HYPGEOMDIST, NEGBINOMDIST) by flooring.
// Point probabilities use Loader's saddle-point form and cumulative values the
// incomplete beta and gamma functions, so the work does not grow with the
// counts and far tails keep their relative precision.
#pragma once

#include <optional>

#include "formula/kernels/dist_support.h"

namespace tabvell::formula::functions {

// BINOM.DIST: number_s number, trials number, probability_s number, cumulative logical.
// The counts here and in BINOM.DIST.RANGE and BINOM.INV are truncated
// (truncated_count).
NumberResult binom_dist(double number_s, double trials, double probability_s, bool cumulative);
// BINOMDIST: number_s, trials, probability_s numbers (compat; counts floored),
// cumulative logical (compat flag rule).
NumberResult binomdist(double number_s, double trials, double probability_s, bool cumulative);
// BINOM.DIST.RANGE: trials number, probability_s number, number_s number,
// number_s2 number (optional; omitted or Empty means number_s).
NumberResult binom_dist_range(double trials, double probability_s, double number_s,
                              std::optional<double> number_s2);
// BINOM.INV: trials number, probability_s number, alpha number.
NumberResult binom_inv(double trials, double probability_s, double alpha);
// CRITBINOM: trials, probability_s, alpha numbers (compat; trials floored).
NumberResult critbinom(double trials, double probability_s, double alpha);

// POISSON.DIST: x number, mean number, cumulative logical.
NumberResult poisson_dist(double x, double mean, bool cumulative);
// POISSON: x number (compat; floored), mean number (compat), cumulative logical (compat).
NumberResult poisson(double x, double mean, bool cumulative);

// HYPGEOM.DIST: sample_s, number_sample, population_s, number_pop numbers,
// cumulative logical (required: with four arguments the routine gives #VALUE!).
NumberResult hypgeom_dist(double sample_s, double number_sample, double population_s,
                          double number_pop, bool cumulative);
// HYPGEOMDIST: sample_s, number_sample, population_s, number_pop numbers
// (compat; floored).
NumberResult hypgeomdist(double sample_s, double number_sample, double population_s,
                         double number_pop);

// NEGBINOM.DIST: number_f number, number_s number, probability_s number,
// cumulative logical (required: with three arguments the routine gives #VALUE!).
NumberResult negbinom_dist(double number_f, double number_s, double probability_s,
                           bool cumulative);
// NEGBINOMDIST: number_f, number_s, probability_s numbers (compat; counts floored).
NumberResult negbinomdist(double number_f, double number_s, double probability_s);

// PERMUT: number number, number_chosen number. Each argument is validated
// right after it is read (finite, not negative, within 1e-9 of a whole
// number, else #NUM!) before the next is read, so each arrives as its reading
// result: an Error value or #VALUE! of the reading, or the number.
NumberResult permut(const NumberResult& number, const NumberResult& number_chosen);
// PERMUTATIONA: number, number_chosen, read and validated like PERMUT's.
NumberResult permutationa(const NumberResult& number, const NumberResult& number_chosen);

}  // namespace tabvell::formula::functions
