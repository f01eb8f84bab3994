#include "formula/kernels/calendar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "base/utf.h"
#include "base/number_text.h"

namespace tabvell::formula::functions {
namespace {

Unexpected<CellError> num_error() { return Unexpected<CellError>(CellError::Num); }
Unexpected<CellError> value_error() { return Unexpected<CellError>(CellError::Value); }

// Day numbers of the first and last dates of each system. Each system
// begins at its day 0 (1900-01-00, 1904-01-01): a day number before it is
// no date there, as the systems' files and their authoring program have
// it.
struct SerialSpan {
  std::int64_t first;
  std::int64_t last;
};
constexpr SerialSpan kSpan1900{0, 95051805};
constexpr SerialSpan kSpan1904{0, 95050343};
// The 1900 numbering carried back to the first date of the calendar, as the
// financial functions count days.
constexpr SerialSpan kCalendar1900{-96439725, 95051805};

constexpr SerialSpan span_of(bool date_1904) { return date_1904 ? kSpan1904 : kSpan1900; }
bool in_calendar(std::int64_t serial, bool date_1904) {
  const SerialSpan s = span_of(date_1904);
  return serial >= s.first && serial <= s.last;
}
bool year_in_calendar(std::int64_t year) { return year >= kMinCalendarYear && year <= kMaxCalendarYear; }

std::int32_t saturate_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; }

// The serial of the first day of a month (year already in the calendar).
std::int64_t first_of_month(std::int64_t year, int month, bool date_1904) {
  return civil_to_serial_day(year, month, 1, date_1904);
}

// A year and a month index counted from January of year 0, normalised.
struct YearMonth {
  std::int64_t year;
  int month;
};
YearMonth split_months(std::int64_t months_from_year0) {
  return YearMonth{floor_div(months_from_year0, 12), static_cast<int>(floor_mod(months_from_year0, 12)) + 1};
}

}  // namespace

std::int64_t floor_day(double x) { return saturating_i64(std::floor(x)); }
std::int64_t trunc_count(double x) { return saturating_i64(x); }

// ---- Day serials ------------------------------------------------------------------

CalResult<std::int64_t> ymd_to_serial_1900(std::int64_t year, int month, std::int64_t day) {
  if (!year_in_calendar(year) || month < 1 || month > 12) return num_error();
  // Both halves are far inside the 64-bit range: |day| is at most 2^63 only
  // when a caller passes it unchecked, so check before adding.
  const std::int64_t first = first_of_month(year, month, false);
  if (day > kSpan1900.last - first + 1 || day < kSpan1900.first - first + 1) return num_error();
  return first + day - 1;
}

CalResult<std::int64_t> ymd_to_serial(std::int64_t year, int month, std::int64_t day, bool date_1904) {
  if (!date_1904) return ymd_to_serial_1900(year, month, day);
  if (!year_in_calendar(year) || month < 1 || month > 12) return num_error();
  if (day < 1 || day > gregorian_month_length(year, month)) return num_error();
  const std::int64_t serial = first_of_month(year, month, true) + day - 1;
  if (!in_calendar(serial, true)) return num_error();
  return serial;
}

std::optional<CivilDate> serial_1900_to_ymd(std::int64_t serial) {
  if (serial < kCalendar1900.first || serial > kCalendar1900.last) return std::nullopt;
  return serial_day_to_civil(serial, false);
}

CalResult<CivilDate> serial_to_ymd(std::int64_t serial, bool date_1904) {
  if (!in_calendar(serial, date_1904)) return num_error();
  // Day 0 of the 1900 system is the day before 1 January 1900 in that
  // year's own count, 1900-01-00, as its files show it.
  if (!date_1904 && serial == 0) return CivilDate{1900, 1, 0};
  return serial_day_to_civil(serial, date_1904);
}

CalResult<int> weekday_of_serial(std::int64_t serial, bool date_1904) {
  if (!in_calendar(serial, date_1904)) return num_error();
  if (date_1904) return weekday_from_days(serial + kSerial1904Epoch);
  // The 1900 system counts its 29 February (day 60) as a day of the week
  // like any other, so its weekdays run on from 1 March back to day 0 with
  // no gap: day 1 is a Sunday, day 60 a Wednesday and day 61 the Thursday
  // 1 March 1900 was.
  return static_cast<int>(floor_mod(serial + 6, 7));
}

std::optional<int> days_in_month(std::int64_t year, int month, bool date_1904) {
  if (month < 1 || month > 12 || !year_in_calendar(year)) return std::nullopt;
  if (!date_1904) return (year == 1900 && month == 2) ? 29 : gregorian_month_length(year, month);
  // The month's length is the distance to the next month's first day, which
  // must itself be a date.
  if (year == kMaxCalendarYear && month == 12) return std::nullopt;
  return gregorian_month_length(year, month);
}

// ---- Construction and parts -----------------------------------------------------

