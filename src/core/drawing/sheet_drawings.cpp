/*
 * Edits and searches the drawing tree of one sheet, held as a top-level vector whose groups nest
 * further vectors. An edit runs its checks before it touches a vector, so a failed check leaves
 * the tree as it was. Searches of the whole tree share one depth-first walk with a callback, while
 * look-ups by path step down one index per level. Rectangles start from a top-level anchor and are
 * mapped through each group's transform on the way down.
 */
#include "core/drawing/sheet_drawings.h"

#include <algorithm>
#include <unordered_set>

#include "core/address.h"
#include "core/drawing/drawing_build.h"
#include "core/drawing/drawing_validation.h"
#include "core/workbook.h"

namespace tabvell::core {
namespace {

Unexpected<CoreError> fail(std::string text) { return Err(CoreError::Other(std::move(text))); }
// A drawing index or path that names no drawing.
Unexpected<CoreError> missing(std::string text) {
  return Err(CoreError::Other(std::move(text)).with_code(ErrorCode::NotFound));
}

std::string index_error(std::size_t index, std::size_t count) {
  return "drawing index " + std::to_string(index) + " out of bounds (count: " + std::to_string(count) + ")";
}

// The subtraction can overflow only when the two edges have opposite signs, so the comparison
// gives the direction, and the largest or smallest 128-bit value stands in before the clamp.
std::int64_t rect_span(Emu128 from, Emu128 to) {
  Emu128 d;
  if (__builtin_sub_overflow(to, from, &d)) d = to > from ? ~(Emu128{1} << 127) : (Emu128{1} << 127);
  return clamp_emu_to_double_range(d);
}

// The spans are taken from the unclamped edges, so for a far-off rectangle x plus width need not
// equal the clamped right edge.
void set_rect(PlacedDrawing& p, const EmuRect& r) {
  p.x = clamp_emu_to_double_range(r.left);
  p.y = clamp_emu_to_double_range(r.top);
  p.width = rect_span(r.left, r.right);
  p.height = rect_span(r.top, r.bottom);
}

// Depth-first pre-order over the tree: visit(path, drawing, rect or null,
// top-level drawing or null). Rectangles are computed only when asked for.
// Groups nested past the depth bound are not entered.
template <class Visit>
void walk(const std::vector<Drawing>& items, const SheetMetrics* metrics, Visit&& visit) {
  // One path vector serves the whole walk and changes between visits, so a visitor that keeps a
  // path must copy it; the rectangle pointer too is good only during the call.
  struct Walker {
    const SheetMetrics* metrics;
    Visit& visit;
    DrawingPath path;
    void children(const Drawing& parent, const EmuRect* parent_rect, std::size_t level) {
      const DrawingGroup* group = parent.group();
      // The level equals the length of the group's own path, so the deepest drawings visited have
      // paths of kMaxDrawingDepth + 1 elements.
      if (!group || level > kMaxDrawingDepth) return;
      for (std::size_t j = 0; j < group->children.size(); ++j) {
        const Drawing& child = group->children[j];
        path.push_back(j);
        EmuRect rect;
        const ChildTransform* t = child.child_transform();
        // A child without a transform gets no rectangle, and since null is passed down, neither
        // does anything below it.
        if (parent_rect && t) rect = map_rect_through_transform(*parent_rect, group->transform, *t);
        const EmuRect* r = parent_rect && t ? &rect : nullptr;
        visit(path, child, r, nullptr);
        children(child, r, level + 1);
        path.pop_back();
      }
    }
  };
  Walker w{metrics, visit, {}};
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Drawing& d = items[i];
    w.path.assign(1, i);
    EmuRect rect;
    const EmuRect* r = nullptr;
    if (metrics && d.anchor()) {
      rect = anchor_rect_emu(*d.anchor(), *metrics);
      r = &rect;
    }
    visit(w.path, d, r, &d);
    w.children(d, r, 1);
  }
}

// The kind is the payload's index: every alternative has a kind and a name,
// so a switch over kinds is as complete as a visit of the payload.
static_assert(std::size(kEnumNames<DrawingKind>) == std::variant_size_v<DrawingPayload>);

}  // namespace

std::string drawing_path_text(const DrawingPath& path) {
  std::string out = "[";
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(path[i]);
  }
  out += ']';
  return out;
}

// --- checked edits --------------------------------------------------------------

Result<std::size_t, CoreError> SheetDrawings::add_drawing(Drawing drawing) {
  TABVELL_TRY_VOID(validate_drawing(drawing));
  TABVELL_TRY_VOID(check_comment_conflict(drawing.payload));
  items_.push_back(std::move(drawing));
  return items_.size() - 1;
}

Result<void, CoreError> SheetDrawings::insert_drawing(std::size_t index, Drawing drawing) {
  if (index > items_.size()) return missing(index_error(index, items_.size()));
  TABVELL_TRY_VOID(validate_drawing(drawing));
  TABVELL_TRY_VOID(check_comment_conflict(drawing.payload));
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(drawing));
  return {};
}

