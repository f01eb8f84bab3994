// The exponential smoothing forecasts: FORECAST.ETS, FORECAST.ETS.CONFINT,
// FORECAST.ETS.STAT and FORECAST.ETS.SEASONALITY over the kernels of
// smoothing.h.
//
// Values and timeline are read strictly (every position a number, an empty
// cell 0). The arguments for seasonality, data completion and aggregation
// are checked and have no effect on the model; their failures rank after
// the kernel's own for short or mismatched inputs, so the routine reads them
// first and hands the first failure over.
#include <vector>

#include "formula/eval/functions/args.h"
#include "formula/kernels/smoothing.h"

namespace tabvell::formula::functions {
namespace {

struct Series {
  std::vector<double> values;
  std::vector<double> timeline;
};

// Arguments i (values) and i + 1 (timeline), collected strictly.
Read<Series> series(const Args& a, std::size_t i) {
  Series s;
  if (auto e = gather_list_values(a.range(i), s.values, kCashFlowList)) return fail(*e);
  if (auto e = gather_list_values(a.range(i + 1), s.timeline, kCashFlowList)) return fail(*e);
  return s;
}

// An optional number given whole: left off, written as nothing or empty
// gives none; a range or array #VALUE!; otherwise a number parameter.
std::optional<NumberResult> optional_number(const Args& a, std::size_t i) {
  if (i >= a.size()) return std::nullopt;
  const auto v = single_value(a.range(i));
  if (!v) return NumberResult(Err(CellError::Value));
  if (v->is_empty()) return std::nullopt;
  auto x = number_argument(*v, 0.0, date_1904(a));
  if (!x) return NumberResult(Err(x.error()));
  return NumberResult(*x);
}

// The first failure among arguments first..last (exclusive), which only
// have to be numbers.
std::optional<CellError> ignored_error(const Args& a, std::size_t first, std::size_t last) {
  for (std::size_t i = first; i < last; ++i) {
    const auto x = optional_number(a, i);
    if (x && !*x) return x->error();
  }
  return std::nullopt;
}

// FORECAST.ETS(target, values, timeline, [seasonality], [completion], [aggregation]).
FunctionResult forecast_ets_fn(Args& a) {
  TABVELL_FN_READ(s, series(a, 1));
  return kernel_result(forecast_ets(a.number(0), s.values, s.timeline, ignored_error(a, 3, 6)));
}

// FORECAST.ETS.CONFINT(target, values, timeline, [confidence], [seasonality],
// [completion], [aggregation]).
FunctionResult forecast_ets_confint_fn(Args& a) {
  TABVELL_FN_READ(s, series(a, 1));
  return kernel_result(forecast_ets_confint(a.number(0), s.values, s.timeline, optional_number(a, 3),
                                  ignored_error(a, 4, 7)));
}

// FORECAST.ETS.STAT(values, timeline, ...): one row of eight statistics.
FunctionResult forecast_ets_stat_fn(Args& a) {
  TABVELL_FN_READ(s, series(a, 0));
  const auto stats = forecast_ets_stat(s.values, s.timeline, ignored_error(a, 2, 5));
  if (!stats) return error_value(stats.error());
  ArrayBuilder row(1, stats->size());
  for (std::size_t k = 0; k < stats->size(); ++k) row.at(0, k) = number_result((*stats)[k]);
  return std::move(row).build();
}

FunctionResult forecast_ets_seasonality_fn(Args& a) {
  TABVELL_FN_READ(s, series(a, 0));
  return kernel_result(forecast_ets_seasonality(s.values, s.timeline, ignored_error(a, 2, 4)));
}

constexpr FunctionEntry kForecastEtsTable[] = {
#include "formula/catalogue/functions/forecast_ets.def"
};

}  // namespace

std::span<const FunctionEntry> forecast_ets_functions() { return kForecastEtsTable; }

}  // namespace tabvell::formula::functions
