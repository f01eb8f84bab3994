// A workbook's styles as the styles part of either package format lists
// them: the cell formats, cell-style formats, named cell styles and
// differential formats, each turned into a ready-made core style. A cell's
// style index selects from `cell_xf_styles`; a conditional format's
// differential-format index from `dxf_styles`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bridge/kept_styles.h"
#include "core/style.h"

namespace tabvell::ooxml {

// One `cellStyle` of cellStyles: a named style and its cell-style format.
using bridge::NamedCellStyle;

struct Stylesheet {
  // One style per `xf` of cellXfs, resolved over its parent; the single
  // default style when the part has none.
  std::vector<core::Style> cell_xf_styles{core::Style{}};
  // One style per `xf` of cellStyleXfs.
  std::vector<core::Style> cell_style_xf_styles;
  std::vector<NamedCellStyle> named_cell_styles;
  // The `xfId` of each cellXfs `xf`; the single 0 when the part has none.
  std::vector<std::uint32_t> cell_xf_parent_ids{0};
  // One style per `dxf` of the part's `dxfs`, in document order.
  std::vector<core::Style> dxf_styles;
  // The markup of each of those `dxf` elements as read, standing on its
  // own, so that a save writes a differential format back as it was.
  std::vector<std::string> dxf_markup;
  // The custom palette (`colors`), the table styles and the extension list
  // as read; none when the part has no such element.
  std::optional<std::string> colors_markup;
  std::optional<std::string> table_styles_markup;
  std::optional<std::string> extension_markup;
  // The font of the Normal style (see normal_style_font); none when the
  // part lists no font.
  std::optional<core::FontStyle> normal_font;
};

// The font of the Normal style, which cells without a format of their own
// show in the programs that keep a workbook's Normal font apart from its
// cell formats (BIFF's FONT 0): the font of the built-in Normal style's
// cell-style format, else of the first cell-style format, else the first
// of `fonts` (the part's font list); none when there is none of these.
std::optional<core::FontStyle> normal_style_font(const Stylesheet& sheet, std::span<const core::FontStyle> fonts);

}  // namespace tabvell::ooxml
