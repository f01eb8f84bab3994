// Must not compile: a unit outside the calculation that stores formula
// results past a sheet's change log, or empties the log. Each call below is
// refused because the key it needs can be made only by the calculation's
// write-back; the test counts one refusal per call.
#include <span>

#include "core/worksheet.h"

namespace tabvell::core {

void stores_results(Worksheet& ws, std::span<PositionedValue> results) {
  ws.store_formula_results(results, TaskRunner(), CalculationKey());
}

CellValue* holds_a_result(Worksheet& ws) { return ws.formula_result_to_replace(0, 0, CalculationKey()); }

void clears_the_log(Worksheet& ws) { ws.clear_changed_ranges(CalculationKey()); }

void counts_replaced(Worksheet& ws) { ws.note_formula_results_replaced(CalculationKey()); }

}  // namespace tabvell::core
