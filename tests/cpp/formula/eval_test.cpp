#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <pthread.h>
#include <thread>

#include "base/stack_room.h"
#include "core/table.h"
#include "core/workbook.h"
#include "eval_support.h"
#include "formula/eval/eval_context.h"
#include "formula/eval/evaluator.h"
#include "formula/eval/function_call.h"
#include "formula/eval/let.h"
#include "formula/eval/lookup_helpers.h"

namespace tabvell::formula {
namespace {

using namespace testing;
using V = FormulaValue;

// Evaluates one tree on 8 threads sharing one cache, thread t at column t and
// rows 0..rows-1, and counts the outcomes that are not the number
// expected(ROW()*1000+COLUMN()) for that cell.
template <class Expected>
int count_wrong_across_threads(const core::Workbook& wb, const Expr& tree, std::uint32_t rows,
                               Expected expected) {
  EvalCache cache;
  cache.index_sheet_names(wb);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (std::uint32_t i = 0; i < rows; ++i) {
        EvalContext ctx;
        ctx.workbook = &wb;
        ctx.eval_cache = &cache;
        ctx.row = i;
        ctx.col = static_cast<std::uint16_t>(t);
        auto v = evaluate(tree, ctx);
        if (!v || !v->is_number() || v->as_number() != expected((i + 1) * 1000.0 + t + 1)) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  return wrong.load();
}


// Sheet1: A1:A5 1..5, B1:B5 10..50, C1 "abc", C2 "ABC", C3 TRUE, C5 "5",
// D1:F1 1,2,3 (a row), E3 "x"; Sheet2 A1 100; "My Sheet" B3 42; "It's" A1 7;
// Data: table Sales A1:C5 (header, three data rows, totals row).
class EvalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wb = core::workbook_new();
    for (const char* name : {"Sheet2", "Sheet3", "My Sheet", "It's", "Data"}) {
      ASSERT_TRUE(wb.add_worksheet_named(name));
    }
    for (int i = 1; i <= 5; ++i) {
      put(wb, 0, "A" + std::to_string(i), num(i));
      put(wb, 0, "B" + std::to_string(i), num(10 * i));
    }
    put(wb, 0, "C1", text("abc"));
    put(wb, 0, "C2", text("ABC"));
    put(wb, 0, "C3", boolean(true));
    put(wb, 0, "C5", text("5"));
    put(wb, 0, "D1", num(1));
    put(wb, 0, "E1", num(2));
    put(wb, 0, "F1", num(3));
    put(wb, 0, "E3", text("x"));
    put(wb, 0, "E5", text("50%"));
    put(wb, 1, "A1", num(100));
    put(wb, 2, "A1", num(1000));
    put(wb, 3, "B3", num(42));
    put(wb, 4, "A1", num(7));
    const char* header[] = {"Region", "Qty", "Price"};
    for (int c = 0; c < 3; ++c) {
      (void)wb.worksheet(5)->set_cell_value(0, c, text(header[c]));
    }
    const char* regions[] = {"North", "South", "East"};
    for (int r = 1; r <= 3; ++r) {
      (void)wb.worksheet(5)->set_cell_value(r, 0, text(regions[r - 1]));
      (void)wb.worksheet(5)->set_cell_value(r, 1, num(r * 2));
      (void)wb.worksheet(5)->set_cell_value(r, 2, num(r * 1.5));
    }
    (void)wb.worksheet(5)->set_cell_value(4, 0, text("Total"));
    (void)wb.worksheet(5)->set_cell_value(4, 1, num(12));
    core::Table t;
    t.name = t.display_name = "Sales";
    t.reference = core::cell_range_from_corners(0, 0, 4, 2);
    for (const char* h : header) {
      core::TableColumn col;
      col.name = h;
      t.columns.push_back(col);
    }
    t.totals_row_count = 1;
    wb.worksheet(5)->add_table(t);
    core::Table one;
    one.name = one.display_name = "One";
    one.reference = core::cell_range_from_corners(10, 0, 11, 0);
    core::TableColumn only;
    only.name = "Only";
    one.columns.push_back(only);
    (void)wb.worksheet(5)->set_cell_value(10, 0, text("Only"));
    (void)wb.worksheet(5)->set_cell_value(11, 0, num(9));
    wb.worksheet(5)->add_table(one);
    auto name = [&](const char* n, const char* refers, std::optional<std::size_t> scope = {}) {
      core::NamedRange r;
      r.name = n;
      r.refers_to = refers;
      r.sheet_index = scope;
      wb.named_ranges().add(r);
    };
    name("Nums", "Sheet1!$A$1:$A$5");
    name("Rate", "0.5");
    name("Quoted", "'It''s'!$A$1");
    name("Spaced", "'My Sheet'!$B$3");
    name("Twice", "=Sheet1!$A$2*2");
    name("Flag", "TRUE");
    name("Local", "1", 0);
    name("Local", "2");
    name("Loop", "Loop+1");
    name("PingA", "PingB");
    name("PingB", "PingA");
    name("Reversed", "Sheet1!$B$2:$A$1");
    // Relative references count from the cell using the name.
    name("LeftOfIt", "Sheet1!XFD1");
    name("AreaLeft", "Sheet1!XFC1:XFD1");
    name("Shifted", "OFFSET(Sheet1!$A$1,1,1)");
    name("Broken", "1+");
  }

  std::string run(std::string_view formula, std::string_view at = "Z1", std::size_t sheet = 0) {
    return show(eval_at(&wb, formula, sheet, at));
  }

