// The package manifest: registration rules, the written content types and
// relationships parts, deterministic zip output, and a package built through
// it that our reader and openpyxl both open.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "base/log.h"
#include "opc_test_util.h"
#include "opc/package.h"
#include "opc/workbook_locator.h"
#include "opc/manifest.h"

namespace tabvell::opc {
namespace {

// A std::string rather than a view, so that an expression like kRelBase + "worksheet" builds a
// full relationship type. The content types below are string views, which have no + with a
// literal, so they are wrapped in std::string where a text is put together.
const std::string kRelBase = test::kRelTypeBase;
constexpr std::string_view kWorkbookType = test::kWorkbookType;
constexpr std::string_view kSheetType = test::kWorksheetType;

// Folds success and failure into one string: "" means the call succeeded, so a single EXPECT_EQ
// checks the outcome and prints the real message when it differs.
std::string error_of(const PackageResult<void>& r) { return r ? std::string() : r.error().display(); }

// One manifest is carried through the whole test, so each expectation depends on what the calls
// before it registered. Reordering them changes the results.
TEST(Manifest, DefaultsAndParts) {
  PackageManifest m = manifest_new().value();
  // A new manifest already has these two defaults. Keys are extensions in lower case without the
  // dot.
  EXPECT_EQ(m.defaults, (std::map<std::string, std::string>{
                            {"rels", "application/vnd.openxmlformats-package.relationships+xml"},
                            {"xml", "application/xml"}}));
  // Extensions match without regard to case and repeating the same type is accepted, so "XML"
  // falls on the existing "xml" entry.
  EXPECT_EQ(error_of(manifest_add_default(m, "XML", "application/xml")), "");
  // A second type for a known extension is refused. The message gives the registered type first
  // and the new one after it.
  EXPECT_EQ(error_of(manifest_add_default(m, "xml", "text/xml")),
            "Invalid XLSX format: conflicting content types for .xml: application/xml and text/xml");
  // Neither call added an entry: the first matched an existing one, the second was refused.
  EXPECT_EQ(m.defaults.size(), 2u);

  EXPECT_EQ(error_of(manifest_add_part(m, "xl/workbook.xml", kWorkbookType)), "");
  // Registering the same part again with the same type succeeds and adds nothing.
  EXPECT_EQ(error_of(manifest_add_part(m, "xl/workbook.xml", kWorkbookType)), "");
  // Part names also compare without case, so this is the workbook again, now with another type.
  // The message shows the name as this call spelled it, with a leading slash.
  EXPECT_EQ(error_of(manifest_add_part(m, "XL/Workbook.xml", "text/xml")),
            "Invalid XLSX format: conflicting content types for /XL/Workbook.xml: " +
                std::string(kWorkbookType) + " and text/xml");
  // Emitted and raw parts exclude each other even when the content type agrees, unlike two emitted
  // registrations of one name.
  EXPECT_EQ(error_of(manifest_add_raw_part(m, "xl/workbook.xml", kWorkbookType)),
            "Invalid XLSX format: raw part /xl/workbook.xml collides with an emitted package part");
  EXPECT_EQ(error_of(manifest_add_raw_part(m, "xl/media/a.png", "image/png")), "");
  // The same exclusion in the other order. Backslashes become slashes and A.png matches a.png, so
  // this hits the raw part registered just before.
  EXPECT_EQ(error_of(manifest_add_part(m, "xl\\media\\A.png", "image/png")),
            "Invalid XLSX format: emitted part /xl/media/A.png collides with a raw preserved part");
  // The doubled slash leaves an empty segment, which is an error and not quietly collapsed.
  EXPECT_EQ(error_of(manifest_add_part(m, "xl//bad.xml", "a/b")),
            "Invalid XLSX format: invalid OPC part name segment in /xl//bad.xml");
  // The workbook and the raw image: raw parts are held in the same map as emitted ones, and the
  // refused calls left nothing behind.
  EXPECT_EQ(m.parts.size(), 2u);
  // Lookup ignores case, but the stored key keeps the spelling of the first registration.
  EXPECT_EQ(m.parts.find(test::pn("XL/WORKBOOK.XML"))->first.str(), "/xl/workbook.xml");
}

TEST(Manifest, RelationshipRules) {
  PackageManifest m = manifest_new().value();
  // The full worksheet relationship type, used by most calls below.
  const std::string ws = kRelBase + "worksheet";
  // A source and an internal target must be registered first.
  EXPECT_EQ(error_of(add_emitted_relationship(m, std::nullopt, "rId1", kRelBase + "officeDocument",
                                              "xl/workbook.xml", false)),
            "Invalid XLSX format: relationship rId1 from / targets unregistered part /xl/workbook.xml");
  // Neither the source nor the target is registered here, and the source is the one reported. A
  // source of std::nullopt, as in the call above, stands for the package root and needs no
  // registration.
  EXPECT_EQ(error_of(add_emitted_relationship(m, "xl/workbook.xml", "rId1", ws, "worksheets/sheet1.xml",
                                              false)),
            "Invalid XLSX format: relationship source /xl/workbook.xml is not an emitted part");
  ASSERT_TRUE(manifest_add_part(m, "xl/workbook.xml", kWorkbookType));
  ASSERT_TRUE(manifest_add_part(m, "xl/worksheets/sheet1.xml", kSheetType));
  // The same call that failed above. It can use rId1 because a refused relationship does not take
  // up its id.
  EXPECT_EQ(error_of(add_emitted_relationship(m, std::nullopt, "rId1", kRelBase + "officeDocument",
                                              "xl/workbook.xml", false)),
            "");
  // Targets are resolved against the folder of the source: worksheets/sheet1.xml from
  // /xl/workbook.xml names /xl/worksheets/sheet1.xml, which is registered.
  EXPECT_EQ(error_of(add_emitted_relationship(m, "xl/workbook.xml", "rId1", ws, "worksheets/sheet1.xml",
                                              false)),
            "");
  // Ids are unique per source, preserved or not; another source may reuse one.
  EXPECT_EQ(error_of(add_emitted_relationship(m, "xl/workbook.xml", "rId1", ws, "worksheets/sheet1.xml",
                                              false)),
            "Invalid XLSX format: duplicate relationship id rId1 for /xl/workbook.xml");
  EXPECT_EQ(error_of(add_preserved_relationship(m, "xl/workbook.xml", "rId1", ws, "worksheets/sheet1.xml",
                                                false)),
            "Invalid XLSX format: duplicate relationship id rId1 for /xl/workbook.xml");
  // The last argument marks the target as external, so it is neither resolved as a part name nor
  // looked up, and even this text is accepted.
  EXPECT_EQ(error_of(add_emitted_relationship(m, "xl/worksheets/sheet1.xml", "rId1", kRelBase + "hyperlink",
                                              "not a part at all", true)),
            "");
  // Targets that escape or name nothing: emitted fails, preserved is dropped with a warning.
  EXPECT_EQ(error_of(add_emitted_relationship(m, "xl/workbook.xml", "rId7", ws, "../../x.xml", false)),
            "Invalid XLSX format: relationship target escapes package root: target=../../x.xml");
  // This target stays inside the package but resolves to /media/image9.png, since ".." from /xl is
  // the root. The message shows the resolved name.
  EXPECT_EQ(error_of(add_emitted_relationship(m, "xl/workbook.xml", "rId8", kRelBase + "image",
                                              "../media/image9.png", false)),
            "Invalid XLSX format: relationship rId8 from /xl/workbook.xml targets unregistered part "
            "/media/image9.png");
  // The test keeps its own shared pointer to the sink, so the records can still be read after the
  // sink has been cleared.
  auto sink = std::make_shared<MemoryLogSink>();
  set_log_sink(sink, LogLevel::kWarn);
  // Dropping counts as success, so a caller learns of it from the log and not from the result.
  // From the folder /xl/worksheets this target would be /xl/media/image9.png, which is not
  // registered; the warning quotes the target as given.
  EXPECT_TRUE(add_preserved_relationship(m, "xl/worksheets/sheet1.xml", "rId2", kRelBase + "image",
                                         "../media/image9.png", false));
  // Three steps up from the two-level folder /xl/worksheets pass the root. The warning carries the
  // same error text an emitted relationship would have returned.
  EXPECT_TRUE(add_preserved_relationship(m, "xl/worksheets/sheet1.xml", "rId3", ws, "../../../x", false));
  clear_log_sink();
  const std::string t = "tabvell_xlsx::writer::manifest";
  EXPECT_EQ(sink->records(),
            (std::vector<MemoryLogSink::Entry>{
                {LogLevel::kWarn, t,
                 "dropping preserved relationship rId2 from /xl/worksheets/sheet1.xml: target part "
                 "../media/image9.png is not in the package"},
                {LogLevel::kWarn, t,
                 "dropping preserved relationship rId3 from /xl/worksheets/sheet1.xml: Invalid XLSX "
                 "format: relationship target escapes package root: target=../../../x"}}));
  // What remains is the external hyperlink; the two dropped relationships were not stored.
  EXPECT_EQ(m.relationships.at(test::pn("xl/worksheets/sheet1.xml")).size(), 1u);

  // Raw parts and claimed relationships parts exclude each other, in either order.
  EXPECT_EQ(error_of(manifest_add_raw_part(m, "xl/_rels/workbook.xml.rels", "application/xml")),
            "Invalid XLSX format: raw part /xl/_rels/workbook.xml.rels collides with an emitted package part");
  ASSERT_TRUE(manifest_add_part(m, "xl/styles.xml", "application/xml"));
  // Now the other order. /xl/styles.xml has no relationships yet, so its relationships part can
  // still be taken by a raw part, and the first relationship added from it must then fail.
  ASSERT_TRUE(manifest_add_raw_part(m, "xl/_rels/styles.xml.rels", "application/xml"));
  EXPECT_EQ(error_of(add_emitted_relationship(m, "xl/styles.xml", "rId1", kRelBase + "hyperlink",
                                              "https://x", true)),
            "Invalid XLSX format: relationships part /xl/_rels/styles.xml.rels collides with a raw "
            "preserved part");
  // A raw part may be a source.
  ASSERT_TRUE(manifest_add_raw_part(m, "xl/media/a.png", "image/png"));
  EXPECT_TRUE(add_emitted_relationship(m, "xl/media/a.png", "rId1", kRelBase + "hyperlink", "https://x", true));

  std::vector<std::string> entries;
  // The iteration yields the registered parts and also the relationships parts the manifest will
  // generate: five registered names and four generated ones. The raw styles.xml.rels appears once,
  // as the refused relationship claimed nothing.
  for (const PartName& n : manifest_entries_iter(m)) entries.push_back(n.str());
  // Sorted here so that the comparison does not depend on the iteration order.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{
                         "/_rels/.rels", "/xl/_rels/styles.xml.rels", "/xl/_rels/workbook.xml.rels",
                         "/xl/media/_rels/a.png.rels", "/xl/media/a.png", "/xl/styles.xml",
                         "/xl/workbook.xml", "/xl/worksheets/_rels/sheet1.xml.rels",
                         "/xl/worksheets/sheet1.xml"}));
}

