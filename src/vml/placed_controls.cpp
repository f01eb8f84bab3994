/*
 * Flattens a sheet's form controls into the list the writers share and supplies their names and
 * macro references. The control and drawing pointers refer to the sheet's own drawings, so the
 * sheet must outlive the list unchanged. radio_group_heads repeats the same collection, which
 * makes its flags line up with the list by index.
 */
#include "vml/placed_controls.h"

#include <algorithm>

#include "core/drawing/form_control_links.h"
#include "core/drawing/worksheet_metrics.h"
#include "core/worksheet.h"

namespace tabvell::vml {

std::vector<PlacedControl> collect_placed_drawings(const core::Worksheet& sheet) {
  std::vector<PlacedControl> out;
  if (sheet.drawings().form_control_count() == 0) return out;
  for (const core::PlacedDrawing& e : sheet.drawings().collect_form_controls(core::WorksheetMetrics(sheet))) {
    PlacedControl placed;
    placed.control = e.drawing->form_control();
    placed.drawing = e.drawing;
    if (e.top_level && e.top_level->anchor()) {
      placed.anchor = *e.top_level->anchor();
    } else {
      // Negative coordinates are raised to 0 without shortening the size: x -5 with width 100
      // becomes 0 and 100.
      placed.anchor = core::AbsoluteAnchor{std::max<std::int64_t>(e.x, 0), std::max<std::int64_t>(e.y, 0),
                                           std::max<std::int64_t>(e.width, 0), std::max<std::int64_t>(e.height, 0)};
    }
    out.push_back(placed);
  }
  return out;
}

std::vector<bool> radio_group_heads(const core::Worksheet& sheet) {
  if (sheet.drawings().form_control_count() == 0) return {};
  const std::vector<core::PlacedDrawing> entries = sheet.drawings().collect_form_controls(core::WorksheetMetrics(sheet));
  std::vector<bool> heads(entries.size(), false);
  // Each group holds indexes into entries, and its first one is the head.
  for (const std::vector<std::size_t>& group : core::assign_option_button_groups(entries)) heads[group.front()] = true;
  return heads;
}

std::string control_default_name(const core::FormControl& control, std::uint64_t n) {
  static constexpr std::string_view kLabels[] = {"Button",    "Check Box", "Option Button", "Label",      "Group Box",
                                                 "List Box",  "Drop Down", "Scroll Bar",    "Spinner"};
  std::string label;
  // Handled first because kLabels, indexed by the variant's position, has no label for it.
  if (const auto* unknown = std::get_if<core::UnknownControl>(&control.kind)) {
    label = unknown->object_type;
  } else {
    label = kLabels[control.kind.index()];
  }
  return label + " " + std::to_string(n);
}

// Macro1 becomes [0]!Macro1, while [1]!Macro1 stays as it is.
std::string macro_ref_with_prefix(std::string_view macro_name) {
  if (!macro_name.empty() && macro_name.front() == '[') return std::string(macro_name);
  return "[0]!" + std::string(macro_name);
}

// Removes only the [0]! form; a reference such as [1]!Macro1 keeps its prefix.
std::string strip_macro_prefix(std::string_view reference) {
  if (reference.starts_with("[0]!")) reference.remove_prefix(4);
  return std::string(reference);
}

}  // namespace tabvell::vml
