// The engineering family's small scalar tests: DELTA and GESTEP.
#pragma once

#include <optional>

namespace tabvell::formula::functions {

// DELTA: number1 number, number2 optional number (omitted or Empty: 0); both
// by the number rule, the first read before the second. 1 when they differ
// by less than 2^-52 (an absolute tolerance, whatever their size), else 0.
double delta(double number1, std::optional<double> number2);

// GESTEP: number number, step optional number (omitted or Empty: 0); both by
// the number rule. 1 when step <= number, else 0 (0 when either is NaN).
double gestep(double number, std::optional<double> step);

}  // namespace tabvell::formula::functions
