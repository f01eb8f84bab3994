// Date and time worksheet functions: day serials in the workbook's 1900 or
// 1904 date system, building and taking apart dates and times, calendar
// arithmetic (months, weeks, 30/360 counts, year fractions) and working days.
//
// Kernels take their arguments already converted: a "number" is read by the
// date functions' numeric rule (an error value is the result, an array gives
// #VALUE!, TRUE/FALSE are 1/0, Empty is 0, text must be a whole decimal
// literal or #VALUE!). Dates are rounded down to whole days and counts are
// truncated toward zero inside the kernels, saturating at the 64-bit range
// with NaN as 0. `date_1904` is the workbook's date-system setting (false
// when there is no workbook).
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string_view>

#include "base/civil_date.h"
#include "base/result.h"
#include "base/cell_error.h"

namespace tabvell::formula::functions {

template <class T>
using CalResult = Result<T, CellError>;

// The calendar the date functions represent: proleptic Gregorian years
// -262,143 to 262,142.
inline constexpr std::int64_t kMinCalendarYear = -262143;
inline constexpr std::int64_t kMaxCalendarYear = 262142;

// A date argument as a day number: rounded down, saturating, NaN as 0.
std::int64_t floor_day(double x);
// A count argument: truncated toward zero, saturating, NaN as 0.
std::int64_t trunc_count(double x);

// ---- Day serials ------------------------------------------------------------

// The day number of (year, month 1-12, day). In the 1900 system the day may
// run over its month in either direction ((1900, 3, 0) is day 60, the 1900
// leap day); in the 1904 system the date must exist. #NUM! for a year or a
// resulting date outside the calendar, which in either system begins at
// its day 0.
CalResult<std::int64_t> ymd_to_serial(std::int64_t year, int month, std::int64_t day, bool date_1904);
CalResult<std::int64_t> ymd_to_serial_1900(std::int64_t year, int month, std::int64_t day);
// The date of a day number; #NUM! outside the calendar. Day 60 of the 1900
// system is 1900-02-29 and its day 0 is 1900-01-00; the 1904 system's day 0
// is 1904-01-01. Neither has a day before its day 0.
CalResult<CivilDate> serial_to_ymd(std::int64_t serial, bool date_1904);
// The 1900 numbering carried back through the calendar (the days before
// day 0 are the days before 31 December 1899), as the financial functions
// count; none outside the calendar.
std::optional<CivilDate> serial_1900_to_ymd(std::int64_t serial);
// 0 (Sunday) to 6 (Saturday). The 1900 system's weekdays run on through its
// 29 February (day 60, a Wednesday), so its day 1 is a Sunday.
CalResult<int> weekday_of_serial(std::int64_t serial, bool date_1904);
// Month length; February 1900 has 29 days in the 1900 system. None outside
// the calendar.
std::optional<int> days_in_month(std::int64_t year, int month, bool date_1904);

// ---- Construction and parts ---------------------------------------------------

// DATE: year number, month number, day number. Each is truncated toward zero
// and saturated to 32 bits (text that does not read as a number is #VALUE!,
// which the caller applies before the call).
CalResult<double> date_from_parts(double year, double month, double day, bool date_1904);
// TIME: hour number, minute number, second number.
CalResult<double> time_from_parts(double hour, double minute, double second);
// YEAR, MONTH, DAY: serial_number number. In the 1900 system day 0 is
// 1900-01-00; in either system a serial below 0 is #NUM!, as in every date
// function.
CalResult<double> year_of(double serial, bool date_1904);
CalResult<double> month_of(double serial, bool date_1904);
CalResult<double> day_of(double serial, bool date_1904);
// HOUR, MINUTE, SECOND: serial_number number.
CalResult<double> hour_of(double serial);
CalResult<double> minute_of(double serial);
CalResult<double> second_of(double serial);
// NOW, TODAY: no arguments; read the wall clock and the local time zone.
CalResult<double> now_serial(bool date_1904);
CalResult<double> today_serial(bool date_1904);
// The serial of a moment (seconds since the Unix epoch) in the local time
// zone; whole seconds of the time of day when `with_time`.
CalResult<double> local_time_serial(std::time_t moment, bool date_1904, bool with_time);
// DATEVALUE: date_text text (an error value is the result, any other non-text
// value gives #VALUE!, which the caller applies). The forms users type:
// m/d/yyyy, yyyy-mm-dd, yyyy/mm/dd, and the month by its name or first
// three letters between day and year (18-Jan-19, 18 January 2019,
// 2020-FEBRUARY-01, January 18, 2019), and a month and a day alone (2/1,
// FEB-01, Jan 20) in the current year. The 1900 system reads 29 February
// 1900 as its day 60 and no date before 1 January 1900. Text read as a
// number reads dates by the same forms.
CalResult<double> date_value(std::string_view text, bool date_1904);
// The year of the local calendar today.
std::int64_t current_year();
// TIMEVALUE: time_text text (non-text as for DATEVALUE).
CalResult<double> time_value(std::string_view text);

// ---- Calendar arithmetic -------------------------------------------------------

// EDATE: start_date number, months number.
CalResult<double> edate(double start, double months, bool date_1904);
// EOMONTH: start_date number, months number.
CalResult<double> eomonth(double start, double months, bool date_1904);
// WEEKDAY: serial_number number, return_type number (optional, default 1;
// given as Empty it is 0). A serial below 0 is #NUM! in the 1900 system.
CalResult<double> weekday(double serial, std::optional<double> return_type, bool date_1904);
// WEEKNUM: serial_number number, return_type number (optional as WEEKDAY):
// weeks from Sunday (1, 17), Monday (2, 11), Tuesday to Saturday (12 to 16)
// or the ISO week (21); any other type #NUM!.
CalResult<double> weeknum(double serial, std::optional<double> return_type, bool date_1904);
// ISOWEEKNUM: date number. Weeks run Monday to Sunday by the system's own
// weekdays: in the 1900 system day 1 is a Sunday, in week 52 of 1899.
CalResult<double> isoweeknum(double serial, bool date_1904);
// DAYS: end_date number, start_date number; a date outside the calendar is
// #NUM!.
CalResult<double> days_between(double end, double start, bool date_1904);
// DAYS360: start_date number, end_date number, method logical (optional,
// default FALSE; read by value_to_bool, where Empty, an array or text other
// than TRUE/FALSE gives #VALUE!).
CalResult<double> days360(double start, double end, std::optional<bool> european, bool date_1904);
// DATEDIF: start_date number, end_date number, unit text (an error value is
// the result, a non-text value gives #VALUE!, which the caller applies).
CalResult<double> datedif(double start, double end, std::string_view unit, bool date_1904);
// YEARFRAC: start_date number, end_date number, basis number (optional,
// default 0; read by coerces_to_number, so Empty is 0). The same whichever
// date comes first, never negative. Basis 0 is the US 30/360 count with its
// end-of-February rule; basis 1 divides the days by 366 within a year that
// holds a 29 February (or is a leap year), by 365 within another, and over
// more than a year by the average length of the years spanned.
CalResult<double> yearfrac(double start, double end, std::optional<double> basis, bool date_1904);

// The two 30/360 day counts, from the first date to the second (negative
// when the first is later).
std::int64_t days360_us(const CivilDate& a, const CivilDate& b);
std::int64_t days360_european(const CivilDate& a, const CivilDate& b);

// ---- Year fractions ------------------------------------------------------------

// Two day numbers in order (lo <= hi) with their dates.
struct DaySpan {
  std::int64_t lo, hi;
  CivilDate first, second;
};

// What sets the year fractions of YEARFRAC apart from those of the
// financial functions.
struct YearFractionRules {
  // Basis 0: a last day of February at the start counts as the 30th, and
  // two last days of February are the same end of month (otherwise
  // days360_us).
  bool february_month_end;
  // Basis 1 over more than a calendar year: by 366 or 365 within a year
  // and by the average length of the years spanned beyond (otherwise each
  // calendar year's part by its own length).
  bool average_year;
  // The year 1900 has 366 days, as the 1900 system numbers it.
  bool leap_1900;
};

// YEARFRAC's rules in a date system; the financial functions'.
YearFractionRules yearfrac_rules(bool date_1904);
inline constexpr YearFractionRules kFinancialYearFraction{false, false, false};

// The fraction of a year from span.lo to span.hi by a basis (0 US 30/360,
// 1 actual/actual, 2 actual/360, 3 actual/365, 4 European 30/360) under
// the rules; #NUM! for another basis.
CalResult<double> year_fraction_of(const DaySpan& span, std::int32_t basis, const YearFractionRules& rules);

// ---- Working days --------------------------------------------------------------

// Weekend days as bits: bit w set marks weekday w (0 Sunday to 6 Saturday).
using WeekendMask = std::uint8_t;
inline constexpr WeekendMask kSaturdaySunday = 0x41;

// The weekend argument of the .INTL functions given as a number (TRUE is 1,
// FALSE and Empty are 0): a code of 1-7 or 11-17, else #NUM!.
CalResult<WeekendMask> weekend_mask_from_code(double code);
// The weekend argument given as text: seven characters 0/1 from Monday to
// Sunday, else #VALUE!.
CalResult<WeekendMask> weekend_mask_from_text(std::string_view mask);

// Holidays arrive as numbers, collected from the holidays argument row by row:
// empty cells inside an array are skipped (a single Empty value counts as day
// 0); numbers, TRUE/FALSE and numeric text count as their numbers; the first
// error element is the result; a nested array or text that does not read as
// a number gives #VALUE!. The kernels round each down to a day.

// WORKDAY: start_date number, days number, holidays numbers (optional). A
// start outside the date system is #NUM!, even with days 0.
CalResult<double> workday(double start, double days, std::span<const double> holidays, bool date_1904);
// WORKDAY.INTL: start_date number, days number, weekend (mask, optional,
// default Saturday and Sunday), holidays numbers (optional). A start, or a
// day reached, before the date system's first day is #NUM!.
CalResult<double> workday_intl(double start, double days, WeekendMask weekend,
                               std::span<const double> holidays, bool date_1904);
// NETWORKDAYS: start_date number, end_date number, holidays numbers (optional).
CalResult<double> networkdays(double start, double end, std::span<const double> holidays, bool date_1904);
// NETWORKDAYS.INTL: start_date number, end_date number, weekend (mask,
// optional), holidays numbers (optional).
CalResult<double> networkdays_intl(double start, double end, WeekendMask weekend,
                                   std::span<const double> holidays, bool date_1904);

}  // namespace tabvell::formula::functions
