// Day counts, coupon schedules, bonds, odd periods, discount securities and
// the quote conversions: the rules of the financial 1900 numbering, the
// month-end stepping of coupon dates (checked against a literal step-by-step
// walk), published examples where LibreOffice has no answer, and the
// solvers inverting their price functions.
#include "formula/kernels/financial_bonds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "formula/kernels/calendar.h"
#include "formula/kernels/financial_securities.h"
#include "core/cell_error_text.h"

namespace tabvell::formula::functions {
namespace {

using core::CellError;

double num(const FinResult<double>& r) { return r ? *r : std::nan(""); }
bool is_num_error(const FinResult<double>& r) { return !r && r.error() == CellError::Num; }
double serial(std::int64_t y, int m, int d) { return static_cast<double>(fin_date_to_serial(CivilDate{y, m, d})); }

TEST(DayCount, FinancialNumberingAndBases) {
  EXPECT_EQ(*fin_serial_to_date(59), (CivilDate{1900, 2, 28}));
  EXPECT_EQ(*fin_serial_to_date(61), (CivilDate{1900, 3, 1}));
  EXPECT_EQ(*fin_serial_to_date(0), (CivilDate{1899, 12, 31}));
  EXPECT_EQ(*fin_serial_to_date(-1), (CivilDate{1899, 12, 30}));
  EXPECT_FALSE(fin_serial_to_date(60));
  EXPECT_FALSE(fin_serial_to_date(95051806));
  EXPECT_FALSE(fin_serial_to_date(INT64_MIN));
  EXPECT_EQ(fin_date_to_serial(CivilDate{1900, 3, 1}), 61);
  EXPECT_EQ(num(days_by_basis(59, 61, 1)), 2);
  EXPECT_DOUBLE_EQ(num(year_fraction(59, 61, 1)), 2.0 / 365);
  EXPECT_TRUE(is_num_error(year_fraction(60, 100, 2)));
  struct Case {
    CivilDate a, b;
    std::int64_t basis;
    double days;
  };
  const Case cases[] = {{{2023, 1, 31}, {2023, 2, 28}, 0, 28},
                        {{2023, 1, 30}, {2023, 3, 31}, 0, 60},
                        {{2023, 1, 15}, {2023, 3, 31}, 0, 76},
                        {{2023, 1, 15}, {2023, 3, 31}, 4, 75},
                        {{2023, 1, 15}, {2023, 3, 31}, 3, 75}};
  for (const Case& c : cases) {
    const std::int64_t a = fin_date_to_serial(c.a), b = fin_date_to_serial(c.b);
    EXPECT_EQ(num(days_by_basis(a, b, c.basis)), c.days);
    EXPECT_EQ(num(days_by_basis(b, a, c.basis)), -c.days);
  }
  const std::int64_t from = fin_date_to_serial({2023, 7, 1}), to = fin_date_to_serial({2025, 7, 1});
  EXPECT_DOUBLE_EQ(num(year_fraction(from, to, 1)), 184.0 / 365 + 1 + 181.0 / 365);
  for (std::int64_t basis = 0; basis <= 4; ++basis) {
    EXPECT_EQ(num(year_fraction(to, from, basis)), -num(year_fraction(from, to, basis)));
  }
  for (std::int64_t basis : {-1, 5}) EXPECT_TRUE(is_num_error(year_fraction(from, to, basis)));
  EXPECT_EQ(fin_basis(4.9), 4);
  EXPECT_FALSE(fin_frequency(3));
  EXPECT_FALSE(fin_frequency(0.5));
  EXPECT_EQ(*fin_frequency(2.9), 2);
}

// Coupon dates by literally stepping back from maturity one period at a
// time, each step from the date before.
FinResult<CouponSchedule> walked_schedule(std::int64_t settlement, std::int64_t maturity, std::int64_t frequency) {
  const CivilDate s = *fin_serial_to_date(settlement);
  CivilDate next = *fin_serial_to_date(maturity);
  CivilDate prev = *add_months_end_of_month(next, -12 / frequency);
  while (s < prev) {
    next = prev;
    prev = *add_months_end_of_month(next, -12 / frequency);
  }
  CouponSchedule out;
  out.previous_coupon = prev;
  out.next_coupon = next;
  out.coupon_count = 1;
  for (CivilDate d = next; d < *fin_serial_to_date(maturity); d = *add_months_end_of_month(d, 12 / frequency)) {
    ++out.coupon_count;
  }
  return out;
}

TEST(CouponSchedule, StepsBackOnePeriodAtATime) {
  // Maturity on the 30th, quarterly: 30 May, then 29 February (a month end),
  // so every earlier coupon date is a month end.
  const double settle = serial(2023, 7, 1);
  EXPECT_EQ(num(fin_couppcd(settle, serial(2024, 8, 30), 4)), serial(2023, 5, 31));
  EXPECT_EQ(num(fin_coupncd(settle, serial(2024, 8, 30), 4)), serial(2023, 8, 31));
  EXPECT_EQ(num(fin_coupnum(settle, serial(2024, 8, 30), 4)), 5);
  EXPECT_EQ(num(fin_couppcd(serial(2024, 2, 29), serial(2024, 8, 31), 2)), serial(2024, 2, 29));
  EXPECT_EQ(num(fin_coupnum(serial(2024, 2, 29), serial(2024, 8, 31), 2)), 1);
  EXPECT_EQ(num(fin_coupdaybs(serial(2024, 2, 29), serial(2024, 8, 31), 2, 1)), 0);
  // The basis-dependent lengths need not add up.
  EXPECT_EQ(num(fin_coupdays(serial(2011, 1, 25), serial(2011, 11, 15), 2, 3)), 182.5);
  EXPECT_TRUE(is_num_error(fin_coupnum(60, serial(2030, 1, 1), 2)));
  EXPECT_TRUE(is_num_error(fin_coupnum(serial(2030, 1, 1), serial(2030, 1, 1), 2)));
  EXPECT_TRUE(is_num_error(fin_coupnum(serial(2020, 1, 1), serial(2030, 1, 1), 3)));
  EXPECT_EQ(*add_months_end_of_month({2024, 1, 31}, 1), (CivilDate{2024, 2, 29}));
  EXPECT_EQ(*add_months_end_of_month({2024, 2, 29}, 12), (CivilDate{2025, 2, 28}));
  EXPECT_EQ(*add_months_end_of_month({2023, 2, 28}, 12), (CivilDate{2024, 2, 29}));
  EXPECT_FALSE(add_months_end_of_month({262142, 11, 30}, 1));
  EXPECT_FALSE(add_months_end_of_month({2024, 1, 1}, INT64_MAX));

  // The closed-form schedule agrees with the walk.
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> day(0, 40000);
  for (int i = 0; i < 4000; ++i) {
    const std::int64_t frequency = (i % 3 == 0) ? 1 : (i % 3 == 1) ? 2 : 4;
    std::int64_t s = 20000 + day(rng);
    std::int64_t m = s + 1 + day(rng) / (1 + i % 7);
    if (i % 6 == 0) {
      // A maturity at a month's end.
      const CivilDate d = *fin_serial_to_date(m);
      m = fin_date_to_serial({d.year, d.month, gregorian_month_length(d.year, d.month)});
      if (m <= s) continue;
    }
    const auto got = coupon_schedule(s, m, frequency, 1);
    const auto want = walked_schedule(s, m, frequency);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->previous_coupon, want->previous_coupon) << s << " " << m << " " << frequency;
    EXPECT_EQ(got->next_coupon, want->next_coupon) << s << " " << m << " " << frequency;
    EXPECT_EQ(got->coupon_count, want->coupon_count) << s << " " << m << " " << frequency;
  }
}

TEST(Bonds, PriceYieldAndDuration) {
  const double s = serial(2008, 2, 15), m = serial(2017, 11, 15);
  for (std::int64_t basis = 0; basis <= 4; ++basis) {
    for (double y : {0.0, 0.065, 0.2}) {
      const double price = num(fin_price(s, m, 0.0575, y, 100, 2, basis));
      EXPECT_NEAR(num(fin_yield(s, m, 0.0575, price, 100, 2, basis)), y, 1e-9) << basis << " " << y;
    }
  }
  // The coupon is paid on 100 whatever the redemption value: a larger
  // redemption adds only its own discounted value.
  EXPECT_NEAR(num(fin_price(s, m, 0.05, 0.05, 105, 1, 0)) - num(fin_price(s, m, 0.05, 0.05, 100, 1, 0)),
              num(fin_price(s, m, 0, 0.05, 5, 1, 0)), 1e-12);
  EXPECT_NEAR(num(fin_price(45412, 46188, 0.03, 0.04, 105, 2, 0)), 102.575703286292, 1e-9);
  EXPECT_TRUE(std::isnan(num(fin_price(s, m, 0.05, -0.5, 100, 2))));  // a negative yield is refused
  EXPECT_TRUE(is_num_error(fin_price(s, m, 0.05, -2, 100, 2)));
  EXPECT_TRUE(is_num_error(fin_yield(s, m, 0.05, 0, 100, 2)));
  EXPECT_TRUE(is_num_error(fin_duration(s, m, 0.05, -0.01, 2)));
  // A zero-coupon bond's duration is its time to maturity in coupon periods.
  const double settle = serial(2018, 7, 1);
  EXPECT_NEAR(num(fin_duration(settle, serial(2048, 1, 1), 0, 0.09, 2, 1)), 29.5, 1e-12);
  EXPECT_NEAR(num(fin_mduration(settle, serial(2048, 1, 1), 0, 0.09, 2, 1)), 29.5 / 1.045, 1e-12);
  EXPECT_TRUE(fin_pricemat(s, m, s, 0.05, 0.05));  // issue on settlement is allowed
  EXPECT_TRUE(is_num_error(fin_accrintm(s, s, 0.1, 1000)));
  EXPECT_TRUE(is_num_error(fin_accrintm(s, m, 0.1, 0)));
}

TEST(Bonds, AccruedInterestFromTheCouponBeforeSettlement) {
  const double issue = serial(2008, 3, 1), first = serial(2008, 8, 31);
  // calc_method 1 (the default) accrues from issue, 0 from the last coupon date.
  EXPECT_NEAR(num(fin_accrint(issue, first, serial(2009, 5, 1), 0.1, 1000, 2, 0, 1)), 1000 * 0.1 * 420 / 360,
              1e-9);
  // Coupon dates step on from 31 August 2008 to 28 February 2009 (a month end).
  EXPECT_NEAR(num(fin_accrint(issue, first, serial(2009, 5, 1), 0.1, 1000, 2, 0, 0)), 1000 * 0.1 * 63 / 360, 1e-9);
  // On a coupon date nothing has accrued.
  EXPECT_EQ(num(fin_accrint(issue, first, serial(2009, 2, 28), 0.1, 1000, 2, 0, 0)), 0);
  // Before the first interest date it accrues from issue.
  EXPECT_NEAR(num(fin_accrint(serial(2008, 3, 5), first, serial(2008, 5, 1), 0.1, 1000, 2, 0, 0)),
              1000 * 0.1 * 56 / 360, 1e-9);
  EXPECT_TRUE(is_num_error(fin_accrint(issue, first, serial(2009, 5, 1), 0.1, 1000, 3)));
}

TEST(OddPeriods, PublishedExamplesAndInverses) {
  const double s = serial(2008, 11, 11), m = serial(2021, 3, 1), issue = serial(2008, 10, 15),
               first = serial(2009, 3, 1);
  EXPECT_NEAR(num(fin_oddfprice(s, m, issue, first, 0.0785, 0.0625, 100, 2, 1)), 113.597717474079, 1e-9);
  EXPECT_NEAR(num(fin_oddfyield(s, m, issue, first, 0.0575, 84.5, 100, 2, 0)), 0.0772455, 1e-7);
  for (std::int64_t basis = 0; basis <= 4; ++basis) {
    for (std::int64_t frequency : {1, 2, 4}) {
      for (double issued : {issue, serial(2007, 10, 15), serial(2008, 9, 1)}) {  // a long first period too
        const double price = num(fin_oddfprice(s, m, issued, first, 0.0785, 0.0625, 100, frequency, basis));
        EXPECT_NEAR(num(fin_oddfyield(s, m, issued, first, 0.0785, price, 100, frequency, basis)), 0.0625, 1e-9)
            << basis << " " << frequency << " " << issued;
      }
    }
  }
  // Issue on a quasi-coupon date: the first quasi period starts there, and
  // the bond prices as PRICE prices it (LibreOffice's PRICE and YIELD),
  // coupons on 100 whatever the redemption value.
  EXPECT_NEAR(num(fin_oddfprice(s, m, serial(2008, 9, 1), first, 0.0785, 0.0625, 105, 2, 0)), 115.92592837787, 1e-9);
  EXPECT_NEAR(num(fin_oddfprice(s, m, serial(2008, 9, 1), first, 0.0785, 0.0625, 105, 2, 1)), 115.924879665187, 1e-9);
  EXPECT_NEAR(num(fin_oddfyield(s, m, serial(2008, 9, 1), first, 0.0575, 84.5, 105, 2, 0)), 0.0799693136352722, 1e-12);
  // With an odd first period a larger redemption adds only its own
  // discounted value.
  EXPECT_NEAR(num(fin_oddfprice(s, m, issue, first, 0.0785, 0.0625, 105, 2, 1)) -
                  num(fin_oddfprice(s, m, issue, first, 0.0785, 0.0625, 100, 2, 1)),
              num(fin_oddfprice(s, m, issue, first, 0, 0.0625, 5, 2, 1)), 1e-12);
  // Maturity not a whole number of periods after the first coupon.
  EXPECT_TRUE(is_num_error(fin_oddfprice(s, serial(2021, 3, 20), issue, first, 0.0785, 0.0625, 100, 2, 1)));
  EXPECT_TRUE(is_num_error(fin_oddfprice(first, m, issue, first, 0.0785, 0.0625, 100, 2, 1)));
  EXPECT_TRUE(is_num_error(fin_oddfprice(s, m, s, first, 0.0785, 0.0625, 100, 2, 1)));

  const double ls = serial(2008, 2, 7), lm = serial(2008, 6, 15), last = serial(2007, 10, 15);
  const double p1 = num(fin_oddlprice(ls, lm, last, 0.0375, 0.0405, 100, 1, 0));
  for (std::int64_t frequency : {2, 4}) EXPECT_EQ(num(fin_oddlprice(ls, lm, last, 0.0375, 0.0405, 100, frequency, 0)), p1);
  EXPECT_NEAR(num(fin_oddlyield(ls, lm, last, 0.0375, p1, 100, 2, 0)), 0.0405, 1e-12);
  EXPECT_TRUE(is_num_error(fin_oddlprice(ls, lm, last, 0.0375, 0.0405, 100, 3, 0)));
  EXPECT_TRUE(is_num_error(fin_oddlprice(ls, lm, ls, 0.0375, 0.0405, 100, 2, 0)));
}

TEST(Bonds, SchedulesAcrossTheWholeCalendarStayBounded) {
  // Two million quarterly coupons: the schedule is found without stepping
  // through them, and the yield solver prices it in closed form. (At yields
  // whose discount factors overflow over such a term the price is #NUM!.)
  const double s = -96439000, m = 95051000;
  EXPECT_GT(num(fin_coupnum(s, m, 4)), 2000000);
  EXPECT_TRUE(is_num_error(fin_price(s, m, 0.05, 0.06, 100, 4)));
  // Twenty thousand coupons (five thousand years) price and invert.
  const double from = serial(2000, 1, 10), to = serial(7000, 1, 10);
  const double price = num(fin_price(from, to, 0.03, 0.02, 100, 4));
  EXPECT_GT(price, 0);
  EXPECT_NEAR(num(fin_yield(from, to, 0.03, price, 100, 4)), 0.02, 1e-9);
  // An odd first period of a million quasi periods, from near the calendar's
  // start, before the same long run of coupons (so much accrued interest that
  // the price is negative).
  const CivilDate first = *fin_serial_to_date(serial(2000, 1, 10));
  const double maturity = static_cast<double>(fin_date_to_serial(*add_months_end_of_month(first, 3 * 20000)));
  const double odd = num(fin_oddfprice(serial(1999, 12, 1), maturity, s, serial(2000, 1, 10), 0.03, 0.02, 100, 4, 0));
  EXPECT_LT(odd, 0);
  EXPECT_TRUE(is_num_error(fin_oddfyield(serial(1999, 12, 1), maturity, s, serial(2000, 1, 10), 0.03, odd, 100, 4, 0)));
  const double near = num(fin_oddfprice(serial(1999, 12, 1), maturity, serial(1980, 1, 1), serial(2000, 1, 10), 0.03,
                                        0.02, 100, 4, 0));
  EXPECT_NEAR(num(fin_oddfyield(serial(1999, 12, 1), maturity, serial(1980, 1, 1), serial(2000, 1, 10), 0.03, near,
                                100, 4, 0)),
              0.02, 1e-9);
}

TEST(Securities, DiscountsBillsAndQuotes) {
  const double s = serial(2024, 1, 1);
  EXPECT_NEAR(num(fin_disc(s, s + 182, 97.975, 100, 2)), (100 - 97.975) / 100 / (182.0 / 360), 1e-15);
  EXPECT_EQ(num(fin_intrate(s, s + 182, 97.975, 100, 2)), num(fin_intrate(s, s + 182, 97.975, 100, 2)));
  EXPECT_TRUE(is_num_error(fin_disc(serial(2024, 1, 30), serial(2024, 1, 31), 97.975, 100, 0)));
  EXPECT_EQ(num(fin_pricedisc(s, s + 182, 0, 100, 2)), 100);
  EXPECT_TRUE(is_num_error(fin_pricedisc(s, s + 182, -0.01, 100, 2)));
  EXPECT_TRUE(is_num_error(fin_received(s, s + 36500, 1000, 0.05, 2)));
  EXPECT_TRUE(fin_tbillprice(s, s + 365, 0.09));
  EXPECT_TRUE(is_num_error(fin_tbillprice(s, s + 366, 0.09)));
  EXPECT_TRUE(fin_tbillprice(60, 100, 0.09));  // no calendar check for bills
  EXPECT_DOUBLE_EQ(num(fin_tbillyield(s, s + 90, 98.5)), 1.5 * 360 / (98.5 * 90));
  EXPECT_DOUBLE_EQ(num(fin_tbilleq(s, s + 182, 0.05)), 365 * 0.05 / (360 - 182 * 0.05));
  // Longer bills: the yield of a bond paying a coupon at the half year.
  for (double days : {183.0, 250.0, 365.0}) {
    const double y = num(fin_tbilleq(s, s + days, 0.05));
    const double price = 1 - 0.05 * days / 360, term = days / 365;
    EXPECT_NEAR(price * (1 + y / 2) * (1 + (term - 0.5) * y), 1, 1e-12) << days;
  }
  // Fractional dollars read as many digits as the denominator needs.
  EXPECT_EQ(num(fin_dollarde(1.02, 16)), 1.125);
  EXPECT_EQ(num(fin_dollarde(1.1, 8)), 1.125);
  EXPECT_EQ(num(fin_dollarfr(1.125, 8)), 1.1);
  EXPECT_NEAR(num(fin_dollarfr(1.125, 16)), 1.02, 1e-15);
  EXPECT_NEAR(num(fin_dollarde(-1.02, 16)), -1.125, 1e-15);
  EXPECT_TRUE(is_num_error(fin_dollarde(1.02, 0.9)));
  EXPECT_EQ(num(fin_dollarde(1.02, 16.9)), 1.125);
  EXPECT_TRUE(is_num_error(fin_dollarde(1.02, 1e308 * 10)));
  // The euro.
  EXPECT_EQ(num(fin_euroconvert(1, "DEM", "FRF", false, std::nullopt)), 3.35);
  EXPECT_NEAR(num(fin_euroconvert(1, "DEM", "FRF", true, std::nullopt)), 6.55957 / 1.95583, 1e-15);
  EXPECT_EQ(num(fin_euroconvert(1, "FRF", "DEM", false, 3)), 0.3);
  EXPECT_EQ(num(fin_euroconvert(-1, "EUR", "DEM", false, std::nullopt)), -1.96);
  EXPECT_EQ(num(fin_euroconvert(7, " usd ", "USD", false, std::nullopt)), 7);
  for (const char* code : {"USD", "EURO", "XXX"}) {
    const auto r = fin_euroconvert(1, code, "EUR", false, std::nullopt);
    EXPECT_TRUE(!r && r.error() == CellError::Value) << code;
  }
  EXPECT_EQ(num(fin_euroconvert(1, "eur", "DEM", false, std::nullopt)), 1.96);
  const auto low = fin_euroconvert(1, "FRF", "DEM", false, 2);
  EXPECT_TRUE(!low && low.error() == CellError::Value);
  // A triangulation precision beyond what a double holds keeps the amount, at once.
  EXPECT_EQ(num(fin_euroconvert(1, "FRF", "DEM", true, 2147483647.0)), num(fin_euroconvert(1, "FRF", "DEM", true, std::nullopt)));
}

}  // namespace
}  // namespace tabvell::formula::functions
