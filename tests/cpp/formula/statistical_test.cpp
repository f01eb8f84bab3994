// The statistical, criteria and conditional-aggregation functions through the
// evaluator: the golden table of gen_stats_golden.py evaluated in the cells
// LibreOffice computed it in, and the cases a table cannot show (whole
// columns, blocks of a large range, spilled results, the criteria parser).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "base/number_text.h"
#include "eval_support.h"
#include "formula/eval/functions/criteria.h"

namespace tabvell::formula {
namespace {

using namespace testing;
using functions::Criterion;
using functions::CriterionKind;
using functions::CriterionOp;

namespace gt = golden_table;

core::Workbook stats_fixture() {
  core::Workbook wb = core::workbook_new();
  for (const auto& f : gt::read_rows(gt::table_path("stats_fixture.tsv"))) {
    std::string code = f[1];
    // Texts in the table carry %XX for the characters it uses as separators.
    if (code.starts_with("s:")) code = "s:" + gt::percent_decoded(code.substr(2));
    put(wb, 0, f[0], decode_cell(code));
  }
  return wb;
}

// Numbers to `tolerance` relative, but no closer than `tolerance` / 1000
// absolute.
bool scalar_matches(const std::string& code, const FormulaValue& v, double tolerance) {
  const std::string decoded = code.starts_with("s:") ? "s:" + gt::percent_decoded(code.substr(2)) : code;
  return gt::matches(decoded, v, tolerance, tolerance * 1e-3);
}

bool matches(const std::string& code, const FormulaValue& v, double tolerance) {
  if (code.empty() || code[0] != '{') {
    // A single result in a cell: a 1 x 1 array stands for its element.
    if (v.is_array() && v.as_array().size() == 1) return scalar_matches(code, *v.as_array().at(0, 0), tolerance);
    return scalar_matches(code, v, tolerance);
  }
  const auto codes = gt::array_codes(code);
  if (!v.is_array()) {
    // An error result fills the whole region of an array formula.
    if (!v.is_error()) return false;
    for (const auto& row : codes) {
      for (const std::string& item : row) {
        if (!scalar_matches(item, v, tolerance)) return false;
      }
    }
    return true;
  }
  return gt::array_matches(codes, v.as_array(),
                           [&](const std::string& c, const FormulaValue& e) { return scalar_matches(c, e, tolerance); });
}

TEST(StatisticalGolden, EvaluatorMatchesLibreOfficeOrTheListedDifference) {
  const core::Workbook wb = stats_fixture();
  const auto rows = gt::read_rows(gt::table_path("stats_golden.tsv"));
  ASSERT_FALSE(rows.empty()) << "stats_golden.tsv missing";
  std::string failures;
  std::size_t cases = 0, failed = 0;
  EvalCache cache;
  cache.index_sheet_names(wb);
  for (const auto& f : rows) {
    ASSERT_GE(f.size(), 4u) << f[0];
    const std::string& family = f[0];
    const std::string& cell = f[1];
    const std::string& formula = f[2];
    const std::string& expected = f.size() > 5 && !f[5].empty() ? f[5] : f[3];
    // LibreOffice keeps 15 digits; its regression loses a few more on the
    // ill-conditioned cases.
    const double tolerance = family == "regression" ? 1e-9 : 1e-13;
    const EvalResult r = eval_at(&wb, "=" + formula, 0, cell, &cache);
    ++cases;
    if (!r || !matches(expected, *r, tolerance)) {
      ++failed;
      failures += cell + "  " + formula + "  expected " + expected + "  got " + show(r) + "\n";
    }
  }
  EXPECT_EQ(failed, 0u) << failed << " of " << cases << " cases differ:\n" << failures;
}

// --- Criteria ---------------------------------------------------------------------

FormulaValue str(std::string_view s) { return FormulaValue::string(s); }

TEST(Criteria, ParseIntoTypedPredicates) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    FormulaValue criterion;
    CriterionKind kind;
    CriterionOp op;
    double number;
    std::string text;
  };
  using K = CriterionKind;
  using O = CriterionOp;
  const Case cases[] = {
      {str(">=5"), K::kNumberCompare, O::kGreaterEqual, 5, ""},
      {str(" >= 5\u00a0"), K::kNumberCompare, O::kGreaterEqual, 5, ""},
      {str("> =5"), K::kTextCompare, O::kGreater, 0, "=5"},
      {str("<>"), K::kTextCompare, O::kNotEqual, 0, ""},
      {str("="), K::kTextCompare, O::kEqual, 0, ""},
      {str("<"), K::kTextCompare, O::kLess, 0, ""},
      {str("=5"), K::kNumberCompare, O::kEqual, 5, ""},
      {str("1e3"), K::kNumberEquals, O::kEqual, 1000, ""},
      {str("-inf"), K::kNumberEquals, O::kEqual, -inf, ""},
      {str("1,000"), K::kPattern, O::kEqual, 0, "1,000"},
      {str("App*"), K::kPattern, O::kEqual, 0, "app*"},
      {str("\u00c4PFEL"), K::kPattern, O::kEqual, 0, "\u00e4pfel"},
      {str("<B"), K::kTextCompare, O::kLess, 0, "b"},
      {str(" \t\u3000"), K::kBlank, O::kEqual, 0, ""},
      {FormulaValue::number(2.5), K::kNumberEquals, O::kEqual, 2.5, ""},
      {FormulaValue::boolean(true), K::kTruthCompare, O::kEqual, 1, ""},
      {str(">=1%"), K::kNumberCompare, O::kGreaterEqual, 0.01, ""},
      {str("50 %"), K::kNumberEquals, O::kEqual, 0.5, ""},
      {str(">1/1/2021"), K::kNumberCompare, O::kGreater, 44197, ""},  // a date: its day number
      {str("2020-01-15"), K::kNumberEquals, O::kEqual, 43845, ""},
      {str("<12:00"), K::kNumberCompare, O::kLess, 0.5, ""},
      {str("<TRUE"), K::kTruthCompare, O::kLess, 1, ""},
      {str(">=false"), K::kTruthCompare, O::kGreaterEqual, 0, ""},
      {str("TRUE"), K::kTruthCompare, O::kEqual, 1, ""},
      {str("<>false"), K::kTruthCompare, O::kNotEqual, 0, ""},
      {FormulaValue::error(CellError::Na), K::kErrorEquals, O::kEqual, 0, ""},
      // An empty cell as the criterion is 0: it finds no blank cell.
      {FormulaValue::empty(), K::kNumberEquals, O::kEqual, 0, ""},
  };
  for (const Case& c : cases) {
    const Criterion p = Criterion::parse(c.criterion);
    const std::string seen = show(c.criterion);
    EXPECT_EQ(p.kind(), c.kind) << seen;
    if (c.kind == K::kNumberCompare || c.kind == K::kTextCompare || c.kind == K::kTruthCompare) {
      EXPECT_EQ(p.op(), c.op) << seen;
    }
    if (c.kind == K::kNumberEquals || c.kind == K::kNumberCompare || c.kind == K::kTruthCompare) {
      EXPECT_EQ(p.number(), c.number) << seen;
    }
    EXPECT_EQ(p.text(), c.text) << seen;
  }
  // "nan" is a number that nothing equals, or differs from.
  const Criterion nan = Criterion::parse(str("<>nan"));
  EXPECT_EQ(nan.kind(), K::kNumberCompare);
  EXPECT_FALSE(nan.matches(FormulaValue::number(1)));
  // An empty criterion finds zeros, not blanks; a database condition cell
  // left empty stays blank.
  const Criterion none = Criterion::parse(FormulaValue::empty());
  EXPECT_TRUE(none.matches(FormulaValue::number(0)));
  EXPECT_FALSE(none.matches(FormulaValue::empty()));
  EXPECT_FALSE(none.matches(str("")));
  EXPECT_EQ(Criterion::parse(FormulaValue::empty(), functions::CriteriaRules::kDatabase).kind(), K::kBlank);
}

