// The load driver over small packages: resources found by relationship or by
// their conventional names, sheet kinds and order, defined names scoped by
// the sheet they name, print settings, tables, what lenient mode passes over
// (each with a record) and what strict mode refuses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/drawing/sheet_drawings.h"
#include "core/table.h"
#include "loader_test_util.h"
#include "opc/diagnostics.h"
#include "ooxml/remembered.h"

namespace tabvell::xlsx {

using ooxml::remembered_styles_extras;
using ooxml::remembered_theme_xml;
namespace {

namespace fs = std::filesystem;
using opc::test::ct_override;
using opc::test::rel;
using test::PackageBuilder;

// Wraps ready-made row markup in the element a worksheet body needs; an empty string gives a sheet
// without cells.
std::string sheet_with(const std::string& cells) { return "<sheetData>" + cells + "</sheetData>"; }

// Two cell formats: index 0 uses the plain Calibri font, index 1 the bold Arial one. A cell with
// s="1" therefore comes out bold exactly when this part was read and applied, which is what the
// tests below look at.
constexpr const char* kStyles =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
    "<font><b/><sz val=\"14\"/><name val=\"Arial\"/></font></fonts>"
    "<cellXfs count=\"2\"><xf fontId=\"0\"/><xf fontId=\"1\" applyFont=\"1\"/></cellXfs></styleSheet>";
// Index 0 is plain text and index 1 is rich text in two runs, "ri" and a bold "ch", so a cell's
// index shows which kind of string was resolved.
constexpr const char* kSharedStrings =
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>first</t></si>"
    "<si><r><t>ri</t></r><r><rPr><b/></rPr><t>ch</t></r></si></sst>";
// The dark colour stands before the light one here, while the loaded palette begins with the light
// one; the two distinct values let a test see that swap.
constexpr const char* kTheme =
    "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:themeElements>"
    "<a:clrScheme name=\"x\"><a:dk1><a:srgbClr val=\"111111\"/></a:dk1><a:lt1><a:srgbClr val=\"EEEEEE\"/></a:lt1>"
    "</a:clrScheme></a:themeElements></a:theme>";

// The package is zipped anew for each call and the byte source owns the result, so one const
// builder can be loaded several times, for example leniently and then strictly.
XlsxResult<LoadedWorkbook> load(const PackageBuilder& pkg, bool strict = false) {
  return load_xlsx_workbook(opc::ByteSource::owned(pkg.zip()), strict);
}

// Uses EXPECT because gtest's ASSERT macros cannot leave a function that returns a value. After a
// failed load the test is marked failed, with the error text, and goes on with a default
// LoadedWorkbook.
LoadedWorkbook load_ok(const PackageBuilder& pkg, bool strict = false) {
  auto r = load(pkg, strict);
  EXPECT_TRUE(r) << (r ? "" : r.error().display());
  return r ? std::move(*r) : LoadedWorkbook{};
}

// Gives "loaded" when there is no error, so a test that expects a refusal fails with a readable
// comparison rather than by reading an error that does not exist.
std::string load_error(const PackageBuilder& pkg, bool strict) {
  auto r = load(pkg, strict);
  return r ? "loaded" : r.error().display();
}

TEST(LoaderDriver, ConventionalResourcesWhenRelationshipsAreAbsent) {
  PackageBuilder pkg;
  // The workbook's relationships name just the worksheet; the other three parts can be found by
  // their usual paths alone. The styles part also carries a wrong content type, which lenient mode
  // reports and then passes over, since the bold check below still holds.
  pkg.workbook("<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets>")
      .workbook_rels(rel("rId1", "worksheet", "worksheets/sheet1.xml"))
      .worksheet("xl/worksheets/sheet1.xml",
                 sheet_with("<row r=\"1\"><c r=\"A1\" t=\"s\" s=\"1\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"))
      .part("xl/sharedStrings.xml", test::kSharedStringsType, kSharedStrings)
      .part("xl/styles.xml", "application/xml+wrong", kStyles)
      .part("xl/theme/theme1.xml", test::kThemeType, kTheme);
  const LoadedWorkbook got = load_ok(pkg);
  // The list is compared whole, so the order counts too: shared strings, then styles, then theme.
  // For the styles the content type complaint comes before the fallback record.
  EXPECT_EQ(opc::test::describe(got.diagnostics),
            (std::vector<std::string>{
                "CanonicalPartFallback(info): using conventional Workbook resource /xl/sharedStrings.xml because its "
                "relationship is absent",
                "PartContentTypeMismatch: part /xl/styles.xml has unexpected content type application/xml+wrong",
                "CanonicalPartFallback(info): using conventional Workbook resource /xl/styles.xml because its "
                "relationship is absent",
                "CanonicalPartFallback(info): using conventional Workbook resource /xl/theme/theme1.xml because its "
                "relationship is absent",
            }));
  const core::Worksheet& ws = got.workbook.worksheets().at(0);
  // value_text puts the kind before the value: "s:" for plain text, "r:" for rich text with a bar
  // after each run, "n:" for numbers and "e:" for errors. B1 holds index 1, hence "r:ri|ch|".
  EXPECT_EQ(test::value_text(ws.get_cell(0, 0)), "s:first");
  EXPECT_EQ(test::value_text(ws.get_cell(0, 1)), "r:ri|ch|");
  ASSERT_NE(ws.cell_style_at(0, 0), nullptr);
  EXPECT_TRUE(ws.cell_style_at(0, 0)->font.bold);
  ASSERT_TRUE(got.workbook.theme_palette);
  EXPECT_EQ((*got.workbook.theme_palette)[0], (core::Rgb{0xEE, 0xEE, 0xEE}));  // lt1 comes first
  ASSERT_NE(remembered_theme_xml(got.workbook), nullptr);
  // The theme is remembered as the text that was read, character for character, beside the palette
  // worked out from it.
  EXPECT_EQ(*remembered_theme_xml(got.workbook), kTheme);
  ASSERT_NE(remembered_styles_extras(got.workbook), nullptr);
  // One entry for each xf of cellXfs, including the first, which no cell of this sheet uses.
  EXPECT_EQ(remembered_styles_extras(got.workbook)->cell_xf_styles.size(), 2u);

  // Strict mode takes no conventional part: no shared strings, so the text
  // cells become #REF!, and the default styles.
  const LoadedWorkbook strict = load_ok(pkg, true);
  // Strict mode leaves no fallback record because it does not try the conventional paths. The same
  // package still loads; what it lacks shows in the cells and the palette.
  EXPECT_TRUE(strict.diagnostics.empty());
  EXPECT_EQ(test::value_text(strict.workbook.worksheets().at(0).get_cell(0, 0)), "e:#REF!");
  EXPECT_FALSE(strict.workbook.theme_palette);
}

TEST(LoaderDriver, ResourcesByRelationshipAndDefaults) {
  // Relationships name the resources somewhere else; a second styles
  // relationship wins; a dangling shared-strings relationship falls back to
  // the conventional part, which is absent here.
  PackageBuilder pkg;
  // Targets resolve against the folder of the workbook part: "../res/st.xml" from xl/ is
  // res/st.xml, while the leading slash of "/data/s.xml" starts at the package root. The first
  // styles part is an empty styleSheet, so a bold A1 proves that the second one was taken.
  pkg.workbook("<sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets>")
      .workbook_rels(rel("rId1", "worksheet", "/data/s.xml") + rel("rId2", "styles", "first.xml") +
                     rel("rId3", "styles", "../res/st.xml") + rel("rId4", "sharedStrings", "nowhere.xml"))
      .worksheet("data/s.xml", sheet_with("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>1</v></c></row>"))
      .part("xl/first.xml", opc::test::kStylesType, "<styleSheet/>")
      .part("res/st.xml", opc::test::kStylesType, kStyles);
  const LoadedWorkbook got = load_ok(pkg);
  // Just the dangling target is reported. The missing theme leaves no record, and neither does the
  // styles relationship that lost to the later one.
  EXPECT_EQ(opc::test::describe(got.diagnostics),
            std::vector<std::string>{"MissingRelationshipTarget: missing relationship target /xl/nowhere.xml from "
                                     "/xl/workbook.xml"});
  EXPECT_TRUE(got.workbook.worksheets().at(0).cell_style_at(0, 0)->font.bold);
  EXPECT_FALSE(got.workbook.theme_palette);
  EXPECT_EQ(remembered_theme_xml(got.workbook), nullptr);

  // Without any styles part every cell has the default style.
  PackageBuilder bare;
  // The cell asks for format 5 though the package has no styles part, so an index with nothing
  // behind it must end in the default style and not fail the load.
  bare.workbook("<sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets>")
      .workbook_rels(rel("rId1", "worksheet", "worksheets/sheet1.xml"))
      .worksheet("xl/worksheets/sheet1.xml", sheet_with("<row r=\"1\"><c r=\"A1\" s=\"5\"><v>1</v></c></row>"));
  const LoadedWorkbook plain = load_ok(bare);
  const core::Style* style = plain.workbook.worksheets().at(0).cell_style_at(0, 0);
  // Either form of "no style" is accepted: no style object at all, or one equal to a default
  // Style.
  EXPECT_TRUE(style == nullptr || *style == core::Style{});
  // The extras are there even without a styles part, and hold a single cell style format.
  EXPECT_EQ(remembered_styles_extras(plain.workbook)->cell_style_xf_styles.size(), 1u);
}

// A chartsheet first, a dialog sheet and an entry that leads nowhere between
// the worksheets: names land on the worksheet whose position they give.
PackageBuilder mixed_sheets() {
  PackageBuilder pkg;
  // Positions count every sheet entry: Chart 0, One 1, Dlg 2, Lost 3, Two 4. A localSheetId of 4
  // therefore means Two, which is the second worksheet loaded, index 1. Positions 0, 2 and 7 hold
  // no worksheet, so the names scoped to them have nowhere to go.
  pkg.workbook(
         "<workbookPr date1904=\"1\"/><workbookProtection lockStructure=\"1\" workbookPassword=\"CC1A\"/>"
         "<sheets><sheet name=\"Chart\" r:id=\"rId1\"/><sheet name=\"One\" state=\"hidden\" r:id=\"rId2\"/>"
         "<sheet name=\"Dlg\" r:id=\"rId3\"/><sheet name=\"Lost\" r:id=\"rId9\"/>"
         "<sheet name=\"Two\" state=\"veryHidden\" r:id=\"rId4\"/></sheets><definedNames>"
         "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"1\">One!$A$1:$C$3</definedName>"
         "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"4\">Two!$B$2</definedName>"
         "<definedName name=\"_xlnm.Print_Titles\" localSheetId=\"4\">Two!$A:$A,Two!$1:$2</definedName>"
         "<definedName name=\"OnChart\" localSheetId=\"0\">1</definedName>"
         "<definedName name=\"OnDialog\" localSheetId=\"2\">2</definedName>"
         "<definedName name=\"Far\" localSheetId=\"7\">3</definedName>"
         "<definedName name=\"Global\">One!$A$1</definedName></definedNames>")
      .workbook_rels(rel("rId1", "chartsheet", "chartsheets/sheet1.xml") +
                     rel("rId2", "worksheet", "worksheets/sheet1.xml") +
                     rel("rId3", "dialogsheet", "dialogsheets/sheet1.xml") +
                     rel("rId4", "worksheet", "worksheets/sheet5.xml") + rel("rId5", "calcChain", "calcChain.xml"))
      .part("xl/chartsheets/sheet1.xml", test::kChartsheetType, "<chartsheet/>")
      .part("xl/dialogsheets/sheet1.xml", test::kDialogsheetType, "<dialogsheet/>")
      .part("xl/calcChain.xml", "application/xml", "<calcChain/>")
      .worksheet("xl/worksheets/sheet1.xml", sheet_with("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"))
      .worksheet("xl/worksheets/sheet5.xml", sheet_with("<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>"))
      // A comments part no relationship names belongs to no sheet, though
      // its number is the second worksheet's place.
      .part("xl/comments2.xml", test::kCommentsType,
            "<comments><commentList><comment ref=\"C3\"><text><t>n</t></text></comment></commentList>"
            "</comments>");
  return pkg;
}

TEST(LoaderDriver, SheetKindsOrderAndNamesByPosition) {
  // The log has to exist before the load, because it collects the records made while it is alive.
  test::LevelLog log;
  const LoadedWorkbook got = load_ok(mixed_sheets());
  const core::Workbook& wb = got.workbook;
  // The names scoped to positions 1 and 4 come out as @0 and @1, the indexes among the loaded
  // worksheets. The password hash CC1A is hexadecimal for 52250, and Two!$A:$A,Two!$1:$2 splits
  // into zero-based repeat_cols 0:0 and repeat_rows 0:1. The slot lines show the chartsheet still
  // standing first.
  EXPECT_EQ(test::describe_workbook(wb),
            "date1904 1 protected 1\n"
            "protection 10 52250\n"
            "slot cs 0\nslot ws 0\nslot ws 1\n"
            "name _xlnm.Print_Area @0 = One!$A$1:$C$3\n"
            "name _xlnm.Print_Area @1 = Two!$B$2\n"
            "name _xlnm.Print_Titles @1 = Two!$A:$A,Two!$1:$2\n"
            "name Global @wb = One!$A$1\n"
            "chartsheet Chart visible\n"
            "worksheet One hidden\n  0,0 n:1\n  print_area A1:C3\n  hyperlinks 0 validations 0 rules 0\n"
            "worksheet Two veryHidden\n  0,0 n:2\n  print_area B2\n  repeat_rows 0:1\n  repeat_cols 0:0\n"
            "  hyperlinks 0 validations 0 rules 0\n");
  // The dialog sheet is told through the diagnostics, with its relationship id and target, and
  // does not appear in the log; the names, the calcChain part and the lost sheet are told through
  // the log. Keeping both lists exact shows that nothing is reported twice.
  EXPECT_EQ(opc::test::describe(got.diagnostics),
            std::vector<std::string>{"UnsupportedSheetType: Dialog sheets are not supported by the workbook model"});
  EXPECT_EQ(got.diagnostics[0].relationship_id, "rId3");
  EXPECT_EQ(got.diagnostics[0].target, "dialogsheets/sheet1.xml");
  // Everything passed over is reported once.
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "WARN defined name 'OnChart' is scoped to sheet position 0, which holds no worksheet; skipped",
                "WARN defined name 'OnDialog' is scoped to sheet position 2, which holds no worksheet; skipped",
                "WARN defined name 'Far' is scoped to sheet position 7, which holds no worksheet; skipped",
                "INFO calcChain part xl/calcChain.xml of the workbook is not read",
                "WARN sheet 'Lost' has no resolvable worksheet or chartsheet relationship (rId9); skipped",
            }));
  EXPECT_EQ(wb.worksheets()[0].drawings().comment_count(), 0u);
  EXPECT_EQ(wb.worksheets()[1].drawings().comment_count(), 0u);

  // Strict mode refuses the entry that leads nowhere.
  EXPECT_EQ(load_error(mixed_sheets(), true),
            "Invalid XLSX format: sheet Lost has no resolvable worksheet or chartsheet relationship");
}

