// Plan reuse, incremental recalculation and the spill fix-up.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

#include "calc/driver.h"
#include "calc/parse_cache.h"
#include "calc/plan.h"
#include "core/calculation_image.h"
#include "calc_test_util.h"

namespace tabvell::calc {
namespace {

using namespace testing;

struct Outcome {
  CalculationStats stats;
  ParallelTrace trace;
};

Outcome run(core::Workbook& wb, CalculationOptions options = incremental()) {
  CalculationContext ctx;
  ctx.options = std::move(options);
  Outcome r;
  r.stats = calculate_workbook(ctx, wb, &r.trace);
  return r;
}

core::Workbook small_book() {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  put(ws, "A1", 1);
  put(ws, "A2", 2);
  formula(ws, "B1", "=A1*10");
  formula(ws, "B2", "=A2*10");
  formula(ws, "C1", "=B1+1");
  formula(ws, "D1", "=7");
  return wb;
}

TEST(PlanCache, UnchangedWorkbookReusesThePlanAndEvaluatesEverything) {
  core::Workbook wb = small_book();
  EXPECT_FALSE(run(wb).trace.cache_hit);
  const Outcome second = run(wb);
  EXPECT_TRUE(second.trace.cache_hit);
  EXPECT_EQ(second.trace.parse_ms, 0.0);
  EXPECT_EQ(second.trace.plan_edges, 0u);
  EXPECT_EQ(second.stats.cells_calculated, 4u);
  EXPECT_EQ(second.stats.formula_count, 4u);
}

// A node inside the tree kept for a formula cell (the first argument of a
// call, the left operand of an operator): it stays where it is for as long
// as the tree lives, so it tells a tree taken over from one parsed again.
const void* inner_node(const core::Workbook& wb, const CellKey& key) {
  const auto* plan = wb.calc_plan_cache_as<CalculationPlan>();
  if (!plan) return nullptr;
  auto i = plan->formulas.find(key);
  if (!i) return nullptr;
  const formula::Expr& tree = *plan->formulas.trees[*i];
  if (const auto* call = tree.get<formula::FunctionCallExpr>(); call && !call->args.empty()) return &call->args[0];
  if (const auto* op = tree.get<formula::BinaryOpExpr>()) return op->left.get();
  return nullptr;
}

// A forced full calculation evaluates every formula and counts as a plan
// built anew, but parses no formula that did not change: the trees of
// unchanged sheets are taken over, and a changed sheet reparses only the
// shapes the calculation before did not meet.
TEST(PlanCache, ForcedFullCalculationsKeepTheParsedFormulas) {
  core::Workbook wb = core::workbook_new();
  ASSERT_TRUE(wb.add_worksheet_named("Other").has_value());
  for (int r = 1; r <= 20; ++r) {
    put(*wb.worksheet(0), "A" + std::to_string(r), r);
    formula(*wb.worksheet(0), "B" + std::to_string(r), "=SUM(A1:A" + std::to_string(r) + ")");
    formula(*wb.worksheet(1), "B" + std::to_string(r), "=Sheet1!A" + std::to_string(r) + "*2");
  }
  formula(*wb.worksheet(1), "C1", "=1+");  // does not parse
  CalculationOptions forced;
  const Outcome first = run(wb, forced);
  EXPECT_EQ(first.stats.errors, 1u);
  const void* kept0 = inner_node(wb, CellKey{0, 19, 1});
  const void* kept1 = inner_node(wb, CellKey{1, 0, 1});
  ASSERT_NE(kept0, nullptr);

  // Nothing changed: the same plan, every formula evaluated, counted as a
  // full calculation (the formula that does not parse included).
  const Outcome again = run(wb, forced);
  EXPECT_FALSE(again.trace.cache_hit);
  EXPECT_EQ(again.stats, first.stats);
  EXPECT_EQ(inner_node(wb, CellKey{0, 19, 1}), kept0);

  // A formula of the second sheet changed: the first sheet's trees are
  // taken over; the result is the one a new workbook gives.
  formula(*wb.worksheet(1), "B1", "=Sheet1!A1+2");
  put(*wb.worksheet(0), "A20", 100);
  const Outcome changed = run(wb, forced);
  EXPECT_FALSE(changed.trace.cache_hit);
  EXPECT_EQ(changed.stats.cells_calculated, 40u);
  EXPECT_EQ(changed.stats.errors, 1u);
  EXPECT_EQ(inner_node(wb, CellKey{0, 19, 1}), kept0);
  EXPECT_NE(inner_node(wb, CellKey{1, 0, 1}), kept1);
  EXPECT_EQ(text(*wb.worksheet(0), "B20"), "290");
  EXPECT_EQ(text(*wb.worksheet(1), "B1"), "3");
  EXPECT_EQ(text(*wb.worksheet(1), "B20"), "200");

  // A sheet added: no sheet's trees are taken over (indexes may have
  // moved), and the values are still right.
  ASSERT_TRUE(wb.add_worksheet_named("Third").has_value());
  put(*wb.worksheet(0), "A1", 10);
  run(wb, forced);
  EXPECT_EQ(text(*wb.worksheet(0), "B20"), "299");
  EXPECT_EQ(text(*wb.worksheet(1), "B1"), "12");
}

TEST(PlanCache, EditedValueReEvaluatesItsReadersAndTheirDependents) {
  core::Workbook wb = small_book();
  run(wb);
  put(*wb.worksheet(0), "A1", 5);
  const Outcome r = run(wb);
  EXPECT_TRUE(r.trace.cache_hit);
  EXPECT_EQ(r.stats.cells_calculated, 2u);  // B1 and C1
  EXPECT_EQ(text(*wb.worksheet(0), "C1"), "51");
  // An edit no formula reads: nothing is evaluated.
  put(*wb.worksheet(0), "Z9", 5);
  const Outcome idle = run(wb);
  EXPECT_EQ(idle.stats.cells_calculated, 0u);
  EXPECT_EQ(idle.stats.iterations, 1u);
  EXPECT_TRUE(idle.stats.converged);
}

TEST(PlanCache, ChangesThatInvalidateThePlan) {
  struct Case {
    const char* name;
    std::function<void(core::Workbook&)> change;
    CalculationOptions options;
  };
  CalculationOptions other_sheet = incremental();
  other_sheet.sheets = {0, 0};
  CalculationOptions no_volatile = incremental();
  no_volatile.calculate_volatile = false;
  CalculationOptions forced = incremental();
  forced.force_full_calculation = true;
  const std::vector<Case> cases = {
      {"formula set", [](core::Workbook& wb) { formula(*wb.worksheet(0), "E1", "=1"); }, incremental()},
      {"sheet added", [](core::Workbook& wb) { ASSERT_TRUE(wb.add_worksheet_named("More").has_value()); }, incremental()},
      {"name defined", [](core::Workbook& wb) { ASSERT_TRUE(core::define_name(wb, "N", "=1").has_value()); }, incremental()},
      {"sheet renamed", [](core::Workbook& wb) { wb.worksheet(0)->name = "Renamed"; }, incremental()},
      {"other sheets asked for", [](core::Workbook&) {}, other_sheet},
      {"volatility option changed", [](core::Workbook&) {}, no_volatile},
      {"full calculation forced", [](core::Workbook&) {}, forced},
  };
  for (const Case& c : cases) {
    core::Workbook wb = small_book();
    run(wb);
    c.change(wb);
    EXPECT_FALSE(run(wb, c.options).trace.cache_hit) << c.name;
  }
  // The same sheets written twice are the same sheets.
  core::Workbook wb = small_book();
  CalculationOptions first = incremental();
  first.sheets = {0};
  run(wb, first);
  EXPECT_TRUE(run(wb, other_sheet).trace.cache_hit);
}

TEST(PlanCache, EditInAFoldedLookupRebuildsAndFollowsTheNewMatch) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  for (int r = 1; r <= 9; ++r) {
    formula(ws, std::string("B") + std::to_string(r), std::string("=") + std::to_string(r * 100));
    put(ws, std::string("C") + std::to_string(r), r);
  }
  formula(ws, "D1", "=INDEX(B1:B9,MATCH(7,C1:C9,0))");
  run(wb);
  EXPECT_EQ(text(ws, "D1"), "700");
  put(ws, "C7", 0);
  put(ws, "C2", 7);
  const Outcome r = run(wb);
  EXPECT_FALSE(r.trace.cache_hit);
  EXPECT_EQ(text(ws, "D1"), "200");
}

// Every way a value gets into a sheet goes through the sheet, which records
// the change: a kept plan has folded MATCH(3,A1:A9,0) to row 3, and a write
// into A1:A9 that moves the match to row 7 must rebuild it, whichever way
// the value came (the stale 30 would stay otherwise).
TEST(PlanCache, EveryValueWriterOfTheSheetIsSeenByAKeptPlan) {
  // The store itself is read-only from outside the sheet.
  static_assert(std::is_const_v<std::remove_reference_t<decltype(std::declval<core::Worksheet&>().cells())>>);
  using Write = std::function<void(core::Worksheet&)>;
  // Each clears A3 (row 2, column 0), the first 3 of the column.
  const std::pair<const char*, Write> writers[] = {
      {"set_cell_value", [](core::Worksheet& ws) { ASSERT_TRUE(ws.set_cell_value(2, 0, core::CellValue::number(0))); }},
      {"set_cell_text", [](core::Worksheet& ws) { ASSERT_TRUE(ws.set_cell_text(2, 0, "0")); }},
      {"set_row_cells",
       [](core::Worksheet& ws) {
         std::vector<core::ColumnCell> row{{0, 0, core::CellValue::number(0)}, {2, 0, core::CellValue::number(9)}};
         ASSERT_TRUE(ws.set_row_cells(2, row));
       }},
      {"set_row_entries",
       [](core::Worksheet& ws) {
         std::vector<core::CellStorage::Entry> row;
         row.push_back({core::CellValue::number(0), 0, 0});
         ASSERT_TRUE(ws.set_row_entries(2, std::move(row)));
       }},
  };
  for (const auto& [name, write] : writers) {
    core::Workbook wb = core::workbook_new();
    core::Worksheet& ws = *wb.worksheet(0);
    // Formulas in B1:B9, so that the plan folds the position.
    for (int r = 1; r <= 9; ++r) {
      put(ws, "A" + std::to_string(r), r == 7 ? 3 : r);
      formula(ws, "B" + std::to_string(r), "=" + std::to_string(r * 10));
    }
    formula(ws, "D1", "=INDEX(B1:B9,MATCH(3,A1:A9,0))");
    formula(ws, "D2", "=D1+1");
    run(wb);
    ASSERT_EQ(text(ws, "D1"), "30") << name;
    ASSERT_TRUE(run(wb).trace.cache_hit) << name;
    write(ws);
    // An edit nothing reads, so that a kept plan evaluates only what the
    // edits reach: a write missing from the log leaves D1 as it was.
    put(ws, "Z1", 1);
    const Outcome r = run(wb);
    EXPECT_FALSE(r.trace.cache_hit) << name;
    EXPECT_EQ(text(ws, "D1"), "70") << name;
    EXPECT_EQ(text(ws, "D2"), "71") << name;
  }
}

TEST(PlanCache, VolatileCellsAndWhatReadsThemAreEvaluatedAgain) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  formula(ws, "A1", "=RAND()");
  formula(ws, "B1", "=A1*2");
  formula(ws, "C1", "=5");
  run(wb);
  put(ws, "Z1", 1);  // any edit: the plan is used again
  const Outcome r = run(wb);
  EXPECT_TRUE(r.trace.cache_hit);
  EXPECT_EQ(r.stats.cells_calculated, 2u);
  const double a = ws.get_cell(0, 0).as_number();
  EXPECT_DOUBLE_EQ(ws.get_cell(0, 1).as_number(), a * 2);
}

