// The calculation engine behind Workbook.calculate.
#include "python/calculation_engine.h"

namespace tabvell::py {

// Passes both arguments straight to the engine and returns its result untouched, so the caller
// turns a CalcError into an exception.
Result<calc::CalculationStats, calc::CalcError> run_calculation(core::Workbook& workbook,
                                                               const calc::CalculationOptions& options) {
  return calc::workbook_calculate(workbook, options);
}

}  // namespace tabvell::py
