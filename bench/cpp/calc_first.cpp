// The first calculation (parse, plan and evaluate: what a user pays after
// opening a file) against a recalculation with the plan kept, on workbooks
// whose formula cells already hold their results (as a file written by a
// spreadsheet program holds them):
//   - 200,000 =B{r-1}*0.5+A{r}, an arithmetic chain, one thread;
//   - 200,000 =SUMPRODUCT(A1:A21,A1:A21)+MAX(A1:A21) filled down, one thread;
//   - 1,000,000 formulas (five kinds of window functions side by side,
//     200,000 rows each), one thread and all threads;
//   - 100,000 =INDEX(B:B,MATCH(..,0)) and 100,000 =VLOOKUP(..,FALSE) into a
//     10,000-row table, one thread;
//   - 10,000 two-criteria SUMIFS and COUNTIFS over 100,000 rows, one thread.
// Each figure is the best of several runs; the first calculation's phases
// (parse, plan, evaluation) are shown. bench/py/bench_calc_first.py runs
// LibreOffice on the same workbooks.
//
// Usage: bench_calc_first [cases=all, e.g. chain,sumproduct,mix,lookup,ifs] [runs=5]
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "calc/driver.h"
#include "calc/plan.h"
#include "calc/trace.h"
#include "core/workbook.h"
#include "timing.h"

using namespace tabvell;
using bench::Clock;
using bench::seconds_since;

