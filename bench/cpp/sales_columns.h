// The table the conditional-aggregation benchmarks select from: a region
// (five texts, "east" among them twice in different letter case), a
// quantity, a product (seven texts) and an amount per row; the selection
// region "east", quantity >= 50 and product "a*" made by a plain loop over
// the columns held as vectors (no cell store, no criteria parsing); and the
// timing of one formula evaluated over the table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/workbook.h"
#include "formula/eval/eval_context.h"
#include "formula/eval/evaluator.h"
#include "timing.h"

namespace tabvell::bench {

struct SalesColumns {
  static constexpr const char* kRegions[] = {"east", "west", "north", "south", "EAST"};
  static constexpr const char* kProducts[] = {"apple", "apricot", "banana", "cherry", "avocado", "date", "fig"};

  // Each distinct text is held once and shared by its cells, as the
  // shared-strings table of a file is read.
  std::vector<core::SharedText> regions, products;
  std::vector<int> region, product;
  std::vector<double> quantity, amount;

  explicit SalesColumns(std::uint32_t rows) : region(rows), product(rows), quantity(rows), amount(rows) {
    for (const char* t : kRegions) regions.push_back(core::text_from_string(t));
    for (const char* t : kProducts) products.push_back(core::text_from_string(t));
    for (std::uint32_t r = 0; r < rows; ++r) {
      region[r] = static_cast<int>((r * 7 + r / 13) % 5);
      product[r] = static_cast<int>((r * 3 + r / 7) % 7);
      quantity[r] = static_cast<double>((r * 37) % 100);
      amount[r] = 0.5 * static_cast<double>(r % 1000);
    }
  }

  std::uint32_t rows() const { return static_cast<std::uint32_t>(region.size()); }

  // Writes the rows into columns A:D from (zero-based) `first_row` down.
  void put(core::Worksheet& ws, std::uint32_t first_row) const {
    for (std::uint32_t r = 0; r < rows(); ++r) {
      (void)ws.set_cell_value(first_row + r, 0, core::CellValue::text(regions[region[r]]));
      (void)ws.set_cell_value(first_row + r, 1, core::CellValue::number(quantity[r]));
      (void)ws.set_cell_value(first_row + r, 2, core::CellValue::text(products[product[r]]));
      (void)ws.set_cell_value(first_row + r, 3, core::CellValue::number(amount[r]));
    }
  }

  bool selected(std::uint32_t r) const {
    return (region[r] == 0 || region[r] == 4) && quantity[r] >= 50 && kProducts[product[r]][0] == 'a';
  }
};

// The plain loop's count and sum of the selected amounts, and its best time.
struct PlainLoop {
  double count = 0, sum = 0, ms = 1e300;
};

inline PlainLoop plain_loop(const SalesColumns& t, int reps) {
  PlainLoop out;
  for (int i = 0; i < reps; ++i) {
    const auto t0 = Clock::now();
    double c = 0, s = 0;
    for (std::uint32_t r = 0; r < t.rows(); ++r) {
      if (t.selected(r)) {
        c += 1;
        s += t.amount[r];
      }
    }
    out.ms = std::min(out.ms, milliseconds_since(t0));
    out.count = c;
    out.sum = s;
  }
  return out;
}

// One formula evaluated `reps` times in K1 on one thread: the best and the
// total wall time and the total processor time in milliseconds, and the
// last result (-1 unless a number).
struct EvalTimes {
  double best = 1e300, total = 0, cpu = 0, value = 0;
};

inline EvalTimes time_evaluation(const core::Workbook& wb, formula::EvalCache& cache, const formula::Expr& tree,
                                 int reps) {
  EvalTimes out;
  for (int i = 0; i < reps; ++i) {
    formula::EvalContext ctx;
    ctx.workbook = &wb;
    ctx.eval_cache = &cache;
    ctx.row = 0;
    ctx.col = 10;
    const auto t0 = Clock::now();
    const double c0 = thread_cpu_ms();
    auto v = formula::evaluate(tree, ctx);
    out.cpu += thread_cpu_ms() - c0;
    const double ms = milliseconds_since(t0);
    out.best = std::min(out.best, ms);
    out.total += ms;
    out.value = v && v->is_number() ? v->as_number() : -1;
  }
  return out;
}

}  // namespace tabvell::bench
