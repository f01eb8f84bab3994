// Format-code parser: sections, parts, the fraction and sub-second rewrites,
// brackets, summaries and errors.
#include <gtest/gtest.h>

#include "describe.h"
#include "numora/parsed_format.h"

namespace {

using numora::FormatParseError;
using numora::parse_format_code;
using numora_test::describe;

// An "m" run is minutes after an hour or second code, or when seconds come next, and otherwise a
// month: in "mm:ss dd/mm/yy" the first run is minutes and the second, which follows the day, is
// the month. The search does not cross a section, so "h;mm" gives Month2. Bracket text that is not
// understood is dropped without an error, and the later of two colours wins. Colour numbers up to
// 56 count; 57 and 300 do not, and 300 must not wrap to 44 in 8 bits. Sections past the fourth are
// left out.
TEST(FormatParser, Parts) {
  struct Case {
    const char* code;
    const char* parsed;
  } cases[] = {
      {"General", "Literal general:"},
      {"general", "Literal general:"},
      {"GENERAL", "Literal general:"},
      {"[Red]General", "Literal color=red general:"},
      {"[Color10]General", "Literal color=10 general:"},
      {"General kg", "Literal: General ' ' 'k' 'g'"},
      {"General;General", "Literal general: ; Literal general:"},
      {"0;-0;;@", "Number: 0 ; Number: '-' 0 ; Literal: ; Text: @"},
      {"0;0;0;0;0", "Number: 0 ; Number: 0 ; Number: 0 ; Number: 0"},
      {"0;", "Number: 0 ; Literal:"},
      {"\"\"", "Literal: ''"},
      {"abc", "DateTime: 'a' BuddhistYearShort 'c'"},
      {"a!c", "Literal: 'a' '!' 'c'"},
      {"#,##0.00", "Number: # , # # 0 . 0 0"},
      {"0.00E+00", "Number: 0 . 0 0 E+ 0 0"},
      {"0.00e-00", "Number: 0 . 0 0 e- 0 0"},
      {"0E0", "DateTime: 0 YearLong 0"},
      {"0E", "DateTime: 0 YearLong"},
      // Conditions and colours.
      {"[>=100][Red]0;[<0]0", "Number if>=100 color=red: 0 ; Number if<0: 0"},
      {"[=5]", "Literal if=5:"},
      // Blanks around a condition's operator and number (as authors write
      // them, [< 10]) leave it a condition.
      {"[> 5]0", "Number if>5: 0"},
      {"[ <= 10 ]0", "Number if<=10: 0"},
      {"[< x]0", "Number: 0"},
      {"[<>0]0", "Number if<>0: 0"},
      {"[<=-1.5e3]0", "Number if<=-1500: 0"},
      {"[<.5]0", "Number if<0.5: 0"},
      {"[>5.]0", "Number if>5: 0"},
      {"[>+2]0", "Number if>2: 0"},
      {"[=INF]0", "Number if=inf: 0"},
      {"[>=abc]0", "Number: 0"},
      {"[>1e999]0", "Number if>inf: 0"},
      {"[Color57]0", "Number: 0"},
      {"[Blau]0", "Number: 0"},
      {"[Magenta]0", "Number color=magenta: 0"},
      {"[Red][Blue]0", "Number color=blue: 0"},
      {"[Color]0", "Number: 0"},
      {"[Color0]0", "Number: 0"},
      {"[Color-1]0", "Number: 0"},
      {"[Color 5]0", "Number: 0"},
      {"[Color300]0", "Number: 0"},
      {"[COLOR+056]0", "Number color=56: 0"},
      {"[blac\xE2\x84\xAA]0", "Number color=black: 0"},  // KELVIN SIGN lower-cases to k
      {"[]0", "Number: 0"},
      // Currency and locale brackets.
      {"[$\xE2\x82\xAC-407]#,##0", "Number: Locale(\xE2\x82\xAC,1031) # , # # 0"},
      {"[$-F800]dddd", "DateTime: Locale(-,63488) DayName"},
      {"[$USD]0", "Number: Locale(USD,-) 0"},
      {"[$\xE2\x82\xAC-xyz]0", "Number: Locale(\xE2\x82\xAC,-) 0"},
      {"[$-1FFFFFFFF]0", "Number: Locale(-,-) 0"},
      // Dates and times.
      {"[h]:mm:ss", "DateTime: [Hours] ':' Minute2 ':' Second2"},
      {"[mm]:ss", "DateTime: [Minutes2] ':' Second2"},
      {"[hhh]0", "Number: 0"},
      {"mm", "DateTime: Month2"},
      {"h:mm", "DateTime: Hour ':' Minute2"},
      {"mm:ss", "DateTime: Minute2 ':' Second2"},
      {"mm ss", "DateTime: Minute2 ' ' Second2"},
      {"mm\xE3\x80\x80ss", "DateTime: Minute2 '\xE3\x80\x80' Second2"},  // U+3000 is white space too
      {"mm\xC2\xADss", "DateTime: Minute2 '\xC2\xAD' Second2"},  // so is any literal between
      {"mmss", "DateTime: Minute2 Second2"},
      {"mm: ss", "DateTime: Minute2 ':' ' ' Second2"},
      {"mm:hh", "DateTime: Month2 ':' Hour2"},
      {"mm\"x\"ss", "DateTime: Minute2 'x' Second2"},
      {"mm\\ss", "DateTime: Minute2 \\s Second"},  // the escaped s is literal, the s after it seconds
      {"mm\\s", "DateTime: Month2 \\s"},
      {"mm:ss dd/mm/yy", "DateTime: Minute2 ':' Second2 ' ' Day2 '/' Month2 '/' YearShort"},
      {"h dd/mm", "DateTime: Hour ' ' Day2 '/' Month2"},  // the code before it is the day
      {"h \"x\" m", "DateTime: Hour ' ' 'x' ' ' Minute"},
      {"s:m", "DateTime: Second ':' Minute"},  // after seconds too
      {"ss \"x\" mm", "DateTime: Second2 ' ' 'x' ' ' Minute2"},
      {"s d m", "DateTime: Second ' ' Day ' ' Month"},  // the code before it is the day
      {"s;m", "DateTime: Second ; DateTime: Month"},
      {"h;mm", "DateTime: Hour ; DateTime: Month2"},
      {"yyyy yyy yy y", "DateTime: YearLong ' ' YearThree ' ' YearShort ' ' YearShort"},
      {"m mm mmm mmmm mmmmmm", "DateTime: Month ' ' Month2 ' ' MonthAbbrev ' ' MonthName ' ' MonthLetter"},
      {"d dd ddd dddd ddddd", "DateTime: Day ' ' Day2 ' ' DayAbbrev ' ' DayName ' ' DayName"},
      {"hh:mm:ss.000", "DateTime: Hour2 ':' Minute2 ':' Second2 '.' SubSecond3"},
      {"[ss].00", "DateTime: [Seconds2] '.' SubSecond2"},
      {"mm:ss AM/PM .0", "DateTime: Minute2 ':' Second2 ' ' AmPmUpper ' ' '.' SubSecond1"},
      {"0.00", "Number: 0 . 0 0"},
      {"h.x", "DateTime: Hour . 'x'"},
      {"h AM/PM", "DateTime: Hour ' ' AmPmUpper"},
      {"h a/p", "DateTime: Hour ' ' APLower"},
      {"h Am/P", "DateTime: Hour ' ' AmPUpper"},
      {"h a/P am/pm AM/p", "DateTime: Hour ' ' APLower ' ' AmPmLower ' ' AmPUpper"},
      {"B2yyyy", "DateTime: HijriYearLong"},
      {"B2yy", "DateTime: HijriYearShort"},
      {"B2x", "Literal: 'B2' 'x'"},
      {"bbbb", "DateTime: BuddhistYearLong"},
      {"BBBB", "DateTime: BuddhistYearLong"},
      {"bb", "DateTime: BuddhistYearShort"},
      {"B1", "DateTime: BuddhistYearShort '1'"},
      // Fill and skip.
      {"**0", "Number: ** 0"},
      {"*-0", "Number: *- 0"},
      {"0*", "Number: 0"},
      {"_)", "Literal: _)"},
      {"*\\x0", "Number: *x 0"},
      {"*\"ab\"", "Literal: 'ab'"},
      // Fractions.
      {"# ?/?", "Fraction: Frac(#|?|''/''|D1)"},
      {"# ??" "/??", "Fraction: Frac(#|??|''/''|D2)"},
      {"?/?", "Fraction: Frac(|?|''/''|D1)"},
      {"?/8", "Fraction: Frac(|?|''/''|F8)"},
      {"?/16", "Fraction: Frac(|?|''/''|F16)"},
      {"#/100", "Fraction: Frac(|#|''/''|F100)"},
      {"# ??" "/100", "Fraction: Frac(#|??|''/''|F100)"},
      {"?/?" "?", "Fraction: Frac(|?|''/''|D2)"},
      {"?/0", "Fraction: Frac(|?|''/''|D1)"},
      {"# ? / ?", "Fraction: Frac(#|?|' '/' '|D1)"},
      {"? / ?", "Fraction: Frac(|?|''/' '|D1)"},
      {"? /  ?", "Fraction: Frac(|?|''/' '|D1)"},
      {"Total # ?/?", "Fraction: 'T' 'o' 't' 'a' 'l' ' ' Frac(#|?|''/''|D1)"},
      {"#,### ?/?", "Fraction: Frac(####,|?|''/''|D1)"},
      {"0 #?/?", "Fraction: Frac(0|#?|''/''|D1)"},
      // Literal text between the whole number and the numerator is kept.
      {"0 x?/?", "Fraction: Frac(0' x'|?|''/''|D1)"},
      {"# \"and\" ?\?/??", "Fraction: Frac(#' and '|??|''/''|D2)"},
      {"0-?/?", "Fraction: Frac(0'-'|?|''/''|D1)"},
      {"#-0 ?/?", "Fraction: Frac(#'-'0|?|''/''|D1)"},
      {"x0-0\\:0 ?/?", "Fraction: 'x' Frac(0'-'0':'0|?|''/''|D1)"},
      // And so is text beside the slash; blanks alone count as one part.
      {"#\\:#=/=#", "Fraction: Frac(#':'|#|'='/'='|D1)"},
      {"?\" of \"/ ??", "Fraction: Frac(|?|' of '/' '|D2)"},
      {"# ? /\"x\"8", "Fraction: Frac(#|?|' '/'x'|F8)"},
      {"?/? ?/?", "Fraction: Frac(|?|''/''|D1) ' ' Frac(|?|''/''|D1)"},
      {"?/99999999999", "Number: ? '/' '9' '9' '9' '9' '9' '9' '9' '9' '9' '9' '9'"},
      {"dd/mm/yyyy", "DateTime: Day2 '/' Month2 '/' YearLong"},
      {"0 @", "Text: 0 ' ' @"},
      {"@ # ?/?", "Fraction: @ ' ' Frac(#|?|''/''|D1)"},
      // A fixed denominator of zero is no fraction: the slash stays text.
      {"# ?/\\0", "Number: # ' ' ? '/' \\0"},
      {"?/\\0\\0", "Number: ? '/' \\0 \\0"},
      {"?/\"0\"", "Number: ? '/' '0'"},
      {"\"abc", "Literal:"},
      {"\\", "Literal:"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_format_code(c.code);
    // Reading the value of a failed parse is not allowed, so a code that does not parse ends the
    // test here. A wrong description is only recorded, and the remaining cases still run.
    ASSERT_TRUE(parsed) << "code: " << c.code;
    EXPECT_EQ(describe(*parsed), c.parsed) << "code: " << c.code;
  }
}

// Checks the values a section gathers from its parts. describe() does not print them, so the cases
// of the Parts test would not notice a change in them.
TEST(FormatParser, SectionSummary) {
  auto p = parse_format_code("[h]:mm:ss");
  ASSERT_TRUE(p);
  // The reference points into p, which is assigned anew below. It must not be used after that, so
  // the later checks go through p again.
  const auto& s = p->sections[0];
  EXPECT_TRUE(s.has_elapsed);
  EXPECT_FALSE(s.has_am_pm);
  // The number grows with the finest time unit in the section: 1 for hours in "yyyy h", 3 for the
  // seconds here, 4 once sub-second digits are present.
  EXPECT_EQ(s.time_precision, 3);
  EXPECT_FALSE(s.sub_second_digits);

  p = parse_format_code("hh:mm:ss.000 AM/PM ss.0");
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->sections[0].has_am_pm);
  // The section holds one count for its sub-second digits. With runs of three places and one place
  // it is 3, so the later, shorter run does not replace it.
  EXPECT_EQ(p->sections[0].sub_second_digits, 3);
  EXPECT_EQ(p->sections[0].time_precision, 4);

  p = parse_format_code("B2yyyy");
  ASSERT_TRUE(p);
  // The B2 prefix marks the whole section, beside turning the year part into a Hijri year.
  EXPECT_TRUE(p->sections[0].hijri);

  p = parse_format_code("yyyy h");
  ASSERT_TRUE(p);
  // The year adds nothing to the precision; the hour alone makes it 1.
  EXPECT_EQ(p->sections[0].time_precision, 1);

  // Sub-second digit counts are bounded to 8 bits.
  p = parse_format_code("s." + std::string(300, '0'));
  ASSERT_TRUE(p);
  // The count stops at the largest 8-bit value. Cutting 300 down to 8 bits would give 300 - 256 =
  // 44 instead.
  EXPECT_EQ(p->sections[0].sub_second_digits, 255);
}

// Positions are byte offsets in the whole code, not in the section: the quote in the second
// section of 0;"x is at 2. The opener is the character left unfinished, or 0 for an empty code,
// which has none. A fifth section is still read for errors though its parts are not kept, hence
// the bracket reported at 8. In [Red"]0 the quote swallows the closing bracket, so the error names
// the quote at 4 and not the bracket at 0.
TEST(FormatParser, Errors) {
  struct Case {
    std::string code;
    FormatParseError error;
  } cases[] = {
      {"", {FormatParseError::Kind::EmptyFormat, 0, 0}},
      {"[Red", {FormatParseError::Kind::UnclosedBracket, 0, '['}},
      {"0\"abc", {FormatParseError::Kind::UnexpectedEnd, 1, '"'}},
      {"0\\", {FormatParseError::Kind::UnexpectedEnd, 1, '\\'}},
      {"0;\"x", {FormatParseError::Kind::UnexpectedEnd, 2, '"'}},
      {"0;0;0;0;[Red", {FormatParseError::Kind::UnclosedBracket, 8, '['}},
      {"[Red\"]0", {FormatParseError::Kind::UnexpectedEnd, 4, '"'}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_format_code(c.code);
    // error() may be read only when there is no value, so a code that parses after all ends the
    // test here.
    ASSERT_FALSE(parsed) << "code: " << c.code;
    // Compares kind, position and opener together, so a right kind at a wrong offset fails too.
    EXPECT_EQ(parsed.error(), c.error) << "code: " << c.code;
  }
}

}  // namespace
