// Domain checks, boundary values and the mends of the distribution kernels,
// as tables of cases. The accuracy over ordinary and extreme arguments is the
// golden table's job (dist_golden_test.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "formula/kernels/dist_continuous.h"
#include "formula/kernels/dist_discrete.h"
#include "formula/kernels/dist_gamma_beta.h"
#include "core/cell_error_text.h"

namespace tabvell::formula::functions {
namespace {

using core::CellError;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The gamma function at 1/2 is the square root of pi, so its values at the other half-integers are
// simple multiples of this.
const double kSqrtPi = std::sqrt(3.14159265358979323846);

// One case: a kernel call and what it must give, a number (within a relative
// tolerance) or an error.
struct Case {
  std::string what;
  // Held as a function so that the kernel runs inside run, where a failure can be reported with
  // the name of its case.
  std::function<NumberResult()> call;
  // Not looked at when `error` is set.
  double value = 0;
  // When set, the call must fail with exactly this error; when empty, it must give a number.
  std::optional<CellError> error;
  // Relative to `value`, so it has no effect where the expected value is 0: that must be met
  // exactly.
  double tolerance = 1e-14;
};

// Builds a case that expects a number; the empty error is what makes run take the numeric branch.
Case num(std::string what, std::function<NumberResult()> call, double value,
         double tolerance = 1e-14) {
  return {std::move(what), std::move(call), value, std::nullopt, tolerance};
}
// Builds a case that expects an error, #NUM! unless another one is named. The value and tolerance
// are placeholders that run does not use.
Case err(std::string what, std::function<NumberResult()> call, CellError e = CellError::Num) {
  return {std::move(what), std::move(call), 0, e, 0};
}

// Runs the cases in order. A wrong value or a wrong error is reported and the loop goes on, while
// an error in place of a number ends the loop.
void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const NumberResult r = c.call();
    if (c.error) {
      EXPECT_FALSE(r.has_value()) << c.what << " gave " << (r ? *r : 0.0);
      // The error code may be read only if the result holds an error; the expectation above has
      // already reported the other case.
      if (!r.has_value()) {
        EXPECT_EQ(r.error(), *c.error) << c.what;
      }
      continue;
    }
    // This leaves run but not the test that called it: the remaining cases of this table are
    // skipped, and the checks after the call still happen.
    ASSERT_TRUE(r.has_value()) << c.what << " gave " << core::cell_error_display(r.error());
    // Scales the relative tolerance to the absolute one that EXPECT_NEAR wants: 4.4e-101 at 1e-12
    // allows about 4.4e-113. The floor of 1e-300 keeps the product from vanishing for extremely
    // small values.
    const double tol = c.tolerance * std::fmax(std::fabs(c.value), 1e-300);
    EXPECT_NEAR(*r, c.value, c.value == 0 ? 0.0 : tol) << c.what;
  }
}

// The tail cases have results that a subtraction from 1 would lose. The probability below -9 is
// about 1.1e-19, less than the spacing of doubles near 1, so 1 minus the other side would give 0.
// GAUSS is the cumulative value less 1/2: at 1e-10 it is about 4e-11, and subtracting 1/2 from a
// double near 0.5 would leave only five or six correct digits, far from the 1e-14 asked here.
// Probabilities 0 and 1 are errors because their quantiles are infinite.
TEST(DistKernels, Normal) {
  run({
      num("NORM.DIST(1,0,1,TRUE)", [] { return norm_dist(1, 0, 1, true); }, 0.841344746068543),
      num("NORM.DIST(0,0,1,FALSE)", [] { return norm_dist(0, 0, 1, false); }, 0.3989422804014327),
      err("NORM.DIST sd 0", [] { return norm_dist(1, 0, 0, true); }),
      err("NORM.DIST sd -1", [] { return norm_dist(1, 0, -1, true); }),
      err("NORM.DIST NaN mean (mend: not finite)", [] { return norm_dist(1, kNaN, 1, true); }),
      num("NORM.DIST(30,0,1,TRUE)", [] { return norm_dist(30, 0, 1, true); }, 1.0),
      num("NORM.S.DIST(-9,TRUE) keeps its tail (mend)", [] { return norm_s_dist(-9, true); },
          1.1285884059538408e-19, 1e-13),
      err("NORM.S.INV(0)", [] { return norm_s_inv(0); }),
      err("NORM.S.INV(1)", [] { return norm_s_inv(1); }),
      err("NORM.S.INV(NaN)", [] { return norm_s_inv(kNaN); }),
      num("NORM.S.INV(0.5)", [] { return norm_s_inv(0.5); }, 0.0),
      num("NORM.S.INV(0.975)", [] { return norm_s_inv(0.975); }, 1.959963984540054),
      num("NORM.INV(0.5,3,2)", [] { return norm_inv(0.5, 3, 2); }, 3.0),
      err("NORM.INV(0,3,2)", [] { return norm_inv(0, 3, 2); }),
      err("NORMSINV(0)", [] { return normsinv(0); }),
      num("NORMSINV(0.05) to the last bits", [] { return normsinv(0.05); }, -1.6448536269514729, 3e-16),
      num("NORMSINV(1e-300), far in the tail", [] { return normsinv(1e-300); }, -37.0470962993612, 1e-15),
      num("GAUSS(0)", [] { return gauss(0); }, 0.0),
      num("GAUSS(1e-10) without cancellation", [] { return gauss(1e-10); },
          3.989422804014327e-11, 1e-14),
      num("PHI(1)", [] { return phi(1); }, 0.24197072451914337),
  });
  // Every inverse of the normal family is the one refined inverse.
  for (double p : {1e-12, 0.02, 0.3, 0.5, 0.7, 0.97576, 1 - 1e-12}) {
    // Every p lies strictly between 0 and 1, so the results can be dereferenced unchecked. The
    // list has values on both sides of 0.5 and close to both ends.
    const double z = *norm_s_inv(p);
    // Equality to the last bit is fair here: with mean 0 and standard deviation 1, scaling and
    // shifting change nothing.
    EXPECT_EQ(*norm_inv(p, 0, 1), z) << p;
    EXPECT_EQ(*normsinv(p), z) << p;
    // A lognormal quantile is the exponential of the normal one, so this too must agree bit for
    // bit.
    EXPECT_EQ(*lognorm_inv(p, 0, 1), std::exp(z)) << p;
  }
}

