// The conditional aggregates over criteria columns shared by a calculation
// (columns read into classes of equal values once several formulas met
// them) give what the walk over the cells gives, criterion by criterion:
// numbers near each other, texts in other letter case and beyond ASCII,
// wildcards, blanks, booleans, errors, a column of few values and one of
// thousands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/workbook.h"
#include "formula/eval/eval_context.h"
#include "formula/eval/evaluator.h"
#include "formula/eval/functions/criteria_columns.h"
#include "formula/syntax/parser.h"

namespace tabvell::formula {
namespace {

constexpr std::uint32_t kRows = 6000;

core::Workbook table() {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  const char* words[] = {"east", "EAST", "East", "west", "", "äpfel", "Äpfel", "5", "a*b", "apple", "apricot"};
  for (std::uint32_t r = 0; r < kRows; ++r) {
    core::CellValue a;
    switch (r % 9) {
      case 0: a = core::CellValue::number(static_cast<double>(r % 7)); break;
      case 1: a = core::CellValue::text(core::text_from_string(words[r % std::size(words)])); break;
      case 2: a = core::CellValue::boolean(r % 2 == 0); break;
      case 3: a = core::CellValue::error(r % 4 ? core::CellError::Na : core::CellError::Div0); break;
      case 4: break;  // empty
      case 5: a = core::CellValue::number(r % 2 ? 0.3 : 0.1 + 0.2); break;  // equal within the tolerance
      case 6: a = core::CellValue::number(5 + (r % 3) * 1e-11); break;
      case 7: a = core::CellValue::text(core::text_from_string(words[(r / 9) % std::size(words)])); break;
      default: a = core::CellValue::number(-static_cast<double>(r % 5)); break;
    }
    if (!a.is_empty()) {
      EXPECT_TRUE(ws.set_cell_value(r, 0, a).has_value());
    }
    EXPECT_TRUE(ws.set_cell_value(r, 1, core::CellValue::number((r * 37) % 100)).has_value());
    EXPECT_TRUE(ws.set_cell_value(r, 2, core::CellValue::text(core::text_from_string(words[(r * 5) % std::size(words)])))
                    .has_value());
    // The amounts, an error among them far down.
    const core::CellValue d = r == 5777 ? core::CellValue::error(core::CellError::Ref)
                                        : core::CellValue::number(0.5 * static_cast<double>(r % 1000));
    EXPECT_TRUE(ws.set_cell_value(r, 3, d).has_value());
    // Thousands of distinct values: numbers and texts.
    const core::CellValue e = r % 2 ? core::CellValue::number(0.5 * r + (r % 4 == 1 ? 3e-11 : 0))
                                    : core::CellValue::text(core::text_from_string("id" + std::to_string(r)));
    EXPECT_TRUE(ws.set_cell_value(r, 4, e).has_value());
  }
  return wb;
}

std::string evaluate_text(const core::Workbook& wb, const std::string& text, EvalCache* cache) {
  auto tree = parse_formula(text);
  EXPECT_TRUE(tree.has_value()) << text;
  if (!tree) return "";
  EvalContext ctx;
  ctx.workbook = &wb;
  ctx.eval_cache = cache;
  ctx.col = 10;
  auto v = evaluate(*tree, ctx);
  return v ? debug_string(*v) : "failed";
}

TEST(CriteriaColumns, SharedColumnsSelectAsTheCellsDo) {
  const core::Workbook wb = table();
  const std::string n = std::to_string(kRows);
  auto col = [&](char c) { return std::string("$") + c + "$1:$" + c + "$" + n; };
  const char* criteria[] = {"5", "\"5\"", "\"=5\"", "\">=0.3\"", "0.3", "TRUE", "\"true\"", "\"east\"", "\"EAST\"",
                            "\"<>east\"", "\"e*\"", "\"?ast\"", "\"~*\"", "\"a~*b\"", "\"\"", "\"=\"", "\"<>\"",
                            "\"#N/A\"", "\"äpfel\"", "\"ÄPFEL\"", "\"<e\"", "-3", "\"<0\"", "\"ap*\"", "\"id1234\"",
                            "\"ID1234\"", "1234.5", "\">2999\""};
  std::vector<std::string> formulas;
  for (const char* c : criteria) {
    const std::string k(c);
    formulas.push_back("=COUNTIF(" + col('A') + "," + k + ")");
    formulas.push_back("=SUMIF(" + col('A') + "," + k + "," + col('D') + ")");
    formulas.push_back("=AVERAGEIF(" + col('C') + "," + k + "," + col('B') + ")");
    formulas.push_back("=COUNTIFS(" + col('A') + "," + k + "," + col('B') + ",\">=50\")");
    formulas.push_back("=SUMIFS(" + col('D') + "," + col('C') + "," + k + "," + col('A') + ",\"<>west\")");
    formulas.push_back("=AVERAGEIFS(" + col('B') + "," + col('A') + "," + k + ")");
    formulas.push_back("=MAXIFS(" + col('B') + "," + col('C') + "," + k + "," + col('B') + ",\"<90\")");
    formulas.push_back("=MINIFS(" + col('D') + "," + col('E') + "," + k + ")");
    formulas.push_back("=COUNTIFS(" + col('E') + "," + k + "," + col('A') + ",\"<>\")");
  }
  EvalCache cache;
  cache.index_sheet_names(wb);
  // Twice over: the first formulas meet the columns before they are read
  // into classes, the later ones (and every one the second time) select
  // through them.
  for (int round = 0; round < 2; ++round) {
    for (const std::string& f : formulas) {
      EXPECT_EQ(evaluate_text(wb, f, &cache), evaluate_text(wb, f, nullptr)) << f << " (round " << round << ")";
    }
  }
  std::size_t read = 0;
  cache.criteria_columns.for_each([&](const core::SheetRange&, const auto& slot) { read += slot->column() != nullptr; });
  EXPECT_EQ(read, 5u);  // columns A to E
}

}  // namespace
}  // namespace tabvell::formula
