/*
 * Turns a chart model into the XML text of a DrawingML chart part. chart_part_bytes picks the
 * path: a chart that still has its unchanged source goes through kept_chart_xml, which at most
 * moves one extension list, and any other is generated by write_chart_xml through a ChartWriter.
 * The writer walks the model from the top down, and its methods append to one shared xml::Writer,
 * so the order of calls is the order of elements in the part. element_form decides which children
 * a chart-type element may hold, and XML kept from reading goes back raw at the end of its
 * element.
 */
#include "drawingml/chart/chart_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/number_text.h"
#include "base/xml/reader.h"
#include "base/xml/writer.h"
#include "drawingml/chart/chart_data_xml.h"
#include "drawingml/chart/chart_reader.h"

namespace tabvell::drawingml {
namespace {

using core::Axis;
using core::Chart;
using core::ChartLines;
using core::ChartShapeProperties;
using core::ChartTypeKind;
using core::ChartTypeSettings;

// These tables are indexed by the numeric value of an enum, so entries must stand in the order of
// its enumerators; adding or moving an enumerator means changing the table with it. The first
// entry is also the fallback in text_of.
constexpr std::string_view kLabelPositions[] = {"bestFit", "b", "ctr", "inBase", "inEnd", "l", "outEnd", "r", "t"};
constexpr std::string_view kTrendlineTypes[] = {"linear", "exp", "log", "movingAvg", "poly", "power"};
constexpr std::string_view kErrorValueTypes[] = {"cust", "fixedVal", "percentage", "stdDev", "stdErr"};
constexpr std::string_view kTickMarks[] = {"cross", "in", "none", "out"};
constexpr std::string_view kAxisPositions[] = {"b", "t", "l", "r"};
// The order differs from kAxisPositions because each table follows its own enum, so the two cannot
// be merged.
constexpr std::string_view kLegendPositions[] = {"r", "t", "b", "l", "tr"};

// N is deduced from the table, so the bound check follows its length. A code past the end gives
// the first text, which keeps the attribute filled: code 7 looked up in kTickMarks, which has four
// entries, gives "cross".
template <class E, std::size_t N>
std::string_view text_of(E value, const std::string_view (&texts)[N]) {
  const auto code = static_cast<std::size_t>(value);
  return code < N ? texts[code] : texts[0];
}

// The kinds of series element; each chart-type element holds one kind, and
// each kind allows its own children.
enum class SeriesForm : std::uint8_t { Line, Scatter, Radar, Bar, Area, Pie, Bubble, Surface };

// What one chart-type element may hold beside its series, in the order the
// format gives its children. A setting the element has no place for is
// not written: programs that check the part against the format refuse it.
struct ElementForm {
  // Points at a string literal, so the view stays valid however the form is copied.
  std::string_view name;
  SeriesForm series = SeriesForm::Line;
  // Colours and labels start out true and the flags after them false, so element_form states just
  // the departures from that.
  bool vary_colors = true;
  bool data_labels = true;
  bool gap_width = false;
  bool overlap = false;
  bool series_lines = false;
  bool drop_lines = false;
  bool high_low_lines = false;
  bool up_down_bars = false;
  bool bubbles = false;  // bubbleScale and showNegBubbles
  bool first_slice_angle = false;
  bool hole_size = false;
  bool wireframe = false;
  // How many axis ids the element names.
  std::uint8_t min_axes = 2, max_axes = 2;
};

// A stock chart draws three or four series (high-low-close, or
// open-high-low-close); other counts are a line chart with the same lines
// and bars, which is what such a chart draws.
bool stock_form(const ChartTypeSettings& s) { return s.series.size() >= 3 && s.series.size() <= 4; }

// No value means the kind has no element: plot_area then skips the group, or for a lone chart
// writes neither element nor axes. The switch has no default, so a compiler can warn when a kind
// is added; the return after it covers values outside the enumerators.
std::optional<ElementForm> element_form(const ChartTypeSettings& s) {
  using K = ChartTypeKind;
  using F = SeriesForm;
  // Stock, doughnut, scatter, bubble and radar charts have no 3-D element here, so their branches
  // do not look at this.
  const bool three_d = s.is_3d;
  switch (s.chart_type.kind) {
    case K::ColumnClustered:
    case K::ColumnStacked:
    case K::ColumnPercentStacked:
    case K::BarClustered:
    case K::BarStacked:
    case K::BarPercentStacked: {
      ElementForm f{three_d ? "c:bar3DChart" : "c:barChart", F::Bar};
      f.gap_width = true;
      // The 3-D bar element has a gap width but no place for overlap or series lines.
      f.overlap = f.series_lines = !three_d;
      // min_axes stays 2, so names_series_axis goes by whether the model has a series axis.
      if (three_d) f.max_axes = 3;
      return f;
    }
    case K::Line:
    case K::LineStacked: {
      ElementForm f{three_d ? "c:line3DChart" : "c:lineChart", F::Line};
      f.drop_lines = true;
      f.high_low_lines = f.up_down_bars = !three_d;
      // Both bounds rise to 3 because a 3-D line chart has to name a series axis; id 3 is then
      // written even when the model holds no such axis.
      if (three_d) f.min_axes = f.max_axes = 3;
      return f;
    }
    case K::Stock: {
      // chart_type_element makes the same test, since the line element needs a c:grouping and the
      // stock element has none. Two series or five take this branch, three or four do not.
      if (!stock_form(s)) {
        ElementForm f{"c:lineChart", F::Line};
        f.drop_lines = f.high_low_lines = f.up_down_bars = true;
        return f;
      }
      ElementForm f{"c:stockChart", F::Line};
      f.vary_colors = false;
      f.drop_lines = f.high_low_lines = f.up_down_bars = true;
      return f;
    }
    case K::Pie:
    case K::PieExploded: {
      ElementForm f{three_d ? "c:pie3DChart" : "c:pieChart", F::Pie};
      f.first_slice_angle = !three_d;
      // Zero also keeps plot_area from calling default_axes, and makes it clear any ids a pie
      // group holds.
      f.min_axes = f.max_axes = 0;
      return f;
    }
    case K::Doughnut: {
      ElementForm f{"c:doughnutChart", F::Pie};
      f.first_slice_angle = f.hole_size = true;
      f.min_axes = f.max_axes = 0;
      return f;
    }
    case K::Area:
    case K::AreaStacked:
    case K::AreaPercentStacked: {
      ElementForm f{three_d ? "c:area3DChart" : "c:areaChart", F::Area};
      f.drop_lines = true;
      if (three_d) f.max_axes = 3;
      return f;
    }
    case K::ScatterMarkers:
    case K::ScatterSmooth:
    case K::ScatterLines: return ElementForm{"c:scatterChart", F::Scatter};
    case K::Bubble: {
      ElementForm f{"c:bubbleChart", F::Bubble};
      f.bubbles = true;
      return f;
    }
    case K::Radar: return ElementForm{"c:radarChart", F::Radar};
    case K::Surface: {
      ElementForm f{three_d ? "c:surface3DChart" : "c:surfaceChart", F::Surface};
      f.vary_colors = f.data_labels = false;
      f.wireframe = true;
      // A flat surface keeps min_axes at 2, yet a lone one still names id 3, through the test on
      // the kind in names_series_axis.
      f.max_axes = 3;
      if (three_d) f.min_axes = 3;
      return f;
    }
    case K::Unsupported: return std::nullopt;
  }
  return std::nullopt;
}

// Whether the chart's own chart-type element names the series axis (id 3),
// which the default axes then write.
bool names_series_axis(const ElementForm& form, const ChartTypeSettings& s, bool has_series_axis) {
  // A 3-D column chart (2 to 3 axes) names id 3 when the model has a series axis, a 3-D line chart
  // (3 to 3) does so regardless, and a flat bar chart (2 to 2) does not even if the model holds
  // one.
  return form.max_axes == 3 && (form.min_axes == 3 || has_series_axis || s.chart_type.kind == ChartTypeKind::Surface);
}

// The widest line the format has, in EMU (1,584 points). Settings past
// the format's bounds (as another format may hold them) are written at the
// bound.
constexpr std::int64_t kMaxLineWidth = 20116800;


// Built for one document: write_chart_xml makes a new instance for each chart, and document ends
// by taking the text out of the writer. Methods that open an element also close it, so a caller
// needs just the right parent to be open and the right moment in the child order.
class ChartWriter {
 public:
  // The pointer is borrowed, so the callback must outlive the call to document. Null means that
  // formulas are written as the model holds them.
  explicit ChartWriter(const ChartFormulaText* formula_text)
      : w_(xml::WriterOptions{xml::kFiveEntities, xml::kFiveEntities}), formula_text_(formula_text) {}

