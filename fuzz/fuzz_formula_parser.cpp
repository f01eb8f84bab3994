// libFuzzer target for the formula tokenizer and parser: formula text comes
// from files, so any bytes must parse or fail with a message, and a parsed
// tree must print, copy to an equal tree, evaluate against a small workbook
// and be torn down. Text is parsed as a workbook's formulas are, so names
// after a sheet prefix ("Data!Total") are read too; the small workbook has
// such a name local to its second sheet.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/workbook.h"
#include "formula/eval/evaluator.h"
#include "formula/syntax/expr.h"
#include "formula/syntax/parser.h"

namespace {

const tabvell::core::Workbook& fixture() {
  static const tabvell::core::Workbook wb = [] {
    auto book = tabvell::core::workbook_new();
    auto* sheet = book.worksheet(0);
    for (std::uint32_t r = 0; r < 8; ++r) {
      (void)sheet->set_cell_value(r, 0, tabvell::core::CellValue::number(r + 1));
    }
    const std::size_t data = book.add_worksheet("Data");
    (void)book.worksheet(data)->set_cell_value(1, 1, tabvell::core::CellValue::number(5));
    book.named_ranges().add({data, "Total", "Data!$B$2:$B$4", std::nullopt, false});
    book.named_ranges().add({std::nullopt, "Whole", "Sheet1!$A$1:$A$8", std::nullopt, false});
    return book;
  }();
  return wb;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tree = tabvell::formula::parse_formula(text, tabvell::formula::kWorkbookParseOptions);
  if (!tree) {
    if (tree.error().message().empty()) __builtin_trap();
    return 0;
  }
  (void)tabvell::formula::debug_string(*tree);
  // The engine copies trees from its parse cache.
  if (!(tree->clone() == *tree)) __builtin_trap();
  tabvell::formula::EvalContext ctx;
  ctx.workbook = &fixture();
  ctx.sheet = 0;
  ctx.row = 20;
  ctx.col = 3;
  (void)tabvell::formula::evaluate(*tree, ctx);
  return 0;
}
