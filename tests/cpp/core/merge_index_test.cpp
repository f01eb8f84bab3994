/*
 * Compares MergeIndex with a plain list of the same ranges. Random regions go into both, some are
 * erased from both, and each query must then return the same ranges from the index as a full scan
 * does. A second test pins how equal ranges are counted and erased.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

#include "core/merge_index.h"

namespace tabvell::core {
namespace {

// Sorts both results into one order before they are compared, since the order in which the index
// reports ranges isn't part of the test.
bool less(const CellRange& a, const CellRange& b) {
  auto key = [](const CellRange& r) {
    return std::tuple(r.start.row, r.start.col, r.end.row, r.end.col, r.start.row_absolute, r.end.col_absolute);
  };
  return key(a) < key(b);
}

// Random rectangles of every scale, from single cells to whole columns and
// rows, so that regions land on every level of the index.
CellRange random_range(std::mt19937& rng) {
  // The span limit is 4 to the power of scale, from 1 to 262144, cut to the axis maximum, so small
  // and very large regions both occur often.
  std::uniform_int_distribution<int> scale(0, 9);
  auto extent = [&](std::uint32_t max) {
    const std::uint32_t span = std::min<std::uint32_t>(max, 1u << (2 * scale(rng)));
    return std::uniform_int_distribution<std::uint32_t>(0, span)(rng);
  };
  const std::uint32_t r0 = std::uniform_int_distribution<std::uint32_t>(0, kMaxRow)(rng);
  const std::uint32_t c0 = std::uniform_int_distribution<std::uint32_t>(0, kMaxColumn)(rng);
  const std::uint32_t r1 = std::min<std::uint32_t>(kMaxRow, r0 + extent(kMaxRow));
  const std::uint32_t c1 = std::min<std::uint32_t>(kMaxColumn, c0 + extent(kMaxColumn));
  return cell_range_from_corners(r0, static_cast<std::uint16_t>(c0), r1, static_cast<std::uint16_t>(c1));
}

TEST(MergeIndexTest, AgreesWithAFullScanOnRandomRegions) {
  // The fixed seed makes a failing run repeatable.
  std::mt19937 rng(7);
  MergeIndex index;
  std::vector<CellRange> all;
  for (int i = 0; i < 3000; ++i) {
    CellRange r = random_range(rng);
    index.insert(r);
    all.push_back(r);
    if (i % 5 == 0) {  // remove one now and then
      const std::size_t k = std::uniform_int_distribution<std::size_t>(0, all.size() - 1)(rng);
      // The range comes from the mirror list, so the index must hold it; if the erase failed, the
      // two would drift apart.
      ASSERT_TRUE(index.erase(all[k]));
      all.erase(all.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
  ASSERT_EQ(index.size(), all.size());
  for (int q = 0; q < 2000; ++q) {
    const CellRange query = random_range(rng);
    std::vector<CellRange> expected;
    for (const CellRange& r : all) {
      if (ranges_meet(r, query)) expected.push_back(r);
    }
    std::vector<CellRange> found = index.overlapping(query);
    std::sort(expected.begin(), expected.end(), less);
    std::sort(found.begin(), found.end(), less);
    ASSERT_EQ(found, expected) << "query " << range_to_a1(query);
    // The yes-or-no query must agree with the full one, also when nothing overlaps.
    ASSERT_EQ(index.any_overlap(query), !expected.empty());
  }
}

TEST(MergeIndexTest, DuplicatesAreKeptAndErasedOneAtATime) {
  MergeIndex index;
  const CellRange r = cell_range_from_corners(0, 0, 300, 3);  // spans tiles
  index.insert(r);
  index.insert(r);
  EXPECT_EQ(index.overlapping(cell_range_from_corners(5, 1, 5, 1)).size(), 2u);
  EXPECT_TRUE(index.erase(r));
  EXPECT_EQ(index.overlapping(cell_range_from_corners(5, 1, 5, 1)).size(), 1u);
  EXPECT_TRUE(index.erase(r));
  // Two inserts allow exactly two erases. The third finds nothing, and the query over the whole
  // sheet confirms that no tile still holds a copy.
  EXPECT_FALSE(index.erase(r));
  EXPECT_FALSE(index.any_overlap(cell_range_from_corners(0, 0, kMaxRow, kMaxColumn)));
}

}  // namespace
}  // namespace tabvell::core
