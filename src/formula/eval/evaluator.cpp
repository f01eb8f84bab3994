// Expression evaluation: literals, references, names, tables, operators,
// arrays, spills and calls of other workbooks' functions.
#include "formula/eval/evaluator.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/number_text.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "core/table.h"
#include "core/workbook.h"
#include "formula/eval/eval_internal.h"
#include "formula/eval/function_call.h"
#include "formula/eval/functions/numbers_as_text.h"
#include "formula/eval/name_memo.h"
#include "formula/eval/table_rect.h"
#include "formula/kernels/text_case.h"
#include "formula/syntax/parser.h"
#include "formula/syntax/row_references.h"
#include "formula/syntax/token.h"

namespace tabvell::formula {


namespace {

thread_local detail::NestingState t_nesting;

FormulaValue err(CellError e) { return FormulaValue::error(e); }

bool is_reference_operator(BinaryOperator op) {
  return op == BinaryOperator::Range || op == BinaryOperator::Union ||
         op == BinaryOperator::Intersect;
}

bool covers_all_rows(const core::SheetRange& a) { return a.range.start.row == 0 && a.range.end.row == core::kMaxRow; }
bool covers_all_cols(const core::SheetRange& a) { return a.range.start.col == 0 && a.range.end.col == core::kMaxColumn; }
bool is_huge(const core::SheetRange& a) { return a.rows() * a.cols() > kMaxArrayCells; }

// --- comparison ------------------------------------------------------------

int kind_rank(const FormulaValue& v) {
  switch (v.kind()) {
    case FormulaValue::Kind::Number: return 0;
    case FormulaValue::Kind::String: return 1;
    case FormulaValue::Kind::Boolean: return 2;
    default: return 3;
  }
}

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::weak_ordering compare_texts(std::string_view a, std::string_view b) {
  if (is_ascii(a) && is_ascii(b)) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      auto x = static_cast<unsigned char>(a[i]);
      auto y = static_cast<unsigned char>(b[i]);
      if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
      if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
      if (x != y) return x < y ? std::weak_ordering::less : std::weak_ordering::greater;
    }
    return a.size() <=> b.size();
  }
  const std::string la = to_lower(a);
  const std::string lb = to_lower(b);
  const int c = la.compare(lb);
  return c < 0 ? std::weak_ordering::less : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

FormulaValue zero_like(const FormulaValue& other) {
  if (other.is_boolean()) return FormulaValue::boolean(false);
  if (other.is_string()) return FormulaValue::string(core::SharedText());
  return FormulaValue::number(0);
}

// --- arithmetic ---------------------------------------------------------------

// A result of arithmetic: not finite is #NUM!, and negative zero is the
// plain zero a cell holds.
FormulaValue number_result(double x) {
  if (!std::isfinite(x)) return err(CellError::Num);
  return FormulaValue::number(x == 0 ? 0.0 : x);
}

// Whether two numbers agree to 15 significant digits: a spreadsheet shows
// and compares no more, so 0.1+0.2 equals 0.3.
bool equal_to_15_digits(double x, double y) {
  if (x == y) return true;
  // Rounded to 15 digits, two numbers agree only when they differ by less
  // than a unit of the 15th digit, itself at most 1e-14 of the larger.
  if (!(std::fabs(x - y) < 1e-14 * std::fmax(std::fabs(x), std::fabs(y)))) return false;
  char a[32], b[32];
  const auto ra = std::to_chars(a, a + sizeof a, x, std::chars_format::scientific, 14);
  const auto rb = std::to_chars(b, b + sizeof b, y, std::chars_format::scientific, 14);
  return std::string_view(a, ra.ptr - a) == std::string_view(b, rb.ptr - b);
}

// --- arrays ---------------------------------------------------------------------

struct Grid {
  const FormulaValue* scalar = nullptr;  // a value that is no array
  const FormulaArray* array = nullptr;
  std::size_t height = 1;
  std::size_t width = 1;

