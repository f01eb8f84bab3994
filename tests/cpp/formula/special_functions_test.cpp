// The special functions' edge values and the inverses as exact inverses of
// the functions over a grid that runs from ordinary to extreme parameters.
// Accuracy against mpmath is in the golden table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "formula/kernels/special_functions.h"

namespace tabvell::formula::functions {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SpecialFunctions, EdgeValues) {
  EXPECT_EQ(ln_gamma(1), 0.0);
  EXPECT_EQ(ln_gamma(2), 0.0);
  EXPECT_NEAR(ln_gamma(0.5), 0.5723649429247001, 1e-16);
  for (double pole : {0.0, -1.0, -2.00000000001}) EXPECT_TRUE(std::isnan(ln_gamma(pole))) << pole;
  EXPECT_TRUE(std::isnan(ln_gamma(-0.5)));  // Gamma is negative there
  EXPECT_NEAR(ln_gamma(-1.5), std::log(4 * std::sqrt(M_PI) / 3), 1e-15);
  EXPECT_TRUE(std::isnan(gamma_p(0, 1)));
  EXPECT_TRUE(std::isnan(gamma_p(1, -1)));
  EXPECT_EQ(gamma_p(3, 0), 0.0);
  EXPECT_EQ(gamma_q(1, 0), 1.0);
  EXPECT_TRUE(std::isnan(gamma_q(0, 1)));
  EXPECT_NEAR(gamma_p(2, 200), 1.0, 1e-16);
  EXPECT_TRUE(std::isnan(beta_inc(0.5, 0, 2)));
  EXPECT_EQ(beta_inc(0, 2, 3), 0.0);
  EXPECT_EQ(beta_inc(1, 2, 3), 1.0);
  EXPECT_NEAR(beta_inc(0.5, 7.5, 7.5), 0.5, 1e-15);
  // At the mean of a huge symmetric beta the expansion answers directly.
  EXPECT_NEAR(beta_inc(0.5, 1e15, 1e15), 0.5, 1e-14);
  EXPECT_TRUE(std::isnan(normal_quantile(0)));
  EXPECT_TRUE(std::isnan(normal_quantile(kNaN)));
  EXPECT_EQ(normal_quantile(0.5), 0.0);
  EXPECT_EQ(norm_s_inv_acklam(0.5), 0.0);
  EXPECT_EQ(gamma_quantile(2, 0, false), 0.0);
  EXPECT_TRUE(std::isinf(gamma_quantile(2, 1, false)));
  EXPECT_EQ(beta_quantile(2, 3, 0, false).x, 0.0);
  EXPECT_EQ(beta_quantile(2, 3, 1, false).x, 1.0);
}

TEST(SpecialFunctions, ErrorFunctionOverTheWholeLine) {
  EXPECT_EQ(erf(0), 0.0);
  EXPECT_NEAR(erf(1), 0.8427007929497149, 1e-16);
  EXPECT_EQ(erf(-1), -erf(1));
  EXPECT_EQ(erf(6), 1.0);
  EXPECT_EQ(erf(30), 1.0);  // no series beyond its range
  EXPECT_EQ(erf(INFINITY), 1.0);
  EXPECT_EQ(erfc(0), 1.0);
  EXPECT_NEAR(erfc(-1), 1 + erf(1), 1e-16);
  EXPECT_GT(erfc(26), 0.0);
  for (double x : {0.5, 1.9, 2.0, 3.0, 10.0, 25.0}) {
    EXPECT_NEAR(erfcx(x), std::exp(x * x) * erfc(x), 1e-13 * erfcx(x)) << x;
  }
  EXPECT_NEAR(norm_s_cdf(-9), 1.1285884059538408e-19, 1e-32);
  EXPECT_EQ(norm_s_cdf(0), 0.5);
  EXPECT_NEAR(norm_s_sf(9), norm_s_cdf(-9), 1e-33);
}

// Each inverse returns the point whose tail is the probability asked for:
// checked on the same tail, so a far tail is held to its relative precision.
TEST(SpecialFunctions, QuantilesInvertTheirTails) {
  for (double a : {1e-3, 0.3, 1.0, 4.5, 60.0, 3e4, 1e9}) {
    for (double p : {1e-250, 1e-30, 1e-6, 0.2, 0.5, 0.8, 1 - 1e-9}) {
      for (bool upper : {false, true}) {
        const double x = gamma_quantile(a, p, upper);
        if (x == 0.0) continue;  // below the smallest double
        ASSERT_TRUE(std::isfinite(x)) << a << " " << p << " " << upper;
        const Tails t = incomplete_gamma(a, x);
        const double got = upper ? t.upper : t.lower, other = upper ? t.lower : t.upper;
        // Compared on the smaller of the tail and its complement.
        if (p <= 0.5) {
          EXPECT_NEAR(got / p, 1.0, 1e-9) << "gamma a=" << a << " p=" << p << " " << upper;
        } else {
          EXPECT_NEAR(other / (1 - p), 1.0, 1e-9) << "gamma a=" << a << " p=" << p << " " << upper;
        }
      }
    }
  }
  for (double a : {0.05, 0.5, 2.0, 40.0, 1e6}) {
    for (double b : {0.05, 1.0, 7.0, 1e6}) {
      for (double p : {1e-200, 1e-12, 0.1, 0.5, 0.97}) {
        for (bool upper : {false, true}) {
          const UnitPoint u = beta_quantile(a, b, p, upper);
          if (u.x == 0.0 || u.y == 0.0) continue;  // beyond the doubles
          EXPECT_NEAR(u.x + u.y, 1.0, 1e-15);
          const Tails t = incomplete_beta(u.x, u.y, a, b);
          const double got = upper ? t.upper : t.lower, other = upper ? t.lower : t.upper;
          if (p <= 0.5) {
            EXPECT_NEAR(got / p, 1.0, 1e-9) << "beta " << a << " " << b << " " << p << " " << upper;
          } else {
            EXPECT_NEAR(other / (1 - p), 1.0, 1e-9) << "beta " << a << " " << b << " " << p;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tabvell::formula::functions
