/*
 * Converts drawings between the core model and Python, in both directions. Python constructors
 * check their arguments and wrap core records; a Drawing adds exactly one placement, an anchor or
 * a child transform, and is tried against the core's rules before it is returned. Reading from a
 * sheet, drawing_to_py walks groups recursively, gives each drawing its path and leaves image
 * bytes behind. A group's payload holds only its transform, while its children live beside it as
 * values, and the conversion back to the core joins the two again. Writing goes through the
 * top-level or the group-child conversion, depending on where the drawing is to be placed.
 */
#include "python/values/drawing_tree.h"

#include <memory>
#include <string>
#include <utility>

#include "base/overloaded.h"
#include "base/unicode.h"
#include "core/drawing/drawing_validation.h"
#include "core/drawing/preset_geometry.h"
#include "core/enum_names.h"
#include "core/text_literal.h"
#include "python/errors.h"
#include "python/values/chart_ex.h"
#include "python/values/charts.h"
#include "python/values/color.h"
#include "python/values/form_controls.h"

namespace tabvell::py {

struct ShapeFillValue {
  using IsValueRecord = void;
  // Held as a whole core record, so the Shape constructor can assign it directly and the getters
  // only unwrap it. The line, shape, transform and meta wrappers follow the same pattern.
  core::ShapeFill fill;
};
struct ShapeLineValue {
  using IsValueRecord = void;
  core::ShapeLine line;
};
struct ShapeValue {
  using IsValueRecord = void;
  core::Shape shape;
};
struct ChildTransformValue {
  using IsValueRecord = void;
  core::ChildTransform transform;
};
struct GroupTransformValue {
  using IsValueRecord = void;
  core::GroupTransform transform;
};
struct DrawingMetaValue {
  using IsValueRecord = void;
  core::DrawingMeta meta;
};
// Unlike the wrappers above, this does not hold the core group: the children are Python-side
// values, which carry data a core drawing has no place for, such as their path and resolved
// rectangle.
struct DrawingGroupValue {
  using IsValueRecord = void;
  core::GroupTransform transform;
  std::vector<DrawingValue> children;
};
struct RawDrawingRelationshipValue {
  using IsValueRecord = void;
  std::string id, rel_type, target;
  bool external = false;
  // Records only that the relationship came with part data; the data itself is not kept here.
  bool has_part = false;
};
// A summary for inspection. The XML is reduced to its length, so a raw drawing cannot be rebuilt
// from this value, and both payload conversions below refuse raw drawings.
struct RawDrawingValue {
  using IsValueRecord = void;
  std::uint64_t byte_length = 0;
  std::vector<RawDrawingRelationshipValue> relationships;
};

}  // namespace tabvell::py

// These classes are defined in this source file, so they are declared here and not in the header.
// The declarations precede the functions that convert the types.
TABVELL_PY_DECLARE_CLASS(tabvell::py::ShapeFillValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::ShapeLineValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::ShapeValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::ChildTransformValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::GroupTransformValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::DrawingMetaValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::DrawingGroupValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::RawDrawingRelationshipValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::RawDrawingValue)

