// The routines shared by catalogue names without worksheet behaviour of their
// own: macro-sheet commands, functions that answer #N/A, and the cube and
// external-data functions that pass an error argument through.
#include "formula/functions/families.h"
#include "formula/value.h"

namespace tabvell::formula {

FunctionResult unsupported_function(std::span<FormulaValue> /*args*/,
                                    const EvalContext& /*ctx*/) {
  return Err(FormulaError::evaluation("function not implemented"));
}

FunctionResult not_available_function(std::span<FormulaValue> /*args*/,
                                      const EvalContext& /*ctx*/) {
  return FormulaValue::error(CellError::Na);
}

FunctionResult first_error_or_not_available(std::span<FormulaValue> args,
                                            const EvalContext& /*ctx*/) {
  for (const FormulaValue& v : args) {
    if (v.is_error()) return FormulaValue::error(v.as_error());
  }
  return FormulaValue::error(CellError::Na);
}

}  // namespace tabvell::formula
