// The drawing parts of a package save (XML parts in both formats): which
// worksheets get a drawing part and under which number, the media part of
// each picture, and the parts that drawings kept as read (and the XML kept
// inside shapes) refer to, stored again under their own names. Numbers never
// take a name that a kept part holds.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/workbook.h"
#include "drawingml/drawing_writer.h"
#include "vml/vml_writer.h"
#include "ooxml/writer/xml_parts.h"

namespace tabvell::ooxml {

struct MediaPart {
  std::string path;  // "xl/media/image3.png"
  std::string content_type;
  const core::SharedBytes* bytes = nullptr;
};

// A chartEx chart of a drawing, with the numbers of its part and of its
// style and colour-style parts, and the relationships kept with it.
struct ChartExPart {
  const core::ChartEx* chart = nullptr;
  std::uint64_t number = 0;        // "xl/charts/chartEx{number}.xml"
  std::uint64_t style_number = 0;  // "xl/charts/style{n}.xml", "colors{n}.xml"
  std::vector<PartRelationship> relationships;
};

struct SheetDrawingPart {
  std::string path;  // "xl/drawings/drawing1.xml"
  std::vector<drawingml::DrawingWriteItem> items;
  drawingml::DrawingRelationshipPlan plan;
  // The relationships of the part as the manifest takes them (kept ones
  // whose part did not survive are left out).
  std::vector<PartRelationship> relationships;
  std::vector<MediaPart> media;
  // The charts its frames show, in drawing order, with their part numbers.
  std::vector<std::pair<const core::Chart*, std::uint64_t>> charts;
  // Its chartEx frames' charts, in drawing order.
  std::vector<ChartExPart> chart_exs;
  // What the part is written from when the package is: its sheet (for the
  // places of anchors) and the id of its first form control's VML shape.
  const core::Worksheet* sheet = nullptr;
  std::uint64_t first_legacy_shape_id = 1025;
};

// The drawing part, handed to `sink` as it is written.
void write_sheet_drawing(const SheetDrawingPart& part, const std::function<void(std::string_view)>& sink);

struct DrawingKeptPart {
  std::string path;
  std::string content_type;
  const core::SharedBytes* bytes = nullptr;
  std::vector<PartRelationship> relationships;
};

struct DrawingPackagePlan {
  // One entry per worksheet: its drawing part, when it has drawings to write.
  std::vector<std::optional<SheetDrawingPart>> worksheets;
  // The drawing part number of each chartsheet.
  std::vector<std::uint64_t> chartsheets;
  // Every kept part, once, in the order first met.
  std::vector<DrawingKeptPart> kept;
  // Zip paths taken so far (kept parts and numbered drawing and media parts).
  std::set<std::string> taken;
  std::uint64_t next_drawing = 1;
  std::uint64_t next_chart = 1;
  // The message of the first failure of a drawing part writer (XML kept in
  // a shape that is no longer well-formed); the save fails with it, as a
  // failure to write.
  std::optional<std::string> error;

  // The next free "xl/drawings/drawing{n}.xml" number.
  std::uint64_t take_drawing_number();
  // The next free "xl/charts/chart{n}.xml" number (its style parts free too).
  std::uint64_t take_chart_number();
  // The next free "xl/charts/chartEx{n}.xml" number.
  std::uint64_t take_chart_ex_number();
  std::uint64_t next_chart_ex = 1;
};

// The VML shape ids of each worksheet: the blocks its notes, form controls
// and the VML shapes kept from the package read take, and the id each kept
// shape is written with (by the id it was read with): after the model's
// own, so that the sheet's markup that names them (its OLE objects and
// ActiveX controls, the drawing part's objects that stand for them) is
// renumbered with them.
struct SheetVmlIds {
  vml::VmlIdBlocks blocks;
  std::map<std::uint32_t, std::uint64_t> kept;
  std::size_t kept_count = 0;
};
std::vector<SheetVmlIds> plan_vml_ids(const core::Workbook& workbook);

// With `form_controls`, each control gets an object of the drawing part
// that points at its VML shape. The objects kept as read that stand for VML
// shapes kept with them point at those shapes' new ids (plan_vml_ids).
DrawingPackagePlan plan_drawing_parts(const core::Workbook& workbook, bool form_controls = false);

}  // namespace tabvell::ooxml
