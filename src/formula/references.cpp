// Expressions resolved to the areas they refer to: plain references, whole
// columns and rows, runs of sheets, names, unions, intersections, range
// operators, and INDEX and OFFSET over references.
#include <algorithm>

#include "core/workbook.h"
#include "formula/eval_internal.h"
#include "formula/lookup_helpers.h"
#include "formula/name_memo.h"

namespace tabvell::formula::detail {
namespace {

FormulaValue err(CellError e) { return FormulaValue::error(e); }

// The most areas one reference may gather. A formula's own text holds a few
// thousand at most; names that unite or intersect other names twice over
// would otherwise double them at each step.
constexpr std::size_t kMaxAreas = std::size_t{1} << 16;
// Bounds the comparisons of an intersection even when few pairs overlap. 2048 areas against 2048
// is exactly the limit and still allowed.
constexpr std::size_t kMaxAreaPairs = std::size_t{1} << 22;

// The sheet of a reference, or the error value standing for it.
std::variant<std::size_t, FormulaValue> sheet_of(const EvalContext& ctx,
                                                 const std::optional<std::string>& name) {
  return resolve_sheet_index(ctx.sheet, ctx.eval_cache, name, *ctx.workbook);
}

// The area of a sheet-less reference node on a given sheet.
std::optional<Area> plain_area(const Expr& e, std::size_t sheet) {
  // Gives nullopt for a node that is not one of the four plain kinds. The node's own sheet is
  // ignored, which lets a run of sheets place the same area on each sheet in turn.
  if (const auto* c = e.get<CellRefExpr>()) {
    return Area{sheet, c->address.row, c->address.col, c->address.row, c->address.col};
  }
  if (const auto* r = e.get<RangeRefExpr>()) {
    return Area{sheet, r->start.row, r->start.col, r->end.row, r->end.col};
  }
  // Whole columns and rows become ordinary rectangles with inclusive ends at the grid's last row
  // or column, so later steps need no special case for them.
  if (const auto* c = e.get<ColumnRangeExpr>()) return Area{sheet, 0, c->start_col, core::kMaxRow, c->end_col};
  if (const auto* r = e.get<RowRangeExpr>()) return Area{sheet, r->start_row, 0, r->end_row, core::kMaxColumn};
  return std::nullopt;
}

// Null means the node is of another kind; a plain reference without a sheet gives a pointer to an
// empty optional. reference_of dereferences the result untested because its case lists the same
// four kinds.
const std::optional<std::string>* node_sheet(const Expr& e) {
  if (const auto* c = e.get<CellRefExpr>()) return &c->sheet;
  if (const auto* r = e.get<RangeRefExpr>()) return &r->sheet;
  if (const auto* c = e.get<ColumnRangeExpr>()) return &c->sheet;
  if (const auto* r = e.get<RowRangeExpr>()) return &r->sheet;
  return nullptr;
}

std::optional<Area> intersect(const Area& a, const Area& b) {
  if (a.sheet != b.sheet) return std::nullopt;
  // The later start and the earlier end on each axis. Rows 0-9 and 5-20 give 5-9; rows 0-4 and 5-9
  // give 5-4, and such crossed ends mean there is no overlap.
  Area r{a.sheet, std::max(a.r1, b.r1), std::max(a.c1, b.c1), std::min(a.r2, b.r2), std::min(a.c2, b.c2)};
  if (r.r1 > r.r2 || r.c1 > r.c2) return std::nullopt;
  return r;
}

// An argument read as a whole non-negative-or-not number for INDEX and
// OFFSET: the error value it holds, or its integer.
struct IntArg {
  // Empty exactly when `error` is the outcome; callers test it and hand `error` on.
  std::optional<std::int64_t> n;
  FormulaValue error;
};

// A failed evaluation leaves through TABVELL_TRY as a FormulaError, while an error value of the
// formula travels inside IntArg. With `index_rule` a value that yields no index reads as 0;
// without it, one that yields no integer becomes #VALUE!.
Result<IntArg, FormulaError> int_argument(const Expr& e, const EvalContext& ctx, bool index_rule) {
  TABVELL_TRY(v, evaluate(e, ctx));
  if (v.is_error()) return IntArg{std::nullopt, std::move(v)};
  if (index_rule) return IntArg{value_to_index(v).value_or(0), {}};
  auto n = value_to_integer(v);
  if (!n) return IntArg{std::nullopt, err(CellError::Value)};
  return IntArg{n, {}};
}

// What a defined name refers to. Kept out of reference_of, whose frame
// every nested reference pays for.
[[gnu::noinline]] RefResult name_reference(const EvalContext& ctx, std::string_view name) {
  // Names that refer to other names come back here through reference_of. The guard bounds that
  // recursion, and a refusal becomes #REF!.
  NameDepthGuard guard;
  if (!guard.ok()) return RefOutcome::of_value(err(CellError::Ref));
  NameFormula f = name_formula(ctx, name);
  if (!f.tree) return RefOutcome::of_value(std::move(f.error));
  // The name's formula is outside any LET around its use.
  return memoised_name<RefResult>(ctx, *f.tree, f.identity, true, [&](const EvalContext& inner) {
    return reference_of(*f.tree, inner);
  });
}

}  // namespace

Result<RefOutcome, FormulaError> index_reference(std::span<const Expr> args, const EvalContext& ctx) {
  if (args.size() < 2 || args.size() > 4) return RefOutcome::not_reference();
  TABVELL_TRY(base, reference_of(args[0], ctx));
  // An error value or a base that is not a reference is passed on as it is, before the other
  // arguments are evaluated.
  if (base.kind != RefOutcome::Kind::Areas) return base;
  TABVELL_TRY(row_arg, int_argument(args[1], ctx, true));
  if (!row_arg.n) return RefOutcome::of_value(std::move(row_arg.error));
  std::int64_t row = *row_arg.n, col = 0;
  std::size_t area_index = 0;
  if (args.size() == 4) {
    TABVELL_TRY(area_arg, int_argument(args[3], ctx, true));
    if (!area_arg.n) return RefOutcome::of_value(std::move(area_arg.error));
    // Area numbers start at 1. The test for less than 1 comes first, so that the cast never sees a
    // negative number.
    if (*area_arg.n < 1 || static_cast<std::uint64_t>(*area_arg.n) > base.areas.size()) {
      return RefOutcome::of_value(err(CellError::Ref));
    }
    area_index = static_cast<std::size_t>(*area_arg.n - 1);
  }
  const Area a = base.areas[area_index];
  if (args.size() >= 3) {
    TABVELL_TRY(col_arg, int_argument(args[2], ctx, true));
    if (!col_arg.n) return RefOutcome::of_value(std::move(col_arg.error));
    col = *col_arg.n;
  } else if (a.r1 == a.r2) {
    // With one number and a one-row area, the number picks the column: INDEX(A1:D1,3) becomes row
    // 1, column 3, which is C1.
    col = row;
    row = 1;
  } else {
    // In a taller area the single number is a row. One column means that cell; with more, column 0
    // keeps the full width, so INDEX(A1:C5,2) is A2:C2.
    col = a.c1 == a.c2 ? 1 : 0;
  }
  if (row < 0 || col < 0) return RefOutcome::of_value(err(CellError::Value));
  const auto nrows = static_cast<std::int64_t>(a.rows());
  const auto ncols = static_cast<std::int64_t>(a.cols());
  if (row > nrows || col > ncols) return RefOutcome::of_value(err(CellError::Ref));
  Area out = a;
  // Numbers are one-based within the area, and 0 leaves that axis whole. INDEX(B2:D5,2,3) gives
  // row 1+2-1=2 and column 1+3-1=3 counted from zero, which is D3.
  if (row > 0) out.r1 = out.r2 = static_cast<std::uint32_t>(a.r1 + row - 1);
  if (col > 0) out.c1 = out.c2 = static_cast<std::uint16_t>(a.c1 + col - 1);
  return RefOutcome::of(out);
}

Result<RefOutcome, FormulaError> offset_reference(std::span<const Expr> args, const EvalContext& ctx) {
  if (args.size() < 3 || args.size() > 5) return RefOutcome::not_reference();
  // reference_of would report an error constant as no reference at all, so its value is taken here
  // first.
  if (const auto* e = args[0].get<ErrorExpr>()) return RefOutcome::of_value(err(e->value));
  TABVELL_TRY(base, reference_of(args[0], ctx));
  if (base.kind != RefOutcome::Kind::Areas) return base;
  if (base.areas.size() != 1) return RefOutcome::of_value(err(CellError::Value));
  const Area a = base.areas[0];
  // Row shift, column shift, height and width, in argument order; the last two start as the base
  // area's own size.
  std::int64_t v[4] = {0, 0, static_cast<std::int64_t>(a.rows()), static_cast<std::int64_t>(a.cols())};
  for (std::size_t i = 1; i < args.size(); ++i) {
    // An omitted height or width keeps the base's size. The two shifts are not skipped and go
    // through int_argument even when omitted.
    if (i >= 3 && args[i].kind() == Expr::Kind::Missing) continue;
    TABVELL_TRY(arg, int_argument(args[i], ctx, false));
    if (!arg.n) return RefOutcome::of_value(std::move(arg.error));
    v[i - 1] = *arg.n;
    if (i >= 3 && *arg.n <= 0) return RefOutcome::of_value(err(CellError::Ref));
  }
  // Anything beyond the sheet's size misses it; checking first keeps the
  // sums below from overflowing.
  const auto limit = std::int64_t{1} << 40;
  // Height and width need no lower bound here: the loop has already refused given ones of 0 or
  // less.
  if (v[0] < -limit || v[0] > limit || v[1] < -limit || v[1] > limit || v[2] > limit || v[3] > limit) {
    return RefOutcome::of_value(err(CellError::Ref));
  }
  const std::int64_t r = std::int64_t{a.r1} + v[0];
  const std::int64_t c = std::int64_t{a.c1} + v[1];
  // Ends are inclusive, hence the -1. OFFSET(A1:B2,2,1) starts at row 2, column 1 and ends at row
  // 3, column 2 counted from zero, which is B3:C4. The casts below rely on these bounds.
  if (r < 0 || c < 0 || r + v[2] - 1 > core::kMaxRow || c + v[3] - 1 > core::kMaxColumn) {
    return RefOutcome::of_value(err(CellError::Ref));
  }
  return RefOutcome::of(Area{a.sheet, static_cast<std::uint32_t>(r), static_cast<std::uint16_t>(c),
                             static_cast<std::uint32_t>(r + v[2] - 1),
                             static_cast<std::uint16_t>(c + v[3] - 1)});
}

Result<RefOutcome, FormulaError> reference_of(const Expr& expr, const EvalContext& ctx) {
  // sheet_of dereferences the workbook, so this test must come before any case that resolves a
  // sheet.
  if (!ctx.workbook) return RefOutcome::not_reference();
  switch (expr.kind()) {
    case Expr::Kind::CellRef:
    case Expr::Kind::RangeRef:
    case Expr::Kind::ColumnRange:
    case Expr::Kind::RowRange: {
      auto sheet = sheet_of(ctx, *node_sheet(expr));
      if (auto* v = std::get_if<FormulaValue>(&sheet)) return RefOutcome::of_value(std::move(*v));
      return RefOutcome::of(*plain_area(expr, std::get<std::size_t>(sheet)));
    }
    case Expr::Kind::SheetSpanRef: {
      const SheetSpanRefExpr& s = *expr.get<SheetSpanRefExpr>();
      auto first = sheet_of(ctx, s.first_sheet);
      if (auto* v = std::get_if<FormulaValue>(&first)) return RefOutcome::of_value(std::move(*v));
      auto last = sheet_of(ctx, s.last_sheet);
      if (auto* v = std::get_if<FormulaValue>(&last)) return RefOutcome::of_value(std::move(*v));
      std::size_t lo = std::get<std::size_t>(first), hi = std::get<std::size_t>(last);
      // A run written backwards covers the same sheets. Both ends are included, so sheets 1 to 3
      // give three areas in ascending order.
      if (lo > hi) std::swap(lo, hi);
      RefOutcome out;
      out.kind = RefOutcome::Kind::Areas;
      for (std::size_t i = lo; i <= hi; ++i) {
        auto a = plain_area(*s.area, i);
        if (!a) return RefOutcome::of_value(err(CellError::Ref));
        out.areas.push_back(*a);
      }
      return out;
    }
    case Expr::Kind::Name: {
      const std::string_view name = expr.get<NameExpr>()->name;
      if (ctx.let_bindings) {
        if (const LetBinding* b = find_let_binding(ctx, name)) {
          // A LET binding hides a defined name of the same name even when it holds a plain value;
          // the search does not go on to the workbook's names.
          if (!b->is_reference) return RefOutcome::not_reference();
          return RefOutcome{RefOutcome::Kind::Areas, b->areas, {}};
        }
      }
      return name_reference(ctx, name);
    }
    case Expr::Kind::UnaryOp: {
      const UnaryOpExpr& u = *expr.get<UnaryOpExpr>();
      // Parentheses keep a reference a reference; the other prefix and postfix operators do not
      // give areas here.
      if (u.op != UnaryOperator::Parens) return RefOutcome::not_reference();
      return reference_of(*u.operand, ctx);
    }
    case Expr::Kind::BinaryOp: {
      const BinaryOpExpr& b = *expr.get<BinaryOpExpr>();
      if (b.op != BinaryOperator::Union && b.op != BinaryOperator::Intersect &&
          b.op != BinaryOperator::Range) {
        return RefOutcome::not_reference();
      }
      TABVELL_TRY(left, reference_of(*b.left, ctx));
      // An error on the left is returned before the right side is resolved, so the left one wins
      // when both fail.
      if (left.kind == RefOutcome::Kind::Value) return left;
      TABVELL_TRY(right, reference_of(*b.right, ctx));
      if (right.kind == RefOutcome::Kind::Value) return right;
      if (left.kind != RefOutcome::Kind::Areas || right.kind != RefOutcome::Kind::Areas) {
        return RefOutcome::of_value(err(CellError::Value));
      }
      if (b.op == BinaryOperator::Union) {
        // The size is tested before the areas are joined. Duplicates stay: (A1,A1) yields two
        // areas.
        if (left.areas.size() + right.areas.size() > kMaxAreas) return RefOutcome::of_value(err(CellError::Ref));
        left.areas.insert(left.areas.end(), right.areas.begin(), right.areas.end());
        return left;
      }
      if (b.op == BinaryOperator::Intersect) {
        // Every pair is compared: the pairs are bounded as the areas are.
        if (left.areas.size() * right.areas.size() > kMaxAreaPairs) {
          return RefOutcome::of_value(err(CellError::Ref));
        }
        RefOutcome out;
        out.kind = RefOutcome::Kind::Areas;
        for (const Area& x : left.areas) {
          for (const Area& y : right.areas) {
            if (auto r = intersect(x, y)) out.areas.push_back(*r);
          }
        }
        if (out.areas.size() > kMaxAreas) return RefOutcome::of_value(err(CellError::Ref));
        // No common cell in any pair is #NULL!, unlike the #REF! for too many areas.
        if (out.areas.empty()) return RefOutcome::of_value(err(CellError::Null));
        return out;
      }
      // The range operator: the smallest rectangle holding both sides.
      Area box = left.areas[0];
      for (const auto* side : {&left.areas, &right.areas}) {
        for (const Area& a : *side) {
          if (a.sheet != box.sheet) return RefOutcome::of_value(err(CellError::Value));
          // Both corners of each area enter the minimum and the maximum, so their order does not
          // matter. For A3:B5 and D1 the rows become 0-4 and the columns 0-3, which is A1:D5.
          box.r1 = std::min({box.r1, a.r1, a.r2});
          box.r2 = std::max({box.r2, a.r1, a.r2});
          box.c1 = std::min({box.c1, a.c1, a.c2});
          box.c2 = std::max({box.c2, a.c1, a.c2});
        }
      }
      return RefOutcome::of(box);
    }
    case Expr::Kind::FunctionCall: {
      const FunctionCallExpr& f = *expr.get<FunctionCallExpr>();
      const std::string_view name = prepared_function_name(f.name);
      // Only these two functions are resolved to areas; a call of another one is reported as no
      // reference.
      if (name == "INDEX") return index_reference(f.args, ctx);
      if (name == "OFFSET") return offset_reference(f.args, ctx);
      return RefOutcome::not_reference();
    }
    default: return RefOutcome::not_reference();
  }
}

}  // namespace tabvell::formula::detail
