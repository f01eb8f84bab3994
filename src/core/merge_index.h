// MergeIndex: finds the merged regions that meet a rectangle without looking
// at every region. Regions are filed in a hierarchy of grids: each region
// goes to the finest grid whose tiles are at least as tall and as wide as the
// region, so it touches at most two tiles in each direction; a query looks up
// the tiles it meets at every level. Merging or testing one region costs a few
// dozen hash look-ups whatever the number of regions, and regions that
// overlap each other (files may hold them) are indexed like any other.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/address.h"

namespace tabvell::core {

class MergeIndex {
 public:
  void insert(const CellRange& region);
  // Removes one copy of a region equal in every field; false when none.
  bool erase(const CellRange& region);
  void clear();
  std::size_t size() const { return size_; }

  // Whether any region shares at least one cell with the rectangle.
  bool any_overlap(const CellRange& rect) const;
  // Every region that shares a cell with the rectangle, each stored region
  // once, in no particular order.
  std::vector<CellRange> overlapping(const CellRange& rect) const;

  static constexpr int kLevels = 10;

 private:
  using Bucket = std::vector<CellRange>;
  using Grid = std::unordered_map<std::uint64_t, Bucket>;

  static int level_for(const CellRange& r);
  // Calls f for overlapping regions until f returns true; true when stopped.
  template <class F>
  bool visit(const CellRange& rect, F&& f) const;

  Grid grids_[kLevels];
  std::size_t size_ = 0;
};

// Shares at least one cell (corners and edges count; rows and columns inclusive).
inline bool ranges_meet(const CellRange& a, const CellRange& b) {
  return a.end.row >= b.start.row && b.end.row >= a.start.row && a.end.col >= b.start.col &&
         b.end.col >= a.start.col;
}

}  // namespace tabvell::core
