// Constants and shape functions: TRUE, FALSE, N, ROWS, COLUMNS, and the
// catalogue's GETPIVOTDATA, AREAS and FORMULATEXT, which answer without a
// pivot table or a reference to look at (the evaluator answers AREAS and
// FORMULATEXT from the reference itself before these are reached).
#include "formula/functions/args.h"
#include "formula/functions/routines.h"

namespace tabvell::formula::functions {
namespace {

FunctionResult true_fn(std::span<FormulaValue>, const EvalContext&) { return FormulaValue::boolean(true); }
FunctionResult false_fn(std::span<FormulaValue>, const EvalContext&) { return FormulaValue::boolean(false); }

FormulaValue n_of(const FormulaValue& v) {
  switch (v.kind()) {
    case FormulaValue::Kind::Number:
    case FormulaValue::Kind::Error: return v;
    case FormulaValue::Kind::Boolean: return FormulaValue::number(v.as_boolean() ? 1 : 0);
    default: return FormulaValue::number(0);
  }
}

FunctionResult n_fn(std::span<FormulaValue> args, const EvalContext&) {
  const FormulaValue& v = args[0];
  // A one-cell reference that arrives as an array reads as its cell; any
  // other array gives 0.
  if (from_reference(v)) {
    const auto& rows = v.as_array().data;
    if (rows.size() == 1 && rows[0].size() == 1) return n_of(rows[0][0]);
  }
  return n_of(v);
}

FunctionResult rows_fn(std::span<FormulaValue> args, const EvalContext&) {
  const FormulaValue& v = args[0];
  if (v.is_error()) return v;
  if (v.is_array()) return FormulaValue::number(double(v.as_array().data.size()));
  return FormulaValue::number(1);
}

FunctionResult columns_fn(std::span<FormulaValue> args, const EvalContext&) {
  const FormulaValue& v = args[0];
  if (v.is_error()) return v;
  if (v.is_array()) {
    const auto& rows = v.as_array().data;
    return FormulaValue::number(rows.empty() ? 0.0 : double(rows[0].size()));
  }
  return FormulaValue::number(1);
}

FunctionResult getpivotdata_fn(std::span<FormulaValue> args, const EvalContext&) {
  for (const FormulaValue& v : args) {
    if (v.is_error()) return v;
  }
  return error_value(CellError::Na);
}

FunctionResult areas_fn(std::span<FormulaValue> args, const EvalContext&) {
  if (args[0].is_error()) return args[0];
  return FormulaValue::number(1);
}

FunctionResult formulatext_fn(std::span<FormulaValue> args, const EvalContext&) {
  if (args[0].is_error()) return args[0];
  return error_value(CellError::Na);
}

constexpr RoutineEntry kTable[] = {
    {"TRUE", true_fn},
    {"FALSE", false_fn},
    {"N", n_fn},
    {"ROWS", rows_fn},
    {"COLUMNS", columns_fn},
    {"GETPIVOTDATA", getpivotdata_fn},
    {"AREAS", areas_fn},
    {"FORMULATEXT", formulatext_fn},
};

}  // namespace

std::span<const RoutineEntry> constant_routines() { return kTable; }

}  // namespace tabvell::formula::functions
