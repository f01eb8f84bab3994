#include "drawingml/chart/chart_writer.h"

#include <cmath>
#include <optional>
#include <string_view>

#include "base/number_text.h"
#include "base/xml/writer.h"
#include "drawingml/chart/chart_reader.h"

namespace tabvell::drawingml {
namespace {

using core::Axis;
using core::Chart;
using core::ChartLines;
using core::ChartShapeProperties;
using core::ChartTypeKind;
using core::ChartTypeSettings;

constexpr std::string_view kLabelPositions[] = {"bestFit", "b", "ctr", "inBase", "inEnd", "l", "outEnd", "r", "t"};
constexpr std::string_view kTrendlineTypes[] = {"linear", "exp", "log", "movingAvg", "poly", "power"};
constexpr std::string_view kErrorValueTypes[] = {"cust", "fixedVal", "percentage", "stdDev", "stdErr"};
constexpr std::string_view kTickMarks[] = {"cross", "in", "none", "out"};
constexpr std::string_view kAxisPositions[] = {"b", "t", "l", "r"};
constexpr std::string_view kLegendPositions[] = {"r", "t", "b", "l", "tr"};

template <class E, std::size_t N>
std::string_view text_of(E value, const std::string_view (&texts)[N]) {
  const auto code = static_cast<std::size_t>(value);
  return code < N ? texts[code] : texts[0];
}

class ChartWriter {
 public:
  explicit ChartWriter(const ChartFormulaText* formula_text)
      : w_(xml::WriterOptions{xml::kFiveEntities, xml::kFiveEntities}), formula_text_(formula_text) {}

  std::string document(const Chart& chart);

 private:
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
  void flag(std::string_view element, const std::optional<bool>& f) {
    if (f) value(element, *f ? "1" : "0");
  }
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
  template <class T>
  void opt_uint(std::string_view element, const std::optional<T>& v) {
    if (v) value_uint(element, *v);
  }

  void plot_area(const Chart& chart);
  void chart_type_element(const ChartTypeSettings& settings, const std::vector<std::uint32_t>* axis_ids,
                          bool has_series_axis, const std::string* kept);
  void legend(const core::Legend& legend);
  void view_3d(const core::View3D& view);
  void data_table(const core::ChartDataTable& table);
  void up_down_bars(const core::UpDownBars& bars);
  void chart_lines(std::string_view element, const ChartLines& lines);
  void series(const core::DataSeries& s, std::size_t index, bool xy);
  void data_labels(const core::DataLabels& labels);
  void data_reference(std::string_view element, const core::DataReference& ref);
  void marker(const core::Marker& m);
  void trendline(const core::Trendline& t);
  void error_bars(const core::ErrorBars& e);
  void text_reference(std::string_view formula, const std::optional<std::string>& cache);
  void title(const std::string& text, const std::optional<std::string>& cache);
  void rich_title(std::string_view text);
  void default_axes(const Chart& chart);
  void axis_element(std::string_view element, std::uint32_t id, std::uint32_t cross_id, const Axis* axis,
                    std::string_view default_position);
  void shape_properties(const ChartShapeProperties& sp);
  void solid_fill(std::string_view hex);
  void number_format(const core::ChartNumberFormat& f);

