// The database functions through the evaluator: the LibreOffice golden
// table (gen_database_golden.py) over its fixture, and the behaviours the
// table cannot show (criteria read from arrays, whole-column databases,
// records without stored cells, the walk's stop at DGET's second match).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "eval_support.h"
#include "golden_table.h"

namespace tabvell::formula {
namespace {

namespace gt = golden_table;
using testing::eval_at;
using testing::put;
using testing::show;

core::Workbook golden_fixture() {
  core::Workbook wb = core::workbook_new();
  for (const auto& f : gt::read_rows(gt::table_path("database_fixture.tsv"))) {
    put(wb, 0, f[0], testing::decode_cell(f[1]));
  }
  return wb;
}

TEST(Database, MatchesLibreOfficeOrTheListedDifference) {
  const core::Workbook wb = golden_fixture();
  const auto rows = gt::read_table(gt::table_path("database_golden.tsv"));
  ASSERT_GT(rows.size(), 300u);
  std::string failures;
  for (const gt::Row& row : rows) {
    const EvalResult r = eval_at(&wb, "=" + row.formula, 0, "ZZ1");
    ASSERT_TRUE(r) << row.formula << ": " << r.error().message();
    const bool ok = row.expected == "_" ? r->is_empty() : gt::matches(row.expected, *r, 1e-13);
    if (!ok) {
      failures += row.formula + "  expected " + row.expected + "  got " + gt::show(*r) +
                  (row.reason.empty() ? "" : "  [" + row.reason + "]") + "\n";
    }
  }
  EXPECT_TRUE(failures.empty()) << failures;
}


// The cases stand in ZZ1, away from the fixture.
void expect_cases(const core::Workbook& wb, std::initializer_list<testing::ShownCase> cases) {
  testing::expect_cases(wb, cases, "ZZ1");
}

TEST(Database, ArraysWholeColumnsAndTheOrderOfFailures) {
  const core::Workbook wb = golden_fixture();
  expect_cases(wb, {
      // A database or criteria range may be an array.
      {"=DSUM({\"a\",\"b\";1,2;3,4},\"b\",{\"a\";\">1\"})", "4"},
      {"=DSUM(A1:E12,\"Price\",{\"Type\";\"fruit\"})", "7.25"},
      {"=DGET({\"a\",\"b\";1,2;3,4},2,{\"A\";3})", "4"},
      // A whole-column database reads the used rows.
      {"=DSUM(A:E,\"Price\",G1:G2)", "7.25"},
      {"=DCOUNTA(A:E,\"Qty\",L1)", "9"},
      // A reference of several areas is no table.
      {"=DSUM((A1:E12,A1:E12),\"Price\",G1:G2)", "#VALUE!"},
      {"=DSUM(A1:E12,\"Price\",(G1:G2,G1:G2))", "#VALUE!"},
      // The database first, then the field, then the criteria.
      {"=DSUM(#N/A,#DIV/0!,#REF!)", "#N/A"},
      {"=DSUM(A1:E12,#DIV/0!,Z1:Z2)", "#DIV/0!"},
      {"=DSUM(A1:E12,\"Nope\",Z1:Z2)", "#VALUE!"},
      {"=DSUM(A1:E12,\"Price\",Z1:Z2)", "#DIV/0!"},
      // The field by number: truncated, from 1 to the number of columns.
      {"=DSUM(A1:E12,3.9,G1:G2)", "7.25"},
      {"=DSUM(A1:E12,\"3\",G1:G2)", "#VALUE!"},
      // DGET gives the field value as it is, an empty one as Empty.
      {"=DGET(A1:E12,\"Note\",AF1:AF2)", "\"b\""},
      {"=DGET(A1:E12,\"Qty\",AL1:AL2)", "_"},
  });
}

// A comparison with a number compares numbers only, and wildcards match
// texts only.
TEST(Database, NumbersCompareWithNumbersAndWildcardsWithTexts) {
  core::Workbook wb = core::workbook_new();
  const char* salaries[] = {"Salary", "60000", "n/a", "50000", "", "70000"};
  for (int row = 1; row <= 6; ++row) {
    const std::string cell = "A" + std::to_string(row);
    if (row == 1 || row == 3) {
      put(wb, 0, cell, testing::text(salaries[row - 1]));
    } else if (row != 5) {
      put(wb, 0, cell, testing::num(std::stod(salaries[row - 1])));
    }
  }
  put(wb, 0, "A7", testing::text("55555"));
  put(wb, 0, "C1", testing::text("Salary"));
  put(wb, 0, "C2", testing::text(">=55000"));
  put(wb, 0, "D1", testing::text("Salary"));
  put(wb, 0, "D2", testing::text("<>55000"));
  put(wb, 0, "E1", testing::text("Salary"));
  put(wb, 0, "E2", testing::text("5*"));
  put(wb, 0, "F1", testing::text("Salary"));
  put(wb, 0, "F2", testing::text("<>*"));
  expect_cases(wb, {
      {"=DCOUNTA(A1:A7,\"Salary\",C1:C2)", "2"},   // not "n/a", not the text "55555"
      {"=DSUM(A1:A7,\"Salary\",C1:C2)", "130000"},
      {"=DCOUNTA(A1:A7,\"Salary\",D1:D2)", "5"},   // "<>" holds for every value but 55000
      {"=DCOUNTA(A1:A7,\"Salary\",E1:E2)", "1"},   // the text "55555", not 50000
      {"=DCOUNT(A1:A7,\"Salary\",F1:F2)", "3"},    // the numbers and the empty record
  });
}

// Records whose stored cells are far apart are read without visiting the
// empty rows between them one by one, and DGET stops at its second match.
TEST(Database, SparseRecordsAndEmptyRecords) {
  core::Workbook wb = core::workbook_new();
  put(wb, 0, "A1", testing::text("h"));
  put(wb, 0, "A1000000", testing::num(5));
  put(wb, 0, "C1", testing::text("h"));
  put(wb, 0, "C2", testing::text("="));
  put(wb, 0, "D1", testing::text("h"));
  put(wb, 0, "D2", testing::text(">1"));
  expect_cases(wb, {
      {"=DGET(A1:A1000000,\"h\",C1:C2)", "#NUM!"},  // every empty record matches "="
      {"=DCOUNTA(A1:A1000000,\"h\",C1)", "1"},
      {"=DSUM(A1:A1000000,\"h\",D1:D2)", "5"},
      {"=DGET(A:A,\"h\",D1:D2)", "5"},
      {"=DSUM(A1:A2,\"h\",C1:C2)", "0"},
  });
  // Sparse records meet a long criteria range quickly: the empty ones are
  // tested once for all.
  for (int row = 2; row <= 20001; ++row) {
    put(wb, 0, "E" + std::to_string(row), testing::text("<>" + std::to_string(row)));
  }
  put(wb, 0, "E1", testing::text("h"));
  expect_cases(wb, {{"=DSUM(A1:A1000000,\"h\",E1:E20001)", "5"}});
}

// A call that may need more condition tests than are made is refused
// before it starts.
TEST(Database, BoundedWork) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  (void)ws.set_cell_value(0, 0, testing::text("h"));
  for (std::uint32_t row = 1; row <= 100000; ++row) (void)ws.set_cell_value(row, 0, testing::num(row));
  // One condition row of 16,000 conditions on the one column.
  for (std::uint16_t col = 2; col < 16002; ++col) {
    (void)ws.set_cell_value(0, col, testing::text("h"));
    (void)ws.set_cell_value(1, col, testing::text(">0"));
  }
  expect_cases(wb, {
      {"=DSUM(A1:A100001,\"h\",C1:WQL2)", "#NUM!"},
      {"=DSUM(A1:A1001,\"h\",C1:WQL2)", "500500"},
  });
}

// A record's values may be handed over in two pieces, and texts that live
// only as long as the first piece (rich text) must still be read right.
TEST(Database, WideRecordsOfRichText) {
  core::Workbook wb = core::workbook_new();
  constexpr int kCols = 100;
  for (int row = 1; row <= 4; ++row) {
    for (int col = 1; col <= kCols; ++col) {
      const std::string text = row == 1 ? "c" + std::to_string(col)
                                        : "r" + std::to_string(row) + "c" + std::to_string(col);
      (void)wb.worksheet(0)->set_cell_value(row - 1, col - 1,
                                            core::CellValue::rich_text({{text.substr(0, 2), {}},
                                                                        {text.substr(2), {}}}));
    }
  }
  put(wb, 0, "DA1", testing::text("c100"));
  put(wb, 0, "DA2", testing::text("r3c100"));
  put(wb, 0, "DB1", testing::text("c99"));
  put(wb, 0, "DB2", testing::text("r4*"));
  expect_cases(wb, {
      {"=DGET(A1:CV4,\"c1\",DA1:DA2)", "\"r3c1\""},
      {"=DGET(A1:CV4,\"c60\",DB1:DB2)", "\"r4c60\""},
      {"=DCOUNTA(A1:CV4,\"c2\",DA1)", "3"},
  });
}

}  // namespace
}  // namespace tabvell::formula
