/*
 * Converts colours between Python and the core. The constructor and color_from_py both gather
 * optional parts and leave the rules on which parts go together to the core. In the other
 * direction color_to_py fills in only the parts that belong to the colour's type. The hex text of
 * a constructed Color is derived after the core has accepted its parts.
 */
#include "python/values/color.h"

#include "python/binding/convert.h"
#include "python/errors.h"

namespace tabvell::py {
namespace {

// --- the Color class ----------------------------------------------------------

PyResult<OwnedRef> color_new(PyObject*, const Args& a) {
  ColorValue value;
  TABVELL_TRY(color_type, a.get(0, &to_string));
  value.color_type = std::move(color_type);
  // Listed in the order of argument slots 1 to 5, so the loop can pair them by index: i = 3 reads
  // slot 4 into the alpha part. Tint and palette_index follow by hand in slots 6 and 7.
  std::optional<std::uint32_t>* ints[] = {&value.r, &value.g, &value.b, &value.a, &value.theme_index};
  for (std::size_t i = 0; i < 5; ++i) {
    TABVELL_TRY(v, a.optional(1 + i, &to_u32));
    *ints[i] = v;
  }
  TABVELL_TRY(tint, a.optional(6, &to_f64));
  value.tint = tint;
  TABVELL_TRY(palette_index, a.optional(7, &to_u32));
  value.palette_index = palette_index;
  // Must come before the hex text, which is computed from the checked core colour. A bad
  // combination of parts fails here, so no invalid Color object is made.
  TABVELL_TRY(core_color, or_error(Failure::kBadInput, color_value_to_core(value)));
  value.hex = core::color_to_text(core_color);
  return to_py_value(std::move(value));
}

constexpr MethodItem kColorItems[] = {
    constructor<&color_new>(),
    field<&ColorValue::color_type>("color_type"),
    field<&ColorValue::hex>("hex",
                            "Context-free hex string; ``None`` for auto and theme colors,\n"
                            "which resolve through :meth:`Workbook.resolve_color`."),
    field<&ColorValue::r>("r"),
    field<&ColorValue::g>("g"),
    field<&ColorValue::b>("b"),
    field<&ColorValue::a>("a"),
    field<&ColorValue::theme_index>("theme_index"),
    field<&ColorValue::tint>("tint"),
    field<&ColorValue::palette_index>("palette_index"),
};

InternedName kColorType("color_type"), kHex("hex"), kR("r"), kG("g"), kB("b"), kA("a"), kThemeIndex("theme_index"),
    kTint("tint"), kPaletteIndex("palette_index");

// One key of a colour dictionary: absent when missing or None.
template <class T>
PyResult<std::optional<T>> dict_part(PyObject* dict, const InternedName& key, PyResult<T> (*convert)(PyObject*)) {
  // The key's text is passed along with the conversion, which ties a failure to the entry it came
  // from.
  TABVELL_TRY(item, dict_item(dict, key));
  return argument(key.text(), to_optional(item.get(), convert));
}

}  // namespace

Result<core::Color, std::string> color_value_to_core(const ColorValue& v) {
  // The fields are positional, and the empty second one is hex: the constructor calls this before
  // hex is known.
  return core::color_from_fields({v.color_type, std::nullopt, v.r, v.g, v.b, v.a, v.theme_index, v.tint,
                                  v.palette_index});
}

PyResult<core::Color> color_from_py(PyObject* object) {
  core::ColorParts parts;
  PyResult<bool> is_color = is_instance_of(object, class_registry<ColorValue>());
  // The class test can itself fail, which is different from answering no, so its error is passed
  // on first.
  if (!is_color) return Err(std::move(is_color).error());
  if (*is_color) {
    TABVELL_TRY(ref, extract_py_ref<ColorValue>(object));
    const ColorValue& v = *ref;
    // Unlike the constructor's path, this hands over the stored hex together with the numeric
    // parts.
    parts = {v.color_type, v.hex, v.r, v.g, v.b, v.a, v.theme_index, v.tint, v.palette_index};
  } else if (PyDict_Check(object)) {
    TABVELL_TRY(color_type, dict_part(object, kColorType, &to_string));
    TABVELL_TRY(hex, dict_part(object, kHex, &to_string));
    TABVELL_TRY(r, dict_part(object, kR, &to_u32));
    TABVELL_TRY(g, dict_part(object, kG, &to_u32));
    TABVELL_TRY(b, dict_part(object, kB, &to_u32));
    TABVELL_TRY(a, dict_part(object, kA, &to_u32));
    TABVELL_TRY(theme_index, dict_part(object, kThemeIndex, &to_u32));
    TABVELL_TRY(tint, dict_part(object, kTint, &to_f64));
    TABVELL_TRY(palette_index, dict_part(object, kPaletteIndex, &to_u32));
    parts = {color_type, hex, r, g, b, a, theme_index, tint, palette_index};
  } else {
    return Err(py_error(Failure::kBadInput, "color must be a Color or dict"));
  }
  // Objects and dictionaries meet here, so the same core check applies to both.
  return or_error(Failure::kBadInput, core::color_from_parts(parts));
}

ColorValue color_to_py(const core::Color& c) {
  ColorValue v;
  v.color_type = std::string(core::enum_name(c.type));
  v.hex = core::color_to_text(c);
  // Parts foreign to the type stay None: an Rgb colour leaves alpha unset, and only Theme carries
  // a tint.
  switch (c.type) {
    case core::Color::Type::Auto: break;
    case core::Color::Type::Rgb: v.r = c.r, v.g = c.g, v.b = c.b; break;
    case core::Color::Type::Argb: v.a = c.a, v.r = c.r, v.g = c.g, v.b = c.b; break;
    case core::Color::Type::Theme:
      v.theme_index = c.theme_index;
      v.tint = c.tint;
      break;
    case core::Color::Type::Indexed: v.palette_index = c.palette_index; break;
  }
  return v;
}

PyResult<OwnedRef> field_to_py(const core::Color& color) { return to_py_value(color_to_py(color)); }

}  // namespace tabvell::py

// The order here fixes the slot numbers read in color_new.
TABVELL_PY_VALUE_CLASS(tabvell::py::ColorValue, "Color",
                       "(color_type, *, r=None, g=None, b=None, a=None, theme_index=None, tint=None, "
                       "palette_index=None)",
                       "", tabvell::py::kColorItems)
