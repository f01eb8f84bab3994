// What the planner finds each formula reads, and the order and levels it
// derives from that.
#include <gtest/gtest.h>

#include <algorithm>

#include "calc/collect.h"
#include "calc/order.h"
#include "calc/precedents.h"
#include "core/table.h"
#include "calc_test_util.h"

namespace tabvell::calc {
namespace {

using namespace testing;

struct Planned {
  CalculationContext context;
  DependencyGraph graph;
  EvaluationOrder order;

  std::uint32_t index(std::string_view a1, std::uint64_t sheet = 0) const {
    const auto a = at(a1);
    auto i = context.formulas.find(CellKey{sheet, a.row, a.col});
    EXPECT_TRUE(i.has_value()) << a1;
    return i.value_or(0);
  }
  // The formula cells a formula depends on, expanded through segment nodes,
  // as sorted A1 texts.
  std::vector<std::string> formula_precedents(std::string_view a1) const {
    std::vector<std::uint32_t> work(graph.precedents(index(a1)).begin(), graph.precedents(index(a1)).end());
    std::vector<std::string> out;
    while (!work.empty()) {
      const std::uint32_t v = work.back();
      work.pop_back();
      if (v < graph.formula_count) {
        const CellKey& k = context.formulas.keys[v];
        out.push_back(core::cell_ref_to_a1(core::CellAddress{k.row, k.col, false, false}));
      } else {
        for (std::uint32_t p : graph.precedents(v)) work.push_back(p);
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<core::SheetRange> ranges(std::string_view a1) const {
    auto r = graph.ranges_of(index(a1));
    std::vector<core::SheetRange> out(r.begin(), r.end());
    for (const core::SheetRange& f : graph.fixed_ranges_of(index(a1))) out.push_back(f);
    return out;
  }
};

Planned plan(core::Workbook& wb) {
  Planned p;
  CalculationStats stats;
  collect_formulas(p.context, wb, stats);
  p.graph = plan_precedents(p.context.formulas, wb, false, true);
  p.order = order_formulas(p.graph, p.context.in_cycle);
  return p;
}

core::SheetRange rect(std::string_view a1, std::string_view b1, std::uint64_t sheet = 0) {
  const auto a = at(a1), b = at(b1);
  return core::sheet_range(sheet, a.row, a.col, b.row, b.col);
}

using Strings = std::vector<std::string>;

TEST(Plan, RangeDependsOnTheFormulaCellsInsideIt) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  formula(ws, "B1", "=ROWS(A1:A10)");
  formula(ws, "A3", "=1");
  formula(ws, "A7", "=2");
  const Planned p = plan(wb);
  EXPECT_EQ(p.formula_precedents("B1"), (Strings{"A3", "A7"}));
  EXPECT_EQ(p.ranges("B1"), (std::vector<core::SheetRange>{rect("A1", "A10")}));
}

// A column of formulas without gaps finds a row's place without a search:
// the same place as the search, for rows before, inside and past it.
TEST(Plan, ColumnPlacesWithAndWithoutGaps) {
  const std::vector<std::vector<std::uint32_t>> columns = {{5, 6, 7, 8, 9}, {0, 1, 2}, {7}, {2, 4, 8}, {3, 4, 6, 7}};
  for (const auto& rows : columns) {
    ColumnFormulas c;
    c.rows = rows;
    for (std::uint64_t row = 0; row <= 12; ++row) {
      const auto expected = static_cast<std::size_t>(std::lower_bound(rows.begin(), rows.end(), row) - rows.begin());
      EXPECT_EQ(c.first_at_or_after(row), expected) << rows.front() << ".." << rows.back() << " at " << row;
    }
  }
}

// The column index holds each sheet that has formulas, its columns in
// order, each column's rows in order beside the formulas at them: columns
// with gaps side by side, a column alone on its sheet, a sheet between
// without formulas. A range over the columns reads every formula in it.
TEST(Plan, TheColumnIndexHoldsEachSheetsColumnsInOrder) {
  core::Workbook wb = core::workbook_new();
  for (const char* name : {"Two", "Three", "Four"}) ASSERT_TRUE(wb.add_worksheet_named(name).has_value());
  for (const char* a1 : {"C5", "A1", "A3", "C1", "B2"}) formula(*wb.worksheet(0), a1, "=1");
  formula(*wb.worksheet(0), "E1", "=SUM(A1:C5)");
  for (const char* a1 : {"D2", "D3", "D4"}) formula(*wb.worksheet(1), a1, "=2");
  for (const char* a1 : {"B7", "A7", "B8"}) formula(*wb.worksheet(3), a1, "=3");
  const Planned p = plan(wb);
  struct Column {
    std::uint64_t sheet;
    std::vector<std::string> cells;
  };
  const std::vector<Column> expected = {{0, {"A1", "A3"}}, {0, {"B2"}}, {0, {"C1", "C5"}}, {0, {"E1"}},
                                        {1, {"D2", "D3", "D4"}}, {3, {"A7"}}, {3, {"B7", "B8"}}};
  std::vector<Column> got;
  for (const SheetFormulas& sf : p.graph.sheets) {
    for (const ColumnFormulas& c : sf.columns) {
      Column column{sf.sheet, {}};
      ASSERT_EQ(c.rows.size(), c.ids.size());
      for (std::size_t k = 0; k < c.rows.size(); ++k) {
        const std::string a1 = core::cell_ref_to_a1(core::CellAddress{c.rows[k], c.col, false, false});
        EXPECT_EQ(c.ids[k], p.index(a1, sf.sheet)) << a1;
        column.cells.push_back(a1);
      }
      got.push_back(column);
    }
  }
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].sheet, expected[k].sheet) << k;
    EXPECT_EQ(got[k].cells, expected[k].cells) << k;
  }
  EXPECT_EQ(p.formula_precedents("E1"), (Strings{"A1", "A3", "B2", "C1", "C5"}));
}

// Formulas filled down read cells and ranges of a column of formulas
// without gaps, at its edges too.
TEST(Plan, ReadsOfAColumnFilledDown) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  for (int r = 2; r <= 6; ++r) formula(ws, "A" + std::to_string(r), "=" + std::to_string(r));
  formula(ws, "B1", "=A1+A2");
  formula(ws, "B2", "=SUM(A5:A9)");
  formula(ws, "B3", "=A7");
  formula(ws, "B4", "=SUM(A1:A3)");
  const Planned p = plan(wb);
  EXPECT_EQ(p.formula_precedents("B1"), (Strings{"A2"}));
  EXPECT_EQ(p.formula_precedents("B2"), (Strings{"A5", "A6"}));
  EXPECT_TRUE(p.formula_precedents("B3").empty());
  EXPECT_EQ(p.formula_precedents("B4"), (Strings{"A2", "A3"}));
}

