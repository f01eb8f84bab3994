// The XLSX package as the writer saves it: entries and their order, the
// workbook part with its names, content types and relationships, the theme,
// metadata and table parts, determinism, the file target, and texts that
// come back whole through the readers.
#include <expat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bridge/print_names.h"
#include "bridge/save_plan.h"
#include "core/sheet_view.h"
#include "core/workbook.h"
#include "opc/zip.h"
#include "xlsx/reader/shared_strings_part.h"
#include "xlsx/reader/table_part.h"
#include "ooxml/remembered.h"
#include "ooxml/default_theme.h"
#include "xlsx/writer/package_parts.h"
#include "xlsx/writer/workbook_part.h"
#include "xlsx/writer/xlsx_writer.h"

namespace tabvell::xlsx {

using ooxml::kDefaultThemeXml;
using ooxml::remember_theme_xml;
namespace {

namespace fs = std::filesystem;
using core::CellValue;

// Put before the expected markup wherever a part is compared whole. The theme is the exception:
// its text has a shorter declaration followed by a line feed, so it is compared without this.
const std::string kDecl = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

// The entries of an archive, in order, with their bytes.
std::vector<std::pair<std::string, std::string>> entries(const std::string& zip) {
  auto archive = opc::ZipArchive::open(opc::ByteSource::owned(zip)).value();
  std::vector<std::pair<std::string, std::string>> out;
  for (std::uint64_t i = 0; i < archive->entry_count(); ++i) {
    const std::string name(archive->entry_name(i));
    // Name and content go into strings of their own, so the result outlives the archive opened
    // here. Each entry is read to its end, so even a test that only wants the names unpacks every
    // part.
    out.emplace_back(name, archive->open_entry(i, name).value().read_all().value());
  }
  return out;
}

// Keeps the archive's order and any repeated entry, so comparing the result with a list checks
// order and count as well as presence.
std::vector<std::string> names(const std::string& zip) {
  std::vector<std::string> out;
  for (auto& [name, bytes] : entries(zip)) out.push_back(name);
  return out;
}

// Returns the first entry of that name. An absent one gives a marker holding the name rather than
// an empty string, so a failed comparison shows which part was lacking, and a test can compare
// with the marker to state that a part must not be written.
std::string entry(const std::string& zip, const std::string& name) {
  for (auto& [n, bytes] : entries(zip)) {
    if (n == name) return bytes;
  }
  return "<missing " + name + ">";
}

// Uses EXPECT and not ASSERT because a fatal assertion can only stand in a function returning
// void. A failed save therefore records its error and goes on with an empty string. The error text
// is only asked for when the check fails, which matters because a successful result has no error
// to show.
std::string save(const core::Workbook& wb) {
  auto bytes = write_xlsx_bytes(wb);
  EXPECT_TRUE(bytes) << bytes.error().display();
  return bytes ? *bytes : std::string();
}

// Dereferences the parse result unchecked, so the address must be a valid one. A single cell such
// as "B2" is accepted as well as a range with two corners.
core::CellRange range(const char* a1) { return *core::parse_range_address(a1); }

// The workbook without sheets shows which parts do not depend on content. Content types and
// relationships come last in the archive, after the parts they describe.
TEST(WriterPackage, EntriesInTheirOrder) {
  EXPECT_EQ(names(save(core::workbook_new_empty())),
            (std::vector<std::string>{"xl/workbook.xml", "xl/styles.xml", "xl/theme/theme1.xml", "docProps/app.xml",
                                      "[Content_Types].xml", "_rels/.rels", "xl/_rels/workbook.xml.rels"}));

  // Starts with one worksheet, so the two added below have indexes 1 and 2, and their parts are
  // sheet2.xml and sheet3.xml.
  core::Workbook wb = core::workbook_new();
  wb.add_worksheet("Second");
  wb.add_worksheet("Third");
  // One text cell is enough to bring in xl/sharedStrings.xml, which the empty workbook above goes
  // without.
  ASSERT_TRUE(wb.worksheet(0)->set_cell_text(0, 0, "text"));
  core::Table t;
  t.id = 3;
  t.name = t.display_name = "Sales";
  t.reference = range("A1:B3");
  // The same table goes in twice, both times with id 3, yet the parts are called table1.xml and
  // table2.xml: part numbers count the tables written and do not follow the id. Only the third
  // sheet has tables, so only sheet3.xml gets a relationships part.
  wb.worksheet(2)->add_table(t);
  wb.worksheet(2)->add_table(t);
  ASSERT_TRUE(wb.worksheet(1)->set_cell_formula(0, 0, "=SEQUENCE(2)", CellValue()));
  // The stored result is two rows of one cell, the spill of SEQUENCE(2). This dynamic array is
  // what calls for xl/metadata.xml in the list below.
  ASSERT_TRUE(wb.worksheet(1)->store_formula_result(0, 0, {{CellValue::number(1)}, {CellValue::number(2)}}));
  EXPECT_EQ(names(save(wb)),
            (std::vector<std::string>{
                "xl/workbook.xml", "xl/styles.xml", "xl/theme/theme1.xml", "xl/sharedStrings.xml", "xl/metadata.xml",
                "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml",
                "xl/tables/table1.xml", "xl/tables/table2.xml", "docProps/app.xml", "[Content_Types].xml",
                "_rels/.rels", "xl/_rels/workbook.xml.rels", "xl/worksheets/_rels/sheet3.xml.rels"}));
}

// A formula set in code that the legacy way of a file without the
// dynamic-array mark would compute otherwise is written as a one-cell
// dynamic array, with the metadata part; plain formulas stay plain, and a
// legacy formula read from a file keeps its reading.
TEST(WriterPackage, FormulasTheLegacyWayComputesOtherwiseAreDynamicArrays) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  // Rows and columns count from zero, so (0, 3) is D1 and the formulas of this test run down
  // column D from D1 to D4.
  ASSERT_TRUE(ws.set_cell_formula(0, 3, "=A1*2", CellValue()));
  ASSERT_TRUE(ws.set_cell_formula(1, 3, "=SUM(A1:A3)", CellValue()));
  std::string zip = save(wb);
  // Multiplying one cell and summing a plain range give the same result either way, so neither the
  // metadata part nor a cm attribute may appear.
  EXPECT_EQ(entry(zip, "xl/metadata.xml"), "<missing xl/metadata.xml>");
  EXPECT_EQ(entry(zip, "xl/worksheets/sheet1.xml").find("cm="), std::string::npos);

