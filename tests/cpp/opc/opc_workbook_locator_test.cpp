// Locating the workbook part: by relationship, by content type, by the
// conventional name, with each fallback recorded, and the XLSB refusal.
#include <gtest/gtest.h>

#include "opc_test_util.h"
#include "opc/workbook_locator.h"

namespace tabvell::opc {
namespace {

using test::content_types;
using test::ct_default;
using test::ct_override;
using test::describe;
using test::Entries;
using test::rel;
using test::rels;

constexpr std::string_view kMain = test::kWorkbookType;
const std::string kXlsbMain = "application/vnd.ms-excel.sheet.binary.macroEnabled.main";

// One package layout and what locating its workbook must give. The layout is opened twice,
// leniently and strictly, and both outcomes are compared as text.
struct Case {
  std::string name;
  std::string overrides;              // Override elements
  // Absent and empty are different cases: std::nullopt leaves the item out of the zip, while
  // rels("") writes a relationships part with nothing in it. They lead to different diagnostics.
  std::optional<std::string> package_rels;  // nothing: no /_rels/.rels
  std::vector<std::string> parts;     // zip items besides the two above
  std::string lenient;                // part name, or "!" + error display
  // Compared whole and in order, for the lenient run only.
  std::vector<std::string> diagnostics;
  // Where a row expects a diagnostic that is not marked (info), the strict error is the text of
  // the first such one after "Invalid XLSX format: ". Info entries alone do not fail a strict
  // lookup, so the row that falls back with just an info line has the same part name in both
  // fields.
  std::string strict;                 // "=" when as lenient (and no diagnostics expected)
};

// Defaults cover rels, xml and bin, so a part without an Override still has a type. That is why a
// bare xl/workbook.xml is reported with application/xml. The parts share the same dummy body, so
// differences between rows come from names, types and relationships, not from part content.
Entries build(const Case& c) {
  Entries e = {{"[Content_Types].xml",
                content_types(ct_default("rels", "application/vnd.openxmlformats-package.relationships+xml") +
                              ct_default("xml", "application/xml") + ct_default("bin", "application/octet-stream") +
                              c.overrides)}};
  if (c.package_rels) e.emplace_back("_rels/.rels", *c.package_rels);
  for (const std::string& part : c.parts) e.emplace_back(part, "<x/>");
  return e;
}

// Folds success and failure into one string so a single comparison covers both. The mark cannot be
// confused with a located part, because the expected part names begin with a slash.
std::string outcome(const PackageResult<PartName>& r) {
  return r ? r->str() : std::string("!").append(r.error().display());
}

TEST(WorkbookPart, LocationAndFallbacks) {
  const std::string office = "officeDocument";
  // The rows go from a direct hit to the fallbacks. A relationship target of a main type wins;
  // with two relationships, rId1 of type application/xml loses to rId2 of the main type. Otherwise
  // parts are sought by content type: /xl/b.xml is declared first, yet /xl/A.xml is chosen because
  // candidates are sorted with case folded. A candidate matching the conventional name beats that
  // order, and is returned as /xl/workbook.xml even though it was declared as /XL/Workbook.xml.
  // The .bin refusal depends on the name found, not the declared type, and .BIN escapes it.
  const Case cases[] = {
      {"relationship",
       ct_override("/xl/workbook.xml", kMain),
       rels(rel("rId1", office, "xl/workbook.xml")),
       {"xl/workbook.xml"},
       "/xl/workbook.xml",
       {},
       "="},
      {"main type in other letter case",
       ct_override("/xl/wb.xml", "Application/VND.openxmlformats-officedocument.spreadsheetml.sheet.main+XML"),
       rels(rel("rId1", office, "xl/wb.xml")),
       {"xl/wb.xml"},
       "/xl/wb.xml",
       {},
       "="},
      {"no package relationships",
       ct_override("/xl/wb.xml", kMain),
       std::nullopt,
       {"xl/wb.xml"},
       "/xl/wb.xml",
       {"MissingPackageRelationships: package is missing /_rels/.rels",
        "CanonicalPartFallback(info): located Workbook part /xl/wb.xml through its content type"},
       "!Invalid XLSX format: package is missing /_rels/.rels"},
      {"two candidates by content type, sorted folded",
       ct_override("/xl/b.xml", kMain) + ct_override("/xl/A.xml", kMain),
       rels(""),
       {"xl/b.xml", "xl/A.xml"},
       "/xl/A.xml",
       {"MissingOfficeDocumentRelationship: package relationships contain no officeDocument relationship",
        "AmbiguousOfficeDocumentRelationship: content types identify multiple possible Workbook parts",
        "CanonicalPartFallback(info): located Workbook part /xl/A.xml through its content type"},
       "!Invalid XLSX format: package relationships contain no officeDocument relationship"},
      {"conventional name preferred among candidates, in its own spelling",
       ct_override("/xl/b.xml", kMain) + ct_override("/xl/A.xml", kMain) +
           ct_override("/XL/Workbook.xml", kMain),
       std::nullopt,
       {"xl/b.xml", "xl/A.xml", "XL/Workbook.xml"},
       "/xl/workbook.xml",
       {"MissingPackageRelationships: package is missing /_rels/.rels",
        "AmbiguousOfficeDocumentRelationship: content types identify multiple possible Workbook parts",
        "CanonicalPartFallback(info): located Workbook part /xl/workbook.xml through its content type"},
       "!Invalid XLSX format: package is missing /_rels/.rels"},
      {"two officeDocument relationships",
       ct_override("/xl/other.xml", "application/xml") + ct_override("/xl/workbook.xml", kMain),
       rels(rel("rId1", office, "xl/other.xml") + rel("rId2", office, "xl/workbook.xml")),
       {"xl/other.xml", "xl/workbook.xml"},
       "/xl/workbook.xml",
       {"AmbiguousOfficeDocumentRelationship: package contains more than one officeDocument relationship"},
       "!Invalid XLSX format: package contains more than one officeDocument relationship"},
      {"relationship target of a plain type, main part found by content type",
       ct_override("/xl/book.xml", "application/xml") + ct_override("/xl/wb.xml", kMain),
       rels(rel("rId1", office, "xl/book.xml")),
       {"xl/book.xml", "xl/wb.xml"},
       "/xl/wb.xml",
       {"CanonicalPartFallback(info): located Workbook part /xl/wb.xml through its content type"},
       "/xl/wb.xml"},
      {"relationship target of a plain type and nothing else",
       ct_override("/xl/book.xml", "application/xml"),
       rels(rel("rId1", office, "xl/book.xml")),
       {"xl/book.xml"},
       "/xl/book.xml",
       {"WorkbookContentTypeMismatch: Workbook part /xl/book.xml has unsupported content type "
        "application/xml"},
       "!Invalid XLSX format: Workbook part /xl/book.xml has unsupported content type application/xml"},
      {"external officeDocument and nothing to fall back on",
       "",
       rels(rel("rId1", office, "https://example.com/wb.xml", "External")),
       {},
       "!Missing required part: xl/workbook.xml",
       {"MalformedRelationship: relationship rId1 from / must have an internal target"},
       "!Invalid XLSX format: relationship rId1 from / must have an internal target"},
      {"conventional name without any main type",
       "",
       rels(""),
       {"xl/workbook.xml"},
       "/xl/workbook.xml",
       {"MissingOfficeDocumentRelationship: package relationships contain no officeDocument relationship",
        "WorkbookContentTypeMismatch: Workbook part /xl/workbook.xml has unsupported content type "
        "application/xml",
        "CanonicalPartFallback(info): using conventional /xl/workbook.xml because it was not "
        "discoverable through package relationships"},
       "!Invalid XLSX format: package relationships contain no officeDocument relationship"},
      {"xlsb package",
       ct_override("/xl/workbook.bin", kXlsbMain),
       rels(rel("rId1", office, "xl/workbook.bin")),
       {"xl/workbook.bin"},
       "!Invalid XLSX format: package is XLSB, not XLSX: the workbook part is /xl/workbook.bin. Read it "
       "with the XLSB reader, or open it through the format-detecting entry point",
       {"WorkbookContentTypeMismatch: Workbook part /xl/workbook.bin has unsupported content type "
        "application/vnd.ms-excel.sheet.binary.macroEnabled.main"},
       "!Invalid XLSX format: Workbook part /xl/workbook.bin has unsupported content type "
       "application/vnd.ms-excel.sheet.binary.macroEnabled.main"},
      {"a binary part of a main type is refused too, whoever found it",
       ct_override("/xl/workbook.bin", kMain),
       std::nullopt,
       {"xl/workbook.bin"},
       "!Invalid XLSX format: package is XLSB, not XLSX: the workbook part is /xl/workbook.bin. Read it "
       "with the XLSB reader, or open it through the format-detecting entry point",
       {"MissingPackageRelationships: package is missing /_rels/.rels",
        "CanonicalPartFallback(info): located Workbook part /xl/workbook.bin through its content type"},
       "!Invalid XLSX format: package is missing /_rels/.rels"},
      {"only lower-case .bin is binary",
       ct_override("/xl/workbook.BIN", kMain),
       rels(rel("rId1", office, "xl/workbook.BIN")),
       {"xl/workbook.BIN"},
       "/xl/workbook.BIN",
       {},
       "="},
      {"a second main part besides the relationship's",
       ct_override("/xl/workbook.xml", kMain) + ct_override("/xl/copy.xml", kMain),
       rels(rel("rId1", office, "xl/workbook.xml")),
       {"xl/workbook.xml", "xl/copy.xml"},
       "/xl/workbook.xml",
       {"AmbiguousOfficeDocumentRelationship: content types identify more than one Workbook part"},
       "!Invalid XLSX format: content types identify more than one Workbook part"},
  };
  for (const Case& c : cases) {
    // Adds the row's name to failure messages. The assertions on opening end the whole test, so
    // rows after a package that fails to open are not run, whereas a failed expectation lets the
    // loop go on.
    SCOPED_TRACE(c.name);
    auto pkg = test::open_entries(build(c));
    ASSERT_TRUE(pkg) << pkg.error().display();
    EXPECT_EQ(outcome(locate_workbook_part(*pkg)), c.lenient);
    // Read after the lookup, because the expected lines include the fallbacks that the lookup
    // itself records in the package.
    EXPECT_EQ(describe(pkg->diagnostics.items), c.diagnostics);
    // Built and opened afresh, so diagnostics from the lenient run cannot leak into this one.
    // Opening must succeed in strict mode as well: for the rows that expect a strict error, the
    // refusal has to come from the lookup.
    auto strict = test::open_entries(build(c), true);
    ASSERT_TRUE(strict) << strict.error().display();
    EXPECT_EQ(outcome(locate_workbook_part(*strict)), c.strict == "=" ? c.lenient : c.strict);
  }
}

// With the content types unparseable, no part can be recognised by its type, which leaves the
// relationship and the conventional name to decide. Both runs open leniently, and a broken
// [Content_Types].xml must not stop the package from opening.
TEST(WorkbookPart, UnreadableContentTypes) {
  const std::string office = "officeDocument";
  for (const bool with_conventional : {true, false}) {
    // The markup is cut off inside its first tag. The relationship points at an unconventional
    // name on purpose, so the result shows which of the two clues was used.
    Entries e = {{"[Content_Types].xml", "<Types"},
                 {"_rels/.rels", rels(rel("rId1", office, "xl/main.xml"))},
                 {"xl/main.xml", "<w/>"}};
    if (with_conventional) e.emplace_back("xl/workbook.xml", "<w/>");
    auto pkg = test::open_entries(e);
    ASSERT_TRUE(pkg);
    // The conventional part outranks the relationship's target when it exists; without it,
    // /xl/main.xml is accepted although its type is unknown.
    EXPECT_EQ(outcome(locate_workbook_part(*pkg)), with_conventional ? "/xl/workbook.xml" : "/xl/main.xml");
    const auto d = describe(pkg->diagnostics.items);
    // One diagnostic is common to both runs and its text is left unchecked; the conventional
    // fallback adds a second. This has to be an assertion that stops the test, since d[1] is read
    // next and would be out of range in a shorter list.
    ASSERT_EQ(d.size(), with_conventional ? 2u : 1u);
    if (with_conventional) {
      EXPECT_EQ(d[1], "CanonicalPartFallback(info): using conventional /xl/workbook.xml because it was "
                      "not discoverable through package relationships");
    }
  }
}

}  // namespace
}  // namespace tabvell::opc