// A column filled down whose cells read the cell above, a column of
// formulas with gaps beside it, a data range twice and an absolute cell: each
// formula finds the formulas it reads as edges and the rest as rectangles,
// the repeated range once; the levels climb the column in cell order.
TEST(Plan, FormulasFilledDownReadingTheCellsAbove) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  for (int r = 1; r <= 6; ++r) put(ws, "A" + std::to_string(r), r);
  formula(ws, "B1", "=A1*2");
  for (int r = 2; r <= 6; ++r) {
    const std::string up = std::to_string(r - 1), here = std::to_string(r);
    formula(ws, "B" + here,
            "=B" + up + "*0.5+A" + here + "+SUM(A" + up + ":A" + here + ")+SUM(A" + up + ":A" + here + ")+$B$1+C" + up);
  }
  for (const char* c : {"C1", "C3", "C5"}) formula(ws, c, "=1");
  const Planned p = plan(wb);
  const struct {
    const char* cell;
    Strings precedents;
    std::vector<core::SheetRange> ranges;
  } cases[] = {
      {"B2", {"B1", "B1", "C1"}, {rect("A2", "A2"), rect("A1", "A2")}},
      {"B3", {"B1", "B2"}, {rect("A3", "A3"), rect("A2", "A3"), rect("C2", "C2")}},
      {"B4", {"B1", "B3", "C3"}, {rect("A4", "A4"), rect("A3", "A4")}},
      {"B6", {"B1", "B5", "C5"}, {rect("A6", "A6"), rect("A5", "A6")}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(p.formula_precedents(c.cell), c.precedents) << c.cell;
    std::vector<core::SheetRange> ranges = p.ranges(c.cell), expected = c.ranges;
    std::sort(ranges.begin(), ranges.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ranges, expected) << c.cell;
  }
  for (int r = 1; r <= 6; ++r) {
    EXPECT_EQ(p.order.levels[p.index("B" + std::to_string(r))], static_cast<std::uint32_t>(r)) << r;
  }
  EXPECT_EQ(p.order.levels[p.index("C3")], 1u);
  std::vector<std::uint32_t> in_order(p.context.formulas.size());
  for (std::uint32_t i = 0; i < in_order.size(); ++i) in_order[i] = i;
  EXPECT_EQ(p.order.order, in_order);
  EXPECT_EQ(p.context.cycle_count(), 0u);
}

