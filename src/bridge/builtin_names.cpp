/*
 * Translates between codes and built-in names through one table in which a name's position is its
 * code, so reordering entries would change both directions.
 */
#include "bridge/builtin_names.h"

#include <iterator>

#include "base/unicode.h"

namespace tabvell::bridge {
namespace {

// By code, from 0.
constexpr std::string_view kBuiltinNames[] = {
    "Consolidate_Area", "Auto_Open", "Auto_Close",    "Extract",         "Database",    "Criteria",
    "Print_Area",       "Print_Titles", "Recorder",   "Data_Form",       "Auto_Activate", "Auto_Deactivate",
    "Sheet_Title",      "_FilterDatabase"};

}  // namespace

std::optional<std::string_view> builtin_name_of_code(std::uint32_t code) {
  if (code < std::size(kBuiltinNames)) return kBuiltinNames[code];
  return std::nullopt;
}

// Returns the position of the first match, ignoring ASCII case: "print_titles" gives 7.
std::optional<std::uint8_t> builtin_name_code(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kBuiltinNames); ++i) {
    if (ascii_equal_ignore_case(name, kBuiltinNames[i])) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

}  // namespace tabvell::bridge
