#include "formula/kernels/financial_depreciation.h"

#include <algorithm>
#include <cmath>

#include "base/number_text.h"

namespace tabvell::formula::functions {
namespace {

Unexpected<CellError> num_error() { return Unexpected<CellError>(CellError::Num); }

std::int64_t to_i32(double x) {
  const std::int64_t v = saturating_i64(x);
  return std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX);
}

double ceil_i64(double x) { return static_cast<double>(saturating_i64(std::ceil(x))); }

// (1 - q)^n for 0 <= q <= 1 and n >= 0, through log(1 - q).
double decline(double q, double n) { return n == 0 ? 1 : std::exp(n * std::log1p(-q)); }

// ---- Variable declining balance ---------------------------------------------------

// The book value before each period of the declining-balance walk, in closed
// form. The walk declines geometrically (factor / life of the book value per
// period) until it either reaches the salvage value or, unless switching is
// off, the straight-line amount over the remaining life overtakes the
// declining amount; from then on the straight-line amount is the same every
// period until the life runs out, when the rest goes at once.
class DecliningBalance {
 public:
  DecliningBalance(double cost, double salvage, double life, double factor, bool no_switch, double periods)
      : cost_(cost), salvage_(salvage), life_(life), q_(factor / life), log_r_(std::log1p(-factor / life)) {
    // From this period on the remaining life is at most one period.
    last_ = std::max(0.0, std::ceil(life - 1));
    const double limit = periods;
    double end = std::min(no_switch ? limit : last_, first_clamp(limit));
    if (!no_switch) end = std::min(end, first_switch(end));
    end_ = end;
    if (end_ < limit) {
      const double book = geometric(end_);
      const double remaining = book - salvage_;
      const double straight = remaining / std::max(life_ - end_, 1.0);
      switched_ = !no_switch && !(q_ * book >= remaining) && straight > q_ * book;
      step_ = switched_ ? straight : 0;
      end_book_ = book;
    }
  }

  // The book value before period i (0 <= i <= the walk's length).
  double book(double i) const {
    if (i <= end_) return geometric(i);
    if (!switched_) return salvage_;
    if (i > std::max(last_, end_)) return salvage_;
    return end_book_ - step_ * (i - end_);
  }

 private:
  // cost (1 - q)^i, with the logarithm of 1 - q taken directly so that a
  // tiny q over a very long life keeps its precision.
  double geometric(double i) const { return i == 0 ? cost_ : cost_ * std::exp(i * log_r_); }

  // Whether period i of the declining phase takes all that remains.
  bool clamps(double i) const {
    const double b = geometric(i);
    return q_ * b >= b - salvage_;
  }
  // Whether the straight-line amount beats the declining one at period i.
  bool switches(double i) const {
    const double b = geometric(i);
    return (b - salvage_) / std::max(life_ - i, 1.0) > q_ * b;
  }

  // The first period whose declining amount would take the book value to
  // the salvage value or below; `limit` when none comes before it. The book
  // value only falls, so the periods that do form a tail to bisect.
  double first_clamp(double limit) const {
    if (q_ >= 1 || clamps(0)) return 0;
    if (!(salvage_ > 0) || !clamps(limit)) return limit;
    return static_cast<double>(bisect(0, saturating_i64(limit), [&](double i) { return clamps(i); }));
  }

  // The first period before `limit` at which the straight line takes over;
  // `limit` when it does not. The advantage of the straight line,
  // r^i * (1 - q * (life - i)) against salvage / cost, rises and then falls,
  // so the first such period lies before its peak, where it can be bisected.
  double first_switch(double limit) const {
    if (limit <= 0) return limit;
    if (switches(0)) return 0;
    const double peak = life_ - 1 / q_ - 1 / log_r_;
    double hi = std::min(std::floor(peak), limit - 1);
    if (!(hi >= 0)) {
      return limit;
    }
    if (!switches(hi)) {
      if (hi + 1 < limit && switches(hi + 1)) return hi + 1;
      return limit;
    }
    return static_cast<double>(bisect(0, saturating_i64(hi), [&](double i) { return switches(i); }));
  }

  // The first whole i in (lo, hi] where `test` holds, given that it fails at
  // lo, holds at hi and changes only once in between.
  template <class Test>
  static std::int64_t bisect(std::int64_t lo, std::int64_t hi, Test test) {
    while (hi - lo > 1) {
      const std::int64_t mid = lo + (hi - lo) / 2;
      if (test(static_cast<double>(mid))) hi = mid; else lo = mid;
    }
    return hi;
  }

