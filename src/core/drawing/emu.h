// EMU geometry (12,700 per point, 9,525 per pixel): the conversions of row
// heights and column widths, SheetMetrics (how drawing code asks a sheet for
// its geometry), the rectangle of an anchor, the mapping of a group child onto
// its group's frame, and the conversion of any anchor into two cell markers.
#pragma once

#include <cstdint>

#include "core/drawing/drawing_anchor.h"

namespace tabvell::core {

// Positions summed over many rows or columns: the start of the last row at
// the greatest row height cannot overflow.
__extension__ typedef __int128 Emu128;

inline constexpr std::int64_t kEmuPerPoint = 12700;
inline constexpr std::int64_t kEmuPerPixel = 9525;

// Points times 12,700, halves away from zero, saturating; 0 for zero,
// negative, infinite and not-a-number input.
std::int64_t points_to_emu(double points);
// Whole pixels (floor(7w + 5) from one character up, floor(12w + 0.5) below)
// times 9,525, saturating; 0 for the same inputs.
std::int64_t column_width_to_emu(double width);

// A sheet's geometry in EMU. Every index of the field widths is answerable,
// past the sheet's last row and column too; starts never decrease and index
// i + 1 starts where index i ends.
class SheetMetrics {
 public:
  virtual ~SheetMetrics() = default;
  virtual std::int64_t column_width_emu(std::uint16_t col) const = 0;
  virtual std::int64_t row_height_emu(std::uint32_t row) const = 0;
  virtual Emu128 column_start_emu(std::uint16_t col) const = 0;
  virtual Emu128 row_start_emu(std::uint32_t row) const = 0;
};

// Left, top, right, bottom.
struct EmuRect {
  Emu128 left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const EmuRect&, const EmuRect&) = default;
};

// The rectangle an anchor covers; negative extents count as 0.
EmuRect anchor_rect_emu(const DrawingAnchor& anchor, const SheetMetrics& metrics);

struct GroupTransform;
struct ChildTransform;
// A child's rectangle on the sheet: its transform's box in the group's child
// space scaled onto the group's rectangle, then turned by the group's
// rotation and flips about the group's centre. The child's own rotation and
// flips are not applied.
EmuRect map_rect_through_transform(const EmuRect& group_rect, const GroupTransform& group,
                                   const ChildTransform& child);

// The cell marker under a position: the column (of 0..65535) and row (of
// 0..4294967295) whose span holds it, the offset kept below the cell's size;
// a position on a boundary lands on the later cell, and one at the shared
// start of hidden cells on the first of them.
AnchorMarker locate_cell_at_emu(Emu128 x, Emu128 y, const SheetMetrics& metrics);

// The anchor as two cell markers: a two-cell anchor unchanged; a one-cell
// anchor keeps its from marker and gets edit-as OneCell; an absolute anchor
// gets edit-as Absolute.
TwoCellAnchor to_two_cell_with_metrics(const DrawingAnchor& anchor, const SheetMetrics& metrics);

// A 128-bit position narrowed to the exact range of a double, ±(2^53 − 1).
std::int64_t clamp_emu_to_double_range(Emu128 v);
// A 128-bit value narrowed to 64 bits, saturating.
std::int64_t saturate_emu(Emu128 v);

}  // namespace tabvell::core
