/*
 * Builds drawings in memory, runs them through the writing steps and checks the XML that comes
 * out, by searching its text and by reading it back with the part reader. Write items come first,
 * then the relationship plan made from them, then the XML made from both; the helper write() runs
 * the three in that order. Several tests start from XML read with read_shape and turned into a
 * model, so they also show when kept XML is copied and when the model is written instead. The
 * metrics are fixed round numbers, so anchor positions can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/drawing/drawing_build.h"
#include "drawingml/drawing_writer.h"
#include "drawingml/parsed_drawing.h"

namespace tabvell::drawingml {
namespace {

// Every column 100 EMU wide, every row 10 EMU high.
class GridMetrics : public core::SheetMetrics {
 public:
  std::int64_t column_width_emu(std::uint16_t) const override { return 100; }
  std::int64_t row_height_emu(std::uint32_t) const override { return 10; }
  // Starts must agree with the constant sizes above, since positions in the expected XML are built
  // from both: column 1 starts at 100, row 2 at 20. The index is widened to Emu128 before it is
  // multiplied.
  core::Emu128 column_start_emu(std::uint16_t c) const override { return core::Emu128(c) * 100; }
  core::Emu128 row_start_emu(std::uint32_t r) const override { return core::Emu128(r) * 10; }
};

// The bytes are no real PNG; the tests look only at names, sizes and relationships. The picture's
// size of 300 by 200 is set apart from the anchor, so callers choose an anchor without touching
// it.
core::Drawing picture_at(core::DrawingAnchor anchor, std::string name) {
  core::EmbeddedImage image;
  image.data = core::SharedBytes("png-bytes");
  image.width_emu = 300;
  image.height_emu = 200;
  core::Drawing d{anchor, {}, image};
  d.meta.name = std::move(name);
  return d;
}

// A failed write is recorded as a test failure and gives an empty string, so the caller's searches
// then fail too instead of dereferencing an error. Pass plan_out to see the relationship ids that
// the XML refers to.
std::string write(const std::vector<core::Drawing>& drawings, DrawingRelationshipPlan* plan_out = nullptr) {
  const auto items = build_drawing_write_items(drawings);
  std::vector<PictureMedia> pictures;
  // Media entries numbered 1 to 8, more than the pictures any caller here passes, so one list
  // serves them all.
  for (std::uint64_t i = 1; i <= 8; ++i) pictures.push_back(PictureMedia{i, "png", std::nullopt});
  DrawingRelationshipPlan plan = build_drawing_relationships(items, {}, {}, pictures);
  auto xml = write_drawing_xml(items, plan, GridMetrics());
  EXPECT_TRUE(xml) << (xml ? "" : xml.error().message);
  if (plan_out) *plan_out = plan;
  return xml ? *xml : std::string();
}

TEST(DrawingWriter, EmptyPartHasTheRootOnly) {
  // The text is compared whole, so a changed declaration, a reordered namespace or an extra child
  // all show up. With no drawings the root is still written with its namespaces and a separate end
  // tag.
  EXPECT_EQ(write({}),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><xdr:wsDr "
            "xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
            "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
            "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
            "xmlns:a14=\"http://schemas.microsoft.com/office/drawing/2010/main\"></xdr:wsDr>");
}

TEST(DrawingWriter, PicturesShapesAndGroupsReadBackAsWritten) {
  core::Shape shape = core::default_shape();
  shape.geometry = "ellipse";
  // A tint of 0.4 is written as two scheme colour changes in thousandths of a percent: lumMod 1 -
  // 0.4 = 60000 and lumOff 40000.
  shape.fill = core::ShapeFill::solid_color(core::Color::theme(4, 0.4));
  // A negative width must not reach the file; it is expected as w="0" below.
  shape.line.width_emu = -5;
  shape.line.dash_style = "dash";
  // The outer blanks are deliberate: they survive only if the writer marks the text with
  // xml:space="preserve".
  shape.text = core::drawing_text_from_plain(" Hello ");
  shape.text->horizontal_alignment = core::HorizontalAlignment::Center;
  // The corners are column, column offset, row, row offset. The first gives x = 1 * 100 + 10 = 110
  // and y = 2 * 10 + 0 = 20. The second lies at x = 0, y = 10, left of and above the first, so the
  // differences of -110 and -10 must come out as 0.
  core::Drawing shape_drawing{core::DrawingAnchor{core::TwoCellAnchor{core::EditAs::OneCell, {1, 10, 2, 0}, {0, 0, 1, 0}}},
                              {}, core::Box<core::Shape>(shape)};
  core::DrawingGroup group;
  // These numbers differ from the group's anchor of 1, 2, 3, 4 on purpose: the comparison after
  // reading back shows that a group keeps its own transform, where a top-level shape takes its
  // frame from the anchor.
  group.transform = core::GroupTransform{10, 20, 30, 40, 0, 0, 30, 40, 0, false, false};
  core::Drawing child_pic = picture_at(core::AbsoluteAnchor{}, "inner");
  // Inside a group a drawing is placed by a child transform, so the anchor that picture_at
  // required is replaced here.
  child_pic.placement = core::ChildTransform{1, 2, 3, 4, 0, true, false};
  group.children.push_back(child_pic);
  // A rotation is counted in 60000ths of a degree, so 5400000 is 90 degrees.
  core::Drawing child_shape{core::ChildTransform{5, 6, 7, 8, 5400000, false, false}, {}, core::Box<core::Shape>()};
  group.children.push_back(child_shape);
  core::Drawing group_drawing{core::DrawingAnchor{core::AbsoluteAnchor{1, 2, 3, 4}}, {}, core::Box<core::DrawingGroup>(group)};
  group_drawing.meta.hidden = true;
  core::Drawing pic = picture_at(core::OneCellAnchor{{3, -7, 4, 0}, 300, 200}, "Logo");
  pic.meta.locked = false;

  DrawingRelationshipPlan plan;
  const std::string xml = write({pic, shape_drawing, group_drawing}, &plan);
  // Ids follow the order of the drawings and reach into groups: the top-level picture gets rId1,
  // the shape needs none, and the picture inside the group gets rId2.
  EXPECT_EQ(plan.image_ids, (std::vector<std::string>{"rId1", "rId2"}));
  EXPECT_NE(xml.find("<xdr:clientData fLocksWithSheet=\"0\"/>"), std::string::npos);
  EXPECT_NE(xml.find("<xdr:colOff>-7</xdr:colOff>"), std::string::npos);
  // The shape's frame comes from its anchor; its reversed corner gives 0.
  EXPECT_NE(xml.find("<a:off x=\"110\" y=\"20\"/><a:ext cx=\"0\" cy=\"0\"/>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<a:ln w=\"0\"><a:prstDash val=\"dash\"/></a:ln>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<a:lumMod val=\"60000\"/><a:lumOff val=\"40000\"/>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<a:t xml:space=\"preserve\"> Hello </a:t>"), std::string::npos) << xml;

  auto read = read_drawing_part(xml);
  // From here on the same XML goes through the reader. The size is asserted before any element is
  // used, and std::get throws if a drawing comes back as another kind.
  ASSERT_TRUE(read) << read.error().display();
  ASSERT_EQ(read->size(), 3u);
  const auto& p = std::get<ParsedPicture>(*(*read)[0].content);
  EXPECT_EQ(p.name, "Logo");
  EXPECT_EQ(p.embed_rel_id, "rId1");
  EXPECT_EQ(p.cx, 300);
  EXPECT_FALSE((*read)[0].locks_with_sheet);
  EXPECT_EQ(std::get<core::OneCellAnchor>((*read)[0].anchor).from.col_offset, -7);
  const auto& s = std::get<ParsedShape>(*(*read)[1].content);
  EXPECT_EQ(s.geometry, "ellipse");
  // The model shape was given no name, so this one was supplied by the writer.
  EXPECT_EQ(s.name, "Shape 2");  // object id 3
  ASSERT_TRUE(s.text);
  EXPECT_EQ(s.text->runs[0].text, " Hello ");
  EXPECT_EQ(s.text->horizontal, core::ParagraphAlignment::Center);
  EXPECT_EQ(std::get<core::TwoCellAnchor>((*read)[1].anchor).edit_as, core::EditAs::OneCell);
  const auto& g = *std::get<core::Box<ParsedGroup>>(*(*read)[2].content);
  EXPECT_TRUE(g.hidden);
  EXPECT_EQ(g.transform, group.transform);
  ASSERT_EQ(g.children.size(), 2u);
  const auto& gp = std::get<ParsedPicture>(g.children[0]);
  EXPECT_EQ(gp.embed_rel_id, "rId2");
  EXPECT_EQ(gp.x, 1);
  EXPECT_TRUE(gp.flip_h);
  EXPECT_EQ(std::get<ParsedShape>(g.children[1]).transform.rotation, 5400000);
}

TEST(DrawingWriter, UnchangedShapesCopyTheirKeptXml) {
  // These elements have no counterpart set in the model by this test, so they can only reach the
  // output by being copied. The comment at the end is input only: the expected text runs from
  // effectLst straight to the end tag, so it does not survive.
  const std::string kept = "<a:custGeom><a:pathLst/></a:custGeom><a:gradFill/><a:ln w=\"9\"/><a:effectLst/><!--c-->";
  auto parsed = read_shape("<xdr:sp><xdr:spPr>" + kept + "</xdr:spPr></xdr:sp>");
  ASSERT_TRUE(parsed);
  // The conversion carries the kept XML over into the model, which is what the first write copies
  // from. The transform is not part of it; the writer puts its own xfrm in front.
  core::Shape shape = shape_from_parsed(std::get<ParsedShape>(*parsed));
  core::Drawing d{core::DrawingAnchor{core::AbsoluteAnchor{}}, {}, core::Box<core::Shape>(shape)};
  std::string xml = write({d});
  EXPECT_NE(xml.find("</a:xfrm><a:custGeom><a:pathLst/></a:custGeom><a:gradFill/><a:ln w=\"9\"/><a:effectLst/>"
                     "</xdr:spPr>"),
            std::string::npos)
      << xml;
  // A changed geometry is written from the model and the kept one dropped.
  shape.geometry = "ellipse";
  // Only the geometry differs now. The kept gradFill must still follow the new prstGeom, which
  // shows that the parts are replaced one by one and not the whole block.
  d.payload = core::Box<core::Shape>(shape);
  xml = write({d});
  EXPECT_NE(xml.find("<a:prstGeom prst=\"ellipse\"><a:avLst/></a:prstGeom><a:gradFill/>"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("custGeom"), std::string::npos);
}

TEST(DrawingWriter, WordArtKeepsItsWarpOnce) {
  // A warp read from a kept text body is the shape's; the unchanged body is
  // copied with its warp once; a changed text or warp writes the body from
  // the model with the warp it has now; "textNoShape" is no warp.
  auto count = [](const std::string& xml, std::string_view what) {
    std::size_t n = 0;
    // The search moves on by one character after each hit. None of the strings counted here can
    // overlap itself, so each occurrence counts once.
    for (std::size_t at = xml.find(what); at != std::string::npos; at = xml.find(what, at + 1)) ++n;
    return n;
  };
  const std::string body =
      "<xdr:txBody><a:bodyPr wrap=\"none\" fromWordArt=\"1\"><a:prstTxWarp prst=\"textArchUp\"><a:avLst/>"
      "</a:prstTxWarp><a:normAutofit/></a:bodyPr><a:p><a:r><a:t>Arch</a:t></a:r></a:p></xdr:txBody>";
  auto parsed = read_shape("<xdr:sp><xdr:spPr><a:prstGeom prst=\"rect\"/></xdr:spPr>" + body + "</xdr:sp>");
  ASSERT_TRUE(parsed);
  core::Shape shape = shape_from_parsed(std::get<ParsedShape>(*parsed));
  EXPECT_EQ(shape.text_warp, "textArchUp");
  core::Drawing d{core::DrawingAnchor{core::AbsoluteAnchor{}}, {}, core::Box<core::Shape>(shape)};
  std::string xml = write({d});
  // The whole body is searched for, so wrap and normAutofit must come through exactly as they were
  // read.
  EXPECT_NE(xml.find(body), std::string::npos) << xml;
  // Searching with the attribute counts start tags only; the end tag would otherwise double the
  // number.
  EXPECT_EQ(count(xml, "prstTxWarp prst="), 1u) << xml;

  core::Shape changed = shape;
  changed.text = core::drawing_text_from_plain("Other");
  d.payload = core::Box<core::Shape>(changed);
  xml = write({d});
  EXPECT_EQ(count(xml, "<a:prstTxWarp prst=\"textArchUp\"><a:avLst/></a:prstTxWarp>"), 1u) << xml;
  // The tag is matched to its closing bracket: wrap="none" is gone, so this body was written from
  // the model and not copied, yet it is still marked as WordArt.
  EXPECT_NE(xml.find("<a:bodyPr fromWordArt=\"1\">"), std::string::npos) << xml;

  // Starts again from the shape as read, so that the warp is the only difference and the text
  // change above plays no part.
  changed = shape;
  changed.text_warp = "textWave1";
  d.payload = core::Box<core::Shape>(changed);
  xml = write({d});
  EXPECT_EQ(xml.find("textArchUp"), std::string::npos) << xml;
  EXPECT_EQ(count(xml, "<a:prstTxWarp prst=\"textWave1\">"), 1u) << xml;
  auto back = read_drawing_part(xml);
  ASSERT_TRUE(back);
  EXPECT_EQ(shape_from_parsed(std::get<ParsedShape>(*(*back)[0].content)).text_warp, "textWave1");

  // The kept body still holds textArchUp, so an empty warp has to count as a change; copying that
  // body would bring the old warp back.
  changed.text_warp.reset();
  d.payload = core::Box<core::Shape>(changed);
  xml = write({d});
  EXPECT_EQ(xml.find("prstTxWarp"), std::string::npos) << xml;

  parsed = read_shape("<xdr:sp><xdr:txBody><a:bodyPr><a:prstTxWarp prst=\"textNoShape\"/></a:bodyPr><a:p/>"
                      "</xdr:txBody></xdr:sp>");
  ASSERT_TRUE(parsed);
  EXPECT_FALSE(shape_from_parsed(std::get<ParsedShape>(*parsed)).text_warp);
}

TEST(DrawingWriter, KeptXmlIsCheckedBeforeItIsCopied) {
  const struct {
    // Each case sets one kept fragment and leaves the other out, so the message can come from that
    // fragment alone. For the body, the empty-tag form, a second txBody and stray text are each
    // refused.
    std::optional<std::string> props, body;
    const char* message;
  } cases[] = {
      {"<a:ln>", std::nullopt, "preserved shape properties: unterminated element in raw XML"},
      {std::nullopt, "<a:txBody/>", "preserved text body root element must be txBody"},
      {std::nullopt, "<a:txBody></a:txBody><a:txBody></a:txBody>",
       "preserved text body must contain exactly one txBody element"},
      {std::nullopt, "<a:txBody></a:txBody>x", "preserved text body cannot contain top-level text"},
  };
  for (const auto& c : cases) {
    core::Shape shape = core::default_shape();
    shape.text = core::drawing_text_from_plain("t");
    shape.preserved_properties_xml = c.props;
    shape.preserved_text_body_xml = c.body;
    // Calls the steps directly because write() records a failed write as a test failure, and
    // failure is what is wanted here. The media list can be empty as there is no picture.
    const auto items = build_drawing_write_items(
        {core::Drawing{core::DrawingAnchor{core::AbsoluteAnchor{}}, {}, core::Box<core::Shape>(shape)}});
    const auto plan = build_drawing_relationships(items, {}, {}, {});
    auto xml = write_drawing_xml(items, plan, GridMetrics());
    ASSERT_FALSE(xml);
    EXPECT_EQ(xml.error().message, c.message);
  }
  // The prefix does not matter, only the local name txBody, and blank space around the element is
  // allowed where the text "x" above is not.
  EXPECT_TRUE(validate_preserved_text_body("\n <x:txBody><a:p/></x:txBody>\n"));
}

TEST(DrawingWriter, KeptDrawingsKeepTheirIdsAndClashesAreRenumbered) {
  auto raw = [](std::string xml, std::string id, std::string target) {
    // Makes a kept drawing with a single relationship. The id must be the one its XML uses,
    // because a renumbering has to change both together.
    core::RawDrawing r;
    r.xml = std::move(xml);
    core::RawDrawingRelationship rel;
    rel.id = std::move(id);
    rel.rel_type = "urn:type";
    rel.target = std::move(target);
    r.relationships.push_back(std::move(rel));
    return core::Drawing{core::DrawingAnchor{core::TwoCellAnchor{}}, {}, r};
  };
  // The value rId4 belongs to no relationship here, but its number still counts as taken. The
  // object id 7 sets where generated object ids go on.
  const core::Drawing a = raw("<xdr:absoluteAnchor><xdr:cNvPr id=\"7\" r:embed=\"rId1\" x='rId4'/></xdr:absoluteAnchor>",
                              "rId1", "../media/a.png");
  const core::Drawing b = raw("<xdr:absoluteAnchor><y r:embed=\"rId1\"/></xdr:absoluteAnchor>", "rId1",
                              "../media/b.png");
  // Same id and same target as the first drawing, so the two can share rId1 and nothing has to be
  // renumbered. The single quotes must also stay as they are.
  const core::Drawing same = raw("<xdr:absoluteAnchor><y r:embed='rId1'/></xdr:absoluteAnchor>", "rId1",
                                 "../media/a.png");
  DrawingRelationshipPlan plan;
  const std::string xml = write({a, picture_at(core::AbsoluteAnchor{}, "p"), b, same}, &plan);
  // rId1 and rId4 are taken by kept XML, so the picture gets rId2 and the
  // clashing rId1 of the second kept drawing becomes rId3.
  EXPECT_EQ(plan.image_ids, (std::vector<std::string>{"rId2"}));
  // Four drawings need three relationships: a.png as rId1 used twice, the picture as rId2 and
  // b.png as rId3.
  ASSERT_EQ(plan.relationships.size(), 3u);
  EXPECT_EQ(plan.relationships[2].id, "rId3");
  EXPECT_EQ(plan.relationships[2].target, "../media/b.png");
  EXPECT_NE(xml.find("<y r:embed=\"rId3\"/>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<y r:embed='rId1'/>"), std::string::npos) << xml;
  // Generated object ids start after the id a kept drawing carries.
  EXPECT_NE(xml.find("<xdr:cNvPr id=\"8\" name=\"p\"/>"), std::string::npos) << xml;
  // Only a well-formed quoted id counts: rId5 opens and closes with different quotes and rId+7 has
  // a sign, so 12 alone is found.
  EXPECT_EQ(collect_raw_rid_numbers("a='rId5\" b=\"rId+7\" c=\"rId12\""), (std::vector<std::uint64_t>{12}));
  EXPECT_NE(write_drawing_rels(plan.relationships).find("Id=\"rId3\" Type=\"urn:type\" Target=\"../media/b.png\""),
            std::string::npos);
}

}  // namespace
}  // namespace tabvell::drawingml

namespace tabvell::drawingml {
namespace {

TEST(DrawingWriter, FormControlObjectsPointAtTheirLegacyShapes) {
  core::FormControl box{core::CheckboxControl{core::drawing_text_from_plain("Tick"), {}, {}, false}, {}, {}, {}, {}};
  // The anchor starts at x = 100 and is 250 wide, so it ends at 350: column 3, offset 50. That is
  // the end corner expected below, where the one-cell anchor is written as a two-cell one with
  // editAs="oneCell".
  core::Drawing top{core::DrawingAnchor{core::OneCellAnchor{{1, 0, 1, 0}, 250, 5}}, {}, box};
  top.meta.name = "Check Box 3";
  top.meta.locked = false;
  core::Drawing child{core::ChildTransform{5, 6, 7, 8, 0, false, false}, {}, box};
  core::DrawingGroup group;
  group.children.push_back(child);
  core::Drawing grouped = core::drawing_payload_group(std::move(group));
  // The second argument asks for form controls to be included, both at the top level and inside
  // groups.
  std::vector<DrawingWriteItem> items = build_drawing_write_items({top, grouped}, true);
  EXPECT_TRUE(build_drawing_write_items({top}).empty());  // left to the VML drawing unless asked for
  // The macro is set on the write item, not on the drawing, so it has to be filled in between
  // building the items and writing them.
  std::get<WriteFormControl>(items[0].payload).macro = "[0]!Go";
  const DrawingRelationshipPlan plan = build_drawing_relationships(items, {}, {}, {});
  // The last argument is the first legacy shape number. The controls count up from it in order:
  // 3073 for the top one and 3074 for the one in the group.
  const std::string xml = *write_drawing_xml(items, plan, GridMetrics(), 3073);
  EXPECT_NE(xml.find("<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
                     "<mc:Choice xmlns:a14=\"http://schemas.microsoft.com/office/drawing/2010/main\" Requires=\"a14\">"
                     "<xdr:twoCellAnchor editAs=\"oneCell\"><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff>"
                     "<xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>3</xdr:col>"
                     "<xdr:colOff>50</xdr:colOff>"),
            std::string::npos);
  // Nothing here hid the drawing; the writer marks the control's object as hidden itself.
  EXPECT_NE(xml.find("<xdr:sp macro=\"[0]!Go\" textlink=\"\"><xdr:nvSpPr><xdr:cNvPr id=\"2\" name=\"Check Box 3\" "
                     "hidden=\"1\"><a:extLst><a:ext uri=\"{63B3BB69-23CF-44E3-9099-C40C66FF867C}\"><a14:compatExt "
                     "spid=\"_x0000_s3073\"/>"),
            std::string::npos);
  EXPECT_NE(xml.find("<xdr:clientData fLocksWithSheet=\"0\" fPrintsWithSheet=\"1\"/></xdr:twoCellAnchor></mc:Choice>"
                     "<mc:Fallback/></mc:AlternateContent>"),
            std::string::npos);
  // Inside a group: the same object, placed by the child transform.
  EXPECT_NE(xml.find("spid=\"_x0000_s3074\"/>"), std::string::npos);
  EXPECT_NE(xml.find("<a:off x=\"5\" y=\"6\"/><a:ext cx=\"7\" cy=\"8\"/>"), std::string::npos);
  EXPECT_NE(xml.find("<a:t>Tick</a:t>"), std::string::npos);
}

}  // namespace
}  // namespace tabvell::drawingml
