#include "core/merge_index.h"

#include <algorithm>

namespace tabvell::core {
namespace {

// Tile sides at level L: 2^(3 + 2L) rows by 2^(2 + 2L) columns, so the top
// level's single tile covers the whole sheet (2^21 rows, 2^20 columns).
constexpr unsigned row_shift(int level) { return 3 + 2 * static_cast<unsigned>(level); }
constexpr unsigned col_shift(int level) { return 2 + 2 * static_cast<unsigned>(level); }

std::uint64_t tile_key(std::uint64_t tile_row, std::uint64_t tile_col) { return (tile_row << 24) | tile_col; }

// Regions are kept in order (start <= end); a reversed one is treated as the
// rectangle its corners span.
CellRange normal(const CellRange& r) {
  CellRange n = r;
  if (n.start.row > n.end.row) std::swap(n.start.row, n.end.row);
  if (n.start.col > n.end.col) std::swap(n.start.col, n.end.col);
  return n;
}

}  // namespace

int MergeIndex::level_for(const CellRange& r) {
  const std::uint64_t height = std::uint64_t{r.end.row} - r.start.row + 1;
  const std::uint64_t width = std::uint64_t{r.end.col} - r.start.col + 1;
  int level = 0;
  while (level + 1 < kLevels && ((std::uint64_t{1} << row_shift(level)) < height ||
                                 (std::uint64_t{1} << col_shift(level)) < width)) {
    ++level;
  }
  return level;
}

void MergeIndex::insert(const CellRange& region) {
  const CellRange n = normal(region);
  const int level = level_for(n);
  const unsigned rs = row_shift(level), cs = col_shift(level);
  for (std::uint64_t tr = n.start.row >> rs; tr <= std::uint64_t{n.end.row} >> rs; ++tr) {
    for (std::uint64_t tc = n.start.col >> cs; tc <= std::uint64_t{n.end.col} >> cs; ++tc) {
      grids_[level][tile_key(tr, tc)].push_back(region);
    }
  }
  ++size_;
}

bool MergeIndex::erase(const CellRange& region) {
  const CellRange n = normal(region);
  const int level = level_for(n);
  const unsigned rs = row_shift(level), cs = col_shift(level);
  bool found = false;
  for (std::uint64_t tr = n.start.row >> rs; tr <= std::uint64_t{n.end.row} >> rs; ++tr) {
    for (std::uint64_t tc = n.start.col >> cs; tc <= std::uint64_t{n.end.col} >> cs; ++tc) {
      auto it = grids_[level].find(tile_key(tr, tc));
      if (it == grids_[level].end()) continue;
      Bucket& b = it->second;
      auto pos = std::find(b.begin(), b.end(), region);
      if (pos == b.end()) continue;
      b.erase(pos);
      if (b.empty()) grids_[level].erase(it);
      found = true;
    }
  }
  if (found) --size_;
  return found;
}

void MergeIndex::clear() {
  for (Grid& g : grids_) g.clear();
  size_ = 0;
}

template <class F>
bool MergeIndex::visit(const CellRange& rect, F&& f) const {
  const CellRange q = normal(rect);
  for (int level = 0; level < kLevels; ++level) {
    const Grid& grid = grids_[level];
    if (grid.empty()) continue;
    const unsigned rs = row_shift(level), cs = col_shift(level);
    const std::uint64_t tr0 = q.start.row >> rs, tr1 = q.end.row >> rs;
    const std::uint64_t tc0 = q.start.col >> cs, tc1 = q.end.col >> cs;
    // A region stored in several tiles is reported from the first tile, in
    // row-major order, that both it and the query meet.
    auto report = [&](const Bucket& bucket, std::uint64_t tr, std::uint64_t tc) {
      for (const CellRange& r : bucket) {
        const CellRange n = normal(r);
        if (!ranges_meet(n, q)) continue;
        const std::uint64_t first_tr = std::max<std::uint64_t>(n.start.row, q.start.row) >> rs;
        const std::uint64_t first_tc = std::max<std::uint64_t>(n.start.col, q.start.col) >> cs;
        if (first_tr != tr || first_tc != tc) continue;
        if (f(r)) return true;
      }
      return false;
    };
    const std::uint64_t tiles = (tr1 - tr0 + 1) * (tc1 - tc0 + 1);
    if (tiles <= grid.size()) {
      for (std::uint64_t tr = tr0; tr <= tr1; ++tr) {
        for (std::uint64_t tc = tc0; tc <= tc1; ++tc) {
          auto it = grid.find(tile_key(tr, tc));
          if (it != grid.end() && report(it->second, tr, tc)) return true;
        }
      }
    } else {
      // A query wider than the filled part of this level walks the filled
      // tiles instead of the tiles it spans.
      for (const auto& [key, bucket] : grid) {
        const std::uint64_t tr = key >> 24, tc = key & 0xFFFFFF;
        if (tr < tr0 || tr > tr1 || tc < tc0 || tc > tc1) continue;
        if (report(bucket, tr, tc)) return true;
      }
    }
  }
  return false;
}

std::vector<CellRange> MergeIndex::overlapping(const CellRange& rect) const {
  std::vector<CellRange> out;
  visit(rect, [&](const CellRange& r) {
    out.push_back(r);
    return false;
  });
  return out;
}

bool MergeIndex::any_overlap(const CellRange& rect) const {
  return visit(rect, [](const CellRange&) { return true; });
}

}  // namespace tabvell::core
