// The calculation engine behind Workbook.calculate.
#include "python/calculation_engine.h"

namespace tabvell::py {

Result<CalcStats, core::CoreError> run_calculation(core::Workbook& /*workbook*/, const CalcRequest& /*request*/) {
  // The calculation engine is not part of this build yet; say so rather than
  // pretend that formulas were calculated.
  return Err(core::CoreError::Other("formula calculation is not available: the calculation engine is not built"));
}

}  // namespace tabvell::py
