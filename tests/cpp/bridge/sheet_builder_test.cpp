// The sheet builder as a reader of a binary format drives it, with no markup:
// cells by style index (in and out of order), row and column settings,
// formulas in their shared, legacy-array, data-table and dynamic forms (and
// which of them are legacy), and the formulas of rules and validations.
#include "bridge/sheet_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base/log.h"
#include "core/address.h"
#include "core/conditional_format.h"
#include "core/data_validation.h"
#include "core/formula.h"

namespace tabvell::bridge {
namespace {

using core::CellValue;

constexpr std::string_view kTarget = "tabvell_test::reader";

struct Fixture {
  std::vector<core::Style> formats;
  std::vector<core::Style> dxfs;
  core::Worksheet sheet{"Sheet1"};
  Fixture() {
    formats.resize(3);
    formats[1].number_format = core::NumberFormat::custom("0.00");
    formats[2].number_format = core::NumberFormat::custom("0%");
    dxfs.resize(1);
    dxfs[0].number_format = core::NumberFormat::custom("@");
  }
  SheetBuilder builder() { return SheetBuilder(sheet, SheetFormats{formats, dxfs}, kTarget); }
};

TEST(SheetBuilder, CellsStylesRowsAndColumns) {
  Fixture f;
  auto sink = std::make_shared<MemoryLogSink>();
  set_log_sink(sink, LogLevel::kWarn);
  {
    SheetBuilder b = f.builder();
    // One cell format is one pool style however often it is met.
    EXPECT_EQ(b.style(1), b.style(1));
    EXPECT_NE(b.style(1), b.style(2));
    EXPECT_EQ(b.cell_style(std::nullopt, "A1"), 0u);
    EXPECT_EQ(b.cell_style(7, "B2"), 0u);
    // A cell that does not come after the last one of its row starts a new
    // batch; nothing is lost.
    b.add_cell(0, 2, b.style(1), CellValue::number(1));
    b.add_cell(0, 1, b.style(1), CellValue::number(2));
    b.add_cell(2, 0, 0, CellValue::boolean(true));
    b.add_plain_cell(1, 0, b.style(2), std::nullopt);  // its style alone
    b.add_plain_cell(1, 1, 0, std::nullopt);           // nothing
    b.add_formula_cell(1, 2, 0, CellValue::number(3), "C1+C2");
    b.row_settings(3, RowSettings{20.0, true, std::nullopt, false, 2});
    b.columns(ColumnSettings{2, 4, 9.5, false, std::nullopt, false, 1});
    b.columns(ColumnSettings{7, 6, 30.0, false, std::nullopt, false, std::nullopt});  // none
    b.finish();
  }
  const auto records = sink->records();
  clear_log_sink();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].target, kTarget);
  EXPECT_EQ(records[0].message, "Cell B2: style index 7 out of bounds (max 3), using default");

  const core::Worksheet& ws = f.sheet;
  EXPECT_EQ(ws.get_cell(0, 1), CellValue::number(2));
  EXPECT_EQ(ws.get_cell(0, 2), CellValue::number(1));
  EXPECT_EQ(ws.get_cell(2, 0), CellValue::boolean(true));
  ASSERT_NE(ws.cell_style_at(0, 2), nullptr);
  EXPECT_EQ(*ws.cell_style_at(0, 2), f.formats[1]);
  ASSERT_NE(ws.cell_style_at(1, 0), nullptr);
  EXPECT_EQ(*ws.cell_style_at(1, 0), f.formats[2]);
  EXPECT_FALSE(ws.cell_entry_at(1, 1));
  EXPECT_EQ(ws.formula_text_at(1, 2), "=C1+C2");
  EXPECT_EQ(ws.get_cell(1, 2), CellValue::number(3));
  EXPECT_EQ(ws.custom_row_height(3), 20.0);
  EXPECT_TRUE(ws.is_row_hidden(3));
  EXPECT_EQ(ws.custom_column_width(1), std::nullopt);
  EXPECT_EQ(ws.custom_column_width(4), 9.5);
  EXPECT_EQ(ws.custom_column_width(5), std::nullopt);
  EXPECT_EQ(ws.cells().column_styles().size(), 3u);
  EXPECT_EQ(ws.cells().row_styles().size(), 1u);
}

