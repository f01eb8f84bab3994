// RK numbers: the packed form of BIFF number cells, read and written. A
// number is written in RK form only when reading that form gives back its
// very bits.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>

#include "base/byte_cursor.h"

namespace tabvell {
namespace {

std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }

TEST(RkNumber, FormsOfNumbersThatHaveOne) {
  struct Case {
    double value;
    std::uint32_t rk;
  } cases[] = {
      {0.0, 0x00000002u},                                   // integer 0
      {1.0, 0x00000006u},                                   // integer 1
      {-1.0, 0xFFFFFFFEu},                                  // integer -1
      {536870911.0, 0x7FFFFFFEu},                           // the largest 30-bit integer
      {-536870912.0, 0x80000002u},                          // the smallest
      {1.23, (123u << 2) | 3u},                             // an integer divided by 100
      {-0.05, (static_cast<std::uint32_t>(-5) << 2) | 3u},  // a negative one
      {0.5, 0x3FE00000u},                                   // the top bits of the double
      {-0.0, 0x80000000u},                                  // the sign of zero kept
      {536870912.0, 0x41C00000u},                           // past 30 bits: the double's top bits
      {1099511627776.0, 0x42700000u},                       // 2^40
  };
  for (const Case& c : cases) {
    const std::optional<std::uint32_t> rk = rk_from_number(c.value);
    ASSERT_TRUE(rk) << c.value;
    EXPECT_EQ(*rk, c.rk) << c.value;
    EXPECT_EQ(bits(rk_number(*rk)), bits(c.value)) << c.value;
  }
}

TEST(RkNumber, NumbersWithoutAFormHaveNone) {
  const double none[] = {1.0 / 3.0,
                         0.731 * 7 + 1.0 / 7,
                         1e300,
                         1e10,  // too large for 30 bits, too precise for the top bits
                         5e-324,
                         123456789.123,
                         std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN()};
  for (const double v : none) EXPECT_FALSE(rk_from_number(v)) << v;
}

// Whatever number is given, a form given back reads as the same bits, and
// every 30-bit integer has one.
TEST(RkNumber, EveryFormReadsBackExactly) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<std::int64_t> whole(-600000000, 600000000);
  std::uniform_int_distribution<int> hundredths(-100000, 100000);
  int found = 0;
  for (int i = 0; i < 200000; ++i) {
    double v;
    switch (i % 4) {
      case 0: v = static_cast<double>(whole(rng)); break;
      case 1: v = hundredths(rng) / 100.0; break;
      case 2: v = std::bit_cast<double>(rng()); break;
      default: v = std::bit_cast<double>(rng() & 0xFFFFFFFC00000000u); break;
    }
    const std::optional<std::uint32_t> rk = rk_from_number(v);
    if (std::abs(v) <= 536870911.0 && v == std::trunc(v)) {
      EXPECT_TRUE(rk) << v;
    }
    if (!rk) continue;
    ++found;
    EXPECT_EQ(bits(rk_number(*rk)), bits(v)) << v;
  }
  EXPECT_GT(found, 100000);
}

}  // namespace
}  // namespace tabvell
