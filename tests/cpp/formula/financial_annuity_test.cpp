// Annuities and cash flows: the rules the golden table cannot show (timing,
// truncation, the tolerance of rates, the solvers' starting points and
// retries), non-finite results as #NUM!, and long terms without overflow.
#include "formula/kernels/financial_annuity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "formula/kernels/financial_cashflow.h"
#include "core/cell_error_text.h"

namespace tabvell::formula::functions {
namespace {

using core::CellError;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double num(const FinResult<double>& r) { return r ? *r : kNaN; }
bool is_num_error(const FinResult<double>& r) { return !r && r.error() == CellError::Num; }

TEST(Annuity, ZeroRatesAndTiming) {
  EXPECT_EQ(num(fin_pv(0, 10, -100)), 1000);
  EXPECT_EQ(num(fin_fv(0, 10, -100)), 1000);
  EXPECT_EQ(num(fin_pmt(0, 10, 1000)), -100);
  EXPECT_EQ(num(fin_pmt(1e-17, 10, 1000)), -100);  // below the rate tolerance
  EXPECT_EQ(num(fin_pv(0.1, 0, -100)), 0);
  // The type is truncated, then must be 0 or 1.
  EXPECT_EQ(num(fin_pmt(0.1, 10, 1000, 0, 0.9)), num(fin_pmt(0.1, 10, 1000)));
  EXPECT_EQ(num(fin_pmt(0.1, 10, 1000, 0, 1.9)), num(fin_pmt(0.1, 10, 1000, 0, 1)));
  EXPECT_EQ(num(fin_pmt(0.1, 10, 1000, 0, -0.5)), num(fin_pmt(0.1, 10, 1000)));
  for (double type : {2.0, -1.0, kNaN}) EXPECT_TRUE(is_num_error(fin_pmt(0.1, 10, 1000, 0, type))) << type;
  EXPECT_TRUE(is_num_error(fin_pmt(0.1, 0, 1000)));
  // PMT keeps a fractional term; PPMT and IPMT cut it to whole periods.
  EXPECT_NE(num(fin_pmt(0.1, 2.5, 1000)), num(fin_pmt(0.1, 2, 1000)));
  EXPECT_NEAR(num(fin_ppmt(0.1, 1, 2.5, 1000)) + num(fin_ipmt(0.1, 1, 2.5, 1000)), num(fin_pmt(0.1, 2, 1000)), 1e-9);
}

TEST(Annuity, InterestAndPrincipalParts) {
  EXPECT_EQ(num(fin_ipmt(0.1, 1, 10, 1000, 0, 1)), 0);  // paid at the start, nothing accrued
  EXPECT_EQ(num(fin_ipmt(0, 2, 10, 1000)), 0);
  for (double per : {0.0, 11.0}) EXPECT_TRUE(is_num_error(fin_ipmt(0.1, per, 10, 1000))) << per;
  // Interest and principal of each period make up the payment, and the
  // principal parts repay the loan.
  for (int type : {0, 1}) {
    double principal = 0;
    for (int per = 1; per <= 24; ++per) {
      const double i = num(fin_ipmt(0.01, per, 24, 5000, 100, type));
      const double p = num(fin_ppmt(0.01, per, 24, 5000, 100, type));
      EXPECT_NEAR(i + p, num(fin_pmt(0.01, 24, 5000, 100, type)), 1e-9);
      principal += p;
    }
    // From pv to the final value (discounted a period when paid in advance).
    EXPECT_NEAR(principal, -(5000 + 100 / std::pow(1.01, type)), 1e-7) << type;
  }
}

TEST(Annuity, PeriodsRateAndConversions) {
  EXPECT_TRUE(is_num_error(fin_nper(0, 0, 1000)));
  EXPECT_TRUE(is_num_error(fin_nper(0.1, -100, 2000)));  // the payment does not cover the interest
  EXPECT_EQ(num(fin_nper(0, -100, 1000)), 10);
  // RATE: a guess of -1 or below starts from 0.1; a hopeless flow gives up.
  EXPECT_NEAR(num(fin_rate(10, -100, 1000, 0, 0, -5)), 0, 1e-9);
  EXPECT_TRUE(is_num_error(fin_rate(0, -100, 1000)));
  EXPECT_TRUE(is_num_error(fin_rate(5, 100, 1000)));
  EXPECT_NEAR(num(fin_rate(360, num(fin_pmt(0.005, 360, 150000)), 150000)), 0.005, 1e-9);
  EXPECT_TRUE(is_num_error(fin_pduration(0, 1, 2)));
  EXPECT_NEAR(num(fin_pduration(0.1, 1, 1.21)), 2, 1e-12);
  EXPECT_TRUE(is_num_error(fin_effect(0.1, 0.5)));
  EXPECT_EQ(num(fin_effect(0.1, 4.9)), num(fin_effect(0.1, 4)));
  EXPECT_NEAR(num(fin_nominal(num(fin_effect(0.07, 12)), 12)), 0.07, 1e-12);
  EXPECT_NEAR(num(fin_rri(2, 100, 121)), 0.1, 1e-12);
  EXPECT_EQ(num(fin_ispmt(0.1, 1, 3, 1000)), (1.0 / 3 - 1) * 100);
  EXPECT_TRUE(is_num_error(fin_ispmt(0.1, 1, 0, 1000)));
}

TEST(Annuity, NonFiniteResultsAreNumErrors) {
  EXPECT_TRUE(is_num_error(fin_fv(1, 2000, -1)));
  EXPECT_TRUE(is_num_error(fin_fv(0, 10, kInf)));
  EXPECT_TRUE(is_num_error(fin_pv(kNaN, 10, -100)));
  EXPECT_TRUE(is_num_error(fin_nper(0.1, -100, kInf)));
  EXPECT_TRUE(is_num_error(fin_ispmt(kInf, 1, 3, 1000)));
  EXPECT_TRUE(is_num_error(fin_effect(1e300, 2)));
  EXPECT_TRUE(is_num_error(fin_npv(0.1, std::vector<double>{1e308, 1e308, 1e308})));
  EXPECT_TRUE(is_num_error(fin_fvschedule(1e300, std::vector<double>{1e10})));
}

TEST(Annuity, LongTermsDoNotOverflow) {
  // (1.001)^(2^31) overflows a double; the payment of such a loan is its interest.
  EXPECT_NEAR(num(fin_pmt(0.001, 2147483648.0, 1000)), -1, 1e-12);
  EXPECT_NEAR(num(fin_pv(0.001, 2147483648.0, -1)), 1000, 1e-9);
  EXPECT_NEAR(num(fin_ipmt(0.001, 5, 2147483648.0, 1000)), -1, 1e-12);
  EXPECT_NEAR(num(fin_ppmt(0.001, 2147483648.0, 2147483648.0, 1000)), -1 / 1.001, 1e-9);
}

TEST(CashFlows, NetPresentValueAndRates) {
  EXPECT_NEAR(num(fin_npv(0.1, std::vector<double>{-100, 50, 60})), -100 / 1.1 + 50 / 1.21 + 60 / 1.331, 1e-12);
  EXPECT_EQ(num(fin_npv(-0.5, std::vector<double>{100})), 200);
  EXPECT_FALSE(discount_rate_valid(-1));
  // NPV discounts whole periods at any rate but -1.
  EXPECT_NEAR(num(fin_npv(-2.5, std::vector<double>{1, 2})), 2.0 / 9, 1e-15);
  EXPECT_EQ(fin_npv(-1, std::vector<double>{1}).error(), CellError::Div0);
  EXPECT_TRUE(is_num_error(fin_npv(0.1, {})));
  EXPECT_NEAR(num(fin_irr(std::vector<double>{-100, 110})), 0.1, 1e-12);
  EXPECT_TRUE(is_num_error(fin_irr(std::vector<double>{100, 110})));
  EXPECT_TRUE(is_num_error(fin_irr(std::vector<double>{-100})));
  EXPECT_NEAR(num(fin_irr(std::vector<double>{-100, 110}, -3)), 0.1, 1e-12);  // starts from 0.1
  // Flows without a payment leave nothing to discount: #DIV/0!.
  const auto receipts_only = fin_mirr(std::vector<double>{100, 200, 300}, 0.1, 0.1);
  EXPECT_TRUE(!receipts_only && receipts_only.error() == CellError::Div0);
  EXPECT_TRUE(is_num_error(fin_mirr(std::vector<double>{-100, 50, 60}, -1, 0.1)));
  EXPECT_EQ(num(fin_fvschedule(1000, std::vector<double>{0.5, 0.25})), 1875);
  EXPECT_EQ(num(fin_fvschedule(1000, {})), 1000);
}

TEST(CashFlows, DatedFlows) {
  const std::vector<double> values = {-10000, 2750, 4250, 3250, 2750};
  const std::vector<double> dates = {39448, 39508, 39751, 39859, 39904};
  const double rate = num(fin_xirr(values, dates));
  EXPECT_NEAR(rate, 0.37336253, 1e-8);  // the published example
  EXPECT_NEAR(num(fin_xnpv(rate, values, dates)), 0, 1e-6);
  // Times of day are dropped from the dates.
  std::vector<double> timed = dates;
  for (double& d : timed) d += 0.75;
  EXPECT_EQ(num(fin_xnpv(0.09, values, timed)), num(fin_xnpv(0.09, values, dates)));
  EXPECT_TRUE(is_num_error(fin_xnpv(0.09, values, std::vector<double>{39448, 39508})));
  // A first attempt that runs below -1 is retried from the ladder of rates.
  const std::vector<double> steep = {-1, 1000};
  const std::vector<double> steep_dates = {40000, 40365};
  EXPECT_NEAR(num(fin_xirr(steep, steep_dates, -0.999)), 999, 1e-6);
  EXPECT_TRUE(is_num_error(fin_xirr(std::vector<double>{100, 110}, steep_dates)));
}

}  // namespace
}  // namespace tabvell::formula::functions