// The items of a zip, in archive order, with their contents.
std::vector<std::pair<std::string, std::string>> unzip(const std::string& zip) {
  // The archive borrows the caller's bytes, which must stay alive until the contents have been
  // copied out.
  auto archive = ZipArchive::open(ByteSource::borrowed(zip)).value();
  std::vector<std::pair<std::string, std::string>> out;
  // Goes by index and not by name, so the archive order shows in the result and a repeated name
  // would appear as often as it occurs.
  for (std::uint64_t i = 0; i < archive->entry_count(); ++i) {
    std::string name(archive->entry_name(i));
    out.emplace_back(name, archive->open_entry(i, name).value().read_all().value());
  }
  return out;
}

// Registers parts and relationships out of order, writes the generated parts, and compares them
// byte for byte. A change in sorting, escaping or attribute order shows up here.
TEST(Manifest, WritesSortedContentTypesAndRelationshipsParts) {
  PackageManifest m = manifest_new().value();
  // Given in upper case, it comes out as Extension="png", the form that matches .png and .PNG
  // alike.
  ASSERT_TRUE(manifest_add_default(m, "PNG", "image/png"));
  // Seven parts give five overrides: image1.png and plain.xml already get their type from a
  // default. noext has no extension for a default to match, so it needs an override of its own.
  for (const auto& [path, type] : std::vector<std::pair<std::string, std::string_view>>{
           {"xl/workbook.xml", kWorkbookType},
           {"xl/worksheets/Sheet2.xml", kSheetType},
           {"xl/worksheets/sheet10.xml", kSheetType},
           {"xl/media/image1.png", "image/png"},    // its default says it all
           {"xl/media/image2.PNG", "image/x-png"},  // differs: an override
           {"docProps/plain.xml", "application/xml"},
           {"xl/noext", "text/plain"}}) {
    ASSERT_TRUE(manifest_add_part(m, path, type)) << path;
  }
  ASSERT_TRUE(add_emitted_relationship(m, std::nullopt, "rId1", kRelBase + "officeDocument",
                                       "xl/workbook.xml", false));
  // The & and the quotes must come out as &amp; and &quot;, or the Target attribute would not be
  // well-formed XML.
  ASSERT_TRUE(add_emitted_relationship(m, "xl/worksheets/Sheet2.xml", "rId1", kRelBase + "hyperlink",
                                       "https://example.com/?a=1&b=\"2\"", true));
  ASSERT_TRUE(add_emitted_relationship(m, "xl/worksheets/sheet10.xml", "rId1", kRelBase + "image",
                                       "../media/image1.png", false));
  // rId2 is added before rId1 on purpose: within one source the relationships are written in the
  // order they were added, not by id.
  ASSERT_TRUE(add_emitted_relationship(m, "xl/workbook.xml", "rId2", kRelBase + "worksheet",
                                       "worksheets/sheet10.xml", false));
  ASSERT_TRUE(add_emitted_relationship(m, "xl/workbook.xml", "rId1", kRelBase + "worksheet",
                                       "worksheets/Sheet2.xml", false));

  auto writer = ZipWriter::to_memory().value();
  ASSERT_TRUE(write_content_types_xml(writer, "[Content_Types].xml", m));
  ASSERT_TRUE(write_relationship_parts(m, writer));
  // The archive is closed before its bytes are taken, because a zip ends with the directory that
  // lists its entries.
  ASSERT_TRUE(writer.close());
  const auto items = unzip(writer.take_bytes());

  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
  const std::string rel_open =
      decl + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  using Item = std::pair<std::string, std::string>;
  // Names sort without case but not by numeric value: sheet10 comes before Sheet2 because "1"
  // sorts before "2", while plain byte order would put the capital S first. The relationships
  // parts follow the order of their sources, the package root first. Item names in the archive
  // have no leading slash, unlike the PartName attributes.
  EXPECT_EQ(items, (std::vector<Item>{
      {"[Content_Types].xml",
       decl + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
              "<Default Extension=\"png\" ContentType=\"image/png\"/>"
              "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
              "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
              "<Override PartName=\"/xl/media/image2.PNG\" ContentType=\"image/x-png\"/>"
              "<Override PartName=\"/xl/noext\" ContentType=\"text/plain\"/>"
              "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + std::string(kWorkbookType) + "\"/>"
              "<Override PartName=\"/xl/worksheets/sheet10.xml\" ContentType=\"" + std::string(kSheetType) + "\"/>"
              "<Override PartName=\"/xl/worksheets/Sheet2.xml\" ContentType=\"" + std::string(kSheetType) + "\"/>"
              "</Types>"},
      {"_rels/.rels",
       rel_open + "<Relationship Id=\"rId1\" Type=\"" + kRelBase + "officeDocument\" Target=\"xl/workbook.xml\"/>"
                  "</Relationships>"},
      {"xl/_rels/workbook.xml.rels",
       rel_open + "<Relationship Id=\"rId2\" Type=\"" + kRelBase + "worksheet\" Target=\"worksheets/sheet10.xml\"/>"
                  "<Relationship Id=\"rId1\" Type=\"" + kRelBase + "worksheet\" Target=\"worksheets/Sheet2.xml\"/>"
                  "</Relationships>"},
      {"xl/worksheets/_rels/sheet10.xml.rels",
       rel_open + "<Relationship Id=\"rId1\" Type=\"" + kRelBase + "image\" Target=\"../media/image1.png\"/>"
                  "</Relationships>"},
      {"xl/worksheets/_rels/Sheet2.xml.rels",
       rel_open + "<Relationship Id=\"rId1\" Type=\"" + kRelBase + "hyperlink\" "
                  "Target=\"https://example.com/?a=1&amp;b=&quot;2&quot;\" TargetMode=\"External\"/>"
                  "</Relationships>"},
  }));
}

