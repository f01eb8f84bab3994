// The text kernels where the golden table cannot reach: the cell's length
// limit on built texts, wildcard SEARCH against a brute-force reference,
// case mapping that changes lengths, the width tables against the Unicode
// character database (ICU), counts at the ends of the 64-bit range, and
// arbitrary input through every kernel.
#include <gtest/gtest.h>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/utf.h"
#include "formula/kernels/bahttext.h"
#include "formula/eval/functions/numbers_as_text.h"
#include "formula/kernels/text_functions.h"
#include "formula/kernels/text_split.h"
#include "formula/eval/lookup_helpers.h"

namespace tabvell::formula::functions {
namespace {

using core::CellError;

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// Built texts stop at 32,767 UTF-16 units, as a cell does; a character
// outside the Basic Multilingual Plane counts two units.
TEST(TextFunctions, BuiltTextsStopAtTheCellLimit) {
  EXPECT_EQ(rept("ab", 16383)->size(), 32766u);
  EXPECT_EQ(rept("ab", 16384).error(), CellError::Value);
  EXPECT_EQ(rept("é", 32767)->size(), 65534u);  // two bytes, one unit each
  EXPECT_EQ(rept("😀", 16383)->size(), 4u * 16383);
  EXPECT_EQ(rept("😀", 16384).error(), CellError::Value);
  // Huge counts are refused before anything is built; nothing repeats to
  // nothing whatever the count.
  EXPECT_EQ(rept("x", 1e300).error(), CellError::Value);
  EXPECT_EQ(rept("x", std::numeric_limits<double>::infinity()).error(), CellError::Value);
  EXPECT_EQ(*rept("", 1e300), "");
  EXPECT_EQ(*rept("x", std::nan("")), "");

  const std::string half(16384, 'a');
  const std::vector<std::string_view> two = {half, std::string_view(half).substr(1)};
  EXPECT_EQ(concat(two)->size(), 32767u);
  const std::vector<std::string_view> over = {half, half};
  EXPECT_EQ(concat(over).error(), CellError::Value);

  // TEXTJOIN counts the delimiters too.
  const std::string third(10922, 'a');
  const std::vector<std::string_view> three = {third, third, third};
  EXPECT_EQ(textjoin("", false, three)->size(), 32766u);
  EXPECT_EQ(textjoin("-", false, three).error(), CellError::Value);
  // Skipped empty texts add no delimiter.
  const std::vector<std::string_view> sparse = {third, "", "", third, "", third};
  EXPECT_EQ(textjoin("", true, sparse)->size(), 32766u);

  // SUBSTITUTE: each occurrence growing the text.
  const std::string dots(8192, '.');
  EXPECT_EQ(substitute(dots, ".", "abc", std::nullopt)->size(), 24576u);
  EXPECT_EQ(substitute(dots, ".", "abcd", std::nullopt).error(), CellError::Value);
  EXPECT_EQ(substitute(dots, ".", "abcd", 2.0)->size(), 8195u);
}

// Wildcard SEARCH gives the leftmost start at which the pattern matches
// some stretch of the text. Reference: the whole-text matcher of the
// lookups, tried on the pattern followed by "*" from each start.
TEST(TextFunctions, WildcardSearchAgreesWithBruteForce) {
  std::mt19937 rng(2024);
  const std::string pattern_chars = "ab*?~";
  const std::string text_chars = "ab*?~";
  for (int round = 0; round < 4000; ++round) {
    std::string pattern, text;
    const int plen = 1 + static_cast<int>(rng() % 5), tlen = static_cast<int>(rng() % 9);
    for (int i = 0; i < plen; ++i) pattern += pattern_chars[rng() % pattern_chars.size()];
    for (int i = 0; i < tlen; ++i) text += text_chars[rng() % text_chars.size()];
    if (text.empty()) continue;
    // A "~" that ends the pattern stands for itself: double it before
    // adding the "*" that lets the match end anywhere.
    std::size_t tildes = 0;
    while (tildes < pattern.size() && pattern[pattern.size() - 1 - tildes] == '~') ++tildes;
    const std::string anywhere = pattern + (tildes % 2 == 1 ? "~*" : "*");
    std::optional<double> want;
    for (std::size_t i = 0; i < text.size() && !want; ++i) {
      if (wildcard_match(anywhere, std::string_view(text).substr(i))) want = double(i + 1);
    }
    const NumberResult got = text_search(pattern, text, std::nullopt);
    if (want) {
      ASSERT_TRUE(got.has_value()) << pattern << " in " << text;
      EXPECT_EQ(*got, *want) << pattern << " in " << text;
    } else {
      EXPECT_FALSE(got.has_value()) << pattern << " in " << text << " gave " << *got;
    }
  }
}

TEST(TextFunctions, SearchWorksInCharactersOfTheLowerCasedText) {
  // Wildcards match characters, not bytes; start_num counts characters.
  EXPECT_EQ(*text_search("é?", "xÉü", std::nullopt), 2);
  EXPECT_EQ(*text_search("b", "ébéb", 3.0), 4);
  // İ lower-cases to two characters (i and a combining dot): positions after
  // it count the lower-cased text.
  EXPECT_EQ(*text_search("x", "İx", std::nullopt), 3);
  EXPECT_EQ(*text_find("x", "İx", std::nullopt), 2);
  // A long text with a pattern that keeps many partial matches alive.
  const std::string text = repeat("a", 20000) + "b";
  EXPECT_EQ(*text_search("*a*a*a*b", text, std::nullopt), 1);
  EXPECT_EQ(*text_search("a?b", text, std::nullopt), 19999);
  EXPECT_EQ(text_search("a?c", text, std::nullopt).error(), CellError::Value);
}

TEST(TextFunctions, CaseMappingByTheFullUnicodeRules) {
  EXPECT_EQ(lower("ΟΔΟΣ ΣΑΣ"), "οδος σας");     // final sigma by context
  EXPECT_EQ(proper("ΣΑΣ"), "Σασ");                // each character by itself
  EXPECT_EQ(upper("ﬁ"), "FI");                    // one character to two
  EXPECT_EQ(proper("ǆemal"), "Ǆemal");           // upper case, not title case
  EXPECT_EQ(proper("o'neil 2ND-place"), "O'Neil 2Nd-Place");
  EXPECT_EQ(proper("76BudGet"), "76Budget");     // a letter after a digit starts a word
  EXPECT_EQ(proper("١٢٣abc"), "١٢٣Abc");         // Arabic-Indic digits too
}

TEST(TextFunctions, CountsAtTheEndsOfTheRange) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(*left("abc", kMax), "abc");
  EXPECT_EQ(*right("abc", kMax), "abc");
  EXPECT_EQ(*mid("abc", kMax, kMax), "");
  EXPECT_EQ(*mid("abc", 2, kMax), "bc");
  EXPECT_EQ(*text_replace("abc", kMax, kMax, "X"), "abcX");
  EXPECT_EQ(*text_replace("abc", 2, kMax, "X"), "aX");
  EXPECT_EQ(text_replace("abc", std::numeric_limits<std::int64_t>::min(), 1, "X").error(),
            CellError::Value);
  EXPECT_EQ(text_find("c", "abc", 1e300).error(), CellError::Value);
  EXPECT_EQ(*substitute("aaa", "a", "b", 1e300), "aaa");
  // Ill-formed UTF-8 counts one character per broken sequence.
  EXPECT_EQ(len("a\xC3"), 2);
  EXPECT_EQ(*left("\xE2\x82" "b", 1), "\xE2\x82");
}

icu::UnicodeString ustr(std::u32string_view s) {
  icu::UnicodeString u;
  for (char32_t c : s) u.append(static_cast<UChar32>(c));
  return u;
}

std::string utf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string utf8(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

// JIS gives each half-width character its compatibility decomposition and
// each combining pair its canonical composition; ASC is the exact inverse.
TEST(TextFunctions, WidthConversionFollowsTheCharacterDatabase) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  ASSERT_TRUE(U_SUCCESS(status));
  int pairs = 0;
  for (char32_t h = 0xFF61; h <= 0xFF9F; ++h) {
    std::u32string one(1, h);
    std::string full;
    if (h == 0xFF9E) {
      full = "\u309B";
    } else if (h == 0xFF9F) {
      full = "\u309C";
    } else {
      full = utf8(nfkc->normalize(ustr(one), status));
    }
    EXPECT_EQ(jis(utf8(one)), full) << std::hex << unsigned(h);
    EXPECT_EQ(asc(full), utf8(one)) << std::hex << unsigned(h);
    // The letters that take a sound mark: ｳ, ｶ..ﾄ and ﾊ..ﾎ the voiced one,
    // ﾊ..ﾎ the semi-voiced one. They become the canonical composition of
    // the full-width letter and the combining mark; no other pair combines
    // (ﾜﾞ and ｦﾞ stay two characters though the database composes them).
    const bool voiced = h == 0xFF73 || (h >= 0xFF76 && h <= 0xFF84) || (h >= 0xFF8A && h <= 0xFF8E);
    const bool semi_voiced = h >= 0xFF8A && h <= 0xFF8E;
    for (char32_t mark : {char32_t{0xFF9E}, char32_t{0xFF9F}}) {
      const std::u32string pair = {h, mark};
      const bool combines = mark == 0xFF9E ? voiced : semi_voiced;
      if (!combines) {
        EXPECT_EQ(jis(utf8(pair)), jis(utf8(one)) + jis(utf8(std::u32string(1, mark))))
            << std::hex << unsigned(h);
        continue;
      }
      icu::UnicodeString decomposed = nfkc->normalize(ustr(one), status);
      decomposed.append(static_cast<UChar32>(mark == 0xFF9E ? 0x3099 : 0x309A));
      const icu::UnicodeString composed = nfc->normalize(decomposed, status);
      ASSERT_EQ(composed.countChar32(), 1) << std::hex << unsigned(h);
      ++pairs;
      EXPECT_EQ(jis(utf8(pair)), utf8(composed)) << std::hex << unsigned(h);
      EXPECT_EQ(asc(utf8(composed)), utf8(pair)) << std::hex << unsigned(h);
    }
  }
  // ｳﾞ, ｶﾞ..ﾄﾞ, ﾊﾞ..ﾎﾞ and ﾊﾟ..ﾎﾟ.
  EXPECT_EQ(pairs, 26);
  // ﾜﾞ does not combine: the letter and the spacing mark.
  EXPECT_EQ(jis("ﾜﾞ"), "ワ\u309B");
  // Printable ASCII and the space, both ways.
  std::string ascii;
  for (char c = 0x20; c < 0x7F; ++c) ascii += c;
  EXPECT_EQ(asc(jis(ascii)), ascii);
  EXPECT_EQ(jis("\x7F\t"), "\x7F\t");
  // Katakana without a half-width form and hiragana stay.
  EXPECT_EQ(asc("ヮヰヱヵヶヷひらがな漢字"), "ヮヰヱヵヶヷひらがな漢字");
}

}  // namespace
}  // namespace tabvell::formula::functions

