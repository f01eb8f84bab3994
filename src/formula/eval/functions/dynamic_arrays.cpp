// The dynamic-array functions: SORT, SORTBY, FILTER, UNIQUE, TAKE, DROP,
// EXPAND, CHOOSECOLS, CHOOSEROWS, TRIMRANGE, HSTACK, VSTACK, TOCOL, TOROW,
// WRAPCOLS, WRAPROWS and TRANSPOSE.
//
// They share one way of reading their arguments: an array argument is a
// grid of values (a single value, an error included, is a 1 by 1 grid and is
// carried as a value, never returned as the result); counts follow one
// whole-number rule and options one truth-value rule; values are ordered by
// the lookups' order (lookup_compare). A result is an array without a
// source, even of one value, which the calculation spills. A result that
// would not fit on a sheet is refused before anything is allocated.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/address.h"
#include "formula/eval/eval_context.h"
#include "formula/eval/functions/args.h"
#include "formula/eval/lookup_helpers.h"

namespace tabvell::formula::functions {
namespace {

// --- grids -------------------------------------------------------------------------

// An argument's values as rows; every row is as long as the first (arrays
// are rectangular).
class Grid {
 public:
  Grid() = default;
  explicit Grid(FormulaValue v) : holder_(std::move(v)) {
    if (holder_.is_array()) {
      array_ = &holder_.as_array();
      rows_ = array_->rows();
      cols_ = rows_ == 0 ? 0 : array_->cols();
    } else {
      rows_ = cols_ = 1;
    }
  }
  std::size_t rows() const { return rows_; }
  std::size_t cols() const { return cols_; }
  std::size_t size() const { return rows_ * cols_; }
  const FormulaValue& at(std::size_t r, std::size_t c) const { return array_ ? *array_->at(r, c) : holder_; }
  // Row by row, or column by column.
  const FormulaValue& flat(std::size_t i, bool by_column) const {
    return by_column ? at(i % rows_, i / rows_) : at(i / cols_, i % cols_);
  }

 private:
  FormulaValue holder_;
  const FormulaArray* array_ = nullptr;
  std::size_t rows_ = 0, cols_ = 0;
};

// An array argument as a grid; a reference too large to hold as an array
// is its error value.
Read<Grid> grid_of(const RangeArg& r) {
  FormulaValue v = r.to_value();
  if (r.is_reference() && v.is_error()) return fail(v.as_error());
  return Grid(std::move(v));
}

Read<Grid> grid_arg(Args& a, std::size_t i) { return grid_of(a.range(i)); }

// The largest result a function may build: what fits on a sheet, and no
// more values than a spill may cover.
bool fits_sheet(std::uint64_t rows, std::uint64_t cols) {
  return rows <= std::uint64_t{core::kMaxRow} + 1 && cols <= std::uint64_t{core::kMaxColumn} + 1 &&
         rows * cols <= kMaxArrayCells && detail::array_cells_allowed(rows * cols);
}
bool fits_array(std::uint64_t rows, std::uint64_t cols) {
  return rows <= kMaxArrayCells && cols <= kMaxArrayCells && rows * cols <= kMaxArrayCells &&
         detail::array_cells_allowed(rows * cols);
}

FormulaValue no_rows() { return ArrayBuilder(0, 0).build(); }

// Builds rows x cols values from f(row, col).
template <class F>
FormulaValue build_array(std::size_t rows, std::size_t cols, F&& f) {
  ArrayBuilder out(rows, cols);
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t k = 0; k < cols; ++k) out.at(i, k) = f(i, k);
  }
  return std::move(out).build();
}

FormulaValue transposed(const Grid& g) {
  if (g.rows() == 0) return no_rows();
  return build_array(g.cols(), g.rows(), [&](std::size_t i, std::size_t k) { return g.at(k, i); });
}

// --- argument rules -----------------------------------------------------------------

// A count, index or mode, argument i: an error is the result; an array or
// text that is no number (as arithmetic reads text) gives #VALUE!; numbers
// truncated toward zero, saturating.
Read<std::int64_t> whole_number(const Args& a, std::size_t i, std::int64_t empty) {
  const FormulaValue& v = a.value(i);
  if (v.is_error()) return fail(v.as_error());
  if (v.is_empty()) return empty;
  const auto n = value_to_integer(v, date_1904(a));
  if (!n) return fail(CellError::Value);
  return *n;
}

