// The drawing tree of a sheet: checked edits with their messages, walkers,
// note look-ups and the default note box.
#include <gtest/gtest.h>

#include "core/drawing/drawing_build.h"
#include "core/drawing/drawing_validation.h"
#include "core/drawing/sheet_drawings.h"
#include "core/drawing/worksheet_metrics.h"
#include "core/worksheet.h"

namespace tabvell::core {
namespace {

// The row is the one thing that differs between these drawings, so tests can tell them apart by
// from.row after a move.
Drawing image_at(std::uint32_t row) {
  Drawing d;
  d.placement = DrawingAnchor{TwoCellAnchor{std::nullopt, {0, 0, row, 0}, {1, 0, row + 1, 0}}};
  return d;
}

// Group children are placed by a ChildTransform in the group's own coordinates, not by a sheet
// anchor.
Drawing child(DrawingPayload payload, ChildTransform t = {0, 0, 10, 10, 0, false, false}) {
  Drawing d;
  d.placement = t;
  d.payload = std::move(payload);
  return d;
}

Drawing comment_drawing(std::uint32_t row, std::uint16_t col, std::string author = "A") {
  return new_comment_drawing(row, col, Comment{std::move(author), drawing_text_from_plain("note")});
}

FormControl checkbox() { return FormControl{CheckboxControl{}, {}, {}, {}, {}}; }

Drawing group_of(std::vector<Drawing> children) {
  DrawingGroup g;
  // A child space of 100 by 100 lets child positions be read as percentages of the group.
  g.transform.cx_emu = g.transform.cy_emu = g.transform.child_cx_emu = g.transform.child_cy_emu = 100;
  g.children = std::move(children);
  Drawing d = drawing_payload_group(std::move(g));
  // The std::get needs a placement that already holds a DrawingAnchor, and throws otherwise. The
  // new anchor covers the first two columns and rows.
  std::get<DrawingAnchor>(d.placement) = TwoCellAnchor{std::nullopt, {0, 0, 0, 0}, {2, 0, 2, 0}};
  return d;
}

std::string error_text(const CoreError& e) { return e.display(); }

TEST(SheetDrawings, EditErrorsLeaveTheListUnchanged) {
  SheetDrawings s;
  ASSERT_EQ(s.add_drawing(image_at(0)).value(), 0u);
  ASSERT_EQ(s.add_drawing(image_at(1)).value(), 1u);
  EXPECT_EQ(error_text(s.insert_drawing(3, image_at(2)).error()), "drawing index 3 out of bounds (count: 2)");
  // A move needs an existing target, so index 2 fails with two drawings, whereas an insert at the
  // count is accepted below.
  EXPECT_EQ(error_text(s.move_drawing(0, 2).error()), "drawing index out of bounds: move 0 -> 2 (count: 2)");
  EXPECT_EQ(error_text(s.replace_drawing_at(2, image_at(2)).error()), "drawing index 2 out of bounds (count: 2)");
  EXPECT_EQ(error_text(s.remove_drawing_at(5).error()), "drawing index 5 out of bounds (count: 2)");
  ASSERT_TRUE(s.insert_drawing(2, image_at(7)));  // the count appends
  ASSERT_TRUE(s.move_drawing(2, 0));
  // The drawing from row 7 is now first and the former first has moved down one place.
  EXPECT_EQ(std::get<TwoCellAnchor>(*s[0].anchor()).from.row, 7u);
  EXPECT_EQ(std::get<TwoCellAnchor>(*s[1].anchor()).from.row, 0u);

  Drawing reversed = image_at(0);
  // Both markers end up in column 0, so the offsets decide: -1 lies before 0 and the anchor is
  // reversed, even though its rows are in order.
  std::get<TwoCellAnchor>(*reversed.anchor()).to.col_offset = -1;
  std::get<TwoCellAnchor>(*reversed.anchor()).to.col = 0;
  EXPECT_EQ(error_text(s.add_drawing(reversed).error()), "drawing anchor endpoints are reversed");
  // The refused drawing was not appended; the three are the two added and the one inserted.
  EXPECT_EQ(s.size(), 3u);
}

TEST(SheetDrawings, NestedEdits) {
  SheetDrawings s;
  s.append(image_at(0));
  s.append(group_of({child(EmbeddedImage{}), child(EmbeddedImage{}), child(EmbeddedImage{})}));
  struct Case {
    DrawingPath path;
    const char* text;
  };
  // The message depends on where the path breaks. For [1, 5] the parent group exists but has three
  // children, so the count is named. For [1, 7, 0] the parent itself can't be found, and the whole
  // path is reported as missing.
  for (const Case& c : {Case{{}, "drawing path cannot be empty"},
                        Case{{1}, "group child path needs at least two elements (group, then child)"},
                        Case{{0, 0}, "drawing parent is not a group"},
                        Case{{1, 5}, "drawing path [1, 5] out of bounds (child count: 3)"},
                        Case{{4, 0}, "no drawing at path [4, 0]"},
                        Case{{1, 7, 0}, "no drawing at path [1, 7, 0]"}}) {
    EXPECT_EQ(error_text(s.remove_nested_drawing(c.path).error()), c.text);
  }
  // Replacement validates the new child before storing it, so the three failures leave the group
  // with its original images.
  EXPECT_EQ(error_text(s.replace_nested_drawing({1, 0}, child(DrawingComment{})).error()),
            "comments cannot be group children");
  EXPECT_EQ(error_text(s.replace_nested_drawing({1, 0}, child(RawDrawing{})).error()),
            "raw drawings cannot be group children");
  EXPECT_EQ(error_text(s.replace_nested_drawing({1, 0}, child(EmbeddedImage{}, {0, 0, -1, 0, 0, false, false})).error()),
            "group child extents cannot be negative");
  // The control goes in at index 2. Removing child 0 afterwards shifts it to index 1, where the
  // last check finds it.
  ASSERT_TRUE(s.replace_nested_drawing({1, 2}, child(checkbox())));
  ASSERT_TRUE(s.remove_nested_drawing({1, 0}));
  EXPECT_EQ(s[1].group()->children.size(), 2u);
  EXPECT_EQ(s[1].group()->children[1].kind(), DrawingKind::FormControl);
}

TEST(SheetDrawings, WalkersVisitDepthFirstWithRectangles) {
  Worksheet ws("S");
  SheetDrawings& s = ws.drawings();
  Drawing control = image_at(0);
  control.payload = checkbox();
  s.append(control);
  // The control starts at 50 of 100 and is 50 wide, which makes it the right half of the group.
  s.append(group_of({child(EmbeddedImage{}), child(checkbox(), {50, 0, 50, 100, 0, false, false})}));
  s.append(control);
  const auto controls = s.collect_form_controls(WorksheetMetrics(ws));
  ASSERT_EQ(controls.size(), 3u);
  EXPECT_EQ(controls[0].path, (DrawingPath{0}));
  // A nested control is listed where its group stands, between the two top-level controls, with a
  // path of group index and then child index.
  EXPECT_EQ(controls[1].path, (DrawingPath{1, 1}));
  EXPECT_EQ(controls[2].path, (DrawingPath{2}));
  EXPECT_EQ(controls[0].top_level, &s[0]);
  // top_level points at the list's own entry for a top-level control and is null for one inside a
  // group.
  EXPECT_EQ(controls[1].top_level, nullptr);
  // The group spans two default columns and rows; the control its right half.
  const std::int64_t w = column_width_to_emu(ws.cells().default_column_width) * 2;
  EXPECT_EQ(controls[1].x, w / 2);
  // Written as w - w / 2 so that the two halves still add up to w if w is odd.
  EXPECT_EQ(controls[1].width, w - w / 2);
  EXPECT_EQ(s.form_control_count(), 3u);
  // The walker for drawings also counts the group itself: two controls, one group and its two
  // children.
  EXPECT_EQ(s.collect_drawings().size(), 5u);
  const auto rect = s.drawing_rect_at_path({1, 1}, WorksheetMetrics(ws));
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->x, controls[1].x);
  // An empty result covers both a child index past the end and a parent that isn't a group.
  EXPECT_FALSE(s.drawing_rect_at_path({1, 2}, WorksheetMetrics(ws)));
  EXPECT_FALSE(s.drawing_rect_at_path({0, 0}, WorksheetMetrics(ws)));
}

TEST(SheetDrawings, NotesAndConflicts) {
  SheetDrawings s;
  ASSERT_TRUE(s.set_comment(0, 0, Comment{"Ann", drawing_text_from_plain("first")}));
  // Setting a note on a cell that has one replaces its author and text; the list must not grow.
  ASSERT_TRUE(s.set_comment(0, 0, Comment{"Bob", drawing_text_from_plain("second")}));
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s.comment_at(0, 0)->author, "Bob");
  EXPECT_EQ(comment_plain_text(*s.comment_at(0, 0)), "second");
  // A note made by set_comment starts hidden and takes the default box for its cell.
  EXPECT_EQ(s[0].meta.hidden, true);
  EXPECT_EQ(std::get<TwoCellAnchor>(*s[0].anchor()), default_note_anchor(0, 0));
  // Indexes start at 0, so 1048576 and 16384 are the first row and column past the sheet's end.
  EXPECT_EQ(s.set_comment(1048576, 0, {}).error().kind(), CoreError::Kind::RowOutOfBounds);
  EXPECT_EQ(s.set_comment(0, 16384, {}).error().kind(), CoreError::Kind::ColumnOutOfBounds);

