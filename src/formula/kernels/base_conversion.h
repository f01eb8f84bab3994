// Integers as binary, octal and hexadecimal digit text (BIN2DEC ... HEX2OCT)
// and the bitwise functions (BITAND ... BITRSHIFT). Digit texts are at most
// 10 digits; negative values are two's complement over the base's width
// (10, 30 or 40 bits). Bit operands are whole numbers below 2^48, so every
// operand and result is exact in a double.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/cell_error.h"

namespace tabvell::formula::functions {

enum class Radix : std::uint8_t { kBinary = 2, kOctal = 8, kHexadecimal = 16 };

// The digit text of `radix` (trimmed of Unicode white space, 1 to 10 digits,
// hexadecimal letters in either case) as a value of the radix's width: a
// 10-digit text with the top bit set is negative. #NUM! otherwise.
Result<std::int64_t, core::CellError> parse_base_text(std::string_view text, Radix radix);

// `value` as digit text of `radix`: a negative value as its two's
// complement (10 digits, places ignored), another without leading zeros
// (places 0) or padded with "0" to `places` digits. #NUM! for a value
// outside the radix's signed width or fewer places than digits.
Result<std::string, core::CellError> format_base_text(std::int64_t value, Radix radix, int places);

// The places argument of the conversions to a non-decimal base: `value` is
// the argument by the number rule (omitted or Empty: nullopt, giving 0 for
// "no places"). Not finite, or outside 1..10 after truncation toward zero
// (0.5 and 11 refused, 10.9 is 10), gives #NUM!.
Result<int, core::CellError> places_argument(std::optional<double> value);

// The number of DEC2BIN, DEC2OCT, DEC2HEX, read by the number rule: #NUM!
// when not finite, else truncated toward zero (saturating). Checked before
// the places argument is read.
Result<std::int64_t, core::CellError> decimal_operand(double number);

// BIN2DEC, OCT2DEC, HEX2DEC (radix 2, 8, 16): number digit text (an Error is
// passed on, an Array is #VALUE!, any other value becomes text by
// value_to_text, so the Number 101 reads as the digits "101").
Result<double, core::CellError> base_to_decimal(std::string_view digits, Radix from);

// BIN2OCT, BIN2HEX, OCT2BIN, OCT2HEX, HEX2BIN, HEX2OCT: number digit text (as
// for base_to_decimal), places from places_argument (read after the digit
// text is converted and before its digits are checked).
Result<std::string, core::CellError> base_to_base(std::string_view digits, Radix from, Radix to,
                                                  int places);

// DEC2BIN, DEC2OCT, DEC2HEX: value from decimal_operand, places from
// places_argument, read in that order.
Result<std::string, core::CellError> decimal_to_base(std::int64_t value, Radix to, int places);

// A bit operand (the arguments of BITAND, BITOR, BITXOR and the first of the
// shifts), by the number rule: #NUM! when not finite or outside
// 0..2^48-1 after truncation toward zero. The first operand is read and
// checked completely before the second is read.
Result<std::uint64_t, core::CellError> bit_operand(double value);
// The shift count of BITLSHIFT and BITRSHIFT, by the number rule: #NUM! when
// not finite or outside the signed 32-bit range after truncation.
Result<std::int32_t, core::CellError> shift_count(double value);

// BITAND, BITOR, BITXOR: number1 bit operand, number2 bit operand.
double bit_and(std::uint64_t a, std::uint64_t b);
double bit_or(std::uint64_t a, std::uint64_t b);
double bit_xor(std::uint64_t a, std::uint64_t b);
// BITLSHIFT, BITRSHIFT: number bit operand, shift_amount shift count (a
// negative count shifts the other way). A right shift of 64 places or more
// gives 0; a left shift of more than 63 places or to 2^48 or more, #NUM!.
Result<double, core::CellError> bit_lshift(std::uint64_t number, std::int32_t shift);
Result<double, core::CellError> bit_rshift(std::uint64_t number, std::int32_t shift);

}  // namespace tabvell::formula::functions