// Whether argument i is there to be read: an argument written as nothing
// between separators (SORT(A1:A9,,-1)) takes its default, as one left off
// does; an empty cell given there is read as a value.
bool present(const Args& a, std::size_t i) { return given(a, i) && !a.omitted(i); }

// A TRUE/FALSE option: Empty is FALSE; an error is the result; an array or
// a value with no truth value gives #VALUE!.
Read<bool> truth_option(const FormulaValue& v) {
  if (v.is_error()) return fail(v.as_error());
  if (v.is_array()) return fail(CellError::Value);
  if (v.is_empty()) return false;
  const auto b = value_to_bool(v);
  if (!b) return fail(CellError::Value);
  return *b;
}

// The magnitude of a count, without overflow for the smallest integer.
std::uint64_t magnitude(std::int64_t n) {
  return n < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
}

// Evaluates every lazy argument first, so that a formula error among them
// ends the call before any value is looked at.
Result<void, FormulaError> evaluate_all(Args& a) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a.slots()[i].kind != ArgKind::kLazy) continue;
    TABVELL_TRY(v, a.eval(i));
    (void)v;
  }
  return {};
}

#define TABVELL_EVALUATE_ALL(a) TABVELL_TRY_VOID(evaluate_all(a))

// --- sorting ---------------------------------------------------------------------------

// A stable merge sort of positions driven only by `less`: an item moves
// before another only when it compares less, so items whose keys do not
// compare keep their order wherever the merges leave them, and no answer of
// `less` can make the sort read outside the list.
template <class Less>
void stable_sort_positions(std::vector<std::size_t>& items, Less&& less) {
  std::vector<std::size_t> buffer(items.size());
  for (std::size_t width = 1; width < items.size(); width *= 2) {
    for (std::size_t lo = 0; lo < items.size(); lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, items.size());
      const std::size_t hi = std::min(lo + 2 * width, items.size());
      std::size_t i = lo, j = mid, out = lo;
      while (i < mid && j < hi) buffer[out++] = less(items[j], items[i]) ? items[j++] : items[i++];
      while (i < mid) buffer[out++] = items[i++];
      while (j < hi) buffer[out++] = items[j++];
    }
    items.swap(buffer);
  }
}

std::vector<std::size_t> identity(std::size_t n) {
  std::vector<std::size_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = i;
  return v;
}

bool key_less(const FormulaValue& x, const FormulaValue& y) { return lookup_compare(x, y) == LookupOrdering::Less; }

// SORT(array, [sort_index], [sort_order], [by_column]).
FunctionResult sort_fn(Args& a) {
  TABVELL_EVALUATE_ALL(a);
  TABVELL_FN_READ(g, grid_arg(a, 0));
  std::int64_t index = 1;
  if (present(a, 1)) {
    TABVELL_FN_READ(n, whole_number(a, 1, 0));
    index = n;
  }
  std::int64_t order = 1;
  if (present(a, 2)) {
    const FormulaValue& v = a.value(2);
    if (v.is_error()) return v;
    const auto n = value_to_integer(v, date_1904(a));
    if (!n) return error_value(CellError::Value);
    order = *n;
    if (order != 1 && order != -1) return error_value(CellError::Value);
  }
  bool by_column = false;
  if (present(a, 3)) {
    TABVELL_FN_READ(b, truth_option(a.value(3)));
    by_column = b;
  }
  // Sorting columns sorts the rows of the transposed array.
  const Grid rows = by_column ? Grid(transposed(g)) : g;
  if (rows.rows() == 0 || index < 1 || static_cast<std::uint64_t>(index) > rows.cols()) {
    return error_value(CellError::Value);
  }
  const std::size_t key = static_cast<std::size_t>(index - 1);
  std::vector<std::size_t> order_of = identity(rows.rows());
  stable_sort_positions(order_of, [&](std::size_t i, std::size_t j) { return key_less(rows.at(i, key), rows.at(j, key)); });
  // Descending is ascending turned round: equal keys come out reversed.
  if (order == -1) std::reverse(order_of.begin(), order_of.end());
  if (by_column) {
    return build_array(g.rows(), g.cols(), [&](std::size_t i, std::size_t k) { return rows.at(order_of[k], i); });
  }
  return build_array(rows.rows(), rows.cols(), [&](std::size_t i, std::size_t k) { return rows.at(order_of[i], k); });
}