TEST(Criteria, MatchValuesOfEveryKind) {
  const FormulaValue empty, t = FormulaValue::boolean(true), f = FormulaValue::boolean(false);
  const FormulaValue na = FormulaValue::error(CellError::Na);
  auto n = [](double x) { return FormulaValue::number(x); };
  struct Case {
    const char* criterion;
    FormulaValue value;
    bool match;
  };
  const Case cases[] = {
      // Numbers within 1e-10; a text that spells the number in an equality
      // ("00123" is 123); truth values never.
      {"5", n(5 + 5e-11), true},
      {"=5", n(5.0001), false},
      {"5", str("5"), true},
      {"5", str(" 005 "), true},
      {"<>5", str("5"), false},
      {"1", t, false},
      {"<=0", f, false},
      {">0", str("9"), false},
      {">5", n(5), false},
      {"<>5", n(5 + 5e-11), false},
      {"<>5", empty, true},
      {"<>5", str("x"), true},
      {">5", empty, false},
      // Patterns without wildcards see every value through its text,
      // lower-cased; wildcards match texts only.
      {"1*", n(1.5), false},
      {"1*", n(10), false},
      {"1*", str("10"), true},
      {"<>1*", n(10), true},
      {"?", t, false},
      {"*", na, false},
      {"<>*", n(0), true},
      {"1.5", n(1.5), true},
      {"TRUE", t, true},
      {"TRUE", n(1), false},
      {"TRUE", str("TRUE"), false},
      {"<>TRUE", f, true},
      {"<>TRUE", t, false},
      {"#n/a", na, true},
      {"*", empty, false},
      {"*", str(""), true},
      {"*", n(0), false},
      {"<>*", empty, true},
      {"<>*", str("x"), false},
      {"?", str("\u00e9"), true},
      {"?", str("ab"), false},
      {"a?c", str("ac"), false},
      {"app*", str("APPLICATION"), true},
      {"\u00c4PFEL", str("\u00e4pfel"), true},
      {"\u039f\u0394\u039f\u03a3", str("\u03bf\u03b4\u03bf\u03c2"), true},  // a final sigma lowers to its final form
      // "*" is always a wildcard; "~" makes the next character literal.
      {"*a", str("*ba"), true},
      {"*a", str("xba"), true},
      {"~*", str("*"), true},
      {"~*", str("~x"), false},
      {"a~?c", str("a?c"), true},
      {"a~?c", str("abc"), false},
      {"~~*", str("~abc"), true},
      {"x~", str("x~"), true},
      {"=~*", str("*"), true},
      {"<>~*", str("*"), false},
      // Text comparisons: "=" and "<>" through the pattern, the orderings
      // over texts only.
      // "=" and "<>" alone part the cells holding nothing from all others,
      // a formula's empty text among the others.
      {"=", empty, true},
      {"=", str(""), false},
      {"=", n(0), false},
      {"<>", empty, false},
      {"<>", str(""), true},
      {"<>", n(0), true},
      {"<>", na, true},
      {"<>abc", empty, true},
      {"<b", str("a"), true},
      {"<b", str("B"), false},
      {"<b", str(""), true},
      {"<b", empty, false},
      {"<b", n(5), false},
      {">b", t, false},
      {">b", str("c"), true},
      {">=", str("x"), true},
      {">=", n(1), false},
      // An ordering against nothing holds for no empty text, as for no blank.
      {">=", str(""), false},
      {">=", empty, false},
      {"<=", str(""), false},
      // Blank: the empty cell and the empty text, not a text of blanks.
      {"", empty, true},
      {"", str(""), true},
      {"", str(" "), false},
      {"", n(0), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Criterion::parse(str(c.criterion)).matches(c.value), c.match)
        << "criterion \"" << c.criterion << "\" against " << show(c.value);
  }
}

