// The XLS writer's charts: each chart record as the reader reads it, the
// charts of LibreOffice's books through a load and a save, charts made in
// the model (literal data, references without a sheet, cell titles, a
// second axis group) read back as they were made, and chart sheets in
// their places among the worksheets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "biff_fixture.h"
#include "chart_summary.h"
#include "core/drawing/drawing_build.h"
#include "xls/biff/chart_records.h"
#include "xls/biff/obj.h"
#include "xls/biff/records.h"
#include "xls/reader/xls_reader.h"
#include "xls/writer/xls_writer.h"

namespace tabvell::xls {
namespace {

namespace fs = std::filesystem;

// The path starts at TABVELL_SOURCE_DIR and not at the current directory, so the tests find their
// books wherever they are run from.
fs::path chart_fixtures() { return fs::path(TABVELL_SOURCE_DIR) / "tests" / "fixtures" / "xls_charts"; }

// The body of the one record a writer appended.
Bytes body_of(const Bytes& record, std::uint16_t type) {
  // A record opens with two little-endian 16-bit fields, its type and the length of its body. The
  // length must equal everything after those four bytes, so a wrong count fails here, and so does
  // a second record appended behind the first.
  EXPECT_GE(record.size(), 4u);
  EXPECT_EQ(le16(record.data()), type);
  EXPECT_EQ(le16(record.data() + 2), record.size() - 4);
  return Bytes(record.begin() + 4, record.end());
}

// Writes one record, checks its header through body_of, and reads the body back. A read that fails
// is reported and gives a default R, so the caller's field comparisons still run instead of
// touching an empty result. The body is a temporary that is gone once the read statement ends, so
// R must not keep a view into it.
template <class R, class W, class Rd>
R round_trip(std::uint16_t type, const R& in, W write, Rd read) {
  Bytes out;
  write(out, in);
  auto back = read(body_of(out, type));
  EXPECT_TRUE(back.has_value());
  return back.value_or(R{});
}

TEST(XlsChartRecords, EachWrittenRecordReadsBackWithItsFields) {
  // The overlap is negative to show that its sign survives the 16-bit field. The numbers in these
  // records mostly differ from field to field, so a writer and a reader that disagree on the order
  // of two fields do not pass by luck.
  const auto bar = round_trip(kRecordBar, ChartBarRecord{-30, 80, true, true, true}, write_chart_bar, read_chart_bar);
  EXPECT_EQ(std::make_tuple(bar.overlap, bar.gap, bar.horizontal, bar.stacked, bar.percent),
            std::make_tuple(std::int16_t{-30}, std::uint16_t{80}, true, true, true));
  // write_chart_stacking is told which record type to write, one argument more than round_trip
  // passes. The lambda fixes it at kRecordArea.
  const auto area = round_trip(
      kRecordArea, ChartStackRecord{true, true}, [](Bytes& o, const ChartStackRecord& r) { write_chart_stacking(o, kRecordArea, r); },
      read_chart_stacking);
  EXPECT_TRUE(area.stacked && area.percent);
  const auto pie = round_trip(kRecordPie, ChartPieRecord{90, 50, true}, write_chart_pie, read_chart_pie);
  EXPECT_EQ(std::make_tuple(pie.first_angle, pie.donut, pie.leader_lines), std::make_tuple(90, 50, true));
  const auto sc = round_trip(kRecordScatter, ChartScatterRecord{150, true, true}, write_chart_scatter, read_chart_scatter);
  EXPECT_EQ(std::make_tuple(sc.bubble_ratio, sc.bubbles, sc.show_negative_bubbles), std::make_tuple(150, true, true));
  Chart3dRecord view;
  // Six different numbers, one of them negative, so that each field of the 3-D view can only match
  // its own place in the record.
  view.rotation = 40, view.elevation = -10, view.distance = 20, view.height = 80, view.depth = 300, view.gap = 70;
  view.perspective = view.clustered = true;
  const auto v = round_trip(kRecordChart3d, view, write_chart_3d, read_chart_3d);
  EXPECT_EQ(std::make_tuple(v.rotation, v.elevation, v.distance, v.height, v.depth, v.gap, v.perspective, v.clustered),
            std::make_tuple(40, -10, 20, 80, 300, 70, true, true));
  // Only the dock and the direction are compared; the four leading zeros just fill the fields
  // before them.
  const auto legend = round_trip(kRecordLegend, ChartLegendRecord{0, 0, 0, 0, 4, true}, write_chart_legend, read_chart_legend);
  EXPECT_EQ(std::make_tuple(legend.dock, legend.vertical), std::make_tuple(4, true));
  const auto link = round_trip(kRecordObjectLink, ChartObjectLinkRecord{4, 2, 7}, write_chart_object_link, read_chart_object_link);
  EXPECT_EQ(std::make_tuple(link.target, link.series, link.point), std::make_tuple(4, 2, 7));
  const auto df = round_trip(kRecordDataFormat, ChartDataFormatRecord{3, 5, 6}, write_chart_data_format, read_chart_data_format);
  EXPECT_EQ(std::make_tuple(df.point, df.series, df.order), std::make_tuple(3, 5, 6));
  ChartLineFormatRecord line;
  // The colour's three bytes all differ, so a swap of red and blue would show. The weight of -1
  // needs a signed field: read as unsigned it would come back as 65535.
  line.rgb = 0x123456, line.pattern = 5, line.weight = -1, line.automatic = false, line.axis_on = false, line.color_index = 8;
  const auto l = round_trip(kRecordLineFormat, line, write_chart_line_format, read_chart_line_format);
  EXPECT_EQ(std::make_tuple(l.rgb, l.pattern, l.weight, l.automatic, l.axis_on, l.color_index),
            std::make_tuple(0x123456u, 5, -1, false, false, 8));
  const auto m = round_trip(kRecordMarkerFormat, ChartMarkerFormatRecord{8, false, 140}, write_chart_marker_format,
                            read_chart_marker_format);
  EXPECT_EQ(std::make_tuple(m.symbol, m.automatic, m.size_twips), std::make_tuple(8, false, 140u));
  ChartValueRangeRecord range;
  // auto_minor and log_scale are not set here. The comparison below expects them at their
  // defaults, true and false, so it also shows that turning off the other three automatic flags
  // leaves these two alone.
  range.min = -5, range.max = 40, range.major = 10, range.auto_min = range.auto_max = range.auto_major = false;
  range.max_cross = true;
  const auto vr = round_trip(kRecordValueRange, range, write_chart_value_range, read_chart_value_range);
  EXPECT_EQ(std::make_tuple(vr.min, vr.max, vr.major, vr.auto_min, vr.auto_max, vr.auto_major, vr.auto_minor, vr.max_cross,
                            vr.log_scale),
            std::make_tuple(-5.0, 40.0, 10.0, false, false, false, true, true, false));
  const auto cs = round_trip(kRecordCatSerRange, ChartCatSerRangeRecord{false, true, false}, write_chart_cat_ser_range,
                             read_chart_cat_ser_range);
  EXPECT_EQ(std::make_tuple(cs.between, cs.max_cross, cs.reversed), std::make_tuple(false, true, false));
  const auto tick = round_trip(kRecordTick, ChartTickRecord{3, 1, 0}, write_chart_tick, read_chart_tick);
  EXPECT_EQ(std::make_tuple(tick.major, tick.minor, tick.labels), std::make_tuple(3, 1, 0));
  const auto sp = round_trip(kRecordShtProps, ChartShtPropsRecord{false, 2}, write_chart_sht_props, read_chart_sht_props);
  EXPECT_EQ(std::make_tuple(sp.plot_visible_only, sp.blanks), std::make_tuple(false, 2));
  const auto label = round_trip(kRecordAttachedLabel, ChartLabelRecord{true, false, true, false, true},
                                write_chart_attached_label, read_chart_attached_label);
  EXPECT_EQ(std::make_tuple(label.value, label.percent, label.category, label.bubble_size, label.series_name),
            std::make_tuple(true, false, true, false, true));
  // An absent intercept must come back as absent and not as 0, which would force the trend line
  // through the origin. The second pass shows that a stated one, 2.5, keeps its value.
  for (std::optional<double> intercept : {std::optional<double>(), std::optional<double>(2.5)}) {
    ChartTrendRecord trend;
    trend.kind = 4, trend.order = 3, trend.intercept = intercept, trend.equation = true, trend.forward = 1.5;
    const auto t = round_trip(kRecordSerAuxTrend, trend, write_chart_trend, read_chart_trend);
    EXPECT_EQ(std::make_tuple(t.kind, t.order, t.intercept, t.equation, t.r_squared, t.forward),
              std::make_tuple(4, 3, intercept, true, false, 1.5));
  }
  // The value 12.5 has a fraction, so it would not survive being stored as an integer.
  const auto eb = round_trip(kRecordSerAuxErrBar, ChartErrorBarRecord{2, 1, false, 12.5}, write_chart_error_bar,
                             read_chart_error_bar);
  EXPECT_EQ(std::make_tuple(eb.side, eb.source, eb.end_cap, eb.value), std::make_tuple(2, 1, false, 12.5));
  const auto format = round_trip(kRecordChartFormat, ChartFormatRecord{true, 1}, write_chart_format, read_chart_format);
  EXPECT_EQ(std::make_tuple(format.varied, format.order), std::make_tuple(true, 1));

  // The formula is passed through as raw token bytes; the record's writer and reader must hand
  // them back unchanged, and the test compares them byte for byte.
  const Bytes tokens = {0x3B, 0, 0, 1, 0, 6, 0, 1, 0, 1, 0};
  Bytes ai;
  write_chart_ai(ai, ChartAiRecord{1, 2, tokens});
  // The body has a variable of its own here, so it is still alive when the formula is copied out
  // of the result below. The temporary inside round_trip would be gone by then.
  const Bytes ai_body = body_of(ai, kRecordBrai);
  const auto a = read_chart_ai(ai_body);
  ASSERT_TRUE(a);
  EXPECT_EQ(std::make_tuple(a->id, a->ref_type, Bytes(a->formula.begin(), a->formula.end())), std::make_tuple(1, 2, tokens));
  Bytes text;
  // The euro sign lies outside Latin-1, so this text cannot go out as one byte per character. It
  // has to be stored as UTF-16 and come back as the same UTF-8.
  ASSERT_TRUE(write_chart_series_text(text, "Sales €"));
  EXPECT_EQ(read_chart_series_text(body_of(text, kRecordSeriesText)), std::optional<std::string>("Sales €"));
  // 256 characters are one more than a one-byte length can count. The writer must refuse and leave
  // the buffer as it was, since a partial record would damage the stream that follows it.
  Bytes too_long;
  EXPECT_FALSE(write_chart_series_text(too_long, std::string(256, 'x')));
  EXPECT_TRUE(too_long.empty());
}

// Every worksheet chart of LibreOffice's books, read, written and read
// again, says the same: kind, titles, series references, axes, legend.
TEST(XlsChartWriter, LibreOfficeChartsSurviveALoadAndASave) {
  // Both sides of the comparison come from the same reader, so a difference means the save lost or
  // changed something. The counts are asserted before the loop because it indexes both lists by
  // the size of the first.
  for (const char* book : {"xlsxwriter", "openpyxl", "settings"}) {
    auto wb = read_xls_file((chart_fixtures() / (std::string(book) + ".xls")).string(), {});
    ASSERT_TRUE(wb) << book;
    auto file = build_xls_file(*wb);
    ASSERT_TRUE(file) << book << ": " << xls_error_display(file.error());
    auto again = read_xls_bytes(*file, {});
    ASSERT_TRUE(again) << book;
    const std::vector<core::Chart> before = charts_of(*wb), after = charts_of(*again);
    ASSERT_EQ(after.size(), before.size()) << book;
    for (std::size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(summary(after[i], true), summary(before[i], true)) << book << " chart " << i + 1;
      // The number of type groups is compared on its own, so a combination chart that was folded
      // into one group does not go unnoticed.
      EXPECT_EQ(after[i].type_groups.size(), before[i].type_groups.size()) << book << " chart " << i + 1;
    }
  }
}

// Wraps a chart in a drawing that starts at the given column and is six columns wide, from row 1
// to row 15, all counted from 0: a col of 3 gives columns 3 to 9. The caller must keep col + 6
// inside BIFF8's 256 columns, or the chart does not fit the grid.
core::Drawing chart_drawing(core::Chart chart, std::uint16_t col) {
  core::Drawing d = core::drawing_payload_chart(std::make_unique<core::Chart>(std::move(chart)));
  core::TwoCellAnchor a;
  a.from = {col, 0, 1, 0};
  a.to = {static_cast<std::uint16_t>(col + 6), 0, 15, 0};
  d.placement = core::DrawingAnchor(a);
  return d;
}

// The name may be plain text or a cell reference such as 'Data sheet'!$A$1; both travel as the
// same string. Without a name or categories the series simply has none.
core::DataSeries series(std::optional<std::string> name, core::DataReference values,
                        std::optional<core::DataReference> categories = std::nullopt) {
  core::DataSeries s;
  s.name = std::move(name);
  s.values = std::move(values);
  s.categories = std::move(categories);
  return s;
}

// The item must hold a chart: std::get throws for another kind of drawing, and the pointer from as
// is used unchecked. Callers therefore assert the number of items first. The reference points into
// wb and is good only while the workbook lives.
const core::Chart& chart_at(const core::Workbook& wb, std::size_t sheet, std::size_t i) {
  return *std::get<core::ChartBox>(wb.worksheets()[sheet].drawings().items()[i].payload).as<core::Chart>();
}

TEST(XlsChartWriter, ModelChartsReadBackAsMade) {
  core::Workbook wb;
  wb.add_worksheet("Data sheet");
  core::Worksheet& ws = *wb.worksheet(0);
  // Column A gets c0 to c4 and column B gets 0, 2, 4, 6 and 8. These are the ranges $A$1:$A$5 and
  // $B$1:$B$5 used below, and A1's c0 is the text the title caches.
  for (std::uint32_t r = 0; r < 5; ++r) {
    (void)ws.set_cell_text(r, 0, "c" + std::to_string(r));
    (void)ws.set_cell_value(r, 1, core::CellValue::number(r * 2.0));
  }
  using K = core::ChartTypeKind;

  // Literal data and a literal name; a reference without a sheet lands on
  // the chart's own sheet; the title is a cell, with its cached text.
  core::Chart literal = core::new_chart(core::ChartType::of(K::ColumnClustered));
  literal.series.push_back(series("Typed", core::DataReference::of_numbers({1.5, -2, 3}),
                                  core::DataReference::of_strings({"x", "y", "z"})));
  literal.series.push_back(series(std::nullopt, core::DataReference::of_formula("$B$1:$B$5"),
                                  core::DataReference::of_formula("$A$1:$A$5")));
  // A defined name stands for its range.
  ASSERT_TRUE(core::define_name(wb, "Amounts", "'Data sheet'!$B$1:$B$5"));
  // The same workbook-wide name is used twice, once bare and once behind a sheet, to check that
  // both forms are understood as the name.
  literal.series.push_back(series("Named", core::DataReference::of_formula("Amounts"),
                                  core::DataReference::of_formula("'Data sheet'!Amounts")));
  literal.title = "'Data sheet'!$A$1";
  literal.title_cache = "c0";
  literal.legend = core::Legend{core::LegendPosition::Top, false, std::nullopt};
  core::Axis value_axis;
  value_axis.axis_kind = core::AxisKind::Value;
  value_axis.title = "Amount";
  // The two ends of the scale are fixed but the major unit is left open, so that the reading below
  // can tell a fixed setting from an automatic one.
  value_axis.minimum = 0;
  value_axis.maximum = 12;
  value_axis.major_gridlines = true;
  literal.value_axis = value_axis;
  ws.drawings().append(chart_drawing(std::move(literal), 3));

  // A combination: columns on the primary axes, a line on axes of its own.
  core::Chart combo = core::new_chart(core::ChartType::of(K::ColumnClustered));
  // Each group names its axes by id, and each entry of combo.axes gives its own id and then that
  // of the axis it crosses. Ids 1 and 2 belong to the columns, 3 and 4 to the line; the two pairs
  // must not share an id, or the groups would share an axis.
  core::ChartTypeGroup columns, lines;
  columns.chart_type = core::ChartType::of(K::ColumnClustered);
  columns.series.push_back(series("'Data sheet'!$A$1", core::DataReference::of_formula("'Data sheet'!$B$1:$B$5")));
  columns.axis_ids = {1, 2};
  lines.chart_type = core::ChartType::of(K::Line);
  lines.series.push_back(series("Line", core::DataReference::of_formula("'Data sheet'!$B$2:$B$5")));
  lines.axis_ids = {3, 4};
  combo.type_groups = {columns, lines};
  // A chart carries the settings of a first group itself, beside its list of groups. Copying the
  // columns' settings in keeps the two in agreement. The list above was built from copies, so
  // columns is still whole here.
  static_cast<core::ChartTypeSettings&>(combo) = columns;
  core::Axis cat, val;
  val.axis_kind = core::AxisKind::Value;
  combo.axes = {{1, 2, cat}, {2, 1, val}, {3, 4, cat}, {4, 3, val}};
  ws.drawings().append(chart_drawing(std::move(combo), 11));

  // Charts of no kind BIFF8 draws are left out, and so is a chart past the
  // BIFF8 grid, where a picture would end the save.
  ws.drawings().append(chart_drawing(core::new_chart(core::ChartType::unsupported_kind("c:ofPieChart")), 20));
  // Only the rows are out of range: 70000 lies past BIFF8's 65536, while the columns 2 to 8 fit.
  // The chart is thus dropped for its place and not for its kind, as a line chart is otherwise
  // written.
  core::Drawing far = chart_drawing(core::new_chart(core::ChartType::of(K::Line)), 2);
  core::TwoCellAnchor below;
  below.from = {2, 0, 70000, 0};
  below.to = {8, 0, 70010, 0};
  far.placement = core::DrawingAnchor(below);
  ws.drawings().append(std::move(far));

  auto file = build_xls_file(wb);
  ASSERT_TRUE(file) << xls_error_display(file.error());
  auto back = read_xls_bytes(*file, {});
  ASSERT_TRUE(back);
  // Four drawings went in. The unsupported kind and the one past the grid are gone, which leaves
  // the literal chart at index 0 and the combination at index 1.
  ASSERT_EQ(back->worksheets()[0].drawings().items().size(), 2u);

  const core::Chart& a = chart_at(*back, 0, 0);
  ASSERT_EQ(a.series.size(), 3u);
  // The name comes back as a name, not as the range it stands for, and the sheet in front of the
  // categories' use of it is dropped.
  EXPECT_EQ(a.series[2].values.formula, "Amounts");
  EXPECT_EQ(a.series[2].categories->formula, "Amounts");
  EXPECT_EQ(a.series[0].name, std::optional<std::string>("Typed"));
  EXPECT_EQ(a.series[0].values, core::DataReference::of_numbers({1.5, -2, 3}));
  EXPECT_EQ(a.series[0].categories, core::DataReference::of_strings({"x", "y", "z"}));
  // The reference was given as $B$1:$B$5. It comes back with the sheet it was resolved to, in
  // quotes because that sheet's name has a space.
  EXPECT_EQ(a.series[1].values.formula, "'Data sheet'!$B$1:$B$5");
  EXPECT_EQ(a.series[1].categories->formula, "'Data sheet'!$A$1:$A$5");
  EXPECT_EQ(std::make_tuple(a.title, a.title_cache), std::make_tuple(std::optional<std::string>("'Data sheet'!$A$1"),
                                                                     std::optional<std::string>("c0")));
  EXPECT_EQ(a.legend->position, core::LegendPosition::Top);
  ASSERT_TRUE(a.value_axis);
  // The major unit must still be empty: had the writer stored a computed step as a fixed one, the
  // axis would no longer adapt to its data.
  EXPECT_EQ(std::make_tuple(a.value_axis->title, a.value_axis->minimum, a.value_axis->maximum,
                            a.value_axis->major_unit, a.value_axis->major_gridlines),
            std::make_tuple(std::optional<std::string>("Amount"), std::optional<double>(0), std::optional<double>(12),
                            std::optional<double>(), true));

  const core::Chart& b = chart_at(*back, 0, 1);
  ASSERT_EQ(b.type_groups.size(), 2u);
  EXPECT_EQ(b.type_groups[0].chart_type.kind, K::ColumnClustered);
  EXPECT_EQ(b.type_groups[1].chart_type.kind, K::Line);
  EXPECT_EQ(b.type_groups[0].series[0].name, std::optional<std::string>("'Data sheet'!$A$1"));
  EXPECT_EQ(b.type_groups[1].series[0].values.formula, "'Data sheet'!$B$2:$B$5");
  // The line keeps axes of its own.
  EXPECT_NE(b.type_groups[0].axis_ids, b.type_groups[1].axis_ids);
  // Two axes for each of the two groups; fewer would mean that the line had been put on the
  // primary pair.
  EXPECT_EQ(b.axes.size(), 4u);

  // The chart's OBJ is a chart object, and its substream follows it at once.
  const Bytes stream = testing::workbook_stream(*file);
  const auto records = read_biff8_records(stream);
  std::size_t charts = 0;
  // The loop stops one short of the end so that the record after an OBJ can be looked at. An OBJ
  // in last place would be skipped, and the count after the loop would then come out too low.
  for (std::size_t i = 0; i + 1 < records.size(); ++i) {
    if (records[i].type != 0x005D) continue;
    auto obj = parse_obj_record(records[i].body);
    ASSERT_TRUE(obj);
    // Other drawing objects have OBJ records as well, and only those of type 5 must be followed by
    // a chart. In the BOF record the substream's type is the second 16-bit field, after the
    // version.
    if (obj->object_type != 0x05) continue;
    ++charts;
    ASSERT_EQ(records[i + 1].type, kRecordBof);
    EXPECT_EQ(le16(records[i + 1].body.data() + 2), kSubstreamChart);
  }
  EXPECT_EQ(charts, 2u);
}

// The series data a save writes is the data of the cells where a reference
// leads to them (whatever the chart held), the data held otherwise: literal
// data, and a reference BIFF8 cannot hold, whose data stays as the
// series' own. Errors stay errors and blank cells gaps.
TEST(XlsChartWriter, SeriesDataFollowsTheCells) {
  // NaN stands for a blank in a list of numbers. NaN is unequal to itself as a plain double, so
  // the comparisons below need a DataReference equality that takes two gaps as equal.
  const double gap = std::numeric_limits<double>::quiet_NaN();
  core::Workbook wb;
  wb.add_worksheet("Data");
  // A1 to A4 become 1, a blank, #N/A and 4, and B1 and B2 a text and a number. B3 and B4 stay
  // blank, which gives one range a gap in its middle and the other a gap at its end.
  core::Worksheet& ws = *wb.worksheet(0);
  (void)ws.set_cell_value(0, 0, core::CellValue::number(1));
  (void)ws.set_cell_value(2, 0, core::CellValue::error(CellError::Na));
  (void)ws.set_cell_value(3, 0, core::CellValue::number(4));
  (void)ws.set_cell_text(0, 1, "north");
  (void)ws.set_cell_value(1, 1, core::CellValue::number(7));

  core::Chart chart = core::new_chart(core::ChartType::of(core::ChartTypeKind::Line));
  // Stale data beside the references: the cells' goes out instead.
  core::DataReference cells = core::DataReference::of_formula("Data!$A$1:$A$4");
  cells.numbers = {9, 9, 9, 9};
  core::DataReference names = core::DataReference::of_formula("Data!$B$1:$B$4");
  names.strings = {"old", "old", "old", "old"};
  chart.series.push_back(series("Cells", cells, names));
  core::DataReference literal = core::DataReference::of_numbers({1.5, gap, 3});
  // An error is kept as a pair of its index and code, and the number at that index is a gap. Here
  // that is index 1, between 1.5 and 3.
  literal.errors = {{1, CellError::Div0}};
  chart.series.push_back(series("Literal", literal));
  // The workbook has no sheet of this name, so no cells can supply the data. The 5 and 6 held by
  // the chart are all there is, and they come back as literal numbers with no formula.
  core::DataReference gone = core::DataReference::of_formula("Gone!$A$1:$A$2");
  gone.numbers = {5, 6};
  chart.series.push_back(series("Gone", gone));
  ws.drawings().append(chart_drawing(std::move(chart), 4));

  auto file = build_xls_file(wb);
  ASSERT_TRUE(file) << xls_error_display(file.error());
  auto back = read_xls_bytes(*file, {});
  ASSERT_TRUE(back);
  const core::Chart& read = chart_at(*back, 0, 0);
  ASSERT_EQ(read.series.size(), 3u);
  core::DataReference want = core::DataReference::of_formula("Data!$A$1:$A$4");
  // The blank A2 and the error in A3 are both gaps among the numbers, and only the errors list
  // tells them apart. The four 9s the chart held are gone.
  want.numbers = {1, gap, gap, 4};
  want.errors = {{2, CellError::Na}};
  EXPECT_EQ(read.series[0].values, want);
  // (The data counts no blank cells after the last that holds something.)
  core::DataReference want_names = core::DataReference::of_formula("Data!$B$1:$B$4");
  // The 7 in B2 becomes text because the range also holds text. The blank A2 above is kept, as A4
  // comes after it, but nothing follows B2, so four rows give two strings.
  want_names.strings = {"north", "7"};
  EXPECT_EQ(read.series[0].categories, want_names);
  EXPECT_EQ(read.series[1].values, literal);
  EXPECT_EQ(read.series[2].values, core::DataReference::of_numbers({5, 6}));
}

// Every kind of the chart model BIFF8 draws, flat and in 3-D, reads back
// as the same kind.
TEST(XlsChartWriter, EveryKindReadsBackAsItself) {
  using K = core::ChartTypeKind;
  // One chart to build: its kind, whether it is in 3-D and how many series it gets. Stock appears
  // twice, since its variants with three and four series differ in their up and down bars.
  struct Case {
    K kind;
    bool three_d;
    std::size_t series;
  };
  const Case cases[] = {
      {K::ColumnClustered, false, 2}, {K::ColumnStacked, true, 2},  {K::ColumnPercentStacked, false, 2},
      {K::BarClustered, true, 1},     {K::BarStacked, false, 2},    {K::BarPercentStacked, false, 2},
      {K::Line, true, 1},             {K::LineStacked, false, 2},   {K::Pie, true, 1},
      {K::PieExploded, false, 1},     {K::Doughnut, false, 1},      {K::Area, false, 2},
      {K::AreaStacked, true, 2},      {K::AreaPercentStacked, false, 2}, {K::ScatterMarkers, false, 1},
      {K::ScatterSmooth, false, 1},   {K::ScatterLines, false, 1},  {K::Bubble, false, 1},
      {K::Radar, false, 2},           {K::Stock, false, 3},         {K::Stock, false, 4},
      {K::Surface, true, 2},
  };
  core::Workbook wb;
  wb.add_worksheet("Data");
  // The sheet has no cells at all. The kind must therefore be recognised from the chart's records
  // alone, whatever its references lead to. Series s takes column B + s, so four series use B to
  // E.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    core::Chart chart = core::new_chart(core::ChartType::of(cases[i].kind));
    chart.is_3d = cases[i].three_d;
    for (std::size_t s = 0; s < cases[i].series; ++s) {
      const std::string col(1, static_cast<char>('B' + s));
      chart.series.push_back(series(std::nullopt, core::DataReference::of_formula("Data!$" + col + "$1:$" + col + "$5"),
                                    core::DataReference::of_formula("Data!$A$1:$A$5")));
    }
    // An exploded pie, a stock chart and a smooth scatter differ from a plain pie, line and
    // scatter only by settings like these. Without them the reader would have nothing to tell the
    // kinds apart by.
    if (cases[i].kind == K::PieExploded) chart.series[0].explosion = 25;
    if (cases[i].kind == K::Stock) {
      chart.high_low_lines = core::ChartLines{};
      if (cases[i].series == 4) chart.up_down_bars = core::UpDownBars{};
    }
    if (cases[i].kind == K::ScatterSmooth) chart.series[0].smooth = true;
    // Charts start eight columns apart and are six wide, so they do not overlap; the last of the
    // 22 starts at column 168. The remainder would keep a longer table on the grid too, as the
    // largest start it gives is 232.
    wb.worksheet(0)->drawings().append(chart_drawing(std::move(chart), static_cast<std::uint16_t>(i * 8 % 240)));
  }
  auto file = build_xls_file(wb);
  ASSERT_TRUE(file) << xls_error_display(file.error());
  // When TABVELL_KEEP_XLS names a path, the file is also written there. This happens before the
  // reading back, so the file is there to look at even when a later check fails.
  if (const char* keep = std::getenv("TABVELL_KEEP_XLS")) {
    std::ofstream(keep, std::ios::binary).write(reinterpret_cast<const char*>(file->data()), file->size());
  }
  auto back = read_xls_bytes(*file, {});
  ASSERT_TRUE(back);
  // Index i below stands for the same case on both sides only if no chart was dropped, hence the
  // fatal check.
  ASSERT_EQ(back->worksheets()[0].drawings().items().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const core::Chart& c = chart_at(*back, 0, i);
    EXPECT_EQ(c.chart_type.kind, cases[i].kind) << i << " read back as " << c.chart_type.display();
    EXPECT_EQ(c.is_3d, cases[i].three_d) << i;
    EXPECT_EQ(c.series.size(), cases[i].series) << i;
    if (cases[i].kind == K::Stock) {
      EXPECT_EQ(c.up_down_bars.has_value(), cases[i].series == 4) << i;
    }
  }
}

// A chart holds at most 255 series; the rest are left out, not written as
// series whose numbers wrap.
TEST(XlsChartWriter, SeriesPastTheLimitAreLeftOut) {
  core::Workbook wb;
  wb.add_worksheet("Data");
  core::Chart chart = core::new_chart(core::ChartType::of(core::ChartTypeKind::Line));
  // Each series has its own number both as its name and as its one value, so a series that was
  // wrapped, skipped or paired with another's data can be recognised.
  for (int i = 0; i < 300; ++i) {
    chart.series.push_back(series(std::to_string(i), core::DataReference::of_numbers({1.0 * i})));
  }
  wb.worksheet(0)->drawings().append(chart_drawing(std::move(chart), 1));
  auto file = build_xls_file(wb);
  ASSERT_TRUE(file) << xls_error_display(file.error());
  auto back = read_xls_bytes(*file, {});
  ASSERT_TRUE(back);
  const core::Chart& c = chart_at(*back, 0, 0);
  ASSERT_EQ(c.series.size(), 255u);
  // Counting from 0, the 255th series is number 254. The first ones are kept and the end is cut,
  // not the other way round.
  EXPECT_EQ(c.series.back().name, std::optional<std::string>("254"));
  EXPECT_EQ(c.series.back().values, core::DataReference::of_numbers({254.0}));
}

// A chart inside a group is written as the group's child, placed in the
// group's space.
TEST(XlsChartWriter, ChartsInGroupsStayInTheirGroup) {
  core::Workbook wb;
  wb.add_worksheet("Data");
  core::Chart line = core::new_chart(core::ChartType::of(core::ChartTypeKind::Line));
  line.series.push_back(series("L", core::DataReference::of_formula("Data!$A$1:$A$4")));
  core::Drawing child = core::drawing_payload_chart(std::make_unique<core::Chart>(std::move(line)));
  // A child is placed in the group's own coordinates and has no cell anchor; only the group is
  // anchored to the sheet.
  child.placement = core::ChildTransform{0, 0, 3000000, 2000000, 0, false, false};
  core::Shape box;
  box.geometry = "rect";
  core::Drawing other;
  other.payload = core::Box<core::Shape>(box);
  other.placement = core::ChildTransform{3000000, 0, 1000000, 1000000, 0, false, false};
  core::DrawingGroup group;
  // The group's outer box and its children's space are the same, 4000000 by 2000000, so nothing is
  // scaled. The chart fills the left three quarters and the rectangle starts where it ends, at
  // 3000000.
  group.transform = {0, 0, 4000000, 2000000, 0, 0, 4000000, 2000000, 0, false, false};
  group.children.push_back(std::move(child));
  group.children.push_back(std::move(other));
  core::Drawing g;
  g.payload = core::Box<core::DrawingGroup>(std::move(group));
  core::TwoCellAnchor a;
  a.from = {1, 0, 1, 0};
  a.to = {8, 0, 12, 0};
  g.placement = core::DrawingAnchor(a);
  wb.worksheet(0)->drawings().append(std::move(g));
  auto file = build_xls_file(wb);
  ASSERT_TRUE(file) << xls_error_display(file.error());
  auto back = read_xls_bytes(*file, {});
  ASSERT_TRUE(back);
  const auto& items = back->worksheets()[0].drawings().items();
  ASSERT_EQ(items.size(), 1u);
  const core::DrawingGroup* read = items[0].group();
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->children.size(), 2u);
  EXPECT_EQ(read->children[0].kind(), core::DrawingKind::Chart);
  EXPECT_EQ(read->children[1].kind(), core::DrawingKind::Shape);
  const auto* chart = std::get<core::ChartBox>(read->children[0].payload).as<core::Chart>();
  ASSERT_NE(chart, nullptr);
  // A dash in the summary marks what is absent: here the title, the legend and the series'
  // categories. The sheet's name needs no quotes this time.
  EXPECT_EQ(summary(*chart, false), "Line title=- legend=-\n group Line\n  series \"L\" Data!$A$1:$A$4 -\n"
                                    " category Category deleted=0 title=-\n value Value deleted=0 title=-\n");
}

