// Time value of money for a level annuity (present and future value,
// payment, number of periods, rate and the interest and principal parts of a
// payment) and the interest-rate conversions.
//
// Number arguments arrive converted: an error value is the result, an array
// gives #VALUE!, TRUE/FALSE are 1/0, Empty is 0, text must be a whole decimal
// literal (or inf/nan) else #VALUE!. Optional arguments take their default
// when missing or Empty. Cash flows are signed: money paid out is negative.
// Every non-finite result is #NUM!.
#pragma once

#include "formula/kernels/day_count.h"

namespace tabvell::formula::functions {

// The tolerance of rates and denominators: 2^-52.
inline constexpr double kFinEpsilon = 2.220446049250313e-16;

// The payment-timing (type) argument: truncated; 0 payments at the end of
// each period, 1 at the start; anything else #NUM!.
FinResult<int> payment_timing(double type);

// The level payment per period and the interest part of payment `per`.
FinResult<double> annuity_payment(double rate, double nper, double pv, double fv, int timing);
FinResult<double> annuity_interest(double rate, double per, double nper, double pv, double fv, int timing);

// PV: rate number, nper number, pmt number, fv number (default 0), type number (default 0).
FinResult<double> fin_pv(double rate, double nper, double pmt, double fv = 0, double type = 0);
// FV: rate number, nper number, pmt number, pv number (default 0), type number (default 0).
FinResult<double> fin_fv(double rate, double nper, double pmt, double pv = 0, double type = 0);
// PMT: rate number, nper number, pv number, fv number (default 0), type number (default 0).
FinResult<double> fin_pmt(double rate, double nper, double pv, double fv = 0, double type = 0);
// NPER: rate number, pmt number, pv number, fv number (default 0), type number (default 0).
FinResult<double> fin_nper(double rate, double pmt, double pv, double fv = 0, double type = 0);
// RATE: nper number, pmt number, pv number, fv number (default 0), type
// number (default 0), guess number (default 0.1). The caller checks the type
// with payment_timing before it reads guess.
FinResult<double> fin_rate(double nper, double pmt, double pv, double fv = 0, double type = 0, double guess = 0.1);
// IPMT: rate number, per number, nper number, pv number, fv number (default
// 0), type number (default 0). per and nper are truncated.
FinResult<double> fin_ipmt(double rate, double per, double nper, double pv, double fv = 0, double type = 0);
// PPMT: arguments as IPMT.
FinResult<double> fin_ppmt(double rate, double per, double nper, double pv, double fv = 0, double type = 0);
// CUMIPMT: rate number, nper number, pv number, start_period number,
// end_period number, type number (all required; Empty type counts 0).
FinResult<double> fin_cumipmt(double rate, double nper, double pv, double start_period, double end_period,
                              double type);
// CUMPRINC: arguments as CUMIPMT.
FinResult<double> fin_cumprinc(double rate, double nper, double pv, double start_period, double end_period,
                               double type);
// ISPMT: rate number, per number, nper number, pv number.
FinResult<double> fin_ispmt(double rate, double per, double nper, double pv);
// PDURATION: rate number, pv number, fv number.
FinResult<double> fin_pduration(double rate, double pv, double fv);
// RRI: nper number, pv number, fv number.
FinResult<double> fin_rri(double nper, double pv, double fv);
// EFFECT: nominal_rate number, npery number (truncated).
FinResult<double> fin_effect(double nominal_rate, double npery);
// NOMINAL: effect_rate number, npery number (truncated).
FinResult<double> fin_nominal(double effect_rate, double npery);

}  // namespace tabvell::formula::functions
