// Pane, selection, merge and spill value classes: FreezePanes, SplitPanes,
// Selection (the sheet view), MergedRegion and MergeSpan (a merged range as
// listed, and its size seen from its top-left cell) and SpillSource (where a
// spilled cell's array comes from).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/address.h"
#include "core/sheet_view.h"
#include "python/values/value_class.h"

namespace tabvell::py {

struct FreezePanesValue {
  using IsValueRecord = void;
  std::uint32_t row = 0;
  std::uint32_t col = 0;
};

struct SplitPanesValue {
  using IsValueRecord = void;
  double x_split = 0.0;
  double y_split = 0.0;
  std::optional<std::uint32_t> top_left_row;
  std::optional<std::uint32_t> top_left_col;
  std::optional<std::string> active_pane;
};

struct SelectionValue {
  using IsValueRecord = void;
  std::optional<std::string> pane;
  std::optional<std::string> active_cell;
  std::optional<std::string> sqref;
};

struct MergedRegionValue {
  using IsValueRecord = void;
  std::uint32_t start_row = 0;
  std::uint16_t start_col = 0;
  std::uint32_t end_row = 0;
  std::uint16_t end_col = 0;
  std::string range;
};

struct MergeSpanValue {
  using IsValueRecord = void;
  std::uint32_t row_span = 0;
  std::uint32_t col_span = 0;
};

struct SpillSourceValue {
  using IsValueRecord = void;
  std::uint32_t row = 0;
  std::uint32_t col = 0;
};

SelectionValue selections_to_py(const core::Selection& selection);
FreezePanesValue freeze_panes_to_py(const core::FreezePanes& panes);
SplitPanesValue split_panes_to_py(const core::SplitPanes& panes);
MergedRegionValue merged_region_to_py(const core::CellRange& region);

}  // namespace tabvell::py

TABVELL_PY_DECLARE_CLASS(tabvell::py::FreezePanesValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::SplitPanesValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::SelectionValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::MergedRegionValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::MergeSpanValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::SpillSourceValue)
