// The date, time and financial functions through the evaluator: the
// LibreOffice golden tables run as formula text, a sample of the datetime
// and numpy oracle tables written as formulas, and the reading rules that
// only the wiring decides (argument order, lists over ranges, holidays, the
// workbook's date system, the date reading behind VALUE).
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <string>

#include "eval_support.h"
#include "formula/catalogue/catalogue.h"
#include "formula/eval/functions/numbers_as_text.h"
#include "kernel_golden.h"

namespace tabvell::formula {
namespace {

using testing::eval_at;
using testing::expect_cases;
using testing::put;
using testing::show;

// A formula's outcome as the golden tables compare it.
Result<double, CellError> outcome(const EvalResult& r) {
  if (!r) return Unexpected<CellError>(CellError::Calc);
  if (r->is_error()) return Unexpected<CellError>(r->as_error());
  if (r->is_number()) return r->as_number();
  return Unexpected<CellError>(CellError::Calc);  // no number: never matches an expected number
}

void run_golden(const std::string& file, const std::function<functions::golden::Tolerance(const std::string&)>& tol) {
  const core::Workbook wb = core::workbook_new();
  const auto rows = functions::golden::read_table(file);
  ASSERT_FALSE(rows.empty()) << file;
  for (const auto& row : rows) {
    const EvalResult r = eval_at(&wb, "=" + row.formula);
    EXPECT_TRUE(functions::golden::result_matches(row.expected, outcome(r), tol(row.name)))
        << row.formula << ": expected " << row.expected << " (LibreOffice " << row.libreoffice << ") got "
        << show(r);
  }
}

TEST(DateFinanceEval, CalendarGoldenTable) {
  run_golden("calendar_golden.tsv", [](const std::string&) { return functions::golden::Tolerance{1e-9, 1e-3}; });
}

TEST(DateFinanceEval, FinancialGoldenTable) {
  run_golden("financial_golden.tsv", [](const std::string& name) {
    // The iterative solvers stop within their own (absolute) tolerances.
    for (const char* solver : {"RATE", "IRR", "XIRR", "YIELD", "ODDFYIELD", "ODDLYIELD"}) {
      if (name == solver) return functions::golden::Tolerance{1e-7, 1};
    }
    return functions::golden::Tolerance{1e-9, 1e-3};
  });
}

std::string path(const char* name) { return golden_table::table_path(name); }

double number_of(const core::Workbook& wb, const std::string& formula) {
  const EvalResult r = eval_at(&wb, formula);
  return r && r->is_number() ? r->as_number() : -1e300;
}

// Every 25th date of the datetime table that DATE can name, in both date
// systems: DATE gives Python's serial, and WEEKDAY, WEEKNUM and ISOWEEKNUM
// read it back as isocalendar() does.
TEST(DateFinanceEval, DatesAgreeWithDatetime) {
  const auto rows = golden_table::read_rows(path("calendar_dates.tsv"));
  ASSERT_FALSE(rows.empty());
  core::Workbook wb1900 = core::workbook_new(), wb1904 = core::workbook_new();
  wb1904.settings.date_1904 = true;
  int cases = 0, n = 0;
  for (const auto& f : rows) {
    if (n++ % 25 != 0) continue;
    const long long year = std::stoll(f[2]);
    if (year < 1901 || year > 9999) continue;
    const std::string date = "DATE(" + f[2] + "," + f[3] + "," + f[4] + ")";
    for (const core::Workbook* wb : {&wb1900, &wb1904}) {
      const bool d1904 = wb == &wb1904;
      SCOPED_TRACE(date + (d1904 ? " 1904" : " 1900"));
      // The 1904 system has no day before its day 0, 1 January 1904.
      if (d1904 && year < 1904) {
        EXPECT_EQ(number_of(*wb, "=" + date), -1e300);  // #NUM!
        continue;
      }
      EXPECT_EQ(number_of(*wb, "=" + date), std::stod(d1904 ? f[1] : f[0]));
      const int iso_weekday = std::stoi(f[6]);
      EXPECT_EQ(number_of(*wb, "=WEEKDAY(" + date + ")"), iso_weekday % 7 + 1);
      EXPECT_EQ(number_of(*wb, "=WEEKDAY(" + date + ",2)"), iso_weekday);
      EXPECT_EQ(number_of(*wb, "=ISOWEEKNUM(" + date + ")"), std::stod(f[5]));
      EXPECT_EQ(number_of(*wb, "=WEEKNUM(" + date + ")"), std::stod(f[7]));
      EXPECT_EQ(number_of(*wb, "=WEEKNUM(" + date + ",2)"), std::stod(f[8]));
    }
    ++cases;
  }
  EXPECT_GT(cases, 50);
}

// Every 10th case of the numpy table as a formula, holidays as an array
// constant.
TEST(DateFinanceEval, WorkingDaysAgreeWithNumpy) {
  const auto rows = golden_table::read_rows(path("calendar_busdays.tsv"));
  ASSERT_FALSE(rows.empty());
  const core::Workbook wb = core::workbook_new();
  int cases = 0, n = 0;
  for (const auto& f : rows) {
    if (n++ % 10 != 0) continue;
    std::string holidays = f[4];
    for (char& c : holidays) c = c == ';' ? ',' : c;
    std::string formula = "=" + f[0] + "(" + f[1] + "," + f[2] + ",\"" + f[3] + "\"";
    if (!holidays.empty()) formula += ",{" + holidays + "}";
    formula += ")";
    EXPECT_EQ(number_of(wb, formula), std::stod(f[5])) << formula;
    ++cases;
  }
  EXPECT_GT(cases, 30);
}

// A check that must come before later arguments are read decides even when
// a later argument is an error value.
TEST(DateFinanceEval, ChecksComeInTheFunctionsOrder) {
  const core::Workbook wb = core::workbook_new();
  expect_cases(wb, {
      {"=COUPDAYS(43000,44000,3,#N/A)", "#NUM!"},       // the frequency, before the basis
      {"=COUPDAYS(43000,44000,#N/A,5)", "#N/A"},
      {"=PRICE(43000,44000,0.05,0.06,100,3,#DIV/0!)", "#NUM!"},
      {"=ACCRINT(43000,43100,43200,0.05,,3,#N/A)", "#NUM!"},
      {"=ACCRINT(43000,43100,43200,0,1000,2)", "#NUM!"},  // a rate of 0, as documented
      {"=ACCRINTM(43000,43100,0,1000)", "#NUM!"},
      {"=RATE(10,-100,1000,0,5,#N/A)", "#NUM!"},        // the payment timing, before guess
      {"=RATE(10,-100,1000,0,1,#N/A)", "#N/A"},
      {"=NPV(-1,#N/A)", "#DIV/0!"},                     // the rate, before the list
      {"=XNPV(-1.5,{1,#N/A},{1,2})", "#NUM!"},
      {"=IRR({-100,#N/A},\"x\")", "#N/A"},              // the list, before guess
      {"=MIRR({-100,#DIV/0!},#N/A,0.1)", "#DIV/0!"},
      {"=XIRR({-100,110},{1,#REF!},#N/A)", "#REF!"},
      {"=DATEDIF(3,1,#N/A)", "#NUM!"},                  // the dates, before the unit
      {"=DATE(\"x\",1,#N/A)", "#N/A"},                  // an error among DATE's parts first
      {"=DATE(\"abc\",1,1)", "#VALUE!"},                // then text that is no number
      {"=DATE(1900,\"2\",\"x\")", "#VALUE!"},
      {"=DATE(\"1900\",\"2\",\"3\")", "34"},                // numeric text is its number
  });
}

TEST(DateFinanceEval, ListsOverRanges) {
  core::Workbook wb = core::workbook_new();
  put(wb, 0, "A1", testing::num(-100));
  put(wb, 0, "A3", testing::num(60));   // A2 empty: no flow and no period
  put(wb, 0, "A4", testing::num(70));
  put(wb, 0, "B1", testing::boolean(true));
  put(wb, 0, "B2", testing::text("2"));
  put(wb, 0, "C1", testing::text("abc"));
  put(wb, 0, "D1", testing::num(-100));
  put(wb, 0, "D2", testing::num(30));
  put(wb, 0, "D3", testing::num(90));   // D4:D5 empty: no periods of MIRR
  const auto value = [&](const std::string& f) { return number_of(wb, f); };
  EXPECT_DOUBLE_EQ(value("=NPV(0.1,A1:A4)"), value("=NPV(0.1,-100,60,70)"));
  // NPV, IRR and MIRR pass over the empty cells, texts and truth values of
  // ranges and arrays, as the aggregates do; given directly they count as
  // their numbers.
  EXPECT_DOUBLE_EQ(value("=NPV(0.1,A1:A4,B1:B2)"), value("=NPV(0.1,-100,60,70)"));
  EXPECT_DOUBLE_EQ(value("=NPV(0.1,A1:A4,B1:B2,TRUE,\"2\")"), value("=NPV(0.1,-100,60,70,1,2)"));
  EXPECT_DOUBLE_EQ(value("=NPV(0.1,{-100,TRUE,\"x\",60})"), value("=NPV(0.1,-100,60)"));
  EXPECT_DOUBLE_EQ(value("=MIRR((D1:D3,B1:C1,A3),0.1,0.12)"), value("=MIRR({-100;30;90;60},0.1,0.12)"));
  EXPECT_DOUBLE_EQ(value("=IRR(A1:A4)"), value("=IRR({-100,60,70})"));
  EXPECT_DOUBLE_EQ(value("=IRR((A1:A4,B1:C1))"), value("=IRR({-100,60,70})"));
  EXPECT_DOUBLE_EQ(value("=IRR({-100,\"x\",TRUE,60,70})"), value("=IRR({-100,60,70})"));
  EXPECT_DOUBLE_EQ(value("=MIRR(D1:D5,0.1,0.12)"), value("=MIRR({-100;30;90},0.1,0.12)"));
  EXPECT_DOUBLE_EQ(value("=FVSCHEDULE(100,A2:A2)"), 100);
  EXPECT_DOUBLE_EQ(value("=NPV(0.1,A:A)"), value("=NPV(0.1,A1:A4)"));  // a whole column: its used rows
  expect_cases(wb, {
      {"=NPV(0.1,A1:C1)", "-90.9090909090909"},  // only the number counts
      {"=NPV(0.1,B1,A1)", "-90.9090909090909"},  // one cell of a reference is passed over too
      {"=XNPV(0.1,A1:A4,{1,2,3})", "#NUM!"},  // four values, three dates
      {"=XNPV(0.1,A1:A2,D4:D5)", "-100"},     // empty dates count as day 0
  });
  // A list whose positions could not be held is refused, not laid out.
  put(wb, 0, "XFD1048576", testing::num(1));
  expect_cases(wb, {
      {"=XNPV(0.1,A:XFD,A:XFD)", "#NUM!"},
      {"=ISNUMBER(NPV(0.1,A:XFD))", "TRUE"},  // NPV holds only the stored cells
      {"=WORKDAY(1,1,D:XFD)", "2"},  // holidays hold only the stored cells
  });
}

TEST(DateFinanceEval, HolidaysWeekendsAndTheDateSystem) {
  core::Workbook wb = core::workbook_new();
  put(wb, 0, "A1", testing::num(45299));  // Monday 8 January 2024
  put(wb, 0, "A3", testing::num(45299));  // listed twice, counted once
  put(wb, 0, "B1", testing::text("abc"));
  expect_cases(wb, {
      {"=WORKDAY(45296,1,A1:A3)", "45300"},  // Friday 5 January: the Monday is a holiday
      {"=NETWORKDAYS(45292,45322,A1:A3)", "22"},
      {"=NETWORKDAYS(45292,45322,B1)", "#VALUE!"},
      {"=NETWORKDAYS.INTL(45292,45298,11)", "6"},
      {"=NETWORKDAYS.INTL(45292,45298,\"0000011\")", "5"},
      {"=NETWORKDAYS.INTL(45292,45298,TRUE)", "5"},
      {"=NETWORKDAYS.INTL(45292,45298,Z9)", "#NUM!"},  // an empty cell is code 0
      {"=NETWORKDAYS.INTL(45292,45298,\"000001\")", "#VALUE!"},
      // WORKDAY.INTL starts no earlier than day 1, WORKDAY no earlier than
      // day 0.
      {"=WORKDAY.INTL(-1.5,-1)", "#NUM!"},
      {"=WORKDAY(-1.5,-1)", "#NUM!"},
      {"=DAYS360(45322,45352,Z9)", "#VALUE!"},  // an empty method is no truth value
      {"=DAYS360(45321,45382,TRUE)", "60"},
      {"=WEEKDAY(44927,Z9)", "#NUM!"},  // a return type given as Empty is 0
      {"=YEARFRAC(45474,45292,1)", "0.4972677595628415"},  // the dates exchanged: no sign
  });
  // In the 1904 system day 0 is Friday 1 January 1904: an empty cell as the
  // holidays is day 0 and takes that Friday away.
  wb.settings.date_1904 = true;
  expect_cases(wb, {
      {"=NETWORKDAYS(0,0)", "1"},
      {"=NETWORKDAYS(0,0,Z9)", "0"},
      {"=DATE(1904,1,1)", "0"},
      {"=YEAR(0)", "1904"},
      {"=DATEVALUE(\"1904-01-02\")", "1"},
      // No day before day 0 there either: 1900 and 1903 are no dates (as
      // the authoring program has it; once DATE(1900,1,1) gave -1460 and
      // YEAR(-1) 1903).
      {"=DATE(1900,1,1)", "#NUM!"},
      {"=YEAR(-1)", "#NUM!"},
      {"=EOMONTH(DATE(1900,2,1),0)", "#NUM!"},
      {"=DATEVALUE(\"1903-12-31\")", "#VALUE!"},
      // WORKDAY rounds its start down: day 2, Sunday 3 January 1904.
      {"=WORKDAY(2.5,-1)", "0"},
  });
}

// VALUE (and arithmetic on text) reads a date, or a date and a time, in
// the workbook's date system through the calendar's date reading.
TEST(DateFinanceEval, ValueReadsDatesAndDatesWithTimes) {
  struct DateText {
    const char* text;
    std::optional<double> in_1900, in_1904;
  };
  const DateText cases[] = {
      {"2024-03-01", 45352, 43890},
      {" 1/2/2024 10:30 ", 45293.4375, 45293.4375 - 1462},
      {"14-Mar-2024  6:00 PM", 45365.75, 45365.75 - 1462},
      {"10:30", 0.4375, 0.4375},
      {"1903-12-31", 1461, std::nullopt},  // before the 1904 system's day 0
      {"2024-02-30", std::nullopt, std::nullopt},
      {"2024-03-01 x", std::nullopt, std::nullopt},
      {"2024-03-01 10:30 11:00", std::nullopt, std::nullopt},
  };
  for (const DateText& c : cases) {
    EXPECT_EQ(functions::text_to_number_like_value(c.text, false), c.in_1900) << c.text;
    EXPECT_EQ(functions::text_to_number_like_value(c.text, true), c.in_1904) << c.text;
  }
  const auto v = functions::value("2024-03-01", false);
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, 45352);
}

// NOW and TODAY read the local clock: TODAY is the local date's serial.
TEST(DateFinanceEval, TodayIsTheLocalDate) {
  const core::Workbook wb = core::workbook_new();
  auto local_serial = [] {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return number_of(core::workbook_new(), "=DATE(" + std::to_string(tm.tm_year + 1900) + "," +
                                              std::to_string(tm.tm_mon + 1) + "," + std::to_string(tm.tm_mday) +
                                              ")");
  };
  const double before = local_serial();
  const double today = number_of(wb, "=TODAY()");
  const double now = number_of(wb, "=NOW()");
  const double after = local_serial();
  EXPECT_TRUE(today == before || today == after) << today;
  EXPECT_GE(now, today);
  EXPECT_LT(now, today + 2);
  const FunctionDescriptor* fn = lookup_function("TODAY");
  ASSERT_NE(fn, nullptr);
  EXPECT_TRUE(fn->is_volatile);
}

}  // namespace
}  // namespace tabvell::formula