// A kept plan reports the volatile and circular formulas it was built with
// whatever an edit reaches: nothing edited, some formulas, or every one.
TEST(PlanCache, KeptPlanCountsAsTheOneBuilt) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  put(ws, "A1", 1);
  put(ws, "A2", 2);
  put(ws, "A3", 3);
  formula(ws, "B1", "=A1*10");
  formula(ws, "B2", "=A2*10");
  formula(ws, "B3", "=A3+RAND()*0");
  formula(ws, "C1", "=D1+A1");  // C1 and D1 on a cycle
  formula(ws, "D1", "=C1+A2");
  const Outcome built = run(wb, CalculationOptions{});
  EXPECT_EQ(built.stats.volatile_cells, 1u);
  EXPECT_EQ(built.stats.circular_references, 2u);
  struct Case {
    std::vector<const char*> edits;
    std::uint64_t calculated;
  };
  const std::vector<Case> cases = {
      {{}, 5},                    // nothing changed: every formula
      {{"A1"}, 4},                // B1, C1, D1 and the volatile B3
      {{"A1", "A2", "A3"}, 5},    // every formula reads an edit
  };
  double v = 100;
  for (const Case& c : cases) {
    for (const char* cell : c.edits) put(ws, cell, ++v);
    const Outcome r = run(wb);
    EXPECT_TRUE(r.trace.cache_hit);
    EXPECT_EQ(r.stats.cells_calculated, c.calculated) << c.edits.size();
    EXPECT_EQ(r.stats.volatile_cells, 1u);
    EXPECT_EQ(r.stats.circular_references, 2u);
    EXPECT_EQ(text(ws, "B1"), std::to_string(static_cast<int>(ws.get_cell(0, 0).as_number()) * 10));
    EXPECT_EQ(run(wb, CalculationOptions{}).stats, built.stats);  // forced in full again: the same plan
  }
}

