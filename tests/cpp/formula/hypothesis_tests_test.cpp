// The checks and degenerate data of the hypothesis-test kernels, and the
// differences between the modern and the compatibility tests. p-values of
// ordinary data are in the golden table.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "formula/kernels/hypothesis_tests.h"
#include "formula/kernels/special_functions.h"
#include "core/cell_error_text.h"

namespace tabvell::formula::functions {
namespace {

using core::CellError;
using V = std::vector<double>;

NumbersOrError ok(const V& v) { return std::span<const double>(v); }

void expect_error(const NumberResult& r, CellError e, const char* what) {
  ASSERT_FALSE(r.has_value()) << what << " gave " << *r;
  EXPECT_EQ(r.error(), e) << what;
}

TEST(HypothesisTests, TTestChecksAndTails) {
  const V a{1, 2, 3, 4, 5}, b{2, 4, 3, 6, 8};
  expect_error(t_test(a, b, 1.5, 2), CellError::Num, "tails 1.5");
  expect_error(t_test(a, b, 2, 4), CellError::Num, "type 4");
  expect_error(t_test(V{1}, b, 2, 2), CellError::Num, "one value");
  // A paired test of samples of different counts: #N/A, as documented.
  expect_error(t_test(a, V{1, 2, 3}, 2, 1), CellError::Na, "unequal paired sizes");
  expect_error(t_test(a, V{1}, 2, 1), CellError::Na, "unequal paired sizes, one value");
  EXPECT_DOUBLE_EQ(*t_test(a, b, 2.00000000001, 2), *t_test(a, b, 2, 2));
  expect_error(t_test(V{1, 2, 3, 4}, V{2, 3, 4, 5}, 2, 1), CellError::Num,
               "paired differences of zero variance");
  expect_error(t_test(V{3, 3}, V{5, 5}, 2, 2), CellError::Num, "zero pooled variance");
  expect_error(t_test(V{3, 3}, V{5, 5}, 2, 3), CellError::Num, "zero Welch variance");
  for (int type = 1; type <= 3; ++type) {
    const double one = *t_test(a, b, 1, type), two = *t_test(a, b, 2, type);
    EXPECT_DOUBLE_EQ(two, std::fmin(2 * one, 1.0)) << type;
  }
  // Identical samples: t = 0, the two-tailed p-value is held at 1.
  EXPECT_DOUBLE_EQ(*t_test(a, a, 2, 2), 1.0);
}

TEST(HypothesisTests, FTestAndChiSquareTest) {
  EXPECT_NEAR(*f_test(V{1, 2, 3, 4}, V{11, 12, 13, 14}), 1.0, 1e-15);
  // A variance of 0, or none, divides by zero, as documented.
  expect_error(f_test(V{5, 5, 5}, V{1, 2, 3}), CellError::Div0, "constant sample");
  expect_error(f_test(V{5}, V{1, 2, 3}), CellError::Div0, "one value");

  const V row_a{10, 20}, row_e{15, 15};
  EXPECT_NEAR(*chisq_test({row_a, 1, 2}, {row_e, 1, 2}), gamma_q(0.5, 5.0 / 3), 1e-15);
  EXPECT_NEAR(*chisq_test({row_a, 1, 2}, {row_e, 1, 2}), 0.0679, 1e-4);
  const V a22{10, 20, 30, 40}, e22{15, 15, 35, 35};
  const double chi22 = 25.0 / 15 + 25.0 / 15 + 25.0 / 35 + 25.0 / 35;
  EXPECT_NEAR(*chisq_test({a22, 2, 2}, {e22, 2, 2}), gamma_q(0.5, chi22 / 2), 1e-15);
  const V a31{10, 20, 30}, e31{20, 20, 20};
  EXPECT_NEAR(*chisq_test({a31, 3, 1}, {e31, 3, 1}), gamma_q(1.0, 5.0), 1e-15);  // df 2
  const V one{5}, other{6};
  expect_error(chisq_test({one, 1, 1}, {other, 1, 1}), CellError::Num, "single cell");
  const V zero_e{15, 0};
  expect_error(chisq_test({row_a, 1, 2}, {zero_e, 1, 2}), CellError::Num, "expected 0");
  expect_error(chisq_test({row_a, 1, 2}, {a22, 2, 2}), CellError::Num, "different shapes");
}

TEST(HypothesisTests, CompatibilityTTestAndFTest) {
  const V a{1, 2, 3, 4, 5}, b{2, 4, 3, 6, 8};
  // Tails and type are floored where T.TEST refuses them.
  EXPECT_DOUBLE_EQ(*ttest(1.7, 2, ok(a), ok(b)), *t_test(a, b, 1, 2));
  EXPECT_DOUBLE_EQ(*ttest(2, 2.9, ok(a), ok(b)), *t_test(a, b, 2, 2));
  expect_error(ttest(2, 1, ok(V{1, 2, 3, 4}), ok(V{2, 3, 4, 5})), CellError::Div0,
               "paired differences all equal");
  expect_error(ttest(2, 2, ok(V{3, 3}), ok(V{5, 5})), CellError::Div0, "zero pooled variance");
  expect_error(ttest(2, 1, ok(V{1, 2, 3}), ok(V{1, 2})), CellError::Na, "unequal paired sizes");
  expect_error(ttest(2, 4, ok(a), ok(b)), CellError::Num, "type 4");
  // A bad tails wins over an error in the data; otherwise the data's error.
  const NumbersOrError na = Err(CellError::Na);
  expect_error(ttest(3, 1, na, ok(b)), CellError::Num, "tails 3 before the sample's #N/A");
  expect_error(ttest(2, 1, na, ok(b)), CellError::Na, "the sample's #N/A");

  expect_error(ftest(V{5, 5, 5}, V{1, 2, 3}), CellError::Div0, "constant sample");
  expect_error(ftest(V{5}, V{1, 2, 3}), CellError::Div0, "one number");
  EXPECT_NEAR(*ftest(V{1, 2, 3, 4}, V{11, 12, 13, 14}), 1.0, 1e-15);
  // FTEST keeps the first variance on top: its p-value still matches F.TEST.
  EXPECT_NEAR(*ftest(V{1, 2, 3, 4, 9}, V{1, 2, 3}), *f_test(V{1, 2, 3, 4, 9}, V{1, 2, 3}), 1e-14);
  EXPECT_NEAR(*ftest(V{1, 2, 3}, V{1, 2, 3, 4, 9}), *f_test(V{1, 2, 3}, V{1, 2, 3, 4, 9}), 1e-14);
}

std::vector<std::vector<ReadNumber>> read_table(const std::vector<V>& rows) {
  std::vector<std::vector<ReadNumber>> t;
  for (const V& r : rows) t.emplace_back(r.begin(), r.end());
  return t;
}

TEST(HypothesisTests, ChiTest) {
  // A single row or column has one degree of freedom fewer than its cells,
  // as CHISQ.TEST counts them.
  EXPECT_DOUBLE_EQ(*chitest(read_table({{10, 20}}), read_table({{15, 15}})),
                   *chisq_test({V{10, 20}, 1, 2}, {V{15, 15}, 1, 2}));
  EXPECT_DOUBLE_EQ(*chitest(read_table({{10}, {20}}), read_table({{15}, {15}})),
                   *chisq_test({V{10, 20}, 2, 1}, {V{15, 15}, 2, 1}));
  const auto a = read_table({{10, 20}, {30, 40}}), e = read_table({{15, 15}, {35, 35}});
  const V a22{10, 20, 30, 40}, e22{15, 15, 35, 35};
  EXPECT_DOUBLE_EQ(*chitest(a, e), *chisq_test({a22, 2, 2}, {e22, 2, 2}));
  EXPECT_DOUBLE_EQ(*chitest(a, a), 1.0);
  // An error cell gives its own error; a ragged row #VALUE!.
  auto with_error = a;
  with_error[1][0] = Err(CellError::Div0);
  expect_error(chitest(with_error, e), CellError::Div0, "error cell");
  expect_error(chitest(read_table({{1, 2}, {3}}), read_table({{1, 2}, {3, 4}})), CellError::Value,
               "ragged");
  expect_error(chitest(read_table({{1, 2}}), read_table({{1, 2}, {3, 4}})), CellError::Value,
               "different row counts");
  // Elements are read in order: an expected 0 in the first row wins over an
  // unreadable value in the second.
  auto late_error = a;
  late_error[1][1] = Err(CellError::Value);
  expect_error(chitest(late_error, read_table({{0, 15}, {35, 35}})), CellError::Num,
               "expected 0 before a later reading failure");
}

TEST(HypothesisTests, ZTest) {
  const V five{1, 2, 3, 4, 5};
  EXPECT_NEAR(*ztest(ok(five), 3.0, std::nullopt), 0.5, 1e-15);
  EXPECT_NEAR(*ztest(ok(five), 0.0, NumberResult(1.0)), norm_s_sf(3 * std::sqrt(5.0)), 1e-15);
  expect_error(ztest(ok(V{4}), 4.0, std::nullopt), CellError::Div0, "one number, no sigma");
  EXPECT_NEAR(*ztest(ok(V{4}), 4.0, NumberResult(1.0)), 0.5, 1e-15);
  expect_error(ztest(ok(V{}), NumberResult(Err(CellError::Na)), std::nullopt), CellError::Div0,
               "an empty sample before x");
  expect_error(ztest(ok(five), 3.0, NumberResult(0.0)), CellError::Num, "sigma 0");
  expect_error(ztest(ok(V{2, 2, 2}), 3.0, std::nullopt), CellError::Num, "sample sd 0");
  // The far tail keeps its digits.
  EXPECT_NEAR(*ztest(ok(five), -5.0, NumberResult(1.0)) / norm_s_sf(8 * std::sqrt(5.0)), 1.0,
              1e-13);
}

}  // namespace
}  // namespace tabvell::formula::functions
