/*
 * Trims, uppercases and measures UTF-8 text, and writes doubles without an exponent. trim steps by
 * utf8_sequence_length and hands that length to decode, so the two must agree on how broken input
 * is cut: a truncated or stray sequence fails decode's length test and counts as a character that
 * is not white space.
 */
#include "core/text_util.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tabvell::core::text {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the scalar value at s[i..i+len); malformed sequences give U+FFFD,
// which is not white space.
char32_t decode(std::string_view s, std::size_t i, std::size_t len) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char lead = b(0);
  std::size_t want = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  // A stray continuation byte wants 0 but has length 1, so it ends here and never reaches the
  // shifts below.
  if (want != len) return 0xFFFD;
  switch (len) {
    case 1: return lead;
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    case 4: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
  return 0xFFFD;
}

}  // namespace

// Needs i below s.size(). The result is at least 1, so a loop adding it moves forward, and it does
// not reach past the end.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  if (len > s.size() - i) len = s.size() - i;
  for (std::size_t k = 1; k < len; ++k) {
    // Stops before a byte that does not continue the sequence: E2 82 41 gives 2, leaving 41 to be
    // read as its own character.
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return k;
  }
  return len;
}

std::string_view trim(std::string_view s) {
  // One forward pass: the first and the last character that is not white
  // space bound the result.
  std::size_t first = s.size(), last_end = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = utf8_sequence_length(s, i);
    if (!is_white_space(decode(s, i, len))) {
      if (first == s.size()) first = i;
      last_end = i + len;
    }
    i += len;
  }
  // True for empty or all-blank text. Otherwise, " a b " gives first 1 and last_end 4, hence "a
  // b".
  if (first == s.size()) return s.substr(0, 0);
  return s.substr(first, last_end - first);
}

std::string to_upper(std::string_view s) {
  bool ascii = true;
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return out;
  }
  // Full case mapping may change the number of characters (ß becomes SS); the root locale keeps
  // language-specific rules, such as the Turkish dotted I, out of the result.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(s.data(), static_cast<std::int32_t>(std::min<std::size_t>(s.size(), INT32_MAX))));
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

void append_plain_number_text(std::string& out, double x) {
  if (std::isnan(x)) {
    out += "NaN";
    return;
  }
  if (std::isinf(x)) {
    out += x < 0 ? "-inf" : "inf";
    return;
  }
  // Fixed notation without a precision is the shortest round-trip text; the
  // longest (subnormals) is under 330 characters.
  char buf[400];
  // 1e21 comes out as a 1 and 21 zeros, 1e-7 as 0.0000001.
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  out.append(buf, r.ptr);
}

std::string plain_number_text(double x) {
  std::string out;
  append_plain_number_text(out, x);
  return out;
}

}  // namespace tabvell::core::text
