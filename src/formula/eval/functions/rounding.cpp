// Rounding: to a number of decimal digits, to an integer, to a multiple of a
// significance, to the next even or odd integer.
//
// Rounding to digits works on the decimal value the user sees: the number's
// fifteen significant digits. Rounding the binary value instead would turn
// 1.005 (stored as 1.00499999999999989...) into 1 at two digits, which no
// spreadsheet user expects; the stored error is below the fifteenth digit,
// so reading the number at fifteen digits first removes it.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/number_text.h"
#include "formula/eval/functions/args.h"

namespace tabvell::formula::functions {
namespace {

enum class Direction { kNearest, kUp, kDown };

constexpr int kVisibleDigits = 15;

// The fifteen significant digits of |x| (x finite, not zero) and the
// decimal exponent of the first: |x| ~ d0.d1...d14 * 10^exponent.
struct VisibleDigits {
  char digits[kVisibleDigits];
  int exponent;
};

VisibleDigits visible_digits(double x) {
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific,
                               kVisibleDigits - 1);
  VisibleDigits d{};
  int n = 0;
  const char* p = buf;
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9' && n < kVisibleDigits) d.digits[n++] = *p;
  }
  while (n < kVisibleDigits) d.digits[n++] = '0';
  if (p < r.ptr) std::from_chars(p + (p[1] == '+' ? 2 : 1), r.ptr, d.exponent);
  return d;
}

// x as the user sees it: rounded to fifteen significant digits.
double visible_value(double x) {
  if (x == 0 || !std::isfinite(x)) return x;
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, kVisibleDigits - 1);
  double out = x;
  std::from_chars(buf, r.ptr, out);
  return out;
}

// x rounded at the place 10^-places of its visible decimal value.
double round_decimal(double x, std::int64_t places, Direction dir) {
  if (x == 0 || !std::isfinite(x)) return x;
  const VisibleDigits d = visible_digits(x);
  // Digits kept before the rounding place, counted from the first
  // significant digit; may be negative when the place lies left of it.
  const std::int64_t kept = std::int64_t{d.exponent} + 1 + places;
  if (kept >= kVisibleDigits) return x;
  std::uint64_t mantissa = 0;
  bool bump = false;
  if (kept < 0) {
    bump = dir == Direction::kUp;  // every visible digit lies past the place
  } else {
    for (std::int64_t i = 0; i < kept; ++i) mantissa = mantissa * 10 + std::uint64_t(d.digits[i] - '0');
    bool rest_nonzero = false;
    for (int i = int(kept); i < kVisibleDigits; ++i) rest_nonzero = rest_nonzero || d.digits[i] != '0';
    if (dir == Direction::kNearest) bump = d.digits[kept] >= '5';
    if (dir == Direction::kUp) bump = rest_nonzero;
  }
  if (bump) ++mantissa;
  if (mantissa == 0) return 0.0;
  std::string text = std::to_string(mantissa);
  text += 'e';
  text += std::to_string(-places);
  const double magnitude = parse_double(text).value_or(HUGE_VAL);
  return x < 0 ? -magnitude : magnitude;
}

// The digits argument: omitted or Empty 0, otherwise truncated and clamped.
// Places beyond +-400 act like +-400: no double has a visible digit there.
Read<std::int64_t> digits_argument(const Args& a, std::size_t at) {
  if (a.omitted(at) || a.value(at).is_empty()) return std::int64_t{0};
  auto n = number_argument(a, at);
  if (!n) return fail(n.error());
  if (std::isnan(*n)) return std::int64_t{0};
  const double t = std::trunc(*n);
  return static_cast<std::int64_t>(std::fmax(-400.0, std::fmin(400.0, t)));
}

template <Direction D>
FunctionResult round_digits(Args& a) {
  TABVELL_FN_READ(places, digits_argument(a, 1));
  return finite(round_decimal(a.number(0), places, D));
}

FunctionResult int_fn(Args& a) { return finite(std::floor(a.number(0))); }

FunctionResult mround_fn(Args& a) {
  const double x = a.number(0), m = a.number(1);
  if (m == 0) return FormulaValue::number(0);
  if (x * m < 0) return error_value(CellError::Num);
  const double k = round_decimal(x / m, 0, Direction::kNearest);
  return finite(visible_value(k * m));
}

template <bool kEven>
FunctionResult even_odd(Args& a) {
  const double x = a.number(0);
  if (x == 0) return FormulaValue::number(kEven ? 0 : 1);
  double c = std::ceil(std::fabs(x));
  const bool odd = (saturating_int64(c) & 1) != 0;
  if (odd == kEven) c += 1;
  return finite(x < 0 ? -c : c);
}

// The quotient of a number by a significance read at fifteen digits, so
// that 0.3 / 0.1 counts as the 3 the user sees and not 2.9999999999999996;
// the multiple is read the same way (3 * 0.1 is 0.30000000000000004).
double visible_quotient(double x, double s) { return visible_value(x / s); }

template <bool kCeiling>
FunctionResult rounding_math(Args& a) {
  const double x = a.number(0);
  double s = 1;
  if (a.size() > 1 && !a.value(1).is_empty()) {
    TABVELL_FN_READ(sig, number_argument(a, 1));
    if (sig == 0) return FormulaValue::number(0);
    s = std::fabs(sig);
  }
  bool mode = false;
  if (a.size() > 2) {
    const FormulaValue& m = a.value(2);
    if (m.is_error()) return m;
    if (m.is_boolean()) mode = m.as_boolean();
    if (m.is_number()) mode = m.as_number() != 0;
  }
  const double q = visible_quotient(x, s);
  if (x < 0 && mode) return finite(visible_value(-s * (kCeiling ? std::ceil(-q) : std::floor(-q))));
  return finite(visible_value((kCeiling ? std::ceil(q) : std::floor(q)) * s));
}

template <bool kCeiling>
FunctionResult rounding_precise(Args& a) {
  const double x = a.number(0);
  double s = 1;
  if (a.size() > 1) {
    if (a.value(1).is_empty()) return FormulaValue::number(0);
    TABVELL_FN_READ(sig, number_argument(a, 1));
    if (sig == 0) return FormulaValue::number(0);
    s = std::fabs(sig);
  }
  const double q = visible_quotient(x, s);
  return finite(visible_value((kCeiling ? std::ceil(q) : std::floor(q)) * s));
}

// The compatibility CEILING and FLOOR read an array as its first element
// and convert text and booleans. A negative number with a positive significance rounds along the number
// line (FLOOR(-2.5, 2) is -4, CEILING(-2.5, 2) is -2), as current
// spreadsheets do; a positive number with a negative significance is
// #NUM!. No multiple of 0 lies below a number other than 0: FLOOR gives
// #DIV/0! there, CEILING 0.
template <bool kCeiling>
FunctionResult rounding_compat(Args& a) {
  TABVELL_FN_READ(x, first_element_number(a.range(0)));
  TABVELL_FN_READ(sig, first_element_number(a.range(1)));
  if (sig == 0) return kCeiling || x == 0 ? FormulaValue::number(0) : error_value(CellError::Div0);
  if (x > 0 && sig < 0) return error_value(CellError::Num);
  const double q = visible_quotient(x, sig);
  return finite(visible_value((kCeiling ? std::ceil(q) : std::floor(q)) * sig));
}

constexpr FunctionEntry kRoundingTable[] = {
#include "formula/catalogue/functions/rounding.def"
};

}  // namespace

std::span<const FunctionEntry> rounding_functions() { return kRoundingTable; }

}  // namespace tabvell::formula::functions