// At x = 1 the logarithm is 0, so with mean 0 the cumulative value is 1/2, asked for exactly, and
// the density is that of the normal at 0. The quantile at 0.5 is exp(mean), which for a mean of 2
// is 7.389. In the overflow case the exponent is 800 + 2 * 1.28, about 802.6, while exp leaves the
// range of doubles a little above 709.
TEST(DistKernels, Lognormal) {
  run({
      err("LOGNORM.DIST(0,0,1,TRUE): x <= 0 is #NUM!, as documented", [] { return lognorm_dist(0, 0, 1, true); }),
      err("LOGNORM.DIST(-1,0,1,FALSE)", [] { return lognorm_dist(-1, 0, 1, false); }),
      err("LOGNORMDIST(0,0,1)", [] { return lognormdist(0, 0, 1); }),
      num("LOGNORM.DIST(1,0,1,TRUE) exactly 1/2 (mend: accurate erf)",
          [] { return lognorm_dist(1, 0, 1, true); }, 0.5, 0),
      num("LOGNORM.DIST(1,0,1,FALSE)", [] { return lognorm_dist(1, 0, 1, false); },
          0.3989422804014327),
      err("LOGNORM.DIST(1,0,0,TRUE)", [] { return lognorm_dist(1, 0, 0, true); }),
      num("LOGNORM.INV(0.5,0,1)", [] { return lognorm_inv(0.5, 0, 1); }, 1.0),
      num("LOGINV(0.5,2,3)", [] { return lognorm_inv(0.5, 2, 3); }, 7.38905609893065),
      err("LOGNORM.INV(0,0,1)", [] { return lognorm_inv(0, 0, 1); }),
      err("LOGNORM.INV(1,0,1)", [] { return lognorm_inv(1, 0, 1); }),
      err("LOGNORM.INV overflow (mend: not finite)", [] { return lognorm_inv(0.9, 800, 2); }),
  });
}