// A column whose first formula reads one cell and every other six
// rectangles and the formula above: the chunk's lists, sized from its first
// formula, grow several times; on one thread and in chunks alike every
// formula keeps exactly its own reads.
TEST(Plan, ListsGrowPastWhatTheFirstFormulaOfAChunkTook) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  constexpr int kRows = 5000;
  formula(ws, "B1", "=A1");
  for (int r = 2; r <= kRows; ++r) {
    const std::string up = std::to_string(r - 1), here = std::to_string(r), down = std::to_string(r + 1);
    std::string text = "=B" + up;
    for (const char* c : {"A", "C", "D", "E", "F", "G"}) text += std::string("+SUM(") + c + here + ":" + c + down + ")";
    formula(ws, "B" + here, text);
  }
  Planned p = plan(wb);
  const DependencyGraph chunked = plan_precedents(p.context.formulas, wb, true, true);
  for (int r : {2, 3, 1000, 2048, 2049, 4097, kRows}) {
    const std::string here = std::to_string(r), down = std::to_string(r + 1);
    EXPECT_EQ(p.formula_precedents("B" + here), (Strings{"B" + std::to_string(r - 1)})) << r;
    std::vector<core::SheetRange> expected;
    for (const char* c : {"A", "C", "D", "E", "F", "G"}) expected.push_back(rect(c + here, c + down));
    EXPECT_EQ(p.ranges("B" + here), expected) << r;
  }
  EXPECT_EQ(p.ranges("B1"), (std::vector<core::SheetRange>{rect("A1", "A1")}));
  ASSERT_EQ(chunked.formula_count, p.graph.formula_count);
  for (std::uint32_t i = 0; i < p.graph.formula_count; ++i) {
    const auto a = p.graph.ranges_of(i), b = chunked.ranges_of(i);
    ASSERT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << i;
    const auto x = p.graph.precedents(i), y = chunked.precedents(i);
    ASSERT_TRUE(std::equal(x.begin(), x.end(), y.begin(), y.end())) << i;
  }
}

TEST(Plan, RepeatedReferenceIsTwoEdges) {
  core::Workbook wb = core::workbook_new();
  formula(*wb.worksheet(0), "A1", "=1");
  formula(*wb.worksheet(0), "B1", "=A1+A1");
  const Planned p = plan(wb);
  EXPECT_EQ(p.formula_precedents("B1"), (Strings{"A1", "A1"}));
  EXPECT_EQ(p.graph.plan_edges, 2u);
  EXPECT_TRUE(p.ranges("B1").empty());
}

TEST(Plan, IndexIsNarrowedToThePositionItPicks) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  for (int r = 1; r <= 100; ++r) formula(ws, std::string("B") + std::to_string(r), std::string("=") + std::to_string(r));
  for (int r = 1; r <= 100; ++r) put(ws, std::string("C") + std::to_string(r), r * 10);
  formula(ws, "D1", "=INDEX(B1:B100,5)");
  formula(ws, "D2", "=INDEX(B1:B100,200)");
  formula(ws, "D3", "=INDEX(B1:B100,MATCH(70,C1:C100,0))");
  formula(ws, "D4", "=INDEX(B1:B100,MATCH(RAND(),C1:C100,0))");
  const Planned p = plan(wb);
  EXPECT_EQ(p.formula_precedents("D1"), (Strings{"B5"}));
  EXPECT_EQ(p.ranges("D1"), (std::vector<core::SheetRange>{rect("B1", "B100")}));
  EXPECT_EQ(p.formula_precedents("D2").size(), 100u);
  EXPECT_EQ(p.formula_precedents("D3"), (Strings{"B7"}));
  // A volatile lookup is never folded.
  EXPECT_EQ(p.formula_precedents("D4").size(), 100u);
  EXPECT_EQ(p.graph.folded_lookup_ranges, (std::vector<core::SheetRange>{rect("C1", "C100")}));
}