CalResult<double> date_from_parts(double year_arg, double month_arg, double day_arg, bool date_1904) {
  std::int64_t year = saturate_i32(trunc_count(year_arg));
  const std::int64_t month = saturate_i32(trunc_count(month_arg));
  const std::int64_t day = saturate_i32(trunc_count(day_arg));
  if (year < 0 || year >= 10000) return num_error();
  if (year < 1900) year += 1900;
  const YearMonth ym = split_months(year * 12 + (month - 1));
  if (!year_in_calendar(ym.year)) return num_error();
  const std::int64_t first = first_of_month(ym.year, ym.month, date_1904);
  const std::int64_t serial = first + (day - 1);
  if (!in_calendar(serial, date_1904)) return num_error();
  return static_cast<double>(serial);
}

CalResult<double> time_from_parts(double hour_arg, double minute_arg, double second_arg) {
  const std::int64_t hour = trunc_count(hour_arg);
  const std::int64_t minute = trunc_count(minute_arg);
  const std::int64_t second = trunc_count(second_arg);
  if (hour < 0 || minute < 0 || second < 0) {
    // A negative part counts back from the others (TIME(8,-30,0) is 7:30,
    // as users take minutes off a time); a total before midnight is #NUM!.
    constexpr std::int64_t kFar = std::int64_t{1} << 40;
    if (hour < -kFar || minute < -kFar || second < -kFar || hour > kFar || minute > kFar || second > kFar) {
      return num_error();
    }
    const std::int64_t total = hour * 3600 + minute * 60 + second;
    if (total < 0) return num_error();
    return static_cast<double>(total % 86400) / 86400.0;
  }
  // Whole days drop out; reducing each part first keeps the sum small.
  const std::int64_t total = (hour % 24) * 3600 + (minute % 1440) * 60 + second % 86400;
  return static_cast<double>(total % 86400) / 86400.0;
}

namespace {

CalResult<CivilDate> date_of(double serial, bool date_1904) { return serial_to_ymd(floor_day(serial), date_1904); }

// Seconds since midnight of a serial, rounded to whole seconds; a time that
// rounds up to midnight is 0.
CalResult<std::int64_t> second_of_day(double x) {
  if (x < 0) return num_error();
  const double fraction = x - std::trunc(x);
  return saturating_i64(round_half_away(fraction * 86400.0)) % 86400;
}

}  // namespace

CalResult<double> year_of(double serial, bool date_1904) {
  TABVELL_TRY(d, date_of(serial, date_1904));
  return static_cast<double>(d.year);
}
CalResult<double> month_of(double serial, bool date_1904) {
  TABVELL_TRY(d, date_of(serial, date_1904));
  return static_cast<double>(d.month);
}
CalResult<double> day_of(double serial, bool date_1904) {
  TABVELL_TRY(d, date_of(serial, date_1904));
  return static_cast<double>(d.day);
}
CalResult<double> hour_of(double serial) {
  TABVELL_TRY(s, second_of_day(serial));
  return static_cast<double>(s / 3600);
}
CalResult<double> minute_of(double serial) {
  TABVELL_TRY(s, second_of_day(serial));
  return static_cast<double>(s % 3600 / 60);
}
CalResult<double> second_of(double serial) {
  TABVELL_TRY(s, second_of_day(serial));
  return static_cast<double>(s % 60);
}

CalResult<double> local_time_serial(std::time_t moment, bool date_1904, bool with_time) {
  std::tm local{};
  if (localtime_r(&moment, &local) == nullptr) return num_error();
  TABVELL_TRY(day, ymd_to_serial(static_cast<std::int64_t>(local.tm_year) + 1900, local.tm_mon + 1, local.tm_mday,
                                 date_1904));
  double serial = static_cast<double>(day);
  if (with_time) serial += static_cast<double>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
  return serial;
}

CalResult<double> now_serial(bool date_1904) { return local_time_serial(std::time(nullptr), date_1904, true); }
CalResult<double> today_serial(bool date_1904) { return local_time_serial(std::time(nullptr), date_1904, false); }

// ---- Date and time text ------------------------------------------------------------

namespace {

// What the fields of one text form found.
struct TextFields {
  std::int64_t year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int meridiem = -1;  // -1 none, 0 AM, 1 PM
  std::size_t year_digits = 0;
  bool twelve_hour = false;
};

class FormMatcher {
 public:
  explicit FormMatcher(std::string_view text) : text_(text) {}

  // Matches the whole text against a strftime-like form: %m %d %Y %y %b %H
  // %I %M %S %p fields, a blank for any run of white space (or none), and
  // other characters standing for themselves.
  bool match(std::string_view form, TextFields& f) {
    pos_ = 0;
    for (std::size_t i = 0; i < form.size(); ++i) {
      const char c = form[i];
      if (c == ' ') {
        skip_space();
      } else if (c == '%' && i + 1 < form.size()) {
        if (!field(form[++i], f)) return false;
      } else {
        if (pos_ >= text_.size() || text_[pos_] != c) return false;
        ++pos_;
      }
    }
    return pos_ == text_.size();
  }