// SORTBY(array, keys1, [order1], keys2, [order2], ...).
FunctionResult sortby_fn(Args& a) {
  TABVELL_EVALUATE_ALL(a);
  TABVELL_FN_READ(g, grid_arg(a, 0));
  if (g.rows() == 0) return no_rows();
  struct Key {
    Grid values;
    bool descending = false;
  };
  std::vector<Key> keys;
  for (std::size_t i = 1; i < a.size(); i += 2) {
    TABVELL_FN_READ(k, grid_arg(a, i));
    Key key{std::move(k), false};
    if (present(a, i + 1)) {
      TABVELL_FN_READ(o, whole_number(a, i + 1, 0));
      if (o != 1 && o != -1) return error_value(CellError::Value);
      key.descending = o == -1;
    }
    // Any shape serves, read row by row, when it holds one value per row.
    if (key.values.size() != g.rows()) return error_value(CellError::Value);
    keys.push_back(std::move(key));
  }
  std::vector<std::size_t> order_of = identity(g.rows());
  stable_sort_positions(order_of, [&](std::size_t i, std::size_t j) {
    for (const Key& k : keys) {
      const LookupOrdering o = lookup_compare(k.values.flat(i, false), k.values.flat(j, false));
      if (o == LookupOrdering::Less) return !k.descending;
      if (o == LookupOrdering::Greater) return k.descending;
    }
    return false;
  });
  return build_array(g.rows(), g.cols(), [&](std::size_t i, std::size_t k) { return g.at(order_of[i], k); });
}

// --- FILTER and UNIQUE ---------------------------------------------------------------

// FILTER(array, include, [if_empty]).
FunctionResult filter_fn(Args& a) {
  TABVELL_EVALUATE_ALL(a);
  TABVELL_FN_READ(g, grid_arg(a, 0));
  TABVELL_FN_READ(inc, grid_arg(a, 1));
  const std::size_t R = g.rows(), C = g.cols(), r = inc.rows(), c = inc.cols();
  if (r == 0) return error_value(CellError::Value);
  // Which way the include list runs decides whether rows or columns are
  // chosen; a square array always has its rows chosen by a column.
  bool pick_rows;
  if (c == 1 && r == R) {
    pick_rows = true;
  } else if (r == 1 && c == R) {
    pick_rows = true;
  } else if (r == 1 && c == C) {
    pick_rows = false;
  } else if (c == 1 && r == C && R != C) {
    pick_rows = false;
  } else {
    return error_value(CellError::Value);
  }
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < inc.size(); ++i) {
    const FormulaValue& s = inc.flat(i, false);
    if (s.is_error()) return s;
    const auto b = value_to_bool(s);
    if (!b) return error_value(CellError::Value);
    if (*b) kept.push_back(i);
  }
  if (kept.empty()) {
    if (a.size() >= 3) return a.value(2);
    return error_value(CellError::Calc);
  }
  if (pick_rows) return build_array(kept.size(), C, [&](std::size_t i, std::size_t k) { return g.at(kept[i], k); });
  return build_array(R, kept.size(), [&](std::size_t i, std::size_t k) { return g.at(i, kept[k]); });
}

