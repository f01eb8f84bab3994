// Rendering values through format codes, end to end through the process-wide
// cache: number layouts, section choice, General, fractions, dates and times,
// and locales.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "numora/format.h"
#include "numora/general.h"
#include "numora/number_render.h"
#include "numora/parsed_format.h"

namespace {

using numora::format_number;
using numora::format_number_default_locale;
using numora::FormatLocale;

struct Case {
  const char* code;
  double value;
  std::string text;
};

std::string render(std::string_view code, double v, const FormatLocale& locale = numora::builtin_english_locale()) {
  auto r = format_number(code, locale, v);
  if (!r) return "<parse error>";
  return *r;
}

void check(const std::vector<Case>& cases, const FormatLocale& locale = numora::builtin_english_locale()) {
  for (const auto& c : cases) {
    EXPECT_EQ(render(c.code, c.value, locale), c.text) << "code: " << c.code << "  value: " << c.value;
  }
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(NumberRendering, SectionChoiceAndSigns) {
  check({
      {"0.00", kNaN, "NaN"},
      {"yyyy", kInf, "Infinity"},
      {"0", -kInf, "-Infinity"},
      {"0.00", -1.5, "-1.50"},
      {"0.00;(0.00)", -1.5, "(1.50)"},
      {"0.00", -0.0, "0.00"},
      {"0.00", -0.001, "-0.00"},
      {"[>100]0.0;0", 150, "150.0"},
      {"[>100]0.0;0", 50, "50"},
      {"[>100]0.0;0", -50, "50"},
      {"[>5]", 7.9, "7"},
      {"[>5]", 3, "3"},
      {"[<0]0;0", -7, "7"},             // condition held: the magnitude
      {"[>0]0;[>10]0", -7, "-7"},       // no section takes it: General
      {"[=1]\"one\";0", 1, "one"},
      {"[<>1]0;\"one\"", 1, "one"},
      {"0;-0;0.00", 0, "0.00"},
      {"0;-0;@", 0, "0"},
      {"0;(0);\"zero\";@", -3, "(3)"},
      {"0;(0);\"zero\";@", 0, "zero"},
      {"x", 5, "x"},
      {"x", -5, "-x"},
      {"xz", -5, "xz"},
      {"xy", 5, "x00"},  // "y" is a year letter: a date section
      {"xy", -5, ""},
      {"\\x", -5, "x"},
      {"General kg", -5, "-5 kg"},
      {"(General)", 5, "5()"},
      // A text section shows the sign through General once, never twice.
      {"@", -5, "-5"},
      {"0 @", -5, "-5"},
      {"0;-0;;@", 5, "5"},
      {"General%", -5, "-5%"},
      {"General,", -5, "-5"},
      {"%", -5, "-%"},
  });
}

TEST(NumberRendering, DigitLayouts) {
  check({
      {"#,##0", 1234567.891, "1,234,568"},
      {"#,##0.00", 1234.5, "1,234.50"},
      {"#,##0", -1234, "-1,234"},
      {"0,000", 5, "0,005"},
      {"#,###", 0, ""},
      {"#-#", 0, "-"},
      {"0.0,,", 1234567, "1.2"},
      {"0%", 0.256, "26%"},
      {"0.0%", 5, "500.0%"},
      {"0%", 7, "700%"},
      {"#.##", 0.5, ".5"},
      {"0.##", 5, "5."},
      {"0.0#", 1.2, "1.2"},
      {"0.#0", 1.25, "1.25"},
      {"0.???", 1.5, "1.5  "},
      {"000-00-0000", 123456789, "123-45-6789"},
      {"00000", 42, "00042"},
      {"???", 7, "  7"},
      {"$#,##0.00_);($#,##0.00)", 1234.5, "$1,234.50 "},
      {"$#,##0.00_);($#,##0.00)", -1234.5, "($1,234.50)"},
      {"[$\xE2\x82\xAC-407]#,##0.00", 1234.5, "\xE2\x82\xAC" "1,234.50"},
      {"0.00 \"kg\"", 2.5, "2.50 kg"},
      {"0\" items\"", 3, "3 items"},
      {"0.000000000000", 0.1, "0.100000000000"},
      {"0.000000000000", 0.99999999999999, "1.000000000000"},
      // Past ten places: the 15 significant digits a spreadsheet computes,
      // then zeros.
      {"0.000000000000000", 1.0 / 3, "0.333333333333333"},
      {"0.0000000000000000", 2.0 / 3, "0.6666666666666670"},
      {"0.00000000000000000", 0.1 + 0.2, "0.30000000000000000"},
      {"0.000000000000", 1234567.891, "1234567.891000000000"},
      {"#.###########", 1.0 / 3, ".33333333333"},
      {"0.00000000000%", 1.0 / 3, "33.33333333333%"},
      // Scientific notation.
      {"0.00E+00", 12345, "1.23E+04"},
      {"0.00E+00", 0.00012, "1.20E-04"},
      {"0.00E+00", -12345, "-1.23E+04"},
      {"##0.0E+0", 12345, "12.3E+3"},
      {"0E+0", 0, "0E+00"},
      {"0.00E+00", 0, "0.00E+00"},
      {"0E-0", 0, "0E00"},
      {"0.00e-00", 12345, "1.23e04"},
      {"0.#####E+00", 1.23e11, "1.23000E+11"},
      {"0.0E+000", 12345, "1.2E+04"},
      {"0.0E+0", 1e100, "1.0E+100"},
      {"0.0E+0", 5e-324, "4.9E-324"},
  });
}

// Literal text of a scientific section keeps its place among the mantissa
// and exponent digits, and a negative section shows its own text instead of a
// "-" (once every other part was dropped and the sign always written, so
// "0.00E+00;(0.00E+00)" showed -12345 as -1.23E+04).
TEST(NumberRendering, ScientificLiteralTextAndSign) {
  check({
      {"0.0E+0 \"m\"", 12345, "1.2E+4 m"},
      {"0.00E+00 \"m\"", 0, "0.00E+00 m"},
      {"$0.00E+00", 12345, "$1.23E+04"},
      {"$0.00E+00", -12345, "-$1.23E+04"},
      {"0.00E+00;(0.00E+00)", -12345, "(1.23E+04)"},
      {"0;0.00E+00", -12345, "1.23E+04"},
      {"0.00E+00 \"m\";\"neg \"0.00E+00\" m\"", -0.5, "neg 5.00E-01 m"},
      {"[<0]0.0E+0;0", -5, "5.0E+0"},
      {"\"a\"0.00E+00\"b\"", 12345, "a1.23E+04b"},
      {"0.0\"x\"0E+00", 12345, "1.2x3E+04"},
      {"0.00\"x\"E+00", 12345, "1.23xE+04"},
      {"0.00 E+00", 12345, "1.23 E+04"},
      {"0.00E+0\"x\"0", 12345, "1.23E+0x4"},
      {"0.00E+\"x\"00", 12345, "1.23E+x04"},
      {"#\"a\"#0.0E+0", 12345, "a12.3E+3"},
      {"##0.0E+0 \"m\"", 12345, "12.3E+3 m"},
      {"0.00E+00_)", 12345, "1.23E+04 "},
      {"[$\xE2\x82\xAC-407]0.00E+00", 12345, "\xE2\x82\xAC" "1.23E+04"},
      {"0.00E+00 \"m\"", 9.999, "1.00E+01 m"},
  });
}

// An empty section that is present shows nothing, as spreadsheets do; a
// section that is absent (fewer sections given) falls back as before: zero
// under a two-section code takes the first section. Once every empty section
// showed General, so ";;;" could not hide a value.
TEST(NumberRendering, EmptySectionsShowNothing) {
  check({
      {"0;-0;;@", 0, ""},
      {"0;-0;;@", 5, "5"},
      {"0;-0;;@", -5, "-5"},
      {";;;", 5, ""},
      {";;;", -5, ""},
      {";;;", 0, ""},
      {"[Red]0;;;", -1.5, ""},
      {"0;;", 5, "5"},
      {"0;;", -5, ""},
      {"0;;", 0, ""},
      {"0;-0;", 0, ""},
      {"0;", -5, ""},
      {"0;", 0, "0"},
      {";", 5, ""},
      {"[Red];0", 5, ""},
      {"[>5];0", 7.9, ""},
      {"0;*", -5, ""},  // a fill without a character leaves nothing
      // The keyword General alone is no empty section.
      {"General;", 5, "5"},
      {"General;", -5, ""},
      {"0;General", -5, "-5"},
      {"0;-0;General", 0, "0"},
      // A lone section with nothing to show keeps showing the number.
      {"[>5]", 3, "3"},
  });
}

// The text section of a code: the fourth section, or with fewer sections the
// last when it holds "@". An empty one hides text as ";;;" hides numbers.
TEST(TextRendering, TextSection) {
  struct TextCase {
    const char* code;
    const char* text;
  } cases[] = {
      {";;;", ""},
      {"[Red]0;;;", ""},
      {"0;-0;0;", ""},
      {"0;-0;;", ""},
      {"0;-0;;@", "abc"},
      {"0;-0;0;\"x\"@", "xabc"},
      {"\"Name: \"@", "Name: abc"},
      {"_(@_)", " abc "},
      {"@;@", "abc"},
      {"0;@", "abc"},
      {"0;0;0;General", "abc"},
      {"0;0;0;General \"x\"", "abc x"},
      // No text section: the text shows unchanged.
      {"0;-0;0", "abc"},
      {"0;-0;", "abc"},
      {"0.00", "abc"},
      {"General", "abc"},
      {"[>5]", "abc"},
  };
  for (const auto& c : cases) {
    auto r = numora::format_text(c.code, "abc");
    ASSERT_TRUE(r) << c.code;
    EXPECT_EQ(*r, c.text) << "code: " << c.code;
  }
  EXPECT_FALSE(numora::format_text("[Red", "abc"));
}

TEST(NumberRendering, ExactDigitsRoundingAndRenormalising) {
  check({
      // Scaling commas round half away from zero on the exact path too.
      {"0,", 1500, "2"},
      {"0,", 1500.5, "2"},
      {"0,", 2500, "3"},
      {"0,", 1499, "1"},
      {"0,,", 1500000, "2"},
      {"#,##0,", 123456789, "123,457"},
      // Numbers of 2^64 and above show their 15 significant digits and
      // zeros, as the authoring program and LibreOffice show them (not the
      // binary value's own digits: 1e307 once showed 99999999999999998603...).
      {"0", 1e20, "100000000000000000000"},
      {"#,##0", 1e20, "100,000,000,000,000,000,000"},
      {"0", 18446744073709551616.0, "18446744073709600000"},
      {"0.00", 1e20, "100000000000000000000.00"},
      {"0", -1e20, "-100000000000000000000"},
      {"0%", 4503599627370495, "450359962737049500%"},
      {"0%", 1e307, "1" + std::string(309, '0') + "%"},
      {"# ?/?", 1e20, "100000000000000000000    "},
      {"?/?", 1e20, "100000000000000000000/1"},
      {"?/2", 1e10, "20000000000/2"},
      {"?/4", 1e308, "4" + std::string(308, '0') + "/4"},
      // A scientific mantissa that rounds up to 10 moves the exponent.
      {"0.00E+00", 9.999, "1.00E+01"},
      {"0E+00", 9.6, "1E+01"},
      {"##0.0E+0", 999.96, "1.0E+3"},
      {"##0.0E+0", 99.996, "100.0E+0"},
      {"0.00E+00", 1e23, "1.00E+23"},
      // A fixed denominator of 0 is no fraction.
      {"# ?/\\0", 1.5, " 2/0"},
      {"?/\\0", 3, "3/0"},
  });
}

TEST(GeneralFormat, Texts) {
  check({
      {"General", 0, "0"},
      {"General", 1, "1"},
      {"General", -1234, "-1234"},
      {"General", -7, "-7"},
      {"General", 99999999999, "99999999999"},
      {"General", 12345678901, "12345678901"},
      {"General", 100000000000, "1E+11"},
      {"General", 123456789012.5, "1.23457E+11"},
      {"General", 123456789012, "1.23457E+11"},
      {"General", 0.5, "0.5"},
      {"General", 1.0 / 3, "0.333333333"},
      {"General", 2.0 / 3, "0.666666667"},
      {"General", 123.456, "123.456"},
      {"General", 1234.56789012, "1234.56789"},
      {"General", 0.1, "0.1"},
      {"General", 9.99999999999, "10"},
      {"General", 0.00012345678, "0.000123457"},
      {"General", 0.0001, "0.0001"},
      {"General", 0.00005, "0.00005"},
      {"General", 0.00001234, "0.00001234"},
      {"General", 0.0000123456, "1.23456E-05"},
      {"General", -0.0000123456, "-1.23456E-05"},
      {"General", 1.2e-9, "1.2E-09"},
      {"General", 1e-9, "0.000000001"},
      {"General", 1e-10, "1E-10"},
      {"General", -2.5e100, "-2.5E+100"},
      // Too small for fifteen places: scientific, never 0 or -0.
      {"General", 1.5e-300, "1.5E-300"},
      {"General", -1.5e-300, "-1.5E-300"},
      {"General", 1e-20, "1E-20"},
      {"general", 5e-324, "4.94066E-324"},
  });
}

TEST(GeneralFormat, OneRendererForEveryRoute) {
  // An empty section among several is no route to General: it shows nothing.
  EXPECT_EQ(render("0;-0;;", 0), "");
  const double values[] = {0, 1, -7, 0.1, 2.0 / 3, 1e11, -1.5e-300, 123456789012.5, 1e-20, 99999999999};
  for (double v : values) {
    const std::string g = numora::render_general(v);
    EXPECT_EQ(render("General", v), g);
    EXPECT_EQ(render("[Blue]General", v), g);
    EXPECT_EQ(render("GENERAL", v), g);
    EXPECT_EQ(render("@", v), g);
    if (v < 0) {
      EXPECT_EQ(render("0;General", v), g);
    }
  }
}

TEST(FractionFormat, Texts) {
  check({
      {"# ?/?", 1.5, "1 1/2"},
      {"# ?/?", 0.5, " 1/2"},
      {"0 ?/?", 0.5, "0 1/2"},
      {"# ?/?", 2, "2    "},
      {"# ?/?", 0, "0    "},
      {"# ?/?", -1.25, "-1 1/4"},
      {"# ?/?", 0.05, "0    "},
      {"# ?/?", 0.9999, "1    "},
      {"# ??" "/??", 3.14159, "3 14/99"},  // closer than 22/7: the best fraction of two digits
      {"?/?", 0, "0/1"},
      {"?/?", 1.5, "3/2"},
      {"??" "/??", 0.75, " 3/4 "},
      {"?/4", 1.5, "6/4"},
      {"# ?/4", 1.5, "1 2/4"},
      {"# ?/4", 1.99, "2    "},
      {"# ??" "/100", 1.25, "1 25/100"},
      {"# ?/8", 0.3, " 2/8"},
      {"# ? / ?", 1.5, "1 1 / 2"},
      {"#,### ?/?", 1234.5, "1,234 1/2"},  // the whole number grouped, as digit layouts group
      {"?,??? ?/?", 12.25, "   12 1/4"},
      {"#-# ?/?", 321.5, "32-1 1/2"},  // text among the whole number's digits, as in the digit layout
      {"#-# ?/?", 0.5, "- 1/2"},
      {"0-0 ?/?", 2, "0-2    "},
      {"# ???????" "/???????", 3.14159265358979, "3  244252/1725033"},
  });
}

// Literal text around a fraction keeps its place, and the sign follows the
// section rules of the digit layout: the automatic minus of a one-section
// format goes in front of everything, a negative section shows its own text.
// (Once the literal text was dropped and the fraction wrote its own "-", so
// "0;# ?/?" showed -2.5 as -2 1/2.)
TEST(FractionFormat, LiteralTextAndSign) {
  check({
      {"# ?/? \"in\"", 2.5, "2 1/2 in"},
      // Text between every part stands as written. A fraction that shows
      // nothing takes the text between it and the whole number along, as
      // blanks; a whole number that shows no digit takes it along, though
      // text among its places stays, leaving one blank where question marks
      // keep places (the authoring program's own format workbook shows 0.75
      // under |#\:#/#| as |3/4| and -1 under |0\:?=/=0| as -|1      |;
      // LibreOffice shows the same where marked).
      {"#\\:#=/=#", 1.5, "1:1=/=2"},
      {"#\\:#=/=#", 0.5, "1=/=2"},
      {"#\\:#=/=#", 2, "2"},
      {"|0\\:?=/=0|", -1, "-|1      |"},
      {"0\" and \"?/?", 3, "3        "},  // LibreOffice drops the text: "3    "
      {"|#\\:#/#|", 0.75, "|3/4|"},
      {"|#-#-#\\:#/#|", 0.75, "|--3/4|"},    // lo
      {"|#-#-#\\:#/#|", 1.75, "|--1:3/4|"},  // lo
      {"|#\\:#/#|", 1.75, "|1:3/4|"},
      {"|0\\:#/#|", 0.75, "|0:3/4|"},
      {"#\\:?/?", 0.75, " 3/4"},
      {"|?\\:#/#|", 0.75, "|  3/4|"},
      {"|# ?/?|", 0.75, "| 3/4|"},
      {"?\" of \"/ ??", 0.75, "3 of / 4 "},
      {"# ?/? \"in\"", 3, "3     in"},
      {"# ?/?\"y\"", 0, "0    y"},
      {"?/? \"in\"", 0.75, "3/4 in"},
      {"Total # ?/?", 1.5, "Total 1 1/2"},
      {"# ?/?_)", 1.5, "1 1/2 "},
      {"[$\xE2\x82\xAC-407]# ?/?", 1.5, "\xE2\x82\xAC" "1 1/2"},
      {"\"x\"# ?/?", -1.5, "-x1 1/2"},
      {"# ?/?", -1.25, "-1 1/4"},
      {"# ?/?;(# ?/?)", -1.5, "(1 1/2)"},
      {"0;# ?/?", -2.5, "2 1/2"},
      {"[<0]# ?/?;0", -2.5, "2 1/2"},
  });
}

// Cases from the format-test workbooks of the authoring program, as it shows
// them, and neighbours checked against LibreOffice where it agrees (marked
// "lo": its texts are in lo_format_check.tsv, written by lo_format_check.py).
// Unmarked neighbours follow the rule of the case beside them.
TEST(NumberRendering, AuthoringProgramFormatTests) {
  check({
      // A value no condition takes, where no section is left for it, shows
      // as General; a section left over takes it.
      {"[<10]#\" Wow\"", 11, "11"},
      {"[<10]#\" Wow\"", 5, "5 Wow"},
      {"[<10]#\" Wow\"", 10, "10"},
      {"[< 10]#\" Wow\"", 10, "10"},  // lo: a condition written with a blank
      {"[< 10]#\" Wow\"", 5, "5 Wow"},  // lo
      {"[<10]0.0;[>100]0.00", 50, "50"},      // lo
      {"[<10]0.0;[>100]0.00", 150, "150.00"},
      {"[<10]0.0;[>100]0.00;0.000", 50, "50.000"},  // lo
      {"[<10]0.0;0.00", 50, "50.00"},                // lo
      // Commas trailing a run of placeholders scale, also before the
      // decimal point; commas between placeholders group.
      {"#,.#,", 1234567, "1.2"},
      {"0,.0", 1234567, "1234.6"},
      {"#,##0,.00", 1234567, "1,234.57"},
      {"#,##0,", 1234567, "1,235"},
      // Elapsed time: totals of the whole value, in every unit.
      {"[ss]", 7384.0 / 86400, "7384"},
      {"[s]", 7384.0 / 86400, "7384"},
      {"[mm]", 7384.0 / 86400, "123"},
      {"[h]:mm:ss", 7384.0 / 86400, "2:03:04"},
      {"[mm]:ss", 7384.0 / 86400, "123:04"},
      {"[ss]", 1 + 7384.0 / 86400, "93784"},
      // A plain code of the unit counted elapsed shows the total too ("ss"
      // between two quoted texts here).
      {"[s]\" [yes, \"ss\"] seconds\"", 7384.0 / 86400, "7384 [yes, 7384] seconds"},  // lo
      {"[h] hh", 1.5, "36 36"},                                                      // lo
      {"[h] mm", 1.5, "36 00"},                                                      // lo
      {"[m] ss", 7384.0 / 86400, "123 04"},                                          // lo
      // "m" after seconds is minutes, as after hours.
      {"s:m\" @ hour \"[hh]", 0, "0:0 @ hour 00"},                                   // lo
      {"s:m", 0.5 + 61.0 / 86400, "1:1"},                                            // lo
  });
}

// Fractions with text, blanks and digits of every kind around the slash.
TEST(FractionFormat, TextAndPlaceholdersBesideTheSlash) {
  check({
      {"|#_#/#|", 3.75, "|15 /4|"},         // a skip before the slash is a blank there
      {"|0\\:0=/=0|", -1, "-|1:0=/=1|"},  // a "0" placeholder shows a fraction of 0
      {"#_)?/?", 3.75, "3 3/4"},
      {"# 0/0", 3, "3 0/1"},                // lo
      {"0 0/0", 0, "0 0/1"},                // lo
      // Only the numerator's "0" shows a fraction of 0 (LibreOffice: 2 0/1).
      {"# ?/0", 2, "2    "},
      {"# 0/4", 3, "3 0/4"},                // lo
      {"# ?/?", 3, "3    "},
      {"00 00/00", 3.75, "03 03/04"},       // lo
      {"# 0?/??", 3.75, "3 03/4 "},
      {"# ??" "/00", 3.75, "3  3/04"},      // lo
      {"#\" and \"?/?", 3.75, "3 and 3/4"}, // lo
      {"#\" and \"0/0", 3, "3 and 0/1"},    // lo
      {"# ?/ ?", 3.75, "3 3/ 4"},           // lo
      {"?/\"x\"?", 0.75, "3/x4"},           // lo
  });
}

// A whole number of 0 beside a fraction of 0, and a fraction of 0 that
// shows nothing. Each rule here was once wrong for one of these: the first
// group held before the text between the whole number and the fraction was
// given to the part that shows nothing, the second is what that change
// mended, the third what it broke ("stored": the authoring program's format
// test workbooks; "lo": lo_format_check.tsv).
TEST(FractionFormat, ZeroWholeNumbersAndZeroFractions) {
  check({
      // A "#" whole number of 0 shows nothing and takes the text after it
      // along, beside a fraction that shows or not.
      {"|#\\:0=/=#|", 0, "|0=/=1|"},  // stored
      {"|#\\:0=/=0|", 0, "|0=/=1|"},  // stored
      {"# 0/0", 0, "0/1"},            // LibreOffice: 00/1
      {"|#\\:#/#|", 0.75, "|3/4|"},   // stored
      {"# ?/?", 0, "0    "},
      {"0 0/0", 0, "0 0/1"},  // lo
      // A fraction that shows nothing takes the text before it along; a
      // "?" whole number of 0 beside a fraction of 0 that shows shows 0.
      {"|0\\:?=/=0|", -1, "-|1      |"},  // stored
      {"|?\\:0=/=#|", 0, "|0:0=/=1|"},    // stored
      {"|#-#-#\\:#/#|", 0.75, "|--3/4|"},  // lo
      // A fraction of 0 with no "?" among its places shows nothing at all,
      // not blanks: nothing keeps its place.
      {"# #/#", 3, "3"},                 // lo
      {"# #/#", 0, "0"},                 // lo
      {"# #/#", 0.5, "1/2"},             // lo
      {"# #/# \"in\"", 3, "3 in"},       // lo
      {"#,### #/#", 1234, "1,234"},      // lo
      {"# ##/##", 5, "5"},               // lo
      {"# #/4", 3, "3"},                 // lo
      {"|0\\:#=/=#|", -1, "-|1|"},
      {"# #/?", 3, "3    "},  // a "?" keeps its place (LibreOffice: "3   ")
  });
}

// Numbers that would show more than 15 significant digits show the 15 a
// spreadsheet computes and zeros after them, at every magnitude and with
// any scaling; a whole number below 2^53 shows every digit (LibreOffice's
// TEXT gives the same for each; the authoring program shows 15 digits of
// those whole numbers too). Small numbers round to the places shown.
TEST(NumberRendering, FifteenSignificantDigits) {
  const std::string e100 = "12345678901234600000000000000000000000000000000000000000000000000000000000000000000000000000000000000";
  check({
      {"0", 1e15, "1000000000000000"},
      {"0", 1234567890123456.75, "1234567890123460"},
      {"0", 1234567890123456, "1234567890123456"},  // exact
      {"0", 9007199254740992, "9007199254740990"},  // 2^53, lo
      {"0", 1.2345678901234567e16, "12345678901234600"},
      {"0.00", 1.2345678901234567e20, "123456789012346000000.00"},  // lo
      {"#,##0.000", -1e20, "-100,000,000,000,000,000,000.000"},     // lo
      {"#,##0.000", 1.2345678901234567e20, "123,456,789,012,346,000,000.000"},
      {"0", 1.2345678901234567e100, e100},
      {"0.0,,", 1.2345678901234567e100, e100.substr(0, e100.size() - 6) + ".0"},  // lo
      {"0%", 1.2345678901234567e16, "1234567890123460000%"},                        // lo
      {"0%", 9007199254740994.0, "900719925474099000%"},
      {"0.0000000000", 123456.1234567891, "123456.1234567890"},  // lo
      {"0.0000000000", 1.2345678901234567e-5, "0.0000123457"},
      {"0.0000000000", 1.2345678901234567e-15, "0.0000000000"},
      {"0.00", 1e-308, "0.00"},
      {"0.00", 5e-324, "0.00"},
      {"0.00000000000000000000", 1.2345678901234567e-5, "0.00001234567890123460"},
      {"0.0,,", 1234567890123456.75, "1234567890.1"},
      {"# ?/?", 1.2345678901234567e20, "123456789012346000000    "},
      {"?/?", 1.2345678901234567e20, "123456789012346000000/1"},
      {"0.000000000000000000E+00", 1.0 / 3, "3.333333333333330000E-01"},          // lo
      {"##0.0000000000000000E+0", 1.2345678901234567e20, "123.4567890123460000E+18"},  // lo
      {"0.00000000000000E+00", 1.2345678901234567e20, "1.23456789012346E+20"},
  });
  const std::string max = render("0", 1.7976931348623157e308);
  EXPECT_EQ(max, "179769313486232" + std::string(294, '0'));
  EXPECT_EQ(render("0.00", -1.7976931348623157e308), "-" + max + ".00");
}

TEST(DateTimeRendering, Texts) {
  const double t_101559996 = (10 * 3600 + 15 * 60 + 59.996) / 86400;
  check({
      {"yyyy-mm-dd", 45000, "2023-03-15"},
      {"yyyy-mm-dd", 60, "1900-02-29"},
      {"yyyy-mm-dd", 61, "1900-03-01"},
      {"yyyy-mm-dd", 59, "1900-02-28"},
      {"yyyy-mm-dd", 1, "1900-01-01"},
      {"yyyy-mm-dd", 0.5, "1900-01-00"},
      {"dddd, mmmm d, yyyy", 45000, "Wednesday, March 15, 2023"},
      {"ddd", 1, "Sun"},
      {"ddd", 0, "Sat"},
      {"ddd", 61, "Thu"},
      {"mmmmm", 45000, "M"},
      {"mmm", 45000, "Mar"},
      {"m/d/yy", 45000, "3/15/23"},
      {"h:mm AM/PM", 0.75, "6:00 PM"},
      {"h:mm AM/PM", 0, "12:00 AM"},
      {"h:mm AM/PM", 0.5, "12:00 PM"},
      {"hh:mm:ss", 0.99999, "23:59:59"},
      {"hh:mm:ss", 0.999999, "00:00:00"},
      {"h am/pm", 0.75, "6 PM"},
      {"h a/p", 0.75, "6 P"},
      {"h A/P", 0.25, "6 A"},
      {"h AM/P", 0.75, "6 PM"},
      {"[h]:mm:ss", 1.5, "36:00:00"},
      {"[mm]:ss", 0.0425, "61:12"},
      {"[s]", 0.00001, "1"},
      {"[hh]", 0.01, "00"},
      {"hh:mm:ss.000", 0.5 + 0.1234 / 86400, "12:00:00.123"},
      {"hh:mm:ss.00", t_101559996, "10:16:00.00"},
      {"ss.00 ss.0", 0.5 + 0.1234 / 86400, "00.12 00.1"},
      {"ss.000000000000", 0.5 + 0.1234 / 86400, "00.123400000000"},
      {"yy", 45000, "23"},
      {"yyy", 45000, "2023"},
      {"bbbb", 45000, "2566"},
      {"bb", 45000, "66"},
      {"B2yyyy-mm-dd", 45361, "1445-09-01"},
      {"B2yyyy-mm-dd", 45391, "1445-10-01"},
      {"B2yyyy-mm-dd", 60, "1317-10-29"},
      {"B2yy mm dd", 0.25, "17 08 29"},
      {"yyyy-mm-dd", -1, ""},
      {"yyyy-mm-dd", 2958466, ""},
      {"yyyy-mm-dd", 2958465, "9999-12-31"},
      {"yyyy-mm-dd", kNaN, "NaN"},
      {"[Red]yyyy \\Q", 45000, "2023 Q"},
      {"d-mmm-yy;@", 45000, "15-Mar-23"},
      {"[<1]h:mm;d \"days\"", 0.5, "12:00"},
      {"[<1]h:mm;d \"days\"", 3, "3 days"},
  });
}

TEST(DateTimeRendering, TimeRoundingUpToMidnightMovesTheDate) {
  check({
      {"yyyy-mm-dd hh:mm", 45000.99999999999, "2023-03-16 00:00"},
      {"yyyy-mm-dd hh:mm:ss", 45000.999999, "2023-03-16 00:00:00"},
      {"dd hh:mm:ss.00", 45000 + 86399.996 / 86400, "16 00:00:00.00"},
      {"ddd hh:mm", 45000.9999999, "Thu 00:00"},
      {"yyyy-mm-dd hh:mm:ss", 59.999999, "1900-02-29 00:00:00"},
      {"yyyy-mm-dd hh:mm:ss", 0.999999, "1900-01-01 00:00:00"},
      {"yyyy-mm-dd hh:mm:ss", 2958464.999999, "9999-12-31 00:00:00"},
      {"yyyy-mm-dd hh:mm:ss", 2958465.000001, ""},
      {"yyyy-mm-dd hh:mm:ss", 45000.99999, "2023-03-15 23:59:59"},
  });
}

TEST(DateTimeRendering, Date1904System) {
  FormatLocale l = numora::default_format_locale();
  l.date_1904 = true;
  check({
            {"yyyy-mm-dd", 0, "1904-01-01"},
            {"yyyy-mm-dd hh:mm", 0.5, "1904-01-01 12:00"},
            {"yyyy-mm-dd", 1, "1904-01-02"},
            {"ddd", 0, "Fri"},
            {"ddd", 1, "Sat"},
            {"yyyy-mm-dd", 43538, "2023-03-15"},
            {"yyyy-mm-dd", 2957003, "9999-12-31"},
            {"yyyy-mm-dd", 2958465, "10004-01-01"},
        },
        l);
}

TEST(LocaleRendering, SeparatorsNamesAndDesignators) {
  FormatLocale de = numora::default_format_locale();
  de.decimal_separator = U',';
  de.thousands_separator = U'.';
  de.month_names[2] = "M\xC3\xA4rz";
  de.day_names[3] = "Mittwoch";
  de.am_designator = "vorm.";
  de.pm_designator = "nachm.";
  check({
            {"#,##0.00", 1234.5, "1.234,50"},
            {"#,##0", 1234567, "1.234.567"},
            {"0.0%", 0.5, "50,0%"},
            {"mmmm", 45000, "M\xC3\xA4rz"},
            {"mmmmm", 45000, "M"},
            {"dddd", 45000, "Mittwoch"},
            {"h AM/PM", 0.75, "6 nachm."},
            {"h a/p", 0.75, "6 P"},
            {"ss.00", 0.1 / 86400, "00.10"},
            {"General", 0.5, "0.5"},  // General keeps "." whatever the locale
            {"# ?/?", 1.5, "1 1/2"},
        },
        de);
  FormatLocale nbsp = numora::default_format_locale();
  nbsp.thousands_separator = U'\u00A0';
  nbsp.month_names[2].clear();
  check({
            {"#,##0", 1234567, "1\xC2\xA0" "234\xC2\xA0" "567"},
            {"mmmmm", 45000, "?"},
        },
        nbsp);
}

// A section keeps what it works out for its first number: later numbers,
// copies and moves of the format (which outlive the section they came
// from), and threads sharing one format all show what a fresh parse shows.
TEST(NumberRendering, ASectionShowsEveryNumberAsAFreshParseWould) {
  const char* code = "#,##0.0#\" kg\";(#,##0.00);\"none\"";
  const std::vector<std::pair<double, std::string>> expected = {
      {1234.5, "1,234.5 kg"}, {-1234.5, "(1,234.50)"}, {0, "none"}, {0.125, "0.13 kg"}, {-7, "(7.00)"}};
  const FormatLocale& en = numora::builtin_english_locale();
  auto shown = [&](const numora::ParsedFormat& f, double v) {
    auto r = numora::render_parsed_format(f, en, v);
    return r ? *r : std::string("<render error>");
  };
  std::optional<numora::ParsedFormat> original(*numora::parse_format_code(code));
  for (const auto& [v, text] : expected) EXPECT_EQ(shown(*original, v), text) << v;
  numora::ParsedFormat copy = *original;
  numora::ParsedFormat source = *original;
  EXPECT_EQ(shown(source, 1234.5), "1,234.5 kg");
  numora::ParsedFormat moved = std::move(source);
  numora::FormatSection section_copy = moved.sections[0];
  original.reset();
  EXPECT_EQ(shown(numora::ParsedFormat{{section_copy}}, 2.5), "2.5 kg");
  for (const auto& [v, text] : expected) {
    EXPECT_EQ(shown(copy, v), text) << v;
    EXPECT_EQ(shown(moved, v), text) << v;
  }
  const numora::ParsedFormat shared = *numora::parse_format_code(code);
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        for (const auto& [v, text] : expected) wrong[t] += shown(shared, v) != text;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(EntryPoints, DefaultLocale) {
  EXPECT_EQ(*format_number_default_locale("mmmm", 45000), "March");
  EXPECT_EQ(*format_number_default_locale("0.#####E+00", 123456789012), "1.23457E+11");
  EXPECT_EQ(*format_number_default_locale("0.#####E+00", 1.5e11), "1.50000E+11");
  auto bad = format_number_default_locale("[Red", 1);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, numora::FormatParseError::Kind::UnclosedBracket);
  const FormatLocale d = numora::default_format_locale();
  EXPECT_EQ(d.month_names_short[0], "Jan");
  EXPECT_EQ(d.day_names[6], "Saturday");
  EXPECT_EQ(d.currency_symbol, "$");
  EXPECT_EQ(d.pm_designator, "PM");
  EXPECT_FALSE(d.date_1904);
}

}  // namespace
