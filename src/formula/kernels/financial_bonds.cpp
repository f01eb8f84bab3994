#include "formula/kernels/financial_bonds.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "formula/kernels/calendar.h"

namespace tabvell::formula::functions {
namespace {

Unexpected<CellError> num_error() { return Unexpected<CellError>(CellError::Num); }

bool valid_frequency(std::int64_t f) { return f == 1 || f == 2 || f == 4; }
bool valid_basis(std::int64_t b) { return b >= 0 && b <= 4; }

std::int64_t month_index(const CivilDate& d) { return d.year * 12 + (d.month - 1); }

// A month's length, found as the distance to the next month's first day, so
// the calendar's last month has none.
std::optional<int> month_length(std::int64_t month_idx) {
  const std::int64_t year = month_idx >= 0 ? month_idx / 12 : -((-month_idx + 11) / 12);
  const int month = static_cast<int>(month_idx - year * 12) + 1;
  if (year < kMinCalendarYear || year > kMaxCalendarYear) return std::nullopt;
  if (year == kMaxCalendarYear && month == 12) return std::nullopt;
  return gregorian_month_length(year, month);
}

CivilDate date_in_month(std::int64_t month_idx, int day) {
  const std::int64_t year = month_idx >= 0 ? month_idx / 12 : -((-month_idx + 11) / 12);
  return CivilDate{year, static_cast<int>(month_idx - year * 12) + 1, day};
}

// The dates reached from a start date by stepping `step` months again and
// again with add_months_end_of_month, each step taken from the date before.
// The day stays that of the start until a month is too short for it (or the
// start is a month's end); from then on every date is a month's end. So the
// k-th date is known without taking the k - 1 steps before it.
class MonthSteps {
 public:
  MonthSteps(const CivilDate& start, std::int64_t step) : start_(start), step_(step) {
    const std::int64_t m0 = month_index(start);
    const std::optional<int> own = month_length(m0);
    if (!own) {
      broken_ = true;
      return;
    }
    if (start.day >= *own) {
      month_end_from_ = 0;
      return;
    }
    // Month lengths repeat yearly along the steps except for February, and
    // two years in a row are never both leap years, so three years of steps
    // show whether any month is short enough.
    const std::int64_t horizon = 3 * 12 / std::abs(step) + 1;
    for (std::int64_t k = 1; k <= horizon; ++k) {
      const std::optional<int> len = month_length(m0 + k * step);
      if (!len) break;
      if (*len <= start.day) {
        month_end_from_ = k;
        return;
      }
    }
  }

  // The k-th date (k >= 0); none when a step leaves the calendar.
  std::optional<CivilDate> at(std::int64_t k) const {
    if (k == 0) return start_;
    if (broken_) return std::nullopt;
    const std::int64_t idx = month_index(start_) + k * step_;
    const std::optional<int> len = month_length(idx);
    if (!len) return std::nullopt;
    return date_in_month(idx, k >= month_end_from_ ? *len : start_.day);
  }

  // The first k in [lo, hi] where `test` of the k-th date holds (a date off
  // the calendar counts as `off_calendar`), given that it holds at hi and
  // never stops holding once it does.
  template <class Test>
  std::int64_t first(std::int64_t lo, std::int64_t hi, bool off_calendar, Test test) const {
    auto holds = [&](std::int64_t k) {
      const std::optional<CivilDate> d = at(k);
      return d ? test(*d) : off_calendar;
    };
    while (lo < hi) {
      const std::int64_t mid = lo + (hi - lo) / 2;
      if (holds(mid)) hi = mid; else lo = mid + 1;
    }
    return lo;
  }

