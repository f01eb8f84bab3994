// Depreciation and cumulative annuity sums: the closed forms that keep the
// work bounded agree with walking the periods one by one (the plain
// definitions, written out below), and period counts of 2^31 and more
// answer at once.
#include "formula/kernels/financial_depreciation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "formula/kernels/financial_annuity.h"
#include "numora/text_util.h"
#include "core/cell_error_text.h"

namespace tabvell::formula::functions {
namespace {

using core::CellError;

double num(const FinResult<double>& r) { return r ? *r : std::nan(""); }
bool is_num_error(const FinResult<double>& r) { return !r && r.error() == CellError::Num; }

::testing::AssertionResult close(double want, double got, double rel = 1e-9) {
  if (std::fabs(want - got) <= rel * std::fmax(std::fabs(want), 1.0)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "want " << want << " got " << got;
}

// ---- The period-by-period definitions --------------------------------------------------

double walk_db(double cost, double salvage, double life, int period, int month) {
  const double rate = numora::round_half_away((1 - std::pow(salvage / cost, 1 / life)) * 1000) / 1000;
  const double first = std::min(month * (cost * rate) / 12, cost - salvage);
  if (period == 1) return std::max(first, 0.0);
  double total = first;
  for (int k = 2; k <= period; ++k) {
    const double book = std::max(cost - total, salvage);
    double d = rate * book;
    if (k == static_cast<int>(life) + 1) d = d * (12 - month) / 12;
    if (book - salvage < d) d = std::max(book - salvage, 0.0);
    if (k == period) return std::max(d, 0.0);
    total += d;
  }
  return 0;
}

double walk_ddb(double cost, double salvage, double life, int period, double factor) {
  double book = cost;
  for (int k = 1; k <= period; ++k) {
    double d = factor * book / life;
    if (book - d < salvage) d = book - salvage;
    d = std::max(d, 0.0);
    book -= d;
    if (k == period) return d;
    if (book <= salvage) return 0;
  }
  return 0;
}

double walk_vdb(double cost, double salvage, double life, double start, double end, double factor, bool no_switch) {
  const double n = std::ceil(end);
  double book = cost, total = 0;
  for (double i = 0; i < n; ++i) {
    if (book <= salvage) break;
    const double w = std::max(std::min(end, i + 1) - std::max(start, i), 0.0);
    double d;
    if (no_switch) {
      d = std::min(factor * book / life, std::max(book - salvage, 0.0));
    } else {
      const double remaining = std::max(book - salvage, 0.0);
      const double straight = remaining / std::max(life - i, 1.0);
      d = std::min(std::max(straight, factor * book / life), remaining);
    }
    if (w > 0) total += w * d;
    book -= d;
  }
  return total;
}

double walk_amor(double cost, double first_amount, double salvage, long period, double rate, double c,
                 bool degressive) {
  if (period == 0) return first_amount;
  double book = cost - first_amount;
  const double cr = cost * rate;
  if (degressive) {
    // The documented schedule: the degressive rate of the book value, until
    // what remains above salvage does not cover it; that period takes half
    // the book value, the later ones nothing.
    double rest = book - salvage;
    for (long k = 1; k <= period; ++k) {
      const double d = numora::round_half_away(c * rate * book);
      rest -= d;
      if (rest < 0) return k == period ? numora::round_half_away(book / 2) : 0;
      if (k == period) return d;
      book -= d;
    }
    return 0;
  }
  for (long k = 1; k <= period; ++k) {
    const double d = std::min(book - salvage, cr);
    if (k == period) return std::max(d, 0.0);
    book -= d;
    if (book <= salvage) return 0;
  }
  return 0;
}

// ---- Closed forms against the walks --------------------------------------------------------

TEST(Depreciation, ClosedFormsAgreeWithThePeriodWalk) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int i = 0; i < 3000; ++i) {
    const double cost = 100 + unit(rng) * 100000;
    const double salvage = (i % 5 == 0) ? 0 : cost * unit(rng) * 0.6;
    const double life = (i % 3 == 0) ? std::floor(1 + unit(rng) * 40) : 0.5 + unit(rng) * 40;
    const int month = 1 + static_cast<int>(unit(rng) * 12);
    const int period = 1 + static_cast<int>(unit(rng) * (life + 6));
    const double factor = 0.5 + unit(rng) * 3;
    SCOPED_TRACE(::testing::Message() << cost << " " << salvage << " " << life << " " << period << " " << month
                                      << " " << factor);
    EXPECT_TRUE(close(walk_db(cost, salvage, life, period, month), num(fin_db(cost, salvage, life, period, month))));
    if (period > life) {
      // A period past the life has no amount.
      EXPECT_TRUE(std::isnan(num(fin_ddb(cost, salvage, life, period, factor))));
    } else {
      EXPECT_TRUE(
          close(walk_ddb(cost, salvage, life, period, factor), num(fin_ddb(cost, salvage, life, period, factor))));
    }
    double start = unit(rng) * (life + 2);
    double end = start + unit(rng) * (life + 2);
    if (i % 4 == 0) {
      start = std::floor(start);
      end = std::ceil(end);
    }
    for (bool no_switch : {false, true}) {
      if (end > life) {
        EXPECT_TRUE(std::isnan(num(fin_vdb(cost, salvage, life, start, end, factor, no_switch ? 1 : 0))));
        continue;
      }
      EXPECT_TRUE(close(walk_vdb(cost, salvage, life, start, end, factor, no_switch),
                        num(fin_vdb(cost, salvage, life, start, end, factor, no_switch ? 1 : 0))))
          << start << " " << end << " " << no_switch;
    }
  }
}

TEST(Depreciation, FrenchSchedulesAgreeWithThePeriodWalk) {
  // 2008-08-19 to 2008-12-31, basis 1: 134 days of a 366-day year.
  const double bought = 39679, first = 39813;
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int i = 0; i < 2000; ++i) {
    const double cost = 500 + std::floor(unit(rng) * 50000);
    const double salvage = std::floor(cost * unit(rng) * 0.5);
    const double rate = 0.02 + unit(rng) * 0.6;
    const long period = static_cast<long>(unit(rng) * (1.5 / rate + 4));
    const double life = 1 / rate;
    const double c = life < 3 ? 1 : life <= 4 ? 1.5 : life <= 6 ? 2 : 2.5;
    const double linear_first = std::max(std::min(134.0 / 366 * (cost * rate), cost - salvage), 0.0);
    const double degressive_first =
        std::max(std::min(numora::round_half_away(134.0 / 366 * (c * (cost * rate))), cost - salvage), 0.0);
    SCOPED_TRACE(::testing::Message() << cost << " " << salvage << " " << rate << " " << period);
    EXPECT_TRUE(close(walk_amor(cost, linear_first, salvage, period, rate, 1, false),
                      num(fin_amorlinc(cost, bought, first, salvage, period, rate, 1))));
    EXPECT_EQ(walk_amor(cost, degressive_first, salvage, period, rate, c, true),
              num(fin_amordegrc(cost, bought, first, salvage, period, rate, 1)));
  }
  // AMORDEGRC pays whole amounts; its coefficient follows the life. The
  // schedule of the published example (life 6.67: coefficient 2.5) as
  // LibreOffice computes it: half the book value in the period the rest
  // runs out, nothing after.
  const double schedule[] = {330, 776, 485, 303, 190, 158, 0, 0};
  for (long period = 0; period < 8; ++period) {
    EXPECT_EQ(num(fin_amordegrc(2400, bought, first, 300, period, 0.15, 1)), schedule[period]) << period;
  }
  EXPECT_EQ(num(fin_amordegrc(2400, bought, first, 300, 0, 0.25, 1)), 330);  // life 4: 1.5, 329.5 rounded up
  EXPECT_EQ(num(fin_amordegrc(2400, 45306, 45671, 300, 1, 0.3, 2)), 587);
  // A schedule long enough to be walked geometrically stays near the exact walk.
  for (long period : {70000L, 150000L, 400000L}) {
    const double exact = walk_amor(1e9, numora::round_half_away(1e9 * 1e-5 * 2.5 / 365), 0, period, 1e-5, 2.5, true);
    EXPECT_NEAR(num(fin_amordegrc(1e9, bought, bought + 1, 0, period, 1e-5, 3)), exact, 1e-3 * exact + 1) << period;
  }
}