TEST(LoaderDriver, WorksheetsReadDatesInTheWorkbooksSystem) {
  // The same ISO date gives two serial numbers. 1904-01-02 is day 1 in the 1904 system, which
  // counts from 0 on 1904-01-01, and day 1463 in the 1900 system, 1462 days more. The setting must
  // therefore be known before a worksheet's date cells are turned into numbers.
  for (const bool mac : {false, true}) {
    PackageBuilder pkg;
    pkg.workbook(std::string("<workbookPr date1904=\"") + (mac ? "true" : "false") +
                 "\"/><sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets>")
        .workbook_rels(rel("rId1", "worksheet", "worksheets/sheet1.xml"))
        .worksheet("xl/worksheets/sheet1.xml", sheet_with("<row r=\"1\"><c r=\"A1\" t=\"d\"><v>1904-01-02</v></c></row>"));
    const LoadedWorkbook got = load_ok(pkg);
    EXPECT_EQ(got.workbook.settings.date_1904, mac);
    EXPECT_EQ(test::value_text(got.workbook.worksheets().at(0).get_cell(0, 0)), mac ? "n:1" : "n:1463");
  }
}

TEST(LoaderDriver, ASheetPartIsLoadedOnce) {
  // Three entries for one part (the same id, and another id naming it in
  // other letter case): one sheet; a name scoped to a repeat has no sheet.
  PackageBuilder pkg;
  // A, B and C lead to one part and D to another, so two sheets remain. D is entry 3 but worksheet
  // 1, and the name scoped to position 3 has to be found under worksheet 1. The name scoped to
  // position 1 points at the repeat B and is dropped, not moved to A.
  pkg.workbook("<sheets><sheet name=\"A\" r:id=\"rId1\"/><sheet name=\"B\" r:id=\"rId1\"/>"
               "<sheet name=\"C\" r:id=\"rId2\"/><sheet name=\"D\" r:id=\"rId3\"/></sheets>"
               "<definedNames><definedName name=\"n\" localSheetId=\"3\">1</definedName>"
               "<definedName name=\"r\" localSheetId=\"1\">2</definedName></definedNames>")
      .workbook_rels(rel("rId1", "worksheet", "worksheets/sheet1.xml") + rel("rId2", "worksheet", "Worksheets/Sheet1.xml") +
                     rel("rId3", "worksheet", "worksheets/sheet2.xml"))
      .worksheet("xl/worksheets/sheet1.xml", sheet_with("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"))
      .worksheet("xl/worksheets/sheet2.xml", sheet_with(""));
  test::LevelLog log(LogLevel::kWarn);
  const LoadedWorkbook got = load_ok(pkg);
  ASSERT_EQ(got.workbook.worksheet_count(), 2u);
  EXPECT_EQ(got.workbook.worksheets()[1].name, "D");
  // at_key takes the name together with the worksheet index after skipping, here 1, and not the
  // localSheetId 3 of the markup.
  ASSERT_NE(got.workbook.named_ranges().at_key(core::named_range_key("n", 1)), nullptr);
  // B shares A's relationship id, while C comes through another id whose target differs in letter
  // case. Both count as the same part, and each message quotes the path as its own relationship
  // spells it.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "WARN defined name 'r' is scoped to sheet position 1, which holds no worksheet; skipped",
                             "WARN sheet 'B' names the part xl/worksheets/sheet1.xml that sheet 'A' already holds; skipped",
                             "WARN sheet 'C' names the part xl/Worksheets/Sheet1.xml that sheet 'A' already holds; skipped",
                         }));
}