// Degrees of freedom are cut to whole numbers before the range check: 10.9 gives the value for 10,
// and 0.01 becomes 0 and fails. The tails argument is cut the same way, so 1.9 means one tail, 1 -
// 0.8296 = 0.1704. With one degree of freedom the quantile far in the tail is close to -1/(pi *
// p), which for p = 1e-10 is about -3.18e9, the value expected in the last case.
TEST(DistKernels, StudentT) {
  run({
      num("T.DIST(0,3,TRUE)", [] { return t_dist(0, 3, true); }, 0.5),
      err("T.DIST(0,0.01,TRUE): fewer than 1 degree of freedom", [] { return t_dist(0, 0.01, true); }),
      num("T.DIST(1,10.9,TRUE) truncates to 10", [] { return t_dist(1, 10.9, true); }, 0.8295534338489701, 1e-13),
      err("T.DIST(1,0,TRUE)", [] { return t_dist(1, 0, true); }),
      num("T.DIST(1,10,TRUE)", [] { return t_dist(1, 10, true); }, 0.8295534338489701, 1e-13),
      num("T.DIST(1,10,FALSE)", [] { return t_dist(1, 10, false); }, 0.2303619892291386, 1e-13),
      num("T.DIST.2T(0,5)", [] { return t_dist_2t(0, 5); }, 1.0),
      err("T.DIST.2T(-1,5)", [] { return t_dist_2t(-1, 5); }),
      num("T.INV(0.5,4)", [] { return t_inv(0.5, 4); }, 0.0),
      err("T.INV(0,4)", [] { return t_inv(0, 4); }),
      err("T.INV(1,4)", [] { return t_inv(1, 4); }),
      num("T.INV(0.975,10)", [] { return t_inv(0.975, 10); }, 2.228138851986274, 1e-12),
      num("T.INV.2T(1,5)", [] { return t_inv_2t(1, 5); }, 0.0),
      err("T.INV.2T(0,5)", [] { return t_inv_2t(0, 5); }),
      err("T.INV.2T(1.5,5)", [] { return t_inv_2t(1.5, 5); }),
      err("TDIST tails 3", [] { return tdist(1, 10, 3); }),
      err("TDIST tails NaN", [] { return tdist(1, 10, kNaN); }),
      num("TDIST(0,10,2)", [] { return tdist(0, 10, 2); }, 1.0),
      num("TDIST tails 1.9 is one-tailed", [] { return tdist(1, 10, 1.9); },
          1 - 0.8295534338489701, 1e-12),
      num("TINV(1,10)", [] { return tinv(1, 10); }, 0.0),
      num("T.INV beyond the old +-1e6 bracket", [] { return t_inv(1e-10, 1); },
          -3183098861.837907, 1e-10),
  });
  // The right tail takes a negative x, which T.DIST.2T refuses. By symmetry the tails at -1 and 1
  // add up to 1: about 0.8184 and 0.1816 for 5 degrees of freedom.
  EXPECT_NEAR(*t_dist_rt(-1, 5), 1 - *t_dist_rt(1, 5), 1e-15);
  // Both are two-tailed critical values, about 2.228 here, which is also T.INV(0.975,10) because
  // each tail holds half of 0.05.
  EXPECT_DOUBLE_EQ(*tinv(0.05, 10), *t_inv_2t(0.05, 10));
  // Symmetry of the quantiles.
  EXPECT_DOUBLE_EQ(*t_inv(0.2, 3.5), -*t_inv(0.8, 3.5));
}

// For F(2,2) the cumulative value is x/(1+x), so the median is 1 from either side. The two
// inverses treat their ends differently: the left-tail one refuses both 0 and 1, while the
// right-tail one refuses 0 but answers 1 with x = 0. A right tail of 1e-17 has to be worked from
// that tail, since 1 - 1e-17 is 1 as a double.
TEST(DistKernels, F) {
  run({
      num("F.DIST(0,2,3,TRUE)", [] { return f_dist(0, 2, 3, true); }, 0.0),
      // At 0 the density is 1 for two numerator degrees of freedom (as
      // documented), 0 above two and unbounded below.
      num("F.DIST(0,2,3,FALSE)", [] { return f_dist(0, 2, 3, false); }, 1.0),
      num("F.DIST(0,2,4,FALSE)", [] { return f_dist(0, 2, 4, false); }, 1.0),
      num("F.DIST(0,3,4,FALSE)", [] { return f_dist(0, 3, 4, false); }, 0.0),
      err("F.DIST(0,1,4,FALSE)", [] { return f_dist(0, 1, 4, false); }),
      num("F.DIST.RT(0,2,3)", [] { return f_dist_rt(0, 2, 3); }, 1.0),
      err("F.DIST(-1,2,3,TRUE)", [] { return f_dist(-1, 2, 3, true); }),
      err("F.DIST(1,0,3,TRUE)", [] { return f_dist(1, 0, 3, true); }),
      err("FDIST(1,2,0)", [] { return f_dist_rt(1, 2, 0); }),
      num("F.INV(0.5,2,2)", [] { return f_inv(0.5, 2, 2); }, 1.0, 1e-13),
      err("F.INV(0,2,2)", [] { return f_inv(0, 2, 2); }),
      err("F.INV(1,2,2)", [] { return f_inv(1, 2, 2); }),
      num("F.INV.RT(0.5,2,2)", [] { return f_inv_rt(0.5, 2, 2); }, 1.0, 1e-13),
      err("F.INV.RT(0,2,2)", [] { return f_inv_rt(0, 2, 2); }),
      num("F.INV.RT(1,2,2): the whole right tail, from 0", [] { return f_inv_rt(1, 2, 2); }, 0.0),
      // F(2,2) has the upper tail 1/(1+x), so the right-tail quantile of p is 1/p - 1.
      num("FINV(1e-17,2,2) is 1e17 - 1, not +inf (mend)", [] { return f_inv_rt(1e-17, 2, 2); },
          1e17, 1e-9),
  });
}

