// Drawings from a sheet's VML shapes: form controls built from VML control
// shapes alone, and the sheet's notes, each comment given the box its VML
// note shape describes and placed among the control drawings in VML order.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/xml/stream_reader.h"
#include "core/drawing/comment.h"
#include "core/drawing/drawing.h"
#include "vml/vml_shapes.h"

namespace tabvell::vml {

// How a source spells the texts in which VML client data and a control's
// properties part differ: the check box's object type and the list box
// selection types. VML's extended selection is "Extend"; `extend_alias` is
// another spelling read as it ("Extended", which earlier saves wrote).
struct ControlSpelling {
  std::string_view checkbox, multi, extend, extend_alias;
};
// Where the words about controls read from a file go.
inline constexpr std::string_view kControlsLogTarget = "tabvell_vml::controls";

inline constexpr ControlSpelling kVmlSpelling{"Checkbox", "Multi", "Extend", "Extended"};
inline constexpr ControlSpelling kPropertiesSpelling{"CheckBox", "multi", "extended", "extended"};

// A sheet's VML drawing read as it streams from `source` (its bytes, in
// pieces): its markup without the note boxes that show no note (a box of a
// cell without a note, a cell's later boxes), which are never held however
// many the part has; everything else as the part has it, for
// read_sheet_vml and for what a save keeps. Markup the XML reader rejects
// ends the text, and `fault` says what it was.
struct ShownVml {
  std::string text;
  // The note boxes shown, read as the part streams (a part may hold a
  // million, none held as text), and for each the length of the text
  // before it: where it stood among the other shapes.
  std::vector<VmlShape> note_boxes;
  std::vector<std::size_t> note_box_at;
  std::optional<std::string> fault;
  bool source_failed = false;  // the source keeps its own reason
};
ShownVml read_shown_vml(const xml::StreamReader::Source& source, const std::vector<core::CommentEntry>& comments);
// The same with the plain markup of shapes read from the window
// (`scanned`) or through the reader's events alone, the window filled
// `piece_size` bytes at a time: for tests that hold the one to the other.
ShownVml read_shown_vml(const xml::StreamReader::Source& source, const std::vector<core::CommentEntry>& comments,
                        bool scanned, std::size_t piece_size);

// A sheet's VML drawing (read by read_shown_vml, whose note boxes it takes)
// read for the boxes of its notes (`comments`) and
// its controls: a part damaged part way keeps the shapes before the damage,
// said in one warning under `log_target` naming the part (`path`) and its
// sheet.
std::vector<VmlShape> read_sheet_vml(ShownVml& part, std::string_view path, std::string_view sheet,
                                     const std::vector<core::CommentEntry>& comments, std::string_view log_target);

// The kind of a form control of that object type (compared exactly) with
// those values and caption; none for a type that names no form control
// (blank, a note in any letter case, an embedded object) and for a
// drop-down of a list type other than the normal one.
std::optional<core::FormControlKind> form_control_kind(std::string_view object_type, const ControlValues& values,
                                                       core::DrawingText caption, const ControlSpelling& spelling);

// A form-control drawing from a VML control shape; none for a shape that is
// no form control (a UI object, a note, an embedded object, a drop-down of
// another list type).
std::optional<core::Drawing> control_from_vml_shape(const VmlControlShape& shape);

// A drawing of the sheet with the legacy shape id of the VML shape it came
// from, when it came from one.
struct SheetDrawingEntry {
  core::Drawing drawing;
  std::optional<std::uint32_t> shape_id;
};

// The sheet's drawings with its notes joined in: each note shape takes the
// first comment on its cell (later comments on a cell are dropped) and gives
// it its box and visibility; notes follow the control drawing of the nearest
// VML control shape before them (the notes before every control come just
// before the first control drawing); comments without a note shape come
// last, in the default note box.
std::vector<core::Drawing> merge_vml_drawings(std::vector<SheetDrawingEntry> entries,
                                              std::vector<core::CommentEntry> comments,
                                              const std::vector<VmlShape>& shapes);

// The drawings of a sheet known only from its VML drawing part and its
// comments: a form control for each VML control shape (each shape id once),
// with the notes joined in as `merge_vml_drawings` does. `control_shapes`
// (when given) learns the ids of the shapes the controls came from.
std::vector<core::Drawing> drawings_from_vml(const std::vector<VmlShape>& shapes,
                                             std::vector<core::CommentEntry> comments,
                                             std::set<std::uint32_t>* control_shapes = nullptr);

// One-based list indexes made zero-based, zeros dropped.
std::vector<std::uint16_t> selected_from_multi_sel(const std::vector<std::uint16_t>& one_based);

}  // namespace tabvell::vml
