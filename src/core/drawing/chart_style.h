// ChartStyle and ChartColorStyle: the chart style part (cs:chartStyle) and the
// chart colour-style part (cs:colorStyle) that accompany a chart or chartEx
// part. Each is either modelled (parsed) or kept as the bytes read, so that a
// part the parser refuses is still written back unchanged. DrawingML inside
// the parts is held as the XML text read, never modelled.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tabvell::core {

enum class FontCollection : std::uint8_t { Major = 0, Minor = 1, None = 2 };

// A line, fill or effect reference: an index into the theme's matrix and
// an optional colour element (its XML as read).
struct ChartStyleReference {
  std::uint32_t idx = 0;
  std::optional<std::string> color;
  friend bool operator==(const ChartStyleReference&, const ChartStyleReference&) = default;
};

struct ChartStyleEntry {
  ChartStyleReference line_reference;
  std::optional<double> line_width_scale;
  ChartStyleReference fill_reference;
  ChartStyleReference effect_reference;
  FontCollection font_collection = FontCollection::Minor;
  std::optional<std::string> font_color;
  std::optional<std::string> shape_properties;
  std::optional<std::string> default_run_properties;
  std::optional<std::string> body_properties;
  std::optional<std::string> extension_list;
  std::optional<std::string> mods;
  friend bool operator==(const ChartStyleEntry&, const ChartStyleEntry&) = default;
};

struct ChartStyleMarkerLayout {
  std::optional<std::string> symbol;
  std::optional<std::uint32_t> size;
  friend bool operator==(const ChartStyleMarkerLayout&, const ChartStyleMarkerLayout&) = default;
};

// The 29 entries every chart style has, in the order the part lists them.
inline constexpr std::array<std::string_view, 29> kChartStyleEntryNames = {
    "axisTitle",      "categoryAxis",   "chartArea",     "dataLabel",     "dataPoint",      "dataPoint3D",
    "dataPointLine",  "dataPointMarker", "dataPointWireframe", "dataTable", "downBar",       "dropLine",
    "errorBar",       "floor",          "gridlineMajor", "gridlineMinor", "hiLoLine",       "leaderLine",
    "legend",         "plotArea",       "plotArea3D",    "seriesAxis",    "seriesLine",     "title",
    "trendline",      "trendlineLabel", "upBar",         "valueAxis",     "wall"};

struct ParsedChartStyle {
  std::uint32_t id = 0;
  // By the index of the name in kChartStyleEntryNames.
  std::array<ChartStyleEntry, 29> entries;
  std::optional<ChartStyleEntry> data_label_callout;
  std::optional<ChartStyleMarkerLayout> marker_layout;
  std::optional<std::string> extension_list;
  friend bool operator==(const ParsedChartStyle&, const ParsedChartStyle&) = default;
};

// The bytes a parsed part was read from: written back instead of the
// serialised model as long as the model still says what they say, so that a
// part read and saved unchanged keeps its bytes. Comparing styles ignores
// them; copies share them.
struct StylePartSource {
  std::shared_ptr<const std::string> bytes;
  friend bool operator==(const StylePartSource&, const StylePartSource&) { return true; }
};

// The part's bytes exactly as read.
struct RawStylePart {
  std::string raw;
  friend bool operator==(const RawStylePart&, const RawStylePart&) = default;
};

struct ChartStyle {
  std::variant<ParsedChartStyle, RawStylePart> form;
  StylePartSource source;

  const ParsedChartStyle* parsed() const { return std::get_if<ParsedChartStyle>(&form); }
  const std::string* raw() const {
    const auto* r = std::get_if<RawStylePart>(&form);
    return r ? &r->raw : nullptr;
  }
  static ChartStyle kept_as_read(std::string bytes) { return ChartStyle{RawStylePart{std::move(bytes)}, {}}; }
  friend bool operator==(const ChartStyle&, const ChartStyle&) = default;
};

// The entries of a parsed style with their element names, in the part's
// order: the 29 fixed ones with "dataLabelCallout" after "dataLabel" when
// the style has it.
std::vector<std::pair<std::string_view, const ChartStyleEntry*>> chart_style_entry_names(const ParsedChartStyle& style);

enum class ColorMethodKind : std::uint8_t {
  Cycle,
  WithinLinear,
  AcrossLinear,
  WithinLinearReversed,
  AcrossLinearReversed,
  Other,
};

struct ChartColorStyleMethod {
  ColorMethodKind kind = ColorMethodKind::Cycle;
  std::string other;  // only for Other: the text as read
  // The method's name as the part writes it.
  std::string_view name() const;
  friend bool operator==(const ChartColorStyleMethod&, const ChartColorStyleMethod&) = default;
};
// Exact, case-sensitive; any other text is kept as an Other method.
ChartColorStyleMethod color_method_from_name(std::string_view text);

struct ParsedColorStyle {
  ChartColorStyleMethod method;
  std::optional<std::uint32_t> id;
  std::vector<std::string> colors;      // each colour element's XML as read
  std::vector<std::string> variations;  // each cs:variation's XML as read
  friend bool operator==(const ParsedColorStyle&, const ParsedColorStyle&) = default;
};

struct ChartColorStyle {
  std::variant<ParsedColorStyle, RawStylePart> form;
  StylePartSource source;

  const ParsedColorStyle* parsed() const { return std::get_if<ParsedColorStyle>(&form); }
  const std::string* raw() const {
    const auto* r = std::get_if<RawStylePart>(&form);
    return r ? &r->raw : nullptr;
  }
  static ChartColorStyle kept_as_read(std::string bytes) { return ChartColorStyle{RawStylePart{std::move(bytes)}, {}}; }
  friend bool operator==(const ChartColorStyle&, const ChartColorStyle&) = default;
};

}  // namespace tabvell::core
