// The workbook part reader: sheets, defined names, protection and the date
// system as the file states them, what lenient mode passes over (with a
// warning) and what strict mode refuses.
#include <gtest/gtest.h>

#include <string>

#include "xlsx/reader/workbook_part.h"
#include "worksheet_test_util.h"

namespace tabvell::xlsx {
namespace {

using core::SheetVisibility;

// Feeds small workbook parts to read_workbook_xml and checks the WorkbookXml or the error it
// returns. Most inputs are a body that book() wraps in a main-namespace root with the prefix r
// bound, while the tests of roots pass whole parts of their own. read_ok() reads leniently unless
// told otherwise and reports a failed read as a test failure. Tests that look at warnings create
// their CapturedLog before the read, so that the messages reach it.
constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

std::string book(const std::string& body) {
  return std::string("<?xml version=\"1.0\"?><workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel + "\">" + body +
         "</workbook>";
}

// Uses EXPECT because the function returns a value, which ASSERT does not allow. After a failed
// read the caller gets an empty WorkbookXml and goes on to its own checks, so one cause can show
// up as several failures.
WorkbookXml read_ok(const std::string& part, bool strict = false) {
  auto r = read_workbook_xml(part, strict);
  EXPECT_TRUE(r) << (r ? "" : r.error().display());
  return r ? std::move(*r) : WorkbookXml{};
}

// The sheets are found by element, not by where they stand: the one nested under "other" counts
// too. The relationship id is taken from an attribute named id under r, under a foreign prefix or
// with no prefix at all.
TEST(LoaderWorkbookPart, SheetsInDocumentOrderWhereverTheyStand) {
  test::CapturedLog log;
  const WorkbookXml wb = read_ok(book(
      "<bookViews><workbookView activeTab=\"2\"/></bookViews>"
      "<sheets><sheet name=\"A &amp; B\" sheetId=\"9\" r:id=\"rId3\"/>"
      "<sheet name=\"H\" sheetId=\"1\" state=\"hidden\" r:id=\"rId1\"/>"
      "<sheet name=\"noid\" sheetId=\"2\"/>"  // dropped: the later sheets keep their places
      "<sheet name=\"V\" state=\"veryHidden\" x:id=\"rId2\" xmlns:x=\"urn:other\"></sheet>"
      "<sheet name=\"case\" state=\"Hidden\" id=\"rId4\"/>"
      "<sheet name=\"dup\" name=\"second\" r:id=\"rId5\" state=\"veryhidden\"/></sheets>"
      "<other><deep><sheet name=\"nested\" r:id=\"rId6\"/></deep></other>"
      "<calcPr calcId=\"191029\" fullCalcOnLoad=\"1\"/>"));
  // The last number counts sheet elements, dropped ones included: "noid" takes 2, so "V" gets 3.
  // State values match by exact case, which leaves "Hidden" and "veryhidden" visible, and of two
  // name attributes the first is used.
  const std::vector<SheetEntry> want = {
      {"A & B", "rId3", SheetVisibility::Visible, 0}, {"H", "rId1", SheetVisibility::Hidden, 1},
      {"V", "rId2", SheetVisibility::VeryHidden, 3},  {"case", "rId4", SheetVisibility::Visible, 4},
      {"dup", "rId5", SheetVisibility::Visible, 5},   {"nested", "rId6", SheetVisibility::Visible, 6},
  };
  EXPECT_EQ(wb.sheets, want);
  // Compares the whole list, so an unrecognised state or a repeated attribute must pass without a
  // warning.
  EXPECT_EQ(log.messages(), std::vector<std::string>{"workbook part: sheet without a name or relationship id skipped"});
  EXPECT_FALSE(wb.date_1904);
  EXPECT_FALSE(wb.protection);
  EXPECT_TRUE(wb.kept.has_view);
  // A view with no settings of its own is still a view the file held.
  EXPECT_TRUE(read_ok(book("<bookViews><workbookView/></bookViews><sheets/>")).kept.has_view);
  EXPECT_FALSE(read_ok(book("<sheets/>")).kept.has_view);
}

TEST(LoaderWorkbookPart, DefinedNames) {
  test::CapturedLog log;
  // Eleven names go in and five are dropped: "empty", "blank", "cdata", "child" and the one
  // without a name. Text in a CDATA section, or after a child element, does not count as formula
  // text.
  const WorkbookXml wb = read_ok(book(
      "<definedNames>"
      "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"1\">'My Sheet'!$A$1:$B$2</definedName>"
      "<definedName name=\"Rate\" comment=\"c &lt;1&gt;\" hidden=\"TRUE\">\n  Sheet1!$C$3 &amp; \"x\"\t\n</definedName>"
      "<definedName name=\"zero\" localSheetId=\"+0\">1</definedName>"
      "<definedName name=\"neg\" localSheetId=\"-1\">2</definedName>"
      "<definedName name=\"big\" localSheetId=\"18446744073709551616\">3</definedName>"
      "<definedName name=\"empty\"/>"
      "<definedName name=\"blank\">  \n </definedName>"
      "<definedName name=\"cdata\"><![CDATA[Sheet1!A1]]></definedName>"
      "<definedName name=\"child\"><x/>Sheet1!A1</definedName>"
      "<definedName>NoName!A1</definedName>"
      "<definedName name=\"Rate\">=2</definedName>"
      "</definedNames>"));
  // ASSERT, because the lines below index up to n[5].
  ASSERT_EQ(wb.defined_names.size(), 6u);
  const auto& n = wb.defined_names;
  EXPECT_EQ(n[0].name, "_xlnm.Print_Area");
  EXPECT_EQ(n[0].sheet_index, std::optional<std::size_t>(1));
  EXPECT_EQ(n[0].refers_to, "'My Sheet'!$A$1:$B$2");
  // Whitespace around the text is trimmed and entities are decoded, while the quotes inside stay
  // as they are.
  EXPECT_EQ(n[1].refers_to, "Sheet1!$C$3 & \"x\"");
  EXPECT_EQ(n[1].comment, "c <1>");
  // The flag was written "TRUE", so boolean attributes are read without regard to case.
  EXPECT_TRUE(n[1].hidden);
  EXPECT_FALSE(n[1].sheet_index);
  // A leading plus is accepted, so "+0" is sheet 0 and not workbook scope.
  EXPECT_EQ(n[2].sheet_index, std::optional<std::size_t>(0));
  EXPECT_FALSE(n[3].sheet_index);  // a sign, or a value past 64 bits: workbook scope
  EXPECT_FALSE(n[4].sheet_index);
  EXPECT_EQ(n[5].name, "Rate");  // both kept, in document order
  // The leading equals sign is kept as part of the text.
  EXPECT_EQ(n[5].refers_to, "=2");
  // Each dropped name is reported.
  EXPECT_EQ(log.messages().size(), 5u);
  // Messages come in document order, which puts the nameless entry last, at index 4.
  EXPECT_EQ(log.messages()[0], "workbook part: defined name 'empty' has no formula text; skipped");
  EXPECT_EQ(log.messages()[4], "workbook part: defined name without a name skipped");
}

TEST(LoaderWorkbookPart, DateSystemAndProtection) {
  struct Case {
    const char* body;
    bool date_1904;
    // nullopt means that no protection is reported at all, which is not the same as a protection
    // with both locks off: a password alone gives the latter.
    std::optional<core::WorkbookProtection> protection;
  };
  using P = core::WorkbookProtection;
  // The fields of P are password hash, structure lock and windows lock. The password is read as
  // hexadecimal and has to fit 16 bits: "0000CC1A" is accepted as 0xCC1A, while "1CC1A" is too
  // large and loses the hash but keeps the lock. An element that states no lock and no such
  // password yields nullopt, also when it carries the newer hash attributes.
  const Case cases[] = {
      {"<workbookPr date1904=\"TRUE\"/>", true, std::nullopt},
      {"<workbookPr date1904=\"1\"/>", true, std::nullopt},
      {"<workbookPr date1904=\"yes\"/>", false, std::nullopt},
      {"<workbookPr date1904=\"1\"/><workbookPr codeName=\"x\"/>", true, std::nullopt},  // no date1904: kept
      {"<workbookPr date1904=\"1\"/><workbookPr date1904=\"0\"/>", false, std::nullopt},
      {"<workbookProtection/>", false, std::nullopt},
      {"<workbookProtection lockStructure=\"0\" lockWindows=\"false\"/>", false, std::nullopt},
      {"<workbookProtection lockStructure=\"1\"/>", false, P{std::nullopt, true, false}},
      {"<workbookProtection workbookPassword=\"cc1a\"/>", false, P{0xCC1A, false, false}},
      {"<workbookProtection workbookPassword=\"0000CC1A\" lockWindows=\"True\"/>", false, P{0xCC1A, false, true}},
      {"<workbookProtection workbookPassword=\"1CC1A\" lockStructure=\"1\"/>", false, P{std::nullopt, true, false}},
      {"<workbookProtection workbookAlgorithmName=\"SHA-512\" workbookHashValue=\"x\" workbookSpinCount=\"1\"/>",
       false, std::nullopt},
      {"<workbookProtection lockStructure=\"1\"/><workbookProtection/>", false, std::nullopt},  // the last counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const WorkbookXml wb = read_ok(book(c.body));
    EXPECT_EQ(wb.date_1904, c.date_1904);
    EXPECT_EQ(wb.protection, c.protection);
  }
}

TEST(LoaderWorkbookPart, LenientAcceptsAnyRootStrictChecksIt) {
  struct Case {
    // A whole part rather than a body for book(), so that the root itself can vary.
    std::string part;
    const char* strict_error;  // null: strict mode reads it too
    std::size_t lenient_sheets;
  };
  const std::string sheet = "<sheet name=\"S\" r:id=\"rId1\"/>";
  // Strict mode accepts both namespace URIs for the root, and the prefix does not matter. It tells
  // a part without a root element from one whose root it refuses, and it turns the sheet without
  // an id, which lenient mode drops, into an error.
  const Case cases[] = {
      {book(sheet), nullptr, 1},
      {std::string("<x:workbook xmlns:x=\"http://purl.oclc.org/ooxml/spreadsheetml/main\" xmlns:r=\"") + kRel +
           "\"><x:sheets><x:sheet name=\"S\" r:id=\"rId1\"/></x:sheets></x:workbook>",
       nullptr, 1},
      {"<!-- c --><?pi x?>\n <workbook xmlns=\"" + std::string(kMain) + "\"/>",
       "Invalid XLSX format: Workbook part has an invalid root element or namespace", 0},
      {"", "Invalid XLSX format: Workbook part has no workbook root element", 0},
      {"<?xml version=\"1.0\"?><!-- only a comment -->", "Invalid XLSX format: Workbook part has no workbook root element",
       0},
      {"<workbook><sheet name=\"S\" r:id=\"rId1\"/></workbook>",
       "Invalid XLSX format: Workbook part has an invalid root element or namespace", 1},
      {"<book xmlns=\"" + std::string(kMain) + "\"><sheet name=\"S\" id=\"rId1\"/></book>",
       "Invalid XLSX format: Workbook part has an invalid root element or namespace", 1},
      {"text<workbook xmlns=\"" + std::string(kMain) + "\"/>",
       "Invalid XLSX format: Workbook part has an invalid root element or namespace", 0},
      {book("<sheet name=\"S\"/>"), "Invalid XLSX format: Workbook sheet is missing name or relationship id", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    // The lenient read has to succeed for each case, even for an empty part, which gives zero
    // sheets.
    EXPECT_EQ(read_ok(c.part, false).sheets.size(), c.lenient_sheets);
    auto strict = read_workbook_xml(c.part, true);
    if (c.strict_error) {
      // ASSERT, since the next line takes the error out of the result and needs one to be there.
      ASSERT_FALSE(strict);
      EXPECT_EQ(strict.error().display(), c.strict_error);
    } else {
      EXPECT_TRUE(strict) << strict.error().display();
    }
  }
}

TEST(LoaderWorkbookPart, MalformedXmlFailsInBothModes) {
  // The first two have an end tag that does not match. The third never closes its sheet tag, so
  // the "</workbook>" that book() appends runs into it.
  for (const std::string& part : {book("<sheets></sheet>"), book("<definedName name=\"a\">x</wrong>"),
                                 book("<sheet name=\"a\" r:id=\"rId1\"")}) {
    for (const bool strict : {false, true}) {
      auto r = read_workbook_xml(part, strict);
      ASSERT_FALSE(r) << part;
      // Compares the kind and not the message, so the wording of a parse error can change without
      // touching this test.
      EXPECT_EQ(r.error().kind(), XlsxError::Kind::Xml);
    }
  }
}

}  // namespace
}  // namespace tabvell::xlsx