// Column definitions overlap in every way a file may have them: each
// setting of a column is the last definition that gives it (hidden and
// collapsed are only switched on), as if each definition were applied to
// its columns one by one; and a million full-width definitions cost one
// update each, not one per column.
TEST(SheetBuilder, OverlappingColumnDefinitionsAsIfAppliedInOrder) {
  Fixture f;
  std::mt19937 rng(11);
  std::vector<double> width(core::kMaxColumn + 1, -1);
  std::vector<int> level(core::kMaxColumn + 1, -1);
  std::vector<bool> hidden(core::kMaxColumn + 1, false);
  {
    SheetBuilder b = f.builder();
    for (int i = 0; i < 3000; ++i) {
      const std::uint32_t first = rng() % 300, last = first + rng() % 60;
      ColumnSettings s{first, last, std::nullopt, rng() % 5 == 0, std::nullopt, false, std::nullopt};
      if (rng() % 2) s.width = static_cast<double>(rng() % 100);
      if (rng() % 3 == 0) s.outline_level = static_cast<std::uint8_t>(rng() % 8);
      if (i == 2999) s = ColumnSettings{16000, 99999, 1.5, true, std::nullopt, false, std::nullopt};  // past the edge
      b.columns(s);
      for (std::uint32_t c = s.first; c <= std::min<std::uint32_t>(s.last, core::kMaxColumn); ++c) {
        if (s.width) width[c] = *s.width;
        if (s.outline_level) level[c] = *s.outline_level;
        if (s.hidden) hidden[c] = true;
      }
    }
    b.finish();
  }
  for (std::uint32_t c = 0; c <= core::kMaxColumn; ++c) {
    ASSERT_EQ(f.sheet.custom_column_width(c), width[c] < 0 ? std::nullopt : std::optional<double>(width[c])) << c;
    ASSERT_EQ(f.sheet.get_column_outline_level(c), level[c] < 0 ? 0 : level[c]) << c;
    ASSERT_EQ(f.sheet.is_column_hidden(c), hidden[c]) << c;
  }

  Fixture wide;
  {
    SheetBuilder b = wide.builder();
    for (int i = 0; i < 1'000'000; ++i) {
      b.columns(ColumnSettings{0, core::kMaxColumn, 1.0 + i % 7, false, std::nullopt, false, std::nullopt});
    }
    b.finish();
  }
  EXPECT_EQ(wide.sheet.custom_column_width(core::kMaxColumn), 1.0 + 999'999 % 7);
}

// Row settings in any order, rows stated again and again: each row ends as
// the settings given to it one after another leave it (a height and its
// fitted mark, an outline level and a style are the last given; hidden and
// collapsed are only switched on), and a row style is interned where the
// row is met.
TEST(SheetBuilder, RowSettingsInAnyOrderAsIfAppliedInOrder) {
  Fixture f;
  struct Expected {
    std::optional<double> height;
    bool fitted = false, hidden = false, collapsed = false;
    std::uint8_t level = 0;
    std::uint32_t format = 0;
  };
  std::mt19937 rng(5);
  std::vector<Expected> expected(500);
  {
    SheetBuilder b = f.builder();
    for (int i = 0; i < 20000; ++i) {
      const std::uint32_t row = i < 100 ? 499 - i : rng() % 500;
      RowSettings s;
      if (rng() % 2) {
        s.height = 20.0 + rng() % 30;
        s.fitted = rng() % 2 == 0;
      }
      s.hidden = rng() % 7 == 0;
      if (rng() % 4 == 0) s.outline_level = static_cast<std::uint8_t>(rng() % 8);
      s.collapsed = rng() % 9 == 0;
      if (rng() % 3 == 0) s.style = rng() % 4;  // 0 and 3 name no format
      b.row_settings(row, s);
      Expected& e = expected[row];
      if (s.height) {
        e.height = s.height;
        e.fitted = s.fitted;
      }
      e.hidden |= s.hidden;
      e.collapsed |= s.collapsed;
      if (s.outline_level) e.level = *s.outline_level;
      if (s.style && *s.style != 0 && *s.style < 3) e.format = *s.style;
    }
    b.row_settings(core::kMaxRow + 1, RowSettings{20.0, false, 1, true, 1});  // past the sheet: nothing
    b.finish();
    b.row_settings(600, RowSettings{33.0, true, std::nullopt, false, std::nullopt});  // after the last record
  }
  const core::Worksheet& ws = f.sheet;
  for (std::uint32_t row = 0; row < expected.size(); ++row) {
    const Expected& e = expected[row];
    ASSERT_EQ(ws.custom_row_height(row), e.height) << row;
    ASSERT_EQ(ws.cells().row_height_fitted(row), e.fitted && e.height.has_value()) << row;
    ASSERT_EQ(ws.is_row_hidden(row), e.hidden) << row;
    ASSERT_EQ(ws.is_row_collapsed(row), e.collapsed) << row;
    ASSERT_EQ(ws.get_row_outline_level(row), e.level) << row;
    const auto style = ws.cells().row_styles().find(row);
    ASSERT_EQ(style == ws.cells().row_styles().end() ? 0u : 1u, e.format ? 1u : 0u) << row;
    if (e.format) {
      ASSERT_EQ(*ws.style_pool().get(style->second), f.formats[e.format]) << row;
    }
  }
  EXPECT_EQ(ws.custom_row_height(600), 33.0);
  EXPECT_FALSE(ws.is_row_collapsed(core::kMaxRow));
}

TEST(SheetBuilder, SharedArrayAndDataTableFormulas) {
  Fixture f;
  {
    SheetBuilder b = f.builder();
    auto text = [&](std::uint32_t row, std::uint16_t col, const FormulaShape& shape, const std::string* written) {
      return b.cell_formula(FormulaCell{row, col, shape, written}, 0);
    };
    FormulaShape shared;
    shared.kind = FormulaKind::kShared;
    shared.si = 3;
    const std::string anchor = "A1+$A$1";
    EXPECT_EQ(text(0, 1, shared, nullptr), std::nullopt);  // before its anchor
    EXPECT_EQ(text(1, 1, shared, &anchor), "A1+$A$1");
    EXPECT_EQ(text(2, 1, shared, nullptr), "A2+$A$1");
    EXPECT_EQ(text(3, 2, shared, nullptr), "B3+$A$1");
    FormulaShape other = shared;
    other.si = 4;
    EXPECT_EQ(text(3, 3, other, nullptr), std::nullopt);

    // A legacy array over A6:B7 keeps "{=...}" and the grid of its cached values.
    FormulaShape array;
    array.kind = FormulaKind::kArray;
    array.ref = "A6:B7";
    const std::string array_text = "C6:D7*2";
    const FormulaCell array_cell{5, 0, array, &array_text};
    auto formula = b.cell_formula(array_cell, 0);
    ASSERT_EQ(formula, "{=C6:D7*2}");
    b.add_formula_cell(5, 0, 0, CellValue::number(1), *formula);
    b.add_cell(5, 1, 0, CellValue::number(2));
    b.add_cell(6, 0, 0, CellValue::number(3));
    b.add_cell(6, 1, 0, CellValue::number(4));
    b.range_formula(array_cell);

    // A data table over B10:B11 without a text of its own.
    FormulaShape table;
    table.kind = FormulaKind::kDataTable;
    table.ref = "B10:B11";
    table.r1 = "A1";
    const FormulaCell table_cell{9, 1, table, nullptr};
    formula = b.cell_formula(table_cell, 0);
    ASSERT_EQ(formula, "TABLE(A1,)");
    b.add_formula_cell(9, 1, 0, CellValue::number(10), *formula);
    b.add_cell(10, 1, 0, CellValue::number(11));
    b.range_formula(table_cell);
    b.finish();
  }
  const core::Worksheet& ws = f.sheet;
  const core::Formula* array = ws.formula_at(5, 0);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->text, "{=C6:D7*2}");
  EXPECT_TRUE(array->legacy);  // not marked as a dynamic array
  ASSERT_TRUE(array->array_result);
  EXPECT_EQ(*array->array_result, (core::ArrayRows{{CellValue::number(1), CellValue::number(2)},
                                                   {CellValue::number(3), CellValue::number(4)}}));
  EXPECT_EQ(ws.formula_text_at(9, 1), "=TABLE(A1,)");
  EXPECT_EQ(ws.formula_text_at(10, 1), "=TABLE(A1,)");
  EXPECT_EQ(ws.get_cell(10, 1), CellValue::number(11));
}

