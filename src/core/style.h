// Style: the look of a cell (font, fill, border, alignment, number format,
// protection) with its defaults and value codes, and the StylePool that keeps
// each distinct style of a sheet once, cells holding only its 32-bit index.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/color.h"
#include "core/font_enums.h"
#include "core/number_format.h"

namespace tabvell::core {

struct FontStyle {
  std::string name = "Calibri";
  double size = 11.0;  // points
  bool bold = false;
  bool italic = false;
  UnderlineStyle underline = UnderlineStyle::None;
  bool strikethrough = false;
  // Effects of the older Mac look: letters drawn as outlines or with a
  // shadow, and spacing condensed or extended.
  bool outline = false;
  bool shadow = false;
  bool condense = false;
  bool extend = false;
  Color color;  // automatic
  FontVerticalAlign vertical_align = FontVerticalAlign::Baseline;
  std::optional<std::uint8_t> family;
  std::optional<std::uint8_t> charset;
  std::optional<std::string> scheme;
};

// Pattern types in the order of the spreadsheet standard.
enum class PatternType : std::uint8_t {
  None = 0, Solid, MediumGray, DarkGray, LightGray, DarkHorizontal, DarkVertical, DarkDown, DarkUp,
  DarkGrid, DarkTrellis, LightHorizontal, LightVertical, LightDown, LightUp, LightGrid, LightTrellis,
  Gray125, Gray0625,
};
template <>
inline constexpr std::string_view kEnumNames<PatternType>[] = {
    "none",      "solid",   "mediumGray", "darkGray",     "lightGray",       "darkHorizontal", "darkVertical",
    "darkDown",  "darkUp",  "darkGrid",   "darkTrellis",  "lightHorizontal", "lightVertical",  "lightDown",
    "lightUp",   "lightGrid", "lightTrellis", "gray125",  "gray0625"};

enum class GradientType : std::uint8_t { Linear = 0, Path = 1 };
template <>
inline constexpr std::string_view kEnumNames<GradientType>[] = {"linear", "path"};

struct GradientStop {
  double position = 0.0;
  Color color;
};

// One of four kinds; only the fields of the kind take part in equality.
struct FillStyle {
  // The Python `fill_type` code.
  enum class Kind : std::uint8_t { None = 0, Solid = 1, Pattern = 2, Gradient = 3 };

  Kind kind = Kind::None;
  Color color;                              // Solid
  PatternType pattern = PatternType::None;  // Pattern
  Color foreground;                         // Pattern
  Color background;                         // Pattern
  GradientType gradient_type = GradientType::Linear;  // Gradient
  double angle = 0.0;                                 // Gradient, degrees
  std::vector<GradientStop> stops;                    // Gradient
  // Gradient: the rectangle a path gradient spreads out from, each side a
  // fraction of the cell (0 to 1) from its left or top edge; all 0, its
  // top left corner (0.5 each: its centre).
  double fill_to_left = 0.0, fill_to_right = 0.0, fill_to_top = 0.0, fill_to_bottom = 0.0;

