// Whole numbers written in other numeral systems and read back: Roman
// numerals (ROMAN, ARABIC) and positional numerals in radix 2 to 36 (BASE,
// DECIMAL). Pure kernels over already-converted arguments; the routines that
// read worksheet values call them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/cell_error.h"

namespace tabvell::formula::functions {

// The longest min_length BASE pads to; a longer request is #NUM! rather than
// a text of arbitrary size.
inline constexpr std::int64_t kBaseMaxLength = 255;

// ROMAN: number whole number, form whole number (omitted or empty: 0). Both
// read by the integer-argument rule (truncated toward zero; text and
// booleans are #VALUE!, so ROMAN(10, TRUE) never reaches here). number
// outside 0..3999 or form outside 0..4 gives #NUM!; 0 gives the empty text.
Result<std::string, CellError> roman(std::int64_t number, std::int64_t form);

// ARABIC: text text (only a String reaches here; an Error is passed on and
// other kinds are #VALUE! before the call). Blanks around are ignored and
// letter case does not matter; a leading minus makes the value negative.
// A letter before a larger one subtracts (MXMVII is 1997). Text with other
// characters gives #VALUE!; a total beyond 3999 gives #NUM!; the empty text
// (or blanks) is 0.
Result<double, CellError> arabic(std::string_view text);

// BASE: number whole number, radix whole number (empty: 0), min_length
// optional whole number (omitted: none; empty: 0); all by the
// integer-argument rule, read in that order. A negative number or a radix
// outside 2..36 gives #NUM! before min_length is read (base_check), a
// min_length outside 0..kBaseMaxLength #NUM! after.
Result<void, CellError> base_check(std::int64_t number, std::int64_t radix);
Result<std::string, CellError> base(std::int64_t number, std::int64_t radix,
                                          std::optional<std::int64_t> min_length);

// DECIMAL: text text (a String only, as for ARABIC), radix whole number
// (empty: 0; integer-argument rule). Blanks around are ignored and letter
// case does not matter. A radix outside 2..36, an empty text, a character
// that is no digit below the radix, or a value beyond the double range give
// #NUM!.
Result<double, CellError> decimal(std::string_view text, std::int64_t radix);

}  // namespace tabvell::formula::functions
