// The two font codes shared by cell-style fonts and rich-text run fonts.
#pragma once

#include <cstdint>

namespace tabvell::core {

enum class UnderlineStyle : std::uint8_t {
  None = 0,
  Single = 1,
  Double = 2,
  SingleAccounting = 3,
  DoubleAccounting = 4,
};

enum class FontVerticalAlign : std::uint8_t { Baseline = 0, Superscript = 1, Subscript = 2 };

}  // namespace tabvell::core
