// Chart style and colour-style parts: the strict parsers and their messages,
// the writers, the defaults, and parts of real files written back as read.
#include <gtest/gtest.h>

#include <string>

#include "drawingml/chart_style/chart_style_codec.h"

namespace tabvell::drawingml {
namespace {

using namespace core;

// The tag is left open so that entries can follow it. Everything style() builds begins with this
// text, so an offset found in kRoot is also valid in style()'s result; the refusal cases rely on
// that to edit the id.
constexpr std::string_view kRoot =
    R"(<cs:chartStyle xmlns:cs="http://schemas.microsoft.com/office/drawing/2012/chartStyle" )"
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" id="201">)";

// The four references come in the order lnRef, fillRef, effectRef, fontRef, and inner lands after
// fontRef, where later children such as spPr belong.
std::string entry(std::string_view name, std::string_view inner = {}) {
  return "<cs:" + std::string(name) +
         R"(><cs:lnRef idx="0"/><cs:fillRef idx="0"/><cs:effectRef idx="0"/><cs:fontRef idx="minor"/>)" +
         std::string(inner) + "</cs:" + std::string(name) + ">";
}

// A style with every mandatory entry; `replace` swaps one entry's XML.
std::string style(std::string_view replace_name = {}, std::string_view replacement = {}, std::string_view tail = {}) {
  std::string out(kRoot);
  for (std::string_view name : kChartStyleEntryNames) {
    // An empty replacement drops the entry, and a replacement may hold two siblings to insert one.
    // A replace_name that matches no entry name changes nothing, so a misspelt name yields the
    // plain style.
    out += name == replace_name ? std::string(replacement) : entry(name);
  }
  return out + std::string(tail) + "</cs:chartStyle>";
}

TEST(ChartStyleParser, MinimalStyleAndItsEntries) {
  auto parsed = parse_chart_style(style(
      "dataPoint",
      R"(<cs:dataPoint mods="x"><cs:lnRef idx="0"/><cs:lineWidthScale>1.5</cs:lineWidthScale><cs:fillRef idx="1">)"
      R"(<a:schemeClr val="accent1"/></cs:fillRef><cs:effectRef idx="0"/><cs:fontRef idx="major"/><cs:spPr>)"
      R"(<!-- kept --> <a:ln w="9525"/></cs:spPr></cs:dataPoint>)"));
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->id, 201u);
  // 29 is the mandatory set; the optional callout would make it 30, as in the default style below.
  EXPECT_EQ(chart_style_entry_names(*parsed).size(), 29u);
  EXPECT_FALSE(parsed->data_label_callout);
  EXPECT_FALSE(parsed->marker_layout);
  // Index 4 is dataPoint in entries. In the name list of a style with a callout, index 4 is the
  // callout instead, so the two indexes are not interchangeable.
  const ChartStyleEntry& point = parsed->entries[4];
  EXPECT_EQ(point.line_width_scale, 1.5);
  EXPECT_EQ(point.fill_reference.idx, 1u);
  // Only the child's XML is kept for a reference's colour, without the fillRef around it; a
  // reference with no child, like lnRef here, has no colour.
  EXPECT_EQ(point.fill_reference.color, R"(<a:schemeClr val="accent1"/>)");
  EXPECT_FALSE(point.line_reference.color);
  EXPECT_EQ(point.font_collection, FontCollection::Major);
  // Shape properties are kept as source text with their own spPr tags, including the comment and
  // the space after it.
  EXPECT_EQ(point.shape_properties, R"(<cs:spPr><!-- kept --> <a:ln w="9525"/></cs:spPr>)");
  EXPECT_EQ(point.mods, "x");
}

TEST(ChartStyleParser, Refusals) {
  const std::string callout = entry("dataLabelCallout");
  // The id edits count characters: the space, id= and the quoted 201 make 9, while find plus 1
  // skips the opening quote so that 3 characters cover 201. 4294967296 is 2^32, one more than 32
  // unsigned bits can hold.
  const struct {
    std::string xml;
    std::string message;
  } cases[] = {
      {"<a", "not well-formed XML: "},
      {"<x:chartStyle/>", "namespace prefix `x` on <chartStyle> is not bound"},
      {"", "no root element"},
      {R"(<chartStyle id="1"/>)", "root is <chartStyle>, expected <cs:chartStyle>"},
      {style().replace(kRoot.find(" id="), 9, ""), "<cs:chartStyle> has no id attribute"},
      {style().replace(kRoot.find("\"201\"") + 1, 3, "-1"), "<cs:chartStyle> id is not a number"},
      {style().replace(kRoot.find("\"201\"") + 1, 3, "4294967296"), "<cs:chartStyle> id is not a number"},
      {style("dataPoint3D", callout + entry("dataPoint3D")),
       "<cs:dataLabelCallout/> is unexpected here; the sequence expects <cs:dataPoint3D> next"},
      {style("categoryAxis", ""), "<cs:chartStyle> is missing <cs:categoryAxis>"},
      {style("wall", ""), "<cs:chartStyle> is missing <cs:wall>"},
      {style({}, {}, entry("wall")), "<cs:wall/> is unexpected here; the sequence expects <cs:extLst> next"},
      {style("axisTitle", "<a:axisTitle/>"), "<axisTitle> is not a chartStyle element"},
      {style("title", R"(<cs:title><cs:lnRef idx="0"/><cs:fillRef idx="0"/><cs:effectRef idx="0"/><cs:fontRef idx="Minor"/></cs:title>)"),
       "<cs:title> has an unknown fontRef idx"},
      {style("title", R"(<cs:title><cs:lnRef idx="0"/><cs:fillRef idx="0"/><cs:effectRef idx="0"/></cs:title>)"),
       "<cs:title> has no <cs:fontRef>"},
      {style("title", R"(<cs:title><cs:lnRef idx="0"/><cs:effectRef idx="0"/><cs:fontRef idx="minor"/></cs:title>)"),
       "<cs:title> has no <cs:fillRef>"},
      {style("title", R"(<cs:title><cs:lnRef/><cs:fillRef idx="0"/><cs:effectRef idx="0"/><cs:fontRef idx="minor"/></cs:title>)"),
       "<cs:lnRef> has no idx"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_chart_style(c.xml);
    ASSERT_FALSE(parsed) << c.xml;
    // Only the beginning is compared, because the malformed XML case lists just the fixed prefix
    // and the detail after it is left open.
    EXPECT_TRUE(parsed.error().starts_with(c.message)) << parsed.error() << " / " << c.message;
  }
}

TEST(ChartStyleWriter, CalloutMarkerLayoutAndEscaping) {
  // Two siblings take the place of dataLabel, which puts the callout directly after it, the
  // position the parser accepts.
  auto parsed = parse_chart_style(style(
      "dataLabel", entry("dataLabel") + entry("dataLabelCallout"), {}));
  ASSERT_TRUE(parsed) << parsed.error();
  parsed->marker_layout = ChartStyleMarkerLayout{std::string("a\"<&"), 5u};
  parsed->entries[0].mods = "x<y";
  const std::string written = write_chart_style(*parsed);
  // The closing bracket in each search string keeps dataLabel from matching dataLabelCallout, and
  // dataPoint from matching dataPoint3D. If the callout were not written, find would return npos,
  // the largest value, and this check would fail.
  EXPECT_LT(written.find("<cs:dataLabelCallout>"), written.find("<cs:dataPoint>"));
  EXPECT_GT(written.find("<cs:dataLabelCallout>"), written.find("<cs:dataLabel>"));
  EXPECT_NE(written.find(R"(<cs:dataPointMarkerLayout symbol="a&quot;&lt;&amp;" size="5"/><cs:dataPointWireframe>)"),
            std::string::npos);
  auto again = parse_chart_style(written);
  ASSERT_TRUE(again) << again.error();
  // Equality over the whole style also covers the escaped mods value, which no search above looks
  // for.
  EXPECT_EQ(*again, *parsed);
}

TEST(ChartStyleWriter, DefaultsWriteAndParseBack) {
  const ChartStyle style = default_chart_style();
  ASSERT_TRUE(style.parsed());
  const auto names = chart_style_entry_names(*style.parsed());
  // These counts and names pin the defaults themselves; the round trip alone would still pass if
  // an entry vanished from both sides.
  ASSERT_EQ(names.size(), 30u);
  EXPECT_EQ(names[4].first, "dataLabelCallout");
  auto back = parse_chart_style(chart_style_part_bytes(style));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, *style.parsed());
  EXPECT_EQ(back->marker_layout, (ChartStyleMarkerLayout{std::string("circle"), 5u}));

  const ChartColorStyle colors = default_color_style();
  auto colors_back = parse_color_style(color_style_part_bytes(colors));
  ASSERT_TRUE(colors_back) << colors_back.error();
  EXPECT_EQ(*colors_back, *colors.parsed());
  EXPECT_EQ(colors_back->colors.size(), 6u);
  EXPECT_EQ(colors_back->variations.size(), 9u);
  EXPECT_EQ(colors_back->id, 10u);
}

TEST(ColorStyleParser, FormsAndRefusals) {
  // The root tag stays open so that each case supplies its own meth, id and closing bracket.
  const std::string root =
      R"(<cs:colorStyle xmlns:cs="http://schemas.microsoft.com/office/drawing/2012/chartStyle" )"
      R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )";
  // An unknown method is kept by name under Other, and an id that is not a number is dropped,
  // whereas the chart style parser refuses such an id.
  auto odd = parse_color_style(root + R"(meth="spiral" id="x"><cs:variation/><a:srgbClr val="FF0000"/></cs:colorStyle>)");
  ASSERT_TRUE(odd) << odd.error();
  EXPECT_EQ(odd->method.kind, ColorMethodKind::Other);
  EXPECT_EQ(odd->method.name(), "spiral");
  EXPECT_FALSE(odd->id);
  // Colours come first when written.
  EXPECT_NE(write_color_style(*odd).find(R"(<a:srgbClr val="FF0000"/><cs:variation/>)"), std::string::npos);
  EXPECT_EQ(write_color_style(*odd).find(" id="), std::string::npos);

