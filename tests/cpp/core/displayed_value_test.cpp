/*
 * Checks how a cell value turns into the text a user sees. A value and its number format go
 * through format_cell_value together with a locale and a date system flag, and the worksheet
 * methods do the same for stored cells. One renderer produces General numbers and also serves as
 * the fallback for codes that do not parse. The worksheet test fills its sheet in steps, storing a
 * value or formula result first, then the style, then reading the text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/displayed_value.h"
#include "core/worksheet.h"
#include "print.h"

namespace tabvell::core {
namespace {

const numora::FormatLocale& english() { return numora::builtin_english_locale(); }

// Fixes the locale to English and defaults to the 1900 date system, so the tables need to name
// only value and format.
std::string show(const CellValue& v, const NumberFormat& f, bool date_1904 = false) {
  return format_cell_value(v, f, english(), date_1904);
}

TEST(DisplayedValueTest, ValuesOfEveryKind) {
  const NumberFormat general = NumberFormat::general();
  const NumberFormat two_places = NumberFormat::custom("0.00");
  // The code is 0.00 so that rows with booleans, errors and number-like text prove that a numeric
  // format leaves them alone: the text 12.5 does not become 12.50.
  struct Case {
    CellValue value;
    NumberFormat format;
    std::string text;
  };
  // Text uses the fourth section of a code. With three sections, as in 0;-0; it shows unchanged,
  // while ;;; has an empty fourth section and hides it. General numbers switch to an exponent by
  // width: 99999999999 has 11 digits and stays, 123456789012 has 12 and becomes 1.23457E+11.
  const Case cases[] = {
      {CellValue(), general, ""},
      {CellValue(), two_places, ""},
      {CellValue::spill_target(0, 0, 1, 0), two_places, ""},
      {CellValue::boolean(true), two_places, "TRUE"},
      {CellValue::boolean(false), general, "FALSE"},
      {CellValue::error(CellError::Div0), two_places, "#DIV/0!"},
      {text_from_str("12.5"), two_places, "12.5"},
      {text_from_str("x"), NumberFormat::custom("@"), "x"},
      // Text shows through the code's text section, as spreadsheets show it.
      {text_from_str("x"), NumberFormat::custom("0;0;0;\"text\""), "text"},
      {text_from_str("abc"), NumberFormat::custom("\"Name: \"@"), "Name: abc"},
      {text_from_str("abc"), NumberFormat::custom(";;;"), ""},
      {text_from_str("abc"), NumberFormat::custom("0;-0;"), "abc"},
      {text_from_str("abc"), NumberFormat::custom("[h"), "abc"},
      {rich_text_value({RichTextRun{"ab", std::nullopt}, RichTextRun{"c", std::nullopt}}), general, "abc"},
      {CellValue::number(0.1 + 0.2), general, "0.3"},
      {CellValue::number(2.5), general, "2.5"},
      {CellValue::number(-0.5), general, "-0.5"},
      {CellValue::number(42.0), general, "42"},
      {CellValue::number(-0.0), general, "0"},
      {CellValue::number(99999999999.0), general, "99999999999"},
      {CellValue::number(123456789012.0), general, "1.23457E+11"},
      {CellValue::number(1e11), general, "1E+11"},
      {CellValue::number(0.0001), general, "0.0001"},
      {CellValue::number(1234.5), two_places, "1234.50"},
      {CellValue::number(1234.5), NumberFormat::built_in(4), "1,234.50"},
      {CellValue::number(0.25), NumberFormat::built_in(9), "25%"},
      {CellValue::number(-1), NumberFormat::custom("0;(0)"), "(1)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(c.value, c.format), c.text) << cell_value_to_text(c.value);
  }
}

TEST(DisplayedValueTest, GeneralShowsTheSameByEveryRoute) {
  // A General style, a built-in id that has no code of its own, and the
  // code "General" all go to the one General renderer.
  const double values[] = {1.0 / 3, 0.1 + 0.2, 123456789012.0, 1e-5, 0.00001234, -7, 1e300, -1e-300, 5e-324,
                           std::numeric_limits<double>::infinity(), std::nan("")};
  for (double x : values) {
    const std::string general = show(CellValue::number(x), NumberFormat::general());
    // Texts are compared rather than doubles, so the NaN entry can match too.
    EXPECT_EQ(general, format_general_number(x));
    EXPECT_EQ(show(CellValue::number(x), NumberFormat::built_in(30)), general) << x;
    EXPECT_EQ(show(CellValue::number(x), NumberFormat::built_in(0)), general) << x;
    EXPECT_EQ(show(CellValue::number(x), NumberFormat::custom("General")), general) << x;
  }
  // The routes would also agree if all of them gave zero, so this requires the smallest positive
  // double to stay visible.
  EXPECT_NE(format_general_number(5e-324), "0");
}

TEST(DisplayedValueTest, CodesThatDoNotParseFallBackToGeneral) {
  // Three codes leave a bracket open and one ends in a backslash with nothing to escape. A third
  // is a telling value: if the readable part of 0.00 were applied, it would show as 0.33.
  for (std::string_view code : {"[Red", "[>=5", "0.00\\", "[h"}) {
    EXPECT_EQ(show(CellValue::number(1.0 / 3), NumberFormat::custom(std::string(code))), format_general_number(1.0 / 3))
        << code;
  }
}

TEST(DisplayedValueTest, DatesFollowTheSheetsDateSystem) {
  const NumberFormat date = NumberFormat::custom("yyyy-mm-dd");
  // Serial 1 is the first day of the 1900 system, but the second of the 1904 system, whose day 0
  // is 1904-01-01.
  EXPECT_EQ(show(CellValue::number(1), date), "1900-01-01");
  EXPECT_EQ(show(CellValue::number(1), date, true), "1904-01-02");
  // The sheet's flag wins over the locale's own, also for a foreign locale.
  numora::FormatLocale german = numora::default_format_locale();
  german.month_names[0] = "Januar";
  // In both calls the locale's flag is the opposite of the argument, so the year shows which one
  // was used, while Januar shows that the locale still supplies the month name.
  german.date_1904 = true;
  EXPECT_EQ(format_cell_value(CellValue::number(1), NumberFormat::custom("d mmmm yyyy"), german, false),
            "1 Januar 1900");
  german.date_1904 = false;
  EXPECT_EQ(format_cell_value(CellValue::number(1), NumberFormat::custom("d mmmm yyyy"), german, true),
            "2 Januar 1904");
}

TEST(DisplayedValueTest, WorksheetCellsShowTheirStyleAndSpilledElements) {
  Worksheet ws = worksheet_new("S");
  Style percent;
  percent.number_format = NumberFormat::built_in(10);  // 0.00%
  ASSERT_TRUE(ws.set_cell_value(0, 0, CellValue::number(0.125)));
  ASSERT_TRUE(ws.set_cell_style(0, 0, percent));
  EXPECT_EQ(ws.formatted_value_at(0, 0, false), "12.50%");
  EXPECT_EQ(ws.formatted_value("A1", false).value(), "12.50%");
  EXPECT_EQ(ws.formatted_value_at(5, 5, false), "");  // no cell
  // A malformed address, here with the digit before the letter, comes back as an error and not as
  // an empty text.
  EXPECT_EQ(ws.formatted_value("1A", false).error().kind(), CoreError::Kind::InvalidAddress);

  // A spilled array shows its elements, in the style of each cell.
  ASSERT_TRUE(ws.set_cell_formula(2, 0, "=SEQUENCE(3)", CellValue()));
  ArrayRows rows = {{CellValue::number(1)}, {CellValue::number(0.5)}, {text_from_str("t")}};
  ASSERT_TRUE(ws.store_formula_result(2, 0, rows));
  ASSERT_TRUE(ws.set_cell_style(3, 0, percent));
  // Setting a style must not turn the spilled cell into an ordinary one.
  ASSERT_TRUE(ws.is_spill_target(3, 0));
  EXPECT_EQ(ws.formatted_value_at(2, 0, false), "1");
  EXPECT_EQ(ws.formatted_value_at(3, 0, false), "50.00%");
  EXPECT_EQ(ws.formatted_value_at(4, 0, false), "t");
  // cell_text_at ignores the style, so the cell that displays 50.00% gives 0.5 here.
  EXPECT_EQ(ws.cell_text_at(3, 0), "0.5");
  EXPECT_EQ(ws.cell_text_at(4, 0), "t");
  // get_cell has to return the spilled element, since a bare spill target would convert to an
  // empty text.
  EXPECT_EQ(ws.cell_text_at(4, 0), cell_value_to_text(ws.get_cell(4, 0)));

  // The date system the caller passes reaches the engine.
  Style date;
  date.number_format = NumberFormat::built_in(14);
  ASSERT_TRUE(ws.set_cell_value(9, 0, CellValue::number(1)));
  ASSERT_TRUE(ws.set_cell_style(9, 0, date));
  // Comparing the two results with each other keeps the layout of built-in format 14 out of this
  // test.
  EXPECT_NE(ws.formatted_value_at(9, 0, true), ws.formatted_value_at(9, 0, false));
}

}  // namespace
}  // namespace tabvell::core
