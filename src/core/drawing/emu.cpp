/*
 * Converts between sheet positions in EMU and the anchors and transforms that drawings store.
 * Going one way, anchor_rect_emu adds marker offsets to the column and row starts that
 * SheetMetrics supplies, and map_rect_through_transform carries such a rectangle down to a group
 * child. Going the other, locate_cell_at_emu searches those same starts for the cell under a
 * position, and to_two_cell_with_metrics builds on it. Sums and products run in 128 bits and
 * saturate where they could still overflow, and nothing is cached between calls.
 */
#include "core/drawing/emu.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/drawing/drawing.h"

namespace tabvell::core {
namespace {

constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
// This is 2^127 − 1, with the shift done on an unsigned value because 2^127 does not fit the
// signed type.
constexpr Emu128 kEmu128Max = static_cast<Emu128>((static_cast<unsigned __int128>(1) << 127) - 1);
constexpr Emu128 kEmu128Min = -kEmu128Max - 1;

Emu128 add_sat(Emu128 a, Emu128 b) {
  Emu128 r;
  // A sum can overflow only when both operands have the same sign, so the sign of b alone tells
  // which end was passed.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kEmu128Max : kEmu128Min;
  return r;
}

// (diff × extent) ÷ space with the product in 128 bits; an overflowing
// product gives the extreme quotient of its sign.
Emu128 scale(Emu128 diff, Emu128 extent, Emu128 space) {
  Emu128 product;
  // The sign of diff stands for the sign of the product, which holds because the caller passes an
  // extent of at least 0. It also passes a space of at least 1, so the division below cannot be by
  // zero.
  if (__builtin_mul_overflow(diff, extent, &product)) return diff < 0 ? kEmu128Min : kEmu128Max;
  return product / space;
}

// Half away from zero; NaN gives 0 and values past the range saturate.
Emu128 round_to_emu128(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  // The constant is 2^127 as a double, the first value too large for Emu128. Casting it or
  // anything beyond would be undefined, hence the test before the cast.
  if (r >= 1.7014118346046923e38) return kEmu128Max;
  if (r <= -1.7014118346046923e38) return kEmu128Min;
  return static_cast<Emu128>(r);
}

// One axis of locate_cell_at_emu over the indices [0, end).
template <class Start, class Size>
std::pair<std::uint64_t, std::int64_t> locate_on_axis(Emu128 p, std::uint64_t end, Start start, Size size) {
  if (p <= 0) return {0, 0};
  // Finds the first index that starts after p; the one before it is the last that starts at or
  // before p. In the example p = 100 leaves lo at 4 and the index at 3.
  std::uint64_t lo = 0, hi = end;
  while (lo < hi) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    if (start(mid) <= p) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  std::uint64_t index = lo == 0 ? 0 : std::min(lo - 1, end - 1);
  const Emu128 s = start(index);
  if (s == p) {
    // The lowest index starting exactly here: the first of a run of hidden
    // cells, or the later of two visible cells.
    if (lo < 2) {
      index = 0;
    } else {
      // Every start below index is at most p, so one that differs from p is smaller and the search
      // can move right. It ends on the first index that starts at p, here 1.
      std::uint64_t lo2 = 0, hi2 = index;
      while (lo2 < hi2) {
        const std::uint64_t mid = lo2 + (hi2 - lo2) / 2;
        if (start(mid) != p) {
          lo2 = mid + 1;
        } else {
          hi2 = mid;
        }
      }
      index = lo2;
    }
  }
  const Emu128 d = p - start(index);
  if (d < 0) return {index, 0};
  const std::int64_t cell = size(index);
  // The offset stays at least one EMU short of the cell's end, so the marker does not spill into
  // the next cell. A cell of size 0 or 1 allows only offset 0.
  const std::int64_t limit = cell >= 2 ? cell - 1 : 0;
  return {index, d < limit ? static_cast<std::int64_t>(d) : limit};
}

}  // namespace

std::int64_t points_to_emu(double points) {
  // Written as a negated comparison so that NaN, for which every comparison is false, also gives
  // 0.
  if (!(points > 0) || std::isinf(points)) return 0;
  const double v = std::round(points * static_cast<double>(kEmuPerPoint));
  // The bound is 2^63, one more than the largest 64-bit value, so anything reaching it must be
  // caught before the cast. An ordinary height of 15 points gives 190,500.
  if (v >= 9223372036854775808.0) return kI64Max;
  return static_cast<std::int64_t>(v);
}

std::int64_t column_width_to_emu(double width) {
  if (!(width > 0) || std::isinf(width)) return 0;
  // A width of 8.43 gives floor(64.01) = 64 pixels, or 609,600 EMU; a width of 0.5 gives
  // floor(6.5) = 6 pixels, or 57,150 EMU.
  double pixels = width >= 1 ? std::floor(width * 7 + 5) : std::floor(width * 12 + 0.5);
  // The largest whole pixel count whose product with 9,525 fits in 64 bits. The cap also keeps the
  // cast below defined for huge widths.
  pixels = std::min(pixels, 968333022241971.0);
  const auto count = static_cast<std::int64_t>(pixels);
  std::int64_t emu;
  if (__builtin_mul_overflow(count, kEmuPerPixel, &emu)) return kI64Max;
  return emu;
}

EmuRect anchor_rect_emu(const DrawingAnchor& anchor, const SheetMetrics& m) {
  auto corner = [&](const AnchorMarker& a, Emu128& x, Emu128& y) {
    x = m.column_start_emu(a.col) + a.col_offset;
    y = m.row_start_emu(a.row) + a.row_offset;
  };
  EmuRect r;
  // Two-cell corners are taken as they stand, so a reversed anchor gives a right or bottom edge
  // smaller than the left or top one.
  if (const auto* two = std::get_if<TwoCellAnchor>(&anchor)) {
    corner(two->from, r.left, r.top);
    corner(two->to, r.right, r.bottom);
  } else if (const auto* one = std::get_if<OneCellAnchor>(&anchor)) {
    corner(one->from, r.left, r.top);
    r.right = r.left + std::max<std::int64_t>(one->width, 0);
    r.bottom = r.top + std::max<std::int64_t>(one->height, 0);
  } else {
    const auto& abs = std::get<AbsoluteAnchor>(anchor);
    r.left = abs.x;
    r.top = abs.y;
    // Widening x before the addition keeps the sum from overflowing 64 bits.
    r.right = Emu128{abs.x} + std::max<std::int64_t>(abs.width, 0);
    r.bottom = Emu128{abs.y} + std::max<std::int64_t>(abs.height, 0);
  }
  return r;
}

EmuRect map_rect_through_transform(const EmuRect& g, const GroupTransform& group, const ChildTransform& child) {
  const Emu128 w = std::max<Emu128>(g.right - g.left, 0);
  const Emu128 h = std::max<Emu128>(g.bottom - g.top, 0);
  // A child space of zero or negative size counts as 1, which keeps the divisor in scale positive.
  const Emu128 space_x = std::max<std::int64_t>(group.child_cx_emu, 1);
  const Emu128 space_y = std::max<std::int64_t>(group.child_cy_emu, 1);
  const Emu128 dx = Emu128{child.x_emu} - group.child_x_emu;
  const Emu128 dy = Emu128{child.y_emu} - group.child_y_emu;
  EmuRect r;
  r.left = add_sat(g.left, scale(dx, w, space_x));
  r.top = add_sat(g.top, scale(dy, h, space_y));
  // The far edge is scaled from the group's origin rather than from the child's scaled width, so
  // children that touch in child space share the same rounded edge. With a group from 1000 to
  // 3000, a child space of 0 to 400 and a child at 100 of width 200, the edges are 1500 and 2500.
  r.right = add_sat(g.left, scale(dx + std::max<std::int64_t>(child.cx_emu, 0), w, space_x));
  r.bottom = add_sat(g.top, scale(dy + std::max<std::int64_t>(child.cy_emu, 0), h, space_y));
  // Without a turn or flip the integer result is returned directly and avoids the rounding of the
  // double arithmetic below.
  if (group.rotation == 0 && !group.flip_h && !group.flip_v) return r;

  const double cx = (static_cast<double>(g.left) + static_cast<double>(g.right)) / 2;
  const double cy = (static_cast<double>(g.top) + static_cast<double>(g.bottom)) / 2;
  // Rotation is counted in 60,000ths of a degree, so 5,400,000 is a quarter turn.
  const double theta = static_cast<double>(group.rotation) / 60000.0 * (3.14159265358979323846 / 180.0);
  const double cos_t = std::cos(theta), sin_t = std::sin(theta);
  double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  for (const Emu128 px : {r.left, r.right}) {
    for (const Emu128 py : {r.top, r.bottom}) {
      double x = static_cast<double>(px) - cx;
      double y = static_cast<double>(py) - cy;
      // Flips come before the rotation, and the order matters: swapping them would turn a singly
      // flipped group the other way.
      if (group.flip_h) x = -x;
      if (group.flip_v) y = -y;
      const double xr = x * cos_t - y * sin_t + cx;
      const double yr = x * sin_t + y * cos_t + cy;
      min_x = std::min(min_x, xr), max_x = std::max(max_x, xr);
      min_y = std::min(min_y, yr), max_y = std::max(max_y, yr);
    }
  }
  // The result is the upright box around the four turned corners. A 1000 by 500 box centred in its
  // group becomes 500 by 1000 after a quarter turn, and larger than either at angles between.
  return EmuRect{round_to_emu128(min_x), round_to_emu128(min_y), round_to_emu128(max_x), round_to_emu128(max_y)};
}

AnchorMarker locate_cell_at_emu(Emu128 x, Emu128 y, const SheetMetrics& m) {
  // The ends are one past the largest 16-bit column and 32-bit row. The search asks only for
  // indices below them, so the narrowing casts lose nothing.
  const auto [col, col_offset] = locate_on_axis(
      x, 65536, [&](std::uint64_t i) { return m.column_start_emu(static_cast<std::uint16_t>(i)); },
      [&](std::uint64_t i) { return m.column_width_emu(static_cast<std::uint16_t>(i)); });
  const auto [row, row_offset] = locate_on_axis(
      y, std::uint64_t{1} << 32, [&](std::uint64_t i) { return m.row_start_emu(static_cast<std::uint32_t>(i)); },
      [&](std::uint64_t i) { return m.row_height_emu(static_cast<std::uint32_t>(i)); });
  return AnchorMarker{static_cast<std::uint16_t>(col), col_offset, static_cast<std::uint32_t>(row), row_offset};
}

TwoCellAnchor to_two_cell_with_metrics(const DrawingAnchor& anchor, const SheetMetrics& m) {
  if (const auto* two = std::get_if<TwoCellAnchor>(&anchor)) return *two;
  TwoCellAnchor out;
  if (const auto* one = std::get_if<OneCellAnchor>(&anchor)) {
    out.edit_as = EditAs::OneCell;
    out.from = one->from;
    // The end is measured from the start marker's position, with a negative extent counted as 0,
    // and then looked up as a cell.
    const Emu128 x = m.column_start_emu(one->from.col) + one->from.col_offset + std::max<std::int64_t>(one->width, 0);
    const Emu128 y = m.row_start_emu(one->from.row) + one->from.row_offset + std::max<std::int64_t>(one->height, 0);
    out.to = locate_cell_at_emu(x, y, m);
    return out;
  }
  const auto& abs = std::get<AbsoluteAnchor>(anchor);
  out.edit_as = EditAs::Absolute;
  out.from = locate_cell_at_emu(abs.x, abs.y, m);
  // The extent is added to the original position, not to the located start. With x = -100 and
  // width 300 the start is held at 0 but the end still falls at 200.
  out.to = locate_cell_at_emu(Emu128{abs.x} + std::max<std::int64_t>(abs.width, 0),
                              Emu128{abs.y} + std::max<std::int64_t>(abs.height, 0), m);
  return out;
}

std::int64_t clamp_emu_to_double_range(Emu128 v) {
  // Up to 2^53 − 1 every integer has its own double, so a value clamped here survives a trip
  // through one unchanged.
  constexpr Emu128 kLimit = (Emu128{1} << 53) - 1;
  return static_cast<std::int64_t>(std::clamp(v, -kLimit, kLimit));
}

std::int64_t saturate_emu(Emu128 v) {
  if (v > kI64Max) return kI64Max;
  if (v < kI64Min) return kI64Min;
  return static_cast<std::int64_t>(v);
}

}  // namespace tabvell::core
