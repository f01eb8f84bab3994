// Kernels of TEXTBEFORE, TEXTAFTER and TEXTSPLIT: cutting a text at the
// occurrences of a delimiter. Occurrences are found from the left and never
// overlap (in "aaa" the delimiter "aa" occurs once). Ignoring case means
// ignoring the case of the ASCII letters A-Z only, so every piece is cut from
// the text itself, in its own case.
//
// Argument kinds as in text_functions.h; in addition:
//   instance  integer; omitted 1 (a given Empty is 0, which gives #VALUE!).
//   mode      match_mode: integer (Empty 0), and it must then be 0 or 1,
//             else #VALUE! at its place in the reading order; 1 is
//             `ignore_case`.
//   truth     value_to_bool: an Error passes through, an Array or a value
//             that is no truth value gives #VALUE!.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/cell_error.h"

namespace tabvell::formula::functions {

// What TEXTBEFORE and TEXTAFTER give: a text, or nothing when the instance
// asked for does not exist (the routine then gives if_not_found: any value
// as given, #N/A when omitted).
using TextPieceResult = Result<std::optional<std::string>, core::CellError>;

// TEXTBEFORE: text text, delimiter text, instance_num instance, match_mode
// mode, match_end truth (omitted FALSE; a given Empty is no truth value),
// if_not_found any value (routine). #VALUE! for instance 0. A negative
// instance counts from the end. An empty delimiter gives the empty text for
// a positive instance and the whole text for a negative one.
TextPieceResult text_before(std::string_view text, std::string_view delimiter,
                            std::int64_t instance_num, bool ignore_case, bool match_end);
// TEXTAFTER: the arguments of TEXTBEFORE. An empty delimiter gives the whole
// text for a positive instance and the empty text for a negative one.
TextPieceResult text_after(std::string_view text, std::string_view delimiter,
                           std::int64_t instance_num, bool ignore_case, bool match_end);

// The rows of TEXTSPLIT, each as its pieces; rows shorter than `width` are
// the routine's to pad with pad_with (any value as given, #N/A when
// omitted; Empty pads with Empty). No rows at all is an array without rows.
struct TextSplit {
  std::vector<std::vector<std::string>> rows;
  std::size_t width = 0;
};

// The most cells, rows and columns an array result may have.
inline constexpr std::uint64_t kMaxArrayCells = 16777216;
inline constexpr std::uint64_t kMaxArrayRows = 1048576;
inline constexpr std::uint64_t kMaxArrayColumns = 16384;

// TEXTSPLIT: text text, col_delimiter text, row_delimiter text (omitted or
// Empty: none; may be the empty text), ignore_empty truth (omitted or Empty:
// FALSE), match_mode mode, pad_with any value (routine). An empty delimiter
// makes each character a piece. #VALUE! for a result beyond the array
// limits above (counted before any piece is copied).
Result<TextSplit, core::CellError> text_split(std::string_view text, std::string_view col_delimiter,
                                              std::optional<std::string_view> row_delimiter,
                                              bool ignore_empty, bool ignore_case);

}  // namespace tabvell::formula::functions