TEST(LoaderDriver, WorkbooksWithoutReadableSheets) {
  struct Case {
    const char* name;
    std::string sheets;
    std::string rels;
    const char* strict;  // the strict outcome: an error, or "none" for a workbook without sheets
  };
  const std::string dialog = rel("rId1", "dialogsheet", "dialogsheets/sheet1.xml");
  // Lenient mode treats the three cases alike, but strict mode tells them apart. No entries at all
  // is an error, a dialog sheet alone gives a workbook with no worksheets, and unresolvable ids
  // stop at the first entry, so the message names A and not B.
  const Case cases[] = {
      {"no sheets", "", "", "Invalid XLSX format: Workbook contains no readable sheets"},
      {"only a dialog sheet", "<sheet name=\"D\" r:id=\"rId1\"/>", dialog, "none"},
      {"unknown ids", "<sheet name=\"A\" r:id=\"rId7\"/><sheet name=\"B\" r:id=\"rId8\"/>", dialog,
       "Invalid XLSX format: sheet A has no resolvable worksheet or chartsheet relationship"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackageBuilder pkg;
    // The dialog sheet part is in each package, but in the first case no relationship leads to it,
    // so its mere presence does not count as a sheet.
    pkg.workbook("<sheets>" + c.sheets + "</sheets>")
        .workbook_rels(c.rels)
        .part("xl/dialogsheets/sheet1.xml", test::kDialogsheetType, "<dialogsheet/>");
    const LoadedWorkbook lenient = load_ok(pkg);
    // A lenient load ends with one worksheet named Sheet1 when none could be read, so the caller
    // still gets a workbook with a sheet in it.
    ASSERT_EQ(lenient.workbook.worksheet_count(), 1u);
    EXPECT_EQ(lenient.workbook.worksheets()[0].name, "Sheet1");
    EXPECT_TRUE(lenient.workbook.chartsheets().empty());
    auto strict = load(pkg, true);
    // Compared as std::string, because == on two const char* would compare addresses and not text.
    if (std::string(c.strict) == "none") {
      ASSERT_TRUE(strict) << strict.error().display();
      EXPECT_EQ(strict->workbook.worksheet_count(), 0u);
    } else {
      ASSERT_FALSE(strict);
      EXPECT_EQ(strict.error().display(), c.strict);
    }
  }
}

TEST(LoaderDriver, TablesInPartNameOrder) {
  // Builds a table of one column. Every table gets id 1, so the order checked below cannot come
  // from the ids.
  auto table = [](const char* name, const char* ref) {
    return std::string("<table xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" id=\"1\" name=\"") +
           name + "\" displayName=\"" + name + "\" ref=\"" + ref + "\"><tableColumns count=\"1\">"
           "<tableColumn id=\"1\" name=\"c\"/></tableColumns></table>";
  };
  PackageBuilder pkg;
  // Relationship order is table2, table10, table1. The sheet also points to a part whose root is
  // no table, to a table outside the package and to printer settings, to show which of these leave
  // a record.
  pkg.workbook("<sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets>")
      .workbook_rels(rel("rId1", "worksheet", "worksheets/sheet1.xml"))
      .worksheet("xl/worksheets/sheet1.xml", sheet_with(""))
      .raw("xl/worksheets/_rels/sheet1.xml.rels",
           opc::test::rels(rel("rId1", "table", "../tables/table2.xml") + rel("rId2", "table", "../tables/table10.xml") +
                           rel("rId3", "table", "../tables/table1.xml") + rel("rId4", "table", "../tables/empty.xml") +
                           rel("rId5", "table", "http://example.com/t.xml", "External") +
                           rel("rId6", "printerSettings", "../printerSettings/printerSettings1.bin")))
      .part("xl/tables/table1.xml", test::kTableType, table("T1", "A1:A2"))
      .part("xl/tables/table2.xml", test::kTableType, table("T2", "C1:C2"))
      .part("xl/tables/table10.xml", test::kTableType, table("T10", "B1:B2"))
      .part("xl/tables/empty.xml", test::kTableType, "<notATable/>")
      .part("xl/printerSettings/printerSettings1.bin", "application/vnd.openxmlformats-officedocument.spreadsheetml.printerSettings", "x");
  test::LevelLog log;
  const LoadedWorkbook got = load_ok(pkg);
  std::vector<std::string> names;
  for (const auto& t : got.workbook.worksheets().at(0).tables()) names.push_back(t.name);
  // The order is that of the part names compared as text: "table1.xml" comes before "table10.xml"
  // because a dot sorts before the digit 0, and both come before "table2.xml". Sorting by number
  // would give T1, T2, T10, and relationship order T2, T10, T1.
  EXPECT_EQ(names, (std::vector<std::string>{"T1", "T10", "T2"}));
  // The printer settings are kept for the next save, not passed over.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "WARN table part xl/tables/empty.xml of sheet 'S' holds no table; skipped",
                         }));
}

