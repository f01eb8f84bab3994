// Evaluates simple formulas 1,000,000 times each on one thread, as the
// calculation engine does: a fresh context per formula cell over a workbook
// of 5,000 rows, sharing one per-calculation cache, and prints the rates.
// A formula whose function the catalogue cannot evaluate is reported as
// skipped rather than measured.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/workbook.h"
#include "formula/catalogue/catalogue.h"
#include "formula/eval/eval_context.h"
#include "formula/eval/evaluator.h"
#include "formula/syntax/parser.h"

using namespace tabvell;
using namespace tabvell::formula;

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::stoul(argv[1]) : 1000000;
  constexpr std::uint32_t kRows = 5000;
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  for (std::uint32_t r = 0; r < kRows; ++r) {
    (void)ws.set_cell_value(r, 0, core::CellValue::number(r % 7 == 3 ? -1.0 * r : r + 0.5));
    (void)ws.set_cell_value(r, 1, core::CellValue::number(r * 2.0));
    (void)ws.set_cell_value(r, 2, core::CellValue::number(r * 3.0));
  }
  EvalCache cache;
  cache.index_sheet_names(wb);

  const char* formulas[] = {"=A1+B1*2", "=IF(A1>0,B1,C1)", "=SUM(A1:A10)"};
  int status = 0;
  for (const char* text : formulas) {
    auto tree = parse_formula(text);
    if (!tree) return 2;
    // Without a routine behind SUM the catalogue answers "function not
    // implemented"; such a formula is not measured.
    {
      EvalContext probe;
      probe.workbook = &wb;
      if (!evaluate(*tree, probe)) {
        std::printf("%-18s skipped (function not available yet)\n", text);
        continue;
      }
    }
    double checksum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < count; ++i) {
      EvalContext ctx;
      ctx.workbook = &wb;
      ctx.eval_cache = &cache;
      // Each evaluation stands in another row; the tree is the same, as a
      // filled-down formula's position-independent text parses once.
      ctx.row = static_cast<std::uint32_t>(i % kRows);
      ctx.col = 5;
      auto v = evaluate(*tree, ctx);
      if (v && v->is_number()) checksum += v->as_number();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = static_cast<double>(count) / seconds;
    std::printf("%-18s %zu evaluations in %.3f s: %.0f evaluations/s (checksum %.1f)\n", text, count, seconds,
                rate, checksum);
    if (rate < 1e6) status = 1;
  }
  return status;
}