// With 2 degrees of freedom the right tail is exp(-x/2), which gives most of the numbers: at x = 1
// the tail is 0.6065 and the cumulative value 0.3935, and the density at 0 is 1/2. Degrees of
// freedom are truncated, but a value within rounding of a whole number counts as that number:
// 2.9999999999999996 gives 0.1987, the result for 3, and not 0.3935. The inverses answer 0 at the
// end where x is 0 and fail where it would be infinite.
TEST(DistKernels, ChiSquare) {
  run({
      num("CHISQ.DIST(0,2,FALSE)", [] { return chisq_dist(0, 2, false); }, 0.5),
      num("CHISQ.DIST(0,3,FALSE)", [] { return chisq_dist(0, 3, false); }, 0.0),
      num("CHISQ.DIST(0,3,TRUE)", [] { return chisq_dist(0, 3, true); }, 0.0),
      num("CHISQ.DIST(500,10,TRUE)", [] { return chisq_dist(500, 10, true); }, 1.0),
      num("CHISQ.DIST df 2.5 truncated to 2", [] { return chisq_dist(1, 2.5, true); }, 0.3934693402873666, 1e-13),
      err("CHISQ.DIST df 0", [] { return chisq_dist(1, 0, true); }),
      err("CHISQ.DIST x -1", [] { return chisq_dist(-1, 2, true); }),
      num("CHISQ.DIST df 2.9999999999999996 counts as 3",
          [] { return chisq_dist(1, 2.9999999999999996, true); }, 0.19874804309879915, 1e-13),
      num("CHIDIST df 2.7 truncated to 2", [] { return chidist(1, 2.7); }, 0.6065306597126334, 1e-13),
      err("CHIINV df 0.9", [] { return chiinv(0.5, 0.9); }),
      num("CHIDIST(0,2)", [] { return chidist(0, 2); }, 1.0),
      err("CHISQ.INV(1,1)", [] { return chisq_inv(1, 1); }),
      num("CHISQ.INV(0,3)", [] { return chisq_inv(0, 3); }, 0.0),
      err("CHISQ.INV.RT(0,1)", [] { return chisq_inv_rt(0, 1); }),
      num("CHIINV(1,2)", [] { return chiinv(1, 2); }, 0.0),
      err("CHIINV(0,2)", [] { return chiinv(0, 2); }),
      num("CHISQ.DIST.RT far tail is not 0 (mend)", [] { return chisq_dist_rt(500, 10); },
          4.414736099913731e-101, 1e-12),
  });
  // The same point reached from the two tails, about 3.84. The tolerance is absolute here and
  // leaves room for the rounding of 0.95.
  EXPECT_NEAR(*chisq_inv_rt(0.05, 1), *chisq_inv(0.95, 1), 1e-14);
}

TEST(DistKernels, ConfidenceAndFisher) {
  run({
      num("CONFIDENCE.NORM(0.05,2.5,50)", [] { return confidence_norm(0.05, 2.5, 50); },
          0.6929519121748391, 1e-13),
      num("CONFIDENCE(0.05,2.5,50)", [] { return confidence(0.05, 2.5, 50); },
          0.6929519121748391, 1.2e-9),
      num("CONFIDENCE.T(0.05,1,50)", [] { return confidence_t(0.05, 1, 50); },
          0.2841968554957299, 1e-12),
      err("CONFIDENCE.T size 1", [] { return confidence_t(0.05, 1, 1); }, CellError::Div0),
      num("CONFIDENCE.NORM size 1", [] { return confidence_norm(0.05, 1, 1); },
          1.959963984540054),
      // The size is truncated to a whole number.
      num("CONFIDENCE.NORM size 2.5 is 2", [] { return confidence_norm(0.05, 1, 2.5); },
          1.959963984540054 / std::sqrt(2.0)),
      num("CONFIDENCE size 2.5 is 2", [] { return confidence(0.05, 1, 2.5); }, 1.959963984540054 / std::sqrt(2.0)),
      err("CONFIDENCE size 0.5", [] { return confidence(0.05, 1, 0.5); }),
      err("CONFIDENCE.T size 1.9", [] { return confidence_t(0.05, 1, 1.9); }, CellError::Div0),
      err("CONFIDENCE.T size 0.5", [] { return confidence_t(0.05, 1, 0.5); }),
      num("CONFIDENCE.NORM size 50.0000000001 is 50",
          [] { return confidence_norm(0.05, 1, 50.0000000001); },
          1.959963984540054 / std::sqrt(50.0)),
      err("CONFIDENCE.NORM size -3", [] { return confidence_norm(0.05, 1, -3); }),
      err("CONFIDENCE.NORM alpha 0", [] { return confidence_norm(0, 1, 10); }),
      err("CONFIDENCE.NORM alpha 1", [] { return confidence_norm(1, 1, 10); }),
      err("CONFIDENCE.NORM sd 0", [] { return confidence_norm(0.05, 0, 10); }),
      err("CONFIDENCE.NORM size 0", [] { return confidence_norm(0.05, 1, 0); }),
      num("FISHER(0.5)", [] { return fisher(0.5); }, 0.5493061443340549),
      err("FISHER(1)", [] { return fisher(1); }),
      err("FISHER(-1)", [] { return fisher(-1); }),
      err("FISHER(NaN)", [] { return fisher(kNaN); }),
      num("FISHERINV(FISHER(0.5))", [] { return fisherinv(*fisher(0.5)); }, 0.5),
  });
}