namespace tabvell::py {
namespace {

// Shared by the checks below, so a refused value is reported as the same kind of failure wherever
// it is found. Wrong argument types mostly use a type error instead.
PyError bad_input(std::string text) { return py_error(Failure::kBadInput, std::move(text)); }

template <class T>
PyResult<std::optional<T>> optional_instance(PyObject* object) {
  // A null pointer and None both mean "not given" and yield an empty optional without error. Any
  // other object has to be a T, and a failed extraction is passed on.
  if (object == nullptr || object == Py_None) return std::optional<T>();
  TABVELL_TRY(value, extract_value<T>(object));
  return std::optional<T>(std::move(value));
}

// --- ShapeFill, ShapeLine, Shape ----------------------------------------------------------

PyResult<OwnedRef> fill_none(PyObject*, const Args&) { return to_py_value(ShapeFillValue{core::ShapeFill::none()}); }
PyResult<OwnedRef> fill_solid(PyObject*, const Args& a) {
  // Accepts a Color or a colour dictionary, with the errors color_from_py gives for anything else.
  TABVELL_TRY(color, color_from_py(a[0]));
  return to_py_value(ShapeFillValue{core::ShapeFill::solid_color(color)});
}
std::string fill_kind(const ShapeFillValue& v) { return v.fill.is_solid() ? "solid" : "none"; }
std::optional<core::Color> fill_color(const ShapeFillValue& v) { return v.fill.solid; }

// There is no constructor item and the class is registered with a null signature; Python code
// makes a fill through none() or solid(), so a fill without a colour has to be asked for by name.
constexpr MethodItem kShapeFillItems[] = {
    static_method<&fill_none>("none", "none()\n--\n\nA fill that paints nothing (no fill)."),
    static_method<&fill_solid>("solid",
                               "solid(color)\n--\n\n"
                               "A solid fill of the given Color (or colour dict).\n"
                               "Raises ValueError if color is neither."),
    computed<&fill_kind>("kind"),
    computed<&fill_color>("color"),
};

PyResult<OwnedRef> line_new(PyObject*, const Args& a) {
  // Slots 1 to 3 are converted before the colour in slot 0, so a bad width, dash or no_fill is
  // reported ahead of a bad colour.
  TABVELL_TRY(width, a.optional(1, &to_i64));
  TABVELL_TRY(dash, a.optional(2, &to_string));
  TABVELL_TRY(no_fill, a.get_or(3, &to_bool, false));
  // Only a given width is tested. Zero passes, and an omitted width stays unset.
  if (width && *width < 0) return Err(bad_input("shape line width cannot be negative"));
  std::optional<core::Color> color;
  // An absent colour must not reach color_from_py, which would refuse None as neither a Color nor
  // a dict. The optional then simply stays empty.
  if (!a.absent(0)) {
    TABVELL_TRY(c, color_from_py(a[0]));
    color = c;
  }
  return to_py_value(ShapeLineValue{core::ShapeLine{color, width, std::move(dash), no_fill}});
}

constexpr MethodItem kShapeLineItems[] = {
    constructor<&line_new>(),
    nested_field<&ShapeLineValue::line, &core::ShapeLine::color>("color"),
    nested_field<&ShapeLineValue::line, &core::ShapeLine::width_emu>("width_emu"),
    nested_field<&ShapeLineValue::line, &core::ShapeLine::dash_style>("dash_style"),
    nested_field<&ShapeLineValue::line, &core::ShapeLine::no_fill>("no_fill"),
};

PyResult<std::optional<core::DrawingText>> shape_text_from_py(PyObject* object) {
  // Three outcomes are kept apart: an absent argument is success with no text, a str or
  // DrawingText is success with text, and an object of another type is an error.
  if (is_absent(object)) return std::optional<core::DrawingText>();
  TABVELL_TRY(text, drawing_text_from_py(object));
  // An empty result here means the object was not a kind of text, since absent arguments have
  // already left above. Passing it on would silently drop the caller's text.
  if (!text) return Err(lazy_type_error("expected str or DrawingText"));
  return text;
}

PyResult<OwnedRef> shape_new(PyObject*, const Args& a) {
  TABVELL_TRY(geometry, a.get_or(0, &to_string, std::string("rect")));
  TABVELL_TRY(fill, optional_instance<ShapeFillValue>(a[1]));
  TABVELL_TRY(line, optional_instance<ShapeLineValue>(a[2]));
  TABVELL_TRY(rotation, a.get_or(4, &to_i32, std::int32_t{0}));
  TABVELL_TRY(flip_h, a.get_or(5, &to_bool, false));
  TABVELL_TRY(flip_v, a.get_or(6, &to_bool, false));
  // Trimming serves this test alone, so that blank text gets the clearer message; "  " is called
  // empty here. The name itself is not trimmed, and it goes on to the preset test exactly as
  // given.
  if (trim_white_space(geometry).empty()) return Err(bad_input("shape geometry cannot be empty"));
  // Other programs call a drawing with a name outside the preset list
  // damaged, so only the exact preset names pass.
  if (!core::is_preset_geometry(geometry)) {
    // The name is added as an escaped literal, so odd characters in it stay readable in the
    // message.
    std::string message = "shape geometry ";
    core::append_quoted_literal(message, geometry);
    return Err(bad_input(message + " is not a DrawingML preset geometry name"));
  }
  // Converted after the geometry checks, so a bad geometry name is reported before bad text.
  TABVELL_TRY(text, shape_text_from_py(a[3]));
  // Starts from the core's default shape. Fill and line replace the defaults only when given; the
  // remaining fields are assigned in every case, with the argument defaults read above.
  core::Shape s = core::default_shape();
  s.geometry = std::move(geometry);
  if (fill) s.fill = fill->fill;
  if (line) s.line = line->line;
  s.text = std::move(text);
  s.rotation = rotation;
  s.flip_h = flip_h;
  s.flip_v = flip_v;
  return to_py_value(ShapeValue{std::move(s)});
}
// Copies the part into a wrapper of its own, because the fill's Python class is bound to
// ShapeFillValue and not to core::ShapeFill. The line and text getters do the same.
ShapeFillValue shape_fill(const ShapeValue& v) { return ShapeFillValue{v.shape.fill}; }
ShapeLineValue shape_line(const ShapeValue& v) { return ShapeLineValue{v.shape.line}; }
std::optional<DrawingTextValue> shape_text(const ShapeValue& v) {
  // A shape without text reads as None, and the optional is not dereferenced.
  if (!v.shape.text) return std::nullopt;
  return DrawingTextValue{*v.shape.text};
}

constexpr MethodItem kShapeItems[] = {
    constructor<&shape_new>(),
    nested_field<&ShapeValue::shape, &core::Shape::geometry>("geometry"),
    computed<&shape_fill>("fill"),
    computed<&shape_line>("line"),
    computed<&shape_text>("text"),
    nested_field<&ShapeValue::shape, &core::Shape::rotation>("rotation"),
    nested_field<&ShapeValue::shape, &core::Shape::flip_h>("flip_h"),
    nested_field<&ShapeValue::shape, &core::Shape::flip_v>("flip_v"),
};

// --- transforms ------------------------------------------------------------------------

PyResult<OwnedRef> child_transform_new(PyObject*, const Args& a) {
  core::ChildTransform t;
  // All seven parts may be omitted and then count as 0 or false, so ChildTransform() is a valid
  // value with a zero size at the origin.
  TABVELL_TRY(x, a.get_or(0, &to_i64, std::int64_t{0}));
  TABVELL_TRY(y, a.get_or(1, &to_i64, std::int64_t{0}));
  TABVELL_TRY(cx, a.get_or(2, &to_i64, std::int64_t{0}));
  TABVELL_TRY(cy, a.get_or(3, &to_i64, std::int64_t{0}));
  TABVELL_TRY(rotation, a.get_or(4, &to_i32, std::int32_t{0}));
  TABVELL_TRY(flip_h, a.get_or(5, &to_bool, false));
  TABVELL_TRY(flip_v, a.get_or(6, &to_bool, false));
  // Only the extents are limited. Zero is accepted for them, and x and y may be negative, for a
  // child placed left of or above the origin.
  if (cx < 0 || cy < 0) return Err(bad_input("child transform extents cannot be negative"));
  t = core::ChildTransform{x, y, cx, cy, rotation, flip_h, flip_v};
  return to_py_value(ChildTransformValue{t});
}

constexpr MethodItem kChildTransformItems[] = {
    constructor<&child_transform_new>(), nested_field<&ChildTransformValue::transform, &core::ChildTransform::x_emu>("x_emu"),      nested_field<&ChildTransformValue::transform, &core::ChildTransform::y_emu>("y_emu"),
    nested_field<&ChildTransformValue::transform, &core::ChildTransform::cx_emu>("cx_emu"),          nested_field<&ChildTransformValue::transform, &core::ChildTransform::cy_emu>("cy_emu"),    nested_field<&ChildTransformValue::transform, &core::ChildTransform::rotation>("rotation"),
    nested_field<&ChildTransformValue::transform, &core::ChildTransform::flip_h>("flip_h"),      nested_field<&ChildTransformValue::transform, &core::ChildTransform::flip_v>("flip_v"),
};

PyResult<OwnedRef> group_transform_new(PyObject*, const Args& a) {
  core::GroupTransform t;
  // Pointers into the local transform, in the order of slots 0 to 7, so that the loop can pair
  // them by index: slot 6 lands in child_cx_emu. Reordering this list without the signature at the
  // end of the file would swap values silently.
  std::int64_t* fields[] = {&t.x_emu,       &t.y_emu,       &t.cx_emu,       &t.cy_emu,
                            &t.child_x_emu, &t.child_y_emu, &t.child_cx_emu, &t.child_cy_emu};
  for (std::size_t i = 0; i < 8; ++i) {
    TABVELL_TRY(v, a.get_or(i, &to_i64, std::int64_t{0}));
    *fields[i] = v;
  }
  // The rest differ in type from the loop's 64-bit values and follow in slots 8, 9 and 10.
  TABVELL_TRY(rotation, a.get_or(8, &to_i32, std::int32_t{0}));
  TABVELL_TRY(flip_h, a.get_or(9, &to_bool, false));
  TABVELL_TRY(flip_v, a.get_or(10, &to_bool, false));
  t.rotation = rotation;
  t.flip_h = flip_h;
  t.flip_v = flip_v;
  return to_py_value(GroupTransformValue{t});
}

constexpr MethodItem kGroupTransformItems[] = {
    constructor<&group_transform_new>(),
    nested_field<&GroupTransformValue::transform, &core::GroupTransform::x_emu>("x_emu"),
    nested_field<&GroupTransformValue::transform, &core::GroupTransform::y_emu>("y_emu"),
    nested_field<&GroupTransformValue::transform, &core::GroupTransform::cx_emu>("cx_emu"),
    nested_field<&GroupTransformValue::transform, &core::GroupTransform::cy_emu>("cy_emu"),
    nested_field<&GroupTransformValue::transform, &core::GroupTransform::child_x_emu>("child_x_emu"),
    nested_field<&GroupTransformValue::transform, &core::GroupTransform::child_y_emu>("child_y_emu"),
    nested_field<&GroupTransformValue::transform, &core::GroupTransform::child_cx_emu>("child_cx_emu"),
    nested_field<&GroupTransformValue::transform, &core::GroupTransform::child_cy_emu>("child_cy_emu"),
    nested_field<&GroupTransformValue::transform, &core::GroupTransform::rotation>("rotation"),
    nested_field<&GroupTransformValue::transform, &core::GroupTransform::flip_h>("flip_h"),
    nested_field<&GroupTransformValue::transform, &core::GroupTransform::flip_v>("flip_v"),
};

// --- DrawingMeta -------------------------------------------------------------------------

PyResult<OwnedRef> meta_new(PyObject*, const Args& a) {
  core::DrawingMeta m;
  TABVELL_TRY(name, a.optional(0, &to_string));
  // Stays an optional: whether a drawing is hidden by default depends on its kind, which is not
  // known until the meta is attached. Locked and printable have fixed defaults and are resolved
  // here.
  TABVELL_TRY(hidden, a.optional(1, &to_bool));
  TABVELL_TRY(locked, a.get_or(2, &to_bool, true));
  TABVELL_TRY(printable, a.get_or(3, &to_bool, true));
  TABVELL_TRY(alt_text, a.optional(4, &to_string));
  TABVELL_TRY(title, a.optional(5, &to_string));
  m.name = std::move(name);
  m.hidden = hidden;
  m.locked = locked;
  m.printable = printable;
  m.alt_text = std::move(alt_text);
  m.title = std::move(title);
  return to_py_value(DrawingMetaValue{std::move(m)});
}

// Shows hidden as stored, so it may read None here; Drawing.hidden is the resolved form.
constexpr MethodItem kDrawingMetaItems[] = {
    constructor<&meta_new>(),
    nested_field<&DrawingMetaValue::meta, &core::DrawingMeta::name>("name"),
    nested_field<&DrawingMetaValue::meta, &core::DrawingMeta::hidden>("hidden", "None means the default for the drawing kind is applied when the\nmeta is "
                                     "attached (True for comments, False otherwise)."),
    nested_field<&DrawingMetaValue::meta, &core::DrawingMeta::locked>("locked"),
    nested_field<&DrawingMetaValue::meta, &core::DrawingMeta::printable>("printable"),
    nested_field<&DrawingMetaValue::meta, &core::DrawingMeta::alt_text>("alt_text"),
    nested_field<&DrawingMetaValue::meta, &core::DrawingMeta::title>("title"),
};

// --- RectEmu, RawDrawing -----------------------------------------------------------------

PyResult<OwnedRef> rect_repr(PyObject* self) {
  // Borrows the value from the object and prints the fields as keyword arguments, for example
  // RectEmu(x_emu=0, y_emu=100, width_emu=300, height_emu=200). The class has no constructor item,
  // so the text is for reading and cannot be evaluated.
  TABVELL_TRY(v, extract_py_ref<RectEmuValue>(self));
  return py_str("RectEmu(x_emu=" + std::to_string(v->x_emu) + ", y_emu=" + std::to_string(v->y_emu) +
                ", width_emu=" + std::to_string(v->width_emu) + ", height_emu=" + std::to_string(v->height_emu) + ")");
}

constexpr MethodItem kRectEmuItems[] = {
    special<&rect_repr>(ItemKind::kRepr),
    field<&RectEmuValue::x_emu>("x_emu"),
    field<&RectEmuValue::y_emu>("y_emu"),
    field<&RectEmuValue::width_emu>("width_emu"),
    field<&RectEmuValue::height_emu>("height_emu"),
};

constexpr MethodItem kRawRelationshipItems[] = {
    field<&RawDrawingRelationshipValue::id>("id"),
    field<&RawDrawingRelationshipValue::rel_type>("rel_type"),
    field<&RawDrawingRelationshipValue::target>("target"),
    field<&RawDrawingRelationshipValue::external>("external"),
    field<&RawDrawingRelationshipValue::has_part>("has_part"),
};

constexpr MethodItem kRawDrawingItems[] = {
    field<&RawDrawingValue::byte_length>("byte_length"),
    field<&RawDrawingValue::relationships>("relationships"),
};

// --- DrawingGroup --------------------------------------------------------------------------

PyResult<OwnedRef> group_new(PyObject*, const Args& a) {
  // The transform is required, and None is not accepted for it. It is extracted before the
  // iterable is walked, so a wrong transform is reported first.
  TABVELL_TRY(transform, extract_value<GroupTransformValue>(a[0]));
  // The two messages separate an argument that cannot be iterated from an iterable holding
  // something other than a Drawing.
  TABVELL_TRY(children, instances_from_iterable<DrawingValue>(a[1], "children must be an iterable of Drawing",
                                                              "children must contain only Drawing objects"));
  // The converted core drawings are thrown away; the loop is there to check them. A child with an
  // anchor, or an image without bytes, is refused when the group is built and not later when it is
  // used. The group keeps the Python values.
  for (const DrawingValue& child : children) TABVELL_TRY_VOID(group_child_drawing_from_py(child));
  DrawingGroupValue g;
  g.transform = transform.transform;
  g.children = std::move(children);
  return to_py_value(std::move(g));
}
// Both getters return copies, rewrapped or as they are, so what the caller receives is separate
// from the group's own data.
GroupTransformValue group_transform(const DrawingGroupValue& v) { return GroupTransformValue{v.transform}; }
std::vector<DrawingValue> group_children(const DrawingGroupValue& v) { return v.children; }

constexpr MethodItem kDrawingGroupItems[] = {
    constructor<&group_new>(),
    computed<&group_transform>("transform"),
    computed<&group_children>("children"),
};

// --- Drawing ---------------------------------------------------------------------------------

core::DrawingKind kind_of(const DrawingValue& v) { return static_cast<core::DrawingKind>(v.payload.index()); }

PyResult<core::DrawingPayload> payload_from_py(const DrawingValue& v) {
  // kind_of casts the variant's index to DrawingKind, so the enumerators must stand in the same
  // order as the alternatives of DrawingPayload. Changing one order alone would send payloads down
  // the wrong branch.
  switch (kind_of(v)) {
    case core::DrawingKind::Image:
      // drawing_to_py strips the bytes from images it reads, and writing such a value back would
      // store an empty picture. The flag makes that an error that tells the caller where to get
      // the bytes.
      if (!v.image_has_bytes) return Err(bad_input("image input requires bytes; fetch them with drawing_image_data(path)"));
      return v.payload;
    case core::DrawingKind::Raw: return Err(bad_input("raw drawings are read-only and cannot be used as mutation input"));
    case core::DrawingKind::Group: {
      // The stored payload holds only the transform, so the group is rebuilt from v.children.
      // Returning v.payload as the other kinds do would lose every child.
      core::DrawingGroup g;
      g.transform = std::get<core::Box<core::DrawingGroup>>(v.payload)->transform;
      for (const DrawingValue& child : v.children) {
        // Recurses through nested groups, checking a child before it is added. The first failure
        // at any depth ends the whole conversion.
        TABVELL_TRY(c, group_child_drawing_from_py(child));
        g.children.push_back(std::move(c));
      }
      return core::DrawingPayload(core::Box<core::DrawingGroup>(std::move(g)));
    }
    // These payloads are complete as stored and are copied. Listing them without a default label
    // lets compilers that warn about unhandled enumerators point here when a kind is added.
    case core::DrawingKind::Chart:
    case core::DrawingKind::ChartEx:
    case core::DrawingKind::FormControl:
    case core::DrawingKind::Shape:
    case core::DrawingKind::Comment: return v.payload;
  }
  return v.payload;
}

core::DrawingMeta meta_for_core(const DrawingValue& v) {
  // Works on a copy, so the Python value keeps an unset hidden. Only an unset one is filled in: a
  // comment becomes hidden and other kinds visible, while an explicit False on a comment stays
  // False.
  core::DrawingMeta m = v.meta;
  if (!m.hidden) m.hidden = kind_of(v) == core::DrawingKind::Comment;
  return m;
}

PyError validation_error(const core::CoreError& e) { return bad_input(core::core_error_display(e)); }

// Python payload objects, tested in the documented order.
PyResult<std::pair<core::DrawingPayload, DrawingValue>> payload_of_object(PyObject* object) {
  // Collects what has no room in the core payload, namely the image flag and a group's children.
  // This is why the function returns a pair, with the caller joining the halves into one
  // DrawingValue.
  DrawingValue v;
  // The class test can fail as well as answer no, so the uses below unwrap it first and branch on
  // the answer afterwards.
  auto is = [&](ClassRegistry& registry) { return is_instance_of(object, registry); };
  TABVELL_TRY(image, is(class_registry<EmbeddedImageValue>()));
  if (image) {
    TABVELL_TRY(value, extract_value<EmbeddedImageValue>(object));
    // Carried over so that payload_from_py can refuse an image that is only a description.
    v.image_has_bytes = value.has_bytes;
    return std::pair{core::DrawingPayload(std::move(value.image)), std::move(v)};
  }
  TABVELL_TRY(chart, is(class_registry<core::Chart>()));
  if (chart) {
    TABVELL_TRY(value, extract_value<core::Chart>(object));
    // The drawing gets a heap copy of its own, so the Chart object that was passed in is not
    // shared with it.
    return std::pair{core::DrawingPayload(core::ChartBox(std::make_unique<core::Chart>(std::move(value)))),
                     std::move(v)};
  }
  TABVELL_TRY(chart_ex, is(class_registry<core::ChartEx>()));
  if (chart_ex) {
    TABVELL_TRY(value, extract_value<core::ChartEx>(object));
    return std::pair{core::DrawingPayload(core::ChartExBox(std::make_unique<core::ChartEx>(std::move(value)))),
                     std::move(v)};
  }
  TABVELL_TRY(control, is(class_registry<FormControlValue>()));
  if (control) {
    TABVELL_TRY(value, extract_value<FormControlValue>(object));
    return std::pair{core::DrawingPayload(std::move(value.control)), std::move(v)};
  }
  TABVELL_TRY(comment, is(class_registry<DrawingCommentValue>()));
  if (comment) {
    TABVELL_TRY(value, extract_value<DrawingCommentValue>(object));
    return std::pair{core::DrawingPayload(std::move(value.comment)), std::move(v)};
  }
  TABVELL_TRY(shape, is(class_registry<ShapeValue>()));
  if (shape) {
    TABVELL_TRY(value, extract_value<ShapeValue>(object));
    return std::pair{core::DrawingPayload(core::Box<core::Shape>(std::move(value.shape))), std::move(v)};
  }
  TABVELL_TRY(group, is(class_registry<DrawingGroupValue>()));
  if (group) {
    TABVELL_TRY(value, extract_value<DrawingGroupValue>(object));
    // Splits the group the way drawing_to_py does: the payload gets the transform and v gets the
    // children. payload_from_py depends on this, as it reads children only from v.
    core::DrawingGroup g;
    g.transform = value.transform;
    v.children = std::move(value.children);
    return std::pair{core::DrawingPayload(core::Box<core::DrawingGroup>(std::move(g))), std::move(v)};
  }
  TABVELL_TRY(raw, is(class_registry<RawDrawingValue>()));
  // Tested only to give a fitting message. Without it a RawDrawing would fall through to the type
  // error, which would not say that raw drawings are read-only.
  if (raw) return Err(bad_input("raw drawings are read-only and cannot be used as mutation input"));
  return Err(lazy_type_error(
      "payload must be EmbeddedImage, Chart, ChartEx, FormControl, DrawingComment, Shape, or DrawingGroup"));
}

PyResult<OwnedRef> drawing_new(PyObject*, const Args& a) {
  // The optional parts are extracted before the payload is looked at, so a wrong anchor, transform
  // or meta is reported first.
  TABVELL_TRY(anchor, optional_instance<DrawingAnchorValue>(a[1]));
  TABVELL_TRY(transform, optional_instance<ChildTransformValue>(a[2]));
  TABVELL_TRY(meta, optional_instance<DrawingMetaValue>(a[3]));
  // Equal answers mean both were given or neither was, and one test covers both mistakes. After
  // it, the absence of an anchor implies a transform.
  if (anchor.has_value() == transform.has_value()) {
    return Err(bad_input("drawing requires exactly one of anchor or transform"));
  }
  TABVELL_TRY(resolved, payload_of_object(a[0]));
  DrawingValue v = std::move(resolved.second);
  v.payload = std::move(resolved.first);
  if (anchor) v.anchor = anchor->anchor;
  if (transform) v.transform = transform->transform;
  // Without a meta the value keeps the default one, whose hidden setting is resolved by kind when
  // it is read or converted.
  if (meta) v.meta = meta->meta;
  if (v.anchor) {
    // The converted drawing is discarded; the call only proves that the value can be converted.
    // The errors of payload_from_py and of the core's validation thus surface at construction.
    TABVELL_TRY_VOID(top_level_drawing_from_py(v));
  } else {
    TABVELL_TRY_VOID(group_child_drawing_from_py(v));
  }
  return to_py_value(std::move(v));
}

std::string path_text(const std::vector<std::uint64_t>& path) {
  // Writes the path as a Python list: 2 and 0 give [2, 0], and an empty path gives [].
  std::string out = "[";
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(path[i]);
  }
  return out + "]";
}

PyResult<OwnedRef> drawing_repr(PyObject* self) {
  TABVELL_TRY(v, extract_py_ref<DrawingValue>(self));
  // drawing_new does not assign a path, so a drawing made in Python is shown without the position
  // that one read from a sheet has.
  return py_str("Drawing(kind=" + std::string(core::enum_name(kind_of(*v))) +
                ", drawing_path=" + path_text(v->drawing_path) + ")");
}

std::vector<std::uint64_t> d_path(const DrawingValue& v) { return v.drawing_path; }
std::optional<RectEmuValue> d_rect(const DrawingValue& v) { return v.absolute_rect; }
core::DrawingKind d_kind(const DrawingValue& v) { return kind_of(v); }
DrawingMetaValue d_meta(const DrawingValue& v) { return DrawingMetaValue{v.meta}; }
std::optional<std::string> d_name(const DrawingValue& v) { return v.meta.name; }
// Applies the same rule as meta_for_core, so the value Python reads is the one that would be
// written. The meta attribute can still show None for a drawing made in Python.
bool d_hidden(const DrawingValue& v) { return v.meta.hidden.value_or(kind_of(v) == core::DrawingKind::Comment); }
bool d_locked(const DrawingValue& v) { return v.meta.locked; }
bool d_printable(const DrawingValue& v) { return v.meta.printable; }
std::optional<std::string> d_alt_text(const DrawingValue& v) { return v.meta.alt_text; }
std::optional<std::string> d_title(const DrawingValue& v) { return v.meta.title; }
std::optional<DrawingAnchorValue> d_anchor(const DrawingValue& v) {
  if (!v.anchor) return std::nullopt;
  return DrawingAnchorValue{*v.anchor};
}
std::optional<ChildTransformValue> d_transform(const DrawingValue& v) {
  if (!v.transform) return std::nullopt;
  return ChildTransformValue{*v.transform};
}
std::optional<EmbeddedImageValue> d_image(const DrawingValue& v) {
  // The payload getters work alike: get_if gives null when the variant holds another kind, and the
  // attribute reads None. The double dereference goes through the pointer and then the box, and
  // the content is copied.
  const auto* image = std::get_if<core::Box<core::EmbeddedImage>>(&v.payload);
  if (!image) return std::nullopt;
  // The flag travels with the image, so an image taken from a sheet and put into a new Drawing is
  // still known to lack its bytes.
  return EmbeddedImageValue{**image, v.image_has_bytes};
}
std::optional<core::Chart> d_chart(const DrawingValue& v) {
  const auto* box = std::get_if<core::ChartBox>(&v.payload);
  // Two tests are needed, because the box is type-erased: the variant may hold another kind, or
  // the box may not hold a core::Chart. In the second case chart is None although kind still says
  // it is a chart.
  const core::Chart* chart = box ? box->as<core::Chart>() : nullptr;
  if (!chart) return std::nullopt;
  return *chart;
}
std::optional<core::ChartEx> d_chart_ex(const DrawingValue& v) {
  const auto* box = std::get_if<core::ChartExBox>(&v.payload);
  // The same two steps as for Chart, with the box type of the extended charts.
  const core::ChartEx* chart = box ? box->as<core::ChartEx>() : nullptr;
  if (!chart) return std::nullopt;
  return *chart;
}
std::optional<FormControlValue> d_form_control(const DrawingValue& v) {
  const auto* c = std::get_if<core::Box<core::FormControl>>(&v.payload);
  if (!c) return std::nullopt;
  return FormControlValue{**c};
}
std::optional<DrawingCommentValue> d_comment(const DrawingValue& v) {
  // Comments sit directly in the variant and not in a box, so one dereference is enough here.
  const auto* c = std::get_if<core::DrawingComment>(&v.payload);
  if (!c) return std::nullopt;
  return DrawingCommentValue{*c};
}
std::optional<ShapeValue> d_shape(const DrawingValue& v) {
  const auto* s = std::get_if<core::Box<core::Shape>>(&v.payload);
  if (!s) return std::nullopt;
  return ShapeValue{**s};
}
std::optional<DrawingGroupValue> d_group(const DrawingValue& v) {
  const auto* g = std::get_if<core::Box<core::DrawingGroup>>(&v.payload);
  if (!g) return std::nullopt;
  // Joins the transform from the payload with the children kept beside it, the reverse of the
  // split made in payload_of_object.
  return DrawingGroupValue{(*g)->transform, v.children};
}
std::optional<RawDrawingValue> d_raw(const DrawingValue& v) {
  const auto* r = std::get_if<core::RawDrawing>(&v.payload);
  if (!r) return std::nullopt;
  RawDrawingValue out;
  // Counts the bytes of the stored XML, not its characters.
  out.byte_length = r->xml.size();
  for (const core::RawDrawingRelationship& rel : r->relationships) {
    // Part data is reduced to a yes or no; the other relationship fields are copied.
    out.relationships.push_back(
        RawDrawingRelationshipValue{rel.id, rel.rel_type, rel.target, rel.external, rel.part_data.has_value()});
  }
  return out;
}

// "form_control" and "control" are two names for one getter, so they give equal values.
constexpr MethodItem kDrawingItems[] = {
    constructor<&drawing_new>(),
    special<&drawing_repr>(ItemKind::kRepr),
    computed<&d_path>("drawing_path"),
    computed<&d_rect>("absolute_rect_emu",
                      "Resolved on-sheet placement in EMU: the anchor rectangle for\ntop-level drawings, the "
                      "group-mapped (rotation/flip aware)\nrectangle for group children. ``None`` for drawings\n"
                      "constructed in Python rather than read from a sheet."),
    computed<&d_kind>("kind"),
    computed<&d_meta>("meta"),
    computed<&d_name>("name"),
    computed<&d_hidden>("hidden", "Resolved visibility: unset meta defaults by kind (comments\nhide by default)."),
    computed<&d_locked>("locked"),
    computed<&d_printable>("printable"),
    computed<&d_alt_text>("alt_text"),
    computed<&d_title>("title"),
    computed<&d_anchor>("anchor"),
    computed<&d_transform>("transform"),
    computed<&d_image>("image"),
    computed<&d_chart>("chart"),
    computed<&d_chart_ex>("chart_ex"),
    computed<&d_form_control>("form_control"),
    computed<&d_form_control>("control"),
    computed<&d_comment>("comment"),
    computed<&d_shape>("shape"),
    computed<&d_group>("group"),
    computed<&d_raw>("raw"),
};

}  // namespace