  core::Workbook wb = core::workbook_new();
};

struct Case {
  const char* formula;
  const char* expected;
  const char* at = "Z1";
  std::size_t sheet = 0;
};

void check(std::initializer_list<Case> cases,
           const std::function<std::string(const Case&)>& runner) {
  for (const Case& c : cases) EXPECT_EQ(runner(c), c.expected) << c.formula << " at " << c.at;
}

#define RUN_CASES(...)                                                                \
  check({__VA_ARGS__}, [&](const Case& c) { return run(c.formula, c.at, c.sheet); })

TEST_F(EvalTest, OperatorsOnScalars) {
  RUN_CASES({"=1+2*3", "7"}, {"=(1+2)*3", "9"}, {"=2^3^2", "64"}, {"=-2^2", "4"}, {"=50%", "0.5"},
            {"=1&2", "\"12\""}, {"=TRUE&\"\"", "\"TRUE\""}, {"=\"abc\"=\"ABC\"", "TRUE"},
            {"=\"a\"<\"B\"", "TRUE"}, {"=1<\"0\"", "TRUE"}, {"=\"z\"<FALSE", "TRUE"},
            {"=C4=0", "TRUE"}, {"=C4=\"\"", "TRUE"}, {"=C4=FALSE", "TRUE"}, {"=-C4", "0"},
            {"=1/0", "#DIV/0!"}, {"=0/0", "#DIV/0!"}, {"=0^0", "#NUM!"}, {"=(-8)^(1/3)", "#NUM!"},
            {"=2^1024", "#NUM!"}, {"=#N/A+#DIV/0!", "#N/A"}, {"=1+#N/A", "#N/A"},
            {"=\"3\"+1", "4"}, {"=TRUE+TRUE", "2"}, {"=+\"x\"", "\"x\""});
  // Division by negative zero is a division by zero too.
  RUN_CASES({"=1/-C4", "#DIV/0!"});
  // A join longer than a text can hold (32,767 UTF-16 units) is #VALUE!;
  // "é" is two bytes but one unit, so byte counts alone would misjudge it.
  const auto join = [](std::string x, std::string y) {
    return show(apply_binary_scalar(BinaryOperator::Concat, FormulaValue::string(std::move(x)),
                                    FormulaValue::string(std::move(y))));
  };
  EXPECT_EQ(join(std::string(16384, 'a'), std::string(16384, 'a')), "#VALUE!");
  EXPECT_EQ(join(std::string(16384, 'a'), std::string(16383, 'a')).size(), 32767u + 2);
  std::string accents;
  for (int i = 0; i < 16000; ++i) accents += "\xC3\xA9";
  EXPECT_NE(join(accents, accents), "#VALUE!");
}

// Arithmetic reads text as typed input is read, the reading VALUE uses:
// blanks around it, thousands separators, a currency sign, a percent sign,
// parentheses for a negative number, times and dates.
TEST_F(EvalTest, ArithmeticReadsTextAsTypedInput) {
  RUN_CASES({"=\" 5 \"+0", "5"}, {"=\"50%\"+0", "0.5"}, {"=\"1,000\"+0", "1000"}, {"=\"$5\"+0", "5"},
            {"=\"(5)\"+0", "-5"}, {"=\"1:30\"+0", "0.0625"}, {"=\"($1,234.50)\"*2", "-2469"},
            {"=\"2024-01-15\"+0", "45306"}, {"=\"2024-01-15 12:00\"-\"2024-01-15\"", "0.5"},
            {"=-\"1,000\"", "-1000"}, {"=\"50%\"%", "0.005"}, {"=\"1e3\"/10", "100"},
            {"={\"1,000\",\"x\"}+1", "{1001,#VALUE!}"}, {"=C5*2", "10"},
            {"=\"inf\"+0", "#VALUE!"}, {"=\"nan\"*1", "#VALUE!"}, {"=\"1,00\"+0", "#VALUE!"},
            {"=\"5%%\"+0", "#VALUE!"}, {"=\"$1e3\"+0", "#VALUE!"}, {"=\"\"+1", "#VALUE!"});
  // Dates in text count in the workbook's date system.
  core::Workbook wb1904 = core::workbook_new();
  wb1904.settings.date_1904 = true;
  EXPECT_EQ(show(eval_at(&wb1904, "=\"2024-01-15\"+0")), "43844");
}

// A function's number argument reads text as arithmetic does, whether the
// dispatcher converts it or the routine reads it itself, lifted over an
// array too; text inside a range stays passed over where it was.
TEST_F(EvalTest, NumberArgumentsReadTextAsArithmeticDoes) {
  RUN_CASES({"=SQRT(\"1,000\")", "31.622776601683793"}, {"=FACT(\"1:30\")", "1"},
            {"=ASIN(\"50%\")", "0.5235987755982989"}, {"=HOUR(\"12:30\")", "12"},
            {"=TRUNC(\"8-Jan-00\")", "36533"}, {"=ROUNDUP(PI(),E5)", "4"}, {"=SUM(\"(5)\")", "-5"},
            {"=ATAN2(171,\"1:30\")", "0.0003654970597480383"}, {"=LOG(\"$100\")", "2"},
            {"=ABS({\"(2)\",\"x\"})", "{2,#VALUE!}"}, {"=COUNT(\"$5\",\"1:30\",\"x\")", "2"},
            {"=SUM(C1:C5)", "0"}, {"=SUM(C5,\" 5 \")", "5"}, {"=BITAND(\"1,023\",\"$6\")", "6"},
            {"=FACT(\"x\")", "#VALUE!"}, {"=SQRT(\"inf\")", "#VALUE!"});
  // Dates in text count in the workbook's date system there too.
  core::Workbook wb1904 = core::workbook_new();
  wb1904.settings.date_1904 = true;
  EXPECT_EQ(show(eval_at(&wb1904, "=INT(\"2024-01-15 18:00\")")), "43844");
  EXPECT_EQ(show(eval_at(&wb1904, "=SUM(\"2024-01-15\")")), "43844");
  EXPECT_EQ(show(eval_at(&wb1904, "=YEAR(\"2024-01-15\")")), "2024");
}

// The positions, counts and modes of the lookup, reference and dynamic-array
// functions, which their routines read themselves, and unary plus read text
// the same way.
TEST_F(EvalTest, PositionAndCountArgumentsReadTextAsArithmeticDoes) {
  RUN_CASES({"=INDEX(A1:A5,\"$2\")", "2"}, {"=INDEX({10,20,30},\"200%\")", "20"},
            {"=INDEX(A1:B5,\"3\",\"200%\")", "30"}, {"=SUM(INDEX(A1:B5,\"(0)\",\"$2\"))", "150"},
            {"=CHOOSE(\"200%\",\"a\",\"b\")", "\"b\""}, {"=ADDRESS(\"1,000\",\"$3\")", "\"$C$1000\""},
            {"=SUM(OFFSET(A1,\"100%\",0,\"$2\"))", "5"}, {"=ROWS(SEQUENCE(\"$3\"))", "3"},
            {"=SUM(SEQUENCE(2,1,\"1,000\",\"50%\"))", "2000.5"}, {"=MATCH(2.5,A1:A5,\"100%\")", "2"},
            {"=XMATCH(2,{2,1,2},0,\"(1)\")", "3"}, {"=XMATCH(2.5,{1,2,3},\"(1)\")", "2"},
            {"=VLOOKUP(3,A1:B5,\"$2\",FALSE)", "30"}, {"=SUM(TAKE({1,2,3},1,\"(2)\"))", "5"},
            {"=SUM(CHOOSECOLS({1,2,3},\"$3\"))", "3"}, {"=INDEX(SORT({3;1;2},1,\"(1)\"),1)", "3"},
            {"=+\"50%\"", "0.5"}, {"=+\"(5)\"", "-5"},
            {"=INDEX(A1:A5,\"x\",1)", "{1;2;3;4;5}"}, {"=CHOOSE(\"x\",1,2)", "#VALUE!"});
  // A date in text counts in the workbook's date system.
  core::Workbook wb1904 = core::workbook_new();
  wb1904.settings.date_1904 = true;
  EXPECT_EQ(show(eval_at(&wb1904, "=CHOOSE(\"1904-01-03\",\"a\",\"b\",\"c\")")), "\"b\"");
  EXPECT_EQ(show(eval_at(&wb, "=CHOOSE(\"1900-01-03\",\"a\",\"b\",\"c\")")), "\"c\"");
}

// A number becomes text with at most 15 significant digits, and two
// numbers that agree to 15 digits are equal, as a cell shows them.
TEST_F(EvalTest, NumbersShowAndCompareAtFifteenDigits) {
  RUN_CASES({"=(0.1+0.2)&\"\"", "\"0.3\""}, {"=1E-300&\"\"", "\"1E-300\""},
            {"=(1/3)&\"\"", "\"0.333333333333333\""}, {"=123456789012345678&\"\"", "\"1.23456789012346E+17\""},
            {"=1E+15&\"\"", "\"1E+15\""}, {"=-0.5&\"\"", "\"-0.5\""}, {"=A1&\"x\"", "\"1x\""},
            {"=(0.1+0.2)=0.3", "TRUE"}, {"=(0.1+0.2)<>0.3", "FALSE"}, {"=(0.1+0.2)>0.3", "FALSE"},
            {"=(0.1+0.2)<=0.3", "TRUE"}, {"=1+1E-15=1", "TRUE"}, {"=1+1E-14=1", "FALSE"},
            {"=1+1E-14>1", "TRUE"}, {"=1E-300=0", "FALSE"}, {"=-1E-300<1E-300", "TRUE"},
            {"={0.3,0.4}=0.1+0.2", "{TRUE,FALSE}"});
}

// A result is never negative zero, whether an operator or a function made
// it; and a negative zero never reaches a function from an operator.
TEST_F(EvalTest, NegativeZeroIsZero) {
  for (const char* f : {"=-0", "=0*-1", "=-C4", "=CEILING.MATH(-0.5)", "=-(1-1)"}) {
    auto r = eval_at(&wb, f);
    ASSERT_TRUE(r && r->is_number()) << f;
    EXPECT_EQ(r->as_number(), 0) << f;
    EXPECT_FALSE(std::signbit(r->as_number())) << f;
  }
  RUN_CASES({"=ATAN2(-1,0*-1)", "3.141592653589793"}, {"=1/(0*-1)", "#DIV/0!"});
}

// An error literal followed by an operator is read as the literal.
TEST_F(EvalTest, ErrorLiteralsBeforeOperators) {
  RUN_CASES({"=#N/A/2", "#N/A"}, {"=#DIV/0!*0", "#DIV/0!"}, {"=#NUM!-1", "#NUM!"},
            {"=ISNA(#N/A/2)", "TRUE"}, {"=#VALUE!&\"x\"", "#VALUE!"});
}

// Failed operations give error values that later functions see.
TEST_F(EvalTest, FailedOperationsAreErrorValues) {
  RUN_CASES({"=1+\"a\"", "#VALUE!"}, {"=-\"a\"", "#VALUE!"}, {"=\"a\"%", "#VALUE!"},
            {"=IFERROR(1+\"a\",\"caught\")", "\"caught\""}, {"=IFNA(1+\"a\",0)", "#VALUE!"},
            {"=IFNA(NOSUCHFN(1),0)", "#NAME?"}, {"=IFERROR(NOSUCHFN(1),0)", "0"},
            {"=IFERROR(NoSuchName,\"n\")", "\"n\""}, {"=NoSuchName", "#NAME?"},
            {"={1,\"a\"}+1", "{2,#VALUE!}"});
  // A wrong argument count still fails the formula, as spreadsheets refuse
  // such a formula outright.
  EXPECT_EQ(run("=IF(1)"), "ERR Wrong number of arguments for IF: expected at least 2, got 1");
}

// Only the branch taken is evaluated.
TEST_F(EvalTest, ChoicesEvaluateOnlyTheBranchTaken) {
  RUN_CASES({"=IF(TRUE,1,1/0)", "1"}, {"=IF(FALSE,1/0,2)", "2"}, {"=IF(A1>0,B1,C1)", "10"},
            {"=IF(0,1)", "FALSE"}, {"=IF(1,,2)", "0"}, {"=IF(\"x\",1,2)", "#VALUE!"},
            {"=IF(C4,1,2)", "2"}, {"=IF(\"true\",1,2)", "1"}, {"=IF(#N/A,1,2)", "#N/A"},
            {"=IFS(FALSE,1/0,TRUE,2)", "2"}, {"=IFS(FALSE,1)", "#N/A"},
            {"=SWITCH(2,1,\"a\",2,\"b\",1/0)", "\"b\""}, {"=SWITCH(9,1,\"a\",\"dflt\")", "\"dflt\""},
            {"=SWITCH(9,1,\"a\")", "#N/A"}, {"=SWITCH(\"X\",\"x\",1)", "1"},
            {"=CHOOSE(2,1/0,\"two\",1/0)", "\"two\""}, {"=CHOOSE(4,1,2,3)", "#VALUE!"},
            {"=CHOOSE(2,A1:A2,B1:B2)", "{10;20}"}, {"=IFERROR(5,1/0)", "5"},
            {"=IFNA(#N/A,\"na\")", "\"na\""}, {"=IFNA(1/0,\"na\")", "#DIV/0!"},
            {"=IF({1,0,1},\"y\",\"n\")", "{\"y\",\"n\",\"y\"}"},
            {"=IF(A1:A3>1,B1:B3,0)", "{0;20;30}"}, {"=IFERROR({1,#N/A},0)", "{1,0}"},
            {"=CHOOSE({1,2},\"a\",\"b\")", "{\"a\",\"b\"}"});
  // A name that expands into itself in the branch not taken costs nothing.
  RUN_CASES({"=IF(TRUE,1,Loop)", "1"});
}

// SWITCH compares by its own rule, not the = operator's: a boolean stands
// for 1 or 0, numbers match within 1e-10, text never matches a number; the
// results not chosen are not evaluated.
TEST_F(EvalTest, SwitchComparesByItsOwnEquality) {
  RUN_CASES({"=SWITCH(1,TRUE,\"x\")", "\"x\""}, {"=SWITCH(TRUE,1,\"one\")", "\"one\""},
            {"=SWITCH(0,C4,\"z\")", "\"z\""}, {"=SWITCH(C4,\"\",\"e\")", "\"e\""},
            {"=SWITCH(\"1\",1,\"num\",\"text\")", "\"text\""},
            {"=SWITCH(1,1+1E-11,\"near\")", "\"near\""}, {"=SWITCH(\"ABC\",C1,1)", "1"},
            {"=SWITCH(\"ab\",\"ab \",1,0)", "0"},
            {"=SWITCH(1,2,3,#DIV/0!,4)", "#DIV/0!"}, {"=SWITCH(2,2,3,#DIV/0!,4)", "3"},
            {"=SWITCH(1,1,\"a\",2,AND())", "\"a\""}, {"=SWITCH(2,1,AND(),2,\"b\")", "\"b\""},
            {"=SWITCH({1,0},TRUE,\"t\",\"f\")", "{\"t\",\"f\"}"});
}

// LET binds names for the values after them and the calculation; a cell or
// range is bound as a reference.
TEST_F(EvalTest, LetBindsNames) {
  RUN_CASES({"=LET(x,1,x+1)", "2"}, {"=LET(x,2,y,x*3,x+y)", "8"}, {"=let(X,2,x*x)", "4"},
            {"=LET(x,1,LET(x,10,x)+x)", "11"}, {"=LET(x,1,2)", "2"},
            {"=LET(x,y,y,1,x)", "#NAME?"},                  // y is not bound yet
            {"=LET(x,1/0,5)", "5"}, {"=LET(x,1/0,x+1)", "#DIV/0!"},  // an unused error is no result
            {"=LET(x,,x)", "_"},
            {"=LET(x,A1:A3,SUM(x))", "6"}, {"=LET(cell,B2,ROW(cell))", "2"}, {"=LET(rng,A1:B2,ROWS(rng))", "2"},
            {"=LET(cell,A4,cell*2)", "8"}, {"=LET(cell,A1,ISREF(cell))", "TRUE"}, {"=LET(v,5,ISREF(v))", "FALSE"},
            {"=LET(rng,A1:A5,INDEX(rng,2))", "2"}, {"=LET(rng,Nums,MATCH(4,rng,0))", "4"},
            {"=LET(Rate,2,Rate*3)", "6"},                   // the binding hides the defined name
            {"=LET(x,5,Twice)", "4"},                       // a defined name's formula sees no binding
            {"=_xlfn.LET(_xlpm.x,3,_xlpm.x*2)", "6"}, {"=LET(_xlpm.x,3,x)", "3"},
            {"=LET(x,1,IF(x,\"y\",\"n\"))", "\"y\""}, {"=LET(x,{1,2},x*2)", "{2,4}"},
            {"=SUM(LET(x,A1:A5,x))", "15"});
  // Refused: an even count, and a first argument of a pair that is no
  // name. With real binding the literal 1 in LET(1, #N/A, 3) is no name,
  // so the call is #VALUE! rather than #N/A, and LET(1, 2, 5) is #VALUE!
  // rather than 5.
  RUN_CASES({"=LET(1,#N/A,3)", "#VALUE!"}, {"=LET(1,2,3,4)", "#VALUE!"}, {"=LET(1,2,5)", "#VALUE!"},
            {"=LET(A1,1,A1)", "#VALUE!"}, {"=LET(R1C1,1,2)", "#VALUE!"}, {"=LET(r,1,2)", "#VALUE!"}, {"=LET(\"x\",1,2)", "#VALUE!"},
            {"=LET(x,1,y,2,x,y)", "#VALUE!"}, {"=LET(x,1,x+1,2,3)", "#VALUE!"});
  EXPECT_EQ(run("=LET(x,1)"), "ERR Wrong number of arguments for LET: expected at least 3, got 2");
  // The calculation and the values are evaluated only after the names are
  // checked, in order.
  EXPECT_EQ(run("=LET(x,AND(),1)"), "ERR Wrong number of arguments for AND: expected at least 1, got 0");
  EXPECT_EQ(run("=LET(1,AND(),1)"), "#VALUE!");
  // A lambda cannot be called in this language: LAMBDA evaluates its
  // arguments and gives the last, so a parameter read in the body is an
  // unknown name.
  RUN_CASES({"=LAMBDA(1)", "1"}, {"=LAMBDA(x,x+1)", "#NAME?"}, {"=LET(x,2,LAMBDA(y,x+1))", "3"},
            {"=LET(x,2,LAMBDA(x+1))", "3"}, {"=LET(f,LAMBDA(x,x*2),5)", "5"});
}

// What walks over trees are told about LET calls.
TEST(LetCalls, WhichCallsBindNames) {
  auto binds = [](std::string_view text) {
    auto tree = parse_formula(text);
    return tree && tree->get<FunctionCallExpr>() && is_binding_let_call(*tree->get<FunctionCallExpr>());
  };
  EXPECT_TRUE(binds("=LET(x,1,x)"));
  EXPECT_TRUE(binds("=_xlfn.LET(_xlpm.x,1,y,2,x+y)"));
  EXPECT_FALSE(binds("=LET(x,1,y,2)"));
  EXPECT_FALSE(binds("=LET(A1,1,2)"));
  EXPECT_FALSE(binds("=LET(x,1,2+3,4,5)"));
  EXPECT_FALSE(binds("=SUM(x,1,x)"));
  EXPECT_TRUE(same_let_name("_xlpm.Total", "total"));
  EXPECT_TRUE(same_let_name("\u00c4rger", "\u00e4RGER"));
  EXPECT_FALSE(same_let_name("x", "x1"));
}

// Each evaluation has its own bindings: threads evaluating the same tree at
// different cells never see one another's.
TEST_F(EvalTest, LetBindingsBelongToOneEvaluation) {
  auto tree = parse_formula("=LET(rr,ROW(),cc,COLUMN(),LET(rr,rr*1000+cc,rr))");
  ASSERT_TRUE(tree);
  EXPECT_EQ(count_wrong_across_threads(wb, *tree, 2000, [](double cell) { return cell; }), 0);
}

// Whole columns and rows, 3-D references, unions and intersections.
TEST_F(EvalTest, ReferencesOfEveryShape) {
  RUN_CASES({"=A1:B2", "{1,10;2,20}"}, {"=Sheet2!A1", "100"}, {"='My Sheet'!B3", "42"},
            {"='It''s'!A1", "7"}, {"=Nowhere!A1", "#REF!"}, {"=[Book2.xlsx]Sheet1!A1", "#REF!"},
            {"=A1:C3 B2:D4", "{20,\"ABC\";30,TRUE}"}, {"=A1:B3 B2", "20"}, {"=A1:A2 C1:C2", "#NULL!"},
            {"=AREAS((A1,B2:C3,D4))", "3"}, {"=AREAS(A:A)", "1"}, {"=AREAS(Sheet1:Sheet3!A1)", "3"},
            {"=(A1,B1)", "{1;10}"}, {"=Sheet1:Sheet3!A1", "{1;100;1000}"},
            {"=ROWS_ARE(1)", "#NAME?"}, {"=A1:INDEX(A1:A5,3)", "{1;2;3}"},
            {"=(A1:A2):(B3:B4)", "{1,10;2,20;3,30;4,40}"});
  // A whole column reads the used rows only: Sheet1 is used to row 5.
  EXPECT_EQ(run("=D:D"), "{1;_;_;_;_}");
  EXPECT_EQ(run("=1:1"), "{1,10,\"abc\",1,2,3}");
  EXPECT_EQ(run("=A:A", "Z1", 1), "{100}");
  EXPECT_EQ(run("=MATCH(4,A:A,0)"), "4");
  EXPECT_EQ(run("=INDEX(B:B,3)"), "30");
  EXPECT_EQ(run("=ROW(A:A)") .size() > 1000, true);
  EXPECT_EQ(run("=COLUMN(B:D)"), "{2,3,4}");
  // The shape of a reference is what it names, not the part that is read.
  RUN_CASES({"=ROWS(A:A)", "1048576"}, {"=COLUMNS(1:2)", "16384"}, {"=ROWS(INDEX(B:B,0,1))", "1048576"},
            {"=COLUMNS(Nums)", "1"}, {"=ROWS(Nowhere!A:A)", "#REF!"});
  // A rectangle is read as the cells stored in it, whatever its size; only
  // an array too large to hold (an operator over it) ends in #REF! instead
  // of exhausting memory.
  RUN_CASES({"=SUM(A2:Z1048576)", "154"}, {"=ROWS(A1:Z1000000)", "1000000"},
            {"=INDEX(A1:Z1000000,2,2)", "20"}, {"=MATCH(40,B1:Z1000000 B:B,0)", "4"});
  put(wb, 2, "Z1000000", num(1));
  RUN_CASES({"=SUM(Sheet3!A1:Z1000000)", "1001"}, {"=COUNT(Sheet3!A:Z)", "2"},
            {"=Sheet3!A1:Z1000000+1", "#REF!"});
}

// A single row, column or element repeats across the other operand.
TEST_F(EvalTest, ArrayOperatorsBroadcast) {
  RUN_CASES({"=A1:A3+D1:F1", "{2,3,4;3,4,5;4,5,6}"}, {"={1,2,3}+{10;20}", "{11,12,13;21,22,23}"},
            {"={1,2}+{1,2,3}", "{2,4,#N/A}"}, {"={1,2;3,4}*{10}", "{10,20;30,40}"},
            {"=A1:A2*2", "{2;4}"}, {"=A1:A2&\"x\"", "{\"1x\";\"2x\"}"}, {"=-{1,\"a\",#N/A}", "{-1,#VALUE!,#N/A}"},
            {"={1,2;3,4}+{1,2;3}", "{2,4;6,#N/A}"}, {"=A1:A3>2", "{FALSE;FALSE;TRUE}"},
            {"={1,2}%", "{0.01,0.02}"}, {"={1,0}/{0,1}", "{#DIV/0!,0}"});
}

// One formula's arrays draw on one budget: past it the evaluation stops and
// its value is #NUM!, whatever would have caught an error on the way out;
// the next formula starts afresh. Arrays well within it each count, once
// per operator.
TEST_F(EvalTest, ArraysPastTheBudgetOfOneEvaluationStopIt) {
  // A million values negated sixteen times: seventeen million in all; once
  // fewer, within the budget.
  RUN_CASES({"=ROWS(----------------SEQUENCE(1000,1000))", "#NUM!"},
            {"=ROWS(---------------SEQUENCE(1000,1000))", "1000"},
            {"=IFERROR(----------------SEQUENCE(1000,1000),0)", "#NUM!"},
            {"=----------------LE9:OLE670", "#NUM!"});  // sixteen minuses over an empty area
}

// "@" picks the element in the formula cell's row or column.
TEST_F(EvalTest, ImplicitIntersectionFollowsTheFormulaCell) {
  RUN_CASES({"=@A1:A5", "3", "Z3"}, {"=@A1:A5", "#VALUE!", "Z7"}, {"=@D1:F1", "2", "E9"},
            {"=@D1:F1", "#VALUE!", "G9"}, {"=@A1:B5", "20", "B2"}, {"=@A1:B5", "#VALUE!", "C2"},
            {"=@A:A", "_", "Z9"}, {"=@Nums", "4", "Z4"}, {"=@{7,8;9,10}", "7", "Z3"},
            {"=@A1", "1", "Z3"}, {"=@OFFSET(A1,0,0,5,1)", "2", "Z2"});
}

// Names are formulas, whatever their text looks like.
TEST_F(EvalTest, NamesAreFormulas) {
  RUN_CASES({"=Nums", "{1;2;3;4;5}"}, {"=Rate*4", "2"}, {"=Quoted", "7"}, {"=Spaced", "42"},
            {"=Twice", "4"}, {"=Flag", "TRUE"}, {"=Local", "1"}, {"=Local", "2", "Z1", 1},
            {"=Loop", "#REF!"}, {"=PingA", "#REF!"}, {"=Reversed", "{1,10;2,20}"}, {"=Shifted", "20"},
            {"=LeftOfIt", "2", "B2"}, {"=SUM(AreaLeft)", "22", "C2"},
            {"=Broken", "#NAME?"}, {"=ISREF(Nums)", "TRUE"}, {"=ROW(Nums)", "{1;2;3;4;5}"},
            {"=INDEX(Nums,2)", "2"}, {"=MATCH(3,Nums,0)", "3"}, {"=AREAS(Nums)", "1"});
}

// Names each using the one before them twice, `count` deep: `first` is the
// formula of the first, `step` the formula of the others with "@" standing
// for the one before.
void add_doubling_names(core::Workbook& wb, const std::string& prefix, int count, const std::string& first,
                        const std::string& step) {
  for (int k = 1; k <= count; ++k) {
    core::NamedRange r;
    r.name = prefix + std::to_string(k);
    r.refers_to = first;
    if (k > 1) {
      r.refers_to.clear();
      for (char c : step) {
        if (c == '@') {
          r.refers_to += prefix + std::to_string(k - 1);
        } else {
          r.refers_to += c;
        }
      }
    }
    wb.named_ranges().add(r);
  }
}

// Each name is worked out once per evaluation however often the names above
// it use it: before, 32 doubling names took 2^31 evaluations.
TEST_F(EvalTest, NamesUsedTwiceByTheNextAreWorkedOutOnce) {
  add_doubling_names(wb, "Dbl_", 40, "Sheet1!$A$3", "@+@");
  add_doubling_names(wb, "Span_", 32, "Sheet1!$A$3", "@:@");       // resolved as references
  add_doubling_names(wb, "Idx_", 32, "Sheet1!$A$1:$A$5", "INDEX(@,1+0*ROWS(@))");
  add_doubling_names(wb, "Many_", 32, "Sheet1!$A$3", "(@,@)");     // unions double their areas
  add_doubling_names(wb, "Dice_", 32, "RAND()", "@+@");
  const double two31 = std::ldexp(1.0, 31);
  EvalCache cache;
  cache.index_sheet_names(wb);
  for (EvalCache* c : {static_cast<EvalCache*>(nullptr), &cache}) {
    auto at = [&](std::string_view f) { return show(eval_at(&wb, f, 0, "Z1", c)); };
    EXPECT_EQ(at("=Dbl_32"), value_to_text(FormulaValue::number(3 * two31)));
    EXPECT_EQ(at("=Dbl_32/Dbl_31+Dbl_1"), "5");
    // Past the nesting limit of names the innermost use is #REF!, as before.
    EXPECT_EQ(at("=Dbl_33"), "#REF!");
    EXPECT_EQ(at("=Dbl_40"), "#REF!");
    EXPECT_EQ(at("=Span_32"), "3");
    EXPECT_EQ(at("=ROWS(Span_32)+ISREF(Span_32)"), "2");
    EXPECT_EQ(at("=Idx_32"), "1");
    EXPECT_EQ(at("=SUM(Many_12)"), "6144");  // 2^11 areas of 3
    EXPECT_EQ(at("=SUM(Many_32)"), "#REF!");  // too many areas to gather
    auto dice = eval_at(&wb, "=Dice_32", 0, "Z1", c);
    ASSERT_TRUE(dice && dice->is_number());
    EXPECT_GE(dice->as_number(), 0);
    EXPECT_LT(dice->as_number(), 2 * two31);
  }
}

// Reusing a name's value must not change what names mean: a name drawing
// random numbers draws at each use, a LET binding stays out of the names'
// formulas, and each evaluation (each cell, each thread) works out its own.
TEST_F(EvalTest, ReusedNamesKeepTheirMeaning) {
  auto name = [&](const char* n, const char* refers) {
    core::NamedRange r;
    r.name = n;
    r.refers_to = refers;
    wb.named_ranges().add(r);
  };
  name("Draw", "RAND()");
  name("DrawGap", "Draw-Draw");
  name("UsesRate", "Rate*2");
  name("LetInside", "LET(Rate,10,Rate+UsesRate)+UsesRate+Rate");
  EXPECT_NE(run("=DrawGap"), "0");
  EXPECT_NE(run("=Draw-Draw"), "0");
  EXPECT_EQ(run("=LetInside"), "12.5");
  EXPECT_EQ(run("=LET(Rate,10,LetInside+Rate)"), "22.5");

  add_doubling_names(wb, "Here_", 32, "ROW()*1000+COLUMN()", "@+@");
  auto tree = parse_formula("=Here_32+Here_1");
  ASSERT_TRUE(tree);
  EXPECT_EQ(count_wrong_across_threads(wb, *tree, 200,
                                       [](double cell) { return cell * std::ldexp(1.0, 31) + cell; }),
            0);
}

// INDEX with row and column 0 is the whole range.
TEST_F(EvalTest, IndexPicksCellsRowsColumnsAndTheWhole) {
  RUN_CASES({"=INDEX(A1:B3,0,0)", "{1,10;2,20;3,30}"}, {"=INDEX(A1:B3,2,2)", "20"},
            {"=INDEX(A1:B3,2,0)", "{2,20}"}, {"=INDEX(A1:B3,0,2)", "{10;20;30}"},
            {"=INDEX(A1:B3,4,1)", "#REF!"}, {"=INDEX(A1:A5,3)", "3"}, {"=INDEX(D1:F1,3)", "3"},
            {"=INDEX(A1:B3,-1,1)", "#VALUE!"}, {"=INDEX(A1:B3,#N/A,1)", "#N/A"},
            {"=INDEX((A1:A2,B1:B2),2,1,2)", "20"}, {"=INDEX(A1:B3,,2)", "{10;20;30}"});
}

// Infinite and NaN results are #NUM!.
TEST_F(EvalTest, NonFiniteResultsAreNumErrors) {
  // The words inf and nan are no numbers in a text.
  RUN_CASES({"=1e308*10", "#NUM!"}, {"=-1e308*10", "#NUM!"}, {"=\"inf\"+0", "#VALUE!"},
            {"=\"nan\"*1", "#VALUE!"}, {"={1e308}*10", "{#NUM!}"}, {"=1e308+1e308-1e308", "#NUM!"},
            {"=1e400", "#NUM!"}, {"={1,-1e400}", "{1,#NUM!}"}, {"=-\"inf\"", "#VALUE!"},
            {"=+\"nan\"", "\"nan\""});
}

TEST_F(EvalTest, FunctionsOfReferences) {
  RUN_CASES({"=ROW()", "5", "B5"}, {"=COLUMN()", "2", "B5"}, {"=ROW(B3:B6)", "{3;4;5;6}"},
            {"=COLUMN(C1:E1)", "{3,4,5}"}, {"=ISREF(A1)", "TRUE"}, {"=ISREF(1)", "FALSE"},
            {"=ISREF(OFFSET(A1,1,1))", "TRUE"}, {"=OFFSET(A1,-1,0)", "#REF!"},
            {"=OFFSET(A1,1,1)", "20"}, {"=OFFSET(A1,0,0,2,2)", "{1,10;2,20}"},
            {"=OFFSET(A1,0,0,0)", "#REF!"}, {"=OFFSET(#N/A,0,0)", "#N/A"},
            {"=OFFSET(A1,\"x\",0)", "#VALUE!"}, {"=ISFORMULA(A1)", "FALSE"},
            {"=FORMULATEXT(A1)", "#N/A"}, {"=FORMULATEXT(#DIV/0!)", "#DIV/0!"},
            {"=FORMULATEXT(1/0)", "#DIV/0!"}, {"=FORMULATEXT(1)", "#N/A"});
  ASSERT_TRUE(wb.worksheet(0)->set_cell_formula(6, 0, "=A1*2", num(2)));
  RUN_CASES({"=ISFORMULA(A7)", "TRUE"}, {"=FORMULATEXT(A7)", "\"=A1*2\""}, {"=A7", "2"});
}

// OFFSET's base in each form: a cell or range of the formula's own sheet,
// one naming its sheet or worked out, several areas, a value.
TEST_F(EvalTest, OffsetBases) {
  RUN_CASES({"=OFFSET($A$1,1,1)", "20"}, {"=OFFSET(A1:B2,1,0,1,1)", "2"}, {"=OFFSET(Sheet1!A1,1,1)", "20"},
            {"=OFFSET(INDIRECT(\"A1\"),1,1)", "20"}, {"=OFFSET((A1,B1),0,0)", "#VALUE!"},
            {"=OFFSET((A1,B1),1/0,0)", "#VALUE!"}, {"=OFFSET(5,0,0)", "#REF!"}, {"=OFFSET(5,\"x\",0)", "#VALUE!"},
            {"=OFFSET(A1:B2,0,0,{1,2},1)", "{1,#VALUE!}"}, {"=SUM(OFFSET(A1:B2,0,0,{1,2},1))", "{1,3}"});
}

TEST_F(EvalTest, LookupsOverReferences) {
  put(wb, 0, "H1", num(1));
  put(wb, 0, "H2", num(2));
  put(wb, 0, "H3", num(3));
  put(wb, 0, "H4", num(3));
  put(wb, 0, "H5", num(5));
  RUN_CASES({"=MATCH(3,H1:H5,1)", "4"}, {"=MATCH(3,H1:H5,0)", "3"}, {"=MATCH(3,H1:H5)", "4"},
            {"=MATCH(0,H1:H5)", "#N/A"}, {"=MATCH(9,H1:H5,0)", "#N/A"},
            {"=MATCH(\"a*\",C1:C5,0)", "1"}, {"=MATCH(\"abc\",C1:C5,0)", "1"},
            {"=MATCH(3,A1:B2,0)", "#N/A"}, {"=MATCH(4,H5:H1,-1)", "#N/A"},
            {"=XMATCH(3,H1:H5)", "3"}, {"=XMATCH(3,H1:H5,0,-1)", "4"}, {"=XMATCH(4,H1:H5,1)", "5"},
            {"=XMATCH(4,H1:H5,-1)", "3"}, {"=XMATCH(4,H1:H5,3)", "#VALUE!"},
            {"=XMATCH(\"A?C\",C1:C2,2)", "1"}, {"=XLOOKUP(3,H1:H5,B1:B5)", "30"},
            {"=XLOOKUP(3,H1:H5,B1:B5,\"none\",0,-1)", "40"}, {"=XLOOKUP(9,H1:H5,B1:B5,\"none\")", "\"none\""},
            {"=XLOOKUP(2,D1:F1,D1:F1)", "2"}, {"=XLOOKUP(4,H1:H5,B1:B5,,1)", "50"},
            {"=VLOOKUP(3,A1:B5,2,FALSE)", "30"}, {"=VLOOKUP(3,A1:B5,3,FALSE)", "#REF!"},
            {"=VLOOKUP(3,A1:B5,0,FALSE)", "#VALUE!"}, {"=VLOOKUP(9,A1:B5,2,FALSE)", "#N/A"},
            {"=VLOOKUP(\"ABC\",C1:D2,2,0)", "1"});
}

TEST_F(EvalTest, StructuredReferences) {
  RUN_CASES({"=Sales[Qty]", "{2;4;6}"}, {"=Sales[#Totals]", "{\"Total\",12,_}"},
            {"=Sales[[#Totals],[Qty]]", "12"}, {"=Sales[#Headers]", "{\"Region\",\"Qty\",\"Price\"}"},
            {"=Sales[[#Headers],[Price]]", "\"Price\""}, {"=Sales[[#Data],[Region]:[Qty]]", "{\"North\",2;\"South\",4;\"East\",6}"},
            {"=Sales[[#This Row],[Qty]]", "4", "E3"}, {"=Sales[#All]", "{\"Region\",\"Qty\",\"Price\";\"North\",2,1.5;\"South\",4,3;\"East\",6,4.5;\"Total\",12,_}"},
            {"=One[Only]", "9"}, {"=One[#Totals]", "#REF!"}, {"=Sales[Nope]", "#REF!"}, {"=Nope[Qty]", "#REF!"},
            {"=Sales[[#Headers],[#Totals]]", "#REF!"},
            // The table alone, or with empty brackets, is its data rows; an
            // apostrophe escapes the character after it in a column name.
            {"=SUM(Sales)", "21"}, {"=Sales[]", "{\"North\",2,1.5;\"South\",4,3;\"East\",6,4.5}"},
            {"=Sales[Pri'ce]", "{1.5;3;4.5}"});
  // An unnamed reference inside the table reads its own table; the row
  // form writes a column in brackets of its own, or a span of columns.
  EXPECT_EQ(run("=[@Qty]*10", "B3", 5), "40");
  EXPECT_EQ(run("=[@[Qty]]*10", "B3", 5), "40");
  EXPECT_EQ(run("=Sales[@[Qty]:[Price]]", "E3", 5), "{4,3}");
  // Beside a bracketed item the file grammar lets a column go bare, as
  // xlsxwriter writes a table's calculated columns.
  EXPECT_EQ(run("=[[#This Row],Qty]*10", "B3", 5), "40");
  EXPECT_EQ(run("=Sales[[#This Row],Qty]", "E3", 5), "4");
  EXPECT_EQ(run("=Sales[[#Data],Region:Qty]", "E3", 5), "{\"North\",2;\"South\",4;\"East\",6}");
  EXPECT_EQ(run("=Sales[[#Totals],Qty]", "E3", 5), "12");
}

TEST_F(EvalTest, SpillReferences) {
  auto& ws = *wb.worksheet(0);
  ASSERT_TRUE(ws.set_cell_formula(7, 0, "=SEQ()", num(0)));
  core::ArrayRows rows{{num(1), num(2), num(3)}, {num(4), num(5), num(6)}};
  ASSERT_TRUE(ws.store_formula_result(7, 0, rows));
  RUN_CASES({"=A8#", "{1,2,3;4,5,6}"}, {"=B9", "5"}, {"=A1#", "1"}, {"=Nowhere!A8#", "#REF!"},
            {"=A8#*2", "{2,4,6;8,10,12}"});
}

TEST_F(EvalTest, CallsIntoOtherWorkbooks) {
  auto tree = parse_formula("=[Book2.xlsx]!MyFunc(1e20,\"a\",TRUE,0.5,-C4)");
  ASSERT_TRUE(tree);
  EvalContext ctx;
  ctx.workbook = &wb;
  auto unresolved = evaluate(*tree, ctx);
  ASSERT_FALSE(unresolved);
  EXPECT_EQ(unresolved.error().kind(), FormulaError::Kind::ExternalFunctionUnresolved);
  std::vector<std::string> seen;
  ExternalFn fn = [&](std::string_view book, std::string_view name, std::span<const std::string> args) {
    seen.assign(args.begin(), args.end());
    seen.push_back(std::string(book) + "|" + std::string(name));
    return std::optional<FormulaValue>(FormulaValue::number(7));
  };
  ctx.external_fn = &fn;
  EXPECT_EQ(show(evaluate(*tree, ctx)), "7");
  EXPECT_EQ(seen, (std::vector<std::string>{"100000000000000000000", "a", "TRUE", "0.5", "0", "Book2.xlsx|MyFunc"}));
}

TEST_F(EvalTest, WithoutWorkbook) {
  auto none = [](std::string_view f) { return show(eval_at(nullptr, f)); };
  EXPECT_EQ(none("=A1"), "_");
  EXPECT_EQ(none("=A1:B2"), "{}");
  EXPECT_EQ(none("=Nums"), "#NAME?");
  EXPECT_EQ(none("=ROW(C7)"), "7");
  EXPECT_EQ(none("=1+1"), "2");
}

TEST_F(EvalTest, SheetNamesThroughTheCache) {
  EvalCache cache;
  cache.index_sheet_names(wb);
  EXPECT_EQ(show(eval_at(&wb, "=SHEET2!A1", 0, "Z1", &cache)), "100");
  EXPECT_EQ(show(eval_at(&wb, "=SHEET2!A1", 0, "Z1", nullptr)), "#REF!");
  // Ranges are read afresh, never kept: a changed cell reads its new value.
  EXPECT_EQ(show(eval_at(&wb, "=A1:B2", 0, "Z1", &cache)), "{1,10;2,20}");
  put(wb, 0, "A1", num(99));
  EXPECT_EQ(show(eval_at(&wb, "=A1:B2", 0, "Z1", &cache)), "{99,10;2,20}");
  put(wb, 0, "A1", num(1));
}

TEST(ExactMatch, WithAndWithoutCacheAlike) {
  core::Workbook wb = core::workbook_new();
  put(wb, 0, "A1", text("ABC"));
  put(wb, 0, "A2", text("abc"));
  put(wb, 0, "A4", num(0));
  put(wb, 0, "A5", text("5"));
  EvalCache cache;
  const core::SheetRange column = core::sheet_range(0, 0, 0, 4, 0);
  // The cached index and the plain scan find the same position: texts
  // without regard to case, an empty value only an empty cell, a number
  // never its text.
  for (EvalCache* c : {&cache, static_cast<EvalCache*>(nullptr)}) {
    EXPECT_EQ(exact_match_in_reference(V::string("abc"), column, wb, c), 0u);
    EXPECT_EQ(exact_match_in_reference(V::empty(), column, wb, c), 2u);
    EXPECT_EQ(exact_match_in_reference(V::number(0), column, wb, c), 3u);
    EXPECT_EQ(exact_match_in_reference(V::number(5), column, wb, c), std::nullopt);
    EXPECT_EQ(exact_match_in_reference(V::string("abc"), core::sheet_range(0, 0, 0, 1, 1), wb, c), std::nullopt);
  }
}

TEST(ExactMatch, LongAndSparseVectorsIndexedAsScanned) {
  // More values than the index makes room for at once (it grows as they
  // come), texts that differ in case alone (ASCII and not), repeated keys
  // (first and last), a whole column holding few values on a long sheet,
  // and a row.
  core::Workbook wb = core::workbook_new();
  constexpr int kRows = 20000;
  for (int i = 1; i <= kRows; ++i) {
    const std::string row = std::to_string(i);
    put(wb, 0, "A" + row, i % 3 == 0 ? text((i % 2 ? "K" : "k") + std::to_string(i % 5000)) : num(i % 7000));
    if (i % 4000 == 0) put(wb, 0, "C" + row, text(i % 8000 ? "\xC3\x89t\xC3\xA9" : "\xC3\xA9T\xC3\x89"));
  }
  for (int c = 0; c < 300; c += 3) ASSERT_TRUE(wb.worksheet(0)->set_cell_value(0, c + 4, num(c % 50)));
  const core::SheetRange column = core::sheet_range(0, 0, 0, kRows - 1, 0);
  const core::SheetRange whole = core::sheet_range(0, 0, 2, core::kMaxRow, 2);
  const core::SheetRange row = core::sheet_range(0, 0, 4, 0, 400);
  const V probes[] = {V::number(0),        V::number(6999),   V::number(7000),  V::string("k3"),
                      V::string("K4999"),  V::string("k5000"), V::empty(),       V::string("\xC3\xA9T\xC3\xA9"),
                      V::number(48),       V::number(49),      V::string("x")};
  EvalCache cache;
  for (const core::SheetRange& r : {column, whole, row}) {
    for (const V& p : probes) {
      for (const bool last : {false, true}) {
        EXPECT_EQ(exact_match_in_reference(p, r, wb, &cache, last), exact_match_in_reference(p, r, wb, nullptr, last))
            << show(p) << (last ? " (last)" : "");
      }
    }
  }
  EXPECT_EQ(exact_match_in_reference(V::string("\xC3\xA9T\xC3\xA9"), whole, wb, &cache, true), 19999u);
}

TEST(LookupRules, IndexEqualityOrderAndWildcards) {
  EXPECT_EQ(value_to_index(V::string("2.9"), false), 2);
  EXPECT_EQ(value_to_index(V::string("-2.9"), false), -2);
  EXPECT_EQ(value_to_index(V::string(" 3"), false), 3);
  EXPECT_EQ(value_to_index(V::string("inf"), false), std::nullopt);
  EXPECT_FALSE(exact_match_equal(V::number(5), V::string("5")));
  EXPECT_TRUE(exact_match_equal(V::string("\xC3\x89"), V::string("\xC3\xA9")));
  EXPECT_TRUE(exact_match_equal(V::number(-0.0), V::number(0)));
  EXPECT_FALSE(exact_match_equal(V::empty(), V::boolean(false)));
  EXPECT_FALSE(exact_match_equal(V::empty(), V::number(0)));
  EXPECT_TRUE(exact_match_equal(V::error(CellError::Na), V::error(CellError::Na)));
  EXPECT_EQ(lookup_compare(V::string("abc"), V::string("ABD")), LookupOrdering::Less);
  EXPECT_EQ(lookup_compare(V::string("ab"), V::string("abc")), LookupOrdering::Less);
  EXPECT_EQ(lookup_compare(V::string("x"), V::number(1)), LookupOrdering::Incomparable);
  EXPECT_EQ(lookup_compare(V::empty(), V::string("a")), LookupOrdering::Less);
  EXPECT_TRUE(wildcard_match("a*c", "ABBC"));
  EXPECT_TRUE(wildcard_match("?b", "\xC3\xA9" "b"));
  EXPECT_FALSE(wildcard_match("a?", "a"));
  EXPECT_TRUE(wildcard_match("*", ""));
  EXPECT_TRUE(wildcard_match("a~*", "a*"));
  EXPECT_FALSE(wildcard_match("a~*", "ab"));
}

TEST(ReferenceText, ParsesA1OfNames) {
  EXPECT_EQ(*parse_reference_address("B7"), (ReferencePosition{6, 1}));
  EXPECT_EQ(*parse_reference_address("xfd1048576"), (ReferencePosition{1048575, 16383}));
  EXPECT_EQ(parse_reference_address("7").error().text(), "Invalid cell address: 7");
  EXPECT_EQ(parse_reference_address("A-1").error().text(), "Invalid column letter: -");
  EXPECT_EQ(parse_reference_address("ZZZZ1").error().text(), "Column too large: ZZZZ");
  EXPECT_EQ(parse_reference_address("A1x").error().text(), "Invalid row: 1x");
  EXPECT_EQ(parse_reference_address("A0").error().text(), "Row number must be >= 1");
}

// The deepest formulas the parser accepts evaluate on a small stack.
// The most deeply nested form of `make(n)` that the parser accepts.
template <class Make>
std::string deepest(Make make) {
  std::string last;
  for (int n = 1; n < 2000; ++n) {
    std::string f = make(n);
    if (!parse_formula(f)) break;
    last = std::move(f);
  }
  return last;
}

void* eval_deep(void* arg) {
  auto* out = static_cast<std::vector<std::string>*>(arg);
  // A chain as long as a formula may be: "=1" and 4,095 times "+1".
  std::string chain = "=1";
  for (int i = 0; i < 4095; ++i) chain += "+1";
  const std::string nested = deepest([](int n) {
    std::string f = "=";
    for (int i = 0; i < n; ++i) f += "IF(TRUE,";
    return f + "7" + std::string(n, ')');
  });
  const std::string parens = deepest([](int n) { return "=" + std::string(n, '(') + "-1" + std::string(n, ')'); });
  const std::string percent = deepest([](int n) { return "=100" + std::string(n, '%'); });
  const std::string mixed = deepest([](int n) {
    std::string f = "=";
    for (int i = 0; i < n; ++i) f += "-(1+IFERROR(";
    f += "1";
    for (int i = 0; i < n; ++i) f += ",0))";
    return f;
  });
  // LET inside LET, each binding the name again from the one outside it.
  const std::string lets = deepest([](int n) {
    std::string f = "=LET(a,1,";
    for (int i = 1; i < n; ++i) f += "LET(a,a+1,";
    return f + "a" + std::string(n, ')');
  });
  out->push_back(std::to_string(chain.size()) + " " + show(eval_at(nullptr, chain)));
  for (const std::string& f : {nested, parens, percent, mixed}) out->push_back(show(eval_at(nullptr, f)));
  std::size_t let_count = 0;
  for (std::size_t at = lets.find("LET("); at != std::string::npos; at = lets.find("LET(", at + 1)) ++let_count;
  out->push_back(show(eval_at(nullptr, lets)) + " of " + std::to_string(let_count));
  // Names that expand into one another, each nested deeply: the evaluation
  // stops with #REF! before the stack runs out.
  core::Workbook wb = core::workbook_new();
  for (int i = 0; i < 40; ++i) {
    core::NamedRange r;
    r.name = "Deep_" + std::to_string(i);
    std::string f;
    for (int k = 0; k < 100; ++k) f += "IF(TRUE,";
    f += "Deep_" + std::to_string(i + 1) + std::string(100, ')');
    r.refers_to = f;
    wb.named_ranges().add(r);
  }
  out->push_back(show(eval_at(&wb, "=Deep_0")));
  return nullptr;
}

TEST(EvalDepth, DeepFormulasFitASmallStack) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 1 MiB for an optimised build; unoptimised and sanitised frames are
  // several times larger, so those builds get room in proportion.
  std::size_t stack = 1024 * 1024;
#ifndef NDEBUG
  stack *= 4;
#endif
#ifdef __SANITIZE_ADDRESS__
  stack *= 4;
#endif
  pthread_attr_setstacksize(&attr, stack);
  std::vector<std::string> out;
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, eval_deep, &out), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  ASSERT_EQ(out.size(), 7u);
  EXPECT_EQ(out[6], "#REF!");
  EXPECT_EQ(out[0], "8192 4096");
  EXPECT_EQ(out[1], "7");
  EXPECT_EQ(out[2], "-1");
  EXPECT_EQ(out[3], "0");
  EXPECT_NE(out[4].substr(0, 3), "ERR");
  const std::string lets_count = out[5].substr(out[5].find(" of ") + 4);
  EXPECT_EQ(out[5], lets_count + " of " + lets_count);
}

