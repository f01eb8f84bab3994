// Content types: defaults and overrides, their problems in both modes, the
// strict structure check, media-type syntax and the lookup of a part's type.
#include <gtest/gtest.h>

#include "opc_test_util.h"
#include "opc/content_types.h"

namespace tabvell::opc {
namespace {

using test::content_types;
using test::ct_default;
using test::ct_override;
using test::describe;
using test::pn;

// Keeps the diagnostics beside the result, since a lenient parse can succeed and still report
// problems.
struct Parsed {
  PackageResult<ContentTypes> result;
  std::vector<std::string> diagnostics;
};

// The mode travels in the diagnostics object, so strict has to be set before the parse. Each
// diagnostic must name the content types stream as its part.
Parsed parse(std::string_view xml, bool strict = false) {
  PackageDiagnostics d;
  d.strict = strict;
  auto r = parse_content_types_xml(xml, d);
  for (const PackageDiagnostic& item : d.items) EXPECT_EQ(item.part, "/[Content_Types].xml");
  return {std::move(r), describe(d.items)};
}

TEST(ContentTypes, LookupByOverrideThenFoldedExtension) {
  Parsed p = parse(content_types(ct_default("PNG", "image/png") + ct_default("gz", "application/gzip") +
                                 ct_default("xml", "application/xml") +
                                 ct_override("/xl/workbook.xml", test::kWorkbookType) +
                                 ct_override("/xl/noext", "text/plain")));
  ASSERT_TRUE(p.result);
  EXPECT_TRUE(p.diagnostics.empty());
  const ContentTypes& ct = *p.result;
  // Case is folded on both sides: the default is declared as PNG and the part ends in Png.
  EXPECT_EQ(content_type_for(ct, pn("xl/media/image1.Png")), "image/png");
  // The extension is what follows the last dot, so archive.tar.gz is looked up as gz.
  EXPECT_EQ(content_type_for(ct, pn("xl/archive.tar.gz")), "application/gzip");
  // The override's name is matched without regard to case too. The xml default would also fit this
  // part, which shows that overrides are tried first.
  EXPECT_EQ(content_type_for(ct, pn("XL/Workbook.xml")), test::kWorkbookType);  // override wins
  EXPECT_EQ(content_type_for(ct, pn("xl/other.xml")), "application/xml");
  EXPECT_EQ(content_type_for(ct, pn("xl/noext")), "text/plain");
  // Without an override or an extension there is no type at all, rather than a general fallback.
  EXPECT_EQ(content_type_for(ct, pn("xl/noext2")), std::nullopt);
  EXPECT_EQ(content_type_for(ct, pn("xl.png/noext")), std::nullopt);  // only the last segment counts
}

TEST(ContentTypes, EntryProblems) {
  const std::string pkg = "application/xml";
  // Each body has one fault. Diagnostics are written as the kind, a colon and the message. The
  // message puts its own dot before the extension, so the faulty ".png" shows as "..png".
  // Repeating an entry with the same type still counts as a duplicate.
  const struct {
    std::string body;
    std::vector<std::string> diagnostics;  // lenient; strict fails with the first message
    bool structural = false;  // strict: the structure check refuses the element first
  } cases[] = {
      {ct_default(".png", "image/png"), {"MalformedContentType: invalid content type Default for ..png"}},
      {ct_default("", "image/png"), {"MalformedContentType: invalid content type Default for ."}},
      {ct_default("a/b", "image/png"), {"MalformedContentType: invalid content type Default for .a/b"}},
      {ct_default("p g", "image/png"), {"MalformedContentType: invalid content type Default for .p g"}},
      {ct_default("xml", "application/xml "),
       {"MalformedContentType: invalid content type Default for .xml"}},
      {ct_override("/xl/a.xml", "application/xml "),
       {"MalformedContentType: invalid media type for /xl/a.xml"}},
      {ct_default("xml", "application/xml") + ct_default("XML", "text/xml"),
       {"DuplicateContentType: duplicate content type Default for .xml: application/xml and text/xml"}},
      {ct_default("xml", pkg) + ct_default("xml", pkg),
       {"DuplicateContentType: duplicate content type Default for .xml: application/xml and application/xml"}},
      {ct_override("/xl/workbook.xml", "a/b") + ct_override("/XL/Workbook.xml", "a/c"),
       {"DuplicateContentType: duplicate content type Override for /XL/Workbook.xml: a/b and a/c"}},
      {ct_override("xl/workbook.xml", "a/b"),
       {"InvalidPartName: Invalid XLSX format: invalid OPC part name: xl/workbook.xml"}},
      {"<Default Extension=\"png\"/>",
       {"MalformedContentType: content type Default is missing Extension or ContentType"}, true},
      {"<Override ContentType=\"a/b\"/>",
       {"MalformedContentType: content type Override is missing PartName or ContentType"}, true},
      {"<Default xmlns=\"urn:x\" Extension=\"png\" ContentType=\"image/png\"/>",
       {"MalformedContentType: content type child has the wrong namespace"}, true},
  };
  for (const auto& c : cases) {
    // Lenient mode must succeed and report exactly the listed problems; strict mode must refuse
    // the same body.
    Parsed p = parse(content_types(c.body));
    ASSERT_TRUE(p.result) << c.body;
    EXPECT_EQ(p.diagnostics, c.diagnostics) << c.body;
    Parsed s = parse(content_types(c.body), true);
    ASSERT_FALSE(s.result) << c.body;
    // Strict: the entry's message, except where the structure check refuses
    // the element first.
    const std::string& first = c.diagnostics.front();
    // Cuts the kind off the diagnostic: "MalformedContentType: invalid content type Default for
    // ..png" leaves the text from "invalid" on, which is what the strict error says.
    std::string display = c.structural ? "invalid [Content_Types].xml structure"
                                       : first.substr(first.find(": ") + 2);
    // The error's display text has this prefix. The message for an invalid part name already
    // carries it, so it must not be added twice.
    if (display.rfind("Invalid XLSX format: ", 0) != 0) display = "Invalid XLSX format: " + display;
    EXPECT_EQ(s.result.error().display(), display) << c.body;
  }
  // The first of two duplicates stays.
  Parsed p = parse(content_types(ct_default("xml", "a/b") + ct_default("XML", "a/c")));
  // The second entry is spelled XML, yet both share the folded key "xml", under which the first
  // type a/b remains.
  EXPECT_EQ(p.result->defaults.at("xml"), "a/b");
}

TEST(ContentTypes, RootAndLooseEntries) {
  // A root in another namespace still counts, and its namespaced children are read.
  Parsed p = parse("<Types xmlns:c=\"" + std::string(test::kCtNs) +
                   "\"><c:Default Extension=\"png\" ContentType=\"image/png\"/></Types>");
  ASSERT_TRUE(p.result);
  EXPECT_EQ(p.diagnostics,
            (std::vector<std::string>{"MalformedContentType: content types root has the wrong namespace"}));
  // The root has no namespace here, as only the prefix c is bound. The wrong root is reported but
  // doesn't stop its child from being stored.
  EXPECT_EQ(p.result->defaults.at("png"), "image/png");
  // An entry outside any Types element is read, and the missing root reported.
  p = parse("<x xmlns=\"" + std::string(test::kCtNs) + "\">" + ct_default("png", "image/png") + "</x>");
  ASSERT_TRUE(p.result);
  EXPECT_EQ(p.diagnostics,
            (std::vector<std::string>{"MalformedContentType: content types stream has no Types root"}));
  EXPECT_EQ(p.result->defaults.size(), 1u);
  // Attributes by local name, whatever their prefix; values unescaped.
  p = parse(content_types("<Default xmlns:x=\"urn:x\" x:Extension=\"png\" ContentType=\"image/p&#110;g\"/>"));
  ASSERT_TRUE(p.result);
  // The character reference &#110; is the letter n, so the stored type reads image/png.
  EXPECT_EQ(p.result->defaults.at("png"), "image/png");
  // An unclosed root fails in lenient mode too.
  EXPECT_EQ(parse("<Types xmlns=\"" + std::string(test::kCtNs) + "\">").result.error().text(),
            "unclosed XML element at end of stream");
}

TEST(ContentTypes, StrictStructure) {
  const std::string ns(test::kCtNs);
  // Strict mode allows comments, white space and an unused namespace declaration. It refuses an
  // empty root, children inside an entry, CDATA, loose text and an unexpected or prefixed
  // attribute. The prefixed Extension refused here is the one lenient mode reads in the test
  // above.
  const struct {
    std::string xml;
    std::string error;  // "" = accepted
  } cases[] = {
      {content_types(ct_default("png", "image/png")), ""},
      {"<!--c--><Types xmlns=\"" + ns + "\">\n <!--x-->\n" +
           "<Default xmlns:x=\"urn:x\" Extension=\"png\" ContentType=\"image/png\"/></Types>",
       ""},
      {"<Types xmlns=\"" + ns + "\"/>", "invalid [Content_Types].xml structure"},
      {content_types("<Default Extension=\"png\" ContentType=\"image/png\"><x/></Default>"),
       "invalid [Content_Types].xml structure"},
      {content_types("<![CDATA[x]]>"), "invalid [Content_Types].xml structure"},
      {content_types(std::string("x").append(ct_default("png", "image/png"))), "invalid text in [Content_Types].xml"},
      {content_types("<Default xmlns:x=\"urn:x\" x:Extension=\"png\" ContentType=\"image/png\"/>"),
       "invalid [Content_Types].xml structure"},
      {content_types("<Default PartName=\"/a\" ContentType=\"a/b\"/>"),
       "invalid [Content_Types].xml structure"},
      {"<?xml version=\"1.0\"?>", "[Content_Types].xml has no complete Types root"},
  };
  for (const auto& c : cases) {
    Parsed s = parse(c.xml, true);
    // An accepted input compares as the empty string, so one table covers both outcomes. text() is
    // compared here, without the format prefix that display() shows.
    EXPECT_EQ(s.result ? "" : s.result.error().text(), c.error) << c.xml;
  }
}

TEST(ContentTypes, MediaTypeSyntax) {
  // Parameters may follow a semicolon, with a space after it, and their values may be quoted.
  for (const std::string_view good :
       {"application/vnd.openxmlformats-package.relationships+xml", "text/plain; charset=UTF-8",
        "a/b;x=1;y=\"q\"", "image/png"}) {
    EXPECT_TRUE(is_valid_media_type(good)) << good;
  }
  // White space is refused at either end, inside a name and before the equals sign. A trailing
  // semicolon, a parameter without a value and a second slash fail as well.
  for (const std::string_view bad : {" text/xml", "text/xml ", "text", "text/", "/xml", "a/b/c",
                                      "text/xml;", "text/xml; charset", "text/xml; charset =x",
                                      "text/xml; charset=", "te xt/xml", "text/x(ml)"}) {
    EXPECT_FALSE(is_valid_media_type(bad)) << bad;
  }
}

}  // namespace
}  // namespace tabvell::opc
