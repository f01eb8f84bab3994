// The Bessel functions of integer order: BESSELJ and BESSELY (first and
// second kind), BESSELI and BESSELK (modified, first and second kind).
// Accurate to a few units in the last place over the whole argument range,
// apart from the unavoidable loss of relative accuracy next to a zero of J
// or Y; values beyond the double range are #NUM!, values below it 0.
#pragma once

#include <cstdint>

#include "base/result.h"
#include "core/cell_error.h"

namespace tabvell::formula::functions {

// The largest order accepted: the work grows with the order, so a larger
// order is #NUM! rather than an unbounded computation.
inline constexpr double kBesselMaxOrder = 100000;

// BESSELI, BESSELJ, BESSELK, BESSELY: x number, n number; both by the number
// rule (text and booleans convert), x read before n. n is truncated toward
// zero (-0.5 is order 0); an order that is not finite, negative or above
// kBesselMaxOrder is #NUM!. BESSELK and BESSELY need a finite x > 0, the
// others a finite x; else #NUM! (the order is checked first).
Result<double, core::CellError> bessel_i(double x, double n);
Result<double, core::CellError> bessel_j(double x, double n);
Result<double, core::CellError> bessel_k(double x, double n);
Result<double, core::CellError> bessel_y(double x, double n);

}  // namespace tabvell::formula::functions