// On a thread with a small stack, nesting deeper than the stack takes gives
// #REF! (as nesting past the fixed limit does) instead of overflowing it;
// where the stack is large enough the value comes out.
struct SmallStackRun {
  const core::Workbook* wb = nullptr;
  std::vector<std::string> out;
};

void* eval_on_small_stack(void* arg) {
  auto* run = static_cast<SmallStackRun*>(arg);
  std::string ifs = "=", unions = "=SUM((A1";
  for (int i = 0; i < 120; ++i) ifs += "IF(TRUE,";
  ifs += "7" + std::string(120, ')');
  for (int i = 0; i < 2000; ++i) unions += ",A1";
  unions += "))";
  for (const std::string& f : {ifs, std::string("=Deep_0"), std::string("=SUM(Ref_0)"), std::string("=Fact(20)"), unions}) {
    run->out.push_back(show(eval_at(run->wb, f)));
  }
  return nullptr;
}

std::vector<std::string> eval_with_stack(const core::Workbook& wb, std::size_t stack) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack);
  SmallStackRun run;
  run.wb = &wb;
  pthread_t thread;
  EXPECT_EQ(pthread_create(&thread, &attr, eval_on_small_stack, &run), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return run.out;
}

TEST(EvalDepth, SmallStacksGiveTheValueOrTheDepthError) {
  core::Workbook wb = core::workbook_new();
  put(wb, 0, "A1", num(5));
  auto name = [&](std::string n, std::string refers_to) {
    core::NamedRange r;
    r.name = std::move(n);
    r.refers_to = std::move(refers_to);
    wb.named_ranges().add(r);
  };
  // Names whose formulas nest deeply and use the next name; references
  // through names in parentheses (walked without evaluating); a name
  // calling itself through LAMBDA.
  for (int i = 0; i < 40; ++i) {
    std::string f;
    for (int k = 0; k < 100; ++k) f += "IF(TRUE,";
    name("Deep_" + std::to_string(i), f + "Deep_" + std::to_string(i + 1) + std::string(100, ')'));
  }
  for (int i = 0; i < 30; ++i) {
    name("Ref_" + std::to_string(i), std::string(100, '(') + "Ref_" + std::to_string(i + 1) + std::string(100, ')'));
  }
  name("Ref_30", "Sheet1!$A$1");
  name("Fact", "=LAMBDA(n,IF(n<=1,1,n*Fact(n-1)))");
  const std::vector<std::string> expected = {"7", "#REF!", "5", "2432902008176640000", "10005"};
  for (std::size_t kib : {64, 128, 768, 8192}) {
    const std::vector<std::string> got = eval_with_stack(wb, kib * 1024 * kStackFrameScale);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (got[i] != "#REF!") {
        EXPECT_EQ(got[i], expected[i]) << kib << " KiB, case " << i;
      }
    }
    // What needs no deep stack comes out everywhere; the rest on a stack
    // the size of a main thread's.
    EXPECT_EQ(got[4], "10005") << kib;
    if (kib >= 768) {
      EXPECT_EQ(got[0], "7");
    }
    if (kib == 8192) {
      EXPECT_EQ(got, expected);
    }
  }
}

// Another workbook's function is a callable of the caller's that runs on the
// evaluating thread's stack: it is called only with room for it.
struct CallableRun {
  int calls = 0;
  std::string result;
};

void* call_external(void* arg) {
  auto* run = static_cast<CallableRun*>(arg);
  ExternalFn fn = [&](std::string_view, std::string_view, std::span<const std::string>) {
    ++run->calls;
    return std::optional<FormulaValue>(FormulaValue::number(7));
  };
  auto tree = parse_formula("=[Book2.xlsx]!MyFunc(1)");
  EvalContext ctx;
  ctx.external_fn = &fn;
  run->result = show(evaluate(*tree, ctx));
  return nullptr;
}

TEST(EvalDepth, CallablesRunOnlyWithRoomOnTheStack) {
  for (std::size_t kib : {48, 1024}) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kib * 1024 * kStackFrameScale);
    CallableRun run;
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, call_external, &run), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(run.result, kib == 48 ? "#REF!" : "7") << kib;
    EXPECT_EQ(run.calls, kib == 48 ? 0 : 1) << kib;
  }
}

}  // namespace
}  // namespace tabvell::formula
