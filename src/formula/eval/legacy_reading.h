// Whether a formula gives another value when it is evaluated the legacy way
// (as a formula a file does not mark as a dynamic array is evaluated) than
// when it is evaluated as a dynamic array. The legacy way intersects a range
// with the formula's row or column where one value is wanted (an operand of
// an operator, an argument that takes one value) and shows the top-left
// element of an array result; a writer marks the formulas this decides as
// dynamic arrays, so that a file keeps what they compute.
#pragma once

#include <cstddef>
#include <string_view>

#include "formula/syntax/expr.h"

namespace tabvell::core {
class NamedRangeMap;
}

namespace tabvell::formula {

// Judged on the tree alone, leaning to "differs" where it cannot tell: a
// range of more than one cell (a name that stands for one, a table column, a
// whole row or column, a range built by ":", INDIRECT, OFFSET or INDEX, and
// the argument a branch of IF, CHOOSE or IFERROR hands on) where one value is
// wanted outside the arguments of the functions that take arrays even in a
// legacy formula; or a formula whose own result may be several values (such a
// range, an array constant of more than one element, a function that returns
// an array, a call lifted over any of them). Defined names are looked up in
// `names` as seen from sheet `sheet` (null: every name may be a range); a
// name that is not defined (a table, a LET name) may be a range.
bool legacy_reading_differs(const Expr& tree, const core::NamedRangeMap* names, std::size_t sheet);

// The same for a formula's text ("=..."); a text that does not parse gives
// false. Most formulas are told apart by a scan of the text, without
// parsing: only one holding ":", "{", "[" or "#", a defined or unknown name
// or a call of INDIRECT, OFFSET or a function that returns an array can
// differ.
bool legacy_reading_differs_for_text(std::string_view text, const core::NamedRangeMap* names, std::size_t sheet);

}  // namespace tabvell::formula
