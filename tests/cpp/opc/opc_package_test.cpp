// Opening packages: the part index and its name problems, part lookup and
// reading (whole, streamed, bounded), content-type checks, and the cached,
// checked relationships of parts.
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "base/log.h"
#include "opc_test_util.h"
#include "opc/package.h"

namespace tabvell::opc {
namespace {

using test::content_types;
using test::ct_default;
using test::ct_override;
using test::describe;
using test::Entries;
using test::open_entries;
using test::pn;
using test::rel;
using test::rels;

// Content types with the two defaults the tests build on. The extra text is pasted in as finished
// XML, usually from ct_default and ct_override.
std::string ct_basic(std::string_view extra = {}) {
  return content_types(ct_default("rels", "application/vnd.openxmlformats-package.relationships+xml") +
                       ct_default("xml", "application/xml") + std::string(extra));
}

// Reads a part by its path through a stream. It returns a value, so it uses EXPECT and not ASSERT:
// a failure is recorded, the result is "", and the calling test goes on.
std::string read_all(OpcPackage& pkg, std::string_view path) {
  auto stream = find_part_by_path(pkg, path);
  EXPECT_TRUE(stream) << path << ": " << stream.error().display();
  if (!stream) return {};
  auto bytes = stream->read_all();
  EXPECT_TRUE(bytes) << bytes.error().display();
  return bytes ? *bytes : std::string();
}

TEST(Package, OpensFromBorrowedOwnedAndFileSources) {
  // Borrowed by the first package, so it has to live as long as that package is read.
  const std::string zip = test::raw_zip(test::minimal_workbook());
  auto borrowed = open_package(ByteSource::borrowed(zip), false);
  ASSERT_TRUE(borrowed) << borrowed.error().display();
  EXPECT_EQ(read_all(*borrowed, "xl/worksheets/sheet1.xml"), "<worksheet/>");

  const auto path = std::filesystem::temp_directory_path() / ("tabvell_opc_source_" + std::to_string(::getpid()) + ".xlsx");
  std::ofstream(path, std::ios::binary) << zip;
  // The same bytes from a file, opened strictly: the minimal workbook must produce no problem at
  // all.
  auto from_file = open_package(ByteSource::file(path.string()), true);
  ASSERT_TRUE(from_file) << from_file.error().display();
  EXPECT_EQ(read_all(*from_file, "xl/workbook.xml"), "<workbook/>");
  EXPECT_TRUE(from_file->diagnostics.items.empty());
  std::filesystem::remove(path);

  // The stream keeps the archive alive after the package is gone.
  auto owned = open_package(ByteSource::owned(zip), false);
  ASSERT_TRUE(owned);
  // Taken while the package still exists; the next step moves the package away, and the stream is
  // read after that.
  auto stream = find_part_by_path(*owned, "xl/workbook.xml");
  ASSERT_TRUE(stream);
  EXPECT_TRUE(into_diagnostics(std::move(*owned)).empty());
  EXPECT_EQ(stream->read_all().value(), "<workbook/>");
}

// Each of these fails even though strict mode is off, because without readable content types or a
// valid archive there is nothing to be lenient about.
TEST(Package, OpenFailures) {
  const struct {
    std::string bytes;
    std::string error;
  } cases[] = {
      {"", "Missing required part: [Content_Types].xml"},  // an empty archive
      {"PK\x03\x04 not really a zip", "ZIP error: "},
      {test::raw_zip({{"xl/workbook.xml", "<w/>"}}), "Missing required part: [Content_Types].xml"},
      // A lower-case item is an ordinary (badly named) part, not the content types.
      {test::raw_zip({{"[content_types].xml", ct_basic()}}), "Missing required part: [Content_Types].xml"},
      {test::raw_zip({{"[Content_Types].xml", "\xFF\xFE<x/>"}}), "IO error: [Content_Types].xml is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto pkg = open_package(ByteSource::owned(c.bytes), false);
    ASSERT_FALSE(pkg) << c.error;
    // Compared up to the length of the expected text, so that what the zip library adds after "ZIP
    // error: " does not matter.
    EXPECT_EQ(pkg.error().display().substr(0, c.error.size()), c.error);
  }
  auto missing = open_package(ByteSource::file("/nonexistent/dir/x.xlsx"), false);
  ASSERT_FALSE(missing);
  // A file that cannot be opened counts as a zip error, not as an I/O error.
  EXPECT_EQ(missing.error().kind(), PackageError::Kind::Zip);
}

// One archive with many kinds of bad item names, opened leniently to see what is reported and how
// the parts are still found; then each kind alone in strict mode.
TEST(Package, ZipItemNameProblems) {
  Entries entries = {
      {"[Content_Types].xml", ct_basic()},
      {"xl/", ""},  // directories produce nothing
      {"xl/worksheets/", ""},
      {"xl/workbook.xml", "first"},
      {"XL/Workbook.xml", "second"},
      {"xl\\worksheets\\sheet1.xml", "backslashed"},
      {"xl/a.xml", "a"},
      {"xl/a.xml/b.xml", "b"},
      {"XL", "folder-like"},
      {"", "empty"},
      {"xl/a b.xml", "blank"},
      {"[Content_Types].xml", ct_basic()},
  };
  auto pkg = open_entries(entries);
  ASSERT_TRUE(pkg) << pkg.error().display();
  // First come the problems with single names, in archive order, then the pairs where one part
  // name is a folder of another. The item XL is such a folder for five parts and appears as /xl.
  // For xl/a.xml/b.xml both ancestors are listed, the outer one first. The backslashes of the
  // sheet1 item are converted without a report.
  EXPECT_EQ(describe(pkg->diagnostics.items),
            (std::vector<std::string>{
                "EquivalentPartName: equivalent OPC part names include /XL/Workbook.xml",
                "InvalidPartName: Invalid XLSX format: invalid OPC part name: /",
                "InvalidPartName: Invalid XLSX format: invalid character in OPC part name: /xl/a b.xml",
                "EquivalentPartName: package contains more than one [Content_Types].xml stream",
                "DerivablePartName: derivable OPC part names: /xl and /xl/workbook.xml",
                "DerivablePartName: derivable OPC part names: /xl and /xl/worksheets/sheet1.xml",
                "DerivablePartName: derivable OPC part names: /xl and /xl/a.xml",
                "DerivablePartName: derivable OPC part names: /xl and /xl/a.xml/b.xml",
                "DerivablePartName: derivable OPC part names: /xl/a.xml and /xl/a.xml/b.xml",
                "DerivablePartName: derivable OPC part names: /xl and /xl/a b.xml",
            }));
  // Spot checks of the target field: for an equivalent name it is the later spelling, for an
  // invalid one the raw item name, and for a derivable pair the deeper name.
  const auto& d = pkg->diagnostics.items;
  EXPECT_EQ(d[0].target, "/XL/Workbook.xml");
  EXPECT_EQ(d[1].target, "");  // the zip item name
  EXPECT_EQ(d[3].target, "/[Content_Types].xml");
  EXPECT_EQ(d[4].target, "/xl/workbook.xml");
  // The first of the case-equivalent items is the key; lookup prefers the exact spelling.
  const auto& items = pkg->parts.at(pn("xl/workbook.xml"));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(pkg->parts.find(pn("XL/WORKBOOK.XML"))->first.str(), "/xl/workbook.xml");
  EXPECT_EQ(read_all(*pkg, "xl/workbook.xml"), "first");
  EXPECT_EQ(read_all(*pkg, "XL/Workbook.xml"), "second");
  // Neither item has this spelling, so the first one stored under the name is taken.
  EXPECT_EQ(read_all(*pkg, "Xl/workbook.XML"), "first");
  EXPECT_EQ(read_all(*pkg, "xl/worksheets/sheet1.xml"), "backslashed");
  EXPECT_EQ(read_all(*pkg, "xl/a b.xml"), "blank");  // admitted leniently, still readable
  // The content types stream is kept apart from the parts: asking for it as a part fails even
  // though the archive has two of them.
  EXPECT_EQ(find_part(*pkg, pn("[Content_Types].xml")).error().display(),
            "Missing required part: [Content_Types].xml");

  // Strict mode stops at the first problem, with the problem as the error.
  const struct {
    Entries entries;
    std::string error;
  } strict_cases[] = {
      {{{"[Content_Types].xml", ct_basic()}, {"a.xml", ""}, {"A.xml", ""}},
       "equivalent OPC part names include /A.xml"},
      {{{"[Content_Types].xml", ct_basic()}, {"xl\\a.xml", ""}}, "invalid OPC ZIP item name: xl\\a.xml"},
      {{{"[Content_Types].xml", ct_basic()}, {"xl/a b.xml", ""}},
       "invalid character in OPC part name: /xl/a b.xml"},
      {{{"[Content_Types].xml", ct_basic()}, {"a", ""}, {"a/b", ""}}, "derivable OPC part names: /a and /a/b"},
      {{{"[Content_Types].xml", ct_basic()}, {"[Content_Types].xml", ct_basic()}},
       "package contains more than one [Content_Types].xml stream"},
      {{{"[Content_Types].xml", "<Types/>"}}, "invalid [Content_Types].xml structure"},
  };
  for (const auto& c : strict_cases) {
    // The error is the message of the diagnostic behind the general prefix. The backslash that
    // lenient mode accepts silently is an error here, and the last case fails on the content of
    // the stream, not on a name.
    auto strict = open_entries(c.entries, true);
    ASSERT_FALSE(strict) << c.error;
    EXPECT_EQ(strict.error().display(), "Invalid XLSX format: " + c.error);
  }
}

// The Default element is not closed, so the XML does not parse. In lenient mode that costs one
// diagnostic and turns the content-type checks off, where text that is not UTF-8 makes the open
// fail.
TEST(Package, UnreadableContentTypesAcceptEveryPart) {
  auto pkg = open_entries({{"[Content_Types].xml", "<Types><Default></Types>"}, {"xl/a.bin", "x"}});
  ASSERT_TRUE(pkg) << pkg.error().display();
  ASSERT_EQ(pkg->diagnostics.items.size(), 1u);
  const PackageDiagnostic& d = pkg->diagnostics.items[0];
  EXPECT_EQ(d.kind, PackageDiagnosticKind::kMalformedContentType);
  EXPECT_EQ(d.part, "/[Content_Types].xml");
  // rfind with position 0 is a test for "starts with"; the words of the XML parser that follow are
  // left open.
  EXPECT_EQ(d.message.rfind("ignoring unreadable [Content_Types].xml: ", 0), 0u) << d.message;
  EXPECT_FALSE(pkg->content_types_readable);
  // No content type is known, so an arbitrary expected type passes, and this adds no diagnostic
  // either.
  EXPECT_TRUE(check_part_content_type(*pkg, pn("xl/a.bin"), "text/plain"));
  EXPECT_EQ(read_all(*pkg, "xl/a.bin"), "x");
  EXPECT_EQ(pkg->diagnostics.items.size(), 1u);
}

TEST(Package, ContentTypeChecks) {
  // The override differs from the expected "application/xml" in case alone. xl/blob has neither an
  // extension nor an override, so it has no content type.
  Entries entries = {{"[Content_Types].xml", ct_basic(ct_override("/xl/styles.xml", "Application/XML"))},
                     {"xl/styles.xml", "s"},
                     {"xl/blob", "b"},
                     {"xl/_rels/workbook.xml.rels", rels("")}};
  auto pkg = open_entries(entries);
  ASSERT_TRUE(pkg);
  // Relationships parts need no content type; a part without one is reported once.
  EXPECT_TRUE(effective_content_type(*pkg, pn("xl/_rels/workbook.xml.rels")));
  // Content types compare without case, so this passes and reports nothing.
  EXPECT_TRUE(check_part_content_type(*pkg, pn("xl/styles.xml"), "application/xml"));
  EXPECT_TRUE(check_part_content_type(*pkg, pn("xl/blob"), "application/xml"));
  // Repeated on purpose: the missing type is noted once per part, the mismatch on each check. Two
  // calls therefore leave three entries, and reading the part afterwards adds none.
  EXPECT_TRUE(check_part_content_type(*pkg, pn("xl/blob"), "application/xml"));
  EXPECT_EQ(read_all(*pkg, "xl/blob"), "b");
  EXPECT_EQ(describe(pkg->diagnostics.items),
            (std::vector<std::string>{
                "MissingContentType: part /xl/blob has no effective content type",
                "PartContentTypeMismatch: part /xl/blob has unexpected content type <missing>",
                "PartContentTypeMismatch: part /xl/blob has unexpected content type <missing>",
            }));
  // Strict: every call fails again with the missing content type.
  auto strict = open_entries(entries, true);
  ASSERT_TRUE(strict);
  // Twice, because the note that a part was already reported must not let the second call pass in
  // strict mode.
  for (int i = 0; i < 2; ++i) {
    auto r = check_part_content_type(*strict, pn("xl/blob"), "application/xml");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "part /xl/blob has no effective content type");
  }
  // Merely opening the part fails for the same reason, without a check of its type.
  EXPECT_EQ(find_part_by_path(*strict, "xl/blob").error().text(),
            "part /xl/blob has no effective content type");
  // The message shows the type as the package wrote it, not in a folded form.
  EXPECT_EQ(check_part_content_type(*strict, pn("xl/styles.xml"), "text/xml").error().text(),
            "part /xl/styles.xml has unexpected content type Application/XML");
  // Strict mode hands each problem back as an error and stores none of them.
  EXPECT_TRUE(strict->diagnostics.items.empty());
  // A missing part is named as the caller wrote it, while a malformed path, as in the next check,
  // is another kind of error and shows the leading slash.
  EXPECT_EQ(find_part_by_path(*strict, "xl/none.xml").error().display(),
            "Missing required part: xl/none.xml");
  EXPECT_EQ(find_part_by_path(*strict, "xl//x").error().display(),
            "Invalid XLSX format: invalid OPC part name segment in /xl//x");
}

// Each relationship of the workbook tries one rule. rId2, rId3, rId7 and rId8 must pass without a
// report: hyperlinks and images may be external, and the theme and PNG types differ from the usual
// ones in case alone.
TEST(Package, RelationshipsAreCheckedAndCachedOnce) {
  const std::string image = "image";
  Entries entries = {
      {"[Content_Types].xml",
       ct_basic(ct_default("png", "IMAGE/PNG") + ct_default("bin", "application/octet-stream") +
                ct_override("/xl/workbook.xml", test::kWorkbookType) +
                ct_override("/xl/styles.xml", "application/xml") +
                ct_override("/xl/theme/theme1.xml",
                            "application/vnd.openxmlformats-officedocument.THEME+xml"))},
      {"_rels/.rels", rels(rel("rId1", "officeDocument", "xl/workbook.xml"))},
      {"xl/workbook.xml", "<workbook/>"},
      {"xl/styles.xml", "<styleSheet/>"},
      {"xl/theme/theme1.xml", "<theme/>"},
      {"xl/media/a.png", "png"},
      {"xl/media/b.bin", "bin"},
      {"xl/media/c", "none"},
      {"xl/_rels/workbook.xml.rels",
       rels(rel("rId1", "worksheet", "https://example.com/x.xml", "External") +
            rel("rId2", "hyperlink", "https://example.com", "External") +
            rel("rId3", image, "https://example.com/a.png", "External") +
            rel("rId4", "worksheet", "_rels/workbook.xml.rels") +
            rel("rId5", "worksheet", "worksheets/missing.xml") +
            rel("rId6", "styles", "styles.xml") + rel("rId7", "theme", "theme/theme1.xml") +
            rel("rId8", image, "media/a.png") + rel("rId9", image, "media/b.bin") +
            rel("rId10", image, "media/c") + rel("rId11", "urn:custom", "../../x.xml"))},
      {"xl/worksheets/_rels/sheet1.xml.rels", "<Relationships"},
  };
  auto pkg = open_entries(entries);
  ASSERT_TRUE(pkg) << pkg.error().display();
  const PartName workbook = pn("xl/workbook.xml");
  // The source is passed as a pointer because a null pointer means the package itself.
  auto first = read_part_relationships(*pkg, &workbook, true);
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ((*first)->relationships.size(), 11u);  // nothing is removed by the checks
  // Eight reports for eleven relationships. The escaping target of rId11 comes first although it
  // is the last in the list: targets are resolved for the whole list before the single
  // relationships are checked. rId10 gives two entries, one for the missing type and one for the
  // mismatch that follows from it.
  EXPECT_EQ(describe(pkg->diagnostics.items),
            (std::vector<std::string>{
                "UnresolvedRelationshipTarget: Invalid XLSX format: relationship target escapes package "
                "root: target=../../x.xml",
                "MalformedRelationship: relationship rId1 from /xl/workbook.xml must have an internal target",
                "MalformedRelationship: relationship rId4 from /xl/workbook.xml targets a Relationships part",
                "MissingRelationshipTarget: missing relationship target /xl/worksheets/missing.xml from "
                "/xl/workbook.xml",
                "PartContentTypeMismatch: relationship target /xl/styles.xml has unexpected content type "
                "application/xml",
                "PartContentTypeMismatch: relationship target /xl/media/b.bin has unexpected content type "
                "application/octet-stream",
                "MissingContentType: part /xl/media/c has no effective content type",
                "PartContentTypeMismatch: relationship target /xl/media/c has unexpected content type "
                "<missing>",
            }));
  const auto& d = pkg->diagnostics.items;
  // Where a report is filed depends on its kind: a malformed relationship belongs to its source
  // and carries its id, a wrong content type belongs to the target part and has no id.
  EXPECT_EQ(d[1].part, "/xl/workbook.xml");
  EXPECT_EQ(d[1].relationship_id, "rId1");
  EXPECT_EQ(d[1].target, "https://example.com/x.xml");
  EXPECT_EQ(d[4].part, "/xl/styles.xml");
  EXPECT_EQ(d[4].relationship_id, std::nullopt);

  // Asked again, under another spelling: the same shared list, no new diagnostics.
  const PartName upper = pn("XL/Workbook.xml");
  auto second = read_part_relationships(*pkg, &upper, true);
  ASSERT_TRUE(second);
  // Pointer equality shows that the list came from the cache, whose key ignores case. The count of
  // eight that follows shows that the checks did not run again.
  EXPECT_EQ(second->get(), first->get());
  EXPECT_EQ(pkg->diagnostics.items.size(), 8u);

  // Targets open through their relationship; others give nothing.
  const auto& list = (*first)->relationships;
  // Index 5 is rId6. Its unexpected content type was reported, but in lenient mode the part still
  // opens.
  auto styles = part_for_relationship(*pkg, list[5]);
  ASSERT_TRUE(styles && *styles);
  EXPECT_EQ((*styles)->read_all().value(), "<styleSheet/>");
  for (const std::size_t i : {0u, 4u, 10u}) {  // external, missing, unresolved
    auto none = part_for_relationship(*pkg, list[i]);
    ASSERT_TRUE(none);
    // The call succeeds with an empty optional, so "no part to open" can be told apart from a real
    // failure.
    EXPECT_FALSE(none->has_value()) << i;
  }

  // A sheet without a relationships part: empty and silent; a broken one: empty and reported.
  const std::size_t before = pkg->diagnostics.items.size();
  // Neither sheet is in the archive as a part. The relationships are looked up by the name of the
  // source, which need not exist itself.
  auto sheet2 = relationships_for_path(*pkg, "xl/worksheets/sheet2.xml");
  ASSERT_TRUE(sheet2);
  EXPECT_TRUE((*sheet2)->relationships.empty());
  EXPECT_EQ(pkg->diagnostics.items.size(), before);
  auto sheet1 = relationships_for_path(*pkg, "xl/worksheets/sheet1.xml");
  ASSERT_TRUE(sheet1);
  EXPECT_TRUE((*sheet1)->relationships.empty());
  // Exactly one new entry, for the sheet whose relationships part breaks off in its first tag.
  ASSERT_EQ(pkg->diagnostics.items.size(), before + 1);
  EXPECT_EQ(pkg->diagnostics.items.back().message.rfind(
                "ignoring unreadable relationships for /xl/worksheets/sheet1.xml: XML error: ", 0),
            0u)
      << pkg->diagnostics.items.back().message;

  // Strict: the first problem is the error and nothing is cached.
  auto strict = open_entries(entries, true);
  ASSERT_TRUE(strict);
  auto failed = read_part_relationships(*strict, &workbook, true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "relationship target escapes package root: target=../../x.xml");
  // A failed read leaves the cache empty, so a later call does not mistake the failure for a
  // finished list.
  EXPECT_TRUE(strict->relationships_cache.empty());
}

// The loop asks twice. The second answer comes without a second report.
TEST(Package, MissingPackageRelationshipsAreReportedOnce) {
  auto pkg = open_entries({{"[Content_Types].xml", ct_basic()}});
  ASSERT_TRUE(pkg);
  for (int i = 0; i < 2; ++i) {
    auto r = read_part_relationships(*pkg, nullptr, true);
    ASSERT_TRUE(r);
    EXPECT_TRUE((*r)->relationships.empty());
  }
  EXPECT_EQ(describe(pkg->diagnostics.items),
            (std::vector<std::string>{
                "MissingRelationshipsPart: missing relationships part /_rels/.rels for /"}));
  // The package root has no part name, so the field is left empty.
  EXPECT_EQ(pkg->diagnostics.items[0].part, std::nullopt);
  auto strict = open_entries({{"[Content_Types].xml", ct_basic()}}, true);
  // The lenient diagnostic and the strict error share one text.
  EXPECT_EQ(read_part_relationships(*strict, nullptr, true).error().text(),
            "missing relationships part /_rels/.rels for /");
}

// A part of `size` zero bytes, Deflate-compressed by the zip writer.
std::string zip_with_zeros(std::size_t size) {
  // Tests use the result for parts that shrink far more than real sheets do. Checks are EXPECT
  // because the function returns the bytes.
  auto writer = ZipWriter::to_memory().value();
  EXPECT_TRUE(writer.add("[Content_Types].xml", ct_basic()));
  EXPECT_TRUE(writer.add("xl/big.xml", std::string(size, '\0')));
  EXPECT_TRUE(writer.close());
  return writer.take_bytes();
}

// Every entry written reads back as it went in, whatever way it was
// written: stored (a few hundred bytes at most), deflated whole or in
// pieces, and at the large-part level, where bytes that do not compress
// (a picture) must not grow past a small share of their size.
TEST(Package, WrittenEntriesOfEverySizeReadBack) {
  // A fixed seed, so each run writes the same bytes and a failure can be repeated.
  std::mt19937 rng(7);
  const auto noise = [&](std::size_t n) {
    std::string out(n, '\0');
    // The cast keeps the low eight bits of each number, which gives bytes that deflate cannot
    // shrink.
    for (char& c : out) c = static_cast<char>(rng());
    return out;
  };
  std::string text;
  while (text.size() < (3u << 20)) text += "<c r=\"B" + std::to_string(rng() % 99999) + "\"><v>1</v></c>";
  // The sizes run from nothing over 255 and 256 bytes to about 3 MiB, with text that compresses
  // well and noise that does not.
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"xl/empty.xml", ""},
      {"xl/one.xml", "x"},
      {"xl/stored.xml", noise(255)},
      {"xl/deflated.xml", std::string(256, 'a')},
      {"xl/noise.bin", noise(300000)},
      {"xl/large.xml", text},
      {"xl/large.bin", noise(3u << 20)},
  };
  auto writer = ZipWriter::to_memory().value();
  ASSERT_TRUE(writer.add("[Content_Types].xml", ct_basic()));
  for (const auto& [name, bytes] : entries) ASSERT_TRUE(writer.add(name, bytes));
  ASSERT_TRUE(writer.close());
  const std::string zip = writer.take_bytes();
  // The bound allows a tenth of the text, the 3 MiB of noise plus one percent, and 400000 bytes
  // for everything else, of which the 300000 bytes of smaller noise are the largest share.
  EXPECT_LT(zip.size(), text.size() / 10 + (3u << 20) * 101 / 100 + 400000);
  auto pkg = open_package(ByteSource::borrowed(zip), false);
  ASSERT_TRUE(pkg);
  for (const auto& [name, bytes] : entries) EXPECT_EQ(read_all(*pkg, name), bytes) << name;
}

