// The function-call path: catalogue lookup, argument counts, the calls the
// evaluator answers from the argument expressions, and the general path.
#include "formula/function_call.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/workbook.h"
#include "formula/catalogue.h"
#include "formula/eval_internal.h"
#include "formula/functions/args.h"
#include "formula/functions/logical.h"
#include "formula/functions/reference_args.h"
#include "formula/lookup_helpers.h"

namespace tabvell::formula {

using detail::Area;
using detail::RefOutcome;

namespace {

using HandlerResult = std::optional<EvalResult>;  // none: declined
using Handler = HandlerResult (*)(std::span<const Expr> args, const EvalContext& ctx);

FormulaValue err(CellError e) { return FormulaValue::error(e); }

// --- shared pieces ---------------------------------------------------------------

// A branch of a choice: an argument left empty stands for 0.
EvalResult branch_value(const Expr& e, const EvalContext& ctx) {
  if (e.kind() == Expr::Kind::Missing) return FormulaValue::number(0);
  return evaluate(e, ctx);
}

// A condition read as true or false: numbers, booleans, TRUE/FALSE text,
// Empty as false; none for other text.
std::optional<bool> truth_of(const FormulaValue& v) {
  if (v.is_empty()) return false;
  return value_to_bool(v);
}

// The element at (i, k) of a value broadcast over a grid: a non-array is the
// same everywhere; a single row, column or element repeats.
const FormulaValue* element_at(const FormulaValue& v, std::size_t i, std::size_t k) {
  // Returns a pointer into v, so v must outlive its use. For example, at (4, 2) a 1 by 3 array
  // gives its third element, while a 2 by 3 array has no row 4 and gives null.
  if (!v.is_array()) return &v;
  const auto& rows = v.as_array().data;
  const std::size_t ii = rows.size() == 1 ? 0 : i;
  if (ii >= rows.size()) return nullptr;
  const auto& row = rows[ii];
  const std::size_t kk = row.size() == 1 ? 0 : k;
  return kk < row.size() ? &row[kk] : nullptr;
}

// Element by element over evaluated arguments: the result has the largest
// height and width among the array arguments, and `pick` chooses from the
// scalars at each position (a missing element reads #N/A).
template <class Pick>
FormulaValue elementwise(const std::vector<FormulaValue>& vals, Pick&& pick) {
  // Starting at 1 by 1 gives scalars a place in the grid. A 3 by 1 array with a 1 by 2 array makes
  // a 3 by 2 result, each repeating along its single dimension.
  std::size_t height = 1, width = 1;
  for (const auto& v : vals) {
    if (!v.is_array()) continue;
    const auto& rows = v.as_array().data;
    height = std::max(height, rows.size());
    for (const auto& r : rows) width = std::max(width, r.size());
  }
  // Tested before anything is allocated. Two modest vectors can make a huge grid: 10,000 rows
  // against 10,000 columns is 100 million elements.
  if (height * width > kMaxRangeReadCells) return err(CellError::Num);
  // Kept outside the loops because scalars holds pointers to it.
  const FormulaValue na = err(CellError::Na);
  std::vector<const FormulaValue*> scalars(vals.size());
  RangeRows out(height);
  for (std::size_t i = 0; i < height; ++i) {
    out[i].reserve(width);
    for (std::size_t k = 0; k < width; ++k) {
      for (std::size_t j = 0; j < vals.size(); ++j) {
        const FormulaValue* e = element_at(vals[j], i, k);
        // An array nested as an element also reads as #N/A, so pick is given scalars alone.
        scalars[j] = (e && !e->is_array()) ? e : &na;
      }
      out[i].push_back(pick(scalars));
    }
  }
  return FormulaValue::array(std::move(out));
}

// Every argument evaluated (branches as branch_value), for the element-wise
// forms of the choices.
Result<std::vector<FormulaValue>, FormulaError> evaluate_all(std::span<const Expr> args,
                                                             const EvalContext& ctx) {
  std::vector<FormulaValue> vals;
  vals.reserve(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    // The first argument is the condition, subject or index and is evaluated as it is. The others
    // are treated as branches, so an empty one becomes 0; handle_ifs corrects this for its later
    // conditions.
    TABVELL_TRY(v, i == 0 ? evaluate(args[i], ctx) : branch_value(args[i], ctx));
    vals.push_back(std::move(v));
  }
  return vals;
}

// --- the choices: only the branch taken is evaluated ------------------------------

FormulaValue if_scalar(const std::vector<const FormulaValue*>& s) {
  // The rule of handle_if for one position of the grid; the two must be kept in step.
  if (s[0]->is_error()) return *s[0];
  const auto t = truth_of(*s[0]);
  if (!t) return err(CellError::Value);
  if (*t) return *s[1];
  return s.size() > 2 ? *s[2] : FormulaValue::boolean(false);
}

HandlerResult handle_if(std::span<const Expr> args, const EvalContext& ctx) {
  TABVELL_TRY(cond, evaluate(args[0], ctx));
  if (cond.is_error()) return cond;
  // With an array condition each position may choose differently, so all branches are evaluated,
  // and a failure in any of them ends the call.
  if (cond.is_array()) {
    TABVELL_TRY(vals, evaluate_all(args, ctx));
    // evaluate_all has evaluated the condition again; the value tested above is put back, so the
    // grid is chosen by the value that was found to be an array.
    vals[0] = std::move(cond);
    return elementwise(vals, if_scalar);
  }
  const auto t = truth_of(cond);
  if (!t) return err(CellError::Value);
  if (*t) return branch_value(args[1], ctx);
  if (args.size() > 2) return branch_value(args[2], ctx);
  // A false condition with no third argument gives FALSE, not a blank.
  return FormulaValue::boolean(false);
}

FormulaValue ifs_scalar(const std::vector<const FormulaValue*>& s) {
  // Goes through condition and result pairs; the first true condition wins. An error or unreadable
  // text stops the search only if it is reached before that.
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
    if (s[i]->is_error()) return *s[i];
    const auto t = truth_of(*s[i]);
    if (!t) return err(CellError::Value);
    if (*t) return *s[i + 1];
  }
  return err(CellError::Na);
}

HandlerResult handle_ifs(std::span<const Expr> args, const EvalContext& ctx) {
  // Arguments must come in pairs, which also makes args[i + 1] below valid.
  if (args.size() % 2 != 0) return err(CellError::Value);
  for (std::size_t i = 0; i < args.size(); i += 2) {
    TABVELL_TRY(cond, evaluate(args[i], ctx));
    if (cond.is_error()) return cond;
    if (cond.is_array()) {
      // An array condition makes the result an array: every pair counts.
      TABVELL_TRY(vals, evaluate_all(args, ctx));
      for (std::size_t j = 2; j < vals.size(); j += 2) {
        // evaluate_all read an empty argument as 0, the rule for branches. Conditions sit at the
        // even places and are put back to Empty; place 0 was never converted.
        if (args[j].kind() == Expr::Kind::Missing) vals[j] = FormulaValue::empty();
      }
      return elementwise(vals, ifs_scalar);
    }
    const auto t = truth_of(cond);
    if (!t) return err(CellError::Value);
    // Conditions after the first true one are not evaluated, so errors in them do not show.
    if (*t) return branch_value(args[i + 1], ctx);
  }
  return err(CellError::Na);
}

// SWITCH's own equality, not the = operator's: a number equals a boolean as
// 1 or 0, numbers within 1e-10, text never a number.
bool switch_matches(const FormulaValue& a, const FormulaValue& b) {
  return functions::switch_values_equal(a, b);
}

FormulaValue switch_scalar(const std::vector<const FormulaValue*>& s) {
  if (s[0]->is_error()) return *s[0];
  // Behind the subject come value and result pairs, then perhaps a default. With 6 arguments, 5
  // follow the subject: two pairs and one left over, the default. With 5 there are two pairs and
  // no default.
  const std::size_t cases = (s.size() - 1) / 2;
  for (std::size_t c = 0; c < cases; ++c) {
    const FormulaValue& v = *s[1 + 2 * c];
    if (v.is_error()) return v;
    if (switch_matches(*s[0], v)) return *s[2 + 2 * c];
  }
  if ((s.size() - 1) % 2 == 1) return *s.back();
  return err(CellError::Na);
}

HandlerResult handle_switch(std::span<const Expr> args, const EvalContext& ctx) {
  TABVELL_TRY(subject, evaluate(args[0], ctx));
  if (subject.is_error()) return subject;
  // The element-wise form, used as soon as the subject or a case value that is reached turns out
  // to be an array. It evaluates all arguments from the start, including those already seen.
  auto all = [&]() -> HandlerResult {
    TABVELL_TRY(vals, evaluate_all(args, ctx));
    return elementwise(vals, switch_scalar);
  };
  if (subject.is_array()) return all();
  const std::size_t cases = (args.size() - 1) / 2;
  for (std::size_t c = 0; c < cases; ++c) {
    TABVELL_TRY(v, evaluate(args[1 + 2 * c], ctx));
    if (v.is_error()) return v;
    if (v.is_array()) return all();
    if (switch_matches(subject, v)) return branch_value(args[2 + 2 * c], ctx);
  }
  // An odd number of arguments after the subject means the last one is the default.
  if ((args.size() - 1) % 2 == 1) return branch_value(args.back(), ctx);
  return err(CellError::Na);
}

FormulaValue choose_scalar(const std::vector<const FormulaValue*>& s) {
  if (s[0]->is_error()) return *s[0];
  const auto n = value_to_integer(*s[0]);
  if (!n) return err(CellError::Value);
  // s[0] is the index itself, so the choices already sit at places 1, 2 and so on: with two
  // choices the size is 3, so 2 is accepted and 3 gives #VALUE!. Testing for less than 1 first
  // keeps a negative number from the unsigned cast.
  if (*n < 1 || static_cast<std::uint64_t>(*n) >= s.size()) return err(CellError::Value);
  return *s[static_cast<std::size_t>(*n)];
}

HandlerResult handle_choose(std::span<const Expr> args, const EvalContext& ctx) {
  TABVELL_TRY(index, evaluate(args[0], ctx));
  if (index.is_error()) return index;
  // With an array index all the choices are evaluated, as different positions may pick different
  // ones.
  if (index.is_array()) {
    TABVELL_TRY(vals, evaluate_all(args, ctx));
    return elementwise(vals, choose_scalar);
  }
  const auto n = value_to_integer(index);
  if (!n) return err(CellError::Value);
  if (*n < 1 || static_cast<std::uint64_t>(*n) >= args.size()) return err(CellError::Value);
  return branch_value(args[static_cast<std::size_t>(*n)], ctx);
}

// IFERROR and IFNA: the fallback is evaluated only when an error is there.
template <bool kOnlyNa>
HandlerResult handle_iferror(std::span<const Expr> args, const EvalContext& ctx) {
  auto caught = [](const FormulaValue& v) {
    return v.is_error() && (!kOnlyNa || v.as_error() == CellError::Na);
  };
  // Read as a branch, so an empty first argument gives 0.
  TABVELL_TRY(v, branch_value(args[0], ctx));
  if (caught(v)) return branch_value(args[1], ctx);
  if (!v.is_array()) return v;
  bool any = false;
  for (const auto& r : v.as_array().data) {
    for (const auto& x : r) any = any || caught(x);
  }
  // An array without a caught error is returned unchanged, and the fallback is not evaluated.
  if (!any) return v;
  TABVELL_TRY(fallback, branch_value(args[1], ctx));
  std::vector<FormulaValue> vals;
  vals.push_back(std::move(v));
  vals.push_back(std::move(fallback));
  // A larger fallback can widen the result. Positions beyond the first array read as #N/A, which
  // both functions catch, so the fallback shows there.
  return elementwise(vals, [&](const std::vector<const FormulaValue*>& s) {
    return caught(*s[0]) ? *s[1] : *s[0];
  });
}

HandlerResult handle_let(std::span<const Expr> args, const EvalContext& ctx) {
  return detail::evaluate_let(args, ctx);
}

// --- functions of references --------------------------------------------------------

FormulaValue row_numbers(std::uint64_t first, std::uint64_t last) {
  // Both bounds are zero-based and inclusive, and first must not exceed last, or the unsigned
  // difference wraps. Rows 1 to 3 give the column 2, 3, 4. The limit is tested before memory is
  // reserved.
  if (last - first + 1 > kMaxRangeReadCells) return err(CellError::Num);
  RangeRows rows;
  rows.reserve(last - first + 1);
  for (std::uint64_t r = first; r <= last; ++r) rows.push_back({FormulaValue::number(double(r + 1))});
  return FormulaValue::array(std::move(rows));
}

// Takes bounds like row_numbers but lays the numbers out as a single row.
FormulaValue column_numbers(std::uint64_t first, std::uint64_t last) {
  std::vector<FormulaValue> row;
  row.reserve(last - first + 1);
  for (std::uint64_t c = first; c <= last; ++c) row.push_back(FormulaValue::number(double(c + 1)));
  RangeRows rows;
  rows.push_back(std::move(row));
  return FormulaValue::array(std::move(rows));
}

// Serves ROW and COLUMN. A cell or range written in the formula is answered from its address
// alone: the sheet is not looked up and no cell is read. Anything else goes through reference_of
// first.
template <bool kRow>
HandlerResult handle_row_column(std::span<const Expr> args, const EvalContext& ctx) {
  // With no argument, the answer is the position of the cell being calculated.
  if (args.empty()) return FormulaValue::number(kRow ? ctx.row + 1.0 : ctx.col + 1.0);
  const Expr& a = args[0];
  std::uint64_t first, last;
  if (const auto* c = a.get<CellRefExpr>()) {
    return FormulaValue::number(kRow ? c->address.row + 1.0 : c->address.col + 1.0);
  }
  if (const auto* r = a.get<RangeRefExpr>()) {
    first = kRow ? r->start.row : r->start.col;
    last = kRow ? r->end.row : r->end.col;
  } else {
    TABVELL_TRY(ref, detail::reference_of(a, ctx));
    // Resolving ended in a value instead of a reference, and that value is the answer. Several
    // handlers below treat this outcome the same way.
    if (ref.kind == RefOutcome::Kind::Value) return std::move(ref.value);
    if (ref.kind == RefOutcome::Kind::NotReference) return std::nullopt;
    // Of a reference with several areas, the first one decides.
    const Area& area = ref.areas[0];
    first = kRow ? area.r1 : area.c1;
    last = kRow ? area.r2 : area.c2;
    // A computed reference one row high, or one column wide for COLUMN, gives a plain number. A
    // written range goes on to give an array, even of one element.
    if (first == last) return FormulaValue::number(first + 1.0);
  }
  // A reversed range gives an empty array. This also protects the unsigned subtraction in the two
  // helpers.
  if (last < first) return FormulaValue::array({});
  return kRow ? row_numbers(first, last) : column_numbers(first, last);
}

// ROWS and COLUMNS of one reference count what it names: a whole column
// is 1,048,576 rows, although it is read as its used part.
template <bool kRows>
HandlerResult handle_rows_columns(std::span<const Expr> args, const EvalContext& ctx) {
  TABVELL_TRY(ref, detail::reference_of(args[0], ctx));
  // A union or a plain value is left to the general path, which counts an evaluated argument.
  if (ref.kind != RefOutcome::Kind::Areas || ref.areas.size() != 1) return std::nullopt;
  const Area& a = ref.areas[0];
  return FormulaValue::number(static_cast<double>(kRows ? a.rows() : a.cols()));
}

HandlerResult handle_areas(std::span<const Expr> args, const EvalContext& ctx) {
  TABVELL_TRY(ref, detail::reference_of(args[0], ctx));
  if (ref.kind == RefOutcome::Kind::Value) return std::move(ref.value);
  if (ref.kind == RefOutcome::Kind::Areas) return FormulaValue::number(double(ref.areas.size()));
  // Not a reference: the argument is evaluated to let an error value through, and counts as one
  // area otherwise.
  auto v = evaluate(args[0], ctx);
  if (v && v->is_error()) return std::move(*v);
  return FormulaValue::number(1);
}

HandlerResult handle_isref(std::span<const Expr> args, const EvalContext& ctx) {
  TABVELL_TRY(ref, detail::reference_of(args[0], ctx));
  // The argument is resolved, not read, so a reference to a cell holding an error still gives
  // TRUE.
  return FormulaValue::boolean(ref.kind == RefOutcome::Kind::Areas);
}

HandlerResult handle_isformula(std::span<const Expr> args, const EvalContext& ctx) {
  TABVELL_TRY(ref, detail::reference_of(args[0], ctx));
  if (ref.kind != RefOutcome::Kind::Areas) return std::nullopt;
  const core::Worksheet* ws = ctx.workbook->worksheet(ref.areas[0].sheet);
  if (!ws) return std::nullopt;
  // For a range, the top-left cell of the first area speaks for the whole.
  return FormulaValue::boolean(ws->formula_text_at(ref.areas[0].r1, ref.areas[0].c1).has_value());
}

HandlerResult handle_formulatext(std::span<const Expr> args, const EvalContext& ctx) {
  if (const auto* e = args[0].get<ErrorExpr>()) return err(e->value);
  TABVELL_TRY(ref, detail::reference_of(args[0], ctx));
  if (ref.kind == RefOutcome::Kind::Value) return std::move(ref.value);
  if (ref.kind == RefOutcome::Kind::Areas) {
    const core::Worksheet* ws = ctx.workbook->worksheet(ref.areas[0].sheet);
    if (!ws) return err(CellError::Na);
    auto text = ws->formula_text_at(ref.areas[0].r1, ref.areas[0].c1);
    if (!text) return err(CellError::Na);
    return FormulaValue::string(std::string(*text));
  }
  // Without a workbook there is no formula to look up, so a written reference is answered here
  // instead of being evaluated.
  if (!ctx.workbook && (args[0].get<CellRefExpr>() || args[0].get<RangeRefExpr>())) {
    return err(CellError::Na);
  }
  // For anything that is not a reference, evaluation serves just to pass an error on; a proper
  // value still gives #N/A.
  TABVELL_TRY(v, evaluate(args[0], ctx));
  if (v.is_error()) return v;
  return err(CellError::Na);
}

HandlerResult handle_index(std::span<const Expr> args, const EvalContext& ctx) {
  TABVELL_TRY(ref, detail::index_reference(args, ctx));
  // Not a reference: declining lets the catalogue's INDEX work on evaluated arguments.
  if (ref.kind == RefOutcome::Kind::NotReference) return std::nullopt;
  return detail::reference_value(ctx, std::move(ref));
}

HandlerResult handle_offset(std::span<const Expr> args, const EvalContext& ctx) {
  TABVELL_TRY(ref, detail::offset_reference(args, ctx));
  // Any other base goes to the catalogue's OFFSET with evaluated arguments.
  if (ref.kind == RefOutcome::Kind::NotReference) return std::nullopt;
  return detail::reference_value(ctx, std::move(ref));
}

// --- lookups over references -----------------------------------------------------------

// The one area a lookup argument refers to, cut to the used part of the sheet.
struct LookupRef {
  // None covers arguments that are no reference and unions of several areas; handlers then
  // decline. Value means that resolving gave a value, which a handler returns as its result.
  enum class Kind : std::uint8_t { None, Area, Value } kind = Kind::None;
  std::optional<Area> area;  // empty when no used cell is in it
  // The area as written, before the cut. Lengths and column counts are judged on it, so they do
  // not change with how far the sheet is filled.
  Area full;
  FormulaValue value;
};

Result<LookupRef, FormulaError> lookup_ref(const Expr& e, const EvalContext& ctx) {
  LookupRef out;
  TABVELL_TRY(ref, detail::reference_of(e, ctx));
  if (ref.kind == RefOutcome::Kind::Value) {
    out.kind = LookupRef::Kind::Value;
    out.value = std::move(ref.value);
  } else if (ref.kind == RefOutcome::Kind::Areas && ref.areas.size() == 1) {
    out.kind = LookupRef::Kind::Area;
    out.full = ref.areas[0];
    // Offsets found in the cut area are later applied to the corner of the full one, so the
    // handlers rely on the cut trimming the far ends and leaving r1 and c1 in place.
    out.area = detail::clip_to_used(ctx, ref.areas[0]);
  }
  return out;
}

// Rows of a lookup area, or the error value that replaces them (no rows for
// an area without used cells).
std::variant<LoadedRange, FormulaValue> load_lookup(const EvalContext& ctx, const LookupRef& ref) {
  if (!ref.area) {
    return LoadedRange{std::make_shared<const RangeRows>(),
                       RangeSource{ref.full.sheet, ref.full.r1, ref.full.c1, ref.full.r1, ref.full.c1}};
  }
  const Area& a = *ref.area;
  return load_range_at(ctx, a.sheet, a.r1, a.c1, a.r2, a.c2);
}

// True for one row of any width or for rows of one element each. An area without used cells loads
// as no rows and is no vector, which handle_match turns into #N/A.
bool is_vector(const RangeRows& rows) {
  if (rows.empty() || rows[0].empty()) return false;
  if (rows.size() == 1) return true;
  return std::all_of(rows.begin(), rows.end(), [](const auto& r) { return r.size() == 1; });
}
// Meaningful only after is_vector has said yes; for a block it would count the rows.
std::size_t vector_length(const RangeRows& rows) { return rows.size() == 1 ? rows[0].size() : rows.size(); }
// Gives null past the end. Loops that run up to vector_length over a checked vector therefore
// dereference the result directly.
const FormulaValue* vector_element(const RangeRows& rows, std::size_t pos) {
  if (rows.size() == 1) return pos < rows[0].size() ? &rows[0][pos] : nullptr;
  return pos < rows.size() && !rows[pos].empty() ? &rows[pos][0] : nullptr;
}

bool has_wildcard(const FormulaValue& v) {
  return v.is_string() && v.as_string().find_first_of("*?") != std::string::npos;
}

// An area without used cells has no match. Otherwise the search uses the cut area, so calls that
// name the same cells can share one cached index.
std::optional<std::size_t> exact_in_area(const FormulaValue& lookup, const LookupRef& ref,
                                         const EvalContext& ctx) {
  if (!ref.area) return std::nullopt;
  const Area& a = *ref.area;
  return exact_match_in_reference(lookup, a.sheet, a.r1, a.c1, a.r2, a.c2, *ctx.workbook, ctx.eval_cache);
}

// Turns a zero-based position into the one-based answer, and no position into #N/A.
FormulaValue position_result(std::optional<std::size_t> pos) {
  return pos ? FormulaValue::number(double(*pos + 1)) : err(CellError::Na);
}

HandlerResult handle_match(std::span<const Expr> args, const EvalContext& ctx) {
  TABVELL_TRY(lookup, evaluate(args[0], ctx));
  if (lookup.is_array()) return err(CellError::Value);
  if (lookup.is_error()) return lookup;
  int type = 1;
  if (args.size() >= 3) {
    TABVELL_TRY(t, evaluate(args[2], ctx));
    if (t.is_error()) return t;
    // A match type that cannot be read as a number falls back to 1, and only the sign of the
    // others counts: 5 acts as 1 and -3 as -1.
    const std::int64_t n = value_to_index(t).value_or(1);
    type = n > 0 ? 1 : n == 0 ? 0 : -1;
  }
  const bool pattern = has_wildcard(lookup);
  if (!ctx.workbook) return std::nullopt;
  TABVELL_TRY(ref, lookup_ref(args[1], ctx));
  if (ref.kind == LookupRef::Kind::Value) return std::move(ref.value);
  if (ref.kind == LookupRef::Kind::None) return std::nullopt;
  // A plain exact search needs no rows loaded and can use the index. Patterns and ordered searches
  // go on to walk the values.
  if (type == 0 && !pattern) return position_result(exact_in_area(lookup, ref, ctx));

  auto loaded = load_lookup(ctx, ref);
  if (auto* v = std::get_if<FormulaValue>(&loaded)) return std::move(*v);
  const RangeRows& rows = *std::get<LoadedRange>(loaded).rows;
  if (!is_vector(rows)) return err(CellError::Na);
  const std::size_t n = vector_length(rows);
  std::optional<std::size_t> answer;
  for (std::size_t i = 0; i < n; ++i) {
    const FormulaValue& x = *vector_element(rows, i);
    if (type == 0) {
      // Type 0 gets this far only with a pattern, which has_wildcard finds in strings alone, so
      // as_string is valid on the lookup. Cells that hold no text cannot match.
      if (x.is_string() && wildcard_match(lookup.as_string(), x.as_string())) {
        answer = i;
        break;
      }
      continue;
    }
    const LookupOrdering o = lookup_compare(x, lookup);
    if (o == LookupOrdering::Incomparable) continue;
    // Type 1 expects ascending values and keeps the last one not above the lookup: for 4 in 1, 3,
    // 5 it keeps 1 and 3 and stops at 5, so the answer is 2. Type -1 expects descending values:
    // for 5 in 9, 6, 2 the answer is 2 as well. Incomparable values are passed over without ending
    // the walk, and of equal values in a row the last wins.
    const bool keep = type == 1 ? o != LookupOrdering::Greater : o != LookupOrdering::Less;
    if (!keep) break;
    answer = i;
  }
  return position_result(answer);
}

// match_mode and search_mode of XMATCH and XLOOKUP; none when evaluating one
// fails (the call is then left to the general path).
struct SearchModes {
  // The defaults are an exact match, searched from first to last.
  std::int64_t match = 0;
  std::int64_t search = 1;
};

std::optional<SearchModes> search_modes(std::span<const Expr> args, std::size_t match_at,
                                        const EvalContext& ctx) {
  SearchModes m;
  // An argument left empty counts as absent, so the default stays.
  auto present = [&](std::size_t i) { return i < args.size() && args[i].kind() != Expr::Kind::Missing; };
  auto truncated = [](std::optional<double> n, std::int64_t none) -> std::int64_t {
    if (!n) return none;
    if (std::isnan(*n)) return 0;
    const double t = std::trunc(*n);
    // Limits are applied before the cast, because converting a double outside the range of the
    // integer type is undefined. Within range the fraction is dropped: 2.9 gives 2 and -1.5 gives
    // -1.
    if (t >= 9.2e18) return INT64_MAX;
    if (t <= -9.2e18) return INT64_MIN;
    return static_cast<std::int64_t>(t);
  };
  if (present(match_at)) {
    auto v = evaluate(args[match_at], ctx);
    if (!v) return std::nullopt;
    // A value that gives no number takes the default of its mode: 0 here, 1 for the search mode
    // below.
    m.match = truncated(coerces_to_number(*v), 0);
  }
  if (present(match_at + 1)) {
    auto v = evaluate(args[match_at + 1], ctx);
    if (!v) return std::nullopt;
    m.search = truncated(value_into_number(std::move(*v)), 1);
  }
  return m;
}

// The position XMATCH and XLOOKUP find in a loaded vector, or #VALUE! for a
// match mode they do not know.
std::variant<std::optional<std::size_t>, FormulaValue> search_vector(
    const FormulaValue& lookup, const LoadedRange& range, const SearchModes& m, const EvalContext& ctx) {
  // Expects a range that has passed is_vector, since the elements are dereferenced unchecked.
  const RangeRows& rows = *range.rows;
  const std::size_t n = vector_length(rows);
  std::vector<std::size_t> order(n);
  // Search mode -1 visits the positions backwards, 2, 1, 0 for three values, so the last match is
  // found first. Each other mode visits them forwards.
  for (std::size_t i = 0; i < n; ++i) order[i] = m.search == -1 ? n - 1 - i : i;
  switch (m.match) {
    case 0: {
      // Only the forward exact search is handed the cache; other directions compare value by
      // value.
      if (m.search == 1) return exact_match_in_array(lookup, rows, range.source, ctx.eval_cache);
      for (std::size_t i : order) {
        if (lookup_values_equal(lookup, *vector_element(rows, i))) return std::optional<std::size_t>(i);
      }
      return std::optional<std::size_t>();
    }
    case 1:
    case -1: {
      // An equal value anywhere comes before the nearest one, so the search for a neighbour below
      // starts once this has failed.
      for (std::size_t i : order) {
        if (lookup_values_equal(lookup, *vector_element(rows, i))) return std::optional<std::size_t>(i);
      }
      const LookupOrdering wanted = m.match == 1 ? LookupOrdering::Greater : LookupOrdering::Less;
      std::optional<std::size_t> best;
      for (std::size_t i = 0; i < n; ++i) {
        const FormulaValue& x = *vector_element(rows, i);
        if (lookup_compare(x, lookup) != wanted) continue;
        // Match mode 1 looks for the smallest value above the lookup and -1 for the largest below
        // it; no sorting is needed. For 15 in 10, 30, 20, mode 1 takes 30, then replaces it with
        // 20. The comparison is strict, so of equal candidates the first stays, whatever the
        // search direction.
        if (!best || lookup_compare(x, *vector_element(rows, *best)) == (m.match == 1 ? LookupOrdering::Less
                                                                                        : LookupOrdering::Greater)) {
          best = i;
        }
      }
      return best;
    }
    case 2: {
      // Both sides are turned into text, so a number can match a pattern, too. Case is folded for
      // the letters A to Z alone.
      std::string pattern = value_to_text(lookup);
      for (char& c : pattern) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
      for (std::size_t i : order) {
        std::string text = value_to_text(*vector_element(rows, i));
        for (char& c : text) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        if (wildcard_match(pattern, text)) return std::optional<std::size_t>(i);
      }
      return std::optional<std::size_t>();
    }
    default: return err(CellError::Value);
  }
}

// Gives 0 for a block of several rows and columns, which the caller takes as not a vector. A
// single cell gives 1.
std::size_t area_vector_length(const Area& a) {
  if (a.c1 == a.c2) return static_cast<std::size_t>(a.rows());
  if (a.r1 == a.r2) return static_cast<std::size_t>(a.cols());
  return 0;
}

// Serves XMATCH and XLOOKUP. The second has a result area and a fallback ahead of the modes, so
// these begin at argument 4 instead of 2. The default modes take a short way through the index;
// the others load the areas and use search_vector.
template <bool kLookup>
HandlerResult handle_xsearch(std::span<const Expr> args, const EvalContext& ctx) {
  TABVELL_TRY(lookup, evaluate(args[0], ctx));
  if (lookup.is_error()) return lookup;
  if (lookup.is_array()) {
    // XMATCH refuses an array of lookups; XLOOKUP leaves it to the general path.
    if (!kLookup) return err(CellError::Value);
    return std::nullopt;
  }
  FormulaValue not_found = err(CellError::Na);
  if (kLookup && args.size() > 3 && args[3].kind() != Expr::Kind::Missing) {
    // The fallback is evaluated before the search, so a failed evaluation ends the call even if
    // there is a match. An error value in it matters only when nothing is found.
    TABVELL_TRY(v, evaluate(args[3], ctx));
    not_found = std::move(v);
  }
  const auto modes = search_modes(args, kLookup ? 4 : 2, ctx);
  if (!modes || !ctx.workbook) return std::nullopt;
  TABVELL_TRY(lref, lookup_ref(args[1], ctx));
  if (lref.kind == LookupRef::Kind::Value) return std::move(lref.value);
  if (lref.kind == LookupRef::Kind::None) return std::nullopt;
  LookupRef rref;
  if (kLookup) {
    TABVELL_TRY(r, lookup_ref(args[2], ctx));
    if (r.kind == LookupRef::Kind::Value) return std::move(r.value);
    if (r.kind == LookupRef::Kind::None) return std::nullopt;
    rref = std::move(r);
  }
  if (modes->match == 0 && modes->search == 1) {
    if (!kLookup) return position_result(exact_in_area(lookup, lref, ctx));
    const std::size_t len = area_vector_length(lref.full);
    // Compares the areas as written, since two columns of equal length may be filled to different
    // depths. Blocks and unequal lengths go on to the loaded form below.
    if (len != 0 && len == area_vector_length(rref.full)) {
      const auto pos = exact_in_area(lookup, lref, ctx);
      if (!pos) return not_found;
      const Area& r = rref.full;
      const bool down = r.c1 == r.c2;
      // Reads just the one result cell, so the result area is not loaded. Position 3 in D2:D9 is
      // row index 1 + 3, cell D5. The two areas may run in different directions.
      return read_cell_at(ctx, r.sheet, down ? r.r1 + std::uint32_t(*pos) : r.r1,
                          down ? r.c1 : std::uint16_t(r.c1 + *pos));
    }
  }
  auto lloaded = load_lookup(ctx, lref);
  if (auto* v = std::get_if<FormulaValue>(&lloaded)) return std::move(*v);
  const LoadedRange& lrange = std::get<LoadedRange>(lloaded);
  // A placeholder for XMATCH, which returns before it would be read.
  std::variant<LoadedRange, FormulaValue> rloaded = FormulaValue();
  if (kLookup) {
    rloaded = load_lookup(ctx, rref);
    if (auto* v = std::get_if<FormulaValue>(&rloaded)) return std::move(*v);
  }
  if (!is_vector(*lrange.rows)) return err(CellError::Value);
  if (kLookup) {
    const RangeRows& rrows = *std::get<LoadedRange>(rloaded).rows;
    // Equal lengths make the position found in one vector valid in the other.
    if (!is_vector(rrows) || vector_length(rrows) != vector_length(*lrange.rows)) {
      return err(CellError::Value);
    }
  }
  auto found = search_vector(lookup, lrange, *modes, ctx);
  if (auto* v = std::get_if<FormulaValue>(&found)) return std::move(*v);
  const auto pos = std::get<std::optional<std::size_t>>(found);
  if (!kLookup) return position_result(pos);
  if (!pos) return not_found;
  const FormulaValue* x = vector_element(*std::get<LoadedRange>(rloaded).rows, *pos);
  return x ? *x : err(CellError::Na);
}

// Answers exact searches without wildcards over a reference and declines the others. The order of
// the tests decides which error shows when several arguments are wrong.
HandlerResult handle_vlookup(std::span<const Expr> args, const EvalContext& ctx) {
  TABVELL_TRY(lookup, evaluate(args[0], ctx));
  if (lookup.is_error()) return lookup;
  if (lookup.is_array() || !ctx.workbook) return std::nullopt;
  TABVELL_TRY(ref, lookup_ref(args[1], ctx));
  if (ref.kind == LookupRef::Kind::None) return std::nullopt;
  TABVELL_TRY(colv, evaluate(args[2], ctx));
  if (colv.is_error()) return colv;
  // A column that cannot be read as a number becomes 0 and gives #VALUE! like any other below 1.
  const std::int64_t col = value_to_index(colv).value_or(0);
  if (col < 1) return err(CellError::Value);
  if (args.size() < 4) return std::nullopt;  // the default search is approximate
  TABVELL_TRY(mode, evaluate(args[3], ctx));
  // An argument left empty reads as FALSE, as spreadsheets take it.
  const auto approximate = mode.is_empty() ? std::optional<bool>(false) : value_to_bool(mode);
  if (!approximate || *approximate) return std::nullopt;
  if (has_wildcard(lookup)) return std::nullopt;
  // Held back until here, so a call that needs another kind of search is declined before this
  // value could answer it.
  if (ref.kind == LookupRef::Kind::Value) return std::move(ref.value);
  // Checked against the area as written: a column inside it but beyond the used cells is still
  // valid, and only one outside gives #REF!.
  if (static_cast<std::uint64_t>(col) > ref.full.cols()) return err(CellError::Ref);
  LookupRef first = ref;
  // The search is narrowed to the first column; ref keeps its full width for the result.
  if (first.area) first.area->c2 = first.area->c1;
  const auto pos = exact_in_area(lookup, first, ctx);
  if (!pos) return err(CellError::Na);
  // Present here, because exact_in_area finds no position without a cut area.
  const Area& a = *ref.area;
  // The column is one-based, hence the - 1. In B2:D9, position 2 and column 3 give row index 3 and
  // column index 3, cell D4.
  return read_cell_at(ctx, a.sheet, a.r1 + std::uint32_t(*pos), std::uint16_t(a.c1 + col - 1));
}

// --- dispatch ---------------------------------------------------------------------------

const std::unordered_map<std::string_view, Handler>& handlers() {
  // The keys view string literals, which live as long as the program. The handlers index their
  // first arguments unchecked and so depend on the minimum counts that call_function tests before
  // it looks here.
  static const std::unordered_map<std::string_view, Handler> map = {
      {"ROW", handle_row_column<true>},
      {"COLUMN", handle_row_column<false>},
      {"AREAS", handle_areas},
      {"ROWS", handle_rows_columns<true>},
      {"COLUMNS", handle_rows_columns<false>},
      {"INDEX", handle_index},
      {"MATCH", handle_match},
      {"ISREF", handle_isref},
      {"OFFSET", handle_offset},
      {"XMATCH", handle_xsearch<false>},
      {"XLOOKUP", handle_xsearch<true>},
      {"VLOOKUP", handle_vlookup},
      {"ISFORMULA", handle_isformula},
      {"FORMULATEXT", handle_formulatext},
      {"IF", handle_if},
      {"IFS", handle_ifs},
      {"SWITCH", handle_switch},
      {"CHOOSE", handle_choose},
      {"IFERROR", handle_iferror<false>},
      {"IFNA", handle_iferror<true>},
      {"LET", handle_let},
  };
  return map;
}

// A one-cell reference where the function reads a reference: a
// one-element array carrying its source, as a range arrives, so that the
// function can tell it from a value written in the formula. The cell is read
// directly rather than through the range cache, which would otherwise gain
// an entry for every cell that such calls name. None without a workbook
// (the reference is then read as its value, Empty).
std::optional<FormulaValue> one_cell_reference(const CellRefExpr& c, const EvalContext& ctx) {
  if (!ctx.workbook) return std::nullopt;
  auto sheet = resolve_sheet_index(ctx.sheet, ctx.eval_cache, c.sheet, *ctx.workbook);
  if (auto* v = std::get_if<FormulaValue>(&sheet)) return std::move(*v);
  const std::size_t s = std::get<std::size_t>(sheet);
  // Checked here so that an unknown sheet gives a bare #REF!; read_cell_at would give the error as
  // an element of an array.
  if (!ctx.workbook->worksheet(s)) return err(CellError::Ref);
  const std::uint32_t row = c.address.row;
  const std::uint16_t col = c.address.col;
  RangeRows rows(1);
  rows[0].push_back(read_cell_at(ctx, s, row, col));
  return FormulaValue::array(std::move(rows), RangeSource{s, row, col, row, col});
}

// SUM, COUNT and AVERAGE of one range of a single column, many cells long,
// from the running sums of the calculation's cache (a column of running
// totals then reads each cell once, not once per total). The answer is the
// one the routines give for the same cells; none (the routine answers) for
// any other call, a whole column, an unknown sheet or past the budget.
enum class ColumnFold : std::uint8_t { kSum, kCount, kAverage };
// Shorter ranges are left to the ordinary routine: A1:A64 is the shortest from the top that
// qualifies.
constexpr std::uint64_t kRunningSumMinCells = 64;

std::optional<FormulaValue> column_fold(ColumnFold fold, std::span<const Expr> args, const EvalContext& ctx) {
  if (args.size() != 1 || !ctx.eval_cache || !ctx.workbook) return std::nullopt;
  const auto* r = args[0].get<RangeRefExpr>();
  if (!r || r->start.col != r->end.col || r->end.row < r->start.row) return std::nullopt;
  if (std::uint64_t{r->end.row} - r->start.row + 1 < kRunningSumMinCells) return std::nullopt;
  // A range over every row is read as the used part of the column.
  if (r->start.row == 0 && r->end.row == core::kMaxRow) return std::nullopt;
  auto sheet = resolve_sheet_index(ctx.sheet, ctx.eval_cache, r->sheet, *ctx.workbook);
  const std::size_t* s = std::get_if<std::size_t>(&sheet);
  // An error from resolving the sheet is not returned here; the ordinary routine reports it.
  if (!s) return std::nullopt;
  const core::Worksheet* ws = ctx.workbook->worksheet(*s);
  if (!ws) return std::nullopt;
  const auto span = ctx.eval_cache->running_sums->span(*ws, *s, r->start.col, r->start.row, r->end.row);
  if (!span) return std::nullopt;
  switch (fold) {
    case ColumnFold::kSum:
      if (span->error) return err(*span->error);
      return functions::number_result(span->sum);
    case ColumnFold::kCount:
      // COUNT passes over errors inside a range: past one, the routine counts.
      if (span->error) return std::nullopt;
      return FormulaValue::number(span->count);
    case ColumnFold::kAverage:
      if (span->error) return err(*span->error);
      // Tested before the division: a range without numbers gives #DIV/0!.
      if (span->count == 0) return err(CellError::Div0);
      return functions::number_result(span->sum / span->count);
  }
  return std::nullopt;
}

const FunctionDescriptor* find_descriptor(std::string_view name) {
  const FunctionRegistry& registry = function_registry();
  // The parser upper-cases names, so the exact probe nearly always answers.
  if (auto it = registry.by_name.find(name); it != registry.by_name.end()) {
    return &registry.functions[it->second];
  }
  return lookup_function(name);
}

}  // namespace

