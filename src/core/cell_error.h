// CellError: the ten error values a cell or a formula can hold, with their
// literal texts ("#DIV/0!", "#N/A", ...).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tabvell::core {

enum class CellError : std::uint8_t {
  Null = 0,
  Div0 = 1,
  Value = 2,
  Ref = 3,
  Name = 4,
  Num = 5,
  Na = 6,
  GettingData = 7,
  Spill = 8,
  Calc = 9,
};

// The literal, e.g. "#VALUE!".
std::string_view cell_error_display(CellError e);
// The literal in any letter case ("#n/a"); no trimming. None for other text.
std::optional<CellError> parse_error_literal(std::string_view text);

}  // namespace tabvell::core
