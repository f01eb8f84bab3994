// The parts of one package save, planned once for both package formats:
// one list of parts in the order they are written, each with its path,
// content type, the relationships known before it is written, and the
// producer of its bytes. The planner decides which parts the workbook and
// each sheet have, their names and their relationships; a format only
// gives each part its bytes (PackageParts). The shared writer registers the
// list in the manifest (the content types and relationships), then writes
// the entries from the same list. A new kind of part is one row of the
// planner's tables (here for the workbook's, in sheet_parts.cpp for a
// sheet's), which gives its place in every format, and one case of each
// format's producer; neither compiles until both are there.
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
#include "ooxml/kept_from_file.h"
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
  // The ids of each worksheet's VML shapes, which the producers refer to.
  std::shared_ptr<const std::vector<SheetVmlIds>> vml_ids;
  // How the chart parts store their formulas (none: as the model holds
  // them); the producers refer to it.
  std::shared_ptr<const drawingml::ChartFormulaText> chart_formulas;
  // The data each chart's references show as the cells hold it (the save
  // plan's); null: as the charts hold it.
  const bridge::ChartCaches* chart_caches = nullptr;
  // What the save writes of what was kept from the package read (none for a
  // workbook that was not read from one); the producers refer to it.
  std::shared_ptr<const KeptSave> kept;
};

// How a package format stores a chartsheet: its part (which relates to the
// chartsheet's drawing by chartsheet_drawing_id() when `has_drawing`), in
// the format's folder and content type.
struct ChartsheetWriting {
  opc::PackageFormat format = opc::PackageFormat::kXlsx;
  // The producer of the part, asked for when it is planned.
  std::function<std::function<PartOutput()>(std::size_t index, bool has_drawing)> part;
};

// The ids of the workbook part's relationships that its own markup names:
// each sheet's, in the plan's order, and each new link's.
struct WorkbookRelationshipIds {
  std::vector<std::string> sheets;
  std::vector<std::string> links;
};

// The workbook part as planned: its place in the plan, the number its next
// relationship takes, and the ids its markup names.
struct PlannedWorkbook {
  std::size_t part = 0;
  std::uint64_t next_number = 1;
  std::shared_ptr<WorkbookRelationshipIds> ids = std::make_shared<WorkbookRelationshipIds>();
};

// The parts of the workbook beside its sheets, in the order the workbook
// part relates to them (after its sheets).
enum class BookPartKind : std::uint8_t { kStyles, kSharedStrings, kTheme, kMetadata };

// The links to other workbooks a save writes a part for, after those kept
// from the package read: the content type of their parts, and the path of
// the book each names (none for a link that names a program, not a book).
struct LinkParts {
  std::string content_type;
  std::vector<std::optional<std::string>> books;
};

// A worksheet part to produce: the worksheet (among the worksheets), its
// path, what it kept from the package read, the ids of its VML shapes, the
// number of its first form control's properties part and its
// relationships, numbered once every part has its name.
struct WorksheetRequest {
  std::size_t sheet = 0;
  std::string path;
  const KeptSheet* kept = nullptr;
  const SheetVmlIds* vml_ids = nullptr;
  std::uint32_t first_control = 1;
  std::shared_ptr<const SheetRelationshipPlan> relationships;
};

// A part a worksheet names, to produce: the part as planned, its position
// among the sheet's parts of its kind (its tables, its controls), its place
// in the package plan, and the request of its worksheet.
struct SheetPartRequest {
  const SheetPart* part = nullptr;
  std::size_t position = 0;
  std::size_t index = 0;
  const WorksheetRequest* sheet = nullptr;
};

using PartProducer = std::function<PartOutput()>;

// What a package format makes of the parts the planner plans. The planner
// decides which parts a save writes, their names, their order and their
// relationships; a format gives each part its bytes. The producers are pure
// virtual and each format switches over the kinds without default, so that
// a new kind of part compiles in no format until the format says how it is
// made (or that it has no such part).
class PackageParts {
 public:
  virtual ~PackageParts() = default;
  // Once the drawing parts are planned, before any part is.
  virtual void prepare(PackagePlan& package) = 0;
  virtual LinkParts links() = 0;
  virtual PartProducer workbook(std::shared_ptr<const WorkbookRelationshipIds> ids) = 0;
  virtual PartProducer link(std::size_t index) = 0;
  virtual PartProducer book_part(BookPartKind kind) = 0;
  // Before the parts of the sheet are asked for.
  virtual PartProducer worksheet(const WorksheetRequest& sheet) = 0;
  // Not asked for the kinds the planner makes itself (the drawing), nor for
  // those that are no part (hyperlinks, what was kept).
  virtual PartProducer sheet_part(const SheetPartRequest& part) = 0;
  // A chartsheet's part (which relates to its drawing when `has_drawing`).
  virtual PartProducer chartsheet(std::size_t index, bool has_drawing) = 0;
  // Once what the save writes of the parts kept from the package read is
  // decided, before those parts are planned: the relationships the format
  // gives its own parts to them.
  virtual void plan_kept(PackagePlan& package, const KeptSave& save, PlannedWorkbook& workbook) = 0;
  // Once every part and relationship is planned.
  virtual void planned(PackagePlan& package, const PlannedWorkbook& workbook) = 0;
};

// A save to plan: the workbook as the save plan lays it out, the package
// format and the variant of workbook, and whether the save writes cell
// metadata (where the format has the part).
struct PackageSave {
  const core::Workbook& workbook;
  const bridge::SavePlan& plan;
  opc::PackageFormat format;
  opc::WorkbookPackageKind kind;
  bool metadata = false;
};

// The parts of the package and their relationships, in the order they are
// written: the workbook with the new links' parts, the workbook-wide parts,
// each worksheet with the parts it names, the charts and chartsheets, the
// parts kept from the package read and the document properties.
PackagePlan plan_package(const PackageSave& save, PackageParts& parts);

// Writes the package: every part and every relationship the plan knows is
// registered before the first entry (a relationship may only lead to a
// registered part), then the entries in the plan's order, the content types
// and the relationship parts.
opc::PackageResult<void> write_planned_package(opc::ZipWriter& zip, const PackagePlan& package);

}  // namespace tabvell::ooxml