// --- Conditional aggregation over ranges -----------------------------------------------

// A sheet of `rows` rows: A a number 0..6, B one of "east", "west" or an
// empty cell, C an amount; the same values as the references below compute.
double a_of(std::uint32_t i) { return static_cast<double>(i % 7); }
std::string b_of(std::uint32_t i) { return i % 5 == 0 ? "" : (i % 3 == 0 ? "east" : "west"); }
double c_of(std::uint32_t i) { return 0.25 * static_cast<double>(i % 11); }

core::Workbook regions(std::uint32_t rows) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  for (std::uint32_t i = 0; i < rows; ++i) {
    (void)ws.set_cell_value(i, 0, num(a_of(i)));
    if (!b_of(i).empty()) (void)ws.set_cell_value(i, 1, text(b_of(i)));
    (void)ws.set_cell_value(i, 2, num(c_of(i)));
  }
  return wb;
}

double eval_number(const core::Workbook& wb, std::string_view formula) {
  const EvalResult r = eval_at(&wb, formula, 0, "Z1");
  EXPECT_TRUE(r && r->is_number()) << formula << " gave " << show(r);
  return r && r->is_number() ? r->as_number() : std::nan("");
}

TEST(ConditionalAggregation, GapRowsAndRepeatedTextsCountAsTheirCells) {
  // Rows with no cell at all inside the ranges, and texts that are one
  // shared text in many cells beside equal texts held apart, in both
  // letter cases: each row is judged by its own cells.
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  const core::SharedText east = core::text_from_string("East"), west = core::text_from_string("west");
  double east_rows = 0, east_sum = 0, blank_rows = 0;
  for (std::uint32_t i = 0; i < 600; ++i) {
    if (i % 4 == 3) {
      blank_rows += 1;  // no cell in this row
      continue;
    }
    const bool is_east = i % 3 == 0;
    if (i % 2 == 0) {
      (void)ws.set_cell_value(i, 0, core::CellValue::text(is_east ? east : west));
    } else {
      (void)ws.set_cell_value(i, 0, text(is_east ? "EAST" : "West"));
    }
    (void)ws.set_cell_value(i, 1, num(i));
    if (is_east) {
      east_rows += 1;
      east_sum += i;
    }
  }
  struct Case {
    const char* formula;
    double want;
  };
  const Case cases[] = {
      {R"(=COUNTIFS(A1:A600,"east",B1:B600,">=0"))", east_rows},
      {R"(=SUMIFS(B1:B600,A1:A600,"e*"))", east_sum},
      {R"(=COUNTIFS(A1:A600,"<>east",B1:B600,"<>5"))", 600 - east_rows - 1},
      {R"(=COUNTIFS(A1:A600,"",B1:B600,""))", blank_rows},
      {R"(=COUNTIFS(A1:A700,""))", blank_rows + 100},
  };
  for (const Case& c : cases) EXPECT_EQ(eval_number(wb, c.formula), c.want) << c.formula;
}

