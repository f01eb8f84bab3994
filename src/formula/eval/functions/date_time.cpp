// Date and time functions: building serials from parts and text, taking
// them apart, the clock, calendar arithmetic and working days. The
// arithmetic lives in calendar.cpp; the routines here read the arguments in
// the order and by the rules each function has, and take the workbook's
// date system from the evaluation context.
#include "core/workbook.h"
#include "formula/eval/eval_context.h"
#include "formula/eval/functions/args.h"
#include "formula/eval/functions/numbers_as_text.h"
#include "formula/kernels/calendar.h"

namespace tabvell::formula::functions {
namespace {

// ---- Construction and parts ------------------------------------------------

// DATE looks at its three arguments for an array or an error value first,
// and only then reads them as numbers: text that is no number is #VALUE!
// (DATE("a","b","c")), as arithmetic on it is.
FunctionResult date_fn(Args& a) {
  for (std::size_t i = 0; i < 3; ++i) {
    const FormulaValue& v = a.value(i);
    if (v.is_array()) return error_value(CellError::Value);
    if (v.is_error()) return v;
  }
  double part[3];
  for (std::size_t i = 0; i < 3; ++i) {
    TABVELL_FN_READ(n, number_argument(a, i));
    part[i] = n;
  }
  return kernel_result(date_from_parts(part[0], part[1], part[2], date_1904(a)));
}

FunctionResult time_fn(Args& a) { return kernel_result(time_from_parts(a.number(0), a.number(1), a.number(2))); }

using SerialPart = CalResult<double> (*)(double, bool);
template <SerialPart F>
FunctionResult date_part(Args& a) {
  return kernel_result(F(a.number(0), date_1904(a)));
}

using TimePart = CalResult<double> (*)(double);
template <TimePart F>
FunctionResult time_part(Args& a) {
  return kernel_result(F(a.number(0)));
}

FunctionResult now_fn(Args& a) { return kernel_result(now_serial(date_1904(a))); }
FunctionResult today_fn(Args& a) { return kernel_result(today_serial(date_1904(a))); }

// DATEVALUE and TIMEVALUE read only text: an error value is the result and
// any other value #VALUE!.
FunctionResult datevalue_fn(Args& a) {
  const FormulaValue& v = a.value(0);
  if (v.is_error()) return v;
  if (!v.is_string()) return error_value(CellError::Value);
  // A time of day after the date is left out.
  if (auto d = date_text_to_serial(v.as_string(), date_1904(a))) return number_result(*d);
  return error_value(CellError::Value);
}

FunctionResult timevalue_fn(Args& a) {
  const FormulaValue& v = a.value(0);
  if (v.is_error()) return v;
  if (!v.is_string()) return error_value(CellError::Value);
  return kernel_result(time_value(v.as_string()));
}

// ---- Calendar arithmetic ---------------------------------------------------

using MonthShift = CalResult<double> (*)(double, double, bool);
template <MonthShift F>
FunctionResult month_shift(Args& a) {
  return kernel_result(F(a.number(0), a.number(1), date_1904(a)));
}

// A return type left off takes the function's default; one given as Empty
// counts 0.
std::optional<double> return_type(const Args& a, std::size_t i) {
  if (!given(a, i)) return std::nullopt;
  return a.number(i);
}

FunctionResult weekday_fn(Args& a) { return kernel_result(weekday(a.number(0), return_type(a, 1), date_1904(a))); }
FunctionResult weeknum_fn(Args& a) { return kernel_result(weeknum(a.number(0), return_type(a, 1), date_1904(a))); }
FunctionResult isoweeknum_fn(Args& a) { return kernel_result(isoweeknum(a.number(0), date_1904(a))); }
FunctionResult days_fn(Args& a) { return kernel_result(days_between(a.number(0), a.number(1), date_1904(a))); }

// DAYS360's method is a truth value; Empty and text other than TRUE and
// FALSE are none.
FunctionResult days360_fn(Args& a) {
  std::optional<bool> european;
  if (given(a, 2)) {
    const FormulaValue& v = a.value(2);
    if (v.is_error()) return v;
    european = value_to_bool(v);
    if (v.is_empty() || !european) return error_value(CellError::Value);
  }
  return kernel_result(days360(a.number(0), a.number(1), european, date_1904(a)));
}

// DATEDIF refuses an end before the start before it looks at the unit.
FunctionResult datedif_fn(Args& a) {
  const double start = a.number(0), end = a.number(1);
  if (floor_day(end) < floor_day(start)) return error_value(CellError::Num);
  const FormulaValue& unit = a.value(2);
  if (unit.is_error()) return unit;
  if (!unit.is_string()) return error_value(CellError::Value);
  return kernel_result(datedif(start, end, unit.as_string(), date_1904(a)));
}

FunctionResult yearfrac_fn(Args& a) {
  const std::optional<double> basis = given(a, 2) ? std::optional<double>(a.number(2)) : std::nullopt;
  return kernel_result(yearfrac(a.number(0), a.number(1), basis, date_1904(a)));
}

// ---- Working days ------------------------------------------------------------

// The weekend of the .INTL functions: left off, Saturday and Sunday; text,
// a mask of seven days; anything else a code (Empty and FALSE are 0).
Read<WeekendMask> weekend_argument(const Args& a, std::size_t i) {
  if (!given(a, i)) return kSaturdaySunday;
  const FormulaValue& v = a.value(i);
  if (v.is_error()) return fail(v.as_error());
  if (v.is_string()) return weekend_mask_from_text(v.as_string());
  const auto code = number_argument(a, i);
  if (!code) return fail(code.error());
  return weekend_mask_from_code(*code);
}

Read<std::vector<double>> holidays_argument(const Args& a, std::size_t i) {
  std::vector<double> days;
  if (!given(a, i)) return days;
  if (auto e = gather_list_values(a.range(i), days, kHolidayList)) return fail(*e);
  return days;
}

FunctionResult workday_fn(Args& a) {
  TABVELL_FN_READ(holidays, holidays_argument(a, 2));
  return kernel_result(workday(a.number(0), a.number(1), holidays, date_1904(a)));
}

FunctionResult networkdays_fn(Args& a) {
  TABVELL_FN_READ(holidays, holidays_argument(a, 2));
  return kernel_result(networkdays(a.number(0), a.number(1), holidays, date_1904(a)));
}

FunctionResult workday_intl_fn(Args& a) {
  TABVELL_FN_READ(weekend, weekend_argument(a, 2));
  TABVELL_FN_READ(holidays, holidays_argument(a, 3));
  return kernel_result(workday_intl(a.number(0), a.number(1), weekend, holidays, date_1904(a)));
}

FunctionResult networkdays_intl_fn(Args& a) {
  TABVELL_FN_READ(weekend, weekend_argument(a, 2));
  TABVELL_FN_READ(holidays, holidays_argument(a, 3));
  return kernel_result(networkdays_intl(a.number(0), a.number(1), weekend, holidays, date_1904(a)));
}

constexpr FunctionEntry kDateTimeTable[] = {
#include "formula/catalogue/functions/date_time.def"
};

}  // namespace

std::span<const FunctionEntry> date_time_functions() { return kDateTimeTable; }

}  // namespace tabvell::formula::functions