// Colours of series and points go out with the palette entries that hold
// them: red is the default palette's, a green of the chart's own gets an
// entry the PALETTE record redefines.
TEST(XlsChartWriter, SeriesAndPointColoursTakePaletteEntries) {
  core::Workbook wb;
  wb.add_worksheet("Data");
  core::Chart chart = core::new_chart(core::ChartType::of(core::ChartTypeKind::Pie));
  core::DataSeries s = series("Share", core::DataReference::of_formula("Data!$A$1:$A$3"));
  // The series has a red fill and a green outline, and its second point, index 1, a fill of the
  // same green. Two uses of one new colour show whether the writer gives it one palette entry or
  // two.
  s.shape_properties = core::ChartShapeProperties{std::string("FF0000"), false,
                                                  core::ChartLineProperties{28575, std::string("00B050"), false, std::nullopt}};
  core::DataPoint point;
  point.index = 1;
  point.shape_properties = core::ChartShapeProperties{std::string("00B050"), false, std::nullopt};
  s.data_points.push_back(point);
  chart.series.push_back(std::move(s));
  wb.worksheet(0)->drawings().append(chart_drawing(std::move(chart), 2));
  auto file = build_xls_file(wb);
  ASSERT_TRUE(file) << xls_error_display(file.error());
  const auto records = read_biff8_records(testing::workbook_stream(*file));
  std::optional<Bytes> palette;
  std::vector<std::pair<std::uint32_t, std::uint16_t>> fills, lines;
  for (const auto& r : records) {
    if (r.type == 0x0092) palette = r.body;
    // Bit 0 of the flags marks an automatic format, whose colours say nothing about the series. Of
    // the rest, the fill colour is kept in its two forms: the RGB value at offset 0 and the
    // palette index at offset 12.
    if (r.type == kRecordAreaFormat && !(le16(r.body.data() + 10) & 1)) {
      fills.emplace_back(le32(r.body.data()), le16(r.body.data() + 12));
    }
    // Only solid lines with a format of their own are kept: pattern 0 and the automatic bit clear.
    // This record has its palette index at offset 10.
    if (r.type == kRecordLineFormat && !(le16(r.body.data() + 8) & 1) && le16(r.body.data() + 4) == 0) {
      lines.emplace_back(le32(r.body.data()), le16(r.body.data() + 10));
      EXPECT_EQ(static_cast<std::int16_t>(le16(r.body.data() + 6)), 1);  // medium
    }
  }
  ASSERT_TRUE(palette);
  // The PALETTE body is a 16-bit count and then four bytes for each colour, the first of them
  // being index 8. Index 10 is thus read at 2 + 4 * 2 = 10. The mask drops the fourth byte, which
  // is no part of the colour.
  const auto entry = [&](std::uint16_t icv) {
    return le32(palette->data() + 2 + 4 * (icv - 8)) & 0xFFFFFF;
  };
  // The series' red fill and its point's green one (red in the low byte).
  ASSERT_EQ(fills.size(), 2u);
  // The model's FF0000 is stored red first, so as a little-endian number it reads 0x0000FF. In the
  // same way 00B050 becomes 0x50B000.
  EXPECT_EQ(fills[0], std::make_pair(0x0000FFu, std::uint16_t{10}));
  EXPECT_EQ(fills[1].first, 0x50B000u);
  EXPECT_EQ(entry(fills[1].second), 0x50B000u);
  ASSERT_EQ(lines.size(), 1u);
  // The outline has the same RGB value and the same index as the point's fill: the second use of
  // the green takes the entry made for the first.
  EXPECT_EQ(lines[0], fills[1]);
}

