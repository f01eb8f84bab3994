// Charts through an XLSX load and save: chartsheets come with their chart,
// what their drawings hold besides it stays with them, and every part the
// saved package names is in it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "bridge/chart_caches.h"
#include "core/drawing/chart.h"
#include "core/drawing/sheet_drawings.h"
#include "loader_test_util.h"
#include "opc/zip.h"
#include "xlsx/reader/loader.h"
#include "ooxml/writer/chart_parts.h"
#include "xlsx/writer/xlsx_writer.h"

namespace tabvell::xlsx {

using ooxml::free_relationship_id;
namespace {

using test::PackageBuilder;

// TABVELL_SOURCE_DIR has to be defined by the build as a string literal. The fixtures are found
// from the source tree, so the tests do not depend on the directory they are run from.
const std::filesystem::path kFixtures = std::filesystem::path(TABVELL_SOURCE_DIR) / "tests/fixtures/charts";

// Binary mode matters because a workbook is a ZIP archive, and text mode would alter its bytes on
// platforms that translate line ends. A file that cannot be opened gives an empty string and no
// failure here, so a wrong fixture name shows up only in what the caller does with the bytes.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads the archive entry by entry and keeps its order. The result is a list of pairs and not a
// map, so an archive holding one name twice would show both.
std::vector<std::pair<std::string, std::string>> entries(const std::string& zip) {
  auto archive = opc::ZipArchive::open(opc::ByteSource::owned(zip)).value();
  std::vector<std::pair<std::string, std::string>> out;
  for (std::uint64_t i = 0; i < archive->entry_count(); ++i) {
    const std::string name(archive->entry_name(i));
    out.emplace_back(name, archive->open_entry(i, name).value().read_all().value());
  }
  return out;
}

// Unpacks the whole archive on each call and returns the first entry of that name. An absent entry
// gives the text "<missing NAME>" in place of a failure, which lets a test assert absence by
// comparing with that text. A check that some text is not in an entry would also pass for an
// absent one, so such a check needs the entry's presence proved first.
std::string entry(const std::string& zip, const std::string& name) {
  for (auto& [n, bytes] : entries(zip)) {
    if (n == name) return bytes;
  }
  return "<missing " + name + ">";
}

// A failed load is recorded as a test failure and an empty workbook is returned, so the test goes
// on. Tests therefore assert the number of sheets before they index into them.
core::Workbook load(const std::string& bytes) {
  auto loaded = open_xlsx_bytes(bytes);
  EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().display());
  return loaded ? std::move(loaded->workbook) : core::Workbook{};
}

// The message after the check is evaluated only when the check fails, so error() is asked for only
// when there is an error. A failed save returns an empty string.
std::string save(const core::Workbook& wb) {
  auto bytes = write_xlsx_bytes(wb);
  EXPECT_TRUE(bytes) << bytes.error().display();
  return bytes ? *bytes : std::string();
}

// The index counts chartsheets alone, not tabs: a chartsheet behind one worksheet is still number
// 0. The pointer leads into the workbook, which must outlive it, and the tests check it for null
// before use.
const core::Chart* sheet_chart(const core::Workbook& wb, std::size_t i) {
  return wb.chartsheets().at(i).chart.as<core::Chart>();
}

// A chart as a save writes it: the data beside its references read again
// from the cells (`sheet`: the worksheet references without one read).
core::Chart as_saved(const core::Workbook& wb, const core::Chart& chart, std::size_t sheet = 0) {
  // Works on a copy, so that the chart as loaded stays unchanged and a test can compare the two to
  // learn whether the save had anything to add.
  core::Chart out = chart;
  bridge::refresh_chart_data(wb, sheet, out);
  return out;
}

// Every relationship target of every part names an entry of the package.
void expect_no_dangling_targets(const std::string& zip) {
  // The names are gathered in a pass of their own, since a relationship may name an entry that
  // comes later in the archive.
  std::set<std::string> names;
  for (auto& [n, bytes] : entries(zip)) names.insert(n);
  for (auto& [n, bytes] : entries(zip)) {
    if (!n.ends_with(".rels")) continue;
    // Targets are relative to the folder of the part that owns the relationships, which is the one
    // above "_rels/". For "xl/drawings/_rels/drawing1.xml.rels" that is "xl/drawings/"; for the
    // package's own "_rels/.rels" it is the empty string.
    const std::string folder = n.substr(0, n.rfind("_rels/"));
    // The quote belongs to the search text: it keeps the "TargetMode=" attribute from being taken
    // for a target. The 8 added below is the length of this search text.
    for (std::size_t at = bytes.find("Target=\""); at != std::string::npos; at = bytes.find("Target=\"", at + 1)) {
      const std::size_t end = bytes.find('"', at + 8);
      const std::string target = bytes.substr(at + 8, end - at - 8);
      // An external target is an address and not an entry, so it is skipped. Its mode is looked
      // for between this target and the "/>" that closes the element, so that the mode of a later
      // relationship does not count for this one.
      if (bytes.rfind("TargetMode=\"External\"", bytes.find("/>", at)) > at &&
          bytes.find("TargetMode=\"External\"", at) < bytes.find("/>", at)) {
        continue;
      }
      // A target with a leading slash starts at the package root, and entry names carry no such
      // slash, so it is cut off. Other targets are put behind the folder.
      std::string path = target.front() == '/' ? target.substr(1) : folder + target;
      // Fold "dir/../".
      for (std::size_t up = path.find("/../"); up != std::string::npos; up = path.find("/../")) {
        // Takes out the directory before "/../" together with it. In
        // "xl/drawings/../charts/chart1.xml" the match is at 11 and the slash before "drawings" at
        // 2, so 12 characters go from position 3 and "xl/charts/chart1.xml" is left. Without an
        // earlier slash the cut starts at 0. The search then begins again from the front, which
        // handles several steps up.
        const std::size_t start = path.rfind('/', up - 1);
        path.erase(start == std::string::npos ? 0 : start + 1, up + 4 - (start == std::string::npos ? 0 : start + 1));
      }
      EXPECT_TRUE(names.contains(path)) << n << " names " << target << " (" << path << ")";
    }
  }
}

// The target after `prefix` of the first relationship whose target starts
// with it ("drawing2.xml" for "../drawings/").
std::string rel_target(const std::string& rels, const std::string& prefix) {
  const std::string key = "Target=\"" + prefix;
  const std::size_t at = rels.find(key);
  // No match gives an empty string. A caller that builds a part name from it ends up with the bare
  // folder, for which entry() returns its "<missing ...>" text, so the check that follows fails
  // with a readable message.
  if (at == std::string::npos) return {};
  const std::size_t from = at + key.size();
  return rels.substr(from, rels.find('"', from) - from);
}

// Takes a chartsheet made by another library through load, save and load again. The model is
// compared after each load, and the saved chart part is compared with the text it was read from.
TEST(ChartParts, ChartsheetsOfThePeersLoadWithTheirChartAndSaveWithIt) {
  struct Case {
    const char* file;
    core::ChartTypeKind kind;
    const char* title;
  };
  const Case cases[] = {
      {"xlsxwriter_charts.xlsx", core::ChartTypeKind::Pie, "On a chart sheet"},
      {"openpyxl_charts.xlsx", core::ChartTypeKind::ColumnClustered, "Sheet chart"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = slurp(kFixtures / c.file);
    const core::Workbook wb = load(file);
    ASSERT_EQ(wb.chartsheets().size(), 1u);
    EXPECT_EQ(wb.chartsheets()[0].name, "Chart Sheet");
    const core::Chart* chart = sheet_chart(wb, 0);
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->chart_type.kind, c.kind);
    EXPECT_EQ(chart->title, c.title);
    EXPECT_FALSE(chart->series.empty());

    const std::string zip = save(wb);
    expect_no_dangling_targets(zip);
    // The chartsheet's drawing and chart, found through the relationships:
    // the worksheets' drawings and the parts they keep are numbered first.
    const std::string drawing = "xl/drawings/" + rel_target(entry(zip, "xl/chartsheets/_rels/sheet1.xml.rels"),
                                                            "../drawings/");
    // 12 is the length of "xl/drawings/", so substr leaves the bare file name:
    // "xl/drawings/drawing2.xml" leads to "xl/drawings/_rels/drawing2.xml.rels".
    const std::string chart_part =
        "xl/charts/" + rel_target(entry(zip, "xl/drawings/_rels/" + drawing.substr(12) + ".rels"), "../charts/");
    // The blank after "<c:chart" is part of the search: it finds the element that refers to the
    // chart part and not a longer name such as "<c:chartSpace".
    EXPECT_NE(entry(zip, drawing).find("<c:chart "), std::string::npos);
    const core::Workbook again = load(zip);
    ASSERT_EQ(again.chartsheets().size(), 1u);
    const core::Chart* back = sheet_chart(again, 0);
    ASSERT_NE(back, nullptr);
    // The chart comes back with the data of its cells beside its
    // references (openpyxl caches none).
    const core::Chart saved = as_saved(wb, *chart);
    // The expected value is the refreshed chart and not the loaded one, because saving fills in
    // the data beside the references. Comparing with the loaded chart would fail for a file that
    // came without caches.
    EXPECT_EQ(*back, saved);
    // Unchanged and caching what its cells hold, the chart part goes back
    // byte for byte; otherwise it gains the data and keeps the rest.
    if (saved == *chart) {
      EXPECT_EQ(entry(zip, chart_part), chart->source.source->xml);
    } else {
      // (openpyxl writes the chart namespace as the default one.)
      EXPECT_NE(entry(zip, chart_part).find("<numCache>"), std::string::npos);
      // Checks the premise of the line before: the part had no such element when read, so the one
      // found now was added by the save.
      EXPECT_EQ(chart->source.source->xml.find("<numCache>"), std::string::npos);
    }
  }
}

TEST(ChartParts, ChangedChartsAreWrittenFromTheModel) {
  core::Workbook wb = load(slurp(kFixtures / "xlsxwriter_charts.xlsx"));
  // A copy is needed because the workbook's own chart is replaced below. The box gets yet another
  // copy, which leaves this one to compare with after the reload.
  core::Chart changed = *sheet_chart(wb, 0);
  // The ampersand and the angle brackets must be escaped in the XML and unescaped on reading. A
  // writer that left them bare would produce a part that does not parse.
  changed.title = "Renamed & <kept>";
  wb.chartsheet(0)->chart = core::ChartBox(std::make_unique<core::Chart>(changed));
  const std::string zip = save(wb);
  const core::Workbook again = load(zip);
  const core::Chart* back = sheet_chart(again, 0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->title, "Renamed & <kept>");
  // The series are compared without as_saved, which holds as long as the caches in this fixture
  // already agree with its cells.
  EXPECT_EQ(back->series, changed.series);

  // A chart built in memory, without any part behind it.
  core::Chart fresh = core::new_chart(core::ChartType::of(core::ChartTypeKind::Line));
  core::DataSeries s;
  // The series name is a reference like the values are, so its text comes from the cell B1 and
  // ends up in name_cache, checked below.
  s.name = "Data!$B$1";
  s.values = core::DataReference::of_formula("Data!$B$2:$B$7");
  fresh.series.push_back(s);
  wb.chartsheet(0)->chart = core::ChartBox(std::make_unique<core::Chart>(fresh));
  // The reloaded workbook is kept in a variable because the charts looked at below are pointers
  // into it.
  const core::Workbook third = load(save(wb));
  // ... comes back with what its cells show beside its references.
  const core::Chart saved = as_saved(wb, fresh);
  EXPECT_EQ(sheet_chart(third, 0)->series, saved.series);
  // These checks on the expected value keep the comparison above from passing on two charts that
  // both lack data. B2 to B7 are six cells, hence six numbers.
  ASSERT_EQ(saved.series.size(), 1u);
  EXPECT_TRUE(saved.series[0].name_cache.has_value());
  EXPECT_EQ(saved.series[0].values.numbers.size(), 6u);
  EXPECT_EQ(sheet_chart(third, 0)->chart_type.kind, core::ChartTypeKind::Line);
}

// The content types the test packages register for sheet drawings and charts. A drawing laid over
// a chart has a different type, ending in "chartshapes+xml", and is registered with that one.
// kChartType is also what the saved "[Content_Types].xml" is searched for.
constexpr std::string_view kDrawingType = "application/vnd.openxmlformats-officedocument.drawing+xml";
constexpr std::string_view kChartType = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";

// The body is inserted as it is, so it must consist of complete Relationship elements.
std::string rels(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         body + "</Relationships>";
}
// The type is only the last segment of the address. Relationship types with another base, such as
// chartStyle and chartEx, cannot be made with this and are written out in full by the tests. No
// target mode is set, so the target is a part of the package.
std::string rel(const char* id, const char* type, const char* target) {
  return std::string("<Relationship Id=\"") + id +
         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + type + "\" Target=\"" +
         target + "\"/>";
}

// A chartsheet whose drawing also holds a picture, and whose chart has a
// drawing over it that takes the name the written chartsheet drawing gets.
std::string chartsheet_with_extras(const char* chart_part) {
  // The picture refers to its image as rId2 of the drawing's relationships. The save keeps this
  // markup as text, so the id has to stay valid and the chart must be given another one.
  const std::string pic =
      "<xdr:absoluteAnchor><xdr:pos x=\"0\" y=\"0\"/><xdr:ext cx=\"10\" cy=\"10\"/><xdr:pic><xdr:nvPicPr>"
      "<xdr:cNvPr id=\"3\" name=\"P\"/><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill><a:blip r:embed=\"rId2\"/>"
      "</xdr:blipFill><xdr:spPr/></xdr:pic><xdr:clientData/></xdr:absoluteAnchor>";
  PackageBuilder pkg;
  // The names are chosen to differ from those a save gives: drawing9, chart4 and style4 are
  // expected back as drawing1, chart1 and style1. The drawing over the chart is called
  // drawing1.xml on purpose, so that it collides with the new name of the chartsheet's drawing. It
  // has relationships of its own to image2.png, which tests that parts are followed more than one
  // step from the chart.
  pkg.workbook("<sheets><sheet name=\"Data\" r:id=\"rId1\"/><sheet name=\"CS\" state=\"hidden\" r:id=\"rId2\"/>"
               "</sheets>")
      .workbook_rels(rel("rId1", "worksheet", "worksheets/sheet1.xml") +
                     rel("rId2", "chartsheet", "chartsheets/sheet1.xml"))
      .worksheet("xl/worksheets/sheet1.xml", "<sheetData/>")
      .part("xl/chartsheets/sheet1.xml", test::kChartsheetType,
            std::string("<chartsheet xmlns=\"") + test::kMainNs + "\" xmlns:r=\"" + test::kRelNsAttr +
                "\"><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews><drawing r:id=\"rId7\"/></chartsheet>")
      .raw("xl/chartsheets/_rels/sheet1.xml.rels", rels(rel("rId7", "drawing", "../drawings/drawing9.xml")))
      .part("xl/drawings/drawing9.xml", kDrawingType,
            "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
            "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
            "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">"
            "<xdr:absoluteAnchor><xdr:pos x=\"0\" y=\"0\"/><xdr:ext cx=\"1\" cy=\"1\"/><xdr:graphicFrame macro=\"\">"
            "<xdr:nvGraphicFramePr><xdr:cNvPr id=\"2\" name=\"C\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr>"
            "<xdr:xfrm/><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">"
            "<c:chart r:id=\"rId1\"/></a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/>"
            "</xdr:absoluteAnchor>" +
                pic + "</xdr:wsDr>")
      .raw("xl/drawings/_rels/drawing9.xml.rels",
           rels(rel("rId1", "chart", "../charts/chart4.xml") + rel("rId2", "image", "../media/image1.png")))
      .part("xl/media/image1.png", "image/png", "PNG bytes")
      .part("xl/charts/chart4.xml", kChartType, chart_part)
      .raw("xl/charts/_rels/chart4.xml.rels",
           rels(rel("rId1", "chartUserShapes", "../drawings/drawing1.xml") +
                "<Relationship Id=\"rId2\" Type=\"http://schemas.microsoft.com/office/2011/relationships/chartStyle\" "
                "Target=\"style4.xml\"/>"))
      .part("xl/drawings/drawing1.xml", "application/vnd.openxmlformats-officedocument.drawingml.chartshapes+xml",
            "<c:userShapes xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"/>")
      .raw("xl/drawings/_rels/drawing1.xml.rels", rels(rel("rId1", "image", "../media/image2.png")))
      .part("xl/media/image2.png", "image/png", "PNG 2")
      .part("xl/charts/style4.xml", "application/vnd.ms-office.chartstyle+xml", "<cs:chartStyle/>");
  return pkg.zip();
}

TEST(ChartParts, WhatAChartsheetKeepsIsWrittenWithEveryPartItNames) {
  // The chart caches what its (blank) cells hold: the save has nothing to
  // add.
  const char* chart_part =
      "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><c:chart><c:plotArea>"
      "<c:barChart><c:barDir val=\"col\"/><c:ser><c:idx val=\"0\"/><c:val><c:numRef><c:f>Data!$A$1:$A$2</c:f>"
      "<c:numCache><c:formatCode>General</c:formatCode><c:ptCount val=\"2\"/></c:numCache>"
      "</c:numRef></c:val></c:ser></c:barChart></c:plotArea></c:chart><c:userShapes r:id=\"rId1\"/>"
      "</c:chartSpace>";
  // The chart part's point count of 2 matches the two cells of A1:A2, and it lists no points
  // because both are blank. If the reference is changed, the count must follow, or the save
  // updates the cache and the comparison of chart1.xml with this text fails.
  const core::Workbook wb = load(chartsheet_with_extras(chart_part));
  ASSERT_EQ(wb.chartsheets().size(), 1u);
  EXPECT_EQ(wb.chartsheets()[0].visibility, core::SheetVisibility::Hidden);
  const core::Chart* chart = sheet_chart(wb, 0);
  ASSERT_NE(chart, nullptr);
  ASSERT_TRUE(chart->style);
  ASSERT_TRUE(chart->style->raw());  // a part the parser refuses is kept as read
  EXPECT_EQ(*chart->style->raw(), "<cs:chartStyle/>");

  const std::string zip = save(wb);
  expect_no_dangling_targets(zip);
  // The picture's anchor and its image are kept; the chart's id steps round
  // the image's.
  const std::string drawing = entry(zip, "xl/drawings/drawing1.xml");
  // The image keeps rId2 because the picture's markup is written back as read. The lowest number
  // still free is 1, which the chart's relationship takes.
  EXPECT_NE(drawing.find("<a:blip r:embed=\"rId2\"/>"), std::string::npos);
  const std::string drawing_rels = entry(zip, "xl/drawings/_rels/drawing1.xml.rels");
  EXPECT_NE(drawing_rels.find("Id=\"rId1\""), std::string::npos);
  EXPECT_NE(drawing_rels.find("Target=\"../charts/chart1.xml\""), std::string::npos);
  EXPECT_EQ(entry(zip, "xl/media/image1.png"), "PNG bytes");
  // The chart's own drawing cannot keep the name the chartsheet's drawing
  // took; it goes along under another.
  EXPECT_EQ(entry(zip, "xl/charts/chart1.xml"), chart_part);
  // The style part is numbered along with its chart: style4 beside chart4 becomes style1 beside
  // chart1.
  EXPECT_EQ(entry(zip, "xl/charts/style1.xml"), "<cs:chartStyle/>");
  EXPECT_NE(entry(zip, "xl/drawings/drawing1_1.xml").find("userShapes"), std::string::npos);
  // ... with the picture it holds.
  EXPECT_NE(entry(zip, "xl/drawings/_rels/drawing1_1.xml.rels").find("image2.png"), std::string::npos);
  // Reached from the chart through the drawing over it. Losing this image would leave the
  // relationships of drawing1_1.xml with a target that is not in the package.
  EXPECT_EQ(entry(zip, "xl/media/image2.png"), "PNG 2");

  const core::Workbook again = load(zip);
  // No as_saved is needed, since the cache already matches the cells and the refresh changes
  // nothing.
  EXPECT_EQ(*sheet_chart(again, 0), *chart);
  // A second round trip must not gather parts, for instance one more renamed copy of the drawing
  // over the chart. The sizes are compared, not the bytes.
  EXPECT_EQ(save(again).size(), zip.size());
}

TEST(ChartParts, ABrokenChainLeavesAPlaceholderThatIsNotWritten) {
  // A chart part with no chart in it.
  std::string zip_in = chartsheet_with_extras("<c:chartSpace/>");
  // The first half of the test covers a chart part that exists but holds no known chart, the
  // second a chartsheet with no chart part at all. The two look alike in the model, as both have
  // an unsupported kind, yet the first is written and the second is not.
  const core::Workbook wb = load(zip_in);
  ASSERT_EQ(wb.chartsheets().size(), 1u);
  const core::Chart* chart = sheet_chart(wb, 0);
  ASSERT_NE(chart, nullptr);
  // An empty chart space has no chart-type element: not a placeholder, but
  // unsupported and kept as read.
  EXPECT_EQ(chart->chart_type.display(), "Unsupported(unknown)");
  EXPECT_EQ(entry(save(wb), "xl/charts/chart1.xml"), "<c:chartSpace/>");

  core::Workbook placeholder = core::workbook_new();
  core::ChartSheet cs;
  cs.name = "Empty";
  // The kind "missing" marks the placeholder, the same one a load gives when it finds no chart
  // part it can read for a chartsheet. There is no source text behind it, so there is nothing to
  // write.
  cs.chart = core::ChartBox(std::make_unique<core::Chart>(core::new_chart(core::ChartType::unsupported_kind("missing"))));
  placeholder.add_chartsheet(cs);
  // A slot pairs a kind of sheet with an index into the list of that kind, and the slots give the
  // order of the tabs. That is why index 0 appears twice.
  placeholder.append_sheet_slot(core::SheetSlot{core::SheetKind::Worksheet, 0});
  placeholder.append_sheet_slot(core::SheetSlot{core::SheetKind::Chartsheet, 0});
  const std::string zip = save(placeholder);
  // The expected text is what entry() returns for an absent part, so these two lines assert that
  // neither the chart nor relationships for the drawing were written.
  EXPECT_EQ(entry(zip, "xl/charts/chart1.xml"), "<missing xl/charts/chart1.xml>");
  EXPECT_EQ(entry(zip, "xl/drawings/_rels/drawing1.xml.rels"), "<missing xl/drawings/_rels/drawing1.xml.rels>");
  expect_no_dangling_targets(zip);
}

TEST(ChartParts, AChartsheetOfAChartExChartKeepsItsFrame) {
  PackageBuilder pkg;
  // The frame sits in an AlternateContent element with a Choice and no Fallback, and its chart is
  // reached by a chartEx relationship and not the usual chart one. The load therefore finds no
  // chart for the model and has to keep the frame as text.
  pkg.workbook("<sheets><sheet name=\"Data\" r:id=\"rId1\"/><sheet name=\"CS\" r:id=\"rId2\"/></sheets>")
      .workbook_rels(rel("rId1", "worksheet", "worksheets/sheet1.xml") +
                     rel("rId2", "chartsheet", "chartsheets/sheet1.xml"))
      .worksheet("xl/worksheets/sheet1.xml", "<sheetData/>")
      .part("xl/chartsheets/sheet1.xml", test::kChartsheetType,
            std::string("<chartsheet xmlns=\"") + test::kMainNs + "\" xmlns:r=\"" + test::kRelNsAttr +
                "\"><drawing r:id=\"rId1\"/></chartsheet>")
      .raw("xl/chartsheets/_rels/sheet1.xml.rels", rels(rel("rId1", "drawing", "../drawings/drawing1.xml")))
      .part("xl/drawings/drawing1.xml", kDrawingType,
            "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
            "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
            "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
            "<mc:Choice xmlns:cx1=\"http://schemas.microsoft.com/office/drawing/2015/9/8/chartex\" Requires=\"cx1\">"
            "<xdr:absoluteAnchor><xdr:pos x=\"0\" y=\"0\"/><xdr:ext cx=\"1\" cy=\"1\"/><xdr:graphicFrame macro=\"\">"
            "<xdr:nvGraphicFramePr><xdr:cNvPr id=\"2\" name=\"C\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr>"
            "<xdr:xfrm/><a:graphic><a:graphicData uri=\"http://schemas.microsoft.com/office/drawing/2014/chartex\">"
            "<cx:chart xmlns:cx=\"http://schemas.microsoft.com/office/drawing/2014/chartex\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" r:id=\"rId1\"/>"
            "</a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:absoluteAnchor></mc:Choice>"
            "</mc:AlternateContent></xdr:wsDr>")
      .raw("xl/drawings/_rels/drawing1.xml.rels",
           rels("<Relationship Id=\"rId1\" Type=\"http://schemas.microsoft.com/office/2014/relationships/chartEx\" "
                "Target=\"../charts/chartEx1.xml\"/>"))
      .part("xl/charts/chartEx1.xml", "application/vnd.ms-office.chartex+xml", "<cx:chartSpace/>");
  const core::Workbook wb = load(pkg.zip());
  ASSERT_EQ(wb.chartsheets().size(), 1u);
  // The model shows the same placeholder as for a chartsheet without a chart. What sets this case
  // apart is the kept frame, which must be saved along with the part it names.
  EXPECT_EQ(sheet_chart(wb, 0)->chart_type.display(), "Unsupported(missing)");
  const std::string zip = save(wb);
  expect_no_dangling_targets(zip);
  EXPECT_NE(entry(zip, "xl/drawings/drawing1.xml").find("<cx:chart "), std::string::npos);
  EXPECT_EQ(entry(zip, "xl/charts/chartEx1.xml"), "<cx:chartSpace/>");
  // The placeholder must not bring about an ordinary chart part beside the kept chartEx one.
  EXPECT_EQ(entry(zip, "xl/charts/chart1.xml"), "<missing xl/charts/chart1.xml>");
}

// Returns the charts in the order of the sheet's drawings and passes over drawings of other kinds.
// The pointers lead into the worksheet, so its workbook must stay alive, and they are handed on
// without a null check.
std::vector<const core::Chart*> sheet_charts(const core::Worksheet& ws) {
  std::vector<const core::Chart*> out;
  for (const core::Drawing& d : ws.drawings().items()) {
    if (const auto* box = std::get_if<core::ChartBox>(&d.payload)) out.push_back(box->as<core::Chart>());
  }
  return out;
}

TEST(ChartParts, WorksheetChartsLoadIntoTheModelAndSaveWithTheirFrames) {
  for (const char* file : {"xlsxwriter_charts.xlsx", "openpyxl_charts.xlsx", "libreoffice_charts.xlsx"}) {
    SCOPED_TRACE(file);
    const core::Workbook wb = load(slurp(kFixtures / file));
    const auto charts = sheet_charts(wb.worksheets().at(0));
    // A lower bound keeps the loops below from passing on an empty list.
    ASSERT_GE(charts.size(), 10u);
    for (const core::Chart* c : charts) {
      ASSERT_NE(c, nullptr);
      EXPECT_FALSE(c->series.empty());
    }
    const std::string zip = save(wb);
    expect_no_dangling_targets(zip);
    const core::Workbook again = load(zip);
    const auto back = sheet_charts(again.worksheets().at(0));
    // The sizes must agree before the loop, which indexes both lists with one counter.
    ASSERT_EQ(back.size(), charts.size());
    // as_saved is left at its default worksheet 0, which is the sheet these charts were taken
    // from.
    for (std::size_t i = 0; i < charts.size(); ++i) EXPECT_EQ(*back[i], as_saved(wb, *charts[i])) << i;
  }
}

// A chart frame on a worksheet, as a drawing part holds it.
std::string chart_frame(const char* rel_id, int row) {
  // The frame spans ten rows from the given one: row 0 ends at 10 and row 12 at 22, so the two
  // frames of a test do not overlap. The prefixes xdr, a, r and c are not declared here, so the
  // enclosing wsDr element must declare them.
  return "<xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" +
         std::to_string(row) +
         "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>6</xdr:col><xdr:colOff>0</xdr:colOff>"
         "<xdr:row>" +
         std::to_string(row + 10) +
         "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr>"
         "<xdr:cNvPr id=\"2\" name=\"Chart " +
         rel_id +
         "\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm/><a:graphic><a:graphicData "
         "uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart r:id=\"" +
         rel_id + "\"/></a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor>";
}

TEST(ChartParts, WorksheetAndChartsheetChartsShareOneNumberingAndKeepWhatTheyName) {
  // An of-pie chart (which the model does not describe) with a drawing over
  // it and a style part, a column chart, and a chartsheet's chart.
  const std::string of_pie =
      "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><c:chart><c:plotArea>"
      "<c:ofPieChart><c:ofPieType val=\"pie\"/><c:ser><c:idx val=\"0\"/><c:val><c:numRef><c:f>Data!$A$1:$A$4</c:f>"
      "<c:numCache><c:formatCode>General</c:formatCode><c:ptCount val=\"4\"/></c:numCache>"
      "</c:numRef></c:val></c:ser></c:ofPieChart></c:plotArea></c:chart><c:userShapes r:id=\"rId1\"/>"
      "</c:chartSpace>";
  // Used for two charts, the second on the worksheet and the one on the chartsheet. The worksheet
  // is empty, so a count of 4 without points is what B1:B4 holds, and a save has nothing to add.
  const std::string column =
      "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart><c:plotArea>"
      "<c:barChart><c:barDir val=\"col\"/><c:ser><c:idx val=\"0\"/><c:val><c:numRef><c:f>Data!$B$1:$B$4</c:f>"
      "<c:numCache><c:formatCode>General</c:formatCode><c:ptCount val=\"4\"/></c:numCache>"
      "</c:numRef></c:val></c:ser></c:barChart></c:plotArea></c:chart></c:chartSpace>";
  const std::string drawing_ns =
      "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
      "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">";
  PackageBuilder pkg;
  // The numbers read are out of step with the order of the sheets: the worksheet's frames name
  // chart7 and chart2, the chartsheet's names chart1. Numbered again by position they become
  // chart1, chart2 and chart3. The chartsheet's drawing3 becomes drawing2, a name the drawing over
  // the of-pie chart held before.
  pkg.workbook("<sheets><sheet name=\"Data\" r:id=\"rId1\"/><sheet name=\"CS\" r:id=\"rId2\"/></sheets>")
      .workbook_rels(rel("rId1", "worksheet", "worksheets/sheet1.xml") +
                     rel("rId2", "chartsheet", "chartsheets/sheet1.xml"))
      .worksheet("xl/worksheets/sheet1.xml", "<sheetData/><drawing r:id=\"rId1\"/>")
      .raw("xl/worksheets/_rels/sheet1.xml.rels", rels(rel("rId1", "drawing", "../drawings/drawing1.xml")))
      .part("xl/drawings/drawing1.xml", kDrawingType,
            drawing_ns + chart_frame("rId1", 0) + chart_frame("rId2", 12) + "</xdr:wsDr>")
      .raw("xl/drawings/_rels/drawing1.xml.rels",
           rels(rel("rId1", "chart", "../charts/chart7.xml") + rel("rId2", "chart", "../charts/chart2.xml")))
      .part("xl/charts/chart7.xml", kChartType, of_pie)
      .raw("xl/charts/_rels/chart7.xml.rels",
           rels(rel("rId1", "chartUserShapes", "../drawings/drawing2.xml") +
                "<Relationship Id=\"rId2\" Type=\"http://schemas.microsoft.com/office/2011/relationships/chartStyle\" "
                "Target=\"style7.xml\"/>"))
      .part("xl/drawings/drawing2.xml", "application/vnd.openxmlformats-officedocument.drawingml.chartshapes+xml",
            "<c:userShapes xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"/>")
      .part("xl/charts/style7.xml", "application/vnd.ms-office.chartstyle+xml", "<cs:chartStyle/>")
      .part("xl/charts/chart2.xml", kChartType, column)
      .part("xl/chartsheets/sheet1.xml", test::kChartsheetType,
            std::string("<chartsheet xmlns=\"") + test::kMainNs + "\" xmlns:r=\"" + test::kRelNsAttr +
                "\"><drawing r:id=\"rId1\"/></chartsheet>")
      .raw("xl/chartsheets/_rels/sheet1.xml.rels", rels(rel("rId1", "drawing", "../drawings/drawing3.xml")))
      .part("xl/drawings/drawing3.xml", kDrawingType, drawing_ns + chart_frame("rId1", 0) + "</xdr:wsDr>")
      .raw("xl/drawings/_rels/drawing3.xml.rels", rels(rel("rId1", "chart", "../charts/chart1.xml")))
      .part("xl/charts/chart1.xml", kChartType, column);
  const core::Workbook wb = load(pkg.zip());
  const auto charts = sheet_charts(wb.worksheets().at(0));
  ASSERT_EQ(charts.size(), 2u);
  // A kind the model does not describe is shown by the name of its element, and the text of the
  // part is kept for the save.
  EXPECT_EQ(charts[0]->chart_type.display(), "Unsupported(c:ofPieChart)");
  EXPECT_EQ(charts[1]->chart_type.kind, core::ChartTypeKind::ColumnClustered);

  const std::string zip = save(wb);
  expect_no_dangling_targets(zip);
  // The worksheet's charts first, in drawing order, then the chartsheet's.
  const std::string frames = entry(zip, "xl/drawings/_rels/drawing1.xml.rels");
  // The relationships are expected in drawing order, so the of-pie chart from chart7.xml, the
  // first frame, comes before the column chart.
  EXPECT_LT(frames.find("../charts/chart1.xml"), frames.find("../charts/chart2.xml")) << frames;
  EXPECT_EQ(entry(zip, "xl/charts/chart1.xml"), of_pie);
  EXPECT_EQ(entry(zip, "xl/charts/style1.xml"), "<cs:chartStyle/>");
  // The chartsheet's chart was chart1.xml when read and gets the next number after the worksheet's
  // two.
  EXPECT_EQ(rel_target(entry(zip, "xl/drawings/_rels/drawing2.xml.rels"), "../charts/"), "chart3.xml");
  // Each chart part is registered under the chart content type, once.
  const std::string types = entry(zip, "[Content_Types].xml");
  for (const char* part : {"/xl/charts/chart1.xml", "/xl/charts/chart2.xml", "/xl/charts/chart3.xml"}) {
    const std::string override = std::string("PartName=\"") + part + "\" ContentType=\"" + std::string(kChartType);
    // This check has to come with the next one: when the text is absent, find and rfind both
    // return npos and would compare equal. Once it is known to be there, equal positions prove
    // that it occurs once.
    EXPECT_NE(types.find(override), std::string::npos) << part;
    EXPECT_EQ(types.find(override), types.rfind(override)) << part;
  }
  // The drawing over the of-pie chart goes along under a name of its own.
  bool user_shapes = false;
  for (auto& [name, bytes] : entries(zip)) user_shapes |= bytes.find("<c:userShapes") != std::string::npos;
  EXPECT_TRUE(user_shapes);

  const core::Workbook again = load(zip);
  const auto back = sheet_charts(again.worksheets().at(0));
  ASSERT_EQ(back.size(), 2u);
  // The charts are compared as loaded, without as_saved, because their caches already agree with
  // the blank cells.
  EXPECT_EQ(*back[0], *charts[0]);
  EXPECT_EQ(*back[1], *charts[1]);
  EXPECT_EQ(*sheet_chart(again, 0), *sheet_chart(wb, 0));
}

TEST(ChartParts, AFrameWhoseChartIsMissingIsDropped) {
  const std::string drawing =
      "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
      "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">" +
      chart_frame("rId1", 0) + chart_frame("rId5", 12) + "</xdr:wsDr>";
  PackageBuilder pkg;
  // The relationships have an entry for rId1 but the package gets no chart1.xml, and rId5 has no
  // entry at all. These are the two ways in which a frame can fail to reach its chart here.
  pkg.workbook("<sheets><sheet name=\"Data\" r:id=\"rId1\"/></sheets>")
      .workbook_rels(rel("rId1", "worksheet", "worksheets/sheet1.xml"))
      .worksheet("xl/worksheets/sheet1.xml", "<sheetData/><drawing r:id=\"rId1\"/>")
      .raw("xl/worksheets/_rels/sheet1.xml.rels", rels(rel("rId1", "drawing", "../drawings/drawing1.xml")))
      .part("xl/drawings/drawing1.xml", kDrawingType, drawing)
      .raw("xl/drawings/_rels/drawing1.xml.rels", rels(rel("rId1", "chart", "../charts/chart1.xml")));
  // One frame names a part the package lacks, the other an unknown id.
  const core::Workbook wb = load(pkg.zip());
  // With both frames dropped the sheet has no drawings left, so the save is expected to write
  // neither a drawing part nor a relationship to one.
  EXPECT_TRUE(wb.worksheets().at(0).drawings().items().empty());
  const std::string zip = save(wb);
  expect_no_dangling_targets(zip);
  EXPECT_EQ(entry(zip, "xl/drawings/drawing1.xml"), "<missing xl/drawings/drawing1.xml>");
}

TEST(ChartParts, ChartRelationshipIdAvoidsKeptOnes) {
  std::vector<core::RawDrawingRelationship> kept(2);
  kept[0].id = "rId1";
  kept[1].id = "rId+3";
  // The lowest free number is taken, not the one after the highest: 1 is in use and "rId+3" counts
  // as 3, which leaves 2.
  EXPECT_EQ(free_relationship_id(kept, {}), "rId2");
  // Ids in the kept markup count as used as well. The embedded rId2 closes the gap, so 1, 2 and 3
  // are in use and the result is rId4.
  EXPECT_EQ(free_relationship_id(kept, {"<a r:embed=\"rId2\"/>"}), "rId4");
  kept[1].id = "rId-7";
  // "rId-7" and "rIdx" take up no number, while an id in single quotes counts like one in double
  // quotes. That leaves 1 and 2 in use, hence rId3.
  EXPECT_EQ(free_relationship_id(kept, {"<a x='rId2'/><b y=\"rIdx\"/>"}), "rId3");
}

}  // namespace
}  // namespace tabvell::xlsx
