// The routine tables of the math, logical and information families, one per
// source file; the family resolver asks each in turn.
#pragma once

#include <span>
#include <string_view>

#include "formula/catalogue.h"

namespace tabvell::formula::functions {

// A catalogue name and the routine that implements it.
struct RoutineEntry {
  std::string_view name;
  FunctionImpl routine;
};

// The routine for `name` in a table, or null.
FunctionImpl find_routine(std::span<const RoutineEntry> table, std::string_view name);

std::span<const RoutineEntry> math_routines();         // elementary and trigonometric
std::span<const RoutineEntry> rounding_routines();
std::span<const RoutineEntry> aggregation_routines();  // SUM to SUMPRODUCT
std::span<const RoutineEntry> subtotal_routines();
std::span<const RoutineEntry> matrix_routines();
std::span<const RoutineEntry> combinatorics_routines();
std::span<const RoutineEntry> random_routines();
std::span<const RoutineEntry> constant_routines();     // TRUE, FALSE, N, ROWS, ...
std::span<const RoutineEntry> logical_routines();
std::span<const RoutineEntry> info_routines();

}  // namespace tabvell::formula::functions
