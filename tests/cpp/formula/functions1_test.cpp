// Tests of the math, logical and information functions beyond the golden
// table: the corrected behaviours (coercion of direct arguments, decimal
// rounding, SUMPRODUCT's errors, SUBTOTAL's skipping, CELL of a reference,
// non-finite results, bounded work), the unsupported and not-available
// names, the random functions' ranges and shapes, and the routines that
// evaluation does not reach through the catalogue.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "eval_support.h"
#include "formula/catalogue/catalogue.h"
#include "formula/eval/function_call.h"

namespace tabvell::formula {
namespace {

using namespace testing;
using V = FormulaValue;


TEST(Functions, DirectNumericTextAndBooleansCountAsNumbers) {
  core::Workbook wb = core::workbook_new();
  put(wb, 0, "A1", text("5"));
  put(wb, 0, "A2", boolean(true));
  put(wb, 0, "A3", num(2));
  expect_cases(&wb, {
      {"=SQRT(\"4\")", "2"},
      {"=SQRT(TRUE)", "1"},
      {"=SQRT(A1)", "2.23606797749979"},    // one cell read where one number is wanted
      {"=SUM(\"5\",TRUE,2)", "8"},
      {"=SUM(A1:A3)", "2"},                 // inside a range: skipped
      {"=COUNT(\"5\",TRUE,\"x\")", "2"},
      {"=COUNT(A1:A3)", "1"},
      {"=GCD(\"6\",9)", "3"},
      {"=MULTINOMIAL(2,\"3\")", "10"},
      {"=SUM(\"abc\")", "#VALUE!"},
      {"=SQRT(\"inf\")", "#VALUE!"},        // the words are not numbers
      {"=SQRT(\"nan\")", "#VALUE!"},
      {"=ABS(\"-infinity\")", "#VALUE!"},
      {"=SQRT(\"1e400\")", "#VALUE!"},
      {"=SQRT(\"4 \")", "2"},             // blanks around a number are no part of it
      {"=SQRT(\"4 4\")", "#VALUE!"},
  });
}

TEST(Functions, RoundingActsOnTheVisibleDecimalValue) {
  expect_cases(nullptr, {
      {"=ROUND(1.005,2)", "1.01"},
      {"=ROUND(2.675,2)", "2.68"},
      {"=ROUND(-1.005,2)", "-1.01"},
      {"=ROUND(1.0049999999,2)", "1"},
      {"=ROUNDUP(0.1+0.2,1)", "0.3"},        // 0.30000000000000004 shows as 0.3
      {"=ROUNDDOWN(2.675,2)", "2.67"},
      {"=ROUNDDOWN(1.1-1,1)", "0.1"},
      {"=TRUNC(4.35,1)", "4.3"},
      {"=MROUND(6.05,0.1)", "6.1"},
      {"=MROUND(1.3,0.1)", "1.3"},
      {"=FLOOR.MATH(0.3,0.1)", "0.3"},
      {"=ROUND(123.456,400)", "123.456"},
      {"=ROUND(123.456,-400)", "0"},
      {"=ROUNDUP(0.5,-400)", "#NUM!"},      // 10^400 is no double
      {"=ROUND(1E+300,-300)=1E+300", "TRUE"},
      {"=CEILING.MATH(0.7,0.1)", "0.7"},
      {"=ROUND(-2.5,0)", "-3"},
  });
}

TEST(Functions, SumproductGivesTheFirstErrorItMeets) {
  expect_cases(nullptr, {
      {"=SUMPRODUCT({1,2},{3,#N/A})", "#N/A"},
      {"=SUMPRODUCT({1,#DIV/0!},{#N/A,2})", "#DIV/0!"},
      {"=SUMPRODUCT({1,2},{3,4,5})", "#VALUE!"},   // shapes are checked first
      {"=SUMPRODUCT({1,2},{3,4})", "11"},
      // Booleans and texts in arrays count as 0.
      {"=SUMPRODUCT({TRUE,\"x\"},{3,4})", "0"},
      {"=SUMPRODUCT({TRUE,FALSE},{1,1})", "0"},
      {"=SUMPRODUCT(--{TRUE,FALSE},{1,1})", "1"},
  });
}

TEST(Functions, SubtotalSkipsNestedTotalsAndHiddenRows) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet* ws = wb.worksheet(0);
  for (int i = 0; i < 4; ++i) (void)ws->set_cell_value(i, 0, num(i + 1));
  // A5 and A6 hold totals of the block (cached 10 and 20); A7 a plain formula.
  (void)ws->set_cell_formula(4, 0, "=SUBTOTAL(9,A1:A4)", num(10));
  (void)ws->set_cell_formula(5, 0, "=2*_xlfn.aggregate(9,0,A1:A4)", num(20));
  (void)ws->set_cell_formula(6, 0, "=\"SUBTOTAL(\"&1", text("SUBTOTAL(1"));
  (void)ws->set_cell_formula(7, 0, "=A1*100", num(100));
  (void)ws->set_cell_value(8, 0, error(CellError::Na));
  ws->set_row_hidden(1, true);  // A2
  expect_cases(&wb, {
      {"=SUBTOTAL(9,A1:A8)", "110"},
      {"=SUBTOTAL(109,A1:A8)", "108"},
      {"=SUBTOTAL(103,A1:A8)", "5"},
      {"=AGGREGATE(9,4,A1:A8)", "140"},   // option 4 skips nothing
      {"=AGGREGATE(9,5,A1:A8)", "138"},   // hidden rows only
      {"=AGGREGATE(9,3,A1:A8)", "108"},
      {"=SUM(A1:A8)", "140"},
      // The counts never end in an error: numbers pass over A9's #N/A, and
      // values count it unless the options pass over errors.
      {"=SUBTOTAL(2,A1:A9)", "5"},
      {"=SUBTOTAL(3,A1:A9)", "7"},
      {"=SUBTOTAL(103,A1:A9)", "6"},
      {"=AGGREGATE(3,6,A1:A9)", "8"},
      {"=AGGREGATE(2,4,A1:A9,#DIV/0!)", "7"},
      {"=SUBTOTAL(9,A1:A9)", "#N/A"},
  });
}

TEST(Functions, CellDescribesAReferencedCell) {
  core::Workbook wb = core::workbook_new();
  put(wb, 0, "B7", text("x"));
  expect_cases(&wb, {
      {"=CELL(\"row\",A100:A100)", "100"},
      {"=CELL(\"col\",C5:D9)", "3"},
      {"=CELL(\"address\",AB1:AB1)", "\"$AB$1\""},
      {"=CELL(\"type\",B7:B7)", "\"l\""},
      {"=CELL(\"contents\",B7:C8)", "\"x\""},
      {"=CELL(\"row\")", "3"},              // no reference: the formula's own cell
      {"=CELL(\"address\")", "\"$B$3\""},
  }, "B3");
  // A one-cell reference handed over as a one-element array with its source.
  EvalContext ctx;
  V ref = V::array({{V::number(4)}}, core::sheet_range(0, 99, 2, 99, 2));
  auto r = call_routine("CELL", {V::string("address"), ref}, ctx);
  EXPECT_EQ(show(r), "\"$C$100\"");
}

// A one-cell reference where the function reads a reference arrives as a
// one-element array with its source: text and booleans in the cell are
// passed over as in a range, and CELL describes the cell named.
TEST(Functions, OneCellReferencesReadAsReferences) {
  core::Workbook wb = core::workbook_new();
  put(wb, 0, "A1", text("5"));
  put(wb, 0, "A2", boolean(true));
  put(wb, 0, "A3", num(2));
  put(wb, 0, "B5", error(CellError::Div0));
  put(wb, 0, "C1", text("abc"));
  put(wb, 0, "C2", num(1));
  expect_cases(&wb, {
      {"=SUM(A1)", "0"},
      {"=SUM(C1)", "0"},
      {"=SUM(Sheet1!A3,'Sheet1'!A1)", "2"},
      {"=SUM(Nowhere!A3)", "#REF!"},
      {"=SUM(A1,A2,A3)", "2"},
      {"=SUM(\"5\",TRUE,A3)", "8"},
      {"=COUNT(A1,A2,A3)", "1"},
      {"=AVERAGE(A1)", "#DIV/0!"},
      {"=SUM(B5)", "#DIV/0!"},
      {"=SUBTOTAL(9,A3)", "2"},
      {"=N(A3)", "2"},
      {"=CELL(\"row\",A100)", "100"},
      {"=CELL(\"address\",C5)", "\"$C$5\""},
      {"=CELL(\"row\",B5)", "5"},
      {"=SQRT(A1)", "2.23606797749979"},
      {"=AGGREGATE(14,6,A1:A3,C2)", "2"},    // k read from a cell is its value
      {"=AGGREGATE(9,6,A1,A3)", "2"},
      {"=GCD(A3,4)", "2"},
      {"=PERCENTOF(A1,A3)", "0"},           // the text in A1 is passed over, as SUM(A1) does
  });
  // Without a workbook the reference reads as its value, Empty.
  expect_cases(nullptr, {{"=SUM(A1)", "0"}, {"=COUNT(A1)", "0"}});
}

TEST(Functions, NonFiniteResultsAreNumErrors) {
  expect_cases(nullptr, {
      {"=EXP(710)", "#NUM!"},
      {"=SINH(711)", "#NUM!"},
      {"=COSH(-711)", "#NUM!"},
      {"=POWER(10,400)", "#NUM!"},
      {"=SUM(1E+308,1E+308)", "#NUM!"},
      {"=PRODUCT(1E+200,1E+200)", "#NUM!"},
      {"=SUMSQ(1E+200)", "#NUM!"},
      {"=FACT(171)", "#NUM!"},
      {"=TAN(PI()/2)", "16331239353195370"},
  });
}

TEST(Functions, WorkIsBounded) {
  expect_cases(nullptr, {
      {"=MUNIT(4097)", "#VALUE!"},
      {"=MUNIT(1E+300)", "#NUM!"},
      {"=ROWS(MUNIT(3))", "3"},
      {"=RANDARRAY(4097,4097)", "#VALUE!"},
      {"=RANDARRAY(16777217)", "#VALUE!"},
      {"=RANDARRAY(1E+300)", "#NUM!"},
      {"=RANDBETWEEN(-1E+300,1E+300)", "#NUM!"},
      {"=RANDARRAY(1,1,-1E+300,1E+300,TRUE)", "#NUM!"},
      {"=RANDARRAY(1,1,-1E+308,1E+308)", "#NUM!"},
      {"=LCM(4611686018427387904,3)", "#NUM!"},
      {"=LCM(3037000499,3037000493)", "9223372012704246000"},
      {"=LCM(3037000499,3037000493,7)", "#NUM!"},
      {"=GCD(-9223372036854775808,6)", "#NUM!"},
      {"=COMBINA(9.2E+18,9.2E+18)", "#NUM!"},
      {"=FACTDOUBLE(9E+18)", "#NUM!"},
      {"=COMBIN(9E+18,4.5E+18)", "#NUM!"},
  });
  // The full signed range is drawn from without overflow.
  auto r = eval_at(nullptr, "=RANDBETWEEN(-9.2E+18,9.2E+18)");
  ASSERT_TRUE(r && r->is_number());
  EXPECT_LE(std::fabs(r->as_number()), 9.2e18);
  // A matrix whose elimination would pass about 2^31 steps is refused.
  std::vector<std::vector<V>> big(1300, std::vector<V>(1300, V::number(1)));
  auto d = call_routine("MDETERM", {V::array(std::move(big))});
  EXPECT_EQ(show(d), "#VALUE!");
}

TEST(Functions, UnsupportedAndNotAvailableNames) {
  expect_cases(nullptr, {
      {"=GET.CELL(1)", "ERR Evaluation error: function not implemented"},
      {"=USDOLLAR(1)", "ERR Evaluation error: function not implemented"},
      {"=NA()", "#N/A"},
      {"=INFO(\"system\")", "#N/A"},
      {"=SHEETS()", "#N/A"},
      {"=MAP(1,2)", "#N/A"},
      {"=CUBEVALUE(\"x\",#NAME?)", "#NAME?"},
      {"=STOCKHISTORY(\"x\")", "#N/A"},
      {"=FOPEN(\"x\")", "ERR Evaluation error: function not implemented"},  // a macro-sheet name
  });
}

TEST(Functions, RandomNumbersStayInTheirRangesAndShapes) {
  for (int i = 0; i < 200; ++i) {
    auto r = eval_at(nullptr, "=RAND()");
    ASSERT_TRUE(r && r->is_number());
    EXPECT_GE(r->as_number(), 0.0);
    EXPECT_LT(r->as_number(), 1.0);
  }
  std::set<double> seen;
  for (int i = 0; i < 200; ++i) {
    auto r = eval_at(nullptr, "=RANDBETWEEN(1.2,3.8)");
    ASSERT_TRUE(r && r->is_number());
    seen.insert(r->as_number());
  }
  EXPECT_EQ(seen, (std::set<double>{2, 3}));
  auto single = eval_at(nullptr, "=RANDARRAY()");
  ASSERT_TRUE(single && single->is_number());
  auto check = [](const char* formula, std::size_t rows, std::size_t cols, double lo, double hi, bool whole) {
    auto r = eval_at(nullptr, formula);
    ASSERT_TRUE(r && r->is_array()) << formula << " " << show(r);
    const FormulaArray& data = r->as_array();
    ASSERT_EQ(data.rows(), rows) << formula;
    ASSERT_EQ(data.cols(), cols) << formula;
    for (std::size_t i = 0; i < data.rows(); ++i) {
      for (const auto& x : data.row(i)) {
        ASSERT_TRUE(x.is_number()) << formula;
        EXPECT_GE(x.as_number(), lo) << formula;
        EXPECT_LE(x.as_number(), hi) << formula;
        if (whole) {
          EXPECT_EQ(x.as_number(), std::trunc(x.as_number())) << formula;
        }
      }
    }
  };
  check("=RANDARRAY(3)", 3, 1, 0, 1, false);
  check("=RANDARRAY(2,3,1,6,TRUE)", 2, 3, 1, 6, true);
  check("=RANDARRAY(2,2,3,3)", 2, 2, 3, 3, false);
  check("=RANDARRAY(50,20,-1,1)", 50, 20, -1, 1, false);
  check("=RANDARRAY(4,4,1E+16,1E+16+4)", 4, 4, 1e16, 1e16 + 4, false);
  expect_cases(nullptr, {
      {"=RANDARRAY(2,2,3,3)", "{3,3;3,3}"},
      {"=RANDARRAY(0)", "#NUM!"},
      {"=RANDARRAY(2,0)", "#NUM!"},
      {"=RANDARRAY(2,)", "#NUM!"},
      {"=RANDARRAY(2,2,5)", "#NUM!"},
      {"=RANDARRAY(1,1,1.5,1.7,TRUE)", "#NUM!"},
      {"=RANDARRAY(2,2,0,1,\"yes\")", "#VALUE!"},
      {"=RANDBETWEEN(,5)", "#VALUE!"},
      {"=RANDBETWEEN(4,4)", "4"},
  });
  EXPECT_TRUE(lookup_function("RAND")->is_volatile);
  EXPECT_TRUE(lookup_function("RANDARRAY")->is_volatile);
}

// CEILING and FLOOR are registered with the compatibility names but
// implemented with the rounding functions: through the evaluator, and the
// routine's edge cases from the family table.
TEST(Functions, CompatibilityCeilingAndFloor) {
  expect_cases(nullptr, {
      {"=CEILING(2.5,1)", "3"},
      {"=FLOOR(2.5,1)", "2"},
      {"=ceiling(-2.5,-2)", "-4"},
      {"=FLOOR(7.5,\"2\")", "6"},
  });
  auto run = [](std::string_view name, V x, V sig) {
    return show(call_routine(name, {std::move(x), std::move(sig)}));
  };
  EXPECT_EQ(run("CEILING", V::number(2.5), V::number(1)), "3");
  EXPECT_EQ(run("CEILING", V::number(-2.5), V::number(-2)), "-4");
  // A negative number with a positive significance rounds along the
  // number line; a positive one with a negative significance is #NUM!.
  EXPECT_EQ(run("CEILING", V::number(-2.5), V::number(2)), "-2");
  EXPECT_EQ(run("FLOOR", V::number(-2.5), V::number(2)), "-4");
  EXPECT_EQ(run("CEILING", V::number(2.5), V::number(-2)), "#NUM!");
  EXPECT_EQ(run("FLOOR", V::number(2.5), V::number(-2)), "#NUM!");
  EXPECT_EQ(run("FLOOR", V::number(-2.5), V::number(-2)), "-2");
  // No multiple of 0 lies below 5.
  EXPECT_EQ(run("FLOOR", V::number(5), V::boolean(false)), "#DIV/0!");
  EXPECT_EQ(run("FLOOR", V::number(5), V::number(0)), "#DIV/0!");
  EXPECT_EQ(run("FLOOR", V::number(0), V::number(0)), "0");
  EXPECT_EQ(run("CEILING", V::number(5), V::number(0)), "0");
  EXPECT_EQ(run("CEILING", V::string("2.5"), V::number(1)), "3");
  EXPECT_EQ(run("CEILING", V::number(0.3), V::number(0.1)), "0.3");
  EXPECT_EQ(run("FLOOR", V::array({{V::number(7.5), V::number(1)}}), V::number(2)), "6");
  EXPECT_EQ(run("FLOOR", V::array({}), V::number(2)), "#VALUE!");
  EXPECT_EQ(run("CEILING", V::error(CellError::Na), V::error(CellError::Div0)), "#N/A");
}

// Functions called with values standing for their arguments answer as the
// same call written in a formula: one routine serves both.
TEST(Functions, RoutinesCalledWithValues) {
  auto call = [](std::string_view name, std::vector<V> args) { return show(call_routine(name, std::move(args))); };
  const V na = V::error(CellError::Na);
  // Given values, LET has no names to bind and answers its last value.
  EXPECT_EQ(call("LET", {V::number(1), na, V::number(3)}), "#N/A");
  EXPECT_EQ(call("LET", {V::number(1), V::number(2), V::number(3), V::number(4)}), "#VALUE!");
  EXPECT_EQ(call("LET", {V::number(1), V::number(2), V::number(5)}), "5");
  EXPECT_EQ(call("LAMBDA", {V::number(1), V::number(7)}), "7");
  EXPECT_EQ(call("IF", {V::number(1)}), "ERR Wrong number of arguments for IF: expected at least 2, got 1");
  EXPECT_EQ(call("NOT", {}), "ERR Wrong number of arguments for NOT: expected at least 1, got 0");
  EXPECT_EQ(call("IF", {V::string("TRUE"), V::number(1), V::number(2)}), "1");
  EXPECT_EQ(show(eval_at(nullptr, "=IF(\"TRUE\",1,2)")), "1");
  EXPECT_EQ(call("IF", {V::array({{V::boolean(true), V::boolean(false)}}), V::number(1), V::number(2)}), "{1,2}");
  EXPECT_EQ(call("IFS", {V::string("true"), V::number(1)}), "1");
  EXPECT_EQ(call("SWITCH", {V::number(1), V::boolean(true), V::string("x")}), "\"x\"");
  EXPECT_EQ(call("SWITCH", {V::number(1), V::number(1 + 1e-11), V::string("near")}), "\"near\"");
  EXPECT_EQ(call("SWITCH", {V::number(1), V::number(2), V::number(3), V::error(CellError::Div0), V::number(4)}),
            "#DIV/0!");
  EXPECT_EQ(call("IFNA", {V::error(CellError::Div0), V::number(0)}), "#DIV/0!");
  EXPECT_EQ(call("ISREF", {V::number(1)}), "FALSE");
  EXPECT_EQ(call("ISOMITTED", {V::number(1)}), "FALSE");
  EXPECT_EQ(call("AREAS", {V::error(CellError::Ref)}), "#REF!");
  EXPECT_EQ(call("AREAS", {V::number(1)}), "1");
  EXPECT_EQ(call("FORMULATEXT", {V::number(1)}), "#N/A");
  EXPECT_EQ(call("ERROR.TYPE", {V::error(CellError::GettingData)}), "8");
  EXPECT_EQ(call("ROWS", {V::array({})}), "0");
  EXPECT_EQ(call("COLUMNS", {V::array({})}), "0");
  EXPECT_EQ(call("N", {V::array({{V::number(4)}}, core::sheet_range(0, 0, 0, 0, 0))}), "4");
}

TEST(Functions, InformationAndParity) {
  expect_cases(nullptr, {
      {"=ISODD(1E+300)", "FALSE"},         // beyond 2^53 every number is even
      {"=ISEVEN(1E+300)", "TRUE"},
      {"=ISODD(2^53+1)", "FALSE"},         // 2^53 + 1 is no double: it reads as 2^53
      {"=ISEVEN(-2.9)", "TRUE"},
      {"=ISODD(\"3\")", "#VALUE!"},
      {"=TYPE({1,2})", "64"},
      {"=ERROR.TYPE(#SPILL!)", "#N/A"},
      {"=ERROR.TYPE(#GETTING_DATA)", "8"},
      {"=ERROR.TYPE(#getting_data)", "8"},
      {"=ERROR.TYPE(#FIELD!)", "5"},       // no error literal: an unknown name
      {"=CELL(\" row\")", "#VALUE!"},
      {"=CELL(5)", "#VALUE!"},
      {"=CELL(\"bogus\",#REF!)", "#REF!"},
      {"=CELL(\"contents\")", "0"},
      {"=NOT(Z99)", "TRUE"},               // an empty cell reads as FALSE, as in IF
      {"=MULTINOMIAL(100,100)", "90548514656103280000000000000000000000000000000000000000000"},
      {"=XOR({TRUE,TRUE},TRUE)", "TRUE"},
      {"=AND()", "ERR Wrong number of arguments for AND: expected at least 1, got 0"},
  });
}

// AND, OR and XOR: text given directly is #VALUE! unless it is TRUE or FALSE
// (digits too); text and blank cells in references and arrays are passed
// over, and nothing left is #VALUE!; an argument written as nothing is
// FALSE. NOT reads the texts TRUE and FALSE.
TEST(Functions, LogicalFoldsReadTruthValues) {
  core::Workbook wb = core::workbook_new();
  put(wb, 0, "A1", text("abc"));
  put(wb, 0, "A2", boolean(true));
  put(wb, 0, "A3", num(0));
  expect_cases(&wb, {
      {"=AND(\"12\")", "#VALUE!"},  // typed digits are no truth value
      {"=AND(B4)", "#VALUE!"},
      {"=AND(A1)", "#VALUE!"},
      {"=AND(TRUE,\"x\")", "#VALUE!"},
      {"=OR(\"TRUE\")", "TRUE"},
      {"=AND(\"0\",TRUE)", "#VALUE!"},
      {"=XOR(\"1\",A2)", "#VALUE!"},
      {"=AND(A1,\"1\")", "#VALUE!"},  // the cell's text is passed over, the typed text is not
      {"=AND(A1:A2)", "TRUE"},
      {"=AND(A1,A2,B4)", "TRUE"},
      {"=OR(A1,A3)", "FALSE"},
      {"=XOR(A1:A3,TRUE)", "FALSE"},
      {"=AND({\"a\",TRUE})", "TRUE"},
      {"=AND(,TRUE)", "FALSE"},
      {"=OR(,TRUE)", "TRUE"},
      {"=AND(#N/A,\"x\")", "#N/A"},
      {"=OR(\"x\",#N/A)", "#VALUE!"},
      {"=NOT(\"TRUE\")", "FALSE"},
      {"=NOT(\"false\")", "TRUE"},
      {"=NOT(\"x\")", "#VALUE!"},
      {"=NOT(A1)", "#VALUE!"},
  });
}

// SUMX2MY2, SUMX2PY2 and SUMXMY2 take the positions where both values are
// numbers; an error value in either is the result; arrays of different
// sizes give #N/A.
TEST(Functions, PairedSumsSkipPairsWithoutTwoNumbers) {
  core::Workbook wb = core::workbook_new();
  put(wb, 0, "A1", num(1));
  put(wb, 0, "A2", text("2"));
  put(wb, 0, "A4", num(4));
  put(wb, 0, "B1", num(3));
  put(wb, 0, "B2", num(5));
  put(wb, 0, "B3", num(6));
  put(wb, 0, "B4", boolean(true));
  expect_cases(&wb, {
      {"=SUMX2MY2({1,\"a\"},{2,3})", "-3"},
      {"=SUMX2PY2({1,TRUE},{2,3})", "5"},
      {"=SUMXMY2(A1:A4,B1:B4)", "4"},
      {"=SUMX2MY2({1,2},{3,#N/A})", "#N/A"},
      {"=SUMX2MY2({1,\"a\"},{#DIV/0!,3})", "#DIV/0!"},
      {"=SUMXMY2({1,2},{1,2,3})", "#N/A"},
      {"=SUMX2PY2(3,2)", "13"},
  });
}

// Whole numbers and shapes: GCD and LCM of a negative number, N of an
// array or range, MUNIT of a size below 1, the parity of an error value.
TEST(Functions, WholeNumbersShapesAndParity) {
  core::Workbook wb = core::workbook_new();
  put(wb, 0, "A1", num(7));
  put(wb, 0, "A2", num(8));
  expect_cases(&wb, {
      {"=GCD(-2,4)", "#NUM!"},
      {"=LCM(4,-2)", "#NUM!"},
      {"=GCD(-0.5,2)", "#NUM!"},
      {"=GCD({4,-6})", "#NUM!"},
      {"=GCD(0,0)", "0"},
      {"=N({2,1})", "2"},
      {"=N({\"a\",1})", "0"},
      {"=N(A1:A2)", "7"},
      {"=N(C1:C9)", "0"},
      {"=MUNIT(0)", "#VALUE!"},
      {"=MUNIT(-1)", "#VALUE!"},
      {"=ISEVEN(NA())", "#N/A"},
      {"=ISODD(1/0)", "#DIV/0!"},
      {"=ISEVEN(\"4\")", "#VALUE!"},
  });
}

// FLOOR and CEILING of a negative number with a positive significance, a
// zero significance, LOG to base 1, SERIESSUM's powers as given, the
// reciprocals of tiny arguments and the circular functions' range.
TEST(Functions, RoundingLogarithmsAndCircularFunctions) {
  expect_cases(nullptr, {
      {"=FLOOR(-2.5,2)", "-4"},
      {"=CEILING(-2.5,2)", "-2"},
      {"=FLOOR(5,0)", "#DIV/0!"},
      {"=CEILING(5,0)", "0"},
      {"=LOG(10,1)", "#DIV/0!"},
      {"=LOG(-1,1)", "#NUM!"},
      {"=SERIESSUM(2,0.5,1,{1})", "1.4142135623730951"},
      {"=SERIESSUM(4,0.5,0.5,{1,1})", "6"},
      {"=CSC(0)", "#DIV/0!"},
      {"=COTH(0)", "#DIV/0!"},
      {"=CSC(1E-320)", "#NUM!"},
      {"=SIN(2^27)", "#NUM!"},
      {"=COS(-2^27)", "#NUM!"},
      {"=TAN(1E+300)", "#NUM!"},
      {"=COT(2^27)", "#NUM!"},
      {"=SIN(2^27-1)<>0", "TRUE"},
  });
  for (const char* f : {"=CSC(1E-300)", "=COT(1E-300)", "=CSCH(1E-300)", "=COTH(1E-300)"}) {
    const EvalResult r = eval_at(nullptr, f);
    ASSERT_TRUE(r && r->is_number()) << f << " " << show(r);
    EXPECT_NEAR(r->as_number() / 1e300, 1, 1e-15) << f;
  }
}

// SWITCH matches FALSE against a blank cell as = does; SUBTOTAL and
// AGGREGATE count a formula cell whose result is "" as a value.
TEST(Functions, BlankCellsAndEmptyTexts) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet* ws = wb.worksheet(0);
  (void)ws->set_cell_value(0, 2, num(1));
  (void)ws->set_cell_formula(1, 2, "=\"\"", text(""));
  (void)ws->set_cell_value(2, 2, text("x"));
  expect_cases(&wb, {
      {"=SWITCH(FALSE,B4,\"blank\",\"other\")", "\"blank\""},
      {"=SWITCH(B4,FALSE,\"blank\",\"other\")", "\"blank\""},
      {"=SWITCH(TRUE,B4,\"blank\",\"other\")", "\"other\""},
      {"=SWITCH(B4,TRUE,\"blank\",\"other\")", "\"other\""},
      {"=FALSE=B4", "TRUE"},
      {"=SUBTOTAL(3,C1:C4)", "3"},
      {"=SUBTOTAL(103,C1:C4)", "3"},
      {"=AGGREGATE(3,0,C1:C4)", "3"},
      {"=COUNTA(C1:C4)", "3"},
  });
}

}  // namespace
}  // namespace tabvell::formula