TEST(ConditionalAggregation, LargeRangesAgreeWithAPlainWalk) {
  // Many blocks of rows; the last rows are only partly filled.
  constexpr std::uint32_t kRows = 30011;
  const core::Workbook wb = regions(kRows);
  double count = 0, sum = 0, blanks_above_3 = 0, max = -1, shifted = 0;
  for (std::uint32_t i = 0; i < kRows; ++i) {
    if (b_of(i) == "west" && a_of(i) >= 2 && c_of(i) != 1) {
      count += 1;
      sum += c_of(i);
      max = std::max(max, c_of(i));
    }
    if (b_of(i).empty() && a_of(i) > 3) blanks_above_3 += 1;
    // B read one row below A.
    if (i + 1 < kRows && a_of(i) == 4 && b_of(i + 1) == "east") shifted += c_of(i);
  }
  const std::string n = std::to_string(kRows);
  EXPECT_EQ(eval_number(wb, "=COUNTIFS(B1:B" + n + ",\"west\",A1:A" + n + ",\">=2\",C1:C" + n + ",\"<>1\")"), count);
  EXPECT_DOUBLE_EQ(eval_number(wb, "=SUMIFS(C1:C" + n + ",B1:B" + n + ",\"w*\",A1:A" + n + ",\">=2\",C1:C" + n +
                                       ",\"<>1\")"),
                   sum);
  EXPECT_EQ(eval_number(wb, "=MAXIFS(C1:C" + n + ",B1:B" + n + ",\"WEST\",A1:A" + n + ",\">=2\",C1:C" + n +
                                ",\"<>1\")"),
            max);
  EXPECT_EQ(eval_number(wb, "=COUNTIFS(B1:B" + n + ",\"\",A1:A" + n + ",\">3\")"), blanks_above_3);
  EXPECT_DOUBLE_EQ(eval_number(wb, "=SUMIFS(C1:C" + n + ",A1:A" + n + ",4,B2:B" + std::to_string(kRows + 1) +
                                       ",\"east\")"),
                   shifted);
  // Ranges of several columns are read in blocks of rows.
  double above_3 = 0, empty_b = 0;
  for (std::uint32_t i = 0; i < kRows; ++i) {
    above_3 += a_of(i) > 3 ? 1 : 0;
    empty_b += b_of(i).empty() ? 1 : 0;
  }
  EXPECT_EQ(eval_number(wb, "=COUNTIF(A1:C" + n + ",\">3\")"), above_3);
  EXPECT_EQ(eval_number(wb, "=COUNTIF(A1:C" + n + ",\"\")"), empty_b);
  EXPECT_EQ(eval_number(wb, "=COUNTIFS(A1:B" + n + ",\"<>0\",B1:C" + n + ",\"<>east\")"),
            eval_number(wb, "=COUNTIFS(A1:A" + n + ",\"<>0\",B1:B" + n + ",\"<>east\")") +
                eval_number(wb, "=COUNTIFS(B1:B" + n + ",\"<>0\",C1:C" + n + ",\"<>east\")"));
  // Whole columns: the empty rows below the data count for a criterion
  // that an empty cell satisfies, and cost nothing.
  const double rows_in_sheet = 1048576;
  EXPECT_EQ(eval_number(wb, "=COUNTIF(B:B,\"\")"), rows_in_sheet - (kRows - std::ceil(kRows / 5.0)));
  EXPECT_EQ(eval_number(wb, "=COUNTIFS(A:A,\"<>3\",B:B,\"<>east\")"),
            eval_number(wb, "=COUNTIFS(A1:A" + n + ",\"<>3\",B1:B" + n + ",\"<>east\")") + rows_in_sheet - kRows);
  EXPECT_EQ(eval_number(wb, "=COUNTBLANK(D:E)"), 2 * rows_in_sheet);
  EXPECT_EQ(eval_number(wb, "=SUMIF(B:B,\"east\",C:C)"), eval_number(wb, "=SUMIFS(C:C,B:B,\"east\")"));
}

