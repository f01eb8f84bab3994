// What a save writes back of a package read: markup cut out of its document
// with the namespaces it uses, relationship ids renumbered, relative
// targets, kept parts that give way to the parts the writer makes, and the
// cell metadata merged with the writer's own.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>

#include "base/unicode.h"
#include "base/xml/reader.h"
#include "core/workbook.h"
#include "ooxml/kept_markup.h"
#include "ooxml/writer/kept_parts.h"
#include "xlsx/writer/package_parts.h"

namespace tabvell::xlsx {

using ooxml::KeptPackage;
using ooxml::KeptPart;
using ooxml::KeptRelationship;
using ooxml::KeptSave;
using ooxml::MarkupCapture;
using ooxml::relative_target;
using ooxml::renumber_relationship_ids;
namespace {

// The markup of the first element named `name` as a capture cuts it out.
std::string capture_first(std::string_view document, std::string_view name) {
  xml::Reader reader(document);
  MarkupCapture capture;
  while (reader.advance() && reader.event().kind != xml::EventKind::kEndOfInput) {
    if (capture.active()) {
      if (capture.add(reader)) return capture.take();
      continue;
    }
    const xml::EventKind kind = reader.event().kind;
    if ((kind == xml::EventKind::kStartElement || kind == xml::EventKind::kEmptyElement) &&
        reader.event().local_name() == name && capture.start(reader)) {
      return capture.take();
    }
  }
  return {};
}

TEST(KeptMarkup, ACutElementDeclaresTheNamespacesItUses) {
  const std::string document =
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"urn:r\" "
      "xmlns:mc=\"urn:mc\" xmlns:x14=\"urn:x14\" xmlns:unused=\"urn:u\"><sheetData/>"
      "<oleObjects><mc:AlternateContent><mc:Choice Requires=\"x14\"><oleObject r:id=\"rId3\"/></mc:Choice>"
      "</mc:AlternateContent></oleObjects><picture r:id=\"rId1\"/></worksheet>";
  EXPECT_EQ(capture_first(document, "oleObjects"),
            "<oleObjects xmlns:mc=\"urn:mc\" xmlns:r=\"urn:r\" xmlns:x14=\"urn:x14\"><mc:AlternateContent>"
            "<mc:Choice Requires=\"x14\"><oleObject r:id=\"rId3\"/></mc:Choice></mc:AlternateContent></oleObjects>");
  EXPECT_EQ(capture_first(document, "picture"), "<picture xmlns:r=\"urn:r\" r:id=\"rId1\"/>");
  // A default namespace other than the parts' own goes with the markup.
  EXPECT_EQ(capture_first("<a xmlns=\"urn:other\"><b x=\"1\"/></a>", "b"), "<b xmlns=\"urn:other\" x=\"1\"/>");
}

TEST(KeptMarkup, RelationshipIdsAreRenumberedWhereverTheRelationshipsNamespaceIsBound) {
  const auto rename = [](std::string_view id) -> std::optional<std::string> {
    if (id == "rId1") return std::string("rId7");
    if (id == "rId2") return std::string("rId8");
    return std::nullopt;
  };
  const std::string R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  EXPECT_EQ(renumber_relationship_ids("<e xmlns:r=\"" + R + "\" r:id=\"rId1\" id=\"rId2\"><f r:embed='rId2' "
                                      "r:pict=\"rId9\"/></e>", rename),
            "<e xmlns:r=\"" + R + "\" r:id=\"rId7\" id=\"rId2\"><f r:embed='rId8' r:pict=\"rId9\"/></e>");
  // Another prefix for the namespace, and the strict one.
  EXPECT_EQ(renumber_relationship_ids("<e xmlns:q=\"http://purl.oclc.org/ooxml/officeDocument/relationships\" "
                                      "q:id=\"rId1\"/>", rename),
            "<e xmlns:q=\"http://purl.oclc.org/ooxml/officeDocument/relationships\" q:id=\"rId7\"/>");
  EXPECT_EQ(renumber_relationship_ids("<e r:id=\"rId1\"", rename), "<e r:id=\"rId1\"");  // does not parse
}

TEST(KeptParts, RelativeTargets) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"xl/worksheets/sheet1.xml", "xl/printerSettings/printerSettings1.bin", "../printerSettings/printerSettings1.bin"},
      {"xl/workbook.xml", "xl/pivotCache/pivotCacheDefinition1.xml", "pivotCache/pivotCacheDefinition1.xml"},
      {"xl/workbook.xml", "customXml/item1.xml", "../customXml/item1.xml"},
      {"xl/pivotCache/pivotCacheDefinition1.xml", "xl/pivotCache/pivotCacheRecords1.xml", "pivotCacheRecords1.xml"},
      {"", "docProps/app.xml", "docProps/app.xml"},
      {"a/b/c/d.xml", "a/x.bin", "../../x.bin"},
  };
  for (const auto& [source, target, relative] : cases) EXPECT_EQ(relative_target(source, target), relative) << source;
}

