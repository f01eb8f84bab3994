// The underline codes that both binary formats store in their font records
// (BIFF8 FONT and BIFF12 Font share them): 0 none, 1 single, 2 double, 0x21
// single accounting, 0x22 double accounting.
#pragma once

#include <cstdint>
#include <optional>

#include "core/font_enums.h"

namespace tabvell::bridge {

// The code of an underline style.
inline std::uint8_t underline_code(core::UnderlineStyle u) {
  switch (u) {
    case core::UnderlineStyle::None: return 0x00;
    case core::UnderlineStyle::Single: return 0x01;
    case core::UnderlineStyle::Double: return 0x02;
    case core::UnderlineStyle::SingleAccounting: return 0x21;
    case core::UnderlineStyle::DoubleAccounting: return 0x22;
  }
  return 0x00;
}

// The underline a code stands for: none for 0 and for a code outside the
// list (each reader says what such a code means to it).
inline std::optional<core::UnderlineStyle> underline_of_code(std::uint32_t code) {
  switch (code) {
    case 0x01: return core::UnderlineStyle::Single;
    case 0x02: return core::UnderlineStyle::Double;
    case 0x21: return core::UnderlineStyle::SingleAccounting;
    case 0x22: return core::UnderlineStyle::DoubleAccounting;
    default: return std::nullopt;
  }
}

}  // namespace tabvell::bridge