// A row's values spelled out, kind and content, so that rows are the same
// exactly when their spellings are: numbers by their bits (0 and -0 differ,
// every NaN is one), texts by their bytes with letter case.
std::string row_key(const Grid& g, std::size_t r) {
  std::string key;
  for (std::size_t k = 0; k < g.cols(); ++k) {
    const FormulaValue& v = g.at(r, k);
    key += static_cast<char>(v.kind());
    switch (v.kind()) {
      case FormulaValue::Kind::Number: {
        double x = v.as_number();
        std::uint64_t bits = 0;
        if (std::isnan(x)) {
          bits = ~std::uint64_t{0};
        } else {
          std::memcpy(&bits, &x, sizeof bits);
        }
        key.append(reinterpret_cast<const char*>(&bits), sizeof bits);
        break;
      }
      case FormulaValue::Kind::String: {
        const std::string_view s = v.as_string();
        const std::uint64_t n = s.size();
        key.append(reinterpret_cast<const char*>(&n), sizeof n);
        key += s;
        break;
      }
      case FormulaValue::Kind::Boolean: key += v.as_boolean() ? '1' : '0'; break;
      case FormulaValue::Kind::Error: key += static_cast<char>(v.as_error()); break;
      case FormulaValue::Kind::Array: {
        // An array held as a value is the same only as itself.
        const void* p = &v.as_array();
        key.append(reinterpret_cast<const char*>(&p), sizeof p);
        break;
      }
      case FormulaValue::Kind::Empty: break;
    }
  }
  return key;
}

// The rows of a grid that UNIQUE keeps, in input order.
std::vector<std::size_t> unique_rows(const Grid& g, bool exactly_once) {
  std::unordered_map<std::string, std::size_t> counts;
  std::vector<std::string> keys(g.rows());
  for (std::size_t r = 0; r < g.rows(); ++r) {
    keys[r] = row_key(g, r);
    ++counts[keys[r]];
  }
  std::vector<std::size_t> kept;
  for (std::size_t r = 0; r < g.rows(); ++r) {
    std::size_t& n = counts[keys[r]];
    if (exactly_once) {
      if (n == 1) kept.push_back(r);
    } else if (n > 0) {
      kept.push_back(r);
      n = 0;  // later rows of the group are left out
    }
  }
  return kept;
}

// UNIQUE(array, [by_column], [exactly_once]).
FunctionResult unique_fn(Args& a) {
  TABVELL_EVALUATE_ALL(a);
  TABVELL_FN_READ(g, grid_arg(a, 0));
  bool by_column = false, exactly_once = false;
  if (a.size() >= 2) {
    TABVELL_FN_READ(b, truth_option(a.value(1)));
    by_column = b;
  }
  if (a.size() >= 3) {
    TABVELL_FN_READ(b, truth_option(a.value(2)));
    exactly_once = b;
  }
  const Grid rows = by_column ? Grid(transposed(g)) : g;
  const std::vector<std::size_t> kept = unique_rows(rows, exactly_once);
  if (kept.empty()) return no_rows();
  if (by_column) {
    return build_array(rows.cols(), kept.size(), [&](std::size_t i, std::size_t k) { return rows.at(kept[k], i); });
  }
  return build_array(kept.size(), rows.cols(), [&](std::size_t i, std::size_t k) { return rows.at(kept[i], k); });
}

// --- TAKE, DROP, EXPAND, CHOOSECOLS, CHOOSEROWS, TRIMRANGE --------------------------

// The first n (n > 0) or last -n (n < 0) of `total` positions: [begin, end).
std::pair<std::size_t, std::size_t> taken(std::int64_t n, std::size_t total) {
  const std::size_t m = static_cast<std::size_t>(std::min<std::uint64_t>(magnitude(n), total));
  return n > 0 ? std::pair{std::size_t{0}, m} : std::pair{total - m, total};
}

// TAKE(array, rows, [columns]).
FunctionResult take_fn(Args& a) {
  TABVELL_EVALUATE_ALL(a);
  TABVELL_FN_READ(g, grid_arg(a, 0));
  const auto R = static_cast<std::int64_t>(g.rows()), C = static_cast<std::int64_t>(g.cols());
  TABVELL_FN_READ(rows, whole_number(a, 1, R));
  std::int64_t cols = C;
  if (a.size() >= 3) {
    TABVELL_FN_READ(n, whole_number(a, 2, C));
    cols = n;
  }
  if (rows == 0 || cols == 0) return error_value(CellError::Value);
  if (g.rows() == 0) return no_rows();
  const std::pair<std::size_t, std::size_t> r = taken(rows, g.rows()), c = taken(cols, g.cols());
  return build_array(r.second - r.first, c.second - c.first,
                     [&](std::size_t i, std::size_t k) { return g.at(r.first + i, c.first + k); });
}

