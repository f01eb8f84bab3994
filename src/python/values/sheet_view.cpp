/*
 * Gives the pane, selection, merge and spill structs their Python attributes, and copies core
 * sheet records into the structs. Each item table pairs struct members with attribute names, and
 * the class lines after the namespace tie a struct to its Python class name and its table. The
 * converters are plain copies that return the struct itself, so they have no way to report an
 * error.
 */
#include "python/values/sheet_view.h"

namespace tabvell::py {
namespace {

constexpr MethodItem kFreezePanesItems[] = {
    field<&FreezePanesValue::row>("row"),
    field<&FreezePanesValue::col>("col"),
};

constexpr MethodItem kSplitPanesItems[] = {
    field<&SplitPanesValue::x_split>("x_split"),
    field<&SplitPanesValue::y_split>("y_split"),
    field<&SplitPanesValue::top_left_row>("top_left_row"),
    field<&SplitPanesValue::top_left_col>("top_left_col"),
    field<&SplitPanesValue::active_pane>("active_pane"),
};

constexpr MethodItem kSelectionItems[] = {
    field<&SelectionValue::pane>("pane"),
    field<&SelectionValue::active_cell>("active_cell"),
    field<&SelectionValue::sqref>("sqref"),
};

// The corners are numbers and range is the same rectangle as text, so whoever builds the struct
// has to fill both.
constexpr MethodItem kMergedRegionItems[] = {
    field<&MergedRegionValue::start_row>("start_row"),
    field<&MergedRegionValue::start_col>("start_col"),
    field<&MergedRegionValue::end_row>("end_row"),
    field<&MergedRegionValue::end_col>("end_col"),
    field<&MergedRegionValue::range>("range", "The range as an A1-style string (e.g., \"A1:C3\")."),
};

constexpr MethodItem kMergeSpanItems[] = {
    field<&MergeSpanValue::row_span>("row_span"),
    field<&MergeSpanValue::col_span>("col_span"),
};

constexpr MethodItem kSpillSourceItems[] = {
    field<&SpillSourceValue::row>("row"),
    field<&SpillSourceValue::col>("col"),
};

}  // namespace

// Filled by position: the three members share one type, so a swapped pair would still compile.
SelectionValue selections_to_py(const core::Selection& selection) {
  return {selection.pane, selection.active_cell, selection.sqref};
}

FreezePanesValue freeze_panes_to_py(const core::FreezePanes& panes) { return {panes.row, panes.col}; }

SplitPanesValue split_panes_to_py(const core::SplitPanes& panes) {
  // Both halves start absent, so a core record with a top-left row but no column keeps neither.
  SplitPanesValue v{panes.x_split, panes.y_split, std::nullopt, std::nullopt, panes.active_pane};
  // The top-left cell is one value: both halves or neither.
  if (panes.top_left_row && panes.top_left_col) {
    v.top_left_row = panes.top_left_row;
    v.top_left_col = panes.top_left_col;
  }
  return v;
}

MergedRegionValue merged_region_to_py(const core::CellRange& region) {
  MergedRegionValue v{region.start.row, region.start.col, region.end.row, region.end.col, {}};
  // Writes the text into v.range from the same region as the numbers above, so the two agree.
  core::cell_range_display(v.range, region);
  return v;
}

}  // namespace tabvell::py

// The tables sit in an unnamed namespace, so these lines have to stay in the same source file as
// the tables.
TABVELL_PY_VALUE_CLASS(tabvell::py::FreezePanesValue, "FreezePanes", nullptr, nullptr,
                       tabvell::py::kFreezePanesItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::SplitPanesValue, "SplitPanes", nullptr, nullptr, tabvell::py::kSplitPanesItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::SelectionValue, "Selection", nullptr, nullptr, tabvell::py::kSelectionItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::MergedRegionValue, "MergedRegion", nullptr, nullptr,
                       tabvell::py::kMergedRegionItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::MergeSpanValue, "MergeSpan", nullptr, nullptr, tabvell::py::kMergeSpanItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::SpillSourceValue, "SpillSource", nullptr, nullptr,
                       tabvell::py::kSpillSourceItems)
