// Lookups and dynamic arrays in whole calculations: exact lookups into one
// range build one index per calculation, on one thread or many and across
// levels, and never answer from a range that changed since; lookups into
// another workbook's cached columns answer as a sheet's do; the
// dynamic-array functions spill.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "calc_test_util.h"
#include "formula/eval/eval_context.h"

namespace tabvell::calc {
namespace {

using namespace testing;

std::string cell(char col, int row) { return std::string(1, col) + std::to_string(row); }

// A table A1:B2000 (keys 1..2000, values ten times the key) and, per row,
// a key in C, MATCH in D, XLOOKUP of D's position in E (a level later) and
// VLOOKUP of E's value in F (a level later again): three levels of exact
// lookups into the one column A1:A2000.
core::Workbook lookup_workbook(int rows) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  for (int i = 1; i <= 2000; ++i) {
    put(ws, cell('A', i), i);
    put(ws, cell('B', i), i * 10.0);
  }
  for (int i = 1; i <= rows; ++i) {
    put(ws, cell('C', i), (i * 7) % 2000 + 1);
    formula(ws, cell('D', i), "=MATCH(" + cell('C', i) + ",$A$1:$A$2000,0)");
    formula(ws, cell('E', i), "=XLOOKUP(" + cell('D', i) + ",$A$1:$A$2000,$B$1:$B$2000)");
    formula(ws, cell('F', i), "=VLOOKUP(" + cell('E', i) + "/10,$A$1:$B$2000,2,FALSE)");
  }
  return wb;
}

TEST(LookupCalc, OneIndexPerRangePerCalculation) {
  for (std::size_t threads : {1, 8}) {
    // 3 x 2000 formulas: more than enough for the pool to be used.
    core::Workbook wb = lookup_workbook(2000);
    CalculationOptions options;
    options.max_threads = threads;
    const std::uint64_t before = formula::exact_match_indexes_built();
    const CalculationStats s = calc(wb, options);
    EXPECT_EQ(s.errors, 0u);
    EXPECT_EQ(formula::exact_match_indexes_built() - before, 1u) << threads << " threads";
    const core::Worksheet& ws = *wb.worksheet(0);
    for (int i : {1, 777, 2000}) {
      const int key = (i * 7) % 2000 + 1;
      EXPECT_EQ(text(ws, cell('D', i)), std::to_string(key));
      EXPECT_EQ(text(ws, cell('F', i)), std::to_string(key * 10)) << i;
    }
    // Another calculation builds its own.
    calc(wb, options);
    EXPECT_EQ(formula::exact_match_indexes_built() - before, 2u);
  }
}

// INDEX over a column of formulas with an exact MATCH for its row: the
// planner finds each row before evaluation (so that each INDEX waits only
// for the formula it picks), through the calculation's cache, which the
// evaluation then goes on with: one index of the key column in all.
TEST(LookupCalc, FoldedPositionsShareTheCalculationsIndex) {
  for (std::size_t threads : {1, 8}) {
    core::Workbook wb = core::workbook_new();
    core::Worksheet& ws = *wb.worksheet(0);
    for (int i = 1; i <= 3000; ++i) {
      put(ws, cell('A', i), (i * 7) % 3000 + 1);
      formula(ws, cell('B', i), "=" + cell('A', i) + "*10");
      put(ws, cell('C', i), i);
      formula(ws, cell('D', i), "=INDEX(B$1:B$3000,MATCH(" + cell('C', i) + ",A$1:A$3000,0))");
    }
    CalculationOptions options;
    options.max_threads = threads;
    const std::uint64_t before = formula::exact_match_indexes_built();
    EXPECT_EQ(calc(wb, options).errors, 0u);
    EXPECT_EQ(formula::exact_match_indexes_built() - before, 1u) << threads << " threads";
    for (int i : {1, 1234, 3000}) EXPECT_EQ(text(ws, cell('D', i)), std::to_string(i * 10)) << i;
  }
}

// A position folded before evaluation is the one the formula finds in its
// own cell: ROW() in the MATCH is the formula's row, so the INDEX waits for
// the formula it picks (here at the end of a chain) and shows its value.
TEST(LookupCalc, FoldedPositionsAreFoundAtTheFormulasCell) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  formula(ws, "B1", "=1");
  for (int i = 1; i <= 10; ++i) {
    put(ws, cell('A', i), i);
    if (i > 1) formula(ws, cell('B', i), "=" + cell('B', i - 1) + "+1");
  }
  formula(ws, "D8", "=INDEX(B1:B10,MATCH(ROW(),A1:A10,0))");
  calc(wb);
  EXPECT_EQ(text(ws, "D8"), "8");
}

