// The drawing part writer: a sheet's drawings as the writers see them
// (DrawingWriteItem, built from the model by the package writers), the plan
// of the drawing part's relationship ids, and the drawing part itself with
// its anchors, pictures, shapes (kept XML copied where the shape is
// unchanged), groups, chart frames and drawings kept as read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error_code.h"
#include "base/result.h"
#include "core/drawing/chart.h"
#include "core/drawing/drawing.h"
#include "core/drawing/drawing_text.h"
#include "core/drawing/emu.h"

namespace tabvell::core {
class ChartEx;
}

namespace tabvell::drawingml {

// A failure of the writers, with its message: a drawing the part cannot
// hold as it is.
struct DrawingWriteError {
  std::string message;

  ErrorCode code() const { return ErrorCode::Model; }
};
template <class T>
using WriteResult = Result<T, DrawingWriteError>;

struct WriteRawRelationship {
  std::string id, rel_type, target;
  bool external = false;
};

struct WriteShape {
  std::string geometry = "rect";
  std::optional<core::ControlColor> fill;  // none: no fill
  std::optional<core::ControlColor> line_color;
  std::optional<std::int64_t> line_width;
  std::optional<std::string> dash_style;
  bool line_no_fill = false;
  std::optional<core::ParagraphText> text;
  std::optional<std::string> text_warp;  // WordArt's prstTxWarp
  std::int32_t rotation = 0;
  bool flip_h = false, flip_v = false;
  bool text_box = false;
  std::vector<core::GeometryPath> custom_paths;  // drawn in place of the preset when any
  std::optional<std::string> preserved_properties_xml;
  std::optional<std::string> preserved_text_body_xml;
  bool geometry_unchanged = true, fill_unchanged = true, line_unchanged = true, text_unchanged = true;
  // The relationships that the kept XML refers to (a picture fill, a link).
  std::vector<WriteRawRelationship> relationships;
};

struct DrawingWriteItem;
struct WriteGroup {
  core::GroupTransform transform;
  std::vector<DrawingWriteItem> children;
};
struct WritePicture {
  const core::EmbeddedImage* image = nullptr;
};
struct WriteChart {
  const core::Chart* chart = nullptr;  // written as its own part
};
struct WriteChartEx {
  const core::ChartEx* chart = nullptr;  // written as its own part
  std::optional<std::string> fallback_xml;
};
struct WriteRaw {
  std::string xml;
  std::vector<WriteRawRelationship> relationships;
};
// A form control's object, standing in the drawing part for the control's
// legacy (VML) shape.
struct WriteFormControl {
  const core::FormControl* control = nullptr;
  std::optional<std::string> macro;  // as referred to, "[0]!" in front
  std::optional<core::ParagraphText> caption;
};

struct DrawingWriteItem {
  std::variant<core::DrawingAnchor, core::ChildTransform> placement;
  std::optional<std::string> name, alt_text, title;
  bool locked = true, printable = true, hidden = false;
  std::variant<WritePicture, WriteChart, WriteChartEx, WriteShape, core::Box<WriteGroup>, WriteRaw,
               WriteFormControl>
      payload;
};

// The items of a sheet's drawing tree, in z-order: notes, form controls (whose
// drawing-layer face comes with the controls' own writer) and charts without
// a model are left out; a shape's colours and text are given in
// the writers' forms with its four "unchanged" flags.
// With `form_controls`, controls are items too (the caller names them and
// gives their macros the referring form).
std::vector<DrawingWriteItem> build_drawing_write_items(const std::vector<core::Drawing>& drawings,
                                                        bool form_controls = false);

struct DrawingRelationship {
  std::string id, rel_type, target;
  bool external = false;
  bool preserved = false;  // from a drawing kept as read
};

struct DrawingRelationshipPlan {
  std::vector<std::string> chart_ids, chart_ex_ids, image_ids;
  // Per picture, beside image_ids: the id of its SVG version, when it has one.
  std::vector<std::optional<std::string>> svg_image_ids;
  std::vector<DrawingRelationship> relationships;
  std::vector<std::vector<std::pair<std::string, std::string>>> raw_id_remaps;
  // The same for each shape, in depth-first order, applied to its kept XML.
  std::vector<std::vector<std::pair<std::string, std::string>>> shape_id_remaps;
};

// The media parts of one picture: "../media/image{number}.{extension}" and,
// for a picture with an SVG version, "../media/image{svg_number}.svg".
struct PictureMedia {
  std::uint64_t number = 0;
  std::string extension;
  std::optional<std::uint64_t> svg_number;
};

// `pictures`: one entry per picture, and `chart_numbers` one per chart
// (charts inside groups included), in depth-first drawing order.
DrawingRelationshipPlan build_drawing_relationships(const std::vector<DrawingWriteItem>& items,
                                                    const std::vector<std::uint64_t>& chart_numbers,
                                                    const std::vector<std::uint64_t>& chart_ex_numbers,
                                                    const std::vector<PictureMedia>& pictures);
// The numbers of the quoted values "rId<digits>" in a text, in order.
std::vector<std::uint64_t> collect_raw_rid_numbers(std::string_view text);
std::string write_drawing_rels(const std::vector<DrawingRelationship>& relationships);

// Form controls are linked to the legacy shapes numbered from
// `first_legacy_shape_id`, in drawing order.
WriteResult<std::string> write_drawing_xml(const std::vector<DrawingWriteItem>& items,
                                           const DrawingRelationshipPlan& plan, const core::SheetMetrics& metrics,
                                           std::uint64_t first_legacy_shape_id = 1025);

// The same part handed to `sink` piece by piece as it is written (a sheet
// of many objects is never held whole), for items that check_drawing_items
// passed: the checks write_drawing_xml would fail on, made before anything
// is written.
using DrawingSink = std::function<void(std::string_view)>;
WriteResult<void> check_drawing_items(const std::vector<DrawingWriteItem>& items);
void stream_drawing_xml(const std::vector<DrawingWriteItem>& items, const DrawingRelationshipPlan& plan,
                        const core::SheetMetrics& metrics, std::uint64_t first_legacy_shape_id,
                        const DrawingSink& sink);

// The checks of XML kept from reading (exposed for the tests).
WriteResult<void> validate_raw_xml(std::string_view text, std::string_view label);
WriteResult<void> validate_preserved_text_body(std::string_view text);

}  // namespace tabvell::drawingml
