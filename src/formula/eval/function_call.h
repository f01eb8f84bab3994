// The dispatcher: evaluates a function call through its catalogue entry,
// bound when the formula was parsed. It checks the argument count,
// evaluates and converts each argument by the kind its routine declares
// (registry.h), lifts the call over arrays given where single values are
// read, and runs the routine; one path for every function.
#pragma once

#include <span>

#include "formula/eval/eval_context.h"
#include "formula/eval/evaluator.h"
#include "formula/syntax/expr.h"

namespace tabvell::formula {

// Evaluates a call. A name the catalogue lacks gives #NAME?; a wrong
// argument count is a WrongArgumentCount formula error.
EvalResult call_function(const FunctionCallExpr& call, const EvalContext& ctx);

// Calls a function with values standing for its arguments (a range given
// as an array carrying its source stands for that reference); the count
// must be one the function accepts.
FunctionResult call_with_values(const FunctionDescriptor& fn, std::span<const FormulaValue> values,
                                const EvalContext& ctx);

}  // namespace tabvell::formula