Result<void, CoreError> SheetDrawings::replace_drawing_at(std::size_t index, Drawing drawing) {
  if (index >= items_.size()) return missing(index_error(index, items_.size()));
  TABVELL_TRY_VOID(validate_drawing(drawing));
  // The drawing being replaced is left out of the search, so a note may be replaced by another on
  // the same cell.
  TABVELL_TRY_VOID(check_comment_conflict(drawing.payload, index));
  items_[index] = std::move(drawing);
  return {};
}

Result<void, CoreError> SheetDrawings::move_drawing(std::size_t from, std::size_t to) {
  const std::size_t count = items_.size();
  if (from >= count || to >= count) {
    return missing("drawing index out of bounds: move " + std::to_string(from) + " -> " + std::to_string(to) +
                " (count: " + std::to_string(count) + ")");
  }
  // The target is the index the drawing has afterwards: moving 0 to 2 in A B C D erases A to leave
  // B C D, then inserts at 2 to give B C A D. The erased list is one shorter, so a target of count
  // - 1 inserts at its end.
  Drawing moving = std::move(items_[from]);
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(from));
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(to), std::move(moving));
  return {};
}

Result<Drawing, CoreError> SheetDrawings::remove_drawing_at(std::size_t index) {
  if (index >= items_.size()) return missing(index_error(index, items_.size()));
  Drawing removed = std::move(items_[index]);
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  return removed;
}

namespace {

// The children of the group that holds the path's last element.
Result<std::vector<Drawing>*, CoreError> parent_children(std::vector<Drawing>& items, const DrawingPath& path) {
  if (path.empty()) return missing("drawing path cannot be empty");
  if (path.size() == 1) return missing("group child path needs at least two elements (group, then child)");
  if (path[0] >= items.size()) return missing("no drawing at path " + drawing_path_text(path));
  Drawing* d = &items[path[0]];
  // The loop stops before the last element: for path 2, 0, 3 it starts at drawing 2, steps to its
  // child 0, and that child's children are returned. The last index, 3, is not checked here, so
  // callers must compare it with the child count.
  for (std::size_t i = 1; i + 1 < path.size(); ++i) {
    DrawingGroup* g = d->group();
    if (!g || path[i] >= g->children.size()) return missing("no drawing at path " + drawing_path_text(path));
    d = &g->children[path[i]];
  }
  DrawingGroup* g = d->group();
  if (!g) return missing("drawing parent is not a group");
  return &g->children;
}

std::string child_index_error(const DrawingPath& path, std::size_t count) {
  return "drawing path " + drawing_path_text(path) + " out of bounds (child count: " + std::to_string(count) + ")";
}

}  // namespace

Result<void, CoreError> SheetDrawings::replace_nested_drawing(const DrawingPath& path, Drawing child) {
  // A path shorter than two elements is refused only by the next step, so the depth given to
  // validation is held at 2 or more. An invalid child is reported before a bad path.
  TABVELL_TRY_VOID(validate_child_drawing(child, std::max<std::size_t>(path.size(), 2)));
  TABVELL_TRY(children, parent_children(items_, path));
  // Reading path.back() relies on the look-up above having refused an empty path.
  if (path.back() >= children->size()) return missing(child_index_error(path, children->size()));
  (*children)[path.back()] = std::move(child);
  return {};
}

Result<Drawing, CoreError> SheetDrawings::remove_nested_drawing(const DrawingPath& path) {
  TABVELL_TRY(children, parent_children(items_, path));
  if (path.back() >= children->size()) return missing(child_index_error(path, children->size()));
  // Moved out before the erase destroys its slot; a group that loses its last child stays in the
  // tree, empty.
  Drawing removed = std::move((*children)[path.back()]);
  children->erase(children->begin() + static_cast<std::ptrdiff_t>(path.back()));
  return removed;
}

// --- walkers ----------------------------------------------------------------------

std::vector<DrawingEntry> SheetDrawings::collect_drawings() const {
  std::vector<DrawingEntry> out;
  walk(items_, nullptr, [&](const DrawingPath& path, const Drawing& d, const EmuRect*, const Drawing*) {
    // The path is copied, but the pointer leads into the tree, so the entries should not be used
    // after an edit.
    out.push_back(DrawingEntry{path, &d});
  });
  return out;
}

std::vector<PlacedDrawing> SheetDrawings::collect_placed(DrawingKind kind, const SheetMetrics& metrics) const {
  std::vector<PlacedDrawing> out;
  walk(items_, &metrics, [&](const DrawingPath& path, const Drawing& d, const EmuRect* rect, const Drawing* top) {
    if (d.kind() != kind) return;
    PlacedDrawing p{path, &d, 0, 0, 0, 0, top};
    // A drawing without a rectangle is still listed, with zero position and size, so there are as
    // many entries as count_of_kind gives.
    if (rect) set_rect(p, *rect);
    out.push_back(std::move(p));
  });
  return out;
}

std::size_t SheetDrawings::count_of_kind(DrawingKind kind) const {
  std::size_t n = 0;
  walk(items_, nullptr, [&](const DrawingPath&, const Drawing& d, const EmuRect*, const Drawing*) {
    n += d.kind() == kind;
  });
  return n;
}

