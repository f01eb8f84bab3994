// The sheet part planner: one sheet with every kind of part, planned for
// each package format, gives the parts' names and the relationships' ids
// each format's readers expect.
#include "ooxml/writer/sheet_parts.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/drawing/sheet_drawings.h"
#include "core/sheet_view.h"
#include "core/worksheet.h"

namespace tabvell::ooxml {
namespace {

using opc::PackageFormat;
using Kind = SheetPartKind;

// One relationship as the plan should give it. Cases list these in order, because the test
// compares by position as well as by content.
struct Rel {
  std::string id;
  std::string type;  // the end of the type URI
  std::string target;
  bool external = false;
};

// A part the plan should announce, with its path in the package and its full content type.
// Hyperlinks and the kept printer settings have relationships but no entry here.
struct Part {
  std::string path;
  std::string content_type;
};

// What one format should make of the same needs: first the relationships in the order they are
// numbered, then the parts.
struct Case {
  const char* name;
  PackageFormat format;
  bool every_kind;  // else a sheet that needs nothing
  std::vector<Rel> relationships;
  std::vector<Part> parts;
};

// The third worksheet: notes, two form controls, a drawing, two external
// hyperlinks, two tables and one relationship kept from the package read.
SheetPartNeeds every_kind() {
  // The kinds are added out of order on purpose: a table comes first and a hyperlink last. The
  // order in the expected lists must therefore come from the planner. Within one kind the order of
  // adding stays, so table 5 comes before table 6.
  SheetPartNeeds needs;
  // The sheet index counts from zero, while part names count from one: 2 leads to vmlDrawing3.vml
  // and comments3.
  needs.sheet = 2;
  // Tables and controls carry their own part number, since a sheet can have several. 5 becomes
  // table5.xml or table5.bin, whatever the sheet's index.
  needs.add(Kind::kTable, 5);
  // A hyperlink has no part and so no number. Its address becomes the target of an external
  // relationship unchanged.
  needs.add(Kind::kHyperlink, 0, "https://a.example/");
  needs.add(Kind::kVmlDrawing);
  needs.add(Kind::kComments);
  needs.add(Kind::kControl, 7);
  needs.add(Kind::kControl, 8);
  // The drawing is given by its path from the package root. The relationship states it relative to
  // the sheet's folder, so xl/drawings/drawing4.xml becomes ../drawings/drawing4.xml.
  needs.add(Kind::kDrawing, 0, "xl/drawings/drawing4.xml");
  needs.add(Kind::kTable, 6);
  needs.add(Kind::kHyperlink, 0, "mailto:b@example.com");
  return needs;
}

// Stems of the content types: the cases append an ending such as "table+xml" for xlsx, or plain
// "table" for xlsb.
const std::string kSml = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
const std::string kXl = "application/vnd.ms-excel.";
const std::string kVml = "application/vnd.openxmlformats-officedocument.vmlDrawing";
const std::string kCtrl = "application/vnd.ms-excel.controlproperties+xml";
const std::string kDrawing = "application/vnd.openxmlformats-officedocument.drawing+xml";

// The xlsx case has ten relationships but seven parts, as two hyperlinks and the kept printer
// settings add none. The xlsb case drops both controls and has eight relationships and five parts.
const Case kCases[] = {
    {"xlsx: the drawing layer first, then what was kept, hyperlinks and tables",
     PackageFormat::kXlsx,
     true,
     {{"rId1", "vmlDrawing", "../drawings/vmlDrawing3.vml"},
      {"rId2", "comments", "../comments3.xml"},
      {"rId3", "ctrlProp", "../ctrlProps/ctrlProp7.xml"},
      {"rId4", "ctrlProp", "../ctrlProps/ctrlProp8.xml"},
      {"rId5", "drawing", "../drawings/drawing4.xml"},
      {"rId6", "printerSettings", "../printerSettings/printerSettings1.bin"},
      {"rId7", "hyperlink", "https://a.example/", true},
      {"rId8", "hyperlink", "mailto:b@example.com", true},
      {"rId9", "table", "../tables/table5.xml"},
      {"rId10", "table", "../tables/table6.xml"}},
     {{"xl/drawings/vmlDrawing3.vml", kVml},
      {"xl/comments3.xml", kSml + "comments+xml"},
      {"xl/ctrlProps/ctrlProp7.xml", kCtrl},
      {"xl/ctrlProps/ctrlProp8.xml", kCtrl},
      {"xl/drawings/drawing4.xml", kDrawing},
      {"xl/tables/table5.xml", kSml + "table+xml"},
      {"xl/tables/table6.xml", kSml + "table+xml"}}},
    {"xlsb: hyperlinks and tables first, what was kept last; controls live in the VML drawing",
     PackageFormat::kXlsb,
     true,
     {{"rId1", "hyperlink", "https://a.example/", true},
      {"rId2", "hyperlink", "mailto:b@example.com", true},
      {"rId3", "table", "../tables/table5.bin"},
      {"rId4", "table", "../tables/table6.bin"},
      {"rId5", "comments", "../comments3.bin"},
      {"rId6", "vmlDrawing", "../drawings/vmlDrawing3.vml"},
      {"rId7", "drawing", "../drawings/drawing4.xml"},
      {"rId8", "printerSettings", "../printerSettings/printerSettings1.bin"}},
     {{"xl/tables/table5.bin", kXl + "table"},
      {"xl/tables/table6.bin", kXl + "table"},
      {"xl/comments3.bin", kXl + "comments"},
      {"xl/drawings/vmlDrawing3.vml", kVml},
      {"xl/drawings/drawing4.xml", kDrawing}}},
    {"xlsx: a sheet that needs nothing relates to nothing", PackageFormat::kXlsx, false, {}, {}},
    {"xlsb: a sheet that needs nothing relates to nothing", PackageFormat::kXlsb, false, {}, {}},
};

TEST(SheetParts, EachFormatNamesAndNumbersEveryKind) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The needs are the same for both formats, controls included, so leaving the controls out of
    // xlsb is up to the two planning calls below.
    SheetPartNeeds needs = c.every_kind ? every_kind() : SheetPartNeeds{};
    // What the package read kept: its id as read maps to the one numbered.
    KeptSheetRelationships kept = [](std::uint64_t& next, RelationshipIds& ids) {
      // The planner calls this when the kept relationships are due. Taking the id from the shared
      // counter gives them the next free number and moves the later ones on: rId6 in xlsx, with
      // hyperlinks from rId7, and rId8 in xlsb, where they come last.
      std::vector<PartRelationship> out;
      out.push_back({relationship_id(next++),
                     "http://schemas.openxmlformats.org/officeDocument/2006/relationships/printerSettings",
                     "../printerSettings/printerSettings1.bin", false, true});
      // The id as read may clash with a new one: in the xlsx plan rId9 belongs to table5.xml,
      // while the old rId9 is now rId6. References to the old id have to go through this map.
      ids["rId9"] = out.back().id;
      return out;
    };
    // A sheet that needs nothing has no kept relationships either, so the planner gets an empty
    // callback and must number nothing.
    if (!c.every_kind) kept = {};
    const SheetRelationshipPlan plan = number_sheet_relationships(c.format, needs, kept);

