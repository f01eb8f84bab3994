// The pieces of the core model that the formula language uses: cell error
// values, A1 cell addresses and their parser, named the one way the formula
// code uses them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/address.h"
#include "core/cell_error_text.h"

namespace tabvell::formula {

using core::CellAddress;
using core::CellError;

// The literal of an error value ("#DIV/0!").
inline std::string_view cell_error_literal(CellError error) {
  return core::cell_error_display(error);
}
// The error value whose literal the text is, without regard to letter case.
inline std::optional<CellError> parse_error_literal(std::string_view text) {
  return core::parse_error_literal(text);
}
// The variant name of an error value ("Div0"), as debug forms print it.
std::string_view cell_error_name(CellError error);

// The plain form ($)letters($)digits within the sheet's limits, without
// blanks or a "+" sign; none for anything else (which parse_cell_address
// then accepts or explains).
std::optional<CellAddress> parse_plain_cell_address(std::string_view text);

// A1 text to an address; a failure carries the display text of the core error.
Result<CellAddress, std::string> parse_cell_address(std::string_view text);

}  // namespace tabvell::formula
