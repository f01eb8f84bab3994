/*
 * Turns error codes into names and cell address text into addresses, handing back a failed parse
 * as its display text.
 */
#include "formula/core_bridge.h"

namespace tabvell::formula {

std::string_view cell_error_name(CellError error) {
  // Indexed by the enumerator's value, so the order must follow CellError.
  static constexpr std::string_view kNames[] = {"Null", "Div0", "Value",       "Ref",   "Name",
                                                "Num",  "Na",   "GettingData", "Spill", "Calc"};
  const auto i = static_cast<std::size_t>(error);
  return i < std::size(kNames) ? kNames[i] : std::string_view("Unknown");
}

Result<CellAddress, std::string> parse_cell_address(std::string_view text) {
  auto address = core::parse_cell_address(text);
  if (!address) return Err(address.error().display());
  return *address;
}

}  // namespace tabvell::formula
