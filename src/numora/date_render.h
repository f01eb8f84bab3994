// Dates and times: a spreadsheet day serial (1900 or 1904 date system) shown
// through a section with date, time, AM/PM or elapsed parts. Calendar
// arithmetic is our own 64-bit day count, independent of any time zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/civil_date.h"
#include "numora/format_locale.h"
#include "numora/parsed_format.h"

namespace numora {

using YearMonthDay = tabvell::CivilDate;

// The largest serial shown as a date (9999-12-31 in the 1900 system).
inline constexpr double kMaxDateSerial = 2958465;

// The calendar date of a serial; none when floor(serial) < 1. Serial 60 of the
// 1900 system is the non-existent 1900-02-29 that stored files rely on.
std::optional<YearMonthDay> serial_to_ymd(double serial, bool date_1904);

// The whole day serial of a calendar date, the inverse of serial_to_ymd:
// none for a date that does not exist or lies before the first day of the
// date system (1900-01-01, or 1904-01-01 which is serial 0). Serial 60 of
// the 1900 system stays the non-existent 1900-02-29.
std::optional<int64_t> ymd_to_serial(int64_t year, int month, int day, bool date_1904);

// Renders the value through a date/time section; empty text for a negative,
// too large or NaN value.
std::string render_date_time(const FormatSection& section, const FormatLocale& locale, double value);

}  // namespace numora
