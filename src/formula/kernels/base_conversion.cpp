/*
 * Digit text is converted through a signed 64-bit value: parsing produces it, formatting consumes
 * it, and a change of base runs one after the other. The argument readers turn raw doubles into
 * checked integers first, and the bit functions and shifts rely on those checks without repeating
 * them. Failures come back as #NUM!, and no state is kept between calls.
 */
#include "formula/kernels/base_conversion.h"

#include <cmath>

#include "base/number_text.h"
#include "base/unicode.h"

namespace tabvell::formula::functions {
namespace {

using core::CellError;

constexpr int kMaxDigits = 10;
constexpr std::uint64_t kBitLimit = std::uint64_t{1} << 48;

// Ten digits of 1, 3 or 4 bits each.
int width_bits(Radix radix) {
  switch (radix) {
    case Radix::kBinary: return 10;
    case Radix::kOctal: return 30;
    case Radix::kHexadecimal: return 40;
  }
  return 40;
}

// 99 is above every radix, so the caller's single d >= r test refuses both non-digits and digits
// too large, such as 8 in octal.
int digit_of(char c) {
  const int d = hex_digit_value(c);
  return d < 0 ? 99 : d;
}

}  // namespace

Result<std::int64_t, CellError> parse_base_text(std::string_view text, Radix radix) {
  const std::string_view s = trim_white_space(text);
  if (s.empty() || s.size() > kMaxDigits) return Err(CellError::Num);
  const int r = static_cast<int>(radix);
  std::int64_t value = 0;
  for (char c : s) {
    const int d = digit_of(c);
    if (d >= r) return Err(CellError::Num);
    value = value * r + d;
  }
  const int width = width_bits(radix);
  // Only a full ten digits can carry a sign: FFFFFFFFFF is 2^40 - 1 with bit 39 set, so
  // subtracting 2^40 gives -1, while FF stays 255.
  if (s.size() == kMaxDigits && (value >> (width - 1)) & 1) value -= std::int64_t{1} << width;
  return value;
}

Result<std::string, CellError> format_base_text(std::int64_t value, Radix radix,
                                                int places) {
  const int width = width_bits(radix);
  const std::int64_t half = std::int64_t{1} << (width - 1);
  if (value < -half || value >= half) return Err(CellError::Num);
  // Adding 2^width gives the two's complement: -1 in binary becomes 1023, written 1111111111. The
  // top bit is then set, so a negative value fills all ten digits and needs no padding.
  auto rest = static_cast<std::uint64_t>(value < 0 ? value + 2 * half : value);
  const auto r = static_cast<std::uint64_t>(radix);
  char digits[kMaxDigits];
  int count = 0;
  // Digits come out lowest first; the body runs once even for zero, giving "0".
  do {
    digits[count++] = "0123456789ABCDEF"[rest % r];
    rest /= r;
  } while (rest > 0);
  std::string out;
  if (value >= 0 && places > 0) {
    if (places < count) return Err(CellError::Num);
    out.assign(static_cast<std::size_t>(places - count), '0');
  }
  while (count > 0) out += digits[--count];
  return out;
}

Result<int, CellError> places_argument(std::optional<double> value) {
  if (!value) return 0;
  if (!std::isfinite(*value)) return Err(CellError::Num);
  const double t = std::trunc(*value);
  // An explicit 0 is refused because 0 is the result that means no places were given.
  if (t <= 0 || t > kMaxDigits) return Err(CellError::Num);
  return static_cast<int>(t);
}

Result<std::int64_t, CellError> decimal_operand(double number) {
  if (!std::isfinite(number)) return Err(CellError::Num);
  const double t = std::trunc(number);
  // Casting a double outside the 64-bit range is undefined, so the ends saturate; format_base_text
  // then refuses them as too wide.
  if (t >= 9223372036854775808.0) return INT64_MAX;
  if (t <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<std::int64_t>(t);
}

Result<double, CellError> base_to_decimal(std::string_view digits, Radix from) {
  const auto v = parse_base_text(digits, from);
  if (!v) return Err(v.error());
  return static_cast<double>(*v);
}

Result<std::string, CellError> base_to_base(std::string_view digits, Radix from, Radix to,
                                            int places) {
  const auto v = parse_base_text(digits, from);
  if (!v) return Err(v.error());
  return format_base_text(*v, to, places);
}

Result<std::string, CellError> decimal_to_base(std::int64_t value, Radix to,
                                               int places) {
  return format_base_text(value, to, places);
}

Result<std::uint64_t, CellError> bit_operand(double value) {
  if (!std::isfinite(value)) return Err(CellError::Num);
  const double t = std::trunc(value);
  // Truncation comes first, so -0.5 passes as 0.
  if (t < 0 || t >= static_cast<double>(kBitLimit)) return Err(CellError::Num);
  return static_cast<std::uint64_t>(t);
}

Result<std::int32_t, CellError> shift_count(double value) {
  if (!std::isfinite(value)) return Err(CellError::Num);
  const double t = std::trunc(value);
  if (t < -2147483648.0 || t > 2147483647.0) return Err(CellError::Num);
  return static_cast<std::int32_t>(t);
}

double bit_and(std::uint64_t a, std::uint64_t b) { return static_cast<double>(a & b); }
double bit_or(std::uint64_t a, std::uint64_t b) { return static_cast<double>(a | b); }
double bit_xor(std::uint64_t a, std::uint64_t b) { return static_cast<double>(a ^ b); }

namespace {

// Shifts by a non-negative count; the operand is below 2^48.
Result<double, CellError> shift_left(std::uint64_t n, std::int64_t places) {
  if (places > 63) return Err(CellError::Num);
  // Compares before shifting, so no high bit is lost: for 47 places the limit is 2, so 1 passes
  // and 3 fails. Zero passes up to 63 places.
  if (n != 0 && (places >= 48 || n >= (kBitLimit >> places))) return Err(CellError::Num);
  return static_cast<double>(n << places);
}
double shift_right(std::uint64_t n, std::int64_t places) {
  // Shifting a 64-bit value by 64 or more is undefined, hence the explicit 0.
  return places >= 64 ? 0.0 : static_cast<double>(n >> places);
}

}  // namespace

Result<double, CellError> bit_lshift(std::uint64_t number, std::int32_t shift) {
  if (shift >= 0) return shift_left(number, shift);
  // Widened before negating, since -2^31 has no positive counterpart in 32 bits.
  return shift_right(number, -static_cast<std::int64_t>(shift));
}

Result<double, CellError> bit_rshift(std::uint64_t number, std::int32_t shift) {
  if (shift >= 0) return shift_right(number, shift);
  return shift_left(number, -static_cast<std::int64_t>(shift));
}

}  // namespace tabvell::formula::functions
