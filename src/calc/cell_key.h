// CellKey and SheetRect: the cell and rectangle keys the calculation engine
// orders, indexes and compares formulas and the ranges they read by.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>

namespace tabvell::calc {

// A cell of a sheet; ordered by sheet, then row, then column.
struct CellKey {
  std::uint64_t sheet = 0;
  std::uint32_t row = 0;
  std::uint16_t col = 0;

  friend bool operator==(const CellKey&, const CellKey&) = default;
  friend auto operator<=>(const CellKey&, const CellKey&) = default;
};

// A rectangle of one sheet, bounds inclusive.
struct SheetRect {
  std::uint64_t sheet = 0;
  std::uint32_t first_row = 0;
  std::uint32_t last_row = 0;
  std::uint16_t first_col = 0;
  std::uint16_t last_col = 0;

  bool overlaps(const SheetRect& o) const {
    return sheet == o.sheet && first_row <= o.last_row && o.first_row <= last_row &&
           first_col <= o.last_col && o.first_col <= last_col;
  }
  bool contains(std::uint64_t s, std::uint32_t row, std::uint16_t col) const {
    return sheet == s && row >= first_row && row <= last_row && col >= first_col && col <= last_col;
  }

  friend bool operator==(const SheetRect&, const SheetRect&) = default;
  friend auto operator<=>(const SheetRect&, const SheetRect&) = default;
};

}  // namespace tabvell::calc
