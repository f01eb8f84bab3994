#include "numora/date_render.h"

#include <cmath>
#include <optional>

#include "base/utf.h"
#include "numora/format_lexer.h"
#include "numora/text_util.h"

namespace numora {
namespace {

using PK = FormatPartKind;

// The calendar date of a whole day number (no lower limit check). The 1900
// system shows its day 0 as 1900-01-00; the 1904 system's day 0 is a true
// date, 1 January 1904 (a Friday, as its weekday already has it).
YearMonthDay day_to_ymd(int64_t n, bool date_1904) {
  if (n < (date_1904 ? 0 : 1)) return {1900, 1, 0};
  return tabvell::serial_day_to_civil(n, date_1904);
}

int32_t clamp_i32(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}

// Tabular Islamic date (the Kuwaiti algorithm) of a Gregorian date.
YearMonthDay to_hijri(int64_t w, const YearMonthDay& g) {
  if (w == 60) return {1317, 10, 29};
  if (w == 0) return {1317, 8, 29};
  int64_t y = g.year, m = g.month;
  int64_t y2 = y, m2 = m + 1;
  if (m < 3) {
    m2 = m + 13;
    y2 = y - 1;
  }
  const int64_t b = y < 1583 ? 0 : 2 - y2 / 100 + y2 / 400;
  int64_t z = static_cast<int64_t>(clamp_i32(std::floor(365.25 * static_cast<double>(y2 + 4716)))) +
              clamp_i32(std::floor(30.6001 * static_cast<double>(m2))) + g.day + b - 1524 - 1948084;
  const int64_t c = static_cast<int64_t>(std::floor(static_cast<double>(z) / 10631.0));
  z -= 10631 * c;
  const int64_t j = static_cast<int64_t>(std::floor((static_cast<double>(z) - 0.1335) / 354.3666666666667));
  const int64_t year = 30 * c + j;
  z -= static_cast<int64_t>(std::floor(static_cast<double>(j) * 354.3666666666667 + 0.1335));
  int64_t month = static_cast<int64_t>(std::floor((static_cast<double>(z) + 28.5001) / 29.5));
  if (month < 0) month = 0;
  if (month == 13) month = 12;
  int64_t day = z - static_cast<int64_t>(std::floor(29.5001 * static_cast<double>(month) - 29));
  if (day < 1) day = 1;
  if (day > 30) day = 30;
  return YearMonthDay{year, static_cast<int>(month), static_cast<int>(day)};
}

void append_signed(std::string& out, int64_t v, size_t width) {
  if (v < 0) {
    out += '-';
    append_decimal(out, 0 - static_cast<uint64_t>(v), width);
  } else {
    append_decimal(out, static_cast<uint64_t>(v), width);
  }
}

int64_t floor_mod(int64_t a, int64_t m) {
  const int64_t r = a % m;
  return r < 0 ? r + m : r;
}

}  // namespace

std::optional<int64_t> ymd_to_serial(int64_t year, int month, int day, bool date_1904) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || year < 1900 || year > 100000000) return std::nullopt;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // 1900-02-29 exists in the 1900 system (serial 60), as files expect.
  const int month_days = kDays[month - 1] + ((month == 2 && (leap || year == 1900)) ? 1 : 0);
  if (day > month_days) return std::nullopt;
  int64_t serial;
  if (year == 1900 && month <= 2) {
    serial = month == 1 ? day : 31 + day;
  } else {
    // Julian day number (Fliegel and Van Flandern), then the 1900 offset.
    const int64_t a = (month - 14) / 12;
    const int64_t jd = (1461 * (year + 4800 + a)) / 4 + (367 * (month - 2 - 12 * a)) / 12 -
                       (3 * ((year + 4900 + a) / 100)) / 4 + day - 32075;
    serial = jd - 2415019;
  }
  if (!date_1904) return serial;
  serial -= 1462;
  if (serial < 0) return std::nullopt;
  return serial;
}

std::optional<YearMonthDay> serial_to_ymd(double serial, bool date_1904) {
  const int64_t n = saturating_i64(std::floor(serial));
  if (n < 1) return std::nullopt;
  return day_to_ymd(n, date_1904);
}

