// SheetDrawings: the drawings of one worksheet, a tree whose top-level list
// order is the z-order, with the edits (each checked, each leaving the tree
// as it was when it fails), the walkers the writers and the form-control
// code use, and the note look-ups.
//
// The workbook-wide passes at the end are where calculation reaches form
// controls: the two passes around a calculation (what a save shows of them
// is core/drawing/form_control_links.h's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/address.h"
#include "core/drawing/drawing.h"
#include "core/drawing/emu.h"
#include "core/error.h"

namespace tabvell::core {

class Workbook;
class Worksheet;
struct PositionedValue;

// A drawing of the tree with its path.
struct DrawingEntry {
  DrawingPath path;
  const Drawing* drawing = nullptr;
};

// A drawing of one payload kind with its rectangle on the sheet (EMU, each
// value within ±(2^53 − 1)) and, at the top level, the drawing itself as the
// holder of its own anchor.
struct PlacedDrawing {
  DrawingPath path;
  const Drawing* drawing = nullptr;
  std::int64_t x = 0, y = 0, width = 0, height = 0;
  const Drawing* top_level = nullptr;
};

class SheetDrawings {
 public:
  const std::vector<Drawing>& items() const { return items_; }
  bool empty() const noexcept { return items_.empty(); }
  std::size_t size() const noexcept { return items_.size(); }
  const Drawing& operator[](std::size_t i) const { return items_[i]; }
  Drawing& operator[](std::size_t i) { return items_[i]; }

  // Appends a drawing as a reader built it, without the edits' checks.
  void append(Drawing drawing) { items_.push_back(std::move(drawing)); }
  // The same for a list: taken whole when the sheet has none yet, so that a
  // million notes are never held twice.
  void append_all(std::vector<Drawing> drawings) {
    if (items_.empty()) {
      items_ = std::move(drawings);
      return;
    }
    items_.reserve(items_.size() + drawings.size());
    for (Drawing& d : drawings) items_.push_back(std::move(d));
  }
  void clear() { items_.clear(); }

  // --- checked edits -------------------------------------------------------
  // The new top-level index.
  Result<std::size_t, CoreError> add_drawing(Drawing drawing);
  // An index equal to the count appends.
  Result<void, CoreError> insert_drawing(std::size_t index, Drawing drawing);
  Result<void, CoreError> replace_drawing_at(std::size_t index, Drawing drawing);
  Result<void, CoreError> move_drawing(std::size_t from, std::size_t to);
  Result<Drawing, CoreError> remove_drawing_at(std::size_t index);
  // Replaces or removes a child inside a group: the path names the group,
  // then the child.
  Result<void, CoreError> replace_nested_drawing(const DrawingPath& path, Drawing child);
  Result<Drawing, CoreError> remove_nested_drawing(const DrawingPath& path);

  // --- walkers ---------------------------------------------------------------
  // Every drawing of the tree, depth first, a group before its children.
  std::vector<DrawingEntry> collect_drawings() const;
  // The drawings of one payload kind, in the same order, placed on the sheet.
  std::vector<PlacedDrawing> collect_placed(DrawingKind kind, const SheetMetrics& metrics) const;
  std::vector<PlacedDrawing> collect_form_controls(const SheetMetrics& m) const {
    return collect_placed(DrawingKind::FormControl, m);
  }
  // The drawings of a kind at any depth.
  std::size_t count_of_kind(DrawingKind kind) const;
  // Each drawing of a kind at any depth, in the same order, without paths
  // or rectangles (a save's pass over every chart).
  void for_each_of_kind(DrawingKind kind, const std::function<void(const Drawing&)>& visit) const;
  std::size_t form_control_count() const { return count_of_kind(DrawingKind::FormControl); }
  std::size_t chart_ex_count() const { return count_of_kind(DrawingKind::ChartEx); }
  // The rectangle (x, y, width, height) of the drawing at the path; none when
  // the path names no drawing.
  std::optional<PlacedDrawing> drawing_rect_at_path(const DrawingPath& path, const SheetMetrics& metrics) const;
  // The drawing at the path, or null.
  const Drawing* drawing_at_path(const DrawingPath& path) const;

  // --- notes -------------------------------------------------------------------
  // Notes are top-level drawings; notes inside groups are not looked at.
  std::size_t comment_count() const;
  // Replaces the text and author of the cell's note, or adds a note in the
  // default box (hidden), without the edits' checks.
  Result<void, CoreError> set_comment(std::uint64_t row, std::uint64_t col, Comment content);
  const DrawingComment* comment_at(std::uint64_t row, std::uint64_t col) const;
  Result<const DrawingComment*, CoreError> comment_at_address(std::string_view a1) const;
  bool has_comment_at(std::uint64_t row, std::uint64_t col) const { return comment_at(row, col) != nullptr; }
  Result<bool, CoreError> has_comment(std::string_view a1) const;
  // The distinct authors, byte for byte, in order of first appearance.
  std::vector<std::string> comment_authors() const;
  // Fails when the payload is a note and another note of the tree (groups
  // included), outside the excluded top-level drawing, is on its cell.
  Result<void, CoreError> check_comment_conflict(const DrawingPayload& payload,
                                                 std::optional<std::size_t> excluded = std::nullopt) const;

 private:
  std::vector<Drawing> items_;
};

// Projects control state into linked cells that hold no formula, before a
// calculation; the number of linked cells changed.
std::size_t sync_form_controls_for_calculation(Workbook& workbook);
// Drives controls from linked cells that hold formulas, after a
// calculation; the number of controls changed.
std::size_t sync_form_controls_from_linked_cells(Workbook& workbook);

}  // namespace tabvell::core
