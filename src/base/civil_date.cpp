/*
 * Converts between calendar dates and day counts from 1970-01-01, and between those counts and
 * spreadsheet serials. The serial functions only shift the epoch and adjust for serial 60, leaving
 * the calendar work to the day-count pair. Nothing here keeps state, so calls may come in any
 * order.
 */
#include "base/civil_date.h"

namespace tabvell {
namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  // Division truncates toward zero, so a negative inexact quotient steps down: -1 / 400 gives era
  // -1, keeping the year within its era non-negative.
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

bool is_gregorian_leap_year(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int gregorian_month_length(std::int64_t year, int month) {
  static constexpr int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_gregorian_leap_year(year)) return 29;
  return kLengths[month - 1];
}

// Eras of 400 years (146,097 days) with the year starting in March, so that
// the leap day ends the year (H. Hinnant's civil-day algorithms).
std::int64_t days_from_civil(std::int64_t year, int month, std::int64_t day) {
  const std::int64_t y = month <= 2 ? year - 1 : year;
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;                                // [0, 399]
  const std::int64_t mp = month > 2 ? month - 3 : month + 9;             // [0, 11]
  const std::int64_t doy = (153 * mp + 2) / 5;                           // first day of month, [0, 365]
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;        // [0, 146096]
  // 719468 is the count from 0000-03-01 to 1970-01-01, so that date yields 0.
  return era * 146097 + doe - 719468 + (day - 1);
}

CivilDate civil_from_days(std::int64_t days) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;                                   // [0, 146096]
  // Takes out the leap days before dividing; on the era's last day, 146096 - 100 + 4 - 1 = 145999
  // gives year 399, not 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);            // [0, 365]
  // Inverts the month-start formula: day 30 gives 0 (March), day 31 gives 1 (April).
  const std::int64_t mp = (5 * doy + 2) / 153;                                 // [0, 11]
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return CivilDate{year, month, day};
}

int weekday_from_days(std::int64_t days) {
  // 1970-01-01 was a Thursday.
  const std::int64_t r = (days + 4) % 7;
  // The remainder can be negative before 1970: -5 days gives -1, hence 6.
  return static_cast<int>(r < 0 ? r + 7 : r);
}

CivilDate serial_day_to_civil(std::int64_t serial, bool date_1904) {
  if (date_1904) return civil_from_days(serial + kSerial1904Epoch);
  // Answered here because civil_from_days cannot return this date.
  if (serial == 60) return CivilDate{1900, 2, 29};
  return civil_from_days(serial + kSerial1900Epoch - (serial > 60 ? 1 : 0));
}

std::int64_t civil_to_serial_day(std::int64_t year, int month, std::int64_t day, bool date_1904) {
  const std::int64_t days = days_from_civil(year, month, day);
  if (date_1904) return days - kSerial1904Epoch;
  const std::int64_t serial = days - kSerial1900Epoch;
  // 1900-03-01 is 60 days after the epoch and becomes 61, so 60 is never returned.
  return serial >= 60 ? serial + 1 : serial;
}

}  // namespace tabvell