namespace {

// What a date or time section shows of one value.
struct DateTimeFields {
  YearMonthDay date;
  int weekday = 0;
  int hour = 0, minute = 0, second = 0;
  int display_hour = 0;  // on the 12-hour clock when the section shows AM/PM
  int64_t total_hours = 0, total_minutes = 0, total_seconds = 0;  // elapsed totals
  double sub_second = 0;  // the fraction of the second, to four decimals
  size_t sub_second_parts = 0;
};

// The elapsed totals ("[h]", "[mm]", "[ss]") of the (snapped) value `tv`.
void elapsed_totals(double tv, DateTimeFields& f) {
  int64_t dd = static_cast<int64_t>(std::floor(tv));
  const double x = (tv - static_cast<double>(dd)) * 86400;
  int64_t ss = static_cast<int64_t>(std::floor(x));
  double frac = x - static_cast<double>(ss);
  if (frac > 0.9999) {
    frac = 0;
    ss += 1;
    if (ss == 86400) {
      ss = 0;
      dd += 1;
    }
  }
  f.total_hours = dd * 24 + ss / 3600;
  f.total_minutes = f.total_hours * 60 + (ss / 60) % 60;
  f.total_seconds = f.total_minutes * 60 + static_cast<int64_t>(round_half_away(static_cast<double>(ss % 60) + frac));
  if (frac >= 0.5 && ss % 60 >= 59) {
    f.total_minutes += 1;
    if ((ss / 60) % 60 >= 59) f.total_hours += 1;
  }
}

// The date, the time of day and the totals of a value within the range of
// dates.
DateTimeFields date_time_fields(const FormatSection& section, const FormatLocale& locale, double value) {
  DateTimeFields f;
  const double r = round_half_away(value);
  const double tv = std::fabs(value - r) < 1e-10 ? r : value;

  // Time of day from the (snapped) time value, in whole seconds or thousandths.
  const double t = std::fabs(tv - std::trunc(tv)) * 86400;
  int64_t day = static_cast<int64_t>(std::floor(tv));
  uint64_t s;
  if (!section.sub_second_digits) {
    s = saturating_u64(round_half_away(t));
  } else {
    const double tt = round_half_away(t * 1000) / 1000;
    s = saturating_u64(std::trunc(tt));
    const double e = tt - std::floor(tt);
    const int n = *section.sub_second_digits;
    if (e >= 1 - 0.5 * std::pow(10.0, -n)) ++s;
  }
  // A time that rounds up to midnight belongs to the next day.
  if (s >= 86400) {
    s -= 86400;
    ++day;
  }
  f.hour = static_cast<int>(s / 3600 % 24);
  f.minute = static_cast<int>(s % 3600 / 60);
  f.second = static_cast<int>(s % 60);

  f.date = day_to_ymd(day, locale.date_1904);
  f.weekday = static_cast<int>(locale.date_1904 ? floor_mod(day + 5, 7) : floor_mod(day - 1, 7));
  if (section.hijri) f.date = to_hijri(day, f.date);
  if (section.has_elapsed) elapsed_totals(tv, f);

  f.display_hour = f.hour;
  if (section.has_am_pm) f.display_hour = f.hour == 0 ? 12 : f.hour > 12 ? f.hour - 12 : f.hour;

  // Sub-second digits come from the value itself, known to four decimals.
  for (const FormatPart& p : section.parts) {
    if (p.kind == PK::DatePart && p.date_code == DateCode::SubSecond) ++f.sub_second_parts;
  }
  if (f.sub_second_parts > 0) {
    const double secs = std::fabs(value - std::trunc(value)) * 86400;
    f.sub_second = round_half_away((secs - std::floor(secs)) * 10000) / 10000;
  }
  return f;
}

void append_month_name(std::string& out, DateCode code, int month, const FormatLocale& locale) {
  const int idx = month >= 1 && month <= 12 ? month - 1 : 0;
  if (code == DateCode::MonthAbbrev) {
    out += locale.month_names_short[idx];
  } else if (code == DateCode::MonthName) {
    out += locale.month_names[idx];
  } else {
    const std::string& name = locale.month_names[idx];
    if (name.empty()) {
      out += '?';
    } else {
      out.append(name, 0, utf8_char_length(name, 0));
    }
  }
}

// `digits` digits of the fraction of the second; rounded when the section
// shows it once, cut otherwise.
void append_sub_second(std::string& out, size_t digits, const DateTimeFields& f) {
  if (digits == 0) return;
  // Nine digits fit the 32-bit arithmetic; the fraction is known to four
  // decimals only, so positions beyond the ninth are zeros.
  const size_t shown = digits > 9 ? 9 : digits;
  uint64_t pow = 1;
  for (size_t i = 0; i < shown; ++i) pow *= 10;
  const double scaled = f.sub_second * static_cast<double>(pow);
  const double rounded = f.sub_second_parts == 1 ? round_half_away(scaled) : std::trunc(scaled);
  uint64_t v = saturating_u64(rounded);
  if (v > 4294967295u) v = 4294967295u;
  append_decimal(out, v % pow, shown);
  if (digits > shown) out.append(digits - shown, '0');
}

void append_date_part(std::string& out, const FormatPart& p, const DateTimeFields& f, const FormatLocale& locale) {
  const YearMonthDay& date = f.date;
  switch (p.date_code) {
    case DateCode::YearShort: append_signed(out, floor_mod(date.year, 100), 2); break;
    case DateCode::YearThree: append_signed(out, date.year, 3); break;
    case DateCode::YearLong: append_signed(out, date.year, 4); break;
    case DateCode::Month: append_signed(out, date.month, 0); break;
    case DateCode::Month2: append_signed(out, date.month, 2); break;
    case DateCode::MonthAbbrev:
    case DateCode::MonthName:
    case DateCode::MonthLetter: append_month_name(out, p.date_code, date.month, locale); break;
    case DateCode::Day: append_signed(out, date.day, 0); break;
    case DateCode::Day2: append_signed(out, date.day, 2); break;
    case DateCode::DayAbbrev: out += locale.day_names_short[f.weekday]; break;
    case DateCode::DayName: out += locale.day_names[f.weekday]; break;
    case DateCode::Hour: append_signed(out, f.display_hour, 0); break;
    case DateCode::Hour2: append_signed(out, f.display_hour, 2); break;
    case DateCode::Minute: append_signed(out, f.minute, 0); break;
    case DateCode::Minute2: append_signed(out, f.minute, 2); break;
    case DateCode::Second: append_signed(out, f.second, 0); break;
    case DateCode::Second2: append_signed(out, f.second, 2); break;
    case DateCode::SubSecond: append_sub_second(out, p.sub_second_digits, f); break;
    case DateCode::BuddhistYearShort: append_signed(out, floor_mod(date.year + 543, 100), 2); break;
    case DateCode::BuddhistYearLong: append_signed(out, date.year + 543, 4); break;
    case DateCode::HijriYearLong: append_signed(out, date.year, 4); break;
    case DateCode::HijriYearShort: append_signed(out, floor_mod(date.year, 100), 2); break;
  }
}

// The units a section counts in elapsed form ("[h]", "[mm]", "[ss]"): a
// plain code of such a unit shows the elapsed total too ("[s] ss" shows
// 7384 seconds as 7384 7384), there being no larger unit to take it from.
struct ElapsedUnits {
  bool hours = false, minutes = false, seconds = false;
};
ElapsedUnits elapsed_units(const FormatSection& section) {
  ElapsedUnits u;
  if (!section.has_elapsed) return u;
  for (const FormatPart& p : section.parts) {
    if (p.kind != PK::Elapsed) continue;
    switch (p.elapsed) {
      case ElapsedUnit::Hours:
      case ElapsedUnit::Hours2: u.hours = true; break;
      case ElapsedUnit::Minutes:
      case ElapsedUnit::Minutes2: u.minutes = true; break;
      default: u.seconds = true; break;
    }
  }
  return u;
}

// The elapsed total a plain time code stands for under those units, if any.
std::optional<int64_t> elapsed_total_of(DateCode code, const ElapsedUnits& u, const DateTimeFields& f) {
  switch (code) {
    case DateCode::Hour:
    case DateCode::Hour2: return u.hours ? std::optional<int64_t>(f.total_hours) : std::nullopt;
    case DateCode::Minute:
    case DateCode::Minute2: return u.minutes ? std::optional<int64_t>(f.total_minutes) : std::nullopt;
    case DateCode::Second:
    case DateCode::Second2: return u.seconds ? std::optional<int64_t>(f.total_seconds) : std::nullopt;
    default: return std::nullopt;
  }
}

}  // namespace

