// Constructors of drawings: a drawing around an owned chart, chartEx chart,
// shape or group; a cell note with its default note box.
#pragma once

#include <cstdint>
#include <memory>

#include "core/drawing/drawing.h"

namespace tabvell::core {

// A drawing of that payload with no meta texts and a zeroed two-cell anchor;
// the caller sets the meta and the placement.
Drawing drawing_payload_chart(std::unique_ptr<ChartModel> chart);
Drawing drawing_payload_group(DrawingGroup group);

// The box a spreadsheet gives a new note: from one column right of the cell
// and one row up, to three columns right and three rows down (mirrored to
// the left near the last column).
TwoCellAnchor default_note_anchor(std::uint32_t row, std::uint16_t col);

// A note on the cell in the default box: no meta texts, hidden, locked and
// printable.
Drawing new_comment_drawing(std::uint32_t row, std::uint16_t col, Comment content);

}  // namespace tabvell::core
