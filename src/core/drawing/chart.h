// Chart: the in-memory form of one DrawingML chart part. Readers fill it,
// writers turn it back into XML, the Python chart classes mirror it. A chart
// with one chart-type element lives in its top-level settings; a combination
// chart also lists every chart-type element (type_groups) and every axis
// (axes). Everything optional is absent unless the file stated it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cell_error_text.h"
#include "core/drawing/chart_model.h"
#include "core/drawing/chart_style.h"
#include "core/drawing/raw_drawing.h"
#include "core/enum_names.h"

namespace tabvell::core {

enum class ChartTypeKind : std::uint8_t {
  ColumnClustered,
  ColumnStacked,
  ColumnPercentStacked,
  BarClustered,
  BarStacked,
  BarPercentStacked,
  Line,
  LineStacked,
  Pie,
  PieExploded,
  Doughnut,
  Area,
  AreaStacked,
  AreaPercentStacked,
  ScatterMarkers,
  ScatterSmooth,
  ScatterLines,
  Bubble,
  Radar,
  Stock,
  Surface,
  Unsupported,
};
template <>
inline constexpr std::string_view kEnumNames<ChartTypeKind>[] = {
    "ColumnClustered", "ColumnStacked",  "ColumnPercentStacked", "BarClustered",   "BarStacked",
    "BarPercentStacked", "Line",         "LineStacked",          "Pie",            "PieExploded",
    "Doughnut",        "Area",           "AreaStacked",          "AreaPercentStacked", "ScatterMarkers",
    "ScatterSmooth",   "ScatterLines",   "Bubble",               "Radar",          "Stock",
    "Surface",         "Unsupported"};

// The kind of a chart-type element; an unsupported one carries what was
// found (or why there is none).
struct ChartType {
  ChartTypeKind kind = ChartTypeKind::ColumnClustered;
  std::string unsupported;  // only for Unsupported

