// The parts of one package save, planned once: one list of parts in the
// order they are written, each with its path, content type, the
// relationships known before it is written, and the producer of its bytes.
// Both package formats plan their saves so (each contributing producers for
// its own parts); the shared writer registers the list in the manifest (the
// content types and relationships), then writes the entries from the same
// list. A new kind of part (drawings, notes, charts, parts kept from the
// file read) is one more entry of the list.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "bridge/save_plan.h"
#include "core/document_properties.h"
#include "core/workbook.h"
#include "drawingml/chart/chart_writer.h"
#include "opc/package_error.h"
#include "opc/part_kind.h"
#include "opc/zip.h"
#include "ooxml/file_extras.h"
#include "ooxml/writer/drawing_parts.h"
#include "ooxml/writer/kept_parts.h"
#include "ooxml/writer/sheet_parts.h"
#include "ooxml/writer/xml_parts.h"

namespace tabvell::ooxml {

// What a producer hands back: the part's bytes (these segments joined; a
// large worksheet comes in blocks of rows) and the relationships the part
// made while it was written (a worksheet's hyperlinks and tables).
struct PartOutput {
  std::vector<std::string> segments;
  std::vector<PartRelationship> relationships;
  // A part kept from the package read: its bytes, written as they are in
  // place of the segments (they outlive the writing).
  const std::string* kept_bytes = nullptr;
  // A part made in blocks (a sheet's notes and their boxes): its bytes are
  // what this hands to the sink, compressed as they come, in place of the
  // segments.
  std::function<void(const opc::ZipWriter::ByteSink&)> stream;
};

// A producer's output whose bytes are written into a sink.
PartOutput streamed_part(std::function<void(const opc::ZipWriter::ByteSink&)> write);

// A producer's output that is one piece of text.
PartOutput whole_part(std::string bytes);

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
  // The part's relationships part is written even when it has none.
  bool relationships_part = false;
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
};

// How a package format stores a chartsheet: its part (which relates to the
// chartsheet's drawing by chartsheet_drawing_id() when `has_drawing`), in
// the format's folder and content type.
struct ChartsheetWriting {
  opc::PackageFormat format = opc::PackageFormat::kXlsx;
  std::function<std::string(std::size_t index, bool has_drawing)> part;
};

// The package's relationship to its workbook part, its first.
PartRelationship workbook_package_relationship(opc::PackageFormat format);

// The relationships of the workbook part every package starts with: the
// part of each sheet in the plan's order (the sheet at position p is
// "rId{p+1}", whatever its place in the workbook's lists), then the styles,
// the shared strings when the package has them, and the theme.
std::vector<PartRelationship> workbook_relationships(const bridge::SavePlan& plan, opc::PackageFormat format,
                                                     bool shared_strings);

// Plans a worksheet's drawing part and the media parts of its pictures (a
// picture type declared once, by its extension).
void plan_sheet_drawing(PackagePlan& package, const SheetDrawingPart& drawing);
// Plans the parts that drawings kept as read refer to (except those whose
// names the package has planned already), the chartsheets with their
// drawings, and the chart parts of worksheets and chartsheets.
void plan_kept_parts_and_charts(PackagePlan& package, const core::Workbook& workbook,
                                const DrawingPackagePlan& drawings, const ChartsheetWriting& chartsheets);

// The lower-cased paths of the parts planned so far, and the name of the
// document properties part a package writes when it kept none: what the
// parts kept from the package read must not be written over.
std::unordered_set<std::string> planned_paths(const PackagePlan& package, const KeptPackage* kept);
// Plans the relationships of the package to the parts kept from the package
// read (document properties, ...), and the kept parts themselves, written
// as they were.
void plan_kept_parts(PackagePlan& package, const KeptSave& save);
// The document-properties parts the package kept none of, from the model:
// the extended properties always (so that other programs take the workbook
// as a spreadsheet program's), the core properties and the user's own when
// the model has some.
void plan_document_properties(PackagePlan& package, const KeptPackage* kept,
                              const core::DocumentProperties& properties);

// A worksheet part planned: its place in the plan, the parts it names, what
// it kept from the package read, and its relationships, numbered once the
// kept parts have their names (the producer writes the ids).
struct PlannedSheet {
  std::size_t part = 0;
  SheetPartNeeds needs;
  const KeptSheet* kept = nullptr;
  std::shared_ptr<SheetRelationshipPlan> relationships = std::make_shared<SheetRelationshipPlan>();
};
// Numbers the relationships of each sheet in the format's order and gives
// them to its part; those a sheet kept (`kept_of` picks them from what it
// kept) lead to what `save` (may be null) writes of the kept parts.
void number_planned_sheets(PackagePlan& package, opc::PackageFormat format, std::vector<PlannedSheet>& sheets,
                           const KeptSave* save, std::vector<KeptRelationship> (*kept_of)(const KeptSheet& sheet));

// Writes the package: every part and every relationship the plan knows is
// registered before the first entry (a relationship may only lead to a
// registered part), then the entries in the plan's order, the content types
// and the relationship parts.
opc::PackageResult<void> write_planned_package(opc::ZipWriter& zip, const PackagePlan& package);

}  // namespace tabvell::ooxml
