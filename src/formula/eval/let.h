// LET calls as walks over formula trees see them (the calculation engine
// collects what a formula reads without evaluating it): which calls bind
// names, and when two written names are the same binding. A name bound by
// LET is no defined name inside the call.
#pragma once

#include <string_view>

#include "formula/syntax/expr.h"

namespace tabvell::formula {

// Whether a call is a LET (with or without the "_xlfn." prefix) that binds
// names: an odd number of arguments, at least three, every argument before
// a value a name LET accepts. The name of binding i is args[2 * i], its
// value args[2 * i + 1], and the calculation the last argument; each value
// sees the bindings before it, the calculation all of them.
bool is_binding_let_call(const FunctionCallExpr& call);

// Whether two names as written are one LET binding: without regard to case,
// a leading "_xlpm." looked through.
bool same_let_name(std::string_view a, std::string_view b);

}  // namespace tabvell::formula
