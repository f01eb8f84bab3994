/*
 * Checks the lookups on function numbers and the walk that finds volatile formulas. The first test
 * asks the tables directly, with numbers at the edges of ranges and numbers that have no entry;
 * the second parses each formula and passes the tree on.
 */
#include <gtest/gtest.h>

#include "formula/syntax/biff.h"
#include "formula/syntax/parser.h"

namespace tabvell::formula {
namespace {

TEST(BiffQueries, AnswerByNumber) {
  EXPECT_EQ(function_name_by_number(4), "SUM");
  EXPECT_EQ(function_name_by_number(0), "COUNT");
  // A number without a name gives an empty string, not an error. In the other direction the case
  // of the name does not matter.
  EXPECT_EQ(function_name_by_number(255), "");
  EXPECT_EQ(function_name_by_number(485), "");
  EXPECT_EQ(function_number_by_name("acot"), std::nullopt);
  EXPECT_EQ(function_number_by_name("vlookup"), 102);
  EXPECT_EQ(function_number_by_name("nosuch"), std::nullopt);

  // The condition of IF is a value and its branches are references. Positions past the last
  // argument and unknown functions fall back to Value.
  EXPECT_EQ(function_operand_class(1, 0), OperandClass::Value);
  EXPECT_EQ(function_operand_class(1, 1), OperandClass::Reference);
  EXPECT_EQ(function_operand_class(1, 2), OperandClass::Reference);
  EXPECT_EQ(function_operand_class(1, 7), OperandClass::Value);
  EXPECT_EQ(function_operand_class(100, 0), OperandClass::Value);
  EXPECT_EQ(function_operand_class(100, 5), OperandClass::Reference);
  EXPECT_EQ(function_operand_class(4, 3), OperandClass::Reference);
  EXPECT_EQ(function_operand_class(999, 0), OperandClass::Value);

  EXPECT_FALSE(is_addin_function_number(383));
  EXPECT_TRUE(is_addin_function_number(384));
  EXPECT_TRUE(is_addin_function_number(476));
  EXPECT_FALSE(is_addin_function_number(477));

  EXPECT_TRUE(function_uses_fixed_arity(27, 2));    // ROUND
  // The count matters as well as the function: ROUND with one argument is not its fixed form.
  EXPECT_FALSE(function_uses_fixed_arity(27, 1));
  EXPECT_TRUE(function_uses_fixed_arity(449, 2));   // EDATE
  EXPECT_FALSE(function_uses_fixed_arity(471, 2));  // WORKDAY
  EXPECT_FALSE(function_uses_fixed_arity(471, 3));
  EXPECT_FALSE(function_uses_fixed_arity(4, 1));    // SUM
  EXPECT_FALSE(function_uses_fixed_arity(165, 2));  // MMULT
  EXPECT_FALSE(function_uses_fixed_arity(999, 0));

  EXPECT_FALSE(function_returns_reference(101));
  EXPECT_TRUE(function_returns_reference(29));
  EXPECT_TRUE(function_returns_reference(148));
  EXPECT_FALSE(function_returns_reference(999));
}

TEST(BiffQueries, WalkForVolatility) {
  // The walk looks at the whole tree and evaluates nothing, so the INDIRECT in a branch that may
  // not be taken still counts. A function of another workbook, as in [1]!F, counts as volatile
  // too.
  struct Case {
    const char* formula;
    bool is_volatile;
  };
  const Case cases[] = {
      {"=NOW()+1", true},
      {"=SUM(A1,RAND())", true},
      {"={1,RAND()}", true},
      {"=[1]!F(1)", true},
      {"=-(OFFSET(A1,1,1))%", true},
      {"=A1+1", false},
      {"=SUM(A1:A3)", false},
      {"=RANDARRAY(3)", true},
      // Prefixed names are the functions they name.
      {"=_xlfn.RANDARRAY(3)", true},
      {"=_xlfn._xlws.RANDARRAY(3)", true},
      {"=IF(A1,1,INDIRECT(\"B1\"))", true},
      {"=Table1[@Col]", false},
  };
  for (const Case& c : cases) {
    auto tree = parse_formula(c.formula);
    ASSERT_TRUE(tree) << c.formula;
    EXPECT_EQ(expr_is_volatile(*tree), c.is_volatile) << c.formula;
  }
}

}  // namespace
}  // namespace tabvell::formula
