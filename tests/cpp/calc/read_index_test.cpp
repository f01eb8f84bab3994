// The index of what formulas read: the formulas it finds for a set of edited
// rectangles are exactly those a test of every formula finds.
#include <gtest/gtest.h>

#include <random>

#include "calc/plan.h"
#include "calc/read_index.h"

namespace tabvell::calc {
namespace {

core::SheetRange random_rect(std::mt19937& rng, bool single) {
  core::SheetRange r;
  r.sheet = rng() % 3;
  r.range.start.row = rng() % 60;
  r.range.start.col = static_cast<std::uint16_t>(rng() % 12);
  r.range.end.row = single ? r.range.start.row : r.range.start.row + rng() % 20;
  r.range.end.col = single ? r.range.start.col : static_cast<std::uint16_t>(r.range.start.col + rng() % 4);
  return r;
}

TEST(ReadIndex, FindsExactlyTheFormulasReadingAnEditedCell) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    DependencyGraph g;
    // The larger ones mark in parallel (many rectangles, many cells).
    g.formula_count = seed % 20 == 0 ? 120000 : seed % 5 == 0 ? 12000 : 300;
    g.range_offsets.push_back(0);
    for (std::size_t f = 0; f < g.formula_count; ++f) {
      const std::size_t reads = rng() % 4;  // some read nothing
      for (std::size_t k = 0; k < reads; ++k) g.ranges.push_back(random_rect(rng, rng() % 4 != 0));
      g.range_offsets.push_back(static_cast<std::uint32_t>(g.ranges.size()));
    }
    ReadIndex index;
    index.build(g, seed % 2 == 0);
    for (int round = 0; round < 20; ++round) {
      std::vector<core::SheetRange> changes;
      const std::size_t n = 1 + rng() % 4;
      for (std::size_t k = 0; k < n; ++k) {
        core::SheetRange c = random_rect(rng, rng() % 3 == 0);
        // Now and then a whole row or a whole column of the sheet.
        if (rng() % 8 == 0) c.range.start.col = 0, c.range.end.col = 16383;
        if (rng() % 8 == 0) c.range.start.row = 0, c.range.end.row = 1048575;
        changes.push_back(c);
      }
      if (seed % 20 == 0) changes.push_back(core::sheet_range(1, 0, 0, 1048575, 16383));
      std::vector<std::uint8_t> expected(g.formula_count, 0), got(g.formula_count, 0);
      for (std::size_t f = 0; f < g.formula_count; ++f) {
        for (const core::SheetRange& r : g.ranges_of(f)) {
          for (const core::SheetRange& c : changes) expected[f] |= r.overlaps(c) ? 1 : 0;
        }
      }
      index.mark_readers(changes, got, round % 2 == 0);
      ASSERT_EQ(got, expected) << "seed " << seed << " round " << round;
    }
  }
}

// Filled-down windows (each formula reads the 21 rows from its own down,
// on one of two sheets): an edit marks the windows holding it and no
// other, whether it meets a group of windows in part, covers some whole,
// or misses them.
TEST(ReadIndex, FindsTheWindowsHoldingAnEdit) {
  DependencyGraph g;
  g.formula_count = 20000;
  g.range_offsets.push_back(0);
  for (std::uint32_t f = 0; f < g.formula_count; ++f) {
    const std::uint32_t row = f % 10000;
    g.ranges.push_back(core::sheet_range(f / 10000, row, 0, row + 20, 0));
    if (f % 7 == 0) g.ranges.push_back(core::sheet_range(0, 5000, 3, 5000, 3));  // one cell besides
    g.range_offsets.push_back(static_cast<std::uint32_t>(g.ranges.size()));
  }
  const std::vector<std::vector<core::SheetRange>> cases = {
      {core::sheet_range(0, 500, 0, 500, 0)},                                // one cell: 21 windows
      {core::sheet_range(1, 9000, 0, 9000, 0), core::sheet_range(0, 0, 0, 0, 0)},
      {core::sheet_range(0, 100, 0, 4100, 0)},                               // covers many groups
      {core::sheet_range(1, 0, 0, 1048575, 0)},                              // a whole column
      {core::sheet_range(0, 0, 1, 20000, 2)},                                // beside every window
      {core::sheet_range(0, 5000, 3, 5000, 3)},                              // the single cell
      {core::sheet_range(2, 0, 0, 20000, 5)},                                // a sheet nobody reads
  };
  for (const bool parallel : {false, true}) {
    ReadIndex index;
    index.build(g, parallel);
    for (std::size_t k = 0; k < cases.size(); ++k) {
      std::vector<std::uint8_t> expected(g.formula_count, 0), got(g.formula_count, 0);
      for (std::size_t f = 0; f < g.formula_count; ++f) {
        for (const core::SheetRange& r : g.ranges_of(f)) {
          for (const core::SheetRange& c : cases[k]) expected[f] |= r.overlaps(c) ? 1 : 0;
        }
      }
      index.mark_readers(cases[k], got, parallel);
      ASSERT_EQ(got, expected) << "case " << k << (parallel ? " in parallel" : "");
    }
  }
}

}  // namespace
}  // namespace tabvell::calc
