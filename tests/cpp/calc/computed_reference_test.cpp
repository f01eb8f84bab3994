// References worked out while a formula runs (OFFSET, INDIRECT, a range
// between computed ends, names standing for them), read by functions of
// every kind: each workbook gives the values of its twin written with plain
// references, on one thread and on a pool, and counts only real circular
// references.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calc_test_util.h"

namespace tabvell::calc {
namespace {

using testing::calc;
using testing::formula;
using testing::put;
using testing::text;

// Formulas that stand apart from the cases: with them a calculation is
// large enough for the pool.
constexpr int kPadding = 5000;

void pad(core::Workbook& wb) {
  core::Worksheet& ws = *wb.worksheet(wb.add_worksheet("Pad"));
  for (int r = 1; r <= kPadding; ++r) formula(ws, "A" + std::to_string(r), "=ROW()*2");
}

CalculationOptions threads(std::size_t n) {
  CalculationOptions o;
  o.max_threads = n;
  return o;
}

// Replaces every "@" of a pattern with the area's text.
std::string with_area(std::string_view pattern, std::string_view area) {
  std::string out;
  for (char c : pattern) {
    if (c == '@') {
      out.append(area);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Functions reading a rectangle of eight formula cells (B1:B8), written with
// "@" where the rectangle goes. Each row of column D holds one.
const std::vector<std::string> kReaders = {
    "=SUM(@)",
    "=AVERAGE(@)",
    "=MAX(@)-MIN(@)",
    "=COUNT(@)+COUNTA(@)+COUNTBLANK(@)",
    "=SUMPRODUCT(@,@)",
    "=SUMIF(@,\">25\")",
    "=COUNTIFS(@,\">25\",@,\"<70\")",
    "=AVERAGEIF(@,\"<50\")",
    "=MAXIFS(@,@,\"<60\")",
    "=INDEX(@,3)",
    "=MATCH(40,@,0)",
    "=XMATCH(60,@)",
    "=VLOOKUP(50,@,1,FALSE)",
    "=HLOOKUP(10,TRANSPOSE(@),1,FALSE)",
    "=XLOOKUP(70,@,@)",
    "=LOOKUP(45,@)",
    "=LARGE(@,2)+SMALL(@,2)",
    "=MEDIAN(@)",
    "=RANK.EQ(30,@)",
    "=PERCENTILE.INC(@,0.25)",
    "=STDEV.S(@)",
    "=TEXTJOIN(\",\",TRUE,@)",
    "=CONCAT(@)",
    "=SUBTOTAL(9,@)",
    "=AGGREGATE(4,6,@)",
    "=SUM(MMULT(TRANSPOSE(@),@))",
    "=SUM(FILTER(@,@>30))",
    "=INDEX(SORT(@,1,-1),1)",
    "=ROWS(UNIQUE(@))",
    "=SUM(FREQUENCY(@,{25,55}))",
    "=SUM(@*2)",
    "=LET(x,@,SUM(x)+INDEX(x,8))",
    "=IFERROR(INDEX(@,9),SUM(@))",
    "=CHOOSE(2,0,SUM(@))",
    "=SUMPRODUCT((@>20)*@)",
    "=N(INDEX(@,4))",
    "=SUM(@ B4:B6)",
    "=SUM(INDEX(@,2):INDEX(@,5))",
    "=SUM(OFFSET(@,1,0,2,1))",
    // Cells read where they are written (the same in both twins): what
    // moves a computed reference is read, where it starts is not.
    "=OFFSET(A1,B3/10-1,0)*2",
    "=SUM(OFFSET(A2,B1/10,0,2,1))",
};

// The rectangle B1:B8 as each kind of computed reference writes it ("Dyn"
// is a name standing for an OFFSET).
const std::vector<std::string> kComputedAreas = {
    "OFFSET(B1,0,0,8,1)",
    "INDIRECT(\"B1:B8\")",
    "B1:INDIRECT(\"B8\")",
    "Dyn",
    "INDEX(OFFSET(A1,0,1,8,1),0,1)",
};

// The cells B1:B8 are formulas whose own references are computed, so that
// they wait with the readers and a reader evaluated too early reads them
// before they have their results.
core::Workbook build(std::string_view area, bool dynamic, bool with_pad) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  for (int r = 1; r <= 8; ++r) {
    const std::string row = std::to_string(r);
    put(ws, "A" + row, r);
    formula(ws, "B" + row, dynamic ? "=INDIRECT(\"A" + row + "\")*10" : "=A" + row + "*10");
  }
  EXPECT_TRUE(core::define_name(wb, "Dyn", "OFFSET(Sheet1!$B$1,0,0,8,1)").has_value());
  for (std::size_t i = 0; i < kReaders.size(); ++i) {
    formula(ws, "D" + std::to_string(i + 1), with_area(kReaders[i], area));
  }
  if (with_pad) pad(wb);
  return wb;
}

void expect_same_readers(const core::Workbook& computed, const core::Workbook& plain, std::string_view area) {
  for (std::size_t i = 0; i < kReaders.size(); ++i) {
    const std::string cell = "D" + std::to_string(i + 1);
    EXPECT_EQ(text(*computed.worksheet(0), cell), text(*plain.worksheet(0), cell))
        << with_area(kReaders[i], area) << " against " << with_area(kReaders[i], "B1:B8");
  }
}

class ComputedAreaReaders : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ComputedAreaReaders, ReadWhatTheirPlainTwinReads) {
  const std::size_t n = GetParam();
  for (const std::string& area : kComputedAreas) {
    core::Workbook computed = build(area, true, n > 1);
    core::Workbook plain = build("B1:B8", false, n > 1);
    const CalculationStats a = calc(computed, threads(n));
    const CalculationStats b = calc(plain, threads(n));
    EXPECT_EQ(a.circular_references, 0u) << area;
    EXPECT_EQ(b.circular_references, 0u);
    expect_same_readers(computed, plain, area);
    // An edit, then the kept plan.
    for (core::Workbook* wb : {&computed, &plain}) put(*wb->worksheet(0), "A3", 35);
    calc(computed, testing::incremental(n));
    calc(plain, testing::incremental(n));
    expect_same_readers(computed, plain, area);
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, ComputedAreaReaders, ::testing::Values(1u, 8u));

// Computed areas over a spill made in the same calculation, and over
// formulas of another sheet, read what their plain twins read.
TEST(ComputedReferenceReaders, SpillsAndOtherSheets) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> computed, plain;
    std::vector<std::string> cells;  // of the first sheet, compared
  };
  const std::vector<Case> cases = {
      {{{"B1", "=SEQUENCE(8)*INDIRECT(\"A\"&1)"}, {"D1", "=SUM(OFFSET(B1,0,0,8,1))"}, {"D2", "=INDEX(INDIRECT(\"B1:B\"&8),5)"}},
       {{"B1", "=SEQUENCE(8)*A1"}, {"D1", "=SUM(B1:B8)"}, {"D2", "=INDEX(B1:B8,5)"}},
       {"B8", "D1", "D2"}},
      {{{"Two!B1", "=INDIRECT(\"Sheet1!A\"&1)*3"}, {"Two!B2", "=Two!B1+1"}, {"D1", "=SUM(INDIRECT(\"Two!B1:B\"&2))"},
        {"D2", "=OFFSET(Two!B1,1,0)*2"}},
       {{"Two!B1", "=Sheet1!A1*3"}, {"Two!B2", "=Two!B1+1"}, {"D1", "=SUM(Two!B1:B2)"}, {"D2", "=Two!B2*2"}},
       {"D1", "D2"}},
  };
  for (std::size_t n : {1u, 8u}) {
    for (const Case& c : cases) {
      core::Workbook computed = core::workbook_new(), plain = core::workbook_new();
      for (core::Workbook* wb : {&computed, &plain}) {
        ASSERT_TRUE(wb->add_worksheet_named("Two").has_value());
        put(*wb->worksheet(0), "A1", 2);
        for (const auto& [at, f] : wb == &computed ? c.computed : c.plain) {
          const bool two = at.rfind("Two!", 0) == 0;
          formula(*wb->worksheet(two ? 1 : 0), two ? at.substr(4) : at, f);
        }
        if (n > 1) pad(*wb);
      }
      calc(computed, threads(n));
      calc(plain, threads(n));
      for (const std::string& cell : c.cells) {
        EXPECT_EQ(text(*computed.worksheet(0), cell), text(*plain.worksheet(0), cell)) << cell << " on " << n;
      }
      for (core::Workbook* wb : {&computed, &plain}) put(*wb->worksheet(0), "A1", 5);
      calc(computed, testing::incremental(n));
      calc(plain, testing::incremental(n));
      for (const std::string& cell : c.cells) {
        EXPECT_EQ(text(*computed.worksheet(0), cell), text(*plain.worksheet(0), cell)) << cell << " after an edit on " << n;
      }
    }
  }
}

// A running balance: each row adds to the row above it, reached through
// OFFSET from its own cell. The starting area is no read, so there is no
// circular reference, and the balances are those of the plain chain.
TEST(ComputedReferenceCycles, RunningBalanceFromItsOwnCellIsNoCycle) {
  constexpr int kRows = 2000;
  for (std::size_t n : {1u, 8u}) {
    core::Workbook computed = core::workbook_new(), plain = core::workbook_new();
    for (core::Workbook* wb : {&computed, &plain}) {
      core::Worksheet& ws = *wb->worksheet(0);
      put(ws, "C1", 100);
      for (int r = 2; r <= kRows + 1; ++r) {
        const std::string row = std::to_string(r);
        put(ws, "B" + row, r % 7 - 3);
        formula(ws, "C" + row,
                wb == &computed ? "=OFFSET(C" + row + ",-1,0)+B" + row : "=C" + std::to_string(r - 1) + "+B" + row);
      }
      if (n > 1) pad(*wb);
    }
    const CalculationStats a = calc(computed, threads(n));
    const CalculationStats b = calc(plain, threads(n));
    EXPECT_EQ(a.circular_references, 0u) << n;
    EXPECT_EQ(b.circular_references, 0u);
    EXPECT_EQ(a.errors, 0u);
    for (int r = 2; r <= kRows + 1; r += 199) {
      const std::string cell = "C" + std::to_string(r);
      EXPECT_EQ(text(*computed.worksheet(0), cell), text(*plain.worksheet(0), cell)) << cell;
    }
    EXPECT_EQ(text(*computed.worksheet(0), "C" + std::to_string(kRows + 1)),
              text(*plain.worksheet(0), "C" + std::to_string(kRows + 1)));
  }
}

// Where the computed area does hold the formula's own cell, or one that
// reads it, the cycle is real and counted as its plain twin counts it.
TEST(ComputedReferenceCycles, RealCyclesAreCountedAsTheirPlainTwins) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> computed, plain;
  };
  const std::vector<Case> cases = {
      {{{"A1", "=OFFSET(A1,0,0)+1"}}, {{"A1", "=A1+1"}}},
      {{{"A1", "=SUM(OFFSET(A1,0,0,2,1))"}, {"A3", "=1"}}, {{"A1", "=SUM(A1:A2)"}, {"A3", "=1"}}},
      {{{"A2", "=OFFSET(A2,-1,0)+1"}, {"A1", "=A2*2"}}, {{"A2", "=A1+1"}, {"A1", "=A2*2"}}},
      {{{"A1", "=INDEX(OFFSET(A1,0,0,3,1),1)"}}, {{"A1", "=A1"}}},
      {{{"B1", "=SUM(B2:OFFSET(B1,3,0))"}, {"B3", "=B1"}}, {{"B1", "=SUM(B2:B4)"}, {"B3", "=B1"}}},
  };
  for (std::size_t n : {1u, 8u}) {
    for (const Case& c : cases) {
      core::Workbook computed = core::workbook_new(), plain = core::workbook_new();
      for (const auto& [cell, f] : c.computed) formula(*computed.worksheet(0), cell, f);
      for (const auto& [cell, f] : c.plain) formula(*plain.worksheet(0), cell, f);
      if (n > 1) {
        pad(computed);
        pad(plain);
      }
      const CalculationStats a = calc(computed, threads(n));
      const CalculationStats b = calc(plain, threads(n));
      EXPECT_EQ(a.circular_references, b.circular_references) << c.computed.front().second << " on " << n;
      EXPECT_GT(a.circular_references, 0u) << c.computed.front().second;
    }
  }
}

}  // namespace
}  // namespace tabvell::calc
