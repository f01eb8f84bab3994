/*
 * Turns what a Python caller passes as a style, a Style object or a dictionary, into a
 * core::StylePatch. For a dictionary, style_patch_from_py walks the kParts table and hands each
 * value present to that part's reader, and the readers all write into one patch. A reader takes
 * either the matching style object or a dictionary, whose values are first converted from Python
 * and then, where a field has rules, checked by the core. The first failure ends the work and is
 * returned in place of the patch, so a half-filled patch never reaches the caller. Only keys named
 * here are looked up.
 */
#include "python/values/style_input.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/text_literal.h"
#include "python/binding/class_registry.h"
#include "python/binding/convert.h"
#include "python/errors.h"
#include "python/values/color.h"
#include "python/values/style.h"

namespace tabvell::py {
namespace {

using core::PartMode;
using core::StylePatch;

// Uses the same failure kind as checked below, so refusals worded here and refusals from the core
// look alike to the caller.
PyError bad_input(const char* text) { return py_error(Failure::kBadInput, text); }

// A failed core check of an input field is a refused input value.
template <class T>
PyResult<T> checked(Result<T, core::StyleInputError> result) {
  return or_error(Failure::kBadInput, std::move(result));
}

template <class T>
PyResult<bool> is_a(PyObject* object) {
  // The test can itself fail, which is why callers unwrap a result before they branch on the
  // answer.
  return is_instance_of(object, class_registry<T>());
}

// --- dictionary keys ------------------------------------------------------------------

// The value under a key; empty when missing or None.
PyResult<OwnedRef> present(PyObject* dict, const InternedName& key) {
  TABVELL_TRY(value, dict_item(dict, key));
  // None is folded into missing, so callers test one thing. Where the difference matters they ask
  // has_key instead.
  if (value.get() == Py_None) return OwnedRef();
  return value;
}

// Counts a key whose value is None as there: for bold set to None this gives true, while present
// gives an empty reference.
PyResult<bool> has_key(PyObject* dict, const InternedName& key) {
  TABVELL_TRY(value, dict_item(dict, key));
  return static_cast<bool>(value);
}

// A converted key: absent when missing or None; a value of the wrong type
// fails with the binding layer's error worded with the key.
template <class T>
PyResult<std::optional<T>> key_value(PyObject* dict, const InternedName& key, PyResult<T> (*convert)(PyObject*)) {
  // The local reference holds the object while convert runs; for an absent key a null pointer is
  // passed on and the result is an empty optional.
  TABVELL_TRY(value, present(dict, key));
  return argument(key.text(), to_optional(value.get(), convert));
}

// One key of a patch dictionary: its name, how its value is read into the
// part's fields (converted, then checked by the core), and whether it is one
// of the keys that together make the dictionary a whole new part.
template <class Fields>
struct PatchKey {
  const InternedName* name;
  // Receives its own table entry, so one function can serve several keys and still find the key
  // name and message it needs.
  PyResult<void> (*read)(PyObject* dict, const PatchKey& key, Fields& out);
  // Used by read_named alone; entries with other readers leave it null.
  const char* unknown = nullptr;  // the message beginning of a named key
  // Counts only for presence: read_keys reads the key the same way whether this is set or not.
  bool whole = false;
};

// The member is a template argument, so each field gets a plain function whose address fits the
// read pointer of PatchKey.
template <class Fields, auto Member>
PyResult<void> read_text(PyObject* dict, const PatchKey<Fields>& key, Fields& out) {
  TABVELL_TRY(value, key_value(dict, *key.name, &to_string));
  // An absent key leaves the field untouched, which is how a patch tells "not given" from a new
  // value.
  if (value) out.*Member = std::move(*value);
  return {};
}

template <class Fields, auto Member>
PyResult<void> read_flag(PyObject* dict, const PatchKey<Fields>& key, Fields& out) {
  TABVELL_TRY(value, key_value(dict, *key.name, &to_bool));
  // The test above asks whether a value was given, not whether it is true, so bold set to False is
  // written as false.
  if (value) out.*Member = *value;
  return {};
}

template <class Fields, auto Member>
PyResult<void> read_font_size(PyObject* dict, const PatchKey<Fields>& key, Fields& out) {
  TABVELL_TRY(value, key_value(dict, *key.name, &to_f64));
  if (value) {
    // Two steps can refuse a size: the conversion above when it is not a number, and this core
    // check when the number is not acceptable.
    TABVELL_TRY(size, checked(core::font_size_input(*value)));
    out.*Member = size;
  }
  return {};
}

template <class Fields, auto Member>
PyResult<void> read_byte(PyObject* dict, const PatchKey<Fields>& key, Fields& out) {
  // Read as 32 bits and narrowed only by the core check, so 300 reaches that check as 300 and not
  // cut down to 44.
  TABVELL_TRY(value, key_value(dict, *key.name, &to_u32));
  if (value) {
    TABVELL_TRY(byte, checked(core::byte_input(*value, key.name->text())));
    out.*Member = byte;
  }
  return {};
}

template <class Fields, auto Member>
PyResult<void> read_rotation(PyObject* dict, const PatchKey<Fields>& key, Fields& out) {
  // Read as a signed number, so that a negative rotation gets as far as the core check.
  TABVELL_TRY(value, key_value(dict, *key.name, &to_i32));
  if (value) {
    TABVELL_TRY(rotation, checked(core::rotation_input(*value)));
    out.*Member = rotation;
  }
  return {};
}

template <class Fields, auto Member>
PyResult<void> read_color(PyObject* dict, const PatchKey<Fields>& key, Fields& out) {
  // Goes through present and not key_value: a colour has its own converter, so a failure here is
  // not worded with the key name.
  TABVELL_TRY(value, present(dict, *key.name));
  if (value) {
    TABVELL_TRY(color, color_from_py(value.get()));
    out.*Member = color;
  }
  return {};
}

// Left undefined for the general case, so read_named on a member that is not a std::optional fails
// to compile.
template <class M>
struct FieldType;
// Matches a pointer to an optional member and yields the type inside, which read_named uses as the
// enumeration to look the name up in.
template <class C, class T>
struct FieldType<std::optional<T> C::*> {
  using type = T;
};

template <class Fields, auto Member>
PyResult<void> read_named(PyObject* dict, const PatchKey<Fields>& key, Fields& out) {
  using E = typename FieldType<decltype(Member)>::type;
  // The name is read as text first, so a value of the wrong type and an unknown name give
  // different errors.
  TABVELL_TRY(text, key_value(dict, *key.name, &to_string));
  if (text) {
    TABVELL_TRY(value, checked(core::named_input<E>(*text, key.unknown)));
    out.*Member = value;
  }
  return {};
}

// Reads the keys of the table in order; true when every key that makes a
// whole part is in the dictionary (with any value, None included).
template <class Fields>
PyResult<bool> read_keys(PyObject* dict, std::span<const PatchKey<Fields>> keys, Fields& out) {
  // Starts true and drops to false at the first marked key that is missing. A table with no marked
  // key would therefore count as whole.
  bool whole = true;
  for (const PatchKey<Fields>& key : keys) {
    if (!key.whole) continue;
    TABVELL_TRY(has, has_key(dict, *key.name));
    whole = whole && has;
  }
  // Runs after presence has been settled, so converting values cannot change the answer. A failing
  // key leaves earlier fields set in out, but the error makes the caller drop the patch.
  for (const PatchKey<Fields>& key : keys) TABVELL_TRY_VOID(key.read(dict, key, out));
  return whole;
}

// --- the key names ----------------------------------------------------------------------

InternedName kFontKey("font"), kFillKey("fill"), kBorderKey("border"), kAlignmentKey("alignment"),
    kNumberFormatKey("number_format"), kProtectionKey("protection");
// One name object may serve several dictionaries: kColor is also looked up in fills, gradient
// stops and border edges.
InternedName kName("name"), kSize("size"), kBold("bold"), kItalic("italic"), kUnderline("underline"),
    kStrikethrough("strikethrough"), kColor("color"), kVerticalAlign("vertical_align"), kFamily("family"),
    kCharset("charset"), kScheme("scheme");
InternedName kFillType("fill_type"), kPattern("pattern"), kForeground("foreground"), kBackground("background"),
    kStops("stops"), kPosition("position"), kGradientType("gradient_type"), kAngle("angle");
// kStyle belongs to the dictionary of a single edge; the others are keys of the border dictionary
// around it.
InternedName kStyle("style"), kLeft("left"), kRight("right"), kTop("top"), kBottom("bottom"), kDiagonal("diagonal"),
    kDiagonalDirection("diagonal_direction");
InternedName kHorizontal("horizontal"), kVertical("vertical"), kWrapText("wrap_text"),
    kShrinkToFit("shrink_to_fit"), kIndent("indent"), kRotation("rotation"), kReadingOrder("reading_order");
InternedName kFormatType("format_type"), kId("id"), kFormatString("format_string");
InternedName kLocked("locked"), kHidden("hidden");

// --- font -------------------------------------------------------------------------------

using Font = core::FontFields;
// The first eight keys are marked as making a whole font; family, charset and scheme are read too,
// but leaving them out does not matter for that. Table order is reading order, so with a bad size
// and a bad color the size is reported.
const PatchKey<Font> kFontKeys[] = {
    {&kName, &read_text<Font, &Font::name>, nullptr, true},
    {&kSize, &read_font_size<Font, &Font::size>, nullptr, true},
    {&kBold, &read_flag<Font, &Font::bold>, nullptr, true},
    {&kItalic, &read_flag<Font, &Font::italic>, nullptr, true},
    {&kUnderline, &read_named<Font, &Font::underline>, "unknown underline ", true},
    {&kStrikethrough, &read_flag<Font, &Font::strikethrough>, nullptr, true},
    {&kColor, &read_color<Font, &Font::color>, nullptr, true},
    {&kVerticalAlign, &read_named<Font, &Font::vertical_align>, "unknown vertical_align ", true},
    {&kFamily, &read_byte<Font, &Font::family>},
    {&kCharset, &read_byte<Font, &Font::charset>},
    {&kScheme, &read_text<Font, &Font::scheme>},
};

PyResult<void> read_font(PyObject* value, StylePatch& patch) {
  TABVELL_TRY(is_font, is_a<core::FontStyle>(value));
  if (is_font) {
    TABVELL_TRY(ref, extract_py_ref<core::FontStyle>(value));
    // A FontStyle object goes through the core check as well; the mode is set only once that has
    // passed.
    TABVELL_TRY(font, checked(core::font_input(*ref)));
    patch.font_mode = PartMode::Replace;
    patch.font = std::move(font);
    return {};
  }
  if (!PyDict_Check(value)) return Err(bad_input("font must be a FontStyle or dict"));
  // The fields are written straight into the patch; only the mode is still to be chosen.
  TABVELL_TRY(whole, read_keys<Font>(value, kFontKeys, patch.font_fields));
  // With bold alone the mode is Patch. With all eight marked keys it is PatchDefault, even if some
  // of them are None and so leave their fields unset.
  patch.font_mode = whole ? PartMode::PatchDefault : PartMode::Patch;
  return {};
}

// --- fill -------------------------------------------------------------------------------

// A colour key that must be present.
PyResult<core::Color> required_color(PyObject* dict, const InternedName& key, const char* missing) {
  // A key set to None counts as missing and gets the caller's message, just like no key at all.
  TABVELL_TRY(value, present(dict, key));
  if (!value) return Err(bad_input(missing));
  return color_from_py(value.get());
}

// Position and color are both required, and position is checked first, so a stop lacking both is
// refused for its position.
PyResult<core::GradientStop> gradient_stop(PyObject* stop) {
  if (!PyDict_Check(stop)) return Err(bad_input("gradient stop must be a dict"));
  TABVELL_TRY(position, key_value(stop, kPosition, &to_f64));
  if (!position) return Err(bad_input("gradient stop requires position"));
  TABVELL_TRY(finite, checked(core::finite_input(*position, core::kGradientPositionMessage)));
  TABVELL_TRY(color, required_color(stop, kColor, "gradient stop requires color"));
  return core::GradientStop{finite, color};
}

// A fill dictionary always builds a whole fill; only the keys its kind
// needs are read.
PyResult<core::FillStyle> fill_from_dict(PyObject* dict) {
  TABVELL_TRY(fill_type, key_value(dict, kFillType, &to_string));
  // Without a fill_type, or with None, a color alone is enough and means a solid fill.
  if (!fill_type) {
    TABVELL_TRY(color, required_color(dict, kColor, "fill patch requires fill_type or color"));
    return core::FillStyle::solid(color);
  }
  TABVELL_TRY(kind, checked(core::named_input<core::FillStyle::Kind>(*fill_type, "unknown fill_type ")));
  // Solid, pattern and none return from inside the switch; only a gradient goes on to the code
  // after it.
  switch (kind) {
    // No other key is read, so a color given along with this type is not even converted.
    case core::FillStyle::Kind::None: return core::FillStyle::none();
    case core::FillStyle::Kind::Solid: {
      TABVELL_TRY(color, required_color(dict, kColor, "solid fill requires color"));
      return core::FillStyle::solid(color);
    }
    case core::FillStyle::Kind::Pattern: {
      // Read in the order pattern, foreground, background, which is also the order in which
      // missing keys are reported.
      TABVELL_TRY(name, key_value(dict, kPattern, &to_string));
      if (!name) return Err(bad_input("pattern fill requires pattern"));
      TABVELL_TRY(pattern, checked(core::named_input<core::PatternType>(*name, "unknown fill pattern ")));
      TABVELL_TRY(foreground, required_color(dict, kForeground, "pattern fill requires foreground"));
      TABVELL_TRY(background, required_color(dict, kBackground, "pattern fill requires background"));
      return core::FillStyle::patterned(pattern, foreground, background);
    }
    case core::FillStyle::Kind::Gradient: break;
  }
  TABVELL_TRY(list, present(dict, kStops));
  if (!list) return Err(bad_input("gradient fill requires stops"));
  if (!PyList_Check(list.get())) return Err(bad_input("gradient fill stops must be a list"));
  std::vector<core::GradientStop> stops;
  // The list may shrink while its items are converted: its size is read anew each time.
  for (Py_ssize_t i = 0; i < PyList_Size(list.get()); ++i) {
    // PyList_GetItem lends its reference. Converting the stop can run Python code that takes it
    // out of the list, so a reference of our own keeps it alive.
    OwnedRef stop = OwnedRef::new_ref(PyList_GetItem(list.get(), i));
    TABVELL_TRY(s, gradient_stop(stop.get()));
    stops.push_back(s);
  }
  TABVELL_TRY(type_name, key_value(dict, kGradientType, &to_string));
  // A missing gradient_type stands for linear, and the default passes through the same name
  // look-up as a given one.
  TABVELL_TRY(gradient_type, checked(core::named_input<core::GradientType>(type_name.value_or("linear"),
                                                                             "unknown gradient_type ")));
  TABVELL_TRY(angle, key_value(dict, kAngle, &to_f64));
  // A missing angle counts as 0.0.
  TABVELL_TRY(finite_angle, checked(core::finite_input(angle.value_or(0.0), core::kGradientAngleMessage)));
  return core::FillStyle::gradient(gradient_type, finite_angle, std::move(stops));
}

// Sets no mode, unlike the font, border and alignment readers: an object and a dictionary both end
// in a complete fill.
PyResult<void> read_fill(PyObject* value, StylePatch& patch) {
  TABVELL_TRY(is_fill, is_a<core::FillStyle>(value));
  if (is_fill) {
    TABVELL_TRY(ref, extract_py_ref<core::FillStyle>(value));
    TABVELL_TRY(fill, checked(core::fill_input(*ref)));
    patch.fill = std::move(fill);
    return {};
  }
  if (!PyDict_Check(value)) return Err(bad_input("fill must be a FillStyle or dict"));
  TABVELL_TRY(fill, fill_from_dict(value));
  patch.fill = std::move(fill);
  return {};
}

// --- border -----------------------------------------------------------------------------

PyResult<core::EdgePatch> edge_input(PyObject* value) {
  // Describes the change to one side. A side that is missing or None never gets here, since
  // read_border skips it.
  core::EdgePatch patch;
  TABVELL_TRY(is_edge, is_a<core::BorderEdge>(value));
  if (is_edge) {
    TABVELL_TRY(ref, extract_py_ref<core::BorderEdge>(value));
    // Line style "none" is no edge; its colour is not looked at.
    patch.kind = ref->style == core::BorderLineStyle::None ? core::EdgePatch::Kind::Remove
                                                            : core::EdgePatch::Kind::Modify;
    // Style and color are filled in only for Modify; a removed edge carries neither.
    if (patch.kind == core::EdgePatch::Kind::Modify) {
      patch.style = ref->style;
      patch.color = ref->color;
    }
    return patch;
  }
  if (!PyDict_Check(value)) return Err(bad_input("border edge must be a BorderEdge or dict"));
  // Any dictionary starts as a modification, so a color without a style changes the colour and
  // leaves the style unset in the patch.
  patch.kind = core::EdgePatch::Kind::Modify;
  TABVELL_TRY(name, key_value(value, kStyle, &to_string));
  if (name) {
    TABVELL_TRY(style, checked(core::named_input<core::BorderLineStyle>(*name, "unknown border style ")));
    if (style == core::BorderLineStyle::None) {
      patch.kind = core::EdgePatch::Kind::Remove;  // "color" is not read
      return patch;
    }
    patch.style = style;
  }
  // Reached only when the style is absent or a real line style.
  TABVELL_TRY(color, present(value, kColor));
  if (color) {
    TABVELL_TRY(c, color_from_py(color.get()));
    patch.color = c;
  }
  return patch;
}

// The position in this list is the index into patch.edges, from left at 0 to diagonal at 4, so the
// order must match the core's and the length the loop in read_border.
const InternedName* const kSideKeys[5] = {&kLeft, &kRight, &kTop, &kBottom, &kDiagonal};

PyResult<void> read_border(PyObject* value, StylePatch& patch) {
  TABVELL_TRY(is_border, is_a<core::BorderStyle>(value));
  if (is_border) {
    TABVELL_TRY(ref, extract_py_ref<core::BorderStyle>(value));
    patch.border_mode = PartMode::Replace;
    // Needs no checked around it, as this conversion returns no error.
    patch.border = core::border_input(*ref);
    return {};
  }
  if (!PyDict_Check(value)) return Err(bad_input("border must be a BorderStyle or dict"));
  // The presence of diagonal_direction alone decides the mode. Set to None it still selects
  // PatchDefault, though the direction itself then stays unset.
  TABVELL_TRY(from_empty, has_key(value, kDiagonalDirection));
  for (int i = 0; i < 5; ++i) {
    TABVELL_TRY(side, present(value, *kSideKeys[i]));
    // Setting a side to None does not remove its edge; that takes the line style "none".
    if (!side) continue;
    TABVELL_TRY(edge, edge_input(side.get()));
    patch.edges[i] = edge;
  }
  TABVELL_TRY(direction, key_value(value, kDiagonalDirection, &to_string));
  if (direction) {
    TABVELL_TRY(code, checked(core::named_input<core::DiagonalDirection>(*direction, "unknown diagonal_direction ")));
    patch.diagonal_direction = code;
  }
  // The mode is set last, after every edge and the direction have been read without error.
  patch.border_mode = from_empty ? PartMode::PatchDefault : PartMode::Patch;
  return {};
}

// --- alignment --------------------------------------------------------------------------

using Align = core::AlignmentFields;
// Every key is marked, unlike in the font table, so a dictionary lacking any one of them is an
// ordinary patch.
const PatchKey<Align> kAlignmentKeys[] = {
    {&kHorizontal, &read_named<Align, &Align::horizontal>, "unknown horizontal alignment ", true},
    {&kVertical, &read_named<Align, &Align::vertical>, "unknown vertical alignment ", true},
    {&kWrapText, &read_flag<Align, &Align::wrap_text>, nullptr, true},
    {&kShrinkToFit, &read_flag<Align, &Align::shrink_to_fit>, nullptr, true},
    {&kIndent, &read_byte<Align, &Align::indent>, nullptr, true},
    {&kRotation, &read_rotation<Align, &Align::rotation>, nullptr, true},
    {&kReadingOrder, &read_named<Align, &Align::reading_order>, "unknown reading_order ", true},
};

PyResult<void> read_alignment(PyObject* value, StylePatch& patch) {
  TABVELL_TRY(is_alignment, is_a<core::Alignment>(value));
  if (is_alignment) {
    TABVELL_TRY(ref, extract_py_ref<core::Alignment>(value));
    patch.alignment_mode = PartMode::Replace;
    patch.alignment = *ref;
    return {};
  }
  if (!PyDict_Check(value)) return Err(bad_input("alignment must be an Alignment or dict"));
  TABVELL_TRY(whole, read_keys<Align>(value, kAlignmentKeys, patch.alignment_fields));
  // With horizontal alone the mode is Patch; it takes all seven keys to get PatchDefault.
  patch.alignment_mode = whole ? PartMode::PatchDefault : PartMode::Patch;
  return {};
}

// --- number format and protection -------------------------------------------------------

// Only the key the format type needs is read.
PyResult<core::NumberFormat> number_format_from_dict(PyObject* dict) {
  TABVELL_TRY(format_type, key_value(dict, kFormatType, &to_string));
  if (format_type) {
    TABVELL_TRY(type, checked(core::named_input<core::NumberFormat::Type>(*format_type, "unknown format_type ")));
    // Each case returns, so the look-ups after the switch serve dictionaries without a
    // format_type.
    switch (type) {
      case core::NumberFormat::Type::Custom: {
        TABVELL_TRY(code, key_value(dict, kFormatString, &to_string));
        if (!code) return Err(bad_input("custom number format requires format_string"));
        return core::NumberFormat::custom(std::move(*code));
      }
      // Neither id nor format_string is looked at for this type.
      case core::NumberFormat::Type::General: return core::NumberFormat::general();
      case core::NumberFormat::Type::BuiltIn: {
        TABVELL_TRY(id, key_value(dict, kId, &to_u32));
        if (!id) return Err(bad_input("builtin number format requires id"));
        return core::NumberFormat::built_in(*id);
      }
    }
  }
  // With no type given, id comes before format_string: a dictionary with id 14 and format_string
  // "0.00" gives built-in format 14, and the string is not read.
  TABVELL_TRY(id, key_value(dict, kId, &to_u32));
  if (id) return core::NumberFormat::built_in(*id);
  TABVELL_TRY(code, key_value(dict, kFormatString, &to_string));
  if (code) return core::NumberFormat::custom(std::move(*code));
  return Err(bad_input("number_format requires format_type, id, or format_string"));
}

// Like a fill, a number format is set as a whole, so no mode goes with it.
PyResult<void> read_number_format(PyObject* value, StylePatch& patch) {
  TABVELL_TRY(is_format, is_a<core::NumberFormat>(value));
  if (is_format) {
    TABVELL_TRY(ref, extract_py_ref<core::NumberFormat>(value));
    patch.number_format = *ref;
    return {};
  }
  if (!PyDict_Check(value)) return Err(bad_input("number_format must be a NumberFormat or dict"));
  TABVELL_TRY(format, number_format_from_dict(value));
  patch.number_format = std::move(format);
  return {};
}

PyResult<void> read_protection(PyObject* value, StylePatch& patch) {
  TABVELL_TRY(is_protection, is_a<core::CellProtection>(value));
  if (is_protection) {
    TABVELL_TRY(ref, extract_py_ref<core::CellProtection>(value));
    // An object sets both flags, whereas a dictionary may set just one.
    patch.locked = ref->locked;
    patch.hidden = ref->hidden;
    return {};
  }
  if (!PyDict_Check(value)) return Err(bad_input("protection must be a CellProtection or dict"));
  TABVELL_TRY(locked, key_value(value, kLocked, &to_bool));
  // Assigned without a test, as an absent key already gives an empty optional. Locked set to False
  // alone gives false for locked and nothing for hidden.
  patch.locked = locked;
  TABVELL_TRY(hidden, key_value(value, kHidden, &to_bool));
  patch.hidden = hidden;
  return {};
}

// The parts of a style dictionary, in the order they are read.
struct PartKey {
  const InternedName* name;
  PyResult<void> (*read)(PyObject* value, StylePatch& patch);
};
// The order decides which error is seen: with a bad font and a bad fill, the font is reported and
// the fill is not read.
const PartKey kParts[] = {
    {&kFontKey, &read_font},
    {&kFillKey, &read_fill},
    {&kBorderKey, &read_border},
    {&kAlignmentKey, &read_alignment},
    {&kNumberFormatKey, &read_number_format},
    {&kProtectionKey, &read_protection},
};

}  // namespace

PyResult<StylePatch> style_patch_from_py(PyObject* input) {
  TABVELL_TRY(is_style, is_a<core::Style>(input));
  if (is_style) {
    TABVELL_TRY(ref, extract_py_ref<core::Style>(input));
    // A Style object skips the part readers; the core builds the patch from the whole record and
    // may still refuse it.
    return checked(core::style_patch_replacing(*ref));
  }
  if (!PyDict_Check(input)) return Err(bad_input("style must be a Style or dict"));
  StylePatch patch;
  for (const PartKey& part : kParts) {
    TABVELL_TRY(value, present(input, *part.name));
    // A part that is missing or None leaves its share of the patch as first made, so an empty
    // dictionary returns a patch with nothing set by the readers.
    if (value) TABVELL_TRY_VOID(part.read(value.get(), patch));
  }
  return patch;
}

}  // namespace tabvell::py
