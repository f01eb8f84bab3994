// Formula and SpillRange: an entry of a sheet's formula map (the formula text
// and the array its last result spilled) and the area a spill source covers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/cell_value.h"

namespace tabvell::core {

// An array result: rows of values; rows may differ in length.
using ArrayRows = std::vector<std::vector<CellValue>>;

struct Formula {
  std::string text;                         // starts with "=" or "{=", or is empty
  std::optional<ArrayRows> array_result;    // the last result, when it spilled
  // Read from a file that does not mark it as a dynamic array: it is
  // evaluated as the programs before dynamic arrays did (a range where one
  // value is wanted is intersected with the formula's row or column, and an
  // array formula "{=...}" fills the range its array_result covers instead
  // of spilling). Formulas set through the API are never legacy.
  bool legacy = false;
};

struct SpillRange {
  std::uint32_t rows = 0;
  std::uint16_t cols = 0;  // taken from the array's first row

  friend bool operator==(const SpillRange&, const SpillRange&) = default;
};

// The most cells one array result may spill over; larger results are refused
// as blocked rather than allocated.
inline constexpr std::uint64_t kMaxSpillCells = 16777216;

}  // namespace tabvell::core
