/*
 * Converts drawing corners between cell fractions and EMU in both directions. Reading resolves
 * each corner through marker(), and the box form then adds the start of that corner's column or
 * row; writing divides the offsets by the same cell sizes. Both directions therefore agree only
 * when given the same sheet metrics.
 */
#include "xls/client_anchor.h"

#include <cmath>
#include <limits>

#include "core/drawing/emu.h"

namespace tabvell::xls {
namespace {

// The unsigned offsets are reinterpreted as signed, so a dx of 0xFFFF counts as -1 and lands just
// before the column's start. A column or row without a positive size gives offset 0.
core::AnchorMarker marker(std::uint16_t col, std::uint16_t dx, std::uint16_t row, std::uint16_t dy,
                          const core::SheetMetrics& m) {
  core::AnchorMarker out;
  out.col = col;
  out.row = row;
  const std::int64_t w = m.column_width_emu(col);
  const std::int64_t h = m.row_height_emu(row);
  // Offsets count 1,024ths of the column's width and 256ths of the row's
  // height.
  out.col_offset = w > 0 ? scaled_rounded(w, static_cast<std::int16_t>(dx), 1024) : 0;
  out.row_offset = h > 0 ? scaled_rounded(h, static_cast<std::int16_t>(dy), 256) : 0;
  return out;
}

// The sum is formed in the wider type and narrowed afterwards, so a far-out start cannot wrap.
std::int64_t add_saturating(core::Emu128 start, std::int64_t offset) { return core::saturate_emu(start + offset); }

}  // namespace

std::int64_t scaled_rounded(std::int64_t a, std::int64_t b, std::int64_t d) {
  const long double v = static_cast<long double>(a) * b / d;
  // Rounds the magnitude and restores the sign: -2.5 becomes -3, where floor(v + 0.5) would give
  // -2.
  const long double r = v < 0 ? -std::floor(-v + 0.5L) : std::floor(v + 0.5L);
  // Limits are tested before the cast, because converting an out-of-range floating value to an
  // integer is undefined.
  if (r >= static_cast<long double>(std::numeric_limits<std::int64_t>::max())) {
    return std::numeric_limits<std::int64_t>::max();
  }
  if (r <= static_cast<long double>(std::numeric_limits<std::int64_t>::min())) {
    return std::numeric_limits<std::int64_t>::min();
  }
  return static_cast<std::int64_t>(r);
}

core::TwoCellAnchor client_anchor_to_markers(const OfficeArtClientAnchor& a, const core::SheetMetrics& m) {
  core::TwoCellAnchor out;
  out.from = marker(a.col1, a.dx1, a.row1, a.dy1, m);
  out.to = marker(a.col2, a.dx2, a.row2, a.dy2, m);
  // Other flag values leave edit_as at its default.
  if (a.flags == 2) out.edit_as = core::EditAs::OneCell;
  if (a.flags == 3) out.edit_as = core::EditAs::Absolute;
  return out;
}

EmuBox client_anchor_to_box(const OfficeArtClientAnchor& a, const core::SheetMetrics& m) {
  const core::TwoCellAnchor t = client_anchor_to_markers(a, m);
  return {add_saturating(m.column_start_emu(t.from.col), t.from.col_offset),
          add_saturating(m.row_start_emu(t.from.row), t.from.row_offset),
          add_saturating(m.column_start_emu(t.to.col), t.to.col_offset),
          add_saturating(m.row_start_emu(t.to.row), t.to.row_offset)};
}

OfficeArtClientAnchor markers_to_client_anchor(const core::AnchorMarker& from, const core::AnchorMarker& to,
                                               const core::SheetMetrics& m) {
  auto fraction = [](std::int64_t offset, std::int64_t size, std::int64_t scale, std::int64_t cap) -> std::uint16_t {
    if (size <= 0 || offset <= 0) return 0;
    // Adding half the size rounds to nearest. With size 640,000, offset 639,900 gives 1,024 and is
    // capped at 1,023.
    const __int128 v = (static_cast<__int128>(offset) * scale + size / 2) / size;
    return static_cast<std::uint16_t>(v > cap ? cap : v);
  };
  OfficeArtClientAnchor a;
  a.col1 = from.col;
  a.dx1 = fraction(from.col_offset, m.column_width_emu(from.col), 1024, 1023);
  a.row1 = static_cast<std::uint16_t>(from.row);
  a.dy1 = fraction(from.row_offset, m.row_height_emu(from.row), 256, 255);
  a.col2 = to.col;
  a.dx2 = fraction(to.col_offset, m.column_width_emu(to.col), 1024, 1023);
  a.row2 = static_cast<std::uint16_t>(to.row);
  a.dy2 = fraction(to.row_offset, m.row_height_emu(to.row), 256, 255);
  return a;
}

}  // namespace tabvell::xls