// The expected values come from closed forms. With shape 1 and scale 2 the gamma distribution is
// exponential, so its cumulative value at 2 is 1 - exp(-1). For beta(2,3) the cumulative value is
// 6x^2 - 8x^3 + 3x^4, at 0.5 that is 1.5 - 1 + 0.1875 = 0.6875, and the density 12x(1-x)^2 is 1.5.
// With bounds 1 and 3, x = 2 is the midpoint and gives the same 0.6875.
TEST(DistKernels, GammaAndBeta) {
  // A density at the lower end depends on the shape: below 1 it is infinite and an error, at 1
  // finite, above 1 zero. GAMMA.INV and GAMMAINV differ at probability 0, where the first gives 0
  // and the second fails. GAMMA fails at 0 and the negative whole numbers, and also at
  // -2.00000000001: the function is finite there, but the argument counts as -2. GAMMA(172) is
  // 171!, about 1.24e309, above the largest double of about 1.8e308.
  run({
      num("GAMMA.DIST(2,1,2,TRUE)", [] { return gamma_dist(2, 1, 2, true); }, 1 - std::exp(-1.0)),
      num("GAMMA.DIST(2,1,2,FALSE)", [] { return gamma_dist(2, 1, 2, false); },
          std::exp(-1.0) / 2),
      num("GAMMA.DIST(0,1,2,FALSE)", [] { return gamma_dist(0, 1, 2, false); }, 0.5),
      num("GAMMA.DIST(0,2,1,FALSE)", [] { return gamma_dist(0, 2, 1, false); }, 0.0),
      err("GAMMA.DIST(0,0.5,1,FALSE) is infinite (mend)", [] { return gamma_dist(0, 0.5, 1, false); }),
      err("GAMMA.DIST x -1", [] { return gamma_dist(-1, 2, 1, true); }),
      err("GAMMA.DIST alpha 0", [] { return gamma_dist(1, 0, 1, true); }),
      err("GAMMA.DIST beta 0", [] { return gamma_dist(1, 2, 0, true); }),
      num("GAMMA.INV(GAMMA.DIST(5,3,2,TRUE),3,2)",
          [] { return gamma_inv(*gamma_dist(5, 3, 2, true), 3, 2); }, 5.0, 1e-13),
      err("GAMMA.INV(1,3,2)", [] { return gamma_inv(1, 3, 2); }),
      num("GAMMA.INV(0,3,2)", [] { return gamma_inv(0, 3, 2); }, 0.0),
      err("GAMMAINV(0,3,2)", [] { return gammainv(0, 3, 2); }),
      num("GAMMA(5)", [] { return gamma_ws(5); }, 24.0, 0),
      err("GAMMA(0)", [] { return gamma_ws(0); }),
      err("GAMMA(-1)", [] { return gamma_ws(-1); }),
      err("GAMMA(-2.00000000001)", [] { return gamma_ws(-2.00000000001); }),
      num("GAMMA(-1.5)", [] { return gamma_ws(-1.5); }, 4 * kSqrtPi / 3),
      num("GAMMA(-0.5) keeps its sign", [] { return gamma_ws(-0.5); }, -2 * kSqrtPi),
      err("GAMMA(172) overflows (mend)", [] { return gamma_ws(172); }),
      num("GAMMALN(1)", [] { return gammaln(1); }, 0.0),
      err("GAMMALN(0)", [] { return gammaln(0); }),
      err("GAMMALN(-2.5)", [] { return gammaln(-2.5); }),
      num("BETA.DIST(0.5,2,3,TRUE)", [] { return beta_dist(0.5, 2, 3, true); }, 0.6875),
      num("BETA.DIST(0.5,2,3,FALSE)", [] { return beta_dist(0.5, 2, 3, false); }, 1.5),
      num("BETA.DIST(2,2,3,TRUE,1,3)", [] { return beta_dist(2, 2, 3, true, 1, 3); }, 0.6875),
      num("BETA.DIST(0,2,3,TRUE)", [] { return beta_dist(0, 2, 3, true); }, 0.0),
      num("BETA.DIST(1,2,3,TRUE)", [] { return beta_dist(1, 2, 3, true); }, 1.0),
      num("BETA.DIST(0,1,3,FALSE)", [] { return beta_dist(0, 1, 3, false); }, 3.0),
      err("BETA.DIST(0,0.5,3,FALSE) is infinite (mend)", [] { return beta_dist(0, 0.5, 3, false); }),
      err("BETA.DIST x 1.5", [] { return beta_dist(1.5, 2, 3, true); }),
      err("BETA.DIST alpha 0", [] { return beta_dist(0.5, 0, 3, true); }),
      err("BETA.DIST A = B", [] { return beta_dist(0.5, 2, 3, true, 1, 1); }),
      num("BETAINV(0.6875,2,3)", [] { return betainv(0.6875, 2, 3); }, 0.5, 1e-13),
      num("BETAINV(0,2,3,1,3)", [] { return betainv(0, 2, 3, 1, 3); }, 1.0),
      num("BETAINV(1,2,3,1,3)", [] { return betainv(1, 2, 3, 1, 3); }, 3.0),
      err("BETAINV(1.1,2,3)", [] { return betainv(1.1, 2, 3); }),
  });
}

