// Text-to-code parsers of the enumerations carried by sheet features
// (validations, conditional formats, autofilters, tables). Each match is
// exact and case-sensitive; any other text gives none.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tabvell::core {

// "between" 0 .. "lessThanOrEqual" 7 (data validations and conditional formats).
std::optional<std::uint8_t> parse_comparison_operator(std::string_view text);
// Value-object types of colour scales, data bars and icon sets: "min" 0 .. "autoMax" 7.
std::optional<std::uint8_t> parse_cfvo_type(std::string_view text);
// "3Arrows" 0 .. "5Boxes" 19.
std::optional<std::uint8_t> parse_icon_set(std::string_view text);
// Conditional-format time periods: "today" 0 .. "nextMonth" 9.
std::optional<std::uint8_t> parse_time_period(std::string_view text);
// Autofilter dynamic types: "null" 0 .. "M12" 34.
std::optional<std::uint8_t> parse_dynamic_filter_type(std::string_view text);
// Table totals-row functions: "average" 0 .. "none" 9.
std::optional<std::uint8_t> parse_totals_row_function(std::string_view text);

}  // namespace tabvell::core
