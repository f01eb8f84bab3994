// Text functions and spreadsheet semantics through the calculation: a
// TEXTSPLIT result spills, a text joined from a spilled number shows 15
// digits, and a negative zero is stored as 0.
#include <gtest/gtest.h>

#include <cmath>

#include "calc_test_util.h"

namespace tabvell::calc {
namespace {

using namespace testing;

TEST(TextSemantics, TextSplitSpillsAndNumbersJoinAtFifteenDigits) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  formula(ws, "A1", "=TEXTSPLIT(\"a,b;c\",\",\",\";\",FALSE,0,\"-\")");
  formula(ws, "D1", "=0.1+0.2");
  formula(ws, "D2", "=D1&\"|\"&(D1=0.3)");
  formula(ws, "D3", "=\"1,000\"+\" 5 \"");
  calc(wb);
  EXPECT_EQ(text(ws, "A1"), "a");
  EXPECT_EQ(text(ws, "B1"), "b");
  EXPECT_EQ(text(ws, "A2"), "c");
  EXPECT_EQ(text(ws, "B2"), "-");
  EXPECT_EQ(text(ws, "D2"), "0.3|TRUE");
  EXPECT_EQ(text(ws, "D3"), "1005");
}

TEST(TextSemantics, NegativeZeroIsStoredAsZero) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  formula(ws, "A1", "=-0");
  formula(ws, "A2", "=0*-1");
  formula(ws, "A3", "=-B9");
  formula(ws, "A4", "=CEILING.MATH(-0.5)");
  formula(ws, "A5", "={1,-1}*0");
  calc(wb);
  for (const char* a1 : {"A1", "A2", "A3", "A4", "A5", "B5"}) {
    const auto a = at(a1);
    const core::CellValue v = ws.get_cell(a.row, a.col);
    ASSERT_EQ(v.kind(), core::CellValueKind::Number) << a1;
    EXPECT_EQ(v.as_number(), 0) << a1;
    EXPECT_FALSE(std::signbit(v.as_number())) << a1;
  }
}

}  // namespace
}  // namespace tabvell::calc
