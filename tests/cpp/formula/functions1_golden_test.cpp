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

// Whether one encoded scalar matches a value: numbers to 1e-12 relative.
bool scalar_matches(const std::string& code, const FormulaValue& v) {
  if (code == "_") return v.is_empty();
  const std::string body = code.substr(2);
  switch (code[0]) {
    case 'n': {
      if (!v.is_number()) return false;
      const double want = *parse_double(body), got = v.as_number();
      return std::fabs(want - got) <= 1e-12 * std::fmax(std::fabs(want), 1e-3);
    }
    case 's': return v.is_string() && v.as_string() == body;
    case 'b': return v.is_boolean() && v.as_boolean() == (body == "TRUE");
    default: return v.is_error() && cell_error_literal(v.as_error()) == body;
  }
}

bool matches(const std::string& code, const FormulaValue& v) {
  if (code.empty() || code[0] != '{') {
    if (v.is_array()) {
      // A single result standing in a cell: the top-left element.
      const FormulaValue* first = v.as_array().at(0, 0);
      return first && scalar_matches(code, *first);
    }
    return scalar_matches(code, v);
  }
  if (!v.is_array()) return false;
  const auto rows = split(code.substr(1, code.size() - 2), ';');
  const FormulaArray& data = v.as_array();
  if (rows.size() != data.rows()) return false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto items = split(rows[i], ',');
    if (items.size() != data.cols()) return false;
    for (std::size_t k = 0; k < items.size(); ++k) {
      if (!scalar_matches(items[k], *data.at(i, k))) return false;
    }
  }
  return true;
}


std::string path(const char* name) {
  return std::string(TABVELL_SOURCE_DIR) + "/tests/cpp/formula/" + name;
}

core::Workbook build_fixture() {
  core::Workbook wb = core::workbook_new();
  std::ifstream in(path("functions1_fixture.tsv"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto f = split(line, '\t');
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
  std::ifstream in(path("functions1_golden.tsv"));
  ASSERT_TRUE(in) << "functions1_golden.tsv missing";
  std::string line, failures;
  std::size_t cases = 0, failed = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto f = split(line, '\t');
    ASSERT_GE(f.size(), 3u) << line;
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
