// Chart style and colour-style parts of real files: they parse into the model
// and are written back with the same content, and a part the parser refuses
// is kept as read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "drawingml/chart_style/chart_style_codec.h"
#include "opc/package.h"
#include "ooxml/reader/chartex_parts.h"
#include "../corpus.h"

namespace tabvell::ooxml {
namespace {

// The part without its XML declaration and the line break after it.
std::string body(std::string_view bytes) {
  if (bytes.starts_with("<?xml")) bytes.remove_prefix(bytes.find("?>") + 2);
  while (!bytes.empty() && (bytes.front() == '\r' || bytes.front() == '\n')) bytes.remove_prefix(1);
  return std::string(bytes);
}

TEST(ChartStyleParts, RealPartsRoundTrip) {
  const std::filesystem::path corpus = test_corpus::corpus_dir("real");
  TABVELL_SKIP_WITHOUT_CORPUS(corpus);
  int seen = 0;
  for (const char* name : {"issue438.xlsx", "any_sheets.xlsx"}) {
    const std::filesystem::path file = corpus / name;
    if (!std::filesystem::exists(file)) continue;
    auto package = opc::open_package(opc::ByteSource::file(file.string()), false);
    ASSERT_TRUE(package) << file;
    for (const bool chart_style : {true, false}) {
      auto part = opc::find_part_by_path(*package, chart_style ? "xl/charts/style1.xml" : "xl/charts/colors1.xml");
      if (!part) continue;
      auto bytes = part->read_all();
      ASSERT_TRUE(bytes);
      ++seen;
      if (chart_style) {
        const core::ChartStyle style = load_chart_style_part(*bytes);
        ASSERT_TRUE(style.parsed()) << name << ": " << drawingml::parse_chart_style(*bytes).error();
        EXPECT_TRUE(style.parsed()->entries[0].default_run_properties) << "cs:defRPr is kept";
        // The serialised model says the same as the part...
        EXPECT_EQ(body(drawingml::write_chart_style(*style.parsed())), body(*bytes)) << name;
        // ...and a part left unchanged goes back with its own bytes.
        EXPECT_EQ(drawingml::chart_style_part_bytes(style), *bytes) << name;
        core::ChartStyle changed = style;
        std::get<core::ParsedChartStyle>(changed.form).id += 1;
        EXPECT_EQ(body(drawingml::chart_style_part_bytes(changed)), body(drawingml::write_chart_style(*changed.parsed())));
      } else {
        const core::ChartColorStyle colors = load_chart_color_style_part(*bytes);
        ASSERT_TRUE(colors.parsed()) << name;
        EXPECT_EQ(body(drawingml::write_color_style(*colors.parsed())), body(*bytes)) << name;
        EXPECT_EQ(drawingml::color_style_part_bytes(colors), *bytes) << name;
      }
    }
  }
  EXPECT_GT(seen, 0);
}

TEST(ChartStyleParts, RefusedPartKeptAsRead) {
  const std::string broken = "<cs:chartStyle xmlns:cs=\"http://schemas.microsoft.com/office/drawing/2012/chartStyle\"";
  const core::ChartStyle style = load_chart_style_part(broken);
  ASSERT_TRUE(style.raw());
  EXPECT_EQ(drawingml::chart_style_part_bytes(style), broken);
  const core::ChartColorStyle colors = load_chart_color_style_part("<x/>");
  ASSERT_TRUE(colors.raw());
  EXPECT_EQ(*colors.raw(), "<x/>");
}

}  // namespace
}  // namespace tabvell::ooxml
