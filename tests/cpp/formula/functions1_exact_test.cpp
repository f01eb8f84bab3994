// FACT, FACTDOUBLE, COMBIN, GCD and LCM against Python's exact integer
// arithmetic over their valid ranges (functions1_exact.tsv, written by
// gen_functions1_exact.py): exact up to 2^53, within 1e-14 relative above.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "base/number_text.h"
#include "eval_support.h"

namespace tabvell::formula {
namespace {

TEST(FunctionsExact, WholeNumberFunctionsAgreeWithExactArithmetic) {
  std::ifstream in(std::string(TABVELL_SOURCE_DIR) + "/tests/cpp/formula/functions1_exact.tsv");
  // Stops the test here; otherwise the loop would read nothing and report only a row count of 0.
  ASSERT_TRUE(in) << "functions1_exact.tsv missing";
  std::string line, failures;
  std::size_t rows = 0, failed = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t tab = line.find('\t');
    const std::string formula = line.substr(0, tab), want = line.substr(tab + 1);
    const EvalResult r = testing::eval_at(nullptr, "=" + formula);
    ++rows;
    bool ok = false;
    // An expected #NUM! is met only by that very error; a different error, or a number, counts as
    // a failure.
    if (r && want == "#NUM!") {
      ok = r->is_error() && r->as_error() == CellError::Num;
    } else if (r && r->is_number()) {
      const double expected = *parse_double(want), got = r->as_number();
      // Up to 2^53 a double holds every whole number, so 18! = 6402373705728000 must match
      // exactly. For 19!, about 1.2e17, a difference of roughly 1200 is accepted.
      ok = expected <= 9007199254740992.0 ? got == expected
                                          : std::fabs(got - expected) <= 1e-14 * expected;
    }
    if (!ok) {
      ++failed;
      // Only the first 40 differences are spelled out, while failed goes on counting them all.
      if (failed <= 40) {
        failures += formula + " expected " + want + " got " +
                    (r ? value_to_text(*r) : r.error().message()) + "\n";
      }
    }
  }
  // A table with nothing but comments would otherwise pass without testing anything.
  EXPECT_GT(rows, 0u);
  EXPECT_EQ(failed, 0u) << failed << " of " << rows << " rows differ:\n" << failures;
}

}  // namespace
}  // namespace tabvell::formula
