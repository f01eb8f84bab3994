// Relationships parts: parsing, kinds, target modes, the strict checks and
// the naming of relationships parts.
#include <gtest/gtest.h>

#include "opc_test_util.h"
#include "opc/relationships.h"

namespace tabvell::opc {
namespace {

using test::describe;
using test::pn;
using test::rel;
using test::rels;

// Lenient parsing can succeed and still report problems, so a test needs the result and the
// diagnostics side by side.
struct Parsed {
  PackageResult<PartRelationships> result;
  std::vector<std::string> diagnostics;
};

// The defaults are lenient parsing on behalf of the workbook part. An empty source asks for the
// package's own relationships.
Parsed parse(std::string_view xml, bool strict = false, std::string_view source = "xl/workbook.xml") {
  PackageDiagnostics d;
  // Strictness reaches the parser through the diagnostics object, not through a parameter of its
  // own.
  d.strict = strict;
  std::optional<PartName> src;
  // The optional keeps the name alive in this scope while the parser holds a pointer to it. When
  // it stays empty, the parser gets null.
  if (!source.empty()) src = pn(source);
  auto r = parse_relationships_xml(xml, src ? &*src : nullptr, d);
  return {std::move(r), describe(d.items)};
}

TEST(Relationships, ParsesKindsTargetsAndIds) {
  const std::string worksheet = test::kRelTypeBase + "worksheet";
  const std::string strict_worksheet = "http://purl.oclc.org/ooxml/officeDocument/relationships/worksheet";
  const std::string xml = rels(
      rel("rId1", "worksheet", "worksheets/sheet1.xml") +
      rel("rId2", strict_worksheet, "worksheets/sheet2.xml") +
      rel("rId3", test::kRelTypeBase + "Worksheet", "worksheets/sheet3.xml") +
      rel("rId4", "hyperlink", "https://example.com/a?b=1&amp;c=2", "External") +
      "<Relationship Id=\"RID1\" Type=\"" + worksheet + "\" Target=\"a.xml\"></Relationship>");
  Parsed p = parse(xml);
  // The assertion ends the test on failure, so the dereferences below never touch a result that
  // holds an error.
  ASSERT_TRUE(p.result) << p.result.error().display();
  EXPECT_TRUE(p.diagnostics.empty());
  // The reference points into p, so p must not be reassigned while list is in use.
  const auto& list = p.result->relationships;
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].resolved.part().str(), "/xl/worksheets/sheet1.xml");
  EXPECT_EQ(list[0].target, "worksheets/sheet1.xml");
  EXPECT_EQ(relationship_kind_of(list[0]), RelationshipKind::kWorksheet);
  EXPECT_EQ(relationship_kind_of(list[1]), RelationshipKind::kWorksheet);
  // The type URI differs from the worksheet one by a single capital letter. The relationship is
  // still kept without a diagnostic; it merely has no known kind.
  EXPECT_EQ(relationship_kind_of(list[2]), RelationshipKind::kUnknown);  // letter case counts
  ASSERT_TRUE(list[3].resolved.is_external());
  // The entity in the XML attribute is unescaped before the target is stored.
  EXPECT_EQ(list[3].resolved.external_target(), "https://example.com/a?b=1&c=2");
  EXPECT_EQ(relationship_target_text(list[3]), "https://example.com/a?b=1&c=2");
  // For an internal relationship the text is the resolved part name without its leading slash, not
  // the Target as written, which list[0].target still holds.
  EXPECT_EQ(relationship_target_text(list[0]), "xl/worksheets/sheet1.xml");
  // An external target has no path inside the package, hence nullopt and not its URL.
  EXPECT_EQ(resolved_target_path(list[3]), std::nullopt);
  // by_id stores positions in the relationships vector, so removing or reordering entries would
  // make it point at the wrong ones.
  EXPECT_EQ(p.result->by_id.at("rId1"), 0u);
  // Comparing addresses shows that the lookup returns the stored element and not a copy. Both
  // "rId1" and "RID1" are present, so a lookup that folded case would mix them up.
  EXPECT_EQ(find_relationship_by_id(*p.result, "RID1"), &list[4]);  // Ids are case-sensitive
  EXPECT_EQ(find_relationship_by_id(*p.result, "rid1"), nullptr);
}