// At x = 1e-20, exp(-x) rounds to 1, so computing 1 - exp(-x) directly would give 0 where 1e-20 is
// expected. A Weibull with shape 1 and scale 2 is the exponential with rate 1/2; that expected
// value is taken from expon_dist while the table is being built, so the case checks that the two
// agree. The Weibull density at 0 is 1/scale for shape 1, 0 above and infinite below.
TEST(DistKernels, ExponentialAndWeibull) {
  run({
      num("EXPON.DIST(1,2,TRUE)", [] { return expon_dist(1, 2, true); }, 1 - std::exp(-2.0)),
      num("EXPON.DIST(1,2,FALSE)", [] { return expon_dist(1, 2, false); }, 2 * std::exp(-2.0)),
      num("EXPON.DIST(0,2,FALSE)", [] { return expon_dist(0, 2, false); }, 2.0),
      num("EXPON.DIST(1e-20,1,TRUE) without cancellation",
          [] { return expon_dist(1e-20, 1, true); }, 1e-20),
      err("EXPON.DIST x -1", [] { return expon_dist(-1, 2, true); }),
      err("EXPON.DIST lambda 0", [] { return expon_dist(1, 0, true); }),
      num("WEIBULL.DIST(2,1,2,TRUE)", [] { return weibull_dist(2, 1, 2, true); },
          *expon_dist(2, 0.5, true)),
      err("WEIBULL.DIST(0,0.5,1,FALSE) is infinite (mend)",
          [] { return weibull_dist(0, 0.5, 1, false); }),
      num("WEIBULL.DIST(0,1,4,FALSE)", [] { return weibull_dist(0, 1, 4, false); }, 0.25),
      num("WEIBULL(0,3,4,FALSE)", [] { return weibull_dist(0, 3, 4, false); }, 0.0),
  });
}

// With p = 1/2 and n = 10 the probabilities are binomial coefficients over 1024: 120/1024 for 3
// and 45/1024 for 2. BINOM.DIST truncates fractional counts and BINOMDIST floors them, which gives
// the same for 2.5, but -0.5 floors to -1 and is refused. The inverse gives the smallest count
// whose cumulative probability reaches alpha: for 0.5 that is 5, since the sum is 386/1024 at 4
// and 638/1024 at 5. A range without a second count covers the first count alone.
TEST(DistKernels, Binomial) {
  run({
      num("BINOM.DIST(3,10,0.5,FALSE)", [] { return binom_dist(3, 10, 0.5, false); }, 0.1171875),
      num("BINOM.DIST(10,10,0.5,TRUE)", [] { return binom_dist(10, 10, 0.5, true); }, 1.0),
      num("BINOM.DIST count within 1e-10",
          [] { return binom_dist(2.00000000001, 10, 0.5, false); }, 45.0 / 1024),
      num("BINOM.DIST count 2.5 truncated", [] { return binom_dist(2.5, 10.7, 0.5, false); }, 45.0 / 1024),
      num("BINOMDIST floors 2.5", [] { return binomdist(2.5, 10, 0.5, false); }, 45.0 / 1024),
      err("BINOMDIST -0.5 floors to -1", [] { return binomdist(-0.5, 10, 0.5, false); }),
      err("BINOM.DIST s > n", [] { return binom_dist(11, 10, 0.5, false); }),
      err("BINOM.DIST p 1.5", [] { return binom_dist(3, 10, 1.5, false); }),
      num("BINOM.DIST(0,10,0,FALSE)", [] { return binom_dist(0, 10, 0, false); }, 1.0),
      num("BINOM.DIST(10,10,1,FALSE)", [] { return binom_dist(10, 10, 1, false); }, 1.0),
      num("BINOMDIST(10,10,1,TRUE)", [] { return binomdist(10, 10, 1, true); }, 1.0),
      num("BINOM.DIST.RANGE(10,0.5,3)", [] { return binom_dist_range(10, 0.5, 3, std::nullopt); },
          0.1171875),
      err("BINOM.DIST.RANGE s2 < s", [] { return binom_dist_range(10, 0.5, 5, 4.0); }),
      num("BINOM.DIST.RANGE(10,0.5,0,10)", [] { return binom_dist_range(10, 0.5, 0, 10.0); }, 1.0),
      num("BINOM.INV(10,0.5,0)", [] { return binom_inv(10, 0.5, 0); }, 0.0),
      num("BINOM.INV(10,0.5,0.5)", [] { return binom_inv(10, 0.5, 0.5); }, 5.0),
      err("BINOM.INV alpha 1.2", [] { return binom_inv(10, 0.5, 1.2); }),
      num("BINOM.INV p 1 gives n", [] { return binom_inv(10, 1, 0.3); }, 10.0),
      num("BINOM.INV p 0 gives 0", [] { return binom_inv(10, 0, 0.3); }, 0.0),
      num("CRITBINOM(10,0.5,0.5)", [] { return critbinom(10, 0.5, 0.5); }, 5.0),
      err("CRITBINOM(-1,0.5,0.5)", [] { return critbinom(-1, 0.5, 0.5); }),
  });
  // BINOM.INV inverts BINOM.DIST exactly at every count whose cumulative
  // probability is below 1 as a double.
  for (double k : {0.0, 1.0, 7.0, 15.0, 30.0}) {
    // Alpha is the very double that binom_dist returned for k, so the inverse must find that k
    // reaches it. If the two summed differently, a last bit too low would already move the answer
    // to k + 1.
    EXPECT_EQ(*binom_inv(50, 0.3, *binom_dist(k, 50, 0.3, true)), k) << k;
  }
}

