// The VML shapes a sheet keeps as read (the faces of OLE objects and ActiveX
// controls) take new ids after the sheet's notes and form controls, and
// every markup that names them follows: the objects' and controls' shapeId,
// the spid of the drawing objects that stand for them, the shapes' own ids.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/drawing/sheet_drawings.h"
#include "core/workbook.h"
#include "ooxml/kept_markup.h"
#include "ooxml/remembered.h"
#include "ooxml/sheet_objects.h"
#include "ooxml/writer/drawing_parts.h"
#include "ooxml/writer/kept_parts.h"

namespace tabvell::ooxml {
namespace {

using namespace core;

const std::string kRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

Drawing check_box() {
  Drawing d;
  d.placement = DrawingAnchor{TwoCellAnchor{std::nullopt, {1, 0, 1, 0}, {3, 0, 2, 0}}};
  d.payload = FormControl{CheckboxControl{drawing_text_from_plain("c"), CheckState::Unchecked, {}, false},
                          std::nullopt, {}, {}, {}};
  return d;
}

KeptVml kept_shapes(std::initializer_list<std::uint32_t> ids) {
  KeptVml vml;
  for (const std::uint32_t id : ids) {
    vml.shapes.push_back(KeptVmlShape{id, "<v:shape id=\"_x0000_s" + std::to_string(id) + "\" o:spid=\"_x0000_s" +
                                              std::to_string(id) + "\"><v:imagedata o:relid=\"rId1\"/></v:shape>"});
  }
  return vml;
}

struct SheetCase {
  std::size_t notes;
  std::size_t controls;
  std::initializer_list<std::uint32_t> kept;  // the ids the kept shapes were read with
};

TEST(KeptShapeIds, KeptShapesFollowTheNotesAndControlsOfTheirSheet) {
  // Per sheet: notes, form controls and kept shapes; what the kept shapes
  // are numbered (a shape read without an id takes a number the markup
  // cannot name).
  const SheetCase cases[] = {
      {2, 1, {1025, 1029}},  // after two notes and a control: 1028, 1029 of block 1
      {0, 0, {1026, 1027}},  // alone: the first ids of its own block (2)
      {1, 0, {}},            // nothing kept: notes only
      {0, 1, {0, 3074}},     // the shape without an id still takes its place
  };
  const std::map<std::uint32_t, std::uint64_t> expected[] = {
      {{1025, 1028}, {1029, 1029}},
      {{1026, 2049}, {1027, 2050}},
      {},
      {{3074, 4099}},
  };
  Workbook workbook;
  auto kept = std::make_shared<KeptPackage>();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Worksheet& sheet = *workbook.worksheet(workbook.add_worksheet("S" + std::to_string(i)));
    for (std::size_t n = 0; n < cases[i].notes; ++n) ASSERT_TRUE(sheet.drawings().set_comment(n, 0, Comment{"a", {}}));
    for (std::size_t n = 0; n < cases[i].controls; ++n) sheet.drawings().append(check_box());
    if (cases[i].kept.size() > 0) {
      KeptSheet s;
      s.vml = kept_shapes(cases[i].kept);
      kept->sheets.emplace_back(sheet.id(), std::move(s));
    }
  }
  remember_kept_package(workbook, kept);
  const std::vector<SheetVmlIds> ids = plan_vml_ids(workbook);
  ASSERT_EQ(ids.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ids[i].kept, expected[i]);
    EXPECT_EQ(ids[i].kept_count, cases[i].kept.size());
  }
  // Block 3 holds the last sheet's note-free control and both kept shapes.
  EXPECT_EQ(ids[3].blocks.first, 4u);
  EXPECT_EQ(ids[3].blocks.control_shape_id(0, 0), 4097u);
}

