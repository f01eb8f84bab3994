// AGGREGATE and SUBTOTAL: nineteen summary functions chosen by number over
// the values of reference arguments, optionally passing over error values,
// hidden rows and cells that hold subtotals themselves.
//
// Cells whose formula is itself a SUBTOTAL or AGGREGATE are left out (a
// total over a block that holds subtotals would otherwise count them
// twice), and SUBTOTAL's codes 101 to 111 leave out hidden rows; both need
// the rectangle an array was read from, so they apply to reference
// arguments read from the workbook.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "core/workbook.h"
#include "formula/eval_context.h"
#include "formula/functions/args.h"
#include "formula/functions/routines.h"

namespace tabvell::formula::functions {
namespace {

struct Skipping {
  bool nested = false;  // cells holding SUBTOTAL or AGGREGATE formulas
  bool hidden = false;  // hidden rows
  bool errors = false;  // error values
};

// Options 0 to 3 pass over nested totals, the odd ones hidden rows, 2, 3, 6
// and 7 error values; other values pass over nothing.
Skipping skipping_of(std::int64_t options) {
  Skipping s;
  if (options < 0 || options > 7) return s;
  s.nested = options <= 3;
  s.hidden = (options & 1) != 0;
  s.errors = options == 2 || options == 3 || options == 6 || options == 7;
  return s;
}

// Whether formula text calls SUBTOTAL or AGGREGATE (outside text literals).
bool calls_subtotal(std::string_view formula) {
  static constexpr std::string_view kNames[] = {"SUBTOTAL(", "AGGREGATE("};
  bool quoted = false;
  for (std::size_t i = 0; i < formula.size(); ++i) {
    const char c = formula[i];
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    for (std::string_view name : kNames) {
      if (formula.size() - i < name.size()) continue;
      bool same = true;
      for (std::size_t k = 0; k < name.size() && same; ++k) {
        char x = formula[i + k];
        if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
        same = x == name[k];
      }
      // A longer name ending in SUBTOTAL( is another function.
      const bool starts_word = i == 0 || !(std::isalnum(static_cast<unsigned char>(formula[i - 1])) ||
                                            formula[i - 1] == '_' || formula[i - 1] == '.');
      if (same && (starts_word || formula.substr(0, i).ends_with("_xlfn."))) return true;
    }
  }
  return false;
}

// The positions of an array read from a sheet that the options leave out.
class SkipMap {
 public:
  SkipMap(const EvalContext& ctx, const FormulaArray& a, Skipping s) {
    if (!a.source || !ctx.workbook || (!s.nested && !s.hidden)) return;
    const core::Worksheet* ws = ctx.workbook->worksheet(a.source->sheet);
    if (!ws) return;
    const RangeSource& src = *a.source;
    rows_ = a.data.size();
    cols_ = 0;
    for (const auto& r : a.data) cols_ = std::max(cols_, r.size());
    if (s.hidden) {
      hidden_.assign(rows_, false);
      for (std::size_t i = 0; i < rows_; ++i) hidden_[i] = ws->is_row_hidden(std::uint64_t{src.start_row} + i);
    }
    if (s.nested && ws->formula_count() > 0) {
      auto consider = [&](std::uint64_t r, std::uint64_t c, std::string_view text) {
        if (r < src.start_row || c < src.start_col) return;
        const std::uint64_t i = r - src.start_row, k = c - src.start_col;
        if (i < rows_ && k < cols_ && calls_subtotal(text)) nested_.insert(i * cols_ + k);
      };
      if (ws->formula_count() <= rows_ * cols_) {
        ws->formula_cells_iter([&](std::uint32_t r, std::uint16_t c, const core::Formula& f) {
          consider(r, c, f.text);
        });
      } else {
        for (std::size_t i = 0; i < rows_; ++i) {
          for (std::size_t k = 0; k < cols_; ++k) {
            const std::uint64_t r = std::uint64_t{src.start_row} + i, c = std::uint64_t{src.start_col} + k;
            if (auto text = ws->formula_text_at(r, c)) consider(r, c, *text);
          }
        }
      }
    }
  }
  bool skip(std::size_t i, std::size_t k) const {
    if (!hidden_.empty() && hidden_[i]) return true;
    return !nested_.empty() && nested_.contains(i * cols_ + k);
  }

