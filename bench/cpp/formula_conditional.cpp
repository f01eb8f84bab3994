// COUNTIFS and SUMIFS over 1,000,000 rows with three criteria (a text, a
// numeric comparison and a wildcard pattern), evaluated through the
// evaluator on one thread, beside the same selection made by a plain loop
// over columns already held as vectors (no cell store, no criteria parsing):
// the lower bound a spreadsheet's cell reading can approach.
//
//   bench_formula_conditional [rows] [repetitions]
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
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
  for (std::uint32_t r = 0; r < rows; ++r) {
    region[r] = static_cast<int>((r * 7 + r / 13) % 5);
    product[r] = static_cast<int>((r * 3 + r / 7) % 7);
    quantity[r] = static_cast<double>((r * 37) % 100);
    amount[r] = 0.5 * static_cast<double>(r % 1000);
    (void)ws.set_cell_value(r, 0, core::CellValue::text(regions[region[r]]));
    (void)ws.set_cell_value(r, 1, core::CellValue::number(quantity[r]));
    (void)ws.set_cell_value(r, 2, core::CellValue::text(products[product[r]]));
    (void)ws.set_cell_value(r, 3, core::CellValue::number(amount[r]));
  }
  EvalCache cache;
  cache.index_sheet_names(wb);

  const std::string n = std::to_string(rows);
  const std::string criteria = "A1:A" + n + ",\"east\",B1:B" + n + ",\">=50\",C1:C" + n + ",\"a*\"";
  const std::string formulas[] = {"=COUNTIFS(" + criteria + ")", "=SUMIFS(D1:D" + n + "," + criteria + ")",
                                  "=MAX(D1:D" + n + ")"};

  // The plain loop: the same selection over vectors.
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
  for (const std::string& text : formulas) {
    auto tree = parse_formula(text);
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
    std::printf("%-9s %u rows, 3 criteria: %7.2f ms per call (best %.2f, processor %.2f)   plain loop over vectors: "
                "%.2f ms\n",
                is_count ? "COUNTIFS" : "SUMIFS", rows, total / reps, best, cpu / reps, loop_ms);
  }
  return status;
}
