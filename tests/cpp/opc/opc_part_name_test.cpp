// Part names: validation, case-insensitive identity, zip item conversion and
// the resolution of relationship targets.
#include <gtest/gtest.h>

#include <unordered_set>

#include "opc/part_name.h"

namespace tabvell::opc {
namespace {

// "" = valid; otherwise the message the name fails with.
std::string check(std::string_view text) {
  // The result tests true on success, so error() is read only when there is one. display() gives
  // the message with the "Invalid XLSX format: " prefix, which the test below adds to its expected
  // text.
  auto r = part_name_new(text);
  return r ? std::string() : r.error().display();
}

// The messages fix the order of the rules. "/" holds an empty segment just as "/xl/" does, yet it
// fails with the general name message, so the whole-name check comes first. Among the escapes, %41
// and %2f are well formed but encode "A" and "/", which a name may not hide, while %2G and the
// cut-off %4 are not valid escapes at all.
TEST(PartName, ValidationRulesAndTheirOrder) {
  const std::string P = "Invalid XLSX format: ";
  const struct {
    std::string_view name;
    std::string message;  // without the prefix; "" = valid
  } cases[] = {
      {"/xl/workbook.xml", ""},
      {"/xl/.a", ""},
      {"/xl/..a", ""},
      {"/xl/a%20b.xml", ""},
      {"/xl/\xC3\xBC.xml", ""},  // ü
      {"/", "invalid OPC part name: /"},
      {"xl/workbook.xml", "invalid OPC part name: xl/workbook.xml"},
      {"/xl/a#b.xml", "invalid OPC part name: /xl/a#b.xml"},
      {"/xl/a?b", "invalid OPC part name: /xl/a?b"},
      {"/xl\\a", "invalid OPC part name: /xl\\a"},
      {"/xl/", "invalid OPC part name segment in /xl/"},
      {"/xl//a.xml", "invalid OPC part name segment in /xl//a.xml"},
      {"/./a.xml", "invalid OPC part name segment in /./a.xml"},
      {"/xl/../a.xml", "invalid OPC part name segment in /xl/../a.xml"},
      {"/xl/a.", "OPC part name segment ends with a dot in /xl/a."},
      {"/xl/a%41.xml", "forbidden percent encoding in OPC part name: /xl/a%41.xml"},
      {"/xl/a%2f.xml", "forbidden percent encoding in OPC part name: /xl/a%2f.xml"},
      {"/xl/a%2G.xml", "invalid percent encoding in OPC part name: /xl/a%2G.xml"},
      {"/xl/a%4", "invalid percent encoding in OPC part name: /xl/a%4"},
      {"/xl/a b.xml", "invalid character in OPC part name: /xl/a b.xml"},
      {"/xl/a<b.xml", "invalid character in OPC part name: /xl/a<b.xml"},
      {"/xl/\xEE\x80\x80.xml", "invalid character in OPC part name: /xl/\xEE\x80\x80.xml"},  // U+E000
      {"/xl/\xEF\xBF\xBE.xml", "invalid character in OPC part name: /xl/\xEF\xBF\xBE.xml"},  // U+FFFE
      {"/xl/\xFF.xml", "invalid character in OPC part name: /xl/\xFF.xml"},  // not UTF-8
      // Segment rules judge the whole name first; then the first faulty
      // segment decides, and within it dot, character, percent.
      {"/a b/x//y", "invalid OPC part name segment in /a b/x//y"},
      {"/a%zz/b c", "invalid percent encoding in OPC part name: /a%zz/b c"},
      {"/a b/c%zz", "invalid character in OPC part name: /a b/c%zz"},
      {"/a b./c", "OPC part name segment ends with a dot in /a b./c"},
  };
  for (const auto& c : cases) {
    // A valid name gives an empty string without the prefix, so P is added only to non-empty
    // messages. Streaming the name shows which row failed.
    EXPECT_EQ(check(c.name), c.message.empty() ? "" : P + c.message) << c.name;
  }
}

// Equality, hash and ordering must fold letters alike, or a set and a sorted list would disagree
// about which names are the same part.
TEST(PartName, ComparesAndHashesIgnoringAsciiCaseOnly) {
  const PartName a = part_name_new("/xl/workbook.xml").value();
  const PartName b = part_name_new("/XL/Workbook.XML").value();
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.str(), "/xl/workbook.xml");
  EXPECT_EQ(b.str(), "/XL/Workbook.XML");  // spelling kept
  std::unordered_set<PartName, PartNameHash> set{a};
  // The set holds only a, so finding b needs equal hashes as well as operator==. A hash over the
  // original spelling would break this lookup.
  EXPECT_EQ(set.count(b), 1u);
  // The bytes are é and É, which differ in case outside ASCII, so they stay two distinct parts.
  EXPECT_FALSE(part_name_new("/xl/\xC3\xA9.xml").value() == part_name_new("/xl/\xC3\x89.xml").value());
  EXPECT_TRUE(folded_less("/A", "/b"));
  EXPECT_TRUE(folded_less("/xl", "/xl/a"));
  // This call tells folding from a byte comparison: "B" (66) is below "a" (97) as bytes, but "b"
  // comes after "a" once folded. The two calls above would hold either way.
  EXPECT_FALSE(folded_less("/B", "/a"));
}

// Lenient conversion turns backslashes into slashes, drops leading slashes and puts one back in
// front. It does not collapse an inner empty segment, so "xl//a.xml" fails in both modes. Strict
// errors about slashes quote the zip item as given, while character errors quote the converted
// name with its leading slash.
TEST(PartName, FromZipItemInBothModes) {
  const struct {
    std::string_view item;
    // A valid name starts with "/", so the "!" marker cannot be confused with a successful result.
    std::string lenient;  // resulting name or "!" + error message
    std::string strict;
  } cases[] = {
      {"xl/workbook.xml", "/xl/workbook.xml", "/xl/workbook.xml"},
      {"xl\\worksheets\\sheet1.xml", "/xl/worksheets/sheet1.xml",
       "!invalid OPC ZIP item name: xl\\worksheets\\sheet1.xml"},
      {"//xl/workbook.xml", "/xl/workbook.xml", "!invalid OPC ZIP item name: //xl/workbook.xml"},
      {"\\xl\\a.xml", "/xl/a.xml", "!invalid OPC ZIP item name: \\xl\\a.xml"},
      {"xl/a b.xml", "/xl/a b.xml", "!invalid character in OPC part name: /xl/a b.xml"},
      {"", "!invalid OPC part name: /", "!invalid OPC part name: /"},
      {"xl//a.xml", "!invalid OPC part name segment in /xl//a.xml",
       "!invalid OPC part name segment in /xl//a.xml"},
  };
  for (const auto& c : cases) {
    for (const bool lenient : {true, false}) {
      auto r = part_name_from_zip_item(c.item, lenient);
      // text() leaves out the format prefix that display() adds, so the table can hold bare
      // messages.
      const std::string got = r ? r->str() : "!" + r.error().text();
      EXPECT_EQ(got, lenient ? c.lenient : c.strict) << c.item << " lenient=" << lenient;
    }
  }
  // A leniently admitted name reports its character problem on request.
  EXPECT_EQ(part_name_char_problem(part_name_from_path("xl/a b.xml").value()),
            "Invalid XLSX format: invalid character in OPC part name: /xl/a b.xml");
  // The function returns an optional, and nullopt means that there is no character problem to
  // report.
  EXPECT_EQ(part_name_char_problem(part_name_from_path("xl/a.xml").value()), std::nullopt);
}

TEST(PartName, TextUtilities) {
  EXPECT_EQ(trim_leading_slashes("//a/b"), "a/b");
  // Input made of slashes alone ends up empty, so callers cannot count on a remaining character.
  EXPECT_EQ(trim_leading_slashes("///"), "");
  EXPECT_EQ(trim_leading_slashes("a/"), "a/");
  // The ampersand of an existing entity is escaped again, so the function must run once, on raw
  // text. The apostrophe passes through, which suits double-quoted attribute values but not
  // single-quoted ones.
  EXPECT_EQ(xml_escape("a&amp;<b>\"c'"), "a&amp;amp;&lt;b&gt;&quot;c'");
}

// A target is resolved from the folder of its source. For the sheet,
// "../drawings/drawing1.xml#frag" loses its fragment, ".." steps from /xl/worksheets to /xl, and
// the result is /xl/drawings/drawing1.xml. An encoded ".." counts as a step up, but %2F stays as
// text and does not become a separator. A colon in the first segment makes the target an absolute
// IRI, which "./a:b.xml" avoids.
TEST(RelationshipTarget, ResolvesAgainstItsSource) {
  const PartName workbook = part_name_new("/xl/workbook.xml").value();
  const PartName sheet = part_name_new("/xl/worksheets/sheet1.xml").value();
  const PartName drawing = part_name_new("/xl/drawings/drawing1.xml").value();
  const struct {
    // Null stands for the package itself. A target with nothing but a fragment then has no part to
    // fall back on and fails, whereas with a source it names that source.
    const PartName* source;
    std::string_view target;
    std::string lenient;  // part name, or "!" + message
    std::string strict;   // "=" means as lenient
  } cases[] = {
      {&workbook, "worksheets/sheet1.xml", "/xl/worksheets/sheet1.xml", "="},
      {&workbook, "../docProps/app.xml", "/docProps/app.xml", "="},
      {&workbook, "/xl/styles.xml", "/xl/styles.xml", "="},
      {&workbook, "./theme//theme1.xml", "/xl/theme/theme1.xml", "="},
      {&workbook, "#Sheet1!A1", "/xl/workbook.xml", "="},
      {&workbook, "%2e%2e/a.xml", "/a.xml", "="},
      {&workbook, "./a:b.xml", "/xl/a:b.xml", "="},
      {&sheet, "../drawings/drawing1.xml#frag", "/xl/drawings/drawing1.xml", "="},
      {&sheet, "../media/a.png?x=1", "/xl/media/a.png", "="},
      {nullptr, "xl/workbook.xml", "/xl/workbook.xml", "="},
      {&workbook, "sub%2Fdir/a.xml", "/xl/sub%2Fdir/a.xml",
       "!forbidden percent encoding in OPC part name: /xl/sub%2Fdir/a.xml"},
      {&drawing, "media\\image1.png", "/xl/drawings/media/image1.png",
       "!internal relationship target contains a backslash: media\\image1.png"},
      {&workbook, "a b.xml", "/xl/a b.xml", "!invalid character in OPC part name: /xl/a b.xml"},
      {&workbook, "../../x.xml", "!relationship target escapes package root: target=../../x.xml", "="},
      {nullptr, "../xl/workbook.xml",
       "!relationship target escapes package root: target=../xl/workbook.xml", "="},
      {nullptr, "", "!package relationship target does not name a part", "="},
      {nullptr, "#x", "!package relationship target does not name a part", "="},
      {&workbook, "urn:example:x", "!internal relationship target is an absolute IRI: urn:example:x", "="},
      {&workbook, "tel:12345", "!internal relationship target is an absolute IRI: tel:12345", "="},
      {&workbook, "a:b/c.xml", "!internal relationship target is an absolute IRI: a:b/c.xml", "="},
      {&workbook, "//server/share/a.xml",
       "!internal relationship target has an authority: //server/share/a.xml", "="},
      {&workbook, "/", "!relationship target does not name a package part: target=/", "="},
      {&workbook, "..", "!relationship target does not name a package part: target=..", "="},
      {&workbook, "a.", "/xl/a.", "!OPC part name segment ends with a dot in /xl/a."},
  };
  for (const auto& c : cases) {
    for (const bool lenient : {true, false}) {
      auto r = resolve_relationship_target(c.source, c.target, lenient);
      const std::string got = r ? r->str() : "!" + r.error().text();
      // Both branches are const strings, so the reference binds to the table entry without a copy.
      // "=" is never compared as an outcome itself.
      const std::string& want = (lenient || c.strict == "=") ? c.lenient : c.strict;
      EXPECT_EQ(got, want) << c.target << " lenient=" << lenient;
    }
  }
}

// These paths have no leading slash on either side, and an empty source means the package root.
TEST(RelationshipTarget, ZipPaths) {
  EXPECT_EQ(resolve_target_zip_path("xl/worksheets/sheet1.xml", "../media/image1.png").value(),
            "xl/media/image1.png");
  EXPECT_EQ(resolve_target_zip_path("", "xl/workbook.xml").value(), "xl/workbook.xml");
  // Backslashes in the source path are converted before its folder is taken. Otherwise the whole
  // path would be one segment and ".." would leave the package.
  EXPECT_EQ(resolve_target_zip_path("xl\\drawings\\d.xml", "../media/a.png").value(),
            "xl/media/a.png");
  // The fault is in the source path: the target is plain, yet the call still fails.
  EXPECT_EQ(resolve_target_zip_path("xl//a.xml", "b.xml").error().display(),
            "Invalid XLSX format: invalid OPC part name segment in /xl//a.xml");
  EXPECT_EQ(resolve_target_zip_path("", "../a.xml").error().display(),
            "Invalid XLSX format: relationship target escapes package root: target=../a.xml");
}

}  // namespace
}  // namespace tabvell::opc
