// The routines shared by catalogue names without worksheet behaviour of
// their own.
#pragma once

#include "formula/eval/call_args.h"

namespace tabvell::formula {

// Fails with the evaluation error "function not implemented", whatever the
// arguments: the macro-sheet names, and every name no family implements yet.
FunctionResult unsupported_function(Args& args);
// The error value #N/A, whatever the arguments.
FunctionResult not_available_function(Args& args);
// The first argument that is an error value, else #N/A.
FunctionResult first_error_or_not_available(Args& args);

}  // namespace tabvell::formula
