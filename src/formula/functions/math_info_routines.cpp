// Catalogue hook of the math, logical and information families: maps
// catalogue names to routines. Names of these groups that no table holds
// (the numeral conversions, the database and engineering functions) fall
// back to the catalogue's unsupported-function routine.
#include "formula/functions/families.h"
#include "formula/functions/routines.h"

namespace tabvell::formula {

FunctionImpl functions::find_routine(std::span<const RoutineEntry> table, std::string_view name) {
  for (const RoutineEntry& e : table) {
    if (e.name == name) return e.routine;
  }
  return nullptr;
}

FunctionImpl resolve_math_info_routine(std::string_view name, CatalogueFamily /*family*/) {
  using namespace functions;
  for (auto table : {math_routines(), rounding_routines(), aggregation_routines(),
                     subtotal_routines(), matrix_routines(), combinatorics_routines(),
                     random_routines(), constant_routines(), logical_routines(), info_routines()}) {
    if (FunctionImpl f = find_routine(table, name)) return f;
  }
  return nullptr;
}

}  // namespace tabvell::formula
