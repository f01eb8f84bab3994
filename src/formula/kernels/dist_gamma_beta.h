// Kernels of the gamma, beta, exponential and Weibull distribution functions
// and of the gamma function itself (GAMMA, GAMMALN).
//
// Arguments arrive converted, read left to right before the kernel is called
// (see dist_continuous.h for the reading rules): the dotted names by the
// number rule and the flag rule, the compatibility names (GAMMADIST,
// GAMMAINV, BETADIST, BETAINV, EXPONDIST, WEIBULL) by the compatibility number
// rule (an Array replaced by its first element) and the compatibility flag
// rule (Empty is FALSE). Results: a Number, or #NUM! for parameters out of
// range and for results that are not finite (an infinite density included).
#pragma once

#include "formula/kernels/dist_support.h"

namespace tabvell::formula::functions {

// GAMMA.DIST, GAMMADIST: x number, alpha number, beta number, cumulative logical.
NumberResult gamma_dist(double x, double alpha, double beta, bool cumulative);
// GAMMA.INV: probability, alpha, beta numbers; probability 0 gives 0.
NumberResult gamma_inv(double probability, double alpha, double beta);
// GAMMAINV: probability, alpha, beta numbers (compat); probability 0 is #NUM!.
NumberResult gammainv(double probability, double alpha, double beta);
// GAMMA: x number. Gamma(x) with its sign; #NUM! at 0, at the negative
// integers (within 1e-10) and past the overflow near 171.62.
NumberResult gamma_ws(double x);
// GAMMALN, GAMMALN.PRECISE: x number; #NUM! for x <= 0.
NumberResult gammaln(double x);

// BETA.DIST: x number, alpha number, beta number, cumulative logical,
// A number (default 0 when omitted or Empty), B number (default 1 likewise).
// BETADIST: x, alpha, beta, A, B numbers (compat, same defaults), cumulative TRUE.
NumberResult beta_dist(double x, double alpha, double beta, bool cumulative, double a = 0.0,
                       double b = 1.0);
// BETAINV: probability, alpha, beta numbers (compat), A number (default 0),
// B number (default 1).
NumberResult betainv(double probability, double alpha, double beta, double a = 0.0,
                     double b = 1.0);

// EXPON.DIST, EXPONDIST: x number, lambda number, cumulative logical.
NumberResult expon_dist(double x, double lambda, bool cumulative);
// WEIBULL.DIST, WEIBULL: x number, alpha number, beta number, cumulative logical.
NumberResult weibull_dist(double x, double alpha, double beta, bool cumulative);

}  // namespace tabvell::formula::functions
