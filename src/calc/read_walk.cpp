/*
 * Answers small questions about functions and formula trees that decide whether a reference is
 * read or only serves as a starting point.
 */
#include "calc/read_walk.h"

#include "formula/eval/registry.h"

namespace tabvell::calc {

bool reference_class_argument(const formula::FunctionDescriptor& fn, std::size_t i) {
  // Arguments beyond the listed classes fall back on the function's own flag.
  if (i < fn.arg_classes.size()) return fn.arg_classes[i] == formula::OperandClass::Reference;
  return fn.has(formula::kReferenceClass);
}

bool works_out_reference(const formula::FunctionDescriptor* fn) {
  return fn && fn->returns_reference && formula::routine_of(*fn).reference != nullptr;
}

bool plain_reference_tree(const formula::Expr* e) {
  using formula::Expr;
  if (!e) return false;
  // Only parentheses are peeled off: ((A1)) is plain, -A1 is not.
  while (const auto* u = e->get<formula::UnaryOpExpr>()) {
    if (u->op != formula::UnaryOperator::Parens || !u->operand) return false;
    e = u->operand.get();
  }
  switch (e->kind()) {
    case Expr::Kind::CellRef:
    case Expr::Kind::RangeRef:
    case Expr::Kind::ColumnRange:
    case Expr::Kind::RowRange:
    case Expr::Kind::SheetSpanRef:
      return true;
    default:
      return false;
  }
}

}  // namespace tabvell::calc
