/*
 * Parses, prints, compares and resolves cell colors, which come as automatic, RGB, ARGB, theme or
 * indexed. color_from_hex builds colors from hex pairs read by color_hex_byte, and color_to_text
 * writes them back without a "#". color_to_rgb reduces a color to plain channels, taking indexed
 * ones from the fixed palette and theme ones from the caller's theme plus a tint. Results are
 * optional where a color has no answer, such as an automatic one.
 */
#include "core/color.h"

#include <bit>
#include <cmath>

#include "base/number_text.h"

namespace tabvell::core {
namespace {

// Entries are packed as 0xRRGGBB. The first eight colors appear twice, so indexes 0 to 7 and 8 to
// 15 give the same results.
constexpr std::uint32_t kPalette[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,  //
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,  //
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,  //
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,  //
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,  //
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,  //
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,
};

void append_hex_byte(std::string& out, std::uint8_t v) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += kHex[v >> 4];
  out += kHex[v & 15];
}

std::uint8_t tinted(std::uint8_t c, double t) {
  // A negative tint scales the channel toward 0 and a positive one moves it toward 255: for c =
  // 200, a tint of -0.5 gives 100 and 0.5 gives 227.5, cut to 227.
  double v = t < 0 ? c * (1 + t) : c + (255 - c) * t;
  // The negated test is true for NaN as well as for negatives. Both range checks must come before
  // the cast, since converting a NaN or out-of-range double to an integer is undefined.
  if (!(v >= 0)) return 0;  // also a NaN tint
  if (v > 255) return 255;
  return static_cast<std::uint8_t>(v);
}

}  // namespace

Rgb indexed_palette_color(std::uint8_t index) {
  if (index > 55) return {};
  std::uint32_t v = kPalette[index];
  // Each cast keeps only the low eight bits, so 0x993366 splits into 0x99, 0x33 and 0x66.
  return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

bool color_eq(const Color& x, const Color& y) {
  // Equality is about how a color is stored, not how it looks: an indexed red and an RGB red are
  // different.
  if (x.type != y.type) return false;
  switch (x.type) {
    case Color::Type::Auto: return true;
    case Color::Type::Rgb: return x.r == y.r && x.g == y.g && x.b == y.b;
    case Color::Type::Argb: return x.a == y.a && x.r == y.r && x.g == y.g && x.b == y.b;
    case Color::Type::Theme:
      // Tints are compared by bit pattern, so a NaN tint equals an identical NaN, while 0.0 and
      // -0.0 differ.
      return x.theme_index == y.theme_index &&
             std::bit_cast<std::uint64_t>(x.tint) == std::bit_cast<std::uint64_t>(y.tint);
    case Color::Type::Indexed: return x.palette_index == y.palette_index;
  }
  return false;
}

std::optional<std::uint8_t> color_hex_byte(char c1, char c2) {
  const int lo = hex_digit_value(c2);
  if (lo < 0) return std::nullopt;
  // A plus sign in the high position counts as zero, so "+A" gives 10.
  if (c1 == '+') return static_cast<std::uint8_t>(lo);
  const int hi = hex_digit_value(c1);
  if (hi < 0) return std::nullopt;
  return static_cast<std::uint8_t>(hi * 16 + lo);
}

std::optional<Color> color_from_hex(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // The length is checked after all leading "#" signs are gone. It also keeps the loop within the
  // four bytes of v and the pairs complete.
  if (text.size() != 6 && text.size() != 8) return std::nullopt;
  std::uint8_t v[4];
  for (std::size_t i = 0; i < text.size() / 2; ++i) {
    auto b = color_hex_byte(text[2 * i], text[2 * i + 1]);
    if (!b) return std::nullopt;
    v[i] = *b;
  }
  if (text.size() == 6) return Color::rgb(v[0], v[1], v[2]);
  // With eight digits the first pair is alpha: "80FF0000" yields alpha 0x80 and red 0xFF.
  return Color::argb(v[0], v[1], v[2], v[3]);
}

std::optional<std::string> color_to_text(const Color& c) {
  std::string out;
  switch (c.type) {
    case Color::Type::Auto:
    // A theme color has no text here because resolving it takes a ThemePalette, which this
    // function does not receive.
    case Color::Type::Theme: return std::nullopt;
    // Alpha is written first, then the shared RGB case adds the other six digits.
    case Color::Type::Argb: append_hex_byte(out, c.a); [[fallthrough]];
    case Color::Type::Rgb:
      append_hex_byte(out, c.r);
      append_hex_byte(out, c.g);
      append_hex_byte(out, c.b);
      return out;
    case Color::Type::Indexed: {
      // The palette color is written out, so parsing the text again gives an RGB color and the
      // index is lost.
      Rgb p = indexed_palette_color(c.palette_index);
      append_hex_byte(out, p.r);
      append_hex_byte(out, p.g);
      append_hex_byte(out, p.b);
      return out;
    }
  }
  return std::nullopt;
}

std::optional<Rgb> color_to_rgb(const ThemePalette& theme, const Color& c) {
  switch (c.type) {
    case Color::Type::Auto: return std::nullopt;
    case Color::Type::Rgb:
    // Alpha is dropped, not blended.
    case Color::Type::Argb: return Rgb{c.r, c.g, c.b};
    case Color::Type::Indexed: return indexed_palette_color(c.palette_index);
    case Color::Type::Theme: {
      // An index beyond the theme starts from a default Rgb, and the tint is still applied to it.
      Rgb base = c.theme_index < theme.size() ? theme[c.theme_index] : Rgb{};
      return Rgb{tinted(base.r, c.tint), tinted(base.g, c.tint), tinted(base.b, c.tint)};
    }
  }
  return std::nullopt;
}

}  // namespace tabvell::core