TEST(Plan, LookupOverFormulaCellsIsNotFolded) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  for (int r = 1; r <= 9; ++r) formula(ws, std::string("B") + std::to_string(r), "=1");
  formula(ws, "C4", "=7");
  formula(ws, "D1", "=INDEX(B1:B9,MATCH(7,C1:C9,0))");
  const Planned p = plan(wb);
  EXPECT_EQ(p.formula_precedents("D1").size(), 10u);  // B1:B9 and C4
  EXPECT_TRUE(p.graph.folded_lookup_ranges.empty());
}

TEST(Plan, DefinedNamesAreFollowed) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  ASSERT_TRUE(core::define_name(wb, "Rate", "Sheet1!$B$1").has_value());
  ASSERT_TRUE(core::define_name(wb, "Block", "=Sheet1!$C$1:$C$4").has_value());
  ASSERT_TRUE(core::define_name(wb, "Twice", "=Rate*2").has_value());
  formula(ws, "B1", "=3");
  formula(ws, "C2", "=4");
  formula(ws, "A1", "=Twice+ROWS(Block)");
  const Planned p = plan(wb);
  EXPECT_EQ(p.formula_precedents("A1"), (Strings{"B1", "C2"}));
  EXPECT_EQ(p.ranges("A1"), (std::vector<core::SheetRange>{rect("C1", "C4")}));
}

// Names a LET binds are no defined names inside the call; a value sees the
// names bound before it only, and a defined name's formula sees none.
TEST(Plan, NamesBoundByLetAreNotDefinedNames) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  ASSERT_TRUE(core::define_name(wb, "x", "Sheet1!$A$1").has_value());
  ASSERT_TRUE(core::define_name(wb, "y", "=RAND()").has_value());
  ASSERT_TRUE(core::define_name(wb, "Outer", "=x*10").has_value());
  formula(ws, "B1", "=1");
  formula(ws, "C1", "=2");
  formula(ws, "A1", "=LET(x,1,x+1)");                  // no cycle through the name x
  formula(ws, "A2", "=LET(y,2,y)");                    // not volatile
  formula(ws, "A3", "=LET(_xlpm.X,B1,x+1)");           // bound under its stored name, any case
  formula(ws, "A4", "=LET(z,x+C1,x,z,x)");             // the first value reads the defined x
  formula(ws, "A5", "=LET(x,3,Outer)");                // Outer's x is the defined one
  formula(ws, "A6", "=_xlfn.LET(a,1,LET(x,a,x)+y)");   // y outside any LET binding it: the name
  const Planned p = plan(wb);
  EXPECT_EQ(std::count(p.context.in_cycle.begin(), p.context.in_cycle.end(), 1), 0);
  EXPECT_TRUE(p.formula_precedents("A2").empty());
  EXPECT_EQ(p.formula_precedents("A3"), (Strings{"B1"}));
  EXPECT_EQ(p.formula_precedents("A4"), (Strings{"A1", "C1"}));
  EXPECT_EQ(p.formula_precedents("A5"), (Strings{"A1"}));
  EXPECT_FALSE(p.context.formulas.is_volatile[p.index("A2")]);
  EXPECT_TRUE(p.context.formulas.is_volatile[p.index("A6")]);
}

TEST(Plan, NamesThatExpandIntoThemselvesStop) {
  core::Workbook wb = core::workbook_new();
  ASSERT_TRUE(core::define_name(wb, "Loop", "=Loop+1").has_value());
  formula(*wb.worksheet(0), "A1", "=Loop");
  const Planned p = plan(wb);
  EXPECT_TRUE(p.formula_precedents("A1").empty());
}

