// Rich-text run values: RichTextRun (a text with an optional RunFont) and
// RunFont (a character format whose every field is optional), with their
// conversions to and from the core run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/rich_text.h"
#include "python/values/color.h"
#include "python/values/value_class.h"

namespace tabvell::py {

struct RunFontValue {
  using IsValueRecord = void;
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<double> size;
  std::optional<ColorValue> color;  // normalised: as color_to_py gives it
  std::optional<std::string> name;
  std::optional<std::string> underline;
  std::optional<bool> strikethrough;
  std::optional<std::string> vertical_align;
  std::optional<std::uint8_t> family;
  std::optional<std::uint8_t> charset;
  std::optional<std::string> scheme;
};

struct RichTextRunValue {
  using IsValueRecord = void;
  std::string text;
  std::optional<RunFontValue> font;
};

// A ValueError on an unknown underline or vertical_align name, a bad colour
// or a size no file can hold.
PyResult<core::RunFont> run_font_from_py(const RunFontValue& font);
PyResult<core::RichTextRun> rich_text_run_from_py(const RichTextRunValue& run);
// Never fails.
RichTextRunValue rich_text_run_to_py(const core::RichTextRun& run);
RunFontValue run_font_to_py(const core::RunFont& font);

}  // namespace tabvell::py

TABVELL_PY_DECLARE_CLASS(tabvell::py::RunFontValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::RichTextRunValue)
