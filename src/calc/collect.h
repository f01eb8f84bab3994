// Collection: every formula cell of the sheets being calculated (and of the
// sheets their formulas read) parsed into the context's formula table.
#pragma once

#include <cstddef>
#include <vector>

#include "calc/plan.h"
#include "calc/references.h"

namespace tabvell::calc {

// Fills context.formulas (sorted by CellKey) and counts formula_count and
// errors (formulas that do not parse take no part). `previous`, a plan kept
// from an earlier calculation (may be null), lends the trees of the sheets
// whose formulas did not change since, and its parsed shapes.
void collect_formulas(CalculationContext& context, const core::Workbook& workbook, CalculationStats& stats,
                      CalculationPlan* previous = nullptr);

// Tells each sheet collected whole (every formula parsed) that knows no
// filled-down run where its formulas lie: cells of one column right below
// each other sharing one tree, each one row further down, make a shared
// run; the others runs of texts of their own (core::FormulaRun). The next
// calculation parses a shared run once, and a save writes it once.
void note_formula_runs(const CalculationContext& context, core::Workbook& workbook);

// Appends the sheets a tree reads by name (through defined names too).
void referenced_sheets(const formula::Expr& tree, std::size_t sheet, const WorkbookView& view,
                       std::vector<std::size_t>& out);

// Formula cells of one sheet at or above this count are parsed in parallel.
inline constexpr std::size_t kParallelThreshold = 5000;

}  // namespace tabvell::calc