// A small but complete workbook, every part registered in the manifest:
// two sheets, shared strings, styles, document properties and an external
// hyperlink.
std::string build_workbook() {
  const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  // The namespace of the r:id attributes inside the parts. The generated relationships parts use a
  // different one, under package/2006.
  const std::string r_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
  // Each entry is path, content type and XML. The r:id values must match the ids registered below,
  // and cells with t="s" hold an index into the shared strings: A1 has 0, "hello", and C3 has 1,
  // the word with the UTF-8 bytes C3 B6.
  const std::vector<std::tuple<std::string, std::string, std::string>> parts = {
      {"xl/workbook.xml", std::string(kWorkbookType),
       decl + "<workbook xmlns=\"" + ns + "\" xmlns:r=\"" + r_ns + "\"><sheets>"
              "<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Second &amp; last\" "
              "sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>"},
      {"xl/worksheets/sheet1.xml", std::string(kSheetType),
       decl + "<worksheet xmlns=\"" + ns + "\" xmlns:r=\"" + r_ns + "\"><sheetData>"
              "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>42.5</v></c></row>"
              "</sheetData><hyperlinks><hyperlink ref=\"A1\" r:id=\"rId1\"/></hyperlinks></worksheet>"},
      {"xl/worksheets/sheet2.xml", std::string(kSheetType),
       decl + "<worksheet xmlns=\"" + ns + "\"><sheetData><row r=\"3\"><c r=\"C3\" t=\"s\"><v>1</v></c>"
              "</row></sheetData></worksheet>"},
      {"xl/sharedStrings.xml",
       "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml",
       decl + "<sst xmlns=\"" + ns + "\" count=\"2\" uniqueCount=\"2\"><si><t>hello</t></si>"
              "<si><t>w\xC3\xB6rld</t></si></sst>"},
      {"xl/styles.xml", std::string(test::kStylesType),
       decl + "<styleSheet xmlns=\"" + ns + "\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/>"
              "</font></fonts><fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill>"
              "<patternFill patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border><left/>"
              "<right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" "
              "fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs><cellXfs count=\"1\"><xf numFmtId=\"0\" "
              "fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs><cellStyles count=\"1\">"
              "<cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>"},
      {"docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml",
       decl + "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/"
              "core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:creator>tabvell</dc:creator>"
              "</cp:coreProperties>"},
  };
  PackageManifest m = manifest_new().value();
  // The list that is registered here is also the one written to the archive below, so the two
  // cannot drift apart. EXPECT is used throughout because the ASSERT macros do not compile in a
  // function that returns a value.
  for (const auto& [path, type, xml] : parts) EXPECT_TRUE(manifest_add_part(m, path, type));
  // This type lies outside kRelBase, so it is spelled out in full.
  const std::string pkg_rel = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
  EXPECT_TRUE(add_emitted_relationship(m, std::nullopt, "rId1", kRelBase + "officeDocument", "xl/workbook.xml", false));
  EXPECT_TRUE(add_emitted_relationship(m, std::nullopt, "rId2", pkg_rel, "docProps/core.xml", false));
  EXPECT_TRUE(add_emitted_relationship(m, "xl/workbook.xml", "rId1", kRelBase + "worksheet", "worksheets/sheet1.xml", false));
  EXPECT_TRUE(add_emitted_relationship(m, "xl/workbook.xml", "rId2", kRelBase + "worksheet", "worksheets/sheet2.xml", false));
  // The workbook XML does not mention rId3 and rId4: styles and shared strings are found by their
  // relationship type.
  EXPECT_TRUE(add_emitted_relationship(m, "xl/workbook.xml", "rId3", kRelBase + "styles", "styles.xml", false));
  EXPECT_TRUE(add_emitted_relationship(m, "xl/workbook.xml", "rId4", kRelBase + "sharedStrings", "sharedStrings.xml", false));
  // The rId1 of the hyperlink element in sheet1. It does not clash with the workbook's rId1, as
  // ids are counted per source.
  EXPECT_TRUE(add_emitted_relationship(m, "xl/worksheets/sheet1.xml", "rId1", kRelBase + "hyperlink",
                                       "https://example.com/a?b=1&c=2", true));
  auto writer = ZipWriter::to_memory().value();
  // Six parts, then the content types, then three relationships parts (package, workbook, sheet1):
  // ten entries, an order the determinism test relies on.
  for (const auto& [path, type, xml] : parts) EXPECT_TRUE(writer.add(path, xml));
  EXPECT_TRUE(write_content_types_xml(writer, "[Content_Types].xml", m));
  EXPECT_TRUE(write_relationship_parts(m, writer));
  EXPECT_TRUE(writer.close());
  return writer.take_bytes();
}

