// End-to-end behaviour of workbook_calculate on small workbooks.
#include <gtest/gtest.h>

#include <cmath>

#include "base/log.h"
#include "calc/calculate.h"
#include "calc/plan.h"
#include "core/table.h"
#include "calc_test_util.h"

namespace tabvell::calc {
namespace {

using namespace testing;

TEST(Engine, WorkbookWithoutFormulasReportsNothingAndKeepsNoPlan) {
  core::Workbook wb = core::workbook_new();
  put(*wb.worksheet(0), "A1", 1);
  const CalculationStats s = calc(wb);
  EXPECT_EQ(s, CalculationStats{});
  EXPECT_EQ(s.iterations, 0u);
  EXPECT_FALSE(s.converged);
  EXPECT_EQ(wb.calc_plan_cache_as<CalculationPlan>(), nullptr);
  EXPECT_TRUE(wb.worksheet(0)->changed_ranges().empty());
}

TEST(Engine, ChainOfOperatorsIsEvaluatedInDependencyOrder) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  // Written out of order: C1 reads B1, which reads A1.
  formula(ws, "C1", "=B1+1");
  formula(ws, "B1", "=A1*2");
  put(ws, "A1", 5);
  const CalculationStats s = calc(wb);
  EXPECT_EQ(text(ws, "B1"), "10");
  EXPECT_EQ(text(ws, "C1"), "11");
  EXPECT_EQ(s.formula_count, 2u);
  EXPECT_EQ(s.cells_calculated, 2u);
  EXPECT_EQ(s.errors, 0u);
  EXPECT_EQ(s.iterations, 1u);
  EXPECT_TRUE(s.converged);
  EXPECT_NE(wb.calc_plan_cache_as<CalculationPlan>(), nullptr);
  EXPECT_TRUE(ws.changed_ranges().empty());
}

// Results spreadsheets give where the engine used to differ: numeric text
// with blanks around it, a run of sheets, a reference to an empty cell,
// ranges of any size read as the cells stored in them, and functions of
// single values computed element by element over arrays (spilling).
TEST(Engine, ResultsOfReferencesTextAndArrays) {
  core::Workbook wb = core::workbook_new();
  for (const char* name : {"S2", "S3"}) ASSERT_TRUE(wb.add_worksheet_named(name).has_value());
  wb.worksheet(0)->name = "S1";
  put(*wb.worksheet(0), "A1", 1);
  put(*wb.worksheet(1), "A1", 2);
  put(*wb.worksheet(2), "A1", 4);
  put(*wb.worksheet(2), "E1000000", 8);
  core::Worksheet& ws = *wb.worksheet(0);
  put(ws, "D1000", 3);
  formula(ws, "X1", "=\" 5 \"+1");
  formula(ws, "X2", "=SUM(S1:S3!A1)");
  formula(ws, "X3", "=Z99");
  formula(ws, "X4", "=SUM(S3!A:E)");
  formula(ws, "X5", "=COUNT(S3!A:E)");
  formula(ws, "X6", "=SUM(A1:D1000000)");
  formula(ws, "X7", "=SQRT({1,4,9})");
  formula(ws, "X8", "=Z99:Z100");
  const CalculationStats s = calc(wb);
  EXPECT_EQ(s.errors, 0u);
  EXPECT_EQ(text(ws, "X1"), "6");
  EXPECT_EQ(text(ws, "X2"), "7");
  EXPECT_EQ(text(ws, "X3"), "0");
  EXPECT_EQ(ws.get_cell(2, 23), core::CellValue::number(0));
  EXPECT_EQ(text(ws, "X4"), "12");
  EXPECT_EQ(text(ws, "X5"), "2");
  EXPECT_EQ(text(ws, "X6"), "4");
  EXPECT_EQ(text(ws, "Y7"), "2");
  EXPECT_EQ(text(ws, "Z7"), "3");
  EXPECT_EQ(text(ws, "X9"), "0");  // the empty cells of a spilled range show 0
}

// A failed evaluation shows #VALUE! and counts one error; each distinct
// reason is logged once per calculation, naming the function.
TEST(Engine, FailureReasonsAreLoggedOncePerCalculation) {
  auto sink = std::make_shared<MemoryLogSink>();
  set_log_sink(sink);
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  for (int r = 1; r <= 3; ++r) formula(ws, "A" + std::to_string(r), "=GET.CELL(" + std::to_string(r) + ")");
  formula(ws, "B1", "=FOPEN(1)");
  formula(ws, "C1", "=NOSUCH(1)");
  const CalculationStats s = calc(wb);
  clear_log_sink();
  EXPECT_EQ(s.errors, 4u);
  EXPECT_EQ(text(ws, "A2"), "#VALUE!");
  EXPECT_EQ(text(ws, "C1"), "#NAME?");
  std::vector<std::string> messages;
  for (const auto& r : sink->records()) {
    if (r.target == "calc") messages.push_back(r.message);
  }
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "Evaluation error: function not implemented (in FOPEN); 1 formula, first at Sheet1!B1",
                          "Evaluation error: function not implemented (in GET.CELL); 3 formulas, first at Sheet1!A1",
                      }));
}

