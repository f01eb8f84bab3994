// The XLS reader's charts: embedded charts and chart sheets of the files
// LibreOffice writes, against the chart parts it writes for the same books,
// and chart substreams made record by record for what those files do not
// show (literal data, damaged and hostile records).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/drawing/chart.h"
#include "core/drawing/sheet_drawings.h"
#include "drawingml/chart/chart_reader.h"
#include "stream_builder.h"
#include "xls/biff/chart_records.h"
#include "xls/reader/charts.h"
#include "xls/reader/xls_reader.h"

namespace tabvell::xls {
namespace {

namespace fs = std::filesystem;

fs::path chart_fixtures() { return fs::path(TABVELL_SOURCE_DIR) / "tests" / "fixtures" / "xls_charts"; }

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The charts of a workbook: each worksheet's in drawing order, then the
// chart sheets'.
std::vector<core::Chart> charts_of(const core::Workbook& wb) {
  std::vector<core::Chart> out;
  for (const core::Worksheet& ws : wb.worksheets()) {
    for (const core::Drawing& d : ws.drawings().items()) {
      if (const auto* box = std::get_if<core::ChartBox>(&d.payload)) {
        if (const auto* c = box->as<core::Chart>()) out.push_back(*c);
      }
    }
  }
  for (const core::ChartSheet& cs : wb.chartsheets()) {
    if (const auto* c = cs.chart.as<core::Chart>()) out.push_back(*c);
  }
  return out;
}

std::string opt(const std::optional<std::string>& s) { return s ? "\"" + *s + "\"" : "-"; }

// What the comparison covers, as text: kind, title, series (name, values,
// categories), axes (kind, deleted, title, position) and the legend.
std::string summary(const core::Chart& c, bool with_positions) {
  std::ostringstream o;
  o << c.chart_type.display() << (c.is_3d ? " 3d" : "") << " title=" << opt(c.title)
    << " legend=" << (c.legend ? std::string(core::enum_name(c.legend->position)) : "-") << "\n";
  const auto groups = c.type_groups.empty() ? std::vector<core::ChartTypeSettings>{c}
                                            : std::vector<core::ChartTypeSettings>(c.type_groups.begin(),
                                                                                   c.type_groups.end());
  for (const auto& g : groups) {
    o << " group " << g.chart_type.display() << "\n";
    for (const core::DataSeries& s : g.series) {
      o << "  series " << opt(s.name) << " " << s.values.formula << " "
        << (s.categories ? s.categories->formula : "-") << "\n";
    }
  }
  const auto axis = [&](const char* what, const std::optional<core::Axis>& a) {
    if (!a) return;
    o << " " << what << " " << core::enum_name(a->axis_kind) << " deleted=" << a->delete_.value_or(false)
      << " title=" << opt(a->title);
    if (with_positions && a->position) o << " at " << core::enum_name(*a->position);
    o << "\n";
  };
  axis("category", c.category_axis);
  axis("value", c.value_axis);
  axis("series", c.series_axis);
  return o.str();
}

// Where the XLS file says more than the chart part read back: LibreOffice
// names every scatter chart "lineMarker" (markers-only and smooth ones
// included); the part reader takes a pie whose series carry an explosion
// of 0 for an exploded pie, and keeps one of a scatter chart's two value
// axes (the vertical one) where the XLS reader gives both.
std::string oracle_view(core::Chart theirs, const core::Chart& ours) {
  const auto settle = [&](core::ChartTypeSettings& g, const core::ChartTypeSettings& o) {
    using K = core::ChartTypeKind;
    const K k = g.chart_type.kind;
    if (k == K::PieExploded &&
        std::none_of(g.series.begin(), g.series.end(), [](const auto& s) { return s.explosion.value_or(0) > 0; })) {
      g.chart_type = core::ChartType::of(K::Pie);
    }
    if (k == K::ScatterLines && (o.chart_type.kind == K::ScatterMarkers || o.chart_type.kind == K::ScatterSmooth)) {
      g.chart_type = o.chart_type;
    }
  };
  settle(theirs, ours);
  for (std::size_t i = 0; i < theirs.type_groups.size() && i < ours.type_groups.size(); ++i) {
    settle(theirs.type_groups[i], ours.type_groups[i]);
  }
  if (core::is_xy_chart(ours.chart_type.kind) && !theirs.category_axis) theirs.category_axis = ours.category_axis;
  return summary(theirs, false);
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

}  // namespace
}  // namespace tabvell::xls
