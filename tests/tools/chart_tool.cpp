// tabvell_chart_tool: a test-only program that builds, through the chart
// model, a workbook holding a chart of every kind the model has (flat and
// 3-D, a combination chart on two axis groups, literal data, settings past
// the format's bounds) with every setting of the model set, so that Python
// tests can check what each format's writer makes of them. Never installed.
//
//   build OUT     saves the workbook to OUT, in the format of its extension
//
// Exits with status 2 and the error on stderr when the save fails.
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/drawing/chart.h"
#include "core/drawing/drawing_build.h"
#include "core/drawing/sheet_drawings.h"
#include "core/style.h"
#include "core/workbook.h"
#include "core/worksheet.h"
#include "io/front_door.h"

namespace {

using namespace tabvell;
using core::ChartTypeKind;

// Builds a workbook of charts in memory and saves it once. main fills the data sheet, sets the
// charts from every_chart() one below the other on a second sheet, adds a chart sheet and hands
// the workbook to the io layer. Small builders for looks, axes, labels and series feed settings()
// and everything(); the combination, date and out-of-bounds charts start from everything() and
// change its result. The cell formulas in series() name the ranges that fill_data writes on the
// sheet Data, so the two must be kept in step.
core::ChartShapeProperties look(const char* fill) {
  core::ChartShapeProperties sp;
  sp.solid_fill_hex = fill;
  // DrawingML counts line widths in EMU, where 12700 is one point.
  sp.line = core::ChartLineProperties{12700, std::string("1F3864"), false, std::string("dash")};
  return sp;
}

core::Axis axis(core::AxisKind kind, core::AxisPosition position) {
  core::Axis a;
  a.axis_kind = kind;
  // The ampersand and angle brackets must be escaped in XML, so a writer that puts the title out
  // raw yields a broken file.
  a.title = "Axis & <title>";
  a.minimum = 0;
  a.maximum = 100;
  // Over 0 to 100, major steps of 20 make five intervals, each split into four by the minor unit
  // of 5.
  a.major_unit = 20;
  a.minor_unit = 5;
  a.position = position;
  a.number_format = core::ChartNumberFormat{"0.0", false};
  a.major_gridlines = true;
  a.minor_gridlines_shape_properties = look("D9D9D9");
  a.major_tick_mark = core::TickMark::Outside;
  a.minor_tick_mark = core::TickMark::None;
  a.label_position = core::TickLabelPosition::NextTo;
  a.delete_ = false;
  a.crosses = core::AxisCrosses::AutoZero;
  // Set on axes of every kind, though in DrawingML only a value axis has this element; a writer
  // has to choose by kind.
  a.cross_between = core::CrossBetween::Between;
  a.shape_properties = look("FFFFFF");
  return a;
}

core::DataLabels labels() {
  core::DataLabels l;
  l.show_legend_key = false;
  l.show_value = true;
  l.show_category_name = true;
  l.show_series_name = false;
  l.show_percent = true;
  l.show_bubble_size = false;
  l.separator = "; ";
  // Best fit is meant for pie charts, yet all kinds get these labels, so writers must cope with a
  // position that does not suit the chart.
  l.position = core::DataLabelPosition::BestFit;
  // The flag is true here and false in axis(), so both states reach the writers.
  l.number_format = core::ChartNumberFormat{"0%", true};
  l.show_leader_lines = true;
  l.leader_lines = core::ChartLines{look("000000")};
  return l;
}

// A series of the data sheet with every setting a series has.
core::DataSeries series(std::size_t i, bool xy) {
  // The index wraps, so a fifth series would use column B again. Column G, with its gap and error,
  // is reached only by a chart of four series, which here is the stock chart.
  static const char* const kValues[] = {"Data!$B$1:$B$6", "Data!$C$1:$C$6", "Data!$D$1:$D$6", "Data!$G$1:$G$6"};
  static const char* const kNames[] = {"Data!$H$1", "Data!$H$2", "Data!$H$3", "Data!$H$4"};
  core::DataSeries s;
  s.name = kNames[i % 4];
  s.values = core::DataReference::of_formula(kValues[i % 4]);
  // Scatter and bubble charts need numbers for x, so they take column E; the others take the texts
  // of column A.
  s.categories = core::DataReference::of_formula(xy ? "Data!$E$1:$E$6" : "Data!$A$1:$A$6");
  s.data_labels = labels();
  core::Trendline t;
  t.trendline_type = core::TrendlineType::Polynomial;
  t.name = "Trend";
  // The order belongs to the polynomial type. No period is set, as only a moving average uses one.
  t.order = 2;
  t.forward = 1;
  t.backward = 0.5;
  t.display_r_squared = true;
  t.display_equation = false;
  s.trendline = t;
  core::ErrorBars e;
  e.direction = core::ErrorDirection::Y;
  e.bar_type = core::ErrorBarType::Both;
  e.value_type = core::ErrorValueType::Percentage;
  // A percentage of each value: the point 40 in column B gets a bar from 38 to 42.
  e.value = 5;
  e.no_end_cap = false;
  s.error_bars = e;
  s.marker = core::Marker{core::MarkerSymbol::Diamond, 7};
  core::DataPoint p;
  // Counted from zero in DrawingML, so this is the second point. Its marker, explosion and fill
  // differ from those set for the series below, so a writer that drops the point's own settings is
  // noticed.
  p.index = 1;
  p.marker = core::Marker{core::MarkerSymbol::Square, 9};
  p.explosion = 12;
  p.shape_properties = look("C00000");
  s.data_points.push_back(p);
  s.smooth = true;
  s.explosion = 5;
  s.invert_if_negative = false;
  s.shape_properties = look(i % 2 ? "ED7D31" : "4472C4");
  return s;
}

// Takes the part that a chart and a chart type group share, so it can fill either. The chart type
// must be set before the call, because it decides between x values and categories.
void settings(core::ChartTypeSettings& s, std::size_t series_count) {
  const bool xy = core::is_xy_chart(s.chart_type.kind);
  for (std::size_t i = 0; i < series_count; ++i) s.series.push_back(series(i, xy));
  s.data_labels = labels();
  s.vary_colors = true;
  // From here on settings are made whatever the kind, so a bar chart has a hole size too and a
  // writer must leave out what the kind cannot hold.
  s.gap_width = 150;
  // A negative overlap sets the bars of a group apart, here by 20 percent of a bar's width.
  s.overlap = -20;
  s.first_slice_angle = 90;
  s.hole_size = 50;
  s.bubble_scale = 100;
  s.show_negative_bubbles = false;
  s.wireframe = false;
  s.radar_style = "marker";
  s.drop_lines = core::ChartLines{look("7F7F7F")};
  // Present but without a look of their own, unlike the drop lines above: the lines exist and are
  // drawn in the default style.
  s.high_low_lines = core::ChartLines{};
  s.series_lines = core::ChartLines{};
  s.up_down_bars = core::UpDownBars{150, core::ChartLines{look("FFFFFF")}, core::ChartLines{}};
}

// A chart of the kind with every setting of the model set.
core::Chart everything(ChartTypeKind kind, bool is_3d, std::size_t series_count) {
  // The type comes first, as settings() reads it to pick the categories.
  core::Chart c = core::new_chart(core::ChartType::of(kind));
  // Depth is a flag beside the kind, so a 3-D line chart has the kind Line with this set. The 3-D
  // view below is filled for flat charts as well.
  c.is_3d = is_3d;
  settings(c, series_count);
  c.title = "Every setting & <more>";
  c.auto_title_deleted = false;
  c.rounded_corners = false;
  c.show_dlbls_over_max = true;
  c.legend = core::Legend{core::LegendPosition::Bottom, true, look("F2F2F2")};
  c.view_3d = core::View3D{15, 20, 100, 100, 30, false};
  c.data_table = core::ChartDataTable{true, true, true, true};
  c.display_blanks_as = core::DisplayBlanksAs::Gap;
  c.plot_visible_only = true;
  c.layout = core::Layout{core::ManualLayout{0.1, 0.1, 0.8, 0.75}};
  c.shape_properties = look("FFFFFF");
  // On a scatter or bubble chart the horizontal axis is a value axis too.
  c.category_axis = axis(core::is_xy_chart(kind) ? core::AxisKind::Value : core::AxisKind::Category,
                         core::AxisPosition::Bottom);
  c.value_axis = axis(core::AxisKind::Value, core::AxisPosition::Left);
  c.series_axis = axis(core::AxisKind::Series, core::AxisPosition::Bottom);
  return c;
}

// A bar chart on the primary axes with a line chart on secondary ones.
core::Chart combination() {
  core::Chart c = everything(ChartTypeKind::ColumnClustered, false, 2);
  // The axes of this chart are listed in c.axes, so the single ones that everything() made are
  // cleared.
  c.category_axis.reset();
  c.value_axis.reset();
  c.series_axis.reset();
  core::ChartTypeGroup bars;
  // The casts copy only the shared settings, chart type and both series included. It is a copy, so
  // the chart itself keeps them as well.
  static_cast<core::ChartTypeSettings&>(bars) = static_cast<const core::ChartTypeSettings&>(c);
  // Each group names its two axes by id, and each axis below gives its own id and that of the axis
  // it crosses: 10 with 20, 30 with 40. These must agree.
  bars.axis_ids = {10, 20};
  core::ChartTypeGroup line;
  line.chart_type = core::ChartType::of(ChartTypeKind::Line);
  settings(line, 1);
  line.axis_ids = {30, 40};
  c.type_groups = {bars, line};
  // The second category axis exists because the line group needs a pair, but it is marked deleted
  // so that the categories are not drawn twice.
  core::Axis hidden = axis(core::AxisKind::Category, core::AxisPosition::Bottom);
  hidden.delete_ = true;
  c.axes = {core::ChartAxis{10, 20, axis(core::AxisKind::Category, core::AxisPosition::Bottom)},
            core::ChartAxis{20, 10, axis(core::AxisKind::Value, core::AxisPosition::Left)},
            core::ChartAxis{30, 40, hidden}, core::ChartAxis{40, 30, axis(core::AxisKind::Value, core::AxisPosition::Right)}};
  return c;
}

// Series given by their data rather than by cells.
core::Chart literal_data() {
  core::Chart c = core::new_chart(core::ChartType::of(ChartTypeKind::Line));
  core::DataSeries s;
  s.name = "Literal";
  // NaN stands in the third of four places, where the categories below have an empty text, so a
  // writer meets a missing value in mid-series.
  s.values = core::DataReference::of_numbers({1, 2.5, std::numeric_limits<double>::quiet_NaN(), 4});
  s.categories = core::DataReference::of_strings({"w", "x", "", "z"});
  c.series.push_back(s);
  // push_back copied the first series, so the same object can be refilled for the second.
  s.name = "Texts as values, numbers as categories";
  // Only some of these texts read as numbers, so a writer cannot turn the whole list into numbers.
  s.values = core::DataReference::of_strings({"3", "not a number", "5", "6"});
  s.categories = core::DataReference::of_numbers({10, 20, 30, 40});
  c.series.push_back(s);
  return c;
}

// Settings past what the format allows, as another format may hold them.
core::Chart out_of_bounds(ChartTypeKind kind, bool is_3d) {
  // Starting from everything() matters: it fills the bars, markers, trendlines, lines and value
  // axis that are dereferenced below without a test.
  core::Chart c = everything(kind, is_3d, 2);
  // DrawingML ends the gap width at 500, the overlap at -100, the slice angle at 360 and the
  // bubble scale at 300, so these values all lie outside.
  c.gap_width = 900;
  c.overlap = -300;
  c.hole_size = 0;
  c.first_slice_angle = 400;
  c.bubble_scale = 500;
  c.view_3d = core::View3D{200, -20, 5000, 1, 999, true};
  c.up_down_bars->gap_width = 700;
  for (core::DataSeries& s : c.series) {
    s.marker->size = 100;
    s.trendline->order = 9;
    // The order of 9 stays behind on a type that does not use it, while the period of 1 is below
    // the 2 that a moving average needs.
    s.trendline->trendline_type = core::TrendlineType::MovingAverage;
    s.trendline->period = 1;
    s.shape_properties->line->width = 90000000;
  }
  // An axis step must be above zero; one is negative and the other zero.
  c.value_axis->major_unit = -1;
  c.value_axis->minor_unit = 0;
  c.radar_style = "unknown";
  return c;
}

// Columns A to E hold labels c1 to c6, three number series (10 to 60, 11 to 38.5, 100 down to 65)
// and numbers styled as dates. F stays empty, G is the uneven column and H holds the series names.
void fill_data(core::Worksheet& ws) {
  core::Style date;
  date.number_format = core::NumberFormat::custom("yyyy-mm-dd");
  core::Style percent;
  percent.number_format = core::NumberFormat::custom("0.0%");
  for (std::uint32_t r = 0; r < 6; ++r) {
    (void)ws.set_cell_text(r, 0, "c" + std::to_string(r + 1));
    (void)ws.set_cell_value(r, 1, core::CellValue::number(10.0 * (r + 1)));
    (void)ws.set_cell_value(r, 2, core::CellValue::number(5.5 * (r + 2)));
    (void)ws.set_cell_value(r, 3, core::CellValue::number(100.0 - 7 * r));
    (void)ws.set_cell_value(r, 4, core::CellValue::number(45000.0 + r));
    (void)ws.set_cell_style(r, 4, date);
    // A column with a gap, an error and a number in a format of its own.
    if (r == 2) continue;
    (void)ws.set_cell_value(r, 6, r == 4 ? core::CellValue::error(CellError::Na) : core::CellValue::number(r + 0.25));
    // Column G ends up as 0.25, 1.25, nothing, 3.25, #N/A and 5.25; the last shows as 525.0% in
    // this style.
    if (r == 5) (void)ws.set_cell_style(r, 6, percent);
  }
  for (std::uint32_t r = 0; r < 4; ++r) (void)ws.set_cell_text(r, 7, "Series " + std::to_string(r + 1));
}

std::vector<core::Chart> every_chart() {
  std::vector<core::Chart> out;
  // Relies on the kinds being numbered from 0 without gaps and on Unsupported coming after them; a
  // kind added before it is then included by itself.
  for (int k = 0; k < static_cast<int>(ChartTypeKind::Unsupported); ++k) {
    const auto kind = static_cast<ChartTypeKind>(k);
    // A stock chart takes four series: open, high, low and close.
    out.push_back(everything(kind, false, kind == ChartTypeKind::Stock ? 4 : 2));
  }
  for (ChartTypeKind kind : {ChartTypeKind::ColumnClustered, ChartTypeKind::ColumnStacked,
                             ChartTypeKind::ColumnPercentStacked, ChartTypeKind::BarClustered,
                             ChartTypeKind::BarStacked, ChartTypeKind::BarPercentStacked, ChartTypeKind::Line,
                             ChartTypeKind::LineStacked, ChartTypeKind::Pie, ChartTypeKind::PieExploded,
                             ChartTypeKind::Area, ChartTypeKind::AreaStacked, ChartTypeKind::AreaPercentStacked,
                             ChartTypeKind::Surface}) {
    out.push_back(everything(kind, true, 2));
  }
  // A stock chart of two series draws as a line chart; a date axis.
  out.push_back(everything(ChartTypeKind::Stock, false, 2));
  core::Chart dates = everything(ChartTypeKind::Line, false, 2);
  dates.category_axis->axis_kind = core::AxisKind::Date;
  // everything() pointed the categories at the texts in column A; a date axis needs the date
  // numbers in column E.
  for (core::DataSeries& s : dates.series) s.categories = core::DataReference::of_formula("Data!$E$1:$E$6");
  out.push_back(std::move(dates));
  out.push_back(combination());
  out.push_back(literal_data());
  for (ChartTypeKind kind : {ChartTypeKind::ColumnClustered, ChartTypeKind::Doughnut, ChartTypeKind::Bubble,
                             ChartTypeKind::Radar, ChartTypeKind::ScatterSmooth}) {
    out.push_back(out_of_bounds(kind, false));
  }
  out.push_back(out_of_bounds(ChartTypeKind::Line, true));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "build") {
    std::cerr << "usage: tabvell_chart_tool build OUT\n";
    return 2;
  }
  core::Workbook wb;
  // The name must stay Data, since the series formulas refer to it.
  fill_data(*wb.worksheet(wb.add_worksheet("Data")));
  core::Worksheet& charts = *wb.worksheet(wb.add_worksheet("Charts"));
  std::uint32_t row = 0;
  // The returned vector lives until the loop ends, so each chart can be moved out of it into its
  // drawing.
  for (core::Chart& chart : every_chart()) {
    core::Drawing d = core::drawing_payload_chart(std::make_unique<core::Chart>(std::move(chart)));
    // Each chart covers 18 rows and the next starts 20 further down, so the first spans rows 0 to
    // 18 and the second 20 to 38, and none overlap.
    d.placement = core::DrawingAnchor(core::TwoCellAnchor{std::nullopt, {0, 0, row, 0}, {8, 0, row + 18, 0}});
    charts.drawings().append(std::move(d));
    row += 20;
  }
  core::ChartSheet sheet;
  sheet.name = "Chart sheet";
  // The one chart with three series, which brings in column D without the uneven column G.
  sheet.chart = core::ChartBox(std::make_unique<core::Chart>(everything(ChartTypeKind::ColumnStacked, false, 3)));
  wb.add_chartsheet(std::move(sheet));
  auto saved = io::save_workbook_path(wb, argv[2]);
  if (!saved) {
    std::cerr << saved.error().display() << "\n";
    return 2;
  }
  return 0;
}
