// The chartEx part (cx:chartSpace) reader and writer. The reader is lenient
// and reads by recursive descent: elements are acted on only inside their
// expected ancestors, markup it does not model is looked through (and passed
// over when nested deeper than any chart needs), values that do not convert
// leave their field absent, and only a well-formedness fault of the XML
// fails it. The writer emits the model in the
// schema's element order, the kept XML subtrees back byte for byte.
#pragma once

#include <string>
#include <string_view>

#include "core/drawing/chart_ex.h"
#include "drawingml/chart_error.h"

namespace tabvell::drawingml {

inline constexpr std::string_view kChartExNamespace = "http://schemas.microsoft.com/office/drawing/2014/chartex";

// Fails only when the XML is not well-formed.
ChartResult<core::ChartEx> read_chartex_part(std::string_view bytes);

// The whole part, without indentation or line breaks. Writing into memory
// cannot fail.
std::string write_chartex_xml(const core::ChartEx& chart);

// The bytes to store for a chart: the part as read when what it says has not
// changed since, else write_chartex_xml.
std::string chartex_part_bytes(const core::ChartEx& chart);

}  // namespace tabvell::drawingml
