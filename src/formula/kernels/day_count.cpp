#include "formula/kernels/day_count.h"

#include <algorithm>
#include <cmath>

#include "formula/kernels/calendar.h"

namespace tabvell::formula::functions {
namespace {

using core::CellError;

Unexpected<CellError> num_error() { return Unexpected<CellError>(CellError::Num); }

// 30/360 count from the earlier date a to the later date b.
std::int64_t thirty_360(const CivilDate& a, const CivilDate& b, bool european) {
  return european ? days360_european(a, b) : days360_us(a, b);
}

double year_length(std::int64_t year) { return is_gregorian_leap_year(year) ? 366.0 : 365.0; }

}  // namespace

std::optional<CivilDate> fin_serial_to_date(std::int64_t serial) {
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
struct OrderedDates {
  std::int64_t lo, hi;
  CivilDate first, second;
};

FinResult<OrderedDates> ordered_dates(std::int64_t a, std::int64_t b) {
  const std::int64_t lo = std::min(a, b);
  const std::int64_t hi = std::max(a, b);
  const std::optional<CivilDate> first = fin_serial_to_date(lo);
  if (!first) return num_error();
  const std::optional<CivilDate> second = fin_serial_to_date(hi);
  if (!second) return num_error();
  return OrderedDates{lo, hi, *first, *second};
}

}  // namespace

FinResult<std::int64_t> fin_frequency(double x) {
  const std::int64_t f = trunc_count(x);
  if (f != 1 && f != 2 && f != 4) return num_error();
  return f;
}

FinResult<double> days_by_basis(std::int64_t a, std::int64_t b, std::int64_t basis) {
  TABVELL_TRY(span, ordered_dates(a, b));
  const auto& [lo, hi, first, second] = span;
  std::int64_t days = 0;
  switch (basis) {
    case 0:
      days = thirty_360(first, second, false);
      break;
    case 4:
      days = thirty_360(first, second, true);
      break;
    case 1:
    case 2:
    case 3:
      days = hi - lo;
      break;
    default:
      return num_error();
  }
  const double count = static_cast<double>(days);
  return b < a ? -count : count;
}

FinResult<double> year_fraction(std::int64_t a, std::int64_t b, std::int64_t basis) {
  if (basis < 0 || basis > 4) return num_error();
  TABVELL_TRY(span, ordered_dates(a, b));
  const auto& [lo, hi, first, second] = span;
  double fraction = 0;
  switch (basis) {
    case 0:
      fraction = static_cast<double>(thirty_360(first, second, false)) / 360.0;
      break;
    case 4:
      fraction = static_cast<double>(thirty_360(first, second, true)) / 360.0;
      break;
    case 2:
      fraction = static_cast<double>(hi - lo) / 360.0;
      break;
    case 3:
      fraction = static_cast<double>(hi - lo) / 365.0;
      break;
    default: {
      const std::int64_t y1 = first.year;
      const std::int64_t y2 = second.year;
      if (y1 == y2) {
        fraction = static_cast<double>(hi - lo) / year_length(y1);
        break;
      }
      // Calendar days to and from the year boundaries (not serial
      // differences, so the fictitious 1900-02-29 does not count here).
      const std::int64_t lo_days = days_from_civil(first.year, first.month, first.day);
      const std::int64_t hi_days = days_from_civil(second.year, second.month, second.day);
      fraction = static_cast<double>(days_from_civil(y1 + 1, 1, 1) - lo_days) / year_length(y1);
      fraction += static_cast<double>(y2 - y1 - 1);
      fraction += static_cast<double>(hi_days - days_from_civil(y2, 1, 1)) / year_length(y2);
      break;
    }
  }
  return b < a ? -fraction : fraction;
}

FinResult<double> finite_or_num(double x) {
  if (!std::isfinite(x)) return num_error();
  return x;
}

}  // namespace tabvell::formula::functions
