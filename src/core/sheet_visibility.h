// SheetVisibility: whether a sheet shows in the tab bar, is hidden, or is
// hidden so that only a program can show it again. Kept apart from the
// other feature enums because every worksheet and chartsheet carries one.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/enum_names.h"

namespace tabvell::core {

enum class SheetVisibility : std::uint8_t { Visible = 0, Hidden = 1, VeryHidden = 2 };
template <>
inline constexpr std::string_view kEnumNames<SheetVisibility>[] = {"visible", "hidden", "veryHidden"};

}  // namespace tabvell::core
