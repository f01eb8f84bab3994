// The XLS reader's charts: embedded charts and chart sheets of the files
// LibreOffice writes, against the chart parts it writes for the same books,
// and chart substreams made record by record for what those files do not
// show (literal data, damaged and hostile records).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/drawing/chart.h"
#include "core/drawing/sheet_drawings.h"
#include "drawingml/chart/chart_reader.h"
#include "drawingml/chart/chart_writer.h"
#include "chart_summary.h"
#include "stream_builder.h"
#include "xls/biff/chart_records.h"
#include "xls/biff/records.h"
#include "xls/reader/chart_substream.h"
#include "xls/reader/xls_reader.h"

namespace tabvell::xls {
namespace {

namespace fs = std::filesystem;
using namespace testing;

fs::path chart_fixtures() { return fs::path(TABVELL_SOURCE_DIR) / "tests" / "fixtures" / "xls_charts"; }

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Where the XLS file says more than the chart part read back: LibreOffice
// names every scatter chart "lineMarker" (markers-only and smooth ones
// included).
std::string oracle_view(core::Chart theirs, const core::Chart& ours, bool with_positions = false) {
  const auto settle = [&](core::ChartTypeSettings& g, const core::ChartTypeSettings& o) {
    using K = core::ChartTypeKind;
    const K k = g.chart_type.kind;
    if (k == K::ScatterLines && (o.chart_type.kind == K::ScatterMarkers || o.chart_type.kind == K::ScatterSmooth)) {
      g.chart_type = o.chart_type;
    }
  };
  settle(theirs, ours);
  for (std::size_t i = 0; i < theirs.type_groups.size() && i < ours.type_groups.size(); ++i) {
    settle(theirs.type_groups[i], ours.type_groups[i]);
  }
  return summary(theirs, with_positions);
}

class LibreOfficeCharts : public ::testing::TestWithParam<const char*> {};

TEST_P(LibreOfficeCharts, MatchTheChartPartsOfTheSameBook) {
  const std::string book = GetParam();
  auto wb = read_xls_file((chart_fixtures() / (book + ".xls")).string(), {});
  ASSERT_TRUE(wb) << wb.error().text();
  const std::vector<core::Chart> ours = charts_of(*wb);
  std::vector<core::Chart> theirs;
  for (int i = 1;; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s_%02d.xml", book.c_str(), i);
    if (!fs::exists(chart_fixtures() / name)) break;
    auto part = drawingml::read_chart_part(read_text(chart_fixtures() / name));
    ASSERT_TRUE(part) << name;
    theirs.push_back(std::move(*part));
  }
  // LibreOffice's XLSX leaves out the chart of the sheet it made of
  // openpyxl's chart sheet; the XLS holds it.
  if (book == "openpyxl") {
    ASSERT_EQ(ours.size(), theirs.size() + 1);
    EXPECT_EQ(summary(ours.back(), true),
              "ColumnClustered title=\"Sheet chart\" legend=right\n group ColumnClustered\n"
              "  series \"Data!B1\" Data!$B$2:$B$7 -\n  series \"Data!C1\" Data!$C$2:$C$7 -\n"
              " category Category deleted=0 title=- at bottom\n value Value deleted=0 title=- at left\n");
  } else {
    ASSERT_EQ(ours.size(), theirs.size());
  }
  for (std::size_t i = 0; i < theirs.size(); ++i) {
    const std::string got = summary(ours[i], false);
    EXPECT_EQ(got, oracle_view(theirs[i], ours[i])) << book << " chart " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Books, LibreOfficeCharts, ::testing::Values("xlsxwriter", "openpyxl", "settings"));

// Every chart of the books, written as a chart part and read back, says
// what the XLS said: the model the reader fills is one the writer takes.
TEST(XlsCharts, WrittenAsChartPartsTheyReadBackTheSame) {
  for (const char* book : {"xlsxwriter", "openpyxl", "settings"}) {
    auto wb = read_xls_file((chart_fixtures() / (std::string(book) + ".xls")).string(), {});
    ASSERT_TRUE(wb);
    for (const core::Chart& chart : charts_of(*wb)) {
      auto back = drawingml::read_chart_part(drawingml::write_chart_xml(chart));
      ASSERT_TRUE(back) << book;
      EXPECT_EQ(summary(chart, true), oracle_view(*back, chart, true)) << book;
      EXPECT_EQ(back->type_groups.size(), chart.type_groups.size()) << book;
    }
  }
}

// A chart substream record by record.
Bytes chart_rec(std::uint16_t type, const Bytes& body = {}) { return rec(type, body); }
Bytes begin() { return chart_rec(kRecordBegin); }
Bytes end() { return chart_rec(kRecordEnd); }
// An AI record with its formula tokens.
Bytes ai(std::uint8_t id, std::uint8_t ref_type, const Bytes& tokens = {}) {
  return chart_rec(kRecordBrai, cat({fields({u8(id), u8(ref_type), u16(0), u16(0), u16(tokens.size())}), tokens}));
}
Bytes series_text(const std::string& s) {
  Bytes b = fields({u16(0), u8(s.size()), u8(0)});
  b.insert(b.end(), s.begin(), s.end());
  return chart_rec(kRecordSeriesText, b);
}
// PtgRef3d and PtgArea3d (absolute rows and columns) on a sheet; with no
// EXTERNSHEET records the sheet number is its place among the sheets.
Bytes ref3d(std::uint16_t r, std::uint16_t c, std::uint16_t sheet) {
  return fields({u8(0x3A), u16(sheet), u16(r), u16(c)});
}
Bytes area3d(std::uint16_t r1, std::uint16_t r2, std::uint16_t c1, std::uint16_t c2, std::uint16_t sheet = 0) {
  return fields({u8(0x3B), u16(sheet), u16(r1), u16(r2), u16(c1), u16(c2)});
}
Bytes chart_format(std::uint16_t order) {
  return chart_rec(kRecordChartFormat, cat({Bytes(16, 0), fields({u16(0), u16(order)})}));
}
Bytes object_link(std::uint16_t target) { return chart_rec(kRecordObjectLink, fields({u16(target), u16(0), u16(0)})); }
Bytes text_block(std::uint16_t target, std::initializer_list<Bytes> inner) {
  Bytes out = cat({chart_rec(kRecordText, Bytes(32, 0)), begin()});
  for (const Bytes& b : inner) put_bytes(out, b);
  return cat({out, object_link(target), end()});
}
Bytes axis(std::uint16_t kind, std::initializer_list<Bytes> inner) {
  Bytes out = cat({chart_rec(kRecordAxis, cat({fields({u16(kind)}), Bytes(16, 0)})), begin()});
  for (const Bytes& b : inner) put_bytes(out, b);
  return cat({out, end()});
}

core::Chart read_chart(const Bytes& records, UnreadKinds& unread) {
  formula::FormulaRenderContext render;
  render.sheet_names = {"Data", "Other sheet"};
  ChartSubstreamReader reader(render, unread);
  Biff8RecordReader walk(records);
  while (auto r = walk.next()) reader.record(r->type, r->body);
  return reader.finish();
}

// What LibreOffice's files do not show: a series of literal values and
// categories (the chart's own cached data), a literal name, a title that
// is a cell reference with its cached text, a secondary axis group with its
// own titles, an exploded point, and a combination chart's groups.
TEST(XlsCharts, LiteralDataTitlesAndSecondaryAxes) {
  const Bytes records = cat({
      chart_rec(0x1002, Bytes(16, 0)), begin(),
      chart_rec(kRecordSeries, Bytes(12, 0)), begin(),
      ai(0, 1), series_text("Literal"), ai(1, 1), ai(2, 1), ai(3, 0),
      chart_rec(kRecordDataFormat, fields({u16(1), u16(0), u16(0), u16(0)})), begin(),
      chart_rec(kRecordPieFormat, fields({u16(25)})), end(),
      chart_rec(kRecordSerToCrt, fields({u16(0)})), end(),
      chart_rec(kRecordSeries, Bytes(12, 0)), begin(),
      ai(0, 2, ref3d(0, 2, 1)), series_text("Cached name"), ai(1, 2, area3d(1, 3, 2, 2, 1)),
      ai(2, 0), chart_rec(kRecordSerToCrt, fields({u16(1)})), end(),
      chart_rec(kRecordShtProps, fields({u16(0x000A), u8(2), u8(0)})),
      chart_rec(kRecordAxisParent, cat({fields({u16(0)}), Bytes(16, 0)})), begin(),
      axis(0, {chart_rec(kRecordCatSerRange, fields({u16(1), u16(1), u16(1), u16(0)}))}),
      axis(1, {chart_rec(kRecordAxisLine, fields({u16(0)})),
               chart_rec(kRecordLineFormat, cat({Bytes(4, 0), fields({u16(0), u16(0), u16(0)})}))}),
      chart_format(0), begin(), chart_rec(kRecordBar, fields({u16(0), u16(150), u16(0x0001)})),
      chart_rec(kRecordLegend, cat({Bytes(16, 0), fields({u8(2), u8(1), u16(0)})})), end(),
      text_block(3, {ai(0, 1), series_text("Across")}), end(),
      chart_rec(kRecordAxisParent, cat({fields({u16(1)}), Bytes(16, 0)})), begin(),
      axis(0, {}), axis(1, {}),
      chart_format(1), begin(), chart_rec(kRecordLine, fields({u16(0)})), end(),
      text_block(2, {ai(0, 1), series_text("Right side")}), end(),
      text_block(1, {ai(0, 2, ref3d(0, 0, 1)), series_text("Title text")}),
      end(),
      chart_rec(kRecordSiIndex, fields({u16(2)})),
      chart_rec(kRecordLabel, cat({fields({u16(1), u16(0), u16(0)}), xl_string("b")})),
      chart_rec(kRecordLabel, cat({fields({u16(0), u16(0), u16(0)}), xl_string("a")})),
      chart_rec(kRecordSiIndex, fields({u16(1)})),
      chart_rec(kRecordNumber, cat({fields({u16(0), u16(0), u16(0)}), f64(1.5)})),
      chart_rec(kRecordNumber, cat({fields({u16(1), u16(0), u16(0)}), f64(-2)})),
      // Cached values of a series the chart does not have are passed over.
      chart_rec(kRecordNumber, cat({fields({u16(0), u16(9), u16(0)}), f64(7)})),
  });
  UnreadKinds unread;
  const core::Chart c = read_chart(records, unread);
  EXPECT_EQ(c.chart_type.display(), "BarClustered");
  ASSERT_EQ(c.type_groups.size(), 2u);
  EXPECT_EQ(c.type_groups[1].chart_type.display(), "Line");
  ASSERT_EQ(c.series.size(), 1u);
  const core::DataSeries& literal = c.series[0];
  EXPECT_EQ(literal.name, "Literal");
  EXPECT_FALSE(literal.name_cache);
  EXPECT_EQ(literal.values, core::DataReference::of_numbers({1.5, -2}));
  EXPECT_EQ(literal.categories, core::DataReference::of_strings({"a", "b"}));
  ASSERT_EQ(literal.data_points.size(), 1u);
  EXPECT_EQ(literal.data_points[0].index, 1u);
  EXPECT_EQ(literal.data_points[0].explosion, 25u);
  ASSERT_EQ(c.type_groups[1].series.size(), 1u);
  const core::DataSeries& linked = c.type_groups[1].series[0];
  EXPECT_EQ(linked.name, "'Other sheet'!$C$1");
  EXPECT_EQ(linked.name_cache, "Cached name");
  EXPECT_EQ(linked.values, core::DataReference::of_formula("'Other sheet'!$C$2:$C$4"));
  EXPECT_FALSE(linked.categories);  // automatic, and no series names its own
  EXPECT_EQ(c.title, "'Other sheet'!$A$1");
  EXPECT_EQ(c.title_cache, "Title text");
  ASSERT_TRUE(c.legend);
  EXPECT_EQ(c.legend->position, core::LegendPosition::Top);
  EXPECT_EQ(c.display_blanks_as, core::DisplayBlanksAs::Span);
  EXPECT_EQ(c.plot_visible_only, true);
  // Horizontal bars: the category axis on the left, the value axis (its
  // line hidden: a deleted axis) along the bottom; the secondary group's
  // opposite them.
  ASSERT_TRUE(c.category_axis && c.value_axis);
  EXPECT_EQ(c.category_axis->position, core::AxisPosition::Left);
  EXPECT_EQ(c.category_axis->title, "Across");
  EXPECT_EQ(c.value_axis->position, core::AxisPosition::Bottom);
  EXPECT_EQ(c.value_axis->delete_, true);
  EXPECT_EQ(c.value_axis->cross_between, core::CrossBetween::MidCat);
  ASSERT_EQ(c.axes.size(), 4u);
  EXPECT_EQ(c.axes[2].axis.position, core::AxisPosition::Top);
  EXPECT_EQ(c.axes[3].axis.position, core::AxisPosition::Right);
  EXPECT_EQ(c.axes[3].axis.title, "Right side");
  EXPECT_EQ(c.type_groups[0].axis_ids, (std::vector<std::uint32_t>{c.axes[0].id, c.axes[1].id}));
  EXPECT_EQ(c.type_groups[1].axis_ids, (std::vector<std::uint32_t>{c.axes[2].id, c.axes[3].id}));
  EXPECT_EQ(c.axes[0].cross_id, c.axes[1].id);
  EXPECT_EQ(c.axes[1].cross_id, c.axes[0].id);
}

// Kinds LibreOffice's books do not hold: each chart-group record with its
// flags, as the model names the kind. Up-down bars make a line chart a
// stock chart only where it plots enough series for one.
TEST(XlsCharts, KindsOfTheChartGroupRecords) {
  struct Case {
    Bytes group;
    std::string kind;
    bool three_d = false;
    std::size_t series = 1;
  };
  const Bytes view = chart_rec(kRecordChart3d, fields({u16(20), u16(15), u16(30), u16(100), u16(100), u16(150), u16(0)}));
  const std::vector<Case> cases = {
      {cat({chart_rec(kRecordBar, fields({u16(100), u16(50), u16(0x0007)}))}), "BarPercentStacked"},
      {cat({chart_rec(kRecordBar, fields({u16(0), u16(150), u16(0)})), view}), "ColumnClustered", true},
      {cat({chart_rec(kRecordLine, fields({u16(0x0003)}))}), "LineStacked"},
      {cat({chart_rec(kRecordLine, fields({u16(0)})), chart_rec(kRecordDropBar, fields({u16(150)})),
            chart_rec(kRecordDropBar, fields({u16(150)}))}), "Stock", false, 4},
      {cat({chart_rec(kRecordLine, fields({u16(0)})), chart_rec(kRecordCrtLine, fields({u16(1)}))}), "Stock", false, 3},
      {cat({chart_rec(kRecordLine, fields({u16(0)})), chart_rec(kRecordCrtLine, fields({u16(1)}))}), "Line"},
      {cat({chart_rec(kRecordPie, fields({u16(90), u16(0), u16(0)})), view}), "Pie", true},
      {cat({chart_rec(kRecordPie, fields({u16(0), u16(40), u16(0)}))}), "Doughnut"},
      {cat({chart_rec(kRecordArea, fields({u16(0x0001)}))}), "AreaStacked"},
      {cat({chart_rec(kRecordScatter, fields({u16(100), u16(1), u16(0x0001)}))}), "Bubble"},
      {cat({chart_rec(kRecordRadarArea, fields({u16(0), u16(0)}))}), "Radar"},
      {cat({chart_rec(kRecordSurf, fields({u16(0)})), view}), "Surface", true},
      {cat({chart_rec(kRecordBopPop, Bytes(22, 0))}), "Pie"},
  };
  for (const Case& c : cases) {
    Bytes series;
    for (std::size_t i = 0; i < c.series; ++i) {
      series = cat({series, chart_rec(kRecordSeries, Bytes(12, 0)), begin(), ai(1, 2, area3d(1, 3, 1, 1)), end()});
    }
    const Bytes records = cat({
        chart_rec(0x1002, Bytes(16, 0)), begin(), series,
        chart_rec(kRecordAxisParent, cat({fields({u16(0)}), Bytes(16, 0)})), begin(),
        chart_format(0), begin(), c.group, end(), end(), end()});
    UnreadKinds unread;
    const core::Chart chart = read_chart(records, unread);
    EXPECT_EQ(chart.chart_type.display(), c.kind);
    EXPECT_EQ(chart.is_3d, c.three_d) << c.kind;
    ASSERT_EQ(chart.series.size(), c.series) << c.kind;
    EXPECT_EQ(chart.series[0].values, core::DataReference::of_formula("Data!$B$2:$B$4")) << c.kind;
  }
}

// Damaged and hostile substreams: every record cut short at every length,
// blocks nested past any bound, ends without beginnings, floods of series
// and cached values far past the grid. The reader gives a chart, holds
// what is bounded, and never reads past a record.
TEST(XlsCharts, DamagedAndHostileRecordsAreBounded) {
  const std::uint16_t types[] = {
      kRecordSeries, kRecordDataFormat, kRecordLineFormat, kRecordMarkerFormat, kRecordPieFormat,
      kRecordAttachedLabel, kRecordSeriesText, kRecordChartFormat, kRecordLegend, kRecordBar,
      kRecordLine, kRecordPie, kRecordArea, kRecordScatter, kRecordCrtLine, kRecordAxis,
      kRecordTick, kRecordValueRange, kRecordCatSerRange, kRecordAxisLine, kRecordText,
      kRecordObjectLink, kRecordChart3d, kRecordDropBar, kRecordSurf, kRecordAxisParent,
      kRecordShtProps, kRecordSerToCrt, kRecordBrai, kRecordSerFmt, kRecordSiIndex,
      kRecordNumber, kRecordLabel};
  // Each record at every length from empty to past its fields, inside the
  // blocks it is read in.
  Bytes records = cat({chart_rec(kRecordAxisParent, Bytes(18, 0)), begin(), chart_format(0), begin()});
  for (const std::uint16_t t : types) {
    for (std::size_t n = 0; n <= 48; ++n) {
      Bytes body(n);
      for (std::size_t i = 0; i < n; ++i) body[i] = static_cast<std::uint8_t>(0xF7 * (i + t));
      put_bytes(records, chart_rec(t, body));
      put_bytes(records, begin());
    }
  }
  UnreadKinds unread;
  (void)read_chart(records, unread);

  // 100,000 nested blocks, then as many ends and more.
  Bytes deep;
  for (int i = 0; i < 100000; ++i) put_bytes(deep, cat({chart_rec(kRecordSeries, Bytes(12, 0)), begin()}));
  for (int i = 0; i < 100010; ++i) put_bytes(deep, end());
  EXPECT_TRUE(read_chart(deep, unread).chart_type.is_unsupported());

  // Many series, each with cached values at the grid's last row and at the
  // last point a chart draws: far past the points before them. The gaps
  // they open stay within a share of the chart's bytes.
  Bytes flood = cat({chart_rec(kRecordAxisParent, Bytes(18, 0)), begin(), chart_format(0), begin(),
                     chart_rec(kRecordLine, fields({u16(0)})), end(), end()});
  for (int i = 0; i < 5000; ++i) put_bytes(flood, cat({chart_rec(kRecordSeries, Bytes(12, 0)), begin(), end()}));
  put_bytes(flood, chart_rec(kRecordSiIndex, fields({u16(1)})));
  for (int i = 0; i < 5000; ++i) {
    put_bytes(flood, chart_rec(kRecordNumber, cat({fields({u16(0xFFFF), u16(i), u16(0)}), f64(1)})));
    put_bytes(flood, chart_rec(kRecordNumber, cat({fields({u16(31999), u16(i), u16(0)}), f64(1)})));
  }
  const core::Chart many = read_chart(flood, unread);
  EXPECT_EQ(many.chart_type.display(), "Line");
  EXPECT_LE(many.series.size(), 1024u);
  std::size_t held = 0;
  for (const core::DataSeries& s : many.series) held += s.values.numbers.size();
  EXPECT_LE(held, flood.size() / 2);
}

// A worksheet's embedded chart belongs to the chart object before it, at
// that object's anchor; a chart substream with no chart object before it
// is passed over, and a chart sheet's own substream is its chart.
TEST(XlsCharts, EmbeddedChartsAndChartSheetsOfAStream) {
  const Bytes chart_records = cat({
      bof(kSubstreamChart), chart_rec(0x1002, Bytes(16, 0)), begin(),
      chart_rec(kRecordSeries, Bytes(12, 0)), begin(), ai(1, 2, area3d(1, 3, 1, 1)), end(),
      chart_rec(kRecordAxisParent, Bytes(18, 0)), begin(), chart_format(0), begin(),
      chart_rec(kRecordPie, fields({u16(0), u16(0), u16(0)})), end(), end(), end(), eof()});
  // An OBJ of a chart (ftCmo type 5, id 1) with no shape: the drawing's
  // shapes do not match its objects, so the chart keeps a default anchor.
  const Bytes chart_obj = rec(0x005D, cat({fields({u16(0x15), u16(18), u16(5), u16(1), u16(0x6011)}), Bytes(12, 0),
                                          fields({u16(0), u16(0)})}));
  StreamSpec spec;
  SheetSpec data{"Data", {chart_rec(kRecordSeries, Bytes(12, 0)), chart_records, chart_obj, chart_records}};
  // The chart sheet's records: the chart's, without its own BOF and EOF,
  // after a page setup without margin records, and before the data the
  // series showed (two values, the second point left empty, a third).
  const Bytes setup = rec(kRecordSetup, cat({fields({u16(9), u16(100), u16(1), u16(1), u16(1), u16(0x0002), u16(600),
                                                    u16(600)}),
                                            f64(0.4), f64(0.6), fields({u16(1)})}));
  const Bytes data_cache = cat({chart_rec(kRecordSiIndex, fields({u16(1)})),
                                rec(kRecordNumber, cat({fields({u16(0), u16(0), u16(0)}), f64(1.5)})),
                                rec(kRecordNumber, cat({fields({u16(2), u16(0), u16(0)}), f64(3.5)}))});
  // Then the window: its zoom (22/25) is the sheet's, the chart's own
  // (1/2, before the window) is not.
  const Bytes scl_chart = rec(kRecordScl, fields({u16(1), u16(2)}));
  const Bytes window = cat({rec(kRecordWindow2, Bytes(10, 0)), rec(kRecordScl, fields({u16(22), u16(25)}))});
  SheetSpec sheet{"Chart",
                  {setup, scl_chart,
                   Bytes(chart_records.begin() + bof(kSubstreamChart).size(), chart_records.end() - eof().size()),
                   data_cache, window},
                  2, 0, kSubstreamChart};
  spec.sheets = {data, sheet};
  auto wb = read_xls_stream(build_stream(spec), {});
  ASSERT_TRUE(wb) << wb.error().text();
  ASSERT_EQ(wb->worksheets().size(), 1u);
  const auto& drawings = wb->worksheets()[0].drawings().items();
  ASSERT_EQ(drawings.size(), 1u);
  const auto* box = std::get_if<core::ChartBox>(&drawings[0].payload);
  ASSERT_TRUE(box && box->as<core::Chart>());
  EXPECT_EQ(box->as<core::Chart>()->chart_type.display(), "Pie");
  ASSERT_EQ(wb->chartsheets().size(), 1u);
  const auto* sheet_chart = wb->chartsheets()[0].chart.as<core::Chart>();
  ASSERT_TRUE(sheet_chart);
  core::DataReference values = core::DataReference::of_formula("Data!$B$2:$B$4");
  values.numbers = {1.5, std::numeric_limits<double>::quiet_NaN(), 3.5};  // a blank cell between
  EXPECT_EQ(sheet_chart->series[0].values, values);
  // The margins BIFF8 gives a sheet without margin records; the header and
  // footer margins SETUP states.
  const std::optional<core::PageSetup>& page = wb->chartsheets()[0].page_setup;
  ASSERT_TRUE(page);
  EXPECT_EQ(page->paper_size, 9);
  EXPECT_EQ((std::vector<double>{page->left_margin, page->right_margin, page->top_margin, page->bottom_margin,
                                 page->header_margin, page->footer_margin}),
            (std::vector<double>{0.75, 0.75, 1.0, 1.0, 0.4, 0.6}));
  EXPECT_EQ(wb->chartsheets()[0].zoom, 88);
}

}  // namespace
}  // namespace tabvell::xls
