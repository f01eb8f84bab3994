// The classic lookup and reference functions against LibreOffice: every
// formula of lookup_golden.tsv evaluated through the evaluator over the
// fixture of lookup_golden_fixture.tsv (both written by
// gen_lookup_golden.py), with and without the calculation's cache. Where the
// evaluator deliberately computes something else, the table holds its
// values and the reason.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "base/number_text.h"
#include "eval_support.h"

namespace tabvell::formula {
namespace {

using namespace testing;

std::vector<std::vector<std::string>> read_tsv(const char* name) {
  return golden_table::read_rows(golden_table::table_path(name));
}

core::Workbook build_fixture() {
  core::Workbook wb = core::workbook_new_empty();
  for (const auto& f : read_tsv("lookup_golden_fixture.tsv")) {
    if (f[0] == "sheets") {
      for (std::size_t i = 1; i < f.size(); ++i) EXPECT_TRUE(wb.add_worksheet_named(f[i]));
    } else {
      const auto a = core::parse_cell_address(f[2]);
      EXPECT_TRUE(wb.worksheet(*wb.find_sheet_index(f[1]))->set_cell_value(a->row, a->col, decode_cell(f[3])));
    }
  }
  return wb;
}

// Whether a value is what the encoded expectation says; an empty result
// matches LibreOffice's 0 (how a cell stores an empty result is the
// calculation engine's concern).
bool matches(const std::string& want, const FormulaValue& got) {
  if (got.is_empty()) return want == "_" || want == "n:0.0";
  if (want == "_") return false;
  const std::string body = want.substr(2);
  switch (want[0]) {
    case 'n': return got.is_number() && std::fabs(*parse_double(body) - got.as_number()) <= 1e-12 * std::fabs(got.as_number());
    case 's': return got.is_string() && got.as_string() == body;
    case 'b': return got.is_boolean() && got.as_boolean() == (body == "TRUE");
    case 'e': return got.is_error() && cell_error_literal(got.as_error()) == body;
  }
  return false;
}

TEST(LookupGolden, MatchesLibreOfficeOrTheListedDifference) {
  const core::Workbook wb = build_fixture();
  EvalCache cache;
  cache.index_sheet_names(wb);
  const auto cases = read_tsv("lookup_golden.tsv");
  ASSERT_GE(cases.size(), 200u);
  for (const auto& f : cases) {
    const std::string& formula = f[3];
    const std::size_t rows = std::stoul(f[4]), cols = std::stoul(f[5]);
    const bool ours = f.size() > 7 && !f[7].empty();
    const std::vector<std::string> want = split(ours ? f[7] : f[6], '|');
    ASSERT_EQ(want.size(), rows * cols) << f[0];
    for (EvalCache* c : {static_cast<EvalCache*>(nullptr), &cache}) {
      const EvalResult r = eval_at(&wb, formula, *wb.find_sheet_index(f[1]), f[2], c);
      bool ok = r.has_value() && (rows * cols == 1 || r->is_array());
      for (std::size_t i = 0; ok && i < rows; ++i) {
        for (std::size_t k = 0; ok && k < cols; ++k) {
          if (rows * cols == 1 && !r->is_array()) {
            ok = matches(want[0], *r);
          } else {
            const FormulaValue* x = r->as_array().at(i, k);
            ok = x && matches(want[i * cols + k], *x);
          }
        }
      }
      EXPECT_TRUE(ok) << "case " << f[0] << " " << formula << (c ? " (cached)" : "") << "\n  expected "
                      << ::testing::PrintToString(want) << "\n  got " << show(r);
    }
  }
}

}  // namespace
}  // namespace tabvell::formula