// The builder tells the sheet where its formulas lie: a shared formula's
// members right below its anchor make one run with it; other cells, those
// moved across from an anchor elsewhere, dynamic arrays and a new anchor
// start runs of their own. Cells given out of order, or a formula changed
// by anything but the cells given (a data table's cells), leave the sheet
// without runs.
TEST(SheetBuilder, FormulaRunsFromSharedFormulas) {
  FormulaShape shared;
  shared.kind = FormulaKind::kShared;
  shared.si = 0;
  FormulaShape own;
  const std::string anchor = "A1*2", other = "A1+1";
  struct Given {
    std::uint32_t row;
    std::uint16_t col;
    const FormulaShape* shape;
    const std::string* text;
    SpillMark mark = SpillMark::kNone;
  };
  auto build = [&](Fixture& f, const std::vector<Given>& cells, bool table) {
    SheetBuilder b = f.builder();
    for (const Given& g : cells) {
      auto text = b.cell_formula(FormulaCell{g.row, g.col, *g.shape, g.text, g.mark}, 0);
      ASSERT_TRUE(text.has_value());
      b.add_formula_cell(g.row, g.col, 0, CellValue::number(0), *text);
    }
    if (table) {
      FormulaShape t;
      t.kind = FormulaKind::kDataTable;
      t.ref = "E4:E5";
      t.r1 = "A1";
      const FormulaCell cell{3, 4, t, nullptr};
      b.add_formula_cell(3, 4, 0, CellValue::number(0), *b.cell_formula(cell, 0));
      b.range_formula(cell);
    }
    b.finish();
  };
  auto sorted_runs = [](const core::Worksheet& ws) {
    std::vector<core::FormulaRun> runs = *ws.formula_runs();
    std::sort(runs.begin(), runs.end(), [](const auto& x, const auto& y) {
      return std::tie(x.col, x.first_row) < std::tie(y.col, y.first_row);
    });
    return runs;
  };
  {
    Fixture f;
    // B2 anchors; B3, B4 are its members; B5 a text of its own; B6 a member
    // after it, B7 one marked as a dynamic array: texts of their own. The
    // group is filled across too: C2:C4 are its members, one run; D2 is
    // one, D3 a text of its own.
    build(f,
          {{1, 1, &shared, &anchor},
           {1, 2, &shared, nullptr},
           {1, 3, &shared, nullptr},
           {2, 1, &shared, nullptr},
           {2, 2, &shared, nullptr},
           {2, 3, &own, &other},
           {3, 1, &shared, nullptr},
           {3, 2, &shared, nullptr},
           {4, 1, &own, &other},
           {5, 1, &shared, nullptr},
           {6, 1, &shared, nullptr, SpillMark::kDynamicArray}},
          false);
    ASSERT_NE(f.sheet.formula_runs(), nullptr);
    EXPECT_EQ(sorted_runs(f.sheet), (std::vector<core::FormulaRun>{{1, 3, 1, true},
                                                                   {4, 4, 1, false},
                                                                   {5, 5, 1, false},
                                                                   {6, 6, 1, false},
                                                                   {1, 3, 2, true},
                                                                   {1, 1, 3, false},
                                                                   {2, 2, 3, false}}));
    EXPECT_EQ(f.sheet.formula_text_at(3, 1), "=A3*2");
    EXPECT_EQ(f.sheet.formula_text_at(3, 2), "=B3*2");
    ASSERT_TRUE(f.sheet.set_cell_value(2, 3, CellValue::number(1)).has_value());
    EXPECT_EQ(f.sheet.formula_runs(), nullptr);  // a formula went
  }
  {
    Fixture f;  // a row given again
    build(f, {{1, 1, &shared, &anchor}, {2, 1, &shared, nullptr}, {1, 2, &own, &other}}, false);
    EXPECT_EQ(f.sheet.formula_runs(), nullptr);
    EXPECT_EQ(f.sheet.formula_count(), 3u);
  }
  {
    Fixture f;  // a data table makes formulas of cells the part gave none
    build(f, {{1, 1, &shared, &anchor}, {2, 1, &shared, nullptr}}, true);
    EXPECT_EQ(f.sheet.formula_runs(), nullptr);
  }
}

