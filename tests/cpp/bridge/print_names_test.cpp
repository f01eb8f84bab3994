// Print areas and titles read from the two built-in sheet-scoped names into
// the page setups of the worksheets, matched by worksheet index.
#include <gtest/gtest.h>

#include <string>

#include "bridge/builtin_names.h"
#include "bridge/print_names.h"
#include "core/address.h"
#include "core/page_setup.h"

namespace tabvell::bridge {
namespace {

using Rows = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
using Cols = std::optional<std::pair<std::uint16_t, std::uint16_t>>;

// Each print-name test builds a fresh two-sheet workbook, adds built-in names with a sheet index
// as scope, runs apply_print_defined_names once, and reads the result back from the page setups.
// Names must be added before that call, since it works from the names the workbook holds at that
// moment. The last test needs no workbook and checks the lookup between built-in name codes and
// names in both directions.
core::Workbook two_sheets() {
  core::Workbook wb;
  wb.add_worksheet("Sheet1");
  wb.add_worksheet("Sheet2");
  return wb;
}

void name(core::Workbook& wb, std::string n, std::optional<std::size_t> scope, std::string text) {
  core::NamedRange r;
  r.sheet_index = scope;
  r.name = std::move(n);
  r.refers_to = std::move(text);
  core::add_named_range(wb.named_ranges(), std::move(r));
}

// An unset area becomes "-", which no A1 range can spell, so one string comparison covers both the
// set and the unset case.
std::string area_of(const core::Worksheet& ws) {
  const auto& a = ws.page_setup().print_area;
  return a ? core::range_to_a1(*a) : "-";
}

TEST(LoaderPrintNames, PrintArea) {
  struct Case {
    const char* text;
    const char* area;
  };
  // Corners may come in any order: $D$4:$A$1 is stored as A1:D4. A comma inside a quoted sheet
  // name does not split the text, and whole columns or #REF! leave the area unset.
  const Case cases[] = {
      {"Sheet1!$A$1:$D$20", "A1:D20"},
      {"=Sheet1!$B$2", "B2"},
      {"==  Sheet1!$D$4:$A$1 ", "A1:D4"},
      {"'Q1, Q2'!$A$1:$B$2", "A1:B2"},
      {"'It''s!'!$C$1:$C$9", "C1:C9"},
      {"Sheet1!$A$1:$B$2,Sheet1!$D$1:$E$2", "D1:E2"},  // after the last sheet prefix
      {"$A$1:$B$2,$D$1:$E$2", "A1:B2"},
      {"Sheet1!$A:$D", "-"},
      {"Sheet1!#REF!", "-"},
      {"", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    core::Workbook wb = two_sheets();
    // Scope 0 picks the worksheet, not the prefix in the text: 'Q1, Q2' names no sheet here, yet
    // its area lands on worksheet 0.
    name(wb, "_xlnm.Print_Area", 0, c.text);
    apply_print_defined_names(wb);
    EXPECT_EQ(area_of(*wb.worksheet(0)), c.area);
    EXPECT_EQ(area_of(*wb.worksheet(1)), "-");
  }
}

TEST(LoaderPrintNames, PrintTitles) {
  struct Case {
    const char* text;
    Rows rows;
    Cols cols;
  };
  // Rows and columns are stored zero-based, so $1:$3 gives {0, 2}. Unlike print areas, reversed
  // rows keep their order: $5:$2 gives {4, 1}. 4294967296 is one more than 32 bits hold and XFE is
  // one past the last column XFD, so both are refused rather than wrapped.
  const Case cases[] = {
      {"Sheet1!$1:$3", Rows{{0, 2}}, std::nullopt},
      {"Sheet1!$A:$B", std::nullopt, Cols{{0, 1}}},
      {"=Sheet1!$A:$B,Sheet1!$1:$1", Rows{{0, 0}}, Cols{{0, 1}}},
      {"Sheet1!$5:$2", Rows{{4, 1}}, std::nullopt},
      {"Sheet1!$0:$0", Rows{{0, 0}}, std::nullopt},
      {"Sheet1!$A$1:$B$2", std::nullopt, std::nullopt},
      {"Sheet1!$1:$4294967296", std::nullopt, std::nullopt},
      {"Sheet1!$A:$XFE", std::nullopt, std::nullopt},
      {"'a,b'!$2:$3,'a,b'!$c:$d", Rows{{1, 2}}, Cols{{2, 3}}},
      {"Sheet1!$1:$2,Sheet1!$7:$9", Rows{{6, 8}}, std::nullopt},  // the later piece wins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    core::Workbook wb = two_sheets();
    // The scope is 1 although most texts say Sheet1, so titles reaching worksheet 0 would show
    // that the prefix had been followed.
    name(wb, "_xlnm.Print_Titles", 1, c.text);
    apply_print_defined_names(wb);
    EXPECT_EQ(wb.worksheet(1)->page_setup().repeat_rows, c.rows);
    EXPECT_EQ(wb.worksheet(1)->page_setup().repeat_cols, c.cols);
    EXPECT_FALSE(wb.worksheet(0)->page_setup().repeat_rows);
  }
}

TEST(LoaderPrintNames, MatchedBySheetScopeWithoutRegardToCase) {
  core::Workbook wb = two_sheets();
  name(wb, "_XLNM.PRINT_AREA", 1, "Sheet2!$A$1:$B$2");
  name(wb, "_xlnm.Print_Area", std::nullopt, "Sheet1!$C$3");  // workbook scope: not a print area
  name(wb, "_xlnm.Print_Titles", 5, "Sheet1!$1:$1");           // no such worksheet
  apply_print_defined_names(wb);
  EXPECT_EQ(area_of(*wb.worksheet(0)), "-");
  EXPECT_EQ(area_of(*wb.worksheet(1)), "A1:B2");
  // The name scoped to index 5 mentions Sheet1 in its text, but must not fall back to that sheet.
  EXPECT_FALSE(wb.worksheet(0)->page_setup().repeat_rows);
  // The names stay defined, unchanged.
  EXPECT_EQ(wb.named_ranges().size(), 3u);
  // The lower-case key finds the name added in upper case, because keys ignore case too.
  EXPECT_EQ(wb.named_ranges().at_key(core::named_range_key("_xlnm.print_area", 1))->refers_to, "Sheet2!$A$1:$B$2");
}

}  // namespace
}  // namespace tabvell::bridge

// Binary workbooks store built-in names by code; the codes are the files'.
namespace tabvell::bridge {
namespace {

TEST(BuiltinNames, CodesAndNamesBothWays) {
  EXPECT_EQ(builtin_name_of_code(0), "Consolidate_Area");
  EXPECT_EQ(builtin_name_of_code(6), "Print_Area");
  EXPECT_EQ(builtin_name_of_code(7), "Print_Titles");
  EXPECT_EQ(builtin_name_of_code(13), "_FilterDatabase");
  // 13 is the last code with a name, so 14 tests the edge and must give nullopt.
  EXPECT_EQ(builtin_name_of_code(14), std::nullopt);
  EXPECT_EQ(builtin_name_of_code(0x3FF), std::nullopt);
  // These names carry no "_xlnm." prefix. Case is ignored but the whole name must match, so
  // Print_Area2 has no code.
  EXPECT_EQ(builtin_name_code("print_titles"), 7);
  EXPECT_EQ(builtin_name_code("_FILTERDATABASE"), 13);
  EXPECT_EQ(builtin_name_code("Print_Area2"), std::nullopt);
  EXPECT_EQ(builtin_name_code(""), std::nullopt);
}

}  // namespace
}  // namespace tabvell::bridge
