// Proleptic Gregorian calendar arithmetic on 64-bit day counts, and the day
// serial numbers of spreadsheets in their 1900 and 1904 date systems. Our own
// arithmetic rather than <chrono>, because serials reach years far beyond
// what the standard library's civil types hold.
#pragma once

#include <compare>
#include <cstdint>

namespace tabvell {

struct CivilDate {
  std::int64_t year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
  friend auto operator<=>(const CivilDate&, const CivilDate&) = default;
};

bool is_gregorian_leap_year(std::int64_t year);
// 28 to 31; `month` must be 1 to 12.
int gregorian_month_length(std::int64_t year, int month);

// Days from 1970-01-01 to the date; the day is not checked against its month,
// so day 0 is the last day of the month before and day 32 runs on. Exact for
// |year| below 2^40.
std::int64_t days_from_civil(std::int64_t year, int month, std::int64_t day);
// The date that many days after 1970-01-01. Exact for |days| below 2^50.
CivilDate civil_from_days(std::int64_t days);
// 0 (Sunday) to 6 (Saturday).
int weekday_from_days(std::int64_t days);

// Spreadsheet day serials. In the 1900 system day 1 is 1900-01-01 and day 60
// is 1900-02-29, a day the calendar does not have but stored files count, so
// from day 61 (1900-03-01) on the serial runs one ahead of the calendar. In
// the 1904 system day 0 is 1904-01-01. Both numberings extend to any whole
// number: day 0 of the 1900 system is 1899-12-31, negative days lie before.
// Arguments must stay within 2^50 of the epochs.
CivilDate serial_day_to_civil(std::int64_t serial, bool date_1904);
// The serial of a real calendar date (the day may run over its month as in
// days_from_civil); 1900-02-29 is no date here, see above.
std::int64_t civil_to_serial_day(std::int64_t year, int month, std::int64_t day, bool date_1904);

// Days from 1970-01-01 to 1899-12-31 and to 1904-01-01.
inline constexpr std::int64_t kSerial1900Epoch = -25568;
inline constexpr std::int64_t kSerial1904Epoch = -24107;

}  // namespace tabvell
