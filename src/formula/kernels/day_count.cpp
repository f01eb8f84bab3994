/*
 * Measures the time between two serials as signed days or a signed fraction of a year. Both
 * calculations sort the serials and look up their dates, work on the ordered pair, and restore the
 * sign last, so swapping the arguments only flips the sign. A serial without a date ends either
 * one with #NUM!.
 */
#include "formula/kernels/day_count.h"

#include <algorithm>
#include <cmath>

#include "formula/kernels/calendar.h"

namespace tabvell::formula::functions {
namespace {

Unexpected<CellError> num_error() { return Unexpected<CellError>(CellError::Num); }

}  // namespace

std::optional<CivilDate> fin_serial_to_date(std::int64_t serial) {
  // Refused before conversion: 59 is 1900-02-28 and 61 is 1900-03-01, with no real day between.
  if (serial == 60) return std::nullopt;
  return serial_1900_to_ymd(serial);
}

std::int64_t fin_date_to_serial(const CivilDate& date) {
  return civil_to_serial_day(date.year, date.month, date.day, false);
}

std::int64_t fin_date(double x) { return floor_day(x); }
std::int64_t fin_basis(double x) { return trunc_count(x); }

namespace {

// Two serials in order with their dates (the fictitious 1900-02-29 has none).
FinResult<DaySpan> ordered_dates(std::int64_t a, std::int64_t b) {
  const std::int64_t lo = std::min(a, b);
  const std::int64_t hi = std::max(a, b);
  const std::optional<CivilDate> first = fin_serial_to_date(lo);
  if (!first) return num_error();
  const std::optional<CivilDate> second = fin_serial_to_date(hi);
  if (!second) return num_error();
  return DaySpan{lo, hi, *first, *second};
}

}  // namespace

FinResult<std::int64_t> fin_frequency(double x) {
  const std::int64_t f = trunc_count(x);
  // Tested after truncation, so 2.9 passes as 2 while 0.5 becomes 0 and fails.
  if (f != 1 && f != 2 && f != 4) return num_error();
  return f;
}

FinResult<double> days_by_basis(std::int64_t a, std::int64_t b, std::int64_t basis) {
  TABVELL_TRY(span, ordered_dates(a, b));
  const auto& [lo, hi, first, second] = span;
  std::int64_t days = 0;
  switch (basis) {
    case 0:
      days = days360_us(first, second);
      break;
    case 4:
      days = days360_european(first, second);
      break;
    case 1:
    case 2:
    case 3:
      // Subtracts serials, not dates, so 59 to 61 counts 2 days although the dates are adjacent.
      days = hi - lo;
      break;
    default:
      return num_error();
  }
  const double count = static_cast<double>(days);
  return b < a ? -count : count;
}

FinResult<double> year_fraction(std::int64_t a, std::int64_t b, std::int64_t basis) {
  // Must precede the 32-bit cast below, where a basis of 4294967297 would narrow to 1.
  if (basis < 0 || basis > 4) return num_error();
  TABVELL_TRY(span, ordered_dates(a, b));
  TABVELL_TRY(fraction, year_fraction_of(span, static_cast<std::int32_t>(basis), kFinancialYearFraction));
  return b < a ? -fraction : fraction;
}

FinResult<double> finite_or_num(double x) {
  if (!std::isfinite(x)) return num_error();
  return x;
}

}  // namespace tabvell::formula::functions
