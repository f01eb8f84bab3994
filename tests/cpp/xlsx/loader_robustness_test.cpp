// Damaged packages: a small but complete package is cut short part by part
// and has bytes replaced by XML's significant characters (and its archive
// bytes flipped), then loaded in both modes. Every load either gives a
// workbook or fails with an error that says what failed; none crashes (the
// ASan build runs this too).
#include <gtest/gtest.h>

#include <random>

#include "loader_test_util.h"

namespace tabvell::xlsx {
namespace {

using opc::test::rel;
using test::PackageBuilder;

// The undamaged package that each test starts from. Its parts refer to one another by relationship
// ids, shared string and style indexes, so damage to one part also reaches the code that follows
// those references. The cached values agree with the formulas: B1 is 45000.5, A2 doubles it to
// 90001, and B2 adds one for 90002. B3 has no formula text of its own and takes B2's through the
// shared index 0.
PackageBuilder seed() {
  PackageBuilder pkg;
  // A localSheetId counts all tabs, the chartsheet included: Chart is 0, so 1 means Data and 2
  // means "More & more". Moving a sheet in this list means changing those numbers too.
  pkg.workbook("<workbookPr date1904=\"1\"/><workbookProtection lockStructure=\"1\" workbookPassword=\"CC1A\"/>"
               "<sheets><sheet name=\"Chart\" r:id=\"rId5\"/><sheet name=\"Data\" r:id=\"rId1\"/>"
               "<sheet name=\"More &amp; more\" state=\"hidden\" r:id=\"rId2\"/></sheets><definedNames>"
               "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"1\">Data!$A$1:$C$3</definedName>"
               "<definedName name=\"_xlnm.Print_Titles\" localSheetId=\"2\">'More &amp; more'!$1:$2</definedName>"
               "<definedName name=\"Rate\">Data!$B$2</definedName></definedNames>")
      .workbook_rels(rel("rId1", "worksheet", "worksheets/sheet1.xml") + rel("rId2", "worksheet", "worksheets/sheet2.xml") +
                     rel("rId3", "sharedStrings", "sharedStrings.xml") + rel("rId4", "styles", "styles.xml") +
                     rel("rId5", "chartsheet", "chartsheets/sheet1.xml") + rel("rId6", "theme", "theme/theme1.xml") +
                     rel("rId7", "sheetMetadata", "metadata.xml"))
      .worksheet("xl/worksheets/sheet1.xml",
                 "<sheetPr><tabColor rgb=\"FFFF0000\"/></sheetPr><sheetData>"
                 "<row r=\"1\" ht=\"20\" customHeight=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\"><v>45000.5</v></c>"
                 "<c r=\"C1\" t=\"inlineStr\"><is><r><t>in</t></r><r><rPr><b/></rPr><t>line</t></r></is></c></row>"
                 "<row r=\"2\"><c r=\"A2\"><f>B1*2</f><v>90001</v></c><c r=\"B2\"><f t=\"shared\" ref=\"B2:B3\" si=\"0\">A2+1</f>"
                 "<v>90002</v></c><c r=\"C2\" t=\"e\"><v>#N/A</v></c></row><row r=\"3\"><c r=\"B3\"><f t=\"shared\" si=\"0\"/>"
                 "<v>1</v></c><c r=\"C3\" t=\"b\"><v>1</v></c></row></sheetData>"
                 "<mergeCells count=\"1\"><mergeCell ref=\"A3:A4\"/></mergeCells>"
                 "<hyperlinks><hyperlink ref=\"A1\" r:id=\"rId9\"/></hyperlinks><tableParts count=\"1\"><tablePart r:id=\"rId1\"/></tableParts>")
      .raw("xl/worksheets/_rels/sheet1.xml.rels",
           opc::test::rels(rel("rId1", "table", "../tables/table1.xml") +
                           rel("rId9", "hyperlink", "https://example.com/", "External") +
                           rel("rId2", "comments", "../comments1.xml")))
      .worksheet("xl/worksheets/sheet2.xml", "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c></row></sheetData>")
      .part("xl/tables/table1.xml", test::kTableType,
            "<table xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" id=\"1\" name=\"T\" "
            "displayName=\"T\" ref=\"A1:C3\"><tableColumns count=\"3\"><tableColumn id=\"1\" name=\"a\"/>"
            "<tableColumn id=\"2\" name=\"b\"/><tableColumn id=\"3\" name=\"c\"/></tableColumns></table>")
      .part("xl/comments1.xml", test::kCommentsType, "<comments/>")
      .part("xl/sharedStrings.xml", test::kSharedStringsType,
            "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>one</t></si>"
            "<si><r><t>t</t></r><r><rPr><i/></rPr><t>wo</t></r></si></sst>")
      .part("xl/styles.xml", opc::test::kStylesType,
            "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><numFmts count=\"1\">"
            "<numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/></numFmts><fonts count=\"1\"><font><sz val=\"11\"/>"
            "</font></fonts><cellXfs count=\"2\"><xf/><xf numFmtId=\"164\" applyNumberFormat=\"1\"/></cellXfs></styleSheet>")
      .part("xl/theme/theme1.xml", test::kThemeType,
            "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:themeElements><a:clrScheme>"
            "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1></a:clrScheme></a:themeElements></a:theme>")
      .part("xl/metadata.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheetMetadata+xml",
            "<metadata xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><metadataTypes count=\"1\">"
            "<metadataType name=\"XLDAPR\"/></metadataTypes></metadata>")
      .part("xl/chartsheets/sheet1.xml", test::kChartsheetType, "<chartsheet/>");
  return pkg;
}

// A load's outcome is a workbook or an error that names what failed.
void load_both_modes(const std::string& zip) {
  // Both loads borrow the same bytes, so the string has to stay alive and unchanged until the loop
  // ends.
  for (const bool strict : {false, true}) {
    auto got = load_xlsx_workbook(opc::ByteSource::borrowed(zip), strict);
    // The description is thrown away; building it reads through the loaded workbook, so a broken
    // state left behind by the load can show up here.
    if (got) {
      (void)test::describe_workbook(got->workbook);
      if (!strict) {
        // Chartsheets count as well, so a workbook whose worksheets were lost but whose chart
        // remains is accepted.
        EXPECT_GT(got->workbook.worksheet_count() + got->workbook.chartsheets().size(), 0u);
      }
      for (const auto& d : got->diagnostics) EXPECT_FALSE(d.message.empty());
    } else {
      const std::string error = got.error().display();
      const std::size_t colon = error.find(": ");
      // An error needs a prefix, ": " and at least one character after it. The position is checked
      // against npos first because npos + 2 wraps round to 1, which would satisfy the size check
      // alone.
      EXPECT_NE(colon, std::string::npos) << error;
      EXPECT_LT(colon + 2, error.size()) << error;
    }
  }
}

// Shows that the seed is sound even in strict mode. Without this the damage tests could pass on a
// package that fails to load before the damage matters.
TEST(LoaderRobustness, TheSeedLoads) {
  // The source owns its bytes here because the archive is a temporary, which a borrowed source
  // would outlive.
  auto got = load_xlsx_workbook(opc::ByteSource::owned(seed().zip()), true);
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->workbook.worksheet_count(), 2u);
  // Index 0 is Data although Chart is the first tab, since chartsheets are kept in a list of their
  // own.
  EXPECT_EQ(got->workbook.worksheets()[0].tables().size(), 1u);
}

TEST(LoaderRobustness, PartsCutShort) {
  const opc::test::Entries entries = seed().entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t size = entries[i].second.size();
    // For a part of 100 bytes the cuts are 0, 25, 50, 75 and 99. The test for zero keeps size - 1
    // from wrapping round to a huge length on an empty part.
    for (const std::size_t cut : {std::size_t{0}, size / 4, size / 2, size * 3 / 4, size ? size - 1 : 0}) {
      SCOPED_TRACE(entries[i].first + " cut at " + std::to_string(cut));
      // Each case starts from a fresh copy, so only one part is damaged at a time.
      opc::test::Entries damaged = entries;
      damaged[i].second.resize(cut);
      // The archive is built after the cut, so the damage is in the part's content and not in the
      // archive around it.
      load_both_modes(opc::test::raw_zip(damaged));
    }
  }
}

