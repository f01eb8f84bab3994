// The distribution functions (normal, lognormal, t, F, chi-square, binomial,
// Poisson, hypergeometric, negative binomial, gamma, beta, exponential,
// Weibull), the confidence intervals, the Fisher transformation, the gamma
// function, the permutation counts and the error function, each a thin
// routine over its kernel.
//
// Two reading rules meet here. The dotted names read their numbers by kind
// (a range or array given for one of them lifts the call element by
// element) and their cumulative flag strictly: an empty flag is no answer.
// The older undotted names read every argument by its first element, as
// the workbooks written for them expect, and an empty flag there means
// FALSE. Either way every argument is read, left to right, before the
// kernel tests the parameters, so a reading failure wins over #NUM!.
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "formula/eval/functions/args.h"
#include "formula/kernels/dist_continuous.h"
#include "formula/kernels/dist_discrete.h"
#include "formula/kernels/dist_gamma_beta.h"
#include "formula/kernels/special_functions.h"

namespace tabvell::formula::functions {
namespace {

// --- Dotted names: numbers by kind, then the flag ----------------------------------

template <auto K, std::size_t... I>
FunctionResult numbers_call(const Args& a, std::index_sequence<I...>) {
  return kernel_result(K(a.number(I)...));
}

// K(n0, ..., n(N-1)).
template <std::size_t N, auto K>
FunctionResult numbers(Args& a) {
  return numbers_call<K>(a, std::make_index_sequence<N>());
}

template <auto K, std::size_t... I>
FunctionResult numbers_flag_call(const Args& a, bool flag, std::index_sequence<I...>) {
  return kernel_result(K(a.number(I)..., flag));
}

// K(n0, ..., n(N-1), flag): the flag is argument N and required even where
// the catalogue lets it be left off (HYPGEOM.DIST, NEGBINOM.DIST).
template <std::size_t N, auto K>
FunctionResult numbers_flag(Args& a) {
  if (a.size() <= N) return error_value(CellError::Value);
  TABVELL_FN_READ(flag, flag_argument(a.value(N)));
  return numbers_flag_call<K>(a, flag, std::make_index_sequence<N>());
}

// An optional number of a dotted name: left off or Empty gives none.
Read<std::optional<double>> optional_number(const Args& a, std::size_t i) {
  if (absent(a, i)) return std::optional<double>();
  TABVELL_TRY(x, number_argument(a, i));
  return std::optional<double>(x);
}

FunctionResult binom_dist_range_fn(Args& a) {
  TABVELL_FN_READ(s2, optional_number(a, 3));
  return kernel_result(binom_dist_range(a.number(0), a.number(1), a.number(2), s2));
}

FunctionResult beta_dist_fn(Args& a) {
  TABVELL_FN_READ(flag, flag_argument(a.value(3)));
  TABVELL_FN_READ(lower, optional_number(a, 4));
  TABVELL_FN_READ(upper, optional_number(a, 5));
  return kernel_result(beta_dist(a.number(0), a.number(1), a.number(2), flag, lower.value_or(0.0),
                       upper.value_or(1.0)));
}

// PERMUT and PERMUTATIONA test each count as soon as it is read, so the
// kernel takes the readings themselves.
template <NumberResult (*K)(const NumberResult&, const NumberResult&)>
FunctionResult permutations(Args& a) {
  const auto read = [&](std::size_t i) -> NumberResult {
    auto x = number_argument(a, i);
    if (!x) return Err(x.error());
    return *x;
  };
  return kernel_result(K(read(0), read(1)));
}

// --- Undotted names: every argument by its first element ---------------------------

template <std::size_t N>
Read<std::array<double, N>> first_elements(const Args& a) {
  std::array<double, N> x{};
  for (std::size_t i = 0; i < N; ++i) {
    TABVELL_TRY(v, first_element_number(a.range(i)));
    x[i] = v;
  }
  return x;
}

template <auto K, std::size_t N, std::size_t... I>
FunctionResult first_elements_call(const std::array<double, N>& x, std::index_sequence<I...>) {
  return kernel_result(K(x[I]...));
}

// K(x0, ..., x(N-1)).
template <std::size_t N, auto K>
FunctionResult compat(Args& a) {
  TABVELL_FN_READ(x, first_elements<N>(a));
  return first_elements_call<K>(x, std::make_index_sequence<N>());
}

template <auto K, std::size_t N, std::size_t... I>
FunctionResult first_elements_flag_call(const std::array<double, N>& x, bool flag,
                                        std::index_sequence<I...>) {
  return kernel_result(K(x[I]..., flag));
}

// K(x0, ..., x(N-1), flag), the flag being argument N.
template <std::size_t N, auto K>
FunctionResult compat_flag(Args& a) {
  TABVELL_FN_READ(x, first_elements<N>(a));
  if (a.size() <= N) return error_value(CellError::Value);
  TABVELL_FN_READ(flag, first_element_flag(a.range(N)));
  return first_elements_flag_call<K>(x, flag, std::make_index_sequence<N>());
}

// An optional bound of BETADIST and BETAINV: left off, written as nothing
// or an empty cell takes the default; anything else, an array whose first
// element is empty included, is read by its first element.
Read<double> compat_bound(const Args& a, std::size_t i, double fallback) {
  if (i >= a.size()) return fallback;
  const auto v = single_value(a.range(i));
  if (v && v->is_empty()) return fallback;
  return first_element_number(a.range(i));
}

template <NumberResult (*K)(double, double, double, double, double)>
FunctionResult compat_bounded(Args& a) {
  TABVELL_FN_READ(x, first_elements<3>(a));
  TABVELL_FN_READ(lower, compat_bound(a, 3, 0.0));
  TABVELL_FN_READ(upper, compat_bound(a, 4, 1.0));
  return kernel_result(K(x[0], x[1], x[2], lower, upper));
}

NumberResult normsdist(double z) { return norm_s_dist(z, true); }
NumberResult betadist(double x, double alpha, double beta, double lower, double upper) {
  return beta_dist(x, alpha, beta, true, lower, upper);
}

// --- The error function ----------------------------------------------------------

// ERF(lower, [upper]): an upper limit left off or empty means erf(lower)
// alone. A difference of two values near 1 (or -1) is taken between the
// complements, which keep the digits the difference needs.
FunctionResult erf_fn(Args& a) {
  const double lower = a.number(0);
  if (a.size() < 2 || a.value(1).is_empty()) return number_result(erf(lower));
  TABVELL_FN_READ(upper, number_argument(a, 1));
  if (lower > 0 && upper > 0) return number_result(erfc(lower) - erfc(upper));
  if (lower < 0 && upper < 0) return number_result(erfc(-upper) - erfc(-lower));
  return number_result(erf(upper) - erf(lower));
}

FunctionResult erf_precise_fn(Args& a) { return number_result(erf(a.number(0))); }
FunctionResult erfc_fn(Args& a) { return number_result(erfc(a.number(0))); }

constexpr FunctionEntry kDistributionsTable[] = {
#include "formula/catalogue/functions/distributions.def"
};

}  // namespace

std::span<const FunctionEntry> distribution_functions() { return kDistributionsTable; }

}  // namespace tabvell::formula::functions
