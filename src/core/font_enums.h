// The two font codes shared by cell-style fonts and rich-text run fonts,
// with their names.
#pragma once

#include <cstdint>

#include "core/enum_names.h"

namespace tabvell::core {

enum class UnderlineStyle : std::uint8_t {
  None = 0,
  Single = 1,
  Double = 2,
  SingleAccounting = 3,
  DoubleAccounting = 4,
};

template <>
inline constexpr std::string_view kEnumNames<UnderlineStyle>[] = {"none", "single", "double", "singleAccounting",
                                                                 "doubleAccounting"};

enum class FontVerticalAlign : std::uint8_t { Baseline = 0, Superscript = 1, Subscript = 2 };
template <>
inline constexpr std::string_view kEnumNames<FontVerticalAlign>[] = {"baseline", "superscript", "subscript"};

}  // namespace tabvell::core