TEST(Package, DecompressionBombsFailNamingThePart) {
  // 11 MiB of zeros compress about a thousandfold: past the ratio limit.
  const std::string zip = zip_with_zeros(11u << 20);
  // Checks the setup: 11 MiB is 11534336 bytes, so fewer than 100000 compressed bytes mean a ratio
  // above 115, past the limit of 100.
  ASSERT_LT(zip.size(), 100000u);
  auto pkg = open_package(ByteSource::borrowed(zip), false);
  ASSERT_TRUE(pkg);
  auto bytes = read_part(*pkg, pn("xl/big.xml"));
  ASSERT_FALSE(bytes);
  // Opening the package was fine; the limit acts while a part is read and counts as an I/O error.
  EXPECT_EQ(bytes.error().kind(), PackageError::Kind::Io);
  // The message is checked in two pieces because the number between them depends on how well the
  // zip writer compressed.
  EXPECT_NE(bytes.error().display().find("part /xl/big.xml inflates past 100 times the "),
            std::string::npos)
      << bytes.error().display();
  EXPECT_NE(bytes.error().display().find(" compressed bytes read for it; refusing to read it (decompression bomb)"),
            std::string::npos);

  // The absolute limit, shown with a small one; streaming reads are bounded alike.
  ReadLimits small;
  // Half the size of the part used next, so the limit falls in the middle of reading.
  small.max_part_bytes = 100000;
  const std::string modest = zip_with_zeros(200000);
  auto limited = open_package(ByteSource::borrowed(modest), false, small);
  ASSERT_TRUE(limited);
  auto stream = find_part_by_path(*limited, "xl/big.xml");
  ASSERT_TRUE(stream);
  char buf[4096];
  std::size_t total = 0;
  // Starts as a success so the loop can assign to it. The loop ends on an error or on zero bytes,
  // the end of the part, and the check after it tells which one it was.
  PackageResult<std::size_t> got = std::size_t{0};
  while ((got = stream->read(buf, sizeof buf)) && *got > 0) total += *got;
  ASSERT_FALSE(got);
  // Bytes beyond the limit are not handed out, not even as part of the last chunk.
  EXPECT_LE(total, 100000u);
  EXPECT_EQ(got.error().display(),
            "IO error: part /xl/big.xml inflates past 100000 bytes; refusing to read it "
            "(decompression bomb)");
  // Below the limits the same part reads in chunks to its end.
  auto whole = open_package(ByteSource::borrowed(modest), false);
  auto chunks = find_part_by_path(*whole, "xl/big.xml");
  total = 0;
  while ((got = chunks->read(buf, sizeof buf)) && *got > 0) total += *got;
  ASSERT_TRUE(got);
  // Ending on zero and not on an error is not enough; the chunks must also add up to the full
  // size.
  EXPECT_EQ(total, 200000u);
}