  explicit Grid(const FormulaValue& v) {
    if (!v.is_array()) {
      scalar = &v;
      return;
    }
    array = &v.as_array();
    height = array->rows();
    width = array->cols();
  }
  // The element at (i, k) after repeating a single row, column or element.
  const FormulaValue* at(std::size_t i, std::size_t k) const {
    if (scalar) return scalar;
    return array->at(height == 1 ? 0 : i, width == 1 ? 0 : k);
  }
};

// --- reading areas ----------------------------------------------------------------

// The implicit intersection of an area with the calculated cell: the cell
// in the formula's row (a column), column (a row) or both (a block), and
// #VALUE! when the formula's cell lies outside.
FormulaValue intersect_area(const EvalContext& ctx, const core::SheetRange& a) {
  if (a.single_cell()) return read_cell_at(ctx, a.sheet, a.range.start.row, a.range.start.col);
  const bool row_inside = ctx.row >= a.range.start.row && ctx.row <= a.range.end.row;
  const bool col_inside = ctx.col >= a.range.start.col && ctx.col <= a.range.end.col;
  if (a.range.start.col == a.range.end.col) {
    return row_inside ? read_cell_at(ctx, a.sheet, ctx.row, a.range.start.col) : err(CellError::Value);
  }
  if (a.range.start.row == a.range.end.row) {
    return col_inside ? read_cell_at(ctx, a.sheet, a.range.start.row, ctx.col) : err(CellError::Value);
  }
  return row_inside && col_inside ? read_cell_at(ctx, a.sheet, ctx.row, ctx.col)
                                  : err(CellError::Value);
}

// An operand where a legacy formula wants one value: a range read is
// intersected; other arrays are lifted over as usual (their top-left
// element is what the formula finally shows).
inline void intersect_operand(FormulaValue& v, const EvalContext& ctx) {
  if (ctx.implicit_intersection && v.is_array() && v.as_array().source()) [[unlikely]] {
    v = intersect_area(ctx, *v.as_array().source());
  }
}

// --- node evaluation ----------------------------------------------------------------

// Inlined into evaluate(), whose recursion is the evaluation's hot path.
[[gnu::always_inline]] inline EvalResult eval_node(const Expr& expr, const EvalContext& ctx);

[[gnu::noinline]] EvalResult eval_reference_node(const Expr& expr, const EvalContext& ctx) {
  TABVELL_TRY(ref, detail::reference_of(expr, ctx));
  if (ref.kind == RefOutcome::Kind::NotReference) {
    // Without a workbook nothing resolves; reads give nothing.
    return ctx.workbook ? err(CellError::Value) : FormulaValue::array({});
  }
  return detail::reference_value(ctx, std::move(ref));
}

// Left-deep chains of operators (1+1+...+1) are walked with a loop, so that
// a chain as long as the parser allows needs no deeper stack than one link.
[[gnu::noinline]] EvalResult eval_binary_chain(const Expr& expr, const EvalContext& ctx) {
  const BinaryOpExpr* local[16];
  std::vector<const BinaryOpExpr*> more;
  std::size_t n = 0;
  const Expr* e = &expr;
  while (const BinaryOpExpr* b = e->get<BinaryOpExpr>()) {
    if (is_reference_operator(b->op)) break;
    if (n < std::size(local)) {
      local[n] = b;
    } else {
      if (more.empty()) more.assign(local, local + n);
      more.push_back(b);
    }
    ++n;
    e = b->left.get();
  }
  auto link = [&](std::size_t i) { return more.empty() ? local[i] : more[i]; };
  TABVELL_TRY(acc, evaluate(*e, ctx));
  intersect_operand(acc, ctx);
  const bool d1904 = date_system_1904(ctx);
  for (std::size_t i = n; i-- > 0;) {
    const BinaryOpExpr* b = link(i);
    TABVELL_TRY(right, evaluate(*b->right, ctx));
    intersect_operand(right, ctx);
    if (acc.is_array() || right.is_array()) {
      acc = apply_binary_array(b->op, acc, right, d1904);
    } else {
      acc = apply_binary_scalar(b->op, acc, right, d1904);
    }
  }
  return acc;
}

FormulaValue negate_element(const FormulaValue& v, bool date_1904) {
  if (v.is_error()) return v;
  if (v.is_array()) return err(CellError::Value);
  const auto n = arithmetic_number(v, date_1904);
  return n ? number_result(-*n) : err(CellError::Value);
}

FormulaValue percent_element(const FormulaValue& v, bool date_1904) {
  if (v.is_error()) return v;
  if (v.is_array()) return err(CellError::Value);
  const auto n = arithmetic_number(v, date_1904);
  return n ? number_result(*n / 100.0) : err(CellError::Value);
}

template <class F>
FormulaValue map_array(const FormulaValue& v, F&& f) {
  const FormulaArray& a = v.as_array();
  if (!detail::array_cells_allowed(a.size())) return err(CellError::Num);
  ArrayBuilder out(a.rows(), a.cols());
  for (std::size_t i = 0; i < a.rows(); ++i) {
    for (std::size_t k = 0; k < a.cols(); ++k) out.at(i, k) = f(*a.at(i, k));
  }
  return std::move(out).build();
}

FormulaValue apply_unary(UnaryOperator op, FormulaValue v, bool date_1904) {
  if (v.is_error()) return v;
  switch (op) {
    case UnaryOperator::Negate:
      if (v.is_array()) return map_array(v, [&](const FormulaValue& x) { return negate_element(x, date_1904); });
      return negate_element(v, date_1904);
    case UnaryOperator::Plus:
      if (v.is_array()) return v;
      if (auto n = arithmetic_number(v, date_1904)) return number_result(*n);
      return v;
    case UnaryOperator::Percent:
      if (v.is_array()) return map_array(v, [&](const FormulaValue& x) { return percent_element(x, date_1904); });
      return percent_element(v, date_1904);
    default: return v;
  }
}

[[gnu::noinline]] EvalResult eval_implicit_intersection(const Expr& operand, const EvalContext& ctx) {
  TABVELL_TRY(ref, detail::reference_of(operand, ctx));
  if (ref.kind == RefOutcome::Kind::Value) return std::move(ref.value);
  if (ref.kind == RefOutcome::Kind::Areas) {
    if (ref.areas.size() != 1) return err(CellError::Value);
    return intersect_area(ctx, ref.areas[0]);
  }
  TABVELL_TRY(v, evaluate(operand, ctx));
  return implicit_intersection(std::move(v), ctx);
}


[[gnu::noinline]] EvalResult eval_spill_ref(const UnaryOpExpr& u, const EvalContext& ctx) {
  const CellRefExpr* cell = u.operand->get<CellRefExpr>();
  if (!cell) return evaluate(*u.operand, ctx);
  if (!ctx.workbook) return err(CellError::Ref);
  std::size_t sheet = ctx.sheet;
  if (cell->sheet) {
    auto found = ctx.workbook->find_sheet_index(*cell->sheet);
    if (!found) return err(CellError::Ref);
    sheet = *found;
  }
  const core::Worksheet* ws = ctx.workbook->worksheet(sheet);
  if (!ws) return err(CellError::Ref);
  const std::uint32_t row = row_at_shift(cell->address.row, cell->address.row_absolute, ctx.row_shift);
  const std::uint16_t col = cell->address.col;
  // What the source holds tells the spill's extent: it is read first.
  note_read(ctx, core::SheetRange{sheet, core::cell_range(row, col, row, col)});
  const auto spill = ws->spill_range_at(row, col);
  if (!spill) return cell_to_value(ws->evaluation_value_at(row, col));
  if (std::uint64_t{spill->rows} * spill->cols > kMaxArrayCells) return err(CellError::Ref);
  ArrayBuilder out(spill->cols == 0 ? 0 : spill->rows, spill->cols);
  for (std::uint32_t i = 0; i < spill->rows && spill->cols > 0; ++i) {
    for (std::uint16_t j = 0; j < spill->cols; ++j) {
      out.at(i, j) = cell_to_value(ws->evaluation_value_at(std::uint64_t{row} + i, std::uint64_t{col} + j));
    }
  }
  return std::move(out).build();
}

// Chains of prefix and postfix operators (A1%%%, ---1) are walked with a
// loop; "@" and "#" need their operand unevaluated and stop the walk.
[[gnu::noinline]] EvalResult eval_unary_chain(const Expr& expr, const EvalContext& ctx) {
  UnaryOperator local[16];
  std::vector<UnaryOperator> more;
  std::size_t n = 0;
  const Expr* e = &expr;
  while (const UnaryOpExpr* u = e->get<UnaryOpExpr>()) {
    if (u->op == UnaryOperator::ImplicitIntersection || u->op == UnaryOperator::SpillRef) break;
    if (n < std::size(local)) {
      local[n] = u->op;
    } else {
      if (more.empty()) more.assign(local, local + n);
      more.push_back(u->op);
    }
    ++n;
    e = u->operand.get();
  }
  FormulaValue v;
  if (const UnaryOpExpr* u = e->get<UnaryOpExpr>(); u && e != &expr) {
    TABVELL_TRY(inner, evaluate(*e, ctx));
    v = std::move(inner);
  } else if (u) {
    if (u->op == UnaryOperator::SpillRef) return eval_spill_ref(*u, ctx);
    return eval_implicit_intersection(*u->operand, ctx);
  } else {
    TABVELL_TRY(inner, evaluate(*e, ctx));
    v = std::move(inner);
  }
  intersect_operand(v, ctx);
  const bool d1904 = date_system_1904(ctx);
  for (std::size_t i = n; i-- > 0;) v = apply_unary(more.empty() ? local[i] : more[i], std::move(v), d1904);
  return v;
}

[[gnu::noinline]] EvalResult eval_array_literal(const ArrayLiteralExpr& a, const EvalContext& ctx) {
  std::vector<std::vector<FormulaValue>> rows;
  rows.reserve(a.rows.size());
  for (const auto& r : a.rows) {
    std::vector<FormulaValue> out;
    out.reserve(r.size());
    for (const Expr& x : r) {
      TABVELL_TRY(v, evaluate(x, ctx));
      out.push_back(std::move(v));
    }
    rows.push_back(std::move(out));
  }
  return FormulaValue::array(std::move(rows));
}

std::string external_argument_text(const FormulaValue& v) {
  if (v.is_number()) {
    const double n = v.as_number();
    if (n == 0) return "0";  // negative zero too
    if (std::isfinite(n) && n == std::trunc(n)) {
      char buf[400];
      auto r = std::to_chars(buf, buf + sizeof buf, n, std::chars_format::fixed, 0);
      return std::string(buf, r.ptr);
    }
    // The callable gets the number exactly: the shortest text that reads
    // back to it, not the 15 digits a cell shows.
    return format_double(n);
  }
  if (v.is_empty() || v.is_array()) return {};
  return value_to_text(v);
}

[[gnu::noinline]] EvalResult eval_external_call(const ExternalCallExpr& call, const EvalContext& ctx) {
  std::vector<std::string> texts;
  texts.reserve(call.args.size());
  for (const Expr& arg : call.args) {
    TABVELL_TRY(v, evaluate(arg, ctx));
    if (v.is_error()) return v;
    texts.push_back(external_argument_text(v));
  }
  if (ctx.external_fn && *ctx.external_fn) {
    // The callable runs on this thread's stack: only with room for it.
    if (stack_room() < kCallableStackReserve) {
      ++t_nesting.limit_hits;
      return err(CellError::Ref);
    }
    if (auto answer = (*ctx.external_fn)(call.book, call.name, texts)) return std::move(*answer);
  }
  return Err(FormulaError::external_function_unresolved(call.book, call.name));
}

// A name inside a LET call: its innermost binding, else the defined name.
[[gnu::noinline]] EvalResult eval_let_name(std::string_view name, const EvalContext& ctx) {
  const detail::LetBinding* b = detail::find_let_binding(ctx, name);
  if (!b) return resolve_name(ctx, name);
  if (!b->is_reference) return b->value;
  return detail::reference_value(ctx, RefOutcome::of(b->areas));
}

EvalResult eval_node(const Expr& expr, const EvalContext& ctx) {
  switch (expr.kind()) {
    // A literal beyond the double range (1e400) is no number either.
    case Expr::Kind::Number: {
      const NumberExpr& n = *expr.get<NumberExpr>();
      if (n.slot != kNoSlot && ctx.constants) return number_result(ctx.constants[n.slot].as_number());
      return number_result(n.value);
    }
    case Expr::Kind::String: {
      const StringExpr& text = *expr.get<StringExpr>();
      if (text.slot != kNoSlot && ctx.constants) return ctx.constants[text.slot];
      // A text INDIRECT reads whose rows follow the cell, in a tree shared
      // down a column: as the cell's own text has it.
      if (text.rows_follow_cell && ctx.row_shift != 0) [[unlikely]] {
        return FormulaValue::string(text_at_row_shift(text.value, ctx.row_shift));
      }
      return FormulaValue::string(text.value);
    }
    case Expr::Kind::Boolean: return FormulaValue::boolean(expr.get<BooleanExpr>()->value);
    case Expr::Kind::Error: return err(expr.get<ErrorExpr>()->value);
    case Expr::Kind::CellRef: {
      const CellRefExpr* c = expr.get<CellRefExpr>();
      return read_cell_value(ctx, c->sheet, row_at_shift(c->address.row, c->address.row_absolute, ctx.row_shift),
                             c->address.col);
    }
    case Expr::Kind::RangeRef: {
      const RangeRefExpr* r = expr.get<RangeRefExpr>();
      CellAddress start, end;
      range_at_shift(*r, ctx.row_shift, start, end);
      const core::SheetRange probe = core::sheet_range(0, start.row, start.col, end.row, end.col);
      // A range written over every row or column, or too large to read
      // whole, is read as the used part.
      if (covers_all_rows(probe) || covers_all_cols(probe) || is_huge(probe)) {
        return eval_reference_node(expr, ctx);
      }
      return read_range_value(ctx, r->sheet, start.row, start.col, end.row, end.col);
    }
    case Expr::Kind::ColumnRange:
    case Expr::Kind::RowRange:
    case Expr::Kind::SheetSpanRef: return eval_reference_node(expr, ctx);
    case Expr::Kind::Name:
      if (ctx.let_bindings) return eval_let_name(expr.get<NameExpr>()->name, ctx);
      return resolve_name(ctx, expr.get<NameExpr>()->name);
    case Expr::Kind::TableRef: return resolve_table_reference(ctx, *expr.get<TableRefExpr>());
    case Expr::Kind::ExternalRef: {
      const ExternalRefExpr& x = *expr.get<ExternalRefExpr>();
      const std::uint32_t row = row_at_shift(x.address.row, x.address.row_absolute, ctx.row_shift);
      auto cached = external_area_value(ctx, "[" + x.book + "]" + x.sheet.value_or(std::string()), row,
                                        x.address.col, row, x.address.col);
      return cached ? std::move(*cached) : err(CellError::Ref);
    }
    case Expr::Kind::BinaryOp:
      if (is_reference_operator(expr.get<BinaryOpExpr>()->op)) return eval_reference_node(expr, ctx);
      return eval_binary_chain(expr, ctx);
    case Expr::Kind::UnaryOp: return eval_unary_chain(expr, ctx);
    case Expr::Kind::FunctionCall: {
      const FunctionCallExpr* f = expr.get<FunctionCallExpr>();
      // The "@" operator as files written before it existed store it.
      if (!f->function && f->args.size() == 1 && f->name == "_XLFN.SINGLE") {
        return eval_implicit_intersection(f->args[0], ctx);
      }
      return call_function(*f, ctx);
    }
    case Expr::Kind::ExternalCall: return eval_external_call(*expr.get<ExternalCallExpr>(), ctx);
    case Expr::Kind::ArrayLiteral: return eval_array_literal(*expr.get<ArrayLiteralExpr>(), ctx);
    case Expr::Kind::Missing: return FormulaValue::empty();
  }
  return FormulaValue::empty();
}

// --- tables -------------------------------------------------------------------------

bool has_spec(const TableRefExpr& r, TableSpecifier s) {
  return std::find(r.specifiers.begin(), r.specifiers.end(), s) != r.specifiers.end();
}

}  // namespace

