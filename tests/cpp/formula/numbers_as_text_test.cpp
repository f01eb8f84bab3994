// The two conversions the engine shares with VALUE and with joining numbers
// to text, and the fixed-decimal renderer of FIXED and DOLLAR, as tables of
// cases; TEXT's codes beyond the golden table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "formula/eval/functions/numbers_as_text.h"
#include "core/cell_error_text.h"

namespace tabvell::formula::functions {
namespace {

using core::CellError;

// Each row pairs a text with the number it must read as. A time is a fraction of a day, so "1:30"
// is 1.5 / 24 = 0.0625, and hours may run past one day: "25:00" is 25 / 24. A percent sign divides
// by 100 after the grouping commas are dropped, so "12,345.6%" gives 123.456.
TEST(NumbersAsText, TextReadAsTypedInput) {
  const struct {
    const char* text;
    // No value here means the text must be refused. That keeps a refusal apart from a text that
    // reads as zero, such as "0:00".
    std::optional<double> want;
  } cases[] = {
      {" 5 ", 5}, {"50%", 0.5}, {"1,000", 1000}, {"$5", 5}, {"(5)", -5}, {"1:30", 0.0625},
      {"-$1,234.50", -1234.5}, {"($1,234.50)", -1234.5}, {"$-5", -5}, {"+$5", 5}, {"$(5)", -5},
      {"( 5 )", -5}, {"$ 5", 5}, {"50 %", 0.5}, {"-50%", -0.5}, {"12,345.6%", 123.456},
      {"1,000,000", 1e6}, {"1,000.", 1000}, {"1,000.5e2", 100050}, {".5", 0.5}, {"5.", 5},
      {"1e3", 1000}, {"\u00a0\t7\u3000", 7},
      // Not numbers.
      {"inf", std::nullopt}, {"-inf", std::nullopt}, {"nan", std::nullopt},
      {"Infinity", std::nullopt}, {"1E400", std::nullopt}, {"", std::nullopt}, {"  ", std::nullopt},
      {"1,23", std::nullopt}, {"1,0000", std::nullopt}, {",100", std::nullopt},
      {"1,2,3", std::nullopt}, {"%50", std::nullopt}, {"5%%", std::nullopt},
      {"-(5)", std::nullopt}, {"(-5)", std::nullopt}, {"(5", std::nullopt}, {"€5", std::nullopt},
      {"$5%", std::nullopt}, {"$1e3", std::nullopt}, {"1e3%", std::nullopt},
      {"1 000", std::nullopt}, {"0x10", std::nullopt}, {"1.5e", std::nullopt}, {"$", std::nullopt},
      {"()", std::nullopt}, {".", std::nullopt}, {"TRUE", std::nullopt}, {"１２", std::nullopt},
      // Times of day, and hours past a day.
      {"1:30:45", (3600 + 1800 + 45) / 86400.0}, {"1:30:45.5", (5445.5) / 86400.0},
      {"1:30.5", 90.5 / 86400}, {"10 AM", 10 / 24.0}, {"1:30 PM", 13.5 / 24},
      {"1:30PM", 13.5 / 24}, {"12:00 AM", 0}, {"12:30 am", 0.5 / 24}, {"12:00 PM", 0.5},
      {"25:00", 25 / 24.0}, {"24:00", 1}, {"0:00", 0},
      {"13:00 PM", std::nullopt}, {"1:60", std::nullopt}, {"1:30:60", std::nullopt},
      {"1:", std::nullopt}, {":30", std::nullopt}, {"1.5:30", std::nullopt},
      {"1:30.5 PM", std::nullopt}, {"10", 10}, {"1:30:45:10", std::nullopt},
      {"1234567890:00", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = text_to_number_like_value(c.text);
    // Rows that must be refused end here, because the checks below dereference the wanted number.
    if (!c.want) {
      // The message dereferences the result only when the expectation fails, which is when there
      // is a number to show.
      EXPECT_FALSE(got.has_value()) << '"' << c.text << "\" gave " << *got;
      continue;
    }
    // This has to stop the test on failure, since the next line dereferences the result.
    ASSERT_TRUE(got.has_value()) << '"' << c.text << '"';
    // The comparison allows a few units in the last place, so a quotient such as 90.5 / 86400 may
    // be reached by other rounding steps. It also takes -0 and 0 as equal, which is why the sign
    // of zero is checked separately below.
    EXPECT_DOUBLE_EQ(*got, *c.want) << '"' << c.text << '"';
  }
  // Negative zero reads as the plain zero a cell stores.
  EXPECT_FALSE(std::signbit(*text_to_number_like_value("-0")));
  // Parentheses negate by a different spelling than a minus sign, so this form needs its own check
  // that zero does not come out negative.
  EXPECT_FALSE(std::signbit(*text_to_number_like_value("(0)")));
}

// The value is rounded to 15 significant digits before the notation is settled: 0.1 + 0.2 loses
// its trailing error and shows "0.3", while 999999999999999.6 rounds up to 16 digits and so turns
// into "1E+15". At the small end 1E-14 is still written out and 1E-15 is not. Negative zero loses
// its sign here, unlike in the fixed-decimal renderer.
TEST(NumbersAsText, NumbersWrittenWithFifteenSignificantDigits) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.1 + 0.2, "0.3"},
      {1e-300, "1E-300"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {-1.0 / 3, "-0.333333333333333"},
      {123456789012345.6, "123456789012346"},
      {999999999999999, "999999999999999"},
      {999999999999999.6, "1E+15"},
      {1e15, "1E+15"},
      {2251799813685248.0, "2.25179981368525E+15"},
      {1e20, "1E+20"},
      {-1.5e20, "-1.5E+20"},
      {1e100, "1E+100"},
      {1e-14, "0.00000000000001"},
      {1.5e-14, "0.000000000000015"},
      {1e-15, "1E-15"},
      {1.23456789e-5, "0.0000123456789"},
      {0.0001, "0.0001"},
      {100, "100"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {12345678901.5, "12345678901.5"},
      {5e-324, "4.94065645841247E-324"},
      {1.7976931348623157e308, "1.79769313486232E+308"},
      {0.0, "0"},
      {-0.0, "0"},
      {std::numeric_limits<double>::quiet_NaN(), "#NUM!"},
      {std::numeric_limits<double>::infinity(), "#NUM!"},
  };
  for (const auto& c : cases) {
    // NaN and infinity have rows too: they come back as the text "#NUM!", not as a failure.
    EXPECT_EQ(number_to_general_text(c.value), c.text) << c.value;
  }
}

// Halves round away from zero, so 2.5 gives "3" and -2.5 gives "-3". A negative count of decimals
// rounds to the left of the point: 1234.567 with -2 gives "1,200", and 5 with -1 gives "10". The
// minus sign stays when the digits round to nothing, as in "-0.00" for -0.001.
TEST(NumbersAsText, FixedDecimals) {
  const struct {
    double x;
    std::int64_t decimals;
    bool grouping;
    // Null marks the one row whose text is too long to spell out; its start and length are checked
    // instead.
    const char* text;
  } cases[] = {
      {1234.567, 2, true, "1,234.57"},
      {1234.567, 1, true, "1,234.6"},
      {1234.567, -2, true, "1,200"},
      {1234.567, 2, false, "1234.57"},
      {-1234.5, 0, true, "-1,235"},
      {1.005, 2, true, "1.00"},  // 100.49999999999999 after scaling
      {0.125, 2, true, "0.13"},
      {2.5, 0, true, "3"},
      {-2.5, 0, true, "-3"},
      {-0.4, 0, true, "-0"},
      {-0.001, 2, true, "-0.00"},
      {999.995, 2, true, "1,000.00"},
      {123456789, -3, true, "123,457,000"},
      {1e20, 2, true, "100,000,000,000,000,000,000.00"},
      {12345, -400, true, "0"},
      {-12345, -400, true, "-0"},
      {5, -1, true, "10"},
      {1e300, 20, false, nullptr},  // scaling overflows: 15 digits and zeros
      // More than 15 significant digits show the 15 a spreadsheet computes
      // and zeros after them, at every magnitude (LibreOffice gives the
      // same; rounding by multiplying by 10^d once showed -1E+20 as
      // -99999999999999983616.000). A whole number below 2^53 is exact.
      {-1e20, 3, false, "-100000000000000000000.000"},
      {1.2345678901234567e20, 2, true, "123,456,789,012,346,000,000.00"},
      {1e15, 2, true, "1,000,000,000,000,000.00"},
      {1.2345678901234567e16, 0, true, "12,345,678,901,234,600"},
      {9007199254740992, 0, true, "9,007,199,254,740,990"},
      {1234567890123456, 0, true, "1,234,567,890,123,456"},
      {1234567890123456, 10, false, "1234567890123456.0000000000"},
      {123456789012345678.0, -3, true, "123,456,789,012,346,000"},
      {1.2345678901234567e30, -5, true, "1,234,567,890,123,460,000,000,000,000,000"},
      {123456.1234567891, 10, true, "123,456.1234567890"},
      {1.2345678901234567e-5, 20, false, "0.00001234567890123460"},
      {-1.2345678901234567e-10, 25, false, "-0.0000000001234567890123460"},
      {1e-308, 5, false, "0.00000"},
  };
  for (const auto& c : cases) {
    const std::string got = format_fixed(c.x, c.decimals, c.grouping);
    if (c.text) {
      EXPECT_EQ(got, c.text) << c.x << " " << c.decimals;
    } else {
      EXPECT_EQ(got.substr(0, 4), "1000") << got;
      // 1e300 has 301 digits before the point, then come the point and 20 decimals, 322 characters
      // in all.
      EXPECT_EQ(got.size(), 301u + 21u) << got;
    }
  }
  // The limit is pinned from both sides: 128 decimals are refused, and 127 give one digit, the
  // point and 127 decimals, which makes 129 characters.
  EXPECT_EQ(fixed(1, 128, false).error(), CellError::Value);
  EXPECT_EQ(fixed(1, 127, false)->size(), 129u);
  EXPECT_EQ(fixed(std::nan(""), 2, false).error(), CellError::Num);
  // The minus sign goes before the currency sign, and as in the renderer it survives rounding to
  // zero.
  EXPECT_EQ(*dollar(-1234.567, 2), "-$1,234.57");
  EXPECT_EQ(*dollar(-0.001, 2), "-$0.00");
  EXPECT_EQ(*dollar(1234.567, -2), "$1,200");
  // The extreme counts must not overflow on the way. The largest is past the limit and refused,
  // while the smallest, whose negation does not fit in 64 bits, rounds the whole amount away.
  EXPECT_EQ(dollar(1, std::numeric_limits<std::int64_t>::max()).error(), CellError::Value);
  EXPECT_EQ(*dollar(1, std::numeric_limits<std::int64_t>::min()), "$0");
}

TEST(NumbersAsText, TextThroughFormatCodes) {
  // Any code, as a cell shows the value; the date codes in the 1900 system.
  EXPECT_EQ(*text_of_number(45000, "yyyy-mm-dd"), "2023-03-15");
  // A serial number's fraction is the time of day: 0.75 of 24 hours is 18:00.
  EXPECT_EQ(*text_of_number(0.75, "HH:MM"), "18:00");
  EXPECT_EQ(*text_of_number(1234.5, "#,##0.00"), "1,234.50");
  // The second section serves negative values and brings its own sign, here the parentheses, so no
  // minus is added. The colour leaves no trace in the text.
  EXPECT_EQ(*text_of_number(-1234.5, "#,##0.00;[Red](#,##0.00)"), "(1,234.50)");
  EXPECT_EQ(*text_of_number(0, "0;-0;\"zero\""), "zero");
  // The brackets make the hours run on past a day: 1.5 days are 36 hours, where plain hours would
  // start again at 24.
  EXPECT_EQ(*text_of_number(1.5, "[h]:mm"), "36:00");
  // A code that cannot be parsed shows General; an empty one nothing.
  EXPECT_EQ(*text_of_number(1234.5, "[Red"), "1234.5");
  EXPECT_EQ(*text_of_number(1234.5, ""), "");
  // A date or time a cell cannot show is #VALUE!; a number section chosen
  // for the negative value still shows.
  EXPECT_EQ(text_of_number(-1, "yyyy-mm-dd").error(), CellError::Value);
  // Serial 2958465 is the last day of the year 9999, so 3,000,000 lies beyond the calendar.
  EXPECT_EQ(text_of_number(3e6, "yyyy").error(), CellError::Value);
  // The negative value picks the second section, a plain number code, so the date code is never
  // applied and the magnitude shows without a minus.
  EXPECT_EQ(*text_of_number(-1, "yyyy;0"), "1");
  EXPECT_EQ(text_of_number(std::numeric_limits<double>::infinity(), "0").error(), CellError::Num);
  // Text values go through the text section.
  EXPECT_EQ(text_of_text("abc", "0.00"), "abc");
  // The fourth section is the one for text, and @ stands for the text itself. A code without such
  // a section, as above, passes the text through unchanged.
  EXPECT_EQ(text_of_text("abc", "0;0;0;\"<\"@\">\""), "<abc>");
  EXPECT_EQ(text_of_text("abc", "[Red"), "abc");
}

// The separators are matched as whole strings, so "1,,000..5" with ".." and ",," reads as 1000.5.
// Equal separators are refused. Each percent sign divides again, so "9%%" is 9 / 100 / 100 =
// 0.0009, although the reading of typed input refuses a doubled sign. Ordinary blanks inside the
// number are skipped, but a no-break space is not.
TEST(NumbersAsText, ValueAndNumberValue) {
  EXPECT_EQ(*value(" 12 "), 12);
  EXPECT_EQ(value("TRUE").error(), CellError::Value);
  EXPECT_EQ(value("").error(), CellError::Value);
  const struct {
    const char* text;
    const char* decimal;
    const char* group;
    std::optional<double> want;
  } cases[] = {
      {"1.234,5", ",", ".", 1234.5}, {"1 234.5", ".", ",", 1234.5}, {"1.2.3", ".", ",", std::nullopt},
      {"1.5", ".", ".", std::nullopt}, {"1.5", "", ",", std::nullopt}, {"9%%", ".", ",", 0.0009},
      {"5 %", ".", ",", 0.05}, {"%5", ".", ",", std::nullopt}, {"1..5", "..", ",", 1.5},
      {"1,,000..5", "..", ",,", 1000.5}, {"12", ".", "", 12}, {"1,2", ".", "", std::nullopt},
      {"inf", ".", ",", std::nullopt}, {"1e400", ".", ",", std::nullopt}, {"", ".", ",", std::nullopt},
      {" -0 ", ".", ",", 0}, {"1\u00a0234", ".", ",", std::nullopt},
  };
  for (const auto& c : cases) {
    const NumberResult got = numbervalue(c.text, c.decimal, c.group);
    if (!c.want) {
      EXPECT_EQ(got.error(), CellError::Value) << c.text;
    } else {
      // A failure has to stop the test before the result is dereferenced.
      ASSERT_TRUE(got.has_value()) << c.text;
      EXPECT_DOUBLE_EQ(*got, *c.want) << c.text;
    }
  }
}

}  // namespace
}  // namespace tabvell::formula::functions
