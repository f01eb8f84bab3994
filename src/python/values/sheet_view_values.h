// Pane, selection, merge and spill value classes: FreezePanes, SplitPanes,
// Selection (the sheet view records themselves), MergedRegion and MergeSpan
// (a merged range as listed, and its size seen from its top-left cell) and
// SpillSource (where a spilled cell's array comes from).
#pragma once

#include <cstdint>
#include <string>

#include "core/address.h"
#include "core/cell_storage.h"
#include "core/row_window.h"
#include "core/sheet_view.h"
#include "python/values/value_class.h"

namespace tabvell::py {

struct MergedRegionValue {
  using IsValueRecord = void;
  std::uint32_t start_row = 0;
  std::uint16_t start_col = 0;
  std::uint32_t end_row = 0;
  std::uint16_t end_col = 0;
  std::string range;
};

MergedRegionValue merged_region_to_py(const core::CellRange& region);

}  // namespace tabvell::py

TABVELL_PY_DECLARE_RECORD(tabvell::core::FreezePanes)
TABVELL_PY_DECLARE_RECORD(tabvell::core::SplitPanes)
TABVELL_PY_DECLARE_RECORD(tabvell::core::Selection)
TABVELL_PY_DECLARE_CLASS(tabvell::py::MergedRegionValue)
TABVELL_PY_DECLARE_RECORD(tabvell::core::MergeSpan)
TABVELL_PY_DECLARE_RECORD(tabvell::core::CellPosition)
