/*
 * Names the criteria kinds of filter columns and the rule kinds of conditional formats by variant
 * index, and tells whether a filter holds any criteria.
 */
#include <array>

#include "core/auto_filter.h"
#include "core/conditional_format.h"
#include "core/data_validation.h"

namespace tabvell::core {

std::string_view column_filter_type_name(const ColumnFilter& filter) {
  // Indexed by the variant's alternative number, so the order here must match the order of
  // alternatives in the type.
  static constexpr std::array<std::string_view, 5> kNames = {"values", "custom", "top10", "dynamic", "color"};
  return kNames[filter.index()];
}

bool column_has_criteria(const FilterColumn& column) {
  const auto* values = std::get_if<FilterValues>(&column.filter);
  // An empty value list without blanks counts as no criteria only when the column's button is
  // hidden too.
  const bool button_only = values && values->values.empty() && !values->blank;
  return !(button_only && (column.hidden_button || !column.show_button));
}

bool has_criteria(const AutoFilter& filter) {
  for (const FilterColumn& c : filter.filter_columns) {
    if (column_has_criteria(c)) return true;
  }
  return false;
}

std::string_view conditional_format_type_name(const ConditionalFormatType& rule) {
  static constexpr std::array<std::string_view, 17> kNames = {
      "cellIs",          "expression",   "colorScale",        "dataBar",        "iconSet",
      "top10",           "aboveAverage", "containsText",      "beginsWith",     "endsWith",
      "duplicateValues", "uniqueValues", "containsBlanks",    "notContainsBlanks", "containsErrors",
      "notContainsErrors", "timePeriod"};
  return kNames[rule.index()];
}

}  // namespace tabvell::core
