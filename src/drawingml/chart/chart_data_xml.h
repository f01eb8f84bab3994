// The data a chart reference shows, as chart parts hold it: the points of
// a number or text cache (c:numCache, c:strCache) or of literal data
// (c:numLit, c:strLit). One writer for the chart writer, which writes a
// chart from the model, and for the refresh of a chart part kept as read.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/xml/writer.h"
#include "core/drawing/chart.h"

namespace tabvell::drawingml {

// Writes the children of a number data element: the format code when the
// reference states one, the point count, then one point per value that is
// no gap (a point showing an error holds the error's text), each with its
// own format code where it differs. Texts held instead of numbers count as
// the numbers they read as. `prefix` is the chart namespace's prefix with
// its ":" ("c:"), or empty for the default namespace.
void write_number_points(xml::Writer& w, std::string_view prefix, const core::DataReference& ref);

// Writes the children of a text data element: the point count, then one
// point per text that is not empty. Numbers held instead of texts count as
// their shortest text.
void write_text_points(xml::Writer& w, std::string_view prefix, const core::DataReference& ref);

// The data a reference formula shows now, in the role the reference plays
// (categories as numbers when `numbers_preferred` and the cells allow it);
// none when it cannot be read from here, and the data held stays.
using ChartDataLookup = std::function<std::optional<core::DataReference>(
    std::string_view formula, core::ChartDataRole role, bool numbers_preferred)>;

// A chart part kept as read, with the data beside each of its references
// (c:numRef, c:strRef with a c:f: of series names, categories, values, x
// and y values, bubble sizes, error amounts and titles) replaced by what
// `lookup` gives for it; everything else stays byte for byte, and so do
// references inside extension lists and the multi-level category
// references the lookup has no form for. A category reference changes
// between numbers and texts as its data does. None when nothing was
// replaced or the part is not well-formed.
std::optional<std::string> refresh_chart_part_data(std::string_view xml, const ChartDataLookup& lookup);

}  // namespace tabvell::drawingml
