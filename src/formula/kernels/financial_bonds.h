// Bonds that pay a fixed coupon once, twice or four times a year: the coupon
// schedule around a settlement date, price, yield and duration, securities
// paying at maturity, accrued interest, and bonds with an odd first or last
// period.
//
// Argument kinds: "number" as the annuity functions read it; "date" a number
// rounded down to a serial (fin_date); "frequency" checked by fin_frequency
// when it is read, before any later argument; "basis" by fin_basis (missing
// or Empty is 0), checked where it is used. Dates follow the financial 1900
// numbering (serial 60 has no date). Every non-finite result is #NUM!.
#pragma once

#include <cstdint>
#include <optional>

#include "formula/kernels/day_count.h"

namespace tabvell::formula::functions {

// The coupon period around a settlement date.
struct CouponSchedule {
  std::int64_t coupon_count = 0;  // coupons from next_coupon to maturity, both counted
  double period_days = 0;         // length of the coupon period holding settlement
  double accrued_days = 0;        // previous_coupon to settlement
  double days_to_next = 0;        // settlement to next_coupon
  CivilDate previous_coupon;      // last coupon date on or before settlement
  CivilDate next_coupon;          // first coupon date after settlement
};

// A date moved by whole months, a month's last day going to the target
// month's last day and other days clamped to its length; none outside the
// calendar.
std::optional<CivilDate> add_months_end_of_month(const CivilDate& date, std::int64_t months);

// Coupon dates step back from maturity by 12 / frequency months.
FinResult<CouponSchedule> coupon_schedule(std::int64_t settlement, std::int64_t maturity, std::int64_t frequency,
                                          std::int64_t basis);

// COUPDAYBS, COUPDAYS, COUPDAYSNC, COUPNCD, COUPNUM, COUPPCD: settlement date,
// maturity date, frequency, basis.
FinResult<double> fin_coupdaybs(double settlement, double maturity, std::int64_t frequency, std::int64_t basis = 0);
FinResult<double> fin_coupdays(double settlement, double maturity, std::int64_t frequency, std::int64_t basis = 0);
FinResult<double> fin_coupdaysnc(double settlement, double maturity, std::int64_t frequency, std::int64_t basis = 0);
FinResult<double> fin_coupncd(double settlement, double maturity, std::int64_t frequency, std::int64_t basis = 0);
FinResult<double> fin_coupnum(double settlement, double maturity, std::int64_t frequency, std::int64_t basis = 0);
FinResult<double> fin_couppcd(double settlement, double maturity, std::int64_t frequency, std::int64_t basis = 0);

// PRICE: settlement date, maturity date, rate number, yld number, redemption
// number, frequency, basis. The coupons are rate x 100 a year, paid on the
// face value of 100 whatever the redemption value.
FinResult<double> fin_price(double settlement, double maturity, double rate, double yld, double redemption,
                            std::int64_t frequency, std::int64_t basis = 0);
// YIELD: settlement date, maturity date, rate number, pr number, redemption
// number, frequency, basis.
FinResult<double> fin_yield(double settlement, double maturity, double rate, double pr, double redemption,
                            std::int64_t frequency, std::int64_t basis = 0);
// DURATION: settlement date, maturity date, coupon number, yld number,
// frequency, basis.
FinResult<double> fin_duration(double settlement, double maturity, double coupon, double yld, std::int64_t frequency,
                               std::int64_t basis = 0);
// MDURATION: arguments as DURATION.
FinResult<double> fin_mduration(double settlement, double maturity, double coupon, double yld,
                                std::int64_t frequency, std::int64_t basis = 0);
// PRICEMAT: settlement date, maturity date, issue date, rate number, yld number, basis.
FinResult<double> fin_pricemat(double settlement, double maturity, double issue, double rate, double yld,
                               std::int64_t basis = 0);
// YIELDMAT: settlement date, maturity date, issue date, rate number, pr number, basis.
FinResult<double> fin_yieldmat(double settlement, double maturity, double issue, double rate, double pr,
                               std::int64_t basis = 0);
// ACCRINT: issue date, first_interest date, settlement date, rate number, par
// number (default 1000 when missing or Empty), frequency, basis, calc_method
// number (default 1 when missing or Empty; only 0 accrues from the coupon
// date before settlement).
FinResult<double> fin_accrint(double issue, double first_interest, double settlement, double rate, double par,
                              std::int64_t frequency, std::int64_t basis = 0, double calc_method = 1);
// ACCRINTM: issue date, settlement date, rate number, par number, basis.
FinResult<double> fin_accrintm(double issue, double settlement, double rate, double par, std::int64_t basis = 0);

// ODDFPRICE: settlement, maturity, issue, first_coupon dates; rate, yld,
// redemption numbers; frequency; basis.
FinResult<double> fin_oddfprice(double settlement, double maturity, double issue, double first_coupon, double rate,
                                double yld, double redemption, std::int64_t frequency, std::int64_t basis = 0);
// ODDFYIELD: as ODDFPRICE with pr in place of yld.
FinResult<double> fin_oddfyield(double settlement, double maturity, double issue, double first_coupon, double rate,
                                double pr, double redemption, std::int64_t frequency, std::int64_t basis = 0);
// ODDLPRICE: settlement, maturity, last_interest dates; rate, yld,
// redemption numbers; frequency; basis.
FinResult<double> fin_oddlprice(double settlement, double maturity, double last_interest, double rate, double yld,
                                double redemption, std::int64_t frequency, std::int64_t basis = 0);
// ODDLYIELD: as ODDLPRICE with pr in place of yld.
FinResult<double> fin_oddlyield(double settlement, double maturity, double last_interest, double rate, double pr,
                                double redemption, std::int64_t frequency, std::int64_t basis = 0);

}  // namespace tabvell::formula::functions
