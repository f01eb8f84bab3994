// Anchors built from a worksheet control's markers and from a VML x:Anchor:
// clamping to the field widths, offsets kept or turned into EMU with
// saturation, and the edit-as rule of the move and size flags.
#include <gtest/gtest.h>

#include <limits>

#include "core/drawing/drawing_anchor.h"

namespace tabvell::core {
namespace {

TEST(DrawingAnchor, ControlMarkersAreClampedAndOffsetsKept) {
  const TwoCellAnchor a = control_anchor_from_markers({-3, 10, -1, 5}, {70000, 0, 5000000000LL, -7}, true, true);
  EXPECT_EQ(a.from, (AnchorMarker{0, 10, 0, 5}));
  EXPECT_EQ(a.to, (AnchorMarker{65535, 0, 4294967295u, -7}));
  EXPECT_EQ(a.edit_as, std::nullopt);
  struct Case {
    bool move, size;
    std::optional<EditAs> edit_as;
  };
  for (const Case& c : {Case{true, true, std::nullopt}, Case{true, false, EditAs::OneCell}, Case{false, true, EditAs::Absolute},
                        Case{false, false, EditAs::Absolute}}) {
    EXPECT_EQ(control_anchor_from_markers({}, {}, c.move, c.size).edit_as, c.edit_as);
  }
}

TEST(DrawingAnchor, VmlPixelsBecomeEmuAndSaturate) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const TwoCellAnchor a =
      anchor_from_vml_anchor({2, 2, 1, -2}, {3, 1000000000000000000LL, 4, -1000000000000000000LL}, std::nullopt);
  EXPECT_EQ(a.from, (AnchorMarker{2, 19050, 1, -19050}));
  EXPECT_EQ(a.to.col_offset, kMax);
  EXPECT_EQ(a.to.row_offset, kMin);
  EXPECT_EQ(a.edit_as, std::nullopt);  // a note records no behaviour
  EXPECT_EQ(anchor_from_vml_anchor({}, {}, MoveSizeFlags{true, false}).edit_as, EditAs::OneCell);
}

}  // namespace
}  // namespace tabvell::core