TEST(LoaderRobustness, BytesReplaced) {
  const opc::test::Entries entries = seed().entries();
  // A fixed seed makes each run draw the same damage, so a failure can be repeated. Both loops
  // share this generator, so a change to the number of draws in the first also changes what the
  // second does.
  std::mt19937 rng(20240611);
  static constexpr char kSignificant[] = "<>\"'&/=;:!?#\0 x1-$[]";
  // The length is given because the set holds a zero byte in its middle, where a string built from
  // the pointer alone would end. The 1 taken off is the literal's own terminator.
  const std::string significant(kSignificant, sizeof kSignificant - 1);
  for (int round = 0; round < 600; ++round) {
    opc::test::Entries damaged = entries;
    // Rounds 0, 1 and 2 make one, two and three changes, and then the cycle repeats.
    const int changes = 1 + round % 3;
    std::string trace;
    for (int k = 0; k < changes; ++k) {
      // These are references into the copy, so the write below changes the entry in place. Later
      // changes may hit the same entry, or even the same byte, again.
      auto& [name, content] = damaged[rng() % damaged.size()];
      // An empty part has no byte to replace, and the modulo below would divide by zero. The
      // change is used up, so a round can make fewer than planned.
      if (content.empty()) continue;
      const std::size_t at = rng() % content.size();
      content[at] = significant[rng() % significant.size()];
      trace += name + "@" + std::to_string(at) + " ";
    }
    // Names each part and offset that was hit, so a failing round can be rebuilt by hand.
    SCOPED_TRACE(trace);
    load_both_modes(opc::test::raw_zip(damaged));
  }
  // The archive itself: flipped bytes in headers, names and data.
  const std::string zip = seed().zip();
  for (int round = 0; round < 300; ++round) {
    std::string damaged = zip;
    const std::size_t at = rng() % damaged.size();
    // Flips one of the eight bits, so the byte is certain to differ; a replacement in the loop
    // above may happen to write the byte that was already there.
    damaged[at] = static_cast<char>(damaged[at] ^ (1 << (rng() % 8)));
    SCOPED_TRACE("archive byte " + std::to_string(at));
    load_both_modes(damaged);
  }
}

}  // namespace
}  // namespace tabvell::xlsx
