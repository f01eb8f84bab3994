// Drawings of an XLS sheet from its OfficeArt shapes and OBJ records: the
// two-cell anchor of a client anchor, preset shapes, pictures, groups with
// their children, cell notes, embedded charts, form controls from the OBJ
// record that describes them, and the shapes of OBJ records of the form
// before BIFF8. Nothing here fails: what cannot be built is left out, and
// counted for the sheet's warning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/drawing/chart.h"
#include "core/drawing/drawing.h"
#include "core/drawing/emu.h"
#include "formula/syntax/render.h"
#include "xls/client_anchor.h"
#include "xls/biff/obj.h"
#include "xls/biff/styles.h"
#include "xls/reader/drawing_group.h"
#include "xls/reader/file_storages.h"
#include "xls/reader/shape_tree.h"
#include "xls/reader/object_records.h"
#include "xls/reader/sheet_reader.h"

namespace tabvell::xls {

// A shape's rotation property (16.16 degrees) in 60,000ths of a degree.
std::int32_t shape_rotation(const EscherShape& shape);

// What the builders of one sheet read.
struct DrawingInputs {
  std::span<const Bytes> objs;                       // the OBJ bodies in record order
  const std::map<std::uint16_t, ObjectText>& texts;  // by object id
  std::span<const StoredPicture> pictures;
  const formula::FormulaRenderContext& render;
  const core::SheetMetrics& metrics;
  UnreadKinds& unread;
  // The embedded charts by the index of their OBJ record; a chart is moved
  // out into the drawing that shows it.
  std::map<std::size_t, core::Chart>& charts;
  // The OBJ record (its index) of each shape that has one.
  const std::unordered_map<const EscherShape*, std::size_t>& obj_of;
  NoteTable& notes;
  const EmbeddedStorages* embedded;  // the file's embedded documents; null: none
  // The objects no drawing stands for, by the name of their kind
  // (obj_kind_name), counted for the sheet's warning.
  std::map<std::string, std::size_t>& left_out;
  // The ActiveX controls met in a group, with the index of their OBJ
  // record: the sheet keeps them as read, out of their group.
  std::vector<std::pair<const EscherShape*, std::size_t>>& grouped_controls;
};

// Pairs the shapes that carry client data (in tree order) with the OBJ
// records (in record order): an OBJ right after the drawing record that
// ends with a shape's client data is that shape's, whatever the count of
// either; the others pair in order. `obj_offsets`: how many drawing bytes
// came before each OBJ.
std::unordered_map<const EscherShape*, std::size_t> pair_shapes_with_objs(
    const std::vector<const EscherShape*>& shapes, std::span<const std::size_t> obj_offsets);

// The note of a note object, from the first NOTE record of its id not
// taken yet; none when there is none.
std::optional<core::Drawing> note_of_object(const ObjRecord& obj, const DrawingInputs& in);

// The drawing of the chart whose OBJ record has that index, moved out of
// the inputs; none when no chart substream followed the record.
std::optional<core::Drawing> take_chart_drawing(const DrawingInputs& in, std::size_t obj_index);

// Logs, once per workbook, an object the model does not hold (a chart, an
// embedded OLE object, an ActiveX control in a group, a shape of another
// geometry) by its OBJ record, and counts it for the sheet's warning.
void leave_out_object(const ObjRecord& obj, const DrawingInputs& in);

// A preset shape (rectangle, rounded rectangle, ellipse, triangle, line)
// with its fill, outline and text; none for other shape types.
std::optional<core::Shape> build_shape_from_escher(const EscherShape& shape, const ObjRecord* obj,
                                                   const std::map<std::uint16_t, ObjectText>& texts);

// The picture of a shape whose blip the store holds, whatever its type.
std::optional<core::EmbeddedImage> stored_picture(const EscherShape& shape, std::span<const StoredPicture> pictures);

// The picture of a picture shape (type 75) whose blip the store holds; with
// the document it is the face of when its OBJ names an embedded document
// whose storage the file holds.
// What the picture stood for that the workbook does not keep (a link, a
// document whose storage is missing) is noted in `unread`.
std::optional<core::EmbeddedImage> picture_of(const EscherShape& shape, std::span<const StoredPicture> pictures,
                                              const ObjRecord* obj = nullptr,
                                              const EmbeddedStorages* embedded = nullptr,
                                              UnreadKinds* unread = nullptr);

// The form control an OBJ record describes; none for objects that are not
// controls kept here (autofilter arrows, comboboxes of lists and filters).
// `shape_type`: the OfficeArt shape's type, which must be the host-control
// shape (201) when `require_host` is set.
std::optional<core::FormControl> build_xls_form_control(const ObjRecord& obj,
                                                        const std::map<std::uint16_t, ObjectText>& texts,
                                                        bool require_host, std::uint16_t shape_type,
                                                        const formula::FormulaRenderContext& render);

// The drawing of an OBJ record of the form before BIFF8: a line, rectangle,
// oval or arc as a shape of its kind, placed by the record's own anchor,
// its outline and fill through the workbook's palette; none for the other
// kinds.
std::optional<core::Drawing> legacy_object_drawing(const LegacyObjRecord& obj, const XlsStyleTable& styles,
                                                   const core::SheetMetrics& metrics);

// A group and its children, recursively; notes among the children become
// drawings of the sheet, appended to `notes_out`.
core::DrawingGroup build_group_drawing(const EscherShape& group, const DrawingInputs& in,
                                       std::vector<core::Drawing>& notes_out);

}  // namespace tabvell::xls