// --- public entry points -------------------------------------------------------------

detail::NestingState& detail::nesting_state() { return t_nesting; }

namespace {
using Budget = detail::NestingState::Budget;

void stop_over_budget(detail::NestingState& s) {
  if (s.budget != Budget::Over) ++s.limit_hits;
  s.budget = Budget::Over;
}
}  // namespace

void detail::note_array_cells(std::uint64_t cells) noexcept {
  detail::NestingState& s = t_nesting;
  if (s.eval_depth == 0) return;
  if (cells > kMaxEvaluationArrayCells - std::min(s.array_cells, kMaxEvaluationArrayCells)) stop_over_budget(s);
  s.array_cells += std::min(cells, kMaxEvaluationArrayCells);
}

bool detail::array_cells_allowed(std::uint64_t cells) noexcept {
  detail::NestingState& s = t_nesting;
  if (s.eval_depth == 0) return true;
  if (s.budget != Budget::Over && cells <= kMaxEvaluationArrayCells - std::min(s.array_cells, kMaxEvaluationArrayCells)) {
    return true;
  }
  stop_over_budget(s);
  return false;
}

FormulaValue implicit_intersection(const core::SheetRange& area, const EvalContext& ctx) {
  return intersect_area(ctx, area);
}

FormulaValue implicit_intersection(FormulaValue v, const EvalContext& ctx) {
  if (!v.is_array()) return v;
  const FormulaArray& a = v.as_array();
  if (a.source()) return intersect_area(ctx, *a.source());
  if (a.rows() == 0) return err(CellError::Value);
  if (a.cols() == 0) return FormulaValue::empty();
  return *a.at(0, 0);
}