TEST(LookupCalc, AnIndexIsNotKeptPastAWriteIntoItsRange) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  // H1:H3 hold nothing the plan knows of, but G1's spill (a level after
  // A1) writes into them; D1 searches them before the spill, D2 after.
  put(ws, "A1", 1);
  formula(ws, "B1", "=A1+1");
  formula(ws, "G1", "=SEQUENCE(3,2,B1*0+10)");
  formula(ws, "D1", "=MATCH(13,H1:H3,0)");
  formula(ws, "C1", "=B1+1");
  formula(ws, "D2", "=C1*0+MATCH(13,H1:H3,0)");
  calc(wb);
  EXPECT_EQ(text(ws, "H2"), "13");
  EXPECT_EQ(text(ws, "D2"), "2");
  EXPECT_EQ(text(ws, "D1"), "2");
}

// Whole-column lookups into what the file cached of another workbook: the
// cached columns are read as one array per calculation, on one thread or
// many and across levels (D looks up C's key, E looks up D's result a
// level later), and each answer is the cached one.
TEST(LookupCalc, OneArrayPerCachedAreaPerCalculation) {
  for (std::size_t threads : {1, 8}) {
    core::Workbook wb = core::workbook_new();
    core::ExternalBook book;
    book.path = "Rates.xlsx";
    book.sheets = {"Data"};
    core::ExternalSheetCache cached;
    for (std::uint32_t r = 0; r < 500; ++r) {
      cached.cells.push_back({r, 0, core::CellValue::number(r + 1.0)});
      cached.cells.push_back({r, 1, core::CellValue::number((r + 1.0) * 3)});
    }
    book.cached_sheets.push_back(std::move(cached));
    wb.external_books.push_back(std::move(book));
    core::Worksheet& ws = *wb.worksheet(0);
    for (int i = 1; i <= 2000; ++i) {
      put(ws, cell('C', i), i % 150 + 1);
      formula(ws, cell('D', i), "=VLOOKUP(" + cell('C', i) + ",[1]Data!$A:$B,2,FALSE)");
      formula(ws, cell('E', i), "=VLOOKUP(" + cell('D', i) + ",[1]Data!$A:$B,2,FALSE)");
    }
    CalculationOptions options;
    options.max_threads = threads;
    const std::uint64_t before = formula::external_arrays_built();
    const std::uint64_t indexes_before = formula::exact_match_indexes_built();
    const CalculationStats s = calc(wb, options);
    EXPECT_EQ(s.errors, 0u);
    EXPECT_EQ(formula::external_arrays_built() - before, 1u) << threads << " threads";
    // Searched through one index of its first column, not scanned.
    EXPECT_EQ(formula::exact_match_indexes_built() - indexes_before, 1u) << threads << " threads";
    for (int i : {1, 149, 2000}) {
      const int key = i % 150 + 1;
      EXPECT_EQ(text(ws, cell('D', i)), std::to_string(key * 3)) << i;
      EXPECT_EQ(text(ws, cell('E', i)), std::to_string(key * 9)) << i;
    }
    // Another calculation builds its own.
    calc(wb, options);
    EXPECT_EQ(formula::external_arrays_built() - before, 2u);
  }
}

