// The routines shared by catalogue names without worksheet behaviour of
// their own: functions that answer #N/A, the cube and external-data
// functions that pass an error argument through, and the refusal every name
// without a routine gets (the macro-sheet names, and functions no family
// implements yet).
#include "formula/catalogue/catalogue.h"
#include "formula/eval/functions/families.h"
#include "formula/eval/registry.h"

namespace tabvell::formula {

FunctionResult unsupported_function(Args&) { return Err(FormulaError::evaluation("function not implemented")); }

FunctionResult not_available_function(Args&) { return FormulaValue::error(CellError::Na); }

FunctionResult first_error_or_not_available(Args& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const RangeArg& r = args.range(i);
    if (r.is_single() && r.value().is_error()) return r.value();
  }
  return FormulaValue::error(CellError::Na);
}

namespace functions {
namespace {

constexpr FunctionEntry kSpecialRoutinesTable[] = {
#include "formula/catalogue/functions/special_routines.def"
};

}  // namespace

std::span<const FunctionEntry> placeholder_functions() { return kSpecialRoutinesTable; }

}  // namespace functions
}  // namespace tabvell::formula