namespace {
// This thread's state, behind a call of its own: each look-up of a thread's
// own storage is a call in a loaded module, which the compiler would make
// again at every use.
[[gnu::noinline]] detail::NestingState& thread_nesting() { return t_nesting; }

// Counts an evaluation among the nested ones on the thread (the caller
// takes it off again): false past the limit, or where the thread's stack
// would not take it, where the evaluation stops with #REF!.
[[gnu::always_inline]] inline bool enter_nested(detail::NestingState& s) {
  if (++s.eval_depth > kMaxEvalDepth || !s.stack.has_room(TABVELL_STACK_POSITION())) [[unlikely]] {
    ++s.limit_hits;
    return false;
  }
  if (s.eval_depth > s.eval_reach) s.eval_reach = s.eval_depth;
  return true;
}

// With no evaluation open on the thread a formula's evaluation starts: its
// array budget starts afresh, and past the budget the formula's value is
// the budget's error whatever caught it on the way out.
// Inside evaluate_off_path, its one caller: a formula's start costs one
// call beyond evaluate().
[[gnu::always_inline]] inline EvalResult evaluate_formula(const Expr& expr, const EvalContext& ctx) {
  detail::NestingState& s = *ctx.nesting;
  struct Open {
    detail::NestingState& s;
    ~Open() { s.budget = Budget::Closed; }
  } open{s};
  s.budget = Budget::Open;
  s.array_cells = 0;
  // The formula's own node counts as a nested one, as evaluate() counts
  // it, without a second pass through evaluate().
  struct Guard {
    detail::NestingState& s;
    ~Guard() { --s.eval_depth; }
  } guard{s};
  EvalResult result = enter_nested(s) ? eval_node(expr, ctx) : EvalResult(err(CellError::Ref));
  if (s.budget == Budget::Over) [[unlikely]] result = err(CellError::Num);
  return result;
}

// Past the budget a nested evaluation works nothing more out: it counts
// itself as any does, then gives the budget's error.
EvalResult evaluate_over_budget(detail::NestingState& s) {
  struct Guard {
    detail::NestingState& s;
    ~Guard() { --s.eval_depth; }
  } guard{s};
  return err(enter_nested(s) ? CellError::Num : CellError::Ref);
}

// An evaluation given no thread state: the thread's, found here, and the
// evaluation goes on as any given it.
[[gnu::noinline]] EvalResult evaluate_unbound(const Expr& expr, const EvalContext& ctx) {
  EvalContext bound = ctx;
  bound.nesting = &thread_nesting();
  return evaluate(expr, bound);
}

// An evaluation off the common path (no thread state given, no evaluation
// open, or past the budget), kept out of evaluate() so that the nested
// evaluations, nearly all of them, go straight into the node's own.
[[gnu::noinline]] EvalResult evaluate_off_path(const Expr& expr, const EvalContext& ctx) {
  if (!ctx.nesting) [[unlikely]] return evaluate_unbound(expr, ctx);
  if (ctx.nesting->budget != Budget::Closed) return evaluate_over_budget(*ctx.nesting);
  return evaluate_formula(expr, ctx);
}
}  // namespace

