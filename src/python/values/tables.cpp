/*
 * Makes the core table and autofilter records readable from Python through one attribute table per
 * class. Reading an attribute runs the reader its entry names, which borrows the record from the
 * Python object and hands the member or computed result to field_to_py. Nested records recurse
 * through the same conversion, so Table.columns builds a list of TableColumn objects.
 */
#include "python/values/tables.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tabvell::py {
namespace {

using core::AutoFilter;
using core::FilterColumn;
using core::Table;
using core::TableColumn;
using core::TableStyleInfo;

// The string is the name Python sees and the member pointer picks the converter at compile time,
// so renaming a C++ member leaves the Python attribute unchanged.
constexpr MethodItem kTableItems[] = {
    field<&Table::id>("id"),
    field<&Table::name>("name"),
    field<&Table::display_name>("display_name"),
    field<&Table::reference>("reference"),
    field<&Table::columns>("columns"),
    field<&Table::style_info>("style_info"),
    field<&Table::header_row_count>("header_row_count"),
    field<&Table::totals_row_count>("totals_row_count"),
    field<&Table::totals_row_shown>("totals_row_shown"),
};

constexpr MethodItem kTableColumnItems[] = {
    field<&TableColumn::id>("id"),
    field<&TableColumn::name>("name"),
    field<&TableColumn::totals_row_function>("totals_row_function"),
    field<&TableColumn::totals_row_formula>("totals_row_formula"),
    field<&TableColumn::totals_row_label>("totals_row_label"),
    field<&TableColumn::calculated_column_formula>("calculated_column_formula"),
};

constexpr MethodItem kTableStyleInfoItems[] = {
    field<&TableStyleInfo::name>("name"),
    field<&TableStyleInfo::show_first_column>("show_first_column"),
    field<&TableStyleInfo::show_last_column>("show_last_column"),
    field<&TableStyleInfo::show_row_stripes>("show_row_stripes"),
    field<&TableStyleInfo::show_column_stripes>("show_column_stripes"),
};

constexpr MethodItem kAutoFilterItems[] = {
    field<&AutoFilter::range>("range"),
    field<&AutoFilter::filter_columns>("filter_columns"),
};

std::string filter_type(const FilterColumn& c) { return std::string(core::column_filter_type_name(c.filter)); }

// The listed values and the blank flag belong to a "values" filter only.
std::optional<std::vector<std::string>> filter_values(const FilterColumn& c) {
  // get_if gives null when the variant holds another filter kind. A "values" filter with an empty
  // list therefore reads [], while a filter of another kind reads None.
  const auto* values = std::get_if<core::FilterValues>(&c.filter);
  return values ? std::optional<std::vector<std::string>>(values->values) : std::nullopt;
}
std::optional<bool> filter_blank(const FilterColumn& c) {
  const auto* values = std::get_if<core::FilterValues>(&c.filter);
  return values ? std::optional<bool>(values->blank) : std::nullopt;
}

// The last three entries are computed because their data sits inside the filter variant, which has
// no entry of its own.
constexpr MethodItem kFilterColumnItems[] = {
    field<&FilterColumn::col_id>("col_id"),
    field<&FilterColumn::hidden_button>("hidden_button"),
    field<&FilterColumn::show_button>("show_button"),
    computed<&filter_type>("filter_type"),
    computed<&filter_values>("values"),
    computed<&filter_blank>("blank"),
};

}  // namespace
}  // namespace tabvell::py

// Each registration is a static object with a __COUNTER__ name, so several fit in one source. The
// two nullptr arguments leave out text signature and doc.
TABVELL_PY_VALUE_CLASS(tabvell::core::Table, "Table", nullptr, nullptr, tabvell::py::kTableItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::TableColumn, "TableColumn", nullptr, nullptr, tabvell::py::kTableColumnItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::TableStyleInfo, "TableStyleInfo", nullptr, nullptr,
                       tabvell::py::kTableStyleInfoItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::AutoFilter, "AutoFilter", nullptr, nullptr, tabvell::py::kAutoFilterItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::FilterColumn, "FilterColumn", nullptr, nullptr,
                       tabvell::py::kFilterColumnItems)
