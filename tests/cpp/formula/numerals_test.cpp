// ROMAN, ARABIC, BASE and DECIMAL: the LibreOffice golden table
// (gen_convert_golden.py) and the limits it does not reach.
#include "formula/functions/numerals.h"

#include <gtest/gtest.h>

#include "kernel_table.h"

namespace tabvell::formula::functions {
namespace {

using core::CellError;
namespace kt = kernel_table;

kt::Value call_numeral(const kt::Call& c) {
  const auto& a = c.args;
  if (c.name == "ROMAN") {
    const auto number = kt::integer_arg(a[0]);
    if (!number) return number.error();
    const auto form = a.size() > 1 ? kt::integer_arg(a[1]) : std::int64_t{0};
    if (!form) return form.error();
    return kt::from(roman(*number, *form));
  }
  if (c.name == "ARABIC") {
    const auto text = kt::text_only(a[0]);
    if (!text) return text.error();
    return kt::from(arabic(*text));
  }
  if (c.name == "BASE") {
    const auto number = kt::integer_arg(a[0]);
    if (!number) return number.error();
    const auto radix = kt::integer_arg(a[1]);
    if (!radix) return radix.error();
    if (auto ok = base_check(*number, *radix); !ok) return ok.error();
    std::optional<std::int64_t> length;
    if (a.size() > 2) {
      const auto l = kt::integer_arg(a[2]);
      if (!l) return l.error();
      length = *l;
    }
    return kt::from(base(*number, *radix, length));
  }
  const auto text = kt::text_only(a[0]);
  if (!text) return text.error();
  const auto radix = kt::integer_arg(a[1]);
  if (!radix) return radix.error();
  return kt::from(decimal(*text, *radix));
}

TEST(Numerals, MatchLibreOfficeOrTheListedDifference) {
  std::string failures;
  int rows = 0;
  for (const kt::Row& row : kt::read_table(kt::table_path("convert_golden.tsv"))) {
    const kt::Call call = kt::parse_call(row.formula);
    if (call.name != "ROMAN" && call.name != "ARABIC" && call.name != "BASE" &&
        call.name != "DECIMAL") {
      continue;
    }
    ++rows;
    const kt::Value got = call_numeral(call);
    if (!kt::matches(row.expected, got, 1e-13)) {
      failures += row.formula + "  expected " + row.expected + "  got " + kt::show(got) + "\n";
    }
  }
  EXPECT_GT(rows, 0);
  EXPECT_TRUE(failures.empty()) << failures;
}

TEST(Numerals, RomanRoundTripsThroughArabicInEveryForm) {
  for (int form = 0; form <= 4; ++form) {
    for (int n = 1; n <= 3999; ++n) {
      const auto text = roman(n, form);
      ASSERT_TRUE(text);
      // The wider forms use pairs ARABIC does not read (LM, IM, ...), so
      // only the classic form must read back.
      if (form == 0) {
        ASSERT_EQ(arabic(*text).value(), n) << *text;
      }
    }
  }
  EXPECT_EQ(roman(1999, 4).value(), "MIM");
  EXPECT_EQ(roman(0, 0).value(), "");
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
