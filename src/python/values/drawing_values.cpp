/*
 * Wraps core drawing anchors, embedded pictures, drawing text and drawing comments as Python
 * classes. A constructor reads its arguments by index from Args, converts and checks them, and
 * returns the first failure as a PyError; only a fully built value reaches to_py_value. The
 * getters are free functions over the wrapped core value, gathered in one item table per class.
 * The macros at the end join each table to its class name and signature. Text input has two shared
 * converters, drawing_text_from_py and caption_from_py, and the DrawingComment constructor relies
 * on the second.
 */
#include "python/values/drawing_values.h"

#include <Python.h>

#include "core/style.h"
#include "core/text_literal.h"
#include "python/binding/convert.h"
#include "python/errors.h"
#include "python/values/hyperlink.h"
#include "python/values/rich_text_values.h"

namespace tabvell::py {
namespace {

PyError bad_input(std::string text) { return py_error(Failure::kBadInput, std::move(text)); }

// --- DrawingAnchor ---------------------------------------------------------------------

template <class T>
const T* as(const DrawingAnchorValue& v) {
  // get_if yields null when the anchor holds another variant, so the getters below test the
  // pointer and turn null into None. The pointer looks into `v` and must not outlive it.
  return std::get_if<T>(&v.anchor);
}

// The from marker of a two-cell or one-cell anchor.
const core::AnchorMarker* from_marker(const DrawingAnchorValue& v) {
  // An absolute anchor has no cell marker and falls through to null, which makes all four from_*
  // getters return None for it.
  if (const auto* two = as<core::TwoCellAnchor>(v)) return &two->from;
  if (const auto* one = as<core::OneCellAnchor>(v)) return &one->from;
  return nullptr;
}

std::string anchor_type(const DrawingAnchorValue& v) {
  // Looked up by the variant's index, so the names must stay in the order of the variant's
  // alternatives, and a new alternative needs a name here.
  static constexpr const char* kNames[] = {"two_cell", "one_cell", "absolute"};
  return kNames[v.anchor.index()];
}
std::optional<std::uint32_t> from_row(const DrawingAnchorValue& v) {
  const auto* m = from_marker(v);
  // The test is on the marker pointer, not on the row, so row 0 comes back as 0 and only a missing
  // marker gives None.
  return m ? std::optional(m->row) : std::nullopt;
}
std::optional<std::uint16_t> from_col(const DrawingAnchorValue& v) {
  const auto* m = from_marker(v);
  return m ? std::optional(m->col) : std::nullopt;
}
std::optional<std::int64_t> from_row_offset(const DrawingAnchorValue& v) {
  const auto* m = from_marker(v);
  return m ? std::optional(m->row_offset) : std::nullopt;
}
std::optional<std::int64_t> from_col_offset(const DrawingAnchorValue& v) {
  const auto* m = from_marker(v);
  return m ? std::optional(m->col_offset) : std::nullopt;
}
std::optional<std::uint32_t> to_row(const DrawingAnchorValue& v) {
  const auto* two = as<core::TwoCellAnchor>(v);
  // Only a two-cell anchor has a second marker; the other to_* getters follow the same rule.
  return two ? std::optional(two->to.row) : std::nullopt;
}
std::optional<std::uint16_t> to_col(const DrawingAnchorValue& v) {
  const auto* two = as<core::TwoCellAnchor>(v);
  return two ? std::optional(two->to.col) : std::nullopt;
}
std::optional<std::int64_t> to_row_offset(const DrawingAnchorValue& v) {
  const auto* two = as<core::TwoCellAnchor>(v);
  return two ? std::optional(two->to.row_offset) : std::nullopt;
}
std::optional<std::int64_t> to_col_offset(const DrawingAnchorValue& v) {
  const auto* two = as<core::TwoCellAnchor>(v);
  return two ? std::optional(two->to.col_offset) : std::nullopt;
}
std::optional<core::EditAs> edit_as(const DrawingAnchorValue& v) {
  const auto* two = as<core::TwoCellAnchor>(v);
  // edit_as is itself optional, so None can mean either another variant or a two-cell anchor with
  // no explicit behavior. It needs no wrapping, unlike the plain numbers above.
  return two ? two->edit_as : std::nullopt;
}
std::optional<std::int64_t> width_emu(const DrawingAnchorValue& v) {
  // A two-cell anchor stores no size, since its extent follows from its two markers, so it gives
  // None here and in height_emu.
  if (const auto* one = as<core::OneCellAnchor>(v)) return one->width;
  if (const auto* abs = as<core::AbsoluteAnchor>(v)) return abs->width;
  return std::nullopt;
}
std::optional<std::int64_t> height_emu(const DrawingAnchorValue& v) {
  if (const auto* one = as<core::OneCellAnchor>(v)) return one->height;
  if (const auto* abs = as<core::AbsoluteAnchor>(v)) return abs->height;
  return std::nullopt;
}
std::optional<std::int64_t> x_emu(const DrawingAnchorValue& v) {
  const auto* abs = as<core::AbsoluteAnchor>(v);
  return abs ? std::optional(abs->x) : std::nullopt;
}
std::optional<std::int64_t> y_emu(const DrawingAnchorValue& v) {
  const auto* abs = as<core::AbsoluteAnchor>(v);
  return abs ? std::optional(abs->y) : std::nullopt;
}

// Shared by the constructor and two_cell(). The indexes follow the order of names in both
// signatures, from from_row at 0 to edit_as at 8. Rows are read as 32-bit and columns as 16-bit
// unsigned numbers, while offsets are signed 64-bit and default to 0.
PyResult<core::TwoCellAnchor> two_cell_from_args(const Args& a) {
  core::TwoCellAnchor t;
  TABVELL_TRY(fr, a.get(0, &to_u32));
  TABVELL_TRY(fc, a.get(1, &to_u16));
  TABVELL_TRY(tr, a.get(2, &to_u32));
  TABVELL_TRY(tc, a.get(3, &to_u16));
  TABVELL_TRY(fro, a.get_or(4, &to_i64, std::int64_t{0}));
  TABVELL_TRY(fco, a.get_or(5, &to_i64, std::int64_t{0}));
  TABVELL_TRY(tro, a.get_or(6, &to_i64, std::int64_t{0}));
  TABVELL_TRY(tco, a.get_or(7, &to_i64, std::int64_t{0}));
  // Because of this default and the check below, an anchor built from Python arguments always
  // carries an explicit edit_as, even when the caller leaves it out.
  TABVELL_TRY(edit, a.get_or(8, &to_string, std::string("two_cell")));
  const std::optional<core::EditAs> code = core::parse_enum<core::EditAs>(edit);
  if (!code) {
    std::string message = "invalid edit_as ";
    // The rejected text goes through the literal quoting helper, so the message shows where the
    // caller's string starts and ends.
    core::append_quoted_literal(message, edit);
    return Err(bad_input(message + "; expected two_cell, one_cell, or absolute"));
  }
  // A marker is filled column first, although the arguments arrive row first. For example,
  // two_cell(1, 2, 5, 6) gives from = {2, 0, 1, 0} and to = {6, 0, 5, 0}.
  t.from = core::AnchorMarker{fc, fco, fr, fro};
  t.to = core::AnchorMarker{tc, tco, tr, tro};
  t.edit_as = code;
  return t;
}

PyResult<OwnedRef> anchor_new(PyObject*, const Args& a) {
  TABVELL_TRY(anchor, two_cell_from_args(a));
  return to_py_value(DrawingAnchorValue{anchor});
}

// Forwards to the constructor so that DrawingAnchor(...) and DrawingAnchor.two_cell(...) cannot
// drift apart. Null is fine as the first argument because anchor_new ignores it.
PyResult<OwnedRef> anchor_two_cell(PyObject*, const Args& a) { return anchor_new(nullptr, a); }

PyResult<OwnedRef> anchor_one_cell(PyObject*, const Args& a) {
  TABVELL_TRY(row, a.get(0, &to_u32));
  TABVELL_TRY(col, a.get(1, &to_u16));
  TABVELL_TRY(width, a.get(2, &to_i64));
  TABVELL_TRY(height, a.get(3, &to_i64));
  TABVELL_TRY(row_offset, a.get_or(4, &to_i64, std::int64_t{0}));
  TABVELL_TRY(col_offset, a.get_or(5, &to_i64, std::int64_t{0}));
  // The extents are read as signed numbers, so a negative one gets through conversion and has to
  // be refused here. Zero is accepted.
  if (width < 0 || height < 0) return Err(bad_input("drawing anchor dimensions cannot be negative"));
  // The inner braces are the marker, again column first: one_cell(3, 1, width_emu=100,
  // height_emu=50) stores {1, 0, 3, 0}, 100, 50.
  return to_py_value(DrawingAnchorValue{core::OneCellAnchor{{col, col_offset, row, row_offset}, width, height}});
}

PyResult<OwnedRef> anchor_absolute(PyObject*, const Args& a) {
  TABVELL_TRY(x, a.get(0, &to_i64));
  TABVELL_TRY(y, a.get(1, &to_i64));
  TABVELL_TRY(width, a.get(2, &to_i64));
  TABVELL_TRY(height, a.get(3, &to_i64));
  // The position is checked as well as the size, because x and y are the whole placement here,
  // with no cell to be relative to. Zero passes for all four.
  if (x < 0 || y < 0 || width < 0 || height < 0) {
    return Err(bad_input("absolute drawing anchor values cannot be negative"));
  }
  return to_py_value(DrawingAnchorValue{core::AbsoluteAnchor{x, y, width, height}});
}

PyResult<OwnedRef> anchor_repr(PyObject* self) {
  TABVELL_TRY(v, extract_py_ref<DrawingAnchorValue>(self));
  // Shows the variant only, as in DrawingAnchor(anchor_type="one_cell"). Two anchors of one
  // variant at different places therefore print alike, so the text cannot serve to compare them.
  return py_str("DrawingAnchor(anchor_type=\"" + anchor_type(*v) + "\")");
}

// Each static method's text starts with its signature and a "--" line, the form CPython splits
// into a text signature and a docstring. The names there must keep the order of the indexes the
// function reads.
constexpr MethodItem kDrawingAnchorItems[] = {
    constructor<&anchor_new>(),
    static_method<&anchor_two_cell>(
        "two_cell",
        "two_cell(from_row, from_col, to_row, to_col, *, from_row_offset=0, from_col_offset=0, to_row_offset=0, "
        "to_col_offset=0, edit_as=\"two_cell\")\n--\n\nAnchor spanning two cell markers; `edit_as` records the "
        "sizing\nbehavior Excel applies when cells move or resize."),
    static_method<&anchor_one_cell>("one_cell",
                                    "one_cell(from_row, from_col, *, width_emu, height_emu, from_row_offset=0, "
                                    "from_col_offset=0)\n--\n\nAnchor pinned to one cell with a fixed EMU extent."),
    static_method<&anchor_absolute>(
        "absolute",
        "absolute(x_emu, y_emu, width_emu, height_emu)\n--\n\nAnchor at a fixed EMU position and extent, "
        "independent of cells."),
    special<&anchor_repr>(ItemKind::kRepr),
    computed<&anchor_type>("anchor_type", "\"two_cell\", \"one_cell\", or \"absolute\"."),
    computed<&from_row>("from_row", "From-marker row (two-cell and one-cell anchors)."),
    computed<&from_col>("from_col", "From-marker column (two-cell and one-cell anchors)."),
    computed<&from_row_offset>("from_row_offset"),
    computed<&from_col_offset>("from_col_offset"),
    computed<&to_row>("to_row", "To-marker row (two-cell anchors only)."),
    computed<&to_col>("to_col", "To-marker column (two-cell anchors only)."),
    computed<&to_row_offset>("to_row_offset"),
    computed<&to_col_offset>("to_col_offset"),
    computed<&edit_as>("edit_as",
                       "\"two_cell\", \"one_cell\", or \"absolute\" when the two-cell anchor\ncarries an explicit "
                       "editing behavior; None otherwise."),
    computed<&width_emu>("width_emu", "Fixed EMU width (one-cell and absolute anchors)."),
    computed<&height_emu>("height_emu", "Fixed EMU height (one-cell and absolute anchors)."),
    computed<&x_emu>("x_emu", "Absolute EMU x position (absolute anchors only)."),
    computed<&y_emu>("y_emu", "Absolute EMU y position (absolute anchors only)."),
};

// --- EmbeddedImage ---------------------------------------------------------------------

// A bytes object (or a subclass); bytearray and memoryview are refused.
PyResult<std::string> to_bytes(PyObject* object) {
  if (!PyBytes_Check(object)) return Err(conversion_error(object, "bytes"));
  char* data = nullptr;
  Py_ssize_t size = 0;
  // Passing a size pointer lets the call accept data with zero bytes inside; without it, CPython
  // raises ValueError for such data. On failure the Python exception is already set, and fetch
  // takes it over.
  if (PyBytes_AsStringAndSize(object, &data, &size) < 0) return Err(PyError::fetch());
  // Built from pointer and length, not as a C string, so binary data is not cut at its first zero
  // byte. The copy also frees the result from the lifetime of the Python object.
  return std::string(data, static_cast<std::size_t>(size));
}

// Builds a picture from bytes held by the caller. The format is decided by the `format` argument
// alone, and the image bytes are stored as given.
PyResult<OwnedRef> image_new(PyObject*, const Args& a) {
  TABVELL_TRY(data, a.get(0, &to_bytes));
  TABVELL_TRY(format, a.get(1, &to_string));
  TABVELL_TRY(media_path, a.optional(2, &to_string));
  TABVELL_TRY(svg_data, a.optional(3, &to_bytes));
  TABVELL_TRY(svg_media_path, a.optional(4, &to_string));
  TABVELL_TRY(width, a.get_or(5, &to_i64, std::int64_t{0}));
  TABVELL_TRY(height, a.get_or(6, &to_i64, std::int64_t{0}));
  TABVELL_TRY(rotation, a.optional(7, &to_i32));
  TABVELL_TRY(flip_h, a.get_or(8, &to_bool, false));
  TABVELL_TRY(flip_v, a.get_or(9, &to_bool, false));
  // Looked up only after all arguments have been converted, so a wrong argument type is reported
  // before an unknown format name.
  const std::optional<core::ImageFormat> kind = core::image_format_from_extension(format);
  if (!kind) return Err(bad_input("format must be png, jpeg, gif, bmp, emf, wmf, tiff, or svg"));
  EmbeddedImageValue v;
  v.image.format = *kind;
  v.image.data = core::SharedBytes(std::move(data));
  // svg_data stays unset when the argument is absent, which image_has_svg depends on.
  if (svg_data) v.image.svg_data = core::SharedBytes(std::move(*svg_data));
  // The default name takes its ending from the parsed format's enum name, not from the text the
  // caller passed. The test is for a given path, not a non-empty one.
  v.image.media_path = media_path ? std::move(*media_path) : "image." + std::string(core::enum_name(*kind));
  v.image.svg_media_path = std::move(svg_media_path);
  v.image.width_emu = width;
  v.image.height_emu = height;
  v.image.rotation = rotation;
  v.image.flip_h = flip_h;
  v.image.flip_v = flip_v;
  // Set because the bytes came with this call, whatever their length; an empty bytes object counts
  // too.
  v.has_bytes = true;
  return to_py_value(std::move(v));
}

core::ImageFormat image_format(const EmbeddedImageValue& v) { return v.image.format; }
std::string media_path(const EmbeddedImageValue& v) { return v.image.media_path; }
std::optional<std::string> svg_media_path(const EmbeddedImageValue& v) { return v.image.svg_media_path; }
std::int64_t image_width(const EmbeddedImageValue& v) { return v.image.width_emu; }
std::int64_t image_height(const EmbeddedImageValue& v) { return v.image.height_emu; }
std::optional<std::int32_t> image_rotation(const EmbeddedImageValue& v) { return v.image.rotation; }
bool image_flip_h(const EmbeddedImageValue& v) { return v.image.flip_h; }
bool image_flip_v(const EmbeddedImageValue& v) { return v.image.flip_v; }
// Either part is enough, so True can also mean that only the path of an SVG is known and not its
// bytes.
bool image_has_svg(const EmbeddedImageValue& v) { return v.image.svg_data || v.image.svg_media_path; }

// The raw bytes have no entry here: Python can read the picture's description and has_svg, but not
// data or svg_data through this class.
constexpr MethodItem kEmbeddedImageItems[] = {
    constructor<&image_new>(),
    computed<&image_format>("format"),
    computed<&media_path>("media_path"),
    computed<&svg_media_path>("svg_media_path"),
    computed<&image_width>("width_emu"),
    computed<&image_height>("height_emu"),
    computed<&image_rotation>("rotation"),
    computed<&image_flip_h>("flip_h"),
    computed<&image_flip_v>("flip_v"),
    computed<&image_has_svg>("has_svg"),
};

// --- DrawingText -------------------------------------------------------------------------

PyResult<std::vector<core::RichTextRun>> runs_from_py(PyObject* runs) {
  std::vector<core::RichTextRun> out;
  // Must come before the iterable case, because a str is itself iterable: "abc" would be taken as
  // three one-letter items and refused as not being RichTextRun objects.
  if (PyUnicode_Check(runs)) {
    TABVELL_TRY(text, to_string(runs));
    // A string becomes exactly one run, with the run's second member left empty. An empty string
    // thus gives one empty run, whereas an empty list gives no runs.
    out.push_back(core::RichTextRun{std::move(text), std::nullopt});
    return out;
  }
  // Collects and type-checks the items before any is converted. The two messages tell a wrong
  // container apart from a wrong item.
  TABVELL_TRY(values, instances_from_iterable<RichTextRunValue>(runs, "runs must be a string or iterable of RichTextRun",
                                                                "runs must contain only RichTextRun objects"));
  out.reserve(values.size());
  for (const RichTextRunValue& value : values) {
    // The first run that cannot be converted ends the whole call, so a partial list is never
    // returned.
    TABVELL_TRY(run, rich_text_run_from_py(value));
    out.push_back(std::move(run));
  }
  return out;
}

PyResult<OwnedRef> text_new(PyObject*, const Args& a) {
  TABVELL_TRY(horizontal, a.optional(1, &to_string));
  TABVELL_TRY(vertical, a.optional(2, &to_string));
  // Taken as a raw object because it may be a string or an iterable, which runs_from_py sorts out.
  // It runs before the alignment names are parsed, so a bad run is reported ahead of an unknown
  // alignment.
  TABVELL_TRY(runs, runs_from_py(a[0]));
  DrawingTextValue v;
  v.text.runs = std::move(runs);
  if (horizontal) {
    // The parse result goes straight into the field and is then tested. An absent argument leaves
    // the alignment unset without error, while an unknown name is refused; the half-filled value
    // is dropped in that case. Vertical alignment works the same way.
    v.text.horizontal_alignment = core::parse_enum<core::HorizontalAlignment>(*horizontal);
    if (!v.text.horizontal_alignment) return Err(bad_input("unknown horizontal alignment " + *horizontal));
  }
  if (vertical) {
    v.text.vertical_alignment = core::parse_enum<core::VerticalAlignment>(*vertical);
    if (!v.text.vertical_alignment) return Err(bad_input("unknown vertical alignment " + *vertical));
  }
  return to_py_value(std::move(v));
}

// Builds a new list of run values on each read, so changing the returned list does not change the
// drawing text.
std::vector<RichTextRunValue> text_runs(const DrawingTextValue& v) {
  std::vector<RichTextRunValue> out;
  out.reserve(v.text.runs.size());
  for (const core::RichTextRun& run : v.text.runs) out.push_back(rich_text_run_to_py(run));
  return out;
}
std::optional<core::HorizontalAlignment> text_horizontal(const DrawingTextValue& v) {
  return v.text.horizontal_alignment;
}
std::optional<core::VerticalAlignment> text_vertical(const DrawingTextValue& v) { return v.text.vertical_alignment; }
// Also backs __str__, so str(text) and text.plain_text give the same result.
std::string text_plain(const DrawingTextValue& v) { return core::drawing_text_plain(v.text); }

PyResult<OwnedRef> text_str(PyObject* self) {
  TABVELL_TRY(v, extract_py_ref<DrawingTextValue>(self));
  return py_str(text_plain(*v));
}

constexpr MethodItem kDrawingTextItems[] = {
    constructor<&text_new>(),
    special<&text_str>(ItemKind::kStr),
    computed<&text_runs>("runs"),
    computed<&text_horizontal>("horizontal_alignment"),
    computed<&text_vertical>("vertical_alignment"),
    computed<&text_plain>("plain_text"),
};

// --- DrawingComment ------------------------------------------------------------------------

PyResult<OwnedRef> comment_drawing_new(PyObject*, const Args& a) {
  TABVELL_TRY(row, a.get(0, &to_u32));
  TABVELL_TRY(col, a.get(1, &to_u16));
  // Index 3 is read before index 2, but the signature order is row, col, text, author. An error in
  // author is therefore reported before one in text.
  TABVELL_TRY(author, a.optional(3, &to_string));
  // Accepts a str or a DrawingText, so a comment can be given as plain or formatted text and is
  // stored as rich text in both cases.
  TABVELL_TRY(text, caption_from_py(a[2]));
  // A missing author is stored as an empty string, so the author getter returns a str and not
  // None.
  return to_py_value(
      DrawingCommentValue{core::DrawingComment{row, col, author.value_or(std::string()), std::move(text), std::nullopt}});
}

std::uint32_t comment_row(const DrawingCommentValue& v) { return v.comment.row; }
std::uint16_t comment_col(const DrawingCommentValue& v) { return v.comment.col; }
std::string comment_author(const DrawingCommentValue& v) { return v.comment.author; }
std::string comment_text(const DrawingCommentValue& v) { return core::comment_plain_text(v.comment); }
// Wraps the comment's rich text in a DrawingTextValue of its own, so Python gets the same class
// that the constructor accepts as text.
DrawingTextValue comment_rich_text(const DrawingCommentValue& v) { return DrawingTextValue{v.comment.rich_text}; }
CommentValue comment_value(const DrawingCommentValue& v) { return comment_to_py(v.comment); }

constexpr MethodItem kDrawingCommentItems[] = {
    constructor<&comment_drawing_new>(),
    computed<&comment_row>("row"),
    computed<&comment_col>("col"),
    computed<&comment_author>("author"),
    computed<&comment_text>("text", "Plain comment text (runs concatenated)."),
    computed<&comment_rich_text>("rich_text", "Rich comment text runs."),
    computed<&comment_value>("comment"),
};

}  // namespace

// Has three outcomes: text for a str or DrawingText, an empty optional for an object of another
// type, and an error only when a check or conversion fails. The empty result lets a caller try
// another reading of the object or choose its own message.
PyResult<std::optional<core::DrawingText>> drawing_text_from_py(PyObject* object) {
  if (PyUnicode_Check(object)) {
    TABVELL_TRY(text, to_string(object));
    return std::optional(core::drawing_text_from_plain(std::move(text)));
  }
  // The instance check can fail in Python itself, so there are two layers: first whether the check
  // worked, then its answer. Testing only the outer one would treat a "no" as a match.
  PyResult<bool> is_text = is_instance_of(object, class_registry<DrawingTextValue>());
  if (!is_text) return Err(std::move(is_text).error());
  if (!*is_text) return std::optional<core::DrawingText>();
  TABVELL_TRY(value, extract_value<DrawingTextValue>(object));
  return std::optional(std::move(value.text));
}

// The strict form of drawing_text_from_py: it turns the empty result for an unsupported type into
// an error, so callers get text or a failure and have no third case to handle.
PyResult<core::DrawingText> caption_from_py(PyObject* object) {
  TABVELL_TRY(text, drawing_text_from_py(object));
  if (!text) return Err(bad_input("caption must be str or DrawingText"));
  return std::move(*text);
}

}  // namespace tabvell::py

