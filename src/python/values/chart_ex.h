// ChartEx value classes: ChartEx (the chartEx model itself, kept whole so that
// a chart handed back keeps what no attribute shows) with its plot area,
// series, data blocks, axes, layout properties, texts and print settings, and
// the chart style values (ChartStyle, ChartStyleEntry, ChartStyleReference,
// ChartColorStyle) that charts and chartEx charts carry.
#pragma once

#include <optional>
#include <string>

#include "core/drawing/chart_ex.h"
#include "python/values/charts.h"
#include "python/values/value_class.h"

namespace tabvell::py {

// A scaling as Python shows it: its kind and the five numbers, each None
// where that kind has none.
struct ChartExScalingValue {
  using IsValueRecord = void;
  std::string scaling_type;
  std::optional<double> gap_width, min, max, major_unit, minor_unit;
};

// The text of a series: its formula and cached value (both None for rich
// text).
struct ChartExTextValue {
  using IsValueRecord = void;
  std::optional<std::string> formula, value;
};

struct ChartExColorPositionValue {
  using IsValueRecord = void;
  std::string position_type;
  std::optional<double> value;
};

}  // namespace tabvell::py

TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartEx)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartExPlotArea)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartExSeries)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartExData)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartExDimension)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartExAxis)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartExGridlines)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartStyle)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartStyleEntry)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartStyleReference)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartColorStyle)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartExLegend)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartExDataLabels)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartExTitle)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartExLayoutPr)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartExOffset)
TABVELL_PY_DECLARE_CLASS(tabvell::py::ChartExTextValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::ChartExColorPositionValue)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartExValueColorPositions)
TABVELL_PY_DECLARE_CLASS(tabvell::py::ChartExScalingValue)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartExAxisTitle)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartExAxisUnits)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartExSeriesVisibility)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartExBinning)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartExGeography)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartExStatistics)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartExDataPoint)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartExDataLabel)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartExFormatOverride)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartExHeaderFooter)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartExPageMargins)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartExPageSetup)
TABVELL_PY_DECLARE_RECORD(tabvell::core::ChartExPrintSettings)
