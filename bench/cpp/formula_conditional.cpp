// COUNTIFS and SUMIFS over 1,000,000 rows with three criteria (a text, a
// numeric comparison and a wildcard pattern), evaluated through the
// evaluator on one thread, beside the same selection made by a plain loop
// over columns already held as vectors (no cell store, no criteria parsing):
// the lower bound a spreadsheet's cell reading can approach. Each call has a
// cache of its own, as a lone formula in a calculation has (many formulas
// over the same columns share them: bench_calc_first); the figures are
// given with the cache fresh, and with the sheet's used rectangle already in
// it (found once per calculation level whatever the number of formulas).
//
//   bench_formula_conditional [rows] [repetitions]
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/workbook.h"
#include "formula/eval/eval_context.h"
#include "formula/eval/evaluator.h"
#include "formula/syntax/parser.h"
#include "sales_columns.h"

using namespace tabvell;
using namespace tabvell::formula;

int main(int argc, char** argv) {
  const std::uint32_t rows = argc > 1 ? static_cast<std::uint32_t>(std::stoul(argv[1])) : 1000000;
  const int reps = argc > 2 ? std::stoi(argv[2]) : 10;

  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  const bench::SalesColumns table(rows);
  table.put(ws, 0);

  const std::string n = std::to_string(rows);
  const std::string criteria = "A1:A" + n + ",\"east\",B1:B" + n + ",\">=50\",C1:C" + n + ",\"a*\"";
  const std::string formulas[] = {"=COUNTIFS(" + criteria + ")", "=SUMIFS(D1:D" + n + "," + criteria + ")",
                                  "=MAX(D1:D" + n + ")"};

  // The plain loop: the same selection over vectors.
  const auto [loop_count, loop_sum, loop_ms] = bench::plain_loop(table, reps);

  int status = 0;
  for (const std::string& text : formulas) {
    auto tree = parse_formula(text);
    if (!tree) return 2;
    bench::EvalTimes times, warm;
    for (int i = 0; i < reps; ++i) {
      for (const bool used_known : {false, true}) {
        EvalCache cache;
        cache.index_sheet_names(wb);
        if (used_known) {
          EvalContext ctx;
          ctx.workbook = &wb;
          ctx.eval_cache = &cache;
          (void)sheet_used_range(ctx, 0);
        }
        const bench::EvalTimes one = bench::time_evaluation(wb, cache, *tree, 1);
        bench::EvalTimes& into = used_known ? warm : times;
        into.best = std::min(into.best, one.best);
        into.total += one.total;
        into.cpu += one.cpu;
        into.value = one.value;
      }
    }
    const auto [best, total, cpu, value] = times;
    if (text.starts_with("=MAX(")) {
      std::printf("MAX of the amount column, for scale: %.2f ms per call (best %.2f, processor %.2f)\n", total / reps,
                  best, cpu / reps);
      continue;
    }
    const bool is_count = text.starts_with("=COUNTIFS");
    const double want = is_count ? loop_count : loop_sum;
    if (value != want) {
      std::printf("%s gave %.17g, the plain loop %.17g\n", is_count ? "COUNTIFS" : "SUMIFS", value, want);
      status = 1;
    }
    std::printf("%-9s %u rows, 3 criteria: %7.2f ms per call (best %.2f, processor %.2f; the used rectangle known: "
                "best %.2f)   plain loop over vectors: %.2f ms\n",
                is_count ? "COUNTIFS" : "SUMIFS", rows, total / reps, best, cpu / reps, warm.best, loop_ms);
  }
  return status;
}
