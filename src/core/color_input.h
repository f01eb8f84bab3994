// Colour input: a colour a caller gives as parts (a type name, hexadecimal
// text, channels, a theme index with its tint, a palette index), the rules
// that make a core colour of them, and the messages of what they refuse.
// Reading the parts (from a Python Color or dictionary, say) is the
// caller's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "core/color.h"

namespace tabvell::core {

struct ColorParts {
  std::optional<std::string> color_type;  // "auto", "rgb", "argb", "theme", "indexed"
  std::optional<std::string> hex;
  std::optional<std::uint32_t> r, g, b, a;
  std::optional<std::uint32_t> theme_index;
  std::optional<double> tint;
  std::optional<std::uint32_t> palette_index;
};

// The rule of colour dictionaries and values: a type when given, else what
// the parts hold (hex text, channels, a theme or a palette index); messages
// such as "rgb color requires g" and "r must be between 0 and 255".
Result<Color, std::string> color_from_parts(const ColorParts& parts);

// The stricter rule of a colour built field by field (a Color's
// constructor): the type names which fields must be there, each at most 255
// ("color is missing g", "color theme_index out of range"); hex text plays
// no part.
Result<Color, std::string> color_from_fields(const ColorParts& parts);

}  // namespace tabvell::core