EvalResult evaluate(const Expr& expr, const EvalContext& ctx) {
  if (!ctx.nesting || ctx.nesting->budget != Budget::Open) [[unlikely]] return evaluate_off_path(expr, ctx);
  // Counts this evaluation among the nested ones on the thread; past the
  // limit, or where the thread's stack would not take it, the evaluation
  // stops with #REF!.
  struct Guard {
    detail::NestingState& s;
    ~Guard() { --s.eval_depth; }
  } guard{*ctx.nesting};
  if (!enter_nested(guard.s)) [[unlikely]] return err(CellError::Ref);
  return eval_node(expr, ctx);
}

std::weak_ordering compare_operands(const FormulaValue& a_in, const FormulaValue& b_in) {
  const FormulaValue* a = &a_in;
  const FormulaValue* b = &b_in;
  FormulaValue za, zb;
  if (a->is_empty()) {
    za = zero_like(*b);
    a = &za;
  }
  if (b->is_empty()) {
    zb = zero_like(*a);
    b = &zb;
  }
  if (a->is_array() || b->is_array()) return std::weak_ordering::equivalent;
  const int ra = kind_rank(*a), rb = kind_rank(*b);
  if (ra != rb) return ra <=> rb;
  switch (a->kind()) {
    case FormulaValue::Kind::Number: {
      const double x = a->as_number(), y = b->as_number();
      if (std::isnan(x) || std::isnan(y) || equal_to_15_digits(x, y)) return std::weak_ordering::equivalent;
      return x < y ? std::weak_ordering::less : std::weak_ordering::greater;
    }
    case FormulaValue::Kind::String: return compare_texts(a->as_string(), b->as_string());
    case FormulaValue::Kind::Boolean: return a->as_boolean() <=> b->as_boolean();
    case FormulaValue::Kind::Error:
      return static_cast<int>(a->as_error()) <=> static_cast<int>(b->as_error());
    default: return std::weak_ordering::equivalent;
  }
}

FormulaValue apply_binary_scalar(BinaryOperator op, const FormulaValue& a, const FormulaValue& b, bool date_1904) {
  if (a.is_error()) return a;
  if (b.is_error()) return b;
  using O = BinaryOperator;
  switch (op) {
    case O::Add:
    case O::Subtract:
    case O::Multiply:
    case O::Divide:
    case O::Power: {
      const auto x = arithmetic_number(a, date_1904);
      const auto y = arithmetic_number(b, date_1904);
      if (!x || !y) return err(CellError::Value);
      switch (op) {
        case O::Add: return number_result(*x + *y);
        case O::Subtract: return number_result(*x - *y);
        case O::Multiply: return number_result(*x * *y);
        case O::Divide:
          if (*y == 0.0) return err(CellError::Div0);
          return number_result(*x / *y);
        default:
          if (*x == 0.0 && *y == 0.0) return err(CellError::Num);
          return number_result(std::pow(*x, *y));
      }
    }
    case O::Equal: return FormulaValue::boolean(compare_operands(a, b) == 0);
    case O::NotEqual: return FormulaValue::boolean(compare_operands(a, b) != 0);
    case O::LessThan: return FormulaValue::boolean(compare_operands(a, b) < 0);
    case O::LessEqual: return FormulaValue::boolean(compare_operands(a, b) <= 0);
    case O::GreaterThan: return FormulaValue::boolean(compare_operands(a, b) > 0);
    case O::GreaterEqual: return FormulaValue::boolean(compare_operands(a, b) >= 0);
    case O::Concat: {
      // Spreadsheets hold at most 32,767 characters in a text; a longer join
      // is #VALUE!, which also keeps a chain of self-joins from doubling
      // memory without bound.
      constexpr std::size_t kMaxTextUnits = 32767;
      std::string s = value_to_text(a);
      std::string t = value_to_text(b);
      if (s.size() + t.size() > kMaxTextUnits &&
          utf16_length(s) + utf16_length(t) > kMaxTextUnits) {
        return err(CellError::Value);
      }
      s += t;
      return FormulaValue::string(std::move(s));
    }
    default: return err(CellError::Value);
  }
}

