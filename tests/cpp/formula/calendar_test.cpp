// The date and time functions: serials against Python's datetime, working
// days against numpy's busday functions (gen_calendar_oracle.py), a
// LibreOffice golden table (gen_date_finance_golden.py), and the rules of
// the 1900 and 1904 systems, the parsers and the bounds on huge inputs.
#include "formula/kernels/calendar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "formula/kernels/day_count.h"
#include "kernel_golden.h"

namespace tabvell::formula::functions {
namespace {

using core::CellError;
using golden::Adapter;
using golden::Call;
using golden::split;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string path(const char* name) { return golden_table::table_path(name); }

double num(const CalResult<double>& r) { return r ? *r : kNaN; }
bool is_error(const CalResult<double>& r, CellError e) { return !r && r.error() == e; }

// ---- Against Python's datetime ---------------------------------------------------------

struct DateRow {
  std::int64_t serial1900, serial1904;
  std::int64_t year;
  int month, day, iso_week, iso_weekday, week_sunday, week_monday;
};

std::vector<DateRow> date_rows() {
  std::vector<DateRow> rows;
  for (const auto& f : golden_table::read_rows(path("calendar_dates.tsv"))) {
    rows.push_back({std::stoll(f[0]), std::stoll(f[1]), std::stoll(f[2]), std::stoi(f[3]), std::stoi(f[4]),
                    std::stoi(f[5]), std::stoi(f[6]), std::stoi(f[7]), std::stoi(f[8])});
  }
  return rows;
}

TEST(CalendarOracle, SerialsWeekdaysAndWeeksAgreeWithDatetime) {
  const std::vector<DateRow> rows = date_rows();
  ASSERT_GT(rows.size(), 5000u);
  for (const DateRow& r : rows) {
    const CivilDate date{r.year, r.month, r.day};
    for (bool d1904 : {false, true}) {
      const std::int64_t serial = d1904 ? r.serial1904 : r.serial1900;
      const double s = static_cast<double>(serial);
      SCOPED_TRACE(std::to_string(r.year) + "-" + std::to_string(r.month) + "-" + std::to_string(r.day) +
                   (d1904 ? " (1904)" : " (1900)"));
      // Neither system has dates before its day 0 (TheCalendarEndsAtTheSupportedYears).
      if (serial < 0) {
        EXPECT_FALSE(ymd_to_serial(r.year, r.month, r.day, d1904));
        EXPECT_FALSE(serial_to_ymd(serial, d1904));
        EXPECT_TRUE(is_error(isoweeknum(s, d1904), CellError::Num));
        continue;
      }
      auto to_serial = ymd_to_serial(r.year, r.month, r.day, d1904);
      ASSERT_TRUE(to_serial);
      EXPECT_EQ(*to_serial, serial);
      auto back = serial_to_ymd(serial, d1904);
      ASSERT_TRUE(back);
      // Day 0 of the 1900 system is 1900-01-00 (TheNineteenHundredLeapDay).
      if (d1904 || serial != 0) {
        EXPECT_EQ(*back, date);
      }
      // The 1900 system's weekdays up to 1 March 1900 run on from its
      // 29 February (TheNineteenHundredLeapDay).
      if (!d1904 && serial < 61) continue;
      EXPECT_EQ(num(isoweeknum(s, d1904)), r.iso_week);
      // Fractions of a day belong to the day.
      EXPECT_EQ(num(day_of(s + 0.75, d1904)), r.day);
      // WEEKDAY's return types: 1 Sunday = 1, 2 Monday = 1, 3 Monday = 0.
      EXPECT_EQ(num(weekday(s, std::nullopt, d1904)), r.iso_weekday % 7 + 1);
      EXPECT_EQ(num(weekday(s, 2.0, d1904)), r.iso_weekday);
      EXPECT_EQ(num(weekday(s, 3.0, d1904)), r.iso_weekday - 1);
      // The 1900 system counts its 29 February in the days of the year 1900.
      if (!d1904 && r.year == 1900) continue;
      EXPECT_EQ(num(weeknum(s, 1.0, d1904)), r.week_sunday);
      EXPECT_EQ(num(weeknum(s, 2.0, d1904)), r.week_monday);
    }
  }
}

TEST(CalendarOracle, TheNineteenHundredLeapDay) {
  // Day 60 is the fictitious 29 February 1900, a Wednesday: the weekdays run
  // on through it, so day 61 is the Thursday 1 March 1900 was and day 1 a
  // Sunday. It is in the days of the year 1900 and in the ISO week of 1 March.
  EXPECT_EQ(*serial_to_ymd(60, false), (CivilDate{1900, 2, 29}));
  EXPECT_EQ(*ymd_to_serial(1900, 2, 29, false), 60);
  EXPECT_EQ(*ymd_to_serial(1900, 3, 0, false), 60);
  EXPECT_FALSE(ymd_to_serial(1900, 2, 29, true));
  EXPECT_EQ(*weekday_of_serial(60, false), 3);
  EXPECT_EQ(*weekday_of_serial(61, false), 4);
  EXPECT_EQ(*weekday_of_serial(1, false), 0);
  EXPECT_EQ(*weekday_of_serial(59, false), 2);
  EXPECT_EQ(*weekday_of_serial(0, false), 6);
  // WEEKDAY as the authoring program gives it: 1 (Sunday) for day 1, 4 for
  // day 60, 7 (Saturday) for day 0; no day before day 0.
  EXPECT_EQ(num(weekday(1, std::nullopt, false)), 1);
  EXPECT_EQ(num(weekday(60, std::nullopt, false)), 4);
  EXPECT_EQ(num(weekday(0, std::nullopt, false)), 7);
  EXPECT_TRUE(is_error(weekday(-1, std::nullopt, false), CellError::Num));
  EXPECT_EQ(num(weeknum(61, 1.0, false)), 9);  // day 61 of 1900, which began on a Sunday
  EXPECT_EQ(num(weeknum(7, 1.0, false)), 1);
  EXPECT_EQ(num(weeknum(8, 1.0, false)), 2);
  EXPECT_EQ(num(weeknum(0, 1.0, false)), 0);  // 1900-01-00
  // ISO weeks run Monday to Sunday by these weekdays: day 1, a Sunday, ends
  // the last week of 1899; week 1 of 1900 is days 2 to 8, and day 60 is in
  // the week of 1 March.
  struct IsoWeek {
    double serial, week;
  };
  for (const IsoWeek& w : {IsoWeek{0, 52}, IsoWeek{1, 52}, IsoWeek{2, 1}, IsoWeek{8, 1}, IsoWeek{9, 2},
                           IsoWeek{57, 8}, IsoWeek{58, 9}, IsoWeek{60, 9}, IsoWeek{64, 9}, IsoWeek{65, 10},
                           IsoWeek{365, 52}, IsoWeek{366, 1}}) {
    EXPECT_EQ(num(isoweeknum(w.serial, false)), w.week) << w.serial;
    EXPECT_EQ(num(weeknum(w.serial, 21.0, false)), w.week) << w.serial;
  }
  EXPECT_TRUE(is_error(isoweeknum(-1, false), CellError::Num));
  EXPECT_EQ(*days_in_month(1900, 2, false), 29);
  EXPECT_EQ(*days_in_month(1900, 2, true), 28);
  EXPECT_EQ(num(eomonth(32, 0, false)), 60);
  EXPECT_EQ(num(edate(60, 12, false)), *ymd_to_serial(1901, 2, 28, false));
  // YEARFRAC counts 1900 as a year of 366 days in the 1900 system; over
  // several years the days go by the average length of the years spanned.
  EXPECT_DOUBLE_EQ(num(yearfrac(1, 61, 1.0, false)), 60.0 / 366);
  EXPECT_DOUBLE_EQ(num(yearfrac(1, *ymd_to_serial(1902, 1, 1, false), 1.0, false)), 731 / (1096.0 / 3));
  // From 1 March 1900 on the 1904 system runs 1,462 days behind.
  EXPECT_EQ(*ymd_to_serial(2000, 1, 1, false) - *ymd_to_serial(2000, 1, 1, true), 1462);
}

TEST(CalendarOracle, TheCalendarEndsAtTheSupportedYears) {
  struct Span {
    bool d1904;
    std::int64_t first, last;
  };
  // Both systems begin at their day 0.
  for (const Span& s : {Span{false, 0, 95051805}, Span{true, 0, 95050343}}) {
    EXPECT_EQ(*serial_to_ymd(s.last, s.d1904), (CivilDate{kMaxCalendarYear, 12, 31}));
    EXPECT_FALSE(serial_to_ymd(s.first - 1, s.d1904));
    EXPECT_FALSE(serial_to_ymd(s.last + 1, s.d1904));
    EXPECT_FALSE(weekday_of_serial(s.last + 1, s.d1904));
    EXPECT_TRUE(is_error(year_of(1e15, s.d1904), CellError::Num));
    EXPECT_TRUE(is_error(year_of(-kInf, s.d1904), CellError::Num));
    EXPECT_FALSE(ymd_to_serial(kMaxCalendarYear + 1, 1, 1, s.d1904));
    EXPECT_FALSE(ymd_to_serial(kMinCalendarYear - 1, 12, 31, s.d1904));
  }
  // Day 0 of the 1900 system is 1900-01-00, that of the 1904 system
  // 1904-01-01; neither has a day before it, in any date function (the
  // authoring program's YEAR(-1) is #NUM! in both).
  EXPECT_EQ(num(year_of(0, false)), 1900);
  EXPECT_EQ(num(month_of(0, false)), 1);
  EXPECT_EQ(num(day_of(0.5, false)), 0);
  EXPECT_EQ(*serial_to_ymd(0, false), (CivilDate{1900, 1, 0}));
  EXPECT_EQ(num(year_of(0.5, true)), 1904);
  EXPECT_EQ(num(day_of(0, true)), 1);
  for (const bool d1904 : {false, true}) {
    for (double s : {-1.0, -0.5, -10.0, -1.1}) {
      EXPECT_TRUE(is_error(year_of(s, d1904), CellError::Num)) << s;
      EXPECT_TRUE(is_error(month_of(s, d1904), CellError::Num)) << s;
      EXPECT_TRUE(is_error(day_of(s, d1904), CellError::Num)) << s;
    }
  }
  // Months counted from day 0 count from 1900-01-00.
  EXPECT_EQ(num(eomonth(0, 0, false)), 31);
  EXPECT_EQ(num(edate(0, 1, false)), 31);
  EXPECT_EQ(num(edate(0, 0, false)), 0);
  EXPECT_EQ(num(eomonth(0, -1, false)), 0);  // 31 December 1899 is day 0
  // A day before day 0, given or reached, in every function of either
  // system; negative counts that stay at day 0 or later are no such day.
  struct Early {
    const char* what;
    CalResult<double> got;
  };
  const std::vector<double> none;
  const Early early[] = {
      // The 1904 system: 1 January 1904 is its day 0, so 1900 and 1903
      // are no dates there (DATE(1900,1,1) was once day -1460).
      {"DATE(1900,1,1) 1904", date_from_parts(1900, 1, 1, true)},
      {"DATE(1904,1,0) 1904", date_from_parts(1904, 1, 0, true)},
      {"DATE(1903,12,31) 1904", date_from_parts(1903, 12, 31, true)},
      {"EDATE(0,-1) 1904", edate(0, -1, true)},
      {"EOMONTH(0,-1) 1904", eomonth(0, -1, true)},
      {"WEEKDAY(-1) 1904", weekday(-1, std::nullopt, true)},
      {"DAYS(61,-1) 1904", days_between(61, -1, true)},
      {"DATEDIF(-1,61,\"d\") 1904", datedif(-1, 61, "d", true)},
      {"YEARFRAC(-1,61) 1904", yearfrac(-1, 61, std::nullopt, true)},
      {"WORKDAY(0,-1) 1904", workday(0, -1, none, true)},
      {"WORKDAY(-1.5,0) 1904", workday(-1.5, 0, none, true)},
      {"NETWORKDAYS(-7,-1) 1904", networkdays(-7, -1, none, true)},
      {"DATE(1900,1,-1)", date_from_parts(1900, 1, -1, false)},
      {"EDATE(0,-1)", edate(0, -1, false)},
      {"EDATE(-1,1)", edate(-1, 1, false)},
      {"EOMONTH(-1,0)", eomonth(-1, 0, false)},
      {"EOMONTH(31,-2)", eomonth(31, -2, false)},
      {"WEEKNUM(-1)", weeknum(-1, std::nullopt, false)},
      {"WEEKDAY(-0.5)", weekday(-0.5, std::nullopt, false)},
      {"DAYS(61,-1)", days_between(61, -1, false)},
      {"DAYS360(-1,61)", days360(-1, 61, std::nullopt, false)},
      {"DATEDIF(-1,61,\"d\")", datedif(-1, 61, "d", false)},
      {"YEARFRAC(-1,61)", yearfrac(-1, 61, std::nullopt, false)},
      {"YEARFRAC(61,-1,1)", yearfrac(61, -1, 1.0, false)},
      {"WORKDAY(2,-1)", workday(2, -1, none, false)},
      {"WORKDAY(-1,0)", workday(-1, 0, none, false)},
      {"WORKDAY(-1,1)", workday(-1, 1, none, false)},
      {"NETWORKDAYS(-1,61)", networkdays(-1, 61, none, false)},
      {"NETWORKDAYS.INTL(-7,-1)", networkdays_intl(-7, -1, kSaturdaySunday, none, false)},
  };
  for (const Early& e : early) EXPECT_TRUE(is_error(e.got, CellError::Num)) << e.what;
  EXPECT_EQ(num(date_from_parts(1900, 1, 0, false)), 0);
  EXPECT_EQ(num(eomonth(31, -1, false)), 0);
  EXPECT_EQ(num(workday(8, -5, none, false)), 2);  // Sunday 8 January 1900 back to Monday 2 January
  EXPECT_EQ(num(days_between(0, 61, false)), -61);
  EXPECT_EQ(num(networkdays(61, 0, none, false)), -44);
  EXPECT_EQ(num(date_from_parts(1904, 1, 1, true)), 0);
  EXPECT_EQ(num(edate(31, -1, true)), 0);
  EXPECT_EQ(num(workday(3, -1, none, true)), 0);  // Monday 4 January 1904 back to Friday 1 January
}

// ---- Against numpy's busday functions ---------------------------------------------------

TEST(CalendarOracle, WorkingDaysAgreeWithNumpy) {
  int cases = 0;
  for (const auto& f : golden_table::read_rows(path("calendar_busdays.tsv"))) {
    // The case, for the messages.
    const std::string line = f[0] + " " + f[1] + " " + f[2] + " " + f[3] + " " + f[4] + " " + f[5];
    const auto mask = weekend_mask_from_text(f[3]);
    ASSERT_TRUE(mask) << line;
    std::vector<double> holidays;
    if (!f[4].empty()) {
      for (const std::string& h : split(f[4], ';')) holidays.push_back(std::stod(h));
    }
    const double start = std::stod(f[1]), arg = std::stod(f[2]), expected = std::stod(f[5]);
    // The same dates numbered in the 1904 system give the same answer,
    // where they are dates there (from 1 January 1904 on).
    for (bool d1904 : {false, true}) {
      const double shift = d1904 ? 1462 : 0;
      const double last = f[0] == "WORKDAY.INTL" ? expected : arg;
      if (d1904 && std::min(start, last) < shift) continue;
      std::vector<double> shifted = holidays;
      for (double& h : shifted) h -= shift;
      if (f[0] == "WORKDAY.INTL") {
        EXPECT_EQ(num(workday_intl(start - shift, arg, *mask, shifted, d1904)), expected - shift) << line;
        if (f[3] == "0000011") {
          EXPECT_EQ(num(workday(start - shift, arg, shifted, d1904)), expected - shift) << line;
        }
      } else {
        EXPECT_EQ(num(networkdays_intl(start - shift, arg - shift, *mask, shifted, d1904)), expected) << line;
        if (f[3] == "0000011") {
          EXPECT_EQ(num(networkdays(start - shift, arg - shift, shifted, d1904)), expected) << line;
        }
      }
    }
    ++cases;
  }
  EXPECT_GT(cases, 300);
}

// ---- LibreOffice golden table -------------------------------------------------------------

// value_to_bool of a method argument; Empty and unreadable text are #VALUE!.
std::optional<bool> logical(Call& c, std::size_t i) {
  if (i >= c.size()) return std::nullopt;
  const golden::Arg& a = c.arg(i);
  if (a.kind == 'n' || a.kind == 'b') return a.number != 0;
  if (a.kind == 's' && (a.text == "TRUE" || a.text == "true")) return true;
  if (a.kind == 's' && (a.text == "FALSE" || a.text == "false")) return false;
  c.fail(i, CellError::Value);
  return false;
}

WeekendMask weekend(Call& c, std::size_t i) {
  if (i >= c.size()) return kSaturdaySunday;
  if (c.arg(i).kind == 's') return c.check<WeekendMask>(i, weekend_mask_from_text(c.arg(i).text), 0);
  return c.check<WeekendMask>(i, weekend_mask_from_code(c.num(i)), 0);
}

std::map<std::string, Adapter> adapters() {
  std::map<std::string, Adapter> m;
  m["DATE"] = [](Call& c) {
    // Text that does not read as a number counts as 0 here.
    auto part = [&](std::size_t i) {
      Call probe({c.arg(i)});
      const double v = probe.num(0);
      return probe.error() ? 0.0 : v;
    };
    return date_from_parts(part(0), part(1), part(2), false);
  };
  m["TIME"] = [](Call& c) { return time_from_parts(c.num(0), c.num(1), c.num(2)); };
  m["YEAR"] = [](Call& c) { return year_of(c.num(0), false); };
  m["MONTH"] = [](Call& c) { return month_of(c.num(0), false); };
  m["DAY"] = [](Call& c) { return day_of(c.num(0), false); };
  m["HOUR"] = [](Call& c) { return hour_of(c.num(0)); };
  m["MINUTE"] = [](Call& c) { return minute_of(c.num(0)); };
  m["SECOND"] = [](Call& c) { return second_of(c.num(0)); };
  m["DATEVALUE"] = [](Call& c) { return date_value(c.text(0), false); };
  m["TIMEVALUE"] = [](Call& c) { return time_value(c.text(0)); };
  m["EDATE"] = [](Call& c) { return edate(c.num(0), c.num(1), false); };
  m["EOMONTH"] = [](Call& c) { return eomonth(c.num(0), c.num(1), false); };
  m["WEEKDAY"] = [](Call& c) { return weekday(c.num(0), c.opt_num(1), false); };
  m["WEEKNUM"] = [](Call& c) { return weeknum(c.num(0), c.opt_num(1), false); };
  m["ISOWEEKNUM"] = [](Call& c) { return isoweeknum(c.num(0), false); };
  m["DAYS"] = [](Call& c) { return days_between(c.num(0), c.num(1), false); };
  m["DAYS360"] = [](Call& c) { return days360(c.num(0), c.num(1), logical(c, 2), false); };
  m["DATEDIF"] = [](Call& c) { return datedif(c.num(0), c.num(1), c.text(2), false); };
  m["YEARFRAC"] = [](Call& c) { return yearfrac(c.num(0), c.num(1), c.opt_num(2), false); };
  m["NETWORKDAYS"] = [](Call& c) { return networkdays(c.num(0), c.num(1), c.list(2), false); };
  m["NETWORKDAYS.INTL"] = [](Call& c) {
    return networkdays_intl(c.num(0), c.num(1), weekend(c, 2), c.list(3), false);
  };
  m["WORKDAY"] = [](Call& c) { return workday(c.num(0), c.num(1), c.list(2), false); };
  m["WORKDAY.INTL"] = [](Call& c) { return workday_intl(c.num(0), c.num(1), weekend(c, 2), c.list(3), false); };
  return m;
}

TEST(CalendarGolden, MatchesLibreOffice) {
  golden::run_table("calendar_golden.tsv", adapters(),
                    [](const std::string&) { return golden::Tolerance{1e-9, 1e-3}; });
}

// ---- The rules of the functions ---------------------------------------------------------

TEST(CalendarFunctions, DateNormalisesMonthsAndDays) {
  const auto serial = [](std::int64_t y, int m, int d) { return static_cast<double>(*ymd_to_serial(y, m, d, false)); };
  struct Case {
    double y, m, d, want;
  };
  const Case cases[] = {
      {2024, 14, 1, serial(2025, 2, 1)},   {2024, 0, 1, serial(2023, 12, 1)},  {2024, 3, 0, serial(2024, 2, 29)},
      {2024, 1, -1, serial(2023, 12, 30)}, {99, 1, 1, serial(1999, 1, 1)},      {1899, 12, 31, serial(3799, 12, 31)},
      {9999, 12, 31, 2958465},             {1900, 1, 0, 0},                     {1, 1, 1, serial(1901, 1, 1)},
      {2024, -1e300, 1, kNaN},             {2024, 1, 1e300, kNaN},              {-1, 1, 1, kNaN},
      {10000, 1, 1, kNaN},                 {kNaN, 1, 1, serial(1900, 1, 1)},
  };
  for (const Case& c : cases) {
    const auto got = date_from_parts(c.y, c.m, c.d, false);
    if (std::isnan(c.want)) {
      EXPECT_TRUE(is_error(got, CellError::Num)) << c.y << " " << c.m << " " << c.d;
    } else {
      EXPECT_EQ(num(got), c.want) << c.y << " " << c.m << " " << c.d;
    }
  }
  EXPECT_EQ(num(date_from_parts(1904, 1, 1, true)), 0);
  EXPECT_TRUE(is_error(date_from_parts(1904, 1, 0, true), CellError::Num));
}

TEST(CalendarFunctions, TimeAndItsParts) {
  EXPECT_DOUBLE_EQ(num(time_from_parts(25, 0, 0)), num(time_from_parts(1, 0, 0)));
  EXPECT_DOUBLE_EQ(num(time_from_parts(1.9, 0, 0)), 1.0 / 24);
  EXPECT_DOUBLE_EQ(num(time_from_parts(0, 0, 86401)), 1.0 / 86400);
  EXPECT_TRUE(is_error(time_from_parts(0, -1, 0), CellError::Num));
  // Huge parts reduce before they are added (no overflow).
  EXPECT_DOUBLE_EQ(num(time_from_parts(1e300, 1e300, 1e300)),
                   num(time_from_parts(static_cast<double>(INT64_MAX % 24), static_cast<double>(INT64_MAX % 1440),
                                       static_cast<double>(INT64_MAX % 86400))));
  EXPECT_EQ(num(hour_of(0.99999999)), 0);  // rounds to the next midnight
  EXPECT_EQ(num(second_of(0.99999999)), 0);
  EXPECT_EQ(num(hour_of(1.5)), 12);
  EXPECT_TRUE(is_error(hour_of(-0.5), CellError::Num));
  EXPECT_EQ(num(minute_of(0.5 + 61.0 / 1440)), 1);
}

TEST(CalendarFunctions, NowAndTodayUseTheLocalZone) {
  setenv("TZ", "IST-5:30", 1);  // UTC+5:30 as a POSIX rule, needing no zone database
  tzset();
  // 2024-03-14 20:00:00 UTC is 2024-03-15 01:30 in Kolkata.
  const std::time_t moment = 1710446400;
  EXPECT_DOUBLE_EQ(num(local_time_serial(moment, false, true)), *ymd_to_serial(2024, 3, 15, false) + 1.5 / 24);
  EXPECT_DOUBLE_EQ(num(local_time_serial(moment, true, false)), *ymd_to_serial(2024, 3, 15, true));
  unsetenv("TZ");
  tzset();
  const double now = num(now_serial(false));
  EXPECT_GT(now, 45000);
  EXPECT_LE(num(today_serial(false)), now);
}

TEST(CalendarFunctions, DateAndTimeText) {
  const double pi_day = static_cast<double>(*ymd_to_serial(2024, 3, 14, false));
  struct Case {
    const char* text;
    double want;
  };
  const Case dates[] = {
      {"  2024-03-14 ", pi_day}, {"3/14/2024", pi_day},  {"2024/03/14", pi_day},     {"14-mar-24", pi_day},
      {"14-MAR-2024", pi_day},   {"3/ 14/2024", pi_day}, {"1/1/20", static_cast<double>(*ymd_to_serial(2020, 1, 1, false))},
      {"1/1/45", static_cast<double>(*ymd_to_serial(1945, 1, 1, false))},
      {"January 2020", static_cast<double>(*ymd_to_serial(2020, 1, 1, false))},  {"Jan 20", static_cast<double>(*ymd_to_serial(current_year(), 1, 20, false))},
      {"1/15/2020x", kNaN},
      {"2024-03-14 10:00", kNaN}, {"2023-02-29", kNaN},  {"2/29/1900", 60},        {"14-Mars-2024", kNaN},
      {"", kNaN},                {"+99999999999999999999-1-1", kNaN},               {"2024-13-01", kNaN},
  };
  for (const Case& c : dates) {
    const auto got = date_value(c.text, false);
    if (std::isnan(c.want)) {
      EXPECT_TRUE(is_error(got, CellError::Value)) << c.text;
    } else {
      EXPECT_EQ(num(got), c.want) << c.text;
    }
  }
  EXPECT_EQ(num(date_value("2024-03-14", true)), pi_day - 1462);
  // The 1900 system's 29 February is its day 60 and it reads no date before
  // 1 January 1900; the 1904 system has no 29 February 1900 and reads dates
  // before its first.
  EXPECT_EQ(num(date_value("1900-02-29", false)), 60);
  EXPECT_EQ(num(date_value("29 Feb 1900", false)), 60);
  EXPECT_EQ(num(date_value("1900-03-01", false)), 61);
  EXPECT_EQ(num(date_value("1/1/1900", false)), 1);
  for (const char* early : {"12/31/1899", "1899-01-01", "0001-01-01"}) {
    EXPECT_TRUE(is_error(date_value(early, false), CellError::Value)) << early;
  }
  EXPECT_TRUE(is_error(date_value("1900-02-29", true), CellError::Value));
  // Typed dates of the 1904 system begin on its day 0.
  EXPECT_TRUE(is_error(date_value("1903-12-31", true), CellError::Value));
  EXPECT_EQ(num(date_value("1904-01-01", true)), 0);
  const Case times[] = {
      {"10:30 pm", 22.5 / 24}, {"10:30PM", 22.5 / 24},  {"12:00 AM", 0},     {"12:15:30 pm", (12 * 3600 + 930) / 86400.0},
      {"2024-03-14 06:00", 0.25}, {"14-Mar-2024 6:00 PM", 0.75}, {"3/14/2024 6:00:30", (6 * 3600 + 30) / 86400.0},
      {"25:00", kNaN},         {"10:60", kNaN},         {"2023-02-29 06:00", kNaN}, {"13:00 PM", kNaN},
      {"6 PM", 0.75},          {"12am", 0},             {"6", kNaN},                {"13 PM", kNaN},
  };
  for (const Case& c : times) {
    const auto got = time_value(c.text);
    if (std::isnan(c.want)) {
      EXPECT_TRUE(is_error(got, CellError::Value)) << c.text;
    } else {
      EXPECT_DOUBLE_EQ(num(got), c.want) << c.text;
    }
  }
}

TEST(CalendarFunctions, MonthArithmeticAndDayCounts) {
  const auto s = [](std::int64_t y, int m, int d) { return static_cast<double>(*ymd_to_serial(y, m, d, false)); };
  EXPECT_EQ(num(edate(s(2024, 1, 31), 1, false)), s(2024, 2, 29));
  EXPECT_EQ(num(edate(s(2024, 3, 15) + 0.9, 0, false)), s(2024, 3, 15));
  EXPECT_EQ(num(eomonth(s(2024, 1, 15), -1, false)), s(2023, 12, 31));
  // Month counts far beyond the calendar are #NUM!, not an overflow.
  for (double months : {1e18, -1e18, 9.3e18, -kInf, 6.3e6}) {
    EXPECT_TRUE(is_error(edate(s(2024, 1, 1), months, false), CellError::Num)) << months;
    EXPECT_TRUE(is_error(eomonth(s(2024, 1, 1), months, false), CellError::Num)) << months;
  }
  EXPECT_EQ(num(days_between(1, 3, false)), -2);
  EXPECT_EQ(num(days_between(3.9, 1.1, false)), 2);
  EXPECT_TRUE(is_error(days_between(1e300, -1e300, false), CellError::Num));
  EXPECT_EQ(num(days360(s(2024, 1, 31), s(2024, 3, 1), std::nullopt, false)), 31);
  EXPECT_EQ(num(days360(s(2024, 3, 1), s(2024, 1, 31), std::nullopt, false)), -31);
  EXPECT_EQ(num(days360(s(2024, 1, 30), s(2024, 3, 31), true, false)), 60);
  // MD counts from the start's day in the month before the end's (its last
  // day when that month is shorter).
  EXPECT_EQ(num(datedif(s(2024, 1, 31), s(2024, 3, 1), "md", false)), 1);
  EXPECT_EQ(num(datedif(s(1985, 6, 25), s(2020, 3, 3), "md", false)), 7);
  EXPECT_EQ(num(datedif(s(2020, 2, 29), s(2021, 2, 28), "md", false)), 30);
  EXPECT_EQ(num(datedif(s(2019, 12, 20), s(2020, 1, 5), "md", false)), 16);
  EXPECT_TRUE(is_error(datedif(s(2024, 3, 1), s(2024, 2, 1), "X", false), CellError::Num));
  EXPECT_TRUE(is_error(datedif(s(2024, 1, 1), s(2024, 2, 1), " Y", false), CellError::Num));
  EXPECT_TRUE(is_error(yearfrac(1e15, 1, 5.0, false), CellError::Num));
  // The dates exchanged give the same fraction, not its negation.
  EXPECT_DOUBLE_EQ(num(yearfrac(s(2024, 7, 1), s(2024, 1, 1), 1.0, false)), 182.0 / 366);
  EXPECT_TRUE(is_error(weekday(s(2023, 1, 1), 0.0, false), CellError::Num));
  EXPECT_TRUE(is_error(weeknum(s(2023, 1, 1), 3.0, false), CellError::Num));
  EXPECT_TRUE(is_error(weekday(1e300, 1.0, false), CellError::Num));
}

// YEARFRAC and the financial functions share one year-fraction routine under
// rules of their own: the same dates give each family its own answer where
// the rules part, and the same one where they agree.
TEST(CalendarFunctions, YearFractionsOfYearfracAndTheFinancialFunctions) {
  const auto s = [](std::int64_t y, int m, int d) { return *ymd_to_serial(y, m, d, false); };
  struct Case {
    std::int64_t a, b;
    int basis;
    double yearfrac, financial;
  };
  const Case cases[] = {
      // Two last days of February are one end of month for YEARFRAC only.
      {s(2019, 2, 28), s(2020, 2, 29), 0, 1.0, 361.0 / 360},
      {s(2024, 2, 29), s(2024, 3, 31), 0, 31.0 / 360, 32.0 / 360},
      // Over years: the average year, or each year by its own length.
      {s(2018, 1, 15), s(2021, 6, 30), 1, 1262 / 365.25, 351.0 / 365 + 2 + 180.0 / 365},
      {s(2019, 3, 1), s(2020, 2, 29), 1, 365.0 / 366, 306.0 / 365 + 59.0 / 366},
      // 1900 counts 366 days in YEARFRAC; the financial functions have no
      // day 60 and count 1900 as the calendar does.
      {1, 61, 1, 60.0 / 366, 60.0 / 365},
      {1, 59, 1, 58.0 / 366, 58.0 / 365},
      // Where the rules agree.
      {s(2023, 1, 15), s(2023, 3, 31), 4, 75.0 / 360, 75.0 / 360},
      {s(2023, 1, 15), s(2024, 3, 31), 2, 441.0 / 360, 441.0 / 360},
      {s(2023, 1, 15), s(2024, 3, 31), 3, 441.0 / 365, 441.0 / 365},
      {s(2023, 7, 1), s(2023, 12, 1), 1, 153.0 / 365, 153.0 / 365},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b) + " basis " + std::to_string(c.basis));
    const double a = static_cast<double>(c.a), b = static_cast<double>(c.b);
    EXPECT_DOUBLE_EQ(num(yearfrac(a, b, c.basis, false)), c.yearfrac);
    EXPECT_DOUBLE_EQ(num(yearfrac(b, a, c.basis, false)), c.yearfrac);
    EXPECT_DOUBLE_EQ(num(year_fraction(c.a, c.b, c.basis)), c.financial);
    EXPECT_DOUBLE_EQ(num(year_fraction(c.b, c.a, c.basis)), -c.financial);
  }
  // Days before day 0 are dates to the financial functions only.
  EXPECT_TRUE(is_error(yearfrac(-1, 61, 3.0, false), CellError::Num));
  EXPECT_DOUBLE_EQ(num(year_fraction(-1, 61, 3)), 62.0 / 365);
}

