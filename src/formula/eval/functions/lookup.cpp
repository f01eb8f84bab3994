// Lookups by position and by value: INDEX, CHOOSE, MATCH, XMATCH, XLOOKUP,
// VLOOKUP, HLOOKUP and LOOKUP. Each has one routine for ranges and arrays
// alike. An exact search over cells, or over an array the calculation holds
// throughout (another workbook's cached area), goes through the
// calculation's hash index of that row or column (built once, one probe per
// call after that); a search over any other array compares position by
// position under the same equality, so both find the same position. An
// approximate table lookup halves over the table's non-blank first column
// (or row), read and checked for order once per calculation.
#include <cmath>
#include <memory>
#include <variant>

#include "core/workbook.h"
#include "formula/eval/eval_context.h"
#include "formula/eval/eval_internal.h"
#include "formula/eval/functions/args.h"
#include "formula/eval/lookup_helpers.h"

namespace tabvell::formula::functions {
namespace {

using Position = std::optional<std::uint64_t>;

FormulaValue position_result(Position p) {
  return p ? FormulaValue::number(double(*p + 1)) : error_value(CellError::Na);
}

// The error value given as an argument itself (not an array holding one).
const FormulaValue* argument_error(Args& a, std::size_t i) {
  if (i >= a.size()) return nullptr;
  const Args::Slot& s = a.slots()[i];
  if (s.kind == ArgKind::kRange || s.kind == ArgKind::kReference) {
    const RangeArg& r = a.range(i);
    return !r.is_reference() && r.value().is_error() ? &r.value() : nullptr;
  }
  if (!s.ready) return nullptr;
  const FormulaValue& v = a.value(i);
  return v.is_error() ? &v : nullptr;
}

// The first argument, in argument order, that is an error value.
const FormulaValue* first_error(Args& a) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (const FormulaValue* e = argument_error(a, i)) return e;
  }
  return nullptr;
}

// A range or an array given whole: a reference, or an array value (a single
// value is none).
bool is_table(const RangeArg& r) { return r.is_reference() || r.value().is_array(); }

// --- candidate lists -----------------------------------------------------------

// What a lookup searches: a row list (the values of the first row, left to
// right) or a column list (the first value of each row, top to bottom), read
// by position from a range or an array.
struct Candidates {
  const RangeArg* range = nullptr;
  bool along_row = false;
  std::uint64_t length = 0;
  // Not zero: every value of a block, row by row, the rows this wide
  // (LOOKUP's lookup vector given as a block).
  std::uint64_t block_cols = 0;

  FormulaValue at(std::uint64_t i) const {
    if (block_cols) return range->at(i / block_cols, i % block_cols);
    return along_row ? range->at(0, i) : range->at(i, 0);
  }

  // The cells the list stands on, when it is read from a sheet: its values
  // are then those cells' values, and searches may use the calculation's
  // indexes of that row or column.
  std::optional<core::SheetRange> cells() const {
    std::optional<core::SheetRange> src;
    if (block_cols) return std::nullopt;
    if (range->is_reference()) {
      if (range->areas().size() != 1) return std::nullopt;
      src = range->used_area(0);
    } else {
      src = range->source();
    }
    if (!src || length == 0) return std::nullopt;
    core::SheetRange v = *src;
    if (along_row) {
      v.range.end.row = v.range.start.row;
      v.range.end.col = static_cast<std::uint16_t>(v.range.start.col + length - 1);
    } else {
      v.range.end.col = v.range.start.col;
      v.range.end.row = static_cast<std::uint32_t>(v.range.start.row + length - 1);
    }
    return v;
  }

  // What the calculation keeps for searches of the array the list is read
  // from, when it holds that array for its whole duration (another
  // workbook's cached area); null otherwise.
  std::shared_ptr<const HeldArrayLookups> held(const EvalContext& ctx) const {
    if (block_cols || range->is_reference()) return nullptr;
    return held_array_lookups(ctx.eval_cache, range->value());
  }
};

// A one-dimensional range or array: one row gives its row list, a single
// column its column list; none for anything else (several rows and
// columns, no rows, an empty first row, or several areas).
std::optional<Candidates> vector_of(const RangeArg& r) {
  if (r.areas().size() > 1) return std::nullopt;
  const std::uint64_t rows = r.rows(), cols = r.cols();
  if (rows == 0 || cols == 0) return std::nullopt;
  if (rows == 1) return Candidates{&r, true, cols};
  if (cols == 1) return Candidates{&r, false, rows};
  return std::nullopt;
}

