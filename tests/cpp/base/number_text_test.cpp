#include "base/number_text.h"

#include "base/plain_decimal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using tabvell::NumberWords;

constexpr double kInf = std::numeric_limits<double>::infinity();

// head, then `zeros` zero digits, then tail.
std::string zeros_between(const char* head, std::size_t zeros, const char* tail) {
  std::string s = head;
  s.append(zeros, '0');
  s.append(tail);
  return s;
}

TEST(NumberText, ShortestPositionalText) {
  struct Case {
    double value;
    std::string text;
  };
  const std::vector<Case> cases = {
      {1.0, "1"},
      {0.1, "0.1"},
      {2.5, "2.5"},
      {-1.5, "-1.5"},
      {1e21, "1000000000000000000000"},
      // Fewest significant digits, then zeros: not the exact binary value
      // (99999999999999991611392).
      {1e23, "100000000000000000000000"},
      {1e-7, "0.0000001"},
      {1.5e-7, "0.00000015"},
      {1.0 / 3.0, "0.3333333333333333"},
      {123456.789, "123456.789"},
      {0.0, "0"},
      {-0.0, "-0"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
      {5e-324, zeros_between("0.", 323, "5")},
      {std::numeric_limits<double>::max(), zeros_between("17976931348623157", 292, "")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tabvell::format_double(c.value), c.text);
  }
  std::string out = "x=";
  tabvell::append_double(out, 0.25);
  EXPECT_EQ(out, "x=0.25");
}

TEST(NumberText, ShortestDigitsAndExponent) {
  auto d = tabvell::shortest_decimal(1.5e11);
  EXPECT_EQ(d.digit_text(), "15");
  EXPECT_EQ(d.exponent, 11);
  EXPECT_FALSE(d.negative);
  d = tabvell::shortest_decimal(-1e-5);
  EXPECT_EQ(d.digit_text(), "1");
  EXPECT_EQ(d.exponent, -5);
  EXPECT_TRUE(d.negative);
  d = tabvell::shortest_decimal(0.0);
  EXPECT_EQ(d.digit_text(), "0");
  EXPECT_EQ(d.exponent, 0);
}

TEST(NumberText, RandomDoublesRoundTripWithFewestDigits) {
  std::mt19937_64 rng(12345);
  for (int i = 0; i < 200000; ++i) {
    std::uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) continue;
    const std::string text = tabvell::format_double(v);
    ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    auto back = tabvell::parse_double(text);
    ASSERT_TRUE(back.has_value()) << text;
    ASSERT_EQ(std::memcmp(&*back, &v, sizeof v), 0) << text;  // sign of zero too
    // The same digits and exponent as the standard library's shortest
    // scientific form.
    auto d = tabvell::shortest_decimal(v);
    char sci[64];
    const auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
    std::string digits(sci, res.ptr);
    const std::size_t e = digits.find('e');
    const int exponent = std::stoi(digits.substr(e + 1));
    digits.erase(e);
    std::erase(digits, '-');
    std::erase(digits, '.');
    ASSERT_EQ(d.digit_text(), digits) << text;
    ASSERT_EQ(d.exponent, exponent) << text;
    ASSERT_EQ(d.negative, std::signbit(v)) << text;
    // One digit fewer must not read back: the digits are the shortest.
    if (d.count > 1) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.*e", d.count - 2, v);
      ASSERT_NE(std::strtod(buf, nullptr), v) << text;
    }
  }
}

// Numbers of one decimal and their neighbours, at every magnitude up to
// where the shortcut for them stops: the shortest positional text, as the
// standard library's shortest fixed form gives it.
TEST(NumberText, TenthsAndTheirNeighboursAsTheShortestText) {
  std::mt19937_64 rng(777);
  auto shortest_fixed = [](double v) {
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, res.ptr);
  };
  for (int i = 0; i < 300000; ++i) {
    const int digits = 1 + static_cast<int>(rng() % 17);
    std::int64_t n = static_cast<std::int64_t>(rng() % 1000000000000000000ull);
    for (int k = digits; k < 18; ++k) n /= 10;
    if (rng() % 2) n = -n;
    double v = static_cast<double>(n) / 10;
    if (i % 3 == 1) v = std::nextafter(v, 1e300);
    if (i % 3 == 2) v = std::nextafter(v, -1e300);
    ASSERT_EQ(tabvell::format_double(v), shortest_fixed(v)) << n;
  }
  for (const double v : {0.5, -0.5, 0.1, -0.1, 12345.5, 450359962737049.5, 450359962737049.6, 900719925474099.1}) {
    EXPECT_EQ(tabvell::format_double(v), shortest_fixed(v)) << v;
  }
}