// Lookups into another workbook's cached whole columns (and whole rows)
// answer as the same lookups into a sheet of the workbook holding the same
// values: keys the cache holds, keys it does not, a blank key, numbers
// against numeric text, texts in another case, exact and approximate.
TEST(LookupCalc, CachedWholeColumnsAnswerAsASheetDoes) {
  core::Workbook wb = core::workbook_new();
  const std::size_t data = wb.add_worksheet("Data"), across = wb.add_worksheet("Across");
  core::Worksheet& ws = *wb.worksheet(0);
  auto txt = [](const char* s) { return core::CellValue::text(core::text_from_string(s)); };
  // Key and value of each table row; the sixth row has no key.
  const std::vector<std::pair<std::optional<core::CellValue>, const char*>> table = {
      {core::CellValue::number(1), "one"},      {core::CellValue::number(2), "two"},
      {txt("7"), "seven as text"},              {core::CellValue::number(8), "eight"},
      {txt("Abc"), "letters"},                  {std::nullopt, "gap"},
      {core::CellValue::boolean(true), "truth"}, {core::CellValue::number(2), "two again"},
      {core::CellValue::number(10), "ten"},     {core::CellValue::number(12), "twelve"}};
  core::ExternalBook book;
  book.path = "Rates.xlsx";
  book.sheets = {"Data", "Across"};
  core::ExternalSheetCache down, along;
  for (std::uint32_t i = 0; i < table.size(); ++i) {
    const auto i16 = static_cast<std::uint16_t>(i);
    if (table[i].first) {
      down.cells.push_back({i, 0, *table[i].first});
      ASSERT_TRUE(wb.worksheet(data)->set_cell_value(i, 0, *table[i].first).has_value());
      ASSERT_TRUE(wb.worksheet(across)->set_cell_value(0, i16, *table[i].first).has_value());
    }
    down.cells.push_back({i, 1, txt(table[i].second)});
    ASSERT_TRUE(wb.worksheet(data)->set_cell_value(i, 1, txt(table[i].second)).has_value());
    ASSERT_TRUE(wb.worksheet(across)->set_cell_value(1, i16, txt(table[i].second)).has_value());
  }
  for (std::uint16_t i = 0; i < table.size(); ++i) {
    if (table[i].first) along.cells.push_back({0, i, *table[i].first});
  }
  for (std::uint16_t i = 0; i < table.size(); ++i) along.cells.push_back({1, i, txt(table[i].second)});
  down.normalize();
  along.normalize();
  book.cached_sheets = {std::move(down), std::move(along)};
  wb.external_books.push_back(std::move(book));

  // {k} the key, {d} the table down, {a} the table across.
  const std::vector<std::string> lookups = {
      "VLOOKUP({k},{d}$A:$B,2,FALSE)", "VLOOKUP({k},{d}$A:$B,2,TRUE)", "MATCH({k},{d}$A:$A,0)",
      "MATCH({k},{d}$A:$A,1)",         "XLOOKUP({k},{d}$A:$A,{d}$B:$B)", "XMATCH({k},{d}$A:$A,0,-1)",
      "XMATCH({k},{d}$A:$A,1)",        "HLOOKUP({k},{a}$1:$2,2,FALSE)", "MATCH({k},{a}$1:$1,0)",
      "ROWS({d}$A:$B)&\"x\"&COLUMNS({a}$1:$2)"};
  const std::vector<std::string> keys = {"2", "99", "\"7\"", "7", "\"8\"", "8", "\"ABC\"", "TRUE", "Z100", "1.5"};
  auto written = [](std::string f, const std::string& key, const std::string& book) {
    for (auto [from, to] : {std::pair<std::string, std::string>{"{k}", key}, {"{d}", book + "Data!"},
                            {"{a}", book + "Across!"}}) {
      for (std::size_t at; (at = f.find(from)) != std::string::npos;) f.replace(at, from.size(), to);
    }
    return "=" + f;
  };
  // Row per key; the external lookup in an even column, the local one
  // beside it.
  for (std::size_t k = 0; k < keys.size(); ++k) {
    for (std::size_t f = 0; f < lookups.size(); ++f) {
      // Searched from the end, a blank key meets the empty cells past the
      // cache (whole columns of another book reach the last row, a sheet's
      // stop at its used part): not the same question.
      if (keys[k] == "Z100" && lookups[f].find(",0,-1)") != std::string::npos) continue;
      const int row = static_cast<int>(k) + 1;
      formula(ws, cell(static_cast<char>('A' + 2 * f), row), written(lookups[f], keys[k], "[1]"));
      formula(ws, cell(static_cast<char>('B' + 2 * f), row), written(lookups[f], keys[k], ""));
    }
  }
  for (std::size_t threads : {1, 4}) {
    CalculationOptions options;
    options.max_threads = threads;
    calc(wb, options);
    for (std::size_t k = 0; k < keys.size(); ++k) {
      for (std::size_t f = 0; f < lookups.size(); ++f) {
        const int row = static_cast<int>(k) + 1;
        EXPECT_EQ(text(ws, cell(static_cast<char>('A' + 2 * f), row)),
                  text(ws, cell(static_cast<char>('B' + 2 * f), row)))
            << lookups[f] << " of " << keys[k];
      }
    }
  }
  // What the answers are: held, not held, numeric text against numbers,
  // a blank key, the last of two equal keys, full-size whole columns.
  EXPECT_EQ(text(ws, "A1"), "two");
  EXPECT_EQ(text(ws, "A2"), "#N/A");
  EXPECT_EQ(text(ws, "A3"), "seven as text");
  EXPECT_EQ(text(ws, "A4") + text(ws, "A5"), "#N/A#N/A");
  EXPECT_EQ(text(ws, "A7"), "letters");
  EXPECT_EQ(text(ws, "A9") + text(ws, "E9"), "#N/A#N/A");
  EXPECT_EQ(text(ws, "I9"), "gap");
  EXPECT_EQ(text(ws, "K1"), "8");
  EXPECT_EQ(text(ws, "O1"), "two");
  EXPECT_EQ(text(ws, "S1"), "1048576x16384");
}

