// Arbitrary codes and values: every render ends with text or a parse error,
// never a crash, and adversarial codes at the length limit stay fast.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "numora/format.h"

namespace {

// Checks format codes by bounds on size and time, not by exact output. One test joins random
// fragments into codes and renders each with a text and a set of extreme numbers; the other
// repeats a short pattern almost to the length limit and times the rendering.
TEST(Robustness, RandomCodesAndExtremeValues) {
  // Whole tokens stand beside lone openers such as [ and ", so joined codes can be unterminated.
  static const char* const kPieces[] = {
      "0", "#", "?", ".", ",", "%", "E+", "e-", "E", "/", " ", "\\x", "\\0", "\"ab\"", "\"\"", "[Red]", "[>=5]",
      "[<0]", "[h]", "[mm]", "[ss]", "[$\xE2\x82\xAC-407]", "[$-F800]", "*", "_", "@", "y", "yyyy", "m", "mmmmm",
      "d", "dddd", "h", "s", ".000", "AM/PM", "a/p", "B2", "b", "BBBB", ";", "General", "[", "]", "-", "+", "1",
      "2", "\"", "\\", "\xE2\x82\xAC", "[Color7]", ":", "(", ")"};
  const double values[] = {0,        -0.0,     1,         -1,    0.5,      1e20,    -1e300,
                           5e-324,   45000.75, 2958465,   1e-10, -2.5e-7, 123456.789, -0.0001,
                           1.7976931348623157e308, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity()};
  // The fixed seed repeats the same engine sequence each run; a failing code is also printed by
  // the assertions.
  std::mt19937 rng(7);
  std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> length(1, 24);
  const auto& locale = numora::builtin_english_locale();
  size_t parsed = 0;
  for (int i = 0; i < 4000; ++i) {
    std::string code;
    for (int n = length(rng); n > 0; --n) code += kPieces[piece(rng)];
    if (auto text = numora::format_text(code, "abc")) {
      ASSERT_LT(text->size(), 100000u) << code;
    }
    for (double v : values) {
      auto text = numora::format_number(code, locale, v);
      if (!text) continue;
      ++parsed;
      ASSERT_LT(text->size(), 100000u) << code;
    }
  }
  // Refused codes are skipped above, so without this floor a parser that refused everything would
  // pass. The most possible is 4000 codes times 17 values, 68000.
  EXPECT_GT(parsed, 10000u);
}

TEST(Robustness, LongAdversarialCodesParseQuickly) {
  const char* const patterns[] = {"x?/?", " ?/?", "/?", "0/", "%", ",", "0", "[", "\"", "E+0", "mm:ss."};
  for (const char* p : patterns) {
    // The margin of 8 exceeds the longest pattern, 6 bytes, so the last append still ends below
    // the limit.
    std::string code = "0 ";
    while (code.size() + 8 < numora::kMaxFormatCodeBytes) code += p;
    const auto start = std::chrono::steady_clock::now();
    for (double v : {1.5, -1e300, 45000.5, 0.0}) (void)numora::format_number_default_locale(code, v);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // The budget covers all four values together.
    EXPECT_LT(ms, 2000) << "pattern " << p;
  }
}

}  // namespace
