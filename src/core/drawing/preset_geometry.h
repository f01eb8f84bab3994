// The preset shape geometries: the names a shape's geometry may carry (the
// DrawingML preset names, which the drawings of every format use). Other
// programs refuse a drawing whose preset is not one of them.
#pragma once

#include <string_view>

namespace tabvell::core {

// Exact, case-sensitive.
bool is_preset_geometry(std::string_view name);

}  // namespace tabvell::core