TEST(Manifest, BuiltPackageReopensStrictlyWithoutDiagnostics) {
  const std::string zip = build_workbook();
  // Opened in strict mode, where a problem is an error instead of a note. The package borrows zip,
  // which must outlive it.
  auto pkg = open_package(ByteSource::borrowed(zip), true);
  ASSERT_TRUE(pkg) << pkg.error().display();
  auto workbook = locate_workbook_part(*pkg);
  ASSERT_TRUE(workbook) << workbook.error().display();
  EXPECT_EQ(workbook->str(), "/xl/workbook.xml");
  auto rels = read_part_relationships(*pkg, &*workbook, true);
  ASSERT_TRUE(rels) << rels.error().display();
  // Two worksheets, the styles and the shared strings.
  ASSERT_EQ((*rels)->relationships.size(), 4u);
  auto sheet_rels = relationships_for_path(*pkg, "xl/worksheets/sheet1.xml");
  ASSERT_TRUE(sheet_rels) << sheet_rels.error().display();
  ASSERT_EQ((*sheet_rels)->relationships.size(), 1u);
  // Written as &amp; and read back as a plain &, so the escaping survives the round trip.
  EXPECT_EQ((*sheet_rels)->relationships[0].resolved.external_target(), "https://example.com/a?b=1&c=2");
  // Moves the package away, so it has to be the last use of it.
  EXPECT_TRUE(into_diagnostics(std::move(*pkg)).empty());
}

