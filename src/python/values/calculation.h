// Value classes of a calculation's outcome, the engine's and the core's
// records themselves: CalculationStats (what Workbook.calculate returns) and
// CalculationImage (what the IMAGE function computed for one cell).
#pragma once

#include "calc/calculate.h"
#include "core/calculation_image.h"
#include "python/values/value_class.h"

TABVELL_PY_DECLARE_RECORD(tabvell::calc::CalculationStats)
TABVELL_PY_DECLARE_RECORD(tabvell::core::CalculationImage)
