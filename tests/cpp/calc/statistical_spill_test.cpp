// Array results of the statistical and conditional functions spill through
// the calculation, and formulas reading the spilled cells see them.
#include <gtest/gtest.h>

#include "calc/calculate.h"
#include "calc_test_util.h"

namespace tabvell::calc {
namespace {

using namespace testing;

TEST(StatisticalSpill, ArrayResultsSpillAndAreReadBack) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  const double xs[] = {1, 2, 3, 4, 5}, ys[] = {3.1, 4.9, 7.2, 8.8, 11.1};
  for (int i = 0; i < 5; ++i) {
    put(ws, join({"A", std::to_string(i + 1)}), xs[i]);
    put(ws, join({"B", std::to_string(i + 1)}), ys[i]);
  }
  formula(ws, "D1", "=LINEST(B1:B5,A1:A5,TRUE,TRUE)");         // 5 x 2
  formula(ws, "G1", "=FREQUENCY(A1:A5,{2;4})");                 // 3 x 1
  formula(ws, "H1", "=COUNTIF(A1:A5,{\">1\";\"<3\"})");         // one count per criterion
  formula(ws, "I1", "=TREND(B1:B5,A1:A5,{6;7})");               // 2 x 1
  formula(ws, "J1", "=MODE.MULT(1,2,2,3,3)");                   // 2 x 1
  formula(ws, "K1", "=SUM(G1:G3)+H2");                          // reads spilled cells
  formula(ws, "K2", "=COUNTIF(G1:G3,2)+SUMIFS(G1:G3,G1:G3,\">1\")");
  formula(ws, "K3", "=COUNTIFS(G1:G3,\"<3\",A1:A3,\">1\")");
  const CalculationStats s = calc(wb);
  EXPECT_EQ(s.errors, 0u);
  auto number = [&](std::string_view a1) {
    const core::CellValue v = ws.get_cell(at(a1).row, at(a1).col);
    EXPECT_EQ(v.kind(), core::CellValueKind::Number) << a1;
    return v.kind() == core::CellValueKind::Number ? v.as_number() : 0.0;
  };
  EXPECT_NEAR(number("D1"), 1.99, 1e-12);  // slope, intercept
  EXPECT_NEAR(number("E1"), 1.05, 1e-12);
  EXPECT_NEAR(number("E4"), 3, 1e-12);     // degrees of freedom, in the fourth row
  EXPECT_GT(number("D3"), 0.99);           // r squared
  EXPECT_EQ(text(ws, "G1"), "2");
  EXPECT_EQ(text(ws, "G2"), "2");
  EXPECT_EQ(text(ws, "G3"), "1");
  EXPECT_EQ(text(ws, "H1"), "4");
  EXPECT_EQ(text(ws, "H2"), "2");
  EXPECT_NEAR(number("I1"), 12.99, 1e-12);
  EXPECT_NEAR(number("I2"), 14.98, 1e-12);
  EXPECT_EQ(text(ws, "J1"), "2");
  EXPECT_EQ(text(ws, "J2"), "3");
  EXPECT_EQ(text(ws, "K1"), "7");
  EXPECT_EQ(text(ws, "K2"), "6");
  EXPECT_EQ(text(ws, "K3"), "2");
}

}  // namespace
}  // namespace tabvell::calc