// The messages a calculation logs under "calc", in order.
std::vector<std::string> calc_messages(const MemoryLogSink& sink) {
  std::vector<std::string> messages;
  for (const auto& r : sink.records()) {
    if (r.target == "calc") messages.push_back(r.message);
  }
  return messages;
}

// A formula whose text does not parse shows #NAME? (whatever value it held,
// and to the formulas that read it), counts once among the formulas and
// once among the errors, is named in the statistics with the parser's
// reason, and its parser's message is logged (once per reason, with the
// first cell).
TEST(Engine, FormulaThatDoesNotParseShowsNameErrorAndCountsOnce) {
  auto sink = std::make_shared<MemoryLogSink>();
  set_log_sink(sink);
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  ASSERT_TRUE(ws.set_cell_formula(0, 0, "=1+(", core::CellValue::number(42)).has_value());
  formula(ws, "B1", "=2*3");
  formula(ws, "C2", "=SUM(2*(");
  formula(ws, "C3", "=Sheet1!A:3");
  formula(ws, "D1", "=IFERROR(A1,\"unread\")");
  const CalculationStats s = calc(wb);
  // Only parse failures: nothing is evaluated, and they are logged all the same.
  core::Workbook none = core::workbook_new();
  formula(*none.worksheet(0), "D4", "=)");
  const CalculationStats t = calc(none);
  clear_log_sink();
  EXPECT_EQ(text(ws, "A1"), "#NAME?");
  EXPECT_EQ(text(ws, "C2"), "#NAME?");
  EXPECT_EQ(text(ws, "B1"), "6");
  EXPECT_EQ(text(ws, "D1"), "unread");
  EXPECT_EQ(s.errors, 3u);
  EXPECT_EQ(s.formula_count, 5u);
  EXPECT_EQ(s.cells_calculated, 2u);
  EXPECT_EQ(s.unparsed_count, 3u);
  ASSERT_EQ(s.unparsed.size(), 3u);
  EXPECT_EQ(s.unparsed[0].cell, "Sheet1!A1");
  EXPECT_EQ(s.unparsed[2].cell, "Sheet1!C3");
  EXPECT_EQ(s.unparsed[2].reason, "Parse error: Expected cell reference after sheet name");
  EXPECT_EQ(text(*none.worksheet(0), "D4"), "#NAME?");
  EXPECT_EQ(t.errors, 1u);
  EXPECT_EQ(t.formula_count, 1u);
  const std::string kValue =
      ": a value belongs there (a number, a text in double quotes, a reference, a name or a function call)";
  EXPECT_EQ(calc_messages(*sink),
            (std::vector<std::string>{
                "Parse error: Expected cell reference after sheet name; 1 formula, first at Sheet1!C3",
                "Parse error: Unexpected end of formula inside parentheses" + kValue + "; 2 formulas, first at Sheet1!A1",
                "Parse error: Unexpected ')'" + kValue + "; 1 formula, first at Sheet1!D4",
            }));
}

