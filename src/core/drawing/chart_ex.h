// ChartEx: the in-memory form of one chartEx part (cx:chartSpace), the chart
// family laid out by series layout (waterfall, treemap, sunburst, funnel,
// histogram, box and whisker, Pareto, region map, clustered column). Every
// element the reader understands is a typed field; the subtrees it does not
// look into (text properties, rich text, extension lists, colour-map
// overrides, value colours, cached geography) are kept as the XML text read,
// in fields ending in `_xml`, and written back byte for byte. Point values
// stay the text read. The chart's style and colour-style parts ride along.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/drawing/chart.h"
#include "core/drawing/chart_model.h"
#include "core/drawing/chart_style.h"
#include "core/drawing/raw_drawing.h"

namespace tabvell::core {

struct ChartExOffset {
  std::optional<double> top;
  std::optional<double> left;
  friend bool operator==(const ChartExOffset&, const ChartExOffset&) = default;
};

// Text given by a formula and its cached value.
struct ChartExText {
  std::optional<std::string> formula;
  std::optional<std::string> value;
  friend bool operator==(const ChartExText&, const ChartExText&) = default;
};

// The text of a series, axis title or units label: rich text as read, or
// text data (absent text data writes an empty cx:tx).
struct ChartExRichText {
  std::string xml;
  friend bool operator==(const ChartExRichText&, const ChartExRichText&) = default;
};
struct ChartExTextData {
  std::optional<ChartExText> data;
  friend bool operator==(const ChartExTextData&, const ChartExTextData&) = default;
};
using ChartExTextSource = std::variant<ChartExRichText, ChartExTextData>;

struct ChartExTitle {
  // The cached title text (cx:v); with `formula`, the text of that cell.
  std::optional<std::string> text;
  // The cell reference the title shows (cx:f), kept apart from its text.
  std::optional<std::string> formula;
  std::optional<std::string> rich_text_xml;
  std::optional<std::string> position;
  std::optional<std::string> align;
  std::optional<bool> overlay;
  std::optional<ChartExOffset> offset;
  std::optional<ChartShapeProperties> shape_properties;
  std::optional<std::string> text_properties_xml;
  std::optional<std::string> extension_list_xml;
  friend bool operator==(const ChartExTitle&, const ChartExTitle&) = default;
};

struct ChartExExternalData {
  std::string relationship_id;
  std::optional<bool> auto_update;
  friend bool operator==(const ChartExExternalData&, const ChartExExternalData&) = default;
};

enum class ChartExDimensionKind : std::uint8_t { String = 0, Numeric = 1 };

struct ChartExPoint {
  std::uint32_t idx = 0;
  std::string value;
  friend bool operator==(const ChartExPoint&, const ChartExPoint&) = default;
};

struct ChartExLevel {
  std::uint32_t point_count = 0;
  std::optional<std::string> format_code;  // numeric levels only
  std::optional<std::string> name;
  std::vector<ChartExPoint> points;
  friend bool operator==(const ChartExLevel&, const ChartExLevel&) = default;
};

struct ChartExDimension {
  ChartExDimensionKind kind = ChartExDimensionKind::Numeric;
  // String: 0 cat, 1 colorStr, 2 entityId. Numeric: 0 val, 1 x, 2 y,
  // 3 size, 4 colorVal.
  std::uint8_t dim_type = 0;
  std::optional<std::string> formula;
  std::optional<std::string> nf_formula;
  std::vector<ChartExLevel> levels;
  friend bool operator==(const ChartExDimension&, const ChartExDimension&) = default;
};
// The type attribute's text of a dimension.
std::string_view chart_ex_dimension_type_name(ChartExDimensionKind kind, std::uint8_t code);

struct ChartExData {
  std::uint32_t id = 0;
  std::vector<ChartExDimension> dimensions;
  std::optional<std::string> extension_list_xml;
  friend bool operator==(const ChartExData&, const ChartExData&) = default;
};

enum class ChartExLayoutKind : std::uint8_t {
  Waterfall,
  Treemap,
  Sunburst,
  Funnel,
  Histogram,
  BoxWhisker,
  ParetoLine,
  RegionMap,
  ClusteredColumn,
  Other,
};

struct ChartExSeriesLayout {
  ChartExLayoutKind kind = ChartExLayoutKind::Other;
  std::string other = "unknown";  // only for Other: the layoutId as read
  // The layoutId text: a named layout's name, or the other text.
  std::string_view name() const;
  // Exact and case-sensitive: the nine names give their layout, any other
  // text (the empty one too) an Other layout holding it.
  static ChartExSeriesLayout from_name(std::string_view text);
  bool is_named() const { return kind != ChartExLayoutKind::Other; }
  friend bool operator==(const ChartExSeriesLayout&, const ChartExSeriesLayout&) = default;
};
// The layout names, by code.
inline constexpr std::string_view kChartExLayoutNames[] = {"waterfall", "treemap",    "sunburst",
                                                           "funnel",    "histogram",  "boxWhisker",
                                                           "paretoLine", "regionMap", "clusteredColumn"};

struct ChartExValueColors {
  std::optional<std::string> min_color_xml;
  std::optional<std::string> mid_color_xml;
  std::optional<std::string> max_color_xml;
  friend bool operator==(const ChartExValueColors&, const ChartExValueColors&) = default;
};

enum class ChartExColorPositionType : std::uint8_t { ExtremeValue = 0, Number = 1, Percent = 2 };

struct ChartExColorPosition {
  ChartExColorPositionType position_type = ChartExColorPositionType::ExtremeValue;
  double value = 0;  // not used for ExtremeValue
  friend bool operator==(const ChartExColorPosition&, const ChartExColorPosition&) = default;
};

struct ChartExValueColorPositions {
  std::optional<std::uint32_t> count;
  std::optional<ChartExColorPosition> min, mid, max;
  friend bool operator==(const ChartExValueColorPositions&, const ChartExValueColorPositions&) = default;
};

// Per-point formatting (cx:dataPt) and chart-level overrides (cx:fmtOvr).
struct ChartExDataPoint {
  std::uint32_t idx = 0;
  std::optional<ChartShapeProperties> shape_properties;
  std::optional<std::string> extension_list_xml;
  friend bool operator==(const ChartExDataPoint&, const ChartExDataPoint&) = default;
};
struct ChartExFormatOverride : ChartExDataPoint {
  friend bool operator==(const ChartExFormatOverride&, const ChartExFormatOverride&) = default;
};

// What data labels and one data label share.
struct ChartExLabelSettings {
  std::optional<std::string> position;
  std::optional<bool> visibility_series_name;
  std::optional<bool> visibility_category_name;
  std::optional<bool> visibility_value;
  std::optional<ChartNumberFormat> number_format;
  std::optional<std::string> separator;
  std::optional<ChartShapeProperties> shape_properties;
  std::optional<std::string> text_properties_xml;
  std::optional<std::string> extension_list_xml;
  friend bool operator==(const ChartExLabelSettings&, const ChartExLabelSettings&) = default;
};

struct ChartExDataLabel : ChartExLabelSettings {
  std::uint32_t idx = 0;
  friend bool operator==(const ChartExDataLabel&, const ChartExDataLabel&) = default;
};

struct ChartExDataLabels : ChartExLabelSettings {
  std::vector<ChartExDataLabel> overrides;
  std::vector<std::uint32_t> hidden_labels;
  friend bool operator==(const ChartExDataLabels&, const ChartExDataLabels&) = default;
};

struct ChartExSeriesVisibility {
  std::optional<bool> connector_lines, mean_line, mean_marker, nonoutliers, outliers;
  friend bool operator==(const ChartExSeriesVisibility&, const ChartExSeriesVisibility&) = default;
};

struct ChartExBinning {
  std::optional<std::string> interval_closed;
  std::optional<std::string> underflow;
  std::optional<std::string> overflow;
  std::optional<double> bin_size;
  std::optional<std::uint32_t> bin_count;
  friend bool operator==(const ChartExBinning&, const ChartExBinning&) = default;
};

struct ChartExGeography {
  std::optional<std::string> projection_type, viewed_region_type, culture_language, culture_region, attribution;
  std::optional<std::string> geo_cache_xml;
  friend bool operator==(const ChartExGeography&, const ChartExGeography&) = default;
};

struct ChartExStatistics {
  std::optional<std::string> quartile_method;
  friend bool operator==(const ChartExStatistics&, const ChartExStatistics&) = default;
};

struct ChartExLayoutPr {
  std::optional<std::string> parent_label_layout;
  std::optional<std::string> region_label_layout;
  std::optional<ChartExSeriesVisibility> visibility;
  bool aggregation = false;
  std::optional<ChartExBinning> binning;
  std::optional<ChartExGeography> geography;
  std::optional<ChartExStatistics> statistics;
  std::optional<std::vector<std::uint32_t>> subtotals;
  std::optional<std::string> extension_list_xml;
  friend bool operator==(const ChartExLayoutPr&, const ChartExLayoutPr&) = default;
};

struct ChartExSeries {
  ChartExSeriesLayout layout;
  std::uint32_t data_id = 0;
  std::optional<std::string> unique_id;
  std::optional<bool> hidden;
  std::optional<std::uint32_t> owner_idx;
  std::optional<std::uint32_t> format_idx;
  std::optional<ChartExTextSource> text;
  std::optional<ChartExDataLabels> data_labels;
  std::vector<ChartExDataPoint> data_points;
  std::optional<ChartExLayoutPr> layout_properties;
  std::vector<std::uint32_t> axis_ids;
  std::optional<ChartExValueColors> value_colors;
  std::optional<ChartExValueColorPositions> value_color_positions;
  std::optional<ChartShapeProperties> shape_properties;
  std::optional<std::string> extension_list_xml;
  friend bool operator==(const ChartExSeries&, const ChartExSeries&) = default;
};

struct ChartExCategoryScaling {
  std::optional<double> gap_width;
  friend bool operator==(const ChartExCategoryScaling&, const ChartExCategoryScaling&) = default;
};
struct ChartExValueScaling {
  std::optional<double> min, max, major_unit, minor_unit;
  friend bool operator==(const ChartExValueScaling&, const ChartExValueScaling&) = default;
};
using ChartExScaling = std::variant<ChartExCategoryScaling, ChartExValueScaling>;

struct ChartExAxisTitle {
  std::optional<ChartExTextSource> text;
  std::optional<ChartShapeProperties> shape_properties;
  std::optional<ChartExOffset> offset;
  std::optional<std::string> text_properties_xml;
  std::optional<std::string> extension_list_xml;
  friend bool operator==(const ChartExAxisTitle&, const ChartExAxisTitle&) = default;
};

struct ChartExUnitsLabel {
  std::optional<ChartExTextSource> text;
  std::optional<ChartShapeProperties> shape_properties;
  std::optional<std::string> text_properties_xml;
  std::optional<std::string> extension_list_xml;
  friend bool operator==(const ChartExUnitsLabel&, const ChartExUnitsLabel&) = default;
};

struct ChartExAxisUnits {
  std::optional<std::string> unit;
  std::optional<ChartExUnitsLabel> label;
  std::optional<std::string> extension_list_xml;
  friend bool operator==(const ChartExAxisUnits&, const ChartExAxisUnits&) = default;
};

struct ChartExGridlines {
  std::optional<ChartShapeProperties> shape_properties;
  friend bool operator==(const ChartExGridlines&, const ChartExGridlines&) = default;
};

struct ChartExAxis {
  std::uint32_t id = 0;
  std::optional<bool> hidden;
  ChartExScaling scaling = ChartExCategoryScaling{};
  std::optional<ChartExAxisTitle> title;
  std::optional<ChartExAxisUnits> units;
  std::optional<ChartExGridlines> major_gridlines;
  std::optional<ChartExGridlines> minor_gridlines;
  std::optional<std::string> major_tick_marks;
  std::optional<std::string> minor_tick_marks;
  bool tick_labels = false;
  std::optional<ChartNumberFormat> number_format;
  std::optional<ChartShapeProperties> shape_properties;
  std::optional<std::string> text_properties_xml;
  std::optional<std::string> extension_list_xml;
  friend bool operator==(const ChartExAxis&, const ChartExAxis&) = default;
};

struct ChartExPlotArea {
  std::optional<ChartShapeProperties> plot_surface;
  std::vector<ChartExSeries> series;
  std::vector<ChartExAxis> axes;
  std::optional<ChartShapeProperties> shape_properties;
  std::optional<std::string> extension_list_xml;
  friend bool operator==(const ChartExPlotArea&, const ChartExPlotArea&) = default;
};

struct ChartExLegend {
  std::optional<std::string> position;
  std::optional<std::string> align;
  std::optional<bool> overlay;
  std::optional<ChartExOffset> offset;
  std::optional<ChartShapeProperties> shape_properties;
  std::optional<std::string> text_properties_xml;
  std::optional<std::string> extension_list_xml;
  friend bool operator==(const ChartExLegend&, const ChartExLegend&) = default;
};

struct ChartExPageMargins {
  std::optional<double> left, right, top, bottom, header, footer;
  friend bool operator==(const ChartExPageMargins&, const ChartExPageMargins&) = default;
};

struct ChartExPageSetup {
  std::optional<std::uint32_t> paper_size;
  std::optional<std::uint32_t> first_page_number;
  std::optional<std::string> orientation;
  std::optional<bool> black_and_white, draft, use_first_page_number;
  std::optional<std::uint32_t> horizontal_dpi, vertical_dpi, copies;
  friend bool operator==(const ChartExPageSetup&, const ChartExPageSetup&) = default;
};

struct ChartExHeaderFooter {
  std::optional<bool> align_with_margins, different_odd_even, different_first;
  std::optional<std::string> odd_header, odd_footer, even_header, even_footer, first_header, first_footer;
  friend bool operator==(const ChartExHeaderFooter&, const ChartExHeaderFooter&) = default;
};

struct ChartExPrintSettings {
  std::optional<ChartExHeaderFooter> header_footer;
  std::optional<ChartExPageMargins> page_margins;
  std::optional<ChartExPageSetup> page_setup;
  friend bool operator==(const ChartExPrintSettings&, const ChartExPrintSettings&) = default;
};

class ChartEx;

// The chartEx part as a file held it, with the model it was read into: a
// chart that still says what was read is written back as these bytes, so
// that what the model does not describe (scheme colours, effects, attributes
// it does not name) is not lost. Copies share it; comparing charts ignores
// it.
struct ChartExSource {
  std::string xml;
  std::shared_ptr<const ChartEx> as_read;
};
struct ChartExSourceRef {
  std::shared_ptr<const ChartExSource> source;
  friend bool operator==(const ChartExSourceRef&, const ChartExSourceRef&) { return true; }
};

// Everything a chartEx chart holds; ChartEx adds the core's handle.
struct ChartExFields {
  std::optional<ChartExTitle> title;
  std::vector<ChartExData> data;
  std::optional<ChartExExternalData> external_data;
  ChartExPlotArea plot_area;
  std::optional<ChartExLegend> legend;
  std::optional<ChartShapeProperties> shape_properties;
  std::optional<std::string> text_properties_xml;
  std::optional<std::string> color_map_override_xml;
  std::vector<ChartExFormatOverride> format_overrides;
  std::optional<ChartExPrintSettings> print_settings;
  std::optional<std::string> extension_list_xml;
  std::optional<std::string> version;
  std::optional<std::string> feature_list;
  std::optional<std::string> fallback_img;
  // Further relationships of the part (embedded data, images), kept with
  // their parts and written back beside it.
  std::vector<RawDrawingRelationship> relationships;
  // The package part the chart was read from; absent for a new chart.
  std::optional<std::string> part_path;
  // The frame's mc:Fallback content as read (what programs without chartEx
  // show in its place).
  std::optional<std::string> fallback_xml;
  std::optional<ChartStyle> style;
  std::optional<ChartColorStyle> color_style;
  ChartExSourceRef source;
  friend bool operator==(const ChartExFields&, const ChartExFields&) = default;
};

class ChartEx final : public ChartExModel, public ChartExFields {
 public:
  ChartEx() = default;
  explicit ChartEx(ChartExFields fields) : ChartExFields(std::move(fields)) {}
  std::unique_ptr<ChartExModel> clone() const override { return std::make_unique<ChartEx>(*this); }
  friend bool operator==(const ChartEx& a, const ChartEx& b) {
    return static_cast<const ChartExFields&>(a) == static_cast<const ChartExFields&>(b);
  }
};

// Remembers the part a chart was read from, with the model as read.
void keep_chart_ex_source(ChartEx& chart, std::string xml);
// The bytes to store for a chart read from a part whose content has not
// changed since, or null.
const std::string* unchanged_chart_ex_source(const ChartEx& chart);

// The layout a chart shows: its first series' name when that is one of the
// nine, else "unknown".
std::string_view chart_ex_layout_name(const ChartExFields& chart);

// A layout from its name or, for the two-word ones, its snake-case
// spelling ("box_whisker"); nullopt for anything else.
std::optional<ChartExLayoutKind> chart_ex_layout_from_user_name(std::string_view name);

}  // namespace tabvell::core
