// Hostile numbers in every argument of the date and financial kernels:
// NaN, infinities, the ends of the double range, huge counts and negative
// values. Each call must return (a number or an error value) without
// crashing, hanging or looping in proportion to a count, and every number
// returned must be finite.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "formula/kernels/calendar.h"
#include "formula/kernels/financial_annuity.h"
#include "formula/kernels/financial_bonds.h"
#include "formula/kernels/financial_cashflow.h"
#include "formula/kernels/financial_depreciation.h"
#include "formula/kernels/financial_securities.h"
#include "core/cell_error_text.h"

namespace tabvell::formula::functions {
namespace {

using Args = std::vector<double>;
using Kernel = std::function<Result<double, core::CellError>(const Args&)>;

// One row of the table the first test walks. The test never knows what a position means: it copies
// base, overwrites one or more positions, and call maps the positions to the kernel's parameters.
// The lambdas index without a bounds check, so base must hold an element for each index its lambda
// reads.
struct Entry {
  const char* name;
  // Its size also sets how many positions are swept. It has to succeed as it stands, since the
  // hostile calls are variations of it.
  Args base;  // a valid call
  // Gives either a number or a CellError, so the result must be tested before it is dereferenced.
  Kernel call;
};

// Where fin_frequency gives no value for x, 2 takes its place. A hostile frequency then still
// reaches the bond kernel along with the other arguments, instead of ending the call at the
// conversion.
std::int64_t freq(double x) { return fin_frequency(x).value_or(2); }

// To add a kernel, add a row with a valid call. List arguments are flattened into positions so
// that their elements are swept too: NPV takes a[0] as the rate and the rest as flows, MIRR keeps
// its last two positions for rates, and XNPV reads two flows and then two dates. The lists keep a
// fixed length; only their contents change.
std::vector<Entry> entries() {
  // The order i < s < m is what makes the bond rows valid calls. TBILLEQ uses s + 250 rather than
  // m, because m lies 3561 days after s and a Treasury bill runs for at most a year.
  const double s = 39493, m = 43054, i = 39370;  // 2008-02-15, 2017-11-15, 2007-10-15
  // Arguments that are not doubles are fixed inside the lambdas and are not swept, such as the
  // "YD" unit, the currency codes and the trailing true or false of the date kernels.
  return {
      {"DATE", {2024, 3, 14}, [](const Args& a) { return date_from_parts(a[0], a[1], a[2], false); }},
      {"TIME", {12, 30, 15}, [](const Args& a) { return time_from_parts(a[0], a[1], a[2]); }},
      {"YEAR", {45000}, [](const Args& a) { return year_of(a[0], true); }},
      {"HOUR", {45000.5}, [](const Args& a) { return hour_of(a[0]); }},
      {"EDATE", {45000, 5}, [](const Args& a) { return edate(a[0], a[1], false); }},
      {"EOMONTH", {45000, -5}, [](const Args& a) { return eomonth(a[0], a[1], true); }},
      {"WEEKDAY", {45000, 2}, [](const Args& a) { return weekday(a[0], a[1], false); }},
      {"WEEKNUM", {45000, 2}, [](const Args& a) { return weeknum(a[0], a[1], true); }},
      {"ISOWEEKNUM", {45000}, [](const Args& a) { return isoweeknum(a[0], false); }},
      {"DAYS", {45000, 44000}, [](const Args& a) { return days_between(a[0], a[1], false); }},
      {"DAYS360", {44000, 45000}, [](const Args& a) { return days360(a[0], a[1], false, false); }},
      {"DATEDIF", {44000, 45000}, [](const Args& a) { return datedif(a[0], a[1], "YD", false); }},
      {"YEARFRAC", {44000, 45000, 1}, [](const Args& a) { return yearfrac(a[0], a[1], a[2], false); }},
      {"WORKDAY", {45000, 10, 45003}, [](const Args& a) { return workday(a[0], a[1], Args{a[2]}, false); }},
      {"WORKDAY.INTL", {45000, -10, 45003},
       [](const Args& a) { return workday_intl(a[0], a[1], 0x03, Args{a[2]}, true); }},
      {"NETWORKDAYS", {44000, 45000, 44500}, [](const Args& a) { return networkdays(a[0], a[1], Args{a[2]}, false); }},
      {"PV", {0.05, 10, -100, 0, 0}, [](const Args& a) { return fin_pv(a[0], a[1], a[2], a[3], a[4]); }},
      {"FV", {0.05, 10, -100, 0, 0}, [](const Args& a) { return fin_fv(a[0], a[1], a[2], a[3], a[4]); }},
      {"PMT", {0.05, 10, 1000, 0, 1}, [](const Args& a) { return fin_pmt(a[0], a[1], a[2], a[3], a[4]); }},
      {"NPER", {0.05, -100, 1000, 0, 0}, [](const Args& a) { return fin_nper(a[0], a[1], a[2], a[3], a[4]); }},
      {"RATE", {10, -100, 800, 0, 0, 0.1}, [](const Args& a) { return fin_rate(a[0], a[1], a[2], a[3], a[4], a[5]); }},
      {"IPMT", {0.05, 3, 10, 1000, 0, 0}, [](const Args& a) { return fin_ipmt(a[0], a[1], a[2], a[3], a[4], a[5]); }},
      {"PPMT", {0.05, 3, 10, 1000, 0, 1}, [](const Args& a) { return fin_ppmt(a[0], a[1], a[2], a[3], a[4], a[5]); }},
      {"CUMIPMT", {0.01, 360, 1e5, 1, 360, 0},
       [](const Args& a) { return fin_cumipmt(a[0], a[1], a[2], a[3], a[4], a[5]); }},
      {"CUMPRINC", {0.01, 360, 1e5, 13, 24, 1},
       [](const Args& a) { return fin_cumprinc(a[0], a[1], a[2], a[3], a[4], a[5]); }},
      {"PDURATION", {0.05, 100, 200}, [](const Args& a) { return fin_pduration(a[0], a[1], a[2]); }},
      {"RRI", {10, 100, 200}, [](const Args& a) { return fin_rri(a[0], a[1], a[2]); }},
      {"EFFECT", {0.05, 12}, [](const Args& a) { return fin_effect(a[0], a[1]); }},
      {"NOMINAL", {0.05, 12}, [](const Args& a) { return fin_nominal(a[0], a[1]); }},
      {"NPV", {0.05, -100, 60, 70}, [](const Args& a) { return fin_npv(a[0], Args(a.begin() + 1, a.end())); }},
      {"IRR", {-100, 60, 70}, [](const Args& a) { return fin_irr(a); }},
      {"MIRR", {-100, 60, 70, 0.1, 0.12}, [](const Args& a) { return fin_mirr(Args(a.begin(), a.end() - 2), a[3], a[4]); }},
      {"XNPV", {0.1, -100, 110, 40000, 40400},
       [](const Args& a) { return fin_xnpv(a[0], Args{a[1], a[2]}, Args{a[3], a[4]}); }},
      {"XIRR", {-100, 110, 40000, 40400}, [](const Args& a) { return fin_xirr(Args{a[0], a[1]}, Args{a[2], a[3]}); }},
      {"FVSCHEDULE", {100, 0.1, 0.2}, [](const Args& a) { return fin_fvschedule(a[0], Args{a[1], a[2]}); }},
      {"SLN", {1000, 100, 5}, [](const Args& a) { return fin_sln(a[0], a[1], a[2]); }},
      {"SYD", {1000, 100, 5, 2}, [](const Args& a) { return fin_syd(a[0], a[1], a[2], a[3]); }},
      {"DB", {1000, 100, 5, 2, 7}, [](const Args& a) { return fin_db(a[0], a[1], a[2], a[3], a[4]); }},
      {"DDB", {1000, 100, 5, 2, 2}, [](const Args& a) { return fin_ddb(a[0], a[1], a[2], a[3], a[4]); }},
      {"VDB", {1000, 100, 5, 1.5, 3.5, 2, 0},
       [](const Args& a) { return fin_vdb(a[0], a[1], a[2], a[3], a[4], a[5], a[6]); }},
      {"AMORLINC", {2400, 39679, 39813, 300, 2, 0.15, 1},
       [](const Args& a) { return fin_amorlinc(a[0], a[1], a[2], a[3], a[4], a[5], fin_basis(a[6])); }},
      {"AMORDEGRC", {2400, 39679, 39813, 300, 2, 0.15, 1},
       [](const Args& a) { return fin_amordegrc(a[0], a[1], a[2], a[3], a[4], a[5], fin_basis(a[6])); }},
      {"COUPNUM", {s, m, 2, 1}, [](const Args& a) { return fin_coupnum(a[0], a[1], freq(a[2]), fin_basis(a[3])); }},
      {"COUPDAYBS", {s, m, 4, 0}, [](const Args& a) { return fin_coupdaybs(a[0], a[1], freq(a[2]), fin_basis(a[3])); }},
      {"PRICE", {s, m, 0.0575, 0.065, 100, 2, 0},
       [](const Args& a) { return fin_price(a[0], a[1], a[2], a[3], a[4], freq(a[5]), fin_basis(a[6])); }},
      {"YIELD", {s, m, 0.0575, 95, 100, 2, 0},
       [](const Args& a) { return fin_yield(a[0], a[1], a[2], a[3], a[4], freq(a[5]), fin_basis(a[6])); }},
      {"DURATION", {s, m, 0.08, 0.09, 2, 1},
       [](const Args& a) { return fin_duration(a[0], a[1], a[2], a[3], freq(a[4]), fin_basis(a[5])); }},
      {"PRICEMAT", {s, m, i, 0.06, 0.06, 0},
       [](const Args& a) { return fin_pricemat(a[0], a[1], a[2], a[3], a[4], fin_basis(a[5])); }},
      {"YIELDMAT", {s, m, i, 0.06, 99, 1},
       [](const Args& a) { return fin_yieldmat(a[0], a[1], a[2], a[3], a[4], fin_basis(a[5])); }},
      {"ACCRINT", {i, s, m, 0.1, 1000, 2, 0, 0},
       [](const Args& a) { return fin_accrint(a[0], a[1], a[2], a[3], a[4], freq(a[5]), fin_basis(a[6]), a[7]); }},
      {"ACCRINTM", {i, m, 0.1, 1000, 3},
       [](const Args& a) { return fin_accrintm(a[0], a[1], a[2], a[3], fin_basis(a[4])); }},
      {"ODDFPRICE", {39763, 44256, 39736, 39873, 0.0785, 0.0625, 100, 2, 1},
       [](const Args& a) {
         // The valid call needs issue, settlement, first coupon and maturity in rising order,
         // which here is a[2] < a[0] < a[3] < a[1]: 39736 < 39763 < 39873 < 44256. Changing one of
         // these dates can turn the base call into an error.
         return fin_oddfprice(a[0], a[1], a[2], a[3], a[4], a[5], a[6], freq(a[7]), fin_basis(a[8]));
       }},
      {"ODDFYIELD", {39763, 44256, 39736, 39873, 0.0575, 84.5, 100, 2, 0},
       [](const Args& a) {
         // The same four dates in the same order as ODDFPRICE, but position 5 holds a price (84.5)
         // where that row holds a yield (0.0625).
         return fin_oddfyield(a[0], a[1], a[2], a[3], a[4], a[5], a[6], freq(a[7]), fin_basis(a[8]));
       }},
      {"ODDLPRICE", {39485, 39614, 39370, 0.0375, 0.0405, 100, 2, 0},
       [](const Args& a) { return fin_oddlprice(a[0], a[1], a[2], a[3], a[4], a[5], freq(a[6]), fin_basis(a[7])); }},
      {"ODDLYIELD", {39485, 39614, 39370, 0.0375, 99.8, 100, 2, 0},
       [](const Args& a) { return fin_oddlyield(a[0], a[1], a[2], a[3], a[4], a[5], freq(a[6]), fin_basis(a[7])); }},
      {"DISC", {s, m, 97, 100, 1}, [](const Args& a) { return fin_disc(a[0], a[1], a[2], a[3], fin_basis(a[4])); }},
      {"RECEIVED", {s, m, 1000, 0.05, 2},
       [](const Args& a) { return fin_received(a[0], a[1], a[2], a[3], fin_basis(a[4])); }},
      {"TBILLEQ", {s, s + 250, 0.05}, [](const Args& a) { return fin_tbilleq(a[0], a[1], a[2]); }},
      {"DOLLARDE", {1.02, 16}, [](const Args& a) { return fin_dollarde(a[0], a[1]); }},
      {"DOLLARFR", {1.125, 16}, [](const Args& a) { return fin_dollarfr(a[0], a[1]); }},
      {"EUROCONVERT", {1, 3}, [](const Args& a) { return fin_euroconvert(a[0], "FRF", "DEM", false, a[1]); }},
  };
}

// Three sweeps run for each kernel: one hostile argument, two at once, and all alike. With n
// positions that is 14n + 42n(n-1)/2 + 14 calls, so 182 for DATE (n = 3) and 1652 for ODDFPRICE (n
// = 9). No time limit is asserted; a loop that follows a huge count shows up as a test that does
// not finish.
TEST(DateFinanceRobustness, HostileNumbersInEveryArgument) {
  // Several values sit just past a conversion limit: 9.3e18 exceeds 2^63 (about 9.22e18), so
  // casting it to a 64-bit integer is undefined, and 2147483648 is one more than the largest
  // 32-bit signed integer. Dividing by denorm_min, the smallest positive double, readily overflows
  // to infinity.
  const double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::denorm_min(),
                             9.3e18,
                             -9.3e18,
                             2147483648.0,
                             -1,
                             0,
                             60,
                             95051805,
                             -96439725};
  for (const Entry& e : entries()) {
    // The failure messages below give only positions and values; this trace adds the kernel's name
    // to them.
    SCOPED_TRACE(e.name);
    const auto base = e.call(e.base);
    // If the base call failed, the hostile calls could fail for the same reason before reaching
    // any arithmetic, and the sweeps would pass while testing little. EXPECT records this and lets
    // the remaining kernels run.
    EXPECT_TRUE(base) << "the base call must be valid";
    for (std::size_t pos = 0; pos < e.base.size(); ++pos) {
      for (double x : specials) {
        // A fresh copy for each value keeps the other positions valid, so a failure points to this
        // one argument.
        Args args = e.base;
        args[pos] = x;
        const auto r = e.call(args);
        // An error value is an accepted outcome and passes without a check; only a returned number
        // has to be finite.
        if (r) {
          EXPECT_TRUE(std::isfinite(*r)) << "argument " << pos << " = " << x;
        }
      }
    }
    // Two hostile arguments at once, every pair of positions.
    for (std::size_t p = 0; p < e.base.size(); ++p) {
      // Starting at p + 1 visits each pair of positions once. The earlier position takes all the
      // specials and the later one only the three values of y, so -1 followed by 2147483648 is
      // tried, but not the reverse.
      for (std::size_t q = p + 1; q < e.base.size(); ++q) {
        for (double x : specials) {
          // Three values rather than the full list keep this sweep to 42 calls per pair of
          // positions.
          for (double y : {2147483648.0, 9.3e18, std::numeric_limits<double>::quiet_NaN()}) {
            Args args = e.base;
            args[p] = x;
            args[q] = y;
            const auto r = e.call(args);
            if (r) {
              EXPECT_TRUE(std::isfinite(*r)) << "arguments " << p << ", " << q << " = " << x << ", " << y;
            }
          }
        }
      }
    }
    for (double x : specials) {
      // The parentheses matter: they build base.size() copies of x, where braces would mean a list
      // of two elements. Equal arguments also make the dates of a bond coincide and the flows of a
      // list identical.
      const auto r = e.call(Args(e.base.size(), x));
      if (r) {
        EXPECT_TRUE(std::isfinite(*r)) << "every argument = " << x;
      }
    }
  }
}

// In the loop any outcome will do, as long as both parsers return for each text; the results are
// discarded. Only the last line requires a successful parse.
TEST(DateFinanceRobustness, DateAndTimeTextOfAnyShape) {
  // The explicit length 9 keeps the zero byte after the eight characters of "1/1/2024"; without it
  // the string would end before that byte. The last literal is split because a hex escape takes in
  // every hex digit that follows, so \x80 would otherwise swallow 2024. The 10000 nines overflow
  // any built-in integer, and \xff\xfe is not valid UTF-8.
  const std::string texts[] = {"", " ", "1/1/1", "99/99/9999", "-1-1-1", "+000000000000000000002024-1-1",
                               std::string(10000, '9'), "12:", ":30", "1:2:3:4", "\xff\xfe", "14-\xc3\xa9t\xc3\xa9-24",
                               std::string("1/1/2024\0", 9), "2024-03-14\t", "\xe3\x80\x80" "2024-03-14"};
  for (const std::string& t : texts) {
    (void)date_value(t, false);
    (void)time_value(t);
  }
  // A full-width space is white space.
  EXPECT_TRUE(date_value("\xe3\x80\x80" "2024-03-14", false));
}

}  // namespace
}  // namespace tabvell::formula::functions