// Builds the value for one drawing and, for a group, for everything beneath it. The path is taken
// by value because it is extended for children and finally moved into the result.
DrawingValue drawing_to_py(const core::SheetDrawings& drawings, const core::SheetMetrics& metrics,
                           const core::Drawing& drawing, std::vector<std::uint64_t> path) {
  DrawingValue v;
  // The two lookups give null for the placement the drawing does not have, so the matching
  // optional stays empty.
  if (const core::DrawingAnchor* a = drawing.anchor()) v.anchor = *a;
  if (const core::ChildTransform* t = drawing.child_transform()) v.transform = *t;
  v.meta = drawing.meta;
  // Resolved here, so meta.hidden on a drawing read from a sheet is True or False and never None.
  v.meta.hidden = drawing.meta.hidden.value_or(drawing.kind() == core::DrawingKind::Comment);
  core::DrawingPath core_path(path.begin(), path.end());
  // Resolves the rectangle by path from the sheet's whole collection, since a child's position
  // depends on the groups around it. If the lookup yields nothing, the attribute reads None.
  if (auto placed = drawings.drawing_rect_at_path(core_path, metrics)) {
    v.absolute_rect = RectEmuValue{placed->x, placed->y, placed->width, placed->height};
  }
  const auto whole = [&](const auto& payload) { v.payload = payload; };
  std::visit(Overloaded{
                 [&](const core::Box<core::EmbeddedImage>& image) {
                   // The description only: the bytes stay with the sheet.
                   core::EmbeddedImage described = *image;
                   // Cleared on the copy, not on the sheet's image. The flag on v is left at its
                   // default here.
                   described.data = core::SharedBytes();
                   described.svg_data.reset();
                   v.payload = std::move(described);
                 },
                 [&](const core::Box<core::DrawingGroup>& g) {
                   // The children become values of their own.
                   core::DrawingGroup shell;
                   // Copying *g whole would duplicate the children, once in the payload and once
                   // as values. The shell keeps the transform only.
                   shell.transform = g->transform;
                   v.payload = core::Box<core::DrawingGroup>(std::move(shell));
                   for (std::size_t i = 0; i < g->children.size(); ++i) {
                     // A child's path is the group's path with the child's index added: child 1 of
                     // the group at [2] gets [2, 1]. The copy leaves path intact for the next
                     // child.
                     std::vector<std::uint64_t> child_path = path;
                     child_path.push_back(i);
                     v.children.push_back(drawing_to_py(drawings, metrics, g->children[i], std::move(child_path)));
                   }
                 },
                 [&](const core::ChartBox& p) { whole(p); },
                 [&](const core::ChartExBox& p) { whole(p); },
                 [&](const core::Box<core::FormControl>& p) { whole(p); },
                 [&](const core::Box<core::Shape>& p) { whole(p); },
                 [&](const core::DrawingComment& p) { whole(p); },
                 [&](const core::RawDrawing& p) { whole(p); },
             },
             drawing.payload);
  // Must stay after the visit, as the group branch still reads path to build its children's paths.
  v.drawing_path = std::move(path);
  return v;
}