// Texts of their own filled down (files from writers that mark no shared
// formulas) make shared runs where each text is the one above moved down a
// row; any other text, a legacy array and a dynamic array break the run.
TEST(SheetBuilder, FormulaRunsFromTextsOfTheirOwnFilledDown) {
  FormulaShape own;
  struct Given {
    std::uint32_t row;
    std::uint16_t col;
    std::string text;
    SpillMark mark = SpillMark::kNone;
  };
  Fixture f;
  SheetBuilder b = f.builder();
  const std::vector<Given> cells = {
      {1, 1, "B1*0.5+A2"},    {1, 2, "SUM($A$1:A2)"},       {2, 1, "B2*0.5+A3"},  {2, 2, "SUM($A$1:A3)"},
      {3, 1, "B3*0.5+A4"},    {3, 2, "SUM($A$1:A4)+1"},     {4, 1, "B4*0.5+A6"},  {4, 2, "SUM($A$1:A5)+1"},
      {5, 1, "B5*0.5+A7"},    {5, 2, "{=SUM($A$1:A6)+1}"},  {6, 1, "B6*0.5+A8"},  {6, 2, "SUM($A$1:A7)+1"},
      {7, 1, "B7*0.5+A9", SpillMark::kDynamicArray},        {8, 1, "B8*0.5+A10"}, {9, 1, "\"B9\"&B8"},
      {10, 1, "\"B9\"&B9"}, {11, 1, "\"B9\"&B9"},          {12, 1, "$C$1"},      {13, 1, "$C$1"}};
  for (const Given& g : cells) {
    auto text = b.cell_formula(FormulaCell{g.row, g.col, own, &g.text, g.mark}, 0);
    ASSERT_TRUE(text.has_value());
    b.add_formula_cell(g.row, g.col, 0, CellValue::number(0), *text);
  }
  b.finish();
  ASSERT_NE(f.sheet.formula_runs(), nullptr);
  std::vector<core::FormulaRun> runs = *f.sheet.formula_runs();
  std::sort(runs.begin(), runs.end(), [](const auto& x, const auto& y) {
    return std::tie(x.col, x.first_row) < std::tie(y.col, y.first_row);
  });
  // B2:B4 filled down; B5 reads A6, not A5: a new run B5:B7. B8, a
  // dynamic array, joins none, so B9 starts none; B10:B11 move the
  // reference and keep the string literal; B12 reads B10 again; B13:B14
  // hold no relative row. C2:C3 and C4:C5 filled down; C6, a legacy array,
  // joins none.
  EXPECT_EQ(runs, (std::vector<core::FormulaRun>{{1, 3, 1, true},
                                                 {4, 6, 1, true},
                                                 {7, 8, 1, false},
                                                 {9, 10, 1, true},
                                                 {11, 11, 1, false},
                                                 {12, 13, 1, true},
                                                 {1, 2, 2, true},
                                                 {3, 4, 2, true},
                                                 {5, 6, 2, false}}));
}

