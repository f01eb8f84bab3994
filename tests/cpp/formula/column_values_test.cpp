// The column blocks behind the small windows of range functions: a window
// read through them gives what the routines reading the cells give, to the
// last bit, whatever the column holds (numbers, texts, booleans, errors,
// blanks, spilled cells) and wherever the window lies against the blocks.
#include <gtest/gtest.h>

#include <bit>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include "eval_support.h"
#include "formula/eval/column_values.h"

namespace tabvell::formula {
namespace {

using namespace testing;

std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

// Kind and content, numbers by their bits.
std::string exact(const EvalResult& r) {
  if (!r) return "failure";
  if (r->is_number()) return join({"n", std::to_string(std::bit_cast<std::uint64_t>(r->as_number()))});
  if (r->is_error()) return join({"e", std::to_string(static_cast<int>(r->as_error()))});
  return "other";
}

// Column B over rows 1..rows: mostly numbers, with texts, booleans, blanks,
// an error now and then, and a spilled array across the first block's end.
core::Workbook mixed_column_book(std::mt19937& rng, std::uint32_t rows, bool with_errors) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  for (std::uint32_t r = 0; r < rows; ++r) {
    const unsigned pick = rng() % 100;
    core::CellValue v;
    if (pick < 70) {
      v = num(static_cast<double>(static_cast<int>(rng() % 2001) - 1000) / 8.0);
    } else if (pick < 78) {
      v = text(rng() % 2 ? "12" : "x");
    } else if (pick < 85) {
      v = boolean(rng() % 2);
    } else if (pick < 86 && with_errors) {
      v = error(rng() % 2 ? CellError::Div0 : CellError::Na);
    } else {
      continue;
    }
    (void)ws.set_cell_value(r, 1, std::move(v));
    // A neighbour in the same rows, so that rows hold more than one entry.
    if (rng() % 3 == 0) (void)ws.set_cell_value(r, 2, num(r));
  }
  const std::uint32_t first = ColumnValues::kBlockRows - 2;
  for (std::uint32_t r = first; r < first + 4; ++r) (void)ws.set_cell_value(r, 1, core::CellValue());
  (void)ws.set_cell_formula(first, 1, "={1;2;3;4}", core::CellValue());
  core::ArrayRows spill = {{num(2.5)}, {error(CellError::Value)}, {text("t")}, {boolean(true)}};
  EXPECT_TRUE(ws.store_formula_result(first, 1, std::move(spill)).has_value());
  return wb;
}

TEST(ColumnValues, WindowsReadThroughBlocksAnswerAsTheCellsDo) {
  constexpr std::uint32_t kRows = 2 * ColumnValues::kBlockRows + 100;
  static const char* kCalls[] = {"SUMPRODUCT(W,W)", "MAX(W)", "MIN(W)", "SUM(W)", "COUNT(W)", "PRODUCT(W)",
                                 "SUMPRODUCT(W,W)+MAX(W)"};
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    core::Workbook wb = mixed_column_book(rng, kRows, seed % 3 != 0);
    EvalCache cache;
    cache.index_sheet_names(wb);
    cache.column_values = std::make_shared<ColumnValues>();
    for (int q = 0; q < 400; ++q) {
      // Windows near the ends of the blocks as often as elsewhere.
      const std::uint32_t near = (1 + rng() % 2) * ColumnValues::kBlockRows;
      const std::uint32_t first = rng() % 2 ? near - rng() % 30 : 1 + rng() % kRows;
      const std::uint32_t last = std::min<std::uint32_t>(kRows, first + static_cast<std::uint32_t>(rng() % 40));
      const std::string w = join({"B", std::to_string(first), ":B", std::to_string(last)});
      std::string f = join({"=", kCalls[rng() % std::size(kCalls)]});
      for (std::size_t at; (at = f.find('W')) != std::string::npos;) f.replace(at, 1, w);
      const std::string plain = exact(eval_at(&wb, f));  // no cache: the cells read in place
      ASSERT_EQ(exact(eval_at(&wb, f, 0, "E1", &cache)), plain) << f << " seed " << seed;
    }
    EXPECT_FALSE(cache.column_values->empty());
  }
}

TEST(ColumnValues, BlocksAreReadOnceAskedForSeveralTimesAndWithinTheBudget) {
  std::mt19937 rng(7);
  core::Workbook wb = mixed_column_book(rng, 3000, false);
  const core::Worksheet& ws = *wb.worksheet(0);
  ColumnValues values(ColumnValues::kBlockRows);  // room for one block
  const ColumnValues::Block* first = nullptr;
  for (int i = 0; i < 10 && !first; ++i) first = values.block(ws, 0, 1, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(values.block(ws, 0, 1, 0), first);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(values.block(ws, 0, 1, 1), nullptr);
  // Threads asking at once share one block.
  ColumnValues shared;
  std::vector<const ColumnValues::Block*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100 && !seen[t]; ++i) seen[t] = shared.block(ws, 0, 1, 2);
    });
  }
  for (std::thread& t : threads) t.join();
  for (const ColumnValues::Block* b : seen) EXPECT_EQ(b, seen[0]);
  ASSERT_NE(seen[0], nullptr);
}

}  // namespace
}  // namespace tabvell::formula