PyResult<core::Drawing> top_level_drawing_from_py(const DrawingValue& value) {
  // Placement is checked before the payload, so a misplaced drawing is reported as such even when
  // its payload is also unusable.
  if (!value.anchor) return Err(bad_input("top-level drawing input requires an anchor"));
  if (value.transform) return Err(bad_input("top-level drawing input cannot have a child transform"));
  TABVELL_TRY(payload, payload_from_py(value));
  // meta_for_core settles the hidden flag at this point, so the core drawing gets a definite
  // value.
  core::Drawing d{*value.anchor, meta_for_core(value), std::move(payload)};
  // The core's own rules run last, on the finished drawing. The child conversion below calls a
  // different validator.
  if (auto ok = core::validate_drawing(d); !ok) return Err(validation_error(ok.error()));
  return d;
}

PyResult<core::Drawing> group_child_drawing_from_py(const DrawingValue& value) {
  // A drawing with a sheet anchor is named for its anchor: otherwise that
  // message could never be given, since a drawing has one placement.
  if (value.anchor) return Err(bad_input("group child drawing input cannot have a sheet anchor"));
  // The anchor test comes first, so this is reached only for a value with neither placement.
  if (!value.transform) return Err(bad_input("group child drawing input requires a child transform"));
  // For a group this calls back into this function for its children, so a whole subtree is checked
  // from the innermost level outwards.
  TABVELL_TRY(payload, payload_from_py(value));
  core::Drawing child{*value.transform, meta_for_core(value), std::move(payload)};
  if (auto ok = core::validate_child_drawing(child); !ok) return Err(validation_error(ok.error()));
  return child;
}

