// The shapes of formula trees: what a tree made only of plain references,
// operators and calls reads, worked out once per tree and sheet, and the
// formulas planned from it by moving it to their rows.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "calc/planner.h"

namespace tabvell::calc {
namespace {

using formula::Expr;

// What a tree made only of plain references, operators and calls reads:
// its references in formula order, with their sheets resolved; the walk
// ends at anything else.
struct ShapeSink : StopAtAnything {
  const Planner& planner;
  std::uint64_t sheet;
  bool with_index;
  ShapeReads& out;

  ShapeSink(const Planner& p, std::uint64_t s, bool index, ShapeReads& o)
      : planner(p), sheet(s), with_index(index), out(o) {}

  Next reference(const WalkItem& item) {
    out.refs.emplace_back(item.expr, planner.view().resolve_sheet(*Planner::written_sheet(*item.expr), sheet));
    return Next::kSkip;
  }
  // As the walk takes it: the range (read whole), then the other arguments
  // in order.
  Next picked_range(const WalkItem& item, const formula::FunctionCallExpr& call) {
    if (!with_index) return Next::kStop;
    out.refs.emplace_back(item.expr,
                          planner.view().resolve_sheet(call.args[0].get<formula::RangeRefExpr>()->sheet, sheet));
    return Next::kChildren;
  }
  Next call(const WalkItem&, const formula::FunctionCallExpr& call) {
    return call.function && call.function->has(formula::kPicksByPosition) ? Next::kStop : Next::kChildren;
  }
};

// Whether a tree is made only of literals, operators and calls, holds a
// computed reference, and holds references only where a computed reference
// starts (what the walk reads of it: nothing, and dynamic). A name, a
// table, a call out, LET or another book anywhere else gives false.
struct ComputedOnlySink : StopAtAnything {
  bool dynamic = false;

