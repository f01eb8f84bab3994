// Merged-region benchmark: merge 100,000 separate regions into a sheet in
// several layouts (pairs down a column, 2 x 2 blocks in a grid, pairs across
// rows, tall strips), then try 100,000 merges that each conflict with a
// region already there. Every merge tests the new region against all the
// regions before it; the target is well under a second per layout.

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/worksheet.h"
#include "timing.h"

using namespace tabvell::core;

namespace {

using tabvell::bench::seconds_since;

struct Layout {
  const char* name;
  std::function<CellRange(std::uint32_t)> region;  // the i-th region
};

constexpr std::uint32_t kRegions = 100000;

}  // namespace

int main() {
  const Layout layouts[] = {
      {"pairs down a column (A1:B1, A2:B2, ...)",
       [](std::uint32_t i) { return cell_range_from_corners(i, 0, i, 1); }},
      {"2 x 2 blocks in a 400-wide grid",
       [](std::uint32_t i) {
         const std::uint32_t r = (i / 400) * 2, c = (i % 400) * 2;
         return cell_range_from_corners(r, static_cast<std::uint16_t>(c), r + 1, static_cast<std::uint16_t>(c + 1));
       }},
      {"pairs across rows (8,192 per row)",
       [](std::uint32_t i) {
         const std::uint32_t r = i / 8192, c = (i % 8192) * 2;
         return cell_range_from_corners(r, static_cast<std::uint16_t>(c), r, static_cast<std::uint16_t>(c + 1));
       }},
      {"strips of 10 rows, 6 per row band",
       [](std::uint32_t i) {
         const std::uint32_t r = (i / 6) * 10, c = (i % 6) * 3;
         return cell_range_from_corners(r, static_cast<std::uint16_t>(c), r + 9, static_cast<std::uint16_t>(c + 2));
       }},
  };
  bool ok = true;
  for (const Layout& layout : layouts) {
    Worksheet ws = worksheet_new("Bench");
    auto t0 = std::chrono::steady_clock::now();
    for (std::uint32_t i = 0; i < kRegions; ++i) {
      if (!ws.merge_cells(layout.region(i))) {
        std::printf("unexpected conflict at region %u\n", i);
        ok = false;
        break;
      }
    }
    const double merge_s = seconds_since(t0);

    // Regions that each shift an existing one by a cell: all must conflict.
    t0 = std::chrono::steady_clock::now();
    std::uint32_t conflicts = 0;
    for (std::uint32_t i = 0; i < kRegions; ++i) {
      CellRange r = layout.region(i);
      r.start.col = r.end.col;
      r.end.col = static_cast<std::uint16_t>(r.end.col + 1);
      if (!ws.merge_cells(r)) ++conflicts;
    }
    const double conflict_s = seconds_since(t0);
    if (conflicts != kRegions) {
      std::printf("expected %u conflicts, got %u\n", kRegions, conflicts);
      ok = false;
    }
    std::printf("%-45s merge %u: %7.1f ms (%5.0f ns each)   conflicting %u: %7.1f ms\n", layout.name, kRegions,
                merge_s * 1e3, merge_s * 1e9 / kRegions, kRegions, conflict_s * 1e3);
  }
  return ok ? 0 : 1;
}