FormulaValue apply_binary_array(BinaryOperator op, const FormulaValue& a, const FormulaValue& b, bool date_1904) {
  const Grid ga(a), gb(b);
  const std::size_t height = std::max(ga.height, gb.height);
  const std::size_t width = std::max(ga.width, gb.width);
  if (height * width > kMaxArrayCells || !detail::array_cells_allowed(height * width)) return err(CellError::Num);
  if (height == 0 || width == 0) return FormulaValue::array({});
  ArrayBuilder out(height, width);
  for (std::size_t i = 0; i < height; ++i) {
    for (std::size_t k = 0; k < width; ++k) {
      const FormulaValue* x = ga.at(i, k);
      const FormulaValue* y = gb.at(i, k);
      if (!x || !y) {
        out.at(i, k) = err(CellError::Na);
      } else if (x->is_array() || y->is_array()) {
        out.at(i, k) = err(CellError::Value);
      } else {
        out.at(i, k) = apply_binary_scalar(op, *x, *y, date_1904);
      }
    }
  }
  return std::move(out).build();
}

void replace_non_finite_elements(FormulaValue& value) {
  // Arrays are shared and never changed: one holding such a number is
  // rebuilt (rarely: results are checked as they are made).
  const FormulaArray& a = value.as_array();
  bool any = false;
  auto changes = [](const FormulaValue& x) {
    return x.is_number() && (!std::isfinite(x.as_number()) || (std::signbit(x.as_number()) && x.as_number() == 0));
  };
  for (const FormulaValue& x : a.values()) any = any || changes(x);
  if (!any) return;
  ArrayBuilder out(a.rows(), a.cols());
  for (std::size_t i = 0; i < a.rows(); ++i) {
    for (std::size_t k = 0; k < a.cols(); ++k) {
      FormulaValue x = *a.at(i, k);
      replace_non_finite(x);
      out.at(i, k) = std::move(x);
    }
  }
  if (a.source()) out.set_source(*a.source());
  value = std::move(out).build();
}

Result<ReferencePosition, FormulaError> parse_reference_address(std::string_view text) {
  std::size_t digit = 0;
  while (digit < text.size() && !(text[digit] >= '0' && text[digit] <= '9')) ++digit;
  if (digit == text.size() || digit == 0) {
    return Err(FormulaError::invalid_reference("Invalid cell address: " + std::string(text)));
  }
  const std::string letters = upper_case_full(text.substr(0, digit));
  std::uint32_t col = 0;
  for (std::size_t i = 0; i < letters.size(); ++i) {
    const char c = letters[i];
    if (c < 'A' || c > 'Z') {
      // The first offending character, whole when it is a multi-byte one.
      std::size_t len = 1;
      const auto u = static_cast<unsigned char>(c);
      if (u >= 0xF0) len = 4; else if (u >= 0xE0) len = 3; else if (u >= 0xC0) len = 2;
      return Err(FormulaError::invalid_reference("Invalid column letter: " + letters.substr(i, len)));
    }
    if (col > 2520 || col * 26 + (c - 'A' + 1) > 0xFFFF) {
      return Err(FormulaError::invalid_reference("Column too large: " + letters));
    }
    col = col * 26 + static_cast<std::uint32_t>(c - 'A' + 1);
  }
  const std::string_view rest = text.substr(digit);
  std::uint32_t row = 0;
  auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), row);
  if (ec != std::errc() || p != rest.data() + rest.size()) {
    return Err(FormulaError::invalid_reference("Invalid row: " + std::string(rest)));
  }
  if (row == 0) return Err(FormulaError::invalid_reference("Row number must be >= 1"));
  return ReferencePosition{row - 1, static_cast<std::uint16_t>(col - 1)};
}

namespace {

// A name's formula as the calculated cell reads it: its relative
// references count from that cell (see with_references_moved).
std::shared_ptr<const Expr> at_using_cell(std::shared_ptr<const Expr> tree, const EvalContext& ctx,
                                          const core::NamedRange& name) {
  if (!name_moves_at(ctx.row, ctx.col, name.legacy_grid) || !has_relative_references(*tree)) return tree;
  return std::make_shared<const Expr>(with_references_moved(*tree, ctx.row, ctx.col, name.legacy_grid));
}

}  // namespace

