// Depreciation of an asset: straight line, sum of years' digits, fixed and
// double declining balance, variable declining balance over any span of
// periods, and the French accounting schedules (linear and degressive).
//
// Number arguments arrive converted as for the annuity functions (optional
// ones take their default when missing or Empty). Work is bounded whatever
// the period numbers: the amounts of a period come from closed forms of the
// balance, not from walking every period before it. Every non-finite result
// is #NUM!.
#pragma once

#include "formula/kernels/day_count.h"

namespace tabvell::formula::functions {

// SLN: cost number, salvage number, life number (0 #DIV/0!, negative #NUM!).
FinResult<double> fin_sln(double cost, double salvage, double life);
// SYD: cost number, salvage number, life number, per number (truncated).
FinResult<double> fin_syd(double cost, double salvage, double life, double per);
// DB: cost number, salvage number, life number, period number, month number
// (default 12); period and month truncated to 32 bits.
FinResult<double> fin_db(double cost, double salvage, double life, double period, double month = 12);
// DDB: cost number, salvage number, life number, period number (truncated
// to 32 bits), factor number (default 2).
FinResult<double> fin_ddb(double cost, double salvage, double life, double period, double factor = 2);
// VDB: cost number, salvage number, life number, start_period number,
// end_period number, factor number (default 2), no_switch number (default
// 0; any non-zero number, TRUE included, keeps the declining balance).
FinResult<double> fin_vdb(double cost, double salvage, double life, double start_period, double end_period,
                          double factor = 2, double no_switch = 0);
// AMORLINC: cost number, date_purchased number, first_period number,
// salvage number, period number, rate number, basis (fin_basis, default 0).
FinResult<double> fin_amorlinc(double cost, double date_purchased, double first_period, double salvage, double period,
                               double rate, std::int64_t basis = 0);
// AMORDEGRC: arguments as AMORLINC.
FinResult<double> fin_amordegrc(double cost, double date_purchased, double first_period, double salvage,
                                double period, double rate, std::int64_t basis = 0);

}  // namespace tabvell::formula::functions
