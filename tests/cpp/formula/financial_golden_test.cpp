// The financial functions against LibreOffice's results
// (financial_golden.tsv, written by gen_date_finance_golden.py). Each row's
// arguments are converted as the function reads them and the kernel is
// called directly.
#include <gtest/gtest.h>

#include "formula/kernels/financial_annuity.h"
#include "formula/kernels/financial_bonds.h"
#include "formula/kernels/financial_cashflow.h"
#include "formula/kernels/financial_depreciation.h"
#include "formula/kernels/financial_securities.h"
#include "kernel_golden.h"

namespace tabvell::formula::functions {
namespace {

using golden::Adapter;
using golden::Call;

// An omitted basis counts as 0. The result of fin_basis is used as it comes, with no check step as
// for the frequency below, and goes to the kernels as an integer.
std::int64_t basis(Call& c, std::size_t i) { return fin_basis(c.num(i, 0)); }
// fin_frequency returns a result that has to be unwrapped, so it goes through Call::check with the
// argument's index and 2. The kernels then receive a plain integer and never the wrapped result.
std::int64_t frequency(Call& c, std::size_t i) { return c.check<std::int64_t>(i, fin_frequency(c.num(i)), 2); }

// Maps each function name of the golden table to a lambda that reads the arguments by position and
// calls the kernel. A second value passed to num stands in for an omitted argument, so it must
// equal the function's own default; an argument without one is required. Positions are written out
// in every call because C++ leaves the evaluation order of call arguments open, and a reader that
// simply took the next argument could mix them up.
std::map<std::string, Adapter> adapters() {
  std::map<std::string, Adapter> m;
  // Annuities.
  m["PV"] = [](Call& c) { return fin_pv(c.num(0), c.num(1), c.num(2), c.num(3, 0), c.num(4, 0)); };
  m["FV"] = [](Call& c) { return fin_fv(c.num(0), c.num(1), c.num(2), c.num(3, 0), c.num(4, 0)); };
  m["PMT"] = [](Call& c) { return fin_pmt(c.num(0), c.num(1), c.num(2), c.num(3, 0), c.num(4, 0)); };
  m["NPER"] = [](Call& c) { return fin_nper(c.num(0), c.num(1), c.num(2), c.num(3, 0), c.num(4, 0)); };
  // The sixth argument is the starting guess of the iteration, 10 percent when omitted. IRR and
  // XIRR below start from the same value.
  m["RATE"] = [](Call& c) {
    return fin_rate(c.num(0), c.num(1), c.num(2), c.num(3, 0), c.num(4, 0), c.num(5, 0.1));
  };
  m["IPMT"] = [](Call& c) {
    return fin_ipmt(c.num(0), c.num(1), c.num(2), c.num(3), c.num(4, 0), c.num(5, 0));
  };
  m["PPMT"] = [](Call& c) {
    return fin_ppmt(c.num(0), c.num(1), c.num(2), c.num(3), c.num(4, 0), c.num(5, 0));
  };
  // Unlike IPMT and PPMT, the cumulative sums have no optional arguments: the payment type in
  // position 5 must be given too.
  m["CUMIPMT"] = [](Call& c) {
    return fin_cumipmt(c.num(0), c.num(1), c.num(2), c.num(3), c.num(4), c.num(5));
  };
  m["CUMPRINC"] = [](Call& c) {
    return fin_cumprinc(c.num(0), c.num(1), c.num(2), c.num(3), c.num(4), c.num(5));
  };
  m["ISPMT"] = [](Call& c) { return fin_ispmt(c.num(0), c.num(1), c.num(2), c.num(3)); };
  m["PDURATION"] = [](Call& c) { return fin_pduration(c.num(0), c.num(1), c.num(2)); };
  m["RRI"] = [](Call& c) { return fin_rri(c.num(0), c.num(1), c.num(2)); };
  m["EFFECT"] = [](Call& c) { return fin_effect(c.num(0), c.num(1)); };
  m["NOMINAL"] = [](Call& c) { return fin_nominal(c.num(0), c.num(1)); };
  // Cash flows: NPV collects every argument after the rate.
  m["NPV"] = [](Call& c) -> FinResult<double> {
    const double rate = c.num(0);
    std::vector<double> values;
    // Starts at 1 because argument 0 is the rate. Arguments are appended in order, since a value's
    // position decides how many periods it is discounted: lists of 100 and then 200, 300 become
    // 100, 200, 300 for periods 1, 2 and 3.
    for (std::size_t i = 1; i < c.size(); ++i) {
      const std::vector<double> part = c.list(i);
      values.insert(values.end(), part.begin(), part.end());
    }
    return fin_npv(rate, values);
  };
  m["IRR"] = [](Call& c) { return fin_irr(c.list(0), c.num(1, 0.1)); };
  m["MIRR"] = [](Call& c) { return fin_mirr(c.list(0), c.num(1), c.num(2)); };
  m["XNPV"] = [](Call& c) -> FinResult<double> {
    const double rate = c.num(0);
    // The rate is tested before the two lists are read, so a rate outside the domain answers #NUM!
    // whatever the lists hold. The two returns have different types, which is why the lambda
    // spells out its result type.
    if (!discount_rate_valid(rate)) return Unexpected<core::CellError>(core::CellError::Num);
    return fin_xnpv(rate, c.list(1), c.list(2));
  };
  m["XIRR"] = [](Call& c) { return fin_xirr(c.list(0), c.list(1), c.num(2, 0.1)); };
  m["FVSCHEDULE"] = [](Call& c) { return fin_fvschedule(c.num(0), c.list(1)); };
  // Depreciation.
  m["SLN"] = [](Call& c) { return fin_sln(c.num(0), c.num(1), c.num(2)); };
  m["SYD"] = [](Call& c) { return fin_syd(c.num(0), c.num(1), c.num(2), c.num(3)); };
  // Twelve months is a full first year: the first amount is then not prorated, and nothing is left
  // over for a year after the life.
  m["DB"] = [](Call& c) { return fin_db(c.num(0), c.num(1), c.num(2), c.num(3), c.num(4, 12)); };
  m["DDB"] = [](Call& c) { return fin_ddb(c.num(0), c.num(1), c.num(2), c.num(3), c.num(4, 2)); };
  // Factor 2 is double declining, and 0 in the last position allows the switch to straight line
  // once that gives more. For 2400 down to 300 over 10 years, the first year is 2 * 2400 / 10 =
  // 480 against 210 straight, so a range from 0 to 0.5 gives 240.
  m["VDB"] = [](Call& c) {
    return fin_vdb(c.num(0), c.num(1), c.num(2), c.num(3), c.num(4), c.num(5, 2), c.num(6, 0));
  };
  m["AMORLINC"] = [](Call& c) {
    return fin_amorlinc(c.num(0), c.num(1), c.num(2), c.num(3), c.num(4), c.num(5), basis(c, 6));
  };
  m["AMORDEGRC"] = [](Call& c) {
    return fin_amordegrc(c.num(0), c.num(1), c.num(2), c.num(3), c.num(4), c.num(5), basis(c, 6));
  };
  // Coupons and bonds.
  m["COUPDAYBS"] = [](Call& c) { return fin_coupdaybs(c.num(0), c.num(1), frequency(c, 2), basis(c, 3)); };
  m["COUPDAYS"] = [](Call& c) { return fin_coupdays(c.num(0), c.num(1), frequency(c, 2), basis(c, 3)); };
  m["COUPDAYSNC"] = [](Call& c) { return fin_coupdaysnc(c.num(0), c.num(1), frequency(c, 2), basis(c, 3)); };
  m["COUPNCD"] = [](Call& c) { return fin_coupncd(c.num(0), c.num(1), frequency(c, 2), basis(c, 3)); };
  m["COUPNUM"] = [](Call& c) { return fin_coupnum(c.num(0), c.num(1), frequency(c, 2), basis(c, 3)); };
  m["COUPPCD"] = [](Call& c) { return fin_couppcd(c.num(0), c.num(1), frequency(c, 2), basis(c, 3)); };
  m["PRICE"] = [](Call& c) {
    return fin_price(c.num(0), c.num(1), c.num(2), c.num(3), c.num(4), frequency(c, 5), basis(c, 6));
  };
  m["YIELD"] = [](Call& c) {
    return fin_yield(c.num(0), c.num(1), c.num(2), c.num(3), c.num(4), frequency(c, 5), basis(c, 6));
  };
  m["DURATION"] = [](Call& c) {
    return fin_duration(c.num(0), c.num(1), c.num(2), c.num(3), frequency(c, 4), basis(c, 5));
  };
  m["MDURATION"] = [](Call& c) {
    return fin_mduration(c.num(0), c.num(1), c.num(2), c.num(3), frequency(c, 4), basis(c, 5));
  };
  m["PRICEMAT"] = [](Call& c) {
    return fin_pricemat(c.num(0), c.num(1), c.num(2), c.num(3), c.num(4), basis(c, 5));
  };
  m["YIELDMAT"] = [](Call& c) {
    return fin_yieldmat(c.num(0), c.num(1), c.num(2), c.num(3), c.num(4), basis(c, 5));
  };
  // The par value falls back to 1000 and the last argument, the calculation method, to 1. Both
  // stand around the required frequency, so an omitted par still keeps its position.
  m["ACCRINT"] = [](Call& c) {
    return fin_accrint(c.num(0), c.num(1), c.num(2), c.num(3), c.num(4, 1000), frequency(c, 5), basis(c, 6),
                       c.num(7, 1));
  };
  m["ACCRINTM"] = [](Call& c) { return fin_accrintm(c.num(0), c.num(1), c.num(2), c.num(3), basis(c, 4)); };
  m["ODDFPRICE"] = [](Call& c) {
    return fin_oddfprice(c.num(0), c.num(1), c.num(2), c.num(3), c.num(4), c.num(5), c.num(6), frequency(c, 7),
                         basis(c, 8));
  };
  m["ODDFYIELD"] = [](Call& c) {
    return fin_oddfyield(c.num(0), c.num(1), c.num(2), c.num(3), c.num(4), c.num(5), c.num(6), frequency(c, 7),
                         basis(c, 8));
  };
  m["ODDLPRICE"] = [](Call& c) {
    return fin_oddlprice(c.num(0), c.num(1), c.num(2), c.num(3), c.num(4), c.num(5), frequency(c, 6), basis(c, 7));
  };
  m["ODDLYIELD"] = [](Call& c) {
    return fin_oddlyield(c.num(0), c.num(1), c.num(2), c.num(3), c.num(4), c.num(5), frequency(c, 6), basis(c, 7));
  };
  // Discount securities and bills.
  m["DISC"] = [](Call& c) { return fin_disc(c.num(0), c.num(1), c.num(2), c.num(3), basis(c, 4)); };
  m["INTRATE"] = [](Call& c) { return fin_intrate(c.num(0), c.num(1), c.num(2), c.num(3), basis(c, 4)); };
  // Shares the adapter of INTRATE, as both relate the gain to the amount paid. This must stay
  // below the INTRATE entry: operator[] on a missing key would insert an empty adapter and copy
  // that.
  m["YIELDDISC"] = m["INTRATE"];
  m["PRICEDISC"] = [](Call& c) { return fin_pricedisc(c.num(0), c.num(1), c.num(2), c.num(3), basis(c, 4)); };
  m["RECEIVED"] = [](Call& c) { return fin_received(c.num(0), c.num(1), c.num(2), c.num(3), basis(c, 4)); };
  m["TBILLPRICE"] = [](Call& c) { return fin_tbillprice(c.num(0), c.num(1), c.num(2)); };
  m["TBILLYIELD"] = [](Call& c) { return fin_tbillyield(c.num(0), c.num(1), c.num(2)); };
  m["TBILLEQ"] = [](Call& c) { return fin_tbilleq(c.num(0), c.num(1), c.num(2)); };
  // Dollar fractions and the euro.
  m["DOLLARDE"] = [](Call& c) { return fin_dollarde(c.num(0), c.num(1)); };
  m["DOLLARFR"] = [](Call& c) { return fin_dollarfr(c.num(0), c.num(1)); };
  m["EUROCONVERT"] = [](Call& c) {
    // Full precision needs an argument that is present, of kind 'b' and nonzero; a nonzero number
    // of another kind leaves it off. Presence is tested first, so arg(3) is read only when it
    // exists.
    const bool full = c.given(3) && c.arg(3).kind == 'b' && c.arg(3).number != 0;
    // Stays empty when the argument is omitted, so the kernel can tell that from a given 0.
    std::optional<double> triangulation;
    if (c.given(4)) triangulation = c.num(4);
    return fin_euroconvert(c.num(0), c.text(1), c.text(2), full, triangulation);
  };
  return m;
}

TEST(FinancialGolden, MatchesLibreOffice) {
  golden::run_table("financial_golden.tsv", adapters(), [](const std::string& name) {
    // The iterative solvers stop within their own (absolute) tolerances.
    for (const char* solver : {"RATE", "IRR", "XIRR", "YIELD", "ODDFYIELD", "ODDLYIELD"}) {
      // Comparing a std::string with a C string compares the text, not the pointers. A new
      // iterative function has to be added to this list, or it is held to the tighter limits
      // below.
      if (name == solver) return golden::Tolerance{1e-7, 1};
    }
    return golden::Tolerance{1e-9, 1e-3};
  });
}

}  // namespace
}  // namespace tabvell::formula::functions