// Zip entries carry a local date and time without a zone, so a writer that used the clock could
// give other bytes when the zone changes.
TEST(Manifest, OutputIsDeterministicAcrossRunsAndTimeZones) {
  const char* old_tz = std::getenv("TZ");
  // setenv may invalidate the pointer from getenv, so the value is copied first. After that old_tz
  // only tells whether TZ was set at all.
  const std::string saved = old_tz ? old_tz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  const std::string a = build_workbook();
  setenv("TZ", "America/St_Johns", 1);  // an offset of a fractional hour
  tzset();
  const std::string b = build_workbook();
  // Restores the zone before anything is compared, so a failed expectation cannot leave the tests
  // that follow in another one. An unset TZ is removed again, since an empty value is not the same
  // as none.
  if (old_tz) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  EXPECT_EQ(a, b);
  // Entries keep the order they were added in.
  const auto items = unzip(a);
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(items[0].first, "xl/workbook.xml");
  EXPECT_EQ(items[6].first, "[Content_Types].xml");
  EXPECT_EQ(items[7].first, "_rels/.rels");
}

TEST(ZipWriter, RefusesDuplicatesAndKeepsTheOldFileOnFailure) {
  auto writer = ZipWriter::to_memory().value();
  ASSERT_TRUE(writer.add("a.xml", "1"));
  // The second entry of the same name is refused as it is added, not at close.
  auto dup = writer.add("a.xml", "2");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().kind(), PackageError::Kind::Zip);

  const auto dir = std::filesystem::temp_directory_path() / ("tabvell_opc_writer_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "out.xlsx";
  // The temporary stream closes at the end of the statement, so the eight bytes are on disk before
  // a writer touches the path.
  std::ofstream(path, std::ios::binary) << "previous";
  {
    auto discarded = ZipWriter::to_file(path.string()).value();
    ASSERT_TRUE(discarded.add("a.xml", "1"));
    // Never closed: the previous file stays as it was.
  }
  // Eight is the length of "previous". The check comes after the block, once the unclosed writer
  // has been destroyed.
  EXPECT_EQ(std::filesystem::file_size(path), 8u);
  auto file = ZipWriter::to_file(path.string()).value();
  // This time the writer is closed, and the archive takes the place of the old file.
  ASSERT_TRUE(file.add("a.xml", "content"));
  ASSERT_TRUE(file.close());
  auto pkg = ZipArchive::open(ByteSource::file(path.string())).value();
  EXPECT_EQ(pkg->entry_name(0), "a.xml");
  // The index picks the entry: "a" is not its name, yet the content of a.xml comes back.
  EXPECT_EQ(pkg->open_entry(0, "a").value().read_all().value(), "content");
  std::filesystem::remove_all(dir);
}

