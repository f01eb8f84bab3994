// Expressions resolved to the areas they refer to: plain references, whole
// columns and rows, runs of sheets, names, unions, intersections, range
// operators, and INDEX and OFFSET over references.
#include <algorithm>

#include "core/workbook.h"
#include "formula/catalogue/catalogue.h"
#include "formula/eval/eval_internal.h"
#include "formula/eval/lookup_helpers.h"
#include "formula/eval/name_memo.h"
#include "formula/eval/registry.h"

namespace tabvell::formula::detail {
namespace {

FormulaValue err(CellError e) { return FormulaValue::error(e); }

// The most areas one reference may gather. A formula's own text holds a few
// thousand at most; names that unite or intersect other names twice over
// would otherwise double them at each step.
constexpr std::size_t kMaxAreas = std::size_t{1} << 16;
constexpr std::size_t kMaxAreaPairs = std::size_t{1} << 22;

// The sheet of a reference, or the error value standing for it.
std::variant<std::size_t, FormulaValue> sheet_of(const EvalContext& ctx,
                                                 const std::optional<std::string>& name) {
  return resolve_sheet_index(ctx.sheet, ctx.eval_cache, name, *ctx.workbook);
}

// The area of a sheet-less reference node on a given sheet, its relative
// rows read at the evaluation's row shift.
std::optional<core::SheetRange> plain_area(const Expr& e, std::size_t sheet, std::int64_t row_shift) {
  if (const auto* c = e.get<CellRefExpr>()) {
    const std::uint32_t row = row_at_shift(c->address.row, c->address.row_absolute, row_shift);
    return core::sheet_range(sheet, row, c->address.col, row, c->address.col);
  }
  if (const auto* r = e.get<RangeRefExpr>()) {
    CellAddress start, end;
    range_at_shift(*r, row_shift, start, end);
    return core::sheet_range(sheet, start.row, start.col, end.row, end.col);
  }
  if (const auto* c = e.get<ColumnRangeExpr>()) {
    return core::sheet_range(sheet, 0, c->start_col, core::kMaxRow, c->end_col);
  }
  if (const auto* r = e.get<RowRangeExpr>()) {
    return core::sheet_range(sheet, r->start_row, 0, r->end_row, core::kMaxColumn);
  }
  return std::nullopt;
}

const std::optional<std::string>* node_sheet(const Expr& e) {
  if (const auto* c = e.get<CellRefExpr>()) return &c->sheet;
  if (const auto* r = e.get<RangeRefExpr>()) return &r->sheet;
  if (const auto* c = e.get<ColumnRangeExpr>()) return &c->sheet;
  if (const auto* r = e.get<RowRangeExpr>()) return &r->sheet;
  return nullptr;
}

std::optional<core::SheetRange> intersect(const core::SheetRange& a, const core::SheetRange& b) {
  if (a.sheet != b.sheet) return std::nullopt;
  const core::SheetRange r = core::sheet_range(
      a.sheet, std::max(a.range.start.row, b.range.start.row), std::max(a.range.start.col, b.range.start.col),
      std::min(a.range.end.row, b.range.end.row), std::min(a.range.end.col, b.range.end.col));
  if (r.range.start.row > r.range.end.row || r.range.start.col > r.range.end.col) return std::nullopt;
  return r;
}

// A position argument of INDEX (value_to_index, none 0) or OFFSET
// (value_to_integer, none #VALUE!): its integer, or the error value that
// decides.
std::variant<std::int64_t, FormulaValue> position_of(const FormulaValue& v, bool index_rule, bool date_1904) {
  if (v.is_error()) return v;
  if (index_rule) return value_to_index(v, date_1904).value_or(0);
  auto n = value_to_integer(v, date_1904);
  if (!n) return err(CellError::Value);
  return *n;
}

// What a defined name refers to. Kept out of reference_of, whose frame
// every nested reference pays for.
[[gnu::noinline]] RefResult name_reference(const EvalContext& ctx, std::string_view name) {
  NameDepthGuard guard;
  if (!guard.ok()) return RefOutcome::of_value(err(CellError::Ref));
  NameFormula f = name_formula(ctx, name);
  if (!f.tree) {
    if (auto cached = external_name_value(ctx, name)) return RefOutcome::of_value(std::move(*cached));
    // A table's name alone stands for its data rows, whose value the
    // evaluator reads (as Table1[] is read).
    for (const core::Worksheet& ws : ctx.workbook->worksheets()) {
      if (ws.find_table_by_name(name)) return RefOutcome::not_reference();
    }
    return RefOutcome::of_value(std::move(f.error));
  }
  // The name's formula is outside any LET around its use.
  return memoised_name<RefResult>(ctx, *f.tree, f.identity, true, [&](const EvalContext& inner) {
    return reference_of(*f.tree, inner);
  });
}

bool is_reference_operator(BinaryOperator op) {
  return op == BinaryOperator::Union || op == BinaryOperator::Intersect || op == BinaryOperator::Range;
}

// Whether the thread's stack takes a nested reference more; where it does
// not, the reference is #REF!, as a nested evaluation would be (the
// reference walk recurses through parentheses, names and INDEX or OFFSET
// calls without passing through evaluate).
bool stack_allows() {
  NestingState& s = nesting_state();
  if (s.stack.has_room(TABVELL_STACK_POSITION())) [[likely]] return true;
  ++s.limit_hits;
  return false;
}

// The areas two sides of a reference operator make.
[[gnu::noinline]] RefOutcome combine_areas(BinaryOperator op, RefOutcome left, const RefOutcome& right) {
  if (op == BinaryOperator::Union) {
    if (left.areas.size() + right.areas.size() > kMaxAreas) return RefOutcome::of_value(err(CellError::Ref));
    left.areas.append(right.areas);
    return left;
  }
  if (op == BinaryOperator::Intersect) {
    // Every pair is compared: the pairs are bounded as the areas are.
    if (left.areas.size() * right.areas.size() > kMaxAreaPairs) return RefOutcome::of_value(err(CellError::Ref));
    RefOutcome out;
    out.kind = RefOutcome::Kind::Areas;
    for (const core::SheetRange& x : left.areas) {
      for (const core::SheetRange& y : right.areas) {
        if (auto r = intersect(x, y)) out.areas.push_back(*r);
      }
    }
    if (out.areas.size() > kMaxAreas) return RefOutcome::of_value(err(CellError::Ref));
    if (out.areas.empty()) return RefOutcome::of_value(err(CellError::Null));
    return out;
  }
  // The range operator: the smallest rectangle holding both sides.
  core::SheetRange box = left.areas[0];
  for (const AreaList* side : {static_cast<const AreaList*>(&left.areas), &right.areas}) {
    for (const core::SheetRange& a : *side) {
      if (a.sheet != box.sheet) return RefOutcome::of_value(err(CellError::Value));
      box.range.start.row = std::min({box.range.start.row, a.range.start.row, a.range.end.row});
      box.range.end.row = std::max({box.range.end.row, a.range.start.row, a.range.end.row});
      box.range.start.col = std::min({box.range.start.col, a.range.start.col, a.range.end.col});
      box.range.end.col = std::max({box.range.end.col, a.range.start.col, a.range.end.col});
    }
  }
  return RefOutcome::of(box);
}

// A chain of reference operators ((A1,B1,C1,...), A1 B1 C1 ...) is as tall
// as it is long: its left spine is walked with a loop. Kept out of
// reference_of, whose frame every nested reference pays for.
[[gnu::noinline]] RefResult reference_chain(const Expr& expr, const EvalContext& ctx) {
  std::vector<const BinaryOpExpr*> spine;
  const Expr* e = &expr;
  while (const BinaryOpExpr* b = e->get<BinaryOpExpr>()) {
    if (!is_reference_operator(b->op)) break;
    spine.push_back(b);
    e = b->left.get();
  }
  if (!stack_allows()) return RefOutcome::of_value(err(CellError::Ref));
  TABVELL_TRY(acc, reference_of(*e, ctx));
  for (std::size_t i = spine.size(); i-- > 0;) {
    if (acc.kind == RefOutcome::Kind::Value) return acc;
    TABVELL_TRY(right, reference_of(*spine[i]->right, ctx));
    if (right.kind == RefOutcome::Kind::Value) return right;
    if (acc.kind != RefOutcome::Kind::Areas || right.kind != RefOutcome::Kind::Areas) {
      return RefOutcome::of_value(err(CellError::Value));
    }
    const BinaryOperator op = spine[i]->op;
    acc = combine_areas(op, std::move(acc), right);
    // A range between references may reach cells neither end names.
    if (op == BinaryOperator::Range) note_computed_areas(ctx, acc);
  }
  return acc;
}

}  // namespace

RefOutcome index_pick(const AreaList& areas, const FormulaValue& row_value, const FormulaValue* col_value,
                      const FormulaValue* area_value, bool date_1904) {
  auto row_arg = position_of(row_value, true, date_1904);
  if (auto* v = std::get_if<FormulaValue>(&row_arg)) return RefOutcome::of_value(std::move(*v));
  std::int64_t row = std::get<std::int64_t>(row_arg), col = 0;
  std::size_t area_index = 0;
  if (area_value) {
    auto area_arg = position_of(*area_value, true, date_1904);
    if (auto* v = std::get_if<FormulaValue>(&area_arg)) return RefOutcome::of_value(std::move(*v));
    const std::int64_t n = std::get<std::int64_t>(area_arg);
    if (n < 1 || static_cast<std::uint64_t>(n) > areas.size()) return RefOutcome::of_value(err(CellError::Ref));
    area_index = static_cast<std::size_t>(n - 1);
  }
  const core::SheetRange a = areas[area_index];
  if (col_value) {
    auto col_arg = position_of(*col_value, true, date_1904);
    if (auto* v = std::get_if<FormulaValue>(&col_arg)) return RefOutcome::of_value(std::move(*v));
    col = std::get<std::int64_t>(col_arg);
  } else if (a.range.start.row == a.range.end.row) {
    col = row;
    row = 1;
  } else {
    col = a.range.start.col == a.range.end.col ? 1 : 0;
  }
  if (row < 0 || col < 0) return RefOutcome::of_value(err(CellError::Value));
  const auto nrows = static_cast<std::int64_t>(a.rows());
  const auto ncols = static_cast<std::int64_t>(a.cols());
  if (row > nrows || col > ncols) return RefOutcome::of_value(err(CellError::Ref));
  core::SheetRange out = a;
  if (row > 0) out.range.start.row = out.range.end.row = static_cast<std::uint32_t>(a.range.start.row + row - 1);
  if (col > 0) out.range.start.col = out.range.end.col = static_cast<std::uint16_t>(a.range.start.col + col - 1);
  return RefOutcome::of(out);
}

std::optional<core::SheetRange> own_sheet_area(const Expr& e, const EvalContext& ctx) {
  const std::optional<std::string>* written = node_sheet(e);
  if (!ctx.workbook || !written || *written) return std::nullopt;
  return plain_area(e, ctx.sheet, ctx.row_shift);
}

RefOutcome offset_pick(const core::SheetRange& a, std::span<const FormulaValue* const> sizes, bool date_1904) {
  std::int64_t v[4] = {0, 0, static_cast<std::int64_t>(a.rows()), static_cast<std::int64_t>(a.cols())};
  for (std::size_t i = 0; i < sizes.size() && i < 4; ++i) {
    if (!sizes[i]) continue;  // a height or width left out keeps the base's
    auto n = position_of(*sizes[i], false, date_1904);
    if (auto* e = std::get_if<FormulaValue>(&n)) return RefOutcome::of_value(std::move(*e));
    v[i] = std::get<std::int64_t>(n);
    if (i >= 2 && v[i] <= 0) return RefOutcome::of_value(err(CellError::Ref));
  }
  // Anything beyond the sheet's size misses it; checking first keeps the
  // sums below from overflowing.
  const auto limit = std::int64_t{1} << 40;
  if (v[0] < -limit || v[0] > limit || v[1] < -limit || v[1] > limit || v[2] > limit || v[3] > limit) {
    return RefOutcome::of_value(err(CellError::Ref));
  }
  const std::int64_t r = std::int64_t{a.range.start.row} + v[0];
  const std::int64_t c = std::int64_t{a.range.start.col} + v[1];
  if (r < 0 || c < 0 || r + v[2] - 1 > core::kMaxRow || c + v[3] - 1 > core::kMaxColumn) {
    return RefOutcome::of_value(err(CellError::Ref));
  }
  return RefOutcome::of(core::sheet_range(a.sheet, static_cast<std::uint32_t>(r), static_cast<std::uint16_t>(c),
                                          static_cast<std::uint32_t>(r + v[2] - 1),
                                          static_cast<std::uint16_t>(c + v[3] - 1)));
}

FormulaValue broadcast_element(const FormulaValue& v, std::size_t row, std::size_t col) {
  if (!v.is_array()) return v;
  const FormulaArray& a = v.as_array();
  const FormulaValue* x = a.at(a.rows() == 1 ? 0 : row, a.cols() == 1 ? 0 : col);
  return x ? *x : err(CellError::Na);
}

RefOutcome reference_grid(std::span<const FormulaValue* const> values,
                          FunctionRef<RefOutcome(std::span<const FormulaValue* const>)> pick) {
  std::size_t rows = 0, cols = 0;
  for (const FormulaValue* v : values) {
    if (!v || !v->is_array()) continue;
    rows = std::max(rows, v->as_array().rows());
    cols = std::max(cols, v->as_array().cols());
  }
  if (rows == 0 || cols == 0) return RefOutcome::of_value(err(CellError::Value));
  if (std::uint64_t{rows} * cols > kMaxReferenceGrid) return RefOutcome::of_value(err(CellError::Num));
  auto grid = std::make_shared<ReferenceGrid>();
  grid->rows = rows;
  grid->cols = cols;
  grid->elements.reserve(rows * cols);
  std::vector<FormulaValue> held(values.size());
  std::vector<const FormulaValue*> at(values.size());
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t k = 0; k < cols; ++k) {
      for (std::size_t j = 0; j < values.size(); ++j) {
        if (!values[j]) continue;
        held[j] = broadcast_element(*values[j], i, k);
        at[j] = &held[j];
      }
      RefOutcome one = pick(at);
      ReferenceGrid::Element& e = grid->elements.emplace_back();
      if (one.kind == RefOutcome::Kind::Areas) {
        e.areas = std::move(one.areas);
      } else if (one.kind == RefOutcome::Kind::Value && one.value.is_error()) {
        e.error = one.value.as_error();
      }
    }
  }
  return RefOutcome::of_grid(std::move(grid));
}

