// DSUM and DCOUNT over a database of 1,000,000 records with a criteria row
// of three conditions (a text, a numeric comparison and a wildcard pattern),
// evaluated through the evaluator on one thread, beside SUMIFS making the
// same selection over the same columns and a plain loop over columns held
// as vectors (no cell store, no criteria parsing).
//
//   bench_formula_database [rows] [repetitions]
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

namespace {

core::CellValue text(const char* t) { return core::CellValue::text(core::text_from_string(t)); }

}  // namespace

int main(int argc, char** argv) {
  const std::uint32_t rows = argc > 1 ? static_cast<std::uint32_t>(std::stoul(argv[1])) : 1000000;
  const int reps = argc > 2 ? std::stoi(argv[2]) : 10;

  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  const bench::SalesColumns table(rows);
  (void)ws.set_cell_value(0, 0, text("Region"));
  (void)ws.set_cell_value(0, 1, text("Qty"));
  (void)ws.set_cell_value(0, 2, text("Product"));
  (void)ws.set_cell_value(0, 3, text("Amount"));
  table.put(ws, 1);
  // The criteria range F1:H2.
  (void)ws.set_cell_value(0, 5, text("Region"));
  (void)ws.set_cell_value(0, 6, text("Qty"));
  (void)ws.set_cell_value(0, 7, text("Product"));
  (void)ws.set_cell_value(1, 5, text("east"));
  (void)ws.set_cell_value(1, 6, text(">=50"));
  (void)ws.set_cell_value(1, 7, text("a*"));
  EvalCache cache;
  cache.index_sheet_names(wb);

  const std::string last = std::to_string(rows + 1);
  const std::string database = "A1:D" + last;
  const std::string formulas[] = {
      "=DSUM(" + database + ",\"Amount\",F1:H2)",
      "=DCOUNT(" + database + ",\"Amount\",F1:H2)",
      "=SUMIFS(D2:D" + last + ",A2:A" + last + ",\"east\",B2:B" + last + ",\">=50\",C2:C" + last + ",\"a*\")",
  };
  const char* const labels[] = {"DSUM", "DCOUNT", "SUMIFS"};

  const auto [loop_count, loop_sum, loop_ms] = bench::plain_loop(table, reps);

  int status = 0;
  for (std::size_t f = 0; f < std::size(formulas); ++f) {
    auto tree = parse_formula(formulas[f]);
    if (!tree) return 2;
    const auto [best, total, cpu, value] = bench::time_evaluation(wb, cache, *tree, reps);
    const double want = f == 1 ? loop_count : loop_sum;
    if (value != want) {
      std::printf("%s gave %.17g, the plain loop %.17g\n", labels[f], value, want);
      status = 1;
    }
    std::printf("%-7s %u records, 3 conditions: %7.2f ms per call (best %.2f, processor %.2f)   plain loop over "
                "vectors: %.2f ms\n",
                labels[f], rows, total / reps, best, cpu / reps, loop_ms);
  }
  return status;
}