// DROP(array, rows, [columns]).
FunctionResult drop_fn(Args& a) {
  TABVELL_EVALUATE_ALL(a);
  TABVELL_FN_READ(g, grid_arg(a, 0));
  TABVELL_FN_READ(rows, whole_number(a, 1, 0));
  std::int64_t cols = 0;
  if (a.size() >= 3) {
    TABVELL_FN_READ(n, whole_number(a, 2, 0));
    cols = n;
  }
  // Dropping everything leaves nothing to show.
  if (magnitude(rows) >= g.rows() || magnitude(cols) >= g.cols()) return error_value(CellError::Calc);
  const std::size_t dr = static_cast<std::size_t>(magnitude(rows)), dc = static_cast<std::size_t>(magnitude(cols));
  const std::size_t r0 = rows >= 0 ? dr : 0, c0 = cols >= 0 ? dc : 0;
  return build_array(g.rows() - dr, g.cols() - dc, [&](std::size_t i, std::size_t k) { return g.at(r0 + i, c0 + k); });
}

// EXPAND(array, rows, [columns], [pad_with]).
FunctionResult expand_fn(Args& a) {
  TABVELL_EVALUATE_ALL(a);
  TABVELL_FN_READ(g, grid_arg(a, 0));
  TABVELL_FN_READ(rows, whole_number(a, 1, 0));
  if (rows < 1) return error_value(CellError::Value);
  std::int64_t cols = static_cast<std::int64_t>(g.cols());
  if (present(a, 2)) {
    TABVELL_FN_READ(n, whole_number(a, 2, 0));
    if (n < 1) return error_value(CellError::Value);
    cols = n;
  }
  const auto R = static_cast<std::uint64_t>(rows), C = static_cast<std::uint64_t>(cols);
  if (R < g.rows() || C < g.cols() || !fits_sheet(R, C)) return error_value(CellError::Value);
  const FormulaValue pad = a.size() >= 4 ? a.value(3) : error_value(CellError::Na);
  return build_array(R, C, [&](std::size_t i, std::size_t k) {
    return i < g.rows() && k < g.cols() ? g.at(i, k) : pad;
  });
}

// The positions CHOOSECOLS or CHOOSEROWS lists, each 1 to n or -n to -1.
Read<std::vector<std::size_t>> chosen(Args& a, std::size_t n) {
  std::vector<std::size_t> out;
  for (std::size_t i = 1; i < a.size(); ++i) {
    TABVELL_TRY(p, whole_number(a, i, 0));
    const std::uint64_t m = magnitude(p);
    if (p == 0 || m > n) return fail(CellError::Value);
    out.push_back(p > 0 ? static_cast<std::size_t>(m - 1) : static_cast<std::size_t>(n - m));
  }
  return out;
}

// CHOOSECOLS(array, column1, ...).
FunctionResult choosecols_fn(Args& a) {
  TABVELL_EVALUATE_ALL(a);
  TABVELL_FN_READ(g, grid_arg(a, 0));
  if (g.rows() == 0 || g.cols() == 0) return error_value(CellError::Value);
  TABVELL_FN_READ(cols, chosen(a, g.cols()));
  if (!fits_array(g.rows(), cols.size())) return error_value(CellError::Value);
  return build_array(g.rows(), cols.size(), [&](std::size_t i, std::size_t k) { return g.at(i, cols[k]); });
}

// CHOOSEROWS(array, row1, ...).
FunctionResult chooserows_fn(Args& a) {
  TABVELL_EVALUATE_ALL(a);
  TABVELL_FN_READ(g, grid_arg(a, 0));
  if (g.rows() == 0) return error_value(CellError::Value);
  TABVELL_FN_READ(rows, chosen(a, g.rows()));
  if (!fits_array(rows.size(), g.cols())) return error_value(CellError::Value);
  return build_array(rows.size(), g.cols(), [&](std::size_t i, std::size_t k) { return g.at(rows[i], k); });
}