TEST(Relationships, EveryKindByItsUris) {
  // The index is the numeric value of the kind: "styles" sits at index 6, so the kind with value 6
  // must have the base URI followed by "styles". A new or moved enumerator needs the same change
  // here and in the loop bound. Blank entries skip the name checks.
  const std::string_view names[] = {
      "officeDocument", "worksheet", "chartsheet", "dialogsheet", "", "", "styles",
      "sharedStrings", "theme", "comments", "vmlDrawing", "hyperlink", "table", "ctrlProp",
      "sheetMetadata", "drawing", "chart", "", "", "", "image", "diagramData",
      "diagramLayout", "diagramQuickStyle", "diagramColors"};
  for (int k = 0; k < 25; ++k) {
    const auto kind = static_cast<RelationshipKind>(k);
    const std::string_view uri = relationship_type_uri(kind);
    // The URI must map back to the same kind, which also fails if two kinds share one URI.
    EXPECT_EQ(relationship_kind(uri), kind) << uri;
    if (names[k].empty()) continue;
    EXPECT_EQ(uri, test::kRelTypeBase + std::string(names[k]));
    EXPECT_EQ(relationship_kind("http://purl.oclc.org/ooxml/officeDocument/relationships/" +
                                std::string(names[k])),
              kind);
  }
  // These two kinds have no name in the table, and the round trip alone would accept any URI that
  // maps back. Their full URIs are therefore spelled out.
  EXPECT_EQ(relationship_kind("http://schemas.microsoft.com/office/2014/relationships/chartEx"),
            RelationshipKind::kChartEx);
  EXPECT_EQ(relationship_kind("http://schemas.microsoft.com/office/2006/relationships/xlMacrosheet"),
            RelationshipKind::kXlMacrosheet);
  // The URI must match exactly; a trailing space is not trimmed.
  EXPECT_EQ(relationship_kind(test::kRelTypeBase + "styles "), RelationshipKind::kUnknown);
}

