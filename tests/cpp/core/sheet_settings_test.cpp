/*
 * Checks the settings a worksheet carries beside its cell values, from row sizes, merged regions
 * and panes to hyperlinks, filters and tables. Each test builds its own sheets, changes them
 * through setters and reads the result back through getters, so no state passes from one test to
 * another. Within a test the calls build on one another, and many expectations hold only because
 * of what an earlier call left behind. Some checks look at the underlying containers or counters
 * as well, to show that a reset setting leaves no entry and which changes count for calculation.
 */
#include <gtest/gtest.h>

#include "core/auto_filter.h"
#include "core/conditional_format.h"
#include "core/data_validation.h"
#include "core/feature_enums.h"
#include "core/page_setup.h"
#include "core/sheet_protection.h"
#include "core/sheet_view.h"
#include "core/table.h"
#include "core/worksheet.h"
#include "print.h"

namespace tabvell::core {
namespace {

// For well-formed literals only: the parse result is unwrapped without looking at its error.
CellRange range(std::string_view a1) { return parse_range_address(a1).value(); }

TEST(SheetSettingsTest, RowAndColumnSettingsKeepOnlyNonDefaults) {
  Worksheet ws = worksheet_new("S");
  const double h = ws.cells().default_row_height;
  // A height 0.002 from the default is kept as custom while one 0.0005 away is not, so the
  // tolerance for "equal to the default" lies between the two.
  ws.set_row_height(3, h + 0.002);
  EXPECT_EQ(ws.custom_row_height(3), h + 0.002);
  for (double near : {h + 0.0005, h - 0.0005}) {
    // Storing 40 first gives the near-default height an entry to remove; without it the check
    // would pass even if the setter merely ignored such values.
    ws.set_row_height(3, 40);
    ws.set_row_height(3, near);
    EXPECT_EQ(ws.custom_row_height(3), std::nullopt) << near;
    EXPECT_EQ(ws.row_height(3), h);
  }
  ws.set_column_width(2, 20);
  EXPECT_EQ(ws.column_width(2), 20);
  EXPECT_EQ(ws.column_width(3), ws.cells().default_column_width);
  EXPECT_EQ(ws.custom_column_width(3), std::nullopt);

  // Level 9 is cut to 7 when stored, while 2 is kept as given. Rows and columns use the same index
  // here, so a mix-up between the two would show.
  ws.set_row_outline_level(1, 9);
  ws.set_column_outline_level(1, 2);
  EXPECT_EQ(ws.get_row_outline_level(1), 7);
  EXPECT_EQ(ws.get_column_outline_level(1), 2);
  // Level 0 is the default, so it must erase the entry and leave the container empty, not store a
  // zero.
  ws.set_row_outline_level(1, 0);
  EXPECT_EQ(ws.get_row_outline_level(1), 0);
  EXPECT_TRUE(ws.cells().row_outline_levels().empty());

  ws.set_row_hidden(4, true);
  // This entry is what the last check could hit by mistake: 5 + 65536 is 65541, which cut to 16
  // bits is 5 again.
  ws.set_column_collapsed(5, true);
  EXPECT_TRUE(ws.is_row_hidden(4));
  EXPECT_FALSE(ws.is_column_hidden(4));
  EXPECT_TRUE(ws.is_column_collapsed(5));
  ws.set_row_hidden(4, false);
  EXPECT_FALSE(ws.is_row_hidden(4));
  EXPECT_TRUE(ws.cells().hidden_rows().empty());
  // Indexes past the column type never find another column's entry.
  EXPECT_FALSE(ws.is_column_collapsed(5 + 65536));
}

TEST(SheetSettingsTest, MergeConflicts) {
  struct Case {
    std::string_view first, second;
    bool conflict;
  };
  // Two ranges conflict as soon as they share one cell. In the last case neither range contains
  // the other, yet both hold C1. The case before it uses the first and last full columns, so the
  // extreme row and column numbers take part in the comparison.
  const Case cases[] = {
      {"A1:B2", "B2:C3", true},   // one shared corner cell
      {"A1:B2", "A1:B2", true},   // identical
      {"A1:B2", "C1:D2", false},  // side by side
      {"A1:B2", "A3:B4", false},  // one above the other
      {"B2:C3", "A1:D4", true},   // inside the new range
      {"A1:D4", "B2", true},      // a cell inside
      {"A1:A1048576", "XFD1:XFD1048576", false},
      {"A1:XFD1", "C1:C5", true},
  };
  for (const Case& c : cases) {
    Worksheet ws = worksheet_new("S");
    ASSERT_TRUE(ws.merge_cells(range(c.first)));
    auto second = ws.merge_cells(range(c.second));
    if (c.conflict) {
      ASSERT_FALSE(second) << c.first << " then " << c.second;
      // The error names the range that was refused, not the region it ran into, and the region
      // list is left as it was.
      EXPECT_EQ(second.error(), CoreError::MergedCellConflict(std::string(c.second)));
      EXPECT_EQ(ws.merged_regions().size(), 1u);
    } else {
      EXPECT_TRUE(second) << c.first << " then " << c.second;
      EXPECT_EQ(ws.merged_regions().size(), 2u);
    }
  }
  Worksheet ws = worksheet_new("S");
  ASSERT_TRUE(ws.merge_cells(range("A1:B2")));
  EXPECT_EQ(ws.merge_cells(range("B2:C3")).error().display(), "Cell B2:C3 is part of a merged region");
}

TEST(SheetSettingsTest, UnmergeRemovesTheFirstEqualRegionAndFreesItsCells) {
  Worksheet ws = worksheet_new("S");
  for (auto a1 : {"A1:B2", "D1:E2", "G1:H2"}) ASSERT_TRUE(ws.merge_cells(range(a1)));
  EXPECT_FALSE(ws.unmerge_cells(range("$D$1:$E$2")));  // flags must match too
  EXPECT_TRUE(ws.unmerge_cells(range("D1:E2")));
  // The first call removed the only equal region, so a repeat finds nothing and reports failure.
  EXPECT_FALSE(ws.unmerge_cells(range("D1:E2")));
  ASSERT_EQ(ws.merged_regions().size(), 2u);
  // Removing the middle region closes the gap: G1:H2 moves from index 2 to index 1.
  EXPECT_EQ(ws.merged_regions()[1], range("G1:H2"));
  EXPECT_TRUE(ws.merge_cells(range("D2:E3")));  // the cells are free again
  // H2 lies in G1:H2, which is still merged, so even a single-cell range there is refused.
  EXPECT_FALSE(ws.merge_cells(range("H2")));
}

TEST(SheetSettingsTest, SpillsAreBlockedByMergedRegionsOverEmptyCells) {
  Worksheet ws = worksheet_new("S");
  ASSERT_TRUE(ws.merge_cells(range("C3:D4")));
  ASSERT_TRUE(ws.set_cell_formula(0, 0, "=SEQUENCE(3)", CellValue()));
  // Three rows of three values starting at A1 would cover A1:C3. The region C3:D4 holds no values,
  // so only the merge itself can block the spill.
  ArrayRows rows(3, std::vector<CellValue>(3, CellValue::number(1)));
  EXPECT_FALSE(ws.store_formula_result(0, 0, rows));  // C3 lies in the region
  // Two rows cover A1:C2, which ends just above the region, so the same formula can now store its
  // result.
  EXPECT_TRUE(ws.store_formula_result(0, 0, ArrayRows(2, std::vector<CellValue>(3, CellValue::number(1)))));
}

TEST(SheetSettingsTest, FreezeAndSplitPanesExcludeEachOther) {
  Worksheet ws = worksheet_new("S");
  // Split panes are set first so that freezing has something to clear.
  ws.set_split_panes(SplitPanes{100, 200, 3, 4, "bottomRight"});
  ws.set_freeze_panes(3, 0);
  EXPECT_EQ(ws.freeze_panes(), (FreezePanes{3, 0}));
  EXPECT_EQ(ws.split_panes(), std::nullopt);

  ws.set_split_panes(std::nullopt);  // an absent value leaves frozen panes
  EXPECT_TRUE(ws.freeze_panes());
  // A default-constructed SplitPanes still counts as present, unlike nullopt above, so it drops
  // the frozen panes.
  ws.set_split_panes(SplitPanes{});
  EXPECT_FALSE(ws.freeze_panes());
  ws.set_freeze_panes(0, 0);  // removes frozen panes only
  EXPECT_TRUE(ws.split_panes());
}

TEST(SheetSettingsTest, ActiveCellLivesInTheLastSelection) {
  Worksheet ws = worksheet_new("S");
  EXPECT_EQ(ws.active_cell(), std::nullopt);
  // With no selection yet, setting the active cell creates one. Positions are zero-based, row
  // first, so (0, 2) is stored as the text "C1".
  ws.set_active_cell(0, 2);
  ASSERT_EQ(ws.selections().size(), 1u);
  EXPECT_EQ(ws.selections()[0].active_cell, "C1");
  EXPECT_EQ(ws.active_cell(), (CellPosition{0, 2}));

  // The active cell is parsed from the text of the last selection. When that text is no address
  // the result is empty; it does not fall back to C1 in the first selection.
  ws.add_selection(Selection{"topRight", "not a cell", "A1:B2"});
  EXPECT_EQ(ws.active_cell(), std::nullopt);
  // Only the active cell text of the last selection is rewritten; its pane and its range stay.
  ws.set_active_cell(9, 0);
  ASSERT_EQ(ws.selections().size(), 2u);
  EXPECT_EQ(ws.selections()[1], (Selection{"topRight", "A10", "A1:B2"}));
  EXPECT_EQ(ws.selections()[0].active_cell, "C1");
}

TEST(SheetSettingsTest, PageSetupDefaultsAndSingleFields) {
  Worksheet ws = worksheet_new("S");
  const PageSetup& p = ws.page_setup();
  EXPECT_EQ((std::array{p.top_margin, p.bottom_margin, p.left_margin, p.right_margin, p.header_margin,
                        p.footer_margin}),
            (std::array{0.75, 0.75, 0.7, 0.7, 0.3, 0.3}));
  EXPECT_EQ(p.scale, 100);
  EXPECT_EQ(p.paper_size, 1);
  EXPECT_EQ(p.orientation, PageOrientation::Portrait);
  EXPECT_TRUE(p.scale_with_doc && p.align_with_margins);
  EXPECT_FALSE(p.print_gridlines || p.print_headings || p.different_first || p.different_odd_even);
  EXPECT_FALSE(p.odd_header || p.fit_to_width || p.print_area || p.repeat_rows || p.repeat_cols);

  PageSetup landscape;
  landscape.orientation = PageOrientation::Landscape;
  landscape.odd_header = "&CTitle";
  ws.set_page_setup(landscape);
  // The print area and the repeated rows and columns are read back from the same PageSetup, so
  // they are set after the whole setup has been replaced.
  ws.set_print_area(range("A1:D20"));
  ws.set_repeat_rows(0, 1);
  ws.set_repeat_cols(0, 2);
  EXPECT_EQ(ws.page_setup().orientation, PageOrientation::Landscape);
  EXPECT_EQ(ws.page_setup().odd_header, "&CTitle");
  EXPECT_EQ(ws.page_setup().print_area, range("A1:D20"));
  EXPECT_EQ(ws.page_setup().repeat_rows, (std::pair<std::uint32_t, std::uint32_t>{0, 1}));
  EXPECT_EQ(ws.page_setup().repeat_cols, (std::pair<std::uint16_t, std::uint16_t>{0, 2}));
  // Clearing the print area must leave the other fields alone; the repeated rows are checked for
  // that.
  ws.set_print_area(std::nullopt);
  EXPECT_FALSE(ws.page_setup().print_area);
  EXPECT_TRUE(ws.page_setup().repeat_rows);

  // 16383 and 1048575 are the last zero-based column and row of a sheet, XFD and 1048576 in
  // address form.
  ws.set_row_breaks({PageBreak{10, 0, 16383, true, false}});
  ws.set_column_breaks({PageBreak{3, 0, 1048575, true, false}, PageBreak{7, 0, 1048575, false, true}});
  EXPECT_EQ(ws.row_breaks().size(), 1u);
  EXPECT_EQ(ws.col_breaks()[1].id, 7u);
}

TEST(SheetSettingsTest, HyperlinksAreKeyedWithTheirDollarFlags) {
  Worksheet ws = worksheet_new("S");
  ASSERT_TRUE(ws.set_hyperlink("$B$7", Hyperlink{"https://a.example", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_NE(ws.hyperlink_at_address("$B$7"), nullptr);
  // Found by position however the address was written, so row reading and
  // get_hyperlink_at see links that files store under "$" addresses.
  ASSERT_NE(ws.hyperlink_at(6, 1), nullptr);
  EXPECT_EQ(ws.hyperlink_at(6, 1)->target, "https://a.example");
  EXPECT_EQ(ws.hyperlink_at_address("B7"), nullptr);

  // The plain address is a key of its own, so this adds a second link at the same position beside
  // the one under "$B$7". Lookup by position then gives the plain one.
  ASSERT_TRUE(ws.set_hyperlink("B7", Hyperlink{"https://b.example", "B", std::nullopt, std::nullopt}));
  // Spaces are trimmed and letters raised before the key is made, so " b7 " equals "B7" and the
  // total stays at two.
  ASSERT_TRUE(ws.set_hyperlink(" b7 ", Hyperlink{"https://c.example", "C", std::nullopt, std::nullopt}));
  ASSERT_NE(ws.hyperlink_at(6, 1), nullptr);
  EXPECT_EQ(ws.hyperlink_at(6, 1)->target, "https://c.example");  // replaced under the equal key
  EXPECT_EQ(ws.hyperlink_at_address("B7"), ws.hyperlink_at(6, 1));
  EXPECT_EQ(ws.hyperlinks().size(), 2u);

  // A malformed address is an error when setting a link, but a lookup with it just finds nothing,
  // as does a position past the last row.
  auto bad = ws.set_hyperlink("7B", Hyperlink{"x", std::nullopt, std::nullopt, std::nullopt});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), CoreError::Kind::InvalidAddress);
  EXPECT_EQ(ws.hyperlink_at_address("7B"), nullptr);
  EXPECT_EQ(ws.hyperlink_at(kMaxRow + 1, 0), nullptr);
}

TEST(SheetSettingsTest, FiltersValidationsFormatsAndProtectedRangesAreKept) {
  Worksheet ws = worksheet_new("S");
  AutoFilter filter{range("A1:C10"), {}};
  filter.filter_columns.push_back(FilterColumn{1, false, true, FilterValues{{"x", "y"}, true}});
  filter.filter_columns.push_back(FilterColumn{2, false, true, FilterTop10{false, true, 10, std::nullopt}});
  ws.set_auto_filter(filter);
  ASSERT_TRUE(ws.auto_filter());
  EXPECT_EQ(column_filter_type_name(ws.auto_filter()->filter_columns[0].filter), "values");
  EXPECT_EQ(column_filter_type_name(ws.auto_filter()->filter_columns[1].filter), "top10");
  ws.set_auto_filter(std::nullopt);
  EXPECT_FALSE(ws.auto_filter());

  DataValidation v;
  v.ranges = {range("A1:A5")};
  v.validation_type = DataValidationKind::TextLength;
  v.value1 = "3";
  ws.add_data_validation(v);
  EXPECT_EQ(enum_name(ws.data_validations()[0].validation_type), "textLength");

  ConditionalFormatRule rule = conditional_format_new(CfContainsText{"abc"});
  EXPECT_TRUE(rule.ranges.empty());
  EXPECT_FALSE(rule.format || rule.dxf_id || rule.stop_if_true);
  EXPECT_EQ(rule.priority, 1u);
  // The index is the place of CfContainsText among the alternatives of the rule variant, so
  // reordering them breaks this check.
  EXPECT_EQ(rule.rule.index(), 7u);
  EXPECT_EQ(conditional_format_type_name(rule.rule), "containsText");
  EXPECT_EQ(conditional_format_type_name(CfTimePeriod{TimePeriod::Last7Days}), "timePeriod");
  EXPECT_EQ(conditional_format_type_name(CfNotContainsErrors{}), "notContainsErrors");
  ws.add_conditional_format(rule);
  ws.add_conditional_format(conditional_format_new(CfBeginsWith{"abc"}));
  ASSERT_EQ(ws.conditional_formats().size(), 2u);
  EXPECT_FALSE(ws.conditional_formats()[0] == ws.conditional_formats()[1]);  // same text, other kind

  ws.add_protected_range(ProtectedRange{"a", {range("A1")}, 0xCC1A, std::nullopt, std::nullopt});
  ws.add_protected_range(ProtectedRange{"b", {range("B1")}, std::nullopt, std::nullopt, std::nullopt});
  EXPECT_EQ(ws.protected_ranges().size(), 2u);
  // Setting replaces the whole list, whereas each add above appended to it.
  ws.set_protected_ranges({ProtectedRange{"c", {}, std::nullopt, "O:WDG:WD", std::nullopt}});
  ASSERT_EQ(ws.protected_ranges().size(), 1u);
  EXPECT_EQ(ws.protected_ranges()[0].name, "c");
  // None of these are changes a calculation cares about.
  EXPECT_EQ(ws.value_generation(), 0u);
  EXPECT_EQ(ws.formula_generation(), 0u);
}

TEST(SheetSettingsTest, TablesAreFoundByExactNameAndMoveTheCounters) {
  Worksheet ws = worksheet_new("S");
  Table t;
  t.id = 1;
  t.name = "Sales";
  t.display_name = "SalesTable";
  t.reference = range("A1:C4");
  t.columns = {TableColumn{1, "Region", std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
  ws.add_table(t);
  // The names differ only in case, and both tables are kept: adding does not look for near
  // duplicates.
  t.name = "sales";
  ws.add_table(t);
  // Each added table moves both counters by one, unlike the settings in the test above, which
  // leave them at zero.
  EXPECT_EQ(ws.value_generation(), 2u);
  EXPECT_EQ(ws.formula_generation(), 2u);
  ASSERT_NE(ws.find_table_by_name("Sales"), nullptr);
  // Comparing pointers shows that the lookup returns the element in the sheet's own list and not a
  // copy.
  EXPECT_EQ(ws.find_table_by_name("Sales"), &ws.tables()[0]);
  EXPECT_EQ(ws.find_table_by_name("sales"), &ws.tables()[1]);
  EXPECT_EQ(ws.find_table_by_name("SALES"), nullptr);
  EXPECT_EQ(ws.find_table_by_name("SalesTable"), nullptr);  // the display name is not consulted
}

}  // namespace
}  // namespace tabvell::core
