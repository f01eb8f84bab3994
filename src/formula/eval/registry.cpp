// The family tables, gathered in one list, and the routine of each catalogue
// entry.
#include "formula/eval/registry.h"

#include <vector>

#include "formula/eval/functions/families.h"

namespace tabvell::formula {
namespace {

using TableFn = std::span<const FunctionEntry> (*)();

// Functions rather than spans, so a table is fetched when first asked for and not while statics
// are being set up. The order counts only for a name that appears in two tables: routine_of lets
// the later one overwrite the earlier.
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
  // Filled on the first call; the returned span points into this static, so callers may keep it.
  static const auto tables = [] {
    std::array<std::span<const FunctionEntry>, std::size(kFamilyTables)> t;
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = kFamilyTables[i]();
    return t;
  }();
  return tables;
}

const Routine& routine_of(const FunctionDescriptor& function) {
  // Joined once, by name, with the catalogue: both are expanded from the
  // same rows.
  static const std::vector<Routine> routines = [] {
    const FunctionRegistry& registry = function_registry();
    // Slots are indexed by function id and start as unsupported, so a catalogue entry that no
    // table lists still has something callable.
    std::vector<Routine> r(registry.functions.size(), Routine{&unsupported_function});
    for (std::span<const FunctionEntry> table : function_tables()) {
      for (const FunctionEntry& e : table) {
        // The lookup is dereferenced directly, so each table name must be spelled as the catalogue
        // has it. A row with a null routine gets unsupported_function as its call but keeps its
        // reference routine.
        r[*registry.by_name.find(e.name)] = {e.routine ? e.routine : &unsupported_function, e.reference};
      }
    }
    return r;
  }();
  return routines[function.id];
}

}  // namespace tabvell::formula
