// The golden table of the math, logical and information functions: every
// formula of functions1_golden.tsv is evaluated through the evaluator over
// the fixture of functions1_fixture.tsv, in the cell it stood in when
// LibreOffice computed the expected result (gen_functions1_golden.py).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

#include "base/number_text.h"
#include "eval_support.h"

namespace tabvell::formula {
namespace {

using namespace testing;

namespace gt = golden_table;

// Whether one coded scalar matches a value: numbers to 1e-12 relative.
bool scalar_matches(const std::string& code, const FormulaValue& v) { return gt::matches(code, v, 1e-12, 1e-12 * 1e-3); }

bool matches(const std::string& code, const FormulaValue& v) {
  if (code.empty() || code[0] != '{') {
    if (v.is_array()) {
      // A single result standing in a cell: the top-left element.
      const FormulaValue* first = v.as_array().at(0, 0);
      return first && scalar_matches(code, *first);
    }
    return scalar_matches(code, v);
  }
  return v.is_array() && gt::array_matches(gt::array_codes(code), v.as_array(), scalar_matches);
}

core::Workbook build_fixture() {
  core::Workbook wb = core::workbook_new();
  for (const auto& f : gt::read_rows(gt::table_path("functions1_fixture.tsv"))) {
    if (f[0] == "hidden") {
      wb.worksheet(0)->set_row_hidden(std::stoul(f[1]) - 1, true);
      continue;
    }
    const auto addr = core::parse_cell_address(f[0]);
    if (f[1] == "formula") {
      (void)wb.worksheet(0)->set_cell_formula(addr->row, addr->col, "=" + f[3], decode_cell(f[2]));
    } else {
      (void)wb.worksheet(0)->set_cell_value(addr->row, addr->col, decode_cell(f[2]));
    }
  }
  return wb;
}

TEST(FunctionsGolden, MatchesLibreOfficeOrTheListedDifference) {
  const core::Workbook wb = build_fixture();
  const auto rows = gt::read_rows(gt::table_path("functions1_golden.tsv"));
  ASSERT_FALSE(rows.empty()) << "functions1_golden.tsv missing";
  std::string failures;
  std::size_t cases = 0, failed = 0;
  for (const auto& f : rows) {
    ASSERT_GE(f.size(), 3u) << f[0];
    const std::string& cell = f[0];
    const std::string& formula = f[1];
    const std::string& expected = f.size() > 3 && !f[3].empty() ? f[3] : f[2];
    EvalCache cache;
    cache.index_sheet_names(wb);
    const EvalResult r = eval_at(&wb, "=" + formula, 0, cell, &cache);
    ++cases;
    const std::string got = r ? show(*r) : "ERR " + r.error().message();
    if (!r || !matches(expected, *r)) {
      ++failed;
      failures += cell + "  " + formula + "  expected " + expected + "  got " + got + "\n";
    }
  }
  EXPECT_EQ(failed, 0u) << failed << " of " << cases << " cases differ:\n" << failures;
}

}  // namespace
}  // namespace tabvell::formula
