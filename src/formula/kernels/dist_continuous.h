// Kernels of the normal, lognormal, Student's t, F and chi-square
// distribution functions, the confidence intervals and the Fisher
// transformation.
//
// Arguments arrive converted. The dotted (modern) names read numbers by the
// number rule (Error passes through; an Array gives #VALUE!; Boolean 1/0;
// Empty 0; text parsed as a decimal number, #VALUE! when it does not parse)
// and the cumulative flag by the flag rule (Error passes through; Array and
// Empty give #VALUE!; Number non-zero is TRUE; Boolean; the texts TRUE and
// FALSE in any case; other text #VALUE!). The compatibility names read numbers
// by the compatibility number rule (an Array is replaced by its first element,
// repeatedly; an array with no rows or an empty first row gives #VALUE!; then
// as the number rule) and NORMDIST's flag by the compatibility flag rule (as
// the flag rule, but Empty is FALSE). Every argument is read, left to right,
// before the kernel is called: a reading failure wins over the kernel's
// #NUM!.
//
// Results: a Number, or #NUM! for parameters out of range and for results
// that are not finite. Tails are computed directly (the upper tail is never
// 1 minus the lower one), so far tails keep their relative precision.
#pragma once

#include "formula/kernels/dist_support.h"
#include "formula/kernels/special_functions.h"

namespace tabvell::formula::functions {

// --- normal ---------------------------------------------------------------------

// NORM.DIST, NORMDIST: x number, mean number, standard_dev number, cumulative logical.
NumberResult norm_dist(double x, double mean, double standard_dev, bool cumulative);
// NORM.S.DIST: z number, cumulative logical. NORMSDIST: z number (compat), cumulative TRUE.
NumberResult norm_s_dist(double z, bool cumulative);
// NORM.S.INV: probability number. Refined inverse; #NUM! unless 0 < p < 1.
NumberResult norm_s_inv(double probability);
// PHI: x number. The standard normal density.
NumberResult phi(double x);
// GAUSS: z number. Phi(z) - 1/2.
NumberResult gauss(double z);
// NORM.INV, NORMINV: probability number (compat), mean number (compat),
// standard_dev number (compat). The refined inverse of NORM.S.INV.
NumberResult norm_inv(double probability, double mean, double standard_dev);
// NORMSINV: probability number (compat). The refined inverse of NORM.S.INV.
NumberResult normsinv(double probability);

// --- lognormal ------------------------------------------------------------------

// LOGNORM.DIST: x number, mean number, standard_dev number, cumulative logical.
// x <= 0 gives #NUM!, as documented.
NumberResult lognorm_dist(double x, double mean, double standard_dev, bool cumulative);
// LOGNORM.INV: probability, mean, standard_dev numbers (modern).
// LOGINV: the same three numbers (compat). The refined normal inverse.
NumberResult lognorm_inv(double probability, double mean, double standard_dev);
// LOGNORMDIST: x, mean, standard_dev numbers (compat). x <= 0 gives #NUM!.
NumberResult lognormdist(double x, double mean, double standard_dev);

// --- Student's t ----------------------------------------------------------------

// The degrees of freedom of every t, F and chi-square function are truncated
// to whole numbers (truncated_whole); fewer than 1 gives #NUM!.
// T.DIST: x number, deg_freedom number, cumulative logical.
NumberResult t_dist(double x, double deg_freedom, bool cumulative);
// T.DIST.2T: x number, deg_freedom number.
NumberResult t_dist_2t(double x, double deg_freedom);
// T.DIST.RT: x number, deg_freedom number.
NumberResult t_dist_rt(double x, double deg_freedom);
// T.INV: probability number, deg_freedom number.
NumberResult t_inv(double probability, double deg_freedom);
// T.INV.2T: probability number, deg_freedom number; a probability of 1
// gives 0.
NumberResult t_inv_2t(double probability, double deg_freedom);
// TDIST: x number (compat), deg_freedom number (compat), tails number (compat;
// floored to a 64-bit integer, which must be 1 or 2).
NumberResult tdist(double x, double deg_freedom, double tails);
// TINV: probability number (compat), deg_freedom number (compat). Two-tailed,
// as T.INV.2T.
NumberResult tinv(double probability, double deg_freedom);

// --- F --------------------------------------------------------------------------

// F.DIST: x number, deg_freedom1 number, deg_freedom2 number, cumulative logical.
NumberResult f_dist(double x, double d1, double d2, bool cumulative);
// F.DIST.RT: x, deg_freedom1, deg_freedom2 numbers (modern).
// FDIST: the same three numbers (compat); 1 at x = 0.
NumberResult f_dist_rt(double x, double d1, double d2);
// F.INV: probability, deg_freedom1, deg_freedom2 numbers.
NumberResult f_inv(double probability, double d1, double d2);
// F.INV.RT: probability, deg_freedom1, deg_freedom2 numbers (modern).
// FINV: the same three numbers (compat). A probability of 1 is 0.
NumberResult f_inv_rt(double probability, double d1, double d2);

// --- chi-square -----------------------------------------------------------------

// CHISQ.DIST: x number, deg_freedom number, cumulative logical.
NumberResult chisq_dist(double x, double deg_freedom, bool cumulative);
// CHISQ.DIST.RT: x number, deg_freedom number.
NumberResult chisq_dist_rt(double x, double deg_freedom);
// CHISQ.INV: probability number, deg_freedom number.
NumberResult chisq_inv(double probability, double deg_freedom);
// CHISQ.INV.RT: probability number, deg_freedom number. A probability of 1
// is 0.
NumberResult chisq_inv_rt(double probability, double deg_freedom);
// CHIDIST: x number (compat), deg_freedom number (compat).
NumberResult chidist(double x, double deg_freedom);
// CHIINV: probability number (compat), deg_freedom number (compat).
NumberResult chiinv(double probability, double deg_freedom);

// --- confidence intervals and Fisher --------------------------------------------

// CONFIDENCE.NORM: alpha number, standard_dev number, size number (finite
// and not negative, truncated to a whole number as documented; below 1 is
// #NUM!).
NumberResult confidence_norm(double alpha, double standard_dev, double size);
// CONFIDENCE.T: alpha, standard_dev, size numbers, size as for CONFIDENCE.NORM
// (below 1 is #NUM!); a size of 1 is #DIV/0!, as documented.
NumberResult confidence_t(double alpha, double standard_dev, double size);
// CONFIDENCE: alpha, standard_dev, size numbers (compat); as CONFIDENCE.NORM.
NumberResult confidence(double alpha, double standard_dev, double size);
// FISHER: x number.
NumberResult fisher(double x);
// FISHERINV: y number.
NumberResult fisherinv(double y);

// Shared numerics (also used by the hypothesis tests): the two tails of the
// t distribution with df degrees of freedom at t, and of the F distribution
// with (d1, d2) at x >= 0. NaN tails for invalid parameters.
Tails t_tails(double t, double df);
Tails f_tails(double x, double d1, double d2);

}  // namespace tabvell::formula::functions