// The hypergeometric value is 8 * 220 / 4845: one of 8 successes, three of the 12 others, over the
// ways to draw 4 of 20. Drawing 15 of 20 leaves out only 5, so at least 3 of the 8 successes are
// always drawn and a count of 0 is impossible. HYPGEOM.DIST calls that an error and HYPGEOMDIST
// gives 0; with all arguments 0 it is again the newer function that answers, with 1, and the older
// that fails.
TEST(DistKernels, PoissonHypergeometricNegativeBinomial) {
  // The Poisson sum up to 2 with mean 2 is exp(-2) * (1 + 2 + 2). In NEGBINOM.DIST a success
  // probability of 1 makes zero failures certain, and a probability of 0 leaves nothing to add up.
  // Its counts are truncated before the check, so 0.5 successes becomes 0 and fails.
  run({
      num("POISSON.DIST(0,2,FALSE)", [] { return poisson_dist(0, 2, false); }, std::exp(-2.0)),
      num("POISSON.DIST(2,2,TRUE)", [] { return poisson_dist(2, 2, true); }, 5 * std::exp(-2.0)),
      // A mean of 0 puts all of the distribution at 0, as documented; only a
      // negative mean is out of range.
      num("POISSON.DIST(0,0,FALSE)", [] { return poisson_dist(0, 0, false); }, 1.0),
      num("POISSON.DIST(1,0,FALSE)", [] { return poisson_dist(1, 0, false); }, 0.0),
      num("POISSON.DIST(1,0,TRUE)", [] { return poisson_dist(1, 0, true); }, 1.0),
      num("POISSON(0,0,FALSE)", [] { return poisson(0, 0, false); }, 1.0),
      err("POISSON.DIST mean -1", [] { return poisson_dist(1, -1, false); }),
      err("POISSON mean -1", [] { return poisson(1, -1, false); }),
      num("POISSON.DIST truncates 1.5", [] { return poisson_dist(1.5, 2, false); }, 2 * std::exp(-2.0)),
      num("HYPGEOM.DIST truncates every count", [] { return hypgeom_dist(1.5, 4.9, 8.2, 20.7, false); },
          1760.0 / 4845),
      num("NEGBINOM.DIST truncates its counts", [] { return negbinom_dist(2.9, 3.5, 0.5, true); }, 0.5),
      err("NEGBINOM.DIST r 0.5 truncates to 0", [] { return negbinom_dist(2, 0.5, 0.5, true); }),
      num("POISSON floors 1.5", [] { return poisson(1.5, 2, false); }, 2 * std::exp(-2.0)),
      num("HYPGEOM.DIST(1,4,8,20,FALSE)", [] { return hypgeom_dist(1, 4, 8, 20, false); },
          1760.0 / 4845),
      err("HYPGEOM.DIST below the lowest count", [] { return hypgeom_dist(0, 15, 8, 20, false); }),
      num("HYPGEOMDIST below the lowest count is 0", [] { return hypgeomdist(0, 15, 8, 20); }, 0.0),
      num("HYPGEOM.DIST(0,0,0,0,FALSE)", [] { return hypgeom_dist(0, 0, 0, 0, false); }, 1.0),
      err("HYPGEOMDIST(0,0,0,0)", [] { return hypgeomdist(0, 0, 0, 0); }),
      num("HYPGEOM.DIST cumulative at the top", [] { return hypgeom_dist(4, 4, 8, 20, true); },
          1.0),
      num("NEGBINOM.DIST(0,3,1,FALSE)", [] { return negbinom_dist(0, 3, 1, false); }, 1.0),
      num("NEGBINOM.DIST(2,3,0,TRUE)", [] { return negbinom_dist(2, 3, 0, true); }, 0.0),
      num("NEGBINOMDIST(0,3,1)", [] { return negbinomdist(0, 3, 1); }, 1.0),
      err("NEGBINOM.DIST r 0", [] { return negbinom_dist(10, 0, 0.5, false); }),
      num("NEGBINOM.DIST(2,3,0.5,TRUE)", [] { return negbinom_dist(2, 3, 0.5, true); },
          0.5),  // 1/8 + 3/16 + 6/32
  });
}