// A sheet's records that make cells may compress far better than 100 to 1
// (blank cells differ by a byte or two): bytes its reader credits as work
// may inflate further; the same bytes credited with nothing are refused.
TEST(Package, BytesThatMadeCellsMayInflateFurther) {
  std::string block(64, '\0');
  // 64 different byte values (7, 158, 58 and so on), since 251 is prime and the factor 151 is no
  // multiple of it. Repeating the block compresses well, though less extremely than a run of
  // zeros.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 151 + 7) % 251);
  std::string part;
  while (part.size() < (11u << 20)) part += block;
  auto writer = ZipWriter::to_memory().value();
  ASSERT_TRUE(writer.add("[Content_Types].xml", ct_basic()));
  ASSERT_TRUE(writer.add("xl/cells.bin", part));
  ASSERT_TRUE(writer.close());
  const std::string zip = writer.take_bytes();
  // The next two checks pin the ratio between 100 and 1000, the range where the credit decides. If
  // the writer compressed differently, the test would stop here and not mislead.
  ASSERT_GT(part.size(), 100 * zip.size());
  ASSERT_LT(part.size(), 1000 * zip.size());
  for (const bool credited : {false, true}) {
    // A new package for each pass, so that nothing counted in the first one carries over.
    auto pkg = open_package(ByteSource::borrowed(zip), false);
    ASSERT_TRUE(pkg);
    auto stream = find_part_by_path(*pkg, "xl/cells.bin");
    ASSERT_TRUE(stream);
    char buf[65536];
    PackageResult<std::size_t> got = std::size_t{0};
    while ((got = stream->read(buf, sizeof buf)) && *got > 0) {
      // Credits what was just delivered before asking for more, because the next read is measured
      // against the credit given so far.
      if (credited) stream->credit(*got);
    }
    // The flag is the expected outcome as well: with credit the part reads to its end, without it
    // the read fails.
    EXPECT_EQ(static_cast<bool>(got), credited) << credited;
    if (credited) {
      EXPECT_EQ(stream->bytes_read(), part.size());
    }
  }
}