  static ChartType of(ChartTypeKind k) { return {k, {}}; }
  static ChartType unsupported_kind(std::string text) { return {ChartTypeKind::Unsupported, std::move(text)}; }
  bool is_unsupported() const { return kind == ChartTypeKind::Unsupported; }
  // "ColumnClustered", ... or "Unsupported(text)".
  std::string display() const;
  // The variant of a name as display() gives it; nullopt for anything else.
  static std::optional<ChartType> parse(std::string_view name);
  friend bool operator==(const ChartType&, const ChartType&) = default;
};

// Scatter and bubble series carry x and y values instead of categories.
bool is_xy_chart(ChartTypeKind kind);

enum class DisplayBlanksAs : std::uint8_t { Gap, Span, Zero };
template <>
inline constexpr std::string_view kEnumNames<DisplayBlanksAs>[] = {"gap", "span", "zero"};

enum class AxisPosition : std::uint8_t { Bottom, Top, Left, Right };
template <>
inline constexpr std::string_view kEnumNames<AxisPosition>[] = {"bottom", "top", "left", "right"};

enum class TickMark : std::uint8_t { Cross, Inside, None, Outside };
template <>
inline constexpr std::string_view kEnumNames<TickMark>[] = {"cross", "inside", "none", "outside"};

enum class TickLabelPosition : std::uint8_t { High, Low, NextTo, None };
template <>
inline constexpr std::string_view kEnumNames<TickLabelPosition>[] = {"high", "low", "nextTo", "none"};

enum class AxisCrosses : std::uint8_t { AutoZero, Min, Max };
template <>
inline constexpr std::string_view kEnumNames<AxisCrosses>[] = {"autoZero", "min", "max"};

enum class CrossBetween : std::uint8_t { Between, MidCat };
template <>
inline constexpr std::string_view kEnumNames<CrossBetween>[] = {"between", "midCat"};

enum class AxisKind : std::uint8_t { Category, Value, Date, Series };
template <>
inline constexpr std::string_view kEnumNames<AxisKind>[] = {"Category", "Value", "Date", "Series"};

enum class LegendPosition : std::uint8_t { Right, Top, Bottom, Left, TopRight };
template <>
inline constexpr std::string_view kEnumNames<LegendPosition>[] = {"right", "top", "bottom", "left", "topRight"};

enum class DataLabelPosition : std::uint8_t {
  BestFit,
  Bottom,
  Center,
  InsideBase,
  InsideEnd,
  Left,
  OutsideEnd,
  Right,
  Top
};
template <>
inline constexpr std::string_view kEnumNames<DataLabelPosition>[] = {
    "bestFit", "bottom", "center", "insideBase", "insideEnd", "left", "outsideEnd", "right", "top"};

enum class MarkerSymbol : std::uint8_t {
  Circle,
  Dash,
  Diamond,
  Dot,
  None,
  Picture,
  Plus,
  Square,
  Star,
  Triangle,
  X,
  Auto
};
template <>
inline constexpr std::string_view kEnumNames<MarkerSymbol>[] = {"circle", "dash",   "diamond", "dot",
                                                                 "none",   "picture", "plus",  "square",
                                                                 "star",   "triangle", "x",    "auto"};

enum class TrendlineType : std::uint8_t { Linear, Exponential, Logarithmic, MovingAverage, Polynomial, Power };
template <>
inline constexpr std::string_view kEnumNames<TrendlineType>[] = {"linear",        "exponential", "logarithmic",
                                                                  "movingAverage", "polynomial",  "power"};

enum class ErrorDirection : std::uint8_t { X, Y };
template <>
inline constexpr std::string_view kEnumNames<ErrorDirection>[] = {"x", "y"};

enum class ErrorBarType : std::uint8_t { Both, Minus, Plus };
template <>
inline constexpr std::string_view kEnumNames<ErrorBarType>[] = {"both", "minus", "plus"};

enum class ErrorValueType : std::uint8_t { Custom, FixedValue, Percentage, StandardDeviation, StandardError };
template <>
inline constexpr std::string_view kEnumNames<ErrorValueType>[] = {"custom", "fixedValue", "percentage",
                                                                   "standardDeviation", "standardError"};

// The subset of DrawingML shape properties a chart models. The line part is
// present exactly when the shape has an outline element.
struct ChartLineProperties {
  std::optional<std::int64_t> width;  // EMU
  std::optional<std::string> color_hex;
  bool no_fill = false;
  std::optional<std::string> dash_style;
  friend bool operator==(const ChartLineProperties&, const ChartLineProperties&) = default;
};

struct ChartShapeProperties {
  std::optional<std::string> solid_fill_hex;
  bool no_fill = false;
  std::optional<ChartLineProperties> line;
  friend bool operator==(const ChartShapeProperties&, const ChartShapeProperties&) = default;
};

struct ChartNumberFormat {
  std::string format_code = "General";
  std::optional<bool> source_linked;
  friend bool operator==(const ChartNumberFormat&, const ChartNumberFormat&) = default;
};

// Drop, high-low and series lines, up and down bars, leader lines: present
// even without shape properties (the element is then written empty).
struct ChartLines {
  std::optional<ChartShapeProperties> shape_properties;
  friend bool operator==(const ChartLines&, const ChartLines&) = default;
};

struct UpDownBars {
  std::optional<std::uint32_t> gap_width;
  std::optional<ChartLines> up_bars;
  std::optional<ChartLines> down_bars;
  friend bool operator==(const UpDownBars&, const UpDownBars&) = default;
};

enum class DataReferenceKind : std::uint8_t { Formula, Numbers, Strings };
template <>
inline constexpr std::string_view kEnumNames<DataReferenceKind>[] = {"formula", "numbers", "strings"};

// The data of a series: a cell-range formula, or literal values. A formula
// may hold beside it the data the chart showed when its file was saved
// (its cache). Values stand at their point's position: a point without a
// value (a blank cell) is a NaN among the numbers, an empty text among the
// strings.
struct DataReference {
  DataReferenceKind kind = DataReferenceKind::Numbers;
  std::string formula;
  std::vector<double> numbers;
  std::vector<std::string> strings;
  // The number format of the numbers, as the cache states it once for all
  // of them; and, by index in increasing order, the points whose own
  // format differs from it.
  std::optional<std::string> format_code;
  std::vector<std::pair<std::uint32_t, std::string>> point_formats;
  // The points of the numbers that show an error value (a cell holding
  // #N/A, say), by index in increasing order; their numbers are gaps.
  std::vector<std::pair<std::uint32_t, CellError>> errors;

