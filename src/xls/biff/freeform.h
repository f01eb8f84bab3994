// The outline of an OfficeArt freeform (a shape of type 0 drawn from its
// own vertices: polygons, scribbles, curves) both ways: its geometry
// properties (the rectangle its vertices are given in, the path kind, the
// vertex list and the segment list) as the paths of the drawing model, and
// the paths as those properties.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/drawing/shape.h"
#include "xls/biff/biff_bytes.h"
#include "xls/biff/officeart.h"

namespace tabvell::xls {

// The geometry properties of a shape as read; absent ones take OfficeArt's
// defaults (a box of 21,600 by 21,600, closed lines).
struct OfficeArtGeometry {
  std::int32_t left = 0, top = 0, right = 21600, bottom = 21600;
  std::uint32_t shape_path = 1;
  std::optional<Bytes> vertices;  // IMsoArray of points
  std::optional<Bytes> segments;  // IMsoArray of 16-bit path infos
};

// Takes the property if it is one of the geometry's; whether it was.
bool read_geometry_property(const OfficeArtFoptEntry& entry, OfficeArtGeometry& geometry);

// The path the vertices draw; none without vertices or when no command
// could be read from them.
std::optional<core::GeometryPath> officeart_geometry_path(const OfficeArtGeometry& geometry);

// The properties that draw the paths as one outline: the box of the first
// path, the others scaled into it; appended in property order (0x0142 to
// 0x0146).
void append_geometry_properties(const std::vector<core::GeometryPath>& paths,
                                std::vector<OfficeArtFoptEntry>& out);

}  // namespace tabvell::xls