TEST(PlanCache, OverwrittenFormulaResultIsEvaluatedAgainWithItsReaders) {
  core::Workbook wb = small_book();
  run(wb);
  ASSERT_TRUE(wb.worksheet(0)->set_formula_result(0, 1, core::CellValue::number(-1)).has_value());
  const Outcome r = run(wb);
  EXPECT_TRUE(r.trace.cache_hit);
  EXPECT_EQ(text(*wb.worksheet(0), "B1"), "10");
  EXPECT_EQ(text(*wb.worksheet(0), "C1"), "11");
}

TEST(PlanCache, OverwrittenArrayResultIsEvaluatedAgainWithTheReadersOfItsCells) {
  // A1 spills 1, 2, 3 down A1:A3; B1 and B2 read cells of the spill. Each
  // array stored over it (larger, smaller, blocked, single) must leave the
  // sheet as a full calculation does once a kept plan has run.
  const core::ArrayRows writes[] = {
      {{core::CellValue::number(7)}, {core::CellValue::number(8)}, {core::CellValue::number(9)}},
      {{core::CellValue::number(7)}, {core::CellValue::number(8)}},
      // A1:C2, which C2 blocks.
      {{core::CellValue::number(7), core::CellValue::number(8), core::CellValue::number(9)},
       {core::CellValue::number(1), core::CellValue::number(2), core::CellValue::number(3)}},
      {{core::CellValue::number(7)}},
  };
  for (const core::ArrayRows& rows : writes) {
    core::Workbook wb = core::workbook_new();
    core::Worksheet& ws = *wb.worksheet(0);
    formula(ws, "A1", "=SEQUENCE(3)");
    formula(ws, "C2", "=A2*10");
    formula(ws, "C3", "=A3*10+COUNT(A1:A4)");
    run(wb);
    ASSERT_EQ(text(ws, "C3"), "33");
    (void)ws.store_formula_result(0, 0, rows);
    // An edit nothing reads, so that the kept plan evaluates only what the
    // changes reach: a store missing from the log leaves the readers stale.
    put(ws, "Z1", 1);
    const Outcome r = run(wb);
    EXPECT_TRUE(r.trace.cache_hit) << rows.size();
    EXPECT_EQ(text(ws, "A2"), "2") << rows.size();
    EXPECT_EQ(text(ws, "C2"), "20") << rows.size();
    EXPECT_EQ(text(ws, "C3"), "33") << rows.size();
  }
}