// A chart sheet between two worksheets keeps its place: the formulas and
// names of the worksheets after it still find their sheets.
TEST(XlsChartWriter, ChartSheetsKeepTheirPlaceAmongTheWorksheets) {
  core::Workbook wb;
  wb.add_worksheet("A");
  wb.add_worksheet("B");
  for (std::uint32_t r = 0; r < 3; ++r) (void)wb.worksheet(0)->set_cell_value(r, 0, core::CellValue::number(r + 1.0));
  // The two sheets refer to each other, so one formula looks forward past the chart sheet and the
  // other back. In the file, chart sheets and worksheets share one numbering: B is worksheet 1 of
  // the model but sheet 2 of the file, and a writer that mixed up the two would point at the
  // chart.
  ASSERT_TRUE(wb.worksheet(1)->set_cell_formula(0, 0, "A!A1*2", core::CellValue::number(2)));
  ASSERT_TRUE(wb.worksheet(0)->set_cell_formula(0, 1, "B!A1+1", core::CellValue::number(3)));
  core::Chart pie = core::new_chart(core::ChartType::of(core::ChartTypeKind::Pie));
  pie.series.push_back(series("Share", core::DataReference::of_formula("A!$A$1:$A$3")));
  pie.title = "Shares";
  core::ChartSheet sheet;
  sheet.name = "Pie chart";
  sheet.visibility = core::SheetVisibility::Hidden;
  sheet.zoom = 88;
  sheet.chart = core::ChartBox(std::make_unique<core::Chart>(std::move(pie)));
  const std::size_t c = wb.add_chartsheet(std::move(sheet));
  // One chart sheet has no chart BIFF8 can hold and is left out.
  core::ChartSheet empty;
  empty.name = "Empty";
  const std::size_t e = wb.add_chartsheet(std::move(empty));
  // A slot gives a sheet's kind and its index among the sheets of that kind; the order of the
  // slots is the order of the tabs. The empty chart sheet stands before the pie, so leaving it out
  // moves every sheet after it up by one.
  wb.append_sheet_slot({core::SheetKind::Worksheet, 0});
  wb.append_sheet_slot({core::SheetKind::Chartsheet, e});
  wb.append_sheet_slot({core::SheetKind::Chartsheet, c});
  wb.append_sheet_slot({core::SheetKind::Worksheet, 1});

  auto file = build_xls_file(wb);
  ASSERT_TRUE(file) << xls_error_display(file.error());
  auto back = read_xls_bytes(*file, {});
  ASSERT_TRUE(back);
  using S = core::SheetKind;
  // Worksheet B is in third place here, behind the chart sheet, and still has index 1 among the
  // worksheets.
  EXPECT_EQ(back->sheet_order(),
            (std::vector<core::SheetSlot>{{S::Worksheet, 0}, {S::Chartsheet, 0}, {S::Worksheet, 1}}));
  ASSERT_EQ(back->chartsheets().size(), 1u);
  EXPECT_EQ(back->chartsheets()[0].name, "Pie chart");
  EXPECT_EQ(back->chartsheets()[0].visibility, core::SheetVisibility::Hidden);
  EXPECT_EQ(back->chartsheets()[0].zoom, 88);
  const core::Chart* chart = back->chartsheets()[0].chart.as<core::Chart>();
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(summary(*chart, false), "Pie title=\"Shares\" legend=-\n group Pie\n  series \"Share\" A!$A$1:$A$3 -\n");
  EXPECT_EQ(back->worksheets()[1].formula_at(0, 0)->text, "=A!A1*2");
  EXPECT_EQ(back->worksheets()[0].formula_at(0, 1)->text, "=B!A1+1");

  // Every record written is one of the table of record types; the chart's
  // zoom is the SCL record, 1/1, as in the charts other programs write, and
  // the sheet's window has its own after its WINDOW2.
  std::vector<Bytes> zooms;
  for (const OwnedBiff8Record& r : read_biff8_records(testing::workbook_stream(*file))) {
    EXPECT_FALSE(record_type_name(r.type).empty()) << r.type;
    if (r.type == kRecordScl) zooms.push_back(r.body);
  }
  // A zoom is a fraction of two 16-bit numbers, so 88 percent is 88 over 100. The order counts as
  // well: the chart's own record comes before the window's.
  EXPECT_EQ(zooms, (std::vector<Bytes>{{1, 0, 1, 0}, {88, 0, 100, 0}}));
}

