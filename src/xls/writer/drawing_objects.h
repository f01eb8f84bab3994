// The drawings of a workbook as XLS writes them: every note, picture, shape,
// group, form control and chart of each worksheet turned into an OfficeArt
// object with its shape id, OBJ id, text id or picture number (numbered
// depth first, a group before its children), with the drop-down arrows of
// each sheet's autofilter after them, the pictures gathered for the
// drawing group, and per sheet the drawing id and the span of shape ids it
// uses. ChartEx charts, charts of no kind BIFF8 draws and drawings kept as
// read from another format have no XLS form and are left out.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/drawing/chart.h"
#include "core/drawing/drawing.h"
#include "core/style.h"
#include "xls/biff/biff_bytes.h"
#include "xls/biff/officeart.h"
#include "xls/xls_error.h"

namespace tabvell::core {
class SheetMetrics;
class Worksheet;
}

namespace tabvell::xls {

struct XlsWriteContext;
struct XlsKeptObject;

struct XlsTextRun {
  std::uint16_t offset = 0;  // UTF-16 position of its first character
  std::uint16_t font = 0;    // FONT index
};

struct XlsText {
  std::string text;
  std::vector<XlsTextRun> runs;
  std::optional<core::HorizontalAlignment> horizontal;
  std::optional<core::VerticalAlignment> vertical;
};

struct XlsDrawingObject {
  // A filter button is the drop-down arrow of an autofilter's column, which
  // no drawing of the model stands for.
  // A kept object is one the workbook keeps as read from its XLS file (an
  // ActiveX control, a linked picture, ...).
  enum class Kind : std::uint8_t { Shape, Picture, Note, Control, Group, Chart, FilterButton, Kept };
  Kind kind = Kind::Shape;
  const core::Drawing* drawing = nullptr;  // meta, placement and payload; null for a filter button or kept object
  const XlsKeptObject* kept = nullptr;     // a kept object
  // A kept object's links to cells, compiled (no tokens: left out).
  std::vector<std::pair<std::uint16_t, Bytes>> kept_links;
  // Where an object no drawing places sits on the sheet.
  OfficeArtClientAnchor anchor;
  std::uint32_t shape_id = 0;
  std::uint16_t object_id = 0;
  std::uint32_t text_id = 0;       // notes, shapes with text, captioned controls
  std::uint32_t picture = 0;       // pictures: the one-based picture number
  std::uint32_t storage = 0;       // an embedded document's picture: the number naming its storage
  std::uint16_t shape_type = 0;    // shapes: the OfficeArt shape type
  std::uint16_t object_type = 0;   // shapes: the OBJ record's kind
  std::optional<XlsText> text;
  // Form controls: compiled cell link, input range and macro.
  Bytes cell_link, input_range, macro;
  std::uint16_t next_button = 0;
  bool first_button = false;
  // Groups: the frame in the group's child coordinates, and the children.
  OfficeArtRect group_rect;
  std::vector<XlsDrawingObject> children;
};

struct SheetDrawing {
  std::vector<XlsDrawingObject> objects;
  std::uint16_t drawing_id = 0;
  std::uint32_t patriarch_id = 0;
  std::uint32_t last_shape_id = 0;
};

// One entry of the picture store: a picture, or an entry kept as read
// that holds none (a linked picture's, naming its file).
struct StorePicture {
  const core::EmbeddedImage* image = nullptr;
  const Bytes* as_read = nullptr;
  std::uint32_t uses = 0;  // the drawings that show it
};

struct DrawingCollection {
  std::map<std::size_t, SheetDrawing> sheets;  // by worksheet index
  std::vector<StorePicture> pictures;
  // The storages of the embedded documents the pictures are the faces of,
  // by name ("MBD00000001"), each as a compound file of its own.
  std::vector<std::pair<std::string, core::SharedBytes>> embedded_storages;
  // Embedded documents whose storage is no compound file: their pictures
  // are written alone.
  std::size_t documents_unwritable = 0;
  // Links of kept ActiveX controls to cells no formula can express now.
  std::size_t control_links_dropped = 0;
  std::uint32_t shapes_saved = 0;
  std::uint32_t drawings_saved = 0;
  std::uint32_t largest_shape_id = 0;
  // Charts placed where BIFF8 cannot place them (past its grid), left out.
  std::size_t charts_outside = 0;
  // Objects past the 65,535 a sheet holds, left out.
  std::uint64_t objects_over_limit = 0;
  // Objects of drawings other than charts placed past the BIFF8 grid, left
  // out.
  std::uint64_t drawings_outside = 0;
  // Objects of drawings holding a form control BIFF8 cannot hold, left
  // out, and why.
  std::uint64_t controls_unwritable = 0;
  std::set<std::string> control_faults;
  // The presets of shapes written as rectangles: OfficeArt has no shape
  // type for them.
  std::set<std::string> shapes_as_rectangles;
};

// A sheet anchor as OfficeArt's client anchor, or why BIFF8 cannot place it
// (outside its grid, reversed, or absolute at a negative position).
Result<OfficeArtClientAnchor, XlsError> to_client_anchor(const core::DrawingAnchor& anchor,
                                                         const core::SheetMetrics& metrics);

// The chart of a drawing when it has a BIFF8 form, else null.
const core::Chart* xls_chart(const core::Drawing& drawing);

// The fonts the drawings' texts use, entered in the font table before it
// is closed.
void add_drawing_fonts(const core::Worksheet& sheet, const std::function<void(const core::RunFont&)>& add);

// The control macros of every sheet, distinct without regard to ASCII
// case, in sheet and drawing order, sorted by their lower-cased text; a
// macro that is not a procedure of this workbook is left out (its control
// is written without it), with one warning.
std::vector<std::string> sorted_control_macro_names(const XlsWriteContext& ctx);

// The OBJ record of a form control with its parts, or why BIFF8 cannot
// hold the control (a list too long, a value out of its range, ...).
Result<void, XlsError> write_form_control_obj(const XlsDrawingObject& o, Bytes& out);

// The collection, once the font table and the names are complete.
Result<DrawingCollection, XlsError> collect_sheet_drawing_objects(const XlsWriteContext& ctx);

// MSODRAWINGGROUP (nothing when no sheet has a drawing).
Result<void, XlsError> write_drawing_group_record(Bytes& out, const DrawingCollection& drawings);

// A sheet's MSODRAWING, OBJ, TXO and CONTINUE records, then its NOTE
// records; nothing for a sheet without a drawing.
Result<void, XlsError> write_sheet_drawings(const XlsWriteContext& ctx, std::size_t sheet, Bytes& out);

}  // namespace tabvell::xls
