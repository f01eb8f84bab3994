// Iterative walks over formula trees. Trees come from the parser, whose
// limits keep them shallow, but names expand into further trees and every
// walk of the engine runs on worker threads with small stacks, so no walk
// recurses: children go onto an explicit stack.
#pragma once

#include <cstddef>
#include <deque>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formula/syntax/expr.h"
#include "formula/eval/let.h"

namespace tabvell::calc {

// Pushes the children of a node onto `stack` so that they pop in formula
// order (left to right, rows top to bottom).
template <class ExprT, class Stack>
void push_children(ExprT& e, Stack& stack) {
  using formula::Expr;
  const auto at = stack.size();
  switch (e.kind()) {
    case Expr::Kind::BinaryOp: {
      auto* b = e.template get<formula::BinaryOpExpr>();
      if (b->left) stack.push_back(b->left.get());
      if (b->right) stack.push_back(b->right.get());
      break;
    }
    case Expr::Kind::UnaryOp: {
      auto* u = e.template get<formula::UnaryOpExpr>();
      if (u->operand) stack.push_back(u->operand.get());
      break;
    }
    case Expr::Kind::FunctionCall:
      for (auto& a : e.template get<formula::FunctionCallExpr>()->args) stack.push_back(&a);
      break;
    case Expr::Kind::ExternalCall:
      for (auto& a : e.template get<formula::ExternalCallExpr>()->args) stack.push_back(&a);
      break;
    case Expr::Kind::ArrayLiteral:
      for (auto& row : e.template get<formula::ArrayLiteralExpr>()->rows) {
        for (auto& x : row) stack.push_back(&x);
      }
      break;
    case Expr::Kind::SheetSpanRef: {
      auto* s = e.template get<formula::SheetSpanRefExpr>();
      if (s->area) stack.push_back(s->area.get());
      break;
    }
    default:
      break;
  }
  // Reverse what was pushed so that the first child is on top.
  for (auto i = at, j = stack.size(); i + 1 < j; ++i, --j) std::swap(stack[i], stack[j - 1]);
}

// The names bound by the LET calls around a node, innermost first. A walk
// keeps them in a std::deque it owns, so that each stays where it is while
// more are added.
struct LetScope {
  std::string_view name;
  const LetScope* outer = nullptr;
};

inline bool let_bound(const LetScope* scope, std::string_view name) {
  for (; scope; scope = scope->outer) {
    if (formula::same_let_name(scope->name, name)) return true;
  }
  return false;
}

// A node still to walk: how many defined names were expanded to reach it
// and the LET names bound around it; `base` when it stands where a computed
// reference takes its starting area (OFFSET's first argument), whose cells
// are not read.
struct WalkItem {
  const formula::Expr* expr;
  std::size_t depth;
  const LetScope* scope;
  bool base = false;
};

// The defined names one walk has expanded. A name's tree reads the same
// cells wherever one formula meets it (it sees no LET of the formula), so a
// name met again is expanded again only when it is met at a smaller depth
// (which leaves it more room under the depth cap). Without this, names that
// each use the one before twice would cost two to the power of their count.
class NameExpansions {
 public:
  bool should_expand(const formula::Expr* tree, std::size_t depth) {
    auto [it, added] = depth_.try_emplace(tree, depth);
    if (added) return true;
    if (depth >= it->second) return false;
    it->second = depth;
    return true;
  }

 private:
  std::unordered_map<const formula::Expr*, std::size_t> depth_;
};

// Pushes what a LET call that binds names reads, so that it pops in formula
// order: each value with the names bound before it, the calculation with
// all of them; the written names themselves are no reads.
inline void push_let_arguments(const formula::FunctionCallExpr& call, const WalkItem& at, std::deque<LetScope>& scopes,
                               std::vector<WalkItem>& stack) {
  const std::size_t pairs = call.args.size() / 2;
  std::vector<const LetScope*> before(pairs);
  const LetScope* scope = at.scope;
  for (std::size_t i = 0; i < pairs; ++i) {
    before[i] = scope;
    scopes.push_back({call.args[2 * i].get<formula::NameExpr>()->name, scope});
    scope = &scopes.back();
  }
  stack.push_back({&call.args.back(), at.depth, scope});
  for (std::size_t i = pairs; i-- > 0;) stack.push_back({&call.args[2 * i + 1], at.depth, before[i]});
}

// Calls f(node) for every node, parents before children, in formula order.
// f returns false to skip the node's children.
template <class F>
void walk_expr(const formula::Expr& root, F&& f) {
  std::vector<const formula::Expr*> stack{&root};
  while (!stack.empty()) {
    const formula::Expr* e = stack.back();
    stack.pop_back();
    if (f(*e)) push_children(*e, stack);
  }
}

template <class F>
void walk_expr_mut(formula::Expr& root, F&& f) {
  std::vector<formula::Expr*> stack{&root};
  while (!stack.empty()) {
    formula::Expr* e = stack.back();
    stack.pop_back();
    f(*e);
    push_children(*e, stack);
  }
}

}  // namespace tabvell::calc