// For errors the core raises while a drawing is being changed. They get their own failure kind,
// apart from the bad-input errors given for values that fail the checks above.
PyError drawing_error_to_py(const core::CoreError& error) { return py_error(Failure::kDrawingChange, error); }

}  // namespace tabvell::py

// The parameter order in these signatures fixes the slot numbers read by the constructors, and the
// bare * takes no slot: in Shape, geometry is 0 and fill is 1. The defaults written here are also
// repeated in the constructors, so both have to change together.
TABVELL_PY_VALUE_CLASS(tabvell::py::ShapeFillValue, "ShapeFill", nullptr, nullptr, tabvell::py::kShapeFillItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::ShapeLineValue, "ShapeLine",
                       "(*, color=None, width_emu=None, dash_style=None, no_fill=False)", "",
                       tabvell::py::kShapeLineItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::ShapeValue, "Shape",
                       "(geometry=\"rect\", *, fill=None, line=None, text=None, rotation=0, flip_h=False, flip_v=False)",
                       "", tabvell::py::kShapeItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::ChildTransformValue, "ChildTransform",
                       "(*, x_emu=0, y_emu=0, cx_emu=0, cy_emu=0, rotation=0, flip_h=False, flip_v=False)", "",
                       tabvell::py::kChildTransformItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::GroupTransformValue, "GroupTransform",
                       "(*, x_emu=0, y_emu=0, cx_emu=0, cy_emu=0, child_x_emu=0, child_y_emu=0, child_cx_emu=0, "
                       "child_cy_emu=0, rotation=0, flip_h=False, flip_v=False)",
                       "", tabvell::py::kGroupTransformItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::DrawingMetaValue, "DrawingMeta",
                       "(*, name=None, hidden=None, locked=True, printable=True, alt_text=None, title=None)", "",
                       tabvell::py::kDrawingMetaItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::DrawingGroupValue, "DrawingGroup", "(transform, children)", "",
                       tabvell::py::kDrawingGroupItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::RawDrawingRelationshipValue, "RawDrawingRelationship", nullptr, nullptr,
                       tabvell::py::kRawRelationshipItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::RawDrawingValue, "RawDrawing", nullptr, nullptr, tabvell::py::kRawDrawingItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::RectEmuValue, "RectEmu", nullptr, nullptr, tabvell::py::kRectEmuItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::DrawingValue, "Drawing", "(payload, *, anchor=None, transform=None, meta=None)", "",
                       tabvell::py::kDrawingItems)