  EXPECT_EQ(error_text(s.add_drawing(comment_drawing(0, 0)).error()), "cell (0, 0) already has a comment");
  // The conflict test has to skip the drawing being replaced. This edit also changes the author
  // from Bob to A.
  EXPECT_TRUE(s.replace_drawing_at(0, comment_drawing(0, 0)));  // not a conflict with itself
  // A note inside a group is not found by the look-ups but still conflicts.
  s.append(group_of({child(DrawingComment{4, 2, "Cy", {}, std::nullopt})}));
  EXPECT_FALSE(s.has_comment_at(4, 2));
  EXPECT_EQ(error_text(s.add_drawing(comment_drawing(4, 2)).error()), "cell (4, 2) already has a comment");
  EXPECT_EQ(s.comment_count(), 1u);

  ASSERT_TRUE(s.set_comment(3, 1, Comment{"", {}}));
  ASSERT_TRUE(s.set_comment(5, 1, Comment{"A", {}}));
  // Authors are distinct and in order of first appearance, the empty name included. Cy is absent
  // because that note sits inside a group.
  EXPECT_EQ(s.comment_authors(), (std::vector<std::string>{"A", ""}));
  // B4 is row 3, column 1. The address form accepts dollar signs and returns an error, not false,
  // for text that isn't an address.
  EXPECT_TRUE(s.has_comment("B4").value());
  EXPECT_FALSE(s.has_comment("$C$4").value());
  EXPECT_EQ(s.has_comment("4B").error().kind(), CoreError::Kind::InvalidAddress);
}