// The first position holding a value equal to the lookup value (the exact
// match rule of lookup_helpers.h), or the last one when `from_end`; through
// the calculation's index when the list stands on cells.
Position exact_position(const FormulaValue& lookup, const Candidates& c, const EvalContext& ctx,
                        bool from_end = false) {
  if (ctx.workbook) {
    if (auto rect = c.cells()) {
      note_read(ctx, *rect);
      return exact_match_in_reference(lookup, *rect, *ctx.workbook, ctx.eval_cache, from_end);
    }
  }
  if (const auto held = c.held(ctx)) return exact_match_in_held_array(lookup, *held, c.along_row, from_end);
  for (std::uint64_t k = 0; k < c.length; ++k) {
    const std::uint64_t i = from_end ? c.length - 1 - k : k;
    if (exact_match_equal(lookup, c.at(i))) return i;
  }
  return std::nullopt;
}

// The first text whose whole matches the pattern; other kinds never match.
Position text_pattern_position(std::string_view pattern, const Candidates& c) {
  const AsciiFoldedPattern p(pattern);
  for (std::uint64_t i = 0; i < c.length; ++i) {
    const FormulaValue x = c.at(i);
    if (x.is_string() && p.matches(x.as_string())) return i;
  }
  return std::nullopt;
}

std::shared_ptr<const OrderedCandidates> ordered_candidates(const Candidates& c, const EvalContext& ctx);