// What a part's records make beyond their bytes is checked as it is
// charged, also once the part has no more bytes to inflate (one record read
// whole): the refusal names that part, its stream reads no further, and a
// part passed over leaves neither its bytes nor its charges to the parts
// read after it.
TEST(Package, WorkChargedIsCheckedAtOnceAndPassedOverWithThePart) {
  auto writer = ZipWriter::to_memory().value();
  ASSERT_TRUE(writer.add("[Content_Types].xml", ct_basic()));
  for (const char* name : {"xl/link.bin", "xl/before.bin", "xl/after.bin"}) {
    ASSERT_TRUE(writer.add(name, std::string(64 * 1024, '\0')));
  }
  ASSERT_TRUE(writer.close());
  const std::string zip = writer.take_bytes();
  // Reads a stream to its end and returns "" on success or the text of the error, so that one
  // comparison covers both.
  const auto read_whole = [](PartStream& stream) {
    char buf[65536];
    PackageResult<std::size_t> got = std::size_t{0};
    while ((got = stream.read(buf, sizeof buf)) && *got > 0) {
    }
    return got ? std::string() : got.error().display();
  };
  // The part's own limit, then the package's (crossed first here).
  for (const bool package_first : {false, true}) {
    ReadLimits limits;
    // The two floors swap places, 1 MiB against 8 MiB, so that the lower one decides which limit
    // is crossed first.
    limits.ratio_floor = package_first ? 8u << 20 : 1u << 20;
    limits.package_ratio_floor = package_first ? 1u << 20 : 8u << 20;
    auto pkg = open_package(ByteSource::borrowed(zip), false, limits);
    ASSERT_TRUE(pkg);
    auto link = find_part_by_path(*pkg, "xl/link.bin");
    ASSERT_TRUE(link);
    // 64 KiB stay well below both floors. From here on the stream has no bytes left, so only
    // charges can cross a limit.
    ASSERT_EQ(read_whole(*link), "");  // read whole, within the limits
    // Charges in steps of 64 KiB and adds up those that were accepted. The 1 GiB bound ends the
    // loop if no charge is ever refused, and the check after it then fails.
    PackageResult<void> charged;
    std::uint64_t total = 0;
    while ((charged = link->charge(64 * 1024)) && total < (1u << 30)) total += 64 * 1024;
    ASSERT_FALSE(charged);
    // The refusal must come at the floor of 1 MiB or within one step of it, not at some later
    // read.
    EXPECT_LE(total, (1u << 20) + 64 * 1024);
    const std::string text = charged.error().display();
    EXPECT_NE(text.find(package_first ? "the parts of the package inflate past 100 times the "
                                      : "part /xl/link.bin inflates past 100 times the "),
              std::string::npos)
        << text;
    // Also when the limit of the package was crossed, the message names the part that crossed it.
    EXPECT_NE(text.find("/xl/link.bin"), std::string::npos) << text;
    char buf[16];
    // At the end of a part a read would normally give zero bytes; after a refused charge it must
    // be an error.
    EXPECT_FALSE(link->read(buf, sizeof buf));
    if (!package_first) continue;
    // What the part charged counts against the package until it is passed over.
    auto before = find_part_by_path(*pkg, "xl/before.bin");
    ASSERT_TRUE(before);
    // This part is small and has charged nothing. It fails because the package total is still over
    // its limit.
    EXPECT_NE(read_whole(*before).find("(decompression bomb)"), std::string::npos);
    // Both parts have to be passed over, as each added to the total. Only then is there room for
    // the next part.
    before->pass_over();
    link->pass_over();
    auto after = find_part_by_path(*pkg, "xl/after.bin");
    ASSERT_TRUE(after);
    EXPECT_EQ(read_whole(*after), "");
  }
}

