// The planner's second half: one depth-first search over the dependency
// graph gives the evaluation order (precedents first), a level for every
// formula (formulas of one level never read each other) and the formulas on
// circular references (strongly connected components, self-references
// included). The search keeps its own stack, so chains of any length plan.
#pragma once

#include <cstdint>
#include <vector>

#include "calc/plan.h"

namespace tabvell::calc {

// Orders the formulas of the graph; `in_cycle` is set to one flag per
// formula.
EvaluationOrder order_formulas(const DependencyGraph& graph, std::vector<std::uint8_t>& in_cycle);

}  // namespace tabvell::calc