  // D3 and D4 hold the same formula text, which multiplies two ranges inside SUM. They differ in
  // the stored result and in the predicate set below, so any difference in their markup comes from
  // the legacy mark and not from the formula.
  ASSERT_TRUE(ws.set_cell_formula(2, 3, "=SUM(A1:A3*B1:B3)", CellValue::number(140)));
  ASSERT_TRUE(ws.set_cell_formula(3, 3, "=SUM(A1:A3*B1:B3)", CellValue::number(30)));
  // The predicate is asked by position key and answers true for (3, 3) alone, which is D4. D3
  // therefore counts as set in code and D4 as read from a file.
  ws.set_formulas_legacy([](std::uint64_t key) { return key == core::position_key(3, 3); });
  zip = save(wb);
  EXPECT_NE(entry(zip, "xl/metadata.xml"), "<missing xl/metadata.xml>");
  const std::string sheet = entry(zip, "xl/worksheets/sheet1.xml");
  // The leading equals sign is dropped on writing, and an empty stored value leaves out the v
  // element.
  EXPECT_NE(sheet.find(R"(<c r="D1"><f>A1*2</f></c>)"), std::string::npos) << sheet;
  // The cm attribute counts from one, so cm="1" points at the first cellMetadata record. That
  // record has v="0" and leads to the first futureMetadata entry, the one with fDynamic="1".
  EXPECT_NE(sheet.find(R"(<c r="D3" cm="1"><f t="array" ref="D3">SUM(A1:A3*B1:B3)</f><v>140</v></c>)"),
            std::string::npos) << sheet;
  EXPECT_NE(sheet.find(R"(<c r="D4"><f>SUM(A1:A3*B1:B3)</f><v>30</v></c>)"), std::string::npos) << sheet;
}

TEST(WriterPackage, ContentTypesAndRelationships) {
  core::Workbook wb = core::workbook_new();
  std::string zip = save(wb);
  // The overrides stand in the order of their part names, docProps before xl, and not in the order
  // of the archive entries, where the workbook part comes first.
  EXPECT_EQ(entry(zip, "[Content_Types].xml"),
            kDecl + R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                    R"(<Default Extension="xml" ContentType="application/xml"/>)"
                    R"(<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>)"
                    R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
                    R"(<Override PartName="/xl/theme/theme1.xml" ContentType="application/vnd.openxmlformats-officedocument.theme+xml"/>)"
                    R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
                    R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
                    R"(</Types>)");
  // The common beginning of the relationship types; each expected line adds the last word. The
  // namespace of the Relationships element is a different one and is written out.
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  // A new workbook says, in its document properties, which kind of program
  // wrote it: without them other programs calculate it anew on open.
  EXPECT_EQ(entry(zip, "_rels/.rels"),
            kDecl + R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                    R"(<Relationship Id="rId1" Type=")" + rel + R"(officeDocument" Target="xl/workbook.xml"/>)"
                    R"(<Relationship Id="rId2" Type=")" + rel + R"(extended-properties" Target="docProps/app.xml"/>)"
                    "</Relationships>");
  // Gives the workbook a shared strings part, so that the relationships checked below include one
  // for it.
  ASSERT_TRUE(wb.worksheet(0)->set_cell_text(0, 0, "x"));
  // A chartsheet listed between two worksheets: every sheet's relationship
  // leads to its own part, and the shared strings come before the theme.
  core::ChartSheet chart;
  chart.name = "Chart";
  wb.add_chartsheet(chart);
  wb.add_worksheet("Last");
  // A slot holds a kind and an index within that kind. The tab order becomes "Last" (worksheet 1),
  // "Chart" (chartsheet 0), "Sheet1" (worksheet 0), deliberately unlike the order in which the
  // worksheets were added.
  for (auto slot : {core::SheetSlot{core::SheetKind::Worksheet, 1}, core::SheetSlot{core::SheetKind::Chartsheet, 0},
                    core::SheetSlot{core::SheetKind::Worksheet, 0}}) {
    wb.append_sheet_slot(slot);
  }
  zip = save(wb);
  // Ids follow the tabs and then run on through styles, shared strings and theme, while file names
  // follow the index within the kind. The first tab is worksheet 1, so rId1 leads to
  // worksheets/sheet2.xml. Mixing up the two numberings would open the wrong sheet under a name.
  EXPECT_EQ(entry(zip, "xl/_rels/workbook.xml.rels"),
            kDecl + R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                    R"(<Relationship Id="rId1" Type=")" + rel + R"(worksheet" Target="worksheets/sheet2.xml"/>)"
                    R"(<Relationship Id="rId2" Type=")" + rel + R"(chartsheet" Target="chartsheets/sheet1.xml"/>)"
                    R"(<Relationship Id="rId3" Type=")" + rel + R"(worksheet" Target="worksheets/sheet1.xml"/>)"
                    R"(<Relationship Id="rId4" Type=")" + rel + R"(styles" Target="styles.xml"/>)"
                    R"(<Relationship Id="rId5" Type=")" + rel + R"(sharedStrings" Target="sharedStrings.xml"/>)"
                    R"(<Relationship Id="rId6" Type=")" + rel + R"(theme" Target="theme/theme1.xml"/>)"
                    "</Relationships>");
  const std::string workbook = entry(zip, "xl/workbook.xml");
  // Both sheetId and r:id go by place in the tab order, so each r:id must match the relationship
  // of the same number checked above.
  EXPECT_NE(workbook.find(R"(<sheets><sheet name="Last" sheetId="1" r:id="rId1"/><sheet name="Chart" sheetId="2" )"
                          R"(r:id="rId2"/><sheet name="Sheet1" sheetId="3" r:id="rId3"/></sheets>)"),
            std::string::npos)
      << workbook;
  // A chartsheet keeps the drawing the format requires of it, empty while
  // its chart cannot be written.
  EXPECT_EQ(entry(zip, "xl/chartsheets/sheet1.xml"),
            kDecl + R"(<chartsheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
                    R"(<sheetViews><sheetView workbookViewId="0"/></sheetViews><drawing r:id="rId1"/></chartsheet>)");
  // The target is relative to the folder of the chartsheet part, hence the step up before
  // drawings.
  EXPECT_NE(entry(zip, "xl/chartsheets/_rels/sheet1.xml.rels").find(R"(Target="../drawings/drawing1.xml")"),
            std::string::npos);
  EXPECT_NE(entry(zip, "xl/drawings/drawing1.xml").find("<xdr:wsDr "), std::string::npos);
}

TEST(WriterWorkbookPart, NewWorkbookAndSettings) {
  core::Workbook wb = core::workbook_new();
  const std::string head = kDecl + R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                                   R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)";
  // Calls the workbook part on its own, without building an archive, so the whole text can be
  // compared. The calcPr element is there because a new workbook asks for calculation on open.
  EXPECT_EQ(workbook_part_xml(wb, bridge::plan_save(wb, nullptr)),
            head + R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets>)"
                   R"(<calcPr calcId="191029" fullCalcOnLoad="1"/></workbook>)");
  // Turning this off removes the whole calcPr element, as the second expected text shows, not just
  // its fullCalcOnLoad attribute.
  wb.settings.calc_on_open = false;
  wb.settings.date_1904 = true;
  // The number is written as four hexadecimal digits with its leading zero kept, 0F3A. The flag
  // that is false gets no attribute; the true one becomes lockWindows="1".
  wb.set_workbook_protection(core::WorkbookProtection{0x0F3A, false, true});
  wb.add_worksheet("Two");
  wb.add_worksheet("Three");
  wb.worksheet(1)->visibility = core::SheetVisibility::Hidden;
  wb.worksheet(2)->visibility = core::SheetVisibility::VeryHidden;
  // Counts from zero, like activeTab in the markup, so 2 is the sheet "Three".
  wb.active_sheet = 2;
  EXPECT_EQ(workbook_part_xml(wb, bridge::plan_save(wb, nullptr)),
            head + R"(<workbookPr date1904="1"/><workbookProtection lockWindows="1" workbookPassword="0F3A"/>)"
                   R"(<bookViews><workbookView activeTab="2"/></bookViews>)"
                   R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/>)"
                   R"(<sheet name="Two" sheetId="2" state="hidden" r:id="rId2"/>)"
                   R"(<sheet name="Three" sheetId="3" state="veryHidden" r:id="rId3"/></sheets></workbook>)");
  // Even with no sheets the sheets element is written, empty.
  const core::Workbook empty = core::workbook_new_empty();
  EXPECT_EQ(workbook_part_xml(empty, bridge::plan_save(empty, nullptr)).find("<sheets></sheets>") != std::string::npos,
            true);
  // A view a file held with every setting at its default comes back; none
  // is made up for a file without one.
  core::Workbook read = core::workbook_new_empty();
  read.add_worksheet("Sheet1");
  KeptWorkbookMarkup kept;
  EXPECT_EQ(workbook_part_xml(read, bridge::plan_save(read, nullptr), &kept).find("bookViews"), std::string::npos);
  // The only change between the two checks, so the empty workbookView element comes from this flag
  // and not from any setting of the workbook.
  kept.has_view = true;
  EXPECT_NE(workbook_part_xml(read, bridge::plan_save(read, nullptr), &kept)
                .find("<bookViews><workbookView/></bookViews><sheets>"),
            std::string::npos);
}

