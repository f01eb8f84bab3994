/*
 * Feeds small hand-built spreadsheet drawings to read_drawing_part and checks the list of anchors
 * that comes back. The builders at the top supply root, cell markers and a picture, and each test
 * joins them into a part. An anchor carries its placement, its sheet flags, its raw XML and, if
 * the reader models the object inside, a typed content. Objects that are not modelled leave the
 * content empty but keep XML and placement, while a broken part gives an error and no list.
 */
#include <gtest/gtest.h>

#include <string>

#include "drawingml/parsed_drawing.h"

namespace tabvell::drawingml {
namespace {

// Declares xdr and a and stays open until part() closes it. Several bodies use mc, cx or com14
// without declaring them and are still expected to read, so those results do not hang on the
// prefixes being bound.
constexpr const char* kRoot =
    "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">";

std::string part(const std::string& body) { return std::string(kRoot) + body + "</xdr:wsDr>"; }

// Builds a from or to marker with its children in the order col, colOff, row, rowOff, the same
// order in which core::AnchorMarker is filled, so marker("from", 1, -5, 2, 7) matches
// AnchorMarker{1, -5, 2, 7}.
std::string marker(const char* tag, int col, long long col_off, int row, long long row_off) {
  return std::string("<xdr:") + tag + "><xdr:col>" + std::to_string(col) + "</xdr:col><xdr:colOff>" +
         std::to_string(col_off) + "</xdr:colOff><xdr:row>" + std::to_string(row) + "</xdr:row><xdr:rowOff>" +
         std::to_string(row_off) + "</xdr:rowOff></xdr:" + tag + ">";
}

// A complete picture shared by many tests. DrawingML counts rotation in 60000ths of a degree, so
// rot="60000" is one degree, and the reader hands the number on unconverted.
const std::string kPic =
    "<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"2\" name=\"Picture 1\" descr=\"alt\"/><xdr:cNvPicPr/></xdr:nvPicPr>"
    "<xdr:blipFill><a:blip xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "r:embed=\"rId1\"/></xdr:blipFill><xdr:spPr><a:xfrm rot=\"60000\" flipH=\"1\"><a:off x=\"1\" y=\"2\"/>"
    "<a:ext cx=\"300\" cy=\"400\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic>";

TEST(DrawingReader, AnchorsOfEachKindInOrderWithFlags) {
  const std::string body = "<xdr:twoCellAnchor editAs=\"oneCell\">" + marker("from", 1, -5, 2, 7) +
                           marker("to", 3, 0, 4, 0) + kPic +
                           "<xdr:clientData fLocksWithSheet=\"0\"/></xdr:twoCellAnchor>"
                           "<xdr:oneCellAnchor>" +
                           marker("from", 0, 0, 0, 0) + "<xdr:ext cx=\"10\"/>" + kPic +
                           "<xdr:clientData fPrintsWithSheet=\"yes\"/></xdr:oneCellAnchor>"
                           "<xdr:absoluteAnchor><xdr:pos x=\"5\" y=\"6\"/><xdr:ext cx=\"7\" cy=\"8\"/>" +
                           kPic + "<xdr:clientData/></xdr:absoluteAnchor>";
  auto read = read_drawing_part(part(body));
  ASSERT_TRUE(read) << read.error().display();
  ASSERT_EQ(read->size(), 3u);
  const auto& two = std::get<core::TwoCellAnchor>((*read)[0].anchor);
  EXPECT_EQ(two.edit_as, core::EditAs::OneCell);
  EXPECT_EQ(two.from, (core::AnchorMarker{1, -5, 2, 7}));
  EXPECT_EQ(two.to.col, 3);
  EXPECT_FALSE((*read)[0].locks_with_sheet);
  // A flag that is not given counts as true; this clientData sets just the locking flag.
  EXPECT_TRUE((*read)[0].prints_with_sheet);
  const auto& one = std::get<core::OneCellAnchor>((*read)[1].anchor);
  EXPECT_EQ(one.width, 10);
  // The ext element has no cy, and the missing size reads as 0 without making the anchor fail.
  EXPECT_EQ(one.height, 0);
  // "yes" is not taken as a true value, so a flag that is present but unreadable ends up false,
  // unlike a missing one.
  EXPECT_FALSE((*read)[1].prints_with_sheet);
  EXPECT_EQ(std::get<core::AbsoluteAnchor>((*read)[2].anchor), (core::AbsoluteAnchor{5, 6, 7, 8}));
  const auto& pic = std::get<ParsedPicture>(*(*read)[0].content);
  EXPECT_EQ(pic.name, "Picture 1");
  EXPECT_EQ(pic.descr, "alt");
  EXPECT_EQ(pic.embed_rel_id, "rId1");
  EXPECT_EQ(pic.rotation, 60000);
  EXPECT_TRUE(pic.flip_h);
  EXPECT_EQ(pic.cx, 300);
  EXPECT_EQ(pic.cy, 400);
}

TEST(DrawingReader, MarkerTextsAreTrimmedAndBadNumbersReadZero) {
  const std::string body =
      "<xdr:twoCellAnchor><xdr:from><xdr:col> 3 </xdr:col><xdr:colOff>-5</xdr:colOff><xdr:row>70000000000"
      "</xdr:row><xdr:rowOff>x</xdr:rowOff></xdr:from><xdr:to><xdr:col>-1</xdr:col><xdr:colOff>0</xdr:colOff>"
      "<xdr:row>+2</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>" +
      kPic + "<xdr:clientData/></xdr:twoCellAnchor>";
  auto read = read_drawing_part(part(body));
  ASSERT_TRUE(read);
  const auto& a = std::get<core::TwoCellAnchor>((*read)[0].anchor);
  // The spaces around 3 are trimmed, a row of 70000000000 does not fit 32 bits and reads as 0, and
  // so does the offset "x". The negative offset is valid and stays.
  EXPECT_EQ(a.from, (core::AnchorMarker{3, -5, 0, 0}));
  // Offsets may be negative but a column may not, so -1 becomes 0, while "+2" is accepted for the
  // row.
  EXPECT_EQ(a.to.col, 0);
  EXPECT_EQ(a.to.row, 2u);
  EXPECT_FALSE(a.edit_as);
}

TEST(DrawingReader, UnmodelledAnchorsKeepTheirXmlAndPlacement) {
  const std::string connector = "<xdr:twoCellAnchor>" + marker("from", 1, 0, 1, 0) + marker("to", 2, 0, 2, 0) +
                                "<xdr:cxnSp><xdr:nvCxnSpPr/></xdr:cxnSp><xdr:clientData/></xdr:twoCellAnchor>";
  // With two objects in one anchor neither is picked: the content stays empty, and the raw XML
  // keeps both.
  const std::string two_objects = "<xdr:twoCellAnchor>" + marker("from", 0, 0, 0, 0) + marker("to", 1, 0, 1, 0) +
                                  kPic + kPic + "<xdr:clientData/></xdr:twoCellAnchor>";
  // The blip names no embedded image, so there is no relationship for a picture to refer to, and
  // the anchor is treated like an unmodelled one.
  const std::string no_embed =
      "<xdr:absoluteAnchor><xdr:pos x=\"1\" y=\"1\"/><xdr:ext cx=\"1\" cy=\"1\"/><xdr:pic><xdr:blipFill>"
      "<a:blip link=\"x\"/></xdr:blipFill></xdr:pic><xdr:clientData/></xdr:absoluteAnchor>";
  auto read = read_drawing_part(part(connector + two_objects + no_embed));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 3u);
  for (const ParsedAnchor& a : *read) EXPECT_FALSE(a.content);
  // The bytes are identical, with no declarations added, because this root declares just the two
  // prefixes that the writer's root supplies itself.
  EXPECT_EQ((*read)[0].xml, connector);
  EXPECT_EQ(std::get<core::TwoCellAnchor>((*read)[0].anchor).from.col, 1);
  EXPECT_EQ(std::get<core::AbsoluteAnchor>((*read)[2].anchor).x, 1);
}

TEST(DrawingReader, KeptXmlCarriesTheDeclarationsOfItsAncestors) {
  // A prefix declared on the root (and not by the writer's own root) and the
  // declarations of an enclosing alternative follow the anchor.
  const std::string doc =
      "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:x15=\"urn:x15\">"
      "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
      "<mc:Choice xmlns:cx1=\"urn:cx1\" Requires=\"cx1\"><xdr:absoluteAnchor><x15:thing/></xdr:absoluteAnchor>"
      "</mc:Choice></mc:AlternateContent></xdr:wsDr>";
  auto read = read_drawing_part(doc);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 1u);
  const std::string& xml = (*read)[0].xml;
  EXPECT_NE(xml.find("xmlns:x15=\"urn:x15\""), std::string::npos) << xml;
  // The anchor does not use cx1 itself, yet the declaration comes along: what counts is that it is
  // in scope, not that it is needed.
  EXPECT_NE(xml.find("xmlns:cx1=\"urn:cx1\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("xmlns:mc="), std::string::npos) << xml;
  // The writer's own prefixes are not repeated.
  EXPECT_EQ(xml.find("xmlns:a="), std::string::npos) << xml;
}

TEST(DrawingReader, AlternateContentChoosesTheFirstChoiceWithAnchors) {
  const std::string anchor = "<xdr:absoluteAnchor><xdr:pos x=\"9\" y=\"0\"/>" + kPic + "</xdr:absoluteAnchor>";
  // The first choice matches but holds no anchor, so the second is taken. Once a choice has
  // supplied an anchor the fallback must not add another, or the object would appear twice.
  const std::string alt = "<mc:AlternateContent><mc:Choice Requires=\"a\"></mc:Choice><mc:Choice>" + anchor +
                          "</mc:Choice><mc:Fallback><xdr:absoluteAnchor/></mc:Fallback></mc:AlternateContent>";
  // When no choice holds an anchor the fallback is used. The empty alternative at the end adds
  // nothing and is not an error.
  const std::string only_fallback = "<mc:AlternateContent><mc:Choice/><mc:Fallback>" + anchor +
                                    "</mc:Fallback></mc:AlternateContent><mc:AlternateContent/>";
  auto read = read_drawing_part(part(alt + only_fallback));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 2u);
  // The x of 9 tells the anchor of the choice from the bare one in the fallback, which has no
  // position.
  EXPECT_EQ(std::get<core::AbsoluteAnchor>((*read)[0].anchor).x, 9);
  EXPECT_TRUE((*read)[1].content);
}

TEST(DrawingReader, BrokenPartsFailWhole) {
  // The first case ends in the middle of an anchor, the second closes the root while the anchor is
  // open. A null message means that just the kind of error is checked.
  const struct {
    std::string doc;
    ChartError::Kind kind;
    const char* message;
  } cases[] = {
      {std::string(kRoot) + "<xdr:absoluteAnchor>" + kPic, ChartError::Kind::Parse, "unterminated drawing anchor"},
      {std::string(kRoot) + "<xdr:absoluteAnchor></xdr:wsDr>", ChartError::Kind::Xml, nullptr},
  };
  for (const auto& c : cases) {
    auto read = read_drawing_part(c.doc);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, c.kind);
    if (c.message) {
      EXPECT_EQ(read.error().message, c.message);
    }
  }
  // A drawing without anchors is a success with an empty list, so callers can tell it from a part
  // that failed.
  auto empty = read_drawing_part(part(""));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(DrawingReader, GraphicFramesAndAlternatives) {
  const std::string chart =
      "<xdr:graphicFrame><xdr:nvGraphicFramePr><xdr:cNvPr id=\"2\" name=\"Chart 1\"/></xdr:nvGraphicFramePr>"
      "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart "
      "xmlns:c=\"c\" r:id=\"rId4\"/></a:graphicData></a:graphic></xdr:graphicFrame>";
  // The alternative sits inside the anchor here, not around it. The frame comes from the choice,
  // and the content of the fallback is kept as raw XML beside it.
  const std::string chart_ex =
      "<mc:AlternateContent><mc:Choice Requires=\"cx1\"><xdr:graphicFrame><a:graphic><a:graphicData "
      "uri=\"http://schemas.microsoft.com/office/drawing/2014/chartex\"><cx:chart r:id=\"rId5\"/></a:graphicData>"
      "</a:graphic></xdr:graphicFrame></mc:Choice><mc:Fallback><xdr:sp/></mc:Fallback></mc:AlternateContent>";
  // Holds both a compatSp and a chart reference; the result is a control shape, so the compatSp
  // takes precedence. Its number is the one at the end of the spid, 1025.
  const std::string control =
      "<xdr:graphicFrame><a:graphic><a:graphicData><com14:compatSp spid=\"_x0000_s1025\"/><c:chart r:id=\"rId1\"/>"
      "</a:graphicData></a:graphic></xdr:graphicFrame>";
  const std::string diagram = "<xdr:graphicFrame><a:graphic><a:graphicData uri=\"dgm\"/></a:graphic></xdr:graphicFrame>";
  // Position, size and clientData are all left out, and the anchors still read.
  auto wrap = [](const std::string& obj) { return "<xdr:absoluteAnchor>" + obj + "</xdr:absoluteAnchor>"; };
  auto read = read_drawing_part(part(wrap(chart) + wrap(chart_ex) + wrap(control) + wrap(diagram)));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 4u);
  const auto& f1 = std::get<ParsedChartFrame>(*(*read)[0].content);
  EXPECT_EQ(f1.chart_rel_id, "rId4");
  EXPECT_FALSE(f1.is_chart_ex);
  EXPECT_EQ(f1.name, "Chart 1");
  const auto& f2 = std::get<ParsedChartFrame>(*(*read)[1].content);
  EXPECT_TRUE(f2.is_chart_ex);
  EXPECT_EQ(f2.fallback_xml, "<xdr:sp/>");
  EXPECT_EQ(std::get<ParsedControlShape>(*(*read)[2].content).spid_number, 1025u);
  EXPECT_FALSE((*read)[3].content);
}

