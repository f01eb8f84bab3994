#include "python/values/color.h"

#include <cmath>

#include "python/binding/convert.h"
#include "core/text_literal.h"

namespace tabvell::py {
namespace {

using ColorResult = Result<core::Color, std::string>;

// The constructor's component check.
Result<std::uint8_t, std::string> component(const std::optional<std::uint32_t>& value, const char* name) {
  if (!value) return Err(std::string("color is missing ") + name);
  if (*value > 255) return Err(std::string("color ") + name + " out of range");
  return static_cast<std::uint8_t>(*value);
}

// The dictionary rule's range check.
Result<std::uint8_t, std::string> in_byte_range(std::uint32_t value, const char* name) {
  if (value > 255) return Err(std::string(name) + " must be between 0 and 255");
  return static_cast<std::uint8_t>(value);
}

Result<double, std::string> checked_tint(const std::optional<double>& tint) {
  double t = tint.value_or(0.0);
  if (!std::isfinite(t) || t < -1.0 || t > 1.0) return Err(std::string("tint must be between -1.0 and 1.0"));
  return t;
}

constexpr const char* kHexMessage = "color hex must be 6 or 8 hexadecimal characters, with optional # prefix";

// Leading "#"s, then exactly 6 or 8 hexadecimal digits (no signs or other
// characters inside a pair).
ColorResult from_hex(const std::string& text) {
  std::string_view digits(text);
  while (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
  for (char c : digits) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return Err(std::string(kHexMessage));
  }
  std::optional<core::Color> color = core::color_from_hex(digits);
  if (!color) return Err(std::string(kHexMessage));
  return *color;
}

// r, g and b of the parts: each required (with the kind's message) and range-checked.
ColorResult rgb_from_parts(const ColorParts& p, const char* kind) {
  std::uint8_t channel[3];
  const std::optional<std::uint32_t>* values[3] = {&p.r, &p.g, &p.b};
  static constexpr const char* kNames[3] = {"r", "g", "b"};
  for (int i = 0; i < 3; ++i) {
    if (!*values[i]) return Err(std::string(kind) + " color requires " + kNames[i]);
    TABVELL_TRY(v, in_byte_range(**values[i], kNames[i]));
    channel[i] = v;
  }
  return core::Color::rgb(channel[0], channel[1], channel[2]);
}

ColorResult theme_from_parts(std::uint32_t index, const std::optional<double>& tint) {
  TABVELL_TRY(i, in_byte_range(index, "theme_index"));
  TABVELL_TRY(t, checked_tint(tint));
  return core::Color::theme(i, t);
}

// --- the Color class ----------------------------------------------------------

PyResult<OwnedRef> color_new(PyObject*, const Args& a) {
  ColorValue value;
  TABVELL_TRY(color_type, a.get(0, &to_string));
  value.color_type = std::move(color_type);
  std::optional<std::uint32_t>* ints[] = {&value.r, &value.g, &value.b, &value.a, &value.theme_index};
  for (std::size_t i = 0; i < 5; ++i) {
    TABVELL_TRY(v, a.optional(1 + i, &to_u32));
    *ints[i] = v;
  }
  TABVELL_TRY(tint, a.optional(6, &to_f64));
  value.tint = tint;
  TABVELL_TRY(palette_index, a.optional(7, &to_u32));
  value.palette_index = palette_index;
  ColorResult core_color = color_value_to_core(value);
  if (!core_color) return Err(lazy_value_error(std::move(core_color).error()));
  value.hex = core::color_to_text(*core_color);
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
  TABVELL_TRY(item, dict_item(dict, key));
  return argument(key.text(), to_optional(item.get(), convert));
}

}  // namespace

ColorResult color_value_to_core(const ColorValue& v) {
  const std::string& type = v.color_type;
  if (type == "rgb") {
    TABVELL_TRY(r, component(v.r, "r"));
    TABVELL_TRY(g, component(v.g, "g"));
    TABVELL_TRY(b, component(v.b, "b"));
    return core::Color::rgb(r, g, b);
  }
  if (type == "auto") return core::Color::automatic();
  if (type == "argb") {
    TABVELL_TRY(a, component(v.a, "a"));
    TABVELL_TRY(r, component(v.r, "r"));
    TABVELL_TRY(g, component(v.g, "g"));
    TABVELL_TRY(b, component(v.b, "b"));
    return core::Color::argb(a, r, g, b);
  }
  if (type == "theme") {
    TABVELL_TRY(index, component(v.theme_index, "theme_index"));
    TABVELL_TRY(tint, checked_tint(v.tint));
    return core::Color::theme(index, tint);
  }
  if (type == "indexed") {
    TABVELL_TRY(index, component(v.palette_index, "palette_index"));
    return core::Color::indexed(index);
  }
  return Err("unknown color type " + core::quoted_literal(type));
}

ColorResult color_from_parts(const ColorParts& p) {
  if (!p.color_type) {
    if (p.hex) return from_hex(*p.hex);
    if (!p.r && !p.g && !p.b) {
      if (p.theme_index) return theme_from_parts(*p.theme_index, p.tint);
      if (p.palette_index) {
        TABVELL_TRY(index, in_byte_range(*p.palette_index, "palette_index"));
        return core::Color::indexed(index);
      }
      return Err(std::string("color requires color_type, hex, rgb, theme_index, or palette_index"));
    }
    return rgb_from_parts(p, "rgb");
  }
  const std::string& type = *p.color_type;
  if (type == "rgb") {
    if (p.hex) {
      TABVELL_TRY(color, from_hex(*p.hex));
      return core::Color::rgb(color.r, color.g, color.b);  // an alpha pair is dropped
    }
    return rgb_from_parts(p, "rgb");
  }
  if (type == "auto") return core::Color::automatic();
  if (type == "argb") {
    if (p.hex) {
      TABVELL_TRY(color, from_hex(*p.hex));
      if (color.type == core::Color::Type::Rgb) return core::Color::argb(255, color.r, color.g, color.b);
      return color;
    }
    TABVELL_TRY(alpha, in_byte_range(p.a.value_or(255), "a"));
    TABVELL_TRY(rgb, rgb_from_parts(p, "argb"));
    return core::Color::argb(alpha, rgb.r, rgb.g, rgb.b);
  }
  if (type == "theme") {
    if (!p.theme_index) return Err(std::string("theme color requires theme_index"));
    return theme_from_parts(*p.theme_index, p.tint);
  }
  if (type == "indexed") {
    if (!p.palette_index) return Err(std::string("indexed color requires palette_index"));
    TABVELL_TRY(index, in_byte_range(*p.palette_index, "palette_index"));
    return core::Color::indexed(index);
  }
  return Err("unknown color_type " + core::quoted_literal(type));
}

PyResult<core::Color> color_from_py(PyObject* object) {
  ColorParts parts;
  PyResult<bool> is_color = is_instance_of(object, class_registry<ColorValue>());
  if (!is_color) return Err(std::move(is_color).error());
  if (*is_color) {
    TABVELL_TRY(ref, extract_py_ref<ColorValue>(object));
    const ColorValue& v = *ref;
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
    return Err(PyError::constant(ErrorKind::kValueError, "color must be a Color or dict"));
  }
  ColorResult color = color_from_parts(parts);
  if (!color) return Err(lazy_value_error(std::move(color).error()));
  return *color;
}

ColorValue color_to_py(const core::Color& c) {
  ColorValue v;
  v.color_type = std::string(core::enum_name(c.type));
  v.hex = core::color_to_text(c);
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

TABVELL_PY_VALUE_CLASS(tabvell::py::ColorValue, "Color",
                       "(color_type, *, r=None, g=None, b=None, a=None, theme_index=None, tint=None, "
                       "palette_index=None)",
                       "", tabvell::py::kColorItems)