TEST(Depreciation, CumulativeSumsAgreeInClosedForm) {
  // Ranges longer than the period-by-period threshold take the closed form;
  // the sum of the single periods must agree.
  struct Case {
    double rate, nper, pv;
    int from, to, type;
  };
  const Case cases[] = {{0.004, 600, 200000, 1, 600, 0}, {0.004, 600, 200000, 1, 600, 1},
                        {0.01, 400, 1000, 2, 399, 1},     {0.0005, 1000, 5e6, 100, 900, 0},
                        {0.2, 300, 10, 1, 300, 0},        {1e-9, 500, 1000, 1, 500, 1}};
  for (const Case& c : cases) {
    double interest = 0, principal = 0;
    for (int per = c.from; per <= c.to; ++per) {
      interest += num(fin_ipmt(c.rate, per, c.nper, c.pv, 0, c.type));
      principal += num(fin_ppmt(c.rate, per, c.nper, c.pv, 0, c.type));
    }
    SCOPED_TRACE(::testing::Message() << c.rate << " " << c.from << ".." << c.to << " type " << c.type);
    EXPECT_TRUE(close(interest, num(fin_cumipmt(c.rate, c.nper, c.pv, c.from, c.to, c.type)), 1e-8));
    EXPECT_TRUE(close(principal, num(fin_cumprinc(c.rate, c.nper, c.pv, c.from, c.to, c.type)), 1e-8));
  }
}

