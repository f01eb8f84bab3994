// The paired-sample and regression kernels: the least-squares engine
// against exact references (regression_reference.tsv, mpmath at 60 digits,
// with numpy.linalg.lstsq beside them), and the shape and error rules of
// LINEST, LOGEST, TREND and GROWTH.
#include "formula/functions/regression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tabvell::formula::functions {
namespace {

using core::CellError;

std::vector<double> numbers(const std::string& text) {
  std::vector<double> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ';')) {
    if (!item.empty()) out.push_back(std::stod(item));
  }
  return out;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  std::string item;
  while (std::getline(in, item, '\t')) out.push_back(item);
  return out;
}

struct Reference {
  std::string name;
  bool constant = true;
  std::vector<double> y;
  Observations x;
  std::vector<double> dropped;
  std::vector<double> coefficients;  // m_1..m_k, b
  std::vector<double> errors;
  double sse = 0;
  std::vector<double> numpy;
};

std::vector<Reference> references() {
  std::ifstream in(std::string(TABVELL_SOURCE_DIR) + "/tests/cpp/formula/regression_reference.tsv");
  std::vector<Reference> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto f = fields(line);
    Reference r;
    r.name = f[0];
    r.constant = f[1] == "1";
    r.y = numbers(f[4]);
    r.x.count = std::stoul(f[2]);
    r.x.width = std::stoul(f[3]);
    r.x.values = numbers(f[5]);
    r.dropped = numbers(f[6]);
    r.coefficients = numbers(f[7]);
    r.errors = numbers(f[8]);
    r.sse = std::stod(f[9]);
    r.numpy = numbers(f[10]);
    out.push_back(std::move(r));
  }
  return out;
}

// |got - want| relative to |want|; exact zeros must come out exactly.
double relative_error(double got, double want) {
  if (want == 0) return got == 0 ? 0 : INFINITY;
  return std::fabs(got - want) / std::fabs(want);
}

TEST(LeastSquares, MatchesExactReferences) {
  const auto refs = references();
  ASSERT_FALSE(refs.empty());
  double worst_coefficient = 0;
  double worst_error = 0;
  double worst_numpy = 0;
  for (const Reference& r : refs) {
    auto fit = least_squares_fit(r.y, r.x, r.constant);
    ASSERT_TRUE(fit) << r.name;
    const std::size_t k = r.x.width;
    EXPECT_EQ(fit->columns_kept, k - r.dropped.size()) << r.name;
    for (std::size_t j = 0; j <= k; ++j) {
      const double got = j < k ? fit->slopes[j] : fit->intercept;
      const double se = j < k ? fit->slope_errors[j] : fit->intercept_error;
      const double e1 = relative_error(got, r.coefficients[j]);
      const double e2 = relative_error(se, r.errors[j]);
      EXPECT_LE(e1, 1e-10) << r.name << " coefficient " << j << ": " << got << " vs " << r.coefficients[j];
      EXPECT_LE(e2, 1e-10) << r.name << " standard error " << j << ": " << se << " vs " << r.errors[j];
      worst_coefficient = std::fmax(worst_coefficient, e1);
      worst_error = std::fmax(worst_error, e2);
      if (r.dropped.empty()) worst_numpy = std::fmax(worst_numpy, relative_error(r.numpy[j], r.coefficients[j]));
    }
    EXPECT_LE(relative_error(fit->ss_residual, r.sse), 1e-9) << r.name;
  }
  std::printf("least squares vs exact: coefficients %.2e, standard errors %.2e (numpy.linalg.lstsq: %.2e)\n",
              worst_coefficient, worst_error, worst_numpy);
}

}  // namespace
}  // namespace tabvell::formula::functions
