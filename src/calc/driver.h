// The calculation driver: reuses the plan kept on the workbook when nothing
// it rests on changed (then edited cells select the formulas to evaluate
// again) or builds a new one, evaluates, re-evaluates what read cells a
// spill covered in this run, keeps the plan for the next run and reports.
#pragma once

#include "calc/plan.h"
#include "calc/trace.h"

namespace tabvell::calc {

// Recalculates the workbook with the context's options; the trace, when
// given, receives the timings (and is printed when the variable is set).
CalculationStats calculate_workbook(CalculationContext& context, core::Workbook& workbook,
                                    ParallelTrace* trace_out = nullptr);

// Formula counts at or above which evaluation runs on the pool.
inline constexpr std::size_t kParallelEvaluation = 5000;

}  // namespace tabvell::calc