  static FillStyle none() { return {}; }
  static FillStyle solid(Color c) {
    FillStyle f;
    f.kind = Kind::Solid;
    f.color = c;
    return f;
  }
  static FillStyle patterned(PatternType p, Color fg, Color bg) {
    FillStyle f;
    f.kind = Kind::Pattern;
    f.pattern = p;
    f.foreground = fg;
    f.background = bg;
    return f;
  }
  static FillStyle gradient(GradientType type, double angle, std::vector<GradientStop> stops) {
    FillStyle f;
    f.kind = Kind::Gradient;
    f.gradient_type = type;
    f.angle = angle;
    f.stops = std::move(stops);
    return f;
  }
};

enum class BorderLineStyle : std::uint8_t {
  None = 0, Thin, Medium, Thick, Dashed, Dotted, Double, Hair, MediumDashed, DashDot, MediumDashDot,
  DashDotDot, MediumDashDotDot, SlantDashDot,
};
template <>
inline constexpr std::string_view kEnumNames<BorderLineStyle>[] = {
    "none",         "thin",    "medium",        "thick",      "dashed",           "dotted",      "double",
    "hair",         "mediumDashed", "dashDot",  "mediumDashDot", "dashDotDot",  "mediumDashDotDot",
    "slantDashDot"};

struct BorderEdge {
  BorderLineStyle style = BorderLineStyle::None;
  Color color;
};

enum class DiagonalDirection : std::uint8_t { None = 0, Down = 1, Up = 2, Both = 3 };
template <>
inline constexpr std::string_view kEnumNames<DiagonalDirection>[] = {"none", "down", "up", "both"};

struct BorderStyle {
  std::optional<BorderEdge> left, right, top, bottom, diagonal;
  DiagonalDirection diagonal_direction = DiagonalDirection::None;
};

enum class HorizontalAlignment : std::uint8_t {
  General = 0, Left, Center, Right, Fill, Justify, CenterContinuous, Distributed,
};
template <>
inline constexpr std::string_view kEnumNames<HorizontalAlignment>[] = {
    "general", "left", "center", "right", "fill", "justify", "centerContinuous", "distributed"};
enum class VerticalAlignment : std::uint8_t { Top = 0, Center, Bottom, Justify, Distributed };
template <>
inline constexpr std::string_view kEnumNames<VerticalAlignment>[] = {"top", "center", "bottom", "justify",
                                                                    "distributed"};
enum class ReadingOrder : std::uint8_t { ContextDependent = 0, LeftToRight = 1, RightToLeft = 2 };
template <>
inline constexpr std::string_view kEnumNames<ReadingOrder>[] = {"contextDependent", "leftToRight", "rightToLeft"};

struct Alignment {
  HorizontalAlignment horizontal = HorizontalAlignment::General;
  VerticalAlignment vertical = VerticalAlignment::Bottom;
  bool wrap_text = false;
  bool shrink_to_fit = false;
  // Justified or distributed text spreads its last line across the cell too.
  bool justify_last_line = false;
  std::uint8_t indent = 0;
  std::int16_t rotation = 0;  // degrees
  ReadingOrder reading_order = ReadingOrder::ContextDependent;
};

// Text rotation as the file formats code it (0 to 90 upward, 91 to 180 for
// 1 to 90 degrees downward, 255 for vertical text) and as the model holds
// it (-90 to 90 degrees, or 255). Readers take every code through
// rotation_from_file_code, so that the model holds one convention; writers
// take the model's value through rotation_file_code (values past the range
// are brought within it).
std::int16_t rotation_from_file_code(int code);
std::uint8_t rotation_file_code(std::int16_t rotation);

struct CellProtection {
  bool locked = true;
  bool hidden = false;
};

template <>
inline constexpr std::string_view kEnumNames<FillStyle::Kind>[] = {"none", "solid", "pattern", "gradient"};

// Every part at its default is the default style (index 0 of every pool).
struct Style {
  FontStyle font;
  FillStyle fill;
  BorderStyle border;
  Alignment alignment;
  NumberFormat number_format;
  CellProtection protection;
  // The text was typed with a leading apostrophe: shown and kept as text
  // even where it reads as a number, a date or a formula.
  bool quote_prefix = false;
};

// Part-by-part equality: floats compared as floats (0.0 equals -0.0) except
// that NaN equals NaN, so that interning a style with a NaN field twice gives
// one index; colours as `color_eq`, names and codes byte for byte.
bool style_eq(const Style& x, const Style& y);
inline bool operator==(const Style& x, const Style& y) { return style_eq(x, y); }

// The font every reader, writer and Python style class starts from.
FontStyle default_font();

// The distinct styles of one sheet, in index order; index 0 is the default
// style. The pool only grows.
class StylePool {
 public:
  StylePool();  // holds only the default style

  std::uint32_t size() const { return static_cast<std::uint32_t>(styles_.size()); }
  const std::vector<Style>& styles() const { return styles_; }
  // The style at an index, or null when the index is not below the size.
  const Style* get(std::uint32_t index) const { return index < styles_.size() ? &styles_[index] : nullptr; }

  // The index of an equal style, adding the style when none is present.
  std::uint32_t intern(Style style);
  // Interns another pool's styles in that pool's order and gives the index
  // each takes here (the default's 0 for 0): what maps the other pool's
  // indexes onto this one's. A sheet read in pieces, each piece with a pool
  // of its own, meets its styles in that order.
  std::vector<std::uint32_t> intern_pool(const StylePool& other);

 private:
  std::vector<Style> styles_;
  std::unordered_map<std::uint64_t, std::uint32_t> index_by_hash_;
};

inline StylePool new_style_pool() { return StylePool(); }
inline std::uint32_t intern_style(StylePool& pool, Style style) { return pool.intern(std::move(style)); }

// The 64-bit hash the pool files a style under; equal styles hash equally.
std::uint64_t style_hash(const Style& style);

}  // namespace tabvell::core
