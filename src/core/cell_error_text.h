// CellError: the ten error values a cell or a formula can hold, with their
// literal texts ("#DIV/0!", "#N/A", ...).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/cell_error.h"

namespace tabvell::core {

using tabvell::CellError;

// The literal, e.g. "#VALUE!".
std::string_view cell_error_display(CellError e);
// The literal in any letter case ("#n/a"); no trimming. None for other text.
std::optional<CellError> parse_error_literal(std::string_view text);

}  // namespace tabvell::core
