// Function calls of the evaluator: finding a function in the catalogue,
// checking its argument count, and either answering the call from the
// argument expressions themselves (functions that need a reference rather
// than its values, lookups that avoid reading whole ranges, the choices
// that evaluate only the branch they take, and LET, which binds names) or
// evaluating every argument and calling the catalogue's implementation.
#pragma once

#include <span>
#include <string_view>

#include "formula/eval_context.h"
#include "formula/evaluator.h"
#include "formula/expr.h"

namespace tabvell::formula {

// Evaluates a call of `name` (as written in the formula, upper-cased by the
// parser; "_xlfn." and "_xlws." prefixes are looked through). An unknown
// function gives #NAME?; a wrong argument count is a WrongArgumentCount
// formula error.
EvalResult call_function(std::string_view name, std::span<const Expr> args, const EvalContext& ctx);

}  // namespace tabvell::formula
