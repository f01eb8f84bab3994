// The dynamic-array functions over arrays and cells: how their arguments
// are read, what they build, and that results too large for a sheet are
// refused before anything is built.
#include <gtest/gtest.h>

#include "eval_support.h"

namespace tabvell::formula {
namespace {

using namespace testing;

// Pairs a formula with the exact text that its shown result must have. Both point at string
// literals, and check compares the text itself, not the pointers.
struct Case {
  const char* formula;
  // In the shown text a semicolon ends a row, a comma ends a column and _ is an empty value.
  // Braces matter: #N/A is a plain error, while {#N/A} is an array of one cell holding it. Text
  // beyond 200 characters can never match, because check cuts the result there.
  const char* expected;
};

// Sheet1: A1:A3 2, 1, 2 with B1:B3 "a", "b", "c"; D1:D5 holds "x" in D3,
// empty elsewhere; E1 the empty text.
class DynamicArrayTest : public ::testing::Test {
 protected:
  // GoogleTest runs this on a new fixture object before each test, so no test sees another's
  // cells. Cells not put here must stay empty: D1:D2 and Z99 serve as blank input below.
  void SetUp() override {
    wb = core::workbook_new();
    put(wb, 0, "A1", num(2));
    put(wb, 0, "A2", num(1));
    // Ties with A1. Sorting B1:B3 by these keys therefore shows how equal keys are ordered, and
    // UNIQUE(A1:A3) has a duplicate to drop.
    put(wb, 0, "A3", num(2));
    put(wb, 0, "B1", text("a"));
    put(wb, 0, "B2", text("b"));
    put(wb, 0, "B3", text("c"));
    put(wb, 0, "D3", text("x"));
    // Column E holds no other value, so TRIMRANGE(D1:E5,2) dropping that column shows that the
    // empty text counts as blank there, although UNIQUE keeps it apart from an empty cell.
    put(wb, 0, "E1", text(""));
  }
  // EXPECT_EQ lets the remaining cases run after a mismatch, and the streamed formula tells which
  // row of the table failed.
  void check(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      // Large results are shown cut short.
      EXPECT_EQ(show(eval_at(&wb, c.formula)).substr(0, 200), c.expected) << c.formula;
    }
  }
  core::Workbook wb;
};

// Fractions are cut toward zero: index 2.9 means column 2, where rounding to 3 would give #VALUE!,
// and order -1.5 means descending. When several arguments are errors the leftmost wins, so #DIV/0!
// comes before #N/A. SORTBY keys may lie across the data as long as their count fits. With keys
// {1;1} and then {2;1}, the first pair ties and the second puts "y" ahead of "x".
TEST_F(DynamicArrayTest, SortAndSortby) {
  check({
      {"=SORT(5)", "{5}"},
      {"=SORT(#N/A)", "{#N/A}"},
      {"=SORT({3;1;2})", "{1;2;3}"},
      {"=SORT({3,\"b\";1,\"a\"},2,-1)", "{3,\"b\";1,\"a\"}"},
      {"=SORT({1,2},0)", "#VALUE!"},
      {"=SORT({1,2},-1)", "#VALUE!"},
      // An argument written as nothing takes its default.
      {"=SORT({1,2},,1)", "{1,2}"},
      {"=SORT({2;3;1},,-1)", "{3;2;1}"},
      {"=SORT({3,1,2;\"c\",\"a\",\"b\"},,,TRUE)", "{1,2,3;\"a\",\"b\",\"c\"}"},
      {"=SORT({1,2},3)", "#VALUE!"},
      {"=SORT({2,1;1,2},2.9)", "{2,1;1,2}"},
      {"=SORT({2,1;1,2},\"2\")", "{2,1;1,2}"},
      {"=SORT({2,1;1,2},\"two\")", "#VALUE!"},
      {"=SORT({1;2},1,0)", "#VALUE!"},
      {"=SORT({1;2},1,2)", "#VALUE!"},
      {"=SORT({1;2},1,,TRUE)", "{1;2}"},
      {"=SORTBY({\"x\";\"y\";\"z\"},{3;1;2},)", "{\"y\";\"z\";\"x\"}"},
      {"=SORT({1;2},1,-1.5)", "{2;1}"},
      {"=SORT({1;2},1,1,#N/A)", "#N/A"},
      {"=SORT({1;2},#DIV/0!,#N/A)", "#DIV/0!"},
      // A descending SORT reverses an ascending one: equal keys come out in
      // reverse; SORTBY keeps them in order.
      {"=SORT(A1:B3,1,-1)", "{2,\"c\";2,\"a\";1,\"b\"}"},
      {"=SORTBY(B1:B3,A1:A3,-1)", "{\"a\";\"c\";\"b\"}"},
      {"=SORT({\"b\";\"B\";\"a\"})", "{\"a\";\"b\";\"B\"}"},
      {"=SORT({\"b\";\"B\";\"a\"},1,-1)", "{\"B\";\"b\";\"a\"}"},
      {"=SORT({3,1,2;\"c\",\"a\",\"b\"},2,1,TRUE)", "{1,2,3;\"a\",\"b\",\"c\"}"},
      {"=SORT({3,1,2;\"c\",\"a\",\"b\"},3,1,TRUE)", "#VALUE!"},
      {"=SORTBY({\"x\";\"y\";\"z\"},{3,1,2})", "{\"y\";\"z\";\"x\"}"},
      {"=SORTBY({\"x\";\"y\";\"z\"},{3,1})", "#VALUE!"},
      {"=SORTBY({\"x\";\"y\"},{1;1},,{2;1})", "{\"y\";\"x\"}"},
      {"=SORTBY({\"x\";\"y\";\"z\"},{1;1;0},1,{3;2;1},1)", "{\"z\";\"y\";\"x\"}"},
      {"=SORTBY({\"x\";\"y\"},{2;1},#N/A)", "#N/A"},
      // No rows: nothing to sort, whatever the keys.
      {"=ROWS(SORTBY(UNIQUE({1;1},,TRUE),{1,2,3}))", "0"},
  });
}

// FILTER picks rows or columns by the length of its mask, not its direction: on a 3 by 2 array
// three flags pick rows and two pick columns. On a 3 by 3 array both fit and rows win. Empty mask
// cells are refused, not read as FALSE, which would give #CALC!. UNIQUE's third argument keeps
// only values that occur once, so {1;1} leaves zero rows.
TEST_F(DynamicArrayTest, FilterAndUnique) {
  check({
      {"=FILTER({1,2;3,4;5,6},{TRUE;FALSE;TRUE})", "{1,2;5,6}"},
      {"=FILTER({1,2;3,4;5,6},{TRUE,FALSE,TRUE})", "{1,2;5,6}"},
      {"=FILTER({1,2;3,4;5,6},{FALSE,TRUE})", "{2;4;6}"},
      {"=FILTER({1;2;3},TRUE)", "{1;2;3}"},
      {"=FILTER({1;2;3},FALSE)", "#CALC!"},
      {"=FILTER({1;2;3},FALSE,\"none\")", "\"none\""},
      {"=FILTER({1;2;3},FALSE,)", "_"},
      {"=FILTER({1,2;3,4},{TRUE;FALSE})", "{1,2}"},
      {"=FILTER({1,2;3,4},{TRUE,FALSE;TRUE,FALSE})", "#VALUE!"},
      {"=FILTER({1;2},{TRUE;\"yes\"})", "#VALUE!"},
      {"=FILTER({1;2},{2;\"true\"})", "{1;2}"},
      {"=FILTER({1;2},{TRUE;#N/A})", "#N/A"},
      {"=FILTER({1;2},D1:D2)", "#VALUE!"},
      {"=FILTER({1,2,3;4,5,6;7,8,9},{TRUE,FALSE,TRUE})", "{1,2,3;7,8,9}"},
      {"=FILTER(#N/A,TRUE)", "{#N/A}"},
      {"=FILTER(B1:B3,A1:A3=2)", "{\"a\";\"c\"}"},
      {"=UNIQUE({1;\"1\";1;\"A\";\"a\"})", "{1;\"1\";\"A\";\"a\"}"},
      {"=UNIQUE({1;\"1\";1;\"A\";\"a\"},FALSE,TRUE)", "{\"1\";\"A\";\"a\"}"},
      {"=ROWS(UNIQUE({1;1},,TRUE))", "0"},
      {"=UNIQUE({1,2,1;3,4,3},TRUE)", "{1,2;3,4}"},
      {"=UNIQUE(#N/A)", "{#N/A}"},
      {"=UNIQUE({1},\"x\")", "#VALUE!"},
      {"=UNIQUE({1},#N/A,\"x\")", "#N/A"},
      {"=UNIQUE(A1:A3)", "{2;1}"},
      // An empty cell and the empty text are different values.
      {"=UNIQUE(TOCOL(D1:E1))", "{_;\"\"}"},
  });
}

// Negative counts work from the end: TAKE with -1,-2 keeps the last row and its last two columns,
// {8,9}. TAKE limits an oversized count to the array, whereas DROP with nothing left gives #CALC!
// and the CHOOSE functions refuse an index outside it. EXPAND pads with #N/A when the fill is left
// off, but with empty values when it is written as nothing.
TEST_F(DynamicArrayTest, TakeDropExpandChoose) {
  check({
      {"=TAKE({1,2,3;4,5,6;7,8,9},2)", "{1,2,3;4,5,6}"},
      {"=TAKE({1,2,3;4,5,6;7,8,9},-1,-2)", "{8,9}"},
      {"=TAKE({1,2,3;4,5,6;7,8,9},5)", "{1,2,3;4,5,6;7,8,9}"},
      {"=TAKE({1,2,3;4,5,6;7,8,9},0)", "#VALUE!"},
      {"=TAKE({1,2,3;4,5,6;7,8,9},,1)", "{1;4;7}"},
      {"=TAKE(5,1)", "{5}"},
      {"=TAKE(5,-3)", "{5}"},
      {"=TAKE({1,2},-9E18,-9E18)", "{1,2}"},
      {"=TAKE({1,2},\"x\")", "#VALUE!"},
      {"=TAKE({1,2},{1})", "#VALUE!"},
      {"=TAKE({1,2},#N/A,\"x\")", "#N/A"},
      {"=DROP({1,2,3;4,5,6;7,8,9},1)", "{4,5,6;7,8,9}"},
      {"=DROP({1,2,3;4,5,6;7,8,9},-1)", "{1,2,3;4,5,6}"},
      {"=DROP({1,2,3;4,5,6;7,8,9},3)", "#CALC!"},
      {"=DROP({1,2,3;4,5,6;7,8,9},-3)", "#CALC!"},
      {"=DROP({1,2,3;4,5,6;7,8,9},0)", "{1,2,3;4,5,6;7,8,9}"},
      {"=DROP({1,2,3;4,5,6;7,8,9},,2)", "{3;6;9}"},
      {"=DROP({1,2},-9E18)", "#CALC!"},
      {"=EXPAND({1,2;3,4},3,3)", "{1,2,#N/A;3,4,#N/A;#N/A,#N/A,#N/A}"},
      {"=EXPAND({1,2;3,4},3,3,0)", "{1,2,0;3,4,0;0,0,0}"},
      {"=EXPAND({1,2;3,4},3,3,)", "{1,2,_;3,4,_;_,_,_}"},
      {"=EXPAND({1,2;3,4},1)", "#VALUE!"},
      {"=EXPAND({1,2;3,4},3,,0)", "{1,2;3,4;0,0}"},
      {"=EXPAND({1,2;3,4},3)", "{1,2;3,4;#N/A,#N/A}"},
      {"=EXPAND({1,2;3,4},0,\"x\")", "#VALUE!"},
      {"=CHOOSECOLS({1,2,3;4,5,6},3,1,3)", "{3,1,3;6,4,6}"},
      {"=CHOOSECOLS({1,2,3;4,5,6},-1)", "{3;6}"},
      {"=CHOOSECOLS({1,2,3;4,5,6},0)", "#VALUE!"},
      {"=CHOOSECOLS({1,2,3;4,5,6},4)", "#VALUE!"},
      {"=CHOOSECOLS({1,2,3;4,5,6},-4)", "#VALUE!"},
      {"=CHOOSECOLS({1,2,3;4,5,6},-9E18)", "#VALUE!"},
      {"=CHOOSECOLS({1,2,3;4,5,6},#N/A)", "#N/A"},
      {"=CHOOSECOLS({1,2,3;4,5,6},\"2\")", "{2;5}"},
      {"=CHOOSEROWS({1,2;3,4},TRUE)", "{1,2}"},
      {"=CHOOSEROWS({1,2;3,4},FALSE)", "#VALUE!"},
      {"=CHOOSEROWS({1,2;3,4},-1,1)", "{3,4;1,2}"},
  });
}

TEST_F(DynamicArrayTest, Trimrange) {
  // A 5 by 4 block whose only non-blank values lie in rows 2 to 3 and
  // columns 2 to 3 (Empty written as E1:E1's neighbour, the empty text).
  const std::string grid =
      "IF({0,0,0,0;0,1,1,0;0,1,1,0;0,0,0,0;0,0,0,0}=1,{0,1,2,0;0,3,4,0;0,5,6,0;0,7,8,0;0,9,9,0},\"\")";
  // The text in args follows the grid directly, so it must bring its own leading comma: ",1" sets
  // the row mode and ",0,0" sets both modes.
  auto f = [&](const std::string& args) { return "=TRIMRANGE(" + grid + args + ")"; };
  EXPECT_EQ(show(eval_at(&wb, f(""))), "{3,4;5,6}");
  // Mode 1 trims leading rows only: row 1 goes, and blank rows 4 and 5 stay. The column mode is
  // left off, so columns are still trimmed on both sides.
  EXPECT_EQ(show(eval_at(&wb, f(",1"))), "{3,4;5,6;\"\",\"\";\"\",\"\"}");
  EXPECT_EQ(show(eval_at(&wb, f(",2"))), "{\"\",\"\";3,4;5,6}");
  // With both modes 0 nothing is trimmed, so the grid's own evaluation serves as the expected
  // text.
  EXPECT_EQ(show(eval_at(&wb, f(",0,0"))), show(eval_at(&wb, "=" + grid)));
  EXPECT_EQ(show(eval_at(&wb, f(",4"))), "#VALUE!");
  EXPECT_EQ(show(eval_at(&wb, f(",-1"))), "#VALUE!");
  // A wholly blank range is an error only when trimming is on; modes 0,0 return its two empty
  // cells. A single space is not blank.
  check({
      {"=TRIMRANGE(D1:D5)", "{\"x\"}"},
      {"=TRIMRANGE(D1:D2)", "#CALC!"},
      {"=TRIMRANGE(D1:D2,0,0)", "{_;_}"},
      {"=TRIMRANGE(Z99)", "#CALC!"},
      {"=TRIMRANGE(\"\")", "#CALC!"},
      {"=TRIMRANGE(\" \")", "{\" \"}"},
      {"=TRIMRANGE(D1:E5,2)", "{_;_;\"x\"}"},
  });
}

// The IF in the TOCOL cases builds {1,empty;#N/A,4}, taking its empty value from Z99. Mode 1 drops
// empties, 2 drops errors and 3 drops both; the last argument TRUE reads down the columns, giving
// 1, #N/A, empty, 4. The count given to WRAPCOLS is the height of a column: six values at 4 fill
// one column and leave two cells to pad.
TEST_F(DynamicArrayTest, StackingAndReshaping) {
  check({
      {"=HSTACK({1,2;3,4},{5;6;7})", "{1,2,5;3,4,6;#N/A,#N/A,7}"},
      {"=HSTACK(1,{2;3})", "{1,2;#N/A,3}"},
      {"=VSTACK({1,2,3},{4;5})", "{1,2,3;4,#N/A,#N/A;5,#N/A,#N/A}"},
      {"=VSTACK(1/0)", "{#DIV/0!}"},
      {"=VSTACK(A1:A2,B3)", "{2;1;\"c\"}"},
      {"=TOCOL(IF({1,0;1,1},{1,0;#N/A,4},Z99))", "{1;_;#N/A;4}"},
      {"=TOCOL(IF({1,0;1,1},{1,0;#N/A,4},Z99),1)", "{1;#N/A;4}"},
      {"=TOCOL(IF({1,0;1,1},{1,0;#N/A,4},Z99),2)", "{1;_;4}"},
      {"=TOCOL(IF({1,0;1,1},{1,0;#N/A,4},Z99),3)", "{1;4}"},
      {"=TOCOL(IF({1,0;1,1},{1,0;#N/A,4},Z99),7)", "{1;_;#N/A;4}"},
      {"=TOCOL(IF({1,0;1,1},{1,0;#N/A,4},Z99),0,TRUE)", "{1;#N/A;_;4}"},
      {"=TOCOL({1,2},#N/A,\"x\")", "#N/A"},
      {"=TOCOL({1,2},0,\"x\")", "#VALUE!"},
      {"=TOROW({1;2;3})", "{1,2,3}"},
      {"=COLUMNS(TOROW(D1:D2,1))", "0"},
      {"=ROWS(TOCOL(D1:D2,1))", "0"},
      {"=WRAPCOLS(SEQUENCE(6),4)", "{1,5;2,6;3,#N/A;4,#N/A}"},
      {"=WRAPCOLS(SEQUENCE(6),4,0)", "{1,5;2,6;3,0;4,0}"},
      {"=WRAPROWS(SEQUENCE(6),4)", "{1,2,3,4;5,6,#N/A,#N/A}"},
      {"=WRAPROWS(SEQUENCE(6),0)", "#VALUE!"},
      {"=WRAPROWS(SEQUENCE(6),-2)", "#VALUE!"},
      {"=WRAPROWS(SEQUENCE(6),\"x\")", "#VALUE!"},
      {"=WRAPROWS(SEQUENCE(3),2.7)", "{1,2;3,#N/A}"},
      {"=WRAPROWS({1,2;3,4},3)", "{1,2,3;4,#N/A,#N/A}"},
      {"=WRAPCOLS({1,2},5)", "{1;2;#N/A;#N/A;#N/A}"},
      {"=TRANSPOSE({1,2,3;4,5,6})", "{1,4;2,5;3,6}"},
      {"=TRANSPOSE(7)", "{7}"},
      {"=TRANSPOSE(A1:B1)", "{2;\"a\"}"},
  });
}

// Results beyond a sheet (1,048,576 rows, 16,384 columns) or of more than
// 16,777,216 values are refused before anything is built, whatever the
// counts, the smallest 64-bit integer included.
TEST_F(DynamicArrayTest, ResultsBeyondTheSheetAreRefused) {
  // EXPAND(1,1048576,17) fits both side limits but needs 17,825,792 values, so the total is
  // limited separately. With 9E18 by 9E18 the product itself would overflow 64 bits, so the sides
  // must be checked before multiplying. Exactly 1,048,576 rows is still accepted. The stacking
  // cases exceed a limit only once joined: 10,000 and 10,000 columns make 20,000.
  check({
      {"=EXPAND(1,1048577)", "#VALUE!"},
      {"=EXPAND(1,1,16385)", "#VALUE!"},
      {"=EXPAND(1,9E18,9E18)", "#VALUE!"},
      {"=EXPAND(1,-9.3E18)", "#VALUE!"},
      {"=EXPAND(1,1048576,17)", "#VALUE!"},
      {"=ROWS(EXPAND(1,1048576))", "1048576"},
      {"=WRAPCOLS(1,1048577)", "#VALUE!"},
      {"=WRAPCOLS(1,9.3E18)", "#VALUE!"},
      {"=ROWS(WRAPCOLS(1,1048576))", "1048576"},
      {"=WRAPROWS(1,16385)", "#VALUE!"},
      {"=WRAPROWS(1,-9.3E18)", "#VALUE!"},
      {"=WRAPCOLS(SEQUENCE(1000,1000),1)", "#VALUE!"},
      {"=HSTACK(SEQUENCE(1,10000),SEQUENCE(1,10000))", "#VALUE!"},
      {"=VSTACK(SEQUENCE(1000000),SEQUENCE(100000))", "#VALUE!"},
      {"=TOROW(SEQUENCE(1000,17))", "#VALUE!"},
      {"=ROWS(TOCOL(SEQUENCE(1000,1000)))", "1000000"},
      {"=TOCOL(EXPAND(1,1048576,2))", "#VALUE!"},
  });
}

}  // namespace
}  // namespace tabvell::formula
