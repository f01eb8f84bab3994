// Kernels of the text worksheet functions that measure, cut, case, clean,
// repeat, join, search and replace text, and of the code-point and
// character-width functions.
//
// A character is one Unicode scalar value: LEN counts them, LEFT, MID and
// RIGHT cut at them, FIND and SEARCH report positions in them. Text is UTF-8
// (ill-formed sequences count one character each, as their U+FFFD would).
// The byte-variant names (LENB, LEFTB, MIDB, RIGHTB, FINDB, SEARCHB,
// REPLACEB) are the same kernels.
//
// Arguments arrive converted. The kinds named in the comments:
//   text    an Error passes through, an Array gives #VALUE!, anything else
//           its text form (numbers as number_to_general_text writes them,
//           TRUE/FALSE, Empty as the empty text);
//   number  number_argument (eval/functions/args.h): a Number; Empty the default
//           noted; an Error passes through; numeric text and booleans count
//           as their numbers; other text and an Array give #VALUE!;
//   integer a number read as `number` (Empty 0), then truncated toward zero
//           and saturated to 64 bits (NaN 0; saturating_int64).
// A text result can hold at most kMaxTextUnits UTF-16 units, as a cell can:
// the kernels that build long texts (CONCAT, TEXTJOIN, REPT, SUBSTITUTE,
// REPLACE) give #VALUE! beyond that, before building the text; the routines
// hold every other text result to the same limit (case mapping can lengthen
// a text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/cell_error.h"

namespace tabvell::formula::functions {

// A number as text with at most 15 significant digits, as a General cell
// shows it, where a spreadsheet converts a number to text (joining with &,
// text arguments, the parts of complex numbers): 0.1+0.2 gives "0.3", 1/3
// "0.333333333333333", 1E-300 "1E-300". Positional up to 15 integer digits
// and down to 14 zeros after the point, scientific ("1.5E+20", "1E-15")
// beyond; negative zero gives "0" and non-finite values "#NUM!".
std::string number_to_general_text(double value);

using NumberResult = Result<double, CellError>;
using TextResult = Result<std::string, CellError>;

// The longest text a cell holds, in UTF-16 units.
inline constexpr std::size_t kMaxTextUnits = 32767;

// --- measuring and cutting -------------------------------------------------------

// LEN, LENB: text. The number of characters.
double len(std::string_view text);
// LEFT, LEFTB: text, num_chars integer (1 when omitted). #VALUE! below 0.
TextResult left(std::string_view text, std::int64_t num_chars);
// RIGHT, RIGHTB: text, num_chars integer (1 when omitted). #VALUE! below 0.
TextResult right(std::string_view text, std::int64_t num_chars);
// MID, MIDB: text, start_num integer, num_chars integer. #VALUE! for a
// start below 1 or a negative count.
TextResult mid(std::string_view text, std::int64_t start_num, std::int64_t num_chars);

// --- case and cleaning -----------------------------------------------------------

// LOWER: text. Full Unicode lower-casing (a final capital sigma becomes ς).
std::string lower(std::string_view text);
// UPPER: text. Full Unicode upper-casing (ß becomes SS).
std::string upper(std::string_view text);
// PROPER: text. Each letter upper-cased at the start of a word and
// lower-cased elsewhere; any other character, a digit too, starts a new word.
std::string proper(std::string_view text);
// TRIM: text. Splits at spaces (U+0020 only) and joins the pieces with one
// space.
std::string trim(std::string_view text);
// CLEAN: text. Removes the characters below U+0020.
std::string clean(std::string_view text);
// EXACT: text1 text, text2 text. Byte-for-byte equality.
bool exact(std::string_view text1, std::string_view text2);

// --- building ----------------------------------------------------------------------

// REPT: text, number_times number (Empty 0). #VALUE! for a negative count and
// for a result over kMaxTextUnits; the count is truncated (saturating).
TextResult rept(std::string_view text, double number_times);
// CONCAT, CONCATENATE: the text form of every value in argument order,
// arrays walked row by row; the first Error met (argument or element) is the
// result and is the routine's to return; Empty contributes nothing.
TextResult concat(std::span<const std::string_view> pieces);
// TEXTJOIN: delimiters texts (one, or the texts of a range or array, used
// in turn and again from the first when they run out), ignore_empty logical
// (value_to_bool; an Array or no truth value, Empty included, gives
// #VALUE!), the texts of the third and later arguments collected as CONCAT
// collects them. With ignore_empty the empty texts (Empty included) are
// skipped and take no delimiter.
TextResult textjoin(std::span<const std::string_view> delimiters, bool ignore_empty,
                    std::span<const std::string_view> texts);
inline TextResult textjoin(std::string_view delimiter, bool ignore_empty, std::span<const std::string_view> texts) {
  return textjoin(std::span<const std::string_view>(&delimiter, 1), ignore_empty, texts);
}

// --- code points ---------------------------------------------------------------------

// CHAR: number (Empty 0). Truncated; outside 1 to 255 #VALUE!. The code
// points of those codes (Latin-1), not a code page.
TextResult char_of_code(double number);
// UNICHAR: number (Empty 0). Truncated and saturated; 0 or less and values
// above U+10FFFF give #VALUE!, a surrogate half #N/A.
TextResult unichar(double number);
// CODE, UNICODE: text. The code point of the first character; #VALUE! for
// the empty text.
NumberResult code(std::string_view text);

// --- search and replace --------------------------------------------------------------

// FIND, FINDB: find_text text, within_text text, start_num number (absent:
// 1; Empty 0). Exact comparison.
// #VALUE! when start_num (truncated) is below 1 or beyond the length of
// within_text, and when there is no match.
NumberResult text_find(std::string_view find_text, std::string_view within_text,
                  std::optional<double> start_num);
// SEARCH, SEARCHB: as FIND, ignoring case (both texts lower-cased with the
// full mapping; positions count characters of the lower-cased text) and with
// wildcards in find_text: "?" one character, "*" any run, "~" makes the next
// character literal.
NumberResult text_search(std::string_view find_text, std::string_view within_text,
                    std::optional<double> start_num);
// SUBSTITUTE: text text, old_text text, new_text text, instance_num number
// (absent: every occurrence; Empty 0; #VALUE! below 1, truncated).
// Occurrences are counted from the left without overlap. #VALUE! for a
// result over kMaxTextUnits.
TextResult substitute(std::string_view text, std::string_view old_text, std::string_view new_text,
                      std::optional<double> instance_num);
// REPLACE, REPLACEB: old_text text, start_num integer, num_chars integer,
// new_text text. All four are read (errors in order) before the range test:
// #VALUE! for a start below 1 or a negative count, and for a result over
// kMaxTextUnits.
TextResult text_replace(std::string_view old_text, std::int64_t start_num, std::int64_t num_chars,
                   std::string_view new_text);

// --- character width -----------------------------------------------------------------

// ASC: text. Full-width ASCII forms and the ideographic space become
// half-width; full-width katakana with a half-width form become it (voiced
// letters become the letter and a sound mark).
std::string asc(std::string_view text);
// JIS, DBCS: text. The inverse of ASC: printable ASCII and the space become
// full-width, half-width katakana become full-width, a half-width letter and
// a sound mark that combine with it become the one voiced letter.
std::string jis(std::string_view text);

}  // namespace tabvell::formula::functions
