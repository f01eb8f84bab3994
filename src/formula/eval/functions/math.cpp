// Elementary functions: absolute value and sign, roots, powers, exponentials
// and logarithms, the circular and hyperbolic functions with their inverses
// and reciprocals, angle conversion, integer quotient and remainder.
#include <cmath>
#include <numbers>

#include "formula/eval/functions/args.h"

namespace tabvell::formula::functions {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = 1.5707963267948966;

using Unary = double (*)(double);

// A function of one number whose only domain rule is that its result must
// be finite.
template <Unary F>
FunctionResult unary(Args& a) {
  return finite(F(a.number(0)));
}

// A function of one number with a domain test on the argument.
template <Unary F, bool (*Valid)(double)>
FunctionResult unary_checked(Args& a) {
  const double x = a.number(0);
  if (!Valid(x)) return error_value(CellError::Num);
  return finite(F(x));
}

// The circular functions lose every digit of their argument's angle from
// 2^27 on; spreadsheets refuse such arguments with #NUM! rather than
// answer noise.
constexpr double kCircularLimit = 134217728.0;  // 2^27
bool circular_argument(double x) { return std::fabs(x) < kCircularLimit; }

// 1 / f(x): #DIV/0! only where f(x) is 0; a tiny f(x) has its large
// reciprocal (#NUM! beyond the double range).
template <Unary F>
FunctionResult reciprocal(Args& a) {
  const double d = F(a.number(0));
  if (d == 0) return error_value(CellError::Div0);
  return finite(1.0 / d);
}

template <Unary F>
FunctionResult circular_reciprocal(Args& a) {
  if (!circular_argument(a.number(0))) return error_value(CellError::Num);
  return reciprocal<F>(a);
}

double f_abs(double x) { return std::fabs(x); }
double f_sign(double x) { return x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0; }
double f_sqrt(double x) { return std::sqrt(x); }
double f_sqrtpi(double x) { return std::sqrt(x * kPi); }
double f_exp(double x) { return std::exp(x); }
double f_ln(double x) { return std::log(x); }
double f_log10(double x) { return std::log10(x); }
double f_sin(double x) { return std::sin(x); }
double f_cos(double x) { return std::cos(x); }
double f_tan(double x) { return std::tan(x); }
double f_asin(double x) { return std::asin(x); }
double f_acos(double x) { return std::acos(x); }
double f_atan(double x) { return std::atan(x); }
double f_degrees(double x) { return x * 57.29577951308232; }
double f_radians(double x) { return x * 0.017453292519943295; }
double f_sinh(double x) { return std::sinh(x); }
double f_cosh(double x) { return std::cosh(x); }
double f_tanh(double x) { return std::tanh(x); }
double f_asinh(double x) { return std::asinh(x); }
double f_acosh(double x) { return std::acosh(x); }
double f_atanh(double x) { return 0.5 * std::log1p(2 * x / (1 - x)); }
double f_acot(double x) {
  if (x == 0) return kHalfPi;
  const double a = std::atan(1.0 / x);
  return a < 0 ? a + kPi : a;
}
double f_acoth(double x) { return 0.5 * std::log1p((2 / x) / (1 - 1 / x)); }

bool non_negative(double x) { return x >= 0; }
bool positive(double x) { return x > 0; }
bool unit_interval(double x) { return std::fabs(x) <= 1; }
bool at_least_one(double x) { return x >= 1; }
bool inside_unit(double x) { return std::fabs(x) < 1; }
bool outside_unit(double x) { return std::fabs(x) > 1; }

FunctionResult power_fn(Args& a) {
  const double x = a.number(0), y = a.number(1);
  if (x == 0 && y == 0) return error_value(CellError::Num);
  return finite(std::pow(x, y));
}

FunctionResult log_fn(Args& a) {
  if (a.value(0).is_empty()) return error_value(CellError::Num);
  TABVELL_FN_READ(x, number_argument(a, 0));
  double base = 10;
  if (a.size() > 1) {
    TABVELL_FN_READ(b, number_argument(a, 1, 10.0));
    base = b;
  }
  if (x <= 0 || base <= 0) return error_value(CellError::Num);
  // log(1) is 0: the quotient divides by zero.
  if (base == 1) return error_value(CellError::Div0);
  return finite(std::log(x) / std::log(base));
}

FunctionResult pi_fn(Args&) { return FormulaValue::number(kPi); }

FunctionResult atan2_fn(Args& a) {
  const double x = a.number(0), y = a.number(1);
  if (x == 0 && y == 0) return error_value(CellError::Div0);
  return finite(std::atan2(y, x));
}

FunctionResult quotient_fn(Args& a) {
  TABVELL_FN_READ(x, number_argument(a, 0));
  if (a.value(1).is_empty()) return error_value(CellError::Div0);
  TABVELL_FN_READ(y, number_argument(a, 1));
  if (y == 0) return error_value(CellError::Div0);
  return finite(std::trunc(x / y));
}

FunctionResult mod_fn(Args& a) {
  TABVELL_FN_READ(x, number_argument(a, 0));
  if (a.value(1).is_empty()) return error_value(CellError::Div0);
  TABVELL_FN_READ(y, number_argument(a, 1));
  if (y == 0) return error_value(CellError::Div0);
  const double r = x - std::floor(x / y) * y;
  // Rounding can push r out of the half-open interval the sign of the
  // divisor allows (a tiny negative x, or a quotient too large to keep its
  // units): such a remainder means nothing.
  const bool inside = y > 0 ? (r >= 0 && r < y) : (r <= 0 && r > y);
  if (!inside) return error_value(CellError::Value);
  return finite(r);
}

constexpr FunctionEntry kMathTable[] = {
#include "formula/catalogue/functions/math.def"
};

}  // namespace

std::span<const FunctionEntry> math_functions() { return kMathTable; }

}  // namespace tabvell::formula::functions
