// ROMAN, ARABIC, BASE and DECIMAL: the limits the LibreOffice golden table
// (gen_convert_golden.py, run through the evaluator) does not reach.
#include "formula/kernels/numerals.h"
#include "core/cell_error_text.h"

#include <gtest/gtest.h>

namespace tabvell::formula::functions {
namespace {

using core::CellError;

TEST(Numerals, RomanRoundTripsThroughArabicInEveryForm) {
  for (int form = 0; form <= 4; ++form) {
    for (int n = 1; n <= 3999; ++n) {
      const auto text = roman(n, form);
      ASSERT_TRUE(text);
      // Every form reads back, the wider pairs (LM, IM, ...) included.
      ASSERT_EQ(arabic(*text).value(), n) << *text << " form " << form;
    }
  }
  EXPECT_EQ(roman(1999, 4).value(), "MIM");
  EXPECT_EQ(roman(0, 0).value(), "");
}

TEST(Numerals, ArabicSubtractsALetterBeforeALargerOne) {
  const struct {
    const char* text;
    double value;
  } cases[] = {{"mxmvii", 1997}, {"MXMVII", 1997}, {"IIX", 10}, {"VX", 5}, {"IM", 999}, {"XIIX", 20}};
  for (const auto& c : cases) EXPECT_EQ(arabic(c.text).value(), c.value) << c.text;
  EXPECT_EQ(arabic("MXMVIIA").error(), CellError::Value);
}

TEST(Numerals, ArabicReadsAnyLengthWithoutOverflow) {
  EXPECT_EQ(arabic(std::string(100000, 'M')).error(), CellError::Num);
  EXPECT_EQ(arabic(std::string(3999, 'I')).value(), 3999);
  // Full Unicode upper-casing: the dotless i upper-cases to I.
  EXPECT_EQ(arabic("\xC4\xB1v").value(), 4);
  EXPECT_EQ(arabic("\xE2\x80\x83XII\xC2\xA0").value(), 12);  // Unicode blanks
}

TEST(Numerals, BaseBoundsItsLength) {
  EXPECT_EQ(base(1, 2, kBaseMaxLength).value().size(), static_cast<std::size_t>(kBaseMaxLength));
  EXPECT_EQ(base(1, 2, kBaseMaxLength + 1).error(), CellError::Num);
  EXPECT_EQ(base(1, 2, INT64_MAX).error(), CellError::Num);
  EXPECT_EQ(base(INT64_MAX, 2, std::nullopt).value(), std::string(63, '1'));
  EXPECT_EQ(base(INT64_MAX, 36, std::nullopt).value(), "1Y2P0IJ32E8E7");
}

TEST(Numerals, DecimalBeyondTheDoubleRangeIsNum) {
  EXPECT_EQ(decimal(std::string(1000, 'Z'), 36).error(), CellError::Num);
  EXPECT_EQ(decimal(std::string(1000, '0') + "1", 2).value(), 1);
}

}  // namespace
}  // namespace tabvell::formula::functions
