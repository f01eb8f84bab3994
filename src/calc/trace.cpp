/*
 * Turns the timings and level sizes of a calculation into an aligned text report and writes it to
 * standard error. The level shape is worked out first, from the bucket sizes and the thread count
 * already stored in the section; the formatter then reads the finished structure without changing
 * it. A trace with no parallel section gives a shorter report.
 */
#include "calc/trace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tabvell::calc {
namespace {

void line(std::string& out, std::string_view label, std::string_view value) {
  out.append(label);
  // Values start in column 16, which leaves one space after a 15-character label such as
  // "non_empty_lvls:"; a label of 16 or more would run into its value.
  if (label.size() < 16) out.append(16 - label.size(), ' ');
  out.append(value);
  out.push_back('\n');
}

std::string fixed2(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

}  // namespace

bool parallel_trace_enabled() { return std::getenv("TABVELL_PARALLEL_TRACE") != nullptr; }

// Needs `threads` set and the counters still at zero, since it adds to them. With 4 threads and
// sizes {3, 0, 5, 5} it gives 4 levels, 3 of them non-empty, an average of 13 / 3 = 4.33, and 2
// levels at least as wide as the threads.
void describe_levels(ParallelSection& s, const std::vector<std::size_t>& sizes) {
  s.total_levels = sizes.size();
  std::size_t cells = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (sizes[i] == 0) continue;
    ++s.non_empty_levels;
    cells += sizes[i];
    // On a tie the deeper level wins: {3, 0, 5, 5} reports depth 3.
    if (sizes[i] >= s.widest_width) {
      s.widest_width = sizes[i];
      s.widest_depth = i;
    }
    if (sizes[i] >= s.threads) ++s.levels_at_least_threads;
  }
  s.average_width = s.non_empty_levels ? static_cast<double>(cells) / static_cast<double>(s.non_empty_levels) : 0.0;
}

std::string format_parallel_trace(const ParallelTrace& t) {
  std::string out = "\n=== tabvell parallel trace ===\n";
  line(out, "cache_hit:", t.cache_hit ? "true" : "false");
  line(out, "parse_ms:", fixed2(t.parse_ms));
  line(out, "plan_ms:", fixed2(t.plan_ms));
  line(out, "plan_dep_ms:", fixed2(t.plan_dep_ms));
  line(out, "plan_dfs_ms:", fixed2(t.plan_dfs_ms));
  line(out, "plan_edges:", std::to_string(t.plan_edges));
  line(out, "eval_ms:", fixed2(t.eval_ms));
  line(out, "spill_fixup_ms:", fixed2(t.spill_fixup_ms));
  if (!t.parallel) {
    line(out, "parallel:", "false");
    return out;
  }
  const ParallelSection& p = *t.parallel;
  line(out, "parallel:", "true");
  line(out, "threads:", std::to_string(p.threads));
  line(out, "total_levels:", std::to_string(p.total_levels));
  line(out, "non_empty_lvls:", std::to_string(p.non_empty_levels));
  line(out, "widest_level:",
       "depth " + std::to_string(p.widest_depth) + " (" + std::to_string(p.widest_width) + " cells)");
  line(out, "avg_lvl_width:", fixed2(p.average_width));
  line(out, "lvls>=threads:", std::to_string(p.levels_at_least_threads));
  line(out, "level_eval_ms:", fixed2(p.level_eval_ms));
  line(out, "level_write_ms:", fixed2(p.level_write_ms));
  if (!p.levels.empty()) {
    // Sorts a copy because the trace is const; levels with equal times keep their recorded order,
    // and at most five are printed.
    std::vector<LevelTiming> slow = p.levels;
    std::stable_sort(slow.begin(), slow.end(), [](const LevelTiming& a, const LevelTiming& b) {
      return a.eval_ms + a.write_ms > b.eval_ms + b.write_ms;
    });
    out.append("slowest_levels:\n");
    for (std::size_t i = 0; i < slow.size() && i < 5; ++i) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "  depth %5zu width %7zu eval_ms %8.2f write_ms %8.2f\n", slow[i].depth,
                    slow[i].width, slow[i].eval_ms, slow[i].write_ms);
      out.append(buf);
    }
  }
  return out;
}

void print_parallel_trace(const ParallelTrace& trace) {
  const std::string text = format_parallel_trace(trace);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace tabvell::calc
