// LET: names bound to values for the rest of one call. The bindings live on
// the stack of the evaluation that makes them and reach nested evaluations
// through the context, so concurrent evaluations never see each other's.
#include <algorithm>

#include "base/unicode.h"
#include "core/named_range.h"
#include "formula/catalogue/catalogue.h"
#include "formula/eval/eval_internal.h"
#include "formula/eval/let.h"

namespace tabvell::formula::detail {
namespace {

// Workbooks store the names LET binds with this prefix.
std::string_view without_parameter_prefix(std::string_view name) {
  constexpr std::string_view kPrefix = "_xlpm.";
  if (name.size() > kPrefix.size() && ascii_equal_ignore_case(name.substr(0, kPrefix.size()), kPrefix)) {
    name.remove_prefix(kPrefix.size());
  }
  return name;
}

}  // namespace

bool binds_names(std::span<const Expr> args) {
  if (args.size() < 3 || args.size() % 2 == 0) return false;
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    const NameExpr* n = args[i].get<NameExpr>();
    if (!n || !is_let_name(n->name)) return false;
  }
  return true;
}

const LetBinding* find_let_binding(const EvalContext& ctx, std::string_view name) {
  for (const LetBinding* b = ctx.let_bindings; b; b = b->outer) {
    if (same_let_name(b->name, name)) return b;
  }
  return nullptr;
}

bool is_let_name(std::string_view name) {
  // Names of other books ("[1]!x") and anything with a sheet mark or "$"
  // are written references, not names LET can bind.
  if (name.find_first_of("[]!$'") != std::string_view::npos) return false;
  return core::validate_defined_name(without_parameter_prefix(name)).has_value();
}

EvalResult evaluate_let(std::span<const Expr> args, const EvalContext& ctx) {
  if (!binds_names(args)) return FormulaValue::error(CellError::Value);
  const std::size_t pairs = args.size() / 2;
  // Reserved up front: each binding points at the one before it.
  std::vector<LetBinding> bindings;
  bindings.reserve(pairs);
  EvalContext inner = ctx;
  for (std::size_t p = 0; p < pairs; ++p) {
    LetBinding b;
    b.outer = inner.let_bindings;
    b.name = args[2 * p].get<NameExpr>()->name;
    const Expr& value = args[2 * p + 1];
    TABVELL_TRY(ref, reference_of(value, inner));
    if (ref.kind == RefOutcome::Kind::Areas) {
      b.is_reference = true;
      b.areas = std::move(ref.areas);
    } else if (ref.kind == RefOutcome::Kind::Value) {
      b.value = std::move(ref.value);
    } else {
      TABVELL_TRY(v, evaluate(value, inner));
      b.value = std::move(v);
    }
    bindings.push_back(std::move(b));
    inner.let_bindings = &bindings.back();
  }
  return evaluate(args.back(), inner);
}

}  // namespace tabvell::formula::detail

namespace tabvell::formula {

bool same_let_name(std::string_view a, std::string_view b) {
  a = detail::without_parameter_prefix(a);
  b = detail::without_parameter_prefix(b);
  if (is_ascii(a) && is_ascii(b)) return a.size() == b.size() && ascii_equal_ignore_case(a, b);
  return to_lower(a) == to_lower(b);
}

bool is_binding_let_call(const FunctionCallExpr& call) {
  return call.function && call.function->has(kBindsNames) && detail::binds_names(call.args);
}

}  // namespace tabvell::formula
