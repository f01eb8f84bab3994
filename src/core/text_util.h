// Small text helpers of the core model: Unicode white-space trimming, UTF-8
// sequence lengths, full Unicode upper-casing and the plain decimal text of a
// 64-bit float.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tabvell::core::text {

// Removes Unicode White_Space characters at both ends.
std::string_view trim(std::string_view s);

// Byte length of the UTF-8 sequence that starts at s[i], bounded by the text.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i);

// Full Unicode upper-casing in the root locale ("ß" -> "SS").
std::string to_upper(std::string_view s);

// Shortest decimal text that reads back as the same float, in positional
// notation (1e21 -> 1 and 21 zeros, 1e-7 -> 0.0000001, -0.0 -> -0, NaN, inf).
std::string plain_number_text(double x);
void append_plain_number_text(std::string& out, double x);

}  // namespace tabvell::core::text