// A workbook of mixed formulas over two sheets, edited at random: the
// incremental result must equal a full recalculation of the same edits.
// Formulas read values anywhere, formula cells only in rows above them or on
// the first sheet, so there is no cycle (whose values depend on history).
core::Workbook random_book(std::mt19937& rng) {
  core::Workbook wb = core::workbook_new();
  EXPECT_TRUE(wb.add_worksheet_named("Two").has_value());
  for (std::size_t s = 0; s < 2; ++s) {
    core::Worksheet& ws = *wb.worksheet(s);
    for (std::uint32_t r = 0; r < 40; ++r) {
      for (std::uint16_t c = 0; c < 3; ++c) (void)ws.set_cell_value(r, c, core::CellValue::number(rng() % 100));
    }
    for (std::uint32_t r = 0; r < 40; ++r) {
      for (std::uint16_t c = 3; c < 7; ++c) {
        // A cell this formula may read.
        auto cell = [&]() -> std::string {
          const bool other = s == 1 && rng() % 3 == 0;
          const std::string prefix = other ? "Sheet1!" : (rng() % 4 == 0 ? (s == 0 ? "Sheet1!" : "Two!") : "");
          const bool value_col = other || r == 0 || rng() % 2 == 0;
          const char col = static_cast<char>('A' + (value_col ? rng() % 3 : 3 + rng() % 4));
          const std::uint32_t row = (value_col || other) ? 1 + rng() % 40 : 1 + rng() % r;
          return prefix + col + std::to_string(row);
        };
        std::string f;
        const std::string above = std::to_string(std::max<std::uint32_t>(r, 1));
        switch (rng() % 6) {
          case 0: f = join({"=", cell(), "+", cell()}); break;
          case 1: f = join({"=SUM(A1:C", std::to_string(1 + rng() % 40), ")-", cell()}); break;
          case 2:
            f = r == 0 ? join({"=", cell()}) : join({"=INDEX(D1:D", above, ",", std::to_string(1 + rng() % 40), ")*2"});
            break;
          case 3: f = join({"=INDEX(B1:B40,MATCH(", std::to_string(rng() % 100), ",A1:A40,0))"}); break;
          case 4: f = join({"=IF(", cell(), ">50,", cell(), ",-", cell(), ")"}); break;
          default: f = join({"=", cell(), "*", cell(), "-", cell()}); break;
        }
        (void)ws.set_cell_formula(r, c, f, core::CellValue());
      }
    }
  }
  return wb;
}

