// Where a top-level drawing (picture, chart, shape, note, form control) sits
// on its sheet: between two cell corners, from one corner with a size, or at
// an absolute position. An anchor keeps the variant it was read or built
// with. Lengths are EMU (12,700 per point, 9,525 per pixel).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "core/enum_names.h"

namespace tabvell::core {

// How a two-cell drawing follows its cells: moves and sizes with them, moves
// only, or neither.
enum class EditAs : std::uint8_t { TwoCell = 0, OneCell = 1, Absolute = 2 };
template <>
inline constexpr std::string_view kEnumNames<EditAs>[] = {"two_cell", "one_cell", "absolute"};

// A cell corner. Column and row may point past the sheet's last column and
// row (only the field widths bound them); offsets may be negative.
struct AnchorMarker {
  std::uint16_t col = 0;
  std::int64_t col_offset = 0;  // EMU from the column's left edge
  std::uint32_t row = 0;
  std::int64_t row_offset = 0;  // EMU from the row's top edge

  friend bool operator==(const AnchorMarker&, const AnchorMarker&) = default;
};

struct TwoCellAnchor {
  // None when the file recorded no behaviour.
  std::optional<EditAs> edit_as;
  AnchorMarker from;
  AnchorMarker to;

  friend bool operator==(const TwoCellAnchor&, const TwoCellAnchor&) = default;
};

struct OneCellAnchor {
  AnchorMarker from;
  std::int64_t width = 0;
  std::int64_t height = 0;

  friend bool operator==(const OneCellAnchor&, const OneCellAnchor&) = default;
};

struct AbsoluteAnchor {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;

  friend bool operator==(const AbsoluteAnchor&, const AbsoluteAnchor&) = default;
};

using DrawingAnchor = std::variant<TwoCellAnchor, OneCellAnchor, AbsoluteAnchor>;

// A marker as a reader parsed it: four signed 64-bit numbers.
struct RawMarker {
  std::int64_t col = 0;
  std::int64_t col_offset = 0;
  std::int64_t row = 0;
  std::int64_t row_offset = 0;
};

// The two-cell anchor of a worksheet control's markers: columns clamped to
// 0..65535 and rows to 0..4294967295, offsets copied; edit-as Absolute when
// the control does not move with cells, OneCell when it moves but does not
// size with them, none when it does both.
TwoCellAnchor control_anchor_from_markers(const RawMarker& from, const RawMarker& to, bool move_with_cells,
                                          bool size_with_cells);

// The two-cell anchor of a VML x:Anchor: columns and rows clamped as above,
// offsets in pixels turned into EMU (saturating). Without flags (a note) no
// edit-as; with them, the rule of control_anchor_from_markers.
struct MoveSizeFlags {
  bool move_with_cells = true;
  bool size_with_cells = true;
};
TwoCellAnchor anchor_from_vml_anchor(const RawMarker& from_pixels, const RawMarker& to_pixels,
                                     std::optional<MoveSizeFlags> flags);

}  // namespace tabvell::core
