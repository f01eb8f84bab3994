// Chart parts read into the model and written back: charts of xlsxwriter,
// openpyxl and LibreOffice, and the cases where a careless reader or writer
// loses or corrupts what a chart says.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/xml/reader.h"
#include "drawingml/chart/chart_data_xml.h"
#include "drawingml/chart/chart_reader.h"
#include "drawingml/chart/chart_writer.h"

namespace tabvell::drawingml {
namespace {

using core::Chart;
using core::ChartTypeKind;

// Checks that chart XML survives being read into a Chart and written back, on fixture files and on
// small parts built in the tests. Many tests go through read(), inspect the model, then look for
// exact substrings in what write_chart_xml gives; expect_stable adds a second round trip. Others
// cover parts kept as source text: chart_part_bytes gives them back, kept_chart_xml moves their
// extension list last, and refresh_chart_part_data replaces their cached values with what a lookup
// returns.
const std::filesystem::path kFixtures = std::filesystem::path(TABVELL_SOURCE_DIR) / "tests/fixtures/charts";

// Binary mode keeps line ends as stored, which the byte comparisons need. A file that cannot be
// opened gives an empty string, and read_chart_part accepts that as a chart of unknown type, so a
// missing fixture shows up in the checks on the chart and not in read().
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A failed read is recorded but does not stop the test, since the caller gets an empty Chart.
// Callers that index into series or dereference an axis should therefore assert its presence
// first.
Chart read(std::string_view xml) {
  auto chart = read_chart_part(xml);
  EXPECT_TRUE(chart.has_value()) << (chart ? "" : chart.error().display());
  return chart ? std::move(*chart) : Chart{};
}

// Parts written by hand may lack what the writer always states (the axes):
// from the first write on, reading and writing change nothing.
void expect_stable(const Chart& chart) {
  const std::string once = write_chart_xml(chart);
  const Chart back = read(once);
  EXPECT_EQ(write_chart_xml(back), once);
  // Once the texts match, this reads the same text a second time, so it checks that two reads of
  // one text compare equal. That holds for charts with gaps only because the model's equality
  // treats NaN points as equal.
  EXPECT_EQ(read(write_chart_xml(back)), back);
}

// Only the end-of-input event counts as success. When advance() gives up earlier, the loop ends
// without having seen that event and the result is false.
bool well_formed(std::string_view xml) {
  xml::Reader reader(xml);
  while (reader.advance()) {
    if (reader.event().kind == xml::EventKind::kEndOfInput) return true;
  }
  return false;
}

// A chart space around a plot area body.
std::string part(std::string_view chart_body, std::string_view before_chart = "") {
  // Declares just the c and a prefixes. A body that uses another one has to declare it itself, as
  // the wrapper test does with mc.
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
             "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
             "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">") +
         std::string(before_chart) + "<c:chart>" + std::string(chart_body) + "</c:chart></c:chartSpace>";
}

TEST(ChartCodec, EveryFixtureRoundTripsThroughTheModel) {
  std::size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kFixtures)) {
    if (entry.path().extension() != ".xml") continue;
    ++seen;
    // The directory is walked in no set order, so the trace is what tells which fixture a failure
    // belongs to.
    SCOPED_TRACE(entry.path().filename().string());
    const Chart first = read(slurp(entry.path()));
    EXPECT_FALSE(first.chart_type.is_unsupported()) << first.chart_type.display();
    EXPECT_FALSE(first.series.empty());
    const std::string written = write_chart_xml(first);
    // Fatal, so one malformed result ends the walk here and later fixtures are not tried; reading
    // such text back would only add follow-on failures.
    ASSERT_TRUE(well_formed(written));
    const Chart second = read(written);
    EXPECT_EQ(first, second);
    // Writing is a function of the model: the second write is the first.
    EXPECT_EQ(written, write_chart_xml(second));
  }
  // Without this check an empty directory, or one whose files have another extension, would pass
  // with no chart tested.
  EXPECT_GT(seen, 0u);
}