TEST(WriterWorkbookPart, DefinedNamesAndPrintNames) {
  // The chartsheet takes tab 0, which sets worksheet indexes and tab places one apart: "Q1 Data"
  // is worksheet 0 at tab 1, and "Bob's" is worksheet 1 at tab 2.
  core::Workbook wb = core::workbook_new_empty();
  core::ChartSheet chart;
  chart.name = "Chart";
  wb.add_chartsheet(chart);
  wb.append_sheet_slot({core::SheetKind::Chartsheet, 0});
  wb.append_sheet_slot({core::SheetKind::Worksheet, wb.add_worksheet("Q1 Data")});
  wb.append_sheet_slot({core::SheetKind::Worksheet, wb.add_worksheet("Bob's")});
  core::Worksheet& q1 = *wb.worksheet(0);
  q1.set_print_area(range("A1:D20"));
  // First and last row, both counted from zero and both included: (0, 0) is written as $1:$1, and
  // (0, 1) as $1:$2.
  q1.set_repeat_rows(0, 0);
  wb.worksheet(1)->set_print_area(range("B2"));
  wb.worksheet(1)->set_repeat_rows(0, 1);
  // With rows and columns both repeated, one Print_Titles name holds both ranges, rows first,
  // joined by a comma.
  wb.worksheet(1)->set_repeat_cols(0, 1);
  auto& names = wb.named_ranges();
  // The fields are scope, name, reference, comment and the hidden flag; no scope means the whole
  // workbook. The equals sign stored here is kept in the output, unlike that of a cell formula.
  names.add({std::nullopt, "Total", "=Sheet1!$A$1<2&\"x\"", std::string("the sum"), false});
  // The match with the built-in name ignores case. The output has $A$1:$D$20 from the page setup
  // for this sheet, not the $A$1 stored here.
  names.add({0u, "_XLNM.PRINT_AREA", "'Q1 Data'!$A$1", std::nullopt, true});  // gives way to the generated one
  names.add({std::nullopt, "_xlnm.Print_Area", "Kept!$A$1", std::nullopt, false});  // workbook scope stays
  // The scope is a worksheet index and is translated on writing: worksheet 1 stands at tab 2, so
  // the result is localSheetId="2".
  names.add({1u, "Local", "1", std::nullopt, false});
  // Says what the page setup says, and more than it holds: stays as it is.
  names.add({1u, "_xlnm.Print_Area", "'Bob''s'!$A$9:$C$9,'Bob''s'!$B$2", std::nullopt, true});
  names.add({7u, "Orphan", "1", std::nullopt, false});  // no such sheet: dropped
  // Stored names come first in the order they were added, then those made from the page setup,
  // which are marked hidden. "Bob's" gets no generated print area: the stored name already covers
  // $B$2 along with a second area, and generating one as well would define the name twice for one
  // sheet.
  const std::string xml = workbook_part_xml(wb, bridge::plan_save(wb, nullptr));
  // Sheet scopes count the sheet's place in the list, the chartsheet included.
  EXPECT_NE(xml.find(R"(<definedNames><definedName name="Total" comment="the sum">=Sheet1!$A$1&lt;2&amp;&quot;x&quot;)"
                     R"(</definedName><definedName name="_xlnm.Print_Area">Kept!$A$1</definedName>)"
                     R"(<definedName name="Local" localSheetId="2">1</definedName>)"
                     R"(<definedName name="_xlnm.Print_Area" localSheetId="2" hidden="1">)"
                     R"(&apos;Bob&apos;&apos;s&apos;!$A$9:$C$9,&apos;Bob&apos;&apos;s&apos;!$B$2</definedName>)"
                     R"(<definedName name="_xlnm.Print_Area" localSheetId="1" hidden="1">&apos;Q1 Data&apos;!$A$1:$D$20)"
                     R"(</definedName><definedName name="_xlnm.Print_Titles" localSheetId="1" hidden="1">)"
                     R"(&apos;Q1 Data&apos;!$1:$1</definedName>)"
                     R"(<definedName name="_xlnm.Print_Titles" localSheetId="2" hidden="1">)"
                     R"(&apos;Bob&apos;&apos;s&apos;!$1:$2,&apos;Bob&apos;&apos;s&apos;!$A:$B</definedName></definedNames>)"),
            std::string::npos)
      << xml;
  EXPECT_EQ(xml.find("Orphan"), std::string::npos);
}