TEST(LoaderDriver, RelatedPartsThatHoldNothingLeaveNoRecord) {
  PackageBuilder pkg;
  // Each related part exists and parses but has an empty root, so there is nothing to build from
  // it and nothing was lost that a record would have to tell.
  pkg.workbook("<sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets>")
      .workbook_rels(rel("rId1", "worksheet", "worksheets/sheet1.xml"))
      .worksheet("xl/worksheets/sheet1.xml", sheet_with("") + "<drawing r:id=\"rId2\"/>")
      .raw("xl/worksheets/_rels/sheet1.xml.rels",
           opc::test::rels(rel("rId1", "comments", "http://example.com/c.xml", "External") +
                           rel("rId2", "drawing", "../drawings/drawing1.xml") +
                           rel("rId3", "vmlDrawing", "../drawings/vmlDrawing1.vml") +
                           rel("rId4", "ctrlProp", "../ctrlProps/ctrlProp1.xml")))
      .part("xl/drawings/drawing1.xml", "application/vnd.openxmlformats-officedocument.drawing+xml", "<wsDr/>")
      .part("xl/drawings/vmlDrawing1.vml", "application/vnd.openxmlformats-officedocument.vmlDrawing", "<xml/>")
      .part("xl/ctrlProps/ctrlProp1.xml", "application/vnd.ms-excel.controlproperties+xml", "<formControlPr/>")
      // Present, but the sheet's comments relationship (external) rules it out.
      .part("xl/comments1.xml", test::kCommentsType,
            "<comments><commentList><comment ref=\"A1\"><text><t>n</t></text></comment></commentList>"
            "</comments>");
  // One log spans both loads below, so the empty list at the end covers the two of them.
  test::LevelLog log;
  EXPECT_EQ(load_ok(pkg).workbook.worksheets()[0].drawings().comment_count(), 0u);
  // A properties part no controls entry names builds no control.
  EXPECT_EQ(load_ok(pkg).workbook.worksheets()[0].drawings().form_control_count(), 0u);
  EXPECT_EQ(log.lines(), std::vector<std::string>{});
}

