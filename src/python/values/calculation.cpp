#include "python/values/calculation.h"

#include "base/number_text.h"

namespace tabvell::py {
namespace {

// "CalculationStats(formulas=3, calculated=3, errors=0, circular=0, converged=true)"
PyResult<OwnedRef> stats_repr(PyObject* self) {
  TABVELL_TRY(stats, extract_py_ref<CalculationStatsValue>(self));
  std::string text = "CalculationStats(formulas=" + format_uint(stats->formula_count) +
                     ", calculated=" + format_uint(stats->cells_calculated) +
                     ", errors=" + format_uint(stats->errors) +
                     ", circular=" + format_uint(stats->circular_references) +
                     ", converged=" + (stats->converged ? "true" : "false") + ")";
  return py_str(text);
}

constexpr MethodItem kStatsItems[] = {
    field<&CalculationStatsValue::formula_count>("formula_count", "Number of formulas found"),
    field<&CalculationStatsValue::cells_calculated>("cells_calculated", "Number of cells calculated"),
    field<&CalculationStatsValue::errors>("errors", "Number of errors encountered"),
    field<&CalculationStatsValue::circular_references>("circular_references",
                                                       "Number of circular references detected"),
    field<&CalculationStatsValue::volatile_cells>("volatile_cells",
                                                  "Number of volatile cells (e.g., NOW(), RAND())"),
    field<&CalculationStatsValue::converged>("converged", "Whether iterative calculation converged"),
    field<&CalculationStatsValue::iterations>("iterations", "Number of iterations performed"),
    special<&stats_repr>(ItemKind::kRepr),
};

constexpr MethodItem kImageItems[] = {
    field<&CalculationImageValue::source>("source", "IMAGE source URL or path."),
    field<&CalculationImageValue::alt_text>("alt_text", "IMAGE alternate text."),
    field<&CalculationImageValue::sizing>("sizing", "IMAGE sizing mode."),
    field<&CalculationImageValue::width>("width", "Optional custom width."),
    field<&CalculationImageValue::height>("height", "Optional custom height."),
};

}  // namespace

const char* image_sizing_name(core::ImageSizing sizing) {
  switch (sizing) {
    case core::ImageSizing::FitCell: return "fit_cell";
    case core::ImageSizing::FillCell: return "fill_cell";
    case core::ImageSizing::OriginalSize: return "original_size";
    case core::ImageSizing::Custom: return "custom";
  }
  return "fit_cell";
}

CalculationImageValue calculation_image_value(const core::CalculationImage& image) {
  return {image.source, image.alt_text, image_sizing_name(image.sizing), image.width, image.height};
}

}  // namespace tabvell::py

TABVELL_PY_VALUE_CLASS(tabvell::py::CalculationStatsValue, "CalculationStats", nullptr,
                       "Statistics from calculating a workbook.", tabvell::py::kStatsItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::CalculationImageValue, "CalculationImage", nullptr,
                       "IMAGE() metadata captured during workbook calculation.", tabvell::py::kImageItems)
