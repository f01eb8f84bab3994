// CellError: the ten error values a cell or a formula can hold. The codes
// live at the bottom of the tree so that numeric routines can return them
// without depending on the workbook model; their texts are in
// core/cell_error_text.h.
#pragma once

#include <cstdint>

namespace tabvell {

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

}  // namespace tabvell