// Strips the two prefixes in this order, so _XLFN._XLWS.SORT becomes SORT. The comparison is
// case-sensitive. The result views the caller's text, which must outlive it.
std::string_view detail::prepared_function_name(std::string_view name) {
  if (name.size() > 5 && name.substr(0, 6) == "_XLFN.") name.remove_prefix(6);
  if (name.size() >= 6 && name.substr(0, 6) == "_XLWS.") name.remove_prefix(6);
  return name;
}

// The name is looked up and the arguments are counted first. Then come, in turn, a handler that
// works on the unevaluated arguments, the running sums for a long column, and the catalogue's
// routine over evaluated arguments. Each of the first two may decline and pass the call on.
EvalResult call_function(std::string_view name, std::span<const Expr> args, const EvalContext& ctx) {
  const std::string_view prepared = detail::prepared_function_name(name);
  const FunctionDescriptor* fn = find_descriptor(prepared);
  // An unknown name is an error value that formulas can catch, whereas a wrong argument count
  // fails the whole evaluation.
  if (!fn) return err(CellError::Name);
  if (args.size() < fn->min_args) {
    return Err(FormulaError::wrong_argument_count(std::string(name), "at least " + std::to_string(fn->min_args),
                                                  args.size()));
  }
  if (fn->fixed_arg_count && args.size() > *fn->fixed_arg_count) {
    return Err(FormulaError::wrong_argument_count(
        std::string(name), "at most " + std::to_string(*fn->fixed_arg_count), args.size()));
  }
  const auto& table = handlers();
  if (auto it = table.find(fn->name); it != table.end()) {
    // The outer optional tells whether the handler answered; the result inside may still be a
    // failure, which has no value to clean up and is returned as it is.
    if (auto answered = it->second(args, ctx)) {
      if (*answered) replace_non_finite(**answered);
      return std::move(*answered);
    }
  }
  if (args.size() == 1 && args[0].kind() == Expr::Kind::RangeRef) {
    const std::string_view n = fn->name;
    const std::optional<ColumnFold> fold = n == "SUM"       ? std::optional(ColumnFold::kSum)
                                           : n == "COUNT"   ? std::optional(ColumnFold::kCount)
                                           : n == "AVERAGE" ? std::optional(ColumnFold::kAverage)
                                                            : std::nullopt;
    if (fold) {
      if (auto v = column_fold(*fold, args, ctx)) return std::move(*v);
    }
  }
  // Arguments are evaluated from left to right and the first failure ends the call. A handler that
  // declined may have evaluated some already; they are evaluated again here.
  std::vector<FormulaValue> values;
  values.reserve(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto* cell = args[i].get<CellRefExpr>();
    // Only for places where the function wants to see the reference itself; elsewhere a one-cell
    // reference is evaluated to its plain value.
    if (cell && functions::reads_reference_argument(fn->name, i)) {
      if (auto ref = one_cell_reference(*cell, ctx)) {
        values.push_back(std::move(*ref));
        continue;
      }
    }
    TABVELL_TRY(v, evaluate(args[i], ctx));
    values.push_back(std::move(v));
  }
  // Tested after the arguments, so a failure in one of them is reported first.
  if (!fn->implementation) return Err(FormulaError::evaluation("function not implemented"));
  FunctionResult result = fn->implementation(values, ctx);
  if (result) replace_non_finite(*result);
  return result;
}

}  // namespace tabvell::formula
