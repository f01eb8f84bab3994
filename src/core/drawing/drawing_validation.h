// The checks every drawing passes before it is stored on a sheet (by the
// drawing edits and the Python constructors): anchors within the sheet and
// not reversed, payloads consistent, group children placeable, groups not
// nested too deep. Readers store what the file says without them.
#pragma once

#include "base/result.h"
#include "core/drawing/drawing.h"
#include "core/error.h"

namespace tabvell::core {

Result<void, CoreError> validate_anchor(const DrawingAnchor& anchor);
// `level` is the group depth the payload sits at: 1 for a top-level drawing.
Result<void, CoreError> validate_drawing_payload(const DrawingPayload& payload, std::size_t level = 1);
// A drawing placed inside a group at `level` (2 for a child of a top-level
// group).
Result<void, CoreError> validate_child_drawing(const Drawing& child, std::size_t level = 2);
// A top-level drawing: its anchor, then its payload.
Result<void, CoreError> validate_drawing(const Drawing& drawing);

// The error of a group tree deeper than kMaxDrawingDepth.
CoreError drawing_depth_error();

}  // namespace tabvell::core
