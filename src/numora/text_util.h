// Small decimal helpers shared by the number-format parser and renderers:
// zero-filled integers, rounding and saturating conversions, and exact decimal
// digits of doubles for numbers beyond the 64-bit range. UTF-8 output and
// number reading come from base/utf.h and base/number_text.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/number_text.h"

namespace numora {

// Appends `v` in decimal, filled with leading zeros to at least `width` digits.
void append_decimal(std::string& out, uint64_t v, size_t width = 0);

// Rounding and saturating conversions (base/number_text.h).
using tabvell::round_half_away;
using tabvell::saturating_i64;
using tabvell::saturating_u64;

// The decimal digits of trunc(x) for a finite x >= 0, exactly, with no upper
// limit: values of 2^64 and above come from the double's exact expansion.
std::string integer_digits(double x);

// The exact decimal digits of |x| (finite) as an integer string and a power of
// ten: |x| == digits * 10^exponent.
struct ExactDecimal {
  std::string digits;
  long exponent = 0;
};
ExactDecimal exact_decimal(double x);
// |x| rounded to `significant` significant digits (1 to 767), as digits and
// exponent like exact_decimal.
ExactDecimal significant_decimal(double x, int significant);

// Multiplies value by 10^shift, then rounds it to `places` decimal places half
// away from zero. Gives the integer digits (no leading zeros, "0" for zero)
// and exactly `places` fractional digits.
struct ScaledDigits {
  std::string integer;
  std::string fraction;
};
ScaledDigits scale_and_round(ExactDecimal value, long shift, size_t places);

// Spreadsheets compute with 15 significant digits and show no more: where a
// number would show more digits than that, the digits past the 15th are
// zeros (1.2345678901234567e20 with two places shows
// 123456789012346000000.00). `beyond_shown_precision` tells whether a
// magnitude shown with `places` decimal places would show more than 15
// significant digits, a whole number below 2^53 excepted (it shows every
// digit, exactly); `shown_digits` rounds |x| * 10^shift to `places` places
// through those 15 digits, half away from zero.
bool beyond_shown_precision(double magnitude, size_t places);
ScaledDigits shown_digits(double x, long shift, size_t places);

// Adds one to a string of decimal digits.
void increment_digits(std::string& digits);

}  // namespace numora
