// The formula parser: formula text such as "=SUM(A1:B3)*2" into an
// expression tree. A single recursive-descent pass with one token of
// look-ahead; every failure is a FormulaError of kind Parse with a fixed
// text, and the first failure ends the parse.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "formula/expr.h"
#include "formula/value.h"

namespace tabvell::formula {

// Limits of the parser. Parenthesised groups, argument lists and prefix
// operators raise a nesting counter that may not pass kMaxNesting; a tree
// built by chains of operators (1+1+...+1, A1%%%) may not grow taller than
// kMaxTreeHeight. Both fail with "formula nesting too deep".
inline constexpr std::size_t kMaxNesting = 256;
inline constexpr std::size_t kMaxTreeHeight = 1024;

// Parses formula text that starts with "=" (blanks around it allowed).
Result<Expr, FormulaError> parse_formula(std::string_view text);

}  // namespace tabvell::formula