// A name repeated in the archive is read as other zip readers read it: the
// last entry counts (the first, here, would not even parse).
TEST(Package, ARepeatedEntryIsReadAsTheLastOne) {
  auto pkg = open_entries({{"[Content_Types].xml", "<Types"},
                           {"xl/a.xml", "first"},
                           {"xl/a.xml", "last"},
                           {"xl\\a.xml", "backslashed"},
                           {"[Content_Types].xml", ct_basic()}});
  // The first content types stream breaks off in its first tag, so a lenient open with readable
  // types shows that the second one was used.
  ASSERT_TRUE(pkg) << pkg.error().display();
  EXPECT_TRUE(pkg->content_types_readable);
  // The last entry wins among those spelled exactly like this. The backslashed one comes later
  // still and has the same part name, but it loses to the exact spelling.
  EXPECT_EQ(read_all(*pkg, "xl/a.xml"), "last");
  // Repeats are still reported: one entry each for the second xl/a.xml, for its backslashed form,
  // and for the second content types stream.
  EXPECT_EQ(describe(pkg->diagnostics.items),
            (std::vector<std::string>{"EquivalentPartName: equivalent OPC part names include /xl/a.xml",
                                      "EquivalentPartName: equivalent OPC part names include /xl/a.xml",
                                      "EquivalentPartName: package contains more than one [Content_Types].xml stream"}));
}

