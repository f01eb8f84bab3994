// Range functions over windows filled down columns, as the engine
// evaluates them level by level (through its column blocks, on one thread
// and on several), give what each formula gives evaluated alone.
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

#include "calc/calculate.h"
#include "calc_test_util.h"
#include "formula/eval/evaluator.h"
#include "formula/syntax/parser.h"

namespace tabvell::calc {
namespace {

using testing::join;

// Kind and content, numbers by their bits.
std::string exact_value(const core::CellValue& v) {
  if (v.kind() == core::CellValueKind::Number) {
    return join({"n", std::to_string(std::bit_cast<std::uint64_t>(v.as_number()))});
  }
  if (v.kind() == core::CellValueKind::Error) return join({"e", std::to_string(static_cast<int>(v.as_error()))});
  return "other";
}

// The formula evaluated on its own, with no cache, as if it stood in E1.
std::string alone(const core::Workbook& wb, const std::string& text) {
  auto tree = formula::parse_formula(text);
  EXPECT_TRUE(tree.has_value()) << text;
  if (!tree) return "failure";
  formula::EvalContext ctx;
  ctx.workbook = &wb;
  ctx.col = 4;
  auto r = formula::evaluate(*tree, ctx);
  if (!r) return "failure";
  if (r->is_empty()) return exact_value(core::CellValue::number(0));
  return exact_value(formula::value_to_cell_value(*r));
}

TEST(ColumnBlocks, FilledDownWindowsMatchFormulasEvaluatedAlone) {
  std::mt19937 rng(3);
  constexpr std::uint32_t kRows = 3000;
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  for (std::uint32_t r = 0; r < kRows + 20; ++r) {
    const unsigned pick = rng() % 100;
    if (pick < 80) {
      (void)ws.set_cell_value(r, 1, core::CellValue::number(static_cast<double>(static_cast<int>(rng() % 201) - 100) / 4));
    } else if (pick < 85) {
      (void)ws.set_cell_value(r, 1, core::CellValue::boolean(rng() % 2 == 0));
    } else if (pick < 86) {
      (void)ws.set_cell_value(r, 1, core::CellValue::error(core::CellError::Div0));
    }
  }
  std::vector<std::string> first, second;
  for (std::uint32_t r = 1; r <= kRows; ++r) {
    const std::string w = join({"B", std::to_string(r), ":B", std::to_string(r + 20)});
    first.push_back(join({"=SUMPRODUCT(", w, ",", w, ")+MAX(", w, ")"}));
    testing::formula(ws, join({"E", std::to_string(r)}), first.back());
    // A second level reading the first one's results in windows of its own.
    const std::string e = join({"E", std::to_string(r), ":E", std::to_string(std::min(kRows, r + 5))});
    second.push_back(join({"=MAX(", e, ")-MIN(", e, ")"}));
    testing::formula(ws, join({"F", std::to_string(r)}), second.back());
  }
  // Level 1 also reads numbers stored in column E below its formulas, so
  // column E is read in blocks while the level writes its results there:
  // the second level must not see those blocks.
  for (std::uint32_t r = kRows + 1; r <= kRows + 40; ++r) testing::put(ws, join({"E", std::to_string(r)}), r % 7);
  for (std::uint32_t r = 1; r <= 10; ++r) {
    testing::formula(ws, join({"H", std::to_string(r)}),
                     join({"=MAX(E", std::to_string(kRows + r), ":E", std::to_string(kRows + r + 20), ")"}));
  }
  std::vector<std::string> want;
  for (const std::string& t : first) want.push_back(alone(wb, t));
  for (std::size_t threads : {1, 4}) {
    CalculationOptions o;
    o.max_threads = threads;
    testing::calc(wb, o);
    for (std::uint32_t r = 1; r <= kRows; ++r) {
      ASSERT_EQ(exact_value(ws.get_cell(r - 1, 4)), want[r - 1]) << first[r - 1] << " threads " << threads;
    }
    // The second level against the first level's results as stored.
    for (std::uint32_t r = 1; r <= kRows; r += 7) {
      ASSERT_EQ(exact_value(ws.get_cell(r - 1, 5)), alone(wb, second[r - 1])) << second[r - 1] << " threads " << threads;
    }
  }
}

}  // namespace
}  // namespace tabvell::calc
