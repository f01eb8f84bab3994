// The chart part reader: one pass over a DrawingML chart part (c:chartSpace)
// into the chart model, one function per element it models. Lenient: markup
// it does not model is looked through, markup nested deeper than any chart
// needs and values that do not parse are passed over; only malformed XML
// fails the part. Extension lists are kept as XML text and written back by
// the chart writer.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "base/xml/reader.h"
#include "core/drawing/chart.h"
#include "drawingml/chart_error.h"

namespace tabvell::drawingml {

// Fails only with an Xml error: the part is not well-formed.
ChartResult<core::Chart> read_chart_part(std::string_view bytes);

// Whether a series name or title is a reference to cells ("Sheet1!$A$1",
// "'My sheet'!B2:C2") rather than literal text.
bool is_cell_reference_text(std::string_view text);

}  // namespace tabvell::drawingml
