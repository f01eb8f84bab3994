// The style value classes: a cell style as a read-only tree (Style at the
// root; FontStyle, FillStyle with its GradientStops, BorderStyle with its
// BorderEdges, Alignment, NumberFormat, CellProtection), the output
// conversion from a core style, and the name tables shared with the style
// input (each enumerated setting crosses the boundary as a fixed name).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/style.h"
#include "python/values/color.h"
#include "python/values/value_class.h"

namespace tabvell::py {

struct FontStyleValue {
  using IsValueRecord = void;
  std::string name;
  double size = 0.0;
  bool bold = false;
  bool italic = false;
  std::string underline;
  bool strikethrough = false;
  ColorValue color;
  std::string vertical_align;
  std::optional<std::uint32_t> family;
  std::optional<std::uint32_t> charset;
  std::optional<std::string> scheme;
};

struct GradientStopValue {
  using IsValueRecord = void;
  double position = 0.0;
  ColorValue color;
};

struct FillStyleValue {
  using IsValueRecord = void;
  std::string fill_type;
  std::optional<ColorValue> color;
  std::optional<std::string> pattern;
  std::optional<ColorValue> foreground;
  std::optional<ColorValue> background;
  std::optional<std::string> gradient_type;
  std::optional<double> angle;
  std::optional<std::vector<GradientStopValue>> stops;
};

struct BorderEdgeValue {
  using IsValueRecord = void;
  std::string style;
  ColorValue color;
};

struct BorderStyleValue {
  using IsValueRecord = void;
  std::optional<BorderEdgeValue> left, right, top, bottom, diagonal;
  std::string diagonal_direction;
};

struct AlignmentValue {
  using IsValueRecord = void;
  std::string horizontal;
  std::string vertical;
  bool wrap_text = false;
  bool shrink_to_fit = false;
  std::uint32_t indent = 0;
  std::int32_t rotation = 0;
  std::string reading_order;
};

struct NumberFormatValue {
  using IsValueRecord = void;
  std::string format_type;
  std::optional<std::uint32_t> id;
  std::string format_string;
  bool is_date_format = false;
};

struct CellProtectionValue {
  using IsValueRecord = void;
  bool locked = true;
  bool hidden = false;
};

struct StyleValue {
  using IsValueRecord = void;
  FontStyleValue font;
  FillStyleValue fill;
  BorderStyleValue border;
  AlignmentValue alignment;
  NumberFormatValue number_format;
  CellProtectionValue protection;
};

// --- name tables ----------------------------------------------------------------
// Each table lists the names by code (code = position). `code_of` finds a
// name byte for byte; none for an unknown name.
namespace style_names {
extern const std::span<const char* const> kFillKinds;
extern const std::span<const char* const> kPatterns;
extern const std::span<const char* const> kGradientTypes;
extern const std::span<const char* const> kBorderStyles;
extern const std::span<const char* const> kDiagonalDirections;
extern const std::span<const char* const> kHorizontal;
extern const std::span<const char* const> kVertical;
extern const std::span<const char* const> kReadingOrders;
extern const std::span<const char* const> kUnderlines;
extern const std::span<const char* const> kVerticalAligns;
extern const std::span<const char* const> kFormatTypes;
}  // namespace style_names

std::optional<std::uint8_t> code_of(std::span<const char* const> names, std::string_view name);
// The name of a code; codes past the table (which no core style holds) read
// as the first name rather than reading out of bounds.
const char* name_of(std::span<const char* const> names, unsigned code);

// --- output ---------------------------------------------------------------------
// Never fail: every code a core style holds has a name.
StyleValue style_to_py(const core::Style& style);
BorderEdgeValue border_edge_to_py(const core::BorderEdge& edge);
// A new Python Style object.
PyResult<OwnedRef> py_new_style(StyleValue value);

}  // namespace tabvell::py

TABVELL_PY_DECLARE_CLASS(tabvell::py::FontStyleValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::GradientStopValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::FillStyleValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::BorderEdgeValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::BorderStyleValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::AlignmentValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::NumberFormatValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::CellProtectionValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::StyleValue)
