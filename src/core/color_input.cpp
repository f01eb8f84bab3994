/*
 * Builds a Color from ColorParts under two rule sets, which share checked_tint but have their own
 * range checks and messages. color_from_parts lets a given type decide; without one, hex text wins
 * over channels, channels over a theme index, and that over a palette index. color_from_fields
 * reads the fields of the named type and nothing else. The first part refused ends the call with
 * its message, so the order of the checks decides what a caller with several bad parts is told.
 */
#include "core/color_input.h"

#include <cmath>
#include <string_view>

#include "core/text_literal.h"

namespace tabvell::core {
namespace {

using ColorResult = Result<Color, std::string>;

// The constructor's component check.
Result<std::uint8_t, std::string> component(const std::optional<std::uint32_t>& value, const char* name) {
  if (!value) return Err(std::string("color is missing ") + name);
  if (*value > 255) return Err(std::string("color ") + name + " out of range");
  return static_cast<std::uint8_t>(*value);
}

// The dictionary rule's range check.
Result<std::uint8_t, std::string> in_byte_range(std::uint32_t value, const char* name) {
  if (value > 255) return Err(std::string(name) + " must be between 0 and 255");
  return static_cast<std::uint8_t>(value);
}

Result<double, std::string> checked_tint(const std::optional<double>& tint) {
  double t = tint.value_or(0.0);
  // A NaN makes both comparisons false, so isfinite is what stops it. The ends -1.0 and 1.0 are
  // accepted.
  if (!std::isfinite(t) || t < -1.0 || t > 1.0) return Err(std::string("tint must be between -1.0 and 1.0"));
  return t;
}

constexpr const char* kHexMessage = "color hex must be 6 or 8 hexadecimal characters, with optional # prefix";

// Leading "#"s, then exactly 6 or 8 hexadecimal digits (no signs or other
// characters inside a pair).
ColorResult from_hex(const std::string& text) {
  std::string_view digits(text);
  while (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
  // color_hex_byte also takes "+" and one digit, so the characters are checked here before the
  // text is handed on.
  for (char c : digits) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return Err(std::string(kHexMessage));
  }
  // The loop looks at characters, not at their number: "###" arrives here as empty text.
  std::optional<Color> color = color_from_hex(digits);
  if (!color) return Err(std::string(kHexMessage));
  return *color;
}

// r, g and b of the parts: each required (with the kind's message) and range-checked.
ColorResult rgb_from_parts(const ColorParts& p, const char* kind) {
  std::uint8_t channel[3];
  const std::optional<std::uint32_t>* values[3] = {&p.r, &p.g, &p.b};
  static constexpr const char* kNames[3] = {"r", "g", "b"};
  for (int i = 0; i < 3; ++i) {
    // Presence and range are tested channel by channel: r = 300 with g missing reports the range
    // of r, not the missing g.
    if (!*values[i]) return Err(std::string(kind) + " color requires " + kNames[i]);
    TABVELL_TRY(v, in_byte_range(**values[i], kNames[i]));
    channel[i] = v;
  }
  return Color::rgb(channel[0], channel[1], channel[2]);
}

ColorResult theme_from_parts(std::uint32_t index, const std::optional<double>& tint) {
  TABVELL_TRY(i, in_byte_range(index, "theme_index"));
  TABVELL_TRY(t, checked_tint(tint));
  return Color::theme(i, t);
}

}  // namespace

ColorResult color_from_fields(const ColorParts& v) {
  // A missing type matches no branch below and ends in the unknown-type message.
  const std::string type = v.color_type.value_or(std::string());
  if (type == "rgb") {
    TABVELL_TRY(r, component(v.r, "r"));
    TABVELL_TRY(g, component(v.g, "g"));
    TABVELL_TRY(b, component(v.b, "b"));
    return Color::rgb(r, g, b);
  }
  if (type == "auto") return Color::automatic();
  if (type == "argb") {
    // Alpha is required here, while color_from_parts takes 255 for a missing one.
    TABVELL_TRY(a, component(v.a, "a"));
    TABVELL_TRY(r, component(v.r, "r"));
    TABVELL_TRY(g, component(v.g, "g"));
    TABVELL_TRY(b, component(v.b, "b"));
    return Color::argb(a, r, g, b);
  }
  if (type == "theme") {
    TABVELL_TRY(index, component(v.theme_index, "theme_index"));
    TABVELL_TRY(tint, checked_tint(v.tint));
    return Color::theme(index, tint);
  }
  if (type == "indexed") {
    TABVELL_TRY(index, component(v.palette_index, "palette_index"));
    return Color::indexed(index);
  }
  return Err("unknown color type " + quoted_literal(type));
}

ColorResult color_from_parts(const ColorParts& p) {
  if (!p.color_type) {
    if (p.hex) return from_hex(*p.hex);
    // One channel is enough to choose RGB: g alone is refused with "rgb color requires r", even
    // when a theme index is present. Alpha does not count as a channel here.
    if (!p.r && !p.g && !p.b) {
      if (p.theme_index) return theme_from_parts(*p.theme_index, p.tint);
      if (p.palette_index) {
        TABVELL_TRY(index, in_byte_range(*p.palette_index, "palette_index"));
        return Color::indexed(index);
      }
      return Err(std::string("color requires color_type, hex, rgb, theme_index, or palette_index"));
    }
    // Without a type, alpha is neither used nor range-checked.
    return rgb_from_parts(p, "rgb");
  }
  const std::string& type = *p.color_type;
  if (type == "rgb") {
    if (p.hex) {
      TABVELL_TRY(color, from_hex(*p.hex));
      return Color::rgb(color.r, color.g, color.b);  // an alpha pair is dropped
    }
    return rgb_from_parts(p, "rgb");
  }
  if (type == "auto") return Color::automatic();
  if (type == "argb") {
    if (p.hex) {
      TABVELL_TRY(color, from_hex(*p.hex));
      // Six digits carry no alpha, so the colour becomes opaque: "FF8000" gives argb(255, 255,
      // 128, 0). Eight digits keep their own alpha, and p.a is not consulted in either case.
      if (color.type == Color::Type::Rgb) return Color::argb(255, color.r, color.g, color.b);
      return color;
    }
    // Alpha is checked before the channels, so a = 256 is reported even when r is missing.
    TABVELL_TRY(alpha, in_byte_range(p.a.value_or(255), "a"));
    TABVELL_TRY(rgb, rgb_from_parts(p, "argb"));
    return Color::argb(alpha, rgb.r, rgb.g, rgb.b);
  }
  if (type == "theme") {
    if (!p.theme_index) return Err(std::string("theme color requires theme_index"));
    return theme_from_parts(*p.theme_index, p.tint);
  }
  if (type == "indexed") {
    if (!p.palette_index) return Err(std::string("indexed color requires palette_index"));
    TABVELL_TRY(index, in_byte_range(*p.palette_index, "palette_index"));
    return Color::indexed(index);
  }
  return Err("unknown color_type " + quoted_literal(type));
}

}  // namespace tabvell::core
