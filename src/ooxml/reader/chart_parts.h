// Charts on load: a chart part read into the chart model with its style
// parts, the relationships its XML names kept with their parts, and the
// chartsheet step (chartsheet part -> drawing part -> chart frame -> chart).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/drawing/chart.h"
#include "core/workbook.h"
#include "opc/package.h"
#include "opc/relationships.h"
#include "ooxml/file_extras.h"
#include "ooxml/reader/xml_part.h"
#include "opc/package_error.h"

namespace tabvell::ooxml {

// Reads the chart part at `path` (zip path). A part that is not a readable
// chart is logged under `log_target` and gives none: one broken chart must
// not make the whole workbook unreadable, and its frame is kept as read.
opc::PackageResult<std::optional<core::Chart>> load_chart_part(
    opc::OpcPackage& package, const std::string& path,
    std::string_view log_target = "tabvell_xlsx::reader::drawing");

// What a chartsheet's drawing shows: the chart of its first chart frame
// (none when the chain to a chart breaks), and its further anchors kept as
// read with the parts they name.
struct ChartsheetContent {
  std::optional<core::Chart> chart;
  KeptChartsheetDrawing kept;
};
// Reads the drawing that the chartsheet part at `path` (either format)
// relates to under `drawing_id`; a drawing part that does not parse is
// logged under `log_target` and shows nothing.
opc::PackageResult<ChartsheetContent> load_chartsheet_drawing(opc::OpcPackage& package, const std::string& path,
                                                              const std::string& drawing_id,
                                                              std::string_view log_target = kReaderLogTarget);
// Gives the workbook's chartsheet `index` its chart (a placeholder that is
// not written back when there is none) and the anchors kept beside it.
void set_chartsheet_content(core::Workbook& workbook, std::size_t index, ChartsheetContent content);

// A relationship of a chart or chartEx part kept with its part's bytes (and,
// a few levels down, that part's own relationships).
opc::PackageResult<core::RawDrawingRelationship> keep_chart_relationship(opc::OpcPackage& package,
                                                                         const opc::Relationship& rel);
// Among the relationships kept with an anchor, gives the one of `rel` (a
// chart part kept as read) every relationship of its part, its style parts
// too, which its XML does not name.
opc::PackageResult<void> keep_whole_chart_part(opc::OpcPackage& package, const opc::Relationship& rel,
                                               std::vector<core::RawDrawingRelationship>& kept);

}  // namespace tabvell::ooxml
