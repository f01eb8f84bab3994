// Test-side routines for the text kernels: each reads evaluated argument
// values by its function's rules and calls the kernel, so that tables of
// formulas with literal arguments can be checked before the functions are
// entered in the catalogue.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formula/value.h"

namespace tabvell::formula::functions::testing {

// The result of the named function (upper-case name) on the arguments; none
// for a name without an adapter.
std::optional<FormulaValue> call_text_function(std::string_view name,
                                               const std::vector<FormulaValue>& args);

// The text form a text argument takes (numbers with at most 15 significant
// digits).
std::string text_form(const FormulaValue& v);

}  // namespace tabvell::formula::functions::testing