    // The sizes must agree before the loop, which indexes the plan by the positions of the
    // expected list.
    ASSERT_EQ(plan.relationships.size(), c.relationships.size());
    for (std::size_t i = 0; i < c.relationships.size(); ++i) {
      const PartRelationship& got = plan.relationships[i];
      const Rel& want = c.relationships[i];
      EXPECT_EQ(got.id, want.id);
      // The slash makes the whole last segment of the URI match, so "table" would not accept a
      // type ending in "queryTable".
      EXPECT_TRUE(got.type.ends_with("/" + want.type)) << got.type;
      EXPECT_EQ(got.target, want.target);
      EXPECT_EQ(got.external, want.external) << want.id;
    }
    // The ids by kind are those of the relationships that lead to them.
    auto id_of = [&](const std::string& target) {
      // Looks the id up by target, independently of the plan's own index by kind. A missing target
      // gives "none", which matches no id of the form rIdN.
      for (const PartRelationship& r : plan.relationships) {
        if (r.target == target) return r.id;
      }
      return std::string("none");
    };
    // Comments and tables change their extension with the format. The VML drawing and the drawing
    // keep theirs.
    const std::string ext = c.format == PackageFormat::kXlsb ? ".bin" : ".xml";
    if (c.every_kind) {
      using Ids = std::vector<std::string>;
      EXPECT_EQ(plan.ids(Kind::kVmlDrawing), Ids{id_of("../drawings/vmlDrawing3.vml")});
      EXPECT_EQ(plan.ids(Kind::kComments), Ids{id_of("../comments3" + ext)});
      EXPECT_EQ(plan.ids(Kind::kDrawing), Ids{id_of("../drawings/drawing4.xml")});
      // The ids of a kind come in the order its needs were added, which lets a writer pair them
      // with its tables one by one. The extra parentheses keep the macro from splitting the list
      // at its comma.
      EXPECT_EQ(plan.ids(Kind::kTable), (Ids{id_of("../tables/table5" + ext), id_of("../tables/table6" + ext)}));
      EXPECT_EQ(plan.ids(Kind::kHyperlink), (Ids{id_of("https://a.example/"), id_of("mailto:b@example.com")}));
      EXPECT_EQ(plan.kept.at("rId9"), id_of("../printerSettings/printerSettings1.bin"));
    } else {
      EXPECT_FALSE(plan.id(Kind::kVmlDrawing) || plan.id(Kind::kComments) || plan.id(Kind::kDrawing));
    }
    // Both controls have ids in xlsx only. In xlsb the list is empty although the needs still name
    // controls 7 and 8.
    EXPECT_EQ(plan.ids(Kind::kControl).size(), c.format == PackageFormat::kXlsx && c.every_kind ? 2u : 0u);

