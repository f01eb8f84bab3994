// Recalculation benchmark of the calculation engine.
//
// 1. 100,000 independent simple formulas (=A1*2+B1) recalculated with 1, 2,
//    4 and 8 threads: the plan is built once, then the whole workbook is
//    evaluated again with the kept plan, once with the same inputs and once
//    after every input changed (every result is written); the best of seven
//    runs gives evaluations per second and the speed-up over one thread.
// 2. Running totals: =SUM(C$1:C1) filled down 100,000 rows, planned from
//    scratch beside a column of numbers and inside the summed column; then
//    the whole calculation (collection, plan, evaluation) of the totals
//    beside the numbers, on one thread and on all, checked against sums made
//    here one cell after another.
// 3. A chain of 1,000,000 dependent cells (A2=A1+1, ...), planned and
//    calculated from scratch.
//
// Usage: bench_calc_recalc [formulas=100000] [running_rows=100000] [chain=1000000]
//                          [running_rows_evaluated=running_rows]
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "calc/calculate.h"
#include "calc/collect.h"
#include "calc/driver.h"
#include "calc/order.h"
#include "calc/precedents.h"
#include "calc/trace.h"
#include "core/workbook.h"
#include "timing.h"

using namespace tabvell;
using bench::Clock;
using bench::load_average;
using bench::seconds_since;

namespace {

struct Timed {
  calc::CalculationStats stats;
  calc::ParallelTrace trace;
  double seconds = 0;
};

Timed run(core::Workbook& wb, calc::CalculationOptions options) {
  calc::CalculationContext ctx;
  ctx.options = std::move(options);
  Timed t;
  const auto start = Clock::now();
  t.stats = calc::calculate_workbook(ctx, wb, &t.trace);
  t.seconds = seconds_since(start);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint32_t count = argc > 1 ? static_cast<std::uint32_t>(std::stoul(argv[1])) : 100000;
  const std::uint32_t running = argc > 2 ? static_cast<std::uint32_t>(std::stoul(argv[2])) : 100000;
  const std::uint32_t chain = argc > 3 ? static_cast<std::uint32_t>(std::stoul(argv[3])) : 1000000;
  const std::uint32_t eval_rows = argc > 4 ? static_cast<std::uint32_t>(std::stoul(argv[4])) : running;
  std::printf("cores: %u, load average before: %.2f\n", std::thread::hardware_concurrency(), load_average());

  // --- independent formulas -------------------------------------------------
  if (count > 0) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  for (std::uint32_t r = 0; r < count; ++r) {
    (void)ws.set_cell_value(r, 0, core::CellValue::number(r * 0.5));
    (void)ws.set_cell_value(r, 1, core::CellValue::number(r % 97));
    (void)ws.set_cell_formula(r, 2, "=A" + std::to_string(r + 1) + "*2+B" + std::to_string(r + 1), core::CellValue());
  }
  std::printf("\n%u independent formulas (=A1*2+B1), recalculated with the kept plan\n", count);
  std::printf("same inputs: every result is evaluated and found unchanged; new inputs: column B changes\n");
  std::printf("before each run, so every result is evaluated and written\n");
  std::printf("%8s | %12s %14s %9s | %12s %14s %9s\n", "threads", "same_ms", "evals/s", "speed-up", "new_ms",
              "evals/s", "speed-up");
  double base_same = 0, base_new = 0;
  double flip = 1;
  for (std::size_t threads : {1, 2, 4, 8}) {
    calc::CalculationOptions o;
    o.force_full_calculation = false;
    o.max_threads = threads;
    const Timed first = run(wb, o);  // builds the plan
    if (first.stats.errors != 0 || first.stats.formula_count != count) {
      std::printf("unexpected statistics: %llu errors\n", static_cast<unsigned long long>(first.stats.errors));
      return 1;
    }
    double best_same = 1e30, best_new = 1e30;
    for (int rep = 0; rep < 7; ++rep) {
      const Timed t = run(wb, o);  // kept plan, every formula evaluated
      if (t.stats.cells_calculated != count) return 1;
      best_same = std::min(best_same, t.seconds);
      flip = -flip;
      for (std::uint32_t r = 0; r < count; ++r) {
        (void)ws.set_cell_value(r, 1, core::CellValue::number(r % 97 + flip));
      }
      const Timed n = run(wb, o);  // kept plan, every input changed
      if (n.stats.cells_calculated != count || !n.trace.cache_hit) return 1;
      best_new = std::min(best_new, n.seconds);
    }
    if (threads == 1) {
      base_same = best_same;
      base_new = best_new;
    }
    std::printf("%8zu | %12.2f %14.0f %8.2fx | %12.2f %14.0f %8.2fx\n", threads, best_same * 1e3, count / best_same,
                base_same / best_same, best_new * 1e3, count / best_new, base_new / best_new);
  }
  std::printf("check: C%u = %s\n", count, core::cell_value_to_text(ws.get_cell(count - 1, 2)).c_str());
  }