// Each name uses the one before twice: planning costs one expansion per
// name, not two to the power of their count.
TEST(Plan, NamesUsingANameTwiceAreExpandedOnce) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  ASSERT_TRUE(core::define_name(wb, "Twice_0", "Sheet1!$B$1+Sheet1!$C$1:$C$2").has_value());
  for (int i = 1; i <= 31; ++i) {
    const std::string prev = "Twice_" + std::to_string(i - 1);
    ASSERT_TRUE(core::define_name(wb, "Twice_" + std::to_string(i), prev + "+" + prev).has_value());
  }
  formula(ws, "B1", "=1");
  formula(ws, "A1", "=Twice_31");
  const Planned p = plan(wb);
  EXPECT_EQ(p.formula_precedents("A1"), (Strings{"B1"}));
  EXPECT_EQ(p.ranges("A1"), (std::vector<core::SheetRange>{rect("C1", "C2")}));
}

TEST(Plan, StructuredReferenceReadsItsTableColumn) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  core::Table t;
  t.name = "Sales";
  t.reference = core::cell_range_from_corners(0, 0, 4, 1);  // A1:B5, header row 1
  core::TableColumn qty, price;
  qty.id = 1;
  qty.name = "Qty";
  price.id = 2;
  price.name = "Price";
  t.columns = {qty, price};
  ws.add_table(t);
  formula(ws, "B3", "=[@Qty]*2");
  formula(ws, "D1", "=ROWS(Sales[Price])");
  const Planned p = plan(wb);
  EXPECT_EQ(p.ranges("B3"), (std::vector<core::SheetRange>{rect("A2", "A5")}));
  EXPECT_EQ(p.formula_precedents("D1"), (Strings{"B3"}));
}

TEST(Plan, ReferencesKnownOnlyWhenRunAreOrderedLast) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  formula(ws, "A1", "=INDIRECT(\"B9\")");
  formula(ws, "B9", "=C9+1");
  formula(ws, "C9", "=1");
  formula(ws, "A2", "=A1*2");  // after the dynamic formula
  const Planned p = plan(wb);
  const auto lv = [&](std::string_view a1) { return p.order.levels[p.index(a1)]; };
  EXPECT_GT(lv("A1"), lv("B9"));
  EXPECT_GT(lv("A2"), lv("A1"));
  EXPECT_EQ(p.context.cycle_count(), 0u);
  EXPECT_TRUE(p.graph.is_dynamic[p.index("A1")]);
}

TEST(Plan, LevelsAndOrder) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  formula(ws, "A1", "=B1+1");
  formula(ws, "C1", "=A1*2");
  formula(ws, "D1", "=D1");
  const Planned p = plan(wb);
  EXPECT_EQ(p.order.levels[p.index("A1")], 1u);
  EXPECT_EQ(p.order.levels[p.index("C1")], 2u);
  EXPECT_EQ(p.order.levels[p.index("D1")], 1u);
  EXPECT_EQ(p.order.max_level, 2u);
  EXPECT_EQ(p.order.order, (std::vector<std::uint32_t>{p.index("A1"), p.index("C1"), p.index("D1")}));
}