// A chart sheet saved without a page set-up of its own holds the records
// a chart sheet must (empty header and footer, printer settings unset) and
// reads back without one, so that saving it again writes the same; one
// with a set-up keeps it.
TEST(XlsChartWriter, AChartSheetsPageSetUpReadsBackAsItWas) {
  core::Workbook wb;
  wb.add_worksheet("A");
  for (std::uint32_t r = 0; r < 3; ++r) (void)wb.worksheet(0)->set_cell_value(r, 0, core::CellValue::number(r + 1.0));
  core::PageSetup landscape;
  landscape.orientation = core::PageOrientation::Landscape;
  landscape.left_margin = 0.4;
  landscape.odd_header = "&CShares";
  // Two chart sheets with the same chart, the first with no set-up and the second with the
  // landscape one, so that any difference in how they read back comes from the set-up.
  for (const auto& setup : {std::optional<core::PageSetup>{}, std::optional<core::PageSetup>{landscape}}) {
    core::Chart pie = core::new_chart(core::ChartType::of(core::ChartTypeKind::Pie));
    pie.series.push_back(series("Share", core::DataReference::of_formula("A!$A$1:$A$3")));
    core::ChartSheet sheet;
    sheet.name = setup ? "Set up" : "Not set up";
    sheet.page_setup = setup;
    sheet.chart = core::ChartBox(std::make_unique<core::Chart>(std::move(pie)));
    wb.append_sheet_slot({core::SheetKind::Chartsheet, wb.add_chartsheet(std::move(sheet))});
  }
  auto file = build_xls_file(wb);
  ASSERT_TRUE(file) << xls_error_display(file.error());
  auto back = read_xls_bytes(*file, {});
  ASSERT_TRUE(back);
  ASSERT_EQ(back->chartsheets().size(), 2u);
  // The records written for a sheet without a set-up must not be taken for one when they are read.
  EXPECT_FALSE(back->chartsheets()[0].page_setup);
  ASSERT_TRUE(back->chartsheets()[1].page_setup);
  EXPECT_EQ(back->chartsheets()[1].page_setup->orientation, core::PageOrientation::Landscape);
  // The margin can be compared exactly, although 0.4 has no exact binary form, because the file
  // stores margins as 8-byte floating-point numbers.
  EXPECT_EQ(back->chartsheets()[1].page_setup->left_margin, 0.4);
  EXPECT_EQ(back->chartsheets()[1].page_setup->odd_header, "&CShares");
  auto again = build_xls_file(*back);
  ASSERT_TRUE(again);
  // The workbook streams are compared byte for byte. A default set-up picked up by the first
  // reading would be written out as a real one and show up here.
  EXPECT_EQ(testing::workbook_stream(*again), testing::workbook_stream(*file));
}

}  // namespace
}  // namespace tabvell::xls
