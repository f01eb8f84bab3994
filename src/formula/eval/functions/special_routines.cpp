// The routines shared by catalogue names without worksheet behaviour of
// their own: functions that answer #N/A, the cube and external-data
// functions that pass an error argument through, and the refusal every name
// without a routine gets (the macro-sheet names, and functions no family
// implements yet).
#include "formula/catalogue/catalogue.h"
#include "formula/eval/functions/families.h"

namespace tabvell::formula {

FunctionResult unsupported_function(Args&) { return Err(FormulaError::evaluation("function not implemented")); }

FunctionResult not_available_function(Args&) { return FormulaValue::error(CellError::Na); }

FunctionResult first_error_or_not_available(Args& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const RangeArg& r = args.range(i);
    if (r.is_single() && r.value().is_error()) return r.value();
  }
  return FormulaValue::error(CellError::Na);
}

namespace functions {
namespace {

constexpr FunctionEntry kTable[] = {
    {"MAP", not_available_function, sig("[z]")},
    {"REDUCE", not_available_function, sig("[z]")},
    {"SCAN", not_available_function, sig("[z]")},
    {"BYCOL", not_available_function, sig("[z]")},
    {"BYROW", not_available_function, sig("[z]")},
    {"MAKEARRAY", not_available_function, sig("[z]")},
    {"NA", not_available_function, sig("[z]")},
    {"INFO", not_available_function, sig("[z]")},
    {"SHEET", not_available_function, sig("[z]")},
    {"SHEETS", not_available_function, sig("[z]")},
    {"STOCKHISTORY", first_error_or_not_available, sig("[a]")},
    {"CALL", first_error_or_not_available, sig("[a]")},
    {"REGISTER.ID", first_error_or_not_available, sig("[a]")},
    {"CUBEKPIMEMBER", first_error_or_not_available, sig("[a]")},
    {"CUBEMEMBER", first_error_or_not_available, sig("[a]")},
    {"CUBEMEMBERPROPERTY", first_error_or_not_available, sig("[a]")},
    {"CUBERANKEDMEMBER", first_error_or_not_available, sig("[a]")},
    {"CUBESET", first_error_or_not_available, sig("[a]")},
    {"CUBESETCOUNT", first_error_or_not_available, sig("[a]")},
    {"CUBEVALUE", first_error_or_not_available, sig("[a]")},
};

}  // namespace

std::span<const FunctionEntry> placeholder_functions() { return kTable; }

}  // namespace functions
}  // namespace tabvell::formula