 private:
  CivilDate start_;
  std::int64_t step_;
  bool broken_ = false;
  std::int64_t month_end_from_ = INT64_MAX;
};

// Steps of `months` months from `from` past `to` (months between, plus margin).
std::int64_t steps_across(const CivilDate& from, const CivilDate& to, std::int64_t months) {
  return std::abs(month_index(to) - month_index(from)) / months + 2;
}

// The k-th date, which must exist.
FinResult<CivilDate> step_date(const MonthSteps& steps, std::int64_t k) {
  const std::optional<CivilDate> d = steps.at(k);
  if (!d) return num_error();
  return *d;
}

// Sum over k = 1..n of b^-(k - 1 + f), with #NUM! when any of the powers
// b^(k - 1 + f) is not a positive finite number. Long schedules are summed as
// a geometric series rather than term by term, so that the yield solver's
// many prices stay cheap.
FinResult<double> discount_sum(double b, double f, std::int64_t n) {
  const double first = std::pow(b, f);
  const double last = std::pow(b, static_cast<double>(n - 1) + f);
  if (!(first > 0) || !std::isfinite(first) || !(last > 0) || !std::isfinite(last)) return num_error();
  constexpr std::int64_t kTermByTerm = 1000;
  if (n <= kTermByTerm) {
    double sum = 0;
    for (std::int64_t k = 1; k <= n; ++k) {
      const double v = std::pow(b, static_cast<double>(k - 1) + f);
      if (!(v > 0) || !std::isfinite(v)) return num_error();
      sum += 1 / v;
    }
    return sum;
  }
  const double log_x = -std::log(b);  // x = 1 / b
  const double series = log_x == 0 ? static_cast<double>(n) : std::expm1(static_cast<double>(n) * log_x) / std::expm1(log_x);
  return series / first;
}

// ---- Periodic coupons ---------------------------------------------------------------

struct BondTerms {
  CouponSchedule schedule;
  std::int64_t frequency;
};

FinResult<double> price_on_schedule(const BondTerms& t, double rate, double yld, double redemption) {
  if (rate < 0 || redemption <= 0 || yld <= -static_cast<double>(t.frequency)) return num_error();
  const double freq = static_cast<double>(t.frequency);
  const CouponSchedule& s = t.schedule;
  // The coupon is paid on the face value of 100; the redemption value per
  // 100 of face value may differ from it.
  const double c = 100 * rate / freq;
  const double b = 1 + yld / freq;
  const double f = s.days_to_next / s.period_days;
  const std::int64_t n = s.coupon_count;
  TABVELL_TRY(coupons, discount_sum(b, f, n));
  const double last = std::pow(b, static_cast<double>(n - 1) + f);
  const double price = c * coupons + redemption / last - c * s.accrued_days / s.period_days;
  return finite_or_num(price);
}

// Finds the yield at which `price_at` meets the target price: Newton steps
// on a numerical slope, from the coupon rate (at least 1%).
FinResult<double> solve_yield(const std::function<FinResult<double>(double)>& price_at, double target, double rate,
                              double frequency) {
  double y = rate > 0.01 ? rate : 0.01;
  for (int i = 0; i < 100; ++i) {
    TABVELL_TRY(p, price_at(y));
    if (std::fabs(p - target) < 1e-10) return y;
    const double lo = std::max(y - 1e-7, 1e-9 - frequency);
    const double hi = y + 1e-7;
    TABVELL_TRY(p_lo, price_at(lo));
    TABVELL_TRY(p_hi, price_at(hi));
    const double slope = (p_hi - p_lo) / (hi - lo);
    if (!std::isfinite(slope) || std::fabs(slope) < 1e-14) return num_error();
    const double next = y - (p - target) / slope;
    if (!(next > -frequency) || !std::isfinite(next)) return num_error();
    if (std::fabs(next - y) < 1e-10) return next;
    y = next;
  }
  return num_error();
}

FinResult<double> bond_duration(double settlement, double maturity, double coupon, double yld,
                                std::int64_t frequency, std::int64_t basis) {
  if (coupon < 0 || yld < 0) return num_error();
  TABVELL_TRY(s, coupon_schedule(fin_date(settlement), fin_date(maturity), frequency, basis));
  const double freq = static_cast<double>(frequency);
  const double c = coupon * 100 / freq;
  const double b = 1 + yld / freq;
  const double f = s.days_to_next / s.period_days;
  double total = 0;
  double weighted = 0;
  for (std::int64_t k = 1; k <= s.coupon_count; ++k) {
    const double t = static_cast<double>(k - 1) + f;
    const double v = std::pow(b, t);
    if (!(v > 0) || !std::isfinite(v)) return num_error();
    const double flow = (k == s.coupon_count ? 100 + c : c) / v;
    total += flow;
    weighted += t / freq * flow;
  }
  if (!(total > 0) || !std::isfinite(total)) return num_error();
  return weighted / total;
}

// ---- Odd first period ----------------------------------------------------------------

// What an odd-first-period price needs besides the yield: the coupon earned
// over the quasi-coupon periods up to the first coupon, the interest accrued
// by settlement, the fractional periods from settlement to the first coupon
// and the regular coupons after it.
struct OddFirstTerms {
  double coupon = 0;       // per regular period
  double first_coupon_sum = 0;
  double accrued = 0;
  double to_first = 0;     // E: quasi periods from settlement to the first coupon
  std::int64_t regular = 0;  // N: coupons after the first one
  double redemption = 0;
  std::int64_t frequency = 0;
};

double quasi_period_days(std::int64_t start, std::int64_t end, std::int64_t frequency, std::int64_t basis) {
  if (basis == 1) return static_cast<double>(end - start);
  if (basis == 3) return 365.0 / static_cast<double>(frequency);
  return 360.0 / static_cast<double>(frequency);
}

// Coupon periods from one date to a later one; #NUM! unless the steps land on it.
FinResult<std::int64_t> count_coupon_periods(const CivilDate& from, const CivilDate& to, std::int64_t frequency) {
  const std::int64_t months = 12 / frequency;
  const MonthSteps steps(from, months);
  const std::int64_t k = steps.first(0, steps_across(from, to, months), true, [&](const CivilDate& d) { return !(d < to); });
  TABVELL_TRY(d, step_date(steps, k));
  if (!(d == to)) return num_error();
  return k;
}

FinResult<OddFirstTerms> odd_first_terms(std::int64_t settlement, std::int64_t maturity, std::int64_t issue,
                                         std::int64_t first_coupon, std::int64_t frequency, double rate, double yld,
                                         double redemption, std::int64_t basis) {
  if (!valid_frequency(frequency) || !valid_basis(basis) || rate < 0 || redemption <= 0 ||
      yld <= -static_cast<double>(frequency) || !(settlement < first_coupon) || !(settlement < maturity) ||
      !(issue < settlement) || !(first_coupon < maturity)) {
    return num_error();
  }
  const std::optional<CivilDate> settle_date = fin_serial_to_date(settlement);
  const std::optional<CivilDate> maturity_date = fin_serial_to_date(maturity);
  const std::optional<CivilDate> issue_date = fin_serial_to_date(issue);
  const std::optional<CivilDate> first_date = fin_serial_to_date(first_coupon);
  if (!settle_date || !maturity_date || !issue_date || !first_date) return num_error();

  // Quasi-coupon dates step back from the first coupon until one falls on
  // or before issue: q0 <= issue < q1 < ... < qK = first coupon.
  const std::int64_t months = 12 / frequency;
  const MonthSteps back(*first_date, -months);
  const std::int64_t periods = back.first(1, steps_across(*first_date, *issue_date, months), true,
                                          [&](const CivilDate& d) { return !(*issue_date < d); });
  TABVELL_TRY(regular, count_coupon_periods(*first_date, *maturity_date, frequency));

  OddFirstTerms t;
  // The coupon is paid on the face value of 100, as PRICE's is; the
  // redemption value per 100 of face value may differ from it.
  t.coupon = 100 * rate / static_cast<double>(frequency);
  t.regular = regular;
  t.redemption = redemption;
  t.frequency = frequency;
  // Day counts straight from the dates (a first period may hold a great many
  // quasi periods): 30/360 from the calendar dates, actual days as serial
  // differences, as days_by_basis counts them.
  struct Day {
    CivilDate date;
    std::int64_t serial;
  };
  auto count = [basis](const Day& from, const Day& to) {
    if (basis == 0) return static_cast<double>(days360_us(from.date, to.date));
    if (basis == 4) return static_cast<double>(days360_european(from.date, to.date));
    return static_cast<double>(to.serial - from.serial);
  };
  const Day issued{*issue_date, issue};
  const Day settled{*settle_date, settlement};
  bool found = false;
  TABVELL_TRY(oldest_date, step_date(back, periods));
  Day from{oldest_date, fin_date_to_serial(oldest_date)};
  for (std::int64_t j = 1; j <= periods; ++j) {
    TABVELL_TRY(to_date, step_date(back, periods - j));
    const Day to{to_date, fin_date_to_serial(to_date)};
    const double nl = quasi_period_days(from.serial, to.serial, frequency, basis);
    const Day& start = from.serial < issue ? issued : from;
    t.first_coupon_sum += count(start, to) * t.coupon / nl;
    const Day& end = to.serial < settlement ? to : settled;
    if (end.serial > start.serial) t.accrued += count(start, end) * t.coupon / nl;
    if (!found && to.serial > settlement) {
      t.to_first = count(settled, to) / nl + static_cast<double>(periods - j);
      found = true;
    }
    from = to;
  }
  return t;
}

FinResult<double> odd_first_price(const OddFirstTerms& t, double yld) {
  if (yld <= -static_cast<double>(t.frequency)) return num_error();
  const double b = 1 + yld / static_cast<double>(t.frequency);
  if (!(b > 0) || !std::isfinite(b)) return num_error();
  const double v = std::pow(b, t.to_first);
  if (!(v > 0) || !std::isfinite(v)) return num_error();
  double price = t.first_coupon_sum / v;
  if (t.regular > 0) {
    // Coupon k of the regular ones is discounted by b^(k + E).
    TABVELL_TRY(coupons, discount_sum(b, t.to_first + 1, t.regular));
    const double last = std::pow(b, static_cast<double>(t.regular) + t.to_first);
    price += t.coupon * coupons + t.redemption / last;
  }
  return finite_or_num(price - t.accrued);
}

// ---- Odd last period ------------------------------------------------------------------

struct OddLastFractions {
  double a;  // last interest to settlement
  double b;  // last interest to maturity
  double c;  // settlement to maturity
};

FinResult<OddLastFractions> odd_last_fractions(std::int64_t settlement, std::int64_t maturity,
                                               std::int64_t last_interest, std::int64_t frequency,
                                               std::int64_t basis) {
  if (!valid_frequency(frequency) || !valid_basis(basis) || !(last_interest < settlement) ||
      !(settlement < maturity)) {
    return num_error();
  }
  TABVELL_TRY(a, year_fraction(last_interest, settlement, basis));
  TABVELL_TRY(b, year_fraction(last_interest, maturity, basis));
  TABVELL_TRY(c, year_fraction(settlement, maturity, basis));
  if (a < 0 || b <= 0 || c <= 0) return num_error();
  return OddLastFractions{a, b, c};
}

}  // namespace

std::optional<CivilDate> add_months_end_of_month(const CivilDate& date, std::int64_t months) {
  constexpr std::int64_t kSpanMonths = (kMaxCalendarYear - kMinCalendarYear + 1) * 12;
  if (months > kSpanMonths || months < -kSpanMonths) return std::nullopt;
  const std::optional<int> own = month_length(month_index(date));
  const std::int64_t target = month_index(date) + months;
  const std::optional<int> length = month_length(target);
  if (!own || !length) return std::nullopt;
  const int day = date.day == *own ? *length : std::min(date.day, *length);
  return date_in_month(target, day);
}

FinResult<CouponSchedule> coupon_schedule(std::int64_t settlement, std::int64_t maturity, std::int64_t frequency,
                                          std::int64_t basis) {
  if (!valid_frequency(frequency) || !valid_basis(basis) || settlement >= maturity) return num_error();
  const std::optional<CivilDate> settle_date = fin_serial_to_date(settlement);
  const std::optional<CivilDate> maturity_date = fin_serial_to_date(maturity);
  if (!settle_date || !maturity_date) return num_error();
  const std::int64_t months = 12 / frequency;

  // Step back from maturity to the first coupon date on or before settlement.
  const MonthSteps back(*maturity_date, -months);
  const std::int64_t k = back.first(1, steps_across(*maturity_date, *settle_date, months), true,
                                    [&](const CivilDate& d) { return !(*settle_date < d); });
  CouponSchedule s;
  TABVELL_TRY(previous, step_date(back, k));
  TABVELL_TRY(next, step_date(back, k - 1));
  s.previous_coupon = previous;
  s.next_coupon = next;

  // Count the coupons stepping forward again from the next one; the forward
  // steps need not retrace the backward ones (month ends stay month ends).
  const MonthSteps forward(next, months);
  const std::int64_t ahead = forward.first(0, steps_across(next, *maturity_date, months), true,
                                           [&](const CivilDate& d) { return !(d < *maturity_date); });
  TABVELL_TRY(reached, step_date(forward, ahead));
  (void)reached;
  s.coupon_count = ahead + 1;

  const std::int64_t prev_serial = fin_date_to_serial(previous);
  const std::int64_t next_serial = fin_date_to_serial(next);
  const double freq = static_cast<double>(frequency);
  switch (basis) {
    case 1:
      s.period_days = static_cast<double>(next_serial - prev_serial);
      break;
    case 3:
      s.period_days = 365.0 / freq;
      break;
    default:
      s.period_days = 360.0 / freq;
      break;
  }
  TABVELL_TRY(accrued, days_by_basis(prev_serial, settlement, basis));
  TABVELL_TRY(to_next, days_by_basis(settlement, next_serial, basis));
  s.accrued_days = accrued;
  s.days_to_next = to_next;
  return s;
}

namespace {

FinResult<CouponSchedule> schedule_of(double settlement, double maturity, std::int64_t frequency,
                                      std::int64_t basis) {
  return coupon_schedule(fin_date(settlement), fin_date(maturity), frequency, basis);
}

}  // namespace

FinResult<double> fin_coupdaybs(double settlement, double maturity, std::int64_t frequency, std::int64_t basis) {
  TABVELL_TRY(s, schedule_of(settlement, maturity, frequency, basis));
  return s.accrued_days;
}
FinResult<double> fin_coupdays(double settlement, double maturity, std::int64_t frequency, std::int64_t basis) {
  TABVELL_TRY(s, schedule_of(settlement, maturity, frequency, basis));
  return s.period_days;
}
FinResult<double> fin_coupdaysnc(double settlement, double maturity, std::int64_t frequency, std::int64_t basis) {
  TABVELL_TRY(s, schedule_of(settlement, maturity, frequency, basis));
  return s.days_to_next;
}
FinResult<double> fin_coupncd(double settlement, double maturity, std::int64_t frequency, std::int64_t basis) {
  TABVELL_TRY(s, schedule_of(settlement, maturity, frequency, basis));
  return static_cast<double>(fin_date_to_serial(s.next_coupon));
}
FinResult<double> fin_coupnum(double settlement, double maturity, std::int64_t frequency, std::int64_t basis) {
  TABVELL_TRY(s, schedule_of(settlement, maturity, frequency, basis));
  return static_cast<double>(s.coupon_count);
}
FinResult<double> fin_couppcd(double settlement, double maturity, std::int64_t frequency, std::int64_t basis) {
  TABVELL_TRY(s, schedule_of(settlement, maturity, frequency, basis));
  return static_cast<double>(fin_date_to_serial(s.previous_coupon));
}

FinResult<double> fin_price(double settlement, double maturity, double rate, double yld, double redemption,
                            std::int64_t frequency, std::int64_t basis) {
  // A negative yield is refused as a negative coupon rate is.
  if (rate < 0 || yld < 0 || redemption <= 0) return num_error();
  TABVELL_TRY(s, schedule_of(settlement, maturity, frequency, basis));
  return price_on_schedule(BondTerms{s, frequency}, rate, yld, redemption);
}

FinResult<double> fin_yield(double settlement, double maturity, double rate, double pr, double redemption,
                            std::int64_t frequency, std::int64_t basis) {
  if (pr <= 0) return num_error();
  if (rate < 0 || redemption <= 0) return num_error();
  // The schedule does not depend on the yield: lay it out once.
  TABVELL_TRY(s, schedule_of(settlement, maturity, frequency, basis));
  const BondTerms terms{s, frequency};
  return solve_yield([&](double y) { return price_on_schedule(terms, rate, y, redemption); }, pr, rate,
                     static_cast<double>(frequency));
}

FinResult<double> fin_duration(double settlement, double maturity, double coupon, double yld, std::int64_t frequency,
                               std::int64_t basis) {
  return bond_duration(settlement, maturity, coupon, yld, frequency, basis);
}

FinResult<double> fin_mduration(double settlement, double maturity, double coupon, double yld,
                                std::int64_t frequency, std::int64_t basis) {
  TABVELL_TRY(d, bond_duration(settlement, maturity, coupon, yld, frequency, basis));
  return finite_or_num(d / (1 + yld / static_cast<double>(frequency)));
}

FinResult<double> fin_pricemat(double settlement_arg, double maturity_arg, double issue_arg, double rate, double yld,
                               std::int64_t basis) {
  const std::int64_t settlement = fin_date(settlement_arg);
  const std::int64_t maturity = fin_date(maturity_arg);
  const std::int64_t issue = fin_date(issue_arg);
  if (settlement >= maturity || issue > settlement || rate < 0 || yld < 0) return num_error();
  TABVELL_TRY(dim, year_fraction(issue, maturity, basis));
  TABVELL_TRY(dsm, year_fraction(settlement, maturity, basis));
  TABVELL_TRY(a, year_fraction(issue, settlement, basis));
  return finite_or_num((100 + 100 * rate * dim) / (1 + yld * dsm) - 100 * rate * a);
}

FinResult<double> fin_yieldmat(double settlement_arg, double maturity_arg, double issue_arg, double rate, double pr,
                               std::int64_t basis) {
  const std::int64_t settlement = fin_date(settlement_arg);
  const std::int64_t maturity = fin_date(maturity_arg);
  const std::int64_t issue = fin_date(issue_arg);
  if (rate < 0 || settlement >= maturity || issue > settlement || pr <= 0) return num_error();
  TABVELL_TRY(dim, year_fraction(issue, maturity, basis));
  TABVELL_TRY(dsm, year_fraction(settlement, maturity, basis));
  TABVELL_TRY(a, year_fraction(issue, settlement, basis));
  if (dsm <= 0) return num_error();
  return finite_or_num(((1 + rate * dim) / (pr / 100 + rate * a) - 1) / dsm);
}

FinResult<double> fin_accrint(double issue_arg, double first_interest_arg, double settlement_arg, double rate,
                              double par, std::int64_t frequency, std::int64_t basis, double calc_method) {
  if (!valid_frequency(frequency)) return num_error();
  const std::int64_t issue = fin_date(issue_arg);
  const std::int64_t first_interest = fin_date(first_interest_arg);
  const std::int64_t settlement = fin_date(settlement_arg);
  // A rate of 0 accrues nothing and is refused, as documented (#NUM!).
  if (!(issue < first_interest) || !(issue < settlement) || !(rate > 0) || !(par > 0)) return num_error();
  std::int64_t start = issue;
  if (settlement > first_interest && calc_method == 0) {
    const std::optional<CivilDate> first_date = fin_serial_to_date(first_interest);
    const std::optional<CivilDate> settle_date = fin_serial_to_date(settlement);
    if (!first_date || !settle_date) return num_error();
    const std::int64_t months = 12 / frequency;
    // The first coupon date after settlement, then the one a period before.
    const MonthSteps forward(*first_date, months);
    const std::int64_t k = forward.first(0, steps_across(*first_date, *settle_date, months), true,
                                         [&](const CivilDate& d) { return *settle_date < d; });
    TABVELL_TRY(after, step_date(forward, k));
    const std::optional<CivilDate> before = add_months_end_of_month(after, -months);
    if (!before) return num_error();
    start = std::max(issue, fin_date_to_serial(*before));
  }
  TABVELL_TRY(fraction, year_fraction(start, settlement, basis));
  return finite_or_num(rate * par * fraction);
}

FinResult<double> fin_accrintm(double issue_arg, double settlement_arg, double rate, double par, std::int64_t basis) {
  const std::int64_t issue = fin_date(issue_arg);
  const std::int64_t settlement = fin_date(settlement_arg);
  if (!(issue < settlement) || !(rate > 0) || !(par > 0)) return num_error();
  TABVELL_TRY(fraction, year_fraction(issue, settlement, basis));
  return finite_or_num(rate * par * fraction);
}

FinResult<double> fin_oddfprice(double settlement, double maturity, double issue, double first_coupon, double rate,
                                double yld, double redemption, std::int64_t frequency, std::int64_t basis) {
  if (rate < 0 || yld < 0 || redemption <= 0) return num_error();
  TABVELL_TRY(terms, odd_first_terms(fin_date(settlement), fin_date(maturity), fin_date(issue), fin_date(first_coupon),
                                     frequency, rate, yld, redemption, basis));
  return odd_first_price(terms, yld);
}

FinResult<double> fin_oddfyield(double settlement, double maturity, double issue, double first_coupon, double rate,
                                double pr, double redemption, std::int64_t frequency, std::int64_t basis) {
  if (rate < 0 || pr <= 0 || redemption <= 0) return num_error();
  // The quasi-coupon layout does not depend on the yield: build it once
  // (any trial yield above -frequency checks the same arguments).
  TABVELL_TRY(terms, odd_first_terms(fin_date(settlement), fin_date(maturity), fin_date(issue), fin_date(first_coupon),
                                     frequency, rate, 0, redemption, basis));
  return solve_yield([&](double y) { return odd_first_price(terms, y); }, pr, rate, static_cast<double>(frequency));
}

FinResult<double> fin_oddlprice(double settlement, double maturity, double last_interest, double rate, double yld,
                                double redemption, std::int64_t frequency, std::int64_t basis) {
  if (rate < 0 || yld < 0 || redemption <= 0) return num_error();
  TABVELL_TRY(x, odd_last_fractions(fin_date(settlement), fin_date(maturity), fin_date(last_interest), frequency,
                                    basis));
  const double d = 1 + yld * x.c;
  if (!(d > 0) || !std::isfinite(d)) return num_error();
  return finite_or_num((redemption + 100 * rate * x.b) / d - 100 * rate * x.a);
}

FinResult<double> fin_oddlyield(double settlement, double maturity, double last_interest, double rate, double pr,
                                double redemption, std::int64_t frequency, std::int64_t basis) {
  if (rate < 0 || pr <= 0 || redemption <= 0) return num_error();
  TABVELL_TRY(x, odd_last_fractions(fin_date(settlement), fin_date(maturity), fin_date(last_interest), frequency,
                                    basis));
  const double d = pr + 100 * rate * x.a;
  if (!(d > 0) || !std::isfinite(d)) return num_error();
  return finite_or_num(((redemption + 100 * rate * x.b) / d - 1) / x.c);
}

}  // namespace tabvell::formula::functions