KeptPart part(std::string path, std::vector<KeptRelationship> rels = {}) {
  return KeptPart{std::move(path), "application/octet-stream", "bytes", std::move(rels)};
}

KeptRelationship to(std::string id, std::string type, std::string part_path) {
  return KeptRelationship{std::move(id), std::move(type), "", false, std::move(part_path)};
}

TEST(KeptParts, APartTheWriterMakesTakesItsNameAndWhatNothingReachesIsNotWritten) {
  core::Workbook workbook = core::workbook_new();
  KeptPackage kept;
  kept.parts = {part("xl/media/image1.png"), part("xl/richData/richValueRel.xml", {to("rId1", "x/image", "xl/media/image1.png")}),
                part("xl/pivotTables/pivotTable1.xml")};
  kept.workbook_relationships = {to("rId9", "x/richValueRel", "xl/richData/richValueRel.xml"),
                                 to("rId10", "http://schemas.microsoft.com/office/2006/relationships/vbaProject",
                                    "xl/vbaProject.bin")};
  const KeptSave save(kept, workbook, opc::WorkbookPackageKind::Workbook, {{"xl/media/image1.png", {"xl/media/image1.png", "image/png"}}});
  std::vector<std::string> written;
  for (const KeptSave::Written& w : save.written()) written.push_back(w.path);
  // The pivot table belongs to no sheet the workbook has.
  EXPECT_EQ(written, (std::vector<std::string>{"xl/richData/richValueRel.xml", "xl/media/image2.png"}));

  std::uint64_t next = 1;
  const auto rels = save.relationships("xl/richData/richValueRel.xml", kept.parts[1].relationships, next);
  ASSERT_EQ(rels.size(), 1u);
  EXPECT_EQ(rels[0].target, "../media/image2.png");
  EXPECT_TRUE(rels[0].preserved);
  next = 4;
  std::unordered_map<std::string, std::string> ids;
  const auto book = save.relationships("xl/workbook.xml", kept.workbook_relationships, next, &ids);
  ASSERT_EQ(book.size(), 1u);  // no VBA project in a package without macros
  EXPECT_EQ(book[0].id, "rId4");
  EXPECT_EQ(ids.at("rId9"), "rId4");
}

