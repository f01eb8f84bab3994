/*
 * Gives Python the attributes of a calculation's statistics and of an IMAGE result. Each item
 * table pairs a C++ member with its Python name and help text, and the class macros at the end tie
 * a table to its record type. The statistics also get a text form, built by a function that the
 * table lists beside the fields.
 */
#include "python/values/calculation.h"

#include "base/number_text.h"

namespace tabvell::py {
namespace {

// "CalculationStats(formulas=3, calculated=3, errors=0, circular=0, converged=true)"
PyResult<OwnedRef> stats_repr(PyObject* self) {
  TABVELL_TRY(stats, extract_py_ref<calc::CalculationStats>(self));
  // Five of the seven fields appear in the text: volatile_cells and iterations are left to their
  // attributes. The parentheses around the conditional are needed, since + binds tighter than ?:
  // and the whole sum would otherwise become the condition. The flag prints as lower-case true or
  // false, not as Python's True or False.
  std::string text = "CalculationStats(formulas=" + format_uint(stats->formula_count) +
                     ", calculated=" + format_uint(stats->cells_calculated) +
                     ", errors=" + format_uint(stats->errors) +
                     ", circular=" + format_uint(stats->circular_references) +
                     ", converged=" + (stats->converged ? "true" : "false") + ")";
  return py_str(text);
}

// The repr entry takes a function instead of a member, so a field added here does not show in the
// text until stats_repr is extended too.
constexpr MethodItem kStatsItems[] = {
    field<&calc::CalculationStats::formula_count>("formula_count", "Number of formulas found"),
    field<&calc::CalculationStats::cells_calculated>("cells_calculated", "Number of cells calculated"),
    field<&calc::CalculationStats::errors>("errors", "Number of errors encountered"),
    field<&calc::CalculationStats::circular_references>("circular_references",
                                                       "Number of circular references detected"),
    field<&calc::CalculationStats::volatile_cells>("volatile_cells",
                                                  "Number of volatile cells (e.g., NOW(), RAND())"),
    field<&calc::CalculationStats::converged>("converged", "Whether iterative calculation converged"),
    field<&calc::CalculationStats::iterations>("iterations", "Number of iterations performed"),
    special<&stats_repr>(ItemKind::kRepr),
};

constexpr MethodItem kImageItems[] = {
    field<&core::CalculationImage::source>("source", "IMAGE source URL or path."),
    field<&core::CalculationImage::alt_text>("alt_text", "IMAGE alternate text."),
    field<&core::CalculationImage::sizing>("sizing", "IMAGE sizing mode."),
    field<&core::CalculationImage::width>("width", "Optional custom width."),
    field<&core::CalculationImage::height>("height", "Optional custom height."),
};

}  // namespace
}  // namespace tabvell::py

TABVELL_PY_VALUE_CLASS(tabvell::calc::CalculationStats, "CalculationStats", nullptr,
                       "Statistics from calculating a workbook.", tabvell::py::kStatsItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::CalculationImage, "CalculationImage", nullptr,
                       "IMAGE() metadata captured during workbook calculation.", tabvell::py::kImageItems)
