// DSUM and DCOUNT over a database of 1,000,000 records with a criteria row
// of three conditions (a text, a numeric comparison and a wildcard pattern),
// evaluated through the evaluator on one thread, beside SUMIFS making the
// same selection over the same columns and a plain loop over columns held
// as vectors (no cell store, no criteria parsing).
//
//   bench_formula_database [rows] [repetitions]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "core/workbook.h"
#include "formula/eval_context.h"
#include "formula/evaluator.h"
#include "formula/parser.h"

using namespace tabvell;
using namespace tabvell::formula;

namespace {

const char* const kRegions[] = {"east", "west", "north", "south", "EAST"};
const char* const kProducts[] = {"apple", "apricot", "banana", "cherry", "avocado", "date", "fig"};

double milliseconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The calling thread's processor time in milliseconds: on a shared machine
// the wall clock also counts the time other programs held the processor.
double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

core::CellValue text(const char* t) { return core::CellValue::text(core::text_from_string(t)); }

}  // namespace

int main(int argc, char** argv) {
  const std::uint32_t rows = argc > 1 ? static_cast<std::uint32_t>(std::stoul(argv[1])) : 1000000;
  const int reps = argc > 2 ? std::stoi(argv[2]) : 10;

  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  // Each distinct text is held once and shared by its cells, as the
  // shared-strings table of a file is read.
  std::vector<core::SharedText> regions, products;
  for (const char* t : kRegions) regions.push_back(core::text_from_string(t));
  for (const char* t : kProducts) products.push_back(core::text_from_string(t));
  std::vector<int> region(rows), product(rows);
  std::vector<double> quantity(rows), amount(rows);
  (void)ws.set_cell_value(0, 0, text("Region"));
  (void)ws.set_cell_value(0, 1, text("Qty"));
  (void)ws.set_cell_value(0, 2, text("Product"));
  (void)ws.set_cell_value(0, 3, text("Amount"));
  for (std::uint32_t r = 0; r < rows; ++r) {
    region[r] = static_cast<int>((r * 7 + r / 13) % 5);
    product[r] = static_cast<int>((r * 3 + r / 7) % 7);
    quantity[r] = static_cast<double>((r * 37) % 100);
    amount[r] = 0.5 * static_cast<double>(r % 1000);
    (void)ws.set_cell_value(r + 1, 0, core::CellValue::text(regions[region[r]]));
    (void)ws.set_cell_value(r + 1, 1, core::CellValue::number(quantity[r]));
    (void)ws.set_cell_value(r + 1, 2, core::CellValue::text(products[product[r]]));
    (void)ws.set_cell_value(r + 1, 3, core::CellValue::number(amount[r]));
  }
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

  auto selected = [&](std::uint32_t r) {
    return (region[r] == 0 || region[r] == 4) && quantity[r] >= 50 && kProducts[product[r]][0] == 'a';
  };
  double loop_count = 0, loop_sum = 0, loop_ms = 1e300;
  for (int i = 0; i < reps; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    double c = 0, s = 0;
    for (std::uint32_t r = 0; r < rows; ++r) {
      if (selected(r)) {
        c += 1;
        s += amount[r];
      }
    }
    loop_ms = std::min(loop_ms, milliseconds_since(t0));
    loop_count = c;
    loop_sum = s;
  }

  int status = 0;
  for (std::size_t f = 0; f < std::size(formulas); ++f) {
    auto tree = parse_formula(formulas[f]);
    if (!tree) return 2;
    double best = 1e300, total = 0, cpu = 0, value = 0;
    for (int i = 0; i < reps; ++i) {
      EvalContext ctx;
      ctx.workbook = &wb;
      ctx.eval_cache = &cache;
      ctx.row = 0;
      ctx.col = 10;
      const auto t0 = std::chrono::steady_clock::now();
      const double c0 = thread_cpu_ms();
      auto v = evaluate(*tree, ctx);
      cpu += thread_cpu_ms() - c0;
      const double ms = milliseconds_since(t0);
      best = std::min(best, ms);
      total += ms;
      value = v && v->is_number() ? v->as_number() : -1;
    }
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
