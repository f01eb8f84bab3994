// ChartEx charts on save: the chartEx part with the relationships kept with
// it, and its chart style and colour-style parts (the defaults when the chart
// has none of its own, so that every chartEx part has both).
#pragma once

#include "xlsx/writer/drawing_parts.h"
#include "xlsx/writer/package_plan.h"

namespace tabvell::xlsx {

// Plans "xl/charts/chartEx{n}.xml" and its style parts. The chart must
// outlive the writing.
void plan_chartex_part(PackagePlan& package, const ChartExPart& part);

}  // namespace tabvell::xlsx
