/*
 * Answers questions about a function from its catalogue entry, found by number or by name, and
 * gives a neutral answer when there is no entry. Apart from that, it searches an expression tree
 * for a volatile function or a call into another workbook, stopping at the first one found.
 */
#include "formula/syntax/biff.h"

#include <vector>

namespace tabvell::formula {

std::string_view function_name_by_number(std::uint16_t number) {
  const FunctionDescriptor* d = lookup_function_number(number);
  return d ? d->name : std::string_view();
}

std::optional<std::uint16_t> function_number_by_name(std::string_view name) {
  const FunctionDescriptor* d = lookup_function(name);
  return d ? d->biff_number : std::nullopt;
}

OperandClass function_operand_class(std::uint16_t number, std::size_t index) {
  const FunctionDescriptor* d = lookup_function_number(number);
  if (!d) return OperandClass::Value;
  // Arguments past the listed classes share the default: with two listed, index 2 and up take
  // default_operand_class.
  return index < d->arg_classes.size() ? d->arg_classes[index] : d->default_operand_class;
}

bool is_addin_function_number(std::uint16_t number) { return number >= 384 && number <= 476; }

bool function_uses_fixed_arity(std::uint16_t number, std::size_t count) {
  const FunctionDescriptor* d = lookup_function_number(number);
  if (!d) return false;
  if (is_addin_function_number(number)) {
    // An add-in function qualifies only if its fixed count equals its minimum and the call has
    // exactly that many arguments.
    return d->fixed_arg_count && *d->fixed_arg_count == d->min_args && count == d->min_args;
  }
  return d->fixed_token_form && count == d->max_args;
}

bool function_returns_reference(std::uint16_t number) {
  const FunctionDescriptor* d = lookup_function_number(number);
  return d && d->returns_reference;
}

bool expr_is_volatile(const Expr& expr) {
  // An explicit stack: the walk has no recursion whatever the tree's height.
  std::vector<const Expr*> stack{&expr};
  while (!stack.empty()) {
    const Expr& e = *stack.back();
    stack.pop_back();
    switch (e.kind()) {
      case Expr::Kind::BinaryOp: {
        const auto* b = e.get<BinaryOpExpr>();
        if (b->right) stack.push_back(b->right.get());
        if (b->left) stack.push_back(b->left.get());
        break;
      }
      case Expr::Kind::UnaryOp:
        if (const auto& operand = e.get<UnaryOpExpr>()->operand) stack.push_back(operand.get());
        break;
      case Expr::Kind::FunctionCall: {
        const auto* f = e.get<FunctionCallExpr>();
        // A call without a catalogue entry is not volatile by itself, but its arguments are still
        // searched.
        if (f->function && f->function->is_volatile) return true;
        for (auto it = f->args.rbegin(); it != f->args.rend(); ++it) stack.push_back(&*it);
        break;
      }
      case Expr::Kind::ExternalCall:
        return true;
      case Expr::Kind::ArrayLiteral:
        for (const auto& row : e.get<ArrayLiteralExpr>()->rows) {
          for (const Expr& element : row) stack.push_back(&element);
        }
        break;
      // Other kinds are not searched further; in particular, a name is not followed to its
      // formula.
      default:
        break;
    }
  }
  return false;
}

}  // namespace tabvell::formula