bool is_blank(const FormulaValue& v) { return v.is_empty() || (v.is_string() && v.as_string().empty()); }

// TRIMRANGE(array, [row_mode], [column_mode]): without the blank rows and
// columns on the sides the modes name (1 leading, 2 trailing, 3 both).
FunctionResult trimrange_fn(Args& a) {
  TABVELL_EVALUATE_ALL(a);
  TABVELL_FN_READ(g, grid_arg(a, 0));
  if (g.rows() == 0 || g.cols() == 0) return error_value(CellError::Calc);
  std::int64_t modes[2] = {3, 3};
  for (std::size_t i = 0; i < 2; ++i) {
    if (a.size() < i + 2) break;
    TABVELL_FN_READ(m, whole_number(a, i + 1, 0));
    if (m < 0 || m > 3) return error_value(CellError::Value);
    modes[i] = m;
  }
  auto row_blank = [&](std::size_t r) {
    for (std::size_t k = 0; k < g.cols(); ++k) {
      if (!is_blank(g.at(r, k))) return false;
    }
    return true;
  };
  std::int64_t r0 = 0, r1 = static_cast<std::int64_t>(g.rows()) - 1;
  if (modes[0] & 1) {
    while (r0 <= r1 && row_blank(static_cast<std::size_t>(r0))) ++r0;
    if (r0 > r1) return error_value(CellError::Calc);
  }
  if (modes[0] & 2) {
    while (r1 >= r0 && row_blank(static_cast<std::size_t>(r1))) --r1;
    if (r1 < r0) return error_value(CellError::Calc);
  }
  auto col_blank = [&](std::size_t k) {
    for (std::int64_t r = r0; r <= r1; ++r) {
      if (!is_blank(g.at(static_cast<std::size_t>(r), k))) return false;
    }
    return true;
  };
  std::int64_t c0 = 0, c1 = static_cast<std::int64_t>(g.cols()) - 1;
  if (modes[1] & 1) {
    while (c0 <= c1 && col_blank(static_cast<std::size_t>(c0))) ++c0;
    if (c0 > c1) return error_value(CellError::Calc);
  }
  if (modes[1] & 2) {
    while (c1 >= c0 && col_blank(static_cast<std::size_t>(c1))) --c1;
    if (c1 < c0) return error_value(CellError::Calc);
  }
  return build_array(static_cast<std::size_t>(r1 - r0 + 1), static_cast<std::size_t>(c1 - c0 + 1),
                     [&](std::size_t i, std::size_t k) {
                       return g.at(static_cast<std::size_t>(r0) + i, static_cast<std::size_t>(c0) + k);
                     });
}

// --- stacking and reshaping -------------------------------------------------------------

// The array arguments from `first` on, as grids.
Read<std::vector<Grid>> grids(Args& a, std::size_t first) {
  std::vector<Grid> out;
  for (std::size_t i = first; i < a.size(); ++i) {
    TABVELL_TRY(g, grid_arg(a, i));
    out.push_back(std::move(g));
  }
  return out;
}

// HSTACK(array1, ...): side by side; a shorter array is filled out with #N/A.
FunctionResult hstack_fn(Args& a) {
  TABVELL_FN_READ(parts, grids(a, 0));
  std::uint64_t rows = 0, cols = 0;
  for (const Grid& g : parts) {
    rows = std::max<std::uint64_t>(rows, g.rows());
    if (g.rows() > 0) cols += g.cols();
  }
  if (rows == 0) return no_rows();
  if (!fits_sheet(rows, cols)) return error_value(CellError::Value);
  ArrayBuilder out(rows, cols);
  std::size_t at = 0;
  for (const Grid& g : parts) {
    if (g.rows() == 0) continue;
    for (std::size_t i = 0; i < rows; ++i) {
      for (std::size_t k = 0; k < g.cols(); ++k) out.at(i, at + k) = i < g.rows() ? g.at(i, k) : error_value(CellError::Na);
    }
    at += g.cols();
  }
  return std::move(out).build();
}

