// The drawing tree in Python: Drawing (a placement, its DrawingMeta and one
// payload), the shape classes (Shape, ShapeFill, ShapeLine), groups
// (DrawingGroup, GroupTransform, ChildTransform), the read-only RawDrawing
// and RectEmu, and the conversions between these values and the sheet's
// core drawings in both directions.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/drawing/drawing.h"
#include "core/drawing/sheet_drawings.h"
#include "python/values/drawing_values.h"
#include "python/values/value_class.h"

namespace tabvell::py {

struct RectEmuValue {
  using IsValueRecord = void;
  std::int64_t x_emu = 0, y_emu = 0, width_emu = 0, height_emu = 0;
};

struct DrawingValue {
  using IsValueRecord = void;
  std::optional<core::DrawingAnchor> anchor;
  std::optional<core::ChildTransform> transform;
  core::DrawingMeta meta;
  core::DrawingPayload payload;
  // A picture read from a sheet describes it only; its bytes are fetched
  // with Worksheet.drawing_image_data.
  bool image_has_bytes = false;
  // A group's children as values (with their own paths and rectangles).
  std::vector<DrawingValue> children;
  std::vector<std::uint64_t> drawing_path;
  std::optional<RectEmuValue> absolute_rect;
};

// The value of a sheet's drawing at `path` (its anchor or transform as the
// drawing holds it).
DrawingValue drawing_to_py(const core::SheetDrawings& drawings, const core::SheetMetrics& metrics,
                           const core::Drawing& drawing, std::vector<std::uint64_t> path);
// A value as a sheet's top-level drawing or a group child, checked as the
// sheet would check it.
PyResult<core::Drawing> top_level_drawing_from_py(const DrawingValue& value);
PyResult<core::Drawing> group_child_drawing_from_py(const DrawingValue& value);
// A core error of a drawing edit: IndexError for an index or path, else
// ValueError.
PyError drawing_error_to_py(const core::CoreError& error);

}  // namespace tabvell::py

TABVELL_PY_DECLARE_CLASS(tabvell::py::DrawingValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::RectEmuValue)
