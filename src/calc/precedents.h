// The planner's first half: what every formula reads. For each formula the
// rectangles it reads (which later select the formulas an edited cell
// reaches) and the formula cells it reads (the edges that order evaluation),
// following defined names and narrowing INDEX over a range to the row and
// column it picks when they are known before evaluation.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "calc/plan.h"
#include "calc/references.h"
#include "formula/eval/eval_context.h"

namespace tabvell::calc {

// Builds the dependency graph of the formula table. `parallel` runs the
// per-formula jobs on the process-wide worker pool. Formulas that read a
// volatile defined name are added to `is_volatile` when `calculate_volatile`
// is on. Positions folded now are looked up through `lookups` (may be null),
// the cache the calculation's first level then evaluates with.
DependencyGraph plan_precedents(FormulaTable& formulas, const core::Workbook& workbook, bool parallel,
                                bool calculate_volatile, formula::EvalCache* lookups = nullptr);

// Per formula: whether it is one whose references are known only when it
// runs, or comes after one (through the graph's dependents).
std::vector<std::uint8_t> formulas_after_dynamic(const DependencyGraph& graph);

}  // namespace tabvell::calc