TEST(WriterWorkbookPart, SheetNamesInReferences) {
  struct Case {
    const char* name;
    const char* quoted;
  };
  // Quotes are needed where a bare name would read as something else: a number (2024), a cell (A1,
  // r1c1, R) or a logical value (TRUE), or where it holds a space or sign. XFE1 goes bare because
  // the last column is XFD, so it cannot be a cell. An apostrophe inside the name is doubled.
  const std::vector<Case> cases = {
      {"Data", "Data"},         {"My Sheet", "'My Sheet'"}, {"Bob's", "'Bob''s'"},   {"2024", "'2024'"},
      {"Sales-2024", "'Sales-2024'"}, {"A1", "'A1'"},     {"r1c1", "'r1c1'"},       {"R", "'R'"},
      {"TRUE", "'TRUE'"},       {"Q1_Data", "Q1_Data"},     {"XFE1", "XFE1"},         {"a$b", "'a$b'"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(bridge::quoted_sheet_name(c.name), c.quoted) << c.name;
  // A single cell is still written as a range with both corners.
  EXPECT_EQ(bridge::format_print_area_ref("Sales-2024", range("A1")), "'Sales-2024'!$A$1:$A$1");
  // Columns count from zero: 2 is C, and 27 is AB, since 25 is Z and 26 is AA.
  EXPECT_EQ(bridge::format_print_titles_ref("Data", std::nullopt, std::pair<std::uint16_t, std::uint16_t>{2, 27}),
            "Data!$C:$AB");
  // With neither rows nor columns there is nothing to name, so no reference comes back.
  EXPECT_FALSE(bridge::format_print_titles_ref("Data", std::nullopt, std::nullopt));
}

TEST(WriterPackage, ThemeMetadataAndTables) {
  core::Workbook wb = core::workbook_new();
  std::string zip = save(wb);
  const std::string theme = entry(zip, "xl/theme/theme1.xml");
  // The comparison with the constant below would still hold if the constant itself were altered by
  // accident; the fixed size would then give it away.
  EXPECT_EQ(theme.size(), 10140u);
  EXPECT_EQ(theme, kDefaultThemeXml);
  EXPECT_EQ(theme.substr(0, 22), "<?xml version=\"1.0\"?>\n");
  // A theme kept from the file is written back as it came.
  remember_theme_xml(wb, "<a:theme kept/>\r\n");
  // The kept text is not even complete XML, with an attribute lacking a value and a prefix never
  // declared, and it ends in CR LF. It can only come back like this if the bytes are passed on
  // without parsing or tidying.
  EXPECT_EQ(entry(save(wb), "xl/theme/theme1.xml"), "<a:theme kept/>\r\n");

  // The text is the same for any workbook, as the function takes none. It holds two records,
  // fDynamic="1" first and fCollapsed="1" second, and their order matters because cells refer to
  // them by position through cm.
  EXPECT_EQ(metadata_part_xml(),
            kDecl + R"(<metadata xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                    R"(xmlns:xda="http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray">)"
                    R"(<metadataTypes><metadataType name="XLDAPR" minSupportedVersion="120000" copy="1" pasteAll="1" )"
                    R"(pasteValues="1" merge="1" splitFirst="1" rowColShift="1" clearFormats="1" clearComments="1" )"
                    R"(assign="1" coerce="1" cellMeta="1"/></metadataTypes><futureMetadata name="XLDAPR" count="2">)"
                    R"(<bk><extLst><ext uri="{bdbb8cdc-fa1e-496e-a857-3c3f30c029c3}"><xda:dynamicArrayProperties )"
                    R"(fDynamic="1" fCollapsed="0"/></ext></extLst></bk><bk><extLst><ext )"
                    R"(uri="{bdbb8cdc-fa1e-496e-a857-3c3f30c029c3}"><xda:dynamicArrayProperties fDynamic="0" )"
                    R"(fCollapsed="1"/></ext></extLst></bk></futureMetadata><cellMetadata count="2"><bk><rc t="1" )"
                    R"(v="0"/></bk><bk><rc t="1" v="1"/></bk></cellMetadata></metadata>)");
  // Nothing in this workbook is a dynamic array, so the part would be left out of its package.
  EXPECT_FALSE(needs_metadata_part(wb));

  core::Table t;
  t.id = 2;
  // Differs from the display name and holds markup characters, to show that the two are written
  // separately and that the name is escaped.
  t.name = "T<1>";
  t.display_name = "T1";
  t.reference = range("A1:D10");
  // The totals row lies inside the table's range but outside the filter: A1:D10 less one row gives
  // the autoFilter range A1:D9.
  t.totals_row_count = 1;
  t.totals_row_shown = true;
  core::TableColumn c1{1, "Region", std::nullopt, std::nullopt, std::string("Total"), std::nullopt};
  // The totals formula comes before the calculated one in these fields, but the markup needs
  // calculatedColumnFormula first.
  core::TableColumn c2{2, "Amount", core::TotalsRowFunction::Sum, std::string("SUBTOTAL(109,[Amount])"), std::nullopt,
                       std::string("[@Price]*[@Qty]")};
  // A function of None is not the same as no function: this column gets totalsRowFunction="none",
  // while the first column, with no function set, gets no such attribute.
  core::TableColumn c3{3, "None", core::TotalsRowFunction::None, std::nullopt, std::nullopt, std::nullopt};
  t.columns = {c1, c2, c3};
  // Without a style name the name attribute is left out, while the four flags are written even
  // when false.
  t.style_info = core::TableStyleInfo{std::nullopt, false, false, true, false};
  EXPECT_EQ(table_part_xml(t),
            kDecl + R"(<table xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" id="2" )"
                    R"(name="T&lt;1&gt;" displayName="T1" ref="A1:D10" totalsRowCount="1"><autoFilter ref="A1:D9"/>)"
                    R"(<tableColumns count="3"><tableColumn id="1" name="Region" totalsRowLabel="Total"/>)"
                    R"(<tableColumn id="2" name="Amount" totalsRowFunction="sum"><calculatedColumnFormula>)"
                    R"([@Price]*[@Qty]</calculatedColumnFormula><totalsRowFormula>SUBTOTAL(109,[Amount]))"
                    R"(</totalsRowFormula></tableColumn><tableColumn id="3" name="None" totalsRowFunction="none"/>)"
                    R"(</tableColumns><tableStyleInfo showFirstColumn="0" showLastColumn="0" showRowStripes="1" )"
                    R"(showColumnStripes="0"/></table>)");
  // What the table reader gets back is the table.
  auto back = read_table_part(table_part_xml(t));
  // Two layers are checked: the read must succeed, and it must have found a table. The message
  // tells the two failures apart, asking for the error only when there is one.
  ASSERT_TRUE(back && *back) << (back ? "no table" : back.error().display());
  EXPECT_EQ(**back, t);
}

TEST(WriterPackage, SameWorkbookSameBytes) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  // Enough cells, texts and links for an unstable order to show in the bytes. The texts repeat
  // every seven rows, so the shared strings get repeated use as well as new entries.
  for (std::uint32_t r = 0; r < 300; ++r) {
    ASSERT_TRUE(ws.set_cell_value(r, 0, CellValue::number(r * 1.25)));
    ASSERT_TRUE(ws.set_cell_text(r, 1, "row " + std::to_string(r % 7)));
    // Addresses count from one while r counts from zero, so row 0 has its link in C1.
    ASSERT_TRUE(ws.set_hyperlink("C" + std::to_string(r + 1), {"https://e.com/" + std::to_string(r), {}, {}, {}}));
  }
  const std::string first = save(wb);
  // Saves the same object again, so the first save must leave nothing behind that alters the
  // second.
  EXPECT_EQ(save(wb), first);
  // The process id keeps test runs at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("tabvell_writer_package_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path path = dir / "same.xlsx";
  ASSERT_TRUE(write_xlsx_file(wb, path.string()));
  std::ifstream in(path, std::ios::binary);
  // The file target must give the very bytes of the in-memory one.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), first);
  fs::remove_all(dir);
}