  std::string document(const Chart& chart);

 private:
  // Attributes go to the tag opened last, so the attribute call has to follow empty_element
  // directly.
  void value(std::string_view element, std::string_view v) {
    w_.empty_element(element);
    w_.attribute("val", v);
  }
  void value_uint(std::string_view element, std::uint64_t v) {
    w_.empty_element(element);
    w_.attribute_uint("val", v);
  }
  void value_int(std::string_view element, std::int64_t v) {
    w_.empty_element(element);
    w_.attribute_int("val", v);
  }
  void value_float(std::string_view element, double v) { value(element, format_f64(v)); }
  // Unset writes no element while false writes an explicit 0, so the model's difference between
  // "not stated" and "off" survives.
  void flag(std::string_view element, const std::optional<bool>& f) {
    if (f) value(element, *f ? "1" : "0");
  }
  // The callback may give another spelling of the formula for the file; an empty answer leaves the
  // formula as it is. The string it returns must live until text_element is done, because a view
  // of it is passed on.
  void formula_element(std::string_view formula) {
    std::optional<std::string> stored;
    if (formula_text_) stored = (*formula_text_)(formula);
    text_element("c:f", stored ? std::string_view(*stored) : formula);
  }
  void text_element(std::string_view element, std::string_view text) {
    w_.start_element(element);
    w_.text(text);
    w_.end_element(element);
  }
  // Passes the number on without bounds; callers with a range to keep clamp first and use
  // value_uint.
  template <class T>
  void opt_uint(std::string_view element, const std::optional<T>& v) {
    if (v) value_uint(element, *v);
  }

  void plot_area(const Chart& chart);
  void chart_type_element(const ChartTypeSettings& settings, const ElementForm& form,
                          const std::vector<std::uint32_t>& axis_ids, const std::string* kept);
  void legend(const core::Legend& legend);
  void view_3d(const core::View3D& view);
  void data_table(const core::ChartDataTable& table);
  void up_down_bars(const core::UpDownBars& bars);
  void chart_lines(std::string_view element, const ChartLines& lines);
  void series(const core::DataSeries& s, std::size_t index, SeriesForm form);
  void data_labels(const core::DataLabels& labels);
  void data_reference(std::string_view element, const core::DataReference& ref, bool numbers);
  void marker(const core::Marker& m);
  void trendline(const core::Trendline& t);
  void error_bars(const core::ErrorBars& e);
  void text_reference(std::string_view formula, const std::optional<std::string>& cache);
  void title(const std::string& text, const std::optional<std::string>& cache);
  void rich_title(std::string_view text);
  void default_axes(const Chart& chart, bool series_axis);
  void axis_element(std::string_view element, std::uint32_t id, std::uint32_t cross_id, const Axis* axis,
                    std::string_view default_position);
  void shape_properties(const ChartShapeProperties& sp);
  void solid_fill(std::string_view hex);
  void number_format(const core::ChartNumberFormat& f);