TEST(Depreciation, HugePeriodCountsAnswerAtOnce) {
  const double big = 2147483648.0;  // 2^31
  // A 2^31-period loan: the interest of all periods is the payments less the principal.
  const double pmt = num(fin_pmt(0.001, big, 1000));
  EXPECT_TRUE(close(pmt * big + 1000, num(fin_cumipmt(0.001, big, 1000, 1, big, 0)), 1e-6));
  EXPECT_TRUE(close(-1000, num(fin_cumprinc(0.001, big, 1000, 1, big, 0)), 1e-6));
  // Over a practically endless term every payment is interest.
  EXPECT_TRUE(close(num(fin_cumipmt(0.001, 1e18, 1000, 1, 1e12, 0)), -1e12, 1e-6));
  // Depreciation deep into a long life.
  EXPECT_TRUE(std::isnan(num(fin_ddb(1e6, 1e3, 10, big, 2))));  // past the life
  EXPECT_GT(num(fin_ddb(1e9, 0, 1e12, big, 2)), 0);
  EXPECT_EQ(num(fin_db(1e6, 1e3, 10, big, 12)), 0);
  EXPECT_TRUE(close(num(fin_vdb(1e6, 1e3, 1e15, 0, 1e15)), 1e6 - 1e3, 1e-6));
  EXPECT_TRUE(close(1e6 * (1 - std::exp(-2.0)), num(fin_vdb(1e6, 1e3, 1e15, 0, 1e15, 2, 1)), 1e-6));
  EXPECT_TRUE(std::isnan(num(fin_vdb(1e6, 1e3, 10, 1e18, 1e18))));
  EXPECT_EQ(num(fin_amorlinc(1e6, 39679, 39813, 1e3, 9.2e18, 0.1, 1)), 0);
  EXPECT_EQ(num(fin_amordegrc(1e6, 39679, 39813, 1e3, 9.2e18, 0.1, 1)), 0);
  // A schedule that never stops declining (amounts round to nothing) is settled at once.
  EXPECT_EQ(num(fin_amordegrc(1e6, 39679, 39813, 0, 9.2e18, 1e-12, 1)), 0);
  // Not-a-number amounts never enter the walk.
  const double nan = std::nan("");
  EXPECT_TRUE(is_num_error(fin_amordegrc(nan, 39679, 39813, 0, big, 0.1, 1)));
  EXPECT_TRUE(is_num_error(fin_amordegrc(1e6, 39679, 39813, nan, big, 0.1, 1)));
  EXPECT_TRUE(is_num_error(fin_amordegrc(1e6, 39679, 39813, 0, big, nan, 1)));
  EXPECT_TRUE(is_num_error(fin_vdb(nan, 0, 10, 0, big)));
  // A very long degressive schedule still answers.
  EXPECT_GE(num(fin_amordegrc(1e12, 39679, 39813, 0, 5e8, 1e-9, 1)), 0);
}

