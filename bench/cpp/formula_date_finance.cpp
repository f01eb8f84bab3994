// Times the date and financial kernels on their heaviest arguments:
// working days over a century (against walking the days one by one, the
// way a naive implementation counts them), month arithmetic, bond prices and
// yields, dated rates of return, and period numbers of 2^31 for the
// cumulative and declining-balance functions.
//
//   bench_formula_date_finance [repetitions]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "formula/kernels/calendar.h"
#include "formula/kernels/financial_annuity.h"
#include "formula/kernels/financial_bonds.h"
#include "formula/kernels/financial_cashflow.h"
#include "formula/kernels/financial_depreciation.h"
#include "core/cell_error_text.h"

using namespace tabvell::formula::functions;

namespace {

// Each timed result is added here. Because the variable is volatile, the compiler must perform
// those reads and writes and cannot drop the kernel calls as unused work.
volatile double g_sink = 0;

// Passes the iteration index to f so that callers can vary their arguments from call to call. The
// result is the mean over the whole loop, including the loop itself and the update of g_sink; reps
// is the divisor and must be at least 1.
template <class F>
double nanoseconds_per_call(int reps, F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < reps; ++i) g_sink = g_sink + f(i);
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / reps;
}

// An error counts as 0, so a kernel that refuses its arguments is still timed and adds nothing to
// the sum.
double value(const tabvell::Result<double, tabvell::core::CellError>& r) { return r ? *r : 0; }

// Counting working days by visiting every day, as the plain definition reads.
double walk_networkdays(double start, double end, const std::vector<double>& holidays) {
  long n = 0;
  // Both end dates are counted and the casts drop fractions of a day. A start after the end gives
  // 0.
  for (std::int64_t d = static_cast<std::int64_t>(start); d <= static_cast<std::int64_t>(end); ++d) {
    const int w = *weekday_of_serial(d, false);
    // Weekdays 0 and 6 are the weekend. Skipping them before the holiday test means a holiday on a
    // weekend changes nothing.
    if (w == 0 || w == 6) continue;
    bool holiday = false;
    // The list is scanned to its end for each weekday, and the flag makes a repeated holiday count
    // once. Fractions are dropped, so 37076.25 matches day 37076.
    for (double h : holidays) holiday = holiday || static_cast<std::int64_t>(h) == d;
    if (!holiday) ++n;
  }
  return static_cast<double>(n);
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::atoi(argv[1]) : 200000;
  // The span is 36,525 days with both ends counted, 25 of them leap days, which puts the end at
  // serial 73050.
  const double start = 36526, end = 36526 + 36524;  // 2000-01-01 .. 2099-12-31
  std::vector<double> holidays;
  // One holiday a year, 185 days after its start: 36711 for the first year, 37076.25 for the
  // second.
  for (int y = 0; y < 100; ++y) holidays.push_back(start + y * 365.25 + 185);

  // The remainder by 7 moves the start through every day of the week, so no single weekday
  // alignment decides the figure.
  const double ours = nanoseconds_per_call(reps, [&](int i) { return value(networkdays(start + i % 7, end, holidays, false)); });
  // Walking is far slower, so it gets one call for every 2,000, 100 by default, and at least one
  // to keep the divisor above zero.
  const double walk = nanoseconds_per_call(std::max(1, reps / 2000), [&](int i) { return walk_networkdays(start + i % 7, end, holidays); });
  std::printf("NETWORKDAYS over 100 years, 100 holidays: %.0f ns per call; walking the days %.0f ns (%.0fx)\n", ours,
              walk, walk / ours);
  std::printf("WORKDAY 25,000 working days on:        %.0f ns per call\n",
              nanoseconds_per_call(reps, [&](int i) { return value(workday(start + i % 7, 25000, holidays, false)); }));
  std::printf("EDATE:                                  %.0f ns per call\n",
              nanoseconds_per_call(reps, [&](int i) { return value(edate(start + i, 7, false)); }));
  // The start passes the end after 36,524 calls, so longer runs also time reversed dates.
  std::printf("YEARFRAC basis 1:                       %.0f ns per call\n",
              nanoseconds_per_call(reps, [&](int i) { return value(yearfrac(start + i, end, 1.0, false)); }));
  // These dates are 3,561 days apart, about 9.75 years, which takes 20 half-yearly coupons. Moving
  // settlement by at most 49 days does not reach the next coupon date.
  const double s = 39493, m = 43054;
  std::printf("PRICE, 20 coupons:                      %.0f ns per call\n",
              nanoseconds_per_call(reps, [&](int i) { return value(fin_price(s + i % 50, m, 0.0575, 0.065, 100, 2, 0)); }));
  std::printf("YIELD, 20 coupons:                      %.0f ns per call\n",
              nanoseconds_per_call(reps / 10, [&](int i) { return value(fin_yield(s + i % 50, m, 0.0575, 95.04, 100, 2, 0)); }));
  // 5,000 years at four coupons a year make the 20,000 coupons.
  const double far = 39493 + 5000.0 * 365.25;
  std::printf("YIELD, 20,000 coupons:                  %.0f ns per call\n",
              nanoseconds_per_call(reps / 100, [&](int i) { return value(fin_yield(s + i % 50, far, 0.03, 150, 100, 4, 0)); }));
  // Flows and dates pair up by position: 10,000 paid out first, then 13,000 received in four
  // parts.
  const std::vector<double> flows = {-10000, 2750, 4250, 3250, 2750}, dates = {39448, 39508, 39751, 39859, 39904};
  std::printf("XIRR, 5 flows:                          %.0f ns per call\n",
              nanoseconds_per_call(reps / 10, [&](int) { return value(fin_xirr(flows, dates)); }));
  // One more than the largest signed 32-bit integer, and exact as a double.
  const double big = 2147483648.0;
  std::printf("CUMIPMT over 2^31 periods:              %.0f ns per call\n",
              nanoseconds_per_call(reps, [&](int i) { return value(fin_cumipmt(1e-7, big, 1000, 1 + i, big, 0)); }));
  std::printf("VDB over 2^31 periods:                  %.0f ns per call\n",
              nanoseconds_per_call(reps, [&](int i) { return value(fin_vdb(1e9, 1e3, 1e9, i, big)); }));
  std::printf("DDB period 2^31:                        %.0f ns per call\n",
              nanoseconds_per_call(reps, [&](int i) { return value(fin_ddb(1e9, 1e3, 1e9 + i, big)); }));
  std::printf("AMORDEGRC period 2^31:                  %.0f ns per call\n",
              nanoseconds_per_call(reps / 100, [&](int i) { return value(fin_amordegrc(1e9, 39679, 39813, 0, big, 0.01 + i % 7 * 1e-4, 1)); }));
  return 0;
}