  static DataReference of_formula(std::string f) { return {DataReferenceKind::Formula, std::move(f), {}, {}, {}, {}, {}}; }
  static DataReference of_numbers(std::vector<double> n) {
    return {DataReferenceKind::Numbers, {}, std::move(n), {}, {}, {}, {}};
  }
  static DataReference of_strings(std::vector<std::string> s) {
    return {DataReferenceKind::Strings, {}, {}, std::move(s), {}, {}, {}};
  }
  // Whether the data beside a formula, or the literal data, is held as
  // numbers rather than texts.
  bool holds_numbers() const {
    return kind == DataReferenceKind::Numbers || (strings.empty() && !numbers.empty());
  }
  // Gaps compare equal: a chart read from a file with blank cells still
  // equals what was read.
  friend bool operator==(const DataReference& a, const DataReference& b) {
    const auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    return a.kind == b.kind && a.formula == b.formula && a.strings == b.strings &&
           std::equal(a.numbers.begin(), a.numbers.end(), b.numbers.begin(), b.numbers.end(), same) &&
           a.format_code == b.format_code && a.point_formats == b.point_formats && a.errors == b.errors;
  }
};

// What the data of a reference is read as where a chart shows it: numbers
// (values, x and y values, bubble sizes, error amounts), texts (series
// names, titles), or categories, which are numbers when every cell that
// holds something holds a number and texts otherwise.
enum class ChartDataRole : std::uint8_t { Numbers, Texts, Categories };

struct Marker {
  std::optional<MarkerSymbol> symbol;
  std::optional<std::uint8_t> size;
  friend bool operator==(const Marker&, const Marker&) = default;
};

struct DataPoint {
  std::uint32_t index = 0;
  std::optional<Marker> marker;
  std::optional<std::uint32_t> explosion;
  std::optional<ChartShapeProperties> shape_properties;
  friend bool operator==(const DataPoint&, const DataPoint&) = default;
};

struct DataLabels {
  std::optional<bool> show_legend_key;
  std::optional<bool> show_value;
  std::optional<bool> show_category_name;
  std::optional<bool> show_series_name;
  std::optional<bool> show_percent;
  std::optional<bool> show_bubble_size;
  std::optional<std::string> separator;
  std::optional<DataLabelPosition> position;
  std::optional<ChartNumberFormat> number_format;
  std::optional<bool> show_leader_lines;
  std::optional<ChartLines> leader_lines;
  friend bool operator==(const DataLabels&, const DataLabels&) = default;
};

struct Trendline {
  TrendlineType trendline_type = TrendlineType::Linear;
  std::optional<std::string> name;
  std::optional<std::uint32_t> order;
  std::optional<std::uint32_t> period;
  std::optional<double> forward;
  std::optional<double> backward;
  std::optional<double> intercept;
  std::optional<bool> display_r_squared;
  std::optional<bool> display_equation;
  friend bool operator==(const Trendline&, const Trendline&) = default;
};

struct ErrorBars {
  ErrorDirection direction = ErrorDirection::Y;
  ErrorBarType bar_type = ErrorBarType::Both;
  ErrorValueType value_type = ErrorValueType::FixedValue;
  std::optional<double> value;
  std::optional<bool> no_end_cap;
  friend bool operator==(const ErrorBars&, const ErrorBars&) = default;
};

struct DataSeries {
  // A literal name, or the formula of the cell that holds it.
  std::optional<std::string> name;
  // Present when the name is a cell reference: the cell's text as cached.
  std::optional<std::string> name_cache;
  DataReference values;
  std::optional<DataReference> categories;  // x values of scatter and bubble series
  std::optional<DataLabels> data_labels;
  std::optional<Trendline> trendline;
  std::optional<ErrorBars> error_bars;
  std::optional<Marker> marker;
  std::vector<DataPoint> data_points;
  std::optional<bool> smooth;
  std::optional<std::uint32_t> explosion;
  std::optional<bool> invert_if_negative;
  std::optional<ChartShapeProperties> shape_properties;
  std::optional<std::string> raw_xml;  // the series' extension list as read
  friend bool operator==(const DataSeries&, const DataSeries&) = default;
};

struct Axis {
  std::optional<std::string> title;
  std::optional<double> minimum;
  std::optional<double> maximum;
  std::optional<double> major_unit;
  std::optional<double> minor_unit;
  std::optional<AxisPosition> position;
  std::optional<ChartNumberFormat> number_format;
  bool major_gridlines = false;
  bool minor_gridlines = false;
  std::optional<ChartShapeProperties> major_gridlines_shape_properties;
  std::optional<ChartShapeProperties> minor_gridlines_shape_properties;
  std::optional<TickMark> major_tick_mark;
  std::optional<TickMark> minor_tick_mark;
  std::optional<TickLabelPosition> label_position;
  std::optional<bool> delete_;  // hidden; absent means shown
  std::optional<AxisCrosses> crosses;
  std::optional<CrossBetween> cross_between;
  std::optional<ChartShapeProperties> shape_properties;
  AxisKind axis_kind = AxisKind::Category;
  std::optional<std::string> raw_xml;
  friend bool operator==(const Axis&, const Axis&) = default;
};

// One axis of a combination chart, with the ids that tie it to its
// chart-type elements and to the axis it crosses.
struct ChartAxis {
  std::uint32_t id = 0;
  std::uint32_t cross_id = 0;
  Axis axis;
  friend bool operator==(const ChartAxis&, const ChartAxis&) = default;
};

struct Legend {
  LegendPosition position = LegendPosition::Right;
  bool overlay = false;
  std::optional<ChartShapeProperties> shape_properties;
  friend bool operator==(const Legend&, const Legend&) = default;
};

struct ManualLayout {
  std::optional<double> x, y, width, height;
  friend bool operator==(const ManualLayout&, const ManualLayout&) = default;
};

struct Layout {
  std::optional<ManualLayout> manual_layout;
  friend bool operator==(const Layout&, const Layout&) = default;
};

struct View3D {
  std::optional<std::int32_t> rotate_x;
  std::optional<std::int32_t> rotate_y;
  std::optional<std::uint32_t> depth_percent;
  std::optional<std::uint32_t> height_percent;
  std::optional<std::uint32_t> perspective;
  std::optional<bool> right_angle_axes;
  friend bool operator==(const View3D&, const View3D&) = default;
};

struct ChartDataTable {
  std::optional<bool> show_horizontal_border;
  std::optional<bool> show_vertical_border;
  std::optional<bool> show_outline;
  std::optional<bool> show_keys;
  friend bool operator==(const ChartDataTable&, const ChartDataTable&) = default;
};

// The settings one chart-type element carries; the chart holds one set for
// its first (or only) element, each type group its own.
struct ChartTypeSettings {
  ChartType chart_type;
  bool is_3d = false;
  std::vector<DataSeries> series;
  std::optional<DataLabels> data_labels;
  std::optional<bool> vary_colors;
  std::optional<std::uint32_t> gap_width;
  std::optional<std::int32_t> overlap;
  std::optional<std::uint32_t> first_slice_angle;
  std::optional<std::uint32_t> hole_size;
  std::optional<std::uint32_t> bubble_scale;
  std::optional<bool> show_negative_bubbles;
  std::optional<bool> wireframe;
  std::optional<std::string> radar_style;
  std::optional<ChartLines> drop_lines;
  std::optional<ChartLines> high_low_lines;
  std::optional<ChartLines> series_lines;
  std::optional<UpDownBars> up_down_bars;
  friend bool operator==(const ChartTypeSettings&, const ChartTypeSettings&) = default;
};

// One chart-type element of a combination chart.
struct ChartTypeGroup : ChartTypeSettings {
  std::vector<std::uint32_t> axis_ids;
  std::optional<std::string> raw_xml;
  friend bool operator==(const ChartTypeGroup&, const ChartTypeGroup&) = default;
};

class Chart;

// The chart part as a file held it: its bytes, the relationships its XML
// names (with their parts), and the model it was read into. A chart whose
// model still equals what was read is written back as these bytes, so that
// what the model does not describe (text formatting, scheme colours, single
// data labels, drawings over the chart, embedded data) is not lost.
struct ChartSource {
  std::string xml;
  std::vector<RawDrawingRelationship> relationships;
  std::shared_ptr<const Chart> as_read;
};

// Copies share the source (it never changes once read); comparing charts
// ignores it.
struct ChartSourceRef {
  std::shared_ptr<const ChartSource> source;
  friend bool operator==(const ChartSourceRef&, const ChartSourceRef&) { return true; }
};

// Everything a chart holds; Chart adds the core's handle on top.
struct ChartData : ChartTypeSettings {
  std::optional<std::string> title;
  // Present when the title is a cell reference: the cell's text as cached.
  std::optional<std::string> title_cache;
  std::optional<Axis> category_axis;
  std::optional<Axis> value_axis;
  std::optional<Axis> series_axis;
  std::optional<Legend> legend;
  std::optional<View3D> view_3d;
  std::optional<ChartDataTable> data_table;
  std::optional<DisplayBlanksAs> display_blanks_as;
  std::optional<bool> plot_visible_only;
  std::optional<Layout> layout;
  std::optional<ChartShapeProperties> shape_properties;
  std::optional<bool> auto_title_deleted;
  std::optional<bool> rounded_corners;
  std::optional<bool> show_dlbls_over_max;
  std::vector<ChartTypeGroup> type_groups;
  std::vector<ChartAxis> axes;
  std::optional<ChartStyle> style;
  std::optional<ChartColorStyle> color_style;
  // Extension lists kept as read, by the element they stood in: "chartSpace",
  // "chart", "plotArea" and "chartType" (the single chart-type element).
  std::map<std::string, std::string> raw_xml;
  ChartSourceRef source;
  friend bool operator==(const ChartData&, const ChartData&) = default;
};

class Chart final : public ChartModel, public ChartData {
 public:
  Chart() = default;
  explicit Chart(ChartData data) : ChartData(std::move(data)) {}
  std::unique_ptr<ChartModel> clone() const override { return std::make_unique<Chart>(*this); }
  friend bool operator==(const Chart& a, const Chart& b) {
    return static_cast<const ChartData&>(a) == static_cast<const ChartData&>(b);
  }
};

// A new chart of the given type with nothing else set.
Chart new_chart(ChartType type);

// Remembers the part a chart was read from, with the model as read.
void keep_chart_source(Chart& chart, std::string xml, std::vector<RawDrawingRelationship> relationships);
// Whether a chart gets a chart part when saved: every supported chart, and
// an unsupported one that was read from a part (it goes back as read).
bool chart_is_written(const Chart& chart);
// Each formula of the chart (the references of its series and of its
// title), as the model holds it: what writers scan before they write.
void for_each_chart_formula(const Chart& chart, const std::function<void(std::string_view)>& visit);
// The bytes to store for a chart that was read and has not changed since
// (an unsupported chart is always stored as read), or null.
const std::string* unchanged_chart_source(const Chart& chart);

}  // namespace tabvell::core