TEST(Relationships, LenientProblemsBecomeDiagnostics) {
  const std::string ws = "worksheet";
  const struct {
    std::string body;
    std::vector<std::string> diagnostics;
    // Not every problem drops the relationship. A repeated Id or a missing attribute does, while
    // an unknown target mode or a target outside the package leaves it in the list.
    std::size_t kept;
    // The default initializer lets rows leave this out. It is set where strict mode rejects the
    // XML structure before reaching the check behind the lenient diagnostic.
    std::string strict_error = {};  // when the strict structure check fails first
  } cases[] = {
      {rel("rId1", ws, "a.xml") + rel("rId1", ws, "b.xml"),
       {"DuplicateRelationshipId: duplicate relationship id rId1 in /xl/workbook.xml"}, 1},
      {rel("rId1", ws, ""), {"MalformedRelationship: relationship rId1 has invalid Id, Type, or Target"}, 0},
      {rel("", ws, "a.xml"), {}, 1},
      {"<Relationship Id=\"rId1\" Target=\"a.xml\"/>",
       {"MalformedRelationship: relationship in /xl/workbook.xml is missing Id, Type, or Target"}, 0,
       "invalid Relationships part structure"},
      // A value that cannot be unescaped counts as absent.
      {"<Relationship Id=\"rId1\" Type=\"t\" Target=\"a&bogus;.xml\"/>",
       {"MalformedRelationship: relationship in /xl/workbook.xml is missing Id, Type, or Target"}, 0},
      {rel("rId1", ws, "a.xml", "external"),
       {"UnknownTargetMode: non-canonical relationship TargetMode external"}, 1},
      {rel("rId1", ws, "a.xml", "Ext"), {"UnknownTargetMode: unknown relationship TargetMode Ext"}, 1},
      {rel("rId1", ws, "../../x.xml"),
       {"UnresolvedRelationshipTarget: Invalid XLSX format: relationship target escapes package "
        "root: target=../../x.xml"},
       1},
      {"<Relationship xmlns=\"urn:other\" Id=\"rId1\" Type=\"t\" Target=\"a.xml\"/>",
       {"MalformedRelationship: relationship in /xl/workbook.xml has the wrong namespace"}, 0,
       "invalid Relationships part structure"},
      // Attributes are taken by local name whatever their prefix.
      {"<Relationship xmlns:r=\"urn:x\" r:Id=\"rId9\" Type=\"t\" r:Target=\"a.xml\"/>", {}, 1},
      {"text between <!-- and comments --> is ignored" + rel("rId1", ws, "a.xml"), {}, 1},
  };
  for (const auto& c : cases) {
    Parsed p = parse(rels(c.body));
    ASSERT_TRUE(p.result) << c.body << ": " << p.result.error().display();
    EXPECT_EQ(p.diagnostics, c.diagnostics) << c.body;
    EXPECT_EQ(p.result->relationships.size(), c.kept) << c.body;
    // Strict mode turns the first problem into the error.
    Parsed s = parse(rels(c.body), true);
    // A row without diagnostics may still fail strictly, as the ones with stray text or prefixed
    // attributes do, so its strict outcome is not compared here.
    if (c.diagnostics.empty()) continue;
    ASSERT_FALSE(s.result) << c.body;
    // Each diagnostic reads "Kind: message", and the first ": " ends the kind. In
    // "DuplicateRelationshipId: duplicate..." it is found at 23, so the message starts at 25.
    // Later colons stay in the message.
    std::string message = c.diagnostics.front().substr(c.diagnostics.front().find(": ") + 2);
    // An unresolved target embeds a full display() text, whose prefix is 21 characters long. The
    // prefix has to go because text() does not include it.
    if (message.rfind("Invalid XLSX format: ", 0) == 0) message = message.substr(21);
    // This comes last so that a structure error replaces whatever was derived from the diagnostic.
    if (!c.strict_error.empty()) message = c.strict_error;
    EXPECT_EQ(s.result.error().text(), message) << c.body;
  }
}

TEST(Relationships, UnresolvedTargetsStayInTheList) {
  // The two entries end up unresolved for different reasons: the first has an unknown mode, the
  // second climbs above the package root.
  Parsed p = parse(rels(rel("rId1", "worksheet", "a.xml", "Ext") + rel("rId2", "worksheet", "../../x")));
  ASSERT_TRUE(p.result);
  ASSERT_EQ(p.result->relationships.size(), 2u);
  EXPECT_TRUE(p.result->relationships[0].resolved.is_unresolved());
  EXPECT_TRUE(p.result->relationships[1].resolved.is_unresolved());
  // A diagnostic of an unresolved target names the source, the Id and the Target.
  PackageDiagnostics d;
  // The parser is called directly because the helper flattens diagnostics to text and loses the
  // separate part, Id and target fields checked below.
  const PartName src = pn("xl/workbook.xml");
  ASSERT_TRUE(parse_relationships_xml(rels(rel("rId2", "worksheet", "../../x")), &src, d));
  ASSERT_EQ(d.items.size(), 1u);
  EXPECT_EQ(d.items[0].part, "/xl/workbook.xml");
  EXPECT_EQ(d.items[0].relationship_id, "rId2");
  EXPECT_EQ(d.items[0].target, "../../x");
}