 private:
  std::size_t rows_ = 0, cols_ = 0;
  std::vector<bool> hidden_;
  std::unordered_set<std::uint64_t> nested_;
};

// Calls f(value) on every value of the arguments that the options keep.
template <class F>
void walk(std::span<const FormulaValue> args, const EvalContext& ctx, Skipping s, F&& f) {
  for (const FormulaValue& v : args) {
    if (!v.is_array()) {
      if (!f(v, false)) return;
      continue;
    }
    const FormulaArray& a = v.as_array();
    const SkipMap skip(ctx, a, s);
    for (std::size_t i = 0; i < a.data.size(); ++i) {
      for (std::size_t k = 0; k < a.data[i].size(); ++k) {
        if (skip.skip(i, k)) continue;
        if (!f(a.data[i][k], true)) return;
      }
    }
  }
}

Read<std::vector<double>> gather(std::span<const FormulaValue> args, const EvalContext& ctx, Skipping s) {
  std::vector<double> xs;
  std::optional<CellError> error;
  walk(args, ctx, s, [&](const FormulaValue& x, bool in_array) {
    if (x.is_number()) {
      xs.push_back(x.as_number());
    } else if (x.is_error()) {
      if (!s.errors) {
        error = x.as_error();
        return false;
      }
    } else if (!in_array && x.is_boolean()) {
      xs.push_back(x.as_boolean() ? 1.0 : 0.0);
    } else if (!in_array && x.is_string()) {
      if (auto n = text_to_number(x.as_string())) xs.push_back(*n);
    }
    return true;
  });
  if (error) return fail(*error);
  return xs;
}

// Counts every value that is not blank; an error value is a value (as
// COUNTA counts it) unless the options pass over errors.
double count_nonblank(std::span<const FormulaValue> args, const EvalContext& ctx, Skipping s) {
  double n = 0;
  walk(args, ctx, s, [&](const FormulaValue& x, bool) {
    if (x.is_error() && s.errors) return true;
    if (x.is_empty() || (x.is_string() && x.as_string().empty())) return true;
    n += 1;
    return true;
  });
  return n;
}

double sum_of(const std::vector<double>& xs) {
  double s = 0;
  for (double x : xs) s += x;
  return s;
}

// Sum of squared deviations from the mean, in two passes.
double squared_deviations(const std::vector<double>& xs) {
  const double m = sum_of(xs) / double(xs.size());
  double s = 0;
  for (double x : xs) s += (x - m) * (x - m);
  return s;
}

FormulaValue mode_of(const std::vector<double>& xs) {
  // Numbers that agree to twelve decimal places count as one value.
  std::unordered_map<double, std::size_t> counts;
  double best_key = 0;
  std::size_t best = 0;
  for (double x : xs) {
    const double key = std::round(x * 1e12);
    const std::size_t c = ++counts[key];
    if (c > best) {
      best = c;
      best_key = key;
    }
  }
  if (best < 2) return error_value(CellError::Num);
  return number_result(best_key / 1e12);
}

FormulaValue percentile_inclusive(std::vector<double> xs, double k) {
  if (xs.empty() || k < 0 || k > 1) return error_value(CellError::Num);
  std::sort(xs.begin(), xs.end());
  if (xs.size() == 1) return number_result(xs[0]);
  const double h = k * double(xs.size() - 1);
  const double lo = std::floor(h), hi = std::ceil(h);
  const auto l = std::size_t(lo), u = std::size_t(hi);
  if (l == u) return number_result(xs[l]);
  return number_result(xs[l] + (h - lo) * (xs[u] - xs[l]));
}

FormulaValue percentile_exclusive(std::vector<double> xs, double k) {
  const double n = double(xs.size());
  if (xs.empty() || k <= 1 / (n + 1) || k >= n / (n + 1)) return error_value(CellError::Num);
  std::sort(xs.begin(), xs.end());
  const double h = k * (n + 1);
  const double lo = std::floor(h), hi = std::ceil(h);
  const auto l = std::size_t(lo), u = std::size_t(hi);
  if (l == u) return number_result(xs[l - 1]);
  return number_result(xs[l - 1] + (h - lo) * (xs[u - 1] - xs[l - 1]));
}

FunctionResult aggregate_with(std::int64_t function, Skipping s, std::span<const FormulaValue> refs,
                              const EvalContext& ctx) {
  const bool with_k = function >= 14 && function <= 19;
  // The two counts never end in an error: a count of numbers passes over
  // error values, as COUNT does, and a count of values counts them.
  if (function == 3) return FormulaValue::number(count_nonblank(refs, ctx, s));
  if (function == 2) s.errors = true;
  TABVELL_FN_READ(xs, gather(with_k ? refs.subspan(0, 1) : refs, ctx, s));
  if (function < 1 || function > 19) return error_value(CellError::Num);
  const double n = double(xs.size());
  switch (function) {
    case 1: return xs.empty() ? error_value(CellError::Div0) : number_result(sum_of(xs) / n);
    case 2: return FormulaValue::number(n);
    case 4:
    case 5: {
      if (xs.empty()) return FormulaValue::number(0);
      double best = xs[0];
      for (double x : xs) {
        if (std::isnan(best) || (function == 4 ? x > best : x < best)) best = x;
      }
      return number_result(best);
    }
    case 6: {
      if (xs.empty()) return FormulaValue::number(0);
      double p = 1;
      for (double x : xs) p *= x;
      return number_result(p);
    }
    case 7:
    case 10:
      if (xs.size() < 2) return error_value(CellError::Div0);
      return number_result(function == 7 ? std::sqrt(squared_deviations(xs) / (n - 1))
                                          : squared_deviations(xs) / (n - 1));
    case 8:
    case 11:
      if (xs.empty()) return error_value(CellError::Div0);
      return number_result(function == 8 ? std::sqrt(squared_deviations(xs) / n) : squared_deviations(xs) / n);
    case 9: return number_result(sum_of(xs));
    case 12: {
      if (xs.empty()) return error_value(CellError::Num);
      std::sort(xs.begin(), xs.end());
      const std::size_t m = xs.size() / 2;
      return number_result(xs.size() % 2 ? xs[m] : (xs[m - 1] + xs[m]) * 0.5);
    }
    case 13: return mode_of(xs);
    default: break;
  }
  // 14 to 19 take k from the fourth argument.
  if (refs.size() < 2) return error_value(CellError::Value);
  const FormulaValue* kp = &refs[1];
  // k written as a one-cell reference arrives as a one-element array with
  // its source; it stands for the cell's value.
  if (kp->is_array() && kp->as_array().source && kp->as_array().data.size() == 1 &&
      kp->as_array().data[0].size() == 1) {
    kp = &kp->as_array().data[0][0];
  }
  const FormulaValue& kv = *kp;
  if (kv.is_array()) return error_value(CellError::Value);
  double k = 0;
  if (function == 16 || function == 18) {
    TABVELL_FN_READ(x, number_argument(kv));
    k = x;
  } else {
    TABVELL_FN_READ(x, integer_argument(kv));
    k = double(x);
  }
  switch (function) {
    case 14:
    case 15: {
      if (k < 1 || k > n) return error_value(CellError::Num);
      std::sort(xs.begin(), xs.end());
      if (function == 14) std::reverse(xs.begin(), xs.end());
      return number_result(xs[std::size_t(k) - 1]);
    }
    case 16: return percentile_inclusive(std::move(xs), k);
    case 17:
      if (k < 0 || k > 4) return error_value(CellError::Num);
      return percentile_inclusive(std::move(xs), k * 0.25);
    case 18: return percentile_exclusive(std::move(xs), k);
    default:
      if (k < 1 || k > 3) return error_value(CellError::Num);
      return percentile_exclusive(std::move(xs), k * 0.25);
  }
}

FunctionResult aggregate_fn(std::span<FormulaValue> args, const EvalContext& ctx) {
  TABVELL_FN_READ(function, integer_argument(args[0]));
  TABVELL_FN_READ(options, integer_argument(args[1]));
  return aggregate_with(function, skipping_of(options), args.subspan(2), ctx);
}

FunctionResult subtotal_fn(std::span<FormulaValue> args, const EvalContext& ctx) {
  TABVELL_FN_READ(code, integer_argument(args[0]));
  if (args[0].is_empty()) return error_value(CellError::Value);
  Skipping s;
  s.nested = true;
  if (code >= 101 && code <= 111) {
    code -= 100;
    s.hidden = true;
  } else if (code < 1 || code > 11) {
    return error_value(CellError::Value);
  }
  return aggregate_with(code, s, args.subspan(1), ctx);
}

constexpr RoutineEntry kTable[] = {
    {"AGGREGATE", aggregate_fn},
    {"SUBTOTAL", subtotal_fn},
};

}  // namespace

std::span<const RoutineEntry> subtotal_routines() { return kTable; }

}  // namespace tabvell::formula::functions