TEST(LookupCalc, DynamicArraysSpill) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  for (int i = 1; i <= 5; ++i) put(ws, cell('A', i), (i * 3) % 5);  // 3, 1, 4, 2, 0
  formula(ws, "C1", "=SORT(A1:A5)");
  formula(ws, "D1", "=FILTER(A1:A5,A1:A5>2)");
  formula(ws, "E1", "=UNIQUE(VSTACK(A1:A2,A1:A2))");
  formula(ws, "F1", "=TRANSPOSE(TAKE(A1:A5,2))");
  formula(ws, "F3", "=INDIRECT(\"A1:A2\")");
  formula(ws, "H1", "=SEQUENCE(2,2)");
  formula(ws, "J1", "=XLOOKUP({1;4},A1:A5,ROW(A1:A5))");
  formula(ws, "K1", "=FILTER(A1:A5,A1:A5>9)");
  // INDIRECT reads a spilled cell once its formula has run.
  formula(ws, "L1", "=INDIRECT(\"I2\")*10");
  calc(wb);
  EXPECT_EQ(text(ws, "C1") + text(ws, "C2") + text(ws, "C5"), "014");
  EXPECT_EQ(text(ws, "D1") + text(ws, "D2") + text(ws, "D3"), "34");
  EXPECT_EQ(text(ws, "E1") + text(ws, "E2") + text(ws, "E3"), "31");
  EXPECT_EQ(text(ws, "F1") + text(ws, "G1"), "31");
  EXPECT_EQ(text(ws, "F3") + text(ws, "F4"), "31");
  EXPECT_EQ(text(ws, "H1") + text(ws, "I1") + text(ws, "H2") + text(ws, "I2"), "1234");
  EXPECT_EQ(text(ws, "J1") + text(ws, "J2"), "23");
  EXPECT_EQ(text(ws, "K1"), "#CALC!");
  EXPECT_EQ(text(ws, "L1"), "40");
  // A spill that meets a stored value is refused.
  put(ws, "C3", 99);
  calc(wb);
  EXPECT_EQ(text(ws, "C1"), "#SPILL!");
}

}  // namespace
}  // namespace tabvell::calc