// The range makes a data table, also where its results hold no value (not
// calculated yet): those cells take the formula and stay without a value.
// Past a budget of such cells a table keeps the formula where the part gave
// a cell only.
TEST(SheetBuilder, DataTableRangeWholeWithoutValues) {
  Fixture f;
  {
    SheetBuilder b = f.builder();
    auto table = [&](std::uint32_t row, std::uint16_t col, const char* ref) {
      FormulaShape shape;
      shape.kind = FormulaKind::kDataTable;
      shape.ref = ref;
      shape.r2 = "A1";
      const FormulaCell cell{row, col, shape, nullptr};
      b.add_formula_cell(row, col, 0, CellValue(), *b.cell_formula(cell, 0));
      b.range_formula(cell);
    };
    table(1, 1, "B2:C3");  // first cell empty, one other with a value
    b.add_cell(2, 2, 0, CellValue::number(5));
    table(0, 4, "E1:F600000");  // 1.2 million empty cells: over the budget
    b.add_cell(1, 5, 0, CellValue::number(6));
    b.finish();
  }
  const core::Worksheet& ws = f.sheet;
  // The cells of a table hold one text between them.
  const core::FormulaText& first = ws.formula_at(1, 1)->text;
  for (auto [row, col] : {std::pair{1, 1}, {1, 2}, {2, 1}, {2, 2}}) {
    EXPECT_EQ(ws.formula_text_at(row, col), "=TABLE(,A1)") << row << "," << col;
    EXPECT_TRUE(ws.formula_at(row, col)->text.same_storage(first)) << row << "," << col;
  }
  EXPECT_EQ(ws.get_cell(2, 2), CellValue::number(5));
  EXPECT_TRUE(ws.get_cell(1, 1).is_empty());
  EXPECT_TRUE(ws.get_cell(2, 1).is_empty());
  EXPECT_EQ(ws.cell_count(), 4u + 2u);
  EXPECT_EQ(ws.formula_text_at(0, 4), "=TABLE(,A1)");
  EXPECT_EQ(ws.formula_text_at(1, 5), "=TABLE(,A1)");
  EXPECT_FALSE(ws.has_formula_at(1, 4));
  EXPECT_EQ(ws.formula_count(), 6u);
}