RefResult index_reference(std::span<const Expr> args, const EvalContext& ctx) {
  if (args.size() < 2 || args.size() > 4) return RefOutcome::not_reference();
  TABVELL_TRY(base, reference_of(args[0], ctx));
  // Over a grid of references INDEX picks in each: its routine runs once
  // per element.
  if (base.kind == RefOutcome::Kind::Grid) return RefOutcome::not_reference();
  if (base.kind != RefOutcome::Kind::Areas) return base;
  FormulaValue values[3];
  for (std::size_t i = 1; i < args.size(); ++i) {
    TABVELL_TRY(v, evaluate(args[i], ctx));
    values[i - 1] = std::move(v);
  }
  return index_pick(base.areas, values[0], args.size() >= 3 ? &values[1] : nullptr,
                    args.size() == 4 ? &values[2] : nullptr, date_system_1904(ctx));
}

RefResult reference_of(const Expr& expr, const EvalContext& ctx) {
  if (!ctx.workbook) return RefOutcome::not_reference();
  switch (expr.kind()) {
    case Expr::Kind::CellRef:
    case Expr::Kind::RangeRef:
    case Expr::Kind::ColumnRange:
    case Expr::Kind::RowRange: {
      const std::optional<std::string>& written = *node_sheet(expr);
      // Most references name no sheet: the formula's own, with nothing to
      // look up.
      if (!written) return RefOutcome::of(*own_sheet_area(expr, ctx));
      auto sheet = sheet_of(ctx, written);
      if (auto* v = std::get_if<FormulaValue>(&sheet)) {
        // Another workbook's cells are no area of this one: they stand for
        // the values the file cached of them.
        if (written) {
          const core::SheetRange a = *plain_area(expr, 0, ctx.row_shift);
          if (auto cached = external_area_value(ctx, *written, a.range.start.row, a.range.start.col,
                                                a.range.end.row, a.range.end.col)) {
            return RefOutcome::of_value(std::move(*cached));
          }
        }
        return RefOutcome::of_value(std::move(*v));
      }
      return RefOutcome::of(*plain_area(expr, std::get<std::size_t>(sheet), ctx.row_shift));
    }
    case Expr::Kind::SheetSpanRef: {
      const SheetSpanRefExpr& s = *expr.get<SheetSpanRefExpr>();
      auto first = sheet_of(ctx, s.first_sheet);
      if (auto* v = std::get_if<FormulaValue>(&first)) return RefOutcome::of_value(std::move(*v));
      auto last = sheet_of(ctx, s.last_sheet);
      if (auto* v = std::get_if<FormulaValue>(&last)) return RefOutcome::of_value(std::move(*v));
      std::size_t lo = std::get<std::size_t>(first), hi = std::get<std::size_t>(last);
      if (lo > hi) std::swap(lo, hi);
      RefOutcome out;
      out.kind = RefOutcome::Kind::Areas;
      for (std::size_t i = lo; i <= hi; ++i) {
        auto a = plain_area(*s.area, i, ctx.row_shift);
        if (!a) return RefOutcome::of_value(err(CellError::Ref));
        out.areas.push_back(*a);
      }
      return out;
    }
    case Expr::Kind::Name: {
      const std::string_view name = expr.get<NameExpr>()->name;
      if (!stack_allows()) return RefOutcome::of_value(err(CellError::Ref));
      if (ctx.let_bindings) {
        if (const LetBinding* b = find_let_binding(ctx, name)) {
          if (!b->is_reference) return RefOutcome::not_reference();
          return RefOutcome::of(b->areas);
        }
      }
      return name_reference(ctx, name);
    }
    case Expr::Kind::UnaryOp: {
      const UnaryOpExpr& u = *expr.get<UnaryOpExpr>();
      if (u.op != UnaryOperator::Parens) return RefOutcome::not_reference();
      if (!stack_allows()) return RefOutcome::of_value(err(CellError::Ref));
      return reference_of(*u.operand, ctx);
    }
    case Expr::Kind::BinaryOp:
      if (!is_reference_operator(expr.get<BinaryOpExpr>()->op)) return RefOutcome::not_reference();
      return reference_chain(expr, ctx);
    case Expr::Kind::FunctionCall: {
      // Functions that may return a reference say which one.
      const FunctionCallExpr& f = *expr.get<FunctionCallExpr>();
      if (f.function && routine_of(*f.function).reference) {
        if (!stack_allows()) return RefOutcome::of_value(err(CellError::Ref));
        RefResult picked = routine_of(*f.function).reference(f.args, ctx);
        // Every reference a function works out as it runs passes here on
        // its way to whatever reads it (or through the dispatcher on its way
        // to its value): its areas are told here, once for all such
        // functions, rather than by each of them.
        if (picked && ctx.area_observer) note_computed_areas(ctx, *picked);
        return picked;
      }
      return RefOutcome::not_reference();
    }
    case Expr::Kind::TableRef: {
      // A structured reference is a reference: ROW([@Col]) is the row's.
      TableArea found = table_reference_area(ctx, *expr.get<TableRefExpr>());
      if (!found.area) return RefOutcome::of_value(std::move(found.value));
      return RefOutcome::of(*found.area);
    }
    default: return RefOutcome::not_reference();
  }
}

RefResult defined_name_reference(const EvalContext& ctx, std::string_view name) { return name_reference(ctx, name); }

}  // namespace tabvell::formula::detail

namespace tabvell::formula {

std::optional<AreaList> reference_areas(const Expr& expr, const core::Workbook& workbook, std::size_t sheet) {
  EvalContext ctx;
  ctx.workbook = &workbook;
  ctx.sheet = sheet;
  RefResult outcome = detail::reference_of(expr, ctx);
  if (!outcome || outcome->kind != RefOutcome::Kind::Areas) return std::nullopt;
  return std::move(outcome->areas);
}

}  // namespace tabvell::formula