TEST(ChartCodec, XlsxwriterChartsReadAsWritten) {
  struct Case {
    const char* file;
    ChartTypeKind kind;
    bool is_3d;
  };
  // The third column is separate from the kind: openpyxl_05 and openpyxl_06 are both Surface and
  // differ in is_3d alone, so a 3-D chart element must set the flag without changing the kind.
  const Case cases[] = {
      {"xlsxwriter_01.xml", ChartTypeKind::ColumnClustered, false},
      {"xlsxwriter_02.xml", ChartTypeKind::ColumnStacked, false},
      {"xlsxwriter_03.xml", ChartTypeKind::ColumnPercentStacked, false},
      {"xlsxwriter_04.xml", ChartTypeKind::BarClustered, false},
      {"xlsxwriter_05.xml", ChartTypeKind::BarStacked, false},
      {"xlsxwriter_06.xml", ChartTypeKind::Line, false},
      {"xlsxwriter_07.xml", ChartTypeKind::LineStacked, false},
      {"xlsxwriter_08.xml", ChartTypeKind::Pie, false},
      {"xlsxwriter_09.xml", ChartTypeKind::Doughnut, false},
      {"xlsxwriter_10.xml", ChartTypeKind::Area, false},
      {"xlsxwriter_11.xml", ChartTypeKind::AreaPercentStacked, false},
      {"xlsxwriter_12.xml", ChartTypeKind::ScatterLines, false},  // lineMarker with the line hidden
      {"xlsxwriter_13.xml", ChartTypeKind::ScatterSmooth, false},
      {"xlsxwriter_14.xml", ChartTypeKind::ScatterLines, false},
      {"xlsxwriter_15.xml", ChartTypeKind::Radar, false},
      {"xlsxwriter_20.xml", ChartTypeKind::Stock, false},
      {"openpyxl_02.xml", ChartTypeKind::ColumnClustered, true},
      {"openpyxl_04.xml", ChartTypeKind::Area, true},
      {"openpyxl_05.xml", ChartTypeKind::Surface, false},
      {"openpyxl_06.xml", ChartTypeKind::Surface, true},
      {"openpyxl_07.xml", ChartTypeKind::PieExploded, false},
      {"openpyxl_10.xml", ChartTypeKind::Bubble, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Chart chart = read(slurp(kFixtures / c.file));
    EXPECT_EQ(chart.chart_type.kind, c.kind) << chart.chart_type.display();
    EXPECT_EQ(chart.is_3d, c.is_3d);
  }

  const Chart column = read(slurp(kFixtures / "xlsxwriter_01.xml"));
  EXPECT_EQ(column.title, "Chart 1");
  ASSERT_EQ(column.series.size(), 2u);
  EXPECT_EQ(column.series[0].name, "Data!$B$1");
  // Each reference with the data it showed.
  core::DataReference values = core::DataReference::of_formula("Data!$B$2:$B$7");
  // Six points for the six cells of B2:B7. The comparison below covers formula, cache and format
  // code together, so a cache that is lost or shifted by one point fails it.
  values.numbers = {2, 4, 6, 8, 10, 12};
  values.format_code = "General";
  EXPECT_EQ(column.series[0].values, values);
  core::DataReference categories = core::DataReference::of_formula("Data!$A$2:$A$7");
  // Categories that are texts fill strings and leave numbers empty; the values above do the
  // reverse.
  categories.strings = {"c1", "c2", "c3", "c4", "c5", "c6"};
  EXPECT_EQ(column.series[0].categories, categories);
  ASSERT_TRUE(column.category_axis && column.value_axis);
  EXPECT_EQ(column.category_axis->title, "X axis");
  EXPECT_EQ(column.value_axis->title, "Y axis");
  EXPECT_EQ(column.value_axis->maximum, 40.0);
  EXPECT_EQ(column.value_axis->major_unit, 10.0);
  EXPECT_TRUE(column.value_axis->major_gridlines);
  EXPECT_EQ(column.value_axis->delete_, false);
  ASSERT_TRUE(column.legend);
  EXPECT_EQ(column.legend->position, core::LegendPosition::Bottom);
  // A chart with a single chart-type element keeps its series directly on the chart. The groups
  // are filled when there are several elements, as in the combination test.
  EXPECT_TRUE(column.type_groups.empty());

  const Chart fit = read(slurp(kFixtures / "xlsxwriter_17.xml"));
  ASSERT_TRUE(fit.series[0].trendline);
  EXPECT_EQ(fit.series[0].trendline->trendline_type, core::TrendlineType::Polynomial);
  EXPECT_EQ(fit.series[0].trendline->order, 2u);
  EXPECT_EQ(fit.series[0].trendline->name, "Fit");
  ASSERT_TRUE(fit.series[0].error_bars);
  EXPECT_EQ(fit.series[0].error_bars->value, 2.0);
  EXPECT_EQ(fit.series[0].error_bars->no_end_cap, true);

  const Chart styled = read(slurp(kFixtures / "xlsxwriter_18.xml"));
  const auto& sp = styled.series[0].shape_properties;
  ASSERT_TRUE(sp && sp->line);
  // Fill and outline have different colours, so a reader that lets the colour inside the line
  // overwrite the shape's fill is caught here.
  EXPECT_EQ(sp->solid_fill_hex, "FF0000");
  EXPECT_EQ(sp->line->color_hex, "00FF00");
  // Widths are in EMU, 12700 to the point, so 19050 is a line of 1.5 points.
  EXPECT_EQ(sp->line->width, 19050);
  EXPECT_EQ(sp->line->dash_style, "dash");
  ASSERT_TRUE(styled.series[0].data_labels);
  EXPECT_EQ(styled.series[0].data_labels->show_value, true);
}

TEST(ChartCodec, CombinationChartKeepsBothElementsAndTheSecondaryAxis) {
  const Chart combo = read(slurp(kFixtures / "xlsxwriter_19.xml"));
  ASSERT_EQ(combo.type_groups.size(), 2u);
  // With several groups the chart's own type is that of the first one, here the columns, while the
  // line is found only in its group.
  EXPECT_EQ(combo.chart_type.kind, ChartTypeKind::ColumnClustered);
  EXPECT_EQ(combo.type_groups[1].chart_type.kind, ChartTypeKind::Line);
  // Each of the two groups has its own pair of axes, so all four must be kept. The single
  // category_axis and value_axis fields could not hold them.
  EXPECT_EQ(combo.axes.size(), 4u);
  // The title is a cell reference with its cached text.
  EXPECT_EQ(combo.title, "Data!$A$1");
  const std::string written = write_chart_xml(combo);
  // A title that is a reference must go out as a strRef. Written as plain text, it would show the
  // formula instead of the cell's content.
  EXPECT_NE(written.find("<c:title><c:tx><c:strRef><c:f>Data!$A$1</c:f>"), std::string::npos);
  const Chart again = read(written);
  EXPECT_EQ(again, combo);
  // Names the second group's series on its own, so a failure here points to the group's contents
  // and not to some other field of the chart.
  EXPECT_EQ(again.type_groups[1].series[0].name, "Data!$C$1");
}

TEST(ChartCodec, ReferencesAndLiteralNamesKeepTheirKind) {
  // The first series' numRef has a cache but no formula, so its points become literal numbers. The
  // second series has a plain c:v name containing an exclamation mark, which must not turn into a
  // reference.
  const Chart chart = read(part(
      "<c:title><c:tx><c:strRef><c:f>Sheet1!$A$1</c:f><c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\">"
      "<c:v>Revenue</c:v></c:pt></c:strCache></c:strRef></c:tx></c:title>"
      "<c:plotArea><c:barChart><c:barDir val=\"col\"/>"
      "<c:ser><c:idx val=\"0\"/><c:tx><c:strRef><c:f>'My sheet'!$B$1</c:f><c:strCache><c:ptCount val=\"1\"/>"
      "<c:pt idx=\"0\"><c:v>East</c:v></c:pt></c:strCache></c:strRef></c:tx>"
      "<c:val><c:numRef><c:numCache><c:pt idx=\"0\"><c:v>1</c:v></c:pt><c:pt idx=\"1\"><c:v>x</c:v></c:pt>"
      "<c:pt idx=\"2\"><c:v>3</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser>"
      "<c:ser><c:idx val=\"1\"/><c:tx><c:v>Profit!Loss</c:v></c:tx></c:ser>"
      "</c:barChart></c:plotArea>"));
  // The formula is the title and the text it last showed goes to title_cache, so both can be
  // written back. Series names are split the same way below.
  EXPECT_EQ(chart.title, "Sheet1!$A$1");
  EXPECT_EQ(chart.title_cache, "Revenue");
  EXPECT_EQ(chart.series[0].name, "'My sheet'!$B$1");
  EXPECT_EQ(chart.series[0].name_cache, "East");
  // A value that is no number is a gap where it stands.
  const double gap = std::numeric_limits<double>::quiet_NaN();
  // The points 1, x and 3 must stay three entries. Dropping the unreadable one would move 3 from
  // index 2 to index 1, under the wrong category.
  EXPECT_EQ(chart.series[0].values, core::DataReference::of_numbers({1, gap, 3}));
  EXPECT_EQ(chart.series[1].name, "Profit!Loss");
  EXPECT_FALSE(chart.series[1].name_cache);
  // A series without values has an empty list, not nothing.
  EXPECT_EQ(chart.series[1].values, core::DataReference::of_numbers({}));

  const std::string written = write_chart_xml(chart);
  EXPECT_NE(written.find("<c:strRef><c:f>Sheet1!$A$1</c:f><c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\">"
                         "<c:v>Revenue</c:v>"),
            std::string::npos);
  // The writer escapes the apostrophes around the sheet name, so the text searched for is the
  // escaped form and not the formula as it stands in the model.
  EXPECT_NE(written.find("<c:tx><c:strRef><c:f>&apos;My sheet&apos;!$B$1</c:f>"), std::string::npos);
  // The name contains an exclamation mark but Loss is no cell address, so it goes out as a
  // literal. A strRef here would point at a sheet that was never meant.
  EXPECT_NE(written.find("<c:tx><c:v>Profit!Loss</c:v></c:tx>"), std::string::npos);
  expect_stable(chart);
  EXPECT_EQ(read(written).series, chart.series);

  // Names built in memory: only text that parses as a reference becomes one.
  struct NameCase {
    const char* text;
    bool reference;
  };
  // A reference needs a sheet, an exclamation mark and a cell or range, with an optional leading
  // equals sign. "Hi!" has nothing after the mark, "'Open!A1" never closes its quote, and "My
  // sheet!A1" has a space in its name but no quotes.
  const NameCase names[] = {{"Sheet1!$B$1", true},   {"'Q1 2024'!B2:C2", true}, {"=Sheet1!A1", true},
                            {"Profit!Loss", false},  {"Hi!", false},             {"Sales", false},
                            {"'Open!A1", false},     {"My sheet!A1", false}};
  for (const NameCase& c : names) EXPECT_EQ(is_cell_reference_text(c.text), c.reference) << c.text;
}

TEST(ChartCodec, AxesAreShownUnlessDeleted) {
  // The line chart names axis 5 and the valAx carries the same id, which ties the two together.
  // Only the delete element varies between the calls, so any difference in the result comes from
  // it.
  const auto axis = [](std::string_view delete_xml) {
    const Chart chart = read(part(std::string("<c:plotArea><c:lineChart><c:axId val=\"5\"/></c:lineChart>"
                                              "<c:valAx><c:axId val=\"5\"/>") +
                                  std::string(delete_xml) + "</c:valAx></c:plotArea>"));
    // Returned by value because the chart it belongs to ends with the lambda.
    return chart.value_axis;
  };
  EXPECT_EQ(axis("")->delete_, false);
  EXPECT_EQ(axis("<c:delete val=\"0\"/>")->delete_, false);
  EXPECT_EQ(axis("<c:delete val=\"1\"/>")->delete_, true);
  EXPECT_EQ(axis("<c:delete/>")->delete_, true);  // the attribute's default is true

  Chart built = core::new_chart(core::ChartType::of(ChartTypeKind::Line));
  built.value_axis = core::Axis{};
  // Only the kind is set; delete_ keeps its default. An axis built in memory without a word about
  // deletion must not come out hidden.
  built.value_axis->axis_kind = core::AxisKind::Value;
  const std::string written = write_chart_xml(built);
  EXPECT_EQ(written.find("<c:delete val=\"1\"/>"), std::string::npos);
}

TEST(ChartCodec, DefaultColumnChartIsExact) {
  const Chart chart = core::new_chart(core::ChartType::of(ChartTypeKind::ColumnClustered));
  // Compares the whole text, so any change to element order, default attributes or declared
  // namespaces fails here. The two axes refer to each other: axis 1 crosses 2 and axis 2 crosses
  // 1.
  EXPECT_EQ(write_chart_xml(chart),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
            "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
            "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
            "<c:chart><c:plotArea><c:layout/><c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>"
            "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart>"
            "<c:catAx><c:axId val=\"1\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling>"
            "<c:delete val=\"0\"/><c:axPos val=\"b\"/><c:crossAx val=\"2\"/></c:catAx>"
            "<c:valAx><c:axId val=\"2\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling>"
            "<c:delete val=\"0\"/><c:axPos val=\"l\"/><c:crossAx val=\"1\"/></c:valAx>"
            "</c:plotArea></c:chart></c:chartSpace>");

  // Pies have no axes; surfaces always name a series axis.
  const std::string pie = write_chart_xml(core::new_chart(core::ChartType::of(ChartTypeKind::Pie)));
  // Searching for the bare name covers both the references inside the pie element and any axis
  // declared after it.
  EXPECT_EQ(pie.find("axId"), std::string::npos);
  const std::string surface = write_chart_xml(core::new_chart(core::ChartType::of(ChartTypeKind::Surface)));
  // The series axis takes id 3, after the category and value axes. It has to be both named in the
  // surface element and declared as a serAx, so the two searches belong together.
  EXPECT_NE(surface.find("<c:axId val=\"3\"/></c:surfaceChart>"), std::string::npos);
  EXPECT_NE(surface.find("<c:serAx><c:axId val=\"3\"/>"), std::string::npos);
}

TEST(ChartCodec, FloatsUseTheSchemaSpellings) {
  EXPECT_EQ(format_f64(1.0), "1");
  // The sum is not exactly 0.3, and the 17 digits are needed to get the same double back. Rounding
  // to fewer would change the value on every save.
  EXPECT_EQ(format_f64(0.1 + 0.2), "0.30000000000000004");
  // Small values are spelled out in full instead of with an exponent.
  EXPECT_EQ(format_f64(1e-7), "0.0000001");
  // The sign of negative zero is kept, although -0.0 == 0.0 holds for doubles; only the text can
  // show the difference.
  EXPECT_EQ(format_f64(-0.0), "-0");
  // XML Schema spells the special doubles INF, -INF and NaN, and these are case-sensitive. The
  // "inf" or "nan" of the usual C++ formatting would not be valid there.
  EXPECT_EQ(format_f64(std::numeric_limits<double>::infinity()), "INF");
  EXPECT_EQ(format_f64(-std::numeric_limits<double>::infinity()), "-INF");
  EXPECT_EQ(format_f64(std::nan("")), "NaN");

  Chart chart = core::new_chart(core::ChartType::of(ChartTypeKind::Line));
  core::DataSeries s;
  // Infinity has to survive the reader as well: the spelling written for it must be parsed back as
  // a number, not taken for unreadable text and turned into a gap.
  s.values = core::DataReference::of_numbers({std::numeric_limits<double>::infinity(), 2.5});
  chart.series.push_back(s);
  const Chart again = read(write_chart_xml(chart));
  EXPECT_EQ(again.series[0].values, s.values);
}

TEST(ChartCodec, ExtensionListsAreKeptWhereTheyStood) {
  // The c16 prefix is declared on the ext element itself, so this piece can be copied anywhere
  // unchanged. The chart's own list further down uses c16r2, which only the root declares.
  const std::string series_ext =
      "<c:extLst><c:ext uri=\"{C3380CC4-5D6E-409C-BE32-E72D297353CC}\" "
      "xmlns:c16=\"http://schemas.microsoft.com/office/drawing/2014/chart\"><c16:uniqueId val=\"{0001}\"/>"
      "</c:ext></c:extLst>";
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
      "xmlns:c16r2=\"http://schemas.microsoft.com/office/drawing/2015/06/chart\">"
      "<c:chart><c:plotArea><c:lineChart><c:grouping val=\"standard\"/><c:ser><c:idx val=\"0\"/>" +
      series_ext +
      "</c:ser><c:axId val=\"1\"/><c:axId val=\"2\"/><c:extLst><c:ext uri=\"g\"/></c:extLst></c:lineChart>"
      "</c:plotArea><c:extLst><c:ext uri=\"c\"><c16r2:x/></c:ext></c:extLst></c:chart>"
      "<c:extLst><c:ext uri=\"s\"/></c:extLst></c:chartSpace>";
  const Chart chart = read(xml);
  // A series holds its extension list as one string, whereas the chart keeps its lists in a map
  // keyed by the element they stood in. Each list has a different uri, so one stored under the
  // wrong key is noticed.
  EXPECT_EQ(chart.series[0].raw_xml, series_ext);
  EXPECT_EQ(chart.raw_xml.at("chartType"), "<c:extLst><c:ext uri=\"g\"/></c:extLst>");
  EXPECT_EQ(chart.raw_xml.at("chart"), "<c:extLst><c:ext uri=\"c\"><c16r2:x/></c:ext></c:extLst>");
  EXPECT_EQ(chart.raw_xml.at("chartSpace"), "<c:extLst><c:ext uri=\"s\"/></c:extLst>");
  const std::string written = write_chart_xml(chart);
  // The prefix the root declared is declared again, so the kept XML stays
  // well-formed under its namespaces.
  EXPECT_NE(written.find("xmlns:c16r2=\"http://schemas.microsoft.com/office/drawing/2015/06/chart\""),
            std::string::npos);
  // Searching together with the closing tag checks the place too: the list must be the last child
  // of its element, as the schema orders it.
  EXPECT_NE(written.find(series_ext + "</c:ser>"), std::string::npos);
  EXPECT_NE(written.find("<c:extLst><c:ext uri=\"g\"/></c:extLst></c:lineChart>"), std::string::npos);
  expect_stable(chart);
  EXPECT_EQ(read(written).raw_xml, chart.raw_xml);
}

TEST(ChartCodec, ChartsTheModelCannotWriteGoBackAsRead) {
  const std::string xml = part(
      "<c:plotArea><c:ofPieChart><c:ofPieType val=\"bar\"/><c:ser><c:idx val=\"0\"/><c:tx><c:v>S</c:v></c:tx>"
      "<c:val><c:numRef><c:f>Sheet1!$A$1:$A$3</c:f></c:numRef></c:val></c:ser></c:ofPieChart></c:plotArea>");
  // The chart is read before its source is attached. Its model describes the part only in outline,
  // so the source is what makes writing it back possible.
  Chart chart = read(xml);
  EXPECT_EQ(chart.chart_type.display(), "Unsupported(c:ofPieChart)");
  ASSERT_EQ(chart.series.size(), 1u);  // the series are still described
  core::keep_chart_source(chart, xml, {});
  EXPECT_EQ(chart_part_bytes(chart), xml);
  Chart copy = chart;  // copies keep the source
  // The title change has no effect on the bytes: for a type the model cannot write, the kept
  // source wins over edits to the model.
  copy.title = "changed";
  EXPECT_EQ(chart_part_bytes(copy), xml);

  // A supported chart goes back as read only while its model is unchanged.
  const std::string bar = slurp(kFixtures / "xlsxwriter_01.xml");
  Chart column = read(bar);
  core::keep_chart_source(column, bar, {});
  EXPECT_EQ(chart_part_bytes(column), bar);
  column.title = "Renamed";
  // The edit makes the model differ from the one the source was kept with, so the part is now
  // written from the model. Returning the old bytes here would lose the new title.
  const std::string changed = chart_part_bytes(column);
  EXPECT_NE(changed, bar);
  EXPECT_EQ(read(changed).title, "Renamed");
}

// A part kept as read is stored as read, but for what its writer put after
// the chart's extension list, which goes before it.
TEST(ChartCodec, KeptPartsHaveTheChartsExtensionListLast) {
  const std::string head =
      "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart>"
      "<c:plotArea><c:layout/></c:plotArea><c:plotVisOnly val=\"1\"/>";
  // The list holds an element with the same name as the flag below but another value. A search by
  // name alone would find this one, so the code has to tell children of the chart from what is
  // nested in the list.
  const std::string ext = "<c:extLst><c:ext uri=\"x\"><c:showDLblsOverMax val=\"0\"/></c:ext></c:extLst>";
  const std::string flag = "<c:showDLblsOverMax val=\"1\"/>";
  const std::string tail = "</c:chart><c:spPr/></c:chartSpace>";
  // Uses the chart namespace as the default one, so elements must be recognised without a c:
  // prefix.
  const std::string plain =
      "<chartSpace xmlns=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><chart><plotArea/>";
  // Each pair is the kept text and the text to be stored. In the second, both elements after the
  // list move in front of it in their own order, and the white space between the list and the flag
  // is dropped.
  const std::pair<std::string, std::string> cases[] = {
      {head + ext + flag + tail, head + flag + ext + tail},
      {head + ext + " \n" + flag + "<c:extra>x</c:extra>" + tail, head + flag + "<c:extra>x</c:extra>" + ext + tail},
      {plain + "<extLst><ext uri=\"x\"/></extLst><showDLblsOverMax val=\"1\"/></chart></chartSpace>",
       plain + "<showDLblsOverMax val=\"1\"/><extLst><ext uri=\"x\"/></extLst></chart></chartSpace>"},
      // In order, or the flag only inside the list: as read.
      {head + flag + ext + tail, head + flag + ext + tail},
      {head + ext + tail, head + ext + tail},
      // Not well-formed: as read.
      {head + ext + flag + "</c:chartSpace>", head + ext + flag + "</c:chartSpace>"},
  };
  for (const auto& [kept, stored] : cases) EXPECT_EQ(kept_chart_xml(kept), stored) << kept;
}

TEST(ChartCodec, ContextDecidesWhatAnElementMeans) {
  // Puts the same element names in several places: titles, layouts and tx elements each occur
  // under different parents. Some elements carry no prefix at all, and some attributes hold values
  // that are not valid, so each check below pins which occurrence is used or what a bad value
  // becomes.
  const Chart chart = read(part(
      "<c:title><c:tx><c:rich><a:p><a:r><a:t>Sales</a:t></a:r></a:p><a:p><a:r><a:t>2024</a:t></a:r></a:p>"
      "</c:rich></c:tx><c:layout><c:manualLayout><c:x val=\"0.9\"/></c:manualLayout></c:layout></c:title>"
      "<c:plotArea><c:layout><c:manualLayout><c:x val=\"0.25\"/><c:w val=\"0.5\"/></c:manualLayout></c:layout>"
      "<c:barChart><c:barDir val=\"bar\"/><c:varyColors/><c:overlap val=\"-27\"/>"
      "<ser><idx val=\"0\"/><tx><v>Plain</v></tx><dLbls><dLbl><idx val=\"0\"/><tx><strRef><f>Sheet1!C1</f>"
      "</strRef></tx><showVal val=\"1\"/></dLbl></dLbls><dPt><idx val=\"-1\"/><explosion val=\"4\"/></dPt></ser>"
      "<c:dropLines/><c:axId val=\"x\"/><c:axId val=\"7\"/></c:barChart>"
      "<c:valAx><c:axId val=\"7\"/><c:title><c:tx><c:rich><a:p><a:r><a:t>V</a:t></a:r></a:p></c:rich></c:tx>"
      "<c:layout><c:manualLayout><c:x val=\"0.01\"/></c:manualLayout></c:layout>"
      "<c:spPr><a:ln w=\"+12700\"><a:solidFill><a:schemeClr val=\"tx1\"/></a:solidFill></a:ln></c:spPr>"
      "</c:title></c:valAx>"
      "<c:spPr><a:solidFill><a:srgbClr val=\"ABCDEF\"/></a:solidFill></c:spPr></c:plotArea>"
      "<c:legend><c:legendPos val=\"left\"/></c:legend>"));
  // Runs of both paragraphs are joined with nothing between them. The axis title "V", read later
  // in the part, must not be added or replace it.
  EXPECT_EQ(chart.title, "Sales2024");
  EXPECT_EQ(chart.chart_type.kind, ChartTypeKind::BarClustered);
  EXPECT_FALSE(chart.vary_colors);  // no val: not stated
  EXPECT_EQ(chart.overlap, -27);
  EXPECT_EQ(chart.series[0].name, "Plain");  // a label's formula is not the name
  ASSERT_TRUE(chart.series[0].data_labels);
  EXPECT_EQ(chart.series[0].data_labels->show_value, true);
  ASSERT_EQ(chart.series[0].data_points.size(), 1u);
  // An index of -1 cannot be held by the unsigned field and falls back to 0; the point and its
  // explosion are kept.
  EXPECT_EQ(chart.series[0].data_points[0].index, 0u);
  EXPECT_EQ(chart.series[0].data_points[0].explosion, 4u);
  ASSERT_TRUE(chart.drop_lines);
  // The element's presence is what turns drop lines on. Having no look of its own leaves
  // shape_properties unset instead of dropping the lines.
  EXPECT_FALSE(chart.drop_lines->shape_properties);
  // Only the plot area's own layout is the chart's.
  ASSERT_TRUE(chart.layout && chart.layout->manual_layout);
  // The chart title's layout has x 0.9 and the axis title's has 0.01. Reading either as the
  // chart's would show up here as a value other than 0.25.
  EXPECT_EQ(chart.layout->manual_layout->x, 0.25);
  EXPECT_EQ(chart.layout->manual_layout->width, 0.5);
  ASSERT_TRUE(chart.value_axis);
  EXPECT_EQ(chart.value_axis->title, "V");
  ASSERT_TRUE(chart.value_axis->shape_properties && chart.value_axis->shape_properties->line);
  // The width is given as "+12700": a leading plus sign is accepted, and the value is one point in
  // EMU.
  EXPECT_EQ(chart.value_axis->shape_properties->line->width, 12700);
  EXPECT_FALSE(chart.shape_properties);  // the plot area's own look is not modelled
  // The schema's value for the left side is "l", so "left" is not recognised and the position
  // falls back to Right.
  EXPECT_EQ(chart.legend->position, core::LegendPosition::Right);
  expect_stable(chart);
}

TEST(ChartCodec, MalformedPartsFailWithTheReadersMessage) {
  // The inputs are an end tag that does not match, elements left open, and no input at all. The
  // first two are errors, while the last is handled apart below.
  for (const std::string_view bad : {std::string_view("<c:chartSpace><c:chart></c:plotArea></c:chartSpace>"),
                                     std::string_view("<c:chartSpace><c:chart>"), std::string_view("")}) {
    auto chart = read_chart_part(bad);
    if (bad.empty()) {
      // An empty part holds no chart-type element.
      ASSERT_TRUE(chart.has_value());
      EXPECT_EQ(chart->chart_type.display(), "Unsupported(unknown)");
      continue;
    }
    ASSERT_FALSE(chart.has_value());
    // rfind with position 0 tests for a prefix only, so the rest of the reader's message may
    // change freely.
    EXPECT_EQ(chart.error().display().rfind("XML error: ", 0), 0u);
  }
  // An extension list cut off by the end of the part keeps what came.
  auto cut = read_chart_part("<c:chartSpace><c:extLst><c:ext uri=\"u\">");
  EXPECT_FALSE(cut.has_value());
}

// Spreadsheet programs write a data point's invertIfNegative on every
// formatted point of a bar series: it is the point's, and must not replace
// what the series says.
TEST(ChartCodec, APointsOwnFlagIsNotTheSeries) {
  const Chart chart = read(part(
      "<c:plotArea><c:barChart><c:barDir val=\"col\"/><c:ser><c:idx val=\"0\"/>"
      "<c:invertIfNegative val=\"1\"/><c:dPt><c:idx val=\"1\"/><c:invertIfNegative val=\"0\"/>"
      "<c:bubble3D val=\"0\"/><c:spPr><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></c:spPr></c:dPt>"
      "<c:val><c:numRef><c:f>S!$A$1:$A$3</c:f></c:numRef></c:val></c:ser><c:axId val=\"1\"/><c:axId val=\"2\"/>"
      "</c:barChart></c:plotArea>"));
  ASSERT_EQ(chart.series.size(), 1u);
  // The point's value 0 comes after the series' value 1. A reader that ignored the nesting would
  // let the later one win and report false.
  EXPECT_EQ(chart.series[0].invert_if_negative, true);
  ASSERT_EQ(chart.series[0].data_points.size(), 1u);
  EXPECT_EQ(chart.series[0].data_points[0].shape_properties->solid_fill_hex, "FF0000");
  expect_stable(chart);
}

// Markup the reader does not model (alternate content, a program's own
// wrappers) is looked through: what it holds is read as if it stood in its
// place. What a part nests deeper than any chart needs is passed over
// instead of growing the stack.
TEST(ChartCodec, UnknownWrappersAreLookedThroughAndNestingIsBounded) {
  // Each level adds two elements, AlternateContent and Choice, so 100 levels nest 200 deep and 200
  // levels nest 400 deep. The prefix is declared anew on each AlternateContent, so the result
  // stands in any part.
  const auto wrapped = [](std::string_view inner, std::size_t levels = 1) {
    std::string xml;
    for (std::size_t i = 0; i < levels; ++i) xml += "<mc:AlternateContent xmlns:mc=\"urn:mc\"><mc:Choice>";
    xml += inner;
    for (std::size_t i = 0; i < levels; ++i) xml += "</mc:Choice></mc:AlternateContent>";
    return xml;
  };
  // The series is wrapped as many times as asked, and its values have one further wrapper inside
  // the series, so wrappers are tested at two places in the same part.
  const auto chart = [&](std::size_t levels) {
    return read(part(
        "<c:plotArea><c:lineChart>" +
        wrapped("<c:ser><c:idx val=\"0\"/><c:tx><c:v>Kept</c:v></c:tx>" +
                    wrapped("<c:val><c:numRef><c:f>S!$A$1:$A$2</c:f></c:numRef></c:val>") + "</c:ser>",
                levels) +
        "<c:axId val=\"1\"/></c:lineChart></c:plotArea>"));
  };
  // With 100 levels the deepest element sits at about 210: four around the wrappers, 200 in them,
  // and the series with its wrapped values. That is still inside the limit of 256.
  for (const std::size_t levels : {std::size_t{1}, std::size_t{100}}) {
    const Chart c = chart(levels);
    ASSERT_EQ(c.series.size(), 1u);
    EXPECT_EQ(c.series[0].name, "Kept");
    EXPECT_EQ(c.series[0].values, core::DataReference::of_formula("S!$A$1:$A$2"));
  }
  EXPECT_TRUE(chart(200).series.empty());   // past 256 levels
  EXPECT_TRUE(chart(40000).series.empty());  // without exhausting the stack
  // The lineChart element stands outside the wrappers, so the type is known although everything
  // within them was passed over.
  EXPECT_EQ(chart(40000).chart_type.kind, ChartTypeKind::Line);
  // Markup passed over must still be well-formed.
  EXPECT_FALSE(read_chart_part(part("<c:plotArea>" + wrapped("<a></b>", 300) + "</c:plotArea>")).has_value());
}

TEST(ChartCodec, WholePiesAndBothAxesOfAnXyChart) {
  // LibreOffice writes an explosion of 0 on every pie series: that pie is
  // whole. Only a slice pulled out makes it exploded.
  const auto pie = [](std::string_view explosion) {
    return read(part(std::string("<c:plotArea><c:pieChart><c:ser><c:idx val=\"0\"/><c:explosion val=\"") +
                     std::string(explosion) + "\"/><c:val><c:numRef><c:f>S!$A$1:$A$3</c:f></c:numRef></c:val>"
                     "</c:ser></c:pieChart></c:plotArea>"));
  };
  // The presence of an explosion element is not enough: 0 leaves the pie whole and 15 makes it
  // exploded.
  EXPECT_EQ(pie("0").chart_type.kind, ChartTypeKind::Pie);
  EXPECT_EQ(pie("15").chart_type.kind, ChartTypeKind::PieExploded);

  // A scatter chart's two value axes are both kept: the horizontal one as
  // the category axis, which the writer writes back as the first value axis.
  const std::string scatter = part(
      "<c:plotArea><c:scatterChart><c:scatterStyle val=\"lineMarker\"/><c:ser><c:idx val=\"0\"/>"
      "<c:xVal><c:numRef><c:f>S!$A$1:$A$3</c:f></c:numRef></c:xVal>"
      "<c:yVal><c:numRef><c:f>S!$B$1:$B$3</c:f></c:numRef></c:yVal></c:ser>"
      "<c:axId val=\"10\"/><c:axId val=\"20\"/></c:scatterChart>"
      "<c:valAx><c:axId val=\"20\"/><c:scaling/><c:delete val=\"0\"/><c:axPos val=\"l\"/>"
      "<c:title><c:tx><c:rich><a:p><a:r><a:t>Up</a:t></a:r></a:p></c:rich></c:tx></c:title>"
      "<c:crossAx val=\"10\"/></c:valAx>"
      "<c:valAx><c:axId val=\"10\"/><c:scaling><c:max val=\"9\"/></c:scaling><c:delete val=\"0\"/>"
      "<c:axPos val=\"b\"/><c:title><c:tx><c:rich><a:p><a:r><a:t>Across</a:t></a:r></a:p></c:rich></c:tx>"
      "</c:title><c:crossAx val=\"20\"/></c:valAx></c:plotArea>");
  // Runs the same checks on the chart as read and after one trip through the writer. The vertical
  // axis, id 20, is declared first in the part, so taking the axes in the order of their
  // declarations would swap the titles.
  for (const Chart& chart : {read(scatter), read(chart_part_bytes(read(scatter)))}) {
    ASSERT_TRUE(chart.category_axis && chart.value_axis);
    EXPECT_EQ(chart.category_axis->title, "Across");
    EXPECT_EQ(chart.category_axis->maximum, 9.0);
    EXPECT_EQ(chart.value_axis->title, "Up");
  }
}


// A reference keeps the data it showed beside it, each point where its
// index puts it: a blank cell the cache leaves out stays a gap (NaN, or an
// empty text) and is left out again when written.
TEST(ChartCodec, CachesKeepEachPointWhereItStands) {
  const double gap = std::numeric_limits<double>::quiet_NaN();
  // The x points are given out of order, index 3 before index 0, and the y cache counts five
  // points though its range has four cells. The category cache leaves out index 1, and the last
  // reference has no cache at all.
  const Chart chart = read(part(
      "<c:plotArea><c:scatterChart><c:scatterStyle val=\"lineMarker\"/>"
      "<c:ser><c:idx val=\"0\"/>"
      "<c:xVal><c:numRef><c:f>S!$A$1:$A$4</c:f><c:numCache><c:formatCode>General</c:formatCode>"
      "<c:ptCount val=\"4\"/><c:pt idx=\"3\"><c:v>40</c:v></c:pt><c:pt idx=\"0\"><c:v>10</c:v></c:pt>"
      "</c:numCache></c:numRef></c:xVal>"
      "<c:yVal><c:numRef><c:f>S!$B$1:$B$4</c:f><c:numCache><c:ptCount val=\"5\"/>"
      "<c:pt idx=\"0\"><c:v>1.5</c:v></c:pt><c:pt idx=\"2\"><c:v>-2</c:v></c:pt></c:numCache></c:numRef></c:yVal>"
      "</c:ser></c:scatterChart><c:barChart><c:barDir val=\"col\"/>"
      "<c:ser><c:idx val=\"1\"/><c:cat><c:strRef><c:f>S!$C$1:$C$3</c:f><c:strCache><c:ptCount val=\"3\"/>"
      "<c:pt idx=\"0\"><c:v>a &amp; b</c:v></c:pt><c:pt idx=\"2\"><c:v>c</c:v></c:pt></c:strCache></c:strRef></c:cat>"
      "<c:val><c:numRef><c:f>S!$D$1:$D$3</c:f></c:numRef></c:val></c:ser>"
      "</c:barChart></c:plotArea>"));
  ASSERT_EQ(chart.type_groups.size(), 2u);
  // Two chart elements make two groups, so the series are found there. A scatter series keeps its
  // x values in the same field that holds a bar series' categories.
  const core::DataSeries& xy = chart.type_groups[0].series.at(0);
  const core::DataSeries& bar = chart.type_groups[1].series.at(0);
  struct Case {
    // Points into the chart above, which outlives the table, so nothing is copied.
    const core::DataReference* got;
    const char* formula;
    std::vector<double> numbers;
    std::vector<std::string> strings;
    std::optional<std::string> format_code;
  };
  // Gaps follow from the count and the indexes: points 0 and 3 of 4 give 10, gap, gap, 40. For
  // texts a gap is an empty string, since there is no NaN to stand for it.
  const Case cases[] = {
      {&*xy.categories, "S!$A$1:$A$4", {10, gap, gap, 40}, {}, "General"},
      {&xy.values, "S!$B$1:$B$4", {1.5, gap, -2, gap, gap}, {}, {}},  // blank cells at the end are counted
      {&*bar.categories, "S!$C$1:$C$3", {}, {"a & b", "", "c"}, {}},
      {&bar.values, "S!$D$1:$D$3", {}, {}, {}},  // a reference without a cache has none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    core::DataReference want = core::DataReference::of_formula(c.formula);
    want.numbers = c.numbers;
    want.strings = c.strings;
    want.format_code = c.format_code;
    EXPECT_EQ(*c.got, want);
  }

  const std::string written = write_chart_xml(chart);
  // The points come out in index order, although the part gave index 3 first. The count stays 4,
  // which is what tells the next reader that two cells in between are blank.
  EXPECT_NE(written.find("<c:xVal><c:numRef><c:f>S!$A$1:$A$4</c:f><c:numCache><c:formatCode>General</c:formatCode>"
                         "<c:ptCount val=\"4\"/>"
                         "<c:pt idx=\"0\"><c:v>10</c:v></c:pt><c:pt idx=\"3\"><c:v>40</c:v></c:pt></c:numCache>"),
            std::string::npos)
      << written;
  EXPECT_NE(written.find("<c:strCache><c:ptCount val=\"3\"/><c:pt idx=\"0\"><c:v>a &amp; b</c:v></c:pt>"
                         "<c:pt idx=\"2\"><c:v>c</c:v></c:pt></c:strCache>"),
            std::string::npos);
  // No empty numCache is added to a reference that had none; an empty one would claim that the
  // cells had been read and held nothing.
  EXPECT_NE(written.find("<c:val><c:numRef><c:f>S!$D$1:$D$3</c:f></c:numRef></c:val>"), std::string::npos);
  // Gaps compare equal, so the chart equals what was read and reads back
  // the same.
  EXPECT_EQ(chart, read(written));
  expect_stable(chart);

  // A cache that points far ahead or counts more points than it gives
  // grows only as far as the part's size allows.
  const Chart hostile = read(part(
      "<c:plotArea><c:lineChart><c:ser><c:idx val=\"0\"/><c:val><c:numRef><c:f>S!$A$1</c:f><c:numCache>"
      "<c:ptCount val=\"4000000000\"/><c:pt idx=\"0\"><c:v>1</c:v></c:pt><c:pt idx=\"3000000000\"><c:v>2</c:v></c:pt>"
      "<c:pt idx=\"2\"><c:v>3</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser></c:lineChart></c:plotArea>"));
  ASSERT_EQ(hostile.series.size(), 1u);
  const std::vector<double>& kept = hostile.series[0].values.numbers;
  // Index 3000000000 is dropped and the count of 4000000000 is not followed. The point at index 2
  // decides the length, so the result is 1, a gap, 3.
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0], 1);
  // NaN never equals itself as a plain double, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(kept[1]));
  EXPECT_EQ(kept[2], 3);
}

}  // namespace
}  // namespace tabvell::drawingml