TEST(DrawingReader, GroupsReadRecursivelyAndIncompleteGroupsStayRaw) {
  const std::string sp = "<xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"3\" name=\"S\"/></xdr:nvSpPr></xdr:sp>";
  // Gives each number of the transform its own value, so a swap between offset, extent and their
  // child counterparts would show. The rotation 5400000 is 90 degrees.
  auto group = [&](const std::string& inner) {
    return "<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id=\"2\" name=\"G\"/></xdr:nvGrpSpPr><xdr:grpSpPr><a:xfrm "
           "rot=\"5400000\"><a:off x=\"1\" y=\"2\"/><a:ext cx=\"3\" cy=\"4\"/><a:chOff x=\"5\" y=\"6\"/><a:chExt "
           "cx=\"7\" cy=\"8\"/></a:xfrm></xdr:grpSpPr>" +
           inner + "</xdr:grpSp>";
  };
  auto wrap = [](const std::string& obj) { return "<xdr:absoluteAnchor>" + obj + "</xdr:absoluteAnchor>"; };
  const std::string nested = group(sp + kPic + group(sp));
  // One child that is not modelled makes the whole group raw. A group read without its connector
  // would lose it when written again.
  const std::string with_connector = group(sp + "<xdr:cxnSp/>");
  // The unreadable frame is three groups down, and the failure has to reach the outermost one.
  const std::string deep_bad = group(group(group("<xdr:graphicFrame/>")));
  auto read = read_drawing_part(part(wrap(nested) + wrap(with_connector) + wrap(deep_bad)));
  ASSERT_TRUE(read);
  const auto& g = *std::get<core::Box<ParsedGroup>>(*(*read)[0].content);
  EXPECT_EQ(g.name, "G");
  EXPECT_EQ(g.transform, (core::GroupTransform{1, 2, 3, 4, 5, 6, 7, 8, 5400000, false, false}));
  // Children keep their document order, which the variant checks below depend on.
  ASSERT_EQ(g.children.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<ParsedShape>(g.children[0]));
  EXPECT_TRUE(std::holds_alternative<ParsedPicture>(g.children[1]));
  EXPECT_EQ(std::get<core::Box<ParsedGroup>>(g.children[2])->children.size(), 1u);
  EXPECT_FALSE((*read)[1].content);
  EXPECT_FALSE((*read)[2].content);
}

TEST(DrawingReader, GroupsDeeperThanTheBoundAreKeptRaw) {
  std::string inner = "<xdr:sp/>";
  // Wraps from the inside out, giving 70 groups around a single shape.
  for (int i = 0; i < 70; ++i) inner = "<xdr:grpSp>" + inner + "</xdr:grpSp>";
  auto read = read_drawing_part(part("<xdr:absoluteAnchor>" + inner + "</xdr:absoluteAnchor>"));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 1u);
  EXPECT_FALSE((*read)[0].content);
  // The anchor itself is not dropped: its XML is still there to be written back.
  EXPECT_FALSE((*read)[0].xml.empty());
}

}  // namespace
}  // namespace tabvell::drawingml