std::string render_date_time(const FormatSection& section, const FormatLocale& locale, double value) {
  std::string out;
  if (!(value >= 0) || value > kMaxDateSerial) return out;
  const DateTimeFields f = date_time_fields(section, locale, value);
  const ElapsedUnits elapsed = elapsed_units(section);
  for (const FormatPart& p : section.parts) {
    switch (p.kind) {
      case PK::Literal:
      case PK::EscapedLiteral: out += p.text; break;
      case PK::DecimalPoint: tabvell::append_utf8(out, locale.decimal_separator); break;
      case PK::ThousandsSeparator: tabvell::append_utf8(out, locale.thousands_separator); break;
      case PK::Skip: out += ' '; break;
      case PK::AmPm:
        if (p.am_pm == AmPmStyle::APUpper || p.am_pm == AmPmStyle::APLower) {
          out += f.hour < 12 ? 'A' : 'P';
        } else {
          // The four-letter markers show the designators, like the five-letter ones.
          out += f.hour < 12 ? locale.am_designator : locale.pm_designator;
        }
        break;
      case PK::Elapsed: {
        const bool two = p.elapsed == ElapsedUnit::Hours2 || p.elapsed == ElapsedUnit::Minutes2 ||
                         p.elapsed == ElapsedUnit::Seconds2;
        const int64_t v = (p.elapsed == ElapsedUnit::Hours || p.elapsed == ElapsedUnit::Hours2) ? f.total_hours
                          : (p.elapsed == ElapsedUnit::Minutes || p.elapsed == ElapsedUnit::Minutes2)
                              ? f.total_minutes
                              : f.total_seconds;
        append_signed(out, v, two ? 2 : 0);
        break;
      }
      case PK::DatePart:
        if (const auto total = elapsed_total_of(p.date_code, elapsed, f)) {
          const bool two = p.date_code == DateCode::Hour2 || p.date_code == DateCode::Minute2 ||
                           p.date_code == DateCode::Second2;
          append_signed(out, *total, two ? 2 : 0);
        } else {
          append_date_part(out, p, f, locale);
        }
        break;
      default: break;  // digits, percent, exponent, fraction, text, fill, locale, General
    }
  }
  return out;
}

}  // namespace numora