namespace tabvell::drawingml {
namespace {

// A part kept as read takes, beside each reference the lookup knows, the
// data the lookup gives, in the role its place gives it; everything else
// stays byte for byte: references the lookup does not know, those inside
// extension lists, and the reference's own extension list.
TEST(ChartDataRefresh, KeptPartsTakeTheDataTheirReferencesShowNow) {
  // Records each call to the lookup in order, so the test can check the role and preference passed
  // along as well as the resulting text.
  std::vector<std::tuple<std::string, core::ChartDataRole, bool>> asked;
  const ChartDataLookup lookup = [&](std::string_view formula, core::ChartDataRole role, bool numbers_preferred) {
    asked.emplace_back(std::string(formula), role, numbers_preferred);
    std::optional<core::DataReference> out;
    if (formula == "S!$A$1") {
      out = core::DataReference::of_formula("S!$A$1");
      // The ampersand has to be escaped when it is put into the part; inserted as it is, it would
      // break the XML.
      out->strings = {"Name & co"};
    } else if (formula == "S!$B$1:$B$3") {
      out = core::DataReference::of_formula("S!$B$1:$B$3");
      out->numbers = {1, std::numeric_limits<double>::quiet_NaN(), 3.5};
      out->format_code = "0.0";
      // Index 1 is NaN in numbers and has an error beside it. The error decides what is written:
      // the point appears as #N/A, where a plain gap would be left out.
      out->errors = {{1, CellError::Na}};
    } else if (formula == "S!$C$1:$C$2") {
      // Categories once texts, now numbers.
      out = core::DataReference::of_formula("S!$C$1:$C$2");
      out->numbers = {7, 8};
      out->format_code = "General";
    }
    // Still empty for any other formula, which tells the refresh to leave that reference alone.
    // The external one, [1]Other!$A$1, takes this path.
    return out;
  };
  const std::string head =
      "<?xml version=\"1.0\"?><c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">"
      "<c:chart><c:plotArea><c:barChart><c:ser><c:idx val=\"0\"/>";
  const std::string tail = "</c:ser></c:barChart></c:plotArea></c:chart></c:chartSpace>";
  // Holds a formula the lookup does know. Its staying unchanged therefore shows that extension
  // lists are skipped, not merely that nothing was found for it.
  const std::string kept_ext = "<c:extLst><c:ext uri=\"{x}\"><c:numRef><c:f>S!$B$1:$B$3</c:f></c:numRef></c:ext></c:extLst>";
  const std::string part =
      head +
      "<c:tx><c:strRef><c:f>S!$A$1</c:f><c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>old</c:v></c:pt>"
      "</c:strCache></c:strRef></c:tx>"
      "<c:cat><c:strRef><c:f>S!$C$1:$C$2</c:f><c:strCache><c:ptCount val=\"2\"/></c:strCache></c:strRef></c:cat>"
      "<c:val><c:numRef><c:f>S!$B$1:$B$3</c:f><c:numCache><c:ptCount val=\"3\"/><c:pt idx=\"0\"><c:v>9</c:v>"
      "</c:pt></c:numCache><c:extLst><c:ext uri=\"{r}\"/></c:extLst></c:numRef></c:val>"
      "<c:bubbleSize><c:numRef><c:f>[1]Other!$A$1</c:f><c:numCache><c:ptCount val=\"1\"/></c:numCache></c:numRef>"
      "</c:bubbleSize>" +
      kept_ext + tail;
  const std::optional<std::string> refreshed = refresh_chart_part_data(part, lookup);
  ASSERT_TRUE(refreshed);
  // Compared as a whole to prove that the rest is untouched. The category reference changes from
  // strRef and strCache to numRef and numCache because the lookup returned numbers, and the values
  // keep their own extension list after the new cache.
  EXPECT_EQ(*refreshed,
            head +
                "<c:tx><c:strRef><c:f>S!$A$1</c:f><c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\">"
                "<c:v>Name &amp; co</c:v></c:pt></c:strCache></c:strRef></c:tx>"
                "<c:cat><c:numRef><c:f>S!$C$1:$C$2</c:f><c:numCache><c:formatCode>General</c:formatCode>"
                "<c:ptCount val=\"2\"/><c:pt idx=\"0\"><c:v>7</c:v></c:pt><c:pt idx=\"1\"><c:v>8</c:v></c:pt>"
                "</c:numCache></c:numRef></c:cat>"
                "<c:val><c:numRef><c:f>S!$B$1:$B$3</c:f><c:numCache><c:formatCode>0.0</c:formatCode>"
                "<c:ptCount val=\"3\"/><c:pt idx=\"0\"><c:v>1</c:v></c:pt><c:pt idx=\"1\"><c:v>#N/A</c:v></c:pt>"
                "<c:pt idx=\"2\"><c:v>3.5</c:v></c:pt></c:numCache><c:extLst><c:ext uri=\"{r}\"/></c:extLst>"
                "</c:numRef></c:val>"
                "<c:bubbleSize><c:numRef><c:f>[1]Other!$A$1</c:f><c:numCache><c:ptCount val=\"1\"/></c:numCache>"
                "</c:numRef></c:bubbleSize>" +
                kept_ext + tail);
  using R = core::ChartDataRole;
  // Four calls in document order; the formula inside the extension list causes none. The role
  // comes from the parent element, and the flag is false where the part held texts.
  const std::vector<std::tuple<std::string, R, bool>> want = {
      {"S!$A$1", R::Texts, false},
      {"S!$C$1:$C$2", R::Categories, false},  // a text cache: texts preferred
      {"S!$B$1:$B$3", R::Numbers, true},
      {"[1]Other!$A$1", R::Numbers, true}};
  // Has to stand before the calls below, which use the same lookup and add to the list.
  EXPECT_EQ(asked, want);

  // The chart namespace as the default one, as openpyxl writes it; nothing
  // known leaves nothing to replace.
  const std::string plain =
      "<chartSpace xmlns=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><chart><plotArea><lineChart>"
      "<ser><val><numRef><f>S!$B$1:$B$3</f></numRef></val></ser></lineChart></plotArea></chart></chartSpace>";
  const std::optional<std::string> default_ns = refresh_chart_part_data(plain, lookup);
  ASSERT_TRUE(default_ns);
  // The new cache is written without a prefix, like the elements around it. With c: it would use a
  // prefix this part never declares. The reference had no cache before, so one is added here and
  // not replaced.
  EXPECT_NE(default_ns->find("<numRef><f>S!$B$1:$B$3</f><numCache><formatCode>0.0</formatCode><ptCount val=\"3\"/>"
                             "<pt idx=\"0\"><v>1</v></pt>"),
            std::string::npos)
      << *default_ns;
  // No result means nothing was replaced, so a caller can keep using its own copy of the part.
  EXPECT_FALSE(refresh_chart_part_data(head + "<c:val><c:numRef><c:f>S!$Z$1</c:f></c:numRef></c:val>" + tail, lookup));
  // A part that is not well-formed is left to its caller.
  EXPECT_FALSE(refresh_chart_part_data(head + "<c:val><c:numRef><c:f>S!$A$1</c:numRef>", lookup));
}

}  // namespace
}  // namespace tabvell::drawingml
