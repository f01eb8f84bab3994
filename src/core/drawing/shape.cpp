/*
 * Keeps a shape's modelled values comparable with those it was read with. The attach functions
 * store source XML and copy the current values, so they must run after the reader has set those
 * values; the unchanged functions compare later, and a value changed and then set back counts as
 * unchanged.
 */
#include "core/drawing/shape.h"

namespace tabvell::core {

Shape default_shape() { return Shape{}; }

std::size_t geometry_command_points(GeometryPath::Command command) {
  switch (command) {
    case GeometryPath::Command::MoveTo:
    case GeometryPath::Command::LineTo: return 1;
    case GeometryPath::Command::CubicBezierTo: return 3;
    case GeometryPath::Command::Close: return 0;
  }
  return 0;
}

void attach_preserved_shape_properties(Shape& shape, std::optional<std::string> xml) {
  shape.preserved_properties_xml = std::move(xml);
  shape.line_as_read = shape.line;
  shape.geometry_as_read = shape.geometry;
  shape.fill_as_read = shape.fill;
}

void attach_preserved_text_body(Shape& shape, std::optional<std::string> xml) {
  shape.preserved_text_body_xml = std::move(xml);
  shape.text_as_read = shape.text;
  shape.text_warp_as_read = shape.text_warp;
}

bool shape_geometry_unchanged(const Shape& shape) {
  return !shape.geometry_as_read || *shape.geometry_as_read == shape.geometry;
}

bool shape_fill_unchanged(const Shape& shape) { return !shape.fill_as_read || *shape.fill_as_read == shape.fill; }

bool shape_line_unchanged(const Shape& shape) { return !shape.line_as_read || *shape.line_as_read == shape.line; }

bool shape_text_unchanged(const Shape& shape) {
  // One attach call takes both snapshots, so a present text snapshot means the warp's was taken
  // too.
  return !shape.text_as_read || (*shape.text_as_read == shape.text && shape.text_warp_as_read == shape.text_warp);
}

}  // namespace tabvell::core
