/*
 * Implements worksheet arithmetic on complex numbers that travel as text such as "3+4i".
 * parse_complex turns a text into two doubles and its suffix letter, the kernels compute on that
 * value, and the result goes back out as text or as a plain number. Computed parts pass through
 * text_result or number_result, which turn an infinity or NaN into #NUM!, and format_complex then
 * hides rounding dust below 1e-10. Quotients and reciprocals share quotient_result, which retries
 * with scaled operands when the direct formula leaves the double range. No state is kept between
 * calls.
 */
#include "formula/kernels/complex_number.h"

#include <cmath>
#include <optional>

#include "base/number_text.h"
#include "base/unicode.h"
#include "formula/kernels/text_functions.h"

namespace tabvell::formula::functions {
namespace {

// An absolute tolerance, not a relative one: a part smaller than this counts as zero whatever the
// size of the other part.
constexpr double kZero = 1e-10;

// A working value without a suffix; the kernel passes the letter separately to text_result.
struct Complex {
  double re;
  double im;
};

std::optional<double> read_part(std::string_view text) {
  return parse_double(text, NumberWords::kAccept);
}

// Tests each part on its own, so the logarithms, argument, power and root treat such a value as
// exact zero before they take its angle.
bool is_zero(const ComplexValue& z) { return std::fabs(z.re) < kZero && std::fabs(z.im) < kZero; }

// A part within 1e-10 of a whole number below 1e15 is written as that integer.
void append_part(std::string& out, double v) {
  // Rounds half away from zero. The constant is the largest double below 0.5; adding 0.5 itself
  // would carry 0.49999999999999994 up to 1.
  const double rounded = std::trunc(v + std::copysign(0.49999999999999994, v));
  // The size test comes first and keeps the cast to 64 bits in range. 2.99999999999 differs from 3
  // by 1e-11 and is written 3.
  if (std::fabs(v) < 1e15 && std::fabs(v - rounded) < kZero) {
    append_int(out, static_cast<std::int64_t>(rounded));
  } else {
    // Complex-number texts show their parts as a General cell shows
    // numbers: 0.1+0.2 is written 0.3, 10^20 1E+20.
    out += number_to_general_text(v);
  }
}

ComplexText text_result(double re, double im, char suffix) {
  if (!std::isfinite(re) || !std::isfinite(im)) return Err(CellError::Num);
  return format_complex(re, im, suffix);
}
ComplexText text_result(Complex c, char suffix) { return text_result(c.re, c.im, suffix); }

ComplexNumber number_result(double x) {
  if (!std::isfinite(x)) return Err(CellError::Num);
  return x;
}

// One 'j' operand makes the result 'j', and mixed letters are no error: 1+2i plus 3+4j gives 4+6j.
// Real numbers parse with 'i', so they never override a 'j'. An empty span gives 'i'.
char joint_suffix(std::span<const ComplexValue> operands) {
  for (const ComplexValue& z : operands) {
    if (z.suffix == 'j') return 'j';
  }
  return 'i';
}
char joint_suffix(const ComplexValue& a, const ComplexValue& b) {
  return a.suffix == 'j' || b.suffix == 'j' ? 'j' : 'i';
}

// f·e^a, finite whenever the product is although e^a alone may overflow.
double times_exp(double f, double a) {
  // Without this, a zero factor times an overflowed exponential would be NaN instead of 0.
  if (f == 0.0) return f;
  const double e = std::exp(a);
  if (std::isfinite(e)) return f * e;
  // Multiplying by e^(a/2) twice keeps the intermediate in range. For f = 1e-10 and a = 720, e^720
  // is about 10^312.7 and overflows, but the steps reach 10^146.3 and then 10^302.7.
  const double half = std::exp(a / 2);
  return (f * half) * half;
}
// f·cosh(y) and f·sinh(y), likewise.
double times_cosh(double f, double y) {
  // Stays below about 709.78, where exp overflows. Past 700 the e^-|y| term is far below double
  // precision, so cosh y equals e^|y|/2.
  if (std::fabs(y) < 700.0) return f * std::cosh(y);
  return times_exp(0.5 * f, std::fabs(y));
}
double times_sinh(double f, double y) {
  if (std::fabs(y) < 700.0) return f * std::sinh(y);
  // sinh is odd, so the sign of y is put back after working with |y|.
  return std::copysign(1.0, y) * times_exp(0.5 * f, std::fabs(y));
}

// a/b as the worksheet has always divided: both parts over |b|^2.
Complex divide_plain(Complex a, Complex b, double den2) {
  return {(a.re * b.re + a.im * b.im) / den2, (a.im * b.re - a.re * b.im) / den2};
}
// The same quotient with b scaled to unit size first, for operands whose
// squares or products leave the double range.
Complex divide_scaled(Complex a, Complex b) {
  // Needs a nonzero b, or s is 0 and the divisions give NaN. After scaling, den lies between 1 and
  // 2. For 1e200/1e200 the plain |b|^2 overflows, while here c = 1, den = 1 and the result is
  // 1e200/1e200 = 1.
  const double s = std::fmax(std::fabs(b.re), std::fabs(b.im));
  const double c = b.re / s, d = b.im / s;
  const double den = c * c + d * d;
  return {((a.re * c + a.im * d) / den) / s, ((a.im * c - a.re * d) / den) / s};
}

bool finite(Complex c) { return std::isfinite(c.re) && std::isfinite(c.im); }

// The trigonometric and hyperbolic quotients. `num` and `den` are the plain
// numerator and denominator; `num_scaled`, `den_scaled` the same divided by
// a common factor `scale` (cosh of the part that makes them large), used
// when the plain values leave the double range although the quotient does
// not. A null numerator means 1 (the reciprocals).
struct Quotient {
  std::optional<Complex> num;
  Complex den;
  std::optional<Complex> num_scaled;
  Complex den_scaled;
  // Read only when there is no numerator; with one, the common factor cancels and callers pass
  // 1.0.
  double scale;
};

ComplexText quotient_result(const Quotient& q, char suffix) {
  const double den2 = q.den.re * q.den.re + q.den.im * q.den.im;
  // The test is on the squared length, so a divisor shorter than 1e-5 gives #NUM!. An overflowed
  // den2 passes and is handled by the scaled branch.
  if (std::fabs(den2) < kZero) return Err(CellError::Num);
  const Complex one{1.0, 0.0};
  if (std::isfinite(den2) && (!q.num || finite(*q.num))) {
    const Complex plain = divide_plain(q.num.value_or(one), q.den, den2);
    // den2 can be finite while a product overflows: 1e200/1e150 has den2 = 1e300 but a numerator
    // of 1e350, so it falls through to the scaled division and gives 1e50.
    if (finite(plain)) return text_result(plain, suffix);
  }
  Complex r = divide_scaled(q.num_scaled.value_or(one), q.den_scaled);
  // den_scaled is den divided by scale, so its reciprocal is too large by that factor. An infinite
  // scale correctly brings the result down to 0.
  if (!q.num) r = {r.re / q.scale, r.im / q.scale};
  return text_result(r, suffix);
}

// sin z and cos z, plain and divided by cosh y.
Complex sin_of(const ComplexValue& z) {
  return {times_cosh(std::sin(z.re), z.im), times_sinh(std::cos(z.re), z.im)};
}
Complex cos_of(const ComplexValue& z) {
  return {times_cosh(std::cos(z.re), z.im), -times_sinh(std::sin(z.re), z.im)};
}
Complex sin_scaled(const ComplexValue& z) {
  // Dividing by cosh y turns cosh into 1 and sinh into tanh, which stays within -1 and 1, so
  // nothing here can overflow.
  return {std::sin(z.re), std::cos(z.re) * std::tanh(z.im)};
}
Complex cos_scaled(const ComplexValue& z) {
  return {std::cos(z.re), -std::sin(z.re) * std::tanh(z.im)};
}
// sinh z and cosh z, plain and divided by cosh x.
Complex sinh_of(const ComplexValue& z) {
  return {times_sinh(std::cos(z.im), z.re), times_cosh(std::sin(z.im), z.re)};
}
Complex cosh_of(const ComplexValue& z) {
  return {times_cosh(std::cos(z.im), z.re), times_sinh(std::sin(z.im), z.re)};
}
Complex sinh_scaled(const ComplexValue& z) {
  return {std::tanh(z.re) * std::cos(z.im), std::sin(z.im)};
}
Complex cosh_scaled(const ComplexValue& z) {
  return {std::cos(z.im), std::tanh(z.re) * std::sin(z.im)};
}

std::optional<Complex> ln_of(const ComplexValue& z) {
  // Zero has no logarithm; the three callers turn the empty result into #NUM!.
  if (is_zero(z)) return std::nullopt;
  return Complex{std::log(std::hypot(z.re, z.im)), std::atan2(z.im, z.re)};
}

}  // namespace

Result<ComplexValue, CellError> parse_complex(std::string_view text) {
  const std::string_view s = trim_white_space(text);
  if (s.empty()) return Err(CellError::Value);
  // A text that is no complex number is an invalid number, not a wrong type.
  const char last = s.back();
  if (last != 'i' && last != 'j') {
    const auto re = read_part(s);
    if (!re) return Err(CellError::Num);
    // A plain real number has no letter of its own and takes 'i'.
    return ComplexValue{*re, 0.0, 'i'};
  }
  ComplexValue z{0.0, 0.0, last};
  const std::string_view body = s.substr(0, s.size() - 1);
  if (body.empty()) {
    z.im = 1.0;
    return z;
  }
  // The imaginary part starts at the last sign that is not an exponent's and
  // not the first character.
  std::size_t split = 0;
  // The empty body has already returned, so size() - 1 cannot wrap. For "1e-5+2e+3i" the scan
  // skips the last '+' because it follows 'e', then splits at the earlier one into "1e-5" and
  // "+2e+3".
  for (std::size_t k = body.size() - 1; k >= 1; --k) {
    if ((body[k] == '+' || body[k] == '-') && body[k - 1] != 'e' && body[k - 1] != 'E') {
      split = k;
      break;
    }
  }
  std::string_view imag = body;
  // A split of 0 means there is no real part, as in "-4i", and z.re stays 0.
  if (split > 0) {
    const auto re = read_part(body.substr(0, split));
    if (!re) return Err(CellError::Num);
    z.re = *re;
    imag = body.substr(split);
  }
  // A bare sign stands for a coefficient of one: "3-i" has the imaginary part -1.
  if (imag == "+") {
    z.im = 1.0;
  } else if (imag == "-") {
    z.im = -1.0;
  } else {
    const auto im = read_part(imag);
    if (!im) return Err(CellError::Num);
    z.im = *im;
  }
  return z;
}

std::string format_complex(double re, double im, char suffix) {
  // Snapping also replaces -0.0 by 0.0, so the conjugate of a real number prints without a stray
  // sign.
  const double r = std::fabs(re) < kZero ? 0.0 : re;
  const double m = std::fabs(im) < kZero ? 0.0 : im;
  std::string out;
  if (m == 0.0) {
    append_part(out, r);
    return out;
  }
  // A coefficient of one is left out: (0, -1) is written "-i" and (3, 1) is "3+i".
  const bool unit = std::fabs(std::fabs(m) - 1.0) < kZero;
  if (r == 0.0) {
    if (unit) {
      if (m < 0) out += '-';
    } else {
      append_part(out, m);
    }
    out += suffix;
    return out;
  }
  append_part(out, r);
  out += m < 0 ? '-' : '+';
  // The sign is already written, so the magnitude alone follows.
  if (!unit) append_part(out, std::fabs(m));
  out += suffix;
  return out;
}

ComplexText complex(double re, double im, std::string_view suffix) {
  // Only the lower-case letters: "I" and "J" are no suffix.
  if (suffix != "i" && suffix != "j") return Err(CellError::Value);
  const char s = suffix[0];
  return text_result(re, im, s);
}

ComplexNumber im_real(const ComplexValue& z) {
  return number_result(std::fabs(z.re) < kZero ? 0.0 : z.re);
}
ComplexNumber im_imaginary(const ComplexValue& z) {
  return number_result(std::fabs(z.im) < kZero ? 0.0 : z.im);
}
ComplexNumber im_abs(const ComplexValue& z) { return number_result(std::hypot(z.re, z.im)); }
ComplexNumber im_argument(const ComplexValue& z) {
  // Zero has no angle, hence #DIV/0!; other values give radians from -pi to pi.
  if (is_zero(z)) return Err(CellError::Div0);
  return number_result(std::atan2(z.im, z.re));
}

ComplexText im_conjugate(const ComplexValue& z) { return text_result(z.re, -z.im, z.suffix); }

ComplexText im_sum(std::span<const ComplexValue> operands) {
  double re = 0.0, im = 0.0;
  for (const ComplexValue& z : operands) {
    re += z.re;
    im += z.im;
  }
  return text_result(re, im, joint_suffix(operands));
}

ComplexText im_product(std::span<const ComplexValue> operands) {
  // Starts from 1, the neutral factor, so an empty span gives "1".
  double a = 1.0, b = 0.0;
  for (const ComplexValue& z : operands) {
    // Both new parts need the old a and b, so they are computed before either is stored.
    // (1+2i)(3+4i) gives 3-8 = -5 and 4+6 = 10.
    const double re = a * z.re - b * z.im;
    const double im = a * z.im + b * z.re;
    a = re;
    b = im;
  }
  return text_result(a, b, joint_suffix(operands));
}

ComplexText im_sub(const ComplexValue& z1, const ComplexValue& z2) {
  return text_result(z1.re - z2.re, z1.im - z2.im, joint_suffix(z1, z2));
}

ComplexText im_div(const ComplexValue& z1, const ComplexValue& z2) {
  // The scaled operands are the plain ones again, because divide_scaled does its own scaling by
  // the divisor.
  return quotient_result({Complex{z1.re, z1.im}, {z2.re, z2.im}, Complex{z1.re, z1.im},
                          {z2.re, z2.im}, 1.0},
                         joint_suffix(z1, z2));
}

ComplexText im_power(const ComplexValue& z, double n) {
  if (is_zero(z)) {
    // Zero to the power 0 or to a negative power is #NUM!.
    if (n <= 0) return Err(CellError::Num);
    if (n > 0) return std::string("0");
  }
  const double r = std::hypot(z.re, z.im), t = std::atan2(z.im, z.re);
  // Polar form: the length is raised to n and the angle multiplied by n. For 2i squared, p = 4 and
  // the angle is pi, giving -4 and a tiny imaginary part that formatting drops.
  const double p = std::pow(r, n);
  return text_result(p * std::cos(n * t), p * std::sin(n * t), z.suffix);
}

ComplexText im_sqrt(const ComplexValue& z) {
  if (is_zero(z)) return std::string("0");
  const double s = std::sqrt(std::hypot(z.re, z.im)), t = std::atan2(z.im, z.re);
  // Half of an angle within -pi to pi keeps the real part from going negative, which selects the
  // principal root: -4 has s = 2 and t/2 = pi/2, giving "2i".
  return text_result(s * std::cos(t / 2), s * std::sin(t / 2), z.suffix);
}

ComplexText im_exp(const ComplexValue& z) {
  return text_result(times_exp(std::cos(z.im), z.re), times_exp(std::sin(z.im), z.re), z.suffix);
}

ComplexText im_ln(const ComplexValue& z) {
  const auto l = ln_of(z);
  if (!l) return Err(CellError::Num);
  return text_result(*l, z.suffix);
}
ComplexText im_log10(const ComplexValue& z) {
  const auto l = ln_of(z);
  if (!l) return Err(CellError::Num);
  // Change of base: both parts of the natural logarithm are divided by ln 10, so 100 gives 2.
  return text_result(l->re / 2.302585092994046, l->im / 2.302585092994046, z.suffix);
}
ComplexText im_log2(const ComplexValue& z) {
  const auto l = ln_of(z);
  if (!l) return Err(CellError::Num);
  return text_result(l->re / 0.6931471805599453, l->im / 0.6931471805599453, z.suffix);
}

ComplexText im_sin(const ComplexValue& z) { return text_result(sin_of(z), z.suffix); }
ComplexText im_cos(const ComplexValue& z) { return text_result(cos_of(z), z.suffix); }
ComplexText im_sinh(const ComplexValue& z) { return text_result(sinh_of(z), z.suffix); }
ComplexText im_cosh(const ComplexValue& z) { return text_result(cosh_of(z), z.suffix); }

ComplexText im_tan(const ComplexValue& z) {
  // For z = 800i both plain parts overflow, but the scaled pair is i over 1, so the result is "i".
  return quotient_result({sin_of(z), cos_of(z), sin_scaled(z), cos_scaled(z), 1.0}, z.suffix);
}
ComplexText im_cot(const ComplexValue& z) {
  return quotient_result({cos_of(z), sin_of(z), cos_scaled(z), sin_scaled(z), 1.0}, z.suffix);
}
ComplexText im_sec(const ComplexValue& z) {
  // The scale is cosh of the imaginary part, matching cos_scaled; the hyperbolic reciprocals use
  // the real part instead. A mismatch would give wrong values only for large arguments.
  return quotient_result({std::nullopt, cos_of(z), std::nullopt, cos_scaled(z), std::cosh(z.im)},
                         z.suffix);
}
ComplexText im_csc(const ComplexValue& z) {
  return quotient_result({std::nullopt, sin_of(z), std::nullopt, sin_scaled(z), std::cosh(z.im)},
                         z.suffix);
}
ComplexText im_sech(const ComplexValue& z) {
  return quotient_result(
      {std::nullopt, cosh_of(z), std::nullopt, cosh_scaled(z), std::cosh(z.re)}, z.suffix);
}
ComplexText im_csch(const ComplexValue& z) {
  return quotient_result(
      {std::nullopt, sinh_of(z), std::nullopt, sinh_scaled(z), std::cosh(z.re)}, z.suffix);
}

}  // namespace tabvell::formula::functions
