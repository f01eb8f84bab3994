/*
 * Exposes the core pane, selection, merge and position records to Python directly, without copying
 * them into structs of their own first. Item tables name members of the core types, or small
 * functions where an attribute depends on more than one member. MergedRegion is the exception: it
 * has its own struct, filled by merged_region_to_py, because it also carries the range as text.
 */
#include "python/values/sheet_view_values.h"

#include <optional>

namespace tabvell::py {
namespace {

constexpr MethodItem kFreezePanesItems[] = {
    field<&core::FreezePanes::row>("row"),
    field<&core::FreezePanes::col>("col"),
};

// The top-left cell is one value: both halves or neither.
std::optional<std::uint32_t> top_left_row(const core::SplitPanes& p) {
  // Looks at both members though it returns one: with a row of 5 and no column, the row reads as
  // absent too.
  return p.top_left_row && p.top_left_col ? p.top_left_row : std::nullopt;
}
std::optional<std::uint32_t> top_left_col(const core::SplitPanes& p) {
  return p.top_left_row && p.top_left_col ? p.top_left_col : std::nullopt;
}

constexpr MethodItem kSplitPanesItems[] = {
    field<&core::SplitPanes::x_split>("x_split"),
    field<&core::SplitPanes::y_split>("y_split"),
    computed<&top_left_row>("top_left_row"),
    computed<&top_left_col>("top_left_col"),
    field<&core::SplitPanes::active_pane>("active_pane"),
};

constexpr MethodItem kSelectionItems[] = {
    field<&core::Selection::pane>("pane"),
    field<&core::Selection::active_cell>("active_cell"),
    field<&core::Selection::sqref>("sqref"),
};

constexpr MethodItem kMergedRegionItems[] = {
    field<&MergedRegionValue::start_row>("start_row"),
    field<&MergedRegionValue::start_col>("start_col"),
    field<&MergedRegionValue::end_row>("end_row"),
    field<&MergedRegionValue::end_col>("end_col"),
    field<&MergedRegionValue::range>("range", "The range as an A1-style string (e.g., \"A1:C3\")."),
};

// The Python names differ from the members: rows reads as row_span and cols as col_span.
constexpr MethodItem kMergeSpanItems[] = {
    field<&core::MergeSpan::rows>("row_span"),
    field<&core::MergeSpan::cols>("col_span"),
};

// A general core position serves as the SpillSource class, so a member added to it needs an entry
// here to show in Python.
constexpr MethodItem kSpillSourceItems[] = {
    field<&core::CellPosition::row>("row"),
    field<&core::CellPosition::col>("col"),
};

}  // namespace

MergedRegionValue merged_region_to_py(const core::CellRange& region) {
  // The text member starts empty and is written by the next call from the same region.
  MergedRegionValue v{region.start.row, region.start.col, region.end.row, region.end.col, {}};
  core::cell_range_display(v.range, region);
  return v;
}

}  // namespace tabvell::py

TABVELL_PY_VALUE_CLASS(tabvell::core::FreezePanes, "FreezePanes", nullptr, nullptr, tabvell::py::kFreezePanesItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::SplitPanes, "SplitPanes", nullptr, nullptr, tabvell::py::kSplitPanesItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::Selection, "Selection", nullptr, nullptr, tabvell::py::kSelectionItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::MergedRegionValue, "MergedRegion", nullptr, nullptr,
                       tabvell::py::kMergedRegionItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::MergeSpan, "MergeSpan", nullptr, nullptr, tabvell::py::kMergeSpanItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::CellPosition, "SpillSource", nullptr, nullptr,
                       tabvell::py::kSpillSourceItems)
