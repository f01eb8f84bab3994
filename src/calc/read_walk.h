// The planner's one walk over a formula tree. Every question the planner
// asks of a tree (what a formula reads; whether a tree's reads follow from
// its text alone, so that formulas filled down share them; whether it reads
// nothing but through references it computes; what a lookup folded ahead
// of time reads) is this walk with a sink of its own, so that a node means
// the same to all of them: a reference written where a computed reference
// takes its starting area (OFFSET's first argument) is no read, a name a
// LET binds is no defined name, a call that computes its reference makes
// the formula's order a matter for evaluation, and the nodes come in
// formula order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "calc/expr_walk.h"
#include "calc/references.h"
#include "formula/catalogue/catalogue.h"
#include "formula/syntax/expr.h"

namespace tabvell::calc {

// What a sink makes of a node: walk its children next, leave them, or end
// the walk.
enum class Next : std::uint8_t { kChildren, kSkip, kStop };

// Whether argument i of a call of `fn` is compiled in the reference class:
// for a function that works a reference out (OFFSET, INDEX), the area it
// starts from, whose cells it does not read.
bool reference_class_argument(const formula::FunctionDescriptor& fn, std::size_t i);

// Whether a call works out the reference it stands for (INDEX, OFFSET,
// INDIRECT) rather than only giving a value.
bool works_out_reference(const formula::FunctionDescriptor* fn);

// A tree that is a plain reference (in parentheses or not).
bool plain_reference_tree(const formula::Expr* e);

// Whether a call picks cells of a range written as its first argument by
// position (INDEX(B1:B9, ...)), which the planner may narrow.
inline bool picks_from_range(const formula::FunctionCallExpr& call) {
  const formula::FunctionDescriptor* fn = call.function;
  return fn && fn->has(formula::kPicksByPosition) && !fn->has(formula::kComputesReference) && !call.args.empty() &&
         call.args[0].kind() == formula::Expr::Kind::RangeRef;
}

// What a walk keeps between walks, so that one allocates nothing once its
// lists have grown.
struct ReadWalkState {
  std::vector<WalkItem> stack;
  std::vector<const formula::Expr*> children;
  std::deque<LetScope> scopes;  // the LET names of the walk, made when one is met
};

namespace read_walk_detail {

// Pushes a call's arguments to pop in formula order, those in the
// reference class of a function that works its reference out from them
// marked as starting areas.
inline void push_arguments(const formula::FunctionCallExpr& call, const WalkItem& at, std::vector<WalkItem>& stack) {
  for (std::size_t i = call.args.size(); i-- > 0;) {
    stack.push_back({&call.args[i], at.depth, at.scope, reference_class_argument(*call.function, i)});
  }
}

enum class Base : std::uint8_t { kPassed, kRead, kStop };

// A node where a computed reference takes its starting area: passed over
// (what it stands for is walked as starting areas too), or read as
// anywhere when it is no reference at all.
template <class Sink>
Base starting_area(const WalkItem& item, const WorkbookView& view, std::uint64_t sheet, std::vector<WalkItem>& stack,
                   Sink& sink) {
  using formula::Expr;
  const Expr& e = *item.expr;
  switch (e.kind()) {
    case Expr::Kind::CellRef:
    case Expr::Kind::RangeRef:
    case Expr::Kind::ColumnRange:
    case Expr::Kind::RowRange:
    case Expr::Kind::SheetSpanRef:
    case Expr::Kind::TableRef:
      return Base::kPassed;
    case Expr::Kind::UnaryOp: {
      const auto* u = e.get<formula::UnaryOpExpr>();
      if (u->op != formula::UnaryOperator::Parens || !u->operand) return Base::kRead;
      stack.push_back({u->operand.get(), item.depth, item.scope, true});
      return Base::kPassed;
    }
    case Expr::Kind::BinaryOp: {
      const auto* b = e.get<formula::BinaryOpExpr>();
      if (b->op != formula::BinaryOperator::Union && b->op != formula::BinaryOperator::Intersect &&
          b->op != formula::BinaryOperator::Range) {
        return Base::kRead;
      }
      if (b->op == formula::BinaryOperator::Range && sink.range_operator_base(item) == Next::kStop) return Base::kStop;
      if (b->right) stack.push_back({b->right.get(), item.depth, item.scope, true});
      if (b->left) stack.push_back({b->left.get(), item.depth, item.scope, true});
      return Base::kPassed;
    }
    case Expr::Kind::Name: {
      const std::string_view name = e.get<formula::NameExpr>()->name;
      const bool plain = !let_bound(item.scope, name) && plain_reference_tree(view.name_tree(name, sheet));
      return plain ? Base::kPassed : Base::kRead;
    }
    case Expr::Kind::FunctionCall: {
      const auto& call = *e.get<formula::FunctionCallExpr>();
      if (!works_out_reference(call.function)) return Base::kRead;
      const Next next = sink.computed_base(item, call);
      if (next == Next::kStop) return Base::kStop;
      if (next == Next::kChildren) push_arguments(call, item, stack);
      return Base::kPassed;
    }
    default:
      return Base::kRead;
  }
}

// What a sink makes of a call that is read.
template <class Sink>
Next read_call(const WalkItem& item, const formula::FunctionCallExpr& call, ReadWalkState& state, Sink& sink) {
  const formula::FunctionDescriptor* fn = call.function;
  std::vector<WalkItem>& stack = state.stack;
  if (fn && fn->has(formula::kCallsOut)) {
    const Next next = sink.calls_out(item, call);
    if (next != Next::kChildren) return next;
  }
  if (fn && fn->has(formula::kComputesReference)) {
    const Next next = sink.computed(item, call);
    // Where it starts from is no read (OFFSET(C5,-1,0) in C5 reads C4,
    // not itself); the rest of its arguments are read.
    if (next != Next::kChildren || !works_out_reference(fn)) return next;
    push_arguments(call, item, stack);
    return Next::kSkip;
  }
  if (picks_from_range(call)) {
    // The sink takes the range; the other arguments are walked.
    const Next next = sink.picked_range(item, call);
    if (next != Next::kChildren) return next;
    for (std::size_t i = call.args.size(); i-- > 1;) stack.push_back({&call.args[i], item.depth, item.scope});
    return Next::kSkip;
  }
  if (formula::is_binding_let_call(call)) {
    const Next next = sink.binds_names(item, call);
    if (next != Next::kChildren) return next;
    push_let_arguments(call, item, state.scopes, stack);
    return Next::kSkip;
  }
  return sink.call(item, call);
}

}  // namespace read_walk_detail

// Walks `root` (a formula of `sheet`) in formula order, telling `sink` of
// what it meets; false when the sink ended the walk. A sink has, each
// returning Next unless said otherwise, for a node `item.expr` that is
//   reference(item)            a cell, range, whole columns or rows
//   sheet_span(item)           a reference through a run of sheets
//   table(item)                a structured reference
//   external_reference(item)   another book's reference
//   name(item, next)           a defined name: the tree to walk in its
//                              place (null for none, with `next` saying
//                              whether to go on), read at depth + 1
//   binds_names(item, call)    a LET call binding names: kChildren walks
//                              its values and calculation
//   calls_out(item, call)      a call handing work to the caller's
//                              callables (kCallsOut); kChildren goes on to
//                              the call as any other
//   computed(item, call)       a call computing the reference it reads:
//                              kChildren walks its arguments, those it
//                              starts from as starting areas
//   picked_range(item, call)   a call picking from a range written in it
//                              (picks_from_range): kChildren walks its
//                              other arguments, the range is the sink's
//   call(item, call)           any other call, known or not
//   external_call(item)        a call of another book's function
//   range_operator(item)       a range between references (its ends are
//                              worked out when the formula runs)
// and for a computed reference's starting areas
//   computed_base(item, call)  a call working out the reference it starts
//                              from (INDEX, OFFSET): kChildren walks its
//                              arguments as starting areas too
//   range_operator_base(item)  a range between starting areas
// Starting areas are read nowhere: plain references, tables, names
// standing for a plain reference, and the operators between them are
// passed over; anything else there is walked as anywhere.
template <class Sink>
bool walk_reads(const formula::Expr& root, const WorkbookView& view, std::uint64_t sheet, ReadWalkState& state,
                Sink& sink) {
  using formula::Expr;
  using read_walk_detail::Base;
  state.scopes.clear();
  std::vector<WalkItem>& stack = state.stack;
  stack.clear();
  stack.push_back({&root, 0, nullptr});
  while (!stack.empty()) {
    const WalkItem item = stack.back();
    stack.pop_back();
    const Expr& e = *item.expr;
    if (item.base) {
      const Base base = read_walk_detail::starting_area(item, view, sheet, stack, sink);
      if (base == Base::kStop) return false;
      if (base == Base::kPassed) continue;
    }
    Next next = Next::kChildren;
    switch (e.kind()) {
      case Expr::Kind::CellRef:
      case Expr::Kind::RangeRef:
      case Expr::Kind::ColumnRange:
      case Expr::Kind::RowRange:
        next = sink.reference(item);
        break;
      case Expr::Kind::SheetSpanRef:
        next = sink.sheet_span(item);
        break;
      case Expr::Kind::TableRef:
        next = sink.table(item);
        break;
      case Expr::Kind::ExternalRef:
        next = sink.external_reference(item);
        break;
      case Expr::Kind::Name: {
        // A name a LET around it binds reads what its value reads, which
        // the walk meets where the value is written.
        if (let_bound(item.scope, e.get<formula::NameExpr>()->name)) continue;
        next = Next::kSkip;
        // A defined name's formula sees no LET of the cell.
        if (const Expr* tree = sink.name(item, next)) stack.push_back({tree, item.depth + 1, nullptr});
        break;
      }
      case Expr::Kind::FunctionCall:
        next = read_walk_detail::read_call(item, *e.get<formula::FunctionCallExpr>(), state, sink);
        break;
      case Expr::Kind::ExternalCall:
        next = sink.external_call(item);
        break;
      case Expr::Kind::BinaryOp:
        if (e.get<formula::BinaryOpExpr>()->op == formula::BinaryOperator::Range) next = sink.range_operator(item);
        break;
      default:
        break;
    }
    if (next == Next::kStop) return false;
    if (next == Next::kSkip) continue;
    std::vector<const Expr*>& children = state.children;
    children.clear();
    push_children(e, children);
    for (const Expr* child : children) stack.push_back({child, item.depth, item.scope});
  }
  return true;
}

// A sink that ends the walk at every node it has no hook of its own for:
// the questions whose answer is "no" once anything but plain references,
// operators and calls turns up start from it.
struct StopAtAnything {
  Next reference(const WalkItem&) { return Next::kStop; }
  Next sheet_span(const WalkItem&) { return Next::kStop; }
  Next table(const WalkItem&) { return Next::kStop; }
  Next external_reference(const WalkItem&) { return Next::kStop; }
  const formula::Expr* name(const WalkItem&, Next& next) {
    next = Next::kStop;
    return nullptr;
  }
  Next binds_names(const WalkItem&, const formula::FunctionCallExpr&) { return Next::kStop; }
  Next calls_out(const WalkItem&, const formula::FunctionCallExpr&) { return Next::kStop; }
  Next computed(const WalkItem&, const formula::FunctionCallExpr&) { return Next::kStop; }
  Next picked_range(const WalkItem&, const formula::FunctionCallExpr&) { return Next::kStop; }
  Next call(const WalkItem&, const formula::FunctionCallExpr&) { return Next::kChildren; }
  Next external_call(const WalkItem&) { return Next::kStop; }
  Next range_operator(const WalkItem&) { return Next::kStop; }
  Next computed_base(const WalkItem&, const formula::FunctionCallExpr&) { return Next::kStop; }
  Next range_operator_base(const WalkItem&) { return Next::kStop; }
};

}  // namespace tabvell::calc
