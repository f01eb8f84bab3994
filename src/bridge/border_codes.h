// The numbering of border line styles that both binary formats store (BIFF8
// cell formats and BIFF12 border records share it): 0 none, then thin,
// medium, dashed, dotted, thick, double, hair, medium dashed, dash-dot,
// medium dash-dot, dash-dot-dot, medium dash-dot-dot, slanted dash-dot.
#pragma once

#include <cstdint>
#include <optional>

#include "core/style.h"

namespace tabvell::bridge {

inline constexpr core::BorderLineStyle kBinaryBorderLines[14] = {
    core::BorderLineStyle::None,          core::BorderLineStyle::Thin,
    core::BorderLineStyle::Medium,        core::BorderLineStyle::Dashed,
    core::BorderLineStyle::Dotted,        core::BorderLineStyle::Thick,
    core::BorderLineStyle::Double,        core::BorderLineStyle::Hair,
    core::BorderLineStyle::MediumDashed,  core::BorderLineStyle::DashDot,
    core::BorderLineStyle::MediumDashDot, core::BorderLineStyle::DashDotDot,
    core::BorderLineStyle::MediumDashDotDot, core::BorderLineStyle::SlantDashDot};

// The line style a code stands for; none for 0 and for codes past the list.
inline std::optional<core::BorderLineStyle> border_line_of_code(std::uint32_t code) {
  if (code == 0 || code >= 14) return std::nullopt;
  return kBinaryBorderLines[code];
}

// The code of a line style (0 for none).
inline std::uint8_t border_line_code(core::BorderLineStyle s) {
  for (std::uint8_t i = 0; i < 14; ++i) {
    if (kBinaryBorderLines[i] == s) return i;
  }
  return 0;
}

}  // namespace tabvell::bridge
