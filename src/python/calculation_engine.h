// The one seam between the Python layer and the calculation engine: what a
// calculate call asks for (options and the Python callbacks, already
// wrapped as thread-safe C++ callables) and the statistics it gets back.
// The callbacks may be called from any thread, any number of times, while
// run_calculation runs; the caller does not hold the interpreter lock then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/error.h"
#include "core/workbook.h"
#include "formula/value.h"

namespace tabvell::py {

using WebServiceCallback = std::function<std::optional<std::string>(std::string_view url)>;
using RtdCallback = std::function<std::optional<std::string>(std::string_view prog_id, std::string_view server,
                                                             std::span<const std::string> topics)>;
using ExternalCallback = std::function<std::optional<formula::FormulaValue>(
    std::string_view book, std::string_view name, std::span<const std::string> args)>;

struct CalcRequest {
  std::optional<std::size_t> max_threads;  // none: all cores
  std::vector<std::size_t> sheets;         // empty: all sheets
  double max_change = 0.001;
  WebServiceCallback web_service_fn;  // empty when not given
  RtdCallback rtd_fn;
  ExternalCallback external_fn;
  std::uint32_t max_iterations = 100;
  bool iterative = false;
  bool force_full_calculation = true;
  bool calculate_volatile = true;
};

struct CalcStats {
  std::uint64_t formula_count = 0;
  std::uint64_t cells_calculated = 0;
  std::uint64_t errors = 0;
  std::uint64_t circular_references = 0;
  std::uint64_t volatile_cells = 0;
  std::uint32_t iterations = 0;
  bool converged = true;
};

// Recalculates the workbook (the caller holds its write side).
Result<CalcStats, core::CoreError> run_calculation(core::Workbook& workbook, const CalcRequest& request);

}  // namespace tabvell::py
