// Charts on load: a chart part read into the chart model with its style
// parts, the relationships its XML names kept with their parts, and the
// chartsheet step (chartsheet part -> drawing part -> chart frame -> chart).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/drawing/chart.h"
#include "core/workbook.h"
#include "opc/package.h"
#include "opc/relationships.h"
#include "ooxml/kept_from_file.h"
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
  // What of the drawing no save writes, in the words of a save's warning.
  std::vector<std::string> lost;
};
// Reads the drawing that the chartsheet part at `path` (either format)
// relates to under `drawing_id`; a drawing part that does not parse is
// logged under `log_target` and shows nothing.
opc::PackageResult<ChartsheetContent> load_chartsheet_drawing(opc::OpcPackage& package, const std::string& path,
                                                              const std::string& drawing_id,
                                                              std::string_view log_target = kReaderLogTarget);
// The part the chartsheet part at `path` relates to under `id` (its
// printer settings), with its bytes; none when the relationship leads to no
// part of the package.
opc::PackageResult<std::optional<core::RawDrawingRelationship>> keep_chartsheet_printer_settings(
    opc::OpcPackage& package, const std::string& path, const std::string& id);
// Gives the workbook's chartsheet `index` its chart (a placeholder that is
// not written back when there is none) and the anchors kept beside it.
void set_chartsheet_content(core::Workbook& workbook, std::size_t index, ChartsheetContent content);

// Keeps relationships of the part at `source_path` (a chart or chartEx
// part, or a drawing) with the bytes of the parts they lead to and, a few
// levels down, those parts' own relationships. Each part is read once and
// its relationships followed once, however many relationships name it: a
// part that names itself, or parts that name each other many times over,
// cost their bytes once.
class RelationshipKeeper {
 public:
  RelationshipKeeper(opc::OpcPackage& package, std::string_view source_path);
  opc::PackageResult<core::RawDrawingRelationship> keep(const opc::Relationship& rel) { return keep(rel, 0); }

 private:
  opc::PackageResult<core::RawDrawingRelationship> keep(const opc::Relationship& rel, int depth);

  opc::OpcPackage& package_;
  std::unordered_map<std::string, core::SharedBytes> read_;  // by lower-cased zip path
  std::unordered_set<std::string> followed_;                 // the same, of the parts whose relationships are kept
};

// Among the relationships kept with an anchor of the drawing at
// `source_path`, gives the one of `rel` (a chart part kept as read) every
// relationship of its part, its style parts too, which its XML does not
// name.
opc::PackageResult<void> keep_whole_chart_part(opc::OpcPackage& package, std::string_view source_path,
                                               const opc::Relationship& rel,
                                               std::vector<core::RawDrawingRelationship>& kept);

}  // namespace tabvell::ooxml