TEST(NumberText, FixedPlacesRoundCorrectlyTiesToEven) {
  struct Case {
    double value;
    int places;
    const char* text;
  };
  const std::vector<Case> cases = {
      {15.0, 2, "15.00"},
      {0.125, 2, "0.12"},   // exact tie: to even
      {0.375, 2, "0.38"},   // exact tie: to even
      {2.675, 2, "2.67"},   // the double is just below 2.675
      {1.005, 2, "1.00"},   // likewise below 1.005
      {2.5, 0, "2"},
      {3.5, 0, "4"},
      {-0.001, 2, "-0.00"},
      {1e20, 1, "100000000000000000000.0"},
      {0.1, 20, "0.10000000000000000555"},
      {std::numeric_limits<double>::quiet_NaN(), 2, "NaN"},
      {-kInf, 2, "-inf"},
      {1.25, -3, "1"},  // negative places are clamped to none
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tabvell::format_double_fixed(c.value, c.places), c.text) << c.value << " " << c.places;
  }
  // Huge place counts are bounded.
  std::string big = tabvell::format_double_fixed(5e-324, 1 << 30);
  EXPECT_EQ(big.size(), 2u + tabvell::kMaxFixedPlaces);
  EXPECT_EQ(big.back(), '5');
}

TEST(NumberText, ParseDoubleGrammar) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const std::vector<Case> cases = {
      {"1", 1.0},        {"+1.5", 1.5},    {"-2", -2.0},      {".5", 0.5},
      {"5.", 5.0},       {"1e3", 1000.0},  {"1E+3", 1000.0},  {"2.5e-1", 0.25},
      {"007", 7.0},      {"-0", -0.0},     {"0.1", 0.1},
      {"", std::nullopt},     {"+", std::nullopt},    {"-", std::nullopt},
      {".", std::nullopt},    {"e5", std::nullopt},   {"1e", std::nullopt},
      {"1e+", std::nullopt},  {"1.2.3", std::nullopt}, {" 1", std::nullopt},
      {"1 ", std::nullopt},   {"1,000", std::nullopt}, {"5%", std::nullopt},
      {"++1", std::nullopt},  {"+-1", std::nullopt},  {"0x10", std::nullopt},
      {"inf", std::nullopt},  {"NaN", std::nullopt},  {"nan(1)", std::nullopt},
      {"infinity", std::nullopt}, {"1d", std::nullopt}, {"\xEF\xBC\x91", std::nullopt},
      // Beyond the range: infinity above, zero (with the sign) below.
      {"1e400", kInf},   {"-1e400", -kInf}, {"1e-400", 0.0},   {"-1e-400", -0.0},
      {"1.8e308", kInf}, {"0.000001e-320", 0.0}, {"1e99999999999999999999", kInf},
      {"100000e-330", 0.0}, {"2e-324", 0.0}, {"3e-324", 5e-324}, {"4.9e-324", 5e-324},
  };
  for (const auto& c : cases) {
    auto got = tabvell::parse_double(c.text);
    ASSERT_EQ(got.has_value(), c.value.has_value()) << '"' << c.text << '"';
    if (got) {
      EXPECT_EQ(*got, *c.value) << c.text;
      EXPECT_EQ(std::signbit(*got), std::signbit(*c.value)) << c.text;
    }
  }
  // A long mantissa is still read correctly (nearest double).
  EXPECT_EQ(tabvell::parse_double(zeros_between("0.", 400, "1e400")), 0.1);
  EXPECT_EQ(tabvell::parse_double(zeros_between("1", 400, "")), kInf);
}

