// Day counts of the financial functions: their own 1900 numbering of dates
// (serial 60, the fictitious 1900-02-29, has no date there), the five
// day-count bases, the days and the year fraction between two serials, and
// the argument kinds the securities, coupon and depreciation functions share.
// The workbook's date system is never consulted.
#pragma once

#include <cstdint>
#include <optional>

#include "base/civil_date.h"
#include "base/result.h"
#include "core/cell_error.h"

namespace tabvell::formula::functions {

template <class T>
using FinResult = Result<T, core::CellError>;

// Serial 60 and serials outside the calendar (years -262,143 to 262,142)
// have no date.
std::optional<CivilDate> fin_serial_to_date(std::int64_t serial);
// The serial of a calendar date: days from 1899-12-31, one more from
// 1900-03-01 on.
std::int64_t fin_date_to_serial(const CivilDate& date);

// A date argument: a number rounded down to a whole serial, saturating at
// the 64-bit range, NaN as 0.
std::int64_t fin_date(double x);
// The basis argument (missing or Empty counts 0): truncated toward zero,
// saturating, NaN as 0; its range is checked where it is used.
std::int64_t fin_basis(double x);
// The frequency argument: truncated toward zero; anything but 1, 2 or 4 is
// #NUM!, found when the argument is read (before later arguments are read,
// so the caller checks it in argument order).
FinResult<std::int64_t> fin_frequency(double x);

// Days from a to b under a basis (0 US 30/360, 1-3 actual days, 4 European
// 30/360), negative when b < a; #NUM! for another basis or a serial without
// a date.
FinResult<double> days_by_basis(std::int64_t a, std::int64_t b, std::int64_t basis);
// The fraction of a year from a to b under a basis, negative when b < a.
FinResult<double> year_fraction(std::int64_t a, std::int64_t b, std::int64_t basis);

// Non-finite results of the financial functions are #NUM!.
FinResult<double> finite_or_num(double x);

}  // namespace tabvell::formula::functions
