// OfficeArt client anchors (a drawing's corners as cells, with offsets in
// 1,024ths of a column's width and 256ths of a row's height) read as sheet
// anchors in EMU. One reading for the reader, and for the writer, which
// sizes a chart by the anchor it writes so that the chart's size read back
// is the size it wrote.
#pragma once

#include <cstdint>

#include "core/drawing/drawing_anchor.h"
#include "core/drawing/emu.h"
#include "xls/biff/officeart.h"

namespace tabvell::xls {

// a * b / d rounded half away from zero, saturating at the int64 limits.
std::int64_t scaled_rounded(std::int64_t a, std::int64_t b, std::int64_t d);

// The two cell corners a client anchor names, with offsets in EMU through
// the sheet's column widths and row heights.
core::TwoCellAnchor client_anchor_to_markers(const OfficeArtClientAnchor& anchor, const core::SheetMetrics& metrics);
// The rectangle (x1, y1, x2, y2) the anchor covers, in EMU from the sheet's
// top-left corner.
struct EmuBox {
  std::int64_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
EmuBox client_anchor_to_box(const OfficeArtClientAnchor& anchor, const core::SheetMetrics& metrics);

// The corners as a client anchor holds them: each marker's cell, its
// offset in 1,024ths of the column's width and 256ths of the row's height
// (an offset past the cell held at its far edge). The flags are left 0;
// the cells are taken as they are (the caller keeps them in the grid).
OfficeArtClientAnchor markers_to_client_anchor(const core::AnchorMarker& from, const core::AnchorMarker& to,
                                               const core::SheetMetrics& metrics);

}  // namespace tabvell::xls