std::vector<std::string> all_values(const core::Workbook& wb) {
  std::vector<std::string> out;
  for (const core::Worksheet& ws : wb.worksheets()) {
    for (std::uint32_t r = 0; r < 40; ++r) {
      for (std::uint16_t c = 0; c < 7; ++c) out.push_back(core::cell_value_to_text(ws.get_cell(r, c)));
    }
  }
  return out;
}

TEST(PlanCache, IncrementalEqualsFullAfterRandomEdits) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    std::mt19937 rng(seed);
    core::Workbook wb = random_book(rng);
    ASSERT_EQ(run(wb).stats.circular_references, 0u);
    for (int round = 0; round < 4; ++round) {
      const int edits = 1 + static_cast<int>(rng() % 5);
      for (int e = 0; e < edits; ++e) {
        core::Worksheet& ws = *wb.worksheet(rng() % 2);
        (void)ws.set_cell_value(rng() % 40, rng() % 3, core::CellValue::number(rng() % 100));
      }
      core::Workbook full = wb;  // the copy has no plan
      run(wb);
      CalculationOptions o;
      run(full, o);
      ASSERT_EQ(all_values(wb), all_values(full)) << "seed " << seed << " round " << round;
    }
  }
}

TEST(SpillFixup, FormulaReadingASpillIsEvaluatedAgainWithWhatDependsOnIt) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  put(ws, "D1", 1);
  put(ws, "D2", 2);
  put(ws, "D3", 3);
  formula(ws, "A1", "=B2+B3");    // reads spilled cells, no formula among them
  formula(ws, "B1", "=D1:D3*1");  // spills over B1:B3
  formula(ws, "A2", "=A1*10");    // depends on A1
  const CalculationStats s = calc(wb);
  EXPECT_EQ(text(ws, "B3"), "3");
  EXPECT_EQ(text(ws, "A1"), "5");
  EXPECT_EQ(text(ws, "A2"), "50");
  EXPECT_EQ(s.cells_calculated, 5u);  // three, then A1 and A2 again
}

