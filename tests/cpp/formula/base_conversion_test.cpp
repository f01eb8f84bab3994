// Base conversions and bitwise functions: round trips and the checks the
// golden table against Python's int(text, base) and format()
// (gen_base_conversion_golden.py, run through the evaluator) cannot show.
#include "formula/kernels/base_conversion.h"
#include "core/cell_error_text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tabvell::formula::functions {
namespace {

using core::CellError;

TEST(BaseConversion, EveryTenBitValueRoundTrips) {
  for (std::int64_t v = -512; v <= 511; ++v) {
    const auto text = format_base_text(v, Radix::kBinary, 0);
    ASSERT_TRUE(text) << v;
    EXPECT_EQ(parse_base_text(*text, Radix::kBinary).value(), v) << *text;
  }
}

TEST(BaseConversion, ArgumentChecksComeInTheirOrder) {
  // DEC2BIN reads its number's finiteness before places; X2Y reads places
  // before the digits.
  EXPECT_EQ(decimal_operand(INFINITY).error(), CellError::Num);
  EXPECT_EQ(decimal_operand(-1e300).value(), INT64_MIN);  // then out of range
  EXPECT_EQ(decimal_to_base(INT64_MIN, Radix::kHexadecimal, 0).error(), CellError::Num);
  EXPECT_EQ(places_argument(NAN).error(), CellError::Num);
  EXPECT_EQ(places_argument(10.9).value(), 10);
  // Unicode blanks around the digits are trimmed; inner ones are not.
  EXPECT_EQ(parse_base_text("\xE2\x80\x83" "FF\xC2\xA0", Radix::kHexadecimal).value(), 255);
  EXPECT_EQ(parse_base_text("F F", Radix::kHexadecimal).error(), CellError::Num);
}

}  // namespace
}  // namespace tabvell::formula::functions
