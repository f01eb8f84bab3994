// The chart part reader: one pass over a DrawingML chart part (c:chartSpace)
// into the chart model. Lenient: unknown elements and values that do not
// parse are passed over; only malformed XML fails the part. Extension lists
// are kept as XML text and written back by the chart writer.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "base/xml/reader.h"
#include "core/drawing/chart.h"

namespace tabvell::drawingml {

// Why a chart part could not be read.
struct ChartReadError {
  xml::Error error;  // the XML reader's fault
  // "XML error: " followed by the reader's message.
  std::string display() const { return "XML error: " + error.message(); }
};

Result<core::Chart, ChartReadError> read_chart_part(std::string_view bytes);

// Whether a series name or title is a reference to cells ("Sheet1!$A$1",
// "'My sheet'!B2:C2") rather than literal text.
bool is_cell_reference_text(std::string_view text);

}  // namespace tabvell::drawingml
