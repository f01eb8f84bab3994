/*
 * Feeds small XML strings to read_table_part and checks the core::Table or the error that comes
 * back. table() builds the XML around the attributes and body a test supplies, and read() unwraps
 * the result for tests that expect a table. Tests of errors, or of a part without a table, call
 * read_table_part themselves, because read() would report those outcomes as failures.
 */
#include <gtest/gtest.h>

#include <string>

#include "xlsx/reader/table_part.h"

namespace tabvell::xlsx {
namespace {

// The result has two layers: the outer one says whether parsing worked, the inner one whether the
// part held a table. EXPECT is used because the ASSERT macros need a function returning void, so
// on failure the test is marked failed and goes on with an empty table.
core::Table read(const std::string& part) {
  auto r = read_table_part(part);
  EXPECT_TRUE(r) << (r ? "" : r.error().display());
  EXPECT_TRUE(r && *r) << part;
  return r && *r ? std::move(**r) : core::Table{};
}

// Both arguments are pasted in unescaped, so a caller writes `&amp;` where the XML needs it.
std::string table(const std::string& attrs, const std::string& body = "") {
  return "<?xml version=\"1.0\"?><table xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" " + attrs +
         ">" + body + "</table>";
}

TEST(TableReaderTest, AttributesAndColumns) {
  const core::Table t = read(table(
      "id=\"3\" name=\"Sales\" displayName=\"Sales_2024\" ref=\"D5:A1\" totalsRowCount=\"1\" headerRowCount=\"0\"",
      "<autoFilter ref=\"A1:D4\"/><tableColumns count=\"3\">"
      "<tableColumn id=\"1\" name=\"Region\" totalsRowLabel=\"Total\"/>"
      "<tableColumn id=\"2\" name=\"Q&amp;1\" totalsRowFunction=\"sum\">"
      "<calculatedColumnFormula>\n  [@Price]*[@Qty]&amp;\"\"\n</calculatedColumnFormula>"
      "<totalsRowFormula>SUBTOTAL(109,<![CDATA[[Q&1]]]>)</totalsRowFormula></tableColumn>"
      "<tableColumn id=\"x\" totalsRowFunction=\"Sum\" totalsRowLabel=\"\"/></tableColumns>"
      "<tableStyleInfo name=\"TableStyleMedium2\" showFirstColumn=\"0\" showLastColumn=\"true\" "
      "showColumnStripes=\"1\"></tableStyleInfo>"));
  EXPECT_EQ(t.id, 3u);
  EXPECT_EQ(t.name, "Sales");
  EXPECT_EQ(t.display_name, "Sales_2024");
  // The corners were given as D5:A1; the reader puts them in order.
  EXPECT_EQ(core::range_to_a1(t.reference), "A1:D5");
  EXPECT_EQ(t.totals_row_count, 1u);
  // A stated 0 must survive, since leaving the attribute out gives 1.
  EXPECT_EQ(t.header_row_count, 0u);
  EXPECT_TRUE(t.totals_row_shown);
  ASSERT_EQ(t.columns.size(), 3u);
  EXPECT_EQ(t.columns[0].totals_row_label, "Total");
  EXPECT_EQ(t.columns[1].name, "Q&1");
  EXPECT_EQ(t.columns[1].totals_row_function, core::TotalsRowFunction::Sum);
  // The line breaks and indent around the formula are trimmed, and the entity is decoded.
  EXPECT_EQ(t.columns[1].calculated_column_formula, "[@Price]*[@Qty]&\"\"");
  // The text comes in three pieces, plain, CDATA and plain, which must be joined. Inside CDATA the
  // `&` is literal.
  EXPECT_EQ(t.columns[1].totals_row_formula, "SUBTOTAL(109,[Q&1])");
  // The id "x" is not a number and reads as 0 without failing the part.
  EXPECT_EQ(t.columns[2].id, 0u);
  // Function names are case-sensitive: "sum" matched above, "Sum" matches nothing.
  EXPECT_EQ(t.columns[2].totals_row_function, std::nullopt);
  EXPECT_EQ(t.columns[2].totals_row_label, "");
  ASSERT_TRUE(t.style_info);  // read with an end tag as well
  EXPECT_EQ(t.style_info->name, "TableStyleMedium2");
  EXPECT_FALSE(t.style_info->show_first_column);
  EXPECT_TRUE(t.style_info->show_last_column);
  // showRowStripes was not stated, so this is its default, unlike the column stripes, which were
  // set.
  EXPECT_TRUE(t.style_info->show_row_stripes);
  EXPECT_TRUE(t.style_info->show_column_stripes);
}

TEST(TableReaderTest, Defaults) {
  // The expected values that go with each attribute string. Text that is no unsigned number ("x",
  // "-1") falls back to the default, "+2" reads as 2, and "no" is not a boolean, so totalsRowShown
  // stays true.
  struct Case {
    const char* attrs;
    std::uint32_t header;
    std::uint32_t totals;
    bool shown;
  } cases[] = {
      {"", 1, 0, true},
      {"headerRowCount=\"x\" totalsRowCount=\"-1\" totalsRowShown=\"0\"", 1, 0, false},
      {"headerRowCount=\"+2\" totalsRowCount=\"2\" totalsRowShown=\"false\"", 2, 2, false},
      {"totalsRowShown=\"1\"", 1, 0, true},
      {"totalsRowShown=\"no\"", 1, 0, true},
  };
  for (const Case& c : cases) {
    const core::Table t = read(table(std::string("name=\"T\" ref=\"B2\" ") + c.attrs, "<tableStyleInfo/>"));
    EXPECT_EQ(t.header_row_count, c.header) << c.attrs;
    EXPECT_EQ(t.totals_row_count, c.totals) << c.attrs;
    EXPECT_EQ(t.totals_row_shown, c.shown) << c.attrs;
    EXPECT_EQ(t.display_name, "T");
    // Rows and columns count from 0, so the single cell B2 is row 1, column 1 at both corners.
    EXPECT_TRUE(t.reference == core::cell_range_from_corners(1, 1, 1, 1));
    ASSERT_TRUE(t.style_info);
    EXPECT_TRUE(t.style_info->show_row_stripes);
    EXPECT_FALSE(t.style_info->name);
  }
  // An empty displayName falls back to the name just as a missing one does.
  const core::Table stripes = read(table("ref=\"A1\" displayName=\"\" name=\"N\"",
                                         "<tableStyleInfo showRowStripes=\"0\"/>"));
  EXPECT_FALSE(stripes.style_info->show_row_stripes);
  EXPECT_EQ(stripes.display_name, "N");
}

TEST(TableReaderTest, WhetherTheFilterSetsCriteria) {
  // A filter column with values, blanks, a condition, a period or a colour
  // filters; one listed for its button alone does not.
  const struct {
    const char* filter;
    bool criteria;
  } cases[] = {
      {"", false},
      {"<autoFilter ref=\"A1:B4\"/>", false},
      {"<autoFilter ref=\"A1:B4\"><filterColumn colId=\"0\" hiddenButton=\"1\"/></autoFilter>", false},
      {"<autoFilter ref=\"A1:B4\"><filterColumn colId=\"1\" showButton=\"0\"></filterColumn></autoFilter>", false},
      {"<autoFilter ref=\"A1:B4\"><filterColumn colId=\"0\"><filters><filter val=\"a\"/></filters>"
       "</filterColumn></autoFilter>",
       true},
      {"<autoFilter ref=\"A1:B4\"><filterColumn colId=\"0\" hiddenButton=\"1\"><filters blank=\"1\"/>"
       "</filterColumn></autoFilter>",
       true},
      {"<autoFilter ref=\"A1:B4\"><filterColumn colId=\"1\"><customFilters><customFilter operator=\"greaterThan\" "
       "val=\"5\"/></customFilters></filterColumn></autoFilter>",
       true},
      {"<autoFilter ref=\"A1:B4\"><filterColumn colId=\"0\" showButton=\"0\"><filters>"
       "<dateGroupItem year=\"2020\" dateTimeGrouping=\"year\"/></filters></filterColumn></autoFilter>",
       true},
      {"<autoFilter ref=\"A1:B4\"><filterColumn colId=\"1\"><top10 val=\"2\"/></filterColumn></autoFilter>", true},
  };
  for (const auto& c : cases) {
    const core::Table t = read(table("name=\"T\" ref=\"A1:B4\"", c.filter));
    EXPECT_EQ(t.filter_has_criteria, c.criteria) << c.filter;
  }
}

TEST(TableReaderTest, BadReferences) {
  // Respectively empty, lacking its second corner, not a reference at all, and naming row 0 where
  // A1 rows start at 1.
  for (const char* ref : {"", "A1:", "nonsense", "A0:B2"}) {
    auto r = read_table_part(table(std::string("name=\"T\" ref=\"") + ref + "\""));
    ASSERT_FALSE(r) << ref;
    EXPECT_EQ(r.error().display(), std::string("Invalid XLSX format: Bad table ref: ") + ref);
  }
  // A missing ref gives the same message as an empty one, with nothing after the last colon.
  auto absent = read_table_part(table("name=\"T\""));
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().display(), "Invalid XLSX format: Bad table ref: ");
}

TEST(TableReaderTest, ShapeOfThePart) {
  // No table element: none, whatever else the part holds.
  auto none = read_table_part("<x><tableColumn id=\"1\" name=\"a\"/><tableStyleInfo name=\"s\"/></x>");
  // The outer result is a success and the inner one is empty: a part without a table is not an
  // error.
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // Columns before the table's start still join it; empty and full column
  // elements keep their order; nothing after the table's end is read.
  const core::Table t = read("<root><tableColumn id=\"1\" name=\"a\"/><table ref=\"A1:C2\" name=\"T\">"
                             "<tableColumn id=\"2\" name=\"b\"></tableColumn><tableColumn id=\"3\" name=\"c\"/>"
                             "</table><broken</root>");
  ASSERT_EQ(t.columns.size(), 3u);
  EXPECT_EQ(t.columns[0].name, "a");
  EXPECT_EQ(t.columns[1].name, "b");
  EXPECT_EQ(t.columns[2].name, "c");
  auto bad = read_table_part("<table ref=\"A1\" name=\"T\"><tableColumns></table>");
  ASSERT_FALSE(bad);
  // The unclosed tableColumns is reported as an XML error, a different kind of failure from a bad
  // reference.
  EXPECT_EQ(bad.error().kind(), XlsxError::Kind::Xml);
}

}  // namespace
}  // namespace tabvell::xlsx