    // The parts are planned from the same needs as the relationships, in a separate call, so names
    // and targets have to agree between the two.
    const std::vector<SheetPart> parts = plan_sheet_parts(c.format, needs);
    ASSERT_EQ(parts.size(), c.parts.size());
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      EXPECT_EQ(parts[i].path, c.parts[i].path);
      EXPECT_EQ(parts[i].content_type, c.parts[i].content_type) << c.parts[i].path;
    }
  }
}

// One worksheet, planned for each format: what it needs is decided once,
// and a format without parts of a kind gets none of it.
TEST(SheetParts, WhatASheetNeedsInEachFormat) {
  using Needs = std::map<Kind, std::vector<std::pair<std::uint32_t, std::string>>>;
  // This sheet holds two of several things, to show which are counted singly: two comments give
  // one comments need, while two controls give two.
  core::Worksheet full("S");
  ASSERT_TRUE(full.drawings().set_comment(0, 0, core::Comment{"a", {}}));
  ASSERT_TRUE(full.drawings().set_comment(4, 1, core::Comment{"b", {}}));
  for (int i = 0; i < 2; ++i) {
    core::Drawing d;
    d.placement = core::DrawingAnchor{core::AbsoluteAnchor{10, 10, 100, 100}};
    d.payload = core::FormControl{core::ButtonControl{core::drawing_text_from_plain("Go")}, {}, {}, {}, {}};
    full.drawings().append(std::move(d));
  }
  ASSERT_TRUE(full.set_hyperlink("B2", core::Hyperlink{"https://a.example/", {}, {}, {}}));
  ASSERT_TRUE(full.set_hyperlink("C3", core::Hyperlink{{}, {}, {}, "Sheet2!A1"}));  // no relationship
  const core::Worksheet empty("E");
  // The caller settles the drawing's path and the tables' numbers beforehand; they should come
  // back in the needs as given.
  const std::string drawing = "xl/drawings/drawing2.xml";
  const std::vector<std::uint32_t> tables = {3, 4};

  // One call of sheet_part_needs, with the needs and the control counter expected after it.
  struct NeedsCase {
    const char* name;
    PackageFormat format;
    const core::Worksheet* sheet;
    bool kept_shapes;
    Needs want;
    std::uint32_t next_control;  // after the sheet, from 5
  };
  // The number is 0 where the part is named after the sheet or by a target. Controls take 5 and 6
  // from the counter, and tables keep the 3 and 4 passed in.
  const Needs full_needs = {{Kind::kVmlDrawing, {{0, ""}}},
                            {Kind::kComments, {{0, ""}}},
                            {Kind::kControl, {{5, ""}, {6, ""}}},
                            {Kind::kDrawing, {{0, drawing}}},
                            {Kind::kHyperlink, {{0, "https://a.example/"}}},
                            {Kind::kTable, {{3, ""}, {4, ""}}}};
  Needs binary_needs = full_needs;
  binary_needs.erase(Kind::kControl);
  const NeedsCase cases[] = {
      {"xlsx: every kind", PackageFormat::kXlsx, &full, false, full_needs, 7},
      {"xlsb: the controls live in the VML drawing", PackageFormat::kXlsb, &full, false, binary_needs, 5},
      {"xlsx: shapes kept as read need the VML drawing", PackageFormat::kXlsx, &empty, true,
       {{Kind::kVmlDrawing, {{0, ""}}}}, 5},
      {"xlsb: a sheet without objects needs nothing", PackageFormat::kXlsb, &empty, false, {}, 5},
  };
  for (const NeedsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter is passed in and moved on by the call, so it starts afresh for each case. Two
    // controls take it from 5 to 7 in xlsx; in xlsb none is numbered and it stays at 5.
    std::uint32_t next_control = 5;
    // The empty sheet gets no table numbers and a null drawing path, so its needs can come only
    // from the kept shapes.
    const bool with_objects = c.sheet == &full;
    const SheetPartNeeds needs =
        sheet_part_needs(c.format, *c.sheet, 1, with_objects ? tables : std::vector<std::uint32_t>{},
                         with_objects ? &drawing : nullptr, c.kept_shapes, next_control);
    EXPECT_EQ(needs.sheet, 1u);
    Needs got;
    // Grouping by kind ignores the order between kinds but keeps the order within each, which is
    // what numbers and ids depend on.
    for (const SheetPartNeed& n : needs.needs) got[n.kind].emplace_back(n.number, n.target);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(next_control, c.next_control);
  }
  EXPECT_FALSE(has_sheet_part(PackageFormat::kXlsb, Kind::kControl));
  EXPECT_TRUE(has_sheet_part(PackageFormat::kXlsx, Kind::kControl));
}

TEST(SheetParts, PathsOfTheSheetItsLinksAndAChartsheetsDrawing) {
  // Sheets are passed by an index from zero, so 0 names sheet1, but external links by a number
  // from one, so 2 names externalLink2. Mixing the two up would shift every link by one.
  EXPECT_EQ(worksheet_path(PackageFormat::kXlsx, 0), "xl/worksheets/sheet1.xml");
  EXPECT_EQ(worksheet_path(PackageFormat::kXlsb, 2), "xl/worksheets/sheet3.bin");
  EXPECT_EQ(external_link_path(PackageFormat::kXlsx, 2), "xl/externalLinks/externalLink2.xml");
  EXPECT_EQ(external_link_path(PackageFormat::kXlsb, 1), "xl/externalLinks/externalLink1.bin");
  EXPECT_EQ(chartsheet_drawing_id(), "rId1");
}

}  // namespace
}  // namespace tabvell::ooxml
