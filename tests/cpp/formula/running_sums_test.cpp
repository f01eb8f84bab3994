// The running sums behind SUM, COUNT and AVERAGE of long single-column
// ranges: the answers are those of the routines reading the range, to the
// last bit, whatever the column holds and whatever order, threads and
// budget the ranges are asked in.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include "eval_support.h"
#include "formula/eval/running_sums.h"

namespace tabvell::formula {
namespace {

using namespace testing;

// A column of everything a range may hold, numbers of every size among
// them, errors only in some columns.
core::Workbook random_column_book(std::mt19937& rng, std::uint32_t rows, bool with_errors) {
  core::Workbook wb = core::workbook_new();
  EXPECT_TRUE(wb.add_worksheet_named("Two").has_value());
  const double numbers[] = {1.0,     -1.0,    0.1,     -0.0,   0.0,      1e308,  -1e308, 1e-310,
                            3.5e15,  -2e-3,   1e16,    7.25,   -1e300,   1e-300, 0.3,    123456.789};
  for (std::size_t s = 0; s < 2; ++s) {
    core::Worksheet& ws = *wb.worksheet(s);
    for (std::uint32_t r = 0; r < rows; ++r) {
      const unsigned pick = rng() % 100;
      core::CellValue v;
      if (pick < 55) {
        v = num(numbers[rng() % std::size(numbers)] * (rng() % 3 == 0 ? (rng() % 1000) / 7.0 : 1.0));
      } else if (pick < 65) {
        v = text(rng() % 2 ? "12" : "x");  // numeric text too: a range passes over it
      } else if (pick < 72) {
        v = boolean(rng() % 2);
      } else if (pick < 73 && with_errors) {
        v = error(rng() % 2 ? CellError::Div0 : CellError::Na);
      } else {
        continue;  // blank
      }
      (void)ws.set_cell_value(r, 1, std::move(v));
    }
  }
  // A spilled array down the column on the first sheet: its cells read as
  // their elements.
  core::Worksheet& ws = *wb.worksheet(0);
  for (std::uint32_t r = 40; r < 44; ++r) (void)ws.set_cell_value(r, 1, core::CellValue());
  (void)ws.set_cell_formula(40, 1, "={1;2;3;4}", core::CellValue());
  core::ArrayRows spill = {{num(2.5)}, {num(-0.0)}, {text("t")}, {num(1e-3)}};
  EXPECT_TRUE(ws.store_formula_result(40, 1, std::move(spill)).has_value());
  return wb;
}

// Appends pieces (plain appends keep g++ 12's -Wrestrict quiet).
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

std::string number_bits(double x) { return cat({"n", std::to_string(std::bit_cast<std::uint64_t>(x))}); }

// Kind and content, numbers by their bits.
std::string exact(const EvalResult& r) {
  if (!r) return "failure";
  if (r->is_number()) return number_bits(r->as_number());
  if (r->is_error()) return cat({"e", std::to_string(static_cast<int>(r->as_error()))});
  return "other";
}

std::string random_query(std::mt19937& rng, std::uint32_t rows) {
  static const char* kFunctions[] = {"SUM", "COUNT", "AVERAGE"};
  // A few first rows shared by many ranges, as running totals share theirs.
  const std::uint32_t firsts[] = {1, 1, 2, 17, 40, 200};
  const std::uint32_t first = rng() % 4 == 0 ? 1 + rng() % rows : firsts[rng() % std::size(firsts)];
  const std::uint32_t length = rng() % 5 == 0 ? 1 + rng() % 70 : 60 + rng() % rows;
  const std::uint32_t last = std::min(rows, first + length - 1);
  const char* sheet = rng() % 5 == 0 ? "Two!" : "";
  return cat({"=", kFunctions[rng() % 3], "(", sheet, "B", std::to_string(first), ":B", std::to_string(last), ")"});
}

TEST(RunningSums, AnswersAsTheRoutinesReadingTheRangeToTheBit) {
  constexpr std::uint32_t kRows = 700;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    core::Workbook wb = random_column_book(rng, kRows, seed % 3 != 0);
    EvalCache cache;
    cache.index_sheet_names(wb);
    for (int q = 0; q < 300; ++q) {
      const std::string f = random_query(rng, kRows);
      const std::string plain = exact(eval_at(&wb, f));  // no cache: no running sums
      ASSERT_EQ(exact(eval_at(&wb, f, 0, "D1", &cache)), plain) << f << " seed " << seed;
    }
    EXPECT_FALSE(cache.running_sums->empty());
  }
}

TEST(RunningSums, ThreadsSharingTheSumsGetTheSameAnswers) {
  constexpr std::uint32_t kRows = 5000;
  std::mt19937 rng(99);
  core::Workbook wb = random_column_book(rng, kRows, false);
  std::vector<std::string> queries;
  std::vector<std::string> expected;
  for (int q = 0; q < 800; ++q) {
    queries.push_back(random_query(rng, kRows));
    expected.push_back(exact(eval_at(&wb, queries.back())));
  }
  EvalCache cache;
  cache.index_sheet_names(wb);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Each thread asks all ranges, from its own starting point.
      for (std::size_t k = 0; k < queries.size(); ++k) {
        const std::size_t i = (k + t * 97) % queries.size();
        if (exact(eval_at(&wb, queries[i], 0, "D1", &cache)) != expected[i]) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(RunningSums, NothingPastTheBudget) {
  core::Workbook wb = core::workbook_new();
  for (std::uint32_t r = 0; r < 300; ++r) (void)wb.worksheet(0)->set_cell_value(r, 0, num(r));
  const core::Worksheet& ws = *wb.worksheet(0);
  // Room for the column and its first block of 256 entries, not the next.
  RunningSums sums(300);
  const auto a = sums.span(ws, 0, 0, 0, 99);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->sum, 4950);
  EXPECT_EQ(a->count, 100u);
  EXPECT_FALSE(sums.span(ws, 0, 0, 0, 299).has_value());  // would need a second block
  EXPECT_TRUE(sums.span(ws, 0, 0, 0, 255).has_value());   // what the first block holds still answers
  EXPECT_LE(sums.used(), 300u);
  // An error ends the entries: past it, the error.
  (void)wb.worksheet(0)->set_cell_value(5, 1, error(CellError::Num));
  RunningSums with_error;
  const auto e = with_error.span(ws, 0, 1, 0, 200);
  ASSERT_TRUE(e && e->error);
  EXPECT_EQ(*e->error, CellError::Num);
  EXPECT_EQ(with_error.span(ws, 0, 1, 0, 4)->sum, 0);  // the rows before it are blank
  EXPECT_FALSE(with_error.span(ws, 0, 1, 0, 4)->error);
}

TEST(EvalCacheBudget, ReadsPastTheBudgetAreNotKept) {
  core::Workbook wb = core::workbook_new();
  for (std::uint32_t r = 0; r < 100; ++r) (void)wb.worksheet(0)->set_cell_value(r, 0, num(r));
  EvalCache cache;
  cache.index_sheet_names(wb);
  EXPECT_EQ(exact(eval_at(&wb, "=SUM(A1:A10)", 0, "D1", &cache)), exact(eval_at(&wb, "=SUM(A1:A10)")));
  EvalCache full;
  full.index_sheet_names(wb);
  ASSERT_TRUE(full.reserve_cells(EvalCache::kCellBudget));
  EXPECT_FALSE(full.reserve_cells(1));
  EXPECT_EQ(exact(eval_at(&wb, "=MAX(A1:A10)+SUMPRODUCT(A1:A10,A1:A10)", 0, "D1", &full)),
            exact(eval_at(&wb, "=MAX(A1:A10)+SUMPRODUCT(A1:A10,A1:A10)")));
  EXPECT_EQ(exact(eval_at(&wb, "=MATCH(7,A1:A100,0)", 0, "D1", &full)), number_bits(8.0));
  EXPECT_TRUE(full.reference_match_indexes.empty());
}

}  // namespace
}  // namespace tabvell::formula