TEST(SheetBuilder, DynamicArraysSpillOverTheirRangeOrTheirMarkedCells) {
  Fixture f;
  {
    SheetBuilder b = f.builder();
    // With a range: A1:A3.
    FormulaShape ranged;
    ranged.kind = FormulaKind::kArray;
    ranged.ref = "A1:A3";
    const std::string sequence = "SEQUENCE(3)";
    const FormulaCell anchor{0, 0, ranged, &sequence, SpillMark::kDynamicArray};
    auto formula = b.cell_formula(anchor, 0);
    ASSERT_EQ(formula, "SEQUENCE(3)");
    b.spill_mark(anchor);
    b.add_formula_cell(0, 0, 0, CellValue::number(1), *formula);
    b.add_cell(1, 0, 0, CellValue::number(2));
    b.add_cell(2, 0, 0, CellValue::number(3));
    b.range_formula(anchor);

    // Without one: the anchor C1 and the cell D1 marked as spilled into.
    const FormulaShape plain;
    const std::string row = "SEQUENCE(1,2)";
    const FormulaCell marked{0, 2, plain, &row, SpillMark::kDynamicArray};
    formula = b.cell_formula(marked, 0);
    b.spill_mark(marked);
    b.add_formula_cell(0, 2, 0, CellValue::number(5), *formula);
    b.spill_mark(FormulaCell{0, 3, plain, nullptr, SpillMark::kSpilled});
    b.add_cell(0, 3, 0, CellValue::number(6));
    b.finish();
  }
  const core::Worksheet& ws = f.sheet;
  EXPECT_EQ(ws.spill_range_at(0, 0), (core::SpillRange{3, 1}));
  ASSERT_NE(ws.formula_at(0, 0), nullptr);
  EXPECT_FALSE(ws.formula_at(0, 0)->legacy);
  EXPECT_FALSE(ws.formula_at(0, 2)->legacy);
  EXPECT_TRUE(ws.is_spill_target(2, 0));
  EXPECT_EQ(ws.get_cell(2, 0), CellValue::number(3));
  EXPECT_EQ(ws.spill_range_at(0, 2), (core::SpillRange{1, 2}));
  EXPECT_TRUE(ws.is_spill_target(0, 3));
  EXPECT_EQ(ws.get_cell(0, 3), CellValue::number(6));
}