TEST(Relationships, RootAndNamespaceProblems) {
  // No namespace on the root or the children, for the package's own part.
  Parsed p = parse("<Relationships><Relationship Id=\"a\" Type=\"t\" Target=\"x.xml\"/></Relationships>",
                   false, "");
  ASSERT_TRUE(p.result);
  // With a null source the messages name the package as "/". The root and its child are each
  // checked, so one missing namespace declaration gives two diagnostics.
  EXPECT_EQ(p.diagnostics, (std::vector<std::string>{
                               "MalformedRelationship: relationships root for / has the wrong namespace",
                               "MalformedRelationship: relationship in / has the wrong namespace"}));
  // Elements with a bound prefix count as unprefixed.
  p = parse("<r:Relationships xmlns:r=\"" + std::string(test::kRelNs) +
            "\"><r:Relationship Id=\"a\" Type=\"t\" Target=\"x.xml\"/></r:Relationships>");
  ASSERT_TRUE(p.result);
  EXPECT_TRUE(p.diagnostics.empty());
  // The prefix is bound to the relationships namespace, so the element is accepted and kept like
  // an unprefixed one.
  EXPECT_EQ(p.result->relationships.size(), 1u);
  // No root at all.
  p = parse("<foo/>");
  // A missing root is still a success in lenient mode; the diagnostic alone tells it from a part
  // with no relationships.
  ASSERT_TRUE(p.result);
  EXPECT_EQ(p.diagnostics, (std::vector<std::string>{
                               "MalformedRelationship: relationships part for /xl/workbook.xml has no "
                               "Relationships root"}));
  // An empty root: nothing to report leniently, a structure fault strictly.
  const std::string empty_root = "<Relationships xmlns=\"" + std::string(test::kRelNs) + "\"/>";
  p = parse(empty_root);
  ASSERT_TRUE(p.result);
  EXPECT_TRUE(p.diagnostics.empty());
  EXPECT_EQ(parse(empty_root, true).result.error().text(), "invalid Relationships part structure");
}

// Strict parsing accepts the declaration, a comment and whitespace between elements. Other text
// has its own message, while CDATA, nested elements, extra attributes and a second root share the
// structure message.
TEST(Relationships, StrictStructureAndNesting) {
  const std::string ns = std::string(test::kRelNs);
  const struct {
    std::string xml;
    std::string strict_error;  // "" = accepted
  } cases[] = {
      {rels(rel("rId1", "worksheet", "a.xml")), ""},
      {"<?xml version=\"1.0\"?><!--c--><Relationships xmlns=\"" + ns + "\">\n  " +
           rel("rId1", "worksheet", "a.xml") + "\n</Relationships>",
       ""},
      {rels("abc" + rel("rId1", "worksheet", "a.xml")), "invalid text in Relationships part"},
      {rels("<Relationship Id=\"a\" Type=\"" + test::kRelTypeBase + "x\" Target=\"t\"><x/></Relationship>"),
       "invalid Relationships part structure"},
      {rels("<Relationship r:Id=\"a\" xmlns:r=\"urn:x\" Type=\"t:x\" Target=\"t\"/>"),
       "invalid Relationships part structure"},
      {rels("<Relationship Id=\"a\" Type=\"t:x\" Target=\"t\" Extra=\"1\"/>"),
       "invalid Relationships part structure"},
      {rels("<![CDATA[x]]>"), "invalid Relationships part structure"},
      {"<Relationships xmlns=\"" + ns + "\" a=\"1\"></Relationships>", "invalid Relationships part structure"},
      {rels("") + rels(""), "invalid Relationships part structure"},
      // Strict also asks for an absolute IRI as the Type.
      {rels("<Relationship Id=\"a\" Type=\"worksheet\" Target=\"t\"/>"),
       "relationship a has invalid Id, Type, or Target"},
  };
  for (const auto& c : cases) {
    Parsed s = parse(c.xml, true);
    EXPECT_EQ(s.result ? "" : s.result.error().text(), c.strict_error) << c.xml;
    // All rows must also parse leniently, so what strict mode rejects here is structure and not
    // broken XML.
    EXPECT_TRUE(parse(c.xml, false).result) << c.xml;
  }
  // Nesting faults fail in both modes with their own messages.
  const struct {
    std::string_view xml;
    std::string_view error;
  } nesting[] = {
      {"</a>", "unexpected closing XML element"},
      {"<a></b>", "mismatched closing XML element"},
      {"<a>", "unclosed XML element at end of stream"},
  };
  for (const auto& n : nesting) {
    for (const bool strict : {false, true}) {
      Parsed p = parse(n.xml, strict);
      ASSERT_FALSE(p.result);
      // Nesting faults are errors in lenient mode too and do not become diagnostics.
      EXPECT_EQ(p.result.error().display(), "Invalid XLSX format: " + std::string(n.error));
    }
  }
  // Empty input leaves no element open at the end, so it counts as balanced.
  EXPECT_TRUE(check_xml_nesting(""));
  // The tag is never finished, and the failure has the Xml kind, which callers can test without
  // reading the message.
  EXPECT_EQ(parse("<a b='1' b='2'").result.error().kind(), PackageError::Kind::Xml);
}