// Chains of operators as long as a formula may be (=B1+B2+...+B1100 is
// 5,493 characters) are calculated, on one thread and on many.
TEST(Engine, LongChainsOfOperatorsAreCalculated) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  std::string sum = "=B1";
  for (int r = 1; r <= 1100; ++r) {
    put(ws, "B" + std::to_string(r), r);
    if (r > 1) sum += "+B" + std::to_string(r);
  }
  std::string ones = "=1";
  while (ones.size() + 2 <= 8192) ones += "+1";
  formula(ws, "A1", sum);
  formula(ws, "A2", ones);
  formula(ws, "A3", "=SUM((B1" + [] {
    std::string u;
    for (int r = 2; r <= 1100; ++r) u += ",B" + std::to_string(r);
    return u;
  }() + "))");
  for (std::optional<std::size_t> threads : {std::optional<std::size_t>(1), std::optional<std::size_t>()}) {
    CalculationOptions o;
    o.max_threads = threads;
    const CalculationStats s = calc(wb, o);
    EXPECT_EQ(s.errors, 0u);
    EXPECT_EQ(text(ws, "A1"), "605550");
    EXPECT_EQ(text(ws, "A2"), "4096");
    EXPECT_EQ(text(ws, "A3"), "605550");
  }
}

TEST(Engine, AllFormulasFailingToParseStopBeforeEvaluation) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  formula(ws, "A1", "=1+(");
  formula(ws, "A2", "=)");
  const CalculationStats s = calc(wb);
  EXPECT_EQ(s.errors, 2u);
  EXPECT_EQ(s.formula_count, 2u);  // each counted once, as it does not parse
  EXPECT_EQ(text(ws, "A2"), "#NAME?");
  EXPECT_EQ(s.iterations, 0u);
  EXPECT_FALSE(s.converged);
  EXPECT_EQ(wb.calc_plan_cache_as<CalculationPlan>(), nullptr);
}

TEST(Engine, FailedEvaluationShowsValueErrorAndCounts) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  formula(ws, "A1", "=ABS()");  // too few arguments: the whole formula fails
  const CalculationStats s = calc(wb);
  EXPECT_EQ(text(ws, "A1"), "#VALUE!");
  EXPECT_EQ(s.errors, 1u);
  EXPECT_EQ(s.cells_calculated, 1u);
}

TEST(Engine, UnresolvedExternalCallLeavesTheCellAlone) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  ASSERT_TRUE(ws.set_cell_formula(0, 0, "=[Book.xlsx]!MyFunc(1)", core::CellValue::number(7)).has_value());
  const CalculationStats s = calc(wb);
  EXPECT_EQ(text(ws, "A1"), "7");
  EXPECT_EQ(s.errors, 0u);
  EXPECT_EQ(s.cells_calculated, 0u);
  EXPECT_EQ(s.formula_count, 1u);
}

TEST(Engine, NonFiniteNumbersAreWrittenAsNumError) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  put(ws, "A1", 1e308);
  formula(ws, "B1", "=A1*10");
  formula(ws, "C1", "=A1:A2*10");  // the first element overflows inside a spilled array
  put(ws, "A2", 1);
  calc(wb);
  EXPECT_EQ(text(ws, "B1"), "#NUM!");
  EXPECT_EQ(text(ws, "C1"), "#NUM!");
  EXPECT_EQ(text(ws, "C2"), "10");
}

TEST(Engine, ZeroThreadsAreRefused) {
  core::Workbook wb = core::workbook_new();
  formula(*wb.worksheet(0), "A1", "=1");
  CalculationOptions o;
  o.max_threads = 0;
  auto r = workbook_calculate(wb, o);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, CalcError::Kind::InvalidOption);
  EXPECT_EQ(r.error().message, "max_threads must be at least 1");
  EXPECT_EQ(text(*wb.worksheet(0), "A1"), "");  // nothing was calculated
}

