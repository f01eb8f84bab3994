// Lookups by position and by value: INDEX, CHOOSE, MATCH, XMATCH, XLOOKUP
// and VLOOKUP. Each has one routine for ranges and arrays alike; over a
// reference the exact search of a row or column goes through the
// calculation's hash index (one probe per call once the index is built),
// which finds what the plain search below finds.
#include <cmath>

#include "core/workbook.h"
#include "formula/eval_context.h"
#include "formula/eval_internal.h"
#include "formula/functions/args.h"
#include "formula/lookup_helpers.h"

namespace tabvell::formula::functions {
namespace {

// --- INDEX and CHOOSE -------------------------------------------------------------

// INDEX over an array (or a single value, a 1 by 1 array): the element, a
// row or column of it, or the whole.
FunctionResult index_array(Args& a, const FormulaValue& base) {
  const FormulaArray* arr = base.is_array() ? &base.as_array() : nullptr;
  const std::uint64_t nrows = arr ? arr->rows() : 1, ncols = arr ? arr->cols() : 1;
  auto position = [](const FormulaValue& v) -> std::variant<std::int64_t, FormulaValue> {
    if (v.is_error()) return v;
    return value_to_index(v).value_or(0);
  };
  auto rv = position(a.value(1));
  if (auto* e = std::get_if<FormulaValue>(&rv)) return *e;
  std::int64_t row = std::get<std::int64_t>(rv), col = 0;
  if (a.size() >= 3) {
    auto cv = position(a.value(2));
    if (auto* e = std::get_if<FormulaValue>(&cv)) return *e;
    col = std::get<std::int64_t>(cv);
  } else if (nrows == 1) {
    col = row;
    row = 1;
  } else {
    col = ncols == 1 ? 1 : 0;
  }
  if (a.size() == 4) {
    auto av = position(a.value(3));
    if (auto* e = std::get_if<FormulaValue>(&av)) return *e;
    if (std::get<std::int64_t>(av) != 1) return error_value(CellError::Ref);
  }
  if (row < 0 || col < 0) return error_value(CellError::Value);
  if (static_cast<std::uint64_t>(row) > nrows || static_cast<std::uint64_t>(col) > ncols) {
    return error_value(CellError::Ref);
  }
  auto element = [&](std::uint64_t i, std::uint64_t k) -> FormulaValue {
    if (!arr) return base;
    const FormulaValue* x = arr->at(i, k);
    return x ? *x : error_value(CellError::Na);
  };
  if (row > 0 && col > 0) return element(row - 1, col - 1);
  if (row == 0 && col == 0) return base;
  const std::uint64_t n = row > 0 ? ncols : nrows;
  ArrayBuilder out(row > 0 ? 1 : n, row > 0 ? n : 1);
  for (std::uint64_t i = 0; i < n; ++i) {
    if (row > 0) {
      out.at(0, i) = element(row - 1, i);
    } else {
      out.at(i, 0) = element(i, col - 1);
    }
  }
  return std::move(out).build();
}

// INDEX(reference or array, row, [column], [area]).
FunctionResult index_fn(Args& a) {
  const RangeArg& base = a.range(0);
  if (base.is_reference()) {
    RefOutcome picked = detail::index_pick(base.area_list(), a.value(1), a.size() >= 3 ? &a.value(2) : nullptr,
                                           a.size() == 4 ? &a.value(3) : nullptr);
    return detail::reference_value(a.ctx(), std::move(picked));
  }
  TABVELL_TRY(v, a.eval(0));
  if (v.is_error()) return v;
  return index_array(a, v);
}

FunctionResult choose_fn(Args& a) {
  const FormulaValue& index = a.value(0);
  if (index.is_error()) return index;
  const auto n = value_to_integer(index);
  if (!n || *n < 1 || static_cast<std::uint64_t>(*n) >= a.size()) return error_value(CellError::Value);
  const auto i = static_cast<std::size_t>(*n);
  if (a.omitted(i)) return FormulaValue::number(0);
  return a.eval(i);
}

// --- searching ---------------------------------------------------------------------

// A one-row or one-column range or array read by position; a single value
// is a vector of one.
struct Vector {
  const RangeArg* range = nullptr;
  bool along_row = false;
  std::uint64_t length = 0;