// A part's data comes only stored or deflated: any other method could
// inflate without the limits seeing it, and is refused.
TEST(Package, OtherCompressionMethodsAreRefused) {
  std::string zip = test::raw_zip({{"[Content_Types].xml", ct_basic()}, {"xl/a.xml", "abc"}});
  // Starting at 1 skips the local header at the front of the file, so this finds the one of the
  // second entry, xl/a.xml.
  const std::size_t local = zip.find("PK\x03\x04", 1);
  // The directory records follow the order of the entries, so the last one is that of xl/a.xml.
  const std::size_t central = zip.rfind("PK\x01\x02");
  // The compression method is a 16-bit little-endian field, at offset 8 of a local header and
  // offset 10 of a directory record. Both are changed so that they agree.
  zip[local + 8] = 12;  // bzip2
  zip[central + 10] = 12;
  auto pkg = open_package(ByteSource::borrowed(zip), false);
  // The method does not matter until the part is read, so the package itself still opens.
  ASSERT_TRUE(pkg);
  auto bytes = read_part(*pkg, pn("xl/a.xml"));
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().display(), "ZIP error: part /xl/a.xml uses compression method 12, which packages do not use");
}

// The limits count the bytes that really come out and go in: a directory
// that declares a huge compressed size (or a tiny inflated one) changes
// nothing, and parts each below the limits are stopped together.
TEST(Package, InflationLimitsCountTheBytesReadNotTheSizesDeclared) {
  ReadLimits limits;
  // Low floors, so that a few megabytes of test data are enough to reach the limits.
  limits.ratio_floor = 1u << 20;
  limits.package_ratio_floor = 4u << 20;
  {
    std::string zip = zip_with_zeros(8u << 20);
    // In a directory record the name starts at offset 46. Moving on by 4 skips the signature just
    // examined, so the search advances to the next record.
    std::size_t central = zip.find("PK\x01\x02");
    while (zip.compare(central + 46, 10, "xl/big.xml") != 0) central = zip.find("PK\x01\x02", central + 4);
    // Measured against this declared size of 0xF0F0F0F0 bytes, 8 MiB would look like no
    // compression at all, and a check that relied on it would let the part through.
    for (int k = 0; k < 4; ++k) zip[central + 20 + k] = '\xF0';       // compressed size: about 4 GB
    // The size is little-endian, so the bytes 10 00 00 00 stand for 16.
    for (int k = 0; k < 4; ++k) zip[central + 24 + k] = k ? '\0' : '\x10';  // inflated size: 16 bytes
    auto pkg = open_package(ByteSource::borrowed(zip), false, limits);
    ASSERT_TRUE(pkg);
    auto stream = find_part_by_path(*pkg, "xl/big.xml");
    ASSERT_TRUE(stream) << stream.error().display();
    char buf[65536];
    PackageResult<std::size_t> got = std::size_t{0};
    while ((got = stream->read(buf, sizeof buf)) && *got > 0) {
    }
    ASSERT_FALSE(got);
    // Stopped at the floor of 1 MiB, give or take one buffer, and long before the 8 MiB are out.
    EXPECT_LE(stream->bytes_read(), (1u << 20) + sizeof buf);
    EXPECT_NE(got.error().display().find("(decompression bomb)"), std::string::npos) << got.error().display();
  }
  {
    auto writer = ZipWriter::to_memory().value();
    ASSERT_TRUE(writer.add("[Content_Types].xml", ct_basic()));
    // Each part has 900000 bytes, below the 1 MiB floor for a single part, so what stops the loop
    // must be the total of the package.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(writer.add("xl/p" + std::to_string(i) + ".xml", std::string(900000, '\0')));
    ASSERT_TRUE(writer.close());
    const std::string zip = writer.take_bytes();
    auto pkg = open_package(ByteSource::borrowed(zip), false, limits);
    ASSERT_TRUE(pkg);
    int read = 0;
    PackageResult<std::string> last = std::string();
    // Ends with the first part that fails and leaves its error in last.
    for (int i = 0; i < 10 && last; ++i) {
      last = read_part(*pkg, pn("xl/p" + std::to_string(i) + ".xml"));
      if (last) ++read;
    }
    ASSERT_FALSE(last);
    // Four parts make 3600000 bytes, below 4 MiB (4194304); a fifth would make 4500000.
    EXPECT_EQ(read, 4);  // 3.6 MB read; the fifth part passes 4 MB
    EXPECT_NE(last.error().display().find("the parts of the package inflate past 100 times the "), std::string::npos)
        << last.error().display();
    // Reading the same parts again in a new package starts from nothing.
    auto again = open_package(ByteSource::borrowed(zip), false, limits);
    // The totals belong to the opened package, not to the bytes it borrows.
    EXPECT_TRUE(read_part(*again, pn("xl/p9.xml")));
  }
}