TEST(Engine, IterativeOptionsChangeNothing) {
  auto run = [](bool iterative) {
    core::Workbook wb = core::workbook_new();
    core::Worksheet& ws = *wb.worksheet(0);
    formula(ws, "A1", "=B1+1");
    formula(ws, "B1", "=A1+1");
    CalculationOptions o;
    o.iterative = iterative;
    o.max_iterations = 7;
    o.max_change = 0.5;
    const CalculationStats s = calc(wb, o);
    return std::make_tuple(s, text(ws, "A1"), text(ws, "B1"));
  };
  EXPECT_EQ(run(true), run(false));
  const auto [s, a, b] = run(true);
  EXPECT_EQ(s.iterations, 1u);
  EXPECT_TRUE(s.converged);
  EXPECT_EQ(s.circular_references, 2u);
}

TEST(Engine, CircularReferencesCountEveryCellOnACycle) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> formulas;
    std::uint64_t expected;
  };
  const std::vector<Case> cases = {
      {"self reference", {{"A1", "=A1+1"}}, 1},
      {"pair", {{"A1", "=B1"}, {"B1", "=A1"}}, 2},
      {"two separate cycles", {{"A1", "=B1"}, {"B1", "=A1"}, {"D1", "=D2"}, {"D2", "=D1"}}, 4},
      // X reads Y, Y reads Z, Z reads X and then Y: all three lie on cycles.
      {"cycle with a chord", {{"A1", "=A2"}, {"A2", "=A3"}, {"A3", "=A1+A2"}}, 3},
      {"self reference through a range", {{"A5", "=INDEX(A1:A9,1)+ROWS(A1:A9)"}}, 1},
      {"chain into a cycle", {{"A1", "=B1"}, {"B1", "=C1"}, {"C1", "=B1"}}, 2},
      {"no cycle", {{"A1", "=B1"}, {"B1", "=C1"}}, 0},
  };
  for (const Case& c : cases) {
    core::Workbook wb = core::workbook_new();
    for (const auto& [cell, f] : c.formulas) formula(*wb.worksheet(0), cell, f);
    EXPECT_EQ(calc(wb).circular_references, c.expected) << c.name;
  }
}

TEST(Engine, CycleMembersAreEvaluatedOnceReadingEarlierValues) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  // A1 = B1 + 1 and B1 = A1 + 1, both starting from a stored 10: B1 is
  // finished first (level 1) and reads the old A1, A1 then reads the new B1.
  ASSERT_TRUE(ws.set_cell_formula(0, 0, "=B1+1", core::CellValue::number(10)).has_value());
  ASSERT_TRUE(ws.set_cell_formula(0, 1, "=A1+1", core::CellValue::number(10)).has_value());
  const CalculationStats s = calc(wb);
  EXPECT_EQ(text(ws, "B1"), "11");
  EXPECT_EQ(text(ws, "A1"), "12");
  EXPECT_EQ(s.cells_calculated, 2u);
}

TEST(Engine, ReferenceToAMissingSheetIsNoSelfReference) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  formula(ws, "A1", "=Nosuch!A1");
  const CalculationStats s = calc(wb);
  EXPECT_EQ(s.circular_references, 0u);
  EXPECT_EQ(text(ws, "A1"), "#REF!");
}

TEST(Engine, SheetNamesResolveWithoutRegardToCaseAsTheEvaluatorDoes) {
  core::Workbook wb = core::workbook_new();
  ASSERT_TRUE(wb.add_worksheet_named("Data").has_value());
  // Sheet1!A1 reads data!B1, a formula written after it in sheet order.
  formula(*wb.worksheet(0), "A1", "=data!B1*2");
  formula(*wb.worksheet(1), "B1", "=C1+1");
  put(*wb.worksheet(1), "C1", 4);
  calc(wb);
  EXPECT_EQ(text(*wb.worksheet(0), "A1"), "10");
}

