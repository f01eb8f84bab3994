// CellKey: the cell key the calculation engine orders and indexes formulas
// by. Rectangles of sheets are core::SheetRange.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>

#include "core/address.h"

namespace tabvell::calc {

// A cell of a sheet; ordered by sheet, then row, then column.
struct CellKey {
  std::uint64_t sheet = 0;
  std::uint32_t row = 0;
  std::uint16_t col = 0;

  friend bool operator==(const CellKey&, const CellKey&) = default;
  friend auto operator<=>(const CellKey&, const CellKey&) = default;
};

}  // namespace tabvell::calc
