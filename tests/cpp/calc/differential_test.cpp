// The differential table: generated formulas (nesting 1 to 4 deep, over
// numbers, texts, booleans, blank cells, errors, ranges, whole columns,
// another sheet, names and array constants; and a batch over the
// statistical, lookup, text, date, financial, engineering and database
// functions) with LibreOffice's results
// where those are the usual spreadsheet answers (differential.tsv, written
// by gen_differential.py). The fixture is rebuilt, every formula entered in
// its cell, the workbook calculated, and each cell compared.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/number_text.h"
#include "calc_test_util.h"
#include "core/cell_value.h"
#include "core/named_range.h"
#include "../formula/golden_table.h"

namespace tabvell::calc {
namespace {

using namespace testing;

namespace gt = formula::golden_table;

std::vector<std::vector<std::string>> read_rows(const char* name) {
  return gt::read_rows(std::string(TABVELL_SOURCE_DIR) + "/tests/cpp/calc/" + name);
}

core::CellValue decode(const std::string& code) {
  const std::string body = code.substr(2);
  switch (code[0]) {
    case 'n': return core::CellValue::number(*parse_double(body));
    case 'b': return core::CellValue::boolean(body == "TRUE");
    case 'e': return core::CellValue::error(*core::parse_error_literal(body));
    default: return core::CellValue::text(core::text_from_string(gt::backslash_decoded(body)));
  }
}

std::string show(const core::CellValue& v) {
  switch (v.kind()) {
    case core::CellValueKind::Number: return "n:" + format_double(v.as_number());
    case core::CellValueKind::Boolean: return v.as_boolean() ? "b:TRUE" : "b:FALSE";
    case core::CellValueKind::Error: return "e:" + core::cell_value_to_text(v);
    case core::CellValueKind::Empty: return "_";
    default: return "s:" + core::cell_value_to_text(v);
  }
}

// LibreOffice writes 15 significant digits; an empty result reads as 0.
bool same(const core::CellValue& got, const core::CellValue& want) {
  if (want.kind() == core::CellValueKind::Number) {
    if (got.kind() == core::CellValueKind::Empty) return want.as_number() == 0;
    if (got.kind() != core::CellValueKind::Number) return false;
    const double a = got.as_number(), b = want.as_number();
    return std::fabs(a - b) <= 1e-13 * std::fmax(std::fabs(a), std::fabs(b)) + 1e-300;
  }
  if (want.kind() == core::CellValueKind::Text && core::cell_value_to_text(want).empty()) {
    return got.kind() == core::CellValueKind::Empty || core::cell_value_to_text(got).empty();
  }
  return got.kind() == want.kind() && core::cell_value_to_text(got) == core::cell_value_to_text(want);
}

core::Workbook build_fixture() {
  core::Workbook wb = core::workbook_new();
  EXPECT_TRUE(wb.add_worksheet_named("Sheet2"));
  const auto rows = read_rows("differential_fixture.tsv");
  EXPECT_FALSE(rows.empty()) << "differential_fixture.tsv missing";
  for (const auto& f : rows) {
    if (f[0] == "name") {
      core::NamedRange r;
      r.name = f[1];
      r.refers_to = f[2];
      wb.named_ranges().add(r);
      continue;
    }
    core::Worksheet& ws = *wb.worksheet(f[0] == "Sheet1" ? 0 : 1);
    const auto a = at(f[1]);
    EXPECT_TRUE(ws.set_cell_value(a.row, a.col, decode(f[2])).has_value()) << f[1];
  }
  return wb;
}

TEST(Differential, GeneratedFormulasAgreeWithLibreOffice) {
  core::Workbook wb = build_fixture();
  core::Worksheet& ws = *wb.worksheet(0);
  const auto table = read_rows("differential.tsv");
  ASSERT_FALSE(table.empty()) << "differential.tsv missing";
  struct Row {
    std::string cell, formula, expected;
  };
  std::vector<Row> rows;
  for (const auto& f : table) {
    ASSERT_EQ(f.size(), 3u) << f[0];
    rows.push_back({f[0], f[1], f[2]});
    formula(ws, f[0], "=" + f[1]);
  }
  ASSERT_FALSE(rows.empty());
  calc(wb);
  std::string failures;
  std::size_t failed = 0;
  for (const Row& r : rows) {
    const auto a = at(r.cell);
    const core::CellValue got = ws.get_cell(a.row, a.col);
    if (!same(got, decode(r.expected))) {
      ++failed;
      failures += r.cell + "  " + r.formula + "  LibreOffice " + r.expected + "  ours " + show(got) + "\n";
    }
  }
  EXPECT_EQ(failed, 0u) << failed << " of " << rows.size() << " cases differ:\n" << failures;
}

}  // namespace
}  // namespace tabvell::calc