TEST(Package, CorruptEntryDataIsAnIoError) {
  std::string zip = test::raw_zip({{"[Content_Types].xml", ct_basic()}, {"xl/a.xml", "abcdef"}});
  // The helper stores data uncompressed, so the text can be found in the archive and changed in
  // place without altering a length.
  const std::size_t at = zip.find("abcdef");
  zip[at] = 'X';  // the stored checksum no longer matches
  auto pkg = open_package(ByteSource::borrowed(zip), false);
  ASSERT_TRUE(pkg);
  auto bytes = read_part(*pkg, pn("xl/a.xml"));
  ASSERT_FALSE(bytes);
  // An I/O error and not a zip error: the archive opened well, and the fault was met while
  // reading.
  EXPECT_EQ(bytes.error().kind(), PackageError::Kind::Io);
  EXPECT_EQ(bytes.error().display().rfind("IO error: reading part /xl/a.xml: ", 0), 0u)
      << bytes.error().display();
}

// A deflated entry whose data, checksum or sizes were damaged after it was
// written: every read fails with an I/O error naming the part, never with
// wrong bytes, a crash or a hang.
TEST(Package, DamagedDeflatedEntriesAreIoErrors) {
  // Repetitive enough to be deflated, but varied enough that the compressed data is long enough
  // for the garbled stretch below.
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "<c r=\"A" + std::to_string(i) + "\"><v>" + std::to_string(i * 7) + "</v></c>";
  auto writer = ZipWriter::to_memory().value();
  ASSERT_TRUE(writer.add("[Content_Types].xml", ct_basic()));
  ASSERT_TRUE(writer.add("xl/a.xml", text));
  ASSERT_TRUE(writer.close());
  const std::string good = writer.take_bytes();
  // The central directory record of xl/a.xml and where its data starts.
  std::size_t central = good.find("PK\x01\x02");
  // Walks the directory records by their signature until the name at offset 46 is xl/a.xml.
  while (central != std::string::npos && good.compare(central + 46, 8, "xl/a.xml") != 0) {
    central = good.find("PK\x01\x02", central + 4);
  }
  ASSERT_NE(central, std::string::npos);
  // The first occurrence of the name is in the local header, directly before the data.
  const std::size_t data = good.find("xl/a.xml") + 8;
  // Flips bits in a 32-bit little-endian field of a fresh copy, so each case carries a single
  // fault.
  auto patched = [&](std::size_t at, std::uint32_t xor_mask) {
    std::string zip = good;
    for (int k = 0; k < 4; ++k) zip[at + k] = static_cast<char>(zip[at + k] ^ ((xor_mask >> (8 * k)) & 0xFF));
    return zip;
  };
  // A control: the undamaged archive must read back whole, or the failures below would prove
  // nothing.
  auto intact = open_package(ByteSource::borrowed(good), false);
  ASSERT_TRUE(intact);
  ASSERT_EQ(read_all(*intact, "xl/a.xml"), text);
  struct Case {
    const char* what;
    std::string zip;
    const char* message;  // the end of the message, when it is fixed
  };
  // Overwrites 400 bytes well inside the compressed stream. What the decoder says about them
  // depends on the bytes, so this case has no fixed message.
  std::string garbled = good;
  for (std::size_t i = data + 2000; i < data + 2400; ++i) garbled[i] = static_cast<char>(i * 131);
  // Offset 16 of the record holds the checksum and 24 the inflated size. The text has 593015
  // bytes: flipping bit 8 gives 593271, too large, and flipping bit 0 gives 593014, too small.
  // Another text length could turn these directions round.
  const Case cases[] = {
      {"checksum", patched(central + 16, 0x01), "CRC error"},
      {"size declared too large", patched(central + 24, 0x0100), "Zip archive inconsistent"},
      {"size declared too small", patched(central + 24, 0x01), "Zip archive inconsistent"},
      {"compressed data garbled", garbled, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto pkg = open_package(ByteSource::borrowed(c.zip), false);
    // None of the faults is noticed at opening; they show once the data is read.
    ASSERT_TRUE(pkg);
    auto bytes = read_part(*pkg, pn("xl/a.xml"));
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().kind(), PackageError::Kind::Io);
    const std::string shown = bytes.error().display();
    EXPECT_EQ(shown.rfind("IO error: reading part /xl/a.xml: ", 0), 0u) << shown;
    if (c.message) {
      // Compares the tail of the message, since the part name and the library's own words come
      // before it.
      EXPECT_EQ(shown.substr(shown.size() - std::strlen(c.message)), c.message) << shown;
    }
    // Read in small pieces, the stream fails the same way and then stays failed.
    auto stream = find_part_by_path(*pkg, "xl/a.xml");
    ASSERT_TRUE(stream);
    char buf[1000];
    PackageResult<std::size_t> got = std::size_t{0};
    while ((got = stream->read(buf, sizeof buf)) && *got > 0) {
    }
    ASSERT_FALSE(got);
    // Small reads must end with the very message the whole read gave.
    EXPECT_EQ(got.error().display(), shown);
    // Asking again must not look like a normal end of the part, which would make the damaged data
    // seem complete.
    EXPECT_FALSE(stream->read(buf, sizeof buf));
  }
}

