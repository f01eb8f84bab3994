// Iterative walks over formula trees. Trees come from the parser, whose
// limits keep them shallow, but names expand into further trees and every
// walk of the engine runs on worker threads with small stacks, so no walk
// recurses: children go onto an explicit stack.
#pragma once

#include <vector>

#include "formula/expr.h"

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
