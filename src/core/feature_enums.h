// The enumerated settings of sheets and of their features (validations,
// conditional formats, autofilters, tables, page setup), each with its table
// of spreadsheet names (see enum_names.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "core/enum_names.h"
#include "core/sheet_visibility.h"

namespace tabvell::core {

enum class PageOrientation : std::uint8_t { Portrait = 0, Landscape = 1 };
template <>
inline constexpr std::string_view kEnumNames<PageOrientation>[] = {"portrait", "landscape"};

// The order in which a sheet too large for one page is printed.
enum class PageOrder : std::uint8_t { DownThenOver = 0, OverThenDown = 1 };
template <>
inline constexpr std::string_view kEnumNames<PageOrder>[] = {"downThenOver", "overThenDown"};

// Where a sheet's notes are printed: not at all, where they show on the
// sheet, or after the sheet.
enum class PrintedComments : std::uint8_t { None = 0, AsDisplayed = 1, AtEnd = 2 };
template <>
inline constexpr std::string_view kEnumNames<PrintedComments>[] = {"none", "asDisplayed", "atEnd"};

// How cells holding error values are printed.
enum class PrintedErrors : std::uint8_t { Displayed = 0, Blank = 1, Dash = 2, NA = 3 };
template <>
inline constexpr std::string_view kEnumNames<PrintedErrors>[] = {"displayed", "blank", "dash", "NA"};

// How a sheet's window shows it: as cells, with its page breaks, or as
// printed pages.
enum class SheetViewKind : std::uint8_t { Normal = 0, PageBreakPreview = 1, PageLayout = 2 };
template <>
inline constexpr std::string_view kEnumNames<SheetViewKind>[] = {"normal", "pageBreakPreview", "pageLayout"};

// Comparisons of data validations and of "cellIs" conditional formats.
enum class ComparisonOperator : std::uint8_t {
  Between = 0, NotBetween, Equal, NotEqual, GreaterThan, LessThan, GreaterThanOrEqual, LessThanOrEqual,
};
template <>
inline constexpr std::string_view kEnumNames<ComparisonOperator>[] = {
    "between",  "notBetween", "equal", "notEqual", "greaterThan", "lessThan", "greaterThanOrEqual",
    "lessThanOrEqual"};

enum class ValidationErrorStyle : std::uint8_t { Stop = 0, Warning = 1, Information = 2 };
template <>
inline constexpr std::string_view kEnumNames<ValidationErrorStyle>[] = {"stop", "warning", "information"};

// Value-object types of colour scales, data bars and icon sets.
enum class CfvoType : std::uint8_t { Min = 0, Max, Num, Percent, Percentile, Formula, AutoMin, AutoMax };
template <>
inline constexpr std::string_view kEnumNames<CfvoType>[] = {"min",        "max",     "num",     "percent",
                                                            "percentile", "formula", "autoMin", "autoMax"};

enum class IconSetType : std::uint8_t {
  Arrows3 = 0, ArrowsGray3, Flags3, TrafficLights1_3, TrafficLights2_3, Signs3, Symbols3, Symbols2_3, Stars3,
  Triangles3, Arrows4, ArrowsGray4, RedToBlack4, Rating4, TrafficLights4, Arrows5, ArrowsGray5, Rating5,
  Quarters5, Boxes5,
};
template <>
inline constexpr std::string_view kEnumNames<IconSetType>[] = {
    "3Arrows", "3ArrowsGray", "3Flags",      "3TrafficLights1", "3TrafficLights2", "3Signs",   "3Symbols",
    "3Symbols2", "3Stars",    "3Triangles",  "4Arrows",         "4ArrowsGray",     "4RedToBlack", "4Rating",
    "4TrafficLights", "5Arrows", "5ArrowsGray", "5Rating",      "5Quarters",       "5Boxes"};

// Periods of "timePeriod" conditional formats.
enum class TimePeriod : std::uint8_t {
  Today = 0, Yesterday, Tomorrow, Last7Days, ThisWeek, LastWeek, NextWeek, ThisMonth, LastMonth, NextMonth,
};
template <>
inline constexpr std::string_view kEnumNames<TimePeriod>[] = {
    "today",    "yesterday", "tomorrow",  "last7Days", "thisWeek",
    "lastWeek", "nextWeek",  "thisMonth", "lastMonth", "nextMonth"};

// Comparisons of custom autofilter conditions.
enum class FilterOperator : std::uint8_t {
  Equal = 0, NotEqual, GreaterThan, GreaterThanOrEqual, LessThan, LessThanOrEqual,
};
template <>
inline constexpr std::string_view kEnumNames<FilterOperator>[] = {
    "equal", "notEqual", "greaterThan", "greaterThanOrEqual", "lessThan", "lessThanOrEqual"};

// Dynamic autofilter periods and averages.
enum class DynamicFilterType : std::uint8_t {
  Null = 0, AboveAverage, BelowAverage, Tomorrow, Today, Yesterday, NextWeek, ThisWeek, LastWeek, NextMonth,
  ThisMonth, LastMonth, NextQuarter, ThisQuarter, LastQuarter, NextYear, ThisYear, LastYear, YearToDate,
  Q1, Q2, Q3, Q4, M1, M2, M3, M4, M5, M6, M7, M8, M9, M10, M11, M12,
};
template <>
inline constexpr std::string_view kEnumNames<DynamicFilterType>[] = {
    "null",        "aboveAverage", "belowAverage", "tomorrow", "today",     "yesterday", "nextWeek",
    "thisWeek",    "lastWeek",     "nextMonth",    "thisMonth", "lastMonth", "nextQuarter", "thisQuarter",
    "lastQuarter", "nextYear",     "thisYear",     "lastYear", "yearToDate", "Q1",        "Q2",
    "Q3",          "Q4",           "M1",           "M2",       "M3",        "M4",        "M5",
    "M6",          "M7",           "M8",           "M9",       "M10",       "M11",       "M12"};

// Functions of a table column's totals row.
enum class TotalsRowFunction : std::uint8_t {
  Average = 0, Count, CountNums, Max, Min, Sum, StdDev, Var, Custom, None,
};
template <>
inline constexpr std::string_view kEnumNames<TotalsRowFunction>[] = {
    "average", "count", "countNums", "max", "min", "sum", "stdDev", "var", "custom", "none"};

}  // namespace tabvell::core
