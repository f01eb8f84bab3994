// ChartEx parts read into the model and written back: what each element
// becomes, what a lenient reader must not make of bad values, and that what
// the model does not look into comes back byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/xml/reader.h"
#include "drawingml/chartex/chartex_codec.h"

namespace tabvell::drawingml {
namespace {

using namespace core;

// Leaves cx:chartSpace open, so a body has to be followed by the end tag that part() adds. The
// namespaces stand in the order a, r, cx, while write_chartex_xml puts cx first. A part built on
// this head therefore differs from the writer's output, which lets a test tell kept source bytes
// from freshly written ones.
constexpr std::string_view kHead =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<cx:chartSpace xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
    R"(xmlns:cx="http://schemas.microsoft.com/office/drawing/2014/chartex">)";

// The body goes in as it stands, without escaping or checking, so a test can also pass markup that
// does not nest properly.
std::string part(std::string_view body) { return std::string(kHead) + std::string(body) + "</cx:chartSpace>"; }

// Stands between the tests and read_chartex_part for input that has to be readable. A failure is
// reported with the reader's own message and an empty chart is returned, so the calling test runs
// on. That is why the tests assert sizes before they index into the result.
ChartEx read(std::string_view xml) {
  auto chart = read_chartex_part(xml);
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does not
  // compile in a function that returns one. error() is reached only when there is no chart.
  EXPECT_TRUE(chart.has_value()) << (chart ? "" : chart.error().display());
  return chart ? std::move(*chart) : ChartEx{};
}

// A waterfall chart as a spreadsheet program writes one, with the parts the
// model keeps as read (text properties, rich title, extension lists).
const std::string kWaterfall = part(
    R"(<cx:chartData><cx:data id="0"><cx:strDim type="cat"><cx:f>Sheet1!$A$2:$A$4</cx:f>)"
    R"(<cx:lvl ptCount="3"><cx:pt idx="0">Start</cx:pt><cx:pt idx="1">A &amp; B</cx:pt><cx:pt idx="2">End</cx:pt>)"
    R"(</cx:lvl></cx:strDim><cx:numDim type="val"><cx:f>Sheet1!$B$2:$B$4</cx:f><cx:lvl ptCount="3" formatCode="General">)"
    R"(<cx:pt idx="0">10</cx:pt><cx:pt idx="1">-1.50</cx:pt><cx:pt idx="2">8.5</cx:pt></cx:lvl></cx:numDim></cx:data>)"
    R"(</cx:chartData><cx:chart><cx:title pos="t" align="ctr" overlay="0"><cx:tx><cx:txData><cx:f>Sheet1!$C$1</cx:f>)"
    R"(<cx:v>Cash flow</cx:v></cx:txData></cx:tx><cx:txPr><a:bodyPr/><a:p><a:pPr><a:defRPr sz="1400"/></a:pPr>)"
    R"(<a:endParaRPr lang="en-US"/></a:p></cx:txPr></cx:title><cx:plotArea><cx:plotAreaRegion>)"
    R"(<cx:series layoutId="waterfall" uniqueId="{ABC}" formatIdx="0"><cx:tx><cx:txData><cx:f>Sheet1!$B$1</cx:f>)"
    R"(<cx:v>Amount</cx:v></cx:txData></cx:tx><cx:dataPt idx="2"><cx:spPr><a:solidFill><a:srgbClr val="FF0000"/>)"
    R"(</a:solidFill></cx:spPr></cx:dataPt><cx:dataLabels pos="outEnd"><cx:visibility seriesName="0" categoryName="0" value="1"/>)"
    R"(</cx:dataLabels><cx:dataId val="0"/><cx:layoutPr><cx:subtotals><cx:idx val="0"/><cx:idx val="2"/></cx:subtotals>)"
    R"(</cx:layoutPr></cx:series></cx:plotAreaRegion><cx:axis id="0"><cx:catScaling gapWidth="0.5"/><cx:tickLabels/></cx:axis>)"
    R"(<cx:axis id="1"><cx:valScaling max="100" min="-inf"/><cx:majorGridlines/><cx:tickLabels/></cx:axis></cx:plotArea>)"
    R"(<cx:legend pos="t" align="ctr" overlay="0"/></cx:chart><cx:extLst><cx:ext uri="{X}"><b:keep xmlns:b="urn:b"/></cx:ext>)"
    R"(</cx:extLst>)");

TEST(ChartExReader, ReadsAWaterfallChart) {
  const ChartEx c = read(kWaterfall);
  // The size checks are fatal since the lines below index into these vectors, and going past the
  // end would be undefined behaviour instead of a failed test.
  ASSERT_EQ(c.data.size(), 1u);
  ASSERT_EQ(c.data[0].dimensions.size(), 2u);
  const ChartExDimension& cat = c.data[0].dimensions[0];
  EXPECT_EQ(cat.kind, ChartExDimensionKind::String);
  EXPECT_EQ(cat.formula, "Sheet1!$A$2:$A$4");
  ASSERT_EQ(cat.levels.size(), 1u);
  // The entity is decoded on reading: A &amp; B in the part is A & B in the model, and the writer
  // has to escape it again.
  EXPECT_EQ(cat.levels[0].points[1].value, "A & B");
  EXPECT_FALSE(cat.levels[0].format_code);
  // Numeric points stay the text read.
  EXPECT_EQ(c.data[0].dimensions[1].levels[0].points[1].value, "-1.50");
  EXPECT_EQ(c.data[0].dimensions[1].levels[0].format_code, "General");

  ASSERT_TRUE(c.title);
  // The title's cell reference and its cached text stay apart.
  EXPECT_EQ(c.title->formula, "Sheet1!$C$1");
  EXPECT_EQ(c.title->text, "Cash flow");
  EXPECT_EQ(c.title->overlay, false);
  ASSERT_TRUE(c.title->text_properties_xml);
  // The kept text includes the element's own start tag, not just its content, so it can be put
  // back into a part as one piece.
  EXPECT_TRUE(c.title->text_properties_xml->starts_with("<cx:txPr><a:bodyPr/>"));

  ASSERT_EQ(c.plot_area.series.size(), 1u);
  const ChartExSeries& s = c.plot_area.series[0];
  // The layoutId decides the kind by its exact spelling; "Waterfall" with a capital W is not
  // recognised, as AttributeValues shows.
  EXPECT_EQ(s.layout.kind, ChartExLayoutKind::Waterfall);
  EXPECT_EQ(s.unique_id, "{ABC}");
  EXPECT_EQ(s.format_idx, 0u);
  EXPECT_FALSE(s.hidden);
  ASSERT_TRUE(s.text);
  // std::get throws when the variant holds another alternative, so picking the wrong kind of text
  // fails the test here.
  const auto& text = std::get<ChartExTextData>(*s.text);
  EXPECT_EQ(text.data->formula, "Sheet1!$B$1");
  EXPECT_EQ(text.data->value, "Amount");
  ASSERT_EQ(s.data_points.size(), 1u);
  EXPECT_EQ(s.data_points[0].shape_properties->solid_fill_hex, "FF0000");
  ASSERT_TRUE(s.data_labels);
  EXPECT_EQ(s.data_labels->visibility_value, true);
  EXPECT_EQ(s.data_labels->visibility_series_name, false);
  // The idx children are flattened into a list of their val attributes in document order: 0 and 2
  // are the first and last of the three points.
  EXPECT_EQ(s.layout_properties->subtotals, (std::vector<std::uint32_t>{0, 2}));

  ASSERT_EQ(c.plot_area.axes.size(), 2u);
  EXPECT_EQ(std::get<ChartExCategoryScaling>(c.plot_area.axes[0].scaling).gap_width, 0.5);
  const auto& val = std::get<ChartExValueScaling>(c.plot_area.axes[1].scaling);
  EXPECT_EQ(val.max, 100.0);
  // The part spells it "-inf" in lower case and it still reads as minus infinity; the writer gives
  // it back as "-INF". Bytes may change in a round trip where the model does not.
  EXPECT_EQ(val.min, -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(c.plot_area.axes[1].major_gridlines);
  EXPECT_TRUE(c.legend);
  ASSERT_TRUE(c.extension_list_xml);
  // The extension list is kept as raw text, and the declaration of the prefix b sits inside it, so
  // it needs nothing from the root.
  EXPECT_NE(c.extension_list_xml->find("urn:b"), std::string::npos);
}

// Written and read again, a chart gives back the same model; written again,
// the same bytes. Kept subtrees come back exactly as they stood.
TEST(ChartExWriter, RoundTripKeepsTheModelAndTheKeptXml) {
  const ChartEx first = read(kWaterfall);
  const std::string written = write_chartex_xml(first);
  const ChartEx second = read(written);
  // The comparison is between models and not with kWaterfall itself, whose namespace order and
  // "-inf" the writer does not reproduce.
  EXPECT_EQ(first, second);
  // Writing has to settle after one pass: if the second output differed from the first, a part
  // would change each time it was saved.
  EXPECT_EQ(write_chartex_xml(second), written);
  EXPECT_NE(written.find(R"(<cx:tx><cx:txData><cx:f>Sheet1!$C$1</cx:f><cx:v>Cash flow</cx:v></cx:txData></cx:tx>)"),
            std::string::npos);
  EXPECT_NE(written.find(*first.title->text_properties_xml), std::string::npos);
  // Infinite values are written the way XML Schema spells them.
  EXPECT_NE(written.find(R"(min="-INF")"), std::string::npos);
  // The model holds a bare ampersand here, so finding the entity shows that point text is escaped
  // on the way out.
  EXPECT_NE(written.find("<cx:pt idx=\"1\">A &amp; B</cx:pt>"), std::string::npos);
}

// A chart read from a part goes back as those bytes while it says the same;
// once changed, it is written from the model.
TEST(ChartExWriter, UnchangedChartsKeepTheirBytes) {
  ChartEx c = read(kWaterfall);
  // Ties the bytes to the chart as it stands now. Without this call chartex_part_bytes would have
  // no source to return, and the copy taken next carries the source along.
  keep_chart_ex_source(c, kWaterfall);
  ChartEx copy = c;
  copy.style = ChartStyle::kept_as_read("x");  // beside the part, not in it
  // Setting style does not count as a change to the part. The result equals kWaterfall, which
  // write_chartex_xml could not produce because it orders the namespaces differently.
  EXPECT_EQ(chartex_part_bytes(copy), kWaterfall);
  // The title is part of the chart XML, so this edit makes the kept bytes stale. Returning them
  // after it would silently lose the new text.
  copy.title->text = "Other";
  EXPECT_EQ(chartex_part_bytes(copy), write_chartex_xml(copy));
  EXPECT_NE(chartex_part_bytes(copy).find("<cx:v>Other</cx:v>"), std::string::npos);
}

TEST(ChartExWriter, EmptyChart) {
  // The chartData, chart, plotArea and plotAreaRegion elements are written even with nothing in
  // them, while title, legend and extension list are left out when they hold no value.
  const std::string written = write_chartex_xml(ChartEx{});
  EXPECT_EQ(written,
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
            R"(<cx:chartSpace xmlns:cx="http://schemas.microsoft.com/office/drawing/2014/chartex" )"
            R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
            R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
            R"(<cx:chartData></cx:chartData><cx:chart><cx:plotArea><cx:plotAreaRegion></cx:plotAreaRegion>)"
            R"(</cx:plotArea></cx:chart></cx:chartSpace>)");
}

// The lenient converters: what a bad or odd value becomes.
TEST(ChartExReader, AttributeValues) {
  // Bad values do not fail the part, but they end differently by place. A dataPt whose idx is out
  // of range (4294967296 is one more than 32 bits hold) stays with idx 0, an axisId with a leading
  // space is dropped from the list, and an ownerIdx of -1 counts as not given.
  const ChartEx c = read(part(
      R"(<cx:chart><cx:plotArea><cx:plotAreaRegion>)"
      R"(<cx:series layoutId="Waterfall" ownerIdx="-1" hidden="yes"><cx:dataPt idx="+3"/><cx:dataPt idx="4294967296"/>)"
      R"(<cx:axisId> 1</cx:axisId><cx:axisId>2</cx:axisId></cx:series>)"
      R"(<cx:series layoutId=""/><cx:series/></cx:plotAreaRegion>)"
      R"(<cx:axis id="1"><cx:valScaling min="0" max="x"/></cx:axis><cx:axis id="2"/></cx:plotArea></cx:chart>)"));
  const auto& series = c.plot_area.series;
  ASSERT_EQ(series.size(), 3u);
  // An unrecognised layout becomes Other but keeps the name it was read with, so the name is still
  // there to be written back.
  EXPECT_EQ(series[0].layout.kind, ChartExLayoutKind::Other);
  EXPECT_EQ(series[0].layout.name(), "Waterfall");
  EXPECT_FALSE(series[0].owner_idx);
  EXPECT_EQ(series[0].hidden, false);
  ASSERT_EQ(series[0].data_points.size(), 2u);
  // A leading plus sign is accepted, so "+3" reads as 3.
  EXPECT_EQ(series[0].data_points[0].idx, 3u);
  EXPECT_EQ(series[0].data_points[1].idx, 0u);
  EXPECT_EQ(series[0].axis_ids, (std::vector<std::uint32_t>{2}));
  // An empty layoutId and a missing one are told apart: the first keeps its empty name, the second
  // is named "unknown".
  EXPECT_EQ(series[1].layout.name(), "");
  EXPECT_EQ(series[2].layout.name(), "unknown");
  // The name asked of the whole chart is "unknown" although its first series still carries the
  // name "Waterfall".
  EXPECT_EQ(chart_ex_layout_name(c), "unknown");
  const auto& val = std::get<ChartExValueScaling>(c.plot_area.axes[0].scaling);
  EXPECT_EQ(val.min, 0.0);
  EXPECT_FALSE(val.max);
  // An axis that has no scaling element ends up with category scaling, so code that visits the
  // variant meets a value scaling only where the part had one.
  EXPECT_TRUE(std::holds_alternative<ChartExCategoryScaling>(c.plot_area.axes[1].scaling));
}

TEST(ChartExReader, ShapePropertiesAndTheirOwners) {
  // Shape properties occur here under five owners: the series, a data point, the gridlines, the
  // plot area and the chart space. Each has its own rule for what is kept, and a fill inside a:ln
  // must not be taken for the fill of the shape.
  const ChartEx c = read(part(
      R"(<cx:chart><cx:plotArea><cx:plotAreaRegion><cx:series layoutId="funnel">)"
      R"(<cx:spPr><a:ln w="-12700"><a:solidFill><a:srgbClr val="00FF00"/></a:solidFill><a:prstDash val="dash"/></a:ln>)"
      R"(<a:gradFill><a:gsLst><a:gs pos="0"><a:srgbClr val="123456"/></a:gs></a:gsLst></a:gradFill>)"
      R"(<a:extLst><a:ext uri="x"/></a:extLst></cx:spPr><cx:dataPt idx="1"><cx:spPr><a:effectLst/></cx:spPr></cx:dataPt>)"
      R"(</cx:series></cx:plotAreaRegion><cx:axis id="0"><cx:majorGridlines><cx:spPr><a:prstGeom/></cx:spPr>)"
      R"(<cx:extLst/></cx:majorGridlines></cx:axis><cx:spPr><a:noFill/></cx:spPr></cx:plotArea></cx:chart>)"
      R"(<cx:spPr><a:ln w="1.5"/></cx:spPr>)"));
  const ChartExSeries& s = c.plot_area.series[0];
  ASSERT_TRUE(s.shape_properties);
  // The gradient's stop colour ends up as the fill colour. The 00FF00 read earlier belongs to the
  // line, so the order of the two elements does not mix them up.
  EXPECT_EQ(s.shape_properties->solid_fill_hex, "123456");
  ASSERT_TRUE(s.shape_properties->line);
  // A negative width is passed on as read and not clamped to zero.
  EXPECT_EQ(s.shape_properties->line->width, -12700);
  EXPECT_EQ(s.shape_properties->line->color_hex, "00FF00");
  EXPECT_EQ(s.shape_properties->line->dash_style, "dash");
  // The data point's spPr holds just an empty effect list, which leaves nothing to model, so the
  // point has no shape properties at all.
  EXPECT_FALSE(s.data_points[0].shape_properties);
  // Gridlines keep even empty shape properties; an extLst inside them
  // leaves no trace.
  ASSERT_TRUE(c.plot_area.axes[0].major_gridlines->shape_properties);
  EXPECT_EQ(*c.plot_area.axes[0].major_gridlines->shape_properties, ChartShapeProperties{});
  EXPECT_FALSE(c.plot_area.axes[0].extension_list_xml);
  // Directly under the plot area: read and dropped.
  EXPECT_FALSE(c.plot_area.shape_properties);
  ASSERT_TRUE(c.shape_properties);
  ASSERT_TRUE(c.shape_properties->line);
  // 1.5 is not a whole number, so the width is left unset instead of being rounded, while the line
  // itself stays.
  EXPECT_FALSE(c.shape_properties->line->width);
}

TEST(ChartExReader, LayoutPropertiesAndPrintSettings) {
  const ChartEx c = read(part(
      R"(<cx:chart><cx:plotArea><cx:plotAreaRegion><cx:series layoutId="histogram"><cx:layoutPr>)"
      R"(<cx:binSize val="9"/><cx:binning intervalClosed="r"><cx:binSize val="0.1"/><cx:binCount val="7"/></cx:binning>)"
      R"(<cx:visibility/><cx:statistics/><cx:subtotals/><cx:geography cultureLanguage="en-US"><cx:geoCache provider="p">)"
      R"(<cx:binary>AAA=</cx:binary></cx:geoCache></cx:geography></cx:layoutPr>)"
      R"(<cx:valueColors><cx:minColor><a:srgbClr val="FFFFFF"/></cx:minColor></cx:valueColors>)"
      R"(<cx:valueColorPositions count="2"><cx:min><cx:extremeValue/></cx:min><cx:max><cx:percent val="90"/></cx:max>)"
      R"(</cx:valueColorPositions></cx:series></cx:plotAreaRegion></cx:plotArea></cx:chart>)"
      R"(<cx:printSettings><cx:headerFooter differentFirst="1"><cx:oddHeader>&amp;CTitle</cx:oddHeader></cx:headerFooter>)"
      R"(<cx:pageMargins l="0.75" r="0.7"/><cx:pageSetup paperSize="9" draft="1"/></cx:printSettings>)"));
  const ChartExSeries& s = c.plot_area.series[0];
  const ChartExLayoutPr& l = *s.layout_properties;
  ASSERT_TRUE(l.binning);
  EXPECT_EQ(l.binning->interval_closed, "r");
  // The binSize of 9 stands beside cx:binning and is ignored; the 0.1 inside it is the one that
  // counts.
  EXPECT_EQ(l.binning->bin_size, 0.1);
  EXPECT_EQ(l.binning->bin_count, 7u);
  // An empty element reads as present with default values, which is not the same as absent. The
  // writer relies on that difference to put the empty tags back, as checked further down.
  EXPECT_EQ(l.visibility, ChartExSeriesVisibility{});
  EXPECT_EQ(l.statistics, ChartExStatistics{});
  EXPECT_EQ(l.subtotals, std::vector<std::uint32_t>{});
  ASSERT_TRUE(l.geography && l.geography->geo_cache_xml);
  EXPECT_EQ(*l.geography->geo_cache_xml, R"(<cx:geoCache provider="p"><cx:binary>AAA=</cx:binary></cx:geoCache>)");
  EXPECT_EQ(s.value_colors->min_color_xml, R"(<cx:minColor><a:srgbClr val="FFFFFF"/></cx:minColor>)");
  EXPECT_EQ(s.value_color_positions->min->position_type, ChartExColorPositionType::ExtremeValue);
  EXPECT_EQ(s.value_color_positions->max->value, 90.0);
  const ChartExPrintSettings& p = *c.print_settings;
  EXPECT_EQ(p.header_footer->odd_header, "&CTitle");
  EXPECT_EQ(p.header_footer->different_first, true);
  EXPECT_EQ(p.page_margins->left, 0.75);
  // Margins that the part leaves out stay unset and are not filled with a default, so the writer
  // emits just l and r.
  EXPECT_FALSE(p.page_margins->top);
  EXPECT_EQ(p.page_setup->paper_size, 9u);
  EXPECT_EQ(p.page_setup->draft, true);
  EXPECT_FALSE(p.page_setup->copies);

  const std::string written = write_chartex_xml(c);
  EXPECT_EQ(read(written), c);
  EXPECT_NE(written.find("<cx:subtotals/>"), std::string::npos);
  EXPECT_NE(written.find("<cx:visibility/>"), std::string::npos);
  // 0.1 has no exact binary form, so this guards against output such as 0.10000000000000001.
  EXPECT_NE(written.find(R"(<cx:binSize val="0.1"/>)"), std::string::npos);
  EXPECT_NE(written.find(R"(<cx:pageMargins l="0.75" r="0.7"/>)"), std::string::npos);
}

TEST(ChartExReader, RichTextAndEmptyElementsKept) {
  const ChartEx c = read(part(
      R"(<cx:chart><cx:plotArea><cx:plotAreaRegion><cx:series layoutId="treemap"><cx:tx><cx:txData><cx:v>x</cx:v>)"
      R"(</cx:txData><cx:rich><a:p><a:r><a:t>R</a:t></a:r></a:p></cx:rich></cx:tx></cx:series></cx:plotAreaRegion>)"
      R"(<cx:axis id="3"><cx:title><cx:tx><cx:txData><cx:f>A1</cx:f><cx:v>Axis</cx:v></cx:txData></cx:tx></cx:title>)"
      R"(<cx:txPr/></cx:axis></cx:plotArea></cx:chart>)"));
  const ChartExSeries& s = c.plot_area.series[0];
  ASSERT_TRUE(s.text && std::holds_alternative<ChartExRichText>(*s.text));
  // When cx:tx holds both cached text and rich text, the rich text wins, and the x from txData
  // does not show up in the result.
  EXPECT_EQ(std::get<ChartExRichText>(*s.text).xml, "<cx:rich><a:p><a:r><a:t>R</a:t></a:r></a:p></cx:rich>");
  const ChartExAxis& a = c.plot_area.axes[0];
  // A kept empty element is written out as a start and an end tag, so this is equal in meaning to
  // the source but not byte for byte.
  EXPECT_EQ(a.text_properties_xml, "<cx:txPr></cx:txPr>");
  const auto& title = std::get<ChartExTextData>(*a.title->text);
  EXPECT_EQ(title.data->value, "Axis");
  // For an axis title the cell reference A1 is not kept, unlike the chart title, which holds both
  // reference and text.
  EXPECT_FALSE(title.data->formula);
}

// A kept subtree that relies on a namespace its ancestors declared keeps
// working once written under a root that declares only cx, a and r.
TEST(ChartExReader, KeptSubtreeCarriesTheNamespacesItNeeds) {
  // Spells out its own root because kHead does not declare q, and the prefix has to come from an
  // ancestor of the kept subtree.
  const std::string xml =
      R"(<cx:chartSpace xmlns:cx="http://schemas.microsoft.com/office/drawing/2014/chartex" xmlns:q="urn:q">)"
      R"(<cx:extLst><cx:ext uri="u"><q:x/></cx:ext></cx:extLst></cx:chartSpace>)";
  const ChartEx c = read(xml);
  const std::string written = write_chartex_xml(c);
  xml::Reader r(written);
  // The loop also ends when the reader stops on an error, so failed() is checked afterwards;
  // otherwise a broken output would pass with few elements looked at.
  while (r.advance() && r.event().kind != xml::EventKind::kEndOfInput) {
    if (r.event().kind == xml::EventKind::kStartElement || r.event().kind == xml::EventKind::kEmptyElement) {
      EXPECT_NE(r.element_namespace(r.event().name).status, xml::NamespaceStatus::kUnbound) << r.event().name;
    }
  }
  EXPECT_FALSE(r.failed());
  // Equality shows that the declaration is added while reading and not a second time when the
  // subtree already carries it.
  EXPECT_EQ(read(written), c);
}

TEST(ChartExReader, MalformedXmlFails) {
  // The body closes cx:chartSpace while cx:chart is still open, so the end tags do not match and
  // the read has to fail as a whole.
  auto bad = read_chartex_part(part("<cx:chart></cx:chartSpace>"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().display().starts_with("XML error: "));
  // A series cut off before its end tag is never added.
  EXPECT_FALSE(read_chartex_part(std::string(kHead) + "<cx:chart><cx:plotArea><cx:plotAreaRegion><cx:series>"));
}

// Markup the reader does not model is looked through; what a part nests
// deeper than any chart needs is passed over instead of growing the stack.
TEST(ChartExReader, UnknownWrappersAreLookedThroughAndNestingIsBounded) {
  // Each level adds two nested elements, so 40000 levels put the series 80000 elements deep. The
  // wrappers declare mc themselves since kHead does not.
  const auto series_in = [](std::size_t levels) {
    std::string open, close;
    for (std::size_t i = 0; i < levels; ++i) {
      open += R"(<mc:AlternateContent xmlns:mc="urn:mc"><mc:Choice>)";
      close += "</mc:Choice></mc:AlternateContent>";
    }
    return read(part(R"(<cx:chart><cx:plotArea><cx:plotAreaRegion>)" + open +
                     R"(<cx:series layoutId="funnel"><cx:dataId val="3"/></cx:series>)" + close +
                     R"(</cx:plotAreaRegion></cx:plotArea><cx:legend pos="t"/></cx:chart>)"));
  };
  const ChartEx c = series_in(1);
  ASSERT_EQ(c.plot_area.series.size(), 1u);
  EXPECT_EQ(c.plot_area.series[0].data_id, 3u);
  const ChartEx deep = series_in(40000);
  // The part is well formed and read() still expects success: passing over the nest loses the
  // series inside but is not an error.
  EXPECT_TRUE(deep.plot_area.series.empty());
  ASSERT_TRUE(deep.legend);  // what follows is read again
  EXPECT_EQ(deep.legend->position, "t");
}

// What the writer puts into attributes and element text is escaped, and a
// number the model holds in any form (infinite, not a number, large) is
// written in the form the reader takes back.
TEST(ChartExWriter, EscapesTextAndWritesEveryNumberForm) {
  ChartEx c;
  ChartExSeries s;
  s.layout = ChartExSeriesLayout::from_name("my\"layout<");
  s.hidden = false;
  ChartExDataLabels labels;
  labels.separator = "<&>";
  s.data_labels = labels;
  c.plot_area.series.push_back(s);
  ChartExAxis axis;
  // The values stand in the order min, max, major unit, minor unit, as the attributes checked
  // below show.
  axis.scaling = ChartExValueScaling{std::numeric_limits<double>::infinity(), 1e21, 1.0,
                                     std::numeric_limits<double>::quiet_NaN()};
  c.plot_area.axes.push_back(axis);
  const std::string written = write_chartex_xml(c);
  EXPECT_NE(written.find(R"(layoutId="my&quot;layout&lt;")"), std::string::npos) << written;
  EXPECT_NE(written.find(R"(hidden="0")"), std::string::npos) << written;
  EXPECT_NE(written.find("<cx:separator>&lt;&amp;&gt;</cx:separator>"), std::string::npos) << written;
  // 1e21 is written with its digits in full and no exponent, the two other special values by their
  // XML Schema names.
  EXPECT_NE(written.find(R"(min="INF" max="1000000000000000000000" majorUnit="1" minorUnit="NaN")"),
            std::string::npos)
      << written;
  const ChartEx back = read(written);
  ASSERT_EQ(back.plot_area.series.size(), 1u);
  EXPECT_EQ(back.plot_area.series[0].layout.name(), "my\"layout<");
  ASSERT_TRUE(back.plot_area.series[0].data_labels);
  EXPECT_EQ(back.plot_area.series[0].data_labels->separator, "<&>");
  ASSERT_EQ(back.plot_area.axes.size(), 1u);
  const auto& scaling = std::get<ChartExValueScaling>(back.plot_area.axes[0].scaling);
  EXPECT_EQ(scaling.min, std::numeric_limits<double>::infinity());
  EXPECT_EQ(scaling.max, 1e21);
  ASSERT_TRUE(scaling.minor_unit);
  // NaN is unequal even to itself, so an equality check could not confirm it, and the fields are
  // compared one at a time.
  EXPECT_TRUE(std::isnan(*scaling.minor_unit));
}

}  // namespace
}  // namespace tabvell::drawingml
