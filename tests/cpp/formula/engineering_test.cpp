// DELTA and GESTEP.
#include "formula/kernels/engineering.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tabvell::formula::functions {
namespace {

TEST(Engineering, DeltaUsesAnAbsoluteTolerance) {
  EXPECT_EQ(delta(5, 5), 1);
  EXPECT_EQ(delta(5, 4), 0);
  // A missing second number counts as 0, so 0.5 differs from it and 0 matches.
  EXPECT_EQ(delta(0.5, std::nullopt), 0);
  EXPECT_EQ(delta(0, std::nullopt), 1);
  // These two gaps bracket the tolerance: 1e-16 still counts as equal, 3e-16 does not.
  EXPECT_EQ(delta(0, 1e-16), 1);
  EXPECT_EQ(delta(0, 3e-16), 0);
  EXPECT_EQ(delta(1e20, 1e20 + 16384), 0);  // one unit in the last place apart
  // Infinity minus infinity is NaN, which is within no tolerance.
  EXPECT_EQ(delta(INFINITY, INFINITY), 0);
}

TEST(Engineering, GestepComparesWithTheStep) {
  EXPECT_EQ(gestep(5, 4), 1);
  EXPECT_EQ(gestep(5, 5), 1);
  EXPECT_EQ(gestep(-4, -5), 1);
  // A missing step counts as 0.
  EXPECT_EQ(gestep(-1, std::nullopt), 0);
  EXPECT_EQ(gestep(0, std::nullopt), 1);
  // Ordered comparisons with NaN are false, whichever side it is on.
  EXPECT_EQ(gestep(NAN, 0), 0);
  EXPECT_EQ(gestep(0, NAN), 0);
}

}  // namespace
}  // namespace tabvell::formula::functions
