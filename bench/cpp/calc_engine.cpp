// Recalculation of range functions over sliding windows: 200,000 formulas
// of each of five kinds (=SUM(A1:A21), =MAX(A1:A21),
// =SUMPRODUCT(A1:A21,A1:A21), =AVERAGE(A1:A21)+MIN(A1:A21),
// =IF(A1>50,A1,-A1)), each filled down beside a column of numbers.
//
// For each kind: evaluations per second with the kept plan on 1, 2, 4 and 8
// threads (best of five; the inputs change before every run, so every
// result is computed and written), the CPU time per evaluation over all
// threads (which a busy machine does not stretch: equal at every thread
// count when threads do not get in each other's way), the cores the fastest
// run kept busy (CPU time over wall time: below the thread count when other
// programs hold the cores), and the time of a calculate() with the
// default options (force_full_calculation: the plan is built again, the
// parsed formulas are kept) against one with force_full_calculation=False.
// bench/py/bench_calc_engine.py runs LibreOffice on the same workbooks.
//
// Usage: bench_calc_engine [formulas=200000] [kinds=all, e.g. 0,2]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "calc/calculate.h"
#include "calc/driver.h"
#include "calc/plan.h"
#include "calc/trace.h"
#include "core/workbook.h"
#include "timing.h"

using namespace tabvell;
using bench::Clock;
using bench::load_average;
using bench::seconds_since;

namespace {

struct Kind {
  const char* label;
  std::string (*formula)(std::uint32_t row);  // one-based row of the window's top
};

std::string a(std::uint32_t r) { return "A" + std::to_string(r); }

const Kind kKinds[] = {
    {"=SUM(A1:A21)", [](std::uint32_t r) { return "=SUM(" + a(r) + ":" + a(r + 20) + ")"; }},
    {"=MAX(A1:A21)", [](std::uint32_t r) { return "=MAX(" + a(r) + ":" + a(r + 20) + ")"; }},
    {"=SUMPRODUCT(A1:A21,A1:A21)",
     [](std::uint32_t r) { return "=SUMPRODUCT(" + a(r) + ":" + a(r + 20) + "," + a(r) + ":" + a(r + 20) + ")"; }},
    {"=AVERAGE(A1:A21)+MIN(A1:A21)",
     [](std::uint32_t r) { return "=AVERAGE(" + a(r) + ":" + a(r + 20) + ")+MIN(" + a(r) + ":" + a(r + 20) + ")"; }},
    {"=IF(A1>50,A1,-A1)", [](std::uint32_t r) { return "=IF(" + a(r) + ">50," + a(r) + ",-" + a(r) + ")"; }},
};

void fill_inputs(core::Worksheet& ws, std::uint32_t rows, std::uint32_t salt) {
  for (std::uint32_t r = 0; r < rows; ++r) {
    (void)ws.set_cell_value(r, 0, core::CellValue::number(static_cast<double>((r * 37 + salt) % 101)));
  }
}

double calculate_seconds(core::Workbook& wb, bool force_full, std::size_t threads, calc::CalculationStats* stats,
                         double* cpu = nullptr) {
  calc::CalculationContext ctx;
  ctx.options.force_full_calculation = force_full;
  ctx.options.max_threads = threads;
  const double c0 = bench::process_cpu_seconds();
  const auto t = Clock::now();
  calc::CalculationStats s = calc::calculate_workbook(ctx, wb, nullptr);
  const double secs = seconds_since(t);
  if (cpu) *cpu = bench::process_cpu_seconds() - c0;
  if (stats) *stats = s;
  return secs;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t count = 200000;
  if (argc > 1) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || n == 0 || n > 1000000) {
      std::fprintf(stderr, "usage: bench_calc_engine [formulas=200000, at most 1000000] [kinds=all, e.g. 0,2]\n");
      return 2;
    }
    count = static_cast<std::uint32_t>(n);
  }
  std::vector<std::size_t> kinds;
  if (argc > 2) {
    for (char c : std::string(argv[2])) {
      if (c >= '0' && c <= '4') kinds.push_back(static_cast<std::size_t>(c - '0'));
    }
  } else {
    kinds = {0, 1, 2, 3, 4};
  }
  const unsigned cores = std::thread::hardware_concurrency();
  std::printf("cores: %u, load average before: %.2f, %u formulas per kind\n", cores, load_average(), count);
  std::printf("%-30s %7s %11s %8s %10s %5s | %9s %9s %6s\n", "formula", "threads", "evals/s", "speed-up",
              "cpu_ns/ev", "busy", "full_ms", "kept_ms", "ratio");
  for (std::size_t k : kinds) {
    const Kind& kind = kKinds[k];
    core::Workbook wb = core::workbook_new();
    core::Worksheet& ws = *wb.worksheet(0);
    fill_inputs(ws, count + 20, 0);
    for (std::uint32_t r = 0; r < count; ++r) {
      (void)ws.set_cell_formula(r, 1, kind.formula(r + 1), core::CellValue());
    }
    calc::CalculationStats stats;
    calculate_seconds(wb, true, 1, &stats);  // parse and plan once
    double one = 0;
    for (std::size_t threads : {1u, 2u, 4u, 8u}) {
      double best = 1e9, best_cpu = 1e9, busy = 0;
      for (int run = 0; run < 5; ++run) {
        fill_inputs(ws, count + 20, static_cast<std::uint32_t>(run + 1));  // every result changes
        double cpu = 0;
        const double secs = calculate_seconds(wb, false, threads, &stats, &cpu);
        if (secs < best) best = secs, busy = cpu / secs;
        best_cpu = std::min(best_cpu, cpu);
      }
      if (stats.cells_calculated != count) std::printf("!!! %llu cells calculated\n", (unsigned long long)stats.cells_calculated);
      const double rate = count / best;
      if (threads == 1) one = rate;
      std::printf("%-30s %7zu %11.0f %7.2fx %10.0f %5.1f |", kind.label, threads, rate, rate / one, best_cpu * 1e9 / count,
                  busy);
      if (threads == 1 || threads == 8) {
        // A repeated calculate() with the default options against one that
        // keeps the plan, nothing changed in between (best of five each).
        double full = 1e9, kept = 1e9;
        for (int run = 0; run < 5; ++run) {
          full = std::min(full, calculate_seconds(wb, true, threads, nullptr));
          kept = std::min(kept, calculate_seconds(wb, false, threads, nullptr));
        }
        std::printf(" %9.2f %9.2f %5.2fx\n", full * 1e3, kept * 1e3, full / kept);
      } else {
        std::printf("\n");
      }
    }
  }
  std::printf("load average after: %.2f\n", load_average());
  return 0;
}