TEST(ConditionalAggregation, SumRangeAndSelectedErrors) {
  core::Workbook wb = core::workbook_new();
  for (int i = 1; i <= 4; ++i) {
    put(wb, 0, "A" + std::to_string(i), num(i));
    put(wb, 0, "B" + std::to_string(i), num(10 * i));
  }
  put(wb, 0, "B5", num(50));
  put(wb, 0, "C3", error(CellError::Div0));
  put(wb, 0, "D1", text(""));  // the empty text a formula may leave
  struct Case {
    const char* formula;
    const char* result;
  };
  const Case cases[] = {
      // A sum range given as a reference stands for the criteria range's
      // shape from its top-left cell, as spreadsheets read it.
      {"=SUMIF(A1:A4,\">2\",B1)", "70"},
      {"=SUMIF(A1:A4,\">2\",B1:B2)", "70"},
      {"=SUMIF(A1:A4,\">2\",B1:B5)", "70"},
      {"=AVERAGEIF(A1:A4,\"<3\",B1)", "15"},
      // An array is aligned at its top-left corner; positions outside it
      // are skipped.
      {"=SUMIF(A1:A4,\">1\",{1;2;3})", "5"},
      {"=SUMIF(A1:A4,\">1\",5)", "9"},
      {"=SUMIF(A1:A4,\">1\",#REF!)", "#REF!"},
      // An error is the result only where the cell is selected.
      {"=SUMIF(A1:A4,3,C1:C4)", "#DIV/0!"},
      {"=SUMIF(A1:A4,4,C1:C4)", "0"},
      {"=SUMIFS(C1:C4,A1:A4,\">3\")", "0"},
      {"=SUMIFS(C1:C4,A1:A4,\">2\")", "#DIV/0!"},
      {"=COUNTIF(C1:C4,\"#DIV/0!\")", "1"},
      // Shapes and argument counts of the multi-criteria form.
      {"=COUNTIFS(A1:A4,\">1\",B1:B3,\">1\")", "#VALUE!"},
      {"=COUNTIFS(A1:A4,\">1\",B1:B4)", "#VALUE!"},
      {"=SUMIFS(B1:B4,A1:A4,\">1\",A1:A4)", "#VALUE!"},
      {"=SUMIFS(B1:B4,5,\">1\")", "#VALUE!"},
      {"=MINIFS(B1:B4,A1:A4,\">9\")", "0"},
      {"=AVERAGEIFS(B1:B4,A1:A4,\">9\")", "#DIV/0!"},
      {"=COUNTIFS({1,2;3,4},\">1\",{\"a\",\"b\";\"a\",\"b\"},\"a\")", "1"},
      {"=MAXIFS({1,2;3,4},{\"a\",\"b\";\"a\",\"b\"},\"b\")", "4"},
      // Single values are tested as one value.
      {"=COUNTIFS(5,\">1\",\"x\",\"x\")", "1"},
      {"=SUMIFS(7,A1:A4,\">1\")", "0"},
      {"=SUMIFS(7,A1,\">0\")", "7"},
      {"=SUMIFS(7,\"x\",\"y\")", "0"},
      {"=AVERAGEIFS(\"t\",1,1)", "#DIV/0!"},
      {"=COUNTIFS(1,#N/A)", "#N/A"},
      // The empty text is a value for COUNTA and for "=" and "<>" alone,
      // and a blank for COUNTBLANK and for the blank criterion.
      {"=COUNTA(D1:D3)", "1"},
      {"=COUNTBLANK(D1:D3)", "3"},
      {"=COUNTIF(D1:D3,\"\")", "3"},
      {"=COUNTIF(D1:D3,\"<>\")", "1"},
      {"=COUNTIF(D1:D3,\"=\")", "2"},
      {"=COUNTA(D1,,\"\")", "2"},
      {"=COUNTBLANK(D1,,\"\",0)", "3"},
      {"=COUNTA({1,2;3,4},A1:A2)", "6"},
  };
  for (const Case& c : cases) {
    const EvalResult r = eval_at(&wb, c.formula, 0, "Z1");
    EXPECT_EQ(show(r), c.result) << c.formula;
  }
}

}  // namespace
}  // namespace tabvell::formula
