// The sheet write plan every writer serialises: the rows with settings, the
// columns as runs (and the runs a reader builds), the blocks of rows written
// side by side, the used range, the outline gutters, the array formulas,
// what lies past a grid, the kind of a hyperlink, the data tables, and the
// formula text of a list validation.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "bridge/column_runs.h"
#include "bridge/save_string_table.h"
#include "bridge/sheet_write_plan.h"
#include "core/conditional_format.h"
#include "core/sheet_format.h"
#include "core/sheet_view.h"
#include "core/workbook.h"

namespace tabvell::bridge {
namespace {

using core::CellValue;

constexpr GridLimits kXlsGrid{65535, 255};

std::uint32_t bold_style(core::Worksheet& ws) {
  core::Style bold;
  bold.font.bold = true;
  return ws.style_pool().intern(bold);
}

TEST(SheetWritePlan, RowsWithSettings) {
  core::Workbook wb = core::workbook_new_empty();
  core::Worksheet& ws = *wb.worksheet(wb.add_worksheet("S"));
  const std::uint32_t bold = bold_style(ws);
  ws.set_row_height(4, 30);
  ws.set_row_hidden(1, true);
  ws.set_row_outline_level(1, 2);
  ws.set_row_collapsed(7, true);
  ws.set_row_style(11, bold);
  // A height the file stated at the default is a height of its own.
  ws.keep_row_height(12, 15);
  // Switching a setting off leaves nothing to write.
  ws.set_row_hidden(20, true);
  ws.set_row_hidden(20, false);
  // Past the XLS grid, and the last row of the XLSX grid.
  ws.set_row_outline_level(70000, 1);
  ws.set_row_hidden(core::kMaxRow, true);
  ASSERT_TRUE(ws.set_cell_value(1, 0, CellValue::number(1)));

  const std::vector<RowSetting> within_xls = {
      {1, std::nullopt, 0, 2, true, false}, {4, 30.0, 0, 0, false, false},  {7, std::nullopt, 0, 0, false, true},
      {11, std::nullopt, bold, 0, false, false}, {12, 15.0, 0, 0, false, false},
  };
  std::vector<RowSetting> all = within_xls;
  all.push_back({70000, std::nullopt, 0, 1, false, false});
  all.push_back({core::kMaxRow, std::nullopt, 0, 0, true, false});

  const SheetWritePlan plan = plan_sheet_write(ws, ws.used_range());
  EXPECT_EQ(plan.rows, all);
  SheetWriteOptions xls;
  xls.grid = kXlsGrid;
  const SheetWritePlan small = plan_sheet_write(ws, ws.used_range(), xls);
  EXPECT_EQ(small.rows, within_xls);
  // Settings of rows past the grid concern no cell a reader has.
  EXPECT_TRUE(small.past_grid.empty());
  ASSERT_EQ(small.blocks.size(), 1u);
  EXPECT_EQ(small.blocks[0].last, 65535u);
}

TEST(SheetWritePlan, ColumnRuns) {
  core::Workbook wb = core::workbook_new_empty();
  core::Worksheet& ws = *wb.worksheet(wb.add_worksheet("S"));
  const std::uint32_t bold = bold_style(ws);
  ws.set_column_width(2, 20);
  ws.set_column_width(3, 20);
  ws.set_column_style(3, bold);  // says more than its neighbour
  ws.set_column_hidden(5, true);
  ws.set_column_outline_level(5, 1);
  for (std::uint16_t c = 6; c <= 8; ++c) ws.set_column_width(c, 12);  // one run
  ws.set_column_width(10, 12);                                         // a gap: a run of its own
  // One setting over the whole grid beyond column 299: one run.
  for (std::uint32_t c = 300; c <= core::kMaxColumn; ++c) ws.set_column_hidden(c, true);
  ws.set_column_collapsed(254, true);
  ws.set_column_collapsed(255, true);
  ws.set_column_collapsed(256, true);

  const ColumnSetting width12{12.0, 0, 0, false, false};
  const ColumnSetting folded{std::nullopt, 0, 0, false, true};
  const std::vector<ColumnRun> within_xls = {
      {2, 2, {20.0, 0, 0, false, false}}, {3, 3, {20.0, bold, 0, false, false}}, {5, 5, {std::nullopt, 0, 1, true, false}},
      {6, 8, width12},                    {10, 10, width12},                    {254, 255, folded},
  };
  std::vector<ColumnRun> all = within_xls;
  all.back().last = 256;
  all.push_back({300, core::kMaxColumn, {std::nullopt, 0, 0, true, false}});

  EXPECT_EQ(plan_sheet_write(ws, std::nullopt).columns, all);
  SheetWriteOptions xls;
  xls.grid = kXlsGrid;
  const SheetWritePlan small = plan_sheet_write(ws, std::nullopt, xls);
  // The run over columns 254 to 256 is cut at the grid's edge, the run
  // from column 300 on lies past it: neither is a loss to warn of.
  EXPECT_EQ(small.columns, within_xls);
  EXPECT_TRUE(small.past_grid.empty());
}

TEST(ColumnRuns, AssignedRangesOverlapAndJoin) {
  // What a reader meets: ranges stated in any order, later ones replacing
  // parts of earlier ones; equal neighbours read back as one run.
  struct Step {
    std::uint32_t first, last;
    int value;
  };
  struct Case {
    std::vector<Step> steps;
    std::vector<std::vector<std::uint32_t>> runs;  // first, last, value
  };
  const std::vector<Case> cases = {
      {{{0, 9, 1}, {3, 5, 2}}, {{0, 2, 1}, {3, 5, 2}, {6, 9, 1}}},
      {{{0, 9, 1}, {3, 5, 2}, {3, 5, 1}}, {{0, 9, 1}}},
      {{{0, 2, 1}, {3, 5, 1}}, {{0, 5, 1}}},
      {{{3, 5, 1}, {0, 2, 1}}, {{0, 5, 1}}},
      {{{0, 2, 1}, {4, 5, 1}}, {{0, 2, 1}, {4, 5, 1}}},
      {{{2, 8, 1}, {0, 9, 3}}, {{0, 9, 3}}},
      {{{0, 4, 1}, {5, 9, 2}, {3, 6, 3}}, {{0, 2, 1}, {3, 6, 3}, {7, 9, 2}}},
      {{{0, 0, 1}, {1, 1, 1}, {2, 2, 2}, {3, 3, 1}}, {{0, 1, 1}, {2, 2, 2}, {3, 3, 1}}},
      {{{5, UINT32_MAX, 1}, {0, 4, 1}}, {{0, UINT32_MAX, 1}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ColumnRuns<int> runs;
    for (const Step& s : cases[i].steps) runs.assign(s.first, s.last, s.value);
    std::vector<std::vector<std::uint32_t>> got;
    runs.for_each([&](std::uint32_t first, std::uint32_t last, int value) {
      got.push_back({first, last, static_cast<std::uint32_t>(value)});
    });
    EXPECT_EQ(got, cases[i].runs) << "case " << i;
  }
}

TEST(SheetWritePlan, BlocksOfRowsCoverTheGridOnce) {
  core::Workbook wb = core::workbook_new_empty();
  core::Worksheet& ws = *wb.worksheet(wb.add_worksheet("S"));
  // Rows with settings above the cells, among them and below them.
  ws.set_row_height(3, 20);
  // Enough cells for several blocks (a block holds some 16,000).
  for (std::uint32_t r = 600; r < 60000; r += 3) {
    for (std::uint16_t c = 0; c < 4; ++c) ASSERT_TRUE(ws.set_cell_value(r, c, CellValue::number(r)));
    if (r % 11 == 0) ws.set_row_hidden(r + 1, true);
  }
  ASSERT_TRUE(ws.set_cell_formula(900, 2, "=1", CellValue::number(1)));
  ASSERT_TRUE(ws.set_cell_formula(700, 1, "=2", CellValue::number(2)));
  ws.set_row_outline_level(80000, 1);

  SheetWriteOptions options;
  options.parallel_cells = std::numeric_limits<std::uint64_t>::max();
  const SheetWritePlan whole = plan_sheet_write(ws, ws.used_range(), options);
  ASSERT_EQ(whole.blocks.size(), 1u);
  EXPECT_FALSE(whole.parallel());
  EXPECT_EQ(whole.blocks[0].first, 0u);
  EXPECT_EQ(whole.blocks[0].last, core::kMaxRow);
  EXPECT_EQ(whole.rows_of(whole.blocks[0]).size(), whole.rows.size());
  EXPECT_TRUE(whole.formula_positions.empty());

  options.parallel_cells = 0;
  const SheetWritePlan split = plan_sheet_write(ws, ws.used_range(), options);
  ASSERT_TRUE(split.parallel());
  EXPECT_EQ(split.rows, whole.rows);
  // The blocks follow each other from row 0 to the grid's last row, each
  // (after the first) beginning a page of shared-string positions; every
  // row with settings falls in the one block holding its row.
  std::uint64_t next = 0;
  std::size_t settings = 0;
  for (const RowBlock& b : split.blocks) {
    EXPECT_EQ(b.first, next);
    EXPECT_EQ(b.first % SaveStringTable::kRowsPerBlock, 0u);
    EXPECT_LE(b.first, b.last);
    EXPECT_EQ(b.settings_begin, settings);
    for (const RowSetting& s : split.rows_of(b)) {
      EXPECT_GE(s.row, b.first);
      EXPECT_LE(s.row, b.last);
    }
    settings = b.settings_end;
    next = std::uint64_t{b.last} + 1;
  }
  EXPECT_EQ(next, std::uint64_t{core::kMaxRow} + 1);
  EXPECT_EQ(settings, split.rows.size());
  EXPECT_EQ(split.rows_of(split.blocks.front()).front().row, 3u);
  EXPECT_EQ(split.rows_of(split.blocks.back()).back().row, 80000u);
  EXPECT_EQ(split.formula_positions, (std::vector<core::CellPosition>{{700, 1}, {900, 2}}));

  // A sheet without cells is one block, whatever the threshold.
  core::Worksheet& empty = *wb.worksheet(wb.add_worksheet("E"));
  empty.set_row_hidden(5, true);
  EXPECT_EQ(plan_sheet_write(empty, empty.used_range(), options).blocks.size(), 1u);
}

TEST(SheetWritePlan, LegacyArrayRanges) {
  const core::ArrayRows two_by_three(2, std::vector<CellValue>(3, CellValue::number(1)));
  struct Case {
    std::uint32_t row;
    std::uint16_t col;
    core::Formula formula;
    std::optional<core::CellRange> range;
  };
  const std::vector<Case> cases = {
      {1, 1, {"{=A1:C2*2}", two_by_three}, *core::parse_range_address("B2:D3")},
      {1, 1, {"{=1}", std::nullopt}, *core::parse_range_address("B2")},
      // Cut at the sheet's edge.
      {core::kMaxRow, core::kMaxColumn - 1, {"{=A1:C2}", two_by_three},
       core::cell_range_from_corners(core::kMaxRow, core::kMaxColumn - 1, core::kMaxRow, core::kMaxColumn)},
      // A dynamic array's range is its spill, not this.
      {1, 1, {"=SEQUENCE(2,3)", two_by_three}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(legacy_array_range(c.row, c.col, c.formula), c.range) << c.formula.text.view();
}

core::CellAddress at(const char* a1) {
  const core::CellAddress a = *core::parse_cell_address(a1);
  return {a.row, a.col};
}

core::CellRange range(const char* a1) { return *core::parse_range_address(a1); }

// What the three writers take from the plan, as one line: the used range,
// the outline gutters, the legacy array formulas, what lies past the grid
// and the kind of each hyperlink (only what says something).
std::string summary(const core::Worksheet& ws, const SheetWritePlan& plan) {
  std::string out = "used " + (plan.used ? core::range_to_a1(*plan.used) : std::string("none"));
  if (plan.row_outline_depth || plan.column_outline_depth) {
    out += "; gutters " + std::to_string(plan.row_outline_depth) + "/" + std::to_string(plan.column_outline_depth);
  }
  for (const core::CellRange& a : plan.arrays) out += "; array " + core::range_to_a1(a);
  if (auto warning = past_grid_warning(ws.name, plan.past_grid, kXlsGrid, "XLS")) out += "; " + *warning;
  for (const auto& [cell, link] : ws.hyperlinks()) {
    const HyperlinkTarget t = hyperlink_target(link);
    out += "; " + core::cell_ref_to_a1(cell) + " ";
    switch (t.kind) {
      case HyperlinkKind::kNone: out += "none"; break;
      case HyperlinkKind::kInternal: out += "internal"; break;
      case HyperlinkKind::kExternal: out += "external '" + std::string(t.address) + "'"; break;
    }
    if (!t.location.empty()) out += " at '" + std::string(t.location) + "'";
  }
  return out;
}

void legacy_array(core::Worksheet& ws, std::uint32_t row, std::uint16_t col, std::size_t rows, std::size_t cols) {
  EXPECT_TRUE(ws.set_cell_formula_text(row, col, core::FormulaText("{=1}"), CellValue()));
  ws.set_formula_array_result(row, col, core::ArrayRows(rows, std::vector<CellValue>(cols, CellValue::number(1))));
}

void link(core::Worksheet& ws, const char* cell, std::string target, std::optional<std::string> location = {}) {
  ASSERT_TRUE(ws.set_hyperlink(cell, core::Hyperlink{std::move(target), std::nullopt, std::nullopt, location}));
}

TEST(SheetWritePlan, WhatEveryWriterTakesFromThePlan) {
  constexpr GridLimits kWhole{};
  struct Case {
    const char* what;
    void (*build)(core::Worksheet&);
    GridLimits grid;
    const char* plan;
  };
  const std::vector<Case> cases = {
      {"used range: the cells and formulas", [](core::Worksheet& ws) {
         ASSERT_TRUE(ws.set_cell_value(2, 1, CellValue::number(1)));
         ASSERT_TRUE(ws.set_cell_formula(5, 3, "=1", CellValue::number(1)));
       }, kWhole, "used B3:D6"},
      {"used range: nothing stored", [](core::Worksheet& ws) { ws.set_row_hidden(4, true); }, kWhole, "used none"},
      {"used range: within the XLS grid, found again from what lies there", [](core::Worksheet& ws) {
         ASSERT_TRUE(ws.set_cell_value(3, 2, CellValue::number(1)));
         ASSERT_TRUE(ws.set_cell_formula(9, 1, "=1", CellValue::number(1)));
         ASSERT_TRUE(ws.set_cell_value(70000, 0, CellValue::number(1)));
         ASSERT_TRUE(ws.set_cell_value(0, 300, CellValue::number(1)));
       }, kXlsGrid, "used B4:C10; sheet 'S': 2 cells (the first KO1) past row 65,536 or column 256 are not written: "
                    "XLS holds 65,536 rows and 256 columns"},
      {"used range: nothing within the XLS grid", [](core::Worksheet& ws) {
         ASSERT_TRUE(ws.set_cell_value(70000, 0, CellValue::number(1)));
       }, kXlsGrid, "used none; sheet 'S': 1 cell (the first A70001) past row 65,536 is not written: XLS holds "
                    "65,536 rows"},
      {"outline gutter: the deepest level within the grid", [](core::Worksheet& ws) {
         ws.set_row_outline_level(2, 1);
         ws.set_row_outline_level(3, 3);
         ws.set_row_outline_level(70000, 5);
         ws.set_column_outline_level(1, 2);
         ws.set_column_outline_level(300, 6);
       }, kXlsGrid, "used none; gutters 3/2"},
      {"outline gutter: past the XLS grid in the whole sheet", [](core::Worksheet& ws) {
         ws.set_row_outline_level(70000, 5);
         ws.set_column_outline_level(300, 6);
       }, kWhole, "used none; gutters 5/6"},
      {"outline gutter: a deeper one the file stated stays, at most 7", [](core::Worksheet& ws) {
         ws.set_row_outline_level(2, 1);
         core::SheetFormat f;
         f.outline_level_row = 2;
         f.outline_level_col = 9;
         ws.sheet_format() = f;
       }, kWhole, "used none; gutters 2/7"},
      {"array members: ranges by first cell, widening the used range", [](core::Worksheet& ws) {
         ASSERT_TRUE(ws.set_cell_value(0, 0, CellValue::number(1)));
         legacy_array(ws, 6, 1, 2, 3);
         legacy_array(ws, 1, 4, 3, 1);
         ASSERT_TRUE(ws.set_cell_formula(1, 1, "=SUM(A1)", CellValue::number(1)));
       }, kWhole, "used A1:E8; array E2:E4; array B7:D8"},
      {"array members: a range reaching past the XLS grid is cut at its edge", [](core::Worksheet& ws) {
         legacy_array(ws, 65534, 0, 3, 1);
         legacy_array(ws, 0, 254, 1, 3);
         legacy_array(ws, 10, 10, 2, 2);
       }, kXlsGrid, "used A1:IV65536; array IU1:IV1; array K11:L12; array A65535:A65536; sheet 'S': 2 array "
                    "formulas reaching past row 65,536 or column 256 are cut at it: XLS holds 65,536 rows and 256 "
                    "columns"},
      {"ranges past the XLS grid: those beginning past it are counted, those reaching past it are cut",
       [](core::Worksheet& ws) {
         ASSERT_TRUE(ws.merge_cells(*core::parse_range_address("A65536:A65540")));
         ASSERT_TRUE(ws.merge_cells(*core::parse_range_address("A70000:B70000")));
         link(ws, "A70000", "https://example.com/");
         core::ConditionalFormatRule whole = core::conditional_format_new(core::CfExpression{"TRUE"});
         whole.ranges = {*core::parse_range_address("A1:A1048576")};
         core::ConditionalFormatRule past = whole;
         past.ranges = {*core::parse_range_address("A70000:A70001")};
         ws.add_conditional_format(whole);
         ws.add_conditional_format(past);
         core::DataValidation v;
         v.ranges = {*core::parse_range_address("IW1:IW9")};
         ws.add_data_validation(v);
       }, kXlsGrid, "used none; sheet 'S': 1 merged range, 1 hyperlink, 1 conditional format and 1 data validation "
                    "past row 65,536 or column 256 are not written: XLS holds 65,536 rows and 256 columns; A70000 "
                    "external 'https://example.com/'"},
      {"grid clipping: rows and columns with settings past the XLS grid are no loss, their cells are",
       [](core::Worksheet& ws) {
         ASSERT_TRUE(ws.set_cell_value(65535, 255, CellValue::number(1)));
         ASSERT_TRUE(ws.set_cell_value(65536, 0, CellValue::number(1)));
         ASSERT_TRUE(ws.set_cell_value(0, 256, CellValue::number(1)));
         ws.set_row_height(65535, 20);
         ws.set_row_height(65536, 20);
         ws.set_row_hidden(100000, true);
         ws.keep_row_height(core::kMaxRow, 15);
         ws.set_column_width(255, 20);
         ws.set_column_hidden(256, true);
       }, kXlsGrid, "used IV65536; sheet 'S': 2 cells (the first IW1) past row 65,536 or column 256 are not "
                    "written: XLS holds 65,536 rows and 256 columns"},
      {"grid clipping: nothing past the whole sheet's grid", [](core::Worksheet& ws) {
         ASSERT_TRUE(ws.set_cell_value(65536, 256, CellValue::number(1)));
         ws.set_row_hidden(100000, true);
         ws.set_column_hidden(256, true);
       }, kWhole, "used IW65537"},
      {"hyperlink kind: a \"#\" target is a place in this workbook", [](core::Worksheet& ws) {
         link(ws, "A1", "#Sheet2!B3");
         link(ws, "A2", "#Sheet2!A1", "Sheet2!A1");  // as the readers return an internal link
         link(ws, "A3", "", "Sheet3!C1");
         link(ws, "A4", " https://example.com/ ");
         link(ws, "A5", "mailto:a@example.com", "Sheet1!A1");
         link(ws, "A6", "report.xlsx", "Data!B2");
         link(ws, "A7", "");
       }, kWhole,
       "used none; A1 internal at 'Sheet2!B3'; A2 internal at 'Sheet2!A1'; A3 internal at 'Sheet3!C1'; "
       "A4 external 'https://example.com/'; A5 external 'mailto:a@example.com' at 'Sheet1!A1'; "
       "A6 external 'report.xlsx' at 'Data!B2'; A7 none"},
  };
  for (const Case& c : cases) {
    core::Workbook wb = core::workbook_new_empty();
    core::Worksheet& ws = *wb.worksheet(wb.add_worksheet("S"));
    c.build(ws);
    SheetWriteOptions options;
    options.grid = c.grid;
    EXPECT_EQ(summary(ws, plan_sheet_write(ws, ws.used_range(), options)), c.plan) << c.what;
  }
}

// The array formula a cell starts, found by its first cell only.
TEST(SheetWritePlan, ArrayAtItsFirstCell) {
  core::Workbook wb = core::workbook_new_empty();
  core::Worksheet& ws = *wb.worksheet(wb.add_worksheet("S"));
  legacy_array(ws, 4, 2, 2, 2);
  legacy_array(ws, 1, 7, 1, 1);
  const SheetWritePlan plan = plan_sheet_write(ws, ws.used_range());
  ASSERT_NE(plan.array_at(4, 2), nullptr);
  EXPECT_EQ(*plan.array_at(4, 2), range("C5:D6"));
  ASSERT_NE(plan.array_at(1, 7), nullptr);
  EXPECT_EQ(*plan.array_at(1, 7), range("H2"));
  EXPECT_EQ(plan.array_at(5, 3), nullptr);
  EXPECT_EQ(plan.array_at(0, 0), nullptr);
}

TEST(SheetWritePlan, DataTableInputs) {
  struct Case {
    const char* text;
    std::optional<core::CellAddress> row_input, column_input;
    bool table;
  };
  const std::vector<Case> cases = {
      {"=TABLE(,B1)", std::nullopt, at("B1"), true},
      {"=TABLE(B1,)", at("B1"), std::nullopt, true},
      {"=TABLE(D1,D2)", at("D1"), at("D2"), true},
      // As the formats' own texts or a hand may spell it.
      {"TABLE(A1,)", at("A1"), std::nullopt, true},
      {"=table($D$1, d2)", at("D1"), at("D2"), true},
      // Anything else is no data table.
      {"=TABLE(,)", std::nullopt, std::nullopt, false},
      {"=TABLE(A1)", std::nullopt, std::nullopt, false},
      {"=TABLE(A1,B1)+1", std::nullopt, std::nullopt, false},
      {"=TABLE(A1:A2,)", std::nullopt, std::nullopt, false},
      // Another program's multiple operations, a function of its own.
      {"=TABLE(B$2,$B$1,$A3)", std::nullopt, std::nullopt, false},
      {"=TABLE(Sheet2!A1,)", std::nullopt, std::nullopt, false},
      {"=TABLES(A1,)", std::nullopt, std::nullopt, false},
      {"=SUM(A1,B1)", std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    const std::optional<DataTable> t = data_table_inputs(c.text);
    ASSERT_EQ(t.has_value(), c.table) << c.text;
    if (!t) continue;
    EXPECT_EQ(t->row_input, c.row_input) << c.text;
    EXPECT_EQ(t->column_input, c.column_input) << c.text;
  }
}

TEST(SheetWritePlan, DataTablesAreRectanglesOfEqualInputs) {
  core::Workbook wb = core::workbook_new_empty();
  core::Worksheet& ws = *wb.worksheet(wb.add_worksheet("S"));
  auto put = [&](const char* area, const char* text) {
    const core::CellRange r = range(area);
    for (std::uint32_t row = r.start.row; row <= r.end.row; ++row) {
      for (std::uint16_t col = r.start.col; col <= r.end.col; ++col) {
        ASSERT_TRUE(ws.set_cell_formula(row, col, text, CellValue::number(row * 100 + col)));
      }
    }
  };
  put("B3:B5", "=TABLE(,B1)");          // down a column
  put("D3:F3", "=TABLE(B1,)");          // along a row: other inputs, another table
  put("G5:H6", "=TABLE(D1,D2)");        // two inputs...
  put("H6", "=table($D$1,d2)");         // ... however one cell spells them
  put("J1:K2", "=TABLE(D1,D2)");        // the same inputs apart: a table of its own
  put("M1:M2", "=TABLE(,B1)");          // a ragged block: the first row's width,
  put("M3:N3", "=TABLE(,B1)");          // then the rows holding all of it
  put("A20", "=TABLE(,A70000)");        // its input is past the XLS grid
  ASSERT_TRUE(ws.set_cell_formula(8, 0, "=TABLE(A1)", CellValue::number(1)));  // no table
  ASSERT_TRUE(ws.set_cell_formula(8, 1, "=SUM(A1,B1)", CellValue::number(1)));

  const std::vector<DataTable> expected = {
      {range("J1:K2"), at("D1"), at("D2")},           {range("M1:M3"), std::nullopt, at("B1")},
      {range("B3:B5"), std::nullopt, at("B1")},       {range("D3:F3"), at("B1"), std::nullopt},
      {range("N3"), std::nullopt, at("B1")},          {range("G5:H6"), at("D1"), at("D2")},
      {range("A20"), std::nullopt, at("A70000")},
  };
  const SheetWritePlan plan = plan_sheet_write(ws, ws.used_range());
  EXPECT_EQ(plan.data_tables, expected);
  EXPECT_TRUE(plan.past_grid.empty());
  // Every result cell finds its table; no other cell does.
  for (const DataTable& t : plan.data_tables) {
    for (std::uint32_t row = t.range.start.row; row <= t.range.end.row; ++row) {
      for (std::uint16_t col = t.range.start.col; col <= t.range.end.col; ++col) {
        EXPECT_EQ(plan.data_table_at(row, col), &t) << row << "," << col;
      }
    }
  }
  EXPECT_EQ(plan.data_table_at(8, 0), nullptr);
  EXPECT_EQ(plan.data_table_at(8, 1), nullptr);
  EXPECT_EQ(plan.data_table_at(0, 0), nullptr);

  // Within the XLS grid: the table whose input lies past it is none; a
  // table crossing the grid's last row keeps the part within.
  put("C65535:C65537", "=TABLE(,B1)");
  SheetWriteOptions xls;
  xls.grid = kXlsGrid;
  const SheetWritePlan small = plan_sheet_write(ws, ws.used_range(), xls);
  EXPECT_EQ(small.past_grid.data_tables, 1u);
  ASSERT_EQ(small.data_tables.size(), expected.size());
  EXPECT_EQ(small.data_tables.back(), (DataTable{range("C65535:C65536"), std::nullopt, at("B1")}));
  EXPECT_EQ(small.data_table_at(19, 0), nullptr);
}

TEST(SheetWritePlan, ListValidationFormula) {
  core::Workbook wb = core::workbook_new_empty();
  wb.add_worksheet("Sheet1");
  wb.add_worksheet("Sheet2");
  wb.named_ranges().add({std::nullopt, "Choices", "=Sheet1!$A$1:$A$3", std::nullopt, false});
  wb.named_ranges().add({std::size_t{1}, "Local", "=Sheet2!$B$1:$B$3", std::nullopt, false});
  struct Case {
    const char* source;
    bool stated_formula;  // the file read stated it as a formula
    std::size_t sheet;
    ListValidationFormula formula;
  };
  const std::vector<Case> cases = {
      {"Yes,No", false, 0, {"\"Yes,No\"", true}},
      // A single word is a list of one item, not a name...
      {"Yes", false, 0, {"\"Yes\"", true}},
      {"say \"hi\",bye", false, 0, {"\"say \"\"hi\"\",bye\"", true}},
      // ... unless the workbook defines it, seen from the sheet.
      {"Choices", false, 0, {"Choices", false}},
      {"Local", false, 1, {"Local", false}},
      {"Local", false, 0, {"\"Local\"", true}},
      {"=$A$1:$A$3", false, 0, {"$A$1:$A$3", false}},
      {"$B$2:$B$9", false, 0, {"$B$2:$B$9", false}},
      {"A:A", false, 0, {"A:A", false}},
      {"Lists!A1:A9", false, 0, {"Lists!A1:A9", false}},
      {"'My Lists'!$A$1:$A$9", false, 0, {"'My Lists'!$A$1:$A$9", false}},
      {"=OFFSET($A$1,0,0,3,1)", false, 0, {"OFFSET($A$1,0,0,3,1)", false}},
      // A formula as a file stated it stays one, commas and all.
      {"OFFSET($A$1,0,0,3,1)", true, 0, {"OFFSET($A$1,0,0,3,1)", false}},
      {"Yes", true, 0, {"Yes", false}},
      {"", false, 0, {"", false}},
  };
  for (const Case& c : cases) {
    core::DataValidation v;
    v.validation_type = core::DataValidationKind::List;
    v.list_source = c.source;
    v.list_is_formula = c.stated_formula;
    EXPECT_EQ(list_validation_formula(v, c.sheet, &wb.named_ranges()), c.formula) << c.source;
  }
}

}  // namespace
}  // namespace tabvell::bridge

namespace tabvell::bridge {
namespace {

TEST(SheetWritePlan, ViewSelectionsOnePerPane) {
  using Pane = std::optional<std::string_view>;
  struct Case {
    const char* what;
    std::vector<core::Selection> selections;
    Pane default_pane;
    std::vector<std::pair<Pane, std::string>> written;  // pane, active cell
  };
  auto sel = [](std::optional<std::string> pane, std::string cell) {
    return core::Selection{std::move(pane), cell, cell};
  };
  const std::vector<Case> cases = {
      {"none", {}, "bottomRight", {}},
      {"the first for each pane, in the sheet's order",
       {sel("topRight", "B1"), sel("bottomLeft", "A3"), sel("bottomRight", "C4"), sel(std::nullopt, "D5"),
        sel("topLeft", "E6"), sel("bottomLeft", "F7")},
       "bottomRight",
       {{"topRight", "B1"}, {"bottomLeft", "A3"}, {"bottomRight", "C4"}, {"topLeft", "E6"}}},
      {"without panes, the one pane once",
       {sel(std::nullopt, "B2"), sel("topLeft", "C3"), sel(std::nullopt, "D4")},
       std::nullopt,
       {{std::nullopt, "B2"}}},
      {"a pane of no such name is the default one",
       {sel("middle", "B2"), sel("bottomLeft", "A3")},
       "bottomLeft",
       {{"bottomLeft", "B2"}}},
      {"a pane of no such name without a default is the top-left one",
       {sel("middle", "B2"), sel("topLeft", "C3"), sel("topRight", "D1")},
       std::nullopt,
       {{std::nullopt, "B2"}, {"topRight", "D1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<Pane, std::string>> written;
    for (const ViewSelection& v : view_selections(c.selections, c.default_pane)) {
      written.emplace_back(v.pane, *v.selection->active_cell);
    }
    EXPECT_EQ(written, c.written);
  }
}

TEST(SheetWritePlan, FormulasThatDoNotReadAreTalliedPerSheet) {
  for (const char* text : {"=SUM(A1", "=(A1+", "=A1+*2", "{=SUM(A1:A2", "="}) {
    EXPECT_FALSE(cell_formula_parses(text)) << text;
  }
  // A LAMBDA's result called in place has no form in the parser, but
  // spreadsheets read it: it is left to them. "a0" names no cell: it is a
  // name, as spreadsheets read it.
  for (const char* text : {"=SUM(A1)", "{=SUM(A1:A2*B1:B2)}", "=Sheet2!Total+[1]Data!$A:$A", "=LAMBDA(v,v+1)(2)",
                           "=1+_xlfn.lambda(x,x*2)(A1)", "=a0"}) {
    EXPECT_TRUE(cell_formula_parses(text)) << text;
  }
  // Texts kept as text and values kept as values are tallied apart, each
  // with its first cell in row order across the blocks.
  FormulasAsValues first_block, second_block, empty;
  first_block.note_text(8, 3, "=SUM(A9");
  second_block.note_text(60000, 3, "=SUM(A60001");
  second_block.note(60001, 4, "=LAMBDA(x,x)(1)");
  second_block.note_text(64999, 3, "=SUM(A65000");
  FormulasAsValues sheet;
  for (const FormulasAsValues* b : {&empty, &first_block, &empty, &second_block}) sheet.add(*b);
  EXPECT_EQ(formulas_as_values_warnings("Data", sheet, "XLS"),
            (std::vector<std::string>{
                "sheet 'Data': 3 formulas do not parse and are kept as text (first D9: =SUM(A9)",
                "sheet 'Data': 1 formulas cannot be written in XLS and are kept as their values (first E60002: "
                "=LAMBDA(x,x)(1))"}));
  EXPECT_TRUE(formulas_as_values_warnings("Data", empty, "XLSB").empty());
}

}  // namespace
}  // namespace tabvell::bridge

namespace tabvell::bridge {
namespace {

// The check a writer makes of each formula cell answers as a parse of its
// text would, whatever the column holds: texts filled down (that read and
// that do not), a cell breaking a run, long stretches of texts of their own
// (after which the check looks for runs only now and then), a run starting
// within such a stretch, gaps, and one text shared by several cells.
TEST(FormulaReadCheck, AnswersAsTheParseOfEachText) {
  std::vector<std::vector<std::string>> columns(3);
  for (std::uint32_t r = 1; r <= 400; ++r) {
    const std::string row = std::to_string(r);
    std::string a = "=A" + row + "*2+SUM(B1:B" + row + ")";                 // filled down, reads
    if (r == 7 || r == 250) a = "=A" + row + "*(2";                      // breaks the run
    std::string b = r < 150 ? "=A" + row + "*" + std::to_string(r % 97)  // texts of their own
                            : "=SUM(A" + row;                              // then filled down, not read
    if (r >= 300) b = "=B" + std::to_string(r - 1) + "+" + row + (r % 3 ? "" : ")");  // of their own, some not read
    std::string c = r % 5 == 0 ? "" : "=$A$1+C" + row;                     // gaps
    columns[0].push_back(a);
    columns[1].push_back(b);
    columns[2].push_back(c);
  }
  // The formulas stay where they are while a writer asks, as a sheet's do.
  std::vector<std::vector<core::Formula>> formulas(3, std::vector<core::Formula>(400));
  for (std::uint16_t c = 0; c < 3; ++c) {
    for (std::uint32_t r = 0; r < 400; ++r) formulas[c][r].text = core::FormulaText(columns[c][r]);
  }
  core::Formula shared;
  shared.text = core::FormulaText("=1+");
  FormulaReadCheck check;
  for (std::uint32_t r = 0; r < 400; ++r) {
    for (std::uint16_t c = 0; c < 3; ++c) {
      const std::string& text = columns[c][r];
      if (text.empty()) continue;
      ASSERT_EQ(check.reads(r, c, formulas[c][r]), cell_formula_parses(text)) << text << " in row " << r;
    }
    if (r % 50 == 0) {
      EXPECT_FALSE(check.reads(r, 3, shared));
      EXPECT_FALSE(check.reads(r, 4, shared));
    }
  }
}

}  // namespace
}  // namespace tabvell::bridge