// The first of the ordered candidates at or after `from` for which
// `stays(order against the lookup value)` is false, by halving (those for
// which it holds come first).
template <class Stays>
std::size_t end_of_run(const OrderedCandidates& o, const FormulaValue& lookup, std::size_t from, Stays&& stays) {
  std::size_t lo = from, hi = o.values.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (stays(lookup_compare(o.values[mid], lookup))) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// XMATCH's nearest smaller (-1) or larger (1) value over ordered candidates
// of one kind, by halving: the values below, equal to and above the lookup
// value lie in three runs, and among equal nearest values the first stays.
Position nearest_by_halving(const OrderedCandidates& o, const FormulaValue& lookup, std::int64_t mode) {
  using O = LookupOrdering;
  if (lookup_compare(o.values[0], lookup) == O::Incomparable) return std::nullopt;
  const O first = o.ascending ? O::Less : O::Greater;
  const std::size_t k1 = end_of_run(o, lookup, 0, [&](O ord) { return ord == first; });
  const std::size_t k2 = end_of_run(o, lookup, k1, [&](O ord) { return ord == O::Equal; });
  // The nearest value on the wanted side: the last of the first run, or the
  // first of the last run.
  const bool in_first_run = (mode == -1) == o.ascending;
  if (in_first_run) {
    if (k1 == 0) return std::nullopt;
    const FormulaValue& nearest = o.values[k1 - 1];
    const std::size_t j = end_of_run(o, nearest, 0, [&](O ord) { return ord == first; });
    return o.positions[j];
  }
  if (k2 == o.values.size()) return std::nullopt;
  return o.positions[k2];
}

// The rank of a value's kind in the order of an approximate lookup:
// numbers before texts before truth values; none for the blanks and error
// values a search passes over.
std::optional<int> approximate_rank(const FormulaValue& v) {
  switch (v.kind()) {
    case FormulaValue::Kind::Number: return 0;
    case FormulaValue::Kind::String: return 1;
    case FormulaValue::Kind::Boolean: return 2;
    default: return std::nullopt;
  }
}

// A candidate against the lookup value in an approximate lookup: values of
// one kind by value, values of different kinds by the rank of their kind.
LookupOrdering approximate_compare(const FormulaValue& candidate, int candidate_rank, const FormulaValue& lookup,
                                   int lookup_rank) {
  if (candidate_rank != lookup_rank) {
    return candidate_rank < lookup_rank ? LookupOrdering::Less : LookupOrdering::Greater;
  }
  return lookup_compare(candidate, lookup);
}

// The approximate match of MATCH (types 1 and -1), VLOOKUP, HLOOKUP and
// LOOKUP, as spreadsheet programs search a list, so that lists that are not
// in order, or that mix numbers, texts and blanks, give the positions the
// stored results of those programs show. Type 1 seeks the last value not
// above the lookup value in a rising list, -1 the last not below it in a
// falling one; "beyond" is above for type 1 and below for -1.
//
// The search runs over the list's values alone: blanks take no place in
// it, and a probe on an error value moves on to the next value. A lookup
// number passes over the texts and truth values that open the list; a
// lookup text over a first text beyond it. Then a binary search: a value
// beyond the lookup value narrows the search to the values before it; an
// equal one is remembered and the search goes on after it; a value short
// of it goes on after it too, and is remembered when it is of the lookup
// value's kind and keeps the list in order among the values of that kind
// probed so far (a value of another kind is remembered as it is). A value
// of the kind out of that order ends the search and the walk below starts
// from the first value.
//
// Then a walk forward from the last equal value met (else the last value
// remembered, else the first): from a value of the kind beyond the lookup
// value nothing is found; values of the kind not beyond it are taken one
// after the other up to the first beyond it, and an equal one ends the walk
// at the last of the equal values that follow it. Values of other kinds
// are passed over, but for type -1 a value of a lower kind (a number
// against a lookup text) ends it.
Position binary_position(const FormulaValue& lookup_in, const Candidates& c, int type, const EvalContext& ctx) {
  if (c.length == 0) return std::nullopt;
  // A blank lookup value is sought as the number 0.
  const FormulaValue lookup = lookup_in.is_empty() ? FormulaValue::number(0) : lookup_in;
  const std::optional<int> lookup_rank = approximate_rank(lookup);
  if (!lookup_rank) return std::nullopt;
  const auto o = ordered_candidates(c, ctx);
  const std::vector<FormulaValue>& values = o->values;
  const std::size_t n = values.size();
  const LookupOrdering beyond = type == 1 ? LookupOrdering::Greater : LookupOrdering::Less;
  const LookupOrdering near = type == 1 ? LookupOrdering::Less : LookupOrdering::Greater;
  // The first value at or after k that has a kind, none from `end` on.
  auto ranked = [&](std::size_t k, std::size_t end) -> std::optional<std::size_t> {
    for (; k < end; ++k) {
      if (approximate_rank(values[k])) return k;
    }
    return std::nullopt;
  };
  std::optional<std::size_t> first = ranked(0, n);
  if (first && *lookup_rank == 0) {
    while (first && *approximate_rank(values[*first]) != 0) first = ranked(*first + 1, n);
  } else if (first && *approximate_rank(values[*first]) == *lookup_rank &&
             lookup_compare(values[*first], lookup) == beyond) {
    first = ranked(*first + 1, n);
  }
  if (!first) return std::nullopt;
  const std::size_t start = *first;
  // The last value of the lookup value's kind kept in order.
  const FormulaValue* in_order = approximate_rank(values[start]) == lookup_rank ? &values[start] : nullptr;
  std::size_t last = start;
  std::optional<std::size_t> equal;
  bool out_of_order = false;
  std::int64_t lo = static_cast<std::int64_t>(start), hi = static_cast<std::int64_t>(n) - 1;
  while (lo <= hi) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    const auto k = ranked(static_cast<std::size_t>(mid), static_cast<std::size_t>(hi) + 1);
    if (!k) {
      hi = mid - 1;
      continue;
    }
    const FormulaValue& x = values[*k];
    const int rank = *approximate_rank(x);
    const LookupOrdering ord = approximate_compare(x, rank, lookup, *lookup_rank);
    if (ord == beyond || ord == LookupOrdering::Incomparable) {
      hi = mid - 1;
      continue;
    }
    lo = mid + 1;
    if (ord == LookupOrdering::Equal) {
      equal = last = *k;
    } else if (rank != *lookup_rank) {
      last = *k;
    } else if (!in_order || lookup_compare(x, *in_order) != near) {
      in_order = &x;
      last = *k;
    } else {
      out_of_order = true;
      break;
    }
  }
  const std::size_t from = out_of_order ? start : equal ? *equal : last;
  Position found;
  for (std::size_t k = from; k < n; ++k) {
    const auto rank = approximate_rank(values[k]);
    if (!rank) continue;
    if (*rank != *lookup_rank) {
      if (type == -1 && *rank < *lookup_rank) break;
      continue;
    }
    const LookupOrdering ord = lookup_compare(values[k], lookup);
    if (ord == beyond || ord == LookupOrdering::Incomparable) break;
    found = o->positions[k];
    if (ord == LookupOrdering::Equal) {
      for (std::size_t j = k + 1; j < n; ++j) {
        if (approximate_rank(values[j]) != lookup_rank || lookup_compare(values[j], lookup) != LookupOrdering::Equal) {
          break;
        }
        found = o->positions[j];
      }
      break;
    }
  }
  return found;
}

