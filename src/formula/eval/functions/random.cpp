// Random numbers: RAND, RANDBETWEEN and RANDARRAY. Each evaluating thread
// draws from its own generator, seeded from the operating system on first
// use, so parallel evaluations never contend and nothing is shared.
#include <cmath>
#include <random>

#include "formula/eval/functions/args.h"
#include "formula/eval/name_memo.h"

namespace tabvell::formula::functions {
namespace {

// The most cells RANDARRAY fills, as many as one spill may cover.
constexpr std::uint64_t kMaxCells = 16777216;

std::mt19937_64& generator() {
  thread_local std::mt19937_64 engine = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  // Marks the evaluation as one whose value differs each time it is made.
  ++detail::nesting_state().random_draws;
  return engine;
}

// Uniform on [0, 1): the top 53 bits.
double unit_draw() { return double(generator()() >> 11) * 0x1p-53; }
// Uniform on [0, 1 - 2^-52]: the top 52 bits.
double range_draw() { return double(generator()() >> 12) * 0x1p-52; }

// Uniform on [lo, hi] without bias (multiply and reject).
std::int64_t integer_draw(std::int64_t lo, std::int64_t hi) {
  const std::uint64_t span = std::uint64_t(hi) - std::uint64_t(lo) + 1;  // 0: all 2^64 values
  std::uint64_t x = generator()();
  if (span != 0) {
    unsigned __int128 m = static_cast<unsigned __int128>(x) * span;
    std::uint64_t low = static_cast<std::uint64_t>(m);
    if (low < span) {
      const std::uint64_t threshold = (0 - span) % span;
      while (low < threshold) {
        x = generator()();
        m = static_cast<unsigned __int128>(x) * span;
        low = static_cast<std::uint64_t>(m);
      }
    }
    x = static_cast<std::uint64_t>(m >> 64);
  }
  return static_cast<std::int64_t>(std::uint64_t(lo) + x);
}

// ceil or floor of a bound as a signed 64-bit integer; #NUM! beyond the range.
Read<std::int64_t> whole_bound(double x, bool up) {
  const double r = up ? std::ceil(x) : std::floor(x);
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return fail(CellError::Num);
  return static_cast<std::int64_t>(r);
}

FunctionResult rand_fn(Args&) {
  return FormulaValue::number(unit_draw());
}

FunctionResult randbetween_fn(Args& a) {
  for (std::size_t i = 0; i < 2; ++i) {
    if (a.value(i).is_empty()) return error_value(CellError::Value);
    if (a.value(i).is_error()) return a.value(i);
  }
  TABVELL_FN_READ(bottom, number_argument(a, 0));
  TABVELL_FN_READ(top, number_argument(a, 1));
  TABVELL_FN_READ(lo, whole_bound(bottom, true));
  TABVELL_FN_READ(hi, whole_bound(top, false));
  if (hi < lo) return error_value(CellError::Num);
  return FormulaValue::number(double(integer_draw(lo, hi)));
}

FunctionResult randarray_fn(Args& a) {
  if (a.size() == 0) return FormulaValue::number(unit_draw());
  TABVELL_FN_READ(rows, integer_argument(a, 0));
  if (rows <= 0) return error_value(CellError::Num);
  std::int64_t cols = 1;
  double min = 0, max = 1;
  bool whole = false;
  if (a.size() > 1) {
    TABVELL_FN_READ(c, integer_argument(a, 1));
    if (c <= 0) return error_value(CellError::Num);
    cols = c;
  }
  if (a.size() > 2) {
    TABVELL_FN_READ(m, number_argument(a, 2));
    min = m;
    if (a.size() == 3 && min > 1) return error_value(CellError::Num);
  }
  if (a.size() > 3) {
    TABVELL_FN_READ(m, number_argument(a, 3));
    max = m;
    if (max < min) return error_value(CellError::Num);
  }
  if (a.size() > 4) {
    const FormulaValue& w = a.value(4);
    if (w.is_error()) return w;
    if (w.is_string() || w.is_array()) return error_value(CellError::Value);
    whole = w.is_boolean() ? w.as_boolean() : w.is_number() && w.as_number() != 0;
  }
  if (rows > std::int64_t(kMaxCells) || cols > std::int64_t(kMaxCells) ||
      std::uint64_t(rows) * std::uint64_t(cols) > kMaxCells) {
    return error_value(CellError::Value);
  }
  std::int64_t lo = 0, hi = 0;
  double scale = 0;
  if (whole) {
    TABVELL_FN_READ(l, whole_bound(min, true));
    TABVELL_FN_READ(h, whole_bound(max, false));
    if (h < l) return error_value(CellError::Num);
    lo = l;
    hi = h;
  } else {
    constexpr double kTop = 1 - 0x1p-52;  // the largest range draw
    scale = (max - min) / kTop;
    if (!std::isfinite(scale)) return error_value(CellError::Num);
    for (int i = 0; i < 64 && scale > 0 && scale * kTop + min > max; ++i) {
      scale = std::nextafter(scale, 0.0);
    }
  }
  ArrayBuilder out(static_cast<std::size_t>(rows), static_cast<std::size_t>(cols));
  for (std::size_t i = 0; i < std::size_t(rows); ++i) {
    for (std::size_t k = 0; k < std::size_t(cols); ++k) {
      // The clamp keeps the bound even where the scale could not be lowered
      // far enough within the step limit.
      out.at(i, k) = FormulaValue::number(whole ? double(integer_draw(lo, hi))
                                                : std::fmin(max, min + range_draw() * scale));
    }
  }
  return std::move(out).build();
}

constexpr FunctionEntry kRandomTable[] = {
#include "formula/catalogue/functions/random.def"
};

}  // namespace

std::span<const FunctionEntry> random_functions() { return kRandomTable; }

}  // namespace tabvell::formula::functions