TEST(Depreciation, RulesOfThePeriods) {
  // A life of 0 divides by zero; a negative one is outside the domain.
  EXPECT_EQ(fin_sln(1000, 100, 0).error(), CellError::Div0);
  EXPECT_TRUE(is_num_error(fin_sln(1000, 100, -1)));
  EXPECT_EQ(num(fin_syd(1000, 100, 5, 1.9)), 300);
  for (double per : {0.0, 6.0}) EXPECT_TRUE(is_num_error(fin_syd(1000, 100, 5, per)));
  EXPECT_NEAR(num(fin_db(1000000, 100000, 6, 1, 7)), 186083.33, 0.005);
  for (double month : {0.0, 13.0}) EXPECT_TRUE(is_num_error(fin_db(1000, 100, 5, 1, month)));
  EXPECT_TRUE(is_num_error(fin_db(1000, 1100, 5, 1)));
  EXPECT_TRUE(fin_db(1000000, 100000, 6, 9, 7));  // beyond the life still an amount
  EXPECT_EQ(num(fin_ddb(2400, 300, 10, 1)), 480);
  EXPECT_TRUE(is_num_error(fin_ddb(2400, 300, 10, 1, 0)));
  EXPECT_EQ(num(fin_vdb(2400, 300, 10, 2, 2)), 0);
  EXPECT_EQ(num(fin_vdb(2400, 300, 10, 0, 0.5)), 240);
  EXPECT_EQ(num(fin_vdb(300, 2400, 10, 0, 1)), 0);
  EXPECT_TRUE(is_num_error(fin_vdb(2400, 300, 10, 3, 2)));
  EXPECT_TRUE(is_num_error(fin_amorlinc(2400, 39679, 39679, 300, 1, 0.15, 1)));
  EXPECT_TRUE(is_num_error(fin_amorlinc(2400, 39679, 39813, 2400, 1, 0.15, 1)));
  EXPECT_TRUE(is_num_error(fin_amorlinc(2400, 39679, 39813, 300, 1, 0.15, 5)));
  EXPECT_TRUE(is_num_error(fin_amorlinc(2400, 60, 39813, 300, 1, 0.15, 1)));  // serial 60 has no date
  // Linear: the prorated first amount, then full amounts, the rest, and nothing.
  EXPECT_NEAR(num(fin_amorlinc(2400, 39679, 39813, 300, 0, 0.15, 1)), 134.0 / 366 * 360, 1e-9);
  EXPECT_EQ(num(fin_amorlinc(2400, 39679, 39813, 300, 5, 0.15, 1)), 360);
  EXPECT_NEAR(num(fin_amorlinc(2400, 39679, 39813, 300, 6, 0.15, 1)), 2100 - 134.0 / 366 * 360 - 5 * 360, 1e-9);
  EXPECT_EQ(num(fin_amorlinc(2400, 39679, 39813, 300, 7, 0.15, 1)), 0);
}

}  // namespace
}  // namespace tabvell::formula::functions