namespace {

std::string a1(const char* col, std::uint32_t row) { return col + std::to_string(row); }

struct Run {
  double seconds = 0;
  calc::ParallelTrace trace;
  calc::CalculationStats stats;
};

Run calculate(core::Workbook& wb, std::size_t threads, bool keep_plan) {
  calc::CalculationContext ctx;
  ctx.options.force_full_calculation = !keep_plan;
  if (threads) ctx.options.max_threads = threads;
  Run r;
  const auto t = Clock::now();
  r.stats = calc::calculate_workbook(ctx, wb, &r.trace);
  r.seconds = seconds_since(t);
  return r;
}

// The first calculation (the kept plan thrown away first) and the
// recalculation with every formula evaluated again, best of `runs` each.
void measure(const char* label, core::Workbook& wb, std::size_t threads, int runs) {
  calculate(wb, threads, false);  // the results stored, as a file holds them
  Run first;
  first.seconds = 1e9;
  for (int i = 0; i < runs; ++i) {
    (void)wb.take_calc_plan_cache();
    Run r = calculate(wb, threads, false);
    if (r.seconds < first.seconds) first = r;
  }
  double recalc = 1e9;
  for (int i = 0; i < runs; ++i) {
    // A full calculation with the plan kept: every formula evaluated.
    recalc = std::min(recalc, calculate(wb, threads, false).seconds);
  }
  std::printf("%-44s %s: first %8.1f ms (parse %6.1f, plan %6.1f, evaluate %6.1f), recalculation %8.1f ms, "
              "first/recalculation %.2fx (%llu formulas)\n",
              label, threads == 1 ? "1 thread " : "all threads", first.seconds * 1e3, first.trace.parse_ms,
              first.trace.plan_ms, first.trace.eval_ms, recalc * 1e3, first.seconds / recalc,
              static_cast<unsigned long long>(first.stats.formula_count));
  std::fflush(stdout);
}

void fill_numbers(core::Worksheet& ws, std::uint32_t rows) {
  for (std::uint32_t r = 0; r < rows; ++r) {
    (void)ws.set_cell_value(r, 0, core::CellValue::number(static_cast<double>((r * 37) % 101)));
  }
}

void chain_case(int runs) {
  constexpr std::uint32_t n = 200000;
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  fill_numbers(ws, n);
  (void)ws.set_cell_value(0, 1, core::CellValue::number(1));
  for (std::uint32_t r = 2; r <= n; ++r) {
    (void)ws.set_cell_formula(r - 1, 1, "=" + a1("B", r - 1) + "*0.5+" + a1("A", r), core::CellValue());
  }
  measure("200,000 =B{r-1}*0.5+A{r} (a chain)", wb, 1, runs);
}

void sumproduct_case(int runs) {
  constexpr std::uint32_t n = 200000;
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  fill_numbers(ws, n + 20);
  for (std::uint32_t r = 1; r <= n; ++r) {
    const std::string w = a1("A", r) + ":" + a1("A", r + 20);
    (void)ws.set_cell_formula(r - 1, 1, "=SUMPRODUCT(" + w + "," + w + ")+MAX(" + w + ")", core::CellValue());
  }
  measure("200,000 =SUMPRODUCT(A1:A21,A1:A21)+MAX(A1:A21)", wb, 1, runs);
}

void mix_case(int runs) {
  constexpr std::uint32_t n = 200000;
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  fill_numbers(ws, n + 20);
  for (std::uint32_t r = 1; r <= n; ++r) {
    const std::string w = a1("A", r) + ":" + a1("A", r + 20), c = a1("A", r);
    (void)ws.set_cell_formula(r - 1, 1, "=SUM(" + w + ")", core::CellValue());
    (void)ws.set_cell_formula(r - 1, 2, "=MAX(" + w + ")", core::CellValue());
    (void)ws.set_cell_formula(r - 1, 3, "=SUMPRODUCT(" + w + "," + w + ")", core::CellValue());
    (void)ws.set_cell_formula(r - 1, 4, "=AVERAGE(" + w + ")+MIN(" + w + ")", core::CellValue());
    (void)ws.set_cell_formula(r - 1, 5, "=IF(" + c + ">50," + c + ",-" + c + ")", core::CellValue());
  }
  measure("1,000,000 formulas (five kinds side by side)", wb, 1, runs);
  measure("1,000,000 formulas (five kinds side by side)", wb, 0, runs);
}

// A 10,000-row table (keys in A, values in B) and 100,000 lookups of keys in
// C, each found.
void lookup_case(int runs) {
  constexpr std::uint32_t table = 10000, lookups = 100000;
  for (int kind = 0; kind < 2; ++kind) {
    core::Workbook wb = core::workbook_new();
    core::Worksheet& ws = *wb.worksheet(0);
    for (std::uint32_t r = 0; r < table; ++r) {
      (void)ws.set_cell_value(r, 0, core::CellValue::number(static_cast<double>((r * 7919) % table + 1)));
      (void)ws.set_cell_value(r, 1, core::CellValue::number(static_cast<double>(r * 2)));
    }
    const std::string keys = "$A$1:$A$" + std::to_string(table), values = "$B$1:$B$" + std::to_string(table);
    for (std::uint32_t r = 1; r <= lookups; ++r) {
      (void)ws.set_cell_value(r - 1, 2, core::CellValue::number(static_cast<double>((r * 31) % table + 1)));
      const std::string key = a1("C", r);
      (void)ws.set_cell_formula(r - 1, 3,
                                kind == 0 ? "=VLOOKUP(" + key + ",$A$1:$B$" + std::to_string(table) + ",2,FALSE)"
                                          : "=INDEX(" + values + ",MATCH(" + key + "," + keys + ",0))",
                                core::CellValue());
    }
    measure(kind == 0 ? "100,000 VLOOKUP(..,FALSE) into 10,000 rows" : "100,000 INDEX(..,MATCH(..,0)) into 10,000 rows",
            wb, 1, runs);
  }
}

// 100,000 rows of a region (10 texts), a product (10 texts) and an amount;
// 10,000 formulas alternately SUMIFS and COUNTIFS over them, with 100
// distinct criteria pairs.
void ifs_case(int runs) {
  constexpr std::uint32_t rows = 100000, formulas = 10000;
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  std::vector<core::SharedText> regions, products;
  for (int i = 0; i < 10; ++i) {
    regions.push_back(core::text_from_string("region " + std::to_string(i)));
    products.push_back(core::text_from_string("product " + std::to_string(i)));
  }
  for (std::uint32_t r = 0; r < rows; ++r) {
    (void)ws.set_cell_value(r, 0, core::CellValue::text(regions[(r * 7 + r / 13) % 10]));
    (void)ws.set_cell_value(r, 1, core::CellValue::text(products[(r * 3 + r / 7) % 10]));
    (void)ws.set_cell_value(r, 2, core::CellValue::number(0.5 * static_cast<double>(r % 1000)));
  }
  const std::string n = std::to_string(rows);
  for (std::uint32_t f = 0; f < formulas; ++f) {
    const std::string region = "\"region " + std::to_string(f % 10) + "\"";
    const std::string product = "\"product " + std::to_string((f / 10) % 10) + "\"";
    const std::string pairs = "$A$1:$A$" + n + "," + region + ",$B$1:$B$" + n + "," + product;
    (void)ws.set_cell_formula(f, 4, f % 2 ? "=COUNTIFS(" + pairs + ")" : "=SUMIFS($C$1:$C$" + n + "," + pairs + ")",
                              core::CellValue());
  }
  measure("10,000 SUMIFS/COUNTIFS, 2 criteria, 100,000 rows", wb, 1, runs);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string cases = argc > 1 ? argv[1] : "chain,sumproduct,mix,lookup,ifs";
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::printf("load average before: %.2f\n", bench::load_average());
  const std::pair<const char*, std::function<void(int)>> all[] = {
      {"chain", chain_case}, {"sumproduct", sumproduct_case}, {"mix", mix_case}, {"lookup", lookup_case}, {"ifs", ifs_case}};
  for (const auto& [name, run] : all) {
    if (cases.find(name) != std::string::npos) run(runs);
  }
  std::printf("load average after: %.2f\n", bench::load_average());
  return 0;
}
