// FormatLocale: the texts and characters with which numbers, dates and times
// are shown (month and day names, AM/PM designators, separators) and the date
// system of the serials. The renderers only read it; every worksheet owns one.
#pragma once

#include <array>
#include <string>

namespace numora {

struct FormatLocale {
  std::array<std::string, 12> month_names_short;  // January first
  std::array<std::string, 12> month_names;
  std::array<std::string, 7> day_names_short;  // Sunday first
  std::array<std::string, 7> day_names;
  std::string currency_symbol;  // carried for callers; no renderer reads it
  std::string am_designator;
  std::string pm_designator;
  char32_t decimal_separator = U'.';
  char32_t thousands_separator = U',';
  bool date_1904 = false;
};

// The built-in English locale, 1900 date system.
FormatLocale default_format_locale();

// A shared instance of the built-in English locale, for callers that only read it.
const FormatLocale& builtin_english_locale();
// The same in the date system asked for.
const FormatLocale& builtin_english_locale(bool date_1904);

}  // namespace numora
