// Worksheet drawing members: the drawing tree and the lists of one payload
// kind at any group depth, their counts, the checked edits of the tree, and
// a picture's bytes copied out on request. Queries build the values under
// the read side of the workbook lock; edits convert their input before they
// take the write side.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/drawing/form_control_links.h"
#include "core/drawing/sheet_drawings.h"
#include "core/drawing/worksheet_metrics.h"
#include "python/errors.h"
#include "python/values/drawing_tree.h"
#include "python/values/form_controls.h"
#include "python/workbook.h"

namespace tabvell::py {
namespace {

using Paths = std::vector<std::uint64_t>;

// Names a path in the error messages of image_bytes, in the core's own notation.
std::string path_text(const std::vector<std::size_t>& path) { return core::drawing_path_text(path); }

// Reads any Python iterable of indexes as a drawing path: the first index picks a top-level
// drawing, each later one a child of the group reached so far, so [2, 0] is the first child of the
// third top-level drawing. An empty iterable gives an empty path without an error; refusing it is
// left to the callers. Iterating can run Python code, which is why the callers do this before they
// take the workbook lock.
PyResult<std::vector<std::size_t>> path_argument(PyObject* object) {
  // A str is iterable too: without this test "" would pass as an empty path, and other text would
  // fail inside the loop with an error about one character.
  if (PyUnicode_Check(object)) return Err(lazy_type_error("path must be a sequence of non-negative integers"));
  OwnedRef iterator = OwnedRef::steal(PyObject_GetIter(object));
  if (!iterator) {
    // PyObject_GetIter has left its own exception set. It is cleared because the error returned
    // here replaces it.
    PyErr_Clear();
    return Err(lazy_type_error("path must be a sequence of non-negative integers"));
  }
  std::vector<std::size_t> path;
  while (true) {
    OwnedRef item = OwnedRef::steal(PyIter_Next(iterator.get()));
    if (!item) {
      // PyIter_Next returns null both at the end and when the iterator raises, and a pending
      // exception is the one sign that tells them apart. Without this test a generator that raises
      // after yielding 2 would leave the path [2], which names another drawing than the one meant.
      if (PyErr_Occurred()) return Err(PyError::fetch());
      break;
    }
    // An item that is refused ends the call with the conversion's own error, not with the sequence
    // message above.
    TABVELL_TRY(index, to_u64(item.get()));
    path.push_back(static_cast<std::size_t>(index));
  }
  return path;
}

// Every drawing of one kind, depth first, a group before its children.
void collect_matching(const core::SheetDrawings& drawings, const core::SheetMetrics& metrics,
                      const core::Drawing& d, Paths path, core::DrawingKind kind, std::vector<DrawingValue>& out) {
  // Adding the drawing before the descent is what puts a group ahead of its children. The path is
  // stored with the value, so callers can hand it back to the editing methods.
  if (d.kind() == kind) out.push_back(drawing_to_py(drawings, metrics, d, path));
  if (const core::DrawingGroup* g = d.group()) {
    for (std::size_t i = 0; i < g->children.size(); ++i) {
      // Each child extends its own copy of the parent's path. From {1} the children get {1, 0} and
      // {1, 1}; pushing onto one shared path would give the second child {1, 0, 1}.
      Paths child = path;
      child.push_back(i);
      collect_matching(drawings, metrics, g->children[i], std::move(child), kind, out);
    }
  }
}

// Serves the images, charts, charts_ex and form_controls attributes. The walk fills plain
// DrawingValue objects under the read lock, and the Python list is made from them afterwards.
// Nothing is kept between calls, so a loop that reads the attribute on each turn repeats the whole
// walk.
PyResult<OwnedRef> drawings_of_kind(PyObject* self, core::DrawingKind kind) {
  TABVELL_TRY(values, with_sheet_read(self, [&](const core::Worksheet& s) -> PyResult<std::vector<DrawingValue>> {
                // Built once and shared by every drawing of the walk. It is made from the sheet
                // and stays inside the callback, so it does not outlive the lock.
                const core::WorksheetMetrics metrics(s);
                std::vector<DrawingValue> out;
                const auto& items = s.drawings().items();
                for (std::size_t i = 0; i < items.size(); ++i) {
                  // The braces matter: Paths{i} is a path with the one index i, while Paths(i)
                  // would be a vector of i zeros.
                  collect_matching(s.drawings(), metrics, items[i], Paths{i}, kind, out);
                }
                return out;
              }));
  return field_to_py(values);
}

// Takes the number from the core and builds no values. It does not go through collect_matching, so
// a change to what that walk lists has to be checked against the core's count as well.
PyResult<OwnedRef> count_of_kind(PyObject* self, core::DrawingKind kind) {
  TABVELL_TRY(n, with_sheet_read(self, [&](const core::Worksheet& s) -> PyResult<std::uint64_t> {
                return s.drawings().count_of_kind(kind);
              }));
  return py_uint(n);
}

// Walks the top level alone, unlike drawings_of_kind. Children are not listed as items of their
// own here; they are reached through the value of their group. Every item's path therefore has a
// single index.
PyResult<OwnedRef> drawings(PyObject* self) {
  TABVELL_TRY(values, with_sheet_read(self, [&](const core::Worksheet& s) -> PyResult<std::vector<DrawingValue>> {
                const core::WorksheetMetrics metrics(s);
                std::vector<DrawingValue> out;
                const auto& items = s.drawings().items();
                for (std::size_t i = 0; i < items.size(); ++i) {
                  out.push_back(drawing_to_py(s.drawings(), metrics, items[i], Paths{i}));
                }
                return out;
              }));
  return field_to_py(values);
}

PyResult<OwnedRef> images(PyObject* self) { return drawings_of_kind(self, core::DrawingKind::Image); }
PyResult<OwnedRef> charts(PyObject* self) { return drawings_of_kind(self, core::DrawingKind::Chart); }
PyResult<OwnedRef> charts_ex(PyObject* self) { return drawings_of_kind(self, core::DrawingKind::ChartEx); }
PyResult<OwnedRef> form_controls(PyObject* self) { return drawings_of_kind(self, core::DrawingKind::FormControl); }
PyResult<OwnedRef> image_count(PyObject* self) { return count_of_kind(self, core::DrawingKind::Image); }
PyResult<OwnedRef> chart_count(PyObject* self) { return count_of_kind(self, core::DrawingKind::Chart); }
PyResult<OwnedRef> chart_ex_count(PyObject* self) { return count_of_kind(self, core::DrawingKind::ChartEx); }
PyResult<OwnedRef> form_control_count(PyObject* self) {
  return count_of_kind(self, core::DrawingKind::FormControl);
}

// Gives Args::get a converter it can take by address, in the same form as to_u64 or path_argument.
PyResult<DrawingValue> drawing_argument(PyObject* object) { return extract_value<DrawingValue>(object); }

// The Python argument is turned into a core drawing before the write lock is taken, so input that
// fails to convert leaves the sheet untouched. The index returned can be used as the path [index]
// until the list changes.
PyResult<OwnedRef> add_drawing(PyObject* self, const Args& a) {
  TABVELL_TRY(value, a.get(0, &drawing_argument));
  TABVELL_TRY(drawing, top_level_drawing_from_py(value));
  TABVELL_TRY(index, with_sheet_write(self, [&](core::Worksheet& s) -> PyResult<std::size_t> {
                // The drawing is moved out of the enclosing function's variable, so this callback
                // can do its work just once.
                auto added = s.drawings().add_drawing(std::move(drawing));
                if (!added) return Err(drawing_error_to_py(added.error()));
                return *added;
              }));
  return py_uint(index);
}

// Arguments are converted in order, so an unusable index is reported before an unusable drawing.
// Whether the index lies within the list is decided by the core under the lock. Drawings behind
// the new one shift: after an insertion at 1, what was at [1, 0] is at [2, 0].
PyResult<OwnedRef> insert_drawing(PyObject* self, const Args& a) {
  TABVELL_TRY(index, a.get(0, &to_u64));
  TABVELL_TRY(value, a.get(1, &drawing_argument));
  TABVELL_TRY(drawing, top_level_drawing_from_py(value));
  TABVELL_TRY_VOID(with_sheet_write(self, [&](core::Worksheet& s) -> PyResult<void> {
    auto done = s.drawings().insert_drawing(static_cast<std::size_t>(index), std::move(drawing));
    if (!done) return Err(drawing_error_to_py(done.error()));
    return {};
  }));
  return py_none();
}

// The length of the path picks the case: [3] replaces a top-level drawing, [3, 0] the first child
// of the group at 3. The two cases use different converters as well as different core calls.
PyResult<OwnedRef> set_drawing(PyObject* self, const Args& a) {
  TABVELL_TRY(path, a.get(0, &path_argument));
  TABVELL_TRY(value, a.get(1, &drawing_argument));
  // Only a path of size 1 counts as top level below, so an empty one would otherwise be treated as
  // nested. Testing it here also reports it ahead of a sheet that can't be reached.
  if (path.empty()) return Err(lazy_index_error("drawing path cannot be empty"));
  TABVELL_TRY_VOID(with_sheet_write(self, [&](core::Worksheet& s) -> PyResult<void> {
    if (path.size() == 1) {
      // The step from DrawingValue to core drawing waits until the callback runs, unlike in
      // add_drawing and insert_drawing. A sheet that can't be reached is therefore reported before
      // a drawing that can't be converted.
      TABVELL_TRY(drawing, top_level_drawing_from_py(value));
      auto done = s.drawings().replace_drawing_at(path[0], std::move(drawing));
      if (!done) return Err(drawing_error_to_py(done.error()));
      return {};
    }
    TABVELL_TRY(child, group_child_drawing_from_py(value));
    auto done = s.drawings().replace_nested_drawing(path, std::move(child));
    if (!done) return Err(drawing_error_to_py(done.error()));
    return {};
  }));
  return py_none();
}

PyResult<OwnedRef> remove_drawing(PyObject* self, const Args& a) {
  TABVELL_TRY(path, a.get(0, &path_argument));
  if (path.empty()) return Err(lazy_index_error("drawing path cannot be empty"));
  TABVELL_TRY_VOID(with_sheet_write(self, [&](core::Worksheet& s) -> PyResult<void> {
    if (path.size() == 1) {
      auto done = s.drawings().remove_drawing_at(path[0]);
      // A refused top-level removal is raised as an index error with the core's text, while the
      // nested case below leaves the choice of exception to drawing_error_to_py.
      if (!done) return Err(lazy_index_error(core::core_error_display(done.error())));
      return {};
    }
    auto done = s.drawings().remove_nested_drawing(path);
    if (!done) return Err(drawing_error_to_py(done.error()));
    return {};
  }));
  return py_none();
}

// Takes two plain indexes and no path, so it reorders the top level and cannot move a child within
// its group.
PyResult<OwnedRef> move_drawing(PyObject* self, const Args& a) {
  TABVELL_TRY(from, a.get(0, &to_u64));
  TABVELL_TRY(to, a.get(1, &to_u64));
  TABVELL_TRY_VOID(with_sheet_write(self, [&](core::Worksheet& s) -> PyResult<void> {
    auto done = s.drawings().move_drawing(static_cast<std::size_t>(from), static_cast<std::size_t>(to));
    if (!done) return Err(lazy_index_error(core::core_error_display(done.error())));
    return {};
  }));
  return py_none();
}

// The image at the path, its bytes (or its SVG version's) copied.
struct ImageBytes {
  // Tells an image without an SVG version from one whose SVG has zero bytes. Both leave bytes
  // empty, but drawing_svg_data returns None for the first and b"" for the second.
  bool present = false;
  std::string bytes;
};

PyResult<ImageBytes> image_bytes(PyObject* self, const Args& a, bool svg) {
  TABVELL_TRY(path, a.get(0, &path_argument));
  return with_sheet_read(self, [&](const core::Worksheet& s) -> PyResult<ImageBytes> {
    // An empty path is answered here with "no drawing" and is not passed to the lookup. The
    // pointer leads into the sheet, so it must not leave this callback.
    const core::Drawing* d = path.empty() ? nullptr : s.drawings().drawing_at_path(path);
    if (!d) return Err(lazy_index_error("no drawing at path " + path_text(path)));
    const core::EmbeddedImage* image = d->image();
    if (!image) return Err(lazy_value_error("drawing at path " + path_text(path) + " is not an image"));
    ImageBytes out;
    if (!svg) {
      out.present = true;
      // The view refers to the image's own storage. The copy has to be made before the lock is
      // released, since an edit from another thread could then remove the drawing.
      out.bytes = std::string(image->data.view());
    } else if (image->svg_data) {
      out.present = true;
      out.bytes = std::string(image->svg_data->view());
    }
    return out;
  });
}

PyResult<OwnedRef> drawing_image_data(PyObject* self, const Args& a) {
  // No test of present is needed: with svg false, image_bytes either fails or sets it.
  TABVELL_TRY(image, image_bytes(self, a, false));
  return py_bytes(image.bytes);
}

PyResult<OwnedRef> drawing_svg_data(PyObject* self, const Args& a) {
  TABVELL_TRY(image, image_bytes(self, a, true));
  if (!image.present) return py_none();
  return py_bytes(image.bytes);
}

// Works on the sheet by its place in the workbook: a handle whose sheet is
// gone is reported by the index it can no longer reach.
PyResult<OwnedRef> set_form_control_check_state(PyObject* self, const Args& a) {
  TABVELL_TRY(path, a.get(0, &path_argument));
  TABVELL_TRY(state, a.get(1, &check_state_argument));
  TABVELL_TRY(handle, extract_py_ref<WorksheetHandle>(self));
  // Takes the write lock on the whole workbook because the core call wants the workbook and a
  // sheet index, not a single sheet.
  TABVELL_TRY(result, with_workbook_write(handle->workbook, [&](WriteAccess& access)
                                              -> PyResult<FormControlInteractionResultValue> {
                core::Workbook& workbook = access.workbook();
                auto index = resolve_worksheet(*handle, workbook);
                // If the sheet is gone, the index must miss every sheet, or the change would land
                // on whichever sheet now stands at the old place. With 3 sheets and a hint of 1
                // this gives 3, one past the last; a hint of 5 stays 5. The core then refuses the
                // index, and its message is the one raised.
                const std::size_t sheet = index ? *index : std::max(handle->index_hint, workbook.worksheet_count());
                auto done = core::set_form_control_check_state(workbook, sheet, path, state);
                if (!done) return Err(lazy_value_error(core::core_error_display(done.error())));
                return FormControlInteractionResultValue{done->controls_changed, done->linked_cells_changed};
              }));
  return to_py_value(std::move(result));
}

// CPython takes the text before the "--" line of a docstring as the method's signature, which
// help() and inspect show. Keep the parameters there in the order in which the function reads them
// with a.get.
constexpr MethodItem kDrawingItems[] = {
    attribute("drawings", &drawings, "Drawing objects in z-order, with groups represented recursively."),
    attribute("charts", &charts, "Standard charts at any group depth, in depth-first drawing order."),
    attribute("images", &images, "Images at any group depth, in depth-first drawing order."),
    attribute("charts_ex", &charts_ex, "ChartEx charts at any group depth, in depth-first drawing order."),
    attribute("form_controls", &form_controls, "Form controls at any group depth, in depth-first drawing order."),
    attribute("chart_count", &chart_count),
    attribute("image_count", &image_count),
    attribute("chart_ex_count", &chart_ex_count),
    attribute("form_control_count", &form_control_count),
    method<&add_drawing>("add_drawing",
                         "add_drawing($self, drawing)\n--\n\nValidate and append a top-level drawing, returning its "
                         "z-order index."),
    method<&insert_drawing>("insert_drawing",
                            "insert_drawing($self, index, drawing)\n--\n\nInsert a top-level drawing at a z-order "
                            "index. Drawing paths\nare positional; mutating the list invalidates previously\nreturned "
                            "paths."),
    method<&set_drawing>("set_drawing",
                         "set_drawing($self, path, drawing)\n--\n\nReplace a top-level drawing or nested group child by "
                         "path.\nDrawing paths are positional; mutating the list invalidates\npreviously returned "
                         "paths."),
    method<&remove_drawing>("remove_drawing",
                            "remove_drawing($self, path)\n--\n\nRemove a top-level drawing or nested group child by "
                            "path.\nDrawing paths are positional; mutating the list invalidates\npreviously returned "
                            "paths."),
    method<&move_drawing>("move_drawing",
                          "move_drawing($self, from_index, to_index)\n--\n\nMove a top-level drawing within the "
                          "z-order list. Drawing\npaths are positional; mutating the list invalidates previously\n"
                          "returned paths."),
    method<&drawing_image_data>("drawing_image_data",
                                "drawing_image_data($self, path)\n--\n\nCopy an image's encoded bytes into a Python "
                                "bytes object on\ndemand. Paths are positional; mutating the drawing list\ninvalidates "
                                "previously returned paths."),
    method<&drawing_svg_data>("drawing_svg_data",
                              "drawing_svg_data($self, path)\n--\n\nCopy an image's SVG variant on demand, if present. "
                              "Paths are\npositional; mutating the drawing list invalidates previously\nreturned "
                              "paths."),
    method<&set_form_control_check_state>(
        "set_form_control_check_state",
        "set_form_control_check_state($self, path, state)\n--\n\nApply checkbox/radio semantics and immediately "
        "update linked cells."),
};
// Constructed during static initialization, which lets several source files add members to the one
// Worksheet class without knowing each other. C++ leaves the order between source files open, so
// no block may count on another being registered first.
const MethodBlockRegistration kDrawingBlock(class_registry<WorksheetHandle>(), kDrawingItems);

}  // namespace
}  // namespace tabvell::py