TEST(SpillFixup, SpillSourceReadingAnotherSpillIsEvaluatedAgain) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  put(ws, "D1", 1);
  put(ws, "D2", 2);
  put(ws, "D3", 3);
  formula(ws, "B1", "=D1:D3*1");
  formula(ws, "C1", "=B2:B3*2");
  calc(wb);
  EXPECT_EQ(text(ws, "C1"), "4");
  EXPECT_EQ(text(ws, "C2"), "6");
}

TEST(SpillFixup, OldSpillIsClearedBeforeTheNewResult) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  for (int r = 1; r <= 3; ++r) put(ws, std::string("D") + std::to_string(r), r);
  formula(ws, "B1", "=D1:D3*1");
  calc(wb);
  EXPECT_EQ(text(ws, "B3"), "3");
  formula(ws, "B1", "=D1:D2*1");
  calc(wb);
  EXPECT_EQ(text(ws, "B2"), "2");
  EXPECT_EQ(text(ws, "B3"), "");
}

TEST(Dynamic, OffsetIsOrderedAfterWhatItReadsAndAlwaysEvaluatedAgain) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  // A1 comes first in cell order, but B5 (which OFFSET reaches) must be
  // evaluated before it.
  formula(ws, "A1", "=OFFSET(B1,4,0)+1");
  formula(ws, "B5", "=C1*2");
  put(ws, "C1", 10);
  calc(wb);
  EXPECT_EQ(text(ws, "A1"), "21");
  calc(wb, incremental());
  put(ws, "C1", 20);
  const CalculationStats s = calc(wb, incremental());
  EXPECT_EQ(text(ws, "A1"), "41");
  EXPECT_EQ(s.cells_calculated, 2u);
}

TEST(Dynamic, NameWithAVolatileDefinitionMakesItsReadersVolatile) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  ASSERT_TRUE(core::define_name(wb, "Next", "=OFFSET(Sheet1!$B$1,1,0)").has_value());
  put(ws, "B2", 4);
  formula(ws, "A1", "=Next*2");
  formula(ws, "A2", "=3");
  const CalculationStats s = calc(wb);
  EXPECT_EQ(text(ws, "A1"), "8");
  EXPECT_EQ(s.volatile_cells, 1u);
  // Edits elsewhere still re-evaluate it (and only it).
  calc(wb, incremental());
  put(ws, "B2", 5);
  EXPECT_EQ(calc(wb, incremental()).cells_calculated, 1u);
  EXPECT_EQ(text(ws, "A1"), "10");
}