void SheetDrawings::for_each_of_kind(DrawingKind kind, const std::function<void(const Drawing&)>& visit) const {
  walk(items_, nullptr, [&](const DrawingPath&, const Drawing& d, const EmuRect*, const Drawing*) {
    if (d.kind() == kind) visit(d);
  });
}

// Unlike the walk, this has no depth bound. An empty path, an index past the end or a step into a
// non-group gives null.
const Drawing* SheetDrawings::drawing_at_path(const DrawingPath& path) const {
  if (path.empty() || path[0] >= items_.size()) return nullptr;
  const Drawing* d = &items_[path[0]];
  for (std::size_t i = 1; i < path.size(); ++i) {
    const DrawingGroup* g = d->group();
    if (!g || path[i] >= g->children.size()) return nullptr;
    d = &g->children[path[i]];
  }
  return d;
}

// Where collect_placed lists an unplaced drawing with zeros, this gives none: when the top-level
// drawing has no anchor, or a child on the way has no transform.
std::optional<PlacedDrawing> SheetDrawings::drawing_rect_at_path(const DrawingPath& path,
                                                                 const SheetMetrics& metrics) const {
  if (path.empty() || path[0] >= items_.size()) return std::nullopt;
  const Drawing* d = &items_[path[0]];
  if (!d->anchor()) return std::nullopt;
  EmuRect rect = anchor_rect_emu(*d->anchor(), metrics);
  for (std::size_t i = 1; i < path.size(); ++i) {
    const DrawingGroup* g = d->group();
    if (!g || path[i] >= g->children.size()) return std::nullopt;
    const Drawing& child = g->children[path[i]];
    const ChildTransform* t = child.child_transform();
    if (!t) return std::nullopt;
    rect = map_rect_through_transform(rect, g->transform, *t);
    d = &child;
  }
  PlacedDrawing p{path, d, 0, 0, 0, 0, path.size() == 1 ? d : nullptr};
  set_rect(p, rect);
  return p;
}

// --- notes ----------------------------------------------------------------------------

std::size_t SheetDrawings::comment_count() const {
  return static_cast<std::size_t>(
      std::count_if(items_.begin(), items_.end(), [](const Drawing& d) { return d.comment() != nullptr; }));
}

Result<void, CoreError> SheetDrawings::set_comment(std::uint64_t row, std::uint64_t col, Comment content) {
  // The bounds are checked before the narrowing casts below, as a column of 65,536 would otherwise
  // wrap to 0 in 16 bits.
  if (row > kMaxRow) return Err(CoreError::RowOutOfBounds(row, kMaxRow));
  if (col > kMaxColumn) return Err(CoreError::ColumnOutOfBounds(col, kMaxColumn));
  for (Drawing& d : items_) {
    DrawingComment* c = d.comment();
    if (c && c->row == row && c->col == col) {
      // Only author and text are taken over, so the note keeps its place in the list and its other
      // fields.
      c->author = std::move(content.author);
      c->rich_text = std::move(content.text);
      return {};
    }
  }
  items_.push_back(new_comment_drawing(static_cast<std::uint32_t>(row), static_cast<std::uint16_t>(col),
                                       std::move(content)));
  return {};
}

const DrawingComment* SheetDrawings::comment_at(std::uint64_t row, std::uint64_t col) const {
  for (const Drawing& d : items_) {
    const DrawingComment* c = d.comment();
    if (c && c->row == row && c->col == col) return c;
  }
  return nullptr;
}

// Text that does not parse as an address is an error, while a valid address without a note
// succeeds with null.
Result<const DrawingComment*, CoreError> SheetDrawings::comment_at_address(std::string_view a1) const {
  TABVELL_TRY(address, parse_cell_address(a1));
  return comment_at(address.row, address.col);
}

Result<bool, CoreError> SheetDrawings::has_comment(std::string_view a1) const {
  TABVELL_TRY(comment, comment_at_address(a1));
  return comment != nullptr;
}

std::vector<std::string> SheetDrawings::comment_authors() const {
  std::vector<std::string> out;
  // The set holds views of the author strings in items_, not copies, which works because the list
  // does not change during the loop.
  std::unordered_set<std::string_view> seen;
  for (const Drawing& d : items_) {
    const DrawingComment* c = d.comment();
    if (c && seen.insert(c->author).second) out.push_back(c->author);
  }
  return out;
}

Result<void, CoreError> SheetDrawings::check_comment_conflict(const DrawingPayload& payload,
                                                              std::optional<std::size_t> excluded) const {
  const auto* added = std::get_if<DrawingComment>(&payload);
  if (!added) return {};
  bool conflict = false;
  walk(items_, nullptr, [&](const DrawingPath& path, const Drawing& d, const EmuRect*, const Drawing*) {
    // Comparing the first path element skips the excluded drawing with everything nested in it.
    if (excluded && path[0] == *excluded) return;
    const DrawingComment* c = d.comment();
    if (c && c->row == added->row && c->col == added->col) conflict = true;
  });
  if (conflict) {
    return fail("cell (" + std::to_string(added->row) + ", " + std::to_string(added->col) + ") already has a comment");
  }
  return {};
}

}  // namespace tabvell::core
