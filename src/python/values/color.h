// The Color value class and the conversions around it: a Color value or a
// colour dictionary to a core colour (the core's colour input rules check
// them), and a core colour back to a Color value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "core/color.h"
#include "core/color_input.h"
#include "python/values/value_class.h"

namespace tabvell::py {

struct ColorValue {
  using IsValueRecord = void;
  std::string color_type;         // "auto", "rgb", "argb", "theme", "indexed"
  std::optional<std::string> hex;  // context-free text; none for auto and theme
  std::optional<std::uint32_t> r, g, b, a;
  std::optional<std::uint32_t> theme_index;
  std::optional<double> tint;
  std::optional<std::uint32_t> palette_index;
};

// The constructor's rule (messages "color is missing g", ...), the core's
// color_from_fields over the value's fields. The error is a ValueError
// message.
Result<core::Color, std::string> color_value_to_core(const ColorValue& value);
// A Color object or a colour dictionary; anything else is a ValueError.
PyResult<core::Color> color_from_py(PyObject* object);
// Never fails.
ColorValue color_to_py(const core::Color& color);

}  // namespace tabvell::py

TABVELL_PY_DECLARE_CLASS(tabvell::py::ColorValue)