detail::NameFormula detail::name_formula(const EvalContext& ctx, std::string_view name) {
  if (!ctx.workbook) return {nullptr, err(CellError::Name)};
  const core::NamedRange* nr = find_written_name(*ctx.workbook, name, ctx.sheet);
  // A reference whose sheet was deleted, as files write it ("#REF!A1"), is
  // #REF! wherever it is read.
  if (!nr) return {nullptr, err(name.starts_with("#REF!") ? CellError::Ref : CellError::Name)};
  if (ctx.eval_cache) {
    if (auto tree = ctx.eval_cache->name_formulas.find(nr)) return {at_using_cell(std::move(tree), ctx, *nr), {}, nr};
  }
  // Files store a name's formula without its "="; either way it is a formula.
  std::string_view t = nr->refers_to;
  while (!t.empty() && (t.front() == ' ')) t.remove_prefix(1);
  if (t.empty()) return {nullptr, err(CellError::Name), nr};
  std::string text;
  if (t.front() != '=') text.push_back('=');
  text.append(t);
  auto parsed = parse_formula(text, kWorkbookParseOptions);
  if (!parsed) {
    // A name may stand for a union written bare ("rectangle1,rectangle2",
    // "Sheet1!$A$1,Sheet1!$C$3"), which a formula would put in parentheses.
    text.insert(1, "(");
    text.push_back(')');
    parsed = parse_formula(text, kWorkbookParseOptions);
  }
  if (!parsed) {
    // A reference whose sheet was deleted ("#REF!$A$1") is written so it
    // reads as no reference: the name stands for #REF!, never for a cell
    // of another sheet.
    if (t.find("#REF!") != std::string_view::npos) return {nullptr, err(CellError::Ref), nr};
    return {nullptr, err(CellError::Name), nr};
  }
  auto tree = std::make_shared<const Expr>(std::move(parsed).value());
  if (ctx.eval_cache) ctx.eval_cache->name_formulas.insert(nr, tree);
  return {at_using_cell(std::move(tree), ctx, *nr), {}, nr};
}

EvalResult resolve_name(const EvalContext& ctx, std::string_view name) {
  detail::NameDepthGuard guard;
  if (!guard.ok()) return err(CellError::Ref);
  detail::NameFormula f = detail::name_formula(ctx, name);
  if (!f.tree) {
    if (auto cached = external_name_value(ctx, name)) return std::move(*cached);
    // A table's name alone stands for its data rows, as Table1[] does.
    if (f.error.is_error() && f.error.as_error() == CellError::Name && ctx.workbook) {
      for (const core::Worksheet& ws : ctx.workbook->worksheets()) {
        if (ws.find_table_by_name(name)) {
          TableRefExpr whole;
          whole.table = std::string(name);
          return resolve_table_reference(ctx, whole);
        }
      }
    }
    return std::move(f.error);
  }
  // A defined name's formula does not see the names LET binds around its
  // use, so its value at this cell is the same wherever the formula uses it.
  // A name's own formula is worked out whole; where the formula using it
  // wants one value, that use intersects what it gives.
  if (ctx.implicit_intersection) {
    EvalContext whole = ctx;
    whole.implicit_intersection = false;
    return detail::memoised_name<EvalResult>(whole, *f.tree, f.identity, false, [&](const EvalContext& inner) {
      return evaluate(*f.tree, inner);
    });
  }
  return detail::memoised_name<EvalResult>(ctx, *f.tree, f.identity, false, [&](const EvalContext& inner) {
    return evaluate(*f.tree, inner);
  });
}

detail::TableArea detail::table_reference_area(const EvalContext& ctx, const TableRefExpr& ref) {
  using Out = detail::TableArea;
  if (!ctx.workbook) return Out::of(err(CellError::Ref));
  const core::Workbook& wb = *ctx.workbook;
  const core::Table* table = nullptr;
  std::size_t table_sheet = 0;
  if (ref.table) {
    for (std::size_t i = 0; i < wb.worksheet_count() && !table; ++i) {
      if (const core::Table* t = wb.worksheets()[i].find_table_by_name(*ref.table)) {
        table = t;
        table_sheet = i;
      }
    }
  } else if (const core::Worksheet* ws = wb.worksheet(ctx.sheet)) {
    for (const core::Table& t : ws->tables()) {
      const auto& r = t.reference;
      if (ctx.row >= r.start.row && ctx.row <= r.end.row && ctx.col >= r.start.col && ctx.col <= r.end.col) {
        table = &t;
        table_sheet = ctx.sheet;
        break;
      }
    }
  }
  if (!table) return Out::of(err(CellError::Ref));

  const auto& rect = table->reference;
  std::uint16_t c1 = rect.start.col, c2 = rect.end.col;
  const std::optional<TableColumnWords> words = table_column_words(ref);
  const bool has_column = words.has_value();
  if (has_column) {
    auto first = table_column_index(*table, words->first);
    if (!first) return Out::of(err(CellError::Ref));
    auto l = table_column_index(*table, words->last);
    if (!l) return Out::of(err(CellError::Ref));
    std::size_t last = *l;
    if (last < *first) std::swap(last, *first);
    if (rect.start.col + last > core::kMaxColumn) return Out::of(err(CellError::Ref));
    c1 = static_cast<std::uint16_t>(rect.start.col + *first);
    c2 = static_cast<std::uint16_t>(rect.start.col + last);
  }
  // A single column of the table stands for a cell where one row is meant.
  const bool one_column = has_column && c1 == c2;

  const std::int64_t F = rect.start.row, L = rect.end.row;
  const std::int64_t H = table->header_row_count, T = table->totals_row_count;
  const std::int64_t D1 = F + H, D2 = L - T;
  auto span = [&](std::int64_t r1, std::int64_t r2) -> Out {
    if (r2 < r1 || r1 < 0 || r1 > core::kMaxRow) return Out::of(FormulaValue::array({}));
    return Out::of(core::sheet_range(table_sheet, static_cast<std::uint32_t>(r1), c1,
                                     static_cast<std::uint32_t>(std::min<std::int64_t>(r2, core::kMaxRow)), c2),
                   false);
  };
  auto single = [&](std::int64_t r) -> Out {
    if (r < 0 || r > core::kMaxRow) return Out::of(err(CellError::Ref));
    const auto row = static_cast<std::uint32_t>(r);
    return Out::of(core::sheet_range(table_sheet, row, c1, row, c1), true);
  };
  auto row_or_span = [&](std::int64_t r1, std::int64_t r2) {
    return (one_column && r1 == r2) ? single(r1) : span(r1, r2);
  };

  const bool this_row = has_spec(ref, TableSpecifier::ThisRow);
  const bool all = has_spec(ref, TableSpecifier::All);
  const bool headers = has_spec(ref, TableSpecifier::Headers);
  const bool totals = has_spec(ref, TableSpecifier::Totals);
  const bool data = has_spec(ref, TableSpecifier::Data);
  if (this_row) {
    // The formula's own row, which must be one of the rows the other
    // specifiers name (the data rows when there are none).
    const std::int64_t first = headers ? F : all ? F : D1;
    const std::int64_t last = totals || all ? L : D2;
    if (ctx.row < first || ctx.row > last) return Out::of(err(CellError::Value));
    return row_or_span(ctx.row, ctx.row);
  }
  if (all) return span(F, L);
  if (headers && data) return span(F, totals ? L : D2);
  if (headers && totals) return Out::of(err(CellError::Ref));
  if (headers) {
    if (H == 0) return Out::of(err(CellError::Ref));
    return row_or_span(F, D1 - 1);
  }
  if (totals && data) return span(D1, L);
  if (totals) {
    if (T == 0) return Out::of(err(CellError::Ref));
    return row_or_span(D2 + 1, L);
  }
  return row_or_span(D1, D2);
}

