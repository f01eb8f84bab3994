/*
 * Checks a drawing from the outside in and reports the first rule it breaks. validate_drawing
 * looks at the anchor and then hands the payload to validate_drawing_payload, which picks the
 * check by payload kind. For a group that function and validate_child_drawing call each other,
 * passing a level that grows by one per nested group and so bounds the recursion. The drawing is
 * only read, never changed.
 */
#include "core/drawing/drawing_validation.h"

#include "base/overloaded.h"
#include "base/unicode.h"
#include "core/address.h"

namespace tabvell::core {
namespace {

Unexpected<CoreError> fail(const char* text) { return Err(CoreError::Other(text)); }

// The limits are inclusive: a marker on kMaxRow or kMaxColumn itself passes. Offsets within the
// cell are not examined here.
Result<void, CoreError> check_marker(const AnchorMarker& m) {
  if (m.row > kMaxRow) return Err(CoreError::RowOutOfBounds(m.row, kMaxRow));
  if (m.col > kMaxColumn) return Err(CoreError::ColumnOutOfBounds(m.col, kMaxColumn));
  return {};
}

}  // namespace

CoreError drawing_depth_error() {
  return CoreError::Other("drawing groups cannot nest deeper than " + std::to_string(kMaxDrawingDepth) + " levels");
}

Result<void, CoreError> validate_anchor(const DrawingAnchor& anchor) {
  if (const auto* two = std::get_if<TwoCellAnchor>(&anchor)) {
    TABVELL_TRY_VOID(check_marker(two->from));
    TABVELL_TRY_VOID(check_marker(two->to));
    const AnchorMarker& f = two->from;
    const AnchorMarker& t = two->to;
    // Offsets count only when both markers name the same column or row, so no cell sizes are
    // needed. From column 2 offset 500 to column 2 offset 400 is reversed, while column 3 offset 0
    // is a valid end. Equal endpoints pass, giving an anchor of no size.
    if (t.col < f.col || (t.col == f.col && t.col_offset < f.col_offset) || t.row < f.row ||
        (t.row == f.row && t.row_offset < f.row_offset)) {
      return fail("drawing anchor endpoints are reversed");
    }
    return {};
  }
  if (const auto* one = std::get_if<OneCellAnchor>(&anchor)) {
    TABVELL_TRY_VOID(check_marker(one->from));
    if (one->width < 0 || one->height < 0) return fail("drawing anchor dimensions cannot be negative");
    return {};
  }
  const auto& abs = std::get<AbsoluteAnchor>(anchor);
  if (abs.x < 0 || abs.y < 0 || abs.width < 0 || abs.height < 0) {
    return fail("absolute drawing anchor values cannot be negative");
  }
  return {};
}

Result<void, CoreError> validate_drawing_payload(const DrawingPayload& payload, std::size_t level) {
  using Checked = Result<void, CoreError>;
  return std::visit(
      Overloaded{
          [](const Box<FormControl>& control) -> Checked { return validate_form_control(*control); },
          [](const Box<Shape>& shape) -> Checked {
            // The name is trimmed first, so one made of white space alone is refused as well.
            if (trim_white_space(shape->geometry).empty()) return fail("shape preset name cannot be empty");
            if (shape->line.width_emu && *shape->line.width_emu < 0) return fail("shape line width cannot be negative");
            return {};
          },
          [](const DrawingComment& comment) -> Checked {
            if (comment.row > kMaxRow) return Err(CoreError::RowOutOfBounds(comment.row, kMaxRow));
            if (comment.col > kMaxColumn) return Err(CoreError::ColumnOutOfBounds(comment.col, kMaxColumn));
            return {};
          },
          [level](const Box<DrawingGroup>& group) -> Checked {
            // Tested before the children are visited, which is what stops the recursion. Only
            // groups test the level: a group at exactly kMaxDrawingDepth passes, and so may a
            // plain shape inside it, one level further down.
            if (level > kMaxDrawingDepth) return Err(drawing_depth_error());
            for (const Drawing& child : group->children) TABVELL_TRY_VOID(validate_child_drawing(child, level + 1));
            return {};
          },
          // The other kinds hold nothing that the model bounds.
          [](const Box<EmbeddedImage>&) -> Checked { return {}; },
          [](const ChartBox&) -> Checked { return {}; },
          [](const ChartExBox&) -> Checked { return {}; },
          [](const RawDrawing&) -> Checked { return {}; },
      },
      payload);
}

// A child is placed by its transform, so that is checked in place of an anchor. A child without a
// transform skips the extent check, and zero extents are accepted.
Result<void, CoreError> validate_child_drawing(const Drawing& child, std::size_t level) {
  if (const ChildTransform* t = child.child_transform(); t && (t->cx_emu < 0 || t->cy_emu < 0)) {
    return fail("group child extents cannot be negative");
  }
  // The accepted kinds are listed without a default, so a compiler that warns about unhandled
  // enumerators points here when a kind is added.
  switch (child.kind()) {
    case DrawingKind::Raw: return fail("raw drawings cannot be group children");
    case DrawingKind::Comment: return fail("comments cannot be group children");
    case DrawingKind::Image:
    case DrawingKind::Chart:
    case DrawingKind::ChartEx:
    case DrawingKind::FormControl:
    case DrawingKind::Shape:
    case DrawingKind::Group: break;
  }
  return validate_drawing_payload(child.payload, level);
}

Result<void, CoreError> validate_drawing(const Drawing& drawing) {
  // A drawing without an anchor goes straight to its payload, which starts at the default level of
  // 1.
  if (const DrawingAnchor* anchor = drawing.anchor()) TABVELL_TRY_VOID(validate_anchor(*anchor));
  return validate_drawing_payload(drawing.payload);
}

}  // namespace tabvell::core
