#include "python/values/style_input.h"

#include <cmath>
#include <span>
#include <string_view>
#include <utility>

#include "python/binding/class_registry.h"
#include "python/binding/convert.h"
#include "python/text_literal.h"
#include "python/values/color.h"
#include "python/values/style.h"

namespace tabvell::py {
namespace {

using Names = std::span<const char* const>;

PyError value_error(const char* text) { return PyError::constant(ErrorKind::kValueError, text); }

// --- dictionary access ------------------------------------------------------------

// The value under a key as a new reference, so that Python code run while
// it is converted cannot free it; empty when missing or None.
OwnedRef item(PyObject* dict, const char* name) {
  PyObject* value = PyDict_GetItemString(dict, name);  // borrowed; str keys raise nothing
  if (value == Py_None) return OwnedRef();
  return OwnedRef::new_ref(value);
}

bool has_key(PyObject* dict, const char* name) { return PyDict_GetItemString(dict, name) != nullptr; }

template <class T>
PyResult<std::optional<T>> key(PyObject* dict, const char* name, PyResult<T> (*convert)(PyObject*)) {
  OwnedRef value = item(dict, name);
  return argument(name, to_optional(value.get(), convert));
}

template <class T>
PyResult<bool> is_a(PyObject* object) {
  return is_instance_of(object, class_registry<T>());
}

// --- names and numbers --------------------------------------------------------------

template <class E>
PyResult<E> code_by_name(Names names, const std::string& name, const char* unknown) {
  std::optional<std::uint8_t> code = code_of(names, name);
  if (!code) return Err(lazy_value_error(unknown + quoted_literal(name)));
  return static_cast<E>(*code);
}

// A named key: absent stays absent, a known name gives its code.
template <class E>
PyResult<std::optional<E>> named_key(PyObject* dict, const char* name, Names names, const char* unknown) {
  TABVELL_TRY(text, key(dict, name, &to_string));
  if (!text) return std::optional<E>();
  TABVELL_TRY(code, code_by_name<E>(names, *text, unknown));
  return std::optional<E>(code);
}

PyResult<std::uint8_t> byte_value(std::uint32_t value, const char* name) {
  if (value > 255) return Err(lazy_value_error(std::string(name) + " must be between 0 and 255"));
  return static_cast<std::uint8_t>(value);
}

PyResult<std::optional<std::uint8_t>> byte_key(PyObject* dict, const char* name) {
  TABVELL_TRY(value, key(dict, name, &to_u32));
  if (!value) return std::optional<std::uint8_t>();
  TABVELL_TRY(byte, byte_value(*value, name));
  return std::optional<std::uint8_t>(byte);
}

// Sizes and positions that no file can hold are refused rather than stored.
PyResult<double> font_size(double size) {
  if (!std::isfinite(size) || size < 0.0) return Err(value_error("font size must be a finite number, not negative"));
  return size;
}

PyResult<double> finite(double value, const char* message) {
  if (!std::isfinite(value)) return Err(value_error(message));
  return value;
}

constexpr const char* kAngleMessage = "gradient angle must be a finite number";
constexpr const char* kPositionMessage = "gradient stop position must be a finite number";

PyResult<std::int16_t> rotation_value(std::int32_t rotation) {
  if (rotation != 255 && (rotation < -90 || rotation > 90)) {
    return Err(value_error("rotation must be between -90 and 90, or 255"));
  }
  return static_cast<std::int16_t>(rotation);
}

PyResult<core::Color> color_of_value(const ColorValue& v) {
  Result<core::Color, std::string> color =
      color_from_parts({v.color_type, v.hex, v.r, v.g, v.b, v.a, v.theme_index, v.tint, v.palette_index});
  if (!color) return Err(lazy_value_error(std::move(color).error()));
  return *color;
}

// --- value classes to core parts ---------------------------------------------------

PyResult<core::FontStyle> font_from_value(const FontStyleValue& v) {
  core::FontStyle f;
  f.name = v.name;
  TABVELL_TRY(size, font_size(v.size));
  f.size = size;
  f.bold = v.bold;
  f.italic = v.italic;
  f.strikethrough = v.strikethrough;
  TABVELL_TRY(underline, code_by_name<core::UnderlineStyle>(style_names::kUnderlines, v.underline,
                                                             "unknown underline "));
  f.underline = underline;
  TABVELL_TRY(color, color_of_value(v.color));
  f.color = color;
  TABVELL_TRY(vertical, code_by_name<core::FontVerticalAlign>(style_names::kVerticalAligns, v.vertical_align,
                                                               "unknown vertical_align "));
  f.vertical_align = vertical;
  if (v.family) {
    TABVELL_TRY(family, byte_value(*v.family, "family"));
    f.family = family;
  }
  if (v.charset) {
    TABVELL_TRY(charset, byte_value(*v.charset, "charset"));
    f.charset = charset;
  }
  f.scheme = v.scheme;
  return f;
}

PyResult<core::FillStyle> fill_from_value(const FillStyleValue& v) {
  const std::string& type = v.fill_type;
  if (type == "none") return core::FillStyle::none();
  if (type == "solid") {
    if (!v.color) return Err(value_error("solid fill requires color"));
    TABVELL_TRY(color, color_of_value(*v.color));
    return core::FillStyle::solid(color);
  }
  if (type == "pattern") {
    if (!v.pattern) return Err(value_error("pattern fill requires pattern"));
    TABVELL_TRY(pattern, code_by_name<core::PatternType>(style_names::kPatterns, *v.pattern, "unknown fill pattern "));
    if (!v.foreground) return Err(value_error("pattern fill requires foreground"));
    TABVELL_TRY(foreground, color_of_value(*v.foreground));
    if (!v.background) return Err(value_error("pattern fill requires background"));
    TABVELL_TRY(background, color_of_value(*v.background));
    return core::FillStyle::patterned(pattern, foreground, background);
  }
  if (type == "gradient") {
    TABVELL_TRY(gradient_type, code_by_name<core::GradientType>(style_names::kGradientTypes,
                                                                 v.gradient_type.value_or("linear"),
                                                                 "unknown gradient_type "));
    TABVELL_TRY(angle, finite(v.angle.value_or(0.0), kAngleMessage));
    if (!v.stops) return Err(value_error("gradient fill requires stops"));
    std::vector<core::GradientStop> stops;
    stops.reserve(v.stops->size());
    for (const GradientStopValue& stop : *v.stops) {
      TABVELL_TRY(position, finite(stop.position, kPositionMessage));
      TABVELL_TRY(color, color_of_value(stop.color));
      stops.push_back({position, color});
    }
    return core::FillStyle::gradient(gradient_type, angle, std::move(stops));
  }
  return Err(lazy_value_error("unknown fill_type " + quoted_literal(type)));
}

PyResult<EdgePatch> edge_from_value(const BorderEdgeValue& v) {
  TABVELL_TRY(style, code_by_name<core::BorderLineStyle>(style_names::kBorderStyles, v.style,
                                                          "unknown border style "));
  EdgePatch patch;
  if (style == core::BorderLineStyle::None) {
    patch.kind = EdgePatch::Kind::Remove;  // the colour is not looked at
    return patch;
  }
  TABVELL_TRY(color, color_of_value(v.color));
  patch.kind = EdgePatch::Kind::Modify;
  patch.style = style;
  patch.color = color;
  return patch;
}

void apply_edge(const EdgePatch& patch, std::optional<core::BorderEdge>& edge) {
  switch (patch.kind) {
    case EdgePatch::Kind::Keep: return;
    case EdgePatch::Kind::Remove: edge.reset(); return;
    case EdgePatch::Kind::Modify: {
      core::BorderEdge e = edge ? *edge : core::BorderEdge{core::BorderLineStyle::Thin, core::Color::rgb(0, 0, 0)};
      if (patch.style) e.style = *patch.style;
      if (patch.color) e.color = *patch.color;
      edge = e;
      return;
    }
  }
}

std::optional<core::BorderEdge> core::BorderStyle::*const kSides[5] = {
    &core::BorderStyle::left, &core::BorderStyle::right, &core::BorderStyle::top, &core::BorderStyle::bottom,
    &core::BorderStyle::diagonal};
constexpr const char* kSideNames[5] = {"left", "right", "top", "bottom", "diagonal"};

PyResult<core::BorderStyle> border_from_value(const BorderStyleValue& v) {
  const std::optional<BorderEdgeValue>* sides[5] = {&v.left, &v.right, &v.top, &v.bottom, &v.diagonal};
  core::BorderStyle border;
  for (int i = 0; i < 5; ++i) {
    if (!*sides[i]) continue;
    TABVELL_TRY(edge, edge_from_value(**sides[i]));
    apply_edge(edge, border.*kSides[i]);
  }
  TABVELL_TRY(direction, code_by_name<core::DiagonalDirection>(style_names::kDiagonalDirections,
                                                                v.diagonal_direction, "unknown diagonal_direction "));
  border.diagonal_direction = direction;
  return border;
}

PyResult<core::Alignment> alignment_from_value(const AlignmentValue& v) {
  core::Alignment a;
  TABVELL_TRY(horizontal, code_by_name<core::HorizontalAlignment>(style_names::kHorizontal, v.horizontal,
                                                                   "unknown horizontal alignment "));
  TABVELL_TRY(vertical, code_by_name<core::VerticalAlignment>(style_names::kVertical, v.vertical,
                                                               "unknown vertical alignment "));
  TABVELL_TRY(indent, byte_value(v.indent, "indent"));
  TABVELL_TRY(reading_order, code_by_name<core::ReadingOrder>(style_names::kReadingOrders, v.reading_order,
                                                               "unknown reading_order "));
  a.horizontal = horizontal;
  a.vertical = vertical;
  a.indent = indent;
  a.reading_order = reading_order;
  a.wrap_text = v.wrap_text;
  a.shrink_to_fit = v.shrink_to_fit;
  // Values of this class come from a core alignment, so the rotation fits.
  a.rotation = static_cast<std::int16_t>(v.rotation);
  return a;
}

PyResult<core::NumberFormat> number_format_from_value(const NumberFormatValue& v) {
  const std::string& type = v.format_type;
  if (type == "custom") return core::NumberFormat::custom(v.format_string);
  if (type == "general") return core::NumberFormat::general();
  if (type == "builtin") {
    if (!v.id) return Err(value_error("builtin number format requires id"));
    return core::NumberFormat::built_in(*v.id);
  }
  return Err(lazy_value_error("unknown format_type " + quoted_literal(type)));
}

// --- the parts of a style input ----------------------------------------------------

constexpr const char* kFontKeys[] = {"name",          "size",  "bold",           "italic",
                                     "underline",     "strikethrough", "color", "vertical_align"};

PyResult<void> read_font(PyObject* value, StylePatch& patch) {
  TABVELL_TRY(is_value, is_a<FontStyleValue>(value));
  if (is_value) {
    TABVELL_TRY(ref, extract_py_ref<FontStyleValue>(value));
    TABVELL_TRY(font, font_from_value(*ref));
    patch.font_mode = PartMode::Replace;
    patch.font = std::move(font);
    return {};
  }
  if (!PyDict_Check(value)) return Err(value_error("font must be a FontStyle or dict"));
  bool all_keys = true;
  for (const char* name : kFontKeys) all_keys = all_keys && has_key(value, name);
  FontFields& f = patch.font_fields;
  TABVELL_TRY(name, key(value, "name", &to_string));
  f.name = std::move(name);
  TABVELL_TRY(size, key(value, "size", &to_f64));
  if (size) {
    TABVELL_TRY(checked, font_size(*size));
    f.size = checked;
  }
  TABVELL_TRY(bold, key(value, "bold", &to_bool));
  f.bold = bold;
  TABVELL_TRY(italic, key(value, "italic", &to_bool));
  f.italic = italic;
  TABVELL_TRY(underline, named_key<core::UnderlineStyle>(value, "underline", style_names::kUnderlines,
                                                          "unknown underline "));
  f.underline = underline;
  TABVELL_TRY(strikethrough, key(value, "strikethrough", &to_bool));
  f.strikethrough = strikethrough;
  if (OwnedRef color = item(value, "color")) {
    TABVELL_TRY(c, color_from_py(color.get()));
    f.color = c;
  }
  TABVELL_TRY(vertical, named_key<core::FontVerticalAlign>(value, "vertical_align", style_names::kVerticalAligns,
                                                            "unknown vertical_align "));
  f.vertical_align = vertical;
  TABVELL_TRY(family, byte_key(value, "family"));
  f.family = family;
  TABVELL_TRY(charset, byte_key(value, "charset"));
  f.charset = charset;
  TABVELL_TRY(scheme, key(value, "scheme", &to_string));
  f.scheme = std::move(scheme);
  patch.font_mode = all_keys ? PartMode::PatchDefault : PartMode::Patch;
  return {};
}

PyResult<core::GradientStop> gradient_stop(PyObject* stop) {
  if (!PyDict_Check(stop)) return Err(value_error("gradient stop must be a dict"));
  TABVELL_TRY(position, key(stop, "position", &to_f64));
  if (!position) return Err(value_error("gradient stop requires position"));
  TABVELL_TRY(checked, finite(*position, kPositionMessage));
  OwnedRef color = item(stop, "color");
  if (!color) return Err(value_error("gradient stop requires color"));
  TABVELL_TRY(c, color_from_py(color.get()));
  return core::GradientStop{checked, c};
}

PyResult<core::FillStyle> fill_from_dict(PyObject* value) {
  TABVELL_TRY(fill_type, key(value, "fill_type", &to_string));
  if (!fill_type) {
    OwnedRef color = item(value, "color");
    if (!color) return Err(value_error("fill patch requires fill_type or color"));
    TABVELL_TRY(c, color_from_py(color.get()));
    return core::FillStyle::solid(c);
  }
  const std::string& type = *fill_type;
  if (type == "none") return core::FillStyle::none();
  if (type == "solid") {
    OwnedRef color = item(value, "color");
    if (!color) return Err(value_error("solid fill requires color"));
    TABVELL_TRY(c, color_from_py(color.get()));
    return core::FillStyle::solid(c);
  }
  if (type == "pattern") {
    TABVELL_TRY(pattern, named_key<core::PatternType>(value, "pattern", style_names::kPatterns,
                                                       "unknown fill pattern "));
    if (!pattern) return Err(value_error("pattern fill requires pattern"));
    OwnedRef fg = item(value, "foreground");
    if (!fg) return Err(value_error("pattern fill requires foreground"));
    TABVELL_TRY(foreground, color_from_py(fg.get()));
    OwnedRef bg = item(value, "background");
    if (!bg) return Err(value_error("pattern fill requires background"));
    TABVELL_TRY(background, color_from_py(bg.get()));
    return core::FillStyle::patterned(*pattern, foreground, background);
  }
  if (type == "gradient") {
    OwnedRef list = item(value, "stops");
    if (!list) return Err(value_error("gradient fill requires stops"));
    if (!PyList_Check(list.get())) return Err(value_error("gradient fill stops must be a list"));
    std::vector<core::GradientStop> stops;
    // The list may shrink while its items are converted: its size is read anew each time.
    for (Py_ssize_t i = 0; i < PyList_Size(list.get()); ++i) {
      OwnedRef stop = OwnedRef::new_ref(PyList_GetItem(list.get(), i));
      TABVELL_TRY(s, gradient_stop(stop.get()));
      stops.push_back(s);
    }
    TABVELL_TRY(gradient_type, key(value, "gradient_type", &to_string));
    TABVELL_TRY(gtype, code_by_name<core::GradientType>(style_names::kGradientTypes,
                                                         gradient_type.value_or("linear"), "unknown gradient_type "));
    TABVELL_TRY(angle, key(value, "angle", &to_f64));
    TABVELL_TRY(checked_angle, finite(angle.value_or(0.0), kAngleMessage));
    return core::FillStyle::gradient(gtype, checked_angle, std::move(stops));
  }
  return Err(lazy_value_error("unknown fill_type " + quoted_literal(type)));
}

PyResult<void> read_fill(PyObject* value, StylePatch& patch) {
  TABVELL_TRY(is_value, is_a<FillStyleValue>(value));
  if (is_value) {
    TABVELL_TRY(ref, extract_py_ref<FillStyleValue>(value));
    TABVELL_TRY(fill, fill_from_value(*ref));
    patch.fill = std::move(fill);
    return {};
  }
  if (!PyDict_Check(value)) return Err(value_error("fill must be a FillStyle or dict"));
  TABVELL_TRY(fill, fill_from_dict(value));
  patch.fill = std::move(fill);
  return {};
}

PyResult<EdgePatch> edge_input(PyObject* value) {
  TABVELL_TRY(is_value, is_a<BorderEdgeValue>(value));
  if (is_value) {
    TABVELL_TRY(ref, extract_py_ref<BorderEdgeValue>(value));
    return edge_from_value(*ref);
  }
  if (!PyDict_Check(value)) return Err(value_error("border edge must be a BorderEdge or dict"));
  EdgePatch patch;
  patch.kind = EdgePatch::Kind::Modify;
  TABVELL_TRY(style, named_key<core::BorderLineStyle>(value, "style", style_names::kBorderStyles,
                                                       "unknown border style "));
  if (style == core::BorderLineStyle::None) {
    patch.kind = EdgePatch::Kind::Remove;  // "color" is not read
    return patch;
  }
  patch.style = style;
  if (OwnedRef color = item(value, "color")) {
    TABVELL_TRY(c, color_from_py(color.get()));
    patch.color = c;
  }
  return patch;
}

PyResult<void> read_border(PyObject* value, StylePatch& patch) {
  TABVELL_TRY(is_value, is_a<BorderStyleValue>(value));
  if (is_value) {
    TABVELL_TRY(ref, extract_py_ref<BorderStyleValue>(value));
    TABVELL_TRY(border, border_from_value(*ref));
    patch.border_mode = PartMode::Replace;
    patch.border = std::move(border);
    return {};
  }
  if (!PyDict_Check(value)) return Err(value_error("border must be a BorderStyle or dict"));
  const bool from_empty = has_key(value, "diagonal_direction");
  for (int i = 0; i < 5; ++i) {
    OwnedRef side = item(value, kSideNames[i]);
    if (!side) continue;
    TABVELL_TRY(edge, edge_input(side.get()));
    patch.edges[i] = edge;
  }
  TABVELL_TRY(direction, named_key<core::DiagonalDirection>(value, "diagonal_direction",
                                                             style_names::kDiagonalDirections,
                                                             "unknown diagonal_direction "));
  patch.diagonal_direction = direction;
  patch.border_mode = from_empty ? PartMode::PatchDefault : PartMode::Patch;
  return {};
}

constexpr const char* kAlignmentKeys[] = {"horizontal", "vertical", "wrap_text",    "shrink_to_fit",
                                          "indent",     "rotation", "reading_order"};

PyResult<void> read_alignment(PyObject* value, StylePatch& patch) {
  TABVELL_TRY(is_value, is_a<AlignmentValue>(value));
  if (is_value) {
    TABVELL_TRY(ref, extract_py_ref<AlignmentValue>(value));
    TABVELL_TRY(alignment, alignment_from_value(*ref));
    patch.alignment_mode = PartMode::Replace;
    patch.alignment = alignment;
    return {};
  }
  if (!PyDict_Check(value)) return Err(value_error("alignment must be an Alignment or dict"));
  bool all_keys = true;
  for (const char* name : kAlignmentKeys) all_keys = all_keys && has_key(value, name);
  AlignmentFields& a = patch.alignment_fields;
  TABVELL_TRY(horizontal, named_key<core::HorizontalAlignment>(value, "horizontal", style_names::kHorizontal,
                                                                "unknown horizontal alignment "));
  a.horizontal = horizontal;
  TABVELL_TRY(vertical, named_key<core::VerticalAlignment>(value, "vertical", style_names::kVertical,
                                                            "unknown vertical alignment "));
  a.vertical = vertical;
  TABVELL_TRY(wrap, key(value, "wrap_text", &to_bool));
  a.wrap_text = wrap;
  TABVELL_TRY(shrink, key(value, "shrink_to_fit", &to_bool));
  a.shrink_to_fit = shrink;
  TABVELL_TRY(indent, byte_key(value, "indent"));
  a.indent = indent;
  TABVELL_TRY(rotation, key(value, "rotation", &to_i32));
  if (rotation) {
    TABVELL_TRY(r, rotation_value(*rotation));
    a.rotation = r;
  }
  TABVELL_TRY(reading_order, named_key<core::ReadingOrder>(value, "reading_order", style_names::kReadingOrders,
                                                            "unknown reading_order "));
  a.reading_order = reading_order;
  patch.alignment_mode = all_keys ? PartMode::PatchDefault : PartMode::Patch;
  return {};
}

PyResult<core::NumberFormat> number_format_from_dict(PyObject* value) {
  TABVELL_TRY(format_type, key(value, "format_type", &to_string));
  if (format_type) {
    const std::string& type = *format_type;
    if (type == "custom") {
      TABVELL_TRY(code, key(value, "format_string", &to_string));
      if (!code) return Err(value_error("custom number format requires format_string"));
      return core::NumberFormat::custom(std::move(*code));
    }
    if (type == "general") return core::NumberFormat::general();
    if (type == "builtin") {
      TABVELL_TRY(id, key(value, "id", &to_u32));
      if (!id) return Err(value_error("builtin number format requires id"));
      return core::NumberFormat::built_in(*id);
    }
    return Err(lazy_value_error("unknown format_type " + quoted_literal(type)));
  }
  TABVELL_TRY(id, key(value, "id", &to_u32));
  if (id) return core::NumberFormat::built_in(*id);
  TABVELL_TRY(code, key(value, "format_string", &to_string));
  if (code) return core::NumberFormat::custom(std::move(*code));
  return Err(value_error("number_format requires format_type, id, or format_string"));
}

PyResult<void> read_number_format(PyObject* value, StylePatch& patch) {
  TABVELL_TRY(is_value, is_a<NumberFormatValue>(value));
  if (is_value) {
    TABVELL_TRY(ref, extract_py_ref<NumberFormatValue>(value));
    TABVELL_TRY(format, number_format_from_value(*ref));
    patch.number_format = std::move(format);
    return {};
  }
  if (!PyDict_Check(value)) return Err(value_error("number_format must be a NumberFormat or dict"));
  TABVELL_TRY(format, number_format_from_dict(value));
  patch.number_format = std::move(format);
  return {};
}

PyResult<void> read_protection(PyObject* value, StylePatch& patch) {
  TABVELL_TRY(is_value, is_a<CellProtectionValue>(value));
  if (is_value) {
    TABVELL_TRY(ref, extract_py_ref<CellProtectionValue>(value));
    patch.locked = ref->locked;
    patch.hidden = ref->hidden;
    return {};
  }
  if (!PyDict_Check(value)) return Err(value_error("protection must be a CellProtection or dict"));
  TABVELL_TRY(locked, key(value, "locked", &to_bool));
  patch.locked = locked;
  TABVELL_TRY(hidden, key(value, "hidden", &to_bool));
  patch.hidden = hidden;
  return {};
}

PyResult<StylePatch> patch_from_style_value(const StyleValue& v) {
  StylePatch patch;
  TABVELL_TRY(font, font_from_value(v.font));
  TABVELL_TRY(fill, fill_from_value(v.fill));
  TABVELL_TRY(border, border_from_value(v.border));
  TABVELL_TRY(alignment, alignment_from_value(v.alignment));
  TABVELL_TRY(number_format, number_format_from_value(v.number_format));
  patch.font_mode = PartMode::Replace;
  patch.font = std::move(font);
  patch.fill = std::move(fill);
  patch.border_mode = PartMode::Replace;
  patch.border = std::move(border);
  patch.alignment_mode = PartMode::Replace;
  patch.alignment = alignment;
  patch.number_format = std::move(number_format);
  patch.locked = v.protection.locked;
  patch.hidden = v.protection.hidden;
  return patch;
}

template <class T>
void set_if(std::optional<T> const& value, T& target) {
  if (value) target = *value;
}

void apply_font(const FontFields& f, core::FontStyle& font) {
  set_if(f.name, font.name);
  set_if(f.size, font.size);
  set_if(f.bold, font.bold);
  set_if(f.italic, font.italic);
  set_if(f.underline, font.underline);
  set_if(f.strikethrough, font.strikethrough);
  set_if(f.color, font.color);
  set_if(f.vertical_align, font.vertical_align);
  if (f.family) font.family = f.family;
  if (f.charset) font.charset = f.charset;
  if (f.scheme) font.scheme = f.scheme;
}

void apply_alignment(const AlignmentFields& f, core::Alignment& a) {
  set_if(f.horizontal, a.horizontal);
  set_if(f.vertical, a.vertical);
  set_if(f.wrap_text, a.wrap_text);
  set_if(f.shrink_to_fit, a.shrink_to_fit);
  set_if(f.indent, a.indent);
  set_if(f.rotation, a.rotation);
  set_if(f.reading_order, a.reading_order);
}

}  // namespace

PyResult<StylePatch> style_patch_from_py(PyObject* input) {
  TABVELL_TRY(is_style, is_a<StyleValue>(input));
  if (is_style) {
    TABVELL_TRY(ref, extract_py_ref<StyleValue>(input));
    return patch_from_style_value(*ref);
  }
  if (!PyDict_Check(input)) return Err(value_error("style must be a Style or dict"));
  StylePatch patch;
  using Reader = PyResult<void> (*)(PyObject*, StylePatch&);
  static constexpr std::pair<const char*, Reader> kParts[] = {
      {"font", &read_font},
      {"fill", &read_fill},
      {"border", &read_border},
      {"alignment", &read_alignment},
      {"number_format", &read_number_format},
      {"protection", &read_protection},
  };
  for (const auto& [name, read] : kParts) {
    OwnedRef part = item(input, name);
    if (part) TABVELL_TRY_VOID(read(part.get(), patch));
  }
  return patch;
}

core::Style apply_style_patch(const StylePatch& patch, core::Style style) {
  switch (patch.font_mode) {
    case PartMode::Keep: break;
    case PartMode::Replace: style.font = patch.font; break;
    case PartMode::Patch: apply_font(patch.font_fields, style.font); break;
    case PartMode::PatchDefault:
      style.font = core::default_font();
      apply_font(patch.font_fields, style.font);
      break;
  }
  if (patch.fill) style.fill = *patch.fill;
  switch (patch.border_mode) {
    case PartMode::Keep: break;
    case PartMode::Replace: style.border = patch.border; break;
    case PartMode::Patch:
    case PartMode::PatchDefault:
      if (patch.border_mode == PartMode::PatchDefault) style.border = core::BorderStyle();
      for (int i = 0; i < 5; ++i) apply_edge(patch.edges[i], style.border.*kSides[i]);
      set_if(patch.diagonal_direction, style.border.diagonal_direction);
      break;
  }
  switch (patch.alignment_mode) {
    case PartMode::Keep: break;
    case PartMode::Replace: style.alignment = patch.alignment; break;
    case PartMode::Patch: apply_alignment(patch.alignment_fields, style.alignment); break;
    case PartMode::PatchDefault:
      style.alignment = core::Alignment();
      apply_alignment(patch.alignment_fields, style.alignment);
      break;
  }
  if (patch.number_format) style.number_format = *patch.number_format;
  set_if(patch.locked, style.protection.locked);
  set_if(patch.hidden, style.protection.hidden);
  return style;
}

PyResult<void> style_from_py(PyObject* input, core::Style& style) {
  TABVELL_TRY(patch, style_patch_from_py(input));
  style = apply_style_patch(patch, std::move(style));
  return {};
}

}  // namespace tabvell::py