TEST(Package, DiagnosticsLogOnceWithKindPartAndMessage) {
  auto sink = std::make_shared<MemoryLogSink>();
  // The first and the third item are identical, to see whether repeats are merged. An item without
  // a part is logged as "/", and its target does not appear in the text.
  std::vector<PackageDiagnostic> items = {
      {PackageDiagnosticKind::kEquivalentPartName, DiagnosticSeverity::kWarning, "m1", std::nullopt,
       std::nullopt, "/x"},
      {PackageDiagnosticKind::kCanonicalPartFallback, DiagnosticSeverity::kInfo, "m2", "/xl/a.xml",
       std::nullopt, std::nullopt},
      {PackageDiagnosticKind::kEquivalentPartName, DiagnosticSeverity::kWarning, "m1", std::nullopt,
       std::nullopt, "/x"},
  };
  set_log_sink(sink, LogLevel::kWarn);
  // At the warning level the info item is filtered out, so this call logs two records and the next
  // one all three.
  log_package_diagnostics(items);
  set_log_sink(sink, LogLevel::kInfo);
  log_package_diagnostics(items);
  clear_log_sink();
  using E = MemoryLogSink::Entry;
  const std::string t = "tabvell_xlsx::reader";
  // Five records in item order. Equal items are not merged, neither within a call nor between the
  // two.
  EXPECT_EQ(sink->records(), (std::vector<E>{
                                 {LogLevel::kWarn, t, "EquivalentPartName in /: m1"},
                                 {LogLevel::kWarn, t, "EquivalentPartName in /: m1"},
                                 {LogLevel::kWarn, t, "EquivalentPartName in /: m1"},
                                 {LogLevel::kInfo, t, "CanonicalPartFallback in /xl/a.xml: m2"},
                                 {LogLevel::kWarn, t, "EquivalentPartName in /: m1"},
                             }));
  PackageDiagnostics strict;
  strict.strict = true;
  // In strict mode reporting a problem returns it as the error for the caller to pass on, and the
  // list stays empty.
  auto r = report_package_problem(strict, PackageDiagnosticKind::kMissingContentType, "gone");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Invalid XLSX format: gone");
  EXPECT_TRUE(strict.items.empty());
}

}  // namespace
}  // namespace tabvell::opc
