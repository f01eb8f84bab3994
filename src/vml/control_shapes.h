// The VML shape of one form control (shape type _x0000_t201): its position,
// the fill and lock lines of its kind, the caption text box and the
// x:ClientData with the control's settings, followed by the client-data
// fragments kept from reading that the writer does not produce itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/color.h"
#include "core/drawing/drawing.h"
#include "core/drawing/emu.h"
#include "vml/placed_controls.h"

namespace tabvell::vml {

struct ControlShapeContext {
  std::uint64_t shape_id = 0;
  std::uint64_t z = 0;
  bool is_group_head = false;
  const core::SheetMetrics* metrics = nullptr;
  const core::ThemePalette* theme = nullptr;
};

void write_control_shape(std::string& out, const PlacedControl& placed, const ControlShapeContext& context);

// "&", "<" and ">" escaped; quotation marks kept.
std::string escape_vml_text(std::string_view text);
// The caption split into paragraphs at line feeds (a carriage return before
// one dropped), each a list of (text, font) pieces.
std::vector<std::vector<std::pair<std::string, const core::RunFont*>>> caption_paragraphs(
    const core::DrawingText& caption);
// The local name of a fragment's element; none when it has none.
std::optional<std::string> raw_fragment_element_name(std::string_view fragment);

}  // namespace tabvell::vml
