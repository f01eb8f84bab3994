// The golden table of the distribution kernels: every row of dist_golden.tsv
// (computed with mpmath by gen_dist_golden.py) is evaluated through the
// kernel of its function and compared within the row's relative tolerance.
// The table is also evaluated from 8 threads at once, which must give the
// very same bits as one thread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "formula/kernels/dist_continuous.h"
#include "formula/kernels/dist_discrete.h"
#include "formula/kernels/dist_gamma_beta.h"
#include "formula/kernels/hypothesis_tests.h"
#include "formula/kernels/special_functions.h"
#include "dist_golden_formulas.h"
#include "core/cell_error_text.h"

namespace tabvell::formula::functions {
namespace {

using Args = std::vector<std::string>;
using Kernel = std::function<NumberResult(const Args&)>;

using dist_golden::split_on;

// strtod, not stod: stod refuses subnormal numbers.
double d(const std::string& s) { return std::strtod(s.c_str(), nullptr); }
// The text is read as a number first, so "0" is false and any other number true. A word such as
// "TRUE" is not a number to strtod and would come out as 0, that is false.
bool flag(const std::string& s) { return d(s) != 0; }

// Turns one sample argument into its numbers: "1 2 3" gives {1, 2, 3}, and empty text gives an
// empty vector.
std::vector<double> sample(const std::string& s) {
  std::vector<double> v;
  for (const auto& item : split_on(s, ' ')) {
    // Two spaces in a row make an empty piece, which d would read as 0 and so add an observation
    // that is not in the row.
    if (!item.empty()) v.push_back(d(item));
  }
  return v;
}

// Reads a two-way table: "1 2|3 4" becomes {{1, 2}, {3, 4}}. Nothing here checks that the rows
// have the same length.
std::vector<std::vector<double>> table(const std::string& s) {
  std::vector<std::vector<double>> rows;
  for (const auto& r : split_on(s, '|')) rows.push_back(sample(r));
  return rows;
}

// Lays both tables out row by row in flat vectors and passes them on with their shape: "1 2|3 4"
// becomes 1, 2, 3, 4 with 2 rows and 2 columns. The width is taken from the first row, so each
// table needs at least one row and all its rows must be equally long.
NumberResult chisq_test_of(const std::string& a, const std::string& e) {
  const auto ta = table(a), te = table(e);
  std::vector<double> va, ve;
  for (const auto& r : ta) va.insert(va.end(), r.begin(), r.end());
  for (const auto& r : te) ve.insert(ve.end(), r.begin(), r.end());
  return chisq_test(NumberMatrix{va, ta.size(), ta[0].size()},
                    NumberMatrix{ve, te.size(), te[0].size()});
}

// Unlike chisq_test_of, this keeps the nested rows and turns each double into a ReadNumber,
// because chitest takes its cells in that form.
NumberResult chitest_of(const std::string& a, const std::string& e) {
  const auto read = [](const std::string& s) {
    std::vector<std::vector<ReadNumber>> rows;
    // The iterator pair builds a whole row of ReadNumber from a row of doubles.
    for (const auto& r : table(s)) rows.emplace_back(r.begin(), r.end());
    return rows;
  };
  const auto ta = read(a), te = read(e);
  return chitest(ta, te);
}

// Function name -> the kernel call with the row's arguments.
const std::map<std::string, Kernel>& kernels() {
  // Built on the first call, which C++ guards against several threads arriving at once, and only
  // read afterwards, so the threaded test can share it. The lambdas index their arguments without
  // a check: a row must carry at least as many as its lambda reads, optional worksheet arguments
  // included.
  static const std::map<std::string, Kernel> table = {
      {"NORM.DIST", [](const Args& a) { return norm_dist(d(a[0]), d(a[1]), d(a[2]), flag(a[3])); }},
      {"NORMDIST", [](const Args& a) { return norm_dist(d(a[0]), d(a[1]), d(a[2]), flag(a[3])); }},
      {"NORM.S.DIST", [](const Args& a) { return norm_s_dist(d(a[0]), flag(a[1])); }},
      {"NORMSDIST", [](const Args& a) { return norm_s_dist(d(a[0]), true); }},
      {"NORM.S.INV", [](const Args& a) { return norm_s_inv(d(a[0])); }},
      {"NORMSINV", [](const Args& a) { return normsinv(d(a[0])); }},
      {"NORM.INV", [](const Args& a) { return norm_inv(d(a[0]), d(a[1]), d(a[2])); }},
      {"PHI", [](const Args& a) { return phi(d(a[0])); }},
      {"GAUSS", [](const Args& a) { return gauss(d(a[0])); }},
      {"LOGNORM.DIST",
       [](const Args& a) { return lognorm_dist(d(a[0]), d(a[1]), d(a[2]), flag(a[3])); }},
      {"LOGNORMDIST", [](const Args& a) { return lognormdist(d(a[0]), d(a[1]), d(a[2])); }},
      {"LOGNORM.INV", [](const Args& a) { return lognorm_inv(d(a[0]), d(a[1]), d(a[2])); }},
      {"LOGINV", [](const Args& a) { return lognorm_inv(d(a[0]), d(a[1]), d(a[2])); }},
      {"T.DIST", [](const Args& a) { return t_dist(d(a[0]), d(a[1]), flag(a[2])); }},
      {"T.DIST.2T", [](const Args& a) { return t_dist_2t(d(a[0]), d(a[1])); }},
      {"T.DIST.RT", [](const Args& a) { return t_dist_rt(d(a[0]), d(a[1])); }},
      {"T.INV", [](const Args& a) { return t_inv(d(a[0]), d(a[1])); }},
      {"T.INV.2T", [](const Args& a) { return t_inv_2t(d(a[0]), d(a[1])); }},
      {"TDIST", [](const Args& a) { return tdist(d(a[0]), d(a[1]), d(a[2])); }},
      {"TINV", [](const Args& a) { return tinv(d(a[0]), d(a[1])); }},
      {"F.DIST", [](const Args& a) { return f_dist(d(a[0]), d(a[1]), d(a[2]), flag(a[3])); }},
      {"F.DIST.RT", [](const Args& a) { return f_dist_rt(d(a[0]), d(a[1]), d(a[2])); }},
      {"FDIST", [](const Args& a) { return f_dist_rt(d(a[0]), d(a[1]), d(a[2])); }},
      {"F.INV", [](const Args& a) { return f_inv(d(a[0]), d(a[1]), d(a[2])); }},
      {"F.INV.RT", [](const Args& a) { return f_inv_rt(d(a[0]), d(a[1]), d(a[2])); }},
      {"FINV", [](const Args& a) { return f_inv_rt(d(a[0]), d(a[1]), d(a[2])); }},
      {"CHISQ.DIST", [](const Args& a) { return chisq_dist(d(a[0]), d(a[1]), flag(a[2])); }},
      {"CHISQ.DIST.RT", [](const Args& a) { return chisq_dist_rt(d(a[0]), d(a[1])); }},
      {"CHIDIST", [](const Args& a) { return chidist(d(a[0]), d(a[1])); }},
      {"CHISQ.INV", [](const Args& a) { return chisq_inv(d(a[0]), d(a[1])); }},
      {"CHISQ.INV.RT", [](const Args& a) { return chisq_inv_rt(d(a[0]), d(a[1])); }},
      {"CHIINV", [](const Args& a) { return chiinv(d(a[0]), d(a[1])); }},
      {"CONFIDENCE.NORM",
       [](const Args& a) { return confidence_norm(d(a[0]), d(a[1]), d(a[2])); }},
      {"CONFIDENCE.T", [](const Args& a) { return confidence_t(d(a[0]), d(a[1]), d(a[2])); }},
      {"CONFIDENCE", [](const Args& a) { return confidence(d(a[0]), d(a[1]), d(a[2])); }},
      {"FISHER", [](const Args& a) { return fisher(d(a[0])); }},
      {"FISHERINV", [](const Args& a) { return fisherinv(d(a[0])); }},
      {"GAMMA.DIST",
       [](const Args& a) { return gamma_dist(d(a[0]), d(a[1]), d(a[2]), flag(a[3])); }},
      {"GAMMADIST",
       [](const Args& a) { return gamma_dist(d(a[0]), d(a[1]), d(a[2]), flag(a[3])); }},
      {"GAMMA.INV", [](const Args& a) { return gamma_inv(d(a[0]), d(a[1]), d(a[2])); }},
      {"GAMMAINV", [](const Args& a) { return gammainv(d(a[0]), d(a[1]), d(a[2])); }},
      {"GAMMA", [](const Args& a) { return gamma_ws(d(a[0])); }},
      {"GAMMALN", [](const Args& a) { return gammaln(d(a[0])); }},
      {"GAMMALN.PRECISE", [](const Args& a) { return gammaln(d(a[0])); }},
      {"BETA.DIST",
       [](const Args& a) {
         // The flag sits at index 3 and the two bounds follow it, so a row needs all six
         // arguments. BETADIST below has no flag: its bounds move down to 3 and 4, and the call
         // always asks for the cumulative value.
         return beta_dist(d(a[0]), d(a[1]), d(a[2]), flag(a[3]), d(a[4]), d(a[5]));
       }},
      {"BETADIST",
       [](const Args& a) { return beta_dist(d(a[0]), d(a[1]), d(a[2]), true, d(a[3]), d(a[4])); }},
      {"BETAINV",
       [](const Args& a) { return betainv(d(a[0]), d(a[1]), d(a[2]), d(a[3]), d(a[4])); }},
      {"EXPON.DIST", [](const Args& a) { return expon_dist(d(a[0]), d(a[1]), flag(a[2])); }},
      {"EXPONDIST", [](const Args& a) { return expon_dist(d(a[0]), d(a[1]), flag(a[2])); }},
      {"WEIBULL.DIST",
       [](const Args& a) { return weibull_dist(d(a[0]), d(a[1]), d(a[2]), flag(a[3])); }},
      {"WEIBULL",
       [](const Args& a) { return weibull_dist(d(a[0]), d(a[1]), d(a[2]), flag(a[3])); }},
      {"BINOM.DIST",
       [](const Args& a) { return binom_dist(d(a[0]), d(a[1]), d(a[2]), flag(a[3])); }},
      {"BINOMDIST",
       [](const Args& a) { return binomdist(d(a[0]), d(a[1]), d(a[2]), flag(a[3])); }},
      {"BINOM.DIST.RANGE",
       [](const Args& a) { return binom_dist_range(d(a[0]), d(a[1]), d(a[2]), d(a[3])); }},
      {"BINOM.INV", [](const Args& a) { return binom_inv(d(a[0]), d(a[1]), d(a[2])); }},
      {"CRITBINOM", [](const Args& a) { return critbinom(d(a[0]), d(a[1]), d(a[2])); }},
      {"POISSON.DIST", [](const Args& a) { return poisson_dist(d(a[0]), d(a[1]), flag(a[2])); }},
      {"POISSON", [](const Args& a) { return poisson(d(a[0]), d(a[1]), flag(a[2])); }},
      {"HYPGEOM.DIST",
       [](const Args& a) {
         // The fifth argument is the cumulative flag, which HYPGEOMDIST below does not have.
         return hypgeom_dist(d(a[0]), d(a[1]), d(a[2]), d(a[3]), flag(a[4]));
       }},
      {"HYPGEOMDIST",
       [](const Args& a) { return hypgeomdist(d(a[0]), d(a[1]), d(a[2]), d(a[3])); }},
      {"NEGBINOM.DIST",
       [](const Args& a) { return negbinom_dist(d(a[0]), d(a[1]), d(a[2]), flag(a[3])); }},
      {"NEGBINOMDIST", [](const Args& a) { return negbinomdist(d(a[0]), d(a[1]), d(a[2])); }},
      {"PERMUT", [](const Args& a) { return permut(d(a[0]), d(a[1])); }},
      {"PERMUTATIONA", [](const Args& a) { return permutationa(d(a[0]), d(a[1])); }},
      {"T.TEST",
       [](const Args& a) { return t_test(sample(a[0]), sample(a[1]), d(a[2]), d(a[3])); }},
      {"TTEST",
       [](const Args& a) {
         // A span does not own its elements, so both vectors are held in locals that live until
         // ttest has returned.
         const auto x1 = sample(a[0]), x2 = sample(a[1]);
         // This kernel takes the two numbers before the samples, while t_test above keeps the
         // order of the row.
         return ttest(d(a[2]), d(a[3]), NumbersOrError(std::span<const double>(x1)),
                      NumbersOrError(std::span<const double>(x2)));
       }},
      {"F.TEST", [](const Args& a) { return f_test(sample(a[0]), sample(a[1])); }},
      {"FTEST", [](const Args& a) { return ftest(sample(a[0]), sample(a[1])); }},
      {"ZTEST",
       [](const Args& a) {
         const auto x = sample(a[0]);
         // Stays empty for a row with two arguments, so that the kernel can tell a sigma left out
         // from one that was given.
         std::optional<NumberResult> sigma;
         if (a.size() > 2) sigma = NumberResult(d(a[2]));
         return ztest(NumbersOrError(std::span<const double>(x)), d(a[1]), sigma);
       }},
      {"CHISQ.TEST", [](const Args& a) { return chisq_test_of(a[0], a[1]); }},
      {"CHITEST", [](const Args& a) { return chitest_of(a[0], a[1]); }},
      // The special functions themselves.
      {"erf", [](const Args& a) { return NumberResult(erf(d(a[0]))); }},
      {"erfc", [](const Args& a) { return NumberResult(erfc(d(a[0]))); }},
      {"gamma_p", [](const Args& a) { return NumberResult(gamma_p(d(a[0]), d(a[1]))); }},
      {"gamma_q", [](const Args& a) { return NumberResult(gamma_q(d(a[0]), d(a[1]))); }},
      {"beta_inc",
       [](const Args& a) {
         // One call gives both tails, and each has its own row name. The upper one cannot be
         // checked through the lower: with an upper tail of 1e-20 the lower one rounds to 1, and 1
         // minus it is 0.
         return NumberResult(incomplete_beta(d(a[0]), d(a[1]), d(a[2])).lower);
       }},
      {"beta_inc_upper",
       [](const Args& a) {
         return NumberResult(incomplete_beta(d(a[0]), d(a[1]), d(a[2])).upper);
       }},
  };
  return table;
}

using Row = dist_golden::GoldenRow;

// Reads the file anew on each call; a file that cannot be opened gives an empty vector, not an
// error.
std::vector<Row> load_rows() { return dist_golden::golden_rows(); }

// Whether a kernel's result matches the row; on a mismatch `why` says how.
bool matches(const Row& row, const NumberResult& got, std::string* why) {
  // For a number this text has six decimals, so 1e-20 shows as 0.000000. That does no harm to the
  // comparison, which uses the text only where the row expects an error and takes the double
  // itself otherwise.
  const std::string shown =
      got.has_value() ? std::to_string(*got) : std::string(core::cell_error_display(got.error()));
  // The 0 only fills the number's place when the result is an error; golden_matches looks at
  // is_number before it uses the value.
  return dist_golden::golden_matches(row.expected, row.tolerance, got.has_value(), got.value_or(0), shown, why);
}

TEST(DistGolden, EveryRowWithinItsTolerance) {
  const auto rows = load_rows();
  // Without this floor a table that was not found would leave the loop below with nothing to do,
  // and the test would pass.
  ASSERT_GT(rows.size(), 100u);
  for (const Row& row : rows) {
    const auto kernel = kernels().find(row.name);
    // An assertion that ends the test, because the iterator is dereferenced just below.
    ASSERT_NE(kernel, kernels().end()) << "no kernel for " << row.name;
    std::string why;
    // An expectation and not an assertion, so one run reports every row that is off. The message
    // is streamed only after matches has returned false, and by then `why` is filled.
    EXPECT_TRUE(matches(row, kernel->second(row.args), &why))
        << "line " << row.line << ": " << row.name << "(" << [&] {
             std::string s;
             for (const auto& a : row.args) s += a + "; ";
             return s;
           }() << ") " << why << (row.note.empty() ? "" : "  [" + row.note + "]");
  }
}

// Bit patterns of every row's result (errors as a marker), in table order.
std::vector<std::uint64_t> evaluate_all(const std::vector<Row>& rows) {
  std::vector<std::uint64_t> out;
  out.reserve(rows.size());
  for (const Row& row : rows) {
    // Here a name without a kernel throws from at(). The lookup changes nothing in the map, so
    // threads may do it at the same time.
    const NumberResult r = kernels().at(row.name)(row.args);
    if (r.has_value()) {
      double v = *r;
      std::uint64_t bits;
      // Comparing the bits as integers is stricter than comparing doubles: 0.0 and -0.0 count as
      // different, and a NaN equals itself when its bits are the same.
      std::memcpy(&bits, &v, sizeof bits);
      out.push_back(bits);
    } else {
      // With the top 16 bits set the pattern belongs to a NaN, so an error cannot pass for a
      // finite number or an infinity. The error code in the low bits keeps different errors apart.
      out.push_back(0xFFFF000000000000ull | static_cast<std::uint64_t>(r.error()));
    }
  }
  return out;
}

TEST(DistGolden, EightThreadsGiveTheSameBitsAsOne) {
  const auto rows = load_rows();
  // Computed before any thread starts, so the map in kernels() already exists when the threads
  // look things up.
  const auto reference = evaluate_all(rows);
  // Sized in advance so that each thread assigns only to its own element and the outer vector
  // never moves while they run.
  std::vector<std::vector<std::uint64_t>> results(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // `t` is copied because the loop goes on changing it. The rows and results are captured by
    // reference and outlive the threads, which are joined below.
    threads.emplace_back([&, t] {
      // Each round overwrites the one before, so only the bits of the third are compared; the
      // repeats make the threads overlap for longer.
      for (int round = 0; round < 3; ++round) results[t] = evaluate_all(rows);
    });
  }
  // The results may be read only after the join, which also orders the threads' writes before the
  // comparison.
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(results[t], reference) << "thread " << t;
}

// Any numbers at all (NaN, infinities, zeros of both signs, the extremes of
// the doubles, negative and fractional counts) give a finite number or an
// error value, and every call returns.
TEST(DistGolden, HostileArgumentsGiveFiniteNumbersOrErrors) {
  // The last value, 1 - 1e-16, rounds to the largest double below 1, and 5e-324 is the smallest
  // positive one.
  static const double kValues[] = {NAN,  INFINITY, -INFINITY, 0.0,  -0.0, 5e-324, 1e-300,
                                   1e-17, 0.3,     0.5,       1.0,  1.5,  2.0,    -1.0,
                                   -2.5,  7.0,     1e10,      1e15, 1e300, 1 - 1e-16};
  // The fixed seed repeats the same draws in every run with the same standard library, so a
  // failure can be reproduced.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kValues) - 1);
  // Takes the number of arguments from the table itself; when a name has several rows, the last
  // one read decides. The map's sorted order also fixes which draws each kernel gets.
  std::map<std::string, std::size_t> arity;
  for (const Row& row : load_rows()) {
    if (row.args[0].find(' ') != std::string::npos) continue;  // sample arguments
    arity[row.name] = row.args.size();
  }
  for (const auto& [name, count] : arity) {
    const Kernel& kernel = kernels().at(name);
    for (int trial = 0; trial < 1000; ++trial) {
      Args args;
      std::ostringstream shown;
      shown.precision(17);
      for (std::size_t i = 0; i < count; ++i) {
        const double v = kValues[pick(rng)];
        // The kernels take text, so each value makes a round trip. Seventeen digits bring every
        // finite double back exactly, and strtod also reads "nan", "inf" and "-0" as they are
        // printed.
        std::ostringstream one;
        one.precision(17);
        one << v;
        args.push_back(one.str());
        shown << v << " ";
      }
      const NumberResult r = kernel(args);
      // Only worksheet names must give a finite number. The lower-case special functions are
      // called with the same values but need only return.
      if (r.has_value() && name[0] >= 'A' && name[0] <= 'Z') {
        EXPECT_TRUE(std::isfinite(*r)) << name << "(" << shown.str() << ") = " << *r;
      }
    }
  }
}

}  // namespace
}  // namespace tabvell::formula::functions
