// Securities sold at a discount and Treasury bills, dollar prices quoted in
// fractions, and conversions between the euro and the former national
// currencies of the euro area.
//
// Argument kinds as in financial_bonds.h ("number", "date", "basis"). Every
// non-finite result is #NUM!.
#pragma once

#include <optional>
#include <string_view>

#include "formula/kernels/day_count.h"

namespace tabvell::formula::functions {

// DISC: settlement date, maturity date, pr number, redemption number, basis.
FinResult<double> fin_disc(double settlement, double maturity, double pr, double redemption, std::int64_t basis = 0);
// INTRATE, YIELDDISC: settlement date, maturity date, investment (INTRATE) or
// pr (YIELDDISC) number, redemption number, basis.
FinResult<double> fin_intrate(double settlement, double maturity, double investment, double redemption,
                              std::int64_t basis = 0);
// PRICEDISC: settlement date, maturity date, discount number, redemption number, basis.
FinResult<double> fin_pricedisc(double settlement, double maturity, double discount, double redemption,
                                std::int64_t basis = 0);
// RECEIVED: settlement date, maturity date, investment number, discount number, basis.
FinResult<double> fin_received(double settlement, double maturity, double investment, double discount,
                               std::int64_t basis = 0);
// TBILLPRICE: settlement date, maturity date, discount number.
FinResult<double> fin_tbillprice(double settlement, double maturity, double discount);
// TBILLYIELD: settlement date, maturity date, pr number.
FinResult<double> fin_tbillyield(double settlement, double maturity, double pr);
// TBILLEQ: settlement date, maturity date, discount number.
FinResult<double> fin_tbilleq(double settlement, double maturity, double discount);

// DOLLARDE: fractional_dollar number, fraction number.
FinResult<double> fin_dollarde(double fractional_dollar, double fraction);
// DOLLARFR: decimal_dollar number, fraction number.
FinResult<double> fin_dollarfr(double decimal_dollar, double fraction);

// Units of a currency per euro and the decimal places its amounts keep.
struct EuroCurrency {
  double units_per_euro;
  int decimals;
};
// The entry of an ISO code in upper case (EUR, DEM, FRF, ...); none for any
// other text.
std::optional<EuroCurrency> euro_currency(std::string_view code);

// EUROCONVERT: number number; source and target as text (value_to_text of any
// value, errors included); full_precision logical (missing, Empty or not
// readable by value_to_bool: FALSE); triangulation_precision number
// (optional: none when missing or Empty; an error value is the result, an
// array gives #VALUE!; truncated to 32 bits here).
FinResult<double> fin_euroconvert(double number, std::string_view source, std::string_view target,
                                  bool full_precision, std::optional<double> triangulation_precision);

}  // namespace tabvell::formula::functions
