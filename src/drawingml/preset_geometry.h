// The DrawingML preset shape geometries: the names a shape's prstGeom may
// carry. Other programs refuse a drawing whose preset is not one of them.
#pragma once

#include <string_view>

namespace tabvell::drawingml {

// Exact, case-sensitive.
bool is_preset_geometry(std::string_view name);

}  // namespace tabvell::drawingml