// Formulas that read data only: no edge at all, so the graph keeps no
// offsets and the order no lists, every formula on level 1. Planned on the
// pool too, in chunks where the formulas of the first read only through
// their shapes' fixed lists (no count of their own) and those of a later one
// read rectangles of their own: each still reads what its text names.
TEST(Plan, FormulasReadingOnlyDataHaveNoEdges) {
  for (const bool parallel : {false, true}) {
    core::Workbook wb = core::workbook_new();
    core::Worksheet& ws = *wb.worksheet(0);
    constexpr int kTyped = 3000, kRelative = 3000;
    for (int r = 1; r <= kTyped; ++r) {
      formula(ws, "E" + std::to_string(r), "=VLOOKUP(" + std::to_string(r) + ",$A$1:$B$50,2,FALSE)");
    }
    for (int r = kTyped + 1; r <= kTyped + kRelative; ++r) {
      formula(ws, "E" + std::to_string(r), "=A" + std::to_string(r) + "*2");
    }
    Planned p;
    CalculationStats stats;
    collect_formulas(p.context, wb, stats);
    p.graph = plan_precedents(p.context.formulas, wb, parallel, true);
    p.order = order_formulas(p.graph, p.context.in_cycle);
    const std::size_t n = kTyped + kRelative;
    ASSERT_EQ(p.graph.formula_count, n) << parallel;
    EXPECT_TRUE(p.graph.prec_offsets.empty()) << parallel;
    EXPECT_TRUE(p.graph.dep_offsets.empty()) << parallel;
    for (const std::string_view a1 : {"E1", "E3000", "E3001", "E6000"}) {
      EXPECT_TRUE(p.graph.precedents(p.index(a1)).empty()) << a1;
      EXPECT_TRUE(p.graph.dependents(p.index(a1)).empty()) << a1;
    }
    EXPECT_EQ(p.ranges("E1"), std::vector{rect("A1", "B50")}) << parallel;
    EXPECT_EQ(p.ranges("E3000"), std::vector{rect("A1", "B50")}) << parallel;
    EXPECT_EQ(p.ranges("E3001"), std::vector{rect("A3001", "A3001")}) << parallel;
    EXPECT_EQ(p.ranges("E6000"), std::vector{rect("A6000", "A6000")}) << parallel;
    EXPECT_EQ(p.order.max_level, 1u);
    EXPECT_EQ(p.order.formulas, n);
    EXPECT_TRUE(p.order.levels.empty() && p.order.order.empty());
    EXPECT_EQ(p.context.cycle_count(), 0u);
  }
}

// Formulas reading formulas further down the sheet, directly and through a
// range over a column long enough for a segment tree: each is one level
// above the highest it reads, and comes after all of them in the order.
TEST(Plan, LevelsOfFormulasReadingLaterOnes) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  formula(ws, "A1", "=SUM(B1:B40)");
  formula(ws, "A2", "=A1+B40+D5");
  for (int r = 1; r <= 40; ++r) {
    formula(ws, "B" + std::to_string(r), "=C" + std::to_string(r) + "*2");
    formula(ws, "C" + std::to_string(r), "=1");
  }
  formula(ws, "D5", "=E9");
  formula(ws, "E9", "=C40");
  const Planned p = plan(wb);
  const std::pair<const char*, std::uint32_t> expected[] = {{"C1", 1}, {"C40", 1}, {"B1", 2}, {"B40", 2},
                                                            {"E9", 2},  {"D5", 3},  {"A1", 3}, {"A2", 4}};
  for (const auto& [cell, level] : expected) EXPECT_EQ(p.order.levels[p.index(cell)], level) << cell;
  EXPECT_EQ(p.order.max_level, 4u);
  EXPECT_EQ(p.context.cycle_count(), 0u);
  std::vector<std::size_t> at(p.order.order.size());
  for (std::size_t k = 0; k < p.order.order.size(); ++k) at[p.order.order[k]] = k;
  for (const char* cell : {"A1", "A2", "D5", "B7"}) {
    for (const std::string& read : p.formula_precedents(cell)) EXPECT_LT(at[p.index(read)], at[p.index(cell)]) << cell;
  }
}

// Columns of several shapes side by side, met in turns row by row (each
// cell typed with a constant of its own): every formula reads what its own
// text names, whichever shape came before it.
TEST(Plan, ShapesSideBySideEachReadWhatTheirOwnTextsName) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  formula(ws, "F1", "=1");
  for (int r = 1; r <= 30; ++r) {
    const std::string row = std::to_string(r), next = std::to_string(r + 1), key = std::to_string(r * 7 % 11);
    formula(ws, "A" + row, "=B" + row + "+$F$1*" + key);
    formula(ws, "B" + row, "=C" + next + "*" + key);
    formula(ws, "C" + row, "=VLOOKUP(" + key + ",$F$1:$G$9,2,FALSE)");
  }
  formula(ws, "C31", "=2");
  const Planned p = plan(wb);
  const std::pair<const char*, Strings> expected[] = {
      {"A1", {"B1", "F1"}}, {"A17", {"B17", "F1"}}, {"B1", {"C2"}}, {"B30", {"C31"}}, {"C5", {"F1"}}};
  for (const auto& [cell, reads] : expected) EXPECT_EQ(p.formula_precedents(cell), reads) << cell;
  EXPECT_EQ(p.order.levels[p.index("A1")], p.order.levels[p.index("B1")] + 1);
  EXPECT_EQ(p.order.levels[p.index("B1")], p.order.levels[p.index("C2")] + 1);
}

