#include <array>

#include "core/auto_filter.h"
#include "core/conditional_format.h"
#include "core/data_validation.h"

namespace tabvell::core {

std::string_view column_filter_type_name(const ColumnFilter& filter) {
  static constexpr std::array<std::string_view, 5> kNames = {"values", "custom", "top10", "dynamic", "color"};
  return kNames[filter.index()];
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
