// The engineering functions and the numeral conversions through the
// evaluator: the golden tables (CONVERT and the numerals against
// LibreOffice, the IM functions against Python's cmath, the base
// conversions against int() and format(), the Bessel functions against
// scipy and mpmath) run as formula text, and the readings only the wiring
// decides: which argument is read first, what a cell or a range gives.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>

#include "eval_support.h"
#include "formula/catalogue/catalogue.h"
#include "formula/kernels/complex_number.h"
#include "formula/eval/registry.h"
#include "golden_table.h"

namespace tabvell::formula {
namespace {

namespace gt = golden_table;
using testing::eval_at;
using testing::expect_cases;
using testing::put;
using testing::show;

// Evaluates every row of a table and reports the rows whose result does not
// match: `check` decides per row.
template <class Check>
void run_table(const char* file, std::size_t least_rows, Check&& check) {
  const core::Workbook wb = core::workbook_new();
  const auto rows = gt::read_table(gt::table_path(file));
  ASSERT_GE(rows.size(), least_rows) << file;
  std::string failures;
  for (const gt::Row& row : rows) {
    const EvalResult r = eval_at(&wb, "=" + row.formula);
    if (!r) {
      failures += row.formula + "  failed: " + r.error().message() + "\n";
    } else if (!check(row, *r)) {
      failures += row.formula + "  expected " + row.expected + "  got " + gt::show(*r) +
                  (row.reason.empty() ? "" : "  [" + row.reason + "]") + "\n";
    }
  }
  EXPECT_TRUE(failures.empty()) << file << ":\n" << failures;
}

TEST(EngineeringEval, ConvertAndNumeralsMatchLibreOfficeOrTheListedDifference) {
  run_table("convert_golden.tsv", 500, [](const gt::Row& row, const FormulaValue& v) {
    return gt::matches(row.expected, v, 1e-13);
  });
}

TEST(EngineeringEval, BaseConversionsAndBitsMatchPython) {
  run_table("base_conversion_golden.tsv", 500, [](const gt::Row& row, const FormulaValue& v) {
    return gt::matches(row.expected, v, 0);
  });
}

// c:<re>;<im>;<suffix> against a complex text: each part within `rel` of the
// value's magnitude, or written as the whole number (0 included) within
// 1e-10 of it, and the suffix kept wherever an imaginary part is written.
bool complex_matches(const std::string& expected, const FormulaValue& got, double rel) {
  if (!got.is_string()) return false;
  const auto z = functions::parse_complex(got.as_string());
  if (!z) return false;
  const auto semi1 = expected.find(';', 2), semi2 = expected.find(';', semi1 + 1);
  const double re = std::stod(expected.substr(2, semi1 - 2));
  const double im = std::stod(expected.substr(semi1 + 1, semi2 - semi1 - 1));
  const char suffix = expected[semi2 + 1];
  const double mag = std::hypot(re, im);
  for (const auto& [want, have] : {std::pair{re, z->re}, std::pair{im, z->im}}) {
    if (have == std::trunc(have) && std::fabs(want - have) < 1e-10 * (1 + 1e-12)) continue;
    if (std::fabs(want - have) > rel * mag) return false;
  }
  const char last = got.as_string().back();
  return (last != 'i' && last != 'j') || last == suffix;
}

TEST(EngineeringEval, ImFunctionsAgreeWithCmath) {
  run_table("complex_number_golden.tsv", 500, [](const gt::Row& row, const FormulaValue& v) {
    return row.expected[0] == 'c' ? complex_matches(row.expected, v, 1e-13) : gt::matches(row.expected, v, 1e-14);
  });
}

TEST(EngineeringEval, BesselFunctionsAgreeWithScipyAndMpmath) {
  run_table("bessel_golden.tsv", 500, [](const gt::Row& row, const FormulaValue& v) {
    // BESSELJ(x,n): where J and Y oscillate (|x| beyond the order) the
    // error is measured against their envelope.
    const std::string& f = row.formula;
    const auto open = f.find('('), comma = f.find(',');
    const auto x = parse_double(f.substr(open + 1, comma - open - 1), NumberWords::kAccept);
    const auto n = parse_double(f.substr(comma + 1, f.size() - comma - 2), NumberWords::kAccept);
    double abs = 1e-320;
    if (x && n && (f.starts_with("BESSELJ") || f.starts_with("BESSELY")) && std::fabs(*x) > *n) {
      abs = 5e-14 * std::sqrt(2 / (std::numbers::pi * std::fabs(*x)));
    }
    return gt::matches(row.expected, v, 5e-14, abs);
  });
}

// A1 the number 101, A2 the text "3+4i", A3 empty, A4 #N/A, A5 TRUE,
// A6 the text "1-i", B1:B2 "1" and "2".
core::Workbook fixture() {
  core::Workbook wb = core::workbook_new();
  put(wb, 0, "A1", testing::num(101));
  put(wb, 0, "A2", testing::text("3+4i"));
  put(wb, 0, "A4", testing::error(CellError::Na));
  put(wb, 0, "A5", testing::boolean(true));
  put(wb, 0, "A6", testing::text("1-i"));
  put(wb, 0, "B1", testing::text("1"));
  put(wb, 0, "B2", testing::text("2"));
  return wb;
}

TEST(EngineeringEval, ArgumentsAreCheckedInTheirOrder) {
  const core::Workbook wb = fixture();
  expect_cases(wb, {
      // BASE checks the number and radix before it reads the length.
      {"=BASE(-1,2,\"x\")", "#NUM!"},
      {"=BASE(1,2,\"x\")", "#VALUE!"},
      {"=BASE(7,2,A3)", "\"111\""},
      {"=BASE(7,2,8)", "\"00000111\""},
      // The digits become text before places is read, and are checked after.
      {"=BIN2HEX(\"102\",\"x\")", "#VALUE!"},
      {"=BIN2HEX(A4,\"x\")", "#N/A"},
      {"=BIN2HEX(\"102\",2)", "#NUM!"},
      // A decimal number's finiteness comes before places.
      {"=DEC2BIN(\"1e400\",\"x\")", "#VALUE!"},
      {"=DEC2BIN(9,A3)", "\"1001\""},
      {"=DEC2BIN(9,)", "\"1001\""},
      // The first bit operand is checked whole before the second is read.
      {"=BITAND(-1,\"x\")", "#NUM!"},
      {"=BITAND(1,\"x\")", "#VALUE!"},
      {"=BITLSHIFT(2^48,A4)", "#NUM!"},
      {"=BITRSHIFT(16,A4)", "#N/A"},
      // The complex operand before the exponent.
      {"=IMPOWER(\"x\",A4)", "#NUM!"},
      {"=IMPOWER(A2,\"2\")", "\"-7+24i\""},
      // DECIMAL and ARABIC take only text, before the radix.
      {"=DECIMAL(11,A4)", "#VALUE!"},
      {"=DECIMAL(\"zap\",36)", "45745"},
      {"=ARABIC(10)", "#VALUE!"},
      {"=ARABIC(A3)", "#VALUE!"},
      {"=ARABIC(A4)", "#N/A"},
      // The Bessel order is checked before x's domain.
      {"=BESSELK(-1,-1)", "#NUM!"},
      {"=BESSELJ(1,\"a\")", "#VALUE!"},
      {"=BESSELJ(\"a\",A4)", "#VALUE!"},
      // CONVERT reads the number, then each unit, which must be text.
      {"=CONVERT(\"x\",A4,\"m\")", "#VALUE!"},
      {"=CONVERT(1,A4,5)", "#N/A"},
      {"=CONVERT(1,\"m\",A3)", "#VALUE!"},
      {"=CONVERT(1,\"cm2\",\"m2\")", "0.0001"},
  });
}

TEST(EngineeringEval, CellsAndRangesAsArguments) {
  const core::Workbook wb = fixture();
  expect_cases(wb, {
      // A number in a cell is read as its digits or as a real operand.
      {"=BIN2DEC(A1)", "5"},
      {"=HEX2DEC(A1)", "257"},
      {"=BIN2DEC(A3)", "#NUM!"},
      {"=BIN2DEC(A5)", "#NUM!"},
      {"=IMABS(A1)", "101"},
      {"=IMREAL(A3)", "#VALUE!"},
      {"=IMCONJUGATE(A2)", "\"3-4i\""},
      // IMSUM and IMPRODUCT take one operand per argument: a cell is one,
      // a range of several cells or an array is none.
      {"=IMSUM(A2,A6)", "\"4+3i\""},
      {"=IMPRODUCT(A2,A6,\"2\")", "\"14+2i\""},
      {"=IMSUM(A2:A6,\"1\")", "#VALUE!"},
      {"=IMSUM({\"1\",\"2\"},\"1\")", "#VALUE!"},
      {"=IMSUM(A2,A4)", "#N/A"},
      // The functions of one operand or number lift over arrays and ranges.
      {"=IMREAL({\"3+4i\",\"-2-j\"})", "{3,-2}"},
      {"=BIN2DEC(B1:B2)", "{1;#NUM!}"},
      {"=ROMAN({1,4,9})", "{\"I\",\"IV\",\"IX\"}"},
      {"=DELTA({1,2},1)", "{1,0}"},
      // Optional arguments left off or empty take their defaults.
      {"=COMPLEX(3,4,A3)", "\"3+4i\""},
      {"=COMPLEX(3,4,\"J\")", "#VALUE!"},
      {"=COMPLEX(TRUE,\"2\")", "\"1+2i\""},
      {"=COMPLEX(#N/A,\"x\")", "#N/A"},
      {"=DELTA(0)", "1"},
      {"=DELTA(1,TRUE)", "1"},
      {"=GESTEP(-1)", "0"},
      {"=GESTEP(5,A3)", "1"},
      {"=ROMAN(1999,)", "\"MCMXCIX\""},
      {"=ROMAN(499,A3)", "\"CDXCIX\""},
      // The forms take the half-step pairs spreadsheets write.
      {"=ROMAN(95,1)", "\"VC\""},
      {"=ROMAN(99,2)", "\"IC\""},
      {"=ROMAN(499,4)", "\"ID\""},
  });
}


// Every engineering, numeral and database function with hostile arguments
// (errors, texts, arrays of odd shapes, ranges and whole columns, extreme and
// fractional numbers, arguments written as nothing) at every argument count
// it accepts: each call returns a value, and any number it gives is finite.
TEST(EngineeringEval, HostileArgumentsGiveValues) {
  core::Workbook wb = fixture();
  put(wb, 0, "C1", testing::text("h"));
  put(wb, 0, "C2", testing::text(">1"));
  put(wb, 0, "D1", testing::num(1e300));
  static const char* kArgs[] = {"",        "0",          "-0",          "1E-300",   "0.5",      "2",
                                "-3",      "1E+15",      "1E+308",      "-1E+308",  "2^53",     "TRUE",
                                "\"x\"",   "\"0.3\"",    "\"3+4j\"",    "\"1e308i\"", "\"FF\"",  "\"m\"",
                                "\"cm2\"", "#N/A",       "{1,2;3,4}",   "{\"i\";5}", "A1:A6",   "B1:B2",
                                "C1:C2",   "Z:Z",        "A:D",         "D1",       "1E+18",    "-2^31"};
  testing::expect_values_for_any_arguments(&wb, {functions::engineering_functions(), functions::database_functions()},
                                           kArgs, 2718, 5, 200);
}

}  // namespace
}  // namespace tabvell::formula