// A control in up to four places: the controls markup, its properties part,
// its VML shape and the face a drawing part shows; notes fall in by their
// place in the VML drawing.
TEST(LoaderDriver, FormControlsJoinTheirSources) {
  // The two entries differ in what they lack. Box has neither macro nor anchor, so both must come
  // from elsewhere; Go brings its own. The third entry has another shapeId but repeats rId3, and
  // it is the relationship that decides whether a control was already built.
  const std::string controls =
      "<controls>"
      "<control shapeId=\"1025\" r:id=\"rId3\" name=\"Box\"><controlPr locked=\"0\"/></control>"
      "<control shapeId=\"1026\" r:id=\"rId4\" name=\"Go\"><controlPr macro=\"[0]!FromEntry\"><anchor>"
      "<from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>8</xdr:row><xdr:rowOff>0</xdr:rowOff></from>"
      "<to><xdr:col>2</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>9</xdr:row><xdr:rowOff>0</xdr:rowOff></to>"
      "</anchor></controlPr></control>"
      "<control shapeId=\"1099\" r:id=\"rId3\" name=\"Again\"/>"  // a repeated relationship: built once
      "</controls>";
  // Shape 1025 gives Box its caption. Shape 1027 has no entry in the controls markup, so the label
  // is built from the VML alone. Shape 1026 is absent, so Go has to do without one. The note's
  // zero-based row 1 and column 1 match the comment at B2.
  const std::string vml =
      "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:x=\"urn:schemas-microsoft-com:office:excel\">"
      "<v:shape id=\"_x0000_s1025\"><v:textbox><div>Tick</div></v:textbox>"
      "<x:ClientData ObjectType=\"Checkbox\"/></v:shape>"
      "<v:shape id=\"_x0000_s1027\"><x:ClientData ObjectType=\"Label\"><x:Anchor>0, 0, 5, 0, 1, 0, 6, 0</x:Anchor>"
      "</x:ClientData></v:shape>"
      "<v:shape id=\"_x0000_s1028\"><x:ClientData ObjectType=\"Note\"><x:Row>1</x:Row><x:Column>1</x:Column>"
      "</x:ClientData></v:shape></xml>";
  // The spid in the extension list ties a drawing shape to its VML shape and so to the control:
  // "1025" becomes _x0000_s1025. The column is a parameter so that a test can tell from the anchor
  // which face placed the control.
  auto face = [](std::string spid, int col, std::string name) {
    return "<xdr:twoCellAnchor><xdr:from><xdr:col>" + std::to_string(col) +
           "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>0</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to>"
           "<xdr:col>" + std::to_string(col + 1) +
           "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>"
           "<xdr:sp macro=\"[0]!FromFace\" textlink=\"\"><xdr:nvSpPr><xdr:cNvPr id=\"2\" name=\"" + name +
           "\" hidden=\"1\"><a:extLst><a:ext uri=\"{63B3BB69-23CF-44E3-9099-C40C66FF867C}\"><a14:compatExt "
           "spid=\"_x0000_s" + spid + "\"/></a:ext></a:extLst></xdr:cNvPr><xdr:cNvSpPr/></xdr:nvSpPr>"
           "<xdr:spPr/></xdr:sp><xdr:clientData/></xdr:twoCellAnchor>";
  };
  PackageBuilder pkg;
  // The sheet's relationships reach the VML drawing, the comments, both properties parts and the
  // drawing part. The two faces, at columns 4 and 6, both name shape 1025.
  pkg.workbook("<sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets>")
      .workbook_rels(rel("rId1", "worksheet", "worksheets/sheet1.xml"))
      .worksheet("xl/worksheets/sheet1.xml",
                 sheet_with("") + "<drawing r:id=\"rId5\"/><legacyDrawing r:id=\"rId1\"/>" + controls)
      .raw("xl/worksheets/_rels/sheet1.xml.rels",
           opc::test::rels(rel("rId1", "vmlDrawing", "../drawings/vmlDrawing1.vml") +
                           rel("rId2", "comments", "../comments1.xml") +
                           rel("rId3", "ctrlProp", "../ctrlProps/ctrlProp1.xml") +
                           rel("rId4", "ctrlProp", "../ctrlProps/ctrlProp2.xml") +
                           rel("rId5", "drawing", "../drawings/drawing1.xml")))
      .part("xl/drawings/vmlDrawing1.vml", "application/vnd.openxmlformats-officedocument.vmlDrawing", vml)
      .part("xl/ctrlProps/ctrlProp1.xml", "application/vnd.ms-excel.controlproperties+xml",
            "<formControlPr objectType=\"CheckBox\" checked=\"Checked\" fmlaLink=\"$A$1\"/>")
      .part("xl/ctrlProps/ctrlProp2.xml", "application/vnd.ms-excel.controlproperties+xml",
            "<formControlPr objectType=\"Button\"/>")
      .part("xl/drawings/drawing1.xml", "application/vnd.openxmlformats-officedocument.drawing+xml",
            "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
            "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
            "xmlns:a14=\"http://schemas.microsoft.com/office/drawing/2010/main\">" +
                face("1025", 4, "Face") + face("1025", 6, "Second face") + "</xdr:wsDr>")
      .part("xl/comments1.xml", test::kCommentsType,
            "<comments><authors><author>a</author></authors><commentList><comment ref=\"B2\" authorId=\"0\">"
            "<text><t>n</t></text></comment></commentList></comments>");
  const LoadedWorkbook got = load_ok(pkg);
  const auto& drawings = got.workbook.worksheets()[0].drawings().items();
  // Four items: the check box, the button, the label and the note. The repeated control entry and
  // the second face add none.
  ASSERT_EQ(drawings.size(), 4u);
  // The face places the check box: the second face finds no control left.
  const core::FormControl* box = drawings[0].form_control();
  ASSERT_TRUE(box);
  // The state and the cell link come from the properties part, the caption from the VML text box,
  // the name from the face and the unlocked flag from the controls entry. std::get throws if the
  // control was built as another kind.
  const auto& checkbox = std::get<core::CheckboxControl>(box->kind);
  EXPECT_EQ(checkbox.state, core::CheckState::Checked);
  EXPECT_EQ(checkbox.cell_link, "$A$1");
  EXPECT_EQ(core::drawing_text_plain(checkbox.caption), "Tick");
  EXPECT_EQ(drawings[0].meta.name, "Face");
  EXPECT_FALSE(drawings[0].meta.locked);
  EXPECT_EQ(box->macro_name, "FromFace");  // the control had none
  EXPECT_EQ(std::get<core::TwoCellAnchor>(*drawings[0].anchor()).from.col, 4u);  // it had no anchor either
  // Then the controls no face showed, in list order, and the note after the
  // control shape it follows in the VML drawing.
  EXPECT_EQ(drawings[1].form_control()->macro_name, "FromEntry");
  // Zero-based row 8 is the anchor in Go's own controls entry; no face names shape 1026 to replace
  // it.
  EXPECT_EQ(std::get<core::TwoCellAnchor>(*drawings[1].anchor()).from.row, 8u);
  // The label has just its VML shape as a source, so its place after the button shows that
  // controls from the markup come first.
  EXPECT_TRUE(std::holds_alternative<core::LabelControl>(drawings[2].form_control()->kind));
  ASSERT_TRUE(drawings[3].comment());
  EXPECT_EQ(drawings[3].comment()->row, 1u);
}

