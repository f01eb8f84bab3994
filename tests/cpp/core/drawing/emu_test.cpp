// EMU conversions, the worksheet's geometry, anchor rectangles, group
// mapping and the conversion of anchors into cell markers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/drawing/drawing.h"
#include "core/drawing/emu.h"
#include "core/drawing/worksheet_metrics.h"
#include "core/worksheet.h"

namespace tabvell::core {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Both tables feed a conversion and compare whole EMU results, so a change in rounding or clamping
// shows up as an exact mismatch.
TEST(Emu, UnitConversions) {
  const double nan = std::nan(""), inf = INFINITY;
  // A point is 12700 EMU, so 12.75 points give 161925. Negative, NaN and infinite input count as
  // 0, while a finite product too large for the type saturates at kMax.
  for (auto [points, emu] : std::initializer_list<std::pair<double, std::int64_t>>{
           {15, 190500}, {0.5, 6350}, {12.75, 161925}, {0, 0}, {-1, 0}, {nan, 0}, {inf, 0}, {1e300, kMax},
           {5e-324, 0}}) {
    EXPECT_EQ(points_to_emu(points), emu) << points;
  }
  // From width 1 up the results fit 7 pixels a character plus 5, at 9525 EMU a pixel: 8.43 gives
  // 64 pixels, or 609600. Below 1 they fit 12 pixels times the width, rounded: 0.99 gives 12. The
  // huge width stops at the largest whole number of pixels that fits, not at kMax itself.
  for (auto [width, emu] : std::initializer_list<std::pair<double, std::int64_t>>{
           {8.43, 609600}, {1, 114300}, {0.99, 114300}, {0.5, 57150}, {0.25, 28575}, {2, 180975},
           {0, 0}, {-3, 0}, {nan, 0}, {inf, 0}, {1e20, 9223372036854773775LL}}) {
    EXPECT_EQ(column_width_to_emu(width), emu) << width;
  }
}

TEST(Emu, RowStartsCountHiddenAndCustomRows) {
  Worksheet ws("S");
  ws.set_default_row_height(15);
  EXPECT_EQ(WorksheetMetrics(ws).row_start_emu(0), 0);
  EXPECT_EQ(WorksheetMetrics(ws).row_start_emu(10), 1905000);
  // Nine visible rows of 190500 remain above row 10, hence 1714500.
  ws.set_row_hidden(3, true);
  EXPECT_EQ(WorksheetMetrics(ws).row_start_emu(10), 1714500);
  ws.set_row_height(3, 30);  // a custom height of a hidden row counts 0
  EXPECT_EQ(WorksheetMetrics(ws).row_start_emu(10), 1714500);
  EXPECT_EQ(WorksheetMetrics(ws).row_height_emu(3), 0);
  ws.set_row_hidden(3, false);
  ws.set_row_height(3, 15);
  ws.set_row_height(4, 30);
  // Row 4 is now twice the default height, so starts shift from row 5 on: row 10 begins at 9 *
  // 190500 + 381000 = 2095500.
  const WorksheetMetrics m(ws);
  EXPECT_EQ(m.row_start_emu(10), 2095500);
  EXPECT_EQ(m.row_start_emu(4), 762000);
  EXPECT_EQ(m.row_start_emu(5), 762000 + 381000);
  // Far rows are answerable without walking the sheet.
  EXPECT_EQ(m.row_start_emu(4294967295u), Emu128{4294967295u} * 190500 + 190500);
}

// Columns all 609,600 EMU wide with columns 1 and 2 hidden.
struct HiddenColumns : SheetMetrics {
  std::int64_t column_width_emu(std::uint16_t c) const override { return c == 1 || c == 2 ? 0 : 609600; }
  std::int64_t row_height_emu(std::uint32_t) const override { return 190500; }
  // Takes off one width per hidden column to the left of c, so columns 1, 2 and 3 all start at
  // 609600. This must stay in step with column_width_emu.
  Emu128 column_start_emu(std::uint16_t c) const override {
    return Emu128{c} * 609600 - (c > 1 ? 609600 : 0) - (c > 2 ? 609600 : 0);
  }
  Emu128 row_start_emu(std::uint32_t r) const override { return Emu128{r} * 190500; }
};

TEST(Emu, LocateCellAtEmu) {
  const HiddenColumns m;
  struct Case {
    Emu128 x;
    std::uint16_t col;
    std::int64_t offset;
  };
  // At 609600, where three columns start, the first one wins. One EMU before the end of column 3
  // gives 1219199 - 609600 = 609599. Negative positions clamp to the origin, and far ones to the
  // last EMU of the last column.
  for (const Case& c : {Case{609600, 1, 0}, Case{609599, 0, 609599}, Case{1219199, 3, 609599}, Case{-5, 0, 0},
                        Case{Emu128{1} << 100, 65535, 609599}}) {
    const AnchorMarker marker = locate_cell_at_emu(c.x, 0, m);
    EXPECT_EQ(marker.col, c.col) << static_cast<double>(c.x);
    EXPECT_EQ(marker.col_offset, c.offset) << static_cast<double>(c.x);
  }
  const AnchorMarker far = locate_cell_at_emu(0, Emu128{1} << 100, m);
  EXPECT_EQ(far.row, 4294967295u);
  EXPECT_EQ(far.row_offset, 190499);
}

TEST(Emu, AnchorsBecomeTwoCellMarkers) {
  const HiddenColumns m;
  TwoCellAnchor two{EditAs::OneCell, {1, 5, 2, 6}, {3, 7, 4, 8}};
  EXPECT_EQ(to_two_cell_with_metrics(two, m), two);

  // The width of -5 counts as 0, so both markers fall on the origin.
  const TwoCellAnchor zero = to_two_cell_with_metrics(AbsoluteAnchor{0, 0, -5, 0}, m);
  EXPECT_EQ(zero.edit_as, EditAs::Absolute);
  EXPECT_EQ(zero.from, AnchorMarker{});
  EXPECT_EQ(zero.to, AnchorMarker{});

  // The from marker of a one-cell anchor is kept even past its cell's width.
  const TwoCellAnchor one = to_two_cell_with_metrics(OneCellAnchor{{0, 700000, 1, 10}, 609600, 190500}, m);
  EXPECT_EQ(one.edit_as, EditAs::OneCell);
  EXPECT_EQ(one.from, (AnchorMarker{0, 700000, 1, 10}));
  // The right edge is 700000 + 609600 = 1309600, which is 90400 past the start of column 4 at
  // 1219200.
  EXPECT_EQ(one.to, (AnchorMarker{4, 90400, 2, 10}));
}

TEST(Emu, AnchorRectangles) {
  const HiddenColumns m;
  // A negative extent collapses the rectangle onto its near edge instead of reversing it.
  EXPECT_EQ(anchor_rect_emu(OneCellAnchor{{3, 1, 2, 2}, -4, 100}, m), (EmuRect{609601, 381002, 609601, 381102}));
  EXPECT_EQ(anchor_rect_emu(AbsoluteAnchor{10, 20, 30, -1}, m), (EmuRect{10, 20, 40, 20}));
}

TEST(Emu, GroupChildrenMapOntoTheGroupFrame) {
  const EmuRect frame{0, 0, 1000, 1000};
  GroupTransform g;
  g.child_cx_emu = g.child_cy_emu = 100;
  const ChildTransform child{10, 10, 20, 20, 0, false, false};
  // The frame is ten times the child space, so 10 to 30 becomes 100 to 300.
  EXPECT_EQ(map_rect_through_transform(frame, g, child), (EmuRect{100, 100, 300, 300}));
  GroupTransform degenerate;  // child extents 0 count as 1
  EXPECT_EQ(map_rect_through_transform(frame, degenerate, child), (EmuRect{10000, 10000, 30000, 30000}));
  g.rotation = 5400000;  // 90 degrees about the frame's centre
  // The child's centre (200, 200) turns about (500, 500) to (800, 200), and its size stays 200 by
  // 200.
  EXPECT_EQ(map_rect_through_transform(frame, g, child), (EmuRect{700, 100, 900, 300}));
  g.rotation = 0;
  g.flip_h = true;
  // Mirroring sends the edges 100 and 300 to 900 and 700, which then swap so that left stays below
  // right.
  EXPECT_EQ(map_rect_through_transform(frame, g, child), (EmuRect{700, 100, 900, 300}));
  // A product past 128 bits saturates instead of wrapping.
  const EmuRect huge{0, 0, Emu128{1} << 100, 10};
  const ChildTransform far{std::numeric_limits<std::int64_t>::max(), 0, 1, 1, 0, false, false};
  GroupTransform one_space;
  // The product is near 2 to the power 163. Wrapped to 128 bits it would turn negative and fail
  // this bound.
  EXPECT_GT(map_rect_through_transform(huge, one_space, far).left, Emu128{1} << 120);
}

}  // namespace
}  // namespace tabvell::core
