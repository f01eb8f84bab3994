// Financial functions: annuities, cash flows, depreciation, coupons and
// bonds, discount securities, dollar fractions and the euro. The numerics
// live in the financial_*.cpp kernels; the routines here read the
// arguments in each function's order. Where a check must come before later
// arguments are read (a bond's frequency, RATE's payment timing, the
// discount rate of NPV and XNPV, the lists of IRR, MIRR and XIRR before
// their rates), those later arguments are taken as values and read here.
#include "formula/eval/functions/args.h"
#include "formula/kernels/financial_annuity.h"
#include "formula/kernels/financial_bonds.h"
#include "formula/kernels/financial_cashflow.h"
#include "formula/kernels/financial_depreciation.h"
#include "formula/kernels/financial_securities.h"

namespace tabvell::formula::functions {
namespace {

// An optional number already converted (kind n), its default when absent.
double number_or(const Args& a, std::size_t i, double fallback) {
  return absent(a, i) ? fallback : a.number(i);
}

// An optional number taken as a value (kind v) and read here.
Read<double> read_number(const Args& a, std::size_t i, double fallback) {
  if (absent(a, i)) return fallback;
  return number_argument(a, i);
}

// The frequency, checked as soon as it is read.
Read<std::int64_t> read_frequency(const Args& a, std::size_t i) {
  TABVELL_TRY(x, number_argument(a, i));
  return fin_frequency(x);
}

// The basis: left off or Empty is 0; its range is checked where it is used.
Read<std::int64_t> read_basis(const Args& a, std::size_t i) {
  TABVELL_TRY(x, read_number(a, i, 0));
  return fin_basis(x);
}

// The numbers of list arguments, empty cells keeping their places.
Read<std::vector<double>> cash_flows(const Args& a, std::size_t first, std::size_t end,
                                     ListRules rules = kCashFlowList) {
  std::vector<double> values;
  for (std::size_t i = first; i < end; ++i) {
    if (auto e = gather_list_values(a.range(i), values, rules)) return fail(*e);
  }
  return values;
}

// ---- Annuities ---------------------------------------------------------------

using Annuity5 = FinResult<double> (*)(double, double, double, double, double);
template <Annuity5 F>
FunctionResult annuity(Args& a) {
  return kernel_result(F(a.number(0), a.number(1), a.number(2), number_or(a, 3, 0), number_or(a, 4, 0)));
}

// The payment timing decides before guess is read.
FunctionResult rate_fn(Args& a) {
  const double type = number_or(a, 4, 0);
  TABVELL_FN_READ(timing, payment_timing(type));
  (void)timing;
  TABVELL_FN_READ(guess, read_number(a, 5, 0.1));
  return kernel_result(fin_rate(a.number(0), a.number(1), a.number(2), number_or(a, 3, 0), type, guess));
}

using PaymentPart = FinResult<double> (*)(double, double, double, double, double, double);
template <PaymentPart F>
FunctionResult payment_part(Args& a) {
  return kernel_result(F(a.number(0), a.number(1), a.number(2), a.number(3), number_or(a, 4, 0), number_or(a, 5, 0)));
}

template <PaymentPart F>
FunctionResult cumulative(Args& a) {
  return kernel_result(F(a.number(0), a.number(1), a.number(2), a.number(3), a.number(4), a.number(5)));
}

FunctionResult ispmt_fn(Args& a) { return kernel_result(fin_ispmt(a.number(0), a.number(1), a.number(2), a.number(3))); }

using Three = FinResult<double> (*)(double, double, double);
template <Three F>
FunctionResult three(Args& a) {
  return kernel_result(F(a.number(0), a.number(1), a.number(2)));
}

using Two = FinResult<double> (*)(double, double);
template <Two F>
FunctionResult two(Args& a) {
  return kernel_result(F(a.number(0), a.number(1)));
}

// ---- Cash flows --------------------------------------------------------------

// A rate of -1 or below is refused before any list is read.
FunctionResult npv_fn(Args& a) {
  const double rate = a.number(0);
  // The rate is read before the flows: -1 divides by zero whatever they hold.
  if (rate == -1) return error_value(CellError::Div0);
  TABVELL_FN_READ(values, cash_flows(a, 1, a.size(), kNumericCashFlowList));
  return kernel_result(fin_npv(rate, values));
}

FunctionResult irr_fn(Args& a) {
  TABVELL_FN_READ(values, cash_flows(a, 0, 1, kNumericCashFlowList));
  TABVELL_FN_READ(guess, read_number(a, 1, 0.1));
  return kernel_result(fin_irr(values, guess));
}

FunctionResult mirr_fn(Args& a) {
  TABVELL_FN_READ(values, cash_flows(a, 0, 1, kNumericCashFlowList));
  TABVELL_FN_READ(finance_rate, number_argument(a, 1));
  TABVELL_FN_READ(reinvest_rate, number_argument(a, 2));
  return kernel_result(fin_mirr(values, finance_rate, reinvest_rate));
}

FunctionResult xnpv_fn(Args& a) {
  const double rate = a.number(0);
  if (!discount_rate_valid(rate)) return error_value(CellError::Num);
  TABVELL_FN_READ(values, cash_flows(a, 1, 2));
  TABVELL_FN_READ(dates, cash_flows(a, 2, 3));
  return kernel_result(fin_xnpv(rate, values, dates));
}

FunctionResult xirr_fn(Args& a) {
  TABVELL_FN_READ(values, cash_flows(a, 0, 1));
  TABVELL_FN_READ(dates, cash_flows(a, 1, 2));
  TABVELL_FN_READ(guess, read_number(a, 2, 0.1));
  return kernel_result(fin_xirr(values, dates, guess));
}

FunctionResult fvschedule_fn(Args& a) {
  const double principal = a.number(0);
  TABVELL_FN_READ(schedule, cash_flows(a, 1, 2));
  return kernel_result(fin_fvschedule(principal, schedule));
}

// ---- Depreciation --------------------------------------------------------------

FunctionResult syd_fn(Args& a) { return kernel_result(fin_syd(a.number(0), a.number(1), a.number(2), a.number(3))); }

FunctionResult db_fn(Args& a) {
  return kernel_result(fin_db(a.number(0), a.number(1), a.number(2), a.number(3), number_or(a, 4, 12)));
}

FunctionResult ddb_fn(Args& a) {
  return kernel_result(fin_ddb(a.number(0), a.number(1), a.number(2), a.number(3), number_or(a, 4, 2)));
}

FunctionResult vdb_fn(Args& a) {
  return kernel_result(fin_vdb(a.number(0), a.number(1), a.number(2), a.number(3), a.number(4), number_or(a, 5, 2),
                        number_or(a, 6, 0)));
}

using Amortisation = FinResult<double> (*)(double, double, double, double, double, double, std::int64_t);
template <Amortisation F>
FunctionResult amortisation(Args& a) {
  TABVELL_FN_READ(basis, read_basis(a, 6));
  return kernel_result(F(a.number(0), a.number(1), a.number(2), a.number(3), a.number(4), a.number(5), basis));
}

// ---- Coupons and bonds ---------------------------------------------------------

using Coupon = FinResult<double> (*)(double, double, std::int64_t, std::int64_t);
template <Coupon F>
FunctionResult coupon(Args& a) {
  TABVELL_FN_READ(frequency, read_frequency(a, 2));
  TABVELL_FN_READ(basis, read_basis(a, 3));
  return kernel_result(F(a.number(0), a.number(1), frequency, basis));
}

using Bond = FinResult<double> (*)(double, double, double, double, double, std::int64_t, std::int64_t);
template <Bond F>
FunctionResult bond(Args& a) {
  TABVELL_FN_READ(frequency, read_frequency(a, 5));
  TABVELL_FN_READ(basis, read_basis(a, 6));
  return kernel_result(F(a.number(0), a.number(1), a.number(2), a.number(3), a.number(4), frequency, basis));
}

using Duration = FinResult<double> (*)(double, double, double, double, std::int64_t, std::int64_t);
template <Duration F>
FunctionResult duration(Args& a) {
  TABVELL_FN_READ(frequency, read_frequency(a, 4));
  TABVELL_FN_READ(basis, read_basis(a, 5));
  return kernel_result(F(a.number(0), a.number(1), a.number(2), a.number(3), frequency, basis));
}

using AtMaturity = FinResult<double> (*)(double, double, double, double, double, std::int64_t);
template <AtMaturity F>
FunctionResult at_maturity(Args& a) {
  TABVELL_FN_READ(basis, read_basis(a, 5));
  return kernel_result(F(a.number(0), a.number(1), a.number(2), a.number(3), a.number(4), basis));
}

// ACCRINT: par left off or Empty is 1000, calc_method 1.
FunctionResult accrint_fn(Args& a) {
  const double par = number_or(a, 4, 1000);
  TABVELL_FN_READ(frequency, read_frequency(a, 5));
  TABVELL_FN_READ(basis, read_basis(a, 6));
  TABVELL_FN_READ(calc_method, read_number(a, 7, 1));
  return kernel_result(fin_accrint(a.number(0), a.number(1), a.number(2), a.number(3), par, frequency, basis, calc_method));
}

FunctionResult accrintm_fn(Args& a) {
  TABVELL_FN_READ(basis, read_basis(a, 4));
  return kernel_result(fin_accrintm(a.number(0), a.number(1), a.number(2), a.number(3), basis));
}

using OddFirst = FinResult<double> (*)(double, double, double, double, double, double, double, std::int64_t,
                                       std::int64_t);
template <OddFirst F>
FunctionResult odd_first(Args& a) {
  TABVELL_FN_READ(frequency, read_frequency(a, 7));
  TABVELL_FN_READ(basis, read_basis(a, 8));
  return kernel_result(F(a.number(0), a.number(1), a.number(2), a.number(3), a.number(4), a.number(5), a.number(6),
                  frequency, basis));
}

using OddLast = FinResult<double> (*)(double, double, double, double, double, double, std::int64_t, std::int64_t);
template <OddLast F>
FunctionResult odd_last(Args& a) {
  TABVELL_FN_READ(frequency, read_frequency(a, 6));
  TABVELL_FN_READ(basis, read_basis(a, 7));
  return kernel_result(F(a.number(0), a.number(1), a.number(2), a.number(3), a.number(4), a.number(5), frequency, basis));
}

// ---- Discount securities, bills, dollar fractions, the euro ----------------------

using Discounted = FinResult<double> (*)(double, double, double, double, std::int64_t);
template <Discounted F>
FunctionResult discounted(Args& a) {
  TABVELL_FN_READ(basis, read_basis(a, 4));
  return kernel_result(F(a.number(0), a.number(1), a.number(2), a.number(3), basis));
}

// EUROCONVERT reads its codes as the text of any value, error values
// included; full_precision is TRUE only when it reads as TRUE; an absent
// triangulation_precision means none.
FunctionResult euroconvert_fn(Args& a) {
  const std::string source = value_to_text(a.value(1));
  const std::string target = value_to_text(a.value(2));
  const bool full_precision = !absent(a, 3) && value_to_bool(a.value(3)).value_or(false);
  std::optional<double> triangulation;
  if (!absent(a, 4)) {
    TABVELL_FN_READ(t, number_argument(a, 4));
    triangulation = t;
  }
  return kernel_result(fin_euroconvert(a.number(0), source, target, full_precision, triangulation));
}

constexpr FunctionEntry kFinancialTable[] = {
#include "formula/catalogue/functions/financial.def"
};

}  // namespace

std::span<const FunctionEntry> financial_functions() { return kFinancialTable; }

}  // namespace tabvell::formula::functions
