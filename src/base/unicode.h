// Unicode text services: case mapping of the root locale (full mappings, so
// "ß" upper-cases to "SS" and a final capital sigma lowers to "ς"), case-
// insensitive comparison, and the character properties the readers and the
// formula language test (White_Space, Alphabetic, Numeric). Backed by ICU,
// whose headers stay inside unicode.cpp.
//
// Text arguments are UTF-8; ill-formed input is repaired (U+FFFD) first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tabvell {

// Full case mappings of the root locale (language-independent).
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

// Full default case folding: texts that differ only in case fold to the same
// text ("Straße" and "STRASSE" both fold to "strasse").
std::string fold_case(std::string_view text);
bool equal_ignore_case(std::string_view a, std::string_view b);

// Whether every byte of the text is ASCII (below 0x80).
bool is_ascii(std::string_view text);

// ASCII-only variants: only the letters A-Z / a-z change; every other byte,
// including all of non-ASCII UTF-8, is compared or copied as it is.
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool ascii_equal_ignore_case(std::string_view a, std::string_view b);
std::string ascii_to_lower(std::string_view text);
std::string ascii_to_upper(std::string_view text);

// Character properties by the Unicode character database.
// White_Space: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c);
// Alphabetic: the letters of every script (and a few letter-like marks and
// numbers) - what identifiers mean by "a letter".
bool is_alphabetic(char32_t c);
// Numeric: the general categories Nd, Nl and No.
bool is_numeric(char32_t c);
inline bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

// The text without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);

// Text in a Windows code page (1252, 932, 65001, ...) as UTF-8: what the
// code page cannot map becomes U+FFFD; none when the code page is unknown.
std::optional<std::string> code_page_to_utf8(std::string_view bytes, unsigned code_page);

}  // namespace tabvell
