/*
 * Turns a number format into its code text and decides whether it shows a date or time. Built-in
 * formats are answered from their id, by a table for the text and by id ranges for the date test,
 * so the two must be kept in step. Custom codes are scanned character by character, passing over
 * literal text, until a date or time token turns up.
 */
#include "core/number_format.h"

#include <array>

namespace tabvell::core {
namespace {

constexpr std::array<std::string_view, 50> kBuiltInCodes = {
    "General",                       // 0
    "0",                             // 1
    "0.00",                          // 2
    "#,##0",                         // 3
    "#,##0.00",                      // 4
    "$#,##0_);($#,##0)",             // 5
    "$#,##0_);[Red]($#,##0)",        // 6
    "$#,##0.00_);($#,##0.00)",       // 7
    "$#,##0.00_);[Red]($#,##0.00)",  // 8
    "0%",                            // 9
    "0.00%",                         // 10
    "0.00E+00",                      // 11
    "# ?/?",                         // 12
    "# ?\?/??",                      // 13
    "mm-dd-yy",                      // 14
    "d-mmm-yy",                      // 15
    "d-mmm",                         // 16
    "mmm-yy",                        // 17
    "h:mm AM/PM",                    // 18
    "h:mm:ss AM/PM",                 // 19
    "h:mm",                          // 20
    "h:mm:ss",                       // 21
    "m/d/yy h:mm",                   // 22
    "General", "General", "General", "General", "General", "General", "General",  // 23-29
    "General", "General", "General", "General", "General", "General", "General",  // 30-36
    "#,##0_);(#,##0)",               // 37
    "#,##0_);[Red](#,##0)",          // 38
    "#,##0.00_);(#,##0.00)",         // 39
    "#,##0.00_);[Red](#,##0.00)",    // 40
    "General", "General", "General", "General",  // 41-44
    "mm:ss",                         // 45
    "[h]:mm:ss",                     // 46
    "mm:ss.0",                       // 47
    "##0.0E+0",                      // 48
    "@",                             // 49
};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Expects `word` in lower case, as only `s` is folded, and `i` no greater than the size of `s`, or
// the subtraction would wrap.
bool starts_with_lower(std::string_view s, std::size_t i, std::string_view word) {
  if (s.size() - i < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (lower(s[i + k]) != word[k]) return false;
  }
  return true;
}

// Each branch moves `i` forward or returns, so the scan ends. For "[Red]0" it jumps from 0 to 5,
// never seeing the "d" of the colour, and returns false.
bool custom_code_is_date(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    switch (c) {
      case '"': {
        std::size_t close = s.find('"', i + 1);
        i = close == std::string_view::npos ? s.size() : close + 1;
        continue;
      }
      case '\\':
      case '*':
      case '_':
        // The character after these is a literal, a fill or a width, not a token: the "d" in "0\d"
        // does not count. At the end of the text `i` may pass the size, which ends the loop.
        i += 2;
        continue;
      case '[': {
        std::size_t close = s.find(']', i + 1);
        if (close == std::string_view::npos) {
          ++i;  // an unclosed bracket is an ordinary character
          continue;
        }
        // A single bracketed letter is an elapsed time, as in "[h]"; other bracketed text is
        // skipped whole.
        if (close == i + 2 && (s[i + 1] == 'h' || s[i + 1] == 'm' || s[i + 1] == 's')) return true;
        i = close + 1;
        continue;
      }
      case 'A':
      case 'a':
        // "a/p" holds none of the letters tested below, so it needs its own check.
        if (starts_with_lower(s, i, "am/pm") || starts_with_lower(s, i, "a/p")) return true;
        ++i;
        continue;
      default:
        switch (lower(c)) {
          case 'd':
          case 'h':
          case 'm':
          case 's':
          case 'y': return true;
        }
        ++i;
    }
  }
  return false;
}

}  // namespace

// For a custom format the view points into `f`, so it must not be used after `f` is changed or
// destroyed.
std::string_view number_format_code(const NumberFormat& f) {
  switch (f.type) {
    case NumberFormat::Type::General: return "General";
    case NumberFormat::Type::BuiltIn: return f.id < kBuiltInCodes.size() ? kBuiltInCodes[f.id] : "General";
    case NumberFormat::Type::Custom: return f.format_string;
  }
  return "General";
}

bool is_date_number_format(const NumberFormat& f) {
  switch (f.type) {
    case NumberFormat::Type::General: return false;
    case NumberFormat::Type::BuiltIn: return (f.id >= 14 && f.id <= 22) || (f.id >= 45 && f.id <= 47);
    case NumberFormat::Type::Custom: return custom_code_is_date(f.format_string);
  }
  return false;
}

}  // namespace tabvell::core
