#include "calc/calculate.h"

#include <exception>
#include <new>

#include "base/workers.h"
#include "calc/driver.h"
#include "core/drawing/sheet_drawings.h"
#include "core/workbook.h"

namespace tabvell::calc {

Result<CalculationStats, CalcError> workbook_calculate(core::Workbook& workbook, const CalculationOptions& options) {
  if (options.max_threads && *options.max_threads == 0) {
    return Err(CalcError{CalcError::Kind::InvalidOption, "max_threads must be at least 1"});
  }
  try {
    // Formulas read the state of form controls through their linked cells.
    core::sync_form_controls_for_calculation(workbook);
    CalculationContext context;
    context.options = options;
    // The passes before and beside the evaluation's own pool (collecting
    // and planning) run on a pool the process has room for.
    CalculationStats stats = WorkerPool().run([&] { return calculate_workbook(context, workbook); });
    core::sync_form_controls_from_linked_cells(workbook);
    return stats;
  } catch (const std::bad_alloc&) {
    return Err(CalcError{CalcError::Kind::OutOfMemory, "out of memory during calculation"});
  } catch (const std::exception& e) {
    return Err(CalcError{CalcError::Kind::Core, std::string("calculation failed: ") + e.what()});
  }
}

}  // namespace tabvell::calc