TEST(SheetDrawings, DefaultNoteBox) {
  const TwoCellAnchor at_origin = default_note_anchor(0, 0);
  // The box starts one column right of the cell and one row above it, but row 0 has no row above,
  // so it stays at 0.
  EXPECT_EQ(at_origin.from, (AnchorMarker{1, 142875, 0, 95250}));
  EXPECT_EQ(at_origin.to, (AnchorMarker{3, 142875, 3, 38100}));
  EXPECT_EQ(at_origin.edit_as, std::nullopt);
  const TwoCellAnchor right_edge = default_note_anchor(5, 16383);
  // Columns 16384 to 16386 don't exist, so the box moves left to end at 16382 and keeps its span
  // of two columns.
  EXPECT_EQ(right_edge.from, (AnchorMarker{16380, 142875, 4, 95250}));
  EXPECT_EQ(right_edge.to, (AnchorMarker{16382, 142875, 8, 38100}));
  // The bottom marker would be row 1048578 and is clamped to the last row.
  EXPECT_EQ(default_note_anchor(1048575, 0).to.row, 1048575u);
}

TEST(SheetDrawings, GroupsNestAtMostSixtyFourLevels) {
  // Builds groups from the inside out; levels counts the outermost group too, so nest(1) skips the
  // loop.
  auto nest = [](std::size_t levels) {
    Drawing d = group_of({});
    for (std::size_t i = 1; i < levels; ++i) {
      Drawing inner = child(EmbeddedImage{});
      // Just the payload is carried over, because d has a sheet anchor and a child needs its own
      // ChildTransform.
      inner.payload = d.payload;
      d = group_of({std::move(inner)});
    }
    return d;
  };
  // The limit is inclusive: 64 levels pass and 65 fail.
  EXPECT_TRUE(validate_drawing(nest(64)));
  EXPECT_EQ(error_text(validate_drawing(nest(65)).error()), "drawing groups cannot nest deeper than 64 levels");
  SheetDrawings s;
  // The checked add applies the same limit and leaves the list empty.
  EXPECT_FALSE(s.add_drawing(nest(65)));
  EXPECT_TRUE(s.empty());
}

}  // namespace
}  // namespace tabvell::core