TEST(Relationships, PartNamingAndTargetModes) {
  const struct {
    std::string_view name;
    bool is_rels;
  } names[] = {{"/_rels/.rels", true},         {"/xl/_rels/workbook.xml.rels", true},
               {"/xl/_RELS/Sheet1.XML.RELS", true}, {"/xl/_rels/a.xml", false},
               {"/_rels", false},              {"/xl/rels/a.rels", false}};
  // A relationships part needs both a "_rels" folder and the ".rels" extension, compared without
  // regard to case. "/xl/_rels/a.xml" lacks the extension and "/xl/rels/a.rels" the folder.
  for (const auto& n : names) EXPECT_EQ(is_relationships_part(pn(n.name)), n.is_rels) << n.name;

  EXPECT_EQ(relationships_part_name(nullptr)->str(), "/_rels/.rels");
  // The name is built by putting "_rels" before the last segment and ".rels" after it. A part at
  // the root must not gain a double slash, which would make an empty segment.
  EXPECT_EQ(relationships_part_name_for(pn("/book.xml"))->str(), "/_rels/book.xml.rels");
  EXPECT_EQ(relationships_part_name_for(pn("/xl/worksheets/sheet1.xml"))->str(),
            "/xl/worksheets/_rels/sheet1.xml.rels");

  const struct {
    std::string_view text;
    std::optional<TargetMode> mode;
    // The flag is set only for a recognised mode in unusual letter case. Unknown text has no mode
    // and leaves the flag false, so callers must check the mode to notice it. Spaces are not
    // trimmed.
    bool non_canonical;
  } modes[] = {{"External", TargetMode::kExternal, false}, {"external", TargetMode::kExternal, true},
               {"Internal", TargetMode::kInternal, false}, {"INTERNAL", TargetMode::kInternal, true},
               {"Ext", std::nullopt, false},               {"External ", std::nullopt, false}};
  for (const auto& m : modes) {
    const ParsedTargetMode got = parse_target_mode(m.text);
    EXPECT_EQ(got.mode, m.mode) << m.text;
    EXPECT_EQ(got.non_canonical, m.non_canonical) << m.text;
  }
  // A scheme starts with a letter and may go on with digits, "+", "-" or ".". "1a:x" breaks the
  // first rule and "a b:x" the second, while "x:" has nothing after the colon. A space after the
  // scheme is refused as well.
  for (const auto& [text, want] : std::vector<std::pair<std::string_view, bool>>{
           {"http://x", true}, {"urn:a", true}, {"a+b.c-d:x", true}, {":x", false}, {"x:", false},
           {"1a:x", false}, {"a b:x", false}, {"http://x y", false}, {"worksheet", false}}) {
    EXPECT_EQ(is_absolute_iri(text), want) << text;
  }
}

}  // namespace
}  // namespace tabvell::opc
