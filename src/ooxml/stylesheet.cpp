#include "ooxml/stylesheet.h"

namespace tabvell::ooxml {

std::optional<core::FontStyle> normal_style_font(const Stylesheet& sheet, std::span<const core::FontStyle> fonts) {
  const std::vector<core::Style>& formats = sheet.cell_style_xf_styles;
  for (const NamedCellStyle& style : sheet.named_cell_styles) {
    if (style.builtin_id == 0u && style.xf_id < formats.size()) return formats[style.xf_id].font;
  }
  if (!formats.empty()) return formats.front().font;
  if (!fonts.empty()) return fonts.front();
  return std::nullopt;
}

}  // namespace tabvell::ooxml