TEST(DistKernels, Permutations) {
  // An argument that is itself an error. The lambdas hold it by reference, which is fine because
  // run finishes before it goes out of scope.
  const NumberResult bad_text = Err(CellError::Value);
  // The arguments are checked in order: a first argument of -1 gives #NUM! even when the second
  // holds #VALUE!, which comes through only if the first is good. A tolerance of 0 asks for the
  // exact whole number, as in 5 * 4 = 20. The largest factorial that fits a double is 170!, about
  // 7.26e306; 171! is about 1.24e309 and fails. PERMUTATIONA is a power, 2^5 = 32, and 0^0 counts
  // as 1.
  run({
      num("PERMUT(5,2)", [] { return permut(5.0, 2.0); }, 20.0, 0),
      num("PERMUT(5,0)", [] { return permut(5.0, 0.0); }, 1.0, 0),
      num("PERMUT(5,5)", [] { return permut(5.0, 5.0); }, 120.0, 0),
      num("PERMUT(30,10) exact", [] { return permut(30.0, 10.0); }, 109027350432000.0, 0),
      err("PERMUT(5,6)", [] { return permut(5.0, 6.0); }),
      num("PERMUT(5.0000000005,2)", [] { return permut(5.0000000005, 2.0); }, 20.0, 0),
      num("PERMUT(5.5,2.9) truncated", [] { return permut(5.5, 2.9); }, 20.0, 0),
      err("PERMUT(-1,0)", [] { return permut(-1.0, 0.0); }),
      err("PERMUT(-1, bad text): the first argument is rejected first",
          [&] { return permut(-1.0, bad_text); }),
      err("PERMUT(5, bad text)", [&] { return permut(5.0, bad_text); }, CellError::Value),
      num("PERMUT(170,170)", [] { return permut(170.0, 170.0); }, 7.257415615307994e306, 1e-13),
      err("PERMUT(171,171) overflows (mend)", [] { return permut(171.0, 171.0); }),
      num("PERMUTATIONA(3,2)", [] { return permutationa(3.0, 2.0); }, 9.0, 0),
      num("PERMUTATIONA(2,5)", [] { return permutationa(2.0, 5.0); }, 32.0, 0),
      num("PERMUTATIONA(0,0)", [] { return permutationa(0.0, 0.0); }, 1.0, 0),
  });
}

// Counts from a formula do not set the amount of work: the largest counts
// go through the closed forms (a walk over them would never end).
TEST(DistKernels, HugeCountsAnswer) {
  // For these calls it is enough that they return a number; the value itself is not compared. The
  // count asked for is the mean, 1e18 * 0.4.
  EXPECT_TRUE(binom_dist(4e17, 1e18, 0.4, true).has_value());
  EXPECT_TRUE(binom_dist_range(1e18, 0.4, 3e17, 5e17).has_value());
  const NumberResult q = binom_inv(1e18, 0.3, 0.4);
  ASSERT_TRUE(q.has_value());
  // The mean is 3e17 and the standard deviation about 4.6e8, so the 40 percent point lies only
  // some 1.2e8 below the mean, well inside the 1e12 allowed.
  EXPECT_NEAR(*q, 3e17, 1e12);
  // 9e18 is just under 2^63, about 9.22e18.
  EXPECT_TRUE(critbinom(9e18, 0.5, 0.5).has_value());
  EXPECT_TRUE(poisson_dist(1e15, 1e15, true).has_value());
  EXPECT_TRUE(negbinom_dist(1e16, 1e16, 0.5, true).has_value());
  EXPECT_FALSE(permut(1e300, 1e299).has_value());  // overflow, found without a loop
  // The count is again the mean, since half of the 1e13 items are successes and 1e12 are drawn.
  // Only the range of the result is checked, from 0 to 1, to show that rounding with such large
  // counts does not push a probability outside it.
  const NumberResult h = hypgeom_dist(5e11, 1e12, 5e12, 1e13, true);
  ASSERT_TRUE(h.has_value());
  EXPECT_GE(*h, 0.0);
  EXPECT_LE(*h, 1.0);
}

}  // namespace
}  // namespace tabvell::formula::functions
