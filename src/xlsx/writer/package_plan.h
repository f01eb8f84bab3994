// The parts of one XLSX save, planned once from the save plan: one list of
// parts in the order they are written, each with its path, content type,
// the relationships known before it is written, and the producer of its
// bytes. The package writer registers the list in the manifest (the content
// types and relationships), then writes the entries from the same list; a
// new kind of part (drawings, notes, charts, parts kept from the file read)
// is one more entry of the list.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/save_plan.h"
#include "drawingml/chart/chart_writer.h"
#include "core/workbook.h"
#include "xlsx/writer/drawing_parts.h"
#include "xlsx/writer/kept_parts.h"
#include "xlsx/writer/part_writing.h"
#include "xlsx/writer/xlsx_writer.h"

namespace tabvell::xlsx {

// What a producer hands back: the part's bytes (these segments joined; a
// large worksheet comes in blocks of rows) and the relationships the part
// made while it was written (a worksheet's hyperlinks and tables).
struct PartOutput {
  std::vector<std::string> segments;
  std::vector<PartRelationship> relationships;
  // A part kept from the package read: its bytes, written as they are in
  // place of the segments (they outlive the writing).
  const std::string* kept_bytes = nullptr;
};

struct PlannedPart {
  std::string path;  // the zip item name ("xl/worksheets/sheet1.xml")
  std::string content_type;
  // The part's relationships known when it is planned, before those its
  // producer makes.
  std::vector<PartRelationship> relationships;
  // Builds the part; called once, when the entry is written. It may refer to
  // the workbook and the save plan, which outlive the writing.
  std::function<PartOutput()> produce;
  bool kept = false;  // a part kept from the package read
};

struct PackagePlan {
  // The relationships of the package itself.
  std::vector<PartRelationship> package_relationships;
  // Content types by extension (lower case) beyond "rels" and "xml".
  std::vector<std::pair<std::string, std::string>> defaults;
  // In the order the entries are written.
  std::vector<PlannedPart> parts;
  // The drawing parts, media and kept parts the producers write from.
  std::shared_ptr<const DrawingPackagePlan> drawings;
  // How the chart parts store their formulas (none: as the model holds
  // them); the producers refer to it.
  std::shared_ptr<const drawingml::ChartFormulaText> chart_formulas;
  // What the save writes of what was kept from the package read (none for a
  // workbook that was not read from one); the producers refer to it.
  std::shared_ptr<const KeptSave> kept;
  // A fault found while planning (a form control the format cannot hold);
  // the save fails with it before writing anything.
  std::optional<XlsxError> error;
};

// Plans a worksheet's drawing part and the media parts of its pictures (a
// picture type declared once, by its extension).
void plan_sheet_drawing(PackagePlan& package, const SheetDrawingPart& drawing);
// Plans the parts that drawings kept as read refer to (except those whose
// names the package has planned already), the chartsheets with their
// drawings, and the chart parts of worksheets and chartsheets.
void plan_kept_parts_and_charts(PackagePlan& package, const core::Workbook& workbook,
                                const DrawingPackagePlan& drawings);

// The parts of the package of `workbook` as `plan` lays it out.
PackagePlan plan_package(const core::Workbook& workbook, const bridge::SavePlan& plan, WorkbookPackageKind kind);

}  // namespace tabvell::xlsx