  double cost_, salvage_, life_, q_, log_r_;
  double last_ = 0;
  double end_ = 0;
  bool switched_ = false;
  double step_ = 0;
  double end_book_ = 0;
};

// Rounds half away from zero to a whole number, as the French schedules do.
double round_whole(double x) { return round_half_away(x); }

double amor_coefficient(double rate) {
  const double life = 1 / rate;
  if (life < 3) return 1;
  if (life <= 4) return 1.5;
  if (life <= 6) return 2;
  return 2.5;
}

FinResult<double> amor_depreciation(double cost, double purchase_arg, double first_arg, double salvage,
                                    double period_arg, double rate, std::int64_t basis, bool degressive) {
  const std::int64_t purchase = fin_date(purchase_arg);
  const std::int64_t first = fin_date(first_arg);
  const std::int64_t period = saturating_i64(period_arg);
  if (salvage >= cost || first <= purchase || period < 0 || cost <= 0 || salvage < 0 || rate <= 0 || basis < 0 ||
      basis > 4) {
    return num_error();
  }
  // NaN passes the comparisons above and an infinite cost has no book value
  // to walk down: neither can give an amount (nor let the degressive walk
  // settle).
  if (!std::isfinite(cost) || !std::isfinite(salvage) || !std::isfinite(rate)) return num_error();
  double year = 360;
  if (basis == 3) year = 365;
  if (basis == 1) {
    const std::optional<CivilDate> bought = fin_serial_to_date(purchase);
    year = bought && is_gregorian_leap_year(bought->year) ? 366 : 365;
  }
  TABVELL_TRY(days, days_by_basis(purchase, first, basis));
  const double d = std::fabs(days);
  const double c = degressive ? amor_coefficient(rate) : 1;
  const double cr = cost * rate;
  double first_amount = degressive ? round_whole(d / year * (c * cr)) : d / year * cr;
  first_amount = std::max(std::min(first_amount, cost - salvage), 0.0);
  if (period == 0) return finite_or_num(first_amount);

  if (!degressive) {
    // The same amount every period until what remains above salvage runs out.
    const double remaining = cost - first_amount - salvage - static_cast<double>(period - 1) * cr;
    if (period >= 2 && remaining <= 0) return 0.0;
    return finite_or_num(std::max(std::min(remaining, cr), 0.0));
  }

  // Degressive: from period 1 on, each period takes the degressive rate
  // (coefficient times rate) of the book value, rounded to a whole number,
  // until what remains above salvage no longer covers it: that period takes
  // half the book value and every later one nothing. A period that rounds
  // to nothing leaves the book value as it is for good.
  const double q = c * rate;
  double book = cost - first_amount;
  double rest = book - salvage;
  double amount = first_amount;
  std::int64_t steps = 0;
  constexpr std::int64_t kExactSteps = 1 << 16;
  for (std::int64_t k = 1; k <= period; ++k, ++steps) {
    if (std::isnan(book)) return num_error();
    if (steps >= kExactSteps && q < 1 && period - k > 1) {
      // A schedule longer than any real one (a tiny rate): move along it
      // geometrically, leaving out the rounding of each period, to the
      // period before the one asked for or to where the rounding or the
      // salvage value would end it.
      const double shrink = std::log1p(-q);
      double jump = static_cast<double>(period - k - 1);
      if (salvage > 0) jump = std::min(jump, std::floor(std::log(salvage / book) / shrink) - 1);
      jump = std::min(jump, std::floor(std::log(1.0 / (q * book)) / shrink) - 1);
      if (jump >= 1) {
        const double kept = std::exp(jump * shrink);
        rest -= book * (1 - kept);
        book *= kept;
        k += static_cast<std::int64_t>(jump);
        steps = 0;
      }
    }
    amount = round_whole(q * book);
    rest -= amount;
    if (rest < 0) return k == period ? finite_or_num(round_whole(book * 0.5)) : 0.0;
    if (amount == 0) return 0.0;
    book -= amount;
  }
  return finite_or_num(amount);
}

}  // namespace

FinResult<double> fin_sln(double cost, double salvage, double life) {
  // A life of 0 divides by zero.
  if (life == 0) return Unexpected<CellError>(CellError::Div0);
  if (life < 0) return num_error();
  return finite_or_num((cost - salvage) / life);
}

FinResult<double> fin_syd(double cost, double salvage, double life, double per) {
  const double p = std::trunc(per);
  if (p > life || life <= 0 || p < 1) return num_error();
  return finite_or_num((cost - salvage) * (life - p + 1) * 2 / ((life + 1) * life));
}

