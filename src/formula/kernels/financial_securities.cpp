#include "formula/kernels/financial_securities.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "base/unicode.h"
#include "numora/text_util.h"

namespace tabvell::formula::functions {
namespace {

using core::CellError;

Unexpected<CellError> num_error() { return Unexpected<CellError>(CellError::Num); }
Unexpected<CellError> value_error() { return Unexpected<CellError>(CellError::Value); }

struct Term {
  std::int64_t settlement;
  std::int64_t maturity;
};
Term term_of(double settlement, double maturity) { return Term{fin_date(settlement), fin_date(maturity)}; }

// Days of a Treasury bill: more than none and at most a year.
FinResult<double> bill_days(double settlement, double maturity) {
  const Term t = term_of(settlement, maturity);
  std::int64_t days = 0;
  if (t.maturity <= t.settlement || __builtin_sub_overflow(t.maturity, t.settlement, &days) || days > 365) {
    return num_error();
  }
  return static_cast<double>(days);
}

// A yield per period on a price: (redemption - p) / p / year fraction.
FinResult<double> gain_rate(double settlement, double maturity, double p, double redemption, std::int64_t basis,
                            bool over_redemption) {
  const Term t = term_of(settlement, maturity);
  if (!(t.settlement < t.maturity) || !(p > 0) || !(redemption > 0)) return num_error();
  TABVELL_TRY(yf, year_fraction(t.settlement, t.maturity, basis));
  if (!(yf > 0)) return num_error();
  const double base = over_redemption ? redemption : p;
  return finite_or_num((redemption - p) / base / yf);
}

// 10 to the power of the digits of `f - 1` (f finite, at least 1): the scale
// at which the digits after the decimal point of a fractional price count
// units of 1/f (10 for eighths, 100 for sixteenths or 32nds).
double fraction_scale(double f) {
  double scale = 1;
  for (double rest = f - 1; rest >= 1; rest = std::floor(rest / 10)) scale *= 10;
  return scale;
}

// 10^n by repeated multiplication, stopping once the value leaves the
// double range.
double power_of_ten(std::int64_t n) {
  double p = 1;
  const std::int64_t steps = n < 0 ? -n : n;
  for (std::int64_t i = 0; i < steps && std::isfinite(p) && p != 0; ++i) p *= 10;
  return n < 0 ? 1 / p : p;
}

}  // namespace

FinResult<double> fin_disc(double settlement, double maturity, double pr, double redemption, std::int64_t basis) {
  return gain_rate(settlement, maturity, pr, redemption, basis, true);
}

FinResult<double> fin_intrate(double settlement, double maturity, double investment, double redemption,
                              std::int64_t basis) {
  return gain_rate(settlement, maturity, investment, redemption, basis, false);
}

FinResult<double> fin_pricedisc(double settlement, double maturity, double discount, double redemption,
                                std::int64_t basis) {
  const Term t = term_of(settlement, maturity);
  if (!(t.settlement < t.maturity) || !(discount >= 0) || !(redemption > 0)) return num_error();
  TABVELL_TRY(yf, year_fraction(t.settlement, t.maturity, basis));
  return finite_or_num(redemption * (1 - discount * yf));
}

FinResult<double> fin_received(double settlement, double maturity, double investment, double discount,
                               std::int64_t basis) {
  const Term t = term_of(settlement, maturity);
  if (!(t.settlement < t.maturity) || !(investment > 0) || !(discount > 0)) return num_error();
  TABVELL_TRY(yf, year_fraction(t.settlement, t.maturity, basis));
  const double d = 1 - discount * yf;
  if (!(d > 0)) return num_error();
  return finite_or_num(investment / d);
}

FinResult<double> fin_tbillprice(double settlement, double maturity, double discount) {
  TABVELL_TRY(days, bill_days(settlement, maturity));
  if (!(discount > 0)) return num_error();
  return finite_or_num(100 * (1 - discount * days / 360));
}

FinResult<double> fin_tbillyield(double settlement, double maturity, double pr) {
  TABVELL_TRY(days, bill_days(settlement, maturity));
  if (!(pr > 0)) return num_error();
  return finite_or_num((100 - pr) * 360 / (pr * days));
}

FinResult<double> fin_tbilleq(double settlement, double maturity, double discount) {
  TABVELL_TRY(days, bill_days(settlement, maturity));
  if (!(discount > 0)) return num_error();
  if (days < 183) return finite_or_num(365 * discount / (360 - discount * days));
  // A bill of more than half a year is compared with a bond paying a coupon
  // at the half year: the yield y with price * (1 + y/2) * (1 + (T - 1/2) y)
  // = 1, T being the term in years of 365 days.
  const double price = 1 - discount * days / 360;
  if (!(price > 0)) return num_error();
  const double term = days / 365;
  const double a = term - 0.5;
  const double root = std::sqrt(term * term - 2 * a * (1 - 1 / price));
  return finite_or_num((root - term) / a);
}

FinResult<double> fin_dollarde(double fractional_dollar, double fraction) {
  const double f = std::trunc(fraction);
  if (!(f >= 1) || !std::isfinite(f)) return num_error();
  const double a = std::fabs(fractional_dollar);
  const double whole = std::trunc(a);
  // The digits after the point are read as units of 1/f, with as many digits
  // as f needs: 1.02 in sixteenths is 1 + 2/16, 1.1 in eighths 1 + 1/8.
  const double value = whole + (a - whole) * fraction_scale(f) / f;
  return finite_or_num(fractional_dollar < 0 ? -value : value);
}

FinResult<double> fin_dollarfr(double decimal_dollar, double fraction) {
  const double f = std::trunc(fraction);
  if (!(f >= 1) || !std::isfinite(f)) return num_error();
  const double a = std::fabs(decimal_dollar);
  const double whole = std::trunc(a);
  const double value = whole + (a - whole) * f / fraction_scale(f);
  return finite_or_num(decimal_dollar < 0 ? -value : value);
}

std::optional<EuroCurrency> euro_currency(std::string_view code) {
  struct Entry {
    std::string_view code;
    EuroCurrency currency;
  };
  static constexpr std::array<Entry, 21> kTable = {{
      {"EUR", {1, 2}},          {"BEF", {40.3399, 0}},   {"LUF", {40.3399, 0}},  {"DEM", {1.95583, 2}},
      {"ESP", {166.386, 0}},    {"FRF", {6.55957, 2}},   {"IEP", {0.787564, 2}}, {"ITL", {1936.27, 0}},
      {"NLG", {2.20371, 2}},    {"ATS", {13.7603, 2}},   {"PTE", {200.482, 0}},  {"FIM", {5.94573, 2}},
      {"GRD", {340.75, 0}},     {"SIT", {239.64, 2}},    {"CYP", {0.585274, 2}}, {"MTL", {0.4293, 2}},
      {"SKK", {30.126, 2}},     {"EEK", {15.6466, 2}},   {"LVL", {0.702804, 2}}, {"LTL", {3.4528, 2}},
      {"HRK", {7.5345, 2}},
  }};
  for (const Entry& e : kTable) {
    if (e.code == code) return e.currency;
  }
  return std::nullopt;
}

FinResult<double> fin_euroconvert(double number, std::string_view source_text, std::string_view target_text,
                                  bool full_precision, std::optional<double> triangulation_precision) {
  std::optional<std::int64_t> digits;
  if (triangulation_precision) {
    const std::int64_t t = std::clamp<std::int64_t>(numora::saturating_i64(*triangulation_precision), INT32_MIN,
                                                    INT32_MAX);
    if (t < 3) return value_error();
    digits = t;
  }
  const std::string source = ascii_to_upper(trim_white_space(source_text));
  const std::string target = ascii_to_upper(trim_white_space(target_text));
  if (source == target) return finite_or_num(number);
  const std::optional<EuroCurrency> from = euro_currency(source);
  if (!from) return value_error();
  const std::optional<EuroCurrency> to = euro_currency(target);
  if (!to) return value_error();
  double x = number;
  if (source != "EUR") x /= from->units_per_euro;
  if (digits && x != 0 && std::isfinite(x)) {
    // Keep `digits` significant digits of the euro amount. A scale beyond the
    // double range would keep more digits than a double has: x stays.
    const std::int64_t e = static_cast<std::int64_t>(std::floor(std::log10(std::fabs(x))));
    const double scale = power_of_ten(*digits - 1 - e);
    if (std::isfinite(scale) && scale != 0 && std::isfinite(x * scale)) {
      x = numora::round_half_away(x * scale) / scale;
    }
  }
  if (target != "EUR") x *= to->units_per_euro;
  if (full_precision) return finite_or_num(x);
  const double q = power_of_ten(to->decimals);
  const double rounded = numora::round_half_away(std::fabs(x) * q) / q;
  return finite_or_num(x < 0 ? -rounded : rounded);
}

}  // namespace tabvell::formula::functions