  // The last case has a valid colour name in the cs namespace, so the local name alone does not
  // make an element a colour.
  const struct {
    std::string xml;
    std::string message;
  } cases[] = {
      {root + R"(meth="cycle"><cs:variation/></cs:colorStyle>)", "<cs:colorStyle> has no colour"},
      {root + R"(><a:srgbClr val="FF0000"/></cs:colorStyle>)", "<cs:colorStyle> has no meth attribute"},
      {root + R"(meth="cycle"><cs:schemeClr val="accent1"/></cs:colorStyle>)", "<schemeClr> is not a colour or a variation"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_color_style(c.xml);
    ASSERT_FALSE(parsed) << c.xml;
    EXPECT_EQ(parsed.error(), c.message);
  }
}

// However deep a part nests, loading it costs memory in proportion to its
// size, and a part deeper than any style is refused (and so kept as read).
TEST(ChartStyleParser, DeepPartsAreRefusedWithoutBlowingUp) {
  std::string deep(kRoot);
  for (int i = 0; i < 200000; ++i) deep += "<a:x>";
  auto parsed = parse_chart_style(deep);
  ASSERT_FALSE(parsed);
  EXPECT_TRUE(parsed.error().starts_with("not well-formed XML: ")) << parsed.error();
  // The run of 4500 spaces is a placeholder, findable because no other run in the text is that
  // long. It is swapped below for 900 nested pairs, 900 * 5 + 900 * 6 = 9900 characters.
  std::string nested = style("wall", "<cs:wall><cs:lnRef idx=\"0\"/><cs:fillRef idx=\"0\"/><cs:effectRef idx=\"0\"/>"
                                     "<cs:fontRef idx=\"minor\"/><cs:spPr>" + std::string(900 * 5, ' ') + "</cs:spPr></cs:wall>");
  std::string inner;
  for (int i = 0; i < 900; ++i) inner += "<a:g>";
  for (int i = 0; i < 900; ++i) inner += "</a:g>";
  nested.replace(nested.find(std::string(900 * 5, ' ')), 900 * 5, inner);
  // With spPr, wall and the root around them, the 900 groups reach 903 levels, which must still
  // parse.
  auto ok = parse_chart_style(nested);
  ASSERT_TRUE(ok) << ok.error();
  // Index 28 is wall, the last of the 29 entries. The expected size is 9900 plus 19 for the spPr
  // tags, so 9919.
  EXPECT_EQ(ok->entries[28].shape_properties->size(), inner.size() + std::string("<cs:spPr></cs:spPr>").size());
}

TEST(ChartStyleWriter, RawPartsComeBackByteForByte) {
  // The byte 0xff cannot occur in UTF-8, so this text is neither XML nor valid UTF-8 and comes
  // back intact only if the bytes are passed through without parsing or re-encoding.
  const std::string junk = "not <xml at all \xff";
  EXPECT_EQ(chart_style_part_bytes(ChartStyle::kept_as_read(junk)), junk);
  EXPECT_EQ(color_style_part_bytes(ChartColorStyle::kept_as_read(junk)), junk);
}

}  // namespace
}  // namespace tabvell::drawingml