  Next computed(const WalkItem&, const formula::FunctionCallExpr& call) {
    dynamic = dynamic || works_out_reference(call.function);
    return Next::kChildren;
  }
  Next computed_base(const WalkItem&, const formula::FunctionCallExpr& call) {
    dynamic = dynamic || call.function->has(formula::kComputesReference);
    return Next::kChildren;
  }
  // A range between references ends where evaluation says.
  Next range_operator(const WalkItem&) {
    dynamic = true;
    return Next::kChildren;
  }
  Next range_operator_base(const WalkItem&) {
    dynamic = true;
    return Next::kChildren;
  }
  Next call(const WalkItem&, const formula::FunctionCallExpr& call) {
    return !call.function || call.function->has(formula::kPicksByPosition) ? Next::kStop : Next::kChildren;
  }
};

}  // namespace

const ShapeReads& Planner::shape_of(std::uint32_t index, WalkScratch& scratch) const {
  // Worked out once per tree: the cells sharing it read alike, whatever
  // constants they give its literals.
  const Expr& tree = *formulas_.trees[index];
  const CellKey& cell = formulas_.keys[index];
  if (scratch.shapes_sheet != cell.sheet) {
    scratch.shapes.clear();
    scratch.folds.clear();
    scratch.shapes_sheet = cell.sheet;
    scratch.recent.fill({});
  }
  WalkScratch::Recent& recent = scratch.recent[cell.col % WalkScratch::kRecent];
  if (recent.tree != &tree) {
    auto [it, added] = scratch.shapes.try_emplace(&tree);
    if (added) {
      it->second = shape_reads(tree, cell.sheet, scratch, true);
      ShapeReads& reads = it->second;
      for (const auto& [e, sheet] : reads.refs) {
        reads.meets_formula_columns.push_back(!sheet || columns_hold_formulas(*e, *sheet));
      }
      mark_repeats(reads);
      mark_direct(reads);
      if (!reads.plain) {
        ComputedOnlySink computed;
        reads.computed_only = walk_reads(tree, view_, cell.sheet, scratch.walk, computed) && computed.dynamic;
      }
    }
    recent.tree = &tree;
    recent.shape = &it->second;
  }
  return *recent.shape;
}

void Planner::mark_direct(ShapeReads& reads) const {
  reads.direct = reads.plain && fills_.empty();
  for (std::size_t k = 0; k < reads.refs.size() && reads.direct; ++k) {
    const auto& [e, sheet] = reads.refs[k];
    if (!sheet) continue;
    ShapeReads::DirectRef d;
    d.sheet = *sheet;
    // INDEX picking from a range: a formula's run reads the range whole
    // when no formula stands in its columns (else it walks the tree, as
    // only a walk finds the cell picked), so a formula of the shape moves
    // the range to its row like any other.
    const formula::RangeRefExpr* picked = nullptr;
    if (const auto* call = e->get<formula::FunctionCallExpr>()) {
      picked = call->args.empty() ? nullptr : call->args[0].get<formula::RangeRefExpr>();
      if (!picked || columns_hold_formulas(call->args[0], *sheet)) {
        reads.direct = false;
        break;
      }
    }
    if (!picked && reads.meets_formula_columns[k]) {
      const auto* c = e->get<formula::CellRefExpr>();
      if (!c) {
        reads.direct = false;
        break;
      }
      d.cell = true;
      d.first_row = d.last_row = c->address.row;
      d.first_absolute = d.last_absolute = c->address.row_absolute;
      d.first_col = d.last_col = c->address.col;
      d.column = column(*sheet, c->address.col);
    } else if (reads.repeats[k]) {
      continue;
    } else if (const auto* c = e->get<formula::CellRefExpr>()) {
      d.first_row = d.last_row = c->address.row;
      d.first_absolute = d.last_absolute = c->address.row_absolute;
      d.first_col = d.last_col = c->address.col;
    } else if (const auto* r = picked ? picked : e->get<formula::RangeRefExpr>()) {
      d.first_row = r->start.row;
      d.last_row = r->end.row;
      d.first_absolute = r->start.row_absolute;
      d.last_absolute = r->end.row_absolute;
      d.first_col = r->start.col;
      d.last_col = r->end.col;
    } else {
      // Whole columns or rows: the same wherever the formula stands.
      const core::SheetRange rect = *rect_on(*e, *sheet, 0);
      d.first_row = rect.range.start.row;
      d.last_row = rect.range.end.row;
      d.first_col = rect.range.start.col;
      d.last_col = rect.range.end.col;
    }
    if (!d.cell && d.first_absolute && d.last_absolute) {
      reads.fixed.push_back(core::sheet_range(d.sheet, std::min(d.first_row, d.last_row), d.first_col,
                                              std::max(d.first_row, d.last_row), d.last_col));
      continue;
    }
    reads.direct_refs.push_back(d);
    reads.direct_cells += d.cell;
  }
  if (!reads.direct) {
    reads.direct_refs.clear();
    reads.fixed.clear();
  }
}

std::size_t Planner::run_direct(std::size_t index, std::size_t end, WalkScratch& scratch, PlanLists& out) const {
  const ShapeReads* shape = &shape_of(static_cast<std::uint32_t>(index), scratch);
  if (!shape->direct) return index;
  // A shape's fixed rectangles, listed when a formula of it first names
  // them.
  auto fixed_list = [&out](const ShapeReads& s) -> std::uint32_t {
    if (s.fixed.empty()) return 0;
    if (s.fixed_list == 0) {
      out.fixed_ranges.insert(out.fixed_ranges.end(), s.fixed.begin(), s.fixed.end());
      out.fixed_offsets.push_back(static_cast<std::uint32_t>(out.fixed_ranges.size()));
      s.fixed_list = static_cast<std::uint32_t>(out.fixed_offsets.size() - 1);
    }
    return s.fixed_list;
  };
  const std::uint64_t sheet = formulas_.keys[index].sheet;
  const CellKey* keys = formulas_.keys.data();
  const std::int32_t* shifts = formulas_.row_shifts.data();
  const formula::Expr* const* trees = formulas_.trees.data();
  // Formulas are met row by row, so columns filled down side by side (a
  // VLOOKUP column beside a MATCH column, five kinds of window beside one
  // another) come in turns, a tree per column, and a column may itself
  // take turns between two (rows of totals between rows of items): the run
  // goes on through them while their shapes are direct, the two shapes
  // last met in each column held here with their fixed lists (columns
  // sixteen apart share a pair), so that taking turns asks for no shape.
  // (shape_of's own slots, asked instead even inlined, check the sheet and
  // the scratch each time: 142M instructions against 132M to plan five
  // kinds side by side.)
  struct Held {
    const formula::Expr* tree = nullptr;
    const ShapeReads* shape = nullptr;
    std::uint32_t fixed = 0;
  };
  constexpr std::size_t kHeldColumns = 16;
  std::array<std::array<Held, 2>, kHeldColumns> held{};
  std::uint32_t fixed = fixed_list(*shape);
  held[keys[index].col % kHeldColumns][0] = Held{trees[index], shape, fixed};
  std::size_t i = index;
  for (;;) {
    if (shape->direct_refs.empty()) {
      // Only fixed rectangles (a key typed in each cell looked up in one
      // table): nothing moves with the row.
      out.note_counts(0, 0);
    } else {
      const std::int64_t shift = shifts[i];
      out.room_for(out.prec, shape->direct_refs.size());
      out.room_for(out.ranges, shape->direct_refs.size());
      const std::size_t ranges_before = out.ranges.size(), prec_before = out.prec.size();
      for (const ShapeReads::DirectRef& d : shape->direct_refs) {
        std::uint32_t first = formula::row_at_shift(d.first_row, d.first_absolute, shift);
        std::uint32_t last_row = formula::row_at_shift(d.last_row, d.last_absolute, shift);
        if (d.column) {
          const std::size_t r = d.column->first_at_or_after(first);
          if (r != d.column->rows.size() && d.column->rows[r] == first) {
            out.prec.push_back(d.column->ids[r]);
            continue;
          }
        }
        if (first > last_row) std::swap(first, last_row);
        out.ranges.push_back(core::sheet_range(d.sheet, first, d.first_col, last_row, d.last_col));
      }
      out.note_counts(static_cast<std::uint32_t>(out.prec.size() - prec_before),
                      static_cast<std::uint32_t>(out.ranges.size() - ranges_before));
    }
    out.name_fixed(fixed);
    if (++i == end || keys[i].sheet != sheet) break;
    std::array<Held, 2>& pair = held[keys[i].col % kHeldColumns];
    if (pair[0].tree != trees[i]) {
      if (pair[1].tree == trees[i]) {
        std::swap(pair[0], pair[1]);
      } else {
        const ShapeReads& next = shape_of(static_cast<std::uint32_t>(i), scratch);
        if (!next.direct) break;
        pair[1] = pair[0];
        pair[0] = Held{trees[i], &next, fixed_list(next)};
      }
    }
    shape = pair[0].shape;
    fixed = pair[0].fixed;
  }
  return i;
}

void Planner::run(std::uint32_t index, JobOutput& out, WalkScratch& scratch) const {
  out.clear();
  const Expr& tree = *formulas_.trees[index];
  const CellKey& cell = formulas_.keys[index];
  const std::int64_t shift = formulas_.row_shifts[index];
  const ShapeReads& shape = shape_of(index, scratch);
  if (!shape.plain) {
    if (shape.computed_only) {
      out.dynamic = true;
      return;
    }
    walk(tree, cell, shift, out, true, scratch);
    return;
  }
  for (std::size_t k = 0; k < shape.refs.size(); ++k) {
    const auto& [e, sheet] = shape.refs[k];
    if (!sheet) continue;
    if (!shape.meets_formula_columns[k]) {
      // A repeated rectangle is listed once; its fills still count twice,
      // as a repeated reference to a formula does.
      if (shape.repeats[k] && fills_.empty()) continue;
      const core::SheetRange rect = *rect_on(*e, *sheet, shift);
      if (!shape.repeats[k]) out.ranges.push_back(rect);
      fills_in_rect(rect, cell, out.prec);
      continue;
    }
    if (const auto* c = e->get<formula::CellRefExpr>()) {
      read_cell(*sheet, formula::row_at_shift(c->address.row, c->address.row_absolute, shift), c->address.col, cell,
                out);
    } else if (const auto* call = e->get<formula::FunctionCallExpr>()) {
      const core::SheetRange rect = *rect_on(call->args[0], *sheet, shift);
      if (holds_formulas(rect)) {
        out.clear();
        walk(tree, cell, shift, out, true, scratch);
        return;
      }
      out.ranges.push_back(rect);
      fills_in_rect(rect, cell, out.prec);
    } else {
      read_rect(*rect_on(*e, *sheet, shift), cell, out);
    }
  }
}

void Planner::mark_repeats(ShapeReads& reads) {
  const auto& refs = reads.refs;
  reads.repeats.assign(refs.size(), 0);
  if (refs.size() > 64) return;
  for (std::size_t k = 1; k < refs.size(); ++k) {
    const Expr& e = *refs[k].first;
    if (e.kind() == Expr::Kind::FunctionCall) continue;
    for (std::size_t j = 0; j < k; ++j) {
      if (!reads.repeats[j] && refs[j].second == refs[k].second && refs[j].first->kind() == e.kind() &&
          *refs[j].first == e) {
        reads.repeats[k] = 1;
        break;
      }
    }
  }
}

ShapeReads Planner::shape_reads(const Expr& tree, std::uint64_t sheet, WalkScratch& scratch, bool with_index) const {
  ShapeReads out;
  ShapeSink sink(*this, sheet, with_index, out);
  if (!walk_reads(tree, view_, sheet, scratch.walk, sink)) return {};
  out.plain = true;
  return out;
}

}  // namespace tabvell::calc
