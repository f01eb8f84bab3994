// The calculation engine behind Workbook.calculate: maps the Python layer's
// request onto the engine's options and the engine's statistics back.
#include "python/calculation_engine.h"

#include "calc/calculate.h"

namespace tabvell::py {

Result<CalcStats, core::CoreError> run_calculation(core::Workbook& workbook, const CalcRequest& request) {
  calc::CalculationOptions options;
  options.iterative = request.iterative;
  options.max_iterations = request.max_iterations;
  options.max_change = request.max_change;
  options.force_full_calculation = request.force_full_calculation;
  options.calculate_volatile = request.calculate_volatile;
  options.sheets = request.sheets;
  options.max_threads = request.max_threads;
  options.web_service_fn = request.web_service_fn;
  options.rtd_fn = request.rtd_fn;
  options.external_fn = request.external_fn;

  auto stats = calc::workbook_calculate(workbook, options);
  if (!stats) return Err(core::CoreError::Other(std::move(stats).error().message));
  CalcStats out;
  out.formula_count = stats->formula_count;
  out.cells_calculated = stats->cells_calculated;
  out.errors = stats->errors;
  out.circular_references = stats->circular_references;
  out.volatile_cells = stats->volatile_cells;
  out.iterations = stats->iterations;
  out.converged = stats->converged;
  return out;
}

}  // namespace tabvell::py
