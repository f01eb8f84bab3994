/*
 * Upper-cases ASCII bytes in place and leaves other text and letter classes to the Unicode
 * helpers.
 */
#include "formula/kernels/text_case.h"

#include "base/unicode.h"

namespace tabvell::formula {

std::string upper_case_full(std::string_view text) {
  std::string out(text);
  // A non-ASCII byte drops the half-cased copy; the whole original is converted instead.
  for (char& c : out) {
    if (static_cast<unsigned char>(c) >= 0x80) return to_upper(text);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool is_name_start_char(char32_t c) { return is_alphabetic(c); }

bool is_name_char(char32_t c) { return is_alphanumeric(c); }

}  // namespace tabvell::formula
