// What the drawing part reader makes of a SpreadsheetML drawing part
// (xdr:wsDr): one ParsedAnchor per anchor, in document order, holding the
// placement, the client-data flags, the anchor's XML as read and the one
// object inside it (shape, form-control shape, chart frame, picture or
// group), or nothing when the object is not modelled. The loaders turn these
// records into the sheet's drawings, resolving the relationship ids they
// carry; the reader itself never touches a package.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "core/color.h"
#include "core/drawing/box.h"
#include "core/drawing/drawing.h"
#include "core/drawing/drawing_anchor.h"
#include "core/drawing/drawing_text.h"
#include "core/font_enums.h"
#include "drawingml/chart_error.h"

namespace tabvell::drawingml {


// Colours as read are RGB or theme colours (a core Color of those two kinds).
using ParsedColor = core::Color;

struct ParsedTransform {
  std::int64_t x = 0, y = 0, cx = 0, cy = 0;
  std::int32_t rotation = 0;
  bool flip_h = false, flip_v = false;
};

struct ParsedRunFont {
  std::optional<double> size;  // points
  std::optional<std::string> typeface;
  std::optional<std::int32_t> baseline;  // thousandths of a percent
  std::optional<ParsedColor> color;
  std::optional<bool> bold, italic, strike;
  std::optional<core::UnderlineStyle> underline;  // Single or Double

  bool empty() const {
    return !size && !typeface && !baseline && !color && !bold && !italic && !strike && !underline;
  }
};

struct ParsedTextRun {
  std::optional<ParsedRunFont> font;
  std::string text;
};

struct ParsedText {
  std::vector<ParsedTextRun> runs;
  std::optional<core::ParagraphAlignment> horizontal;
  std::optional<core::VerticalAlignment> vertical;
  std::optional<std::string> warp;  // prstTxWarp, WordArt's
};

struct ParsedLine {
  std::optional<std::int64_t> width;
  std::optional<std::string> dash;
  std::optional<ParsedColor> color;
  bool no_fill = false;
};

struct ParsedShape {
  ParsedLine line;
  std::string name;
  std::string geometry = "rect";
  std::optional<std::string> descr, title;
  std::optional<ParsedText> text;
  std::optional<std::string> preserved_properties_xml;
  std::optional<std::string> preserved_text_body_xml;
  ParsedTransform transform;
  std::optional<ParsedColor> fill;
  bool hidden = false;
  bool text_box = false;  // cNvSpPr txBox
  std::vector<core::GeometryPath> custom_paths;  // custGeom, when its paths have a model form
};

// A shape or graphic frame standing for a form control of the sheet's VML
// drawing.
struct ParsedControlShape {
  std::string spid;
  std::optional<std::string> name, descr, title;
  std::optional<std::string> macro;
  std::optional<ParsedText> text;
  std::optional<std::uint32_t> spid_number;
  ParsedTransform transform;
};

struct ParsedChartFrame {
  std::string chart_rel_id;
  std::optional<std::string> fallback_xml;
  std::optional<std::string> name, descr, title;
  bool is_chart_ex = false;
  bool hidden = false;
};

struct ParsedPicture {
  std::string name;
  std::optional<std::string> descr, title;
  std::optional<std::string> embed_rel_id;
  std::optional<std::string> svg_embed_rel_id;
  std::optional<std::int32_t> rotation;
  std::int64_t x = 0, y = 0, cx = 0, cy = 0;
  bool hidden = false, flip_h = false, flip_v = false;
};

struct ParsedGroup;
using ParsedGroupChild = std::variant<ParsedShape, ParsedPicture, core::Box<ParsedGroup>, ParsedControlShape>;

struct ParsedGroup {
  std::string name;
  std::vector<ParsedGroupChild> children;
  std::optional<std::string> descr, title;
  core::GroupTransform transform;
  bool hidden = false;
};

using ParsedObject = std::variant<ParsedShape, ParsedControlShape, ParsedChartFrame, ParsedPicture,
                                  core::Box<ParsedGroup>>;

struct ParsedAnchor {
  std::string xml;                      // the anchor element as captured
  std::optional<ParsedObject> content;  // none: not modelled, kept as raw XML
  core::DrawingAnchor anchor;
  bool locks_with_sheet = true;
  bool prints_with_sheet = true;
};

// Reads a whole drawing part. Fails only on malformed markup outside what a
// single anchor can absorb; a faulty anchor is kept unmodelled.
ChartResult<std::vector<ParsedAnchor>> read_drawing_part(std::string_view bytes);

// The parts of the reader that the tests and the loaders reach directly.
std::optional<std::uint8_t> scheme_color_index(std::string_view name);
std::optional<ParsedColor> read_solid_fill_color(std::string_view solid_fill_xml);
ChartResult<std::variant<ParsedShape, ParsedControlShape>> read_shape(std::string_view sp_xml);

// The model's shape for a parsed one, with the preserved XML attached (and
// so the snapshots taken).
core::Shape shape_from_parsed(const ParsedShape& parsed);
// A parsed text body as the model's text.
core::DrawingText drawing_text_from_parsed(const ParsedText& text);

}  // namespace tabvell::drawingml