TEST(WriterPackage, FileTargetReplacesOnlyOnSuccess) {
  const fs::path dir = fs::temp_directory_path() / ("tabvell_writer_file_" + std::to_string(getpid()));
  // Clears what an earlier run with the same process id may have left; a stray file would spoil
  // the exact folder listing below.
  fs::remove_all(dir);
  fs::create_directories(dir);
  core::Workbook wb = core::workbook_new();
  ASSERT_TRUE(wb.worksheet(0)->set_cell_value(0, 0, CellValue::number(1)));

  // Over a file that is no package at all.
  const fs::path target = dir / "book.xlsx";
  // The stream is a temporary and closes at the end of this statement, so the old content is on
  // disk before the writer replaces it.
  std::ofstream(target, std::ios::binary) << "previous content";
  ASSERT_TRUE(write_xlsx_file(wb, target.string()));
  auto written = std::ifstream(target, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(written), {});
  // Full equality also shows that nothing of the previous content remains.
  EXPECT_EQ(bytes, save(wb));

  // A target that cannot be replaced (a folder) fails, and leaves no
  // temporary file beside it.
  const fs::path folder = dir / "folder.xlsx";
  fs::create_directories(folder);
  // Gives the folder content, so the checks after the failed write can show that it was neither
  // replaced nor emptied.
  std::ofstream(folder / "inside", std::ios::binary) << "x";
  const auto failed = write_xlsx_file(wb, folder.string());
  ASSERT_FALSE(failed);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::exists(folder / "inside"));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"book.xlsx", "folder.xlsx"}));

  // A folder that does not exist.
  EXPECT_FALSE(write_xlsx_file(wb, (dir / "missing" / "book.xlsx").string()));
  fs::remove_all(dir);
}