// Long runs of digits, with the point anywhere and a stray byte next to a
// digit (the bytes just outside '0'..'9' too), read as the standard
// library reads them; a stray byte anywhere refuses the text.
TEST(NumberText, ParseDoubleLongDigitRuns) {
  std::mt19937_64 rng(84);
  const char strays[] = {'/', ':', ' ', 'a', '\x80', '.', '-'};
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    const int sign = static_cast<int>(rng() % 3);
    if (sign == 1) text += '-';
    if (sign == 2) text += '+';
    const std::size_t count = 1 + rng() % 24;
    for (std::size_t d = 0; d < count; ++d) text += static_cast<char>('0' + rng() % 10);
    const std::size_t body = text.size() - count;
    if (rng() % 4 != 0) text.insert(body + rng() % (count + 1), 1, '.');
    const bool stray = rng() % 8 == 0;
    if (stray) text.insert(body + rng() % (text.size() - body + 1), 1, strays[rng() % sizeof strays]);
    double want = 0;
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    const auto res = std::from_chars(first, text.data() + text.size(), want);
    const bool whole = res.ec == std::errc() && res.ptr == text.data() + text.size() &&
                       text.rfind("+-", 0) != 0;
    const auto got = tabvell::parse_double(text);
    ASSERT_EQ(got.has_value(), whole) << text;
    if (got) {
      ASSERT_EQ(std::memcmp(&*got, &want, sizeof want), 0) << text;
    }
  }
}

// Decimals of up to 19 digits lying exactly halfway between two doubles
// above 2^53 (ties go to the even one), and one unit of their last digit
// either side, read as the standard library reads them.
TEST(NumberText, ParseDoubleHalfwayBetweenDoubles) {
  std::mt19937_64 rng(53);
  for (int e = 50; e <= 62; ++e) {
    for (int i = 0; i < 2000; ++i) {
      // A double M * 2^(e-52) in [2^e, 2^(e+1)) and the point halfway to the next.
      const std::uint64_t mantissa = (std::uint64_t{1} << 52) | (rng() & ((std::uint64_t{1} << 52) - 1));
      const int places = std::max(0, 53 - e);
      std::uint64_t n = (2 * mantissa + 1) << std::max(0, e - 53);
      for (int j = 0; j < places; ++j) n *= 5;  // (2M+1) / 2^places as n / 10^places
      for (const std::int64_t step : {-1, 0, 1}) {
        std::string text = std::to_string(n + static_cast<std::uint64_t>(step));
        if (places > 0) text.insert(text.size() - static_cast<std::size_t>(places), 1, '.');
        double want = 0;
        std::from_chars(text.data(), text.data() + text.size(), want);
        const auto got = tabvell::parse_double(text);
        ASSERT_TRUE(got.has_value()) << text;
        ASSERT_EQ(*got, want) << text;
      }
    }
  }
}

// The plain form read where it stands with bytes after it that may be read
// (not taken), as the record readers read fields and cells: decimals of 15
// to 19 digits, whole numbers, short numbers, the point anywhere, a sign,
// and a stray byte, every length up to 32 and past it. Digits fill the
// bytes after the text, so a digit read past its end shows; the value and
// the end match from_chars and the text read without bytes after it.
TEST(NumberText, PlainDecimalReadInPlace) {
  std::mt19937_64 rng(1917);
  const char strays[] = {'/', ':', ' ', 'e', '\x80', '.', '-', ','};
  std::string buffer;
  for (int i = 0; i < 300000; ++i) {
    std::string text;
    const int sign = static_cast<int>(rng() % 4);
    if (sign == 1) text += '-';
    if (sign == 2) text += '+';
    const int shape = static_cast<int>(rng() % 4);
    const std::size_t count = shape == 0 ? 15 + rng() % 5 : shape == 1 ? 1 + rng() % 4 : 1 + rng() % 30;
    for (std::size_t d = 0; d < count; ++d) text += static_cast<char>('0' + rng() % 10);
    const std::size_t body = text.size() - count;
    if (shape != 1 && rng() % 4 != 0) text.insert(body + rng() % (count + 1), 1, '.');
    if (rng() % 8 == 0) text.insert(body + rng() % (text.size() - body + 1), 1, strays[rng() % sizeof strays]);
    // The text, then as many digits as the reader may read past it.
    buffer = text;
    for (int k = 0; k < 40; ++k) buffer += static_cast<char>('0' + rng() % 10);
    const char* first = buffer.data();
    const char* last = first + text.size();
    double in_place = -1, alone = -1;
    const char* end = tabvell::plain_decimal::read(first, last, buffer.data() + buffer.size(), in_place);
    const char* alone_end = tabvell::read_plain_decimal(text.data(), text.data() + text.size(), alone);
    ASSERT_EQ(end == nullptr, alone_end == nullptr) << text;
    if (end == nullptr) continue;
    ASSERT_EQ(end - first, alone_end - text.data()) << text;
    ASSERT_EQ(std::memcmp(&in_place, &alone, sizeof alone), 0) << text;
    // from_chars reads the same form (it takes a "-" but not a "+").
    const char* from = first + (text[0] == '+' ? 1 : 0);
    double want = 0;
    const auto res = std::from_chars(from, end, want, std::chars_format::fixed);
    ASSERT_TRUE(res.ec == std::errc() && res.ptr == end) << text;
    ASSERT_EQ(std::memcmp(&in_place, &want, sizeof want), 0) << text;
  }
}