// The non-blank candidates of an approximate table lookup and whether they
// ascend; kept in the calculation's cache for lists that stand on cells.
std::shared_ptr<const OrderedCandidates> ordered_candidates(const Candidates& c, const EvalContext& ctx) {
  const std::optional<core::SheetRange> rect = ctx.workbook ? c.cells() : std::nullopt;
  if (rect) note_read(ctx, *rect);
  auto build = [&] {
    OrderedCandidates o;
    auto add = [&](std::uint64_t i, const FormulaValue& x) {
      o.positions.push_back(static_cast<std::uint32_t>(i));
      o.values.push_back(x);
    };
    if (rect) {
      for_each_vector_value(*rect, *ctx.workbook, add);
    } else {
      for (std::uint64_t i = 0; i < c.length; ++i) {
        FormulaValue x = c.at(i);
        if (!x.is_empty()) add(i, x);
      }
    }
    // Ascending: every neighbour comes before or equals the next one.
    for (std::size_t i = 1; i < o.values.size() && (o.ascending || o.descending || o.one_kind); ++i) {
      const LookupOrdering ord = lookup_compare(o.values[i - 1], o.values[i]);
      o.ascending = o.ascending && (ord == LookupOrdering::Less || ord == LookupOrdering::Equal);
      o.descending = o.descending && (ord == LookupOrdering::Greater || ord == LookupOrdering::Equal);
      o.one_kind = o.one_kind && o.values[i].kind() == o.values[0].kind();
    }
    return o;
  };
  EvalCache* cache = ctx.eval_cache;
  if (!rect) {
    if (const auto held = c.held(ctx)) {
      const OrderedCandidates& o = held->ordered[c.along_row ? 1 : 0].get(build);
      return std::shared_ptr<const OrderedCandidates>(held, &o);
    }
  }
  if (rect && cache && c.length <= kMaxArrayCells) {
    auto entry = cache->ordered_candidates.find(*rect);
    if (!entry && cache->reserve_cells(c.length)) {
      bool inserted = false;
      std::tie(entry, inserted) = cache->ordered_candidates.find_or_insert(
          *rect, [] { return std::make_shared<const BuiltOnce<OrderedCandidates>>(); });
      if (!inserted) cache->release_cells(c.length);
    }
    if (entry) {
      const OrderedCandidates& o = entry->get(build);
      return std::shared_ptr<const OrderedCandidates>(entry, &o);
    }
  }
  return std::make_shared<const OrderedCandidates>(build());
}

// --- INDEX and CHOOSE ------------------------------------------------------------

