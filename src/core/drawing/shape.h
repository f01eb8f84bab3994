// Shape: a preset-geometry shape of a drawing (geometry, fill, outline, text,
// rotation and flips) with what was read kept beside the modelled values, so
// that a writer can copy a property it did not change from the source XML.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/color.h"
#include "core/drawing/drawing_text.h"
#include "core/drawing/raw_drawing.h"

namespace tabvell::core {

// No fill, or one solid colour.
struct ShapeFill {
  std::optional<Color> solid;

  static ShapeFill none() { return {}; }
  static ShapeFill solid_color(Color c) { return {c}; }
  bool is_solid() const { return solid.has_value(); }
  friend bool operator==(const ShapeFill&, const ShapeFill&) = default;
};

struct ShapeLine {
  std::optional<Color> color;
  std::optional<std::int64_t> width_emu;
  std::optional<std::string> dash_style;  // the DrawingML prstDash name
  bool no_fill = false;                   // drawn explicitly without an outline fill

  friend bool operator==(const ShapeLine&, const ShapeLine&) = default;
};

// One path of a shape drawn by its own outline (a freeform, a scribble, a
// polygon): its commands in a coordinate space of its own, `width` by
// `height`, stretched over the shape's frame.
struct GeometryPath {
  enum class Command : std::uint8_t { MoveTo, LineTo, CubicBezierTo, Close };
  struct Point {
    std::int64_t x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
  };
  std::int64_t width = 0, height = 0;
  std::vector<Command> commands;
  std::vector<Point> points;  // one per move and line, three per curve, none per close
  bool filled = true;         // a path may be drawn without its fill or its outline
  bool stroked = true;

  friend bool operator==(const GeometryPath&, const GeometryPath&) = default;
};

// How many points a path command takes.
std::size_t geometry_command_points(GeometryPath::Command command);

struct Shape {
  std::string geometry = "rect";  // the DrawingML preset name, as read
  ShapeFill fill;
  ShapeLine line;
  std::optional<DrawingText> text;
  std::int32_t rotation = 0;  // 60,000ths of a degree
  bool flip_h = false;
  bool flip_v = false;
  // A text box: a frame made to hold text, which programs offer for
  // editing as such (a rectangle otherwise).
  bool text_box = false;
  // The kind of drawing object a binary workbook gave the shape, as read:
  // 1 line, 2 rectangle, 3 oval, 4 arc, 6 text box, 9 polygon, 30 a shape
  // drawn from its properties alone. Older programs tell the kinds apart
  // by it.
  std::optional<std::uint16_t> legacy_object_type;
  // The OfficeArt shape type a binary workbook gave the shape, as read.
  // Older types that no preset draws exactly (a thick arrow, a callout at
  // right angles, a text shape) are read as the nearest preset; a save that
  // finds the shape still drawn by that preset writes the type it was.
  std::optional<std::uint16_t> legacy_shape_type;
  // WordArt: the text warp its text follows (the DrawingML prstTxWarp
  // preset name, such as "textArchUp"); none for ordinary text.
  std::optional<std::string> text_warp;
  // A shape drawn by its own outline: its paths (none for a preset shape).
  // `geometry` then names the preset that stands in for it where a format
  // cannot draw paths.
  std::vector<GeometryPath> custom_paths;

  // The source XML of the shape-properties children and of the text body,
  // and the modelled values at the moment each was attached.
  std::optional<std::string> preserved_properties_xml;
  std::optional<std::string> preserved_text_body_xml;
  std::optional<ShapeLine> line_as_read;
  std::optional<std::string> geometry_as_read;
  std::optional<ShapeFill> fill_as_read;
  // Outer absence: no text body was attached; inner: the shape had no text.
  std::optional<std::optional<DrawingText>> text_as_read;
  // The text warp at that moment (a kept text body holds its warp).
  std::optional<std::string> text_warp_as_read;
  // The relationships of the drawing part that the kept XML refers to (a
  // picture fill, a hyperlink), with the parts behind them, so that a save
  // keeps what they point at.
  std::vector<RawDrawingRelationship> preserved_relationships;

  friend bool operator==(const Shape&, const Shape&) = default;
};

// Geometry "rect", no fill, an unset line, no text, no rotation or flips,
// nothing preserved.
Shape default_shape();

// Stores the shape-properties XML (replacing any earlier) and snapshots the
// line, geometry and fill.
void attach_preserved_shape_properties(Shape& shape, std::optional<std::string> xml);
// Stores the text-body XML and snapshots the text (present or absent) and
// its warp.
void attach_preserved_text_body(Shape& shape, std::optional<std::string> xml);

// Whether each modelled property still equals its snapshot (true when no
// snapshot was taken).
bool shape_geometry_unchanged(const Shape& shape);
bool shape_fill_unchanged(const Shape& shape);
bool shape_line_unchanged(const Shape& shape);
// The text counts as changed also when its warp was.
bool shape_text_unchanged(const Shape& shape);

}  // namespace tabvell::core