TEST(LoaderDriver, FailuresEndTheLoad) {
  struct Case {
    const char* name;
    PackageBuilder pkg;
    const char* error_prefix;
  };
  // Five packages are prepared, but just three go into the table of failures below. The damaged
  // metadata and the bad table do not end a load and are checked afterwards through their log
  // records.
  PackageBuilder bad_sheet, bad_sst, bad_table, xlsb, damaged_metadata;
  xlsb.raw("_rels/.rels", opc::test::rels(rel("rId1", "officeDocument", "xl/workbook.bin")))
      .part("xl/workbook.bin", "application/vnd.ms-excel.sheet.binary.macroEnabled.main", "binary");
  // The row element is left open, so the closing sheetData tag does not match and the XML reader
  // fails.
  bad_sheet.workbook("<sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets>")
      .workbook_rels(rel("rId1", "worksheet", "worksheets/sheet1.xml"))
      .worksheet("xl/worksheets/sheet1.xml", "<sheetData><row></sheetData>");
  bad_sst.workbook("<sheets/>")
      .workbook_rels(rel("rId1", "sharedStrings", "sharedStrings.xml"))
      .part("xl/sharedStrings.xml", test::kSharedStringsType, "<sst><si></sst>");
  bad_table.workbook("<sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets>")
      .workbook_rels(rel("rId1", "worksheet", "worksheets/sheet1.xml"))
      .worksheet("xl/worksheets/sheet1.xml", sheet_with(""))
      .raw("xl/worksheets/_rels/sheet1.xml.rels", opc::test::rels(rel("rId1", "table", "../tables/table1.xml")))
      .part("xl/tables/table1.xml", test::kTableType, "<table name=\"T\" ref=\"nonsense\"/>");
  const Case cases[] = {
      {"malformed worksheet", bad_sheet, "XML error: "},
      {"malformed shared strings", bad_sst, "XML error: "},
      {"binary workbook", xlsb,
       "Invalid XLSX format: package is XLSB, not XLSX: the workbook part is /xl/workbook.bin. Read it with the XLSB "
       "reader, or open it through the format-detecting entry point"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = load_error(c.pkg, false);
    // rfind with position 0 can match at the start alone, so a result of 0 means that the error
    // begins with the prefix. The rest of an XML message is left open; the XLSB case gives its
    // whole text as the prefix.
    EXPECT_EQ(error.rfind(c.error_prefix, 0), 0u) << error;
  }
  // Borrowing is enough here, since a string literal outlives the call. Bytes that are no archive
  // must be reported as the Zip kind and not as a format error.
  EXPECT_EQ(load_xlsx_workbook(opc::ByteSource::borrowed("not a zip at all"), false).error().kind(),
            XlsxError::Kind::Zip);
  EXPECT_EQ(open_xlsx_path("/nonexistent/dir/book.xlsx").error().display(),
            "IO error: No such file or directory (os error 2)");

  // A damaged cell-metadata part costs only the dynamic-array marks.
  damaged_metadata.workbook("<sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets>")
      .workbook_rels(rel("rId1", "worksheet", "worksheets/sheet1.xml") + rel("rId2", "sheetMetadata", "metadata.xml"))
      .worksheet("xl/worksheets/sheet1.xml", sheet_with("<row r=\"1\"><c r=\"A1\"><v>7</v></c></row>"))
      .part("xl/metadata.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheetMetadata+xml",
            "<metadata><x></metadata>");
  {
    // The block ends this log before table_log is created, so each one holds the records of its
    // own load.
    test::LevelLog log(LogLevel::kWarn);
    const LoadedWorkbook got = load_ok(damaged_metadata);
    EXPECT_EQ(test::value_text(got.workbook.worksheets().at(0).get_cell(0, 0)), "n:7");
    ASSERT_EQ(log.lines().size(), 1u);
    // Matched as a prefix, because the XML reader's own message follows inside the parentheses.
    EXPECT_EQ(log.lines()[0].rfind("WARN cell metadata part xl/metadata.xml cannot be read (XML error: ", 0), 0u);
  }
  // So does a table part that cannot be read: the sheet loads without it.
  test::LevelLog table_log(LogLevel::kWarn);
  // The table markup is well-formed; it is the ref "nonsense" that cannot be parsed. A format
  // error in a table thus costs the table and not the sheet, unlike the malformed worksheet above.
  const LoadedWorkbook tables = load_ok(bad_table);
  EXPECT_TRUE(tables.workbook.worksheets().at(0).tables().empty());
  EXPECT_EQ(table_log.lines(),
            std::vector<std::string>{"WARN table part xl/tables/table1.xml of sheet 'S' cannot be read (Invalid XLSX "
                                     "format: Bad table ref: nonsense); skipped"});
}

// Worksheet parts are read side by side (large ones inflated ahead of the
// reader): each sheet comes out as it does loaded alone, every record is
// logged, and of several damaged sheets the first in sheet order fails the
// load.
TEST(LoaderDriver, SheetsReadSideBySideAsEachAlone) {
  // Builds rows whose content depends on the sheet, so cells that land on the wrong sheet show up.
  // Row 1 of sheet 0 has the number 7, shared string 1, the inline text "s0 r1" and the formula
  // A1*2.
  auto sheet_body = [](int sheet, bool large, bool damaged) {
    std::string rows;
    // The two sizes are far apart so that both ways of reading named above, with and without
    // inflating ahead, have sheets to work on.
    const int count = large ? 6000 : 20;
    for (int r = 1; r <= count; ++r) {
      const std::string n = std::to_string(r);
      rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + std::to_string(r * 7 + sheet) + "</v></c><c r=\"B" + n +
              "\" t=\"s\"><v>" + std::to_string(r % 2) + "</v></c><c r=\"C" + n + "\" t=\"inlineStr\"><is><t>s" +
              std::to_string(sheet) + " r" + n + "</t></is></c><c r=\"D" + n + "\"><f>A" + n + "*2</f></c></row>";
      // "1Z" is no valid cell reference. Halfway down, at row 10 of 20 or 3000 of 6000, it makes
      // the sheet leave a record without failing, so the log of each sheet has something to
      // compare.
      if (r == count / 2) rows += "<row r=\"" + n + "\"><c r=\"1Z\"><v>1</v></c></row>";  // a record
    }
    // An unclosed row at the very end: the reader gets through the good rows first and fails late.
    if (damaged) rows += "<row>";
    return sheet_with(rows);
  };
  // Large and small sheets alternate, so a small sheet may be finished before the large one in
  // front of it; the results must still come out in sheet order.
  const bool large[] = {true, false, true, true, false, true};
  // Puts the chosen sheets into one package. Names, ids and part paths come from the sheet's index
  // plus one, not from its place in the list, so sheet 3 is S4 in sheet4.xml whether it is loaded
  // alone or with the others.
  auto package = [&](std::vector<int> sheets, std::vector<int> damaged) {
    PackageBuilder pkg;
    std::string entries, rels;
    for (int i : sheets) {
      const std::string n = std::to_string(i + 1);
      entries += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
      rels += rel("rId" + n, "worksheet", "worksheets/sheet" + n + ".xml");
      const bool bad = std::find(damaged.begin(), damaged.end(), i) != damaged.end();
      pkg.worksheet("xl/worksheets/sheet" + n + ".xml", sheet_body(i, large[i], bad));
    }
    pkg.workbook("<sheets>" + entries + "</sheets>")
        .workbook_rels(rels + rel("rIdS", "sharedStrings", "sharedStrings.xml"))
        .part("xl/sharedStrings.xml", test::kSharedStringsType, kSharedStrings);
    return pkg;
  };
  // Turns a worksheet into text, one line for each cell with its value and formula. The sorted
  // keys make the text independent of how the cells are stored, so two loads can be compared as
  // strings.
  auto cells = [](const core::Worksheet& ws) {
    std::string out = ws.name + "\n";
    for (const auto& pos : ws.sorted_cell_keys()) {
      const auto cell = ws.cell_entry_at(pos.row, pos.col);
      out += std::to_string(pos.row) + "," + std::to_string(pos.col) + " " + (cell ? test::value_text(cell->value) : "-");
      if (const auto f = ws.formula_text_at(pos.row, pos.col)) out += " f:" + std::string(*f);
      out += "\n";
    }
    return out;
  };
  std::vector<std::string> alone, alone_log;
  // Loads each sheet in a package of its own to get the expected cells and records; the log lives
  // for one turn of the loop, so its lines are copied out before it ends.
  for (int i = 0; i < 6; ++i) {
    test::LevelLog log(LogLevel::kWarn);
    const LoadedWorkbook one = load_ok(package({i}, {}));
    ASSERT_EQ(one.workbook.worksheet_count(), 1u);
    alone.push_back(cells(one.workbook.worksheets()[0]));
    for (const std::string& l : log.lines()) alone_log.push_back(l);
  }
  test::LevelLog log(LogLevel::kWarn);
  const LoadedWorkbook all = load_ok(package({0, 1, 2, 3, 4, 5}, {}));
  ASSERT_EQ(all.workbook.worksheet_count(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(cells(all.workbook.worksheets()[i]), alone[i]) << i;
  std::vector<std::string> lines = log.lines();
  // Sheets read at the same time can log in a different order from run to run, so both lists are
  // sorted. A lost or doubled record still shows.
  std::sort(lines.begin(), lines.end());
  std::sort(alone_log.begin(), alone_log.end());
  EXPECT_EQ(lines, alone_log);

  // The error of sheet 3 loaded alone is the yardstick; the prefix check makes sure that it is a
  // real XML error and not "loaded".
  const std::string first_damaged = load_error(package({3}, {3}), false);
  EXPECT_EQ(first_damaged.rfind("XML error: ", 0), 0u) << first_damaged;
  // Sheets 3 and 5 are both damaged. The error has to be that of sheet 3, whichever of the two
  // readers fails first.
  EXPECT_EQ(load_error(package({0, 1, 2, 3, 4, 5}, {3, 5}), false), first_damaged);
}

TEST(LoaderDriver, PathAndBytesGiveTheSameWorkbook) {
  const std::string bytes = mixed_sheets().zip();
  // The process id in the name keeps test processes that run at the same time from writing to each
  // other's file.
  const fs::path path = fs::temp_directory_path() / ("tabvell_loader_same_" + std::to_string(::getpid()) + ".xlsx");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the file is opened for loading.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  auto from_path = open_xlsx_path(path.string());
  auto from_bytes = open_xlsx_bytes(bytes);
  // Removed before the assertions, since a failing ASSERT returns at once and would leave the file
  // behind.
  fs::remove(path);
  ASSERT_TRUE(from_path) << from_path.error().display();
  ASSERT_TRUE(from_bytes) << from_bytes.error().display();
  EXPECT_EQ(test::describe_workbook(from_path->workbook), test::describe_workbook(from_bytes->workbook));
  EXPECT_EQ(from_path->diagnostics, from_bytes->diagnostics);
  // Equal content does not make the two loads one workbook: each has an id of its own.
  EXPECT_NE(from_path->workbook.unique_id(), from_bytes->workbook.unique_id());
}

}  // namespace
}  // namespace tabvell::xlsx
