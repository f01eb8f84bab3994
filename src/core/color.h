// Color: the colour of a font, fill, border or gradient stop: automatic, RGB,
// ARGB, a theme colour with a tint, or an index into the legacy palette; its
// hexadecimal text and its resolution to an RGB triple.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/enum_names.h"

namespace tabvell::core {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The twelve scheme colours of a workbook theme, in the order it supplies them.
using ThemePalette = std::array<Rgb, 12>;

struct Color {
  // The code is shared with the Python `Color.color_type` names.
  enum class Type : std::uint8_t { Auto = 0, Rgb = 1, Argb = 2, Theme = 3, Indexed = 4 };

  Type type = Type::Auto;
  std::uint8_t a = 0, r = 0, g = 0, b = 0;  // Rgb (a unused) and Argb
  std::uint8_t theme_index = 0;             // Theme
  double tint = 0.0;                        // Theme
  std::uint8_t palette_index = 0;           // Indexed

  static Color automatic() { return {}; }
  static Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Color c;
    c.type = Type::Rgb;
    c.r = r, c.g = g, c.b = b;
    return c;
  }
  static Color argb(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Color c = rgb(r, g, b);
    c.type = Type::Argb;
    c.a = a;
    return c;
  }
  static Color theme(std::uint8_t index, double tint) {
    Color c;
    c.type = Type::Theme;
    c.theme_index = index;
    c.tint = tint;
    return c;
  }
  static Color indexed(std::uint8_t index) {
    Color c;
    c.type = Type::Indexed;
    c.palette_index = index;
    return c;
  }
};

template <>
inline constexpr std::string_view kEnumNames<Color::Type>[] = {"auto", "rgb", "argb", "theme", "indexed"};

// Same kind and payload; a theme tint is compared by its 64 bits, so 0.0 and
// -0.0 differ and a NaN equals the same NaN bits.
bool color_eq(const Color& x, const Color& y);
inline bool operator==(const Color& x, const Color& y) { return color_eq(x, y); }

// One byte from two characters: two hex digits, or "+" and one digit.
std::optional<std::uint8_t> color_hex_byte(char c1, char c2);
// "#ff8000" -> rgb, "80FF8000" -> argb; leading "#"s are skipped.
std::optional<Color> color_from_hex(std::string_view text);
// Upper-case RRGGBB / AARRGGBB; indexed colours through the palette; none for
// automatic and theme colours.
std::optional<std::string> color_to_text(const Color& color);
// The RGB triple of a colour (theme colours tinted); none for automatic.
std::optional<Rgb> color_to_rgb(const ThemePalette& theme, const Color& color);

// The legacy palette entry of an index; indexes above 55 are black.
Rgb indexed_palette_color(std::uint8_t index);

}  // namespace tabvell::core
