/*
 * Stateless comparisons of two numbers that answer 1.0 or 0.0.
 */
#include "formula/kernels/engineering.h"

#include <cmath>

namespace tabvell::formula::functions {

double delta(double number1, std::optional<double> number2) {
  // Two equal infinities subtract to NaN, which compares false, giving 0.
  return std::fabs(number1 - number2.value_or(0.0)) < 2.220446049250313e-16 ? 1.0 : 0.0;
}

double gestep(double number, std::optional<double> step) {
  return step.value_or(0.0) <= number ? 1.0 : 0.0;
}

}  // namespace tabvell::formula::functions
