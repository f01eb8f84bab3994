// Series of cash flows: net present value, internal rates of return (periodic
// and dated), the modified internal rate and a schedule of compounding rates.
//
// Lists arrive as the numbers collected from the list arguments in order,
// row by row inside arrays: numbers as they are, TRUE/FALSE as 1/0, Empty
// (an empty cell too) as 0 so that it keeps its period, numeric text as its
// number; the first error value met is the result, text that does not read
// as a number gives #VALUE!. Scalar arguments are read as the annuity
// functions read them. Every non-finite result is #NUM!.
#pragma once

#include <span>

#include "formula/kernels/day_count.h"

namespace tabvell::formula::functions {

// XNPV tests its rate before any list is collected: a rate of -1 or below
// is #NUM! whatever the lists hold.
bool discount_rate_valid(double rate);

// NPV: rate number, then every further argument collected into values. Any
// rate but -1 (#DIV/0!) discounts.
FinResult<double> fin_npv(double rate, std::span<const double> values);
// IRR: values collected, guess number (default 0.1).
FinResult<double> fin_irr(std::span<const double> values, double guess = 0.1);
// MIRR: values collected, finance_rate number, reinvest_rate number. Fewer
// than two flows or no negative flow is #DIV/0!; no positive flow gives -1.
FinResult<double> fin_mirr(std::span<const double> values, double finance_rate, double reinvest_rate);
// XNPV: rate number, values collected, dates collected (each rounded down to
// a day here).
FinResult<double> fin_xnpv(double rate, std::span<const double> values, std::span<const double> dates);
// XIRR: values collected, dates collected (rounded down here), guess number
// (default 0.1).
FinResult<double> fin_xirr(std::span<const double> values, std::span<const double> dates, double guess = 0.1);
// FVSCHEDULE: principal number, schedule collected.
FinResult<double> fin_fvschedule(double principal, std::span<const double> schedule);

}  // namespace tabvell::formula::functions
