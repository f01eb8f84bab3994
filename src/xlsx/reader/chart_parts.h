// Charts on load: a chart part read into the chart model with its style
// parts, the relationships its XML names kept with their parts, and the
// chartsheet step (chartsheet part -> drawing part -> chart frame -> chart).
#pragma once

#include <string>
#include <string_view>

#include "core/drawing/chart.h"
#include "opc/package.h"
#include "opc/relationships.h"
#include "xlsx/reader/workbook_sheets.h"
#include "xlsx/xlsx_error.h"

namespace tabvell::xlsx::detail {

// Reads the chart part at `path` (zip path). A part that is not a readable
// chart fails as an XML error naming the chart reader's message.
XlsxResult<core::Chart> load_chart_part(opc::OpcPackage& package, const std::string& path);

// A relationship of a chart or chartEx part kept with its part's bytes (and,
// a few levels down, that part's own relationships).
XlsxResult<core::RawDrawingRelationship> keep_chart_relationship(opc::OpcPackage& package,
                                                                 const opc::Relationship& rel);

}  // namespace tabvell::xlsx::detail