// Columns filled down side by side, sixteen columns apart as well as next
// to each other (A and Q, B and R, C and S), each of a shape of its own,
// and columns whose rows take turns between two shapes (E, S): met in
// turns row by row, every formula still reads what its own text names.
TEST(Plan, ColumnsFilledDownSideBySideKeepTheirOwnShapes) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  for (int r = 1; r <= 20; ++r) {
    const std::string row = std::to_string(r), next = std::to_string(r + 1), above = std::to_string(r - 1);
    put(ws, "D" + row, r);
    formula(ws, "A" + row, "=Q" + row + "+1");
    formula(ws, "B" + row, "=D" + row + "*2");
    formula(ws, "C" + row, "=B" + row + "+A" + row);
    formula(ws, "E" + row, r % 2 ? "=D" + row + "*3" : "=E" + above + "+B" + row);
    formula(ws, "Q" + row, "=B" + next + "*2");
    formula(ws, "R" + row, "=A" + row + "-C" + row);
    formula(ws, "S" + row, r % 2 ? "=D" + row + "*3" : "=S" + above + "+C" + row);
  }
  const Planned p = plan(wb);
  const std::pair<const char*, Strings> expected[] = {
      {"A1", {"Q1"}},       {"A12", {"Q12"}},       {"B7", {}},           {"C9", {"A9", "B9"}},
      {"Q3", {"B4"}},       {"Q20", {}},            {"R1", {"A1", "C1"}}, {"R20", {"A20", "C20"}},
      {"E1", {}},           {"E2", {"B2", "E1"}},   {"E19", {}},          {"E20", {"B20", "E19"}},
      {"S1", {}},           {"S2", {"C2", "S1"}},   {"S19", {}},          {"S20", {"C20", "S19"}}};
  for (const auto& [cell, reads] : expected) EXPECT_EQ(p.formula_precedents(cell), reads) << cell;
  EXPECT_EQ(p.order.levels[p.index("A5")], p.order.levels[p.index("Q5")] + 1);
  EXPECT_EQ(p.order.levels[p.index("Q5")], p.order.levels[p.index("B6")] + 1);
}

TEST(Plan, SegmentTreeEdgesCoverExactlyTheFormulasOfARange) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  // Formulas in every third row of column A; ranges over many spans.
  for (int r = 1; r <= 600; r += 3) formula(ws, std::string("A") + std::to_string(r), "=1");
  const int spans[][2] = {{1, 600}, {2, 5}, {4, 300}, {100, 101}, {37, 599}, {598, 600}, {1, 1}};
  int col = 0;
  for (const auto& s : spans) {
    const std::string cell = std::string(1, static_cast<char>('C' + col++)) + "1";
    formula(ws, cell, std::string("=ROWS(A") + std::to_string(s[0]) + std::string(":A") + std::to_string(s[1]) + ")");
  }
  const Planned p = plan(wb);
  col = 0;
  for (const auto& s : spans) {
    const std::string cell = std::string(1, static_cast<char>('C' + col++)) + "1";
    Strings expected;
    for (int r = 1; r <= 600; r += 3) {
      if (r >= s[0] && r <= s[1]) expected.push_back(std::string("A") + std::to_string(r));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(p.formula_precedents(cell), expected) << cell;
  }
}

TEST(Plan, MillionCellChainPlansWithoutRecursion) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  put(ws, "A1", 1);
  for (std::uint32_t r = 1; r <= 1000000; ++r) {
    ASSERT_TRUE(ws.set_cell_formula(r, 0, std::string("=A") + std::to_string(r) + "+1", core::CellValue()).has_value());
  }
  const Planned p = plan(wb);
  EXPECT_EQ(p.order.max_level, 1000000u);
  EXPECT_EQ(p.context.cycle_count(), 0u);
}

}  // namespace
}  // namespace tabvell::calc
