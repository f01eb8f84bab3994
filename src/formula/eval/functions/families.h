// The groups in which the catalogue registers its entries, and the routines
// shared by names without worksheet behaviour of their own.
#pragma once

#include <cstdint>

#include "formula/eval/call_args.h"

namespace tabvell::formula {

// The groups of the catalogue. The group an entry is registered in is not
// always the family that implements it (N is registered with the text
// functions but implemented with the information functions): routines are
// found by name in the family tables (registry.h).
enum class CatalogueFamily : std::uint8_t {
  kMath,
  kLogical,
  kText,
  kInformation,
  kDateTime,
  kLookup,
  kStatistical,
  kFinancial,
  kDatabase,
  kEngineering,
  kCompatibility,
  kWeb,
  kMacro,
};

// Fails with the evaluation error "function not implemented", whatever the
// arguments: the macro-sheet names, and every name no family implements yet.
FunctionResult unsupported_function(Args& args);
// The error value #N/A, whatever the arguments.
FunctionResult not_available_function(Args& args);
// The first argument that is an error value, else #N/A.
FunctionResult first_error_or_not_available(Args& args);

}  // namespace tabvell::formula