// In these signatures the position of a name is the index its constructor reads, not counting the
// bare "*": edit_as is the ninth name and is read at 8. Defaults are written both here and in the
// constructors, so change an order or a default in both places. DrawingAnchor's signature must
// also agree with the one in two_cell's docstring, as both run the same code.
TABVELL_PY_VALUE_CLASS(tabvell::py::DrawingAnchorValue, "DrawingAnchor",
                       "(from_row, from_col, to_row, to_col, *, from_row_offset=0, from_col_offset=0, "
                       "to_row_offset=0, to_col_offset=0, edit_as=\"two_cell\")",
                       "A drawing anchor in its native variant: two-cell, one-cell, or\nabsolute. Anchors read from "
                       "files keep their variant; writers\nflatten only when a target format requires it.",
                       tabvell::py::kDrawingAnchorItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::EmbeddedImageValue, "EmbeddedImage",
                       "(data, format, *, media_path=None, svg_data=None, svg_media_path=None, width_emu=0, "
                       "height_emu=0, rotation=None, flip_h=False, flip_v=False)",
                       "", tabvell::py::kEmbeddedImageItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::DrawingTextValue, "DrawingText",
                       "(runs, *, horizontal_alignment=None, vertical_alignment=None)", "",
                       tabvell::py::kDrawingTextItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::DrawingCommentValue, "DrawingComment", "(row, col, text, *, author=None)", "",
                       tabvell::py::kDrawingCommentItems)