TEST(SheetBuilder, RulesAndValidationsTakeTheirFormulas) {
  Fixture f;
  SheetBuilder b = f.builder();
  core::ConditionalFormatRule between;
  between.rule = core::CfCellIs{};
  between.dxf_id = 0;
  const std::string two[] = {"1", "A1*2"};
  b.conditional_format(between, two);
  core::ConditionalFormatRule expression;
  expression.rule = core::CfExpression{};
  expression.dxf_id = 5;  // past the differential formats
  b.conditional_format(expression, std::span<const std::string>(two, 1));
  const auto& rules = f.sheet.conditional_formats();
  ASSERT_EQ(rules.size(), 2u);
  const auto& cell_is = std::get<core::CfCellIs>(rules[0].rule);
  EXPECT_EQ(cell_is.formula1, "1");
  EXPECT_EQ(cell_is.formula2, "A1*2");
  EXPECT_EQ(rules[0].format, f.dxfs[0]);
  EXPECT_EQ(std::get<core::CfExpression>(rules[1].rule).formula, "1");
  EXPECT_FALSE(rules[1].format);

  struct Case {
    core::DataValidationKind kind;
    const char* formula1;
    const char* formula2;
    const char* list, *custom, *value1, *value2;
  };
  const Case cases[] = {
      // One string literal is its text, its doubled quotes single.
      {core::DataValidationKind::List, "\"a,\"\"b\"\",c\"", nullptr, "a,\"b\",c", "", "", nullptr},
      {core::DataValidationKind::List, "$A$1:$A$3", nullptr, "$A$1:$A$3", "", "", nullptr},
      {core::DataValidationKind::List, "\"a\"&\"b\"", nullptr, "a\"&\"b", "", "", nullptr},
      {core::DataValidationKind::Custom, "A1>0", "ignored", "", "A1>0", "", nullptr},
      {core::DataValidationKind::Whole, "1", "10", "", "", "1", "10"},
      {core::DataValidationKind::None, "1", "2", "", "", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula1);
    core::DataValidation v;
    v.validation_type = c.kind;
    const std::string f1 = c.formula1;
    const std::string f2 = c.formula2 ? c.formula2 : "";
    b.data_validation(v, &f1, c.formula2 ? &f2 : nullptr);
    const core::DataValidation& got = f.sheet.data_validations().back();
    EXPECT_EQ(got.list_source, c.list);
    EXPECT_EQ(got.formula, c.custom);
    EXPECT_EQ(got.value1, c.value1);
    EXPECT_EQ(got.value2, c.value2 ? std::optional<std::string>(c.value2) : std::nullopt);
  }
}

}  // namespace
}  // namespace tabvell::bridge