TEST(NumberText, ParseDoubleWordsOnRequest) {
  const auto accept = NumberWords::kAccept;
  EXPECT_EQ(tabvell::parse_double("inf", accept), kInf);
  EXPECT_EQ(tabvell::parse_double("-Infinity", accept), -kInf);
  EXPECT_EQ(tabvell::parse_double("+INF", accept), kInf);
  EXPECT_TRUE(std::isnan(*tabvell::parse_double("nAn", accept)));
  EXPECT_EQ(tabvell::parse_double("1.5", accept), 1.5);
  for (const char* bad : {"nan(1)", "infin", "in", "+-inf", "inf ", " nan", "nanx", "-"}) {
    EXPECT_FALSE(tabvell::parse_double(bad, accept).has_value()) << bad;
  }
}

TEST(NumberText, IntegerText) {
  EXPECT_EQ(tabvell::format_int(-12), "-12");
  EXPECT_EQ(tabvell::format_int(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(tabvell::format_uint(18446744073709551615ull), "18446744073709551615");
  std::string out = "n";
  tabvell::append_uint(out, 0);
  tabvell::append_int(out, 7);
  EXPECT_EQ(out, "n07");
}

TEST(NumberText, ParseUnsigned) {
  EXPECT_EQ(tabvell::parse_u32("4294967295"), 4294967295u);
  EXPECT_EQ(tabvell::parse_u32("+0042"), 42u);
  EXPECT_EQ(tabvell::parse_u64("18446744073709551615"), 18446744073709551615ull);
  EXPECT_EQ(tabvell::parse_u8("255"), 255);
  EXPECT_EQ(tabvell::parse_u16("65535"), 65535);
  for (const char* bad : {"", "+", "-", "-1", "+-1", "++1", " 1", "1 ", "1.0", "0x1", "4294967296"}) {
    EXPECT_FALSE(tabvell::parse_u32(bad).has_value()) << bad;
  }
  EXPECT_FALSE(tabvell::parse_u64("18446744073709551616").has_value());
  EXPECT_FALSE(tabvell::parse_u8("256").has_value());
  EXPECT_FALSE(tabvell::parse_u16("65536").has_value());
  // Hexadecimal: either letter case, leading zeros and "+" allowed.
  EXPECT_EQ(tabvell::parse_u16("CC3d", 16), 0xCC3D);
  EXPECT_EQ(tabvell::parse_u16("+0000ffff", 16), 0xFFFF);
  EXPECT_FALSE(tabvell::parse_u16("10000", 16).has_value());
  EXPECT_FALSE(tabvell::parse_u16("0xff", 16).has_value());
  EXPECT_FALSE(tabvell::parse_u16("fg", 16).has_value());
}

TEST(NumberText, ParseSigned) {
  EXPECT_EQ(tabvell::parse_i64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(tabvell::parse_i64("+9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(tabvell::parse_i64("-0"), 0);
  EXPECT_EQ(tabvell::parse_i32("-2147483648"), std::numeric_limits<std::int32_t>::min());
  for (const char* bad : {"", "+", "-", "+-5", "-+5", "--5", "5-", "9223372036854775808", " 5"}) {
    EXPECT_FALSE(tabvell::parse_i64(bad).has_value()) << bad;
  }
  EXPECT_FALSE(tabvell::parse_i32("2147483648").has_value());
}

}  // namespace
