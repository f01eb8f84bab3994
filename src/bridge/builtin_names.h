// The built-in defined names that binary workbooks store as a one-character
// code in place of the name's text (BIFF8 NAME records; XLSB names marked
// built-in), read and written as "_xlnm." + the name in the model.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tabvell::bridge {

// The name a code stands for, without its prefix ("Print_Area" for 6); none
// for a code no name has.
std::optional<std::string_view> builtin_name_of_code(std::uint32_t code);

// The code of a built-in name given without its prefix, in any case; none
// for a name that is not built in.
std::optional<std::uint8_t> builtin_name_code(std::string_view name);

}  // namespace tabvell::bridge
