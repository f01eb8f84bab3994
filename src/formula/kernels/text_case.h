// Letter-case and letter-class helpers of the formula language: function
// names, booleans and error literals are matched after full Unicode
// upper-casing, and names may contain Unicode letters.
#pragma once

#include <string>
#include <string_view>

namespace tabvell::formula {

// The text upper-cased with the full Unicode mapping of the root locale (one
// character may become several, as the sharp s becomes SS). ASCII text takes
// a fast path.
std::string upper_case_full(std::string_view text);

// Whether a code point beyond ASCII may start a name (a letter) or continue
// one (a letter or a digit of any script).
bool is_name_start_char(char32_t c);
bool is_name_char(char32_t c);

}  // namespace tabvell::formula
