// The equality SWITCH uses between its expression and each case value.
#pragma once

#include "formula/eval/value.h"

namespace tabvell::formula::functions {

// Numbers (and booleans as 1 and 0) equal within 1e-10, texts of equal
// length equal without regard to ASCII case, Empty equal to 0, the empty
// text, FALSE and Empty; text never equals a number, and arrays and errors
// equal nothing.
bool switch_values_equal(const FormulaValue& expression, const FormulaValue& value);

}  // namespace tabvell::formula::functions
