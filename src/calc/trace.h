// The timing trace of a calculation: where the time went (plan reuse,
// parsing, planning, evaluation, the spill fix-up) and, when the evaluation
// ran on the worker pool, the shape of its levels and the slowest of them.
// Written to standard error when TABVELL_PARALLEL_TRACE is set.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tabvell::calc {

struct LevelTiming {
  std::size_t depth = 0;
  std::size_t width = 0;
  double eval_ms = 0;
  double write_ms = 0;
};

struct ParallelSection {
  std::size_t threads = 0;
  std::size_t total_levels = 0;
  std::size_t non_empty_levels = 0;
  std::size_t widest_depth = 0;
  std::size_t widest_width = 0;
  double average_width = 0;
  std::size_t levels_at_least_threads = 0;
  double level_eval_ms = 0;
  double level_write_ms = 0;
  std::vector<LevelTiming> levels;  // recorded only when the trace is on
};

struct ParallelTrace {
  bool cache_hit = false;
  double parse_ms = 0;
  double plan_ms = 0;
  double plan_dep_ms = 0;
  double plan_dfs_ms = 0;
  std::uint64_t plan_edges = 0;
  double eval_ms = 0;
  double spill_fixup_ms = 0;
  std::optional<ParallelSection> parallel;
};

// Whether TABVELL_PARALLEL_TRACE is present (any value, empty included).
bool parallel_trace_enabled();

// Fills the level shape of a parallel section from the bucket sizes.
void describe_levels(ParallelSection& section, const std::vector<std::size_t>& bucket_sizes);

// The report, every line ending in a line feed.
std::string format_parallel_trace(const ParallelTrace& trace);
void print_parallel_trace(const ParallelTrace& trace);

// Milliseconds since `start` on the monotonic clock.
inline double elapsed_ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace tabvell::calc
