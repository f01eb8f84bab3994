// The one seam between the Python layer and the calculation engine, so that
// a test-only module can put a stand-in engine behind Workbook.calculate.
// The request is the engine's own options record: its callbacks may be
// called from any thread, any number of times, while run_calculation runs;
// the caller does not hold the interpreter lock then.
#pragma once

#include "base/result.h"
#include "calc/calculate.h"
#include "core/workbook.h"

namespace tabvell::py {

// Recalculates the workbook (the caller holds its write side).
Result<calc::CalculationStats, calc::CalcError> run_calculation(core::Workbook& workbook,
                                                               const calc::CalculationOptions& options);

}  // namespace tabvell::py
