/*
 * Converts spreadsheet setting names to numeric codes by their position in a list. Each parser
 * hands its own list to one shared linear search, which compares exactly, including case. The
 * positions agree with the enumerators in the header, so an entry added or moved in one place must
 * change in the other too.
 */
#include "core/feature_enums.h"

#include <initializer_list>

namespace tabvell::core {
namespace {

// Code 0 is a valid result, so callers must test whether the optional holds a value, not whether
// the code is nonzero.
std::optional<std::uint8_t> find_name(std::initializer_list<std::string_view> names, std::string_view text) {
  std::uint8_t code = 0;
  for (std::string_view n : names) {
    if (n == text) return code;
    ++code;
  }
  return std::nullopt;
}

}  // namespace

// These codes differ from FilterOperator's: "lessThan" is 5 here but 4 there.
std::optional<std::uint8_t> parse_comparison_operator(std::string_view t) {
  return find_name({"between", "notBetween", "equal", "notEqual", "greaterThan", "lessThan",
                    "greaterThanOrEqual", "lessThanOrEqual"},
                   t);
}

std::optional<std::uint8_t> parse_cfvo_type(std::string_view t) {
  return find_name({"min", "max", "num", "percent", "percentile", "formula", "autoMin", "autoMax"}, t);
}

// The count of icons is part of the name, so "3Arrows" gives 0 and "4Arrows" gives 10.
std::optional<std::uint8_t> parse_icon_set(std::string_view t) {
  return find_name({"3Arrows", "3ArrowsGray", "3Flags", "3TrafficLights1", "3TrafficLights2", "3Signs",
                    "3Symbols", "3Symbols2", "3Stars", "3Triangles", "4Arrows", "4ArrowsGray", "4RedToBlack",
                    "4Rating", "4TrafficLights", "5Arrows", "5ArrowsGray", "5Rating", "5Quarters", "5Boxes"},
                   t);
}

std::optional<std::uint8_t> parse_time_period(std::string_view t) {
  return find_name({"today", "yesterday", "tomorrow", "last7Days", "thisWeek", "lastWeek", "nextWeek",
                    "thisMonth", "lastMonth", "nextMonth"},
                   t);
}

// Shares names with parse_time_period but not codes: "today" is 4 here and 0 there. "M1" gives 23.
std::optional<std::uint8_t> parse_dynamic_filter_type(std::string_view t) {
  return find_name({"null",      "aboveAverage", "belowAverage", "tomorrow",    "today",
                    "yesterday", "nextWeek",     "thisWeek",     "lastWeek",    "nextMonth",
                    "thisMonth", "lastMonth",    "nextQuarter",  "thisQuarter", "lastQuarter",
                    "nextYear",  "thisYear",     "lastYear",     "yearToDate",  "Q1",
                    "Q2",        "Q3",           "Q4",           "M1",          "M2",
                    "M3",        "M4",           "M5",           "M6",          "M7",
                    "M8",        "M9",           "M10",          "M11",         "M12"},
                   t);
}

// "none" is a listed name with code 9, distinct from the empty result for unknown text.
std::optional<std::uint8_t> parse_totals_row_function(std::string_view t) {
  return find_name({"average", "count", "countNums", "max", "min", "sum", "stdDev", "var", "custom", "none"}, t);
}

}  // namespace tabvell::core
