// AGGREGATE and SUBTOTAL: nineteen summary functions chosen by number over
// the values of reference arguments, optionally passing over error values,
// hidden rows and cells that hold subtotals themselves.
//
// Cells whose formula is itself a SUBTOTAL or AGGREGATE are left out (a
// total over a block that holds subtotals would otherwise count them
// twice), SUBTOTAL's codes 101 to 111 leave out hidden rows and both leave
// out the rows a filter with criteria hides; these need
// the rectangle an array was read from, so they apply to reference
// arguments read from the workbook.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/auto_filter.h"
#include "core/table.h"
#include "core/workbook.h"
#include "formula/eval/eval_context.h"
#include "formula/eval/functions/args.h"
#include "formula/eval/functions/numbers_as_text.h"
#include "formula/kernels/statistics.h"

namespace tabvell::formula::functions {
namespace {

struct Skipping {
  bool nested = false;  // cells holding SUBTOTAL or AGGREGATE formulas
  bool hidden = false;  // hidden rows
  bool errors = false;  // error values
  // Rows a filter hides, which both functions always leave out: a total
  // over a filtered list counts what the list shows.
  bool filtered = true;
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

// Whether a hidden row is hidden by a filter: it lies below the header of
// the sheet's filter, or among the data rows of a table's, and that filter
// sets a criterion. The filter is the judge, not the code: under a filter
// without criteria (buttons alone) a hidden row was hidden by hand, and only
// the codes that leave out hidden rows pass over it (the authoring
// program's stored SUBTOTAL(9) counts a table's row hidden so).
bool filtered_out(const core::Worksheet& ws, std::uint64_t row) {
  if (const auto& filter = ws.auto_filter()) {
    if (row > filter->range.start.row && row <= filter->range.end.row && core::has_criteria(*filter)) return true;
  }
  for (const core::Table& t : ws.tables()) {
    if (!t.filter_has_criteria) continue;
    const std::uint64_t first = std::uint64_t{t.reference.start.row} + t.header_row_count;
    const std::uint64_t last = std::uint64_t{t.reference.end.row} - std::min<std::uint64_t>(t.totals_row_count, t.reference.end.row);
    if (row >= first && row <= last) return true;
  }
  return false;
}

// Whether the options leave out the cell at (row, col) of a sheet: a
// hidden row (or one a filter hid), or a cell whose formula is itself a
// total.
bool skipped_cell(const core::Worksheet& ws, Skipping s, std::uint64_t row, std::uint64_t col) {
  if ((s.hidden || s.filtered) && ws.is_row_hidden(row) && (s.hidden || filtered_out(ws, row))) return true;
  if (s.nested && ws.formula_count() > 0) {
    if (auto text = ws.formula_text_at(row, col)) return calls_subtotal(*text);
  }
  return false;
}

// Calls f(element, in_array) on every value of the arguments from `first`
// on that the options keep; f returns false to stop.
template <class F>
void walk(const Args& a, std::size_t first, std::size_t end, Skipping s, F&& f) {
  const EvalContext& ctx = a.ctx();
  for (std::size_t i = first; i < end; ++i) {
    const RangeArg& r = a.range(i);
    if (r.is_single()) {
      Element e;
      const FormulaValue& v = r.value();
      e.kind = v.kind();
      if (v.is_number()) e.number = v.as_number();
      if (v.is_boolean()) e.boolean = v.as_boolean();
      if (v.is_error()) e.error = v.as_error();
      if (v.is_string()) e.text = v.as_string();
      if (!f(e, false)) return;
      continue;
    }
    // Skipping needs the cells the values came from.
    const std::optional<core::SheetRange> source = r.is_reference() ? std::nullopt : r.source();
    const bool skipping = (s.nested || s.hidden || s.filtered) && ctx.workbook;
    bool stopped = false;
    auto visit = [&](const Element& e) {
      if (skipping) {
        const core::SheetRange* area = r.is_reference() ? &r.areas()[e.area] : (source ? &*source : nullptr);
        const core::Worksheet* ws = area ? ctx.workbook->worksheet(area->sheet) : nullptr;
        if (ws && skipped_cell(*ws, s, std::uint64_t{area->range.start.row} + e.row,
                               std::uint64_t{area->range.start.col} + e.col)) {
          return true;
        }
      }
      if (!f(e, true)) {
        stopped = true;
        return false;
      }
      return true;
    };
    r.for_each(visit);
    if (stopped) return;
  }
}

Read<std::vector<double>> gather(const Args& a, std::size_t first, std::size_t end, Skipping s) {
  std::vector<double> xs;
  std::optional<CellError> error;
  walk(a, first, end, s, [&](const Element& x, bool in_array) {
    if (x.is_number()) {
      xs.push_back(x.number);
    } else if (x.is_error()) {
      if (!s.errors) {
        error = x.error;
        return false;
      }
    } else if (!in_array && x.is_boolean()) {
      xs.push_back(x.boolean ? 1.0 : 0.0);
    } else if (!in_array && x.is_string()) {
      if (auto n = text_to_number_like_value(x.text, date_1904(a))) xs.push_back(*n);
    }
    return true;
  });
  if (error) return fail(*error);
  return xs;
}

// Counts every value that is not blank, as COUNTA counts: an empty text
// (a formula's "" result) is a value, and so is an error value unless the
// options pass over errors.
double count_nonblank(const Args& a, std::size_t first, std::size_t end, Skipping s) {
  double n = 0;
  walk(a, first, end, s, [&](const Element& x, bool) {
    if (x.is_error() && s.errors) return true;
    if (x.is_empty()) return true;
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

// The function numbered `function` over the arguments from `first` on.
FunctionResult aggregate_with(std::int64_t function, Skipping s, const Args& a, std::size_t first) {
  const bool with_k = function >= 14 && function <= 19;
  // The two counts never end in an error: a count of numbers passes over
  // error values, as COUNT does, and a count of values counts them.
  if (function == 3) return FormulaValue::number(count_nonblank(a, first, a.size(), s));
  if (function == 2) s.errors = true;
  TABVELL_FN_READ(xs, gather(a, first, with_k ? std::min(first + 1, a.size()) : a.size(), s));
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
    // The spreads, the median and the mode are the functions' own
    // routines: a total of them must give what the function gives.
    case 7: return kernel_result(stdev_s(xs));
    case 8: return kernel_result(stdev_p(xs));
    case 9: return number_result(sum_of(xs));
    case 10: return kernel_result(var_s(xs));
    case 11: return kernel_result(var_p(xs));
    case 12: return kernel_result(median(xs));
    case 13: return kernel_result(mode_sngl(xs));
    default: break;
  }
  // 14 to 19 take k from the fourth argument: a value, or one cell. It is
  // handed on as read, each function cutting it its own way (LARGE raises
  // 2.5 to 3, SMALL and the quartiles cut it to 2).
  if (a.size() < first + 2) return error_value(CellError::Value);
  const RangeArg& kr = a.range(first + 1);
  if (!kr.is_single() && kr.size() != 1) return error_value(CellError::Value);
  const FormulaValue kv = kr.is_single() ? kr.value() : kr.at(0, 0);
  if (kv.is_array()) return error_value(CellError::Value);
  TABVELL_FN_READ(k, number_argument(kv, 0.0, date_1904(a)));
  switch (function) {
    case 14: return kernel_result(large(xs, k));
    case 15: return kernel_result(small(xs, k));
    case 16: return kernel_result(percentile_inc(xs, k));
    case 17: return kernel_result(quartile_inc(std::span<const double>(xs), k));
    case 18: return kernel_result(percentile_exc(xs, k));
    default: return kernel_result(quartile_exc(std::span<const double>(xs), k));
  }
}

FunctionResult aggregate_fn(Args& a) {
  return aggregate_with(a.integer(0), skipping_of(a.integer(1)), a, 2);
}

FunctionResult subtotal_fn(Args& a) {
  TABVELL_FN_READ(code, integer_argument(a, 0));
  if (a.value(0).is_empty()) return error_value(CellError::Value);
  Skipping s;
  s.nested = true;
  if (code >= 101 && code <= 111) {
    code -= 100;
    s.hidden = true;
  } else if (code < 1 || code > 11) {
    return error_value(CellError::Value);
  }
  return aggregate_with(code, s, a, 1);
}

constexpr FunctionEntry kSubtotalTable[] = {
#include "formula/catalogue/functions/subtotal.def"
};

}  // namespace

std::span<const FunctionEntry> subtotal_functions() { return kSubtotalTable; }

}  // namespace tabvell::formula::functions
