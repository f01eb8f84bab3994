// Small helpers shared by the distribution, test and forecasting kernels:
// the result type, the #NUM! guard for non-finite results and the readings of
// count parameters. Internal to those kernels; not a worksheet interface.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "base/result.h"
#include "base/cell_error.h"

namespace tabvell::formula::functions {

using NumberResult = Result<double, CellError>;

inline NumberResult num_error() { return Err(CellError::Num); }
inline NumberResult value_error() { return Err(CellError::Value); }
inline NumberResult div0_error() { return Err(CellError::Div0); }

// A computed number as a worksheet result: anything not finite is #NUM!.
inline NumberResult finite_or_num(double v) {
  if (!std::isfinite(v)) return num_error();
  return v;
}

// Whether v lies within `tolerance` of its nearest integer (halves away from
// zero), v finite.
inline bool near_whole(double v, double tolerance) {
  return std::isfinite(v) && std::fabs(v - std::round(v)) <= tolerance;
}

// The largest whole count held: a double that converts to an unsigned
// 64-bit count (the largest such double below 2^64).
inline constexpr double kMaxCount = 18446744073709549568.0;  // 2^64 - 2^11

// Degrees of freedom and trial counts are truncated toward zero, as
// documented; a value within 1e-10 of a whole number (a computed
// 1.9999999999999998) counts as that number. NaN and infinities stay as
// they are, for the caller's checks.
inline double truncated_whole(double v) { return near_whole(v, 1e-10) ? std::round(v) : std::trunc(v); }

// A count read so (trials, successes, the counts of the discrete
// distributions, which their documentation truncates): finite and not
// negative, then truncated (capped at kMaxCount); none when invalid (the
// caller's #NUM!).
inline std::optional<double> truncated_count(double v) {
  if (!std::isfinite(v) || v < 0) return std::nullopt;
  return std::fmin(truncated_whole(v), kMaxCount);
}

// The compatibility count rule: the floor of the number as a signed 64-bit
// integer with saturation (NaN gives 0), held as a double that converts to
// std::int64_t.
inline double compat_count(double v) {
  if (std::isnan(v)) return 0.0;
  const double f = std::floor(v);
  constexpr double kMax = 9223372036854774784.0;  // largest double below 2^63
  if (f >= kMax) return kMax;
  if (f <= -9223372036854775808.0) return -9223372036854775808.0;
  return f;
}

}  // namespace tabvell::formula::functions
