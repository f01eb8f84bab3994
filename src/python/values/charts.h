// Chart value classes: Chart (the chart model itself, kept whole so that a
// chart handed back keeps what no attribute shows) with its axes, legend,
// series, type groups, data references and formatting records, and
// ChartSheet (a chartsheet's name, chart and visibility).
#pragma once

#include <string>

#include "core/drawing/chart.h"
#include "core/workbook.h"
#include "python/values/value_class.h"

namespace tabvell::py {

struct ChartSheetValue {
  using IsValueRecord = void;
  std::string name;
  core::Chart chart;
  std::string visibility;
};

// The chartsheet as Python shows it; a chartsheet without a chart shows the
// placeholder a load gives one.
ChartSheetValue chart_sheet_to_py(const core::ChartSheet& sheet);

}  // namespace tabvell::py

TABVELL_PY_DECLARE_RECORD(tabvell::core::Chart)
TABVELL_PY_DECLARE_RECORD(tabvell::core::DataSeries)
TABVELL_PY_DECLARE_RECORD(tabvell::core::DataReference)
TABVELL_PY_DECLARE_RECORD(tabvell::core::Axis)
TABVELL_PY_DECLARE_RECORD(tabvell::core::Legend)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartNumberFormat)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartShapeProperties)
TABVELL_PY_DECLARE_RECORD(tabvell::core::DataLabels)
TABVELL_PY_DECLARE_RECORD(tabvell::core::Trendline)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ErrorBars)
TABVELL_PY_DECLARE_RECORD(tabvell::core::Marker)
TABVELL_PY_DECLARE_RECORD(tabvell::core::DataPoint)
TABVELL_PY_DECLARE_RECORD(tabvell::core::View3D)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartDataTable)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ManualLayout)
TABVELL_PY_DECLARE_RECORD(tabvell::core::Layout)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartTypeGroup)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartAxis)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartLines)
TABVELL_PY_DECLARE_RECORD(tabvell::core::UpDownBars)
TABVELL_PY_DECLARE_CLASS(tabvell::py::ChartSheetValue)