 private:
  std::size_t space_length(std::size_t at) const {
    if (at >= text_.size()) return 0;
    const Utf8Step step = decode_utf8(text_, at);
    return is_white_space(step.code_point) ? step.length : 0;
  }
  void skip_space() {
    while (std::size_t n = space_length(pos_)) pos_ += n;
  }

  // Up to `max_digits` decimal digits (at least one).
  std::optional<std::int64_t> digits(std::size_t max_digits) {
    std::size_t n = 0;
    std::int64_t v = 0;
    while (n < max_digits && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      v = v * 10 + (text_[pos_] - '0');
      ++pos_;
      ++n;
    }
    // A number runs to its last digit: "2020" is never a day 20 followed
    // by a year 20.
    if (n == 0 || (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9')) return std::nullopt;
    return v;
  }
  static std::int64_t two_digit_year(std::int64_t v) { return v < 30 ? 2000 + v : 1900 + v; }
  std::optional<int> small_number(int lo, int hi) {
    skip_space();
    auto v = digits(2);
    if (!v || *v < lo || *v > hi) return std::nullopt;
    return static_cast<int>(*v);
  }

  bool field(char code, TextFields& f) {
    switch (code) {
      case 'm': {
        auto v = small_number(1, 12);
        if (!v) return false;
        f.month = *v;
        return true;
      }
      case 'd': {
        auto v = small_number(1, 31);
        if (!v) return false;
        f.day = *v;
        return true;
      }
      case 'Y': {
        skip_space();
        bool negative = false;
        std::size_t max_digits = 4;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
          negative = text_[pos_] == '-';
          ++pos_;
          // A signed year may have any number of digits; beyond 18 it can
          // name no year of the calendar, so such a text never matches.
          max_digits = 18;
        }
        const std::size_t start = pos_;
        auto v = digits(max_digits);
        if (!v) return false;
        // A year typed with one or two digits is one of 1930 to 2029, as
        // the author program reads a typed date ("1/15/20" is in 2020).
        f.year_digits = pos_ - start;
        f.year = negative ? -*v : f.year_digits <= 2 ? two_digit_year(*v) : *v;
        return true;
      }
      case 'y': {
        skip_space();
        auto v = digits(2);
        if (!v) return false;
        f.year = two_digit_year(*v);
        return true;
      }
      case 'b': {
        // A month's full name or its first three letters, in any case.
        static constexpr std::array<std::string_view, 12> kMonths = {
            "JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
            "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
        for (std::size_t m = 0; m < kMonths.size(); ++m) {
          const std::string_view name = kMonths[m];
          for (const std::size_t length : {name.size(), std::size_t{3}}) {
            if (pos_ + length > text_.size() || !ascii_equal_ignore_case(text_.substr(pos_, length), name.substr(0, length))) {
              continue;
            }
            f.month = static_cast<int>(m) + 1;
            pos_ += length;
            return true;
          }
        }
        return false;
      }
      case 'H': {
        auto v = small_number(0, 23);
        if (!v) return false;
        f.hour = *v;
        return true;
      }
      case 'I': {
        auto v = small_number(1, 12);
        if (!v) return false;
        f.hour = *v;
        f.twelve_hour = true;
        return true;
      }
      case 'M': {
        auto v = small_number(0, 59);
        if (!v) return false;
        f.minute = *v;
        return true;
      }
      case 'S': {
        auto v = small_number(0, 59);
        if (!v) return false;
        f.second = *v;
        return true;
      }
      case 'p': {
        if (pos_ + 2 > text_.size()) return false;
        const std::string_view word = text_.substr(pos_, 2);
        if (ascii_equal_ignore_case(word, "AM")) {
          f.meridiem = 0;
        } else if (ascii_equal_ignore_case(word, "PM")) {
          f.meridiem = 1;
        } else {
          return false;
        }
        pos_ += 2;
        return true;
      }
      default:
        return false;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Whether the fields name a date of the calendar; with `leap_day_1900`
// 29 February 1900 is one, the 1900 system's own day 60.
bool date_exists(const TextFields& f, bool leap_day_1900) {
  if (!year_in_calendar(f.year) || f.month < 1 || f.month > 12 || f.day < 1) return false;
  if (leap_day_1900 && f.year == 1900 && f.month == 2 && f.day == 29) return true;
  return f.day <= gregorian_month_length(f.year, f.month);
}

// The day number of a typed date: none before the first day a date can be
// typed for, 1 January 1900 in the 1900 system and 1 January 1904 (day 0)
// in the 1904 system.
std::optional<double> typed_date_serial(const TextFields& f, bool date_1904) {
  if (!date_exists(f, !date_1904)) return std::nullopt;
  const CalResult<std::int64_t> serial = ymd_to_serial(f.year, f.month, f.day, date_1904);
  if (!serial || (!date_1904 && *serial < 1)) return std::nullopt;
  return static_cast<double>(*serial);
}

}  // namespace

CalResult<double> date_value(std::string_view text, bool date_1904) {
  // The forms users type: numeric dates, and the month by name between the
  // day and the year ("18-Jan-19", "18 January 2019", "2020-FEBRUARY-01",
  // "January 18, 2019").
  static constexpr std::string_view kForms[] = {"%m/%d/%Y", "%Y-%m-%d",   "%Y/%m/%d",   "%d-%b-%y",  "%d-%b-%Y",
                                                "%Y-%b-%d", "%d %b %Y",   "%d %b %y",   "%d %b, %Y", "%b %d, %Y",
                                                "%b %d %Y", "%b %Y"};
  // A month and a day without a year ("2/1", "FEB-01", "Jan 20") are a
  // day of the current year, as typed dates are read.
  static constexpr std::string_view kYearless[] = {"%m/%d", "%b-%d", "%d-%b", "%b %d", "%d %b"};
  FormMatcher matcher(trim_white_space(text));
  for (std::string_view form : kForms) {
    // A month and a year of four digits alone ("January 2020") name the
    // month's first day ("Jan 20" is no such date).
    TextFields f;
    f.day = 1;
    if (!matcher.match(form, f)) continue;
    if (form == "%b %Y" && f.year_digits != 4) continue;
    if (auto serial = typed_date_serial(f, date_1904)) return *serial;
  }
  for (std::string_view form : kYearless) {
    TextFields f;
    if (!matcher.match(form, f)) continue;
    f.year = current_year();
    if (auto serial = typed_date_serial(f, date_1904)) return *serial;
  }
  return value_error();
}

std::int64_t current_year() {
  const std::time_t moment = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&moment, &local) == nullptr) return 1970;
  return static_cast<std::int64_t>(local.tm_year) + 1900;
}

CalResult<double> time_value(std::string_view text) {
  struct Form {
    std::string_view pattern;
    bool has_date;
  };
  static constexpr Form kForms[] = {
      {"%H:%M:%S", false},          {"%H:%M", false},
      {"%I:%M:%S %p", false},       {"%I:%M %p", false},
      {"%I %p", false},  // "6 PM": an hour of the clock alone
      {"%d-%b-%Y %I:%M %p", true},  {"%d-%b-%Y %I:%M:%S %p", true},
      {"%d-%b-%Y %H:%M:%S", true},  {"%d-%b-%Y %H:%M", true},
      {"%m/%d/%Y %H:%M:%S", true},  {"%m/%d/%Y %H:%M", true},
      {"%Y/%m/%d %H:%M:%S", true},  {"%Y/%m/%d %H:%M", true},
      {"%Y-%m-%d %H:%M:%S", true},  {"%Y-%m-%d %H:%M", true},
  };
  FormMatcher matcher(trim_white_space(text));
  for (const Form& form : kForms) {
    TextFields f;
    if (!matcher.match(form.pattern, f)) continue;
    if (form.has_date && !date_exists(f, false)) continue;
    int hour = f.hour;
    if (f.twelve_hour) hour = (hour % 12) + (f.meridiem == 1 ? 12 : 0);
    return static_cast<double>(hour * 3600 + f.minute * 60 + f.second) / 86400.0;
  }
  return value_error();
}

// ---- Calendar arithmetic -----------------------------------------------------------

namespace {

// The target (year, month) of moving a date by whole months; #NUM! when the
// year leaves the calendar. Month counts beyond the calendar's span are
// refused before any arithmetic.
CalResult<YearMonth> move_months(const CivilDate& d, std::int64_t months) {
  constexpr std::int64_t kSpanMonths = (kMaxCalendarYear - kMinCalendarYear + 1) * 12;
  if (months > kSpanMonths || months < -kSpanMonths) return num_error();
  const YearMonth ym = split_months(d.year * 12 + (d.month - 1) + months);
  if (!year_in_calendar(ym.year)) return num_error();
  return ym;
}

CalResult<double> shift_months(double start, double months, bool date_1904, bool end_of_month) {
  TABVELL_TRY(d, serial_to_ymd(floor_day(start), date_1904));
  TABVELL_TRY(ym, move_months(d, trunc_count(months)));
  const std::optional<int> length = days_in_month(ym.year, ym.month, date_1904);
  if (!length) return num_error();
  const int day = end_of_month ? *length : std::min(d.day, *length);
  TABVELL_TRY(serial, ymd_to_serial(ym.year, ym.month, day, date_1904));
  return static_cast<double>(serial);
}

std::int32_t count_to_i32(double x) { return saturate_i32(trunc_count(x)); }

}  // namespace

CalResult<double> edate(double start, double months, bool date_1904) {
  return shift_months(start, months, date_1904, false);
}
CalResult<double> eomonth(double start, double months, bool date_1904) {
  return shift_months(start, months, date_1904, true);
}

CalResult<double> weekday(double serial, std::optional<double> return_type, bool date_1904) {
  TABVELL_TRY(w, weekday_of_serial(floor_day(serial), date_1904));
  const std::int32_t type = return_type ? count_to_i32(*return_type) : 1;
  switch (type) {
    case 1:
    case 17:
      return static_cast<double>(w + 1);
    case 2:
      return static_cast<double>((w + 6) % 7 + 1);
    case 3:
      return static_cast<double>((w + 6) % 7);
    default:
      if (type >= 11 && type <= 16) {
        const int first = type - 10;  // 1 Monday ... 6 Saturday
        return static_cast<double>((w - first + 7) % 7 + 1);
      }
      return num_error();
  }
}

CalResult<double> weeknum(double serial_arg, std::optional<double> return_type, bool date_1904) {
  const std::int64_t serial = floor_day(serial_arg);
  TABVELL_TRY(d, serial_to_ymd(serial, date_1904));
  const std::int32_t type = return_type ? count_to_i32(*return_type) : 1;
  // The weekday a week starts on (Sunday 0 ... Saturday 6) by return type:
  // 1 and 17 Sunday, 2 and 11 Monday, 12 to 16 Tuesday to Saturday; 21 is
  // the ISO week.
  int first_day = 0;
  if (type == 1 || type == 17) {
    first_day = 0;
  } else if (type == 2 || type == 11) {
    first_day = 1;
  } else if (type >= 12 && type <= 16) {
    first_day = type - 10;
  } else if (type == 21) {
    return isoweeknum(serial_arg, date_1904);
  } else {
    return num_error();
  }
  TABVELL_TRY(jan1, ymd_to_serial(d.year, 1, 1, date_1904));
  TABVELL_TRY(j, weekday_of_serial(jan1, date_1904));
  const std::int64_t doy = serial - jan1 + 1;
  const std::int64_t offset = (j - first_day + 7) % 7;
  // Day 0 of the 1900 system, the day before its 1 January, is in week 0.
  return static_cast<double>(floor_div(doy + offset - 1, 7) + 1);
}

CalResult<double> isoweeknum(double serial_arg, bool date_1904) {
  const std::int64_t serial = floor_day(serial_arg);
  TABVELL_TRY(weekday, weekday_of_serial(serial, date_1904));
  // Weeks run Monday to Sunday by the system's own weekdays, which in the
  // 1900 system make day 1 a Sunday: its first days fall one weekday off
  // the calendar's, so 1 January 1900 is in the last week of 1899. A
  // week's year is the year of its Thursday, and its number follows from
  // that Thursday's day of the year, counted in the system's own days
  // (day 60 among those of 1900).
  const std::int64_t thursday = serial + 3 - (weekday + 6) % 7;
  const CivilDate date = serial_day_to_civil(thursday, date_1904);
  const std::int64_t day_of_year = thursday - civil_to_serial_day(date.year, 1, 1, date_1904);
  return static_cast<double>(day_of_year / 7 + 1);
}

CalResult<double> days_between(double end_arg, double start_arg, bool date_1904) {
  const std::int64_t end = floor_day(end_arg);
  const std::int64_t start = floor_day(start_arg);
  if (!in_calendar(end, date_1904) || !in_calendar(start, date_1904)) return num_error();
  return static_cast<double>(end - start);
}

namespace {

std::int64_t days360_count(const CivilDate& first, const CivilDate& second, bool european) {
  const bool swapped = second < first;
  const CivilDate& a = swapped ? second : first;
  const CivilDate& b = swapped ? first : second;
  std::int64_t da = a.day;
  std::int64_t db = b.day;
  if (da == 31) da = 30;
  if (db == 31 && (european || da >= 30)) db = 30;
  const std::int64_t count = (b.year - a.year) * 360 + (b.month - a.month) * 30 + (db - da);
  return swapped ? -count : count;
}

}  // namespace

std::int64_t days360_us(const CivilDate& a, const CivilDate& b) { return days360_count(a, b, false); }
std::int64_t days360_european(const CivilDate& a, const CivilDate& b) { return days360_count(a, b, true); }

CalResult<double> days360(double start, double end, std::optional<bool> european, bool date_1904) {
  TABVELL_TRY(a, serial_to_ymd(floor_day(start), date_1904));
  TABVELL_TRY(b, serial_to_ymd(floor_day(end), date_1904));
  return static_cast<double>(days360_count(a, b, european.value_or(false)));
}

CalResult<double> datedif(double start_arg, double end_arg, std::string_view unit_text, bool date_1904) {
  const std::int64_t start = floor_day(start_arg);
  const std::int64_t end = floor_day(end_arg);
  if (end < start) return num_error();
  const std::string unit = to_upper(unit_text);
  TABVELL_TRY(a, serial_to_ymd(start, date_1904));
  TABVELL_TRY(b, serial_to_ymd(end, date_1904));
  if (unit == "Y") {
    const bool short_year = b.month < a.month || (b.month == a.month && b.day < a.day);
    return static_cast<double>(b.year - a.year - (short_year ? 1 : 0));
  }
  if (unit == "M") {
    return static_cast<double>((b.year - a.year) * 12 + (b.month - a.month) - (b.day < a.day ? 1 : 0));
  }
  if (unit == "D") return static_cast<double>(end - start);
  if (unit == "MD") {
    if (b.day >= a.day) return static_cast<double>(b.day - a.day);
    // Counted from the start's day in the month before the end's, so the
    // result follows the length of that month (1985-06-25 to 2020-03-03 is
    // 7 days); a day that month lacks is its last day (2024-01-31 to
    // 2024-03-01 is 1 day, from 29 February), so the count is never below 0.
    const YearMonth before = b.month == 1 ? YearMonth{b.year - 1, 12} : YearMonth{b.year, b.month - 1};
    const std::optional<int> length = days_in_month(before.year, before.month, date_1904);
    if (!length) return num_error();
    TABVELL_TRY(from, ymd_to_serial(before.year, before.month, std::min(a.day, *length), date_1904));
    return static_cast<double>(end - from);
  }
  if (unit == "YM") {
    int k = b.month - a.month;
    if (k < 0) k += 12;
    return static_cast<double>(b.day < a.day ? (k + 11) % 12 : k);
  }
  if (unit == "YD") {
    auto anniversary = [&](std::int64_t year) -> CalResult<std::int64_t> {
      const std::optional<int> length = days_in_month(year, a.month, date_1904);
      if (!length) return num_error();
      return ymd_to_serial(year, a.month, std::min(a.day, *length), date_1904);
    };
    TABVELL_TRY(in_year, anniversary(b.year));
    std::int64_t anniv = in_year;
    if (anniv > end) {
      TABVELL_TRY(before, anniversary(b.year - 1));
      anniv = before;
    }
    return static_cast<double>(end - anniv);
  }
  return num_error();
}

// ---- Year fractions ----------------------------------------------------------------

namespace {

bool is_leap(std::int64_t year, const YearFractionRules& rules) {
  return is_gregorian_leap_year(year) || (rules.leap_1900 && year == 1900);
}
double year_length(std::int64_t year, const YearFractionRules& rules) { return is_leap(year, rules) ? 366.0 : 365.0; }

// The US 30/360 count with the end-of-February rule (NASD): a 31st counts
// as the 30th as days360_us counts it; then a last day of February at the
// start counts as the 30th, and two last days of February are the same end
// of month.
std::int64_t days360_february_end(const CivilDate& a, const CivilDate& b, const YearFractionRules& rules) {
  const auto last_of_february = [&](const CivilDate& d) {
    return d.month == 2 && d.day == (is_leap(d.year, rules) ? 29 : 28);
  };
  std::int64_t da = a.day, db = b.day;
  if (da == 31 && db == 31) {
    da = db = 30;
  } else if (da == 31) {
    da = 30;
  } else if (da == 30 && db == 31) {
    db = 30;
  } else if (last_of_february(a) && last_of_february(b)) {
    da = db = 30;
  } else if (last_of_february(a)) {
    da = 30;
  }
  return (b.year - a.year) * 360 + (b.month - a.month) * 30 + (db - da);
}

// Actual/actual. Within one calendar year the days are divided by its
// length. Over longer spans either (average_year) the span within a year
// (up to the same day of the next) is divided by 366 when a 29 February
// lies in it, and a longer one by the average length of the years spanned,
// both ends included; or each calendar year's part of the span is divided
// by that year's own length, in calendar days.
CalResult<double> actual_actual(const DaySpan& span, const YearFractionRules& rules) {
  const CivilDate& a = span.first;
  const CivilDate& b = span.second;
  const double days = static_cast<double>(span.hi - span.lo);
  if (a.year == b.year) return days / year_length(a.year, rules);
  if (!rules.average_year) {
    const std::int64_t lo_days = days_from_civil(a.year, a.month, a.day);
    const std::int64_t hi_days = days_from_civil(b.year, b.month, b.day);
    double fraction = static_cast<double>(days_from_civil(a.year + 1, 1, 1) - lo_days) / year_length(a.year, rules);
    fraction += static_cast<double>(b.year - a.year - 1);
    fraction += static_cast<double>(hi_days - days_from_civil(b.year, 1, 1)) / year_length(b.year, rules);
    return fraction;
  }
  // The year before the calendar's first has no 1 January to count from.
  if (!year_in_calendar(a.year)) return num_error();
  const bool within_a_year =
      b.year == a.year + 1 && (a.month > b.month || (a.month == b.month && a.day >= b.day));
  if (within_a_year) {
    bool leap_day_between = false;
    for (std::int64_t y = a.year; y <= b.year; ++y) {
      const CivilDate leap_day{y, 2, 29};
      leap_day_between = leap_day_between || (is_leap(y, rules) && a <= leap_day && leap_day <= b);
    }
    return days / (leap_day_between ? 366.0 : 365.0);
  }
  const std::int64_t extra_1900 = rules.leap_1900 && a.year <= 1900 && b.year >= 1900 ? 1 : 0;
  const std::int64_t year_days = days_from_civil(b.year + 1, 1, 1) - days_from_civil(a.year, 1, 1) + extra_1900;
  return days / (static_cast<double>(year_days) / static_cast<double>(b.year - a.year + 1));
}

}  // namespace

YearFractionRules yearfrac_rules(bool date_1904) { return YearFractionRules{true, true, !date_1904}; }

CalResult<double> year_fraction_of(const DaySpan& span, std::int32_t basis, const YearFractionRules& rules) {
  switch (basis) {
    case 0: {
      const std::int64_t count = rules.february_month_end ? days360_february_end(span.first, span.second, rules)
                                                          : days360_us(span.first, span.second);
      return static_cast<double>(count) / 360.0;
    }
    case 1:
      return actual_actual(span, rules);
    case 2:
      return static_cast<double>(span.hi - span.lo) / 360.0;
    case 3:
      return static_cast<double>(span.hi - span.lo) / 365.0;
    case 4:
      return static_cast<double>(days360_european(span.first, span.second)) / 360.0;
    default:
      return num_error();
  }
}

CalResult<double> yearfrac(double start_arg, double end_arg, std::optional<double> basis_arg, bool date_1904) {
  const std::int64_t start = floor_day(start_arg);
  const std::int64_t end = floor_day(end_arg);
  const std::int32_t basis = basis_arg ? count_to_i32(*basis_arg) : 0;
  if (basis < 0 || basis > 4) return num_error();
  const std::int64_t lo = std::min(start, end);
  const std::int64_t hi = std::max(start, end);
  TABVELL_TRY(a, serial_to_ymd(lo, date_1904));
  TABVELL_TRY(b, serial_to_ymd(hi, date_1904));
  // The fraction of a year between two dates has no direction: with the
  // dates exchanged it is the same, never negative, as spreadsheets give it.
  return year_fraction_of(DaySpan{lo, hi, a, b}, basis, yearfrac_rules(date_1904));
}

// ---- Working days ------------------------------------------------------------------

CalResult<WeekendMask> weekend_mask_from_code(double code_arg) {
  if (std::isnan(code_arg)) return num_error();
  const std::int64_t code = trunc_count(code_arg);
  // Bits by weekday: Sunday 0 ... Saturday 6.
  if (code >= 1 && code <= 7) {
    // Code 1 is Saturday and Sunday, each following code moves the pair
    // forward by one day.
    const int first = static_cast<int>((code + 5) % 7);  // 1 -> Saturday (6)
    return static_cast<WeekendMask>((1u << first) | (1u << ((first + 1) % 7)));
  }
  if (code >= 11 && code <= 17) {
    const int day = static_cast<int>((code - 11) % 7);  // 11 -> Sunday (0)
    return static_cast<WeekendMask>(1u << day);
  }
  return num_error();
}

CalResult<WeekendMask> weekend_mask_from_text(std::string_view mask) {
  if (mask.size() != 7) return value_error();
  WeekendMask bits = 0;
  for (std::size_t i = 0; i < 7; ++i) {
    if (mask[i] != '0' && mask[i] != '1') return value_error();
    // The text runs from Monday to Sunday.
    if (mask[i] == '1') bits = static_cast<WeekendMask>(bits | (1u << ((i + 1) % 7)));
  }
  return bits;
}

namespace {

// Counting working days without walking them: weekdays repeat every seven
// days, so a count over a run of days is a handful of floor divisions, and
// holidays are looked up in a sorted list.
class WorkingDays {
 public:
  WorkingDays(WeekendMask weekend, std::span<const double> holidays, bool date_1904)
      : weekend_(weekend), date_1904_(date_1904) {
    holidays_.reserve(holidays.size());
    for (double h : holidays) {
      const std::int64_t day = floor_day(h);
      // Holidays off the calendar or on a weekend day change no count.
      if (!in_calendar(day, date_1904)) continue;
      if (weekend_ & (1u << *weekday_of_serial(day, date_1904))) continue;
      holidays_.push_back(day);
    }
    std::sort(holidays_.begin(), holidays_.end());
    holidays_.erase(std::unique(holidays_.begin(), holidays_.end()), holidays_.end());
  }

  // Working days in [a, b], both inside the calendar.
  std::int64_t count(std::int64_t a, std::int64_t b) const {
    if (a > b) return 0;
    // The weekday of day d is (d + offset) mod 7 (weekday_of_serial), in
    // the 1900 system with its 29 February included.
    const std::int64_t n = non_weekend(a, b, date_1904_ ? 5 : 6);
    const auto lo = std::lower_bound(holidays_.begin(), holidays_.end(), a);
    const auto hi = std::upper_bound(holidays_.begin(), holidays_.end(), b);
    return n - (hi - lo);
  }

  bool any_working_weekday() const { return (weekend_ & 0x7F) != 0x7F; }

 private:
  // Days d in [a, b] whose weekday (d + offset) mod 7 is no weekend day.
  std::int64_t non_weekend(std::int64_t a, std::int64_t b, std::int64_t offset) const {
    if (a > b) return 0;
    std::int64_t n = 0;
    for (int w = 0; w < 7; ++w) {
      if (weekend_ & (1u << w)) continue;
      n += floor_div(b + offset - w, 7) - floor_div(a - 1 + offset - w, 7);
    }
    return n;
  }

  WeekendMask weekend_;
  bool date_1904_;
  std::vector<std::int64_t> holidays_;
};

CalResult<double> workday_from(std::int64_t start, double days_arg, WeekendMask weekend,
                               std::span<const double> holidays, bool date_1904) {
  const std::int64_t days = trunc_count(days_arg);
  // The start is a day of the date system even when no day is walked
  // (WORKDAY(-1,0) has no day -1 to give in the 1900 system).
  if (!in_calendar(start, date_1904)) return num_error();
  if (days == 0) return static_cast<double>(start);
  const SerialSpan span = span_of(date_1904);
  // The walk starts on the day next to start_date; it must lie in the calendar.
  if (days > 0 ? start >= span.last : start <= span.first) return num_error();
  const WorkingDays work(weekend, holidays, date_1904);
  if (!work.any_working_weekday()) return num_error();
  // More working days than the calendar holds cannot be reached.
  const std::int64_t need = days > 0 ? days : (days == INT64_MIN ? INT64_MAX : -days);
  if (days > 0) {
    const std::int64_t first = start + 1;
    if (work.count(first, span.last) < need) return num_error();
    // The smallest day t with `need` working days in [first, t].
    std::int64_t lo = first, hi = span.last;
    while (lo < hi) {
      const std::int64_t mid = lo + (hi - lo) / 2;
      if (work.count(first, mid) >= need) hi = mid; else lo = mid + 1;
    }
    return static_cast<double>(lo);
  }
  const std::int64_t last = start - 1;
  if (work.count(span.first, last) < need) return num_error();
  // The largest day t with `need` working days in [t, last].
  std::int64_t lo = span.first, hi = last;
  while (lo < hi) {
    const std::int64_t mid = hi - (hi - lo) / 2;
    if (work.count(mid, last) >= need) lo = mid; else hi = mid - 1;
  }
  return static_cast<double>(lo);
}

CalResult<double> networkdays_from(std::int64_t start, std::int64_t end, WeekendMask weekend,
                                   std::span<const double> holidays, bool date_1904) {
  const std::int64_t lo = std::min(start, end);
  const std::int64_t hi = std::max(start, end);
  if (!in_calendar(lo, date_1904) || !in_calendar(hi, date_1904)) return num_error();
  const WorkingDays work(weekend, holidays, date_1904);
  const std::int64_t n = work.count(lo, hi);
  return static_cast<double>(end < start ? -n : n);
}

}  // namespace

CalResult<double> workday(double start, double days, std::span<const double> holidays, bool date_1904) {
  return workday_from(floor_day(start), days, kSaturdaySunday, holidays, date_1904);
}
CalResult<double> workday_intl(double start, double days, WeekendMask weekend, std::span<const double> holidays,
                               bool date_1904) {
  // A start, or a day reached, before the date system's first day is out of
  // range, as documented (day 1 of 1900, day 0 of 1904).
  const std::int64_t first_day = date_1904 ? 0 : 1;
  const std::int64_t first = trunc_count(start);
  if (first < first_day) return num_error();
  TABVELL_TRY(day, workday_from(first, days, weekend, holidays, date_1904));
  if (day < static_cast<double>(first_day)) return num_error();
  return day;
}
CalResult<double> networkdays(double start, double end, std::span<const double> holidays, bool date_1904) {
  return networkdays_from(floor_day(start), floor_day(end), kSaturdaySunday, holidays, date_1904);
}
CalResult<double> networkdays_intl(double start, double end, WeekendMask weekend, std::span<const double> holidays,
                                   bool date_1904) {
  return networkdays_from(trunc_count(start), trunc_count(end), weekend, holidays, date_1904);
}

}  // namespace tabvell::formula::functions