// INDEX over an array: the element, a row or column of it, or the whole.
FunctionResult index_array(Args& a, const FormulaValue& base) {
  if (base.is_error()) return base;
  for (std::size_t i = 1; i < a.size(); ++i) {
    if (a.value(i).is_error()) return a.value(i);
  }
  if (!base.is_array()) {
    // A single value is an array of one: INDEX(PI(), 1) is PI(), and so is
    // its whole, its row and its column.
    const bool d1904 = date_1904(a);
    for (std::size_t i = 1; i < a.size() && i < 3; ++i) {
      const auto k = value_to_index(a.value(i), d1904).value_or(0);
      if (k < 0) return error_value(CellError::Value);
      if (k > 1) return error_value(CellError::Ref);
    }
    if (a.size() == 4 && value_to_index(a.value(3), d1904).value_or(0) != 1) return error_value(CellError::Ref);
    return base;
  }
  const FormulaArray& arr = base.as_array();
  const std::uint64_t nrows = arr.rows(), ncols = arr.cols();
  if (nrows == 0 || ncols == 0) return error_value(CellError::Ref);
  // Text that is no number counts as 0 for the row; for the column it
  // leaves the column out.
  const bool d1904 = date_1904(a);
  std::int64_t row = value_to_index(a.value(1), d1904).value_or(0);
  if (row < 0) return error_value(CellError::Value);
  std::optional<std::int64_t> col;
  if (a.size() >= 3) {
    col = value_to_index(a.value(2), d1904);
    if (col && *col < 0) return error_value(CellError::Value);
  }
  if (a.size() == 4 && value_to_index(a.value(3), d1904).value_or(0) != 1) return error_value(CellError::Ref);
  if (a.size() < 3) {
    // One number picks along a single row or column, and a row otherwise.
    if (nrows == 1) {
      col = row;
      row = row == 0 ? 0 : 1;
    } else if (ncols == 1) {
      col = row == 0 ? 0 : 1;
    } else {
      col = 0;
    }
  }
  const std::uint64_t c = static_cast<std::uint64_t>(col.value_or(0));
  const std::uint64_t r = static_cast<std::uint64_t>(row);
  if (r > nrows || c > ncols) return error_value(CellError::Ref);
  if (r > 0 && c > 0) return *arr.at(r - 1, c - 1);
  // Row and column 0 stand for the whole, as they do for a range.
  if (r == 0 && c == 0) return base;
  const std::uint64_t n = r > 0 ? ncols : nrows;
  ArrayBuilder out(r > 0 ? 1 : n, r > 0 ? n : 1);
  for (std::uint64_t i = 0; i < n; ++i) {
    if (r > 0) {
      out.at(0, i) = *arr.at(r - 1, i);
    } else {
      out.at(i, 0) = *arr.at(i, c - 1);
    }
  }
  return std::move(out).build();
}

// INDEX(reference or array, row, [column], [area]).
FunctionResult index_fn(Args& a) {
  const RangeArg& base = a.range(0);
  if (base.is_reference()) {
    RefOutcome picked = detail::index_pick(base.area_list(), a.value(1), a.size() >= 3 ? &a.value(2) : nullptr,
                                           a.size() == 4 ? &a.value(3) : nullptr, date_1904(a));
    return detail::reference_value(a.ctx(), std::move(picked));
  }
  const Args::Slot& s = a.slots()[0];
  if (a.ctx().implicit_intersection && !s.ready && s.expr) [[unlikely]] {
    // An array computed in a legacy formula is taken whole, as an array
    // argument is.
    EvalContext whole = a.ctx();
    whole.implicit_intersection = false;
    TABVELL_TRY(v, evaluate(*s.expr, whole));
    return index_array(a, v);
  }
  TABVELL_TRY(v, a.eval(0));
  return index_array(a, v);
}

// CHOOSE(index, value1, ...): the chosen argument as it is (only that one
// is evaluated).
FunctionResult choose_fn(Args& a) {
  const FormulaValue& index = a.value(0);
  if (index.is_error()) return index;
  if (index.is_array()) return error_value(CellError::Value);
  const auto n = value_to_integer(index, date_1904(a));
  if (!n || *n < 1 || static_cast<std::uint64_t>(*n) >= a.size()) return error_value(CellError::Value);
  return a.eval(static_cast<std::size_t>(*n));
}

// --- MATCH, XMATCH and XLOOKUP ----------------------------------------------------

// MATCH(lookup, range, [type]).
FunctionResult match_fn(Args& a) {
  const FormulaValue& lookup = a.value(0);
  if (lookup.is_error()) return lookup;
  const RangeArg& r = a.range(1);
  if (!is_table(r)) return error_value(CellError::Value);
  int type = 1;
  if (a.size() > 2) {
    const FormulaValue& t = a.value(2);
    if (t.is_error()) return t;
    // Only the sign of the truncated number counts; what is no number is 1
    // (written as nothing it is Empty, which is 0).
    const std::int64_t n = value_to_index(t, date_1904(a)).value_or(1);
    type = n > 0 ? 1 : n < 0 ? -1 : 0;
  }
  const auto v = vector_of(r);
  if (!v) return error_value(CellError::Na);
  if (type != 0) return position_result(binary_position(lookup, *v, type, a.ctx()));
  if (is_wildcard_text(lookup)) return position_result(text_pattern_position(lookup.as_string(), *v));
  // A blank lookup value finds nothing, not the first empty cell (nor the
  // first value another workbook's cache leaves out), as in VLOOKUP.
  if (lookup.is_empty()) return error_value(CellError::Na);
  return position_result(exact_position(lookup, *v, a.ctx()));
}

