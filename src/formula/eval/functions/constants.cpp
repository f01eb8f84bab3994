// Constants: TRUE, FALSE, N, and the catalogue's GETPIVOTDATA, which
// answers without a pivot table to look at.
#include "formula/eval/functions/args.h"

namespace tabvell::formula::functions {
namespace {

FunctionResult true_fn(Args&) { return FormulaValue::boolean(true); }
FunctionResult false_fn(Args&) { return FormulaValue::boolean(false); }

FormulaValue n_of(const FormulaValue& v) {
  switch (v.kind()) {
    case FormulaValue::Kind::Number:
    case FormulaValue::Kind::Error: return v;
    case FormulaValue::Kind::Boolean: return FormulaValue::number(v.as_boolean() ? 1 : 0);
    default: return FormulaValue::number(0);
  }
}

// N of a range or an array is N of its first value.
FunctionResult n_fn(Args& a) {
  const RangeArg& r = a.range(0);
  if (r.is_single()) return n_of(r.value());
  if (r.rows() == 0 || r.cols() == 0) return FormulaValue::number(0);
  return n_of(r.at(0, 0));
}

FunctionResult getpivotdata_fn(Args& a) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    const RangeArg& r = a.range(i);
    if (r.is_single() && r.value().is_error()) return r.value();
  }
  return error_value(CellError::Na);
}

constexpr FunctionEntry kConstantsTable[] = {
#include "formula/catalogue/functions/constants.def"
};

}  // namespace

std::span<const FunctionEntry> constant_functions() { return kConstantsTable; }

}  // namespace tabvell::formula::functions
