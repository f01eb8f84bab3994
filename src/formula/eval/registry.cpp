// The family tables, gathered in one list: a family of functions is wired
// into the catalogue by one line here.
#include "formula/eval/registry.h"

namespace tabvell::formula {
namespace {

using TableFn = std::span<const FunctionEntry> (*)();

constexpr TableFn kFamilyTables[] = {
    functions::math_functions,
    functions::rounding_functions,
    functions::aggregation_functions,
    functions::subtotal_functions,
    functions::matrix_functions,
    functions::combinatorics_functions,
    functions::random_functions,
    functions::constant_functions,
    functions::logical_functions,
    functions::info_functions,
    functions::reference_functions,
    functions::lookup_functions,
    functions::dynamic_array_functions,
    functions::external_data_functions,
    functions::date_time_functions,
    functions::financial_functions,
    functions::distribution_functions,
    functions::hypothesis_test_functions,
    functions::forecast_ets_functions,
    functions::placeholder_functions,
    functions::conditional_functions,
    functions::statistical_functions,
    functions::text_functions,
    functions::engineering_functions,
    functions::database_functions,
};

}  // namespace

std::span<const std::span<const FunctionEntry>> function_tables() {
  static const auto tables = [] {
    std::array<std::span<const FunctionEntry>, std::size(kFamilyTables)> t;
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = kFamilyTables[i]();
    return t;
  }();
  return tables;
}

}  // namespace tabvell::formula
