// Print areas and print titles travel in workbook files as the sheet-scoped
// defined names "_xlnm.Print_Area" and "_xlnm.Print_Titles" (a binary
// workbook's built-in names read under the same texts); the model keeps them
// in each worksheet's page setup. After a load has added every sheet and
// every name (scoped by worksheet index), this copies what the two names say
// into the page setups. The names themselves stay defined. Writers read the
// same texts back with the same rules, to tell whether a name still says what
// the page setup holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/workbook.h"

namespace tabvell::bridge {

// What the two names say: the print area (of a list of areas, the first
// after the last sheet prefix), and the repeated rows and columns. None
// where the text does not parse.
struct PrintTitles {
  std::optional<std::pair<std::uint32_t, std::uint32_t>> rows;
  std::optional<std::pair<std::uint16_t, std::uint16_t>> cols;
};
std::optional<core::CellRange> print_area_of(std::string_view refers_to);
PrintTitles print_titles_of(std::string_view refers_to);

// Sets the print area, repeated rows and repeated columns of each worksheet
// from its own two names. A text that does not parse leaves the setting as
// it is; nothing fails and nothing is logged.
void apply_print_defined_names(core::Workbook& workbook);

// The text with every "$" removed.
std::string strip_dollar_signs(std::string_view text);

}  // namespace tabvell::bridge
