// The sheet reached past its public members, for tests of the core alone:
// states the sheet's own operations refuse, and what only a calculation may
// do.
#pragma once

#include "core/worksheet.h"

namespace tabvell::core {

struct WorksheetTestAccess {
  // Merged regions that overlap, which the sheet's merge refuses (files may
  // hold them).
  static void add_merged_region(Worksheet& ws, const CellRange& range) { ws.cells_.add_merged_region(range); }
  // The key the calculation's write-back holds.
  static CalculationKey calculation_key() { return CalculationKey(); }
};

}  // namespace tabvell::core