TEST(PlanCache, ImagesOfFormulasNotEvaluatedAgainAreKept) {
  core::Workbook wb = small_book();
  calc(wb, incremental());
  core::Worksheet& ws = *wb.worksheet(0);
  // As if B1 and B2 had shown images in the last calculation.
  ws.store_calculation_image(0, 1, core::CalculationImage{std::nullopt, std::nullopt, "b1.png", "", {}});
  ws.store_calculation_image(1, 1, core::CalculationImage{std::nullopt, std::nullopt, "b2.png", "", {}});
  put(ws, "A1", 3);  // B1 and C1 are evaluated again, B2 is not
  calc(wb, incremental());
  EXPECT_FALSE(ws.calculation_image_at(0, 1).has_value());
  ASSERT_TRUE(ws.calculation_image_at(1, 1).has_value());
  EXPECT_EQ(ws.calculation_image_at(1, 1)->source, "b2.png");
  // A full calculation evaluates everything: no image survives it.
  calc(wb);
  EXPECT_FALSE(ws.calculation_image_at(1, 1).has_value());
}

TEST(PlanCache, ValueWrittenIntoASpillBlocksItOnTheNextIncrementalRun) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  for (int r = 1; r <= 3; ++r) put(ws, join({"D", std::to_string(r)}), r);
  formula(ws, "B1", "=D1:D3*1");
  calc(wb, incremental());
  EXPECT_EQ(text(ws, "B3"), "3");
  put(ws, "B3", 99);
  const CalculationStats s = calc(wb, incremental());
  EXPECT_EQ(s.cells_calculated, 1u);
  EXPECT_EQ(text(ws, "B1"), "#SPILL!");
  EXPECT_EQ(text(ws, "B3"), "99");
}

// A legacy array formula fills its own range: the formulas reading cells of
// that range besides its first come after it, however long the chain (here
// longer than the spill fix-up's rounds, and whichever way it runs along
// the cells), and follow it on an incremental run.
TEST(LegacyArray, ReadersOfItsRangeComeAfterIt) {
  constexpr int kSteps = 6;
  for (const bool rightwards : {true, false}) {
    core::Workbook wb = core::workbook_new();
    core::Worksheet& ws = *wb.worksheet(0);
    // Column 0 (or 7) holds 1 to 3 in rows 2 to 4; each of the six columns
    // after (or before) it fills its rows 1 to 4 with the sum of the
    // previous column's rows 2 to 4 (not its formula's cell) plus the row.
    auto column = [&](int step) { return static_cast<std::uint16_t>(rightwards ? step : kSteps + 1 - step); };
    auto name = [](int col) { return std::string(1, static_cast<char>('A' + col)); };
    for (int r = 2; r <= 4; ++r) put(ws, join({name(column(0)), std::to_string(r)}), r - 1);
    for (int step = 1; step <= kSteps; ++step) {
      const std::string from = name(column(step - 1));
      formula(ws, join({name(column(step)), "1"}), join({"{=SUM(", from, "2:", from, "4)+ROW($Z$1:$Z$4)}"}));
      const std::uint64_t key = core::position_key(0, column(step));
      ws.set_formulas_legacy([&](std::uint64_t k) { return k == key || ws.formula_at(k >> 16, k & 0xFFFF)->legacy; });
      ws.set_formula_array_result(0, column(step), core::ArrayRows(4, std::vector<core::CellValue>(1)));
    }
    auto check = [&] {
      double sum = 0;
      for (std::uint32_t r = 1; r <= 3; ++r) sum += ws.get_cell(r, column(0)).as_number();
      for (int step = 1; step <= kSteps; ++step) {
        double next = 0;
        for (int r = 1; r <= 4; ++r) {
          const std::string cell = join({name(column(step)), std::to_string(r)});
          EXPECT_EQ(text(ws, cell), std::to_string(static_cast<long long>(sum + r))) << cell;
          if (r >= 2) next += sum + r;
        }
        sum = next;
      }
    };
    calc(wb);
    check();
    put(ws, join({name(column(0)), "3"}), 10);
    run(wb);
    check();
  }
}

}  // namespace
}  // namespace tabvell::calc