TEST(Manifest, BuiltPackageOpensInOpenpyxl) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("tabvell_opc_openpyxl_" + std::to_string(::getpid()));  // runs of other checkouts share /tmp
  std::filesystem::create_directories(dir);
  const auto path = dir / "manifest.xlsx";
  // The file is complete once this statement ends, before the Python process reads it.
  std::ofstream(path, std::ios::binary) << build_workbook();
  const std::string script = std::string(TABVELL_SOURCE_DIR) + "/tests/cpp/opc/opc_openpyxl_check.py";
  // The PYTHON variable picks the interpreter, for instance one that has openpyxl installed;
  // otherwise python3 from the path is used.
  const char* python = std::getenv("PYTHON");
  // Standard error goes into the same pipe, so a traceback ends up in the text shown when the test
  // fails.
  const std::string command = std::string(python ? python : "python3") + " " + script + " " +
                              path.string() + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  // The pipe is read to its end first. Waiting before that could block both sides once the child
  // had filled the pipe.
  const int status = pclose(pipe);
  // Removed ahead of the checks, because both the skip and a failed ASSERT return from the test at
  // once.
  std::filesystem::remove_all(dir);
  // The script uses exit status 77 to say that openpyxl is missing. WEXITSTATUS has a meaning only
  // after a normal exit, hence the test before it.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "openpyxl is not installed";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  // Strings come quoted and numbers bare, so a cell read with the wrong type would differ. The
  // sheet name and the link show plain & characters again.
  EXPECT_EQ(out,
            "sheets=Data,Second & last\n"
            "Data!A1='hello'\n"
            "Data!A1 link=https://example.com/a?b=1&c=2\n"
            "Data!B1=42.5\n"
            "Second & last!C3='w\xC3\xB6rld'\n");
}

}  // namespace
}  // namespace tabvell::opc
