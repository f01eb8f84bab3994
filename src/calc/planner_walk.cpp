// What one formula reads, walked: the sink that turns the planner's walk
// (read_walk.h) into a formula's edges and rectangles, and the INDEX calls
// whose positions are folded ahead of time.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "calc/parse_cache.h"
#include "calc/planner.h"
#include "formula/eval/evaluator.h"

namespace tabvell::calc {
namespace {

using formula::Expr;

// Whether a node calls a function with the flag.
bool calls_with(const Expr& e, formula::FunctionFlag flag) {
  const auto* call = e.get<formula::FunctionCallExpr>();
  return call && call->function && call->function->has(flag);
}

// A whole position argument: its number truncated, none below 1.
std::optional<std::uint64_t> position_number(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double t = std::trunc(value);
  if (t < 1) return std::nullopt;
  if (t >= 9.2e18) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(t);
}

// What a formula reads, as the walk meets it. `strict`: for a lookup folded
// ahead of time, whose reads must be references written in it: the walk
// ends at names, tables, other books, runs of sheets, LET and computed
// references.
struct PlanSink {
  const Planner& planner;
  const CellKey& cell;
  std::int64_t shift;
  JobOutput& out;
  bool fold;
  bool strict;
  WalkScratch& scratch;
  NameExpansions expanded;

  // The tree's relative rows are read at the formula's shift, those of
  // names where written.
  std::int64_t shift_at(const WalkItem& item) const { return item.depth == 0 ? shift : 0; }

