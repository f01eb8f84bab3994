/*
 * Turns the signed 64-bit markers of a reader into two-cell anchors. Both builders clamp columns
 * and rows to the anchor's narrower fields and share one edit-as rule; they differ in the unit of
 * the offsets, copied for controls and scaled from pixels for VML.
 */
#include "core/drawing/drawing_anchor.h"

#include <limits>

namespace tabvell::core {
namespace {

// Clamping before the cast keeps an out-of-range column from wrapping: 65536 becomes 65535, not 0.
std::uint16_t clamp_col(std::int64_t v) {
  if (v < 0) return 0;
  return v > 65535 ? std::uint16_t{65535} : static_cast<std::uint16_t>(v);
}

std::uint32_t clamp_row(std::int64_t v) {
  if (v < 0) return 0;
  return v > 4294967295LL ? std::uint32_t{4294967295u} : static_cast<std::uint32_t>(v);
}

std::int64_t pixels_to_emu(std::int64_t pixels) {
  constexpr std::int64_t kEmuPerPixel = 9525;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // Testing against the quotient first avoids signed overflow in the product, which would be
  // undefined behaviour. In range, 15 pixels give 142875 EMU.
  if (pixels > kMax / kEmuPerPixel) return kMax;
  if (pixels < kMin / kEmuPerPixel) return kMin;
  return pixels * kEmuPerPixel;
}

std::optional<EditAs> edit_as_of(bool move_with_cells, bool size_with_cells) {
  // Not moving decides alone: size_with_cells is ignored then.
  if (!move_with_cells) return EditAs::Absolute;
  if (!size_with_cells) return EditAs::OneCell;
  return std::nullopt;
}

}  // namespace

TwoCellAnchor control_anchor_from_markers(const RawMarker& from, const RawMarker& to, bool move_with_cells,
                                          bool size_with_cells) {
  TwoCellAnchor a;
  a.from = {clamp_col(from.col), from.col_offset, clamp_row(from.row), from.row_offset};
  a.to = {clamp_col(to.col), to.col_offset, clamp_row(to.row), to.row_offset};
  a.edit_as = edit_as_of(move_with_cells, size_with_cells);
  return a;
}

TwoCellAnchor anchor_from_vml_anchor(const RawMarker& from, const RawMarker& to, std::optional<MoveSizeFlags> flags) {
  TwoCellAnchor a;
  a.from = {clamp_col(from.col), pixels_to_emu(from.col_offset), clamp_row(from.row), pixels_to_emu(from.row_offset)};
  a.to = {clamp_col(to.col), pixels_to_emu(to.col_offset), clamp_row(to.row), pixels_to_emu(to.row_offset)};
  if (flags) a.edit_as = edit_as_of(flags->move_with_cells, flags->size_with_cells);
  return a;
}

}  // namespace tabvell::core
