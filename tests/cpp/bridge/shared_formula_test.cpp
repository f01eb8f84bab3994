// Shared formula texts moved from their anchor to another cell of the group:
// only real references move, and a reference moved off the sheet is #REF!.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/shared_formula.h"

namespace tabvell::bridge {
namespace {

std::string moved(std::string_view text, std::int64_t rows, std::int64_t cols) {
  std::string out;
  SharedFormulaTemplate(std::string(text)).render(rows, cols, out);
  return out;
}

TEST(SharedFormula, OnlyRealReferencesMove) {
  struct Case {
    const char* text;
    std::int64_t rows, cols;
    const char* want;
  };
  const Case cases[] = {
      {"A1+2", 1, 0, "A2+2"},
      {"$A$1+A$1+$A1+A1", 2, 3, "$A$1+D$1+$A3+D3"},
      {"SUM(A1:A3)", 2, 0, "SUM(A3:A5)"},
      {"Sheet2!A1*Sheet2!B$2", 1, 1, "Sheet2!B2*Sheet2!C$2"},
      // Strings, quoted sheet names, structured references and names stay.
      {"\"A1\"&A1&\"x\"\"B2\"", 1, 0, "\"A1\"&A2&\"x\"\"B2\""},
      {"'Q1 A1'!B2", 1, 0, "'Q1 A1'!B3"},
      {"Table1[[#This Row],[Q1]]*A1", 1, 0, "Table1[[#This Row],[Q1]]*A2"},
      {"A1.5+A1_x+R1C1+ABCD1+XFE1", 1, 1, "A1.5+A1_x+R1C1+ABCD1+XFE1"},
      // A name followed by "(" is a function.
      {"LOG10(A1)+ATAN2(B1,1)", 1, 0, "LOG10(A2)+ATAN2(B2,1)"},
      // Whole columns and rows move with their relative part.
      {"SUM(A:A)+SUM(1:1)+SUM($A:$B)+SUM($2:3)", 1, 1, "SUM(B:B)+SUM(2:2)+SUM($A:$B)+SUM($2:4)"},
      {"{1,2;3,4}*a1+A01", 1, 0, "{1,2;3,4}*A2+A2"},
      // Off the sheet: the reference (a whole range) becomes #REF!.
      {"A1+B2", -1, 0, "#REF!+B1"},
      {"A1", 0, -1, "#REF!"},
      {"XFD1", 0, 1, "#REF!"},
      {"A1048576", 1, 0, "#REF!"},
      {"SUM(A1:B2)", -1, 0, "SUM(#REF!)"},
      {"A1", std::int64_t{1} << 40, 0, "#REF!"},
      {"Sheet1!A1:A2", 0, -1, "Sheet1!#REF!"},
      // Sheet names never move, even spelt like cells: single sheets, runs
      // of sheets, quoted or not, and other books' sheets.
      {"S1:S2!A2", 1, 1, "S1:S2!B3"},
      {"SUM(S1:S2!A2:B3)+S1!A1", 1, 0, "SUM(S1:S2!A3:B4)+S1!A2"},
      {"Jan:Mar!A1+AB1:AC9!$A1", 2, 1, "Jan:Mar!B3+AB1:AC9!$A3"},
      {"'S1:S2'!A2+'S 1:S2'!A2", 1, 0, "'S1:S2'!A3+'S 1:S2'!A3"},
      {"[1]Sheet1!A1+[1]S1:S2!A1+'[1]S1'!B1", 1, 0, "[1]Sheet1!A2+[1]S1:S2!A2+'[1]S1'!B2"},
      // A cell before a sheet that is no cell name is a range into it.
      {"A1:Sheet2!B2", 1, 0, "A2:Sheet2!B3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(moved(c.text, c.rows, c.cols), c.want);
  }
}

}  // namespace
}  // namespace tabvell::bridge
