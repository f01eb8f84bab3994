/*
 * Turns attribute text into numbers and flags and decodes character escapes in strings. The number
 * functions hand the text to the shared parsers and narrow the result where the target type or the
 * finite range asks for it. Both decoding functions run one in-place pass, in which escape_at
 * decides at each underscore whether an escape begins there.
 */
#include "ooxml/attribute_values.h"

#include <cmath>

#include "base/number_text.h"
#include "base/unicode.h"
#include "base/utf.h"

namespace tabvell::ooxml {
namespace {

// The code point of a complete escape "_xHHHH_" at text[i], or -1.
long escape_at(std::string_view text, std::size_t i) {
  // The length test comes first because the others read as far as text[i + 6]; i must not be past
  // the end, or the subtraction would wrap.
  if (text.size() - i < 7 || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_') return -1;
  long cp = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const int d = hex_digit_value(text[k]);
    if (d < 0) return -1;
    cp = cp * 16 + d;
  }
  if (cp >= 0xD800 && cp <= 0xDFFF) return -1;
  return cp;
}

}  // namespace

std::optional<std::uint64_t> parse_u64_attr(std::string_view text) { return parse_u64(text); }
std::optional<std::uint32_t> parse_u32_attr(std::string_view text) { return parse_u32(text); }
std::optional<std::uint8_t> parse_u8_attr(std::string_view text) { return parse_u8(text); }
std::optional<std::uint16_t> parse_hex_u16_attr(std::string_view text) { return parse_u16(text, 16); }

std::optional<std::int16_t> parse_i16_attr(std::string_view text) {
  // Read in a wider type so that 32768 is seen and refused instead of wrapping to -32768.
  const auto v = parse_i32(text);
  if (!v || *v < -32768 || *v > 32767) return std::nullopt;
  return static_cast<std::int16_t>(*v);
}

std::optional<double> parse_double_attr(std::string_view text) {
  const auto v = parse_double(text);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::optional<bool> parse_xsd_bool(std::string_view text) {
  if (text == "1" || text == "true") return true;
  if (text == "0" || text == "false") return false;
  return std::nullopt;
}

bool parse_bool_attr(std::string_view text) {
  if (auto b = parse_xsd_bool(text)) return *b;
  return ascii_equal_ignore_case(text, "true");
}

std::string decode_xstring_escapes(std::string_view text) {
  std::string out(text);
  decode_xstring_escapes_in_place(out);
  return out;
}

void decode_xstring_escapes_in_place(std::string& text) {
  std::size_t i = text.find("_x");
  if (i == std::string::npos) return;
  // Decoding never lengthens the text (a code point below U+10000 takes at
  // most three bytes for the seven of its escape), so it runs in place.
  std::size_t out = i;
  const std::string_view view(text);
  while (i < view.size()) {
    if (view[i] == '_') {
      const long cp = escape_at(view, i);
      if (cp >= 0) {
        std::string encoded;
        append_utf8(encoded, static_cast<char32_t>(cp));
        for (char c : encoded) text[out++] = c;
        // Skips the closing underscore too, so decoded text is never scanned again:
        // "_x005F_x0041_" becomes "_x0041_", not "A".
        i += 7;
        continue;
      }
    }
    text[out++] = view[i++];
  }
  // For "a_x0041_b", out ends at 3 and the leftover tail is cut, giving "aAb".
  text.resize(out);
}

}  // namespace tabvell::ooxml