  Next reference(const WalkItem& item) {
    const Expr& e = *item.expr;
    if (const auto* c = e.get<formula::CellRefExpr>()) {
      if (auto s = planner.view().resolve_sheet(c->sheet, cell.sheet)) {
        planner.read_cell(*s, formula::row_at_shift(c->address.row, c->address.row_absolute, shift_at(item)),
                          c->address.col, cell, out);
      }
    } else if (auto r = planner.plain_rect(e, cell, shift_at(item))) {
      planner.read_rect(*r, cell, out);
    }
    return Next::kSkip;
  }
  Next sheet_span(const WalkItem& item) {
    if (strict) return Next::kStop;
    const auto* span = item.expr->get<formula::SheetSpanRefExpr>();
    auto a = planner.view().resolve_sheet(span->first_sheet);
    auto b = planner.view().resolve_sheet(span->last_sheet);
    if (!a || !b || !span->area) return Next::kSkip;
    for (std::size_t s = std::min(*a, *b); s <= std::max(*a, *b); ++s) {
      if (auto r = planner.plain_rect(*span->area, CellKey{s, cell.row, cell.col}, shift_at(item))) {
        if (r->range.start.row == r->range.end.row && r->range.start.col == r->range.end.col) {
          planner.read_cell(s, r->range.start.row, r->range.start.col, cell, out);
        } else {
          planner.read_rect(*r, cell, out);
        }
      }
    }
    return Next::kSkip;
  }
  Next table(const WalkItem& item) {
    if (strict) return Next::kStop;
    if (auto r = planner.view().table_rect(*item.expr->get<formula::TableRefExpr>(), cell)) {
      planner.read_rect(*r, cell, out);
    }
    return Next::kSkip;
  }
  Next external_reference(const WalkItem&) { return strict ? Next::kStop : Next::kSkip; }
  const Expr* name(const WalkItem& item, Next& next) {
    if (strict) {
      next = Next::kStop;
      return nullptr;
    }
    if (item.depth >= kMaxNameExpansion) return nullptr;
    bool legacy_grid = false;
    const Expr* tree = planner.view().name_tree(item.expr->get<formula::NameExpr>()->name, cell.sheet, &legacy_grid);
    if (!tree || !expanded.should_expand(tree, item.depth)) return nullptr;
    // A name whose value can change on its own (RAND, NOW, INDIRECT,
    // OFFSET in its definition) makes the formula volatile and its
    // references unknowable before it runs.
    if (is_volatile_expr(*tree)) {
      out.volatile_name = true;
      out.dynamic = true;
    }
    // Its relative references count from the formula's cell.
    if (formula::name_moves_at(cell.row, cell.col, legacy_grid) && formula::has_relative_references(*tree)) {
      scratch.moved_names.push_back(formula::with_references_moved(*tree, cell.row, cell.col, legacy_grid));
      tree = &scratch.moved_names.back();
    }
    return tree;
  }
  Next binds_names(const WalkItem&, const formula::FunctionCallExpr&) {
    return strict ? Next::kStop : Next::kChildren;
  }
  Next calls_out(const WalkItem&, const formula::FunctionCallExpr&) {
    out.calls_out = true;
    return Next::kChildren;
  }
  Next computed(const WalkItem&, const formula::FunctionCallExpr&) {
    out.dynamic = true;
    return strict ? Next::kStop : Next::kChildren;
  }
  Next picked_range(const WalkItem& item, const formula::FunctionCallExpr& call) {
    planner.index_call(call, *item.expr, cell, shift_at(item), out, scratch, fold);
    return Next::kChildren;
  }
  Next call(const WalkItem&, const formula::FunctionCallExpr&) { return Next::kChildren; }
  Next external_call(const WalkItem&) {
    if (strict) return Next::kStop;
    out.calls_out = true;
    return Next::kChildren;
  }
  // A range between computed references ends where evaluation says.
  Next range_operator(const WalkItem&) {
    out.dynamic = true;
    return strict ? Next::kStop : Next::kChildren;
  }
  Next computed_base(const WalkItem&, const formula::FunctionCallExpr& call) {
    if (call.function->has(formula::kComputesReference)) out.dynamic = true;
    return Next::kChildren;
  }
  Next range_operator_base(const WalkItem&) {
    out.dynamic = true;
    return Next::kChildren;
  }
};

}  // namespace

bool Planner::walk(const Expr& root, const CellKey& cell, std::int64_t shift, JobOutput& out, bool fold,
                   WalkScratch& scratch, bool strict) const {
  scratch.moved_names.clear();
  PlanSink sink{*this, cell, shift, out, fold, strict, scratch, {}};
  return walk_reads(root, view_, cell.sheet, scratch.walk, sink);
}

void Planner::index_call(const formula::FunctionCallExpr& call, const Expr& whole, const CellKey& cell,
                         std::int64_t shift, JobOutput& out, WalkScratch& scratch, bool fold) const {
  const auto* range = call.args[0].get<formula::RangeRefExpr>();
  auto s = view_.resolve_sheet(range->sheet, cell.sheet);
  if (!s) return;
  formula::CellAddress start, end;
  formula::range_at_shift(*range, shift, start, end);
  core::SheetRange rect = core::sheet_range(*s, start.row, start.col, end.row, end.col);
  out.ranges.push_back(rect);
  core::SheetRange narrowed = rect;
  // A range holding no formula gives no edges however it is narrowed:
  // nothing to fold then.
  if (fold && holds_formulas(rect) && !is_volatile_expr(whole)) {
    if (call.args.size() > 1) {
      if (auto k = fold_position(call.args[1], cell, shift, out.folded, scratch.fold_scratch())) {
        const std::uint64_t r = std::min<std::uint64_t>(rect.range.start.row + (*k - 1), 0xFFFFFFFFull);
        if (r <= rect.range.end.row) narrowed.range.start.row = narrowed.range.end.row = static_cast<std::uint32_t>(r);
      }
    }
    if (call.args.size() > 2) {
      if (auto k = fold_position(call.args[2], cell, shift, out.folded, scratch.fold_scratch())) {
        const std::uint64_t c = std::min<std::uint64_t>(rect.range.start.col + (*k - 1), 0xFFFFull);
        if (c <= rect.range.end.col) narrowed.range.start.col = narrowed.range.end.col = static_cast<std::uint16_t>(c);
      }
    }
  }
  nodes_in_rect(narrowed, out.prec);
  fills_in_rect(narrowed, cell, out.prec);
}

std::optional<std::uint64_t> Planner::fold_position(const Expr& arg, const CellKey& cell, std::int64_t shift,
                                                    std::vector<core::SheetRange>& read, WalkScratch& scratch) const {
  // The literals of a tree shared by cells of other constants take the
  // cell's own values.
  const formula::FormulaValue* constants = formulas_.constants_of(cell);
  if (const auto* n = arg.get<formula::NumberExpr>()) {
    return position_number(n->slot != formula::kNoSlot && constants ? constants[n->slot].as_number() : n->value);
  }
  if (!calls_with(arg, formula::kFindsPosition)) return std::nullopt;
  // A value found now must be the value found when the formula runs: no
  // volatile function, no formula cell among what the call reads.
  if (scratch.shapes_sheet != cell.sheet) {
    scratch.folds.clear();
    scratch.shapes_sheet = cell.sheet;
  }
  auto [it, added] = scratch.folds.try_emplace(&arg);
  if (added) {
    if (is_volatile_expr(arg)) {
      it->second.is_volatile = true;
    } else {
      it->second = shape_reads(arg, cell.sheet, scratch, false);
    }
  }
  const ShapeReads& shape = it->second;
  if (shape.is_volatile) return std::nullopt;
  JobOutput& probe = scratch.probe;
  probe.clear();
  if (shape.plain) {
    // A call of plain references: the cells it reads, none a formula's.
    for (const auto& [e, sheet] : shape.refs) {
      if (!sheet) continue;
      const core::SheetRange r = *rect_on(*e, *sheet, shift);
      if (e->kind() == Expr::Kind::CellRef) {
        if (formula_at(r.sheet, r.range.start.row, r.range.start.col)) return std::nullopt;
      } else {
        nodes_in_rect(r, probe.prec);
        if (!probe.prec.empty()) return std::nullopt;
      }
      probe.ranges.push_back(r);
    }
  } else {
    // Any other tree: what it reads must be written in it and hold no
    // formula.
    if (!walk(arg, cell, shift, probe, false, scratch, true)) return std::nullopt;
    if (!probe.prec.empty() || probe.dynamic) return std::nullopt;
  }
  read.insert(read.end(), probe.ranges.begin(), probe.ranges.end());
  // Evaluated as the formula's own cell evaluates it.
  formula::EvalContext ctx;
  ctx.workbook = &view_.workbook();
  ctx.sheet = cell.sheet;
  ctx.row = cell.row;
  ctx.col = cell.col;
  ctx.row_shift = static_cast<std::int32_t>(shift);
  ctx.constants = constants;
  ctx.eval_cache = cache_;
  auto value = formula::evaluate(arg, ctx);
  if (!value || !value->is_number()) return std::nullopt;
  return position_number(value->as_number());
}

}  // namespace tabvell::calc
