// Queries of the function catalogue by BIFF function number, as the token
// encoders and decoders of the binary workbook formats need them, and the
// walk that tells whether a parsed formula is volatile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "formula/catalogue/catalogue.h"
#include "formula/syntax/expr.h"

namespace tabvell::formula {

// The name of the entry carrying `number`; empty when none does.
std::string_view function_name_by_number(std::uint16_t number);
// The BIFF number of the entry named `name` (any case); none also when the
// name is unknown.
std::optional<std::uint16_t> function_number_by_name(std::string_view name);
// The operand class of argument `index` (zero-based) of function `number`;
// Value when no entry carries the number.
OperandClass function_operand_class(std::uint16_t number, std::size_t index);
// The analysis add-in numbers, 384 to 476.
bool is_addin_function_number(std::uint16_t number);
// Whether a call of `number` with `count` arguments is written with the
// fixed-arity function token.
bool function_uses_fixed_arity(std::uint16_t number, std::size_t count);
bool function_returns_reference(std::uint16_t number);

// Whether evaluating the tree involves a volatile function or a call into
// another workbook. Function names are looked up without their "_xlfn." and
// "_xlws." prefixes, as the evaluator calls them.
bool expr_is_volatile(const Expr& expr);

}  // namespace tabvell::formula