// What becomes of a part the workbook's relationships reach, beside the
// parts the writer makes: (the part, its content type, its bytes), the
// writer's part of that name (path, content type, bytes), and the target
// the relationship to it takes (empty: it is dropped) with whether the part
// is written as read.
TEST(KeptParts, NoKeptPartStandsForTheStructureOrAPartTheWriterMakes) {
  const std::string kStyles = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
  const std::string kVml = "application/vnd.openxmlformats-officedocument.vmlDrawing";
  const char* kVmlRelationship = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/vmlDrawing";
  const core::SharedBytes picture("picture bytes");
  struct Case {
    const char* path;
    std::string type;
    std::string bytes;
    std::optional<ooxml::PlannedName> own;
    const char* target;
    bool written;
    const char* relationship = "http://example.com/unknown";
  };
  const Case cases[] = {
      // The package's own structure, whatever the part holds.
      {"xl/_rels/workbook.xml.rels", "application/vnd.openxmlformats-package.relationships+xml", "r", {}, "", false},
      {"_rels/.rels", "application/xml", "r", {}, "", false},
      {"XL/Worksheets/_RELS/Sheet1.xml.rels", "application/xml", "r", {}, "", false},
      {"[Content_Types].xml", "application/xml", "t", {}, "", false},
      // The styles the writer writes under that name: the relationship
      // leads to the writer's; of another name (another format's), dropped.
      {"xl/styles.xml", kStyles, "s", ooxml::PlannedName{"xl/styles.xml", kStyles}, "styles.xml", false},
      {"xl/styles.bin", "application/vnd.ms-excel.styles", "s", {}, "", false},
      {"xl/worksheets/sheet2.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml", "w",
       {}, "", false},
      // So is a VML drawing that a relationship of no known type leads to;
      // one kept by a relationship of its kind (the drawing of a sheet's
      // header and footer pictures) is another: it takes a new name.
      {"xl/drawings/vmlDrawing1.vml", kVml, "v", ooxml::PlannedName{"xl/drawings/vmlDrawing1.vml", kVml},
       "drawings/vmlDrawing1.vml", false},
      {"xl/drawings/vmlDrawing1.vml", kVml, "v", ooxml::PlannedName{"xl/drawings/vmlDrawing1.vml", kVml},
       "drawings/vmlDrawing2.vml", true, kVmlRelationship},
      // A picture is the writer's only with the same bytes.
      {"xl/media/image1.png", "image/png", "picture bytes",
       ooxml::PlannedName{"xl/media/image1.png", "image/png", &picture}, "media/image1.png", false},
      {"xl/media/image1.png", "image/png", "another picture",
       ooxml::PlannedName{"xl/media/image1.png", "image/png", &picture}, "media/image2.png", true},
      // Nothing of the writer's there: kept as read.
      {"xl/pivotCache/pivotCacheDefinition1.xml", "application/x-pivot", "p", {}, "pivotCache/pivotCacheDefinition1.xml",
       true},
  };
  core::Workbook workbook = core::workbook_new();
  for (const Case& c : cases) {
    KeptPackage kept;
    kept.parts = {KeptPart{c.path, c.type, c.bytes, {}}};
    kept.workbook_relationships = {to("rId9", c.relationship, c.path)};
    ooxml::PlannedNames taken;
    if (c.own) taken.emplace(ascii_to_lower(c.own->path), *c.own);
    const KeptSave save(kept, workbook, opc::WorkbookPackageKind::Workbook, taken);
    std::uint64_t next = 1;
    const auto rels = save.relationships("xl/workbook.xml", kept.workbook_relationships, next);
    EXPECT_EQ(rels.empty() ? std::string() : rels[0].target, c.target) << c.path;
    EXPECT_EQ(save.written().size(), c.written ? 1u : 0u) << c.path;
  }
  // A part reached by both kinds of relationship is written, once.
  KeptPackage kept;
  kept.parts = {KeptPart{"xl/drawings/vmlDrawing1.vml", kVml, "v", {}}};
  kept.workbook_relationships = {to("rId1", "http://example.com/unknown", "xl/drawings/vmlDrawing1.vml"),
                                 to("rId2", kVmlRelationship, "xl/drawings/vmlDrawing1.vml")};
  ooxml::PlannedNames taken{{"xl/drawings/vmldrawing1.vml", {"xl/drawings/vmlDrawing1.vml", kVml}}};
  const KeptSave save(kept, workbook, opc::WorkbookPackageKind::Workbook, taken);
  ASSERT_EQ(save.written().size(), 1u);
  EXPECT_EQ(save.written()[0].path, "xl/drawings/vmlDrawing2.vml");
  std::uint64_t next = 1;
  const auto rels = save.relationships("xl/workbook.xml", kept.workbook_relationships, next);
  ASSERT_EQ(rels.size(), 2u);
  EXPECT_EQ(rels[0].target, "drawings/vmlDrawing2.vml");
  EXPECT_EQ(rels[1].target, "drawings/vmlDrawing2.vml");
}

TEST(KeptParts, TheCellMetadataKeepsTheValueMetadataReadBesideTheDynamicArrays) {
  const std::string read =
      "<metadata xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:xlrd=\"urn:rd\">"
      "<metadataTypes count=\"1\"><metadataType name=\"XLRICHVALUE\" minSupportedVersion=\"120000\"/>"
      "</metadataTypes><futureMetadata name=\"XLRICHVALUE\" count=\"1\"><bk><extLst><ext uri=\"{x}\">"
      "<xlrd:rvb i=\"0\"/></ext></extLst></bk></futureMetadata><cellMetadata count=\"1\"><bk><rc t=\"1\" v=\"0\"/>"
      "</bk></cellMetadata><valueMetadata count=\"1\"><bk><rc t=\"1\" v=\"0\"/></bk></valueMetadata></metadata>";
  const std::string both = metadata_part_xml(true, read);
  // The type read keeps its place; the dynamic arrays' type comes second and
  // the cell metadata names it.
  EXPECT_LT(both.find("XLRICHVALUE"), both.find("\"XLDAPR\""));
  EXPECT_NE(both.find("<futureMetadata xmlns:xlrd=\"urn:rd\" name=\"XLRICHVALUE\""), std::string::npos);
  EXPECT_NE(both.find("<cellMetadata count=\"2\"><bk><rc t=\"2\" v=\"0\"/>"), std::string::npos);
  EXPECT_NE(both.find("<valueMetadata count=\"1\"><bk><rc t=\"1\" v=\"0\"/></bk></valueMetadata>"), std::string::npos);
  const std::string values_only = metadata_part_xml(false, read);
  EXPECT_EQ(values_only.find("XLDAPR"), std::string::npos);
  EXPECT_EQ(values_only.find("cellMetadata"), std::string::npos);
}

}  // namespace
}  // namespace tabvell::xlsx