TEST(KeptShapeIds, MarkupNamingTheShapesFollowsThem) {
  const std::map<std::uint32_t, std::uint64_t> ids{{1025, 2051}, {1029, 2053}};
  struct Case {
    std::string_view what;
    std::string xml;
    std::string expected;
  };
  const Case cases[] = {
      {"an OLE object and its fallback copy",
       R"(<oleObjects xmlns:mc="m"><mc:AlternateContent><mc:Choice Requires="x14"><oleObject progId="P" )"
       R"(shapeId="1025" r:id="rId6"><objectPr r:id="rId7"/></oleObject></mc:Choice><mc:Fallback>)"
       R"(<oleObject progId="P" shapeId="1025" r:id="rId6"/></mc:Fallback></mc:AlternateContent></oleObjects>)",
       R"(<oleObjects xmlns:mc="m"><mc:AlternateContent><mc:Choice Requires="x14"><oleObject progId="P" )"
       R"(shapeId="2051" r:id="rId6"><objectPr r:id="rId7"/></oleObject></mc:Choice><mc:Fallback>)"
       R"(<oleObject progId="P" shapeId="2051" r:id="rId6"/></mc:Fallback></mc:AlternateContent></oleObjects>)"},
      {"a drawing object standing for a VML shape (its own id stays)",
       R"(<xdr:cNvPr id="1025" name="Object 1"><a:ext><a14:compatExt spid="_x0000_s1025"/></a:ext></xdr:cNvPr>)",
       R"(<xdr:cNvPr id="1025" name="Object 1"><a:ext><a14:compatExt spid="_x0000_s2051"/></a:ext></xdr:cNvPr>)"},
      {"a shape of a kept VML drawing",
       R"(<v:shape id="_x0000_s1029" o:spid="_x0000_s1029" type="#_x0000_t75"/>)",
       R"(<v:shape id="_x0000_s2053" o:spid="_x0000_s2053" type="#_x0000_t75"/>)"},
      {"ids the sheet did not keep, and ids that are no shape's",
       R"(<x><oleObject shapeId="1026" id="1025"/><v:shape id="_x0000_s99999999999"/></x>)",
       R"(<x><oleObject shapeId="1026" id="1025"/><v:shape id="_x0000_s99999999999"/></x>)"},
  };
  for (const Case& c : cases) EXPECT_EQ(renumber_shape_ids(c.xml, ids), c.expected) << c.what;

  // An ActiveX control in full and plain, with its relationship renumbered
  // too; written in the controls block and in its fallback.
  const std::string head = std::string(R"(<control xmlns:r=")") + kRelationships + R"(" shapeId="1029" r:id="rId10")";
  KeptActiveXControl button{1029, head + R"( name="B"><controlPr r:id="rId11"/></control>)", head + R"( name="B"/>)"};
  const std::unordered_map<std::string, std::string> rels{{"rId10", "rId3"}, {"rId11", "rId4"}};
  const KeptControlsMarkup m = kept_activex_markup({button}, ids, rels);
  EXPECT_NE(m.entries.find(R"(shapeId="2053" r:id="rId3" name="B"><controlPr r:id="rId4"/>)"), std::string::npos);
  const std::string plain =
      std::string(R"(<control xmlns:r=")") + kRelationships + R"(" shapeId="2053" r:id="rId3" name="B"/>)";
  EXPECT_NE(m.entries.find("<mc:Fallback>" + plain), std::string::npos);
  EXPECT_EQ(m.plain, plain);
}

TEST(SheetObjects, ObjectsGoBetweenMarkupAndFields) {
  // The fallback copy of an object given in full is the same object.
  const std::string read =
      R"(<oleObjects xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
      R"(xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"><mc:AlternateContent>)"
      R"(<mc:Choice Requires="x14"><oleObject progId="Word.Document.12" dvAspect="DVASPECT_ICON" )"
      R"(shapeId="1025" r:id="rId6"><objectPr r:id="rId7"/></oleObject></mc:Choice><mc:Fallback>)"
      R"(<oleObject progId="Word.Document.12" dvAspect="DVASPECT_ICON" shapeId="1025" r:id="rId6"/>)"
      R"(</mc:Fallback></mc:AlternateContent><oleObject progId="A&amp;B" autoLoad="true" shapeId="1026" )"
      R"(r:id="rId8"/><oleObject progId="L" link="[1]!''" oleUpdate="OLEUPDATE_ALWAYS" shapeId="1027"/>)"
      R"(</oleObjects>)";
  const std::vector<OleObjectEntry> objects = ole_objects_of(read);
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(objects[0].prog_id, "Word.Document.12");
  EXPECT_TRUE(objects[0].icon);
  EXPECT_EQ(objects[0].relationship_id, "rId6");
  EXPECT_EQ(objects[1].prog_id, "A&B");
  EXPECT_TRUE(objects[1].auto_load);
  EXPECT_FALSE(objects[1].icon);
  EXPECT_EQ(objects[2].link, "[1]!''");
  EXPECT_TRUE(objects[2].update_always);
  EXPECT_TRUE(objects[2].relationship_id.empty());
  // Written and read again, every field comes back.
  const std::vector<OleObjectEntry> again = ole_objects_of(ole_objects_markup(objects));
  ASSERT_EQ(again.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(again[i].prog_id, objects[i].prog_id);
    EXPECT_EQ(again[i].shape_id, objects[i].shape_id);
    EXPECT_EQ(again[i].relationship_id, objects[i].relationship_id);
    EXPECT_EQ(again[i].link, objects[i].link);
    EXPECT_EQ(again[i].icon, objects[i].icon);
    EXPECT_EQ(again[i].update_always, objects[i].update_always);
    EXPECT_EQ(again[i].auto_load, objects[i].auto_load);
  }

  // A sheet's object relationships: those its header pictures, objects and
  // controls name, in that order (not the order they were read in), nothing
  // else it kept.
  KeptSheet sheet;
  sheet.elements.push_back(KeptElement{SheetSlot::kAfterDrawings, read});
  sheet.legacy_drawing_hf_id = "rId9";
  sheet.activex_controls.push_back(activex_control(ActiveXEntry{1029, "rId10", "Button <1>"}));
  for (const char* id : {"rId6", "rId7", "rId8", "rId9", "rId10", "rId11"}) {
    sheet.relationships.push_back(KeptRelationship{id, "t", "x", false, "p"});
  }
  std::vector<std::string> named;
  for (const KeptRelationship& r : object_relationships(sheet)) named.push_back(r.id);
  EXPECT_EQ(named, (std::vector<std::string>{"rId9", "rId6", "rId8", "rId10"}));
  const std::optional<ActiveXEntry> button = activex_of(sheet.activex_controls.front());
  ASSERT_TRUE(button);
  EXPECT_EQ(button->shape_id, 1029u);
  EXPECT_EQ(button->name, "Button <1>");
}

}  // namespace
}  // namespace tabvell::ooxml
