// The legacy VML drawing part of a sheet, written: the box of every note and
// the shape of every form control, with shape ids from the sheet's own
// blocks of 1,024 ids (notes first, in cell order, then the controls in
// drawing order), so that no two sheets of a workbook share an id however
// many shapes each has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/color.h"
#include "core/workbook.h"
#include "core/drawing/drawing_anchor.h"
#include "core/drawing/emu.h"

namespace tabvell::core {
class Worksheet;
struct Drawing;
}

namespace tabvell::vml {

// The id blocks of one sheet: blocks first .. first + count - 1, each holding
// the shape ids block × 1024 .. block × 1024 + 1023. A sheet's shapes take
// the ids from first × 1024 + 1 on.
struct VmlIdBlocks {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  std::uint64_t first_shape_id() const { return std::uint64_t{first} * 1024 + 1; }
  // The id of the sheet's i-th form control (0-based) after its notes.
  std::uint64_t control_shape_id(std::size_t comment_count, std::size_t i) const {
    return first_shape_id() + comment_count + i;
  }
};

// Blocks for each sheet, given how many VML shapes each has (0 for none):
// the sheet at index i starts at block i + 1 unless an earlier sheet took
// that block, and takes as many blocks as its shapes need.
std::vector<VmlIdBlocks> plan_vml_id_blocks(std::span<const std::size_t> shapes_per_sheet);

// The number of VML shapes the sheet writes: its notes and its controls.
std::size_t vml_shape_count(const core::Worksheet& sheet);

// The part's text; none when the sheet has neither notes nor controls nor
// `kept` markup (shapes kept as read, written after the model's). Control
// captions resolve theme colours through `theme` (the workbook's, else the
// default theme's).
std::optional<std::string> write_vml_drawing(const core::Worksheet& sheet, const VmlIdBlocks& ids,
                                             const core::ThemePalette& theme = core::default_theme_palette(),
                                             std::string_view kept = {});
// The same handed to `sink` in blocks as it is made, so that a sheet's
// million notes are never held as one text; false (nothing written) where
// the text would be none.
bool write_vml_drawing_to(const core::Worksheet& sheet, const VmlIdBlocks& ids, const core::ThemePalette& theme,
                          std::string_view kept, const std::function<void(std::string_view)>& sink);

// Where a shape sits, in the part's own terms: the style's margins and size
// in points and the eight x:Anchor numbers (cells and pixel offsets).
struct VmlBox {
  std::string left, top, width, height;
  std::string anchor;  // "1, 15, 0, 10, 3, 15, 4, 4"
};
VmlBox vml_box(const core::DrawingAnchor& anchor, const core::SheetMetrics& metrics);

// Pixels as points: pixels × 0.75 with at most two decimals, trailing zeros
// and a trailing point dropped.
std::string format_vml_points(std::int64_t pixels);

}  // namespace tabvell::vml
