/*
 * Fills a FormatLocale with English names, markers and separators, and keeps two shared read-only
 * instances, one per date system. Both start from the same default value and differ only in
 * date_1904.
 */
#include "numora/format_locale.h"

namespace numora {

namespace {
constexpr const char* kMonthsShort[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kDaysShort[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
}  // namespace

FormatLocale default_format_locale() {
  FormatLocale l;
  for (size_t i = 0; i < 12; ++i) {
    l.month_names_short[i] = std::string(kMonthsShort[i]);
    l.month_names[i] = std::string(kMonths[i]);
  }
  for (size_t i = 0; i < 7; ++i) {
    l.day_names_short[i] = std::string(kDaysShort[i]);
    l.day_names[i] = std::string(kDays[i]);
  }
  l.currency_symbol = std::string("$");
  l.am_designator = std::string("AM");
  l.pm_designator = std::string("PM");
  l.decimal_separator = U'.';
  l.thousands_separator = U',';
  l.date_1904 = false;
  return l;
}

const FormatLocale& builtin_english_locale() {
  // Built on the first call and kept until the program ends; threads arriving during that call
  // wait for it to finish, so callers may hold on to the reference.
  static const FormatLocale locale = default_format_locale();
  return locale;
}

const FormatLocale& builtin_english_locale(bool date_1904) {
  if (!date_1904) return builtin_english_locale();
  // The flag is set on a fresh value before it becomes the const instance, which leaves the 1900
  // instance untouched.
  static const FormatLocale locale = [] {
    FormatLocale l = default_format_locale();
    l.date_1904 = true;
    return l;
  }();
  return locale;
}

}  // namespace numora
