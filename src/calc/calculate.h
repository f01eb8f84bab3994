// The calculation engine's front door: recalculates every formula of a
// workbook (or of chosen sheets and the sheets they read), in dependency
// order, on one thread or a worker pool, and reports what it did.
//
// The caller holds the workbook exclusively for the whole call. The three
// callables may be invoked from worker threads, several at once; the engine
// holds no lock of its own while it calls them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error_code.h"
#include "base/result.h"
#include "formula/eval/eval_context.h"

namespace tabvell::core {
class Workbook;
}

namespace tabvell::calc {

struct CalculationOptions {
  // Accepted for the caller's sake; the engine evaluates each formula once
  // per calculation and reads none of these three.
  bool iterative = false;
  std::uint32_t max_iterations = 100;
  double max_change = 0.001;
  // True discards the plan kept from the last calculation.
  bool force_full_calculation = true;
  // False records no formula as volatile.
  bool calculate_volatile = true;
  // Sheet indexes to calculate (the sheets their formulas read join them);
  // empty: every sheet.
  std::vector<std::size_t> sheets;
  // Threads of the evaluation pool; none: as many as the machine offers;
  // 1: every phase runs on the calling thread; 0 is refused.
  std::optional<std::size_t> max_threads;
  // Empty callables are absent.
  formula::WebServiceFn web_service_fn;
  formula::RtdFn rtd_fn;
  formula::ExternalFn external_fn;
};

// A formula whose text does not parse, which shows #NAME? after the
// calculation: where it is ("Sheet1!A1", the sheet quoted when it must be)
// and the parser's reason.
struct UnparsedFormula {
  std::string cell;
  std::string reason;
  friend bool operator==(const UnparsedFormula&, const UnparsedFormula&) = default;
};

// How many formulas that do not parse a calculation names in its
// statistics (all of them are counted).
inline constexpr std::size_t kUnparsedNamed = 10;

struct CalculationStats {
  std::uint64_t formula_count = 0;        // formulas taking part, those that do not parse too
  std::uint64_t cells_calculated = 0;     // results written, one per evaluation
  std::uint64_t errors = 0;               // parse failures and failed evaluations, once per formula
  std::uint64_t circular_references = 0;  // formulas on a circular reference
  std::uint64_t volatile_cells = 0;       // formulas recorded as volatile
  std::uint32_t iterations = 0;           // 1 once evaluation was reached, else 0
  bool converged = false;                 // true exactly when iterations is 1
  std::uint64_t unparsed_count = 0;       // formulas that do not parse
  std::vector<UnparsedFormula> unparsed;  // the first kUnparsedNamed of them, in sheet and cell order

  friend bool operator==(const CalculationStats&, const CalculationStats&) = default;
};

// Why a calculation was refused before anything was read or written.
struct CalcError {
  enum class Kind : std::uint8_t {
    InvalidOption,  // an option out of its range (a ValueError for Python)
    Core,           // a failure of the workbook model (a RuntimeError)
    OutOfMemory,    // the process ran out of memory (a MemoryError)
  };
  Kind kind = Kind::InvalidOption;
  std::string message;

  ErrorCode code() const {
    switch (kind) {
      case Kind::InvalidOption: return ErrorCode::InvalidArgument;
      case Kind::OutOfMemory: return ErrorCode::OutOfMemory;
      case Kind::Core: break;
    }
    return ErrorCode::Model;
  }

  friend bool operator==(const CalcError&, const CalcError&) = default;
};

// Recalculates the workbook. Form controls write their state into their
// linked cells first and are refreshed from them afterwards.
Result<CalculationStats, CalcError> workbook_calculate(core::Workbook& workbook,
                                                       const CalculationOptions& options);

}  // namespace tabvell::calc