  xml::Writer w_;
  const ChartFormulaText* formula_text_ = nullptr;
};

// The children of c:chartSpace and c:chart stand in the sequence the format fixes, so these
// statements cannot be reordered freely.
std::string ChartWriter::document(const Chart& chart) {
  w_.declaration();
  w_.start_element("c:chartSpace");
  w_.attribute("xmlns:c", "http://schemas.openxmlformats.org/drawingml/2006/chart");
  w_.attribute("xmlns:a", "http://schemas.openxmlformats.org/drawingml/2006/main");
  w_.attribute("xmlns:r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships");
  // Kept extension lists may use prefixes the source declared on its root.
  if (auto it = chart.raw_xml.find("xmlns"); it != chart.raw_xml.end()) {
    // Holds one attribute a line as name=value. The split is at the first equals sign, so one
    // inside the value stays there, and a line without any is skipped. attribute_raw writes the
    // value as kept, without escaping it again.
    std::string_view rest = it->second;
    while (!rest.empty()) {
      // When no newline is left, substr(0, npos) takes the whole rest, and the empty remainder
      // ends the loop.
      const std::size_t nl = rest.find('\n');
      const std::string_view line = rest.substr(0, nl);
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
      const std::size_t eq = line.find('=');
      if (eq != std::string_view::npos) w_.attribute_raw(line.substr(0, eq), line.substr(eq + 1));
    }
  }
  flag("c:roundedCorners", chart.rounded_corners);
  w_.start_element("c:chart");
  if (chart.title) title(*chart.title, chart.title_cache);
  flag("c:autoTitleDeleted", chart.auto_title_deleted);
  if (chart.view_3d) view_3d(*chart.view_3d);
  plot_area(chart);
  if (chart.legend) legend(*chart.legend);
  flag("c:plotVisOnly", chart.plot_visible_only);
  if (chart.display_blanks_as) value("c:dispBlanksAs", core::enum_name(*chart.display_blanks_as));
  flag("c:showDLblsOverMax", chart.show_dlbls_over_max);
  // The extension list has to close c:chart, behind showDLblsOverMax. kept_chart_xml restores this
  // same order in source text.
  if (auto it = chart.raw_xml.find("chart"); it != chart.raw_xml.end()) w_.raw(it->second);
  w_.end_element("c:chart");
  if (chart.shape_properties) shape_properties(*chart.shape_properties);
  if (auto it = chart.raw_xml.find("chartSpace"); it != chart.raw_xml.end()) w_.raw(it->second);
  w_.end_element("c:chartSpace");
  return w_.take();
}

void ChartWriter::plot_area(const Chart& chart) {
  w_.start_element("c:plotArea");
  // Each of the four numbers is written when set. Without a manual layout an empty c:layout leaves
  // the placement to the program that draws the chart.
  if (chart.layout && chart.layout->manual_layout) {
    const core::ManualLayout& m = *chart.layout->manual_layout;
    w_.start_element("c:layout");
    w_.start_element("c:manualLayout");
    if (m.x) value_float("c:x", *m.x);
    if (m.y) value_float("c:y", *m.y);
    if (m.width) value_float("c:w", *m.width);
    if (m.height) value_float("c:h", *m.height);
    w_.end_element("c:manualLayout");
    w_.end_element("c:layout");
  } else {
    w_.empty_element("c:layout");
  }
  const auto kept = chart.raw_xml.find("chartType");
  const std::string* chart_kept = kept == chart.raw_xml.end() ? nullptr : &kept->second;
  // Two or more groups make a combined chart, whose groups name axis ids held in the model and
  // whose axes come from chart.axes. With one group or none the ids are made up here as 1, 2 and
  // 3, and the axes come from the chart's category, value and series axes.
  if (chart.type_groups.size() >= 2) {
    for (const core::ChartTypeGroup& g : chart.type_groups) {
      const std::optional<ElementForm> form = element_form(g);
      if (!form) continue;
      // An element names as many axes as its kind has: a flat chart read
      // with a third id keeps the first two.
      std::vector<std::uint32_t> ids = g.axis_ids;
      // For a bar group, {10, 20, 30} becomes {10, 20}; a pie group loses all its ids because its
      // maximum is 0. A list that is too short is not filled up.
      if (ids.size() > form->max_axes) ids.resize(form->max_axes);
      chart_type_element(g, *form, ids, g.raw_xml ? &*g.raw_xml : nullptr);
    }
    // Value axes without a position go left for the first and right for later ones, so a secondary
    // axis does not land on the primary. Axes held as category, value, category, value with no
    // positions come out as b, l, b, r. A position in the model wins.
    bool first_value = true;
    for (const core::ChartAxis& a : chart.axes) {
      // The chart is const, so the missing position is filled in on a copy.
      Axis copy = a.axis;
      const bool is_value = copy.axis_kind == core::AxisKind::Value;
      if (!copy.position) {
        copy.position = is_value ? (first_value ? core::AxisPosition::Left : core::AxisPosition::Right)
                                 : core::AxisPosition::Bottom;
      }
      if (is_value) {
        axis_element("c:valAx", a.id, a.cross_id, &copy, first_value ? "l" : "r");
        first_value = false;
      } else {
        const std::string_view element = copy.axis_kind == core::AxisKind::Date     ? "c:dateAx"
                                         : copy.axis_kind == core::AxisKind::Series ? "c:serAx"
                                                                                    : "c:catAx";
        axis_element(element, a.id, a.cross_id, &copy, "b");
      }
    }
  } else {
    // Without groups the chart serves as its own settings through the shared base, so both cases
    // use the code below.
    const ChartTypeSettings& settings =
        chart.type_groups.empty() ? static_cast<const ChartTypeSettings&>(chart) : chart.type_groups.front();
    if (const std::optional<ElementForm> form = element_form(settings)) {
      // The ids the default axes take: 1 for the category axis (or the
      // first value axis of an xy chart), 2 for the value axis, 3 for the
      // series axis.
      std::vector<std::uint32_t> ids;
      // Worked out once for both the id list and default_axes: an id named without its axis, or an
      // axis nobody names, would make the part inconsistent.
      const bool series_axis = names_series_axis(*form, settings, chart.series_axis.has_value());
      if (form->max_axes > 0) ids = {1, 2};
      if (series_axis) ids.push_back(3);
      chart_type_element(settings, *form, ids, chart_kept);
      if (form->max_axes > 0) default_axes(chart, series_axis);
    }
  }
  // The data table comes after the axes, and kept XML comes last in the plot area.
  if (chart.data_table) data_table(*chart.data_table);
  if (auto it = chart.raw_xml.find("plotArea"); it != chart.raw_xml.end()) w_.raw(it->second);
  w_.end_element("c:plotArea");
}

// The kind picks the leading style elements and the form picks the name and the optional children,
// so both must come from the same settings. One fixed order of statements serves every element,
// because a child the form does not allow is just left out.
void ChartWriter::chart_type_element(const ChartTypeSettings& s, const ElementForm& form,
                                     const std::vector<std::uint32_t>& axis_ids, const std::string* kept) {
  using K = ChartTypeKind;
  const K kind = s.chart_type.kind;
  w_.start_element(form.name);
  // Columns and horizontal bars share one element and differ in barDir, which the format puts
  // before grouping.
  const auto bar = [&](std::string_view dir, std::string_view grouping) {
    value("c:barDir", dir);
    value("c:grouping", grouping);
  };
  switch (kind) {
    case K::ColumnClustered: bar("col", "clustered"); break;
    case K::ColumnStacked: bar("col", "stacked"); break;
    case K::ColumnPercentStacked: bar("col", "percentStacked"); break;
    case K::BarClustered: bar("bar", "clustered"); break;
    case K::BarStacked: bar("bar", "stacked"); break;
    case K::BarPercentStacked: bar("bar", "percentStacked"); break;
    case K::Line:
    case K::Area: value("c:grouping", "standard"); break;
    case K::LineStacked:
    case K::AreaStacked: value("c:grouping", "stacked"); break;
    case K::AreaPercentStacked: value("c:grouping", "percentStacked"); break;
    case K::Stock:
      // Must agree with the choice of element in element_form: c:stockChart takes no grouping,
      // while the line chart that replaces it needs one.
      if (!stock_form(s)) value("c:grouping", "standard");
      break;
    case K::ScatterMarkers: value("c:scatterStyle", "marker"); break;
    case K::ScatterSmooth: value("c:scatterStyle", "smoothMarker"); break;
    case K::ScatterLines: value("c:scatterStyle", "lineMarker"); break;
    case K::Radar: {
      // The format knows three radar styles; another text read from a file
      // is drawn with markers.
      const std::string style = s.radar_style.value_or("marker");
      // A style such as "smooth" is written as "marker". The conditional makes a temporary string
      // that lives until the call returns, so passing it as a view holds.
      value("c:radarStyle", style == "standard" || style == "filled" ? style : "marker");
      break;
    }
    // Pie, doughnut, bubble and surface elements have no leading style child. Unsupported kinds do
    // not get this far, since element_form gives them no form.
    default: break;
  }
  if (form.wireframe) flag("c:wireframe", s.wireframe);
  if (form.vary_colors) flag("c:varyColors", s.vary_colors);
  for (std::size_t i = 0; i < s.series.size(); ++i) series(s.series[i], i, form.series);
  if (form.data_labels && s.data_labels) data_labels(*s.data_labels);
  // A gap of 650 is written as 500, and an overlap of -120 as -100. The gap is unsigned, so it
  // needs no lower bound.
  if (form.gap_width && s.gap_width) value_uint("c:gapWidth", std::min<std::uint32_t>(*s.gap_width, 500));
  if (form.overlap && s.overlap) value_int("c:overlap", std::clamp<std::int32_t>(*s.overlap, -100, 100));
  if (form.series_lines && s.series_lines) chart_lines("c:serLines", *s.series_lines);
  if (form.drop_lines && s.drop_lines) chart_lines("c:dropLines", *s.drop_lines);
  if (form.high_low_lines && s.high_low_lines) chart_lines("c:hiLowLines", *s.high_low_lines);
  if (form.up_down_bars && s.up_down_bars) up_down_bars(*s.up_down_bars);
  if (form.bubbles) {
    if (s.bubble_scale) value_uint("c:bubbleScale", std::min<std::uint32_t>(*s.bubble_scale, 300));
    flag("c:showNegBubbles", s.show_negative_bubbles);
  }
  // Ids follow the lines, bars and bubble settings but would precede the slice angle and hole
  // size; the forms with those two have no axes, so the lists do not meet.
  for (const std::uint32_t id : axis_ids) value_uint("c:axId", id);
  if (form.first_slice_angle && s.first_slice_angle) {
    value_uint("c:firstSliceAng", std::min<std::uint32_t>(*s.first_slice_angle, 360));
  }
  // A hole of 0 is written as 1 and one of 95 as 90.
  if (form.hole_size && s.hole_size) value_uint("c:holeSize", std::clamp<std::uint32_t>(*s.hole_size, 1, 90));
  if (kept) w_.raw(*kept);
  w_.end_element(form.name);
}

void ChartWriter::legend(const core::Legend& legend) {
  w_.start_element("c:legend");
  value("c:legendPos", text_of(legend.position, kLegendPositions));
  if (legend.overlay) value("c:overlay", "1");
  if (legend.shape_properties) shape_properties(*legend.shape_properties);
  w_.end_element("c:legend");
}

// Each setting is clamped on its own: a rotate_x of 120 becomes 90, a height_percent of 0 becomes
// 5. The format places hPercent between the two rotations, which is why angles and percentages
// alternate.
void ChartWriter::view_3d(const core::View3D& v) {
  w_.start_element("c:view3D");
  if (v.rotate_x) value_int("c:rotX", std::clamp<std::int32_t>(*v.rotate_x, -90, 90));
  if (v.height_percent) value_uint("c:hPercent", std::clamp<std::uint32_t>(*v.height_percent, 5, 500));
  if (v.rotate_y) value_int("c:rotY", std::clamp<std::int32_t>(*v.rotate_y, 0, 360));
  if (v.depth_percent) value_uint("c:depthPercent", std::clamp<std::uint32_t>(*v.depth_percent, 20, 2000));
  flag("c:rAngAx", v.right_angle_axes);
  if (v.perspective) value_uint("c:perspective", std::min<std::uint32_t>(*v.perspective, 240));
  w_.end_element("c:view3D");
}

void ChartWriter::data_table(const core::ChartDataTable& t) {
  w_.start_element("c:dTable");
  flag("c:showHorzBorder", t.show_horizontal_border);
  flag("c:showVertBorder", t.show_vertical_border);
  flag("c:showOutline", t.show_outline);
  flag("c:showKeys", t.show_keys);
  w_.end_element("c:dTable");
}

void ChartWriter::up_down_bars(const core::UpDownBars& b) {
  w_.start_element("c:upDownBars");
  if (b.gap_width) value_uint("c:gapWidth", std::min<std::uint32_t>(*b.gap_width, 500));
  // Up and down bars have the same content as a line element, an optional c:spPr, so chart_lines
  // writes them too.
  if (b.up_bars) chart_lines("c:upBars", *b.up_bars);
  if (b.down_bars) chart_lines("c:downBars", *b.down_bars);
  w_.end_element("c:upDownBars");
}

void ChartWriter::chart_lines(std::string_view element, const ChartLines& lines) {
  // The element's presence is what turns the lines on, so it is written even with nothing to put
  // in it.
  if (!lines.shape_properties) {
    w_.empty_element(element);
    return;
  }
  w_.start_element(element);
  shape_properties(*lines.shape_properties);
  w_.end_element(element);
}

// A reference to the cell that holds a text, with the text as cached.
void ChartWriter::text_reference(std::string_view formula, const std::optional<std::string>& cache) {
  w_.start_element("c:strRef");
  formula_element(formula);
  // The reference stands for one text, so the cache is a single point with index 0. Without a
  // cache just the formula is written.
  if (cache) {
    w_.start_element("c:strCache");
    value_uint("c:ptCount", 1);
    w_.start_element("c:pt");
    w_.attribute("idx", "0");
    text_element("c:v", *cache);
    w_.end_element("c:pt");
    w_.end_element("c:strCache");
  }
  w_.end_element("c:strRef");
}

// One order of children suits each form of series; the tests on form leave out what that kind of
// series has no place for.
void ChartWriter::series(const core::DataSeries& s, std::size_t index, SeriesForm form) {
  using F = SeriesForm;
  w_.start_element("c:ser");
  value_uint("c:idx", index);
  value_uint("c:order", index);
  if (s.name) {
    w_.start_element("c:tx");
    // A cached text marks the name as a reference whatever the name looks like; without one its
    // spelling decides. "Sheet1!$A$1" becomes a c:strRef, while "Sales" is written as c:v.
    if (s.name_cache || is_cell_reference_text(*s.name)) {
      text_reference(*s.name, s.name_cache);
    } else {
      text_element("c:v", *s.name);
    }
    w_.end_element("c:tx");
  }
  if (s.shape_properties) shape_properties(*s.shape_properties);
  // Each kind of series has its own of these: bars and bubbles invert
  // their fill below zero, lines, points and radar lines carry markers,
  // pie slices are pulled out.
  if (form == F::Bar || form == F::Bubble) flag("c:invertIfNegative", s.invert_if_negative);
  if ((form == F::Line || form == F::Scatter || form == F::Radar) && s.marker) marker(*s.marker);
  if (form == F::Pie) opt_uint("c:explosion", s.explosion);
  // Surface series take neither single points nor labels.
  if (form != F::Surface) {
    for (const core::DataPoint& p : s.data_points) {
      w_.start_element("c:dPt");
      value_uint("c:idx", p.index);
      if (p.marker) marker(*p.marker);
      opt_uint("c:explosion", p.explosion);
      if (p.shape_properties) shape_properties(*p.shape_properties);
      w_.end_element("c:dPt");
    }
    if (s.data_labels) data_labels(*s.data_labels);
  }
  // Radar, pie and surface series have no place for trendlines or error bars.
  if (form != F::Radar && form != F::Pie && form != F::Surface) {
    if (s.trendline) trendline(*s.trendline);
    if (s.error_bars) error_bars(*s.error_bars);
  }
  // Scatter and bubble series plot against two value axes, and the format names their data xVal
  // and yVal instead of cat and val. The x data still passes false for numbers, so it may be texts
  // as categories may.
  const bool xy = form == F::Scatter || form == F::Bubble;
  if (s.categories) data_reference(xy ? "c:xVal" : "c:cat", *s.categories, false);
  // The values are not optional in the model, so this element is written even when they are empty.
  data_reference(xy ? "c:yVal" : "c:val", s.values, true);
  if (form == F::Line || form == F::Scatter) flag("c:smooth", s.smooth);
  if (s.raw_xml) w_.raw(*s.raw_xml);
  w_.end_element("c:ser");
}

void ChartWriter::data_reference(std::string_view element, const core::DataReference& ref, bool numbers) {
  w_.start_element(element);
  // Values are numbers whatever the reference holds; categories are
  // numbers or texts as held. A reference is written with the data it
  // shows beside its formula, literal data as literal data.
  const bool formula = ref.kind == core::DataReferenceKind::Formula;
  numbers = numbers || ref.holds_numbers();
  // Texts held for Sheet1!A2:A4 give c:strRef when they are categories, but c:numRef when they are
  // the values, because numbers is then already true. The same data without a formula gives
  // c:strLit or c:numLit.
  const std::string_view wrapper = formula ? (numbers ? "c:numRef" : "c:strRef") : (numbers ? "c:numLit" : "c:strLit");
  w_.start_element(wrapper);
  if (formula) formula_element(ref.formula);
  const bool has_data = !ref.numbers.empty() || !ref.strings.empty();
  // A literal has nothing but its points, so they are written even when there are none; a
  // reference without data gets no cache element.
  if (!formula || has_data) {
    const std::string_view cache = formula ? (numbers ? "c:numCache" : "c:strCache") : std::string_view();
    // A reference holds its points one level deeper, in the cache, while a literal holds them
    // directly. The end tag below is under the same test, to keep the tags balanced.
    if (formula) w_.start_element(cache);
    if (numbers) {
      write_number_points(w_, "c:", ref);
    } else {
      write_text_points(w_, "c:", ref);
    }
    if (formula) w_.end_element(cache);
  }
  w_.end_element(wrapper);
  w_.end_element(element);
}

// Serves both the labels of one series and those of a whole chart-type element. The separator
// stands between the show flags and the leader line settings because the format fixes it there.
void ChartWriter::data_labels(const core::DataLabels& l) {
  w_.start_element("c:dLbls");
  if (l.number_format) number_format(*l.number_format);
  if (l.position) value("c:dLblPos", text_of(*l.position, kLabelPositions));
  flag("c:showLegendKey", l.show_legend_key);
  flag("c:showVal", l.show_value);
  flag("c:showCatName", l.show_category_name);
  flag("c:showSerName", l.show_series_name);
  flag("c:showPercent", l.show_percent);
  flag("c:showBubbleSize", l.show_bubble_size);
  if (l.separator) text_element("c:separator", *l.separator);
  flag("c:showLeaderLines", l.show_leader_lines);
  if (l.leader_lines) chart_lines("c:leaderLines", *l.leader_lines);
  w_.end_element("c:dLbls");
}

void ChartWriter::marker(const core::Marker& m) {
  w_.start_element("c:marker");
  if (m.symbol) value("c:symbol", core::enum_name(*m.symbol));
  // A size of 1 is written as 2 and one of 100 as 72; an unset size stays out.
  if (m.size) value_uint("c:size", std::clamp<std::uint8_t>(*m.size, 2, 72));
  w_.end_element("c:marker");
}

void ChartWriter::trendline(const core::Trendline& t) {
  w_.start_element("c:trendline");
  if (t.name) text_element("c:name", *t.name);
  value("c:trendlineType", text_of(t.trendline_type, kTrendlineTypes));
  // A polynomial order of 1 is written as 2 and one of 9 as 6. A period of 1 becomes 2 and has no
  // upper bound here.
  if (t.order) value_uint("c:order", std::clamp<std::uint32_t>(*t.order, 2, 6));
  if (t.period) value_uint("c:period", std::max<std::uint32_t>(*t.period, 2));
  if (t.forward) value_float("c:forward", *t.forward);
  if (t.backward) value_float("c:backward", *t.backward);
  if (t.intercept) value_float("c:intercept", *t.intercept);
  flag("c:dispRSqr", t.display_r_squared);
  flag("c:dispEq", t.display_equation);
  w_.end_element("c:trendline");
}

void ChartWriter::error_bars(const core::ErrorBars& e) {
  w_.start_element("c:errBars");
  value("c:errDir", core::enum_name(e.direction));
  value("c:errBarType", core::enum_name(e.bar_type));
  value("c:errValType", text_of(e.value_type, kErrorValueTypes));
  flag("c:noEndCap", e.no_end_cap);
  if (e.value) value_float("c:val", *e.value);
  w_.end_element("c:errBars");
}

// Follows the same rule as series names: a cache, or a text that reads as a cell reference, gives
// a c:strRef, and any other text goes to rich_title. Axis titles call rich_title directly and so
// are written as text.
void ChartWriter::title(const std::string& text, const std::optional<std::string>& cache) {
  // A title read from a cell stays a reference to it.
  if (!cache && !is_cell_reference_text(text)) return rich_title(text);
  w_.start_element("c:title");
  w_.start_element("c:tx");
  text_reference(text, cache);
  w_.end_element("c:tx");
  w_.end_element("c:title");
}

void ChartWriter::rich_title(std::string_view text) {
  w_.start_element("c:title");
  w_.start_element("c:tx");
  w_.start_element("c:rich");
  // c:rich needs its a:bodyPr ahead of the first paragraph even when it is empty. The whole text
  // then goes into one run of one paragraph.
  w_.empty_element("a:bodyPr");
  w_.empty_element("a:lstStyle");
  w_.start_element("a:p");
  w_.start_element("a:r");
  text_element("a:t", text);
  w_.end_element("a:r");
  w_.end_element("a:p");
  w_.end_element("c:rich");
  w_.end_element("c:tx");
  w_.end_element("c:title");
}

// The ids must match those plot_area gives the chart-type element. The two main axes cross each
// other, 1 with 2 and 2 with 1, and the series axis crosses 1. An axis missing from the model is
// passed as null and still written, since its id has been named.
void ChartWriter::default_axes(const Chart& chart, bool series_axis) {
  const Axis* cat = chart.category_axis ? &*chart.category_axis : nullptr;
  const Axis* val = chart.value_axis ? &*chart.value_axis : nullptr;
  if (core::is_xy_chart(chart.chart_type.kind)) {
    // In an xy chart both axes are value axes, and the category slot of the model supplies the
    // horizontal one.
    axis_element("c:valAx", 1, 2, cat, "b");
  } else {
    axis_element(cat && cat->axis_kind == core::AxisKind::Date ? "c:dateAx" : "c:catAx", 1, 2, cat, "b");
  }
  axis_element("c:valAx", 2, 1, val, "l");
  // Written when the chart-type element names it, and only then: an axis no
  // chart uses is one programs repair away.
  if (series_axis) axis_element("c:serAx", 3, 1, chart.series_axis ? &*chart.series_axis : nullptr, "b");
}

// axis may be null: the element then has its id, scaling, a delete of 0, the default position and
// the axis it crosses.
void ChartWriter::axis_element(std::string_view element, std::uint32_t id, std::uint32_t cross_id,
                               const Axis* axis, std::string_view default_position) {
  w_.start_element(element);
  value_uint("c:axId", id);
  w_.start_element("c:scaling");
  value("c:orientation", "minMax");
  if (axis) {
    // The format wants the maximum before the minimum. An unset bound is left out, so the program
    // drawing the chart chooses it.
    if (axis->maximum) value_float("c:max", *axis->maximum);
    if (axis->minimum) value_float("c:min", *axis->minimum);
  }
  w_.end_element("c:scaling");
  // The && binds tighter than the conditional, so a missing axis and an unset flag both give "0".
  value("c:delete", axis && axis->delete_.value_or(false) ? "1" : "0");
  value("c:axPos", axis && axis->position ? text_of(*axis->position, kAxisPositions) : default_position);
  if (axis) {
    // Line properties alone are enough to turn the gridlines on. The flag without properties
    // reaches chart_lines as an empty ChartLines and gives an empty element.
    if (axis->major_gridlines || axis->major_gridlines_shape_properties) {
      chart_lines("c:majorGridlines", ChartLines{axis->major_gridlines_shape_properties});
    }
    if (axis->minor_gridlines || axis->minor_gridlines_shape_properties) {
      chart_lines("c:minorGridlines", ChartLines{axis->minor_gridlines_shape_properties});
    }
    if (axis->title) rich_title(*axis->title);
    if (axis->number_format) number_format(*axis->number_format);
    if (axis->major_tick_mark) value("c:majorTickMark", text_of(*axis->major_tick_mark, kTickMarks));
    if (axis->minor_tick_mark) value("c:minorTickMark", text_of(*axis->minor_tick_mark, kTickMarks));
    if (axis->label_position) value("c:tickLblPos", core::enum_name(*axis->label_position));
    if (axis->shape_properties) shape_properties(*axis->shape_properties);
  }
  // Required even without a model axis, and placed by the format between the look of the axis and
  // its crossing settings; that is why the test on axis is made again below.
  value_uint("c:crossAx", cross_id);
  if (axis) {
    if (axis->crosses) value("c:crosses", core::enum_name(*axis->crosses));
    // Only a value axis says where it crosses between categories; value and
    // date axes have units, which are above zero.
    const bool value_axis = element == "c:valAx";
    if (value_axis && axis->cross_between) value("c:crossBetween", core::enum_name(*axis->cross_between));
    if (value_axis || element == "c:dateAx") {
      // A unit of zero or below is dropped, not clamped, as there is no smallest allowed value to
      // clamp to.
      if (axis->major_unit && *axis->major_unit > 0) value_float("c:majorUnit", *axis->major_unit);
      if (axis->minor_unit && *axis->minor_unit > 0) value_float("c:minorUnit", *axis->minor_unit);
    }
    if (axis->raw_xml) w_.raw(*axis->raw_xml);
  }
  w_.end_element(element);
}

void ChartWriter::shape_properties(const ChartShapeProperties& sp) {
  w_.start_element("c:spPr");
  // An element takes one fill, so no_fill wins over a colour. With neither set no fill is written,
  // which leaves the choice to the drawing program.
  if (sp.no_fill) {
    w_.empty_element("a:noFill");
  } else if (sp.solid_fill_hex) {
    solid_fill(*sp.solid_fill_hex);
  }
  if (sp.line) {
    const core::ChartLineProperties& line = *sp.line;
    w_.start_element("a:ln");
    // The attribute must be written before any child of a:ln is started. A width of 30000000
    // becomes 20116800 and a negative one 0.
    if (line.width) w_.attribute_int("w", std::clamp<std::int64_t>(*line.width, 0, kMaxLineWidth));
    if (line.no_fill) {
      w_.empty_element("a:noFill");
    } else if (line.color_hex) {
      solid_fill(*line.color_hex);
    }
    // The dash comes after the fill in the format's order, and its text is written as the model
    // holds it.
    if (line.dash_style) value("a:prstDash", *line.dash_style);
    w_.end_element("a:ln");
  }
  w_.end_element("c:spPr");
}

void ChartWriter::solid_fill(std::string_view hex) {
  w_.start_element("a:solidFill");
  value("a:srgbClr", hex);
  w_.end_element("a:solidFill");
}

void ChartWriter::number_format(const core::ChartNumberFormat& f) {
  w_.empty_element("c:numFmt");
  w_.attribute("formatCode", f.format_code);
  // Unset is written as 0, so the format code given here applies and not that of the source cells.
  w_.attribute("sourceLinked", f.source_linked.value_or(false) ? "1" : "0");
}

}  // namespace

// XML Schema spells the special values INF, -INF and NaN, so they are handled before
// format_double, which gets finite numbers only.
std::string format_f64(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  return format_double(value);
}

std::string write_chart_xml(const core::Chart& chart, const ChartFormulaText* formula_text) {
  return ChartWriter(formula_text).document(chart);
}

// Source text is preferred because it also holds what the model does not. formula_text has no
// effect on that path. The source is copied, since kept_chart_xml takes its text by value and may
// change the order in it.
std::string chart_part_bytes(const core::Chart& chart, const ChartFormulaText* formula_text) {
  if (const std::string* kept = core::unchanged_chart_source(chart)) return kept_chart_xml(*kept);
  return write_chart_xml(chart, formula_text);
}

// Moves an extension list that stands before other children of the chart to behind them: plotArea,
// extLst, showDLblsOverMax becomes plotArea, showDLblsOverMax, extLst. A search of the text comes
// first, so a part without this pattern is returned without being parsed.
std::string kept_chart_xml(std::string xml) {
  // The one misplacement known, told without reading the part: the last
  // flag's tag comes straight after the end tag of an extension list.
  const std::size_t flag = xml.rfind("showDLblsOverMax");
  // Going back to the opening bracket steps over whatever namespace prefix the tag has.
  const std::size_t tag = flag == std::string::npos ? std::string::npos : xml.rfind('<', flag);
  if (tag == std::string::npos) return xml;
  std::size_t before = tag;
  // Indented files have line breaks and spaces between the two tags.
  while (before > 0 && (xml[before - 1] == ' ' || xml[before - 1] == '\t' || xml[before - 1] == '\r' ||
                        xml[before - 1] == '\n')) {
    --before;
  }
  // Matching the end of the tag leaves the prefix open, so </c:extLst> fits. A list standing empty
  // as <c:extLst/> does not.
  if (!std::string_view(xml).substr(0, before).ends_with("extLst>")) return xml;
  // Then the chart's children are read: its extension list, and each
  // element after it (chart space at depth 1, the chart at 2, its children
  // opening at 3, or standing empty at 2).
  xml::Reader reader(xml);
  bool in_chart = false;
  // child_begin is where the child opened last at depth 3 starts; ext_begin stays npos until the
  // end tag of a list has been seen. The pairs in after are the begin and end of each later child,
  // in file order.
  std::size_t child_begin = 0, ext_begin = std::string::npos, ext_end = 0;
  std::vector<std::pair<std::size_t, std::size_t>> after;
  while (reader.advance()) {
    const xml::Event& ev = reader.event();
    if (ev.kind == xml::EventKind::kEndOfInput) break;
    const std::size_t depth = reader.depth();
    if (!in_chart) {
      // Matches by local name, so the prefix does not matter. Until c:chart opens, other events
      // are passed over.
      in_chart = ev.kind == xml::EventKind::kStartElement && depth == 2 && ev.local_name() == "chart";
      continue;
    }
    if (ev.kind == xml::EventKind::kStartElement && depth == 3) {
      child_begin = ev.begin;
    } else if (ev.kind == xml::EventKind::kEmptyElement && depth == 2) {
      // An empty child such as <c:showDLblsOverMax val="0"/> is one event, so its range is known
      // at once.
      if (ext_begin != std::string::npos) after.emplace_back(ev.begin, ev.end);
    } else if (ev.kind == xml::EventKind::kEndElement && depth == 3) {
      // Tested before the name, so the first list is the one that moves and a second would count
      // as a later child.
      if (ext_begin != std::string::npos) {
        after.emplace_back(child_begin, ev.end);
      } else if (ev.local_name() == "extLst") {
        ext_begin = child_begin;
        ext_end = ev.end;
      }
    } else if (ev.kind == xml::EventKind::kEndElement && depth == 2) {
      // This is the end of c:chart; what follows it cannot change the result.
      break;
    }
  }
  // Text that fails to parse, or a list with nothing behind it, is returned as it came. An entry
  // in after also means ext_begin was set, so the substr below is in range.
  if (reader.failed() || after.empty()) return xml;
  // With the list at 100 to 180 and the flag at 182 to 215, the result is 0 to 100, 182 to 215,
  // 100 to 180, then everything from 215 on. The two characters between list and flag are not
  // copied.
  std::string out = xml.substr(0, ext_begin);
  for (const auto& [begin, end] : after) out.append(xml, begin, end - begin);
  out.append(xml, ext_begin, ext_end - ext_begin);
  out.append(xml, after.back().second);
  return out;
}

}  // namespace tabvell::drawingml
