// The Bessel functions: the identities that tie them together and their
// argument rules (the scipy/mpmath golden table, gen_bessel_golden.py, runs
// through the evaluator).
#include "formula/kernels/bessel.h"
#include "core/cell_error_text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tabvell::formula::functions {
namespace {

using core::CellError;

TEST(Bessel, SymmetriesAndRecurrences) {
  for (double x : {0.3, 2.0, 7.5, 31.0, 250.0}) {
    EXPECT_EQ(bessel_j(-x, 1).value(), -bessel_j(x, 1).value());
    EXPECT_EQ(bessel_j(-x, 2).value(), bessel_j(x, 2).value());
    EXPECT_EQ(bessel_i(-x, 0).value(), bessel_i(x, 0).value());
    EXPECT_EQ(bessel_i(-x, 3).value(), -bessel_i(x, 3).value());
    // K and Y of order 2 from orders 0 and 1.
    const double k2 = bessel_k(x, 0).value() + 2 / x * bessel_k(x, 1).value();
    EXPECT_NEAR(bessel_k(x, 2).value(), k2, 1e-14 * k2);
    const double y2 = 2 / x * bessel_y(x, 1).value() - bessel_y(x, 0).value();
    EXPECT_NEAR(bessel_y(x, 2).value(), y2, 1e-13 * std::fmax(1, std::fabs(y2)));
    // The Wronskian J1 Y0 - J0 Y1 = 2 / (pi x).
    const double w = bessel_j(x, 1).value() * bessel_y(x, 0).value() -
                     bessel_j(x, 0).value() * bessel_y(x, 1).value();
    EXPECT_NEAR(w, 2 / (M_PI * x), 1e-14 * 2 / (M_PI * x) + 1e-17);
  }
}

TEST(Bessel, ArgumentRules) {
  EXPECT_EQ(bessel_j(0, 0).value(), 1);
  EXPECT_EQ(bessel_j(0, 1).value(), 0);
  EXPECT_EQ(bessel_i(0, 0).value(), 1);
  EXPECT_EQ(bessel_j(1.9, 2.9).value(), bessel_j(1.9, 2).value());
  EXPECT_EQ(bessel_j(1, -0.5).value(), bessel_j(1, 0).value());
  EXPECT_EQ(bessel_j(1, -1).error(), CellError::Num);
  EXPECT_EQ(bessel_j(1, NAN).error(), CellError::Num);
  EXPECT_EQ(bessel_k(0, 1).error(), CellError::Num);
  EXPECT_EQ(bessel_k(-1, 0).error(), CellError::Num);
  EXPECT_EQ(bessel_y(0, 0).error(), CellError::Num);
  EXPECT_EQ(bessel_y(INFINITY, 0).error(), CellError::Num);
  EXPECT_EQ(bessel_j(INFINITY, 0).error(), CellError::Num);
  // The order is bounded, so that the work is.
  EXPECT_TRUE(bessel_j(3, kBesselMaxOrder));
  EXPECT_EQ(bessel_j(3, kBesselMaxOrder + 1).error(), CellError::Num);
  EXPECT_EQ(bessel_y(1, 1e15).error(), CellError::Num);
  // Results beyond the double range are #NUM!, below it 0.
  EXPECT_EQ(bessel_i(800, 0).error(), CellError::Num);
  EXPECT_EQ(bessel_k(1e-5, 200).error(), CellError::Num);
  EXPECT_EQ(bessel_y(1e-5, 200).error(), CellError::Num);
  EXPECT_EQ(bessel_k(800, 0).value(), 0);
  EXPECT_EQ(bessel_j(1, 500).value(), 0);
}

}  // namespace
}  // namespace tabvell::formula::functions