  // --- running totals ------------------------------------------------------
  if (running > 0) {
    // Planning alone (collection, precedents, order) at full size, for the
    // totals beside a column of numbers and for totals of the formulas above
    // them in their own column (every formula reads all formulas above it).
    for (int own_column = 0; own_column < 2; ++own_column) {
      core::Workbook rt = core::workbook_new();
      core::Worksheet& s = *rt.worksheet(0);
      for (std::uint32_t r = 0; r < running; ++r) {
        if (own_column) {
          (void)s.set_cell_formula(r + 1, 2, "=SUM(C$1:C" + std::to_string(r + 1) + ")", core::CellValue());
        } else {
          (void)s.set_cell_value(r, 2, core::CellValue::number(1));
          (void)s.set_cell_formula(r, 3, "=SUM(C$1:C" + std::to_string(r + 1) + ")", core::CellValue());
        }
      }
      if (own_column) (void)s.set_cell_value(0, 2, core::CellValue::number(1));
      const auto start = Clock::now();
      calc::CalculationContext ctx;
      calc::CalculationStats stats;
      calc::collect_formulas(ctx, rt, stats);
      const double parse_s = seconds_since(start);
      const auto t_plan = Clock::now();
      calc::DependencyGraph g = calc::plan_precedents(ctx.formulas, rt, true, true);
      calc::EvaluationOrder order = calc::order_formulas(g, ctx.in_cycle);
      std::printf("\nrunning totals =SUM(C$1:C1), %u rows%s: parse_ms %.1f  plan_ms %.1f  edges %llu  levels %u\n",
                  running, own_column ? " in the summed column" : " beside the numbers", parse_s * 1e3,
                  seconds_since(t_plan) * 1e3, static_cast<unsigned long long>(g.plan_edges), order.max_level);
    }
    // The whole calculation beside numbers of varied sizes and signs (and
    // a text and a blank now and then, which SUM passes over).
    const std::uint32_t rows = std::min<std::uint32_t>(running, eval_rows);
    for (std::size_t threads : {std::size_t{1}, std::size_t{0}}) {
      core::Workbook rt = core::workbook_new();
      core::Worksheet& s = *rt.worksheet(0);
      std::vector<double> expected(rows);
      double sum = 0;
      for (std::uint32_t r = 0; r < rows; ++r) {
        if (r % 97 == 5) {
          (void)s.set_cell_value(r, 2, core::text_from_str("n/a"));
        } else if (r % 89 != 3) {
          const double v = (r % 7 == 0 ? -1.0 : 1.0) * (r * 0.37 + 1e-3 * (r % 13));
          (void)s.set_cell_value(r, 2, core::CellValue::number(v));
          sum += v;
        }
        expected[r] = sum;
        (void)s.set_cell_formula(r, 3, "=SUM(C$1:C" + std::to_string(r + 1) + ")", core::CellValue());
      }
      calc::CalculationOptions o;
      if (threads) o.max_threads = threads;
      const Timed t = run(rt, o);
      std::uint32_t wrong = 0;
      for (std::uint32_t r = 0; r < rows; ++r) {
        const core::CellValue v = s.get_cell(r, 3);
        wrong += v.kind() != core::CellValueKind::Number || v.as_number() != expected[r];
      }
      std::printf("whole calculation of %u running totals on %s: parse_ms %.1f  plan_ms %.1f  eval_ms %.1f"
                  "  total_ms %.1f  cells differing from a sum made cell by cell: %u\n",
                  rows, threads ? "1 thread" : "all threads", t.trace.parse_ms, t.trace.plan_ms, t.trace.eval_ms,
                  t.seconds * 1e3, wrong);
      if (wrong != 0 || t.stats.errors != 0) return 1;
    }
  }

  // --- a long chain -----------------------------------------------------------
  if (chain > 0) {
    core::Workbook cw = core::workbook_new();
    core::Worksheet& s = *cw.worksheet(0);
    (void)s.set_cell_value(0, 0, core::CellValue::number(1));
    for (std::uint32_t r = 1; r <= chain; ++r) {
      (void)s.set_cell_formula(r, 0, "=A" + std::to_string(r) + "+1", core::CellValue());
    }
    std::printf("\nchain of %u dependent cells\n", chain);
    const Timed t = run(cw, calc::CalculationOptions{});
    std::printf("parse_ms %.1f  plan_ms %.1f  eval_ms %.1f  total_ms %.1f  last = %s\n", t.trace.parse_ms,
                t.trace.plan_ms, t.trace.eval_ms, t.seconds * 1e3,
                core::cell_value_to_text(s.get_cell(chain, 0)).c_str());
  }
  std::printf("\nload average after: %.2f\n", load_average());
  return 0;
}