  FormulaValue at(std::uint64_t i) const { return along_row ? range->at(0, i) : range->at(i, 0); }
};

std::optional<Vector> vector_of(const RangeArg& r) {
  if (r.areas().size() > 1) return std::nullopt;
  const std::uint64_t rows = r.rows(), cols = r.cols();
  if (rows == 0 || cols == 0) return std::nullopt;
  if (rows == 1) return Vector{&r, true, cols};
  if (cols == 1) return Vector{&r, false, rows};
  return std::nullopt;
}

FormulaValue position_result(std::optional<std::uint64_t> p) {
  return p ? FormulaValue::number(double(*p + 1)) : error_value(CellError::Na);
}

bool has_wildcard(const FormulaValue& v) {
  return v.is_string() && v.as_string().find_first_of("*?") != std::string_view::npos;
}

// The first position holding a value equal to the lookup value (the exact
// match rule of lookup_helpers.h). Over a reference the search goes through
// the calculation's cached index; the plain scan finds the same position.
std::optional<std::uint64_t> exact_position(const FormulaValue& lookup, const Vector& v, const EvalContext& ctx) {
  const RangeArg& r = *v.range;
  if (r.is_reference() && ctx.workbook) {
    const core::SheetRange& area = r.areas()[0];
    core::SheetRange vec = area;
    if (v.along_row) {
      vec.range.end.row = vec.range.start.row;
      vec.range.end.col = static_cast<std::uint16_t>(vec.range.start.col + v.length - 1);
    } else {
      vec.range.end.col = vec.range.start.col;
      vec.range.end.row = static_cast<std::uint32_t>(vec.range.start.row + v.length - 1);
    }
    return exact_match_in_reference(lookup, vec, *ctx.workbook, ctx.eval_cache);
  }
  for (std::uint64_t i = 0; i < v.length; ++i) {
    if (exact_match_equal(lookup, v.at(i))) return i;
  }
  return std::nullopt;
}

// MATCH's walk for types 1 and -1: the last position of the run that does
// not pass the lookup value (elements it cannot order are passed over).
std::optional<std::uint64_t> ordered_position(const FormulaValue& lookup, const Vector& v, int type) {
  std::optional<std::uint64_t> answer;
  for (std::uint64_t i = 0; i < v.length; ++i) {
    const LookupOrdering o = lookup_compare(v.at(i), lookup);
    if (o == LookupOrdering::Incomparable) continue;
    const bool keep = type == 1 ? o != LookupOrdering::Greater : o != LookupOrdering::Less;
    if (!keep) break;
    answer = i;
  }
  return answer;
}

std::optional<std::uint64_t> wildcard_position(std::string_view pattern, const Vector& v) {
  for (std::uint64_t i = 0; i < v.length; ++i) {
    const FormulaValue x = v.at(i);
    if (x.is_string() && wildcard_match(pattern, x.as_string())) return i;
  }
  return std::nullopt;
}

// MATCH(lookup, range, [type]).
FunctionResult match_fn(Args& a) {
  const FormulaValue& lookup = a.value(0);
  if (lookup.is_error()) return lookup;
  int type = 1;
  if (a.size() > 2 && !a.omitted(2)) {
    const FormulaValue& t = a.value(2);
    if (t.is_error()) return t;
    const std::int64_t n = value_to_index(t).value_or(1);
    type = n > 0 ? 1 : n < 0 ? -1 : 0;
  }
  const RangeArg& r = a.range(1);
  if (r.is_single() && r.value().is_error()) return r.value();
  const auto v = vector_of(r);
  if (!v) return error_value(CellError::Na);
  if (type == 0) {
    if (has_wildcard(lookup)) return position_result(wildcard_position(lookup.as_string(), *v));
    return position_result(exact_position(lookup, *v, a.ctx()));
  }
  return position_result(ordered_position(lookup, *v, type));
}

// match_mode and search_mode of XMATCH and XLOOKUP, from the arguments at
// `at` and `at + 1`.
struct SearchModes {
  std::int64_t match = 0;
  std::int64_t search = 1;
};

SearchModes search_modes(const Args& a, std::size_t at) {
  SearchModes m;
  auto truncated = [](std::optional<double> n, std::int64_t none) -> std::int64_t {
    if (!n) return none;
    if (std::isnan(*n)) return 0;
    return saturating_int64(*n);
  };
  if (a.size() > at && !a.omitted(at)) m.match = truncated(coerces_to_number(a.value(at)), 0);
  if (a.size() > at + 1 && !a.omitted(at + 1)) m.search = truncated(coerces_to_number(a.value(at + 1)), 1);
  return m;
}

// The position XMATCH and XLOOKUP find; #VALUE! for a match mode they do
// not know.
std::variant<std::optional<std::uint64_t>, FormulaValue> search_vector(const FormulaValue& lookup, const Vector& v,
                                                                       const SearchModes& m, const EvalContext& ctx) {
  const std::uint64_t n = v.length;
  auto candidate = [&](std::uint64_t k) { return m.search == -1 ? n - 1 - k : k; };
  switch (m.match) {
    case 0:
    case 1:
    case -1: {
      if (m.search != -1) {
        if (auto p = exact_position(lookup, v, ctx)) return std::optional<std::uint64_t>(p);
      } else {
        for (std::uint64_t k = 0; k < n; ++k) {
          if (exact_match_equal(lookup, v.at(candidate(k)))) return std::optional<std::uint64_t>(candidate(k));
        }
      }
      if (m.match == 0) return std::optional<std::uint64_t>();
      // The next larger (1) or smaller (-1) element; ties keep the earlier.
      const LookupOrdering wanted = m.match == 1 ? LookupOrdering::Greater : LookupOrdering::Less;
      const LookupOrdering better = m.match == 1 ? LookupOrdering::Less : LookupOrdering::Greater;
      std::optional<std::uint64_t> best;
      FormulaValue best_value;
      for (std::uint64_t i = 0; i < n; ++i) {
        FormulaValue x = v.at(i);
        if (lookup_compare(x, lookup) != wanted) continue;
        if (!best || lookup_compare(x, best_value) == better) {
          best = i;
          best_value = std::move(x);
        }
      }
      return best;
    }
    case 2: {
      std::string pattern = value_to_text(lookup);
      for (char& c : pattern) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
      for (std::uint64_t k = 0; k < n; ++k) {
        std::string text = value_to_text(v.at(candidate(k)));
        for (char& c : text) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        if (wildcard_match(pattern, text)) return std::optional<std::uint64_t>(candidate(k));
      }
      return std::optional<std::uint64_t>();
    }
    default: return error_value(CellError::Value);
  }
}

// XMATCH(lookup, range, [match_mode], [search_mode]).
FunctionResult xmatch_fn(Args& a) {
  const FormulaValue& lookup = a.value(0);
  if (lookup.is_error()) return lookup;
  const RangeArg& r = a.range(1);
  if (r.is_single() && r.value().is_error()) return r.value();
  const auto v = vector_of(r);
  if (!v) return error_value(CellError::Value);
  auto found = search_vector(lookup, *v, search_modes(a, 2), a.ctx());
  if (auto* e = std::get_if<FormulaValue>(&found)) return *e;
  return position_result(std::get<std::optional<std::uint64_t>>(found));
}

// XLOOKUP(lookup, lookup_range, return_range, [if_not_found], [match_mode],
// [search_mode]).
FunctionResult xlookup_fn(Args& a) {
  const FormulaValue& lookup = a.value(0);
  if (lookup.is_error()) return lookup;
  for (std::size_t i : {1, 2}) {
    const RangeArg& r = a.range(i);
    if (r.is_single() && r.value().is_error()) return r.value();
  }
  const auto keys = vector_of(a.range(1));
  const auto values = vector_of(a.range(2));
  if (!keys || !values || keys->length != values->length) return error_value(CellError::Value);
  auto found = search_vector(lookup, *keys, search_modes(a, 4), a.ctx());
  if (auto* e = std::get_if<FormulaValue>(&found)) return *e;
  const auto pos = std::get<std::optional<std::uint64_t>>(found);
  if (!pos) {
    if (a.size() > 3 && !a.omitted(3)) return a.eval(3);
    return error_value(CellError::Na);
  }
  return values->at(*pos);
}

// VLOOKUP(lookup, table, column, [approximate]): the first column searched
// exactly (with wildcards in a text) or, by default, for the last row not
// above the lookup value as MATCH type 1 walks.
FunctionResult vlookup_fn(Args& a) {
  const FormulaValue& lookup = a.value(0);
  if (lookup.is_error()) return lookup;
  const RangeArg& table = a.range(1);
  if (table.is_single() && table.value().is_error()) return table.value();
  const FormulaValue& colv = a.value(2);
  if (colv.is_error()) return colv;
  const std::int64_t col = value_to_index(colv).value_or(0);
  if (col < 1) return error_value(CellError::Value);
  bool approximate = true;
  if (a.size() > 3) {
    const FormulaValue& mode = a.value(3);
    if (mode.is_error()) return mode;
    // An argument left empty reads as FALSE, as spreadsheets take it.
    if (mode.is_empty()) {
      approximate = false;
    } else if (auto b = value_to_bool(mode)) {
      approximate = *b;
    } else {
      return error_value(CellError::Value);
    }
  }
  if (table.areas().size() > 1) return error_value(CellError::Ref);
  const std::uint64_t width = table.is_reference() ? table.areas()[0].cols() : table.cols();
  if (static_cast<std::uint64_t>(col) > width) return error_value(CellError::Ref);
  const std::uint64_t rows = table.rows();
  if (rows == 0) return error_value(CellError::Na);
  const Vector first{&table, false, rows};  // the first column, read down
  std::optional<std::uint64_t> pos;
  if (!approximate) {
    pos = has_wildcard(lookup) ? wildcard_position(lookup.as_string(), first) : exact_position(lookup, first, a.ctx());
  } else {
    pos = ordered_position(lookup, first, 1);
  }
  if (!pos) return error_value(CellError::Na);
  return table.at(*pos, static_cast<std::uint64_t>(col - 1));
}

constexpr FunctionEntry kTable[] = {
    {"INDEX", index_fn, sig("rvvv"), kPicksByPosition, detail::index_reference},
    {"CHOOSE", choose_fn, sig("v[z]")},
    {"MATCH", match_fn, sig("vav"), kFindsPosition},
    {"XMATCH", xmatch_fn, sig("vavv"), kFindsPosition},
    {"XLOOKUP", xlookup_fn, sig("vaazvv")},
    {"VLOOKUP", vlookup_fn, sig("vavv")},
};

}  // namespace

std::span<const FunctionEntry> lookup_functions() { return kTable; }

}  // namespace tabvell::formula::functions
