// Elementary functions: absolute value and sign, roots, powers, exponentials
// and logarithms, the circular and hyperbolic functions with their inverses
// and reciprocals, angle conversion, integer quotient and remainder.
#include <cmath>
#include <numbers>

#include "formula/functions/args.h"
#include "formula/functions/routines.h"

namespace tabvell::formula::functions {
namespace {

// Evaluates elementary numeric functions on doubles and publishes them as a table from name to
// routine. Plain double-to-double kernels hold the arithmetic; three templates take a kernel at
// compile time and wrap it with argument reading, a domain or pole test where one is needed, and
// the finite check on the result. Functions with two arguments, or with rules of their own for
// empty arguments, are written out by hand. No state is kept between calls.
constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = 1.5707963267948966;

using Unary = double (*)(double);

// A function of one number whose only domain rule is that its result must
// be finite.
template <Unary F>
FunctionResult unary(std::span<FormulaValue> args, const EvalContext&) {
  TABVELL_FN_READ(x, number_argument(args[0]));
  return finite(F(x));
}

// A function of one number with a domain test on the argument.
template <Unary F, bool (*Valid)(double)>
FunctionResult unary_checked(std::span<FormulaValue> args, const EvalContext&) {
  TABVELL_FN_READ(x, number_argument(args[0]));
  // The test comes before F, so a kernel is not called outside its domain. The predicates below
  // are comparisons that are false for NaN, so a NaN would be refused as well.
  if (!Valid(x)) return error_value(CellError::Num);
  return finite(F(x));
}

// 1 / f(x), refused when |f(x)| is below 1e-15.
template <Unary F>
FunctionResult reciprocal(std::span<FormulaValue> args, const EvalContext&) {
  TABVELL_FN_READ(x, number_argument(args[0]));
  const double d = F(x);
  // The denominator is tested against a small bound, not against zero, because poles are rarely
  // hit exactly: sin(kPi) is about 1.2e-16, so CSC there gives #DIV/0! and not a number near 8e15.
  if (std::fabs(d) < 1e-15) return error_value(CellError::Div0);
  return finite(1.0 / d);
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
// Since (1 + x) / (1 - x) equals 1 + 2x / (1 - x), log1p gets just the part above 1 and small x
// keep their digits. For x = 0.5 that part is 2, giving 0.5 * ln 3, about 0.549.
double f_atanh(double x) { return 0.5 * std::log1p(2 * x / (1 - x)); }
double f_acot(double x) {
  // Zero is answered apart because the next step divides by x. Negative results are lifted by pi
  // so that the function runs from pi down to 0 without a jump at zero: x = -1 gives -0.785 +
  // 3.142 = 2.356.
  if (x == 0) return kHalfPi;
  const double a = std::atan(1.0 / x);
  return a < 0 ? a + kPi : a;
}
// This is f_atanh with 1 / x put in for x, so it needs |x| > 1; x = 2 gives the same 0.549 as
// f_atanh(0.5).
double f_acoth(double x) { return 0.5 * std::log1p((2 / x) / (1 - 1 / x)); }

bool non_negative(double x) { return x >= 0; }
bool positive(double x) { return x > 0; }
bool unit_interval(double x) { return std::fabs(x) <= 1; }
bool at_least_one(double x) { return x >= 1; }
// Strict, where unit_interval admits the ends: ATANH is infinite at 1 and -1, while ASIN and ACOS
// are defined there.
bool inside_unit(double x) { return std::fabs(x) < 1; }
bool outside_unit(double x) { return std::fabs(x) > 1; }

FunctionResult power_fn(std::span<FormulaValue> args, const EvalContext&) {
  TABVELL_FN_READ(x, number_argument(args[0]));
  TABVELL_FN_READ(y, number_argument(args[1]));
  // std::pow would return 1 for 0 to the power 0, so this case has to be caught first. Infinite or
  // NaN powers, such as 0 to a negative power, are left to finite.
  if (x == 0 && y == 0) return error_value(CellError::Num);
  return finite(std::pow(x, y));
}

FunctionResult log_fn(std::span<FormulaValue> args, const EvalContext&) {
  if (args[0].is_empty()) return error_value(CellError::Num);
  TABVELL_FN_READ(x, number_argument(args[0]));
  double base = 10;
  if (args.size() > 1) {
    TABVELL_FN_READ(b, number_argument(args[1], 10.0));
    base = b;
  }
  // Base 1 would divide by ln 1 = 0. Bases between 0 and 1 are accepted: LOG(8, 0.5) gives -3.
  if (base == 1 || x <= 0 || base <= 0) return error_value(CellError::Num);
  return finite(std::log(x) / std::log(base));
}

FunctionResult pi_fn(std::span<FormulaValue>, const EvalContext&) { return FormulaValue::number(kPi); }

FunctionResult atan2_fn(std::span<FormulaValue> args, const EvalContext&) {
  TABVELL_FN_READ(x, number_argument(args[0]));
  TABVELL_FN_READ(y, number_argument(args[1]));
  // The origin has no direction, yet std::atan2 would return a number for it. Note the order
  // below: the sheet function takes x first, std::atan2 takes y first.
  if (x == 0 && y == 0) return error_value(CellError::Div0);
  return finite(std::atan2(y, x));
}

FunctionResult quotient_fn(std::span<FormulaValue> args, const EvalContext&) {
  TABVELL_FN_READ(x, number_argument(args[0]));
  if (args[1].is_empty()) return error_value(CellError::Div0);
  TABVELL_FN_READ(y, number_argument(args[1]));
  if (y == 0) return error_value(CellError::Div0);
  // Truncates toward zero, while mod_fn floors: QUOTIENT(-7, 2) is -3, not -4.
  return finite(std::trunc(x / y));
}

FunctionResult mod_fn(std::span<FormulaValue> args, const EvalContext&) {
  TABVELL_FN_READ(x, number_argument(args[0]));
  if (args[1].is_empty()) return error_value(CellError::Div0);
  TABVELL_FN_READ(y, number_argument(args[1]));
  if (y == 0) return error_value(CellError::Div0);
  // Flooring gives the remainder the sign of the divisor: MOD(-7, 3) is -7 + 3 * 3 = 2, and MOD(7,
  // -3) is 7 - 9 = -2.
  const double r = x - std::floor(x / y) * y;
  // Rounding can push r out of the half-open interval the sign of the
  // divisor allows (a tiny negative x, or a quotient too large to keep its
  // units): such a remainder means nothing.
  const bool inside = y > 0 ? (r >= 0 && r < y) : (r <= 0 && r > y);
  // An overflowing quotient ends here too: with x = 1e308 and y = 1e-10 the quotient is infinite
  // and r fails both comparisons.
  if (!inside) return error_value(CellError::Value);
  return finite(r);
}

constexpr RoutineEntry kTable[] = {
    {"ABS", unary<f_abs>},
    {"SIGN", unary<f_sign>},
    {"SQRT", unary_checked<f_sqrt, non_negative>},
    {"SQRTPI", unary_checked<f_sqrtpi, non_negative>},
    {"POWER", power_fn},
    {"EXP", unary<f_exp>},
    {"LN", unary_checked<f_ln, positive>},
    {"LOG", log_fn},
    {"LOG10", unary_checked<f_log10, positive>},
    {"PI", pi_fn},
    {"SIN", unary<f_sin>},
    {"COS", unary<f_cos>},
    {"TAN", unary<f_tan>},
    {"ASIN", unary_checked<f_asin, unit_interval>},
    {"ACOS", unary_checked<f_acos, unit_interval>},
    {"ATAN", unary<f_atan>},
    {"ATAN2", atan2_fn},
    {"DEGREES", unary<f_degrees>},
    {"RADIANS", unary<f_radians>},
    {"SINH", unary<f_sinh>},
    {"COSH", unary<f_cosh>},
    {"TANH", unary<f_tanh>},
    {"ASINH", unary<f_asinh>},
    {"ACOSH", unary_checked<f_acosh, at_least_one>},
    {"ATANH", unary_checked<f_atanh, inside_unit>},
    {"ACOT", unary<f_acot>},
    {"ACOTH", unary_checked<f_acoth, outside_unit>},
    {"COT", reciprocal<f_tan>},
    {"CSC", reciprocal<f_sin>},
    {"SEC", reciprocal<f_cos>},
    {"COTH", reciprocal<f_tanh>},
    {"CSCH", reciprocal<f_sinh>},
    {"SECH", reciprocal<f_cosh>},
    {"MOD", mod_fn},
    {"QUOTIENT", quotient_fn},
};

}  // namespace

std::span<const RoutineEntry> math_routines() { return kTable; }

}  // namespace tabvell::formula::functions
