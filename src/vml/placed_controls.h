// A sheet's form controls as every control writer sees them: one flat list
// in drawing-tree order (top-level drawings in order, a group's children
// depth first), each with the anchor it is written with, plus the facts the
// writers share: which option button heads its radio group, the name of a
// control without one, and how a macro is referred to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/drawing/drawing.h"

namespace tabvell::core {
class Worksheet;
}

namespace tabvell::vml {

struct PlacedControl {
  // A top-level drawing's own anchor as stored; inside a group, an absolute
  // anchor of the control's rectangle on the sheet.
  core::DrawingAnchor anchor;
  const core::FormControl* control = nullptr;
  const core::Drawing* drawing = nullptr;
};

std::vector<PlacedControl> collect_placed_drawings(const core::Worksheet& sheet);
// One flag per placed control: true for the first option button of each
// radio group (groups are worked out afresh, whatever the file said).
std::vector<bool> radio_group_heads(const core::Worksheet& sheet);
// "Check Box 3": the kind's label (an unknown control's type), a space, n.
std::string control_default_name(const core::FormControl& control, std::uint64_t n);
// The name as written, "[0]!" in front unless it starts with "[".
std::string macro_ref_with_prefix(std::string_view macro_name);
// A macro reference without one leading "[0]!".
std::string strip_macro_prefix(std::string_view reference);

}  // namespace tabvell::vml
