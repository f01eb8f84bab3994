// The distribution functions, hypothesis tests, exponential smoothing and
// the error function through the evaluator: the mpmath golden table run as
// formula text, and the reading rules only the wiring decides (the dotted
// and the older names' rules for flags, ranges and empty cells, the order
// in which failures win, the samples a test collects from ranges).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "dist_golden_formulas.h"
#include "eval_support.h"
#include "formula/catalogue/catalogue.h"

namespace tabvell::formula {
namespace {

using testing::eval_at;
using testing::put;
using testing::show;

TEST(DistEval, GoldenTableThroughTheEvaluator) {
  const core::Workbook wb = core::workbook_new();
  const auto rows = dist_golden::golden_formulas();
  ASSERT_GT(rows.size(), 400u);
  for (const auto& row : rows) {
    const EvalResult r = eval_at(&wb, "=" + row.formula);
    ASSERT_TRUE(r.has_value()) << row.formula << ": " << show(r);
    std::string why;
    EXPECT_TRUE(dist_golden::golden_matches(row, r->is_number(), r->is_number() ? r->as_number() : 0, show(*r),
                                            &why))
        << "line " << row.line << ": " << row.formula << " " << why
        << (row.note.empty() ? "" : "  [" + row.note + "]");
  }
}

// A formula and what it gives: a number (compared within 1e-12 relative),
// or anything else as show() writes it.
struct Case {
  const char* formula;
  const char* expected;
};

void expect_cases(const core::Workbook& wb, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    const EvalResult r = eval_at(&wb, c.formula);
    const std::string expected = c.expected;
    const bool numeric = !expected.empty() && (std::isdigit(static_cast<unsigned char>(expected[0])) ||
                                               expected[0] == '-');
    if (numeric && r && r->is_number()) {
      const double want = std::stod(expected), got = r->as_number();
      EXPECT_LE(std::fabs(got - want), 1e-12 * std::fabs(want)) << c.formula << " gave " << show(r);
    } else {
      EXPECT_EQ(show(r), expected) << c.formula;
    }
  }
}

// A1 empty, A2 "abc", A3 the text "1.5", A4 #N/A; B1:B3 0.5, 0.2, 0.9.
core::Workbook fixture() {
  core::Workbook wb = core::workbook_new();
  put(wb, 0, "A2", testing::text("abc"));
  put(wb, 0, "A3", testing::text("1.5"));
  put(wb, 0, "A4", testing::error(CellError::Na));
  put(wb, 0, "B1", testing::num(0.5));
  put(wb, 0, "B2", testing::num(0.2));
  put(wb, 0, "B3", testing::num(0.9));
  return wb;
}

TEST(DistEval, FlagsOfTheDottedAndTheOlderNames) {
  const core::Workbook wb = fixture();
  expect_cases(wb, {
      // An empty flag is FALSE to the dotted names and the older alike.
      {"=NORM.DIST(1,0,1,A1)", "0.24197072451914337"},
      {"=NORMDIST(1,0,1,A1)", "0.24197072451914337"},
      {"=NORMDIST(1,0,1,)", "0.24197072451914337"},
      {"=POISSON.DIST(1,2,A1)", "0.27067056647322546"},
      {"=POISSON(1,2,A1)", "0.2706705664732254"},
      {"=EXPONDIST(1,2,A1)", "0.2706705664732254"},
      {"=BINOM.DIST(3,10,0.5,A1)", "0.11718750000000014"},
      {"=BINOMDIST(3,10,0.5,A1)", "0.1171875"},
      // Texts: TRUE and FALSE in any case; "yes" and "1" are no flags.
      {"=NORM.DIST(1,0,1,\"true\")", "0.8413447460685429"},
      {"=NORM.DIST(1,0,1,\"yes\")", "#VALUE!"},
      {"=NORMDIST(1,0,1,\"yes\")", "#VALUE!"},
      {"=NORM.DIST(1,0,1,\"1\")", "#VALUE!"},
      {"=NORMDIST(1,0,1,\"1\")", "#VALUE!"},
      {"=NORM.DIST(1,0,1,1)", "0.8413447460685429"},
      {"=GAMMADIST(2,1,2,FALSE)", "0.18393972058572117"},
      // The older names take no range for a flag (no first element there).
      {"=NORMDIST(1,0,1,B1:B3)", "#VALUE!"},
      {"=WEIBULL(1,1,1,B1:B3)", "#VALUE!"},
      // The flag is required even where the catalogue lets it be left off,
      // after the numbers have been read.
      {"=HYPGEOM.DIST(1,4,8,20)", "#VALUE!"},
      {"=HYPGEOM.DIST(1,4,8,20,FALSE)", "0.3632610939112487"},
      {"=HYPGEOM.DIST(1,4,8,20,)", "0.36326109391124994"},
      {"=NEGBINOM.DIST(10,5,0.25)", "#VALUE!"},
      {"=NEGBINOM.DIST(#N/A,5,0.25)", "#N/A"},
  });
}

TEST(DistEval, RangesAndTextsAsNumbers) {
  const core::Workbook wb = fixture();
  expect_cases(wb, {
      // The older names read a range by its first cell.
      {"=NORMSDIST(B1:B3)", "0.6914624612740131"},
      {"=NORM.INV(B1:B3,3,2)", "3"},
      {"=EXPONDIST(B1:B3,1,TRUE)", "0.3934693402873666"},
      {"=NORMSDIST({0.5,7})", "0.6914624612740131"},
      {"=CHIDIST(A1:A3,2)", "1"},
      {"=NORMSDIST(A5:A4)", "#N/A"},
      // The dotted names lift the call over it, one result per cell.
      {"=NORM.S.DIST(B1:B3,TRUE)", "{0.6914624612740131;0.579259709439103;0.8159398746532405}"},
      {"=EXPON.DIST({0,1},1,FALSE)", "{1,0.36787944117144233}"},
      // Numeric text reads as its number, in a cell or written.
      {"=NORM.S.DIST(A3,TRUE)", "0.9331927987311419"},
      {"=NORMSDIST(A3)", "0.9331927987311419"},
      {"=NORM.S.DIST(A2,TRUE)", "#VALUE!"},
      {"=CONFIDENCE.NORM(0.05,1,TRUE)", "1.959963984540054"},
      {"=CONFIDENCE.NORM(0.05,1,\"x\")", "#VALUE!"},
      {"=BINOMDIST(2.5,10,0.5,FALSE)", "0.0439453125"},
      {"=BINOM.DIST(2.5,10,0.5,FALSE)", "0.04394531249999992"},  // counts truncated
  });
}

// Names files use beside their current ones, and the documented readings of
// counts, edges and orders.
TEST(DistEval, OlderNamesAndDocumentedReadings) {
  const core::Workbook wb = fixture();
  // An expectation written as a formula is that formula's outcome.
  const auto check = [&](std::initializer_list<testing::ShownCase> cases) {
    for (const testing::ShownCase& c : cases) {
      const std::string want = c.expected[0] == '=' ? show(eval_at(&wb, c.expected, 0, "Z1")) : c.expected;
      EXPECT_EQ(show(eval_at(&wb, c.formula, 0, "Z1")), want) << c.formula;
    }
  };
  check({
      {"=NORMINV(0.975,0,1)", "1.959963984540054"},
      {"=NORMINV(0.3,2,0.5)", "=NORM.INV(0.3,2,0.5)"},
      {"=BETA.INV(0.6875,2,3,1,3)", "=BETAINV(0.6875,2,3,1,3)"},
      {"=BETA.INV(0,2,3,1,3)", "1"},
      {"=BETA.INV(0.5,2,3)", "=BETAINV(0.5,2,3)"},
      {"=NORMSINV(0.05)", "=NORM.S.INV(0.05)"},
      {"=CHIDIST(1,2.7)", "0.6065306597126334"},
      {"=T.DIST(1,0.9,TRUE)", "#NUM!"},
      {"=TDIST(1,2.9,2)", "=T.DIST.2T(1,2)"},
      {"=F.DIST(1.5,2.5,3.9,TRUE)", "=F.DIST(1.5,2,3,TRUE)"},
      {"=BINOM.INV(10.9,0.5,0.5)", "5"},
      {"=QUARTILE.EXC({-1,0.5,2},3)", "2"},
      {"=QUARTILE.EXC({-1,0.5,2},1)", "-1"},
      {"=PERCENTILE.EXC({1,2,3},0.24)", "#NUM!"},
      {"=FREQUENCY({5,3,1,2,4},{3;1})", "{2;1;2}"},
      {"=FREQUENCY({1,2,3},{2;2;1})", "{1;0;1;1}"},  // the first of equal bins counts
  });
}

TEST(DistEval, ReadingFailuresWinOverDomainErrors) {
  const core::Workbook wb = fixture();
  expect_cases(wb, {
      // Every argument is read before the parameters are tested.
      {"=NORM.DIST(1,0,-1,\"x\")", "#VALUE!"},
      {"=NORM.DIST(1,#N/A,-1,TRUE)", "#N/A"},
      {"=NORMDIST(1,0,-1,A4)", "#N/A"},
      {"=T.DIST(1,0,A2)", "#VALUE!"},
      {"=BETA.DIST(5,2,3,TRUE,0,\"x\")", "#VALUE!"},
      {"=GAMMAINV(2,3,A4)", "#N/A"},
      // PERMUT tests each count as soon as it is read.
      {"=PERMUT(-1,\"x\")", "#NUM!"},
      {"=PERMUT(5,\"x\")", "#VALUE!"},
      {"=PERMUT(#N/A,-1)", "#N/A"},
      {"=PERMUT(5,2)", "20"},
      {"=PERMUTATIONA(3,2)", "9"},
  });
}

TEST(DistEval, OptionalArguments) {
  const core::Workbook wb = fixture();
  expect_cases(wb, {
      // BETA.DIST's bounds: empty takes the defaults.
      {"=BETA.DIST(0.5,2,3,TRUE,A1,A1)", "0.6875"},
      {"=BETA.DIST(0.5,2,3,TRUE,,)", "0.6875"},
      {"=BETA.DIST(2,2,3,TRUE,1,3)", "0.6875"},
      {"=BETA.DIST(0.5,2,3,TRUE,1,1)", "#NUM!"},
      {"=BETADIST(0.5,2,3,A1,A1)", "0.6875"},
      {"=BETADIST(2,2,3,{1,9},3)", "0.6875"},
      {"=BETAINV(0,2,3,1,3)", "1"},
      {"=BETAINV(1,2,3,1,3)", "3"},
      // BINOM.DIST.RANGE: a second count left off or empty is the first.
      {"=BINOM.DIST.RANGE(10,0.5,3)", "0.1171875"},
      {"=BINOM.DIST.RANGE(10,0.5,3,A1)", "0.1171875"},
      {"=BINOM.DIST.RANGE(10,0.5,5,4)", "#NUM!"},
      {"=ZTEST({4},4,1)", "0.5"},
      {"=ZTEST({4},4)", "#DIV/0!"},
      {"=ZTEST({4},4,)", "#NUM!"},  // a sigma written as nothing is 0
  });
}

TEST(DistEval, ErrorFunction) {
  const core::Workbook wb = fixture();
  expect_cases(wb, {
      {"=ERF(0)", "0"},
      {"=ERF(1)", "0.8427007929497149"},
      {"=ERF(-1)", "-0.8427007929497149"},
      {"=ERF(0,1)", "0.8427007929497149"},
      {"=ERF(1,0)", "-0.8427007929497149"},
      {"=ERF(1,1)", "0"},
      {"=ERF(1,A1)", "0.8427007929497149"},
      {"=ERF(\"0.5\")", "0.5204998778130465"},
      {"=ERF.PRECISE(3)", "0.9999779095030014"},
      {"=ERF(30)", "1"},
      {"=ERFC(1)", "0.15729920705028513"},
      {"=ERFC.PRECISE(-1)", "1.8427007929497148"},
      {"=ERFC(0)", "1"},
      {"=ERFC(10)", "2.088487583762545e-45"},
      {"=ERF(1E-10)", "1.1283791670955126e-10"},
      // Between two points in the far tail the difference keeps its digits.
      {"=ERF(6,7)", "2.1519694874242835e-17"},
      {"=ERF(-7,-6)", "2.1519694874242835e-17"},
      {"=ERF(\"a\")", "#VALUE!"},
      {"=ERF(1,\"a\")", "#VALUE!"},
      {"=ERF(#DIV/0!,\"a\")", "#DIV/0!"},
  });
}

// C1:C4 1, 2, (empty), 4; D1:D4 3, 5, 4, "abc"; E1:E2 10, #DIV/0!;
// F1:G2 the 2 x 2 table 10, 20, 30, #N/A.
core::Workbook samples() {
  core::Workbook wb = core::workbook_new();
  for (const auto& [cell, v] : std::initializer_list<std::pair<const char*, double>>{
           {"C1", 1}, {"C2", 2}, {"C4", 4}, {"D1", 3}, {"D2", 5}, {"D3", 4}, {"E1", 10}, {"F1", 10},
           {"G1", 20}, {"F2", 30}}) {
    put(wb, 0, cell, testing::num(v));
  }
  put(wb, 0, "D4", testing::text("abc"));
  put(wb, 0, "E2", testing::error(CellError::Div0));
  put(wb, 0, "G2", testing::error(CellError::Na));
  return wb;
}

TEST(DistEval, SamplesCollectedFromRanges) {
  const core::Workbook wb = samples();
  auto number = [&](const char* f) {
    const EvalResult r = eval_at(&wb, f);
    EXPECT_TRUE(r && r->is_number()) << f << ": " << show(r);
    return r && r->is_number() ? r->as_number() : NAN;
  };
  // The dotted tests count an empty cell as 0; the older ones skip it.
  EXPECT_EQ(number("=T.TEST(C1:C4,{5,6,7,9},2,2)"), number("=T.TEST({1,2,0,4},{5,6,7,9},2,2)"));
  EXPECT_EQ(number("=TTEST(C1:C4,{5,6,7,9},2,2)"), number("=TTEST({1,2,4},{5,6,7,9},2,2)"));
  EXPECT_EQ(number("=F.TEST(C1:C4,{5,6,7,9})"), number("=F.TEST({1,2,0,4},{5,6,7,9})"));
  EXPECT_EQ(number("=FTEST(C1:C4,{5,6,7,9})"), number("=FTEST({1,2,4},{5,6,7,9})"));
  // Text that is no number: #VALUE! to the dotted tests, skipped by the older.
  EXPECT_EQ(number("=TTEST(D1:D4,{5,6,7,9},1,3)"), number("=TTEST({3,5,4},{5,6,7,9},1,3)"));
  EXPECT_EQ(number("=ZTEST(D1:D4,3)"), number("=ZTEST({3,5,4},3)"));
  expect_cases(wb, {
      {"=T.TEST(D1:D4,{5,6,7,9},1,3)", "#VALUE!"},
      {"=F.TEST({5,6,7,9},D1:D4)", "#VALUE!"},
      {"=T.TEST(E1:E2,{5,6,7,9},1,3)", "#DIV/0!"},
      {"=TTEST(E1:E2,{5,6,7,9},1,3)", "#DIV/0!"},
      // Tails: within 1e-10 of 1 or 2 for T.TEST, floored for TTEST.
      {"=T.TEST(C1:C4,{5,6,7,9},1.5,2)", "#NUM!"},
      {"=T.TEST(C1:C4,{5,6,7,9},\"x\",2)", "#VALUE!"},
      // TTEST tests its tails before the samples' errors; T.TEST after.
      {"=TTEST(E1:E2,{5,6,7,9},3,2)", "#NUM!"},
      {"=T.TEST(E1:E2,{5,6,7,9},3,2)", "#DIV/0!"},
      {"=TTEST({1,2,3,4},{2,3,4,5},1,1)", "#DIV/0!"},
      {"=T.TEST({1,2,3,4},{2,3,4,5},1,1)", "#NUM!"},
      // CHITEST takes ranges and arrays only; an error cell is its error
      // there and unusable data (#VALUE!) to CHISQ.TEST.
      {"=CHITEST(5,{1,2})", "#VALUE!"},
      {"=CHITEST(C1,C2)", "#VALUE!"},
      {"=CHITEST({10,20},{15,15})", "0.0678891548618289"},
      {"=CHITEST(F1:G2,{15,15;15,15})", "#N/A"},
      {"=CHISQ.TEST(F1:G2,{15,15;15,15})", "#VALUE!"},
      {"=CHISQ.TEST(5,5)", "#NUM!"},
      // ZTEST: an empty sample is reported before an error in x.
      {"=ZTEST(D4,#N/A)", "#DIV/0!"},
      {"=ZTEST({1,2,3,4,5},3)", "0.5"},
      {"=ZTEST({1,2,3,4,5},A1:A2)", "1.104524849929274e-05"},
  });
  EXPECT_NEAR(number("=TTEST(C1:C4,{5,6,7,9},1.7,2.9)"), number("=TTEST(C1:C4,{5,6,7,9},1,2)"), 0);
  EXPECT_NEAR(number("=TTEST(C1:C4,{5,6,7,9},{2;1},2)"), number("=TTEST(C1:C4,{5,6,7,9},2,2)"), 0);
}

TEST(DistEval, ExponentialSmoothing) {
  core::Workbook wb = core::workbook_new();
  // H1:H24 a series repeating every 4 points; I1:I24 its timeline.
  for (int i = 0; i < 24; ++i) {
    const std::string row = std::to_string(i + 1);
    std::string h = "H", t = "I";  // appended, not concatenated: g++ 12 warns falsely on +
    h.append(row);
    t.append(row);
    put(wb, 0, h, testing::num(10 + (i % 4 == 1 ? 5 : 0) + i * 0.1));
    put(wb, 0, t, testing::num(i + 1));
  }
  put(wb, 0, "J1", testing::error(CellError::Ref));
  expect_cases(wb, {
      {"=FORECAST.ETS.SEASONALITY(H1:H24,I1:I24)", "4"},
      {"=FORECAST.ETS.SEASONALITY({1,2,3},{1,2,3})", "1"},
      {"=FORECAST.ETS(2,{1,2,3,4},{1,2,3,4})", "4"},
      {"=FORECAST.ETS.CONFINT(6,{1,2,3,4},{1,2,3,4})", "0"},
      // Short or mismatched inputs come before the other arguments' failures.
      {"=FORECAST.ETS(6,{1,2,3},{1,2,3,4},#N/A)", "#VALUE!"},
      {"=FORECAST.ETS(6,{1},{1})", "#VALUE!"},
      {"=FORECAST.ETS(6,{1,2,3,4},{1,2,3,4},#N/A)", "#N/A"},
      {"=FORECAST.ETS(6,{1,2,3,4},{1,2,3,4},\"x\")", "#VALUE!"},
      {"=FORECAST.ETS(6,{1,2,3,4},{1,2,3,4},{1,2})", "#VALUE!"},
      {"=FORECAST.ETS(6,J1:J4,I1:I4)", "#REF!"},
      {"=FORECAST.ETS(6,H1:H4,\"a\")", "#VALUE!"},
      {"=FORECAST.ETS.CONFINT(6,{1,2,3,5},{1,2,3,4},1)", "#NUM!"},
      {"=FORECAST.ETS.CONFINT(6,{1,2,3,5},{1,2,3,4},,#N/A)", "#N/A"},
      {"=FORECAST.ETS.STAT({1,2,3,4},{1,2,3,4},#N/A)", "#N/A"},
  });
  // The seasonality, completion and aggregation arguments change nothing.
  auto number = [&](const char* f) {
    const EvalResult r = eval_at(&wb, f);
    EXPECT_TRUE(r && r->is_number()) << f << ": " << show(r);
    return r && r->is_number() ? r->as_number() : NAN;
  };
  const double plain = number("=FORECAST.ETS(30,H1:H24,I1:I24)");
  EXPECT_EQ(number("=FORECAST.ETS(30,H1:H24,I1:I24,4,0,7)"), plain);
  EXPECT_EQ(number("=FORECAST.ETS.CONFINT(30,H1:H24,I1:I24,\"0.9\")"),
            number("=FORECAST.ETS.CONFINT(30,H1:H24,I1:I24,0.9,1,1,1)"));
  // The target lifts the call; STAT is one row of eight.
  const EvalResult lifted = eval_at(&wb, "=FORECAST.ETS({30;31},H1:H24,I1:I24)");
  ASSERT_TRUE(lifted && lifted->is_array()) << show(lifted);
  EXPECT_EQ(lifted->as_array().rows(), 2u);
  EXPECT_EQ(lifted->as_array().at(0, 0)->as_number(), plain);
  const EvalResult stat = eval_at(&wb, "=FORECAST.ETS.STAT(H1:H24,I1:I24)");
  ASSERT_TRUE(stat && stat->is_array()) << show(stat);
  EXPECT_EQ(stat->as_array().rows(), 1u);
  ASSERT_EQ(stat->as_array().cols(), 8u);
  EXPECT_EQ(show(*stat->as_array().at(0, 2)), "0");
  EXPECT_EQ(show(*stat->as_array().at(0, 7)), "1");
}

}  // namespace
}  // namespace tabvell::formula

namespace tabvell::formula {
namespace {

// Every function of these families with hostile arguments (errors, texts,
// arrays of odd shapes, ranges, extreme and fractional numbers, arguments
// written as nothing) at every argument count it accepts: each call returns
// a value, and any number it gives is finite.
TEST(DistEval, HostileArgumentsGiveValues) {
  core::Workbook wb = samples();
  put(wb, 0, "A1", testing::num(1e300));
  static const char* kArgs[] = {"",       "0",         "-0",      "1E-300",  "0.5",   "2",     "7.25",
                                "-3",     "1E+15",     "1E+308",  "-1E+308", "TRUE",  "\"x\"", "\"0.3\"",
                                "#N/A",   "{1,2;3,4}", "{0.1;5}", "C1:C4",   "A1:A4", "F1:G2", "Z:Z",
                                "E1:E2",  "1E+18"};
  testing::expect_values_for_any_arguments(&wb,
                                           {functions::distribution_functions(), functions::hypothesis_test_functions(),
                                            functions::forecast_ets_functions()},
                                           kArgs, 4242, 8, 60);
}

}  // namespace
}  // namespace tabvell::formula
