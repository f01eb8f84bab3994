// Numbers as text and text as numbers: the kernels of TEXT, FIXED, DOLLAR,
// VALUE and NUMBERVALUE, and the two conversions the rest of the engine
// shares with them:
//   - text_to_number_like_value: how text becomes a number where a
//     spreadsheet converts it (VALUE, and arithmetic on text);
//   - number_to_general_text: how a number becomes text where a spreadsheet
//     converts it (joining with &, text arguments), at most 15 significant
//     digits as a General cell shows them.
//
// Argument kinds as in text_functions.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formula/kernels/text_functions.h"

namespace tabvell::formula::functions {

// --- the shared conversions ------------------------------------------------------

// The number a text stands for, read as a spreadsheet reads typed input:
// white space around it is ignored; then a decimal number with an optional
// sign, optional thousands separators (",", in groups of three before the
// point) and an optional exponent; or such a number with a leading "$"
// (before or after the sign), or with a trailing "%" (divided by 100), or in
// parentheses for a negative value ("(5)" is -5, "($1,234.50)" is -1234.5);
// or a time of day ("1:30" is 0.0625, "1:30 PM", "25:00" past one day) or a
// date, as date_time_text_to_serial reads them. The words inf and nan are
// not numbers, and neither is a number beyond the double range. Negative
// zero reads as 0. `date_1904` picks the date system of date texts.
std::optional<double> text_to_number_like_value(std::string_view text, bool date_1904 = false);

// Date and time text as a serial number: a time of day ("h:mm", "h:mm:ss",
// "h:mm:ss.000", "m:ss.0", each with an optional AM/PM, and "h AM"), hours
// beyond 24 allowed without AM/PM. This is the one point where the reading
// of dates plugs in: the calendar functions' DATEVALUE reading for a date,
// and for a date followed by blanks and a time of day that date's serial
// plus the time read here.
std::optional<double> date_time_text_to_serial(std::string_view text, bool date_1904);
// DATEVALUE's reading: the serial of a date alone or of the date before a
// time of day (the time is dropped).
std::optional<double> date_text_to_serial(std::string_view text, bool date_1904);


// The fixed-decimal renderer of FIXED and DOLLAR: x rounded half away from
// zero at `decimals` places (before the point for a negative count, which
// then shows no decimals), printed with exactly max(decimals, 0) decimals,
// with "," between groups of three integer digits when `grouping`. A
// negative value that rounds to zero keeps its sign ("-0"). x finite; a
// count beyond the range of a double rounds to nothing more (decimals) or
// to zero (places before the point). Where the text would show more than
// 15 significant digits, it shows the 15 a spreadsheet computes and zeros
// after them, as number formats do (numora::shown_digits). FIXED and
// DOLLAR take at most kMaxFixedDecimals decimals.
std::string format_fixed(double x, std::int64_t decimals, bool grouping);
inline constexpr std::int64_t kMaxFixedDecimals = 127;

// --- the worksheet functions ------------------------------------------------------

// TEXT (numeric value): value number (a String that is no number goes to
// text_of_text instead), format_text text. The value shown as a cell
// with that number-format code shows it, dates in the workbook's date
// system (a 1904 workbook's day 0 is 1 January 1904, as its cells show it);
// a code that cannot be parsed shows General. #NUM! for a value that is not
// finite.
TextResult text_of_number(double value, std::string_view format_text, bool date_1904 = false);
// TEXT (text value): value text that is no number, format_text text. The
// text through the code's text section ("@" standing for it), unchanged when
// the code has none or cannot be parsed.
std::string text_of_text(std::string_view value, std::string_view format_text);

// FIXED: number number, decimals integer (default 2), no_commas logical (value_to_bool; an Array or no truth value,
// Empty included, gives #VALUE!; default FALSE). #VALUE! for more than
// kMaxFixedDecimals decimals, #NUM! for a number that is not finite.
TextResult fixed(double number, std::int64_t decimals, bool no_commas);
// DOLLAR: number number, decimals integer (default 2). "$" and the grouped amount, "-$" for a number below zero
// (taken before rounding). Limits as FIXED.
TextResult dollar(double number, std::int64_t decimals);

// VALUE: the text form of any value but a Number (a Number is returned
// unchanged, an Error passes through; TRUE, Empty and an Array give
// #VALUE!). text_to_number_like_value; #VALUE! when it is no number.
NumberResult value(std::string_view text, bool date_1904 = false);

// NUMBERVALUE: text text, decimal_separator text (default "."; the empty
// text gives #VALUE!), group_separator text (default ","; may be empty).
// Both separators are whole texts. #VALUE! for equal separators, for a
// second decimal separator and for a text that is no number. Trailing
// percent signs divide by 100 each ("9%%" is 0.0009).
NumberResult numbervalue(std::string_view text, std::string_view decimal_separator,
                         std::string_view group_separator);

}  // namespace tabvell::formula::functions