  xml::Writer w_;
  const ChartFormulaText* formula_text_ = nullptr;
};

std::string ChartWriter::document(const Chart& chart) {
  w_.declaration();
  w_.start_element("c:chartSpace");
  w_.attribute("xmlns:c", "http://schemas.openxmlformats.org/drawingml/2006/chart");
  w_.attribute("xmlns:a", "http://schemas.openxmlformats.org/drawingml/2006/main");
  w_.attribute("xmlns:r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships");
  // Kept extension lists may use prefixes the source declared on its root.
  if (auto it = chart.raw_xml.find("xmlns"); it != chart.raw_xml.end()) {
    std::string_view rest = it->second;
    while (!rest.empty()) {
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
  if (auto it = chart.raw_xml.find("chart"); it != chart.raw_xml.end()) w_.raw(it->second);
  w_.end_element("c:chart");
  if (chart.shape_properties) shape_properties(*chart.shape_properties);
  if (auto it = chart.raw_xml.find("chartSpace"); it != chart.raw_xml.end()) w_.raw(it->second);
  w_.end_element("c:chartSpace");
  return w_.take();
}

void ChartWriter::plot_area(const Chart& chart) {
  w_.start_element("c:plotArea");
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
  if (chart.type_groups.size() >= 2) {
    for (const core::ChartTypeGroup& g : chart.type_groups) {
      chart_type_element(g, &g.axis_ids, false, g.raw_xml ? &*g.raw_xml : nullptr);
    }
    bool first_value = true;
    for (const core::ChartAxis& a : chart.axes) {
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
    const ChartTypeSettings& settings =
        chart.type_groups.empty() ? static_cast<const ChartTypeSettings&>(chart) : chart.type_groups.front();
    chart_type_element(settings, nullptr, chart.series_axis.has_value(), chart_kept);
    default_axes(chart);
  }
  if (chart.data_table) data_table(*chart.data_table);
  if (auto it = chart.raw_xml.find("plotArea"); it != chart.raw_xml.end()) w_.raw(it->second);
  w_.end_element("c:plotArea");
}

void ChartWriter::chart_type_element(const ChartTypeSettings& s, const std::vector<std::uint32_t>* axis_ids,
                                     bool has_series_axis, const std::string* kept) {
  using K = ChartTypeKind;
  const K kind = s.chart_type.kind;
  std::string_view element;
  switch (kind) {
    case K::ColumnClustered:
    case K::ColumnStacked:
    case K::ColumnPercentStacked:
    case K::BarClustered:
    case K::BarStacked:
    case K::BarPercentStacked: element = s.is_3d ? "c:bar3DChart" : "c:barChart"; break;
    case K::Line:
    case K::LineStacked: element = s.is_3d ? "c:line3DChart" : "c:lineChart"; break;
    case K::Pie:
    case K::PieExploded: element = s.is_3d ? "c:pie3DChart" : "c:pieChart"; break;
    case K::Doughnut: element = "c:doughnutChart"; break;
    case K::Area:
    case K::AreaStacked:
    case K::AreaPercentStacked: element = s.is_3d ? "c:area3DChart" : "c:areaChart"; break;
    case K::ScatterMarkers:
    case K::ScatterSmooth:
    case K::ScatterLines: element = "c:scatterChart"; break;
    case K::Bubble: element = "c:bubbleChart"; break;
    case K::Radar: element = "c:radarChart"; break;
    case K::Stock: element = "c:stockChart"; break;
    case K::Surface: element = s.is_3d ? "c:surface3DChart" : "c:surfaceChart"; break;
    case K::Unsupported: return;
  }
  const bool surface = kind == K::Surface;
  const bool bubble = kind == K::Bubble;
  w_.start_element(element);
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
    case K::ScatterMarkers: value("c:scatterStyle", "marker"); break;
    case K::ScatterSmooth: value("c:scatterStyle", "smoothMarker"); break;
    case K::ScatterLines: value("c:scatterStyle", "lineMarker"); break;
    case K::Radar: value("c:radarStyle", s.radar_style ? std::string_view(*s.radar_style) : "marker"); break;
    default: break;
  }
  if (surface) flag("c:wireframe", s.wireframe);
  flag("c:varyColors", s.vary_colors);
  const bool xy = core::is_xy_chart(kind);
  for (std::size_t i = 0; i < s.series.size(); ++i) series(s.series[i], i, xy);
  if (s.data_labels) data_labels(*s.data_labels);
  opt_uint("c:gapWidth", s.gap_width);
  if (s.overlap) value_int("c:overlap", *s.overlap);
  if (s.series_lines) chart_lines("c:serLines", *s.series_lines);
  if (s.drop_lines) chart_lines("c:dropLines", *s.drop_lines);
  if (s.high_low_lines) chart_lines("c:hiLowLines", *s.high_low_lines);
  if (s.up_down_bars) up_down_bars(*s.up_down_bars);
  if (bubble) {
    opt_uint("c:bubbleScale", s.bubble_scale);
    flag("c:showNegBubbles", s.show_negative_bubbles);
  }
  if (axis_ids) {
    for (const std::uint32_t id : *axis_ids) value_uint("c:axId", id);
  } else if (kind != K::Pie && kind != K::PieExploded && kind != K::Doughnut) {
    value_uint("c:axId", 1);
    value_uint("c:axId", 2);
    // The series axis, when one is written, must be named here too.
    if (surface || has_series_axis) value_uint("c:axId", 3);
  }
  opt_uint("c:firstSliceAng", s.first_slice_angle);
  opt_uint("c:holeSize", s.hole_size);
  if (!bubble) {
    opt_uint("c:bubbleScale", s.bubble_scale);
    flag("c:showNegBubbles", s.show_negative_bubbles);
  }
  if (!surface) flag("c:wireframe", s.wireframe);
  if (kept) w_.raw(*kept);
  w_.end_element(element);
}

void ChartWriter::legend(const core::Legend& legend) {
  w_.start_element("c:legend");
  value("c:legendPos", text_of(legend.position, kLegendPositions));
  if (legend.overlay) value("c:overlay", "1");
  if (legend.shape_properties) shape_properties(*legend.shape_properties);
  w_.end_element("c:legend");
}

void ChartWriter::view_3d(const core::View3D& v) {
  w_.start_element("c:view3D");
  if (v.rotate_x) value_int("c:rotX", *v.rotate_x);
  opt_uint("c:hPercent", v.height_percent);
  if (v.rotate_y) value_int("c:rotY", *v.rotate_y);
  opt_uint("c:depthPercent", v.depth_percent);
  flag("c:rAngAx", v.right_angle_axes);
  opt_uint("c:perspective", v.perspective);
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
  opt_uint("c:gapWidth", b.gap_width);
  if (b.up_bars) chart_lines("c:upBars", *b.up_bars);
  if (b.down_bars) chart_lines("c:downBars", *b.down_bars);
  w_.end_element("c:upDownBars");
}

void ChartWriter::chart_lines(std::string_view element, const ChartLines& lines) {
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

void ChartWriter::series(const core::DataSeries& s, std::size_t index, bool xy) {
  w_.start_element("c:ser");
  value_uint("c:idx", index);
  value_uint("c:order", index);
  if (s.name) {
    w_.start_element("c:tx");
    if (s.name_cache || is_cell_reference_text(*s.name)) {
      text_reference(*s.name, s.name_cache);
    } else {
      text_element("c:v", *s.name);
    }
    w_.end_element("c:tx");
  }
  if (s.shape_properties) shape_properties(*s.shape_properties);
  if (s.marker) marker(*s.marker);
  opt_uint("c:explosion", s.explosion);
  flag("c:invertIfNegative", s.invert_if_negative);
  for (const core::DataPoint& p : s.data_points) {
    w_.start_element("c:dPt");
    value_uint("c:idx", p.index);
    if (p.marker) marker(*p.marker);
    opt_uint("c:explosion", p.explosion);
    if (p.shape_properties) shape_properties(*p.shape_properties);
    w_.end_element("c:dPt");
  }
  if (s.data_labels) data_labels(*s.data_labels);
  if (s.trendline) trendline(*s.trendline);
  if (s.error_bars) error_bars(*s.error_bars);
  if (s.categories) data_reference(xy ? "c:xVal" : "c:cat", *s.categories);
  data_reference(xy ? "c:yVal" : "c:val", s.values);
  flag("c:smooth", s.smooth);
  if (s.raw_xml) w_.raw(*s.raw_xml);
  w_.end_element("c:ser");
}

void ChartWriter::data_reference(std::string_view element, const core::DataReference& ref) {
  w_.start_element(element);
  // Literal data is written as a cache without a formula; a reference
  // with the data it showed when read as its formula and that cache.
  const bool formula = ref.kind == core::DataReferenceKind::Formula;
  const bool numbers = formula ? element == "c:val" || element == "c:yVal" || (ref.strings.empty() && !ref.numbers.empty())
                               : ref.kind == core::DataReferenceKind::Numbers;
  const std::string_view wrapper = numbers ? "c:numRef" : "c:strRef";
  w_.start_element(wrapper);
  if (formula) formula_element(ref.formula);
  const std::size_t count = numbers ? ref.numbers.size() : ref.strings.size();
  if (!formula || count != 0) {
    const std::string_view cache = numbers ? "c:numCache" : "c:strCache";
    w_.start_element(cache);
    value_uint("c:ptCount", count);
    // A gap (a blank cell) is a point the cache leaves out.
    for (std::size_t i = 0; i < count; ++i) {
      if (numbers ? std::isnan(ref.numbers[i]) : ref.strings[i].empty()) continue;
      w_.start_element("c:pt");
      w_.attribute_uint("idx", i);
      if (numbers) {
        text_element("c:v", format_f64(ref.numbers[i]));
      } else {
        text_element("c:v", ref.strings[i]);
      }
      w_.end_element("c:pt");
    }
    w_.end_element(cache);
  }
  w_.end_element(wrapper);
  w_.end_element(element);
}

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
  if (m.size) value_uint("c:size", *m.size);
  w_.end_element("c:marker");
}

void ChartWriter::trendline(const core::Trendline& t) {
  w_.start_element("c:trendline");
  if (t.name) text_element("c:name", *t.name);
  value("c:trendlineType", text_of(t.trendline_type, kTrendlineTypes));
  opt_uint("c:order", t.order);
  opt_uint("c:period", t.period);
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

void ChartWriter::default_axes(const Chart& chart) {
  using K = ChartTypeKind;
  const K kind = chart.chart_type.kind;
  if (kind == K::Pie || kind == K::PieExploded || kind == K::Doughnut) return;
  const Axis* cat = chart.category_axis ? &*chart.category_axis : nullptr;
  const Axis* val = chart.value_axis ? &*chart.value_axis : nullptr;
  if (core::is_xy_chart(kind)) {
    axis_element("c:valAx", 1, 2, cat, "b");
  } else {
    axis_element(cat && cat->axis_kind == core::AxisKind::Date ? "c:dateAx" : "c:catAx", 1, 2, cat, "b");
  }
  axis_element("c:valAx", 2, 1, val, "l");
  if (chart.series_axis) {
    axis_element("c:serAx", 3, 1, &*chart.series_axis, "b");
  } else if (kind == K::Surface) {
    axis_element("c:serAx", 3, 1, nullptr, "b");
  }
}

void ChartWriter::axis_element(std::string_view element, std::uint32_t id, std::uint32_t cross_id,
                               const Axis* axis, std::string_view default_position) {
  w_.start_element(element);
  value_uint("c:axId", id);
  w_.start_element("c:scaling");
  value("c:orientation", "minMax");
  if (axis) {
    if (axis->maximum) value_float("c:max", *axis->maximum);
    if (axis->minimum) value_float("c:min", *axis->minimum);
  }
  w_.end_element("c:scaling");
  value("c:delete", axis && axis->delete_.value_or(false) ? "1" : "0");
  value("c:axPos", axis && axis->position ? text_of(*axis->position, kAxisPositions) : default_position);
  if (axis) {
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
  value_uint("c:crossAx", cross_id);
  if (axis) {
    if (axis->crosses) value("c:crosses", core::enum_name(*axis->crosses));
    if (axis->cross_between) value("c:crossBetween", core::enum_name(*axis->cross_between));
    if (axis->major_unit) value_float("c:majorUnit", *axis->major_unit);
    if (axis->minor_unit) value_float("c:minorUnit", *axis->minor_unit);
    if (axis->raw_xml) w_.raw(*axis->raw_xml);
  }
  w_.end_element(element);
}

void ChartWriter::shape_properties(const ChartShapeProperties& sp) {
  w_.start_element("c:spPr");
  if (sp.no_fill) {
    w_.empty_element("a:noFill");
  } else if (sp.solid_fill_hex) {
    solid_fill(*sp.solid_fill_hex);
  }
  if (sp.line) {
    const core::ChartLineProperties& line = *sp.line;
    w_.start_element("a:ln");
    if (line.width) w_.attribute_int("w", *line.width);
    if (line.no_fill) {
      w_.empty_element("a:noFill");
    } else if (line.color_hex) {
      solid_fill(*line.color_hex);
    }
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
  w_.attribute("sourceLinked", f.source_linked.value_or(false) ? "1" : "0");
}

}  // namespace

std::string format_f64(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  return format_double(value);
}

std::string write_chart_xml(const core::Chart& chart, const ChartFormulaText* formula_text) {
  return ChartWriter(formula_text).document(chart);
}

std::string chart_part_bytes(const core::Chart& chart, const ChartFormulaText* formula_text) {
  if (const std::string* kept = core::unchanged_chart_source(chart)) return *kept;
  return write_chart_xml(chart, formula_text);
}

}  // namespace tabvell::drawingml