// Every XML part of the package is well-formed to expat.
void expect_well_formed(const std::string& zip) {
  for (const auto& [name, bytes] : entries(zip)) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    // The final 1 tells expat that this is all the input, which makes an element left open or an
    // empty part an error instead of a wait for more.
    const bool ok = XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), 1) == XML_STATUS_OK;
    EXPECT_TRUE(ok) << name << ": " << XML_ErrorString(XML_GetErrorCode(parser)) << " at byte "
                    << XML_GetCurrentByteIndex(parser);
    // Freed only after the message above has taken the error and position from the parser.
    XML_ParserFree(parser);
  }
}

// The first text is given with its length, 10, because a plain literal would end at the NUL. A
// carriage return must be escaped or an XML parser turns it into a line feed, and "_x0041_" must
// have its own underscore escaped or it reads back as "A".
TEST(WriterPackage, TextsComeBackWhole) {
  // Texts with everything XML cannot hold as it is: every one reads back
  // through the shared strings reader exactly as stored.
  const std::vector<std::string> texts = {
      std::string("nul\0inside", 10), "bell\x07", "tab\tand\nbreaks\r\nand\rreturns", " leading", "trailing ",
      "_x0041_ looks escaped", "_x005F_", "<&>\"'", "\xEF\xBF\xBE and \xEF\xBF\xBF", "caf\xC3\xA9 \xF0\x9F\x98\x80",
      "", "\x1F\x0B\x0C"};
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_TRUE(ws.set_cell_text(i, 0, texts[i]));
  ws.name = "S\x01heet";
  // The print area makes a defined name that quotes the sheet name, so the control character in it
  // reaches the workbook part in a second place.
  ws.set_print_area(range("A1:B2"));
  // The link's target and texts are only checked for well-formed output; they are not read back
  // here.
  ASSERT_TRUE(ws.set_hyperlink("B1", {"http://x/\x02", std::string("d\x03"), std::string("t\r\n"), std::nullopt}));
  const std::string zip = save(wb);
  expect_well_formed(zip);
  auto table = read_shared_strings_xml(entry(zip, "xl/sharedStrings.xml"));
  ASSERT_TRUE(table) << table.error().display();
  // All the texts differ, so each has its own entry, the empty one included. Stops the test on a
  // mismatch, since the loop below uses the positions of the texts to index the table.
  ASSERT_EQ(table->size(), texts.size());
  // Entries stand in the order the cells were filled, so text i is entry i.
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(table->entries[i].text().view(), texts[i]) << i;
}

}  // namespace
}  // namespace tabvell::xlsx