TEST(Engine, ChosenSheetsBringTheSheetsTheyRead) {
  core::Workbook wb = core::workbook_new();
  ASSERT_TRUE(wb.add_worksheet_named("Sheet2").has_value());
  ASSERT_TRUE(wb.add_worksheet_named("Sheet3").has_value());
  ASSERT_TRUE(wb.add_worksheet_named("Sheet4").has_value());
  formula(*wb.worksheet(0), "A1", "=Sheet2!A1+1");
  formula(*wb.worksheet(1), "A1", "=Sheet3!A1+1");
  formula(*wb.worksheet(2), "A1", "=5");
  formula(*wb.worksheet(3), "A1", "=99");
  CalculationOptions o;
  o.sheets = {0};
  const CalculationStats s = calc(wb, o);
  EXPECT_EQ(s.formula_count, 3u);
  EXPECT_EQ(text(*wb.worksheet(0), "A1"), "7");
  EXPECT_EQ(text(*wb.worksheet(3), "A1"), "");

  // A name a LET binds brings no sheet, even where a defined name of that
  // name would; the same name outside the LET does.
  ASSERT_TRUE(core::define_name(wb, "Far", "Sheet4!$A$1").has_value());
  formula(*wb.worksheet(0), "B1", "=LET(Far,2,Far*3)");
  EXPECT_EQ(calc(wb, o).formula_count, 4u);
  formula(*wb.worksheet(0), "B2", "=LET(Near,2,Far*Near)");
  EXPECT_EQ(calc(wb, o).formula_count, 6u);
  EXPECT_EQ(text(*wb.worksheet(0), "B2"), "198");

  // A structured reference brings the sheet that holds its table.
  ASSERT_TRUE(wb.add_worksheet_named("Sheet5").has_value());
  core::Table t;
  t.name = "Far5";
  t.reference = core::cell_range_from_corners(0, 0, 2, 0);
  core::TableColumn qty;
  qty.id = 1;
  qty.name = "Qty";
  t.columns = {qty};
  wb.worksheet(4)->add_table(t);
  formula(*wb.worksheet(4), "A2", "=7");
  formula(*wb.worksheet(0), "C1", "=SUM(Far5[Qty])");
  EXPECT_EQ(calc(wb, o).formula_count, 8u);
  EXPECT_EQ(text(*wb.worksheet(0), "C1"), "7");
}

TEST(Engine, VolatileCellsFollowTheOption) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  formula(ws, "A1", "=NOW()");
  formula(ws, "A2", "=RAND()+A1");
  formula(ws, "A3", "=1");
  EXPECT_EQ(calc(wb).volatile_cells, 2u);
  CalculationOptions o;
  o.calculate_volatile = false;
  EXPECT_EQ(calc(wb, o).volatile_cells, 0u);
}

TEST(Engine, RunningTotals) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  // Beside a column of ones, and inside the summed column itself (each
  // total reads every total above it: powers of two).
  put(ws, "E1", 1);
  for (int r = 1; r <= 2000; ++r) {
    const std::string row = std::to_string(r), next = std::to_string(r + 1);
    put(ws, join({"C", row}), 1);
    formula(ws, join({"D", row}), join({"=SUM(C$1:C", row, ")"}));
    if (r < 500) formula(ws, join({"E", next}), join({"=SUM(E$1:E", row, ")"}));
  }
  for (const std::size_t threads : {1, 4}) {
    CalculationOptions o;
    o.max_threads = threads;
    const CalculationStats s = calc(wb, o);
    EXPECT_EQ(s.errors, 0u);
    EXPECT_EQ(s.circular_references, 0u);
    EXPECT_EQ(text(ws, "D2000"), "2000");
    EXPECT_EQ(ws.get_cell(499, 4).as_number(), std::ldexp(1.0, 498));
  }
}

TEST(Engine, LetBindingsNeitherCycleNorTurnVolatile) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  ASSERT_TRUE(core::define_name(wb, "x", "Sheet1!$A$1").has_value());
  ASSERT_TRUE(core::define_name(wb, "y", "=RAND()").has_value());
  formula(ws, "A1", "=LET(x,1,x+1)");
  formula(ws, "A2", "=LET(y,2,y)");
  formula(ws, "A3", "=x*10");
  const CalculationStats s = calc(wb);
  EXPECT_EQ(s.circular_references, 0u);
  EXPECT_EQ(s.volatile_cells, 0u);
  EXPECT_EQ(text(ws, "A1"), "2");
  EXPECT_EQ(text(ws, "A2"), "2");
  EXPECT_EQ(text(ws, "A3"), "20");
}

}  // namespace
}  // namespace tabvell::calc
