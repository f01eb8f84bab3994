#include "python/values/tables.h"

#include <iterator>

namespace tabvell::py {
namespace {

constexpr MethodItem kTableItems[] = {
    field<&TableValue::id>("id"),
    field<&TableValue::name>("name"),
    field<&TableValue::display_name>("display_name"),
    field<&TableValue::reference>("reference"),
    field<&TableValue::columns>("columns"),
    field<&TableValue::style_info>("style_info"),
    field<&TableValue::header_row_count>("header_row_count"),
    field<&TableValue::totals_row_count>("totals_row_count"),
    field<&TableValue::totals_row_shown>("totals_row_shown"),
};

constexpr MethodItem kTableColumnItems[] = {
    field<&TableColumnValue::id>("id"),
    field<&TableColumnValue::name>("name"),
    field<&TableColumnValue::totals_row_function>("totals_row_function"),
    field<&TableColumnValue::totals_row_formula>("totals_row_formula"),
    field<&TableColumnValue::totals_row_label>("totals_row_label"),
    field<&TableColumnValue::calculated_column_formula>("calculated_column_formula"),
};

constexpr MethodItem kTableStyleInfoItems[] = {
    field<&TableStyleInfoValue::name>("name"),
    field<&TableStyleInfoValue::show_first_column>("show_first_column"),
    field<&TableStyleInfoValue::show_last_column>("show_last_column"),
    field<&TableStyleInfoValue::show_row_stripes>("show_row_stripes"),
    field<&TableStyleInfoValue::show_column_stripes>("show_column_stripes"),
};

constexpr MethodItem kAutoFilterItems[] = {
    field<&AutoFilterValue::range>("range"),
    field<&AutoFilterValue::filter_columns>("filter_columns"),
};

constexpr MethodItem kFilterColumnItems[] = {
    field<&FilterColumnValue::col_id>("col_id"),
    field<&FilterColumnValue::hidden_button>("hidden_button"),
    field<&FilterColumnValue::show_button>("show_button"),
    field<&FilterColumnValue::filter_type>("filter_type"),
    field<&FilterColumnValue::values>("values"),
    field<&FilterColumnValue::blank>("blank"),
};

// By the codes of the totals-row function parser.
constexpr const char* kTotalsRowFunctions[] = {"average", "count", "countNums", "max",    "min",
                                               "sum",     "stdDev", "var",      "custom", "none"};

constexpr const char* kFilterTypes[] = {"values", "custom", "top10", "dynamic", "color"};

}  // namespace

std::string range_text(const core::CellRange& range) {
  std::string text;
  core::cell_range_display(text, range);
  return text;
}

std::vector<std::string> range_texts(const std::vector<core::CellRange>& ranges) {
  std::vector<std::string> texts;
  texts.reserve(ranges.size());
  for (const core::CellRange& r : ranges) texts.push_back(range_text(r));
  return texts;
}

TableColumnValue table_column_to_py(const core::TableColumn& c) {
  TableColumnValue v;
  v.id = c.id;
  v.name = c.name;
  // A code outside the parser's table cannot come from a file; it reads as
  // no function rather than as a made-up name.
  if (c.totals_row_function && *c.totals_row_function < std::size(kTotalsRowFunctions)) {
    v.totals_row_function = kTotalsRowFunctions[*c.totals_row_function];
  }
  v.totals_row_formula = c.totals_row_formula;
  v.totals_row_label = c.totals_row_label;
  v.calculated_column_formula = c.calculated_column_formula;
  return v;
}

TableValue table_to_py(const core::Table& t) {
  TableValue v;
  v.id = t.id;
  v.name = t.name;
  v.display_name = t.display_name;
  v.reference = range_text(t.reference);
  v.columns.reserve(t.columns.size());
  for (const core::TableColumn& c : t.columns) v.columns.push_back(table_column_to_py(c));
  if (t.style_info) {
    const core::TableStyleInfo& s = *t.style_info;
    v.style_info = TableStyleInfoValue{s.name, s.show_first_column, s.show_last_column, s.show_row_stripes,
                                       s.show_column_stripes};
  }
  v.header_row_count = t.header_row_count;
  v.totals_row_count = t.totals_row_count;
  v.totals_row_shown = t.totals_row_shown;
  return v;
}

FilterColumnValue filter_column_to_py(const core::FilterColumn& c) {
  FilterColumnValue v;
  v.col_id = c.col_id;
  v.hidden_button = c.hidden_button;
  v.show_button = c.show_button;
  v.filter_type = kFilterTypes[c.filter.index() < std::size(kFilterTypes) ? c.filter.index() : 0];
  if (const auto* values = std::get_if<core::FilterValues>(&c.filter)) {
    v.values = values->values;
    v.blank = values->blank;
  }
  return v;
}

AutoFilterValue auto_filter_to_py(const core::AutoFilter& f) {
  AutoFilterValue v;
  v.range = range_text(f.range);
  v.filter_columns.reserve(f.filter_columns.size());
  for (const core::FilterColumn& c : f.filter_columns) v.filter_columns.push_back(filter_column_to_py(c));
  return v;
}

}  // namespace tabvell::py

TABVELL_PY_VALUE_CLASS(tabvell::py::TableValue, "Table", nullptr, nullptr, tabvell::py::kTableItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::TableColumnValue, "TableColumn", nullptr, nullptr,
                       tabvell::py::kTableColumnItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::TableStyleInfoValue, "TableStyleInfo", nullptr, nullptr,
                       tabvell::py::kTableStyleInfoItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::AutoFilterValue, "AutoFilter", nullptr, nullptr, tabvell::py::kAutoFilterItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::FilterColumnValue, "FilterColumn", nullptr, nullptr,
                       tabvell::py::kFilterColumnItems)