FinResult<double> fin_db(double cost, double salvage, double life, double period_arg, double month_arg) {
  const std::int64_t period = to_i32(period_arg);
  const std::int64_t month = to_i32(month_arg);
  if (cost <= 0 || salvage < 0 || life <= 0 || period < 1 || month < 1 || salvage > cost || month > 12) {
    return num_error();
  }
  const double rate = round_half_away((1 - std::pow(salvage / cost, 1 / life)) * 1000) / 1000;
  const double first = std::min(static_cast<double>(month) * (cost * rate) / 12, cost - salvage);
  if (period == 1) return finite_or_num(std::max(first, 0.0));
  // The balance above zero shrinks by the rate each period, except in the
  // period after the whole life, which takes only the months the first
  // period left over.
  const std::int64_t short_period = to_i32(life) + 1;
  const double tail = static_cast<double>(12 - month) / 12;
  auto factor = [&](std::int64_t k) { return k == short_period ? 1 - rate * tail : 1 - rate; };
  // Balance before period `period`, had no period stopped at the salvage value.
  double before = cost - first;
  const std::int64_t steps = period - 2;  // periods 2 .. period-1
  if (steps > 0) {
    if (short_period >= 2 && short_period <= period - 1) {
      before *= decline(rate, static_cast<double>(steps - 1)) * factor(short_period);
    } else {
      before *= decline(rate, static_cast<double>(steps));
    }
  }
  // The balances fall monotonically, so an earlier period stopped at the
  // salvage value exactly when this one starts at or below it.
  if (before <= salvage) return 0.0;
  double amount = rate * before;
  if (period == short_period) amount *= tail;
  if (before - salvage < amount) amount = std::max(before - salvage, 0.0);
  return finite_or_num(std::max(amount, 0.0));
}

FinResult<double> fin_ddb(double cost, double salvage, double life, double period_arg, double factor) {
  const std::int64_t period = to_i32(period_arg);
  // A period past the asset's life has no depreciation to give.
  if (salvage > cost || cost <= 0 || salvage < 0 || life <= 0 || period < 1 || period_arg > life || factor <= 0) {
    return num_error();
  }
  const double q = factor / life;
  double book = cost;
  if (period >= 2) {
    // A rate of one or more takes everything above salvage in period 1.
    if (q >= 1) return 0.0;
    book = cost * decline(q, static_cast<double>(period - 1));
    if (book <= salvage) return 0.0;
  }
  double amount = q * book;
  if (book - amount < salvage) amount = book - salvage;
  return finite_or_num(std::max(amount, 0.0));
}

FinResult<double> fin_vdb(double cost, double salvage, double life, double start, double end, double factor,
                          double no_switch) {
  if (cost < 0 || salvage < 0 || life <= 0 || start < 0 || start > end || end > life || factor <= 0) {
    return num_error();
  }
  const double n = ceil_i64(end);
  if (n <= 0) return 0.0;
  if (cost <= salvage) return 0.0;
  if (std::isnan(start) || std::isnan(end) || std::isnan(cost) || std::isnan(salvage) || std::isnan(life) ||
      std::isnan(factor)) {
    return num_error();
  }
  const DecliningBalance walk(cost, salvage, life, factor, no_switch != 0, n);
  // Each period's amount counts by the share of it between start and end;
  // the periods wholly inside add up to the fall of the book value.
  const double a = std::max(0.0, static_cast<double>(saturating_i64(std::floor(start))));
  if (a >= n) return 0.0;
  auto amount = [&](double i) { return walk.book(i) - walk.book(i + 1); };
  auto share = [&](double i) { return std::max(std::min(end, i + 1) - std::max(start, i), 0.0); };
  double total = share(a) * amount(a);
  if (n - 1 > a) {
    total += walk.book(a + 1) - walk.book(n - 1);
    total += share(n - 1) * amount(n - 1);
  }
  return finite_or_num(total);
}

FinResult<double> fin_amorlinc(double cost, double date_purchased, double first_period, double salvage, double period,
                               double rate, std::int64_t basis) {
  return amor_depreciation(cost, date_purchased, first_period, salvage, period, rate, basis, false);
}

FinResult<double> fin_amordegrc(double cost, double date_purchased, double first_period, double salvage,
                                double period, double rate, std::int64_t basis) {
  return amor_depreciation(cost, date_purchased, first_period, salvage, period, rate, basis, true);
}

}  // namespace tabvell::formula::functions