namespace tabvell::formula::functions {
namespace {

// Arbitrary bytes (ill-formed UTF-8 included) and arbitrary numbers through
// every kernel: each call ends with a value, and every text it builds is
// well-formed wherever its input was.
TEST(TextFunctions, ArbitraryInputEndsWithAValue) {
  std::mt19937_64 rng(7);
  const std::string alphabet[] = {"a", "A", " ", "\t", "~", "*", "?", ",", ";", "é", "Σ",
                                  "ｶ", "ﾞ", "ガ", "😀", "\xC3", "\xE2\x82", "\xFF", "İ", "ß"};
  const double numbers[] = {0, 1, -1, 2.5, 1e300, -1e300, 1e19, -1e19, 4294967361.0,
                            std::nan(""), std::numeric_limits<double>::infinity()};
  auto text = [&] {
    std::string t;
    const int n = static_cast<int>(rng() % 8);
    for (int i = 0; i < n; ++i) t += alphabet[rng() % std::size(alphabet)];
    return t;
  };
  auto number = [&] { return numbers[rng() % std::size(numbers)]; };
  auto integer = [&] { return static_cast<std::int64_t>(rng()) >> (rng() % 64); };
  for (int round = 0; round < 3000; ++round) {
    const std::string a = text(), b = text(), c = text();
    const bool well_formed = is_valid_utf8(a) && is_valid_utf8(b) && is_valid_utf8(c);
    const std::vector<std::string_view> pieces = {a, b, c};
    std::vector<std::string> out = {lower(a), upper(a), proper(a), trim(a), clean(a), asc(a), jis(a)};
    for (const TextResult& r :
         {left(a, integer()), right(a, integer()), mid(a, integer(), integer()), rept(a, number()),
          concat(pieces), textjoin(b, rng() % 2 == 0, pieces), char_of_code(number()),
          unichar(number()), substitute(a, b, c, number()), text_replace(a, integer(), integer(), b)}) {
      if (r) out.push_back(*r);
    }
    (void)len(a);
    (void)code(a);
    (void)text_to_number_like_value(a);
    (void)numbervalue(a, b, c);
    if (const auto shown = text_of_number(number(), a)) out.push_back(*shown);
    out.push_back(text_of_text(a, b));
    out.push_back(bahttext(number()));
    if (const auto r = text_before(a, b, integer(), rng() % 2 == 0, rng() % 2 == 0); r && *r) {
      out.push_back(**r);
    }
    if (const auto r = text_after(a, b, integer(), rng() % 2 == 0, rng() % 2 == 0); r && *r) {
      out.push_back(**r);
    }
    if (const auto r = text_split(a, b, c, rng() % 2 == 0, rng() % 2 == 0)) {
      for (const auto& row : r->rows) out.insert(out.end(), row.begin(), row.end());
    }
    (void)text_find(b, a, number());
    (void)text_search(b, a, number());
    if (well_formed) {
      for (const std::string& s : out) EXPECT_TRUE(is_valid_utf8(s)) << a << "|" << b << "|" << c;
    }
  }
}

}  // namespace
}  // namespace tabvell::formula::functions