TEST(CalendarFunctions, WeekendArguments) {
  struct Case {
    double code;
    WeekendMask want;  // bits Sunday 0 .. Saturday 6
  };
  const Case codes[] = {{1, 0x41}, {1.9, 0x41}, {2, 0x03}, {3, 0x06}, {7, 0x60}, {11, 0x01}, {12, 0x02}, {17, 0x40}};
  for (const Case& c : codes) EXPECT_EQ(*weekend_mask_from_code(c.code), c.want) << c.code;
  for (double bad : {0.0, 8.0, 10.0, 18.0, -1.0, kNaN, 1e300}) {
    EXPECT_TRUE(!weekend_mask_from_code(bad) && weekend_mask_from_code(bad).error() == CellError::Num) << bad;
  }
  EXPECT_EQ(*weekend_mask_from_text("0000011"), 0x41);
  EXPECT_EQ(*weekend_mask_from_text("1000000"), 0x02);
  EXPECT_EQ(*weekend_mask_from_text("1111111"), 0x7F);
  for (const char* bad : {"000001", "00000a1", "00000011", "1"}) {
    EXPECT_TRUE(!weekend_mask_from_text(bad) && weekend_mask_from_text(bad).error() == CellError::Value) << bad;
  }
}

TEST(CalendarFunctions, WorkingDaysByTheRules) {
  const auto s = [](std::int64_t y, int m, int d) { return static_cast<double>(*ymd_to_serial(y, m, d, false)); };
  const std::vector<double> none;
  EXPECT_EQ(num(workday(s(2024, 1, 6), 0, none, false)), s(2024, 1, 6));  // a Saturday, unchanged
  const std::vector<double> monday_twice = {s(2024, 1, 8), s(2024, 1, 8), s(2024, 1, 6)};
  EXPECT_EQ(num(workday(s(2024, 1, 5), 1, monday_twice, false)), s(2024, 1, 9));
  EXPECT_EQ(num(networkdays(s(2024, 1, 7), s(2024, 1, 7), none, false)), 0);
  EXPECT_EQ(num(networkdays_intl(s(2024, 1, 1), s(2024, 1, 7), 0x7F, none, false)), 0);
  // Day 60 is a Wednesday, so a working day; days 1 and 7 are a Sunday and
  // a Saturday.
  EXPECT_EQ(num(networkdays(59, 61, none, false)), 3);
  EXPECT_EQ(num(networkdays(1, 7, none, false)), 5);
  // The .INTL functions truncate start dates, the others round them down.
  EXPECT_EQ(num(workday_intl(1.5, 0, kSaturdaySunday, none, false)), 1);
  // WORKDAY.INTL starts and ends no earlier than the date system's first day.
  EXPECT_TRUE(is_error(workday_intl(-1.5, 0, kSaturdaySunday, none, false), CellError::Num));
  EXPECT_EQ(num(workday_intl(0, 0, kSaturdaySunday, none, true)), 0);
  EXPECT_TRUE(is_error(workday_intl(1, -10, kSaturdaySunday, none, false), CellError::Num));
  EXPECT_TRUE(is_error(workday_intl(0, -1, kSaturdaySunday, none, true), CellError::Num));
  EXPECT_EQ(num(workday_intl(12, -7, kSaturdaySunday, none, false)), 3);  // Tuesday 3 January 1900
  EXPECT_EQ(num(workday(1.5, 0, none, true)), 1);
  // A weekend of every day never finds a working day: the walk leaves the calendar.
  EXPECT_TRUE(is_error(workday_intl(s(2024, 1, 1), 1, 0x7F, none, false), CellError::Num));
  // Counts that run off the calendar are #NUM!, answered at once.
  EXPECT_TRUE(is_error(workday(s(2024, 1, 1), 1e18, none, false), CellError::Num));
  EXPECT_TRUE(is_error(workday(s(2024, 1, 1), -kInf, none, false), CellError::Num));
  EXPECT_TRUE(is_error(workday(95051805, 1, none, false), CellError::Num));
  EXPECT_TRUE(is_error(networkdays(s(2024, 1, 1), 1e300, none, false), CellError::Num));
  // The whole calendar: five of every seven days, counted without a walk;
  // the last of them is the one that many working days after the first day.
  for (const bool d1904 : {false, true}) {
    const double first = 0, last = d1904 ? 95050343 : 95051805;
    const double all = num(networkdays(first, last, none, d1904));
    EXPECT_NEAR(all, (last - first + 1) * 5 / 7, 2);
    const double first_working = num(networkdays(first, first, none, d1904));
    const double last_working = num(workday(first, all - first_working, none, d1904));
    EXPECT_EQ(num(networkdays(last_working, last, none, d1904)), 1);
    EXPECT_TRUE(is_error(workday(first, all - first_working + 1, none, d1904), CellError::Num));
  }
  // Holidays off the calendar or on weekends change nothing.
  const std::vector<double> odd = {1e300, -1e300, kNaN, s(2024, 1, 6)};
  EXPECT_EQ(num(networkdays(s(2024, 1, 1), s(2024, 1, 31), odd, false)), 23);
  EXPECT_EQ(num(networkdays(s(2024, 1, 31), s(2024, 1, 1), none, false)), -23);
}

}  // namespace
}  // namespace tabvell::formula::functions