// match_mode and search_mode of XMATCH and XLOOKUP, from the arguments at
// `at` and `at + 1`: numbers truncated (what is no number is mode 0; NaN
// 0); a search mode of -1 searches from the end, 2 and -2 halve over keys
// sorted rising (2) or falling (-2).
struct SearchModes {
  std::int64_t match = 0;
  bool from_end = false;
  bool halving = false;
  bool falling = false;
};

SearchModes search_modes(const Args& a, std::size_t at) {
  SearchModes m;
  auto truncated = [&](const FormulaValue& v) { return value_to_integer(v, date_1904(a)); };
  if (a.size() > at && !a.omitted(at)) m.match = truncated(a.value(at)).value_or(0);
  if (a.size() > at + 1 && !a.omitted(at + 1)) {
    const std::int64_t search = truncated(a.value(at + 1)).value_or(1);
    m.from_end = search == -1;
    m.halving = search == 2 || search == -2;
    m.falling = search == -2;
  }
  return m;
}

// Search modes 2 and -2: a binary search that trusts the keys to be sorted
// (numbers before texts before truth values, rising for 2, falling for -2),
// as the author program halves: a key equal to the lookup value is the
// answer; otherwise the search narrows to the side the lookup value lies
// on, and the nearest smaller (-1) or larger (1) key it passed is the
// answer. Blank and error keys take no place in the search. Keys out of
// order give what the halving meets, not what a walk would find.
Position halving_position(const FormulaValue& lookup, const Candidates& c, std::int64_t match, bool falling,
                          const EvalContext& ctx) {
  const std::optional<int> lookup_rank = approximate_rank(lookup);
  if (!lookup_rank) return std::nullopt;
  const auto o = ordered_candidates(c, ctx);
  const std::vector<FormulaValue>& values = o->values;
  Position smaller, larger;
  std::int64_t lo = 0, hi = static_cast<std::int64_t>(values.size()) - 1;
  while (lo <= hi) {
    std::int64_t mid = lo + (hi - lo) / 2;
    // An error key is passed over toward the end of the span.
    while (mid <= hi && !approximate_rank(values[static_cast<std::size_t>(mid)])) ++mid;
    if (mid > hi) {
      hi = lo + (hi - lo) / 2 - 1;
      continue;
    }
    const std::size_t k = static_cast<std::size_t>(mid);
    const LookupOrdering ord =
        approximate_compare(values[k], *approximate_rank(values[k]), lookup, *lookup_rank);
    if (ord == LookupOrdering::Equal) return o->positions[k];
    const bool below = ord == LookupOrdering::Less;
    (below ? smaller : larger) = o->positions[k];
    // Rising keys: a key below the lookup value sends the search after it.
    if (below != falling) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  if (match == -1) return smaller;
  if (match == 1) return larger;
  return std::nullopt;
}

// The position XMATCH finds; #VALUE! for a match mode it does not know.
std::variant<Position, FormulaValue> xmatch_position(const FormulaValue& lookup, const Candidates& c,
                                                     const SearchModes& m, const EvalContext& ctx) {
  switch (m.match) {
    case 0:
    case 1:
    case -1: {
      if (m.halving) return halving_position(lookup, c, m.match, m.falling, ctx);
      const Position exact = exact_position(lookup, c, ctx, m.from_end);
      if (exact || m.match == 0) return exact;
      // The nearest larger (1) or smaller (-1) value, found first to last
      // whatever the search order; among equal nearest values the first
      // stays. Empty cells never answer. Over cells in order of one kind
      // it is found by halving.
      if (ctx.eval_cache && ((ctx.workbook && c.cells()) || c.held(ctx))) {
        const auto o = ordered_candidates(c, ctx);
        if (!o->values.empty() && o->one_kind && (o->ascending || o->descending) &&
            !(o->values[0].is_string() && lookup.is_number())) {
          return nearest_by_halving(*o, lookup, m.match);
        }
      }
      const LookupOrdering wanted = m.match == 1 ? LookupOrdering::Greater : LookupOrdering::Less;
      const LookupOrdering better = m.match == 1 ? LookupOrdering::Less : LookupOrdering::Greater;
      Position best;
      FormulaValue best_value;
      for (std::uint64_t i = 0; i < c.length; ++i) {
        FormulaValue x = c.at(i);
        if (x.is_empty() || lookup_compare(x, lookup) != wanted) continue;
        if (!best || lookup_compare(x, best_value) == better) {
          best = i;
          best_value = std::move(x);
        }
      }
      return best;
    }
    case 2: {
      // Every candidate is matched through its text, numbers included.
      const AsciiFoldedPattern pattern(value_to_text(lookup));
      for (std::uint64_t k = 0; k < c.length; ++k) {
        const std::uint64_t i = m.from_end ? c.length - 1 - k : k;
        const FormulaValue x = c.at(i);
        if (x.is_string() ? pattern.matches(x.as_string()) : pattern.matches(value_to_text(x))) return Position(i);
      }
      return Position();
    }
    default: return error_value(CellError::Value);
  }
}

// XMATCH(lookup, range, [match_mode], [search_mode]).
FunctionResult xmatch_fn(Args& a) {
  if (const FormulaValue* e = first_error(a)) return *e;
  const RangeArg& r = a.range(1);
  const auto v = is_table(r) ? vector_of(r) : std::nullopt;
  if (!v) return error_value(CellError::Value);
  auto found = xmatch_position(a.value(0), *v, search_modes(a, 2), a.ctx());
  if (auto* e = std::get_if<FormulaValue>(&found)) return *e;
  return position_result(std::get<Position>(found));
}

// XLOOKUP(lookup, lookup_range, return_range, [if_not_found], [match_mode],
// [search_mode]): what stands at the position XMATCH finds in the lookup
// range, taken from the return range: a lookup column picks a row of it
// (all its columns), a lookup row a column (all its rows).
FunctionResult xlookup_fn(Args& a) {
  // if_not_found is looked at even when the value is found: an error there
  // is the result.
  if (a.size() > 3) {
    TABVELL_TRY(v, a.eval(3));
    (void)v;
  }
  if (const FormulaValue* e = first_error(a)) return *e;
  const RangeArg& keys_arg = a.range(1);
  const RangeArg& values_arg = a.range(2);
  if (!is_table(values_arg) || values_arg.areas().size() > 1) return error_value(CellError::Value);
  const auto keys = is_table(keys_arg) ? vector_of(keys_arg) : std::nullopt;
  if (!keys) return error_value(CellError::Value);
  // A return list of one row or column serves whichever way it lies; a
  // wider one gives the row (a lookup column) or column (a lookup row) found.
  const auto values = vector_of(values_arg);
  const std::uint64_t rows = values_arg.rows(), cols = values_arg.cols();
  const bool pick_row = !keys->along_row;
  if (values ? values->length != keys->length : (pick_row ? rows : cols) != keys->length) {
    return error_value(CellError::Value);
  }
  auto found = xmatch_position(a.value(0), *keys, search_modes(a, 4), a.ctx());
  if (auto* e = std::get_if<FormulaValue>(&found)) return *e;
  const Position pos = std::get<Position>(found);
  if (!pos) return a.size() > 3 ? a.eval(3) : error_value(CellError::Na);
  if (values) return values->at(*pos);
  const std::uint64_t across = pick_row ? cols : rows;
  ArrayBuilder out(pick_row ? 1 : across, pick_row ? across : 1);
  for (std::uint64_t i = 0; i < across; ++i) {
    if (pick_row) {
      out.at(0, i) = values_arg.at(*pos, i);
    } else {
      out.at(i, 0) = values_arg.at(i, *pos);
    }
  }
  return std::move(out).build();
}

// --- VLOOKUP, HLOOKUP and LOOKUP -------------------------------------------------

// VLOOKUP and HLOOKUP(lookup, table, index, [approximate]): the first column
// (VLOOKUP) or row (HLOOKUP) searched exactly (with patterns in a text) or,
// by default, approximately; the value at the index in the row (column)
// found.
template <bool kVertical>
FunctionResult table_lookup_fn(Args& a) {
  if (const FormulaValue* e = first_error(a)) return *e;
  const FormulaValue& lookup = a.value(0);
  // A single value is a table of one cell.
  const RangeArg& table = a.range(1);
  if (table.areas().size() > 1) return error_value(CellError::Ref);
  const std::uint64_t rows = table.rows(), cols = table.cols();
  if (rows == 0 || cols == 0) return error_value(CellError::Na);
  // A blank lookup value finds nothing, in either mode and whatever the
  // index: not the first empty cell, nor a 0 (the author program's stored
  // results show #N/A even beside an index of 0).
  if (lookup.is_empty()) return error_value(CellError::Na);
  // The index counts into what the reference names, beyond its used part.
  const auto index = value_to_index(a.value(2), date_1904(a));
  if (!index || *index < 1) return error_value(CellError::Value);
  const std::uint64_t extent = table.is_reference() ? (kVertical ? table.areas()[0].cols() : table.areas()[0].rows())
                                                    : (kVertical ? cols : rows);
  if (static_cast<std::uint64_t>(*index) > extent) return error_value(CellError::Ref);
  // Approximate unless the fourth argument reads as FALSE or reads as no
  // truth value at all; a text there is no truth value of this argument.
  bool approximate = true;
  if (a.size() > 3) {
    const FormulaValue& range_lookup = a.value(3);
    if (range_lookup.is_string()) return error_value(CellError::Value);
    approximate = value_to_bool(range_lookup).value_or(false);
  }
  const Candidates first{&table, !kVertical, kVertical ? rows : cols};
  Position pos;
  if (approximate) {
    pos = binary_position(lookup, first, 1, a.ctx());
  } else if (is_wildcard_text(lookup)) {
    pos = text_pattern_position(lookup.as_string(), first);
  } else {
    pos = exact_position(lookup, first, a.ctx());
  }
  if (!pos) return error_value(CellError::Na);
  const std::uint64_t at = static_cast<std::uint64_t>(*index - 1);
  FormulaValue found = kVertical ? table.at(*pos, at) : table.at(at, *pos);
  // The value of a cell, not the cell: an empty one gives 0, as to
  // arithmetic, AND and OR.
  if (found.is_empty()) return FormulaValue::number(0);
  return found;
}

// LOOKUP's array form: a block (more than one row and column) without a
// result_vector is searched along its first row when it is wider than tall,
// else down its first column, and answers from its last row or column.
FunctionResult lookup_in_block(const FormulaValue& lookup, const RangeArg& block, const EvalContext& ctx) {
  const std::uint64_t rows = block.rows(), cols = block.cols();
  const bool across = cols > rows;
  const Position answer = binary_position(lookup, Candidates{&block, across, across ? cols : rows}, 1, ctx);
  if (!answer) return error_value(CellError::Na);
  return across ? block.at(rows - 1, *answer) : block.at(*answer, cols - 1);
}

// LOOKUP(lookup, lookup_vector, [result_vector]): both read row by row as
// lists; the position the approximate search finds in the lookup vector
// (a block of several rows and columns is read row by row, position by
// position), answered from the same position of the result vector. Empty
// cells never answer.
FunctionResult lookup_fn(Args& a) {
  const FormulaValue& lookup = a.value(0);
  const RangeArg& keys = a.range(1);
  if (a.size() < 3 && keys.rows() > 1 && keys.cols() > 1) return lookup_in_block(lookup, keys, a.ctx());
  const RangeArg& results = a.size() > 2 ? a.range(2) : keys;
  const std::uint64_t kcols = keys.cols(), rcols = results.cols();
  const std::uint64_t n = keys.rows() * kcols;
  if (n == 0 || n != results.rows() * rcols) return error_value(CellError::Na);
  const auto v = vector_of(keys);
  const Position answer = binary_position(lookup, v ? *v : Candidates{&keys, false, n, kcols}, 1, a.ctx());
  if (!answer) return error_value(CellError::Na);
  return results.at(*answer / rcols, *answer % rcols);
}

constexpr FunctionEntry kLookupTable[] = {
#include "formula/catalogue/functions/lookup.def"
};

}  // namespace

std::span<const FunctionEntry> lookup_functions() { return kLookupTable; }

}  // namespace tabvell::formula::functions
