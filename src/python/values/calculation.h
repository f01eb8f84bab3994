// Value classes of a calculation's outcome: CalculationStats (what
// Workbook.calculate returns) and CalculationImage (what the IMAGE function
// computed for one cell).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/calculation_image.h"
#include "python/values/value_class.h"

namespace tabvell::py {

struct CalculationStatsValue {
  using IsValueRecord = void;
  std::uint64_t formula_count = 0;
  std::uint64_t cells_calculated = 0;
  std::uint64_t errors = 0;
  std::uint64_t circular_references = 0;
  std::uint64_t volatile_cells = 0;
  bool converged = true;
  std::uint64_t iterations = 0;
};

struct CalculationImageValue {
  using IsValueRecord = void;
  std::string source;
  std::string alt_text;
  std::string sizing;  // "fit_cell", "fill_cell", "original_size", "custom"
  std::optional<double> width;
  std::optional<double> height;
};

// The name of an IMAGE sizing code.
const char* image_sizing_name(core::ImageSizing sizing);
CalculationImageValue calculation_image_value(const core::CalculationImage& image);

}  // namespace tabvell::py

TABVELL_PY_DECLARE_CLASS(tabvell::py::CalculationStatsValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::CalculationImageValue)
