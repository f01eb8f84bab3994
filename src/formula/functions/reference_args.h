// Which arguments of the math and information functions spreadsheets read
// as references. A one-cell reference in such a position should reach the
// function as a one-element array carrying its RangeSource (as a range
// does), so that the function can tell it from a value written in the
// formula: SUM(A1) passes over the text "5" in A1 while SUM("5") counts it,
// and CELL("row", A100) describes A100.
#pragma once

#include <cstddef>
#include <string_view>

namespace tabvell::formula::functions {

// `name` as registered (upper case, no prefix); `index` counts from 0.
bool reads_reference_argument(std::string_view name, std::size_t index);

}  // namespace tabvell::formula::functions
