// The chart part writer: the chart model as a DrawingML chart part
// (c:chartSpace), with the extension lists kept from a read written back
// where they stood.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/drawing/chart.h"

namespace tabvell::drawingml {

// How the package stores a formula of the chart (a reference of a series or
// a title) where that differs from the model's text; none: as it stands.
using ChartFormulaText = std::function<std::optional<std::string>(std::string_view)>;

// The whole chart part. Writing into memory cannot fail.
std::string write_chart_xml(const core::Chart& chart, const ChartFormulaText* formula_text = nullptr);

// The bytes to store for a chart: the part as read when the chart has not
// changed since (so that what the model does not describe survives, see
// kept_chart_xml), else write_chart_xml.
std::string chart_part_bytes(const core::Chart& chart, const ChartFormulaText* formula_text = nullptr);

// A chart part kept as read, as a save stores it: byte for byte, but for
// the children of c:chart that its writer placed after the chart's
// extension list (some versions of Excel write c:showDLblsOverMax there),
// which go before it, where programs that validate the part look for them.
std::string kept_chart_xml(std::string xml);

// The float text of chart parts: shortest round trip, positional notation,
// and the spellings of xsd:double for the special values (NaN, INF, -INF).
std::string format_f64(double value);

}  // namespace tabvell::drawingml
