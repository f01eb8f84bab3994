/*
 * Checks how a FormulaValue is read as a truth value, number, integer or text, how it passes to
 * and from a stored cell value, and how FormulaError words its messages. A reading that is not
 * possible gives std::nullopt, which keeps it apart from a genuine false or 0. Texts and arrays
 * lie in shared blocks, so those checks compare storage as well as contents.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/cell_value.h"
#include "core/rich_text.h"
#include "formula/eval/value.h"

namespace tabvell::formula {
namespace {

using V = FormulaValue;

TEST(FormulaValue, ConvertsToBool) {
  EXPECT_EQ(value_to_bool(V::string("true")), true);
  EXPECT_EQ(value_to_bool(V::string("True")), true);
  EXPECT_EQ(value_to_bool(V::string("FALSE")), false);
  // Letter case is ignored but blanks are not trimmed, unlike in the number reading, where " 1 "
  // is 1.
  EXPECT_EQ(value_to_bool(V::string(" TRUE")), std::nullopt);
  EXPECT_EQ(value_to_bool(V::string("yes")), std::nullopt);
  // Empty is no truth value, although as a number it counts as 0.
  EXPECT_EQ(value_to_bool(V::empty()), std::nullopt);
  EXPECT_EQ(value_to_bool(V::number(0.5)), true);
  EXPECT_EQ(value_to_bool(V::number(0)), false);
  // NaN is not equal to zero, and whatever is not zero counts as true.
  EXPECT_EQ(value_to_bool(V::number(std::nan(""))), true);
  EXPECT_EQ(value_to_bool(V::error(CellError::Na)), std::nullopt);
}

TEST(FormulaValue, CoercesToNumbers) {
  EXPECT_EQ(coerces_to_number(V::string("1e3")), 1000.0);
  EXPECT_EQ(coerces_to_number(V::string(".5")), 0.5);
  EXPECT_EQ(coerces_to_number(V::string("5.")), 5.0);
  EXPECT_EQ(coerces_to_number(V::string("+7")), 7.0);
  // Blanks around a number are no part of it; the words inf and nan are no
  // numbers, nor is a value beyond the float range.
  EXPECT_EQ(coerces_to_number(V::string(" 1 ")), 1.0);
  // strtod alone would accept several of these, such as "0x10", "nan(1)" and "-inf", or read the
  // "1" of "1 2" and stop, so the reading must be stricter. The text "TRUE" is refused although
  // the boolean itself is 1.
  for (const char* bad : {"-inf", "NaN", "1e400", "1 2", "1,000", "", "TRUE", "1%", "$1", ".", "1e", "0x10",
                          "nan(1)"}) {
    EXPECT_EQ(coerces_to_number(V::string(bad)), std::nullopt) << bad;
  }
  EXPECT_EQ(coerces_to_number(V::boolean(true)), 1.0);
  EXPECT_EQ(coerces_to_number(V::empty()), 0.0);
  EXPECT_EQ(coerces_to_number(V::error(CellError::Value)), std::nullopt);
  // An array is not unwrapped, even when it holds a single number.
  EXPECT_EQ(coerces_to_number(V::array({{V::number(1)}})), std::nullopt);
  EXPECT_EQ(value_into_number(V::string("2.5")), 2.5);
}

TEST(FormulaValue, ConvertsToIntegers) {
  // The fraction is cut off towards zero, so -2.9 gives -2, where rounding down would give -3.
  EXPECT_EQ(value_to_integer(V::number(2.9)), 2);
  EXPECT_EQ(value_to_integer(V::number(-2.9)), -2);
  EXPECT_EQ(value_to_integer(V::string("7.99")), 7);
  // Casting NaN or an out-of-range double to an integer is undefined in C++, so these need fixed
  // results: 0 for NaN, and the nearest end of the 64-bit range for values beyond it.
  EXPECT_EQ(value_to_integer(V::number(std::nan(""))), 0);
  EXPECT_EQ(value_to_integer(V::number(1e300)), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(value_to_integer(V::number(-1e300)), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(value_to_integer(V::string("x")), std::nullopt);
  EXPECT_EQ(value_to_integer(V::empty()), 0);
}

// Numbers become text as a General cell shows them: at most 15
// significant digits, scientific from 10^15 on and below 10^-14.
TEST(FormulaValue, ConvertsToText) {
  // The largest whole number written out in full; one more reaches 10^15 and turns scientific.
  EXPECT_EQ(value_to_text(V::number(999999999999999)), "999999999999999");
  EXPECT_EQ(value_to_text(V::number(1e15)), "1E+15");
  // The sum is 0.30000000000000004 as a double, and rounding to 15 digits removes the tail.
  EXPECT_EQ(value_to_text(V::number(0.1 + 0.2)), "0.3");
  // The sign of a negative zero is dropped, so no "-0" appears.
  EXPECT_EQ(value_to_text(V::number(-0.0)), "0");
  EXPECT_EQ(value_to_text(V::number(-3)), "-3");
  EXPECT_EQ(value_to_text(V::number(1.0 / 3)), "0.333333333333333");
  EXPECT_EQ(value_to_text(V::number(1.5e-7)), "0.00000015");
  EXPECT_EQ(value_to_text(V::number(1e21)), "1E+21");
  EXPECT_EQ(value_to_text(V::number(1e-300)), "1E-300");
  EXPECT_EQ(value_to_text(V::number(std::nan(""))), "#NUM!");
  EXPECT_EQ(value_to_text(V::boolean(false)), "FALSE");
  EXPECT_EQ(value_to_text(V::error(CellError::Div0)), "#DIV/0!");
  // An array has no text of its own and gives the error's text, even when it is empty.
  EXPECT_EQ(value_to_text(V::array({})), "#VALUE!");
  EXPECT_EQ(value_to_text(V::empty()), "");
}

TEST(FormulaValue, SharesTextsAndArraysInsteadOfCopying) {
  // A value has to fit in 24 bytes, so contents of any length must live outside it. A larger
  // member stops the build here.
  static_assert(sizeof(V) <= 24);
  // A short row is filled out with #N/A: arrays are rectangles.
  V a = V::array({{V::number(1), V::string("x")}, {V::empty()}}, core::sheet_range(2, 0, 0, 1, 1));
  EXPECT_EQ(debug_string(a),
            "Array { data: [[Number(1.0), String(\"x\")], [Empty, Error(Na)]], source: Some(RangeSource "
            "{ sheet: 2, start_row: 0, start_col: 0, end_row: 1, end_col: 1 }) }");
  V b = a;
  // Equal addresses prove that the copy refers to the same array; the equality below would also
  // hold for a duplicate.
  EXPECT_EQ(&a.as_array(), &b.as_array());
  EXPECT_EQ(a, b);
  // A text cell's block is shared by the value read from it and by the cell
  // value stored back.
  const core::CellValue cell = core::text_from_str("shared");
  const V t = cell_to_value(cell);
  // Reading a cell and storing the result back must both pass the block on, so the text is not
  // duplicated in either direction.
  EXPECT_TRUE(t.shared_text().same_storage(cell.shared_text()));
  EXPECT_TRUE(value_to_cell_value(t).shared_text().same_storage(cell.shared_text()));
}

TEST(FormulaValue, ConvertsCellValues) {
  std::vector<core::RichTextRun> runs(2);
  runs[0].text = "ab";
  runs[1].text = "c";
  // The runs are joined in order, "ab" and "c" to "abc", and the result equals a plain string.
  EXPECT_EQ(cell_to_value(core::rich_text_value(runs)), V::string("abc"));
  EXPECT_EQ(cell_to_value(core::text_from_str("t")), V::string("t"));
  // A spill target reads as empty, whatever its coordinates.
  EXPECT_EQ(cell_to_value(core::CellValue::spill_target(1, 1, 0, 1)), V::empty());
  EXPECT_EQ(cell_to_value(core::CellValue::error(CellError::Ref)), V::error(CellError::Ref));
  // A cell value cannot hold an array, so even a single-element one is stored as #VALUE!, not as
  // its 1.
  EXPECT_EQ(value_to_cell_value(V::array({{V::number(1)}})),
            core::CellValue::error(CellError::Value));
  EXPECT_EQ(value_to_cell_value(V::empty()), core::CellValue());
  EXPECT_EQ(value_to_cell_value(V::string("s")), core::text_from_str("s"));
  EXPECT_EQ(value_to_cell_value(V::number(2)), core::CellValue::number(2));
}

TEST(FormulaError, DisplaysItsText) {
  // Messages are compared whole, so any change of wording or punctuation shows up here; the count
  // is the number of arguments received.
  EXPECT_EQ(FormulaError::wrong_argument_count("SUM", "at least 1", 0).message(),
            "Wrong number of arguments for SUM: expected at least 1, got 0");
  EXPECT_EQ(FormulaError::external_function_unresolved("Book1.xlsx", "F").message(),
            "External function unresolved: [Book1.xlsx]!F");
  EXPECT_EQ(FormulaError::circular_reference().message(), "Circular reference detected");
  // This helper gives an evaluation error, which is where the prefix before its own text comes
  // from.
  EXPECT_EQ(expected_number_error().message(), "Evaluation error: Expected number");
  EXPECT_EQ(FormulaError::unknown_function("FOO").message(), "Unknown function: FOO");
  EXPECT_EQ(FormulaError::invalid_reference("x").message(), "Invalid reference: x");
  EXPECT_EQ(FormulaError::invalid_argument("x").message(), "Invalid argument: x");
}

}  // namespace
}  // namespace tabvell::formula
