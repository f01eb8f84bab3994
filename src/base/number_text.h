// Number text: the one wrapper over std::to_chars / std::from_chars that every
// reader and writer uses, so the grammar rules live in one place.
//
// Writing: the shortest decimal digits that read back as the same double, laid
// out in positional notation (never an exponent), or a fixed number of places
// correctly rounded (ties to even). Reading: the whole text must be one
// number; a leading "+" is accepted; there is no surrounding white space, no
// hexadecimal form and no "nan(...)". The words inf, infinity and nan are
// numbers only when the caller asks for them. The C locale is never consulted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tabvell {

// The shortest digits of a finite double that read back exactly:
// value = (negative ? -1 : 1) * d1.d2d3...dn * 10^exponent, digits without a
// decimal point. Zero has the single digit "0" and exponent 0.
struct ShortestDecimal {
  char digits[17];
  int count;
  int exponent;
  bool negative;

  std::string_view digit_text() const { return {digits, static_cast<std::size_t>(count)}; }
};
ShortestDecimal shortest_decimal(double finite_value);

// Shortest round-trip text in positional notation: 1 for 1.0, 0.1, 1e21 as a 1
// and 21 zeros, 1e-7 as 0.0000001, -0 for negative zero. Not-a-number is
// "NaN" and the infinities "inf" and "-inf".
std::string format_double(double value);
void append_double(std::string& out, double value);
// The same text written at `out`, which has room for kMaxDoubleText
// characters; returns the end of the text. For a caller that makes its own
// object of the text and needs no string in between.
inline constexpr std::size_t kMaxDoubleText = 352;  // a sign, "0.", 323 zeros and 17 digits fit
char* write_double(char* out, double value);

// Exactly `places` digits after the point (none and no point for 0),
// correctly rounded from the double's exact value, ties to even (0.125 with 2
// places is 0.12). Negative values keep their sign even when they round to
// zero (-0.001 gives -0.00). `places` is clamped to 0..kMaxFixedPlaces: no
// double has a non-zero digit beyond that place. Not-a-number and the
// infinities as in format_double.
inline constexpr int kMaxFixedPlaces = 1074;
std::string format_double_fixed(double value, int places);
void append_double_fixed(std::string& out, double value, int places);

// Integers in plain decimal, with "-" for negative values.
std::string format_int(std::int64_t value);
std::string format_uint(std::uint64_t value);
void append_int(std::string& out, std::int64_t value);
void append_uint(std::string& out, std::uint64_t value);

// Whether parse_double accepts the words inf, infinity and nan (in any letter
// case, after the optional sign).
enum class NumberWords { kReject, kAccept };

// A decimal floating-point literal making up the whole text: an optional "+"
// or "-", digits with an optional point (digits on at least one side), an
// optional exponent ("e" or "E", optional sign, at least one digit). The value
// is the nearest double; a literal beyond the double range gives an infinity
// and one below the smallest subnormal gives a zero of the literal's sign.
std::optional<double> parse_double(std::string_view text, NumberWords words = NumberWords::kReject);

// The plain form most numbers take, at the start of [first, last): an
// optional "+" or "-", then digits with an optional point (digits on at least
// one side), at most 19 digits in all. Sets `value` to the nearest double and
// gives where the form ends (whatever follows it), or null when the text
// does not start with one. parse_double reads such a text the same way
// (base/plain_decimal.h holds the reading, inline for hot loops).
const char* read_plain_decimal(const char* first, const char* last, double& value);

// Unsigned integers: one optional leading "+" and then digits of the base (10
// or 16; hexadecimal digits in either case) and nothing else. Empty text, a
// lone sign, "-", any other character or a value above the type's maximum give
// nullopt. Leading zeros are allowed.
std::optional<std::uint64_t> parse_u64(std::string_view text, int base = 10);
std::optional<std::uint32_t> parse_u32(std::string_view text, int base = 10);
std::optional<std::uint16_t> parse_u16(std::string_view text, int base = 10);
std::optional<std::uint8_t> parse_u8(std::string_view text, int base = 10);

// The value of a hexadecimal digit (either case), or -1 for any other
// character.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Signed decimal integers: one optional "+" or "-", then digits only.
std::optional<std::int64_t> parse_i64(std::string_view text);
std::optional<std::int32_t> parse_i32(std::string_view text);

// Rounds half away from zero to an integer, in doubles (adds the largest
// double below one half with the value's sign and cuts toward zero).
double round_half_away(double x);

// Saturating conversions of a double, cut toward zero; NaN gives 0.
std::int64_t saturating_i64(double x);
std::uint64_t saturating_u64(double x);

}  // namespace tabvell
