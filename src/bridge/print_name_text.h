// The texts of the two built-in names that carry a worksheet's print area
// and print titles in a file ("_xlnm.Print_Area", "_xlnm.Print_Titles"),
// both ways: what a name's text says (readers copy it into the page setup,
// writers compare it with the page setup), and the text a writer generates
// from the page setup. Every format stores these names the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/address.h"

namespace tabvell::bridge {

inline constexpr std::string_view kPrintAreaName = "_xlnm.Print_Area";
inline constexpr std::string_view kPrintTitlesName = "_xlnm.Print_Titles";

// What the two names say: the print area (of a list of areas, the first
// after the last sheet prefix), and the repeated rows and columns. None
// where the text does not parse.
struct PrintTitles {
  std::optional<std::pair<std::uint32_t, std::uint32_t>> rows;
  std::optional<std::pair<std::uint16_t, std::uint16_t>> cols;
};
std::optional<core::CellRange> print_area_of(std::string_view refers_to);
PrintTitles print_titles_of(std::string_view refers_to);

// The text with every "$" removed.
std::string strip_dollar_signs(std::string_view text);

// The sheet name as written before "!": between apostrophes (inner ones
// doubled) unless it is a plain name that cannot be read as anything else.
std::string quoted_sheet_name(std::string_view name);
// "Data!$B$2:$D$9", both corners always written.
std::string format_print_area_ref(std::string_view sheet_name, const core::CellRange& area);
// "Data!$1:$2", "Data!$A:$B" or both joined by ","; none without either.
std::optional<std::string> format_print_titles_ref(
    std::string_view sheet_name, const std::optional<std::pair<std::uint32_t, std::uint32_t>>& rows,
    const std::optional<std::pair<std::uint16_t, std::uint16_t>>& cols);

}  // namespace tabvell::bridge