// VSTACK(array1, ...): one under the other; a narrower array is filled out
// with #N/A.
FunctionResult vstack_fn(Args& a) {
  TABVELL_FN_READ(parts, grids(a, 0));
  std::uint64_t rows = 0, cols = 0;
  for (const Grid& g : parts) {
    rows += g.rows();
    cols = std::max<std::uint64_t>(cols, g.cols());
  }
  if (rows == 0) return no_rows();
  if (!fits_sheet(rows, cols)) return error_value(CellError::Value);
  ArrayBuilder out(rows, cols);
  std::size_t at = 0;
  for (const Grid& g : parts) {
    for (std::size_t i = 0; i < g.rows(); ++i, ++at) {
      for (std::size_t k = 0; k < cols; ++k) out.at(at, k) = k < g.cols() ? g.at(i, k) : error_value(CellError::Na);
    }
  }
  return std::move(out).build();
}

// TOCOL and TOROW(array, [ignore], [scan_by_column]): ignore 1 leaves out
// Empty values, 2 errors, 3 both.
template <bool kColumn>
FunctionResult to_line_fn(Args& a) {
  TABVELL_EVALUATE_ALL(a);
  TABVELL_FN_READ(g, grid_arg(a, 0));
  std::int64_t ignore = 0;
  if (a.size() >= 2) {
    TABVELL_FN_READ(n, whole_number(a, 1, 0));
    ignore = n;
  }
  bool by_column = false;
  if (a.size() >= 3) {
    TABVELL_FN_READ(b, truth_option(a.value(2)));
    by_column = b;
  }
  const bool skip_empty = ignore == 1 || ignore == 3, skip_errors = ignore == 2 || ignore == 3;
  auto left_out = [&](const FormulaValue& v) { return (skip_empty && v.is_empty()) || (skip_errors && v.is_error()); };
  std::size_t n = 0;
  for (std::size_t i = 0; i < g.size(); ++i) n += !left_out(g.flat(i, by_column));
  if (kColumn ? !fits_sheet(n, 1) : !fits_sheet(1, n)) return error_value(CellError::Value);
  if (kColumn && n == 0) return no_rows();
  ArrayBuilder out(kColumn ? n : 1, kColumn ? 1 : n);
  std::size_t at = 0;
  for (std::size_t i = 0; i < g.size(); ++i) {
    const FormulaValue& v = g.flat(i, by_column);
    if (left_out(v)) continue;
    (kColumn ? out.at(at, 0) : out.at(0, at)) = v;
    ++at;
  }
  return std::move(out).build();
}

// WRAPCOLS and WRAPROWS(vector, wrap_count, [pad_with]): the values, row by
// row, poured down columns (along rows) of wrap_count values each.
template <bool kColumns>
FunctionResult wrap_fn(Args& a) {
  TABVELL_EVALUATE_ALL(a);
  TABVELL_FN_READ(g, grid_arg(a, 0));
  TABVELL_FN_READ(w, whole_number(a, 1, 0));
  if (w < 1) return error_value(CellError::Value);
  const std::uint64_t n = g.size(), wrap = static_cast<std::uint64_t>(w);
  const std::uint64_t k = n / wrap + (n % wrap != 0);
  const std::uint64_t rows = kColumns ? wrap : k, cols = kColumns ? k : wrap;
  if (!fits_sheet(rows, cols)) return error_value(CellError::Value);
  const FormulaValue pad = a.size() >= 3 ? a.value(2) : error_value(CellError::Na);
  return build_array(rows, cols, [&](std::size_t i, std::size_t c) {
    const std::uint64_t at = kColumns ? c * wrap + i : i * wrap + c;
    return at < n ? g.flat(at, false) : pad;
  });
}

// TRANSPOSE(array).
FunctionResult transpose_fn(Args& a) {
  TABVELL_FN_READ(g, grid_arg(a, 0));
  return transposed(g);
}

constexpr FunctionEntry kDynamicArraysTable[] = {
#include "formula/catalogue/functions/dynamic_arrays.def"
};

}  // namespace

std::span<const FunctionEntry> dynamic_array_functions() { return kDynamicArraysTable; }

}  // namespace tabvell::formula::functions
