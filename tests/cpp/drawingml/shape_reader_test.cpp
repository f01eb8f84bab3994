/*
 * Parses small pieces of shape XML and checks the fields that come out, the XML kept beside them
 * and, for text, the model shape made from the result. Most tests go through shape_of, which
 * expects an ordinary shape; the control test calls read_shape itself because it gets another
 * alternative of the same variant. What the fields cannot express is expected in the kept XML, so
 * many checks come in pairs: the value read and the text preserved.
 */
#include <gtest/gtest.h>

#include <string>

#include "drawingml/parsed_drawing.h"

namespace tabvell::drawingml {
namespace {

// A failed read is recorded and an empty ParsedShape returned, so the caller's checks go on and
// fail by themselves. A result of another kind is recorded too, but std::get then throws.
ParsedShape shape_of(const std::string& xml) {
  auto read = read_shape(xml);
  EXPECT_TRUE(read) << (read ? "" : read.error().display());
  if (!read) return {};
  EXPECT_TRUE(std::holds_alternative<ParsedShape>(*read));
  return std::get<ParsedShape>(*read);
}

TEST(ShapeReader, BareShapeHasDefaults) {
  const ParsedShape s = shape_of("<xdr:sp/>");
  EXPECT_EQ(s.geometry, "rect");
  EXPECT_FALSE(s.fill);
  EXPECT_FALSE(s.text);
  EXPECT_FALSE(s.preserved_properties_xml);
  EXPECT_EQ(s.name, "");
  // Blank input is refused like empty input; a bare element is the least that can be read.
  EXPECT_FALSE(read_shape("  "));
  EXPECT_EQ(read_shape("").error().message, "empty xdr:sp");
}

TEST(ShapeReader, PropertiesKeepEverythingButTransformAndNoFill) {
  // The capital T is deliberate: the flag must be read whatever its case.
  const std::string xfrm = "<a:xfrm rot=\"5400000\" flipH=\"True\"><a:off x=\"1\" y=\"2\"/><a:ext cx=\"3\" cy=\"4\"/></a:xfrm>";
  const std::string geom = "<a:prstGeom prst=\"ellipse\"><a:avLst/></a:prstGeom>";
  // accent1 is theme index 4. A lumMod of 60000 with a lumOff of 40000 is a tint of 0.4, the
  // reverse of what the drawing writer puts out.
  const std::string fill = "<a:solidFill><a:schemeClr val=\"accent1\"><a:lumMod val=\"60000\"/><a:lumOff val=\"40000\"/></a:schemeClr></a:solidFill>";
  // The colour has a leading # and small letters; both must be accepted, and its middle pair ab
  // gives the green value 0xAB.
  const std::string line = "<a:ln w=\"12700\"><a:solidFill><a:srgbClr val=\"#0aab05\"/></a:solidFill><a:prstDash val=\"dash\"/></a:ln>";
  const std::string effect = "<a:effectLst/>";
  const ParsedShape s = shape_of("<xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"2\" name=\"Oval\" descr=\"d\" hidden=\"1\"/></xdr:nvSpPr><xdr:spPr>" +
                                 xfrm + geom + fill + line + effect + "</xdr:spPr></xdr:sp>");
  EXPECT_EQ(s.name, "Oval");
  EXPECT_EQ(s.descr, "d");
  EXPECT_TRUE(s.hidden);
  EXPECT_EQ(s.geometry, "ellipse");
  EXPECT_EQ(s.transform.rotation, 5400000);
  EXPECT_TRUE(s.transform.flip_h);
  EXPECT_EQ(s.transform.cx, 3);
  ASSERT_TRUE(s.fill);
  EXPECT_EQ(s.fill->type, core::Color::Type::Theme);
  EXPECT_EQ(s.fill->theme_index, 4);
  EXPECT_DOUBLE_EQ(s.fill->tint, 0.4);
  EXPECT_EQ(s.line.width, 12700);
  EXPECT_EQ(s.line.dash, "dash");
  ASSERT_TRUE(s.line.color);
  EXPECT_EQ(s.line.color->g, 0xAB);
  // The transform is left out because it lives in its own fields; everything else stays in its
  // original order, even the parts that were also read into fields.
  EXPECT_EQ(s.preserved_properties_xml, geom + fill + line + effect);

  // With the transform and noFill taken away nothing is left, and that must give no kept XML at
  // all, not an empty string.
  const ParsedShape bare = shape_of("<xdr:sp><xdr:spPr>" + xfrm + "<a:noFill/></xdr:spPr></xdr:sp>");
  EXPECT_FALSE(bare.preserved_properties_xml);
  const ParsedShape custom = shape_of("<xdr:sp><xdr:spPr><a:custGeom><a:pathLst/></a:custGeom></xdr:spPr></xdr:sp>");
  // A custom geometry has no preset name, so the field falls back to rect and only the kept XML
  // holds the real outline.
  EXPECT_EQ(custom.geometry, "rect");
  EXPECT_EQ(custom.preserved_properties_xml, "<a:custGeom><a:pathLst/></a:custGeom>");
}

TEST(ShapeReader, SolidFillColours) {
  // A missing expected value means that no colour can be read: too few digits, a digit that is not
  // hexadecimal, or a name without a theme index. For accent2, index 5, a lumMod of 75000 alone
  // gives 0.75 - 1 = -0.25. In the last case the lumMod elements leave the plain RGB colour as it
  // is.
  const struct {
    const char* xml;
    std::optional<core::Color> expected;
  } cases[] = {
      {"<a:solidFill><a:srgbClr val=\"#FF0080\"/></a:solidFill>", core::Color::rgb(255, 0, 128)},
      {"<a:solidFill><a:srgbClr val=\"FF00\"/></a:solidFill>", std::nullopt},
      {"<a:solidFill><a:srgbClr val=\"GG0000\"/></a:solidFill>", std::nullopt},
      {"<a:solidFill><a:schemeClr val=\"tx1\"/></a:solidFill>", std::nullopt},
      {"<a:solidFill><a:sysClr val=\"window\"/></a:solidFill>", std::nullopt},
      {"<a:solidFill><a:schemeClr val=\"accent2\"><a:lumMod val=\"75000\"/></a:schemeClr></a:solidFill>",
       core::Color::theme(5, -0.25)},
      {"<a:solidFill><a:lumMod val=\"75000\"/><a:srgbClr val=\"000000\"><a:lumMod val=\"5\"/></a:srgbClr></a:solidFill>",
       core::Color::rgb(0, 0, 0)},
  };
  for (const auto& c : cases) {
    const auto got = read_solid_fill_color(c.xml);
    // Has to be an ASSERT: below it the expected colour is dereferenced whenever one was read.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.xml;
    if (got) {
      EXPECT_EQ(got->type, c.expected->type) << c.xml;
      EXPECT_EQ(got->r, c.expected->r);
      EXPECT_EQ(got->theme_index, c.expected->theme_index);
      EXPECT_DOUBLE_EQ(got->tint, c.expected->tint);
    }
  }
}

TEST(ShapeReader, TextBodyRunsFontsAndAlignment) {
  const std::string body =
      "<xdr:txBody><a:bodyPr anchor=\"ctr\"/><a:p><a:pPr algn=\"r\"/><a:r><a:rPr lang=\"en-US\" sz=\"1100\" b=\"1\" "
      "u=\"dbl\" strike=\"sngStrike\" baseline=\"30000\"><a:solidFill><a:schemeClr val=\"tx1\"/></a:solidFill>"
      "<a:latin typeface=\"Arial\"/></a:rPr><a:t>A&amp;B</a:t></a:r><a:br/></a:p><a:p><a:r><a:rPr lang=\"en-US\"/>"
      "<a:t>x</a:t><a:br/></a:r><a:r><a:rPr u=\"none\" strike=\"noStrike\" baseline=\"-25000\"/><a:t>y</a:t></a:r>"
      "</a:p></xdr:txBody>";
  const ParsedShape s = shape_of("<xdr:sp>" + body + "</xdr:sp>");
  ASSERT_TRUE(s.text);
  EXPECT_EQ(s.preserved_text_body_xml, body);
  // Taken from the first paragraph; the second has no pPr and does not reset it.
  EXPECT_EQ(s.text->horizontal, core::ParagraphAlignment::Right);
  EXPECT_EQ(s.text->vertical, core::VerticalAlignment::Center);
  // The runs of both paragraphs form one flat list. The break between runs adds no run and no
  // text, while the one inside the second paragraph's first run becomes the newline in "x\n".
  ASSERT_EQ(s.text->runs.size(), 3u);
  const auto& f = *s.text->runs[0].font;
  EXPECT_EQ(s.text->runs[0].text, "A&B");
  // Sizes are in hundredths of a point: 1100 is 11.
  EXPECT_EQ(f.size, 11.0);
  EXPECT_EQ(f.bold, true);
  EXPECT_EQ(f.underline, core::UnderlineStyle::Double);
  EXPECT_EQ(f.strike, true);
  EXPECT_EQ(f.typeface, "Arial");
  EXPECT_FALSE(f.color);  // tx1 has no index
  EXPECT_EQ(s.text->runs[1].text, "x\n");
  EXPECT_FALSE(s.text->runs[1].font);  // only the language was set
  // An underline of none is read as not set, but noStrike as an explicit false.
  EXPECT_FALSE(s.text->runs[2].font->underline);
  EXPECT_EQ(s.text->runs[2].font->strike, false);

  const core::Shape model = shape_from_parsed(s);
  ASSERT_TRUE(model.text);
  EXPECT_EQ(model.text->horizontal_alignment, core::HorizontalAlignment::Right);
  // The sign of the baseline decides: 30000 is superscript, -25000 subscript.
  EXPECT_EQ(model.text->runs[0].font->vertical_align, core::FontVerticalAlign::Superscript);
  EXPECT_EQ(model.text->runs[2].font->vertical_align, core::FontVerticalAlign::Subscript);
  // The conversion also stores the text and fill as they were read. The comparison below relies on
  // them to tell that nobody has edited the shape since.
  EXPECT_TRUE(model.text_as_read);
  EXPECT_TRUE(model.fill_as_read);
  EXPECT_TRUE(core::shape_text_unchanged(model));
}

TEST(ShapeReader, ControlLinkMakesAControlShape) {
  auto read = read_shape(
      "<xdr:sp macro=\"[0]!Go\"><xdr:nvSpPr><xdr:cNvPr id=\"3\" name=\"Button 1\"><a:extLst><a:ext><a14:compatExt "
      "spid=\"_x0000_s1025\"/></a:ext></a:extLst></xdr:cNvPr></xdr:nvSpPr></xdr:sp>");
  ASSERT_TRUE(read);
  // The compatExt link decides the kind, and the digits after "_x0000_s" are the number of the
  // legacy shape.
  const auto& c = std::get<ParsedControlShape>(*read);
  EXPECT_EQ(c.spid_number, 1025u);
  EXPECT_EQ(c.macro, "[0]!Go");
  EXPECT_EQ(c.name, "Button 1");
}

TEST(ShapeReader, PreservedPropertiesStayBoundOutsideTheirPart) {
  // A prefix bound on an ancestor of the shape is declared on each kept
  // element that the writer's own root would not bind.
  auto read = read_shape(
      "<xdr:sp xmlns:a16=\"urn:a16\" xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><xdr:spPr>"
      "<a:prstGeom prst=\"rect\"/><a:extLst><a:ext><a16:x/></a:ext></a:extLst></xdr:spPr></xdr:sp>");
  ASSERT_TRUE(read);
  const auto& s = std::get<ParsedShape>(*read);
  // Only a16 is added, since the writer's root binds the prefix a itself. Each kept top-level
  // element gets the declaration, even prstGeom, which does not use it.
  EXPECT_EQ(s.preserved_properties_xml,
            "<a:prstGeom prst=\"rect\" xmlns:a16=\"urn:a16\"/><a:extLst xmlns:a16=\"urn:a16\"><a:ext><a16:x/></a:ext>"
            "</a:extLst>");
}

}  // namespace
}  // namespace tabvell::drawingml