EvalResult resolve_table_reference(const EvalContext& ctx, const TableRefExpr& ref) {
  detail::TableArea found = detail::table_reference_area(ctx, ref);
  if (!found.area) return std::move(found.value);
  const core::SheetRange& a = *found.area;
  if (found.cell) return read_cell_at(ctx, a.sheet, a.range.start.row, a.range.start.col);
  return read_range_at(ctx, a);
}

// --- references ---------------------------------------------------------------------------

namespace {

// A grid of references where values are wanted: each element its cell's
// value, as one reference of a cell reads; an element of more cells holds
// no one value (#VALUE!).
[[gnu::noinline]] FormulaValue grid_value(const EvalContext& ctx, const ReferenceGrid& grid) {
  ArrayBuilder out(grid.rows, grid.cols);
  for (std::size_t i = 0; i < grid.rows; ++i) {
    for (std::size_t k = 0; k < grid.cols; ++k) {
      const ReferenceGrid::Element& e = grid.elements[i * grid.cols + k];
      if (e.areas.empty()) {
        out.at(i, k) = err(e.error);
      } else if (e.areas.size() == 1 && e.areas[0].single_cell()) {
        const core::SheetRange& a = e.areas[0];
        out.at(i, k) = read_cell_at(ctx, a.sheet, a.range.start.row, a.range.start.col);
      } else {
        out.at(i, k) = err(CellError::Value);
      }
    }
  }
  return std::move(out).build();
}

}  // namespace

// The value of a reference expression used where a value is wanted: one cell
// reads as its value, anything larger as an array.
FormulaValue detail::reference_value(const EvalContext& ctx, RefOutcome ref) {
  if (ref.kind == RefOutcome::Kind::Value) return std::move(ref.value);
  if (ref.kind == RefOutcome::Kind::Grid) return grid_value(ctx, *ref.grid);
  if (ref.areas.size() == 1 && ref.areas[0].single_cell()) {
    const core::SheetRange& a = ref.areas[0];
    return read_cell_at(ctx, a.sheet, a.range.start.row, a.range.start.col);
  }
  return areas_value(ctx, ref.areas);
}


std::optional<core::SheetRange> detail::clip_to_used(const EvalContext& ctx, core::SheetRange a) {
  // A rectangle too large to read whole (A2:E1048576) is cut down the same
  // way: beyond the used range it holds only empty cells.
  const bool huge = is_huge(a);
  const bool rows = huge || covers_all_rows(a), cols = huge || covers_all_cols(a);
  if (!rows && !cols) return a;
  const auto used = sheet_used_range(ctx, a.sheet);
  if (!used) return std::nullopt;
  if (rows) {
    if (used->end.row < a.range.start.row) return std::nullopt;
    a.range.end.row = std::min(a.range.end.row, used->end.row);
  }
  if (cols) {
    if (used->end.col < a.range.start.col) return std::nullopt;
    a.range.end.col = std::min(a.range.end.col, used->end.col);
  }
  return a;
}

FormulaValue detail::area_value(const EvalContext& ctx, const core::SheetRange& area) {
  const auto a = clip_to_used(ctx, area);
  if (!a) return FormulaValue::array({});
  return read_range_at(ctx, *a);
}

FormulaValue detail::areas_value(const EvalContext& ctx, const AreaList& areas) {
  if (areas.size() == 1) return area_value(ctx, areas[0]);
  // One column of every area's values, area after area, row by row.
  std::vector<FormulaValue> values;
  for (const core::SheetRange& area : areas) {
    const auto a = clip_to_used(ctx, area);
    if (!a) continue;
    FormulaValue v = read_range_at(ctx, *a);
    if (v.is_error()) return v;
    if (!v.is_array()) continue;
    const auto part = v.as_array().values();
    if (values.size() + part.size() > kMaxArrayCells) return err(CellError::Ref);
    values.insert(values.end(), part.begin(), part.end());
  }
  ArrayBuilder out(values.size(), values.empty() ? 0 : 1);
  for (std::size_t i = 0; i < values.size(); ++i) out.at(i, 0) = std::move(values[i]);
  return std::move(out).build();
}

}  // namespace tabvell::formula
