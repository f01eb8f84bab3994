#include "base/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct MapCase {
  std::string in;
  std::string upper;
  std::string lower;
};

TEST(Unicode, FullCaseMappingOfTheRootLocale) {
  const std::vector<MapCase> cases = {
      {"Hello, World 1", "HELLO, WORLD 1", "hello, world 1"},
      {"stra\xC3\x9F" "e", "STRASSE", "stra\xC3\x9F" "e"},                  // ß -> SS
      {"\xEF\xAC\x81" "x", "FIX", "\xEF\xAC\x81" "x"},                     // ﬁ ligature
      // Final sigma lowers to ς at the end of a word, σ inside it.
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},
      // No Turkish rules: İ lowers to i + combining dot, ı uppers to I.
      {"\xC4\xB0", "\xC4\xB0", "i\xCC\x87"},
      {"\xC4\xB1", "I", "\xC4\xB1"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},           // Deseret, astral
      // Ill-formed bytes are repaired, never passed on.
      {"a\xFF\xC3\xA9", "A\xEF\xBF\xBD\xC3\x89", "a\xEF\xBF\xBD\xC3\xA9"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tabvell::to_upper(c.in), c.upper) << c.in;
    EXPECT_EQ(tabvell::to_lower(c.in), c.lower) << c.in;
  }
}

TEST(Unicode, CaseInsensitiveComparison) {
  EXPECT_TRUE(tabvell::equal_ignore_case("Stra\xC3\x9F" "e", "STRASSE"));
  EXPECT_TRUE(tabvell::equal_ignore_case("SUM", "sum"));
  EXPECT_TRUE(tabvell::equal_ignore_case("\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"));
  EXPECT_FALSE(tabvell::equal_ignore_case("SUM", "SUMS"));
  EXPECT_FALSE(tabvell::equal_ignore_case("\xC3\xA9", "e"));
  EXPECT_EQ(tabvell::fold_case("MASSE"), "masse");

  EXPECT_TRUE(tabvell::ascii_equal_ignore_case("TRUE", "true"));
  EXPECT_FALSE(tabvell::ascii_equal_ignore_case("\xC3\x89", "\xC3\xA9"));  // É vs é: not ASCII
  EXPECT_FALSE(tabvell::ascii_equal_ignore_case("@", "`"));
  EXPECT_EQ(tabvell::ascii_to_lower("AbC-\xC3\x89"), "abc-\xC3\x89");
  EXPECT_EQ(tabvell::ascii_to_upper("aBc-\xC3\xA9"), "ABC-\xC3\xA9");
}

TEST(Unicode, WhiteSpaceIsExactlyTheUnicodeSet) {
  auto expected = [](char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
  };
  int mismatches = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (tabvell::is_white_space(c) != expected(c) && ++mismatches < 5) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
    }
  }
  EXPECT_EQ(mismatches, 0);
  // Not White_Space, though often taken for blanks.
  EXPECT_FALSE(tabvell::is_white_space(0x200B));  // zero width space
  EXPECT_FALSE(tabvell::is_white_space(0xFEFF));  // byte order mark
}

TEST(Unicode, LettersAndDigits) {
  for (char32_t c : {U'a', U'Z', U'\u00E9', U'\u0416', U'\u4E2D', U'\u00AA', U'\u2160'}) {
    EXPECT_TRUE(tabvell::is_alphabetic(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {U'0', U'_', U'$', U'@', U'[', U'`', U'{', U' ', U'\u00BD', U'\u0663', U'\u2014'}) {
    EXPECT_FALSE(tabvell::is_alphabetic(c)) << static_cast<unsigned>(c);
  }
  // Nd, Nl, No: Arabic-Indic three, Roman numeral twelve, one half, superscript two.
  for (char32_t c : {U'7', U'\u0663', U'\u216B', U'\u00BD', U'\u00B2'}) {
    EXPECT_TRUE(tabvell::is_numeric(c)) << static_cast<unsigned>(c);
    EXPECT_TRUE(tabvell::is_alphanumeric(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {U'a', U'.', U'-', U'\u4E2D'}) EXPECT_FALSE(tabvell::is_numeric(c));
  EXPECT_TRUE(tabvell::is_alphanumeric(U'\u4E2D'));
  EXPECT_FALSE(tabvell::is_alphanumeric(U'_'));
}

TEST(Unicode, TrimWhiteSpace) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  a b \t", "a b"},
      {"\xC2\xA0\xE3\x80\x80x\xE2\x80\xA8\r\n", "x"},  // NBSP, ideographic space, LS
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // ZWSP stays
      {" \xC2\x85 ", ""},                                  // NEL
      {"", ""},
      {"x\xA0", "x\xA0"},     // a lone continuation byte is not a space
      {"\xC2", "\xC2"},       // truncated sequence stays
      {"\xE3\x80", "\xE3\x80"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(tabvell::trim_white_space(in), want) << testing::PrintToString(in);
  }
}

}  // namespace
