#include "python/values/style.h"

#include "core/number_format.h"

namespace tabvell::py {
namespace style_names {
namespace {

constexpr const char* kFillKindNames[] = {"none", "solid", "pattern", "gradient"};
constexpr const char* kPatternNames[] = {
    "none",      "solid",           "mediumGray",    "darkGray",  "lightGray", "darkHorizontal", "darkVertical",
    "darkDown",  "darkUp",          "darkGrid",      "darkTrellis", "lightHorizontal", "lightVertical",
    "lightDown", "lightUp",         "lightGrid",     "lightTrellis", "gray125", "gray0625",
};
constexpr const char* kGradientTypeNames[] = {"linear", "path"};
constexpr const char* kBorderStyleNames[] = {
    "none", "thin",         "medium",  "thick",         "dashed",     "dotted",           "double",
    "hair", "mediumDashed", "dashDot", "mediumDashDot", "dashDotDot", "mediumDashDotDot", "slantDashDot",
};
constexpr const char* kDiagonalDirectionNames[] = {"none", "down", "up", "both"};
constexpr const char* kHorizontalNames[] = {"general", "left",    "center",           "right",
                                            "fill",    "justify", "centerContinuous", "distributed"};
constexpr const char* kVerticalNames[] = {"top", "center", "bottom", "justify", "distributed"};
constexpr const char* kReadingOrderNames[] = {"contextDependent", "leftToRight", "rightToLeft"};
constexpr const char* kUnderlineNames[] = {"none", "single", "double", "singleAccounting", "doubleAccounting"};
constexpr const char* kVerticalAlignNames[] = {"baseline", "superscript", "subscript"};
constexpr const char* kFormatTypeNames[] = {"general", "builtin", "custom"};

}  // namespace

const std::span<const char* const> kFillKinds = kFillKindNames;
const std::span<const char* const> kPatterns = kPatternNames;
const std::span<const char* const> kGradientTypes = kGradientTypeNames;
const std::span<const char* const> kBorderStyles = kBorderStyleNames;
const std::span<const char* const> kDiagonalDirections = kDiagonalDirectionNames;
const std::span<const char* const> kHorizontal = kHorizontalNames;
const std::span<const char* const> kVertical = kVerticalNames;
const std::span<const char* const> kReadingOrders = kReadingOrderNames;
const std::span<const char* const> kUnderlines = kUnderlineNames;
const std::span<const char* const> kVerticalAligns = kVerticalAlignNames;
const std::span<const char* const> kFormatTypes = kFormatTypeNames;

}  // namespace style_names

std::optional<std::uint8_t> code_of(std::span<const char* const> names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (name == names[i]) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

const char* name_of(std::span<const char* const> names, unsigned code) {
  return code < names.size() ? names[code] : names[0];
}

namespace {

template <class E>
unsigned code(E value) {
  return static_cast<unsigned>(value);
}

FontStyleValue font_to_py(const core::FontStyle& f) {
  FontStyleValue v;
  v.name = f.name;
  v.size = f.size;
  v.bold = f.bold;
  v.italic = f.italic;
  v.underline = name_of(style_names::kUnderlines, code(f.underline));
  v.strikethrough = f.strikethrough;
  v.color = color_to_py(f.color);
  v.vertical_align = name_of(style_names::kVerticalAligns, code(f.vertical_align));
  if (f.family) v.family = *f.family;
  if (f.charset) v.charset = *f.charset;
  v.scheme = f.scheme;
  return v;
}

FillStyleValue fill_to_py(const core::FillStyle& f) {
  using Kind = core::FillStyle::Kind;
  FillStyleValue v;
  v.fill_type = name_of(style_names::kFillKinds, code(f.kind));
  switch (f.kind) {
    case Kind::None: break;
    case Kind::Solid: v.color = color_to_py(f.color); break;
    case Kind::Pattern:
      v.pattern = name_of(style_names::kPatterns, code(f.pattern));
      v.foreground = color_to_py(f.foreground);
      v.background = color_to_py(f.background);
      break;
    case Kind::Gradient: {
      v.gradient_type = name_of(style_names::kGradientTypes, code(f.gradient_type));
      v.angle = f.angle;
      std::vector<GradientStopValue> stops;
      stops.reserve(f.stops.size());
      for (const core::GradientStop& s : f.stops) stops.push_back({s.position, color_to_py(s.color)});
      v.stops = std::move(stops);
      break;
    }
  }
  return v;
}

std::optional<BorderEdgeValue> edge_to_py(const std::optional<core::BorderEdge>& edge) {
  if (!edge) return std::nullopt;
  return border_edge_to_py(*edge);
}

NumberFormatValue number_format_to_py(const core::NumberFormat& f) {
  NumberFormatValue v;
  v.format_type = name_of(style_names::kFormatTypes, code(f.type));
  if (f.type == core::NumberFormat::Type::BuiltIn) v.id = f.id;
  v.format_string = std::string(core::number_format_code(f));
  v.is_date_format = core::is_date_number_format(f);
  return v;
}

// --- the classes ------------------------------------------------------------------

constexpr MethodItem kStyleItems[] = {
    field<&StyleValue::font>("font"),
    field<&StyleValue::fill>("fill"),
    field<&StyleValue::border>("border"),
    field<&StyleValue::alignment>("alignment"),
    field<&StyleValue::number_format>("number_format"),
    field<&StyleValue::protection>("protection"),
};

constexpr MethodItem kFontItems[] = {
    field<&FontStyleValue::name>("name"),
    field<&FontStyleValue::size>("size"),
    field<&FontStyleValue::bold>("bold"),
    field<&FontStyleValue::italic>("italic"),
    field<&FontStyleValue::underline>("underline"),
    field<&FontStyleValue::strikethrough>("strikethrough"),
    field<&FontStyleValue::color>("color"),
    field<&FontStyleValue::vertical_align>("vertical_align"),
    field<&FontStyleValue::family>("family"),
    field<&FontStyleValue::charset>("charset"),
    field<&FontStyleValue::scheme>("scheme"),
};

constexpr MethodItem kFillItems[] = {
    field<&FillStyleValue::fill_type>("fill_type"),
    field<&FillStyleValue::color>("color"),
    field<&FillStyleValue::pattern>("pattern"),
    field<&FillStyleValue::foreground>("foreground"),
    field<&FillStyleValue::background>("background"),
    field<&FillStyleValue::gradient_type>("gradient_type"),
    field<&FillStyleValue::angle>("angle"),
    field<&FillStyleValue::stops>("stops"),
};

constexpr MethodItem kGradientStopItems[] = {
    field<&GradientStopValue::position>("position"),
    field<&GradientStopValue::color>("color"),
};

constexpr MethodItem kBorderEdgeItems[] = {
    field<&BorderEdgeValue::style>("style"),
    field<&BorderEdgeValue::color>("color"),
};

constexpr MethodItem kBorderItems[] = {
    field<&BorderStyleValue::left>("left"),
    field<&BorderStyleValue::right>("right"),
    field<&BorderStyleValue::top>("top"),
    field<&BorderStyleValue::bottom>("bottom"),
    field<&BorderStyleValue::diagonal>("diagonal"),
    field<&BorderStyleValue::diagonal_direction>("diagonal_direction"),
};

constexpr MethodItem kAlignmentItems[] = {
    field<&AlignmentValue::horizontal>("horizontal"),
    field<&AlignmentValue::vertical>("vertical"),
    field<&AlignmentValue::wrap_text>("wrap_text"),
    field<&AlignmentValue::shrink_to_fit>("shrink_to_fit"),
    field<&AlignmentValue::indent>("indent"),
    field<&AlignmentValue::rotation>("rotation"),
    field<&AlignmentValue::reading_order>("reading_order"),
};

constexpr MethodItem kNumberFormatItems[] = {
    field<&NumberFormatValue::format_type>("format_type"),
    field<&NumberFormatValue::id>("id"),
    field<&NumberFormatValue::format_string>("format_string"),
    field<&NumberFormatValue::is_date_format>("is_date_format"),
};

constexpr MethodItem kCellProtectionItems[] = {
    field<&CellProtectionValue::locked>("locked"),
    field<&CellProtectionValue::hidden>("hidden"),
};

}  // namespace

BorderEdgeValue border_edge_to_py(const core::BorderEdge& edge) {
  return {name_of(style_names::kBorderStyles, code(edge.style)), color_to_py(edge.color)};
}

StyleValue style_to_py(const core::Style& s) {
  StyleValue v;
  v.font = font_to_py(s.font);
  v.fill = fill_to_py(s.fill);
  v.border.left = edge_to_py(s.border.left);
  v.border.right = edge_to_py(s.border.right);
  v.border.top = edge_to_py(s.border.top);
  v.border.bottom = edge_to_py(s.border.bottom);
  v.border.diagonal = edge_to_py(s.border.diagonal);
  v.border.diagonal_direction = name_of(style_names::kDiagonalDirections, code(s.border.diagonal_direction));
  v.alignment.horizontal = name_of(style_names::kHorizontal, code(s.alignment.horizontal));
  v.alignment.vertical = name_of(style_names::kVertical, code(s.alignment.vertical));
  v.alignment.wrap_text = s.alignment.wrap_text;
  v.alignment.shrink_to_fit = s.alignment.shrink_to_fit;
  v.alignment.indent = s.alignment.indent;
  v.alignment.rotation = s.alignment.rotation;
  v.alignment.reading_order = name_of(style_names::kReadingOrders, code(s.alignment.reading_order));
  v.number_format = number_format_to_py(s.number_format);
  v.protection = {s.protection.locked, s.protection.hidden};
  return v;
}

PyResult<OwnedRef> py_new_style(StyleValue value) { return to_py_value(std::move(value)); }

}  // namespace tabvell::py

TABVELL_PY_VALUE_CLASS(tabvell::py::FontStyleValue, "FontStyle", nullptr, nullptr, tabvell::py::kFontItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::GradientStopValue, "GradientStop", nullptr, nullptr,
                       tabvell::py::kGradientStopItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::FillStyleValue, "FillStyle", nullptr, nullptr, tabvell::py::kFillItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::BorderEdgeValue, "BorderEdge", nullptr, nullptr, tabvell::py::kBorderEdgeItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::BorderStyleValue, "BorderStyle", nullptr, nullptr, tabvell::py::kBorderItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::AlignmentValue, "Alignment", nullptr, nullptr, tabvell::py::kAlignmentItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::NumberFormatValue, "NumberFormat", nullptr, nullptr,
                       tabvell::py::kNumberFormatItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::CellProtectionValue, "CellProtection", nullptr, nullptr,
                       tabvell::py::kCellProtectionItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::StyleValue, "Style", nullptr, nullptr, tabvell::py::kStyleItems)
