// What says that a function computes the references it reads: the
// catalogue's flag alone, not its volatility. And what catches one planned
// without it: the calculation tests run the engine built with its order
// check, which stops the process when a formula reads a cell still waiting
// for its result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calc/collect.h"
#include "calc/evaluate.h"
#include "calc/order.h"
#include "calc/precedents.h"
#include "formula/catalogue/catalogue.h"
#include "calc_test_util.h"

namespace tabvell::calc {
namespace {

using namespace testing;

// INDIRECT as it would be if its catalogue row said otherwise (the same
// routines).
formula::FunctionDescriptor indirect_saying(bool computes, bool is_volatile) {
  formula::FunctionDescriptor d = *formula::lookup_function("INDIRECT");
  d.is_volatile = is_volatile;
  d.flags = computes ? static_cast<std::uint16_t>(d.flags | formula::kComputesReference)
                     : static_cast<std::uint16_t>(d.flags & ~formula::kComputesReference);
  return d;
}

// A1 =SUM(INDIRECT("B1")) reading B1 =C1+1 reading C1 =1, collected,
// with A1's INDIRECT call bound to `fn`, and planned.
struct Planned {
  core::Workbook wb = core::workbook_new();
  CalculationContext context;
  DependencyGraph graph;
  EvaluationOrder order;
  std::uint32_t a1 = 0;

  explicit Planned(const formula::FunctionDescriptor& fn) {
    core::Worksheet& ws = *wb.worksheet(0);
    formula(ws, "A1", "=SUM(INDIRECT(\"B1\"))");
    formula(ws, "B1", "=C1+1");
    formula(ws, "C1", "=1");
    CalculationStats stats;
    collect_formulas(context, wb, stats);
    a1 = context.formulas.find(CellKey{0, 0, 0}).value();
    const auto* sum = context.formulas.trees[a1]->get<formula::FunctionCallExpr>();
    const auto* call = sum->args[0].get<formula::FunctionCallExpr>();
    const_cast<formula::FunctionCallExpr*>(call)->function = &fn;
    graph = plan_precedents(context.formulas, wb, false, true);
    order = order_formulas(graph, context.in_cycle);
  }

  // Evaluates every formula, level by level, as a calculation does.
  void evaluate() { run(wb, context, graph, order); }

  static void run(core::Workbook& wb, const CalculationContext& context, const DependencyGraph& graph,
                  const EvaluationOrder& order) {
    LevelLists buckets;
    buckets.starts.assign(std::size_t{order.max_level} + 2, 0);
    // (Formulas reading no other formula are all on level 1, no list kept.)
    auto level = [&](std::uint32_t f) { return order.levels.empty() ? 1u : order.levels[f]; };
    const auto n = static_cast<std::uint32_t>(context.formulas.size());
    for (std::uint32_t f = 0; f < n; ++f) ++buckets.starts[level(f) + 1];
    for (std::size_t l = 1; l < buckets.starts.size(); ++l) buckets.starts[l] += buckets.starts[l - 1];
    buckets.ids.resize(n);
    std::vector<std::uint32_t> at(buckets.starts.begin(), buckets.starts.end() - 1);
    for (std::uint32_t f = 0; f < n; ++f) buckets.ids[at[level(f)]++] = f;
    CalculationOptions options;
    CalculationStats stats;
    std::vector<SpilledRect> spilled;
    FailureLog failures;
    LevelEvaluator evaluator(wb, context.formulas, graph, options, stats, spilled, failures);
    evaluator.note_cycles(context.in_cycle);
    evaluator.run(buckets, Spread::kNone, nullptr, false);
  }
};

TEST(ComputedReferenceFlag, AloneDecidesHowACallIsPlanned) {
  struct Case {
    bool computes, is_volatile;
  };
  for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}}) {
    const formula::FunctionDescriptor fn = indirect_saying(c.computes, c.is_volatile);
    Planned p(fn);
    EXPECT_EQ(p.graph.is_dynamic[p.a1] != 0, c.computes) << c.computes << c.is_volatile;
    if (!c.computes) continue;
    // Ordered after the formula its text names, and right.
    EXPECT_GT(p.order.levels[p.a1], p.order.levels[p.context.formulas.find(CellKey{0, 0, 1}).value()]);
    p.evaluate();
    EXPECT_EQ(text(*p.wb.worksheet(0), "A1"), "2");
  }
}

TEST(ComputedReferenceFlagDeathTest, AFunctionComputingItsReferencesUnflaggedStopsTheCalculation) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const formula::FunctionDescriptor fn = indirect_saying(false, true);
  EXPECT_DEATH(
      {
        Planned p(fn);
        p.evaluate();
      },
      "sheet 0 A1 read the formula at sheet 0 B1 before it was calculated");
}

TEST(OrderCheckDeathTest, ARoutineReadingACellItsFormulaDoesNotNameStopsTheCalculation) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A1 =CELL("contents",D1) planned as reading the empty D1, then made to
  // read B1 (=C1+1, a level later): CELL's routine reads the cell through
  // its context, where no reference routine tells of it.
  EXPECT_DEATH(
      {
        core::Workbook wb = core::workbook_new();
        core::Worksheet& ws = *wb.worksheet(0);
        formula(ws, "A1", "=CELL(\"contents\",D1)");
        formula(ws, "B1", "=C1+1");
        formula(ws, "C1", "=1");
        CalculationContext context;
        CalculationStats stats;
        collect_formulas(context, wb, stats);
        const std::uint32_t a1 = context.formulas.find(CellKey{0, 0, 0}).value();
        DependencyGraph graph = plan_precedents(context.formulas, wb, false, true);
        EvaluationOrder order = order_formulas(graph, context.in_cycle);
        const auto* call = context.formulas.trees[a1]->get<formula::FunctionCallExpr>();
        const_cast<formula::CellRefExpr*>(call->args[1].get<formula::CellRefExpr>())->address.col = 1;
        Planned::run(wb, context, graph, order);
      },
      "sheet 0 A1 read the formula at sheet 0 B1 before it was calculated");
}

}  // namespace
}  // namespace tabvell::calc
