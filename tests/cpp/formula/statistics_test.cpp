// The descriptive-statistics and regression kernels against LibreOffice's
// results (stats_golden.tsv, written by gen_stats_golden.py) and against
// numpy's percentiles (percentile_reference.tsv), plus the cases a golden
// table cannot show (NaN in the data, order of checks, large inputs).
//
// Each golden row gives the arguments as the function receives them; the
// adapters below collect them by the rule the kernel's comment names and
// call the kernel, so they are also the reference for the wiring.
#include "formula/kernels/statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/number_text.h"
#include "formula/kernels/regression.h"
#include "formula/eval/value.h"
#include "golden_table.h"

namespace tabvell::formula::functions {
namespace {

using core::CellError;

using golden_table::split;

// --- Values as the golden table writes them ------------------------------------

struct Value {
  // A default-constructed Value is an empty cell, which is what decode_scalar returns for "_" and
  // for an empty code.
  char kind = '_';  // n number, s text, b boolean, e error, _ empty, a array
  // Holds the number for kind 'n' and 1 or 0 for kind 'b', so code that accepts both kinds can
  // read this one field.
  double number = 0;
  std::string text;
  CellError error = CellError::Value;
  // Filled for kind 'a' alone. Rows may differ in length here; the consumers that need a rectangle
  // check for it themselves.
  std::vector<std::vector<Value>> rows;
};

// Texts carry %XX for the characters the table uses as separators.
using golden_table::percent_decoded;

// A code is a one-letter kind, one separator character and a body: "n:2.5" gives kind 'n' with
// number 2.5, "b:TRUE" gives kind 'b' with number 1. Apart from "_" and the empty code, a code
// needs at least two characters, since substr(2) throws on a shorter one.
Value decode_scalar(const std::string& code) {
  Value v;
  if (code.empty() || code == "_") return v;
  v.kind = code[0];
  const std::string body = code.substr(2);
  switch (v.kind) {
    case 'n': v.number = *parse_double(body, NumberWords::kAccept); break;
    case 's': v.text = percent_decoded(body); break;
    case 'b': v.number = body == "TRUE" ? 1 : 0; break;
    case 'e': v.error = *core::parse_error_literal(body); break;
    default: ADD_FAILURE() << "bad code " << code;
  }
  return v;
}

// Turns "{n:1,n:2;s:a,_}" into two rows of two cells: the braces are cut off, ';' separates rows
// and ',' separates cells. The split runs on the raw text and percent decoding comes later in
// decode_scalar, so a text containing a separator must be written with its %XX form.
Value decode(const std::string& code) {
  if (code.empty() || code[0] != '{') return decode_scalar(code);
  Value v;
  v.kind = 'a';
  for (const std::string& row : split(code.substr(1, code.size() - 2), ';')) {
    std::vector<Value> cells;
    for (const std::string& cell : split(row, ',')) cells.push_back(decode_scalar(cell));
    v.rows.push_back(std::move(cells));
  }
  return v;
}

// --- Collections (what the wiring does before calling a kernel) -------------------

using Numbers = Result<std::vector<double>, CellError>;

// Visits the leaves of a value row by row, left to right, and hands each one to the rule. The
// first error the rule returns stops the walk, and out then still holds what was collected before
// it, so callers must drop out on error.
template <class Rule>
std::optional<CellError> walk(const Value& v, std::vector<double>& out, Rule&& rule) {
  if (v.kind == 'a') {
    for (const auto& row : v.rows) {
      for (const Value& x : row) {
        // The rule is passed on as an lvalue, not forwarded, because the same rule object serves
        // all the remaining cells.
        if (auto e = walk(x, out, rule)) return e;
      }
    }
    return std::nullopt;
  }
  return rule(v, out);
}

// Declared ahead because direct_value needs it, while its definition rests on coerces_to_number
// further down.
StatReading number_rule(const Value& v);

// `numbers`: inside arrays numbers only; a value given directly by the
// number rule (an empty one adds nothing); the first error ends the
// collection.
// A value given directly, by the number rule (an empty one adds nothing).
std::optional<CellError> direct_value(const Value& a, std::vector<double>& out) {
  // This test has to precede the number rule, which would read an empty value as 0 and add it to
  // the list.
  if (a.kind == '_') return std::nullopt;
  StatReading r = number_rule(a);
  if (!r) return r.error();
  out.push_back(*r);
  return std::nullopt;
}

// The same value counts differently by where it stands: a direct TRUE adds 1, while TRUE inside an
// array adds nothing. The arguments are joined into one list in their order, so an error in an
// earlier argument wins over one in a later argument.
Numbers numbers(std::span<const Value> args) {
  std::vector<double> out;
  for (const Value& a : args) {
    if (a.kind != 'a') {
      if (auto e = direct_value(a, out)) return Unexpected<CellError>(*e);
      continue;
    }
    auto e = walk(a, out, [](const Value& v, std::vector<double>& o) -> std::optional<CellError> {
      if (v.kind == 'e') return v.error;
      // Text, booleans and empty cells match neither test and are dropped without an error.
      if (v.kind == 'n') o.push_back(v.number);
      return std::nullopt;
    });
    if (e) return Unexpected<CellError>(*e);
  }
  return out;
}

// `a-values`: inside arrays text 0, booleans 1/0, empty skipped, errors end
// it; a value given directly by the number rule (an empty one adds nothing).
Numbers a_values(std::span<const Value> args) {
  // For the array {4, "x", TRUE, empty} the list becomes 4, 0, 1. Direct values take the same
  // route as in numbers, so text that does not convert is an error when given directly but 0 when
  // it stands in an array.
  std::vector<double> out;
  for (const Value& a : args) {
    if (a.kind != 'a') {
      if (auto e = direct_value(a, out)) return Unexpected<CellError>(*e);
      continue;
    }
    auto e = walk(a, out, [](const Value& v, std::vector<double>& o) -> std::optional<CellError> {
      switch (v.kind) {
        case 'e': return v.error;
        // Numbers and booleans share one branch because decode_scalar already stored the boolean
        // as 1 or 0.
        case 'n':
        case 'b': o.push_back(v.number); break;
        case 's': o.push_back(0); break;
        default: break;
      }
      return std::nullopt;
    });
    if (e) return Unexpected<CellError>(*e);
  }
  return out;
}

// Returns nothing for text that does not convert, for errors and for arrays alike. A caller that
// must report an error value's own code has to test for kind 'e' first, as number_rule and
// optional_coerced do.
std::optional<double> coerces_to_number(const Value& v) {
  switch (v.kind) {
    case 'n':
    case 'b': return v.number;
    case '_': return 0.0;
    case 's': return text_to_number(v.text);
    default: return std::nullopt;
  }
}

// The number rule.
StatReading number_rule(const Value& v) {
  // Checked first so that the value's own error comes back; left to the conversion below, it would
  // turn into #VALUE!.
  if (v.kind == 'e') return Unexpected<CellError>(v.error);
  if (auto x = coerces_to_number(v)) return *x;
  return Unexpected<CellError>(CellError::Value);
}

// `strict`: every value converts.
Numbers strict(const Value& arg) {
  // Unlike numbers, this drops no cell: {1, empty, 2} gives 1, 0, 2. The list therefore has one
  // entry per cell, so known y values keep their positions relative to the x rows.
  std::vector<double> out;
  auto e = walk(arg, out, [](const Value& v, std::vector<double>& o) -> std::optional<CellError> {
    StatReading r = number_rule(v);
    if (!r) return r.error();
    o.push_back(*r);
    return std::nullopt;
  });
  if (e) return Unexpected<CellError>(*e);
  return out;
}

// `matrix`: a rectangular table; owns its numbers.
struct OwnedMatrix {
  // Row by row, so rows * cols entries once matrix has succeeded.
  std::vector<double> values;
  std::size_t rows = 0;
  std::size_t cols = 0;
  NumberMatrix view() const { return {values, rows, cols}; }
};

// A single value becomes a 1x1 matrix. An error given directly keeps its own code, whereas an
// error in a cell of the table is reported as #VALUE!, and so are an empty table and rows of
// unequal length.
Result<OwnedMatrix, CellError> matrix(const Value& v) {
  OwnedMatrix m;
  if (v.kind == 'e') return Unexpected<CellError>(v.error);
  if (v.kind != 'a') {
    StatReading r = number_rule(v);
    if (!r) return Unexpected<CellError>(r.error());
    m.values = {*r};
    m.rows = m.cols = 1;
    return m;
  }
  // The row count is tested before rows[0] is touched, here and for the column count below.
  if (v.rows.empty() || v.rows[0].empty()) return Unexpected<CellError>(CellError::Value);
  m.rows = v.rows.size();
  m.cols = v.rows[0].size();
  for (const auto& row : v.rows) {
    if (row.size() != m.cols) return Unexpected<CellError>(CellError::Value);
    for (const Value& x : row) {
      // Must come before number_rule, which would return the cell's own error code instead of
      // #VALUE!.
      if (x.kind == 'e' || x.kind == 'a') return Unexpected<CellError>(CellError::Value);
      StatReading r = number_rule(x);
      if (!r) return Unexpected<CellError>(r.error());
      m.values.push_back(*r);
    }
  }
  return m;
}

// `flag`: value_to_bool with a default.
Result<bool, CellError> flag(const Value* v, bool fallback) {
  // A null pointer means the argument was not given; an empty argument is treated the same way and
  // takes the default.
  if (v == nullptr || v->kind == '_') return fallback;
  switch (v->kind) {
    case 'e': return Unexpected<CellError>(v->error);
    case 'n':
    case 'b': return v->number != 0;
    case 's': {
      std::string up;
      // The cast to unsigned char is needed because toupper is undefined for negative values,
      // which a plain char can hold for non-ASCII bytes.
      for (char c : v->text) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (up == "TRUE") return true;
      if (up == "FALSE") return false;
      // Text is not tried as a number, so the text "1" is an error even though the number 1 is
      // true.
      return Unexpected<CellError>(CellError::Value);
    }
    default: return Unexpected<CellError>(CellError::Value);
  }
}

// `pairs`: flatten both, #N/A for different lengths, first error by
// position, pairs of two Numbers.
struct Pairs {
  std::vector<double> first;
  std::vector<double> second;
};

// Collects pointers into v instead of copies, so v must outlive the list. A value that is not an
// array gives a list of one.
void flatten(const Value& v, std::vector<const Value*>& out) {
  if (v.kind != 'a') {
    out.push_back(&v);
    return;
  }
  for (const auto& row : v.rows) {
    for (const Value& x : row) flatten(x, out);
  }
}

// Only the number of cells has to agree, not the shape: a 2x2 array pairs with a column of four,
// in row order. A pair in which either side is not a number is dropped from both lists, so first
// and second stay equally long.
Result<Pairs, CellError> pairs(const Value& a, const Value& b) {
  std::vector<const Value*> la, lb;
  flatten(a, la);
  flatten(b, lb);
  // Tested before any cell is read, so different lengths give #N/A even when the data contains
  // errors.
  if (la.size() != lb.size()) return Unexpected<CellError>(CellError::Na);
  Pairs p;
  for (std::size_t i = 0; i < la.size(); ++i) {
    // At one position the error in a wins over the error in b, but an error in b at an earlier
    // position wins over a later one in a.
    if (la[i]->kind == 'e') return Unexpected<CellError>(la[i]->error);
    if (lb[i]->kind == 'e') return Unexpected<CellError>(lb[i]->error);
    if (la[i]->kind == 'n' && lb[i]->kind == 'n') {
      p.first.push_back(la[i]->number);
      p.second.push_back(lb[i]->number);
    }
  }
  return p;
}

// COVAR's own pairing.
Result<Pairs, CellError> covar_pairs(const Value& a, const Value& b) {
  Pairs p;
  // When at least one side is not an array, both are reduced to one value, an array to its top
  // left cell. {1,2;3,4} against 7 thus gives the single pair 1 and 7. The reduced values go by
  // the number rule, so text and booleans may convert here, while the cell by cell pairing below
  // takes numbers only.
  if (a.kind != 'a' || b.kind != 'a') {
    auto reduce = [](const Value& v) -> StatReading {
      const Value* x = &v;
      while (x->kind == 'a') {
        if (x->rows.empty() || x->rows[0].empty()) return Unexpected<CellError>(CellError::Value);
        x = &x->rows[0][0];
      }
      return number_rule(*x);
    };
    StatReading x = reduce(a);
    if (!x) return Unexpected<CellError>(x.error());
    StatReading y = reduce(b);
    if (!y) return Unexpected<CellError>(y.error());
    p.first = {*x};
    p.second = {*y};
    return p;
  }
  // Here the shape matters, and a mismatch is #VALUE! where pairs would give #N/A. Row lengths are
  // compared as the loop reaches them, so an error in an earlier row is reported before a length
  // mismatch in a later one.
  if (a.rows.size() != b.rows.size()) return Unexpected<CellError>(CellError::Value);
  if (a.rows.empty()) return Unexpected<CellError>(CellError::Div0);
  for (std::size_t r = 0; r < a.rows.size(); ++r) {
    if (a.rows[r].size() != b.rows[r].size()) return Unexpected<CellError>(CellError::Value);
    for (std::size_t c = 0; c < a.rows[r].size(); ++c) {
      const Value& x = a.rows[r][c];
      const Value& y = b.rows[r][c];
      if (x.kind == 'e') return Unexpected<CellError>(x.error);
      if (x.kind == 'n' && y.kind == 'n') {
        p.first.push_back(x.number);
        p.second.push_back(y.number);
      } else if (y.kind == 'e') {
        return Unexpected<CellError>(y.error);
      }
    }
  }
  return p;
}

// --- Outcomes ---------------------------------------------------------------------

// A kernel's answer: one value, or a table of cells (NaN cells are #NUM!).
struct Outcome {
  // Chooses which fields count: value when false, otherwise rows, cols and cells, with the cells
  // stored row by row. An error is always carried in value with table false, since column and grid
  // convert a failed result through scalar.
  bool table = false;
  StatResult value = 0.0;
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<double> cells;
};

Outcome scalar(StatResult r) {
  Outcome o;
  o.value = r;
  return o;
}

// Lays the values out as one column, so three modes become three rows of one cell, which is the
// shape matches compares with the table.
Outcome column(const StatColumn& r) {
  if (!r) return scalar(Unexpected<CellError>(r.error()));
  Outcome o;
  o.table = true;
  o.rows = r->size();
  o.cols = 1;
  o.cells = *r;
  return o;
}

Outcome grid(const GridResult& r) {
  if (!r) return scalar(Unexpected<CellError>(r.error()));
  Outcome o;
  o.table = true;
  o.rows = r->rows;
  o.cols = r->cols;
  o.cells = r->values;
  return o;
}

Outcome fail(CellError e) { return scalar(Unexpected<CellError>(e)); }

// Unwraps a collected result or leaves the enclosing function with its error. That function must
// return Outcome, and since this expands to several statements it needs a braced block. The
// variable is a reference into the named result beside it, so it stays valid until the end of the
// block.
#define COLLECT(var, expr)                    \
  auto var##_r = (expr);                      \
  if (!var##_r) return fail(var##_r.error()); \
  auto& var = *var##_r

// The same for a single number. The order of READ and COLLECT lines in an adapter decides which
// error is reported when several arguments fail, so reordering them changes results.
#define READ(var, expr)                       \
  StatReading var##_r = (expr);               \
  if (!var##_r) return fail(var##_r.error()); \
  const double var = *var##_r

using Args = std::vector<Value>;
using Adapter = std::function<Outcome(const Args&)>;

// Two layers: the outer optional tells whether the argument is there at all, the inner reading
// whether it converted. An argument that is present but empty reads as 0, unlike in matrix_arg,
// where it counts as absent.
std::optional<StatReading> optional_coerced(const Args& a, std::size_t i) {
  if (i >= a.size()) return std::nullopt;
  const Value& v = a[i];
  if (v.kind == 'e') return StatReading(Unexpected<CellError>(v.error));
  if (auto x = coerces_to_number(v)) return StatReading(*x);
  return StatReading(Unexpected<CellError>(CellError::Value));
}

// An x argument; omitted (also between others) it is absent.
std::optional<MatrixReading> matrix_arg(const Args& a, std::size_t i, std::vector<OwnedMatrix>& keep) {
  if (i >= a.size() || a[i].kind == '_') return std::nullopt;
  auto m = matrix(a[i]);
  if (!m) return MatrixReading(Unexpected<CellError>(m.error()));
  // The callers reserve two places for their at most two calls, so keep does not reallocate while
  // the first view is in use.
  keep.push_back(std::move(*m));
  // The view is taken from the element in keep, not from m, whose contents were just moved away
  // and which ends with this function.
  return MatrixReading(keep.back().view());
}

// Feeds every argument into one list, so values spread over several arguments act like a single
// range. The kernel is captured by value because the adapter outlives this call.
template <class Kernel>
Adapter over_numbers(Kernel k) {
  return [k](const Args& a) {
    COLLECT(xs, numbers(a));
    return scalar(k(xs));
  };
}

template <class Kernel>
Adapter over_a_values(Kernel k) {
  return [k](const Args& a) {
    COLLECT(xs, a_values(a));
    return scalar(k(xs));
  };
}

// The argument order is kept: the first argument's numbers become the kernel's first list.
template <class Kernel>
Adapter over_pairs(Kernel k) {
  return [k](const Args& a) {
    COLLECT(p, pairs(a[0], a[1]));
    return scalar(k(p.first, p.second));
  };
}

Outcome percentile_adapter(const Args& a, bool inclusive) {
  COLLECT(xs, numbers(std::span(a).first(1)));
  // A failed k is passed on instead of returned here, because the kernel ranks an empty list
  // before it. An error in the data has already ended the call above.
  const StatReading k = number_rule(a[1]);
  return scalar(inclusive ? percentile_inc(xs, k) : percentile_exc(xs, k));
}

Outcome quartile_adapter(const Args& a, bool inclusive) {
  // The quart is read first and the data's error is handed to the kernel inside collected, so that
  // a quart out of range can win over an error in the data.
  READ(q, number_rule(a[1]));
  const Numbers data = numbers(std::span(a).first(1));
  // The span points into data, which therefore has to stay alive until the kernel has returned.
  const CollectedNumbers collected =
      data ? CollectedNumbers(std::span<const double>(*data)) : CollectedNumbers(Unexpected<CellError>(data.error()));
  return scalar(inclusive ? quartile_inc(collected, q) : quartile_exc(collected, q));
}

Outcome percentrank_adapter(const Args& a, bool inclusive) {
  COLLECT(xs, numbers(std::span(a).first(1)));
  // Both x and the significance go to the kernel with their failures still inside, so the kernel
  // settles which check comes first.
  const StatReading x = number_rule(a[1]);
  const auto significance = optional_coerced(a, 2);
  return scalar(inclusive ? percentrank_inc(xs, x, significance) : percentrank_exc(xs, x, significance));
}

Outcome k_th_adapter(const Args& a, bool largest) {
  COLLECT(xs, numbers(std::span(a).first(1)));
  if (a[1].kind == 'e') return fail(a[1].error);
  // The position is not coerced: TRUE or a number written as text gives #VALUE!. An error in the
  // data is reported before any problem with the position.
  if (a[1].kind != 'n') return fail(CellError::Value);
  return scalar(largest ? large(xs, a[1].number) : small(xs, a[1].number));
}

Outcome rank_adapter(const Args& a, bool average) {
  // A failed number ends the call first, then an error in ref; a failed order is left to the
  // kernel, which ranks it after an empty ref.
  READ(number, number_rule(a[0]));
  COLLECT(ref, numbers(std::span(a).subspan(1, 1)));
  const auto order = optional_coerced(a, 2);
  return scalar(average ? rank_avg(number, ref, order) : rank_eq(number, ref, order));
}

Outcome linest_adapter(const Args& a, bool logarithmic) {
  // Both flags are settled before the y values are read, so a bad flag wins over an error in the
  // data. A failure in the x matrix is passed to the kernel inside known_x.
  const auto constant = flag(a.size() > 2 ? &a[2] : nullptr, true);
  if (!constant) return fail(constant.error());
  const auto stats = flag(a.size() > 3 ? &a[3] : nullptr, false);
  if (!stats) return fail(stats.error());
  COLLECT(ys, strict(a[0]));
  std::vector<OwnedMatrix> keep;
  keep.reserve(2);
  const auto known_x = matrix_arg(a, 1, keep);
  return grid(logarithmic ? logest(ys, known_x, *constant, *stats) : linest(ys, known_x, *constant, *stats));
}

Outcome prediction_adapter(const Args& a, bool exponential) {
  // The reverse of linest_adapter: the y values come first, and a failed constant flag is handed
  // to the kernel as a reading instead of ending the call here.
  COLLECT(ys, strict(a[0]));
  std::vector<OwnedMatrix> keep;
  keep.reserve(2);
  const auto known_x = matrix_arg(a, 1, keep);
  const auto new_x = matrix_arg(a, 2, keep);
  const FlagReading constant = flag(a.size() > 3 ? &a[3] : nullptr, true);
  return grid(exponential ? growth(ys, known_x, new_x, constant) : trend(ys, known_x, new_x, constant));
}

// Keyed by the function name as it stands before the parenthesis in a golden formula. Names that
// share a kernel and a collection rule are registered in one loop; a golden row without an entry
// here fails the test.
std::map<std::string, Adapter> adapters() {
  std::map<std::string, Adapter> m;
  m["GEOMEAN"] = over_numbers(geomean);
  m["HARMEAN"] = over_numbers(harmean);
  m["TRIMMEAN"] = [](const Args& a) {
    // Read before the data is collected, and the data's error travels inside collected, for the
    // same reason as in quartile_adapter.
    READ(percent, number_rule(a[1]));
    const Numbers data = numbers(std::span(a).first(1));
    const CollectedNumbers collected = data ? CollectedNumbers(std::span<const double>(*data))
                                            : CollectedNumbers(Unexpected<CellError>(data.error()));
    return scalar(trimmean(collected, percent));
  };
  m["AVEDEV"] = over_numbers(avedev);
  m["DEVSQ"] = over_numbers(devsq);
  for (const char* name : {"VAR.S", "VAR"}) m[name] = over_numbers(var_s);
  for (const char* name : {"VAR.P", "VARP"}) m[name] = over_numbers(var_p);
  for (const char* name : {"STDEV.S", "STDEV"}) m[name] = over_numbers(stdev_s);
  for (const char* name : {"STDEV.P", "STDEVP"}) m[name] = over_numbers(stdev_p);
  m["KURT"] = over_numbers(kurt);
  m["SKEW"] = over_numbers(skew);
  m["SKEW.P"] = over_numbers(skew_p);
  for (const char* name : {"PERCENTILE.INC", "PERCENTILE"}) {
    m[name] = [](const Args& a) { return percentile_adapter(a, true); };
  }
  m["PERCENTILE.EXC"] = [](const Args& a) { return percentile_adapter(a, false); };
  for (const char* name : {"QUARTILE.INC", "QUARTILE"}) {
    m[name] = [](const Args& a) { return quartile_adapter(a, true); };
  }
  m["QUARTILE.EXC"] = [](const Args& a) { return quartile_adapter(a, false); };
  for (const char* name : {"PERCENTRANK.INC", "PERCENTRANK"}) {
    m[name] = [](const Args& a) { return percentrank_adapter(a, true); };
  }
  m["PERCENTRANK.EXC"] = [](const Args& a) { return percentrank_adapter(a, false); };
  m["MEDIAN"] = over_numbers(median);
  for (const char* name : {"MODE.SNGL", "MODE"}) m[name] = over_numbers(mode_sngl);
  m["MODE.MULT"] = [](const Args& a) {
    COLLECT(xs, numbers(a));
    return column(mode_mult(xs));
  };
  m["LARGE"] = [](const Args& a) { return k_th_adapter(a, true); };
  m["SMALL"] = [](const Args& a) { return k_th_adapter(a, false); };
  for (const char* name : {"RANK.EQ", "RANK"}) m[name] = [](const Args& a) { return rank_adapter(a, false); };
  m["RANK.AVG"] = [](const Args& a) { return rank_adapter(a, true); };
  m["FREQUENCY"] = [](const Args& a) {
    COLLECT(data, numbers(std::span(a).first(1)));
    COLLECT(bins, numbers(std::span(a).subspan(1, 1)));
    return column(frequency(data, bins));
  };
  m["PROB"] = [](const Args& a) {
    // The limits are read before the pairs, so an error in a limit wins over an error or a length
    // mismatch in the data.
    READ(lower, number_rule(a[2]));
    std::optional<double> upper;
    if (a.size() > 3 && a[3].kind != '_') {
      // The macro's return leaves the whole lambda, not just this block. Its variable ends with
      // the block, hence the copy into upper, which stays unset when the argument is missing or
      // empty.
      READ(u, number_rule(a[3]));
      upper = u;
    }
    COLLECT(p, pairs(a[0], a[1]));
    return scalar(prob(p.first, p.second, lower, upper));
  };
  m["STANDARDIZE"] = [](const Args& a) {
    READ(x, number_rule(a[0]));
    READ(mean, number_rule(a[1]));
    READ(sd, number_rule(a[2]));
    return scalar(standardize(x, mean, sd));
  };
  m["AVERAGEA"] = over_a_values(averagea);
  m["MAXA"] = over_a_values(maxa);
  m["MINA"] = over_a_values(mina);
  // VARA and the three names after it use the kernels of VAR.S, VAR.P, STDEV.S and STDEV.P; only
  // the collection rule differs.
  m["VARA"] = over_a_values(var_s);
  m["VARPA"] = over_a_values(var_p);
  m["STDEVA"] = over_a_values(stdev_s);
  m["STDEVPA"] = over_a_values(stdev_p);
  for (const char* name : {"CORREL", "PEARSON"}) m[name] = over_pairs(correl);
  m["RSQ"] = over_pairs(rsq);
  m["SLOPE"] = over_pairs(slope);
  m["INTERCEPT"] = over_pairs(intercept);
  m["STEYX"] = over_pairs(steyx);
  m["COVARIANCE.P"] = over_pairs(covariance_p);
  m["COVARIANCE.S"] = over_pairs(covariance_s);
  for (const char* name : {"FORECAST.LINEAR", "FORECAST"}) {
    m[name] = [](const Args& a) {
      // The x to predict for comes first in the argument list and its error is reported first; the
      // pairs come from the second and third arguments.
      READ(x, number_rule(a[0]));
      COLLECT(p, pairs(a[1], a[2]));
      return scalar(forecast_linear(x, p.first, p.second));
    };
  }
  m["COVAR"] = [](const Args& a) {
    // Uses its own pairing, so a shape mismatch gives #VALUE! here but, through pairs, #N/A for
    // COVARIANCE.P when the counts differ.
    COLLECT(p, covar_pairs(a[0], a[1]));
    return scalar(covar(p.first, p.second));
  };
  m["LINEST"] = [](const Args& a) { return linest_adapter(a, false); };
  m["LOGEST"] = [](const Args& a) { return linest_adapter(a, true); };
  m["TREND"] = [](const Args& a) { return prediction_adapter(a, false); };
  m["GROWTH"] = [](const Args& a) { return prediction_adapter(a, true); };
  return m;
}

// --- Comparing with the table --------------------------------------------------------

std::string cell_text(double v) {
  // Shows a non-finite cell by the same convention cell_matches applies, so a failure message
  // reads like the table's own codes.
  if (!std::isfinite(v)) return "e:#NUM!";
  return "n:" + format_double(v);
}

std::string display(const Outcome& o) {
  if (!o.table) {
    return o.value ? cell_text(*o.value) : "e:" + std::string(core::cell_error_display(o.value.error()));
  }
  std::string s = "{";
  for (std::size_t r = 0; r < o.rows; ++r) {
    if (r) s += ";";
    for (std::size_t c = 0; c < o.cols; ++c) {
      if (c) s += ",";
      // Row-major index: with 3 columns, row 1 and column 2 is cell 5.
      s += cell_text(o.cells[r * o.cols + c]);
    }
  }
  return s + "}";
}

// The tolerance is relative with a floor. At 1e-13, a wanted 200 allows 2e-11, and a wanted 0
// still allows 1e-16 because magnitudes below 0.001 count as 0.001. A NaN in got compares false
// and so does not match.
bool number_matches(double got, double want, double tolerance) {
  return std::fabs(got - want) <= tolerance * std::fmax(std::fabs(want), 1e-3);
}

bool cell_matches(const Value& want, double got, double tolerance) {
  // A cell can carry no error but #NUM!, so any other wanted error is a mismatch.
  if (want.kind == 'e') return !std::isfinite(got) && want.error == CellError::Num;
  return want.kind == 'n' && std::isfinite(got) && number_matches(got, want.number, tolerance);
}

bool matches(const Value& want, const Outcome& got, double tolerance) {
  if (!got.table) {
    if (!got.value) {
      // An error result fills the whole array region.
      if (want.kind == 'e') return want.error == got.value.error();
      if (want.kind != 'a') return false;
      for (const auto& row : want.rows) {
        for (const Value& x : row) {
          // One cell with another error, or with a number, is enough to reject the region.
          if (x.kind != 'e' || x.error != got.value.error()) return false;
        }
      }
      return true;
    }
    const Value* w = &want;
    // A scalar result also matches a 1x1 array. For a larger array w stays on the array itself,
    // whose kind is not 'n', so the comparison fails.
    if (want.kind == 'a' && want.rows.size() == 1 && want.rows[0].size() == 1) w = &want.rows[0][0];
    return w->kind == 'n' && number_matches(*got.value, w->number, tolerance);
  }
  if (want.kind != 'a') {
    // The opposite case: a table result may stand against a single wanted value only when it has
    // exactly one cell.
    return got.rows == 1 && got.cols == 1 && cell_matches(want, got.cells[0], tolerance);
  }
  // The shape is compared before any cell, which also keeps the indexing of want.rows within
  // bounds.
  if (want.rows.size() != got.rows) return false;
  for (std::size_t r = 0; r < got.rows; ++r) {
    if (want.rows[r].size() != got.cols) return false;
    for (std::size_t c = 0; c < got.cols; ++c) {
      if (!cell_matches(want.rows[r][c], got.cells[r * got.cols + c], tolerance)) return false;
    }
  }
  return true;
}

struct GoldenRow {
  std::string family;
  std::string formula;
  std::string libreoffice;
  std::string expected;
  Args args;
};

std::vector<GoldenRow> golden_rows() {
  std::vector<GoldenRow> rows;
  for (const auto& f : golden_table::read_rows(golden_table::table_path("stats_golden.tsv"))) {
    GoldenRow row;
    row.family = f[0];
    row.formula = f[2];
    row.libreoffice = f[3];
    // A filled sixth column overrides LibreOffice's result as the expected value. The original
    // result stays in libreoffice so that a failure message can show both.
    row.expected = f.size() > 5 && !f[5].empty() ? f[5] : f[3];
    // An empty field means a call without arguments, which differs from an empty code between
    // separators: that decodes to an empty value and keeps its position.
    if (!f[4].empty()) {
      // '|' separates arguments; arrays never hold one.
      for (const std::string& code : split(f[4], '|')) row.args.push_back(decode(code));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

TEST(StatisticsGolden, MatchesLibreOffice) {
  const auto rows = golden_rows();
  // Without this, a table that yields no rows would let the test pass with nothing compared.
  ASSERT_FALSE(rows.empty());
  const auto table = adapters();
  for (const GoldenRow& row : rows) {
    // Criteria and conditional aggregation have no kernel of their own: the
    // evaluator runs them (statistical_test.cpp).
    if (row.family == "criteria" || row.family == "conditional") continue;
    const std::string name = row.formula.substr(0, row.formula.find('('));
    const auto it = table.find(name);
    if (it == table.end()) {
      // A missing adapter is recorded as a failure, but the loop goes on so that one run shows
      // every affected row.
      ADD_FAILURE() << "no adapter for " << row.formula;
      continue;
    }
    const Outcome got = it->second(row.args);
    // LibreOffice keeps 15 digits; its regression loses a few more on the
    // ill-conditioned cases.
    const double tolerance = row.family == "regression" ? 1e-9 : 1e-13;
    EXPECT_TRUE(matches(decode(row.expected), got, tolerance))
        << row.formula << ": expected " << row.expected << " (LibreOffice " << row.libreoffice << ") got "
        << display(got);
  }
}

// --- numpy's quantiles ---------------------------------------------------------------

TEST(Percentiles, MatchNumpyLinearAndWeibull) {
  int rows = 0;
  for (const auto& f : golden_table::read_rows(golden_table::table_path("percentile_reference.tsv"))) {
    const std::string line = f[0] + " " + f[1] + " " + f[2];  // the case, for the messages
    std::vector<double> data;
    double scale = 0;
    for (const std::string& x : split(f[0], ';')) {
      data.push_back(*parse_double(x));
      // The largest magnitude in the data sets the scale of the allowed difference, because the
      // rounding error of an interpolation follows the size of the values, not of the result.
      scale = std::fmax(scale, std::fabs(data.back()));
    }
    const double k = *parse_double(f[2]);
    const double want = *parse_double(f[3]);
    const bool inclusive = f[1] == "linear";
    const StatResult got = inclusive ? percentile_inc(data, k) : percentile_exc(data, k);
    ASSERT_TRUE(got) << line;
    // numpy interpolates from the nearer end; the two forms agree to a few
    // units in the last place of the data.
    EXPECT_NEAR(*got, want, 4e-16 * scale) << line;
    // The quartiles are the percentiles at multiples of a quarter.
    const double q = k * 4;
    // Multiplying by 4 is exact in binary, so this holds just for true multiples of a quarter: k =
    // 0.75 gives q = 3, while k = 0.3 is skipped.
    if (q == std::floor(q)) {
      const StatResult quart = inclusive ? quartile_inc(std::span<const double>(data), q)
                                         : quartile_exc(std::span<const double>(data), q);
      ASSERT_TRUE(quart) << line;
      // Exact equality on purpose: the quartile must come out identical to the percentile, not
      // merely close.
      EXPECT_EQ(*quart, *got) << line;
    }
    ++rows;
  }
  EXPECT_GT(rows, 0);
}

// --- What the golden table cannot show ------------------------------------------------

TEST(Statistics, DataFarFromZeroKeepsItsDigits) {
  // Deviations of 1, 2, 3 sit 15 digits below the data.
  const std::vector<double> xs = {1e15 + 1, 1e15 + 2, 1e15 + 3};
  // The mean is 1e15 + 2 and the deviations are -1, 0 and 1, so the squares sum to 2: divided by 2
  // for the sample, by 3 for the population. Doubles hold integers of this size exactly, so any
  // deviation from these results comes from the kernel.
  EXPECT_EQ(*var_s(xs), 1.0);
  EXPECT_EQ(*var_p(xs), 2.0 / 3.0);
  EXPECT_EQ(*devsq(xs), 2.0);
  EXPECT_EQ(*avedev(xs), 2.0 / 3.0);
  EXPECT_EQ(*skew(xs), 0.0);
  EXPECT_EQ(*median(xs), 1e15 + 2);
}

TEST(Statistics, NonFiniteResultsAreNumErrors) {
  const auto num = Unexpected<CellError>(CellError::Num);
  // The inputs are finite, but the squared deviations overflow a double.
  const std::vector<double> huge = {1e308, -1e308, 1e308};
  // For averagea it is the sum, 3e308, that exceeds the largest double of about 1.8e308, although
  // the average itself would fit. For standardize the difference of 2e308 overflows before the
  // division.
  for (const StatResult& r : {var_s(huge), stdev_p(huge), devsq(huge), kurt(std::vector<double>{1e308, -1e308, 1e308, 0}),
                              averagea(std::vector<double>{1.5e308, 1.5e308}), standardize(1e308, -1e308, 0.5)}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), num.error());
  }
}

TEST(Statistics, NaNInTheDataNeverCrashes) {
  // No worksheet input holds a NaN, but an array result of another function
  // may; sorting and searching must stay within bounds.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A NaN compares false with everything, which breaks the ordering std::sort requires. The lists
  // place it alone, in the middle, at the front and at the end, with and without repeated numbers
  // beside it.
  const std::vector<std::vector<double>> lists = {{nan}, {nan, nan}, {1, nan, 3}, {nan, 2, 2, 1}, {3, 2, 1, nan, nan}};
  for (const auto& xs : lists) {
    for (double k : {0.0, 0.4, 1.0}) {
      (void)percentile_inc(xs, k);
      (void)percentile_exc(xs, k);
      (void)percentrank_inc(xs, k + 1, std::nullopt);
      (void)percentrank_exc(xs, k + 1, StatReading(2.0));
    }
    (void)percentrank_inc(xs, nan, std::nullopt);
    // With the one-element list, 2 also asks for a position past the end.
    for (double k : {1.0, 2.0}) {
      (void)large(xs, k);
      (void)small(xs, k);
    }
    (void)median(xs);
    (void)mode_sngl(xs);
    (void)mode_mult(xs);
    (void)trimmean(std::span<const double>(xs), 0.5);
    (void)frequency(xs, xs);
    (void)rank_avg(2, xs, std::nullopt);
    // Either an error or a finite number is accepted, but a NaN must not come back as a successful
    // result.
    const StatResult m = median(xs);
    EXPECT_TRUE(!m || std::isfinite(*m));
  }
}

TEST(Statistics, ModesCountValuesWithinTheTolerance) {
  // MODE.MULT takes values less than 1e-12 apart as one, reported as the
  // smallest; MODE.SNGL compares exactly and keeps the first of a tie.
  const std::vector<double> close = {1.0000000000001, 1, 2, 3};
  // The first two values are 1e-13 apart, so they count as one value seen twice, reported as 1.
  // Compared exactly, all four differ, and mode_sngl finds no repeat.
  const StatColumn modes = mode_mult(close);
  ASSERT_TRUE(modes);
  EXPECT_EQ(*modes, std::vector<double>{1});
  EXPECT_EQ(mode_sngl(close).error(), CellError::Na);
  // Both values occur twice; 3 wins because it comes first, not because it is larger.
  EXPECT_EQ(*mode_sngl(std::vector<double>{3, 3, 2, 2}), 3);
  // A repeat far down a long list is found.
  std::vector<double> many(20000);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<double>(i);
  EXPECT_EQ(mode_sngl(many).error(), CellError::Na);
  // The list held 0 to 19999 once each, so this one addition creates the only repeat.
  many.push_back(19998);
  EXPECT_EQ(*mode_sngl(many), 19998);
}

TEST(Statistics, ChecksComeInTheirOrder) {
  const CollectedNumbers broken = Unexpected<CellError>(CellError::Na);
  // The quart and percent parameters are checked before the data's error.
  EXPECT_EQ(quartile_inc(broken, 5).error(), CellError::Num);
  // 4.9 passes the range check that 5 fails, so the data's error is what comes back.
  EXPECT_EQ(quartile_inc(broken, 4.9).error(), CellError::Na);
  EXPECT_EQ(trimmean(broken, 1).error(), CellError::Num);
  EXPECT_EQ(trimmean(broken, 0.5).error(), CellError::Na);
  // An empty list ranks before a failed k or x.
  const StatReading bad = Unexpected<CellError>(CellError::Value);
  EXPECT_EQ(percentile_inc({}, bad).error(), CellError::Num);
  // A single value is also too short a list and ranks before the failed x; with two values the x
  // is reached and its error is reported.
  EXPECT_EQ(percentrank_inc(std::vector<double>{1}, bad, std::nullopt).error(), CellError::Num);
  EXPECT_EQ(percentrank_inc(std::vector<double>{1, 2}, bad, std::nullopt).error(), CellError::Value);
  // RANK: an empty ref, then the order's failure, then the absent number.
  EXPECT_EQ(rank_eq(1, {}, bad).error(), CellError::Num);
  // 5 is not in the list, so both failures are possible at once and the order's must win; the next
  // line removes it and leaves #N/A.
  EXPECT_EQ(rank_eq(5, std::vector<double>{1, 2}, bad).error(), CellError::Value);
  EXPECT_EQ(rank_eq(5, std::vector<double>{1, 2}, std::nullopt).error(), CellError::Na);
}

TEST(Statistics, TrimmedCountIsNotLostToRounding) {
  // 0.58 * 100 is 57.99999999999999 in doubles: 58 values are trimmed, 29
  // from each end, leaving 30^2 .. 71^2.
  std::vector<double> squares;
  // Squares are used because they are not symmetric. With 1 to 100 the mean would be 50.5 however
  // many values were cut from both ends, and a wrong count would go unnoticed.
  for (int i = 1; i <= 100; ++i) squares.push_back(static_cast<double>(i) * i);
  double kept = 0;
  for (int i = 30; i <= 71; ++i) kept += static_cast<double>(i) * i;
  // 100 - 58 leaves 42 values. Cutting the product down to 57 would trim 28 from each end and keep
  // 44, giving another mean.
  EXPECT_DOUBLE_EQ(*trimmean(std::span<const double>(squares), 0.58), kept / 42);
}

TEST(Statistics, PercentRankKeepsTheDigitsItStandsFor) {
  // 29/100 * 100 is 28.999999999999996 in doubles; the rank is 0.29.
  std::vector<double> xs(101);
  // With the values 0 to 100 the rank of x is x / 100, so the expected results can be read off
  // directly.
  for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = static_cast<double>(i);
  // Truncating the raw product to two digits would give 0.28.
  EXPECT_EQ(*percentrank_inc(xs, 29.0, StatReading(2.0)), 0.29);
  EXPECT_EQ(*percentrank_inc(xs, 57.0, StatReading(2.0)), 0.57);
  // More digits than a double holds leave the rank as it is.
  EXPECT_EQ(*percentrank_inc(xs, 1.0, StatReading(400.0)), 0.01);
  // Ten to the power of this significance is far beyond the range of a double, so scaling by it
  // cannot be used to cut digits.
  EXPECT_EQ(*percentrank_inc(xs, 1.0, StatReading(1e300)), 0.01);
}

}  // namespace
}  // namespace tabvell::formula::functions
