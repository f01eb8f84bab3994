// The save plan every writer serialises: the sheet list with positions and
// active tab, the names to write (the workbook's, then the print names the
// page setups generate), the part numbers, the dynamic-array flag, the
// shared-string table, and the print-name texts both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "bridge/print_names.h"
#include "bridge/save_plan.h"
#include "core/table.h"
#include "core/workbook.h"

namespace tabvell::bridge {
namespace {

using core::CellValue;
using core::SheetKind;
using core::SheetSlot;

core::CellRange range(const char* a1) { return *core::parse_range_address(a1); }

core::ChartSheet chartsheet(const char* name) {
  core::ChartSheet c;
  c.name = name;
  return c;
}

TEST(SavePlan, SheetOrderPositionsAndActiveTab) {
  core::Workbook wb = core::workbook_new_empty();
  for (const char* name : {"W0", "W1", "W2"}) wb.add_worksheet(name);
  wb.add_chartsheet(chartsheet("C0"));
  wb.add_chartsheet(chartsheet("C1"));
  // The stored order: a chartsheet first, a repeat and an entry past the
  // sheets (both left out); W0 and C1 are not listed and come last,
  // worksheets before chartsheets.
  for (const SheetSlot slot : {SheetSlot{SheetKind::Chartsheet, 0}, SheetSlot{SheetKind::Worksheet, 2},
                               SheetSlot{SheetKind::Worksheet, 2}, SheetSlot{SheetKind::Worksheet, 9},
                               SheetSlot{SheetKind::Worksheet, 1}}) {
    wb.append_sheet_slot(slot);
  }
  ASSERT_TRUE(wb.worksheet(1)->set_cell_value(4, 2, CellValue::number(1)));
  wb.active_sheet = 1;
  const SavePlan plan = plan_save(wb, nullptr);
  EXPECT_EQ(plan.order, (std::vector<SheetSlot>{{SheetKind::Chartsheet, 0},
                                                {SheetKind::Worksheet, 2},
                                                {SheetKind::Worksheet, 1},
                                                {SheetKind::Worksheet, 0},
                                                {SheetKind::Chartsheet, 1}}));
  EXPECT_EQ(plan.worksheet_positions, (std::vector<std::size_t>{3, 2, 1}));
  EXPECT_EQ(plan.active_tab, 2u);
  ASSERT_EQ(plan.used_ranges.size(), 3u);
  EXPECT_EQ(plan.used_ranges[0], std::nullopt);
  EXPECT_EQ(plan.used_ranges[1], range("C5"));

  // The first worksheet active: no tab to name, wherever it stands.
  wb.active_sheet = 0;
  EXPECT_EQ(plan_save(wb, nullptr).active_tab, 0u);
}

TEST(SavePlan, NamesKeptThenGeneratedPrintNames) {
  core::Workbook wb = core::workbook_new_empty();
  wb.append_sheet_slot({SheetKind::Chartsheet, wb.add_chartsheet(chartsheet("Chart"))});
  wb.append_sheet_slot({SheetKind::Worksheet, wb.add_worksheet("Q1 Data")});
  wb.append_sheet_slot({SheetKind::Worksheet, wb.add_worksheet("Bob's")});
  wb.worksheet(0)->set_print_area(range("A1:D20"));
  wb.worksheet(0)->set_repeat_rows(0, 0);
  wb.worksheet(1)->set_print_area(range("B2"));
  wb.worksheet(1)->set_repeat_cols(0, 1);
  auto& names = wb.named_ranges();
  names.add({std::nullopt, "Total", "=1", std::nullopt, false});
  // Says another area than the page setup: replaced by the generated one.
  names.add({0u, "_xlnm.Print_Area", "'Q1 Data'!$A$1", std::nullopt, true});
  // Says what the page setup says (its area after the last sheet prefix)
  // and more: kept as it is.
  names.add({1u, "_xlnm.Print_Area", "'Bob''s'!$A$9,'Bob''s'!$B$2", std::nullopt, true});
  names.add({1u, "Local", "1", std::nullopt, false});
  names.add({5u, "Orphan", "1", std::nullopt, false});

  const SavePlan plan = plan_save(wb, nullptr);
  struct Expected {
    std::string name;
    std::optional<std::size_t> position;
    std::string refers_to;
  };
  std::vector<Expected> got;
  for (const PlannedName& n : plan.names) got.push_back({n.name->name, n.position, n.name->refers_to});
  const std::vector<Expected> want = {
      {"Total", std::nullopt, "=1"},
      {"_xlnm.Print_Area", 2, "'Bob''s'!$A$9,'Bob''s'!$B$2"},
      {"Local", 2, "1"},
      {"_xlnm.Print_Area", 1, "'Q1 Data'!$A$1:$D$20"},
      {"_xlnm.Print_Titles", 1, "'Q1 Data'!$1:$1"},
      {"_xlnm.Print_Titles", 2, "'Bob''s'!$A:$B"},
  };
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].name, want[i].name) << i;
    EXPECT_EQ(got[i].position, want[i].position) << i;
    EXPECT_EQ(got[i].refers_to, want[i].refers_to) << i;
  }
  for (const core::NamedRange& n : plan.generated_names) EXPECT_TRUE(n.hidden) << n.refers_to;
  ASSERT_EQ(plan.dropped_names.size(), 1u);
  EXPECT_EQ(plan.dropped_names[0]->name, "Orphan");

  // The plan moves whole: its names still lead to the generated ones.
  SavePlan moved = plan_save(wb, nullptr);
  const core::NamedRange* generated = moved.names.back().name;
  const SavePlan kept = std::move(moved);
  EXPECT_EQ(kept.names.back().name, generated);
  EXPECT_EQ(generated, &kept.generated_names.back());
}

TEST(SavePlan, PartNumbersAndDynamicArrays) {
  core::Workbook wb = core::workbook_new_empty();
  for (const char* name : {"A", "B", "C"}) wb.add_worksheet(name);
  wb.add_chartsheet(chartsheet("X"));
  wb.add_chartsheet(chartsheet("Y"));
  core::Table t;
  t.name = t.display_name = "T";
  t.reference = range("A1:B2");
  wb.worksheet(0)->add_table(t);
  wb.worksheet(2)->add_table(t);
  wb.worksheet(2)->add_table(t);
  // A legacy array formula is no dynamic array.
  ASSERT_TRUE(wb.worksheet(1)->set_cell_formula(0, 0, "{=A1:A2*2}", CellValue::number(2)));
  SavePlan plan = plan_save(wb, nullptr);
  EXPECT_EQ(plan.table_numbers, (std::vector<std::vector<std::uint32_t>>{{1}, {}, {2, 3}}));
  EXPECT_EQ(plan.chartsheet_drawings, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_FALSE(plan.dynamic_arrays);

  // A formula whose result spilled, and a cell one spilled into that stands
  // alone (as a file may hold it): either needs the dynamic-array metadata.
  core::Workbook spilled = core::workbook_new();
  ASSERT_TRUE(spilled.worksheet(0)->set_cell_formula(0, 0, "=SEQUENCE(2)", CellValue()));
  ASSERT_TRUE(spilled.worksheet(0)->store_formula_result(0, 0, {{CellValue::number(1)}, {CellValue::number(2)}}));
  EXPECT_TRUE(plan_save(spilled, nullptr).dynamic_arrays);
  core::Workbook target = core::workbook_new();
  ASSERT_TRUE(target.worksheet(0)->set_cell_value(4, 3, CellValue::spill_target(3, 3, 1, 0)));
  EXPECT_TRUE(plan_save(target, nullptr).dynamic_arrays);
}

TEST(SaveStringTable, FirstAppearanceAcrossSheets) {
  core::Workbook wb = core::workbook_new_empty();
  wb.add_worksheet("A");
  wb.add_worksheet("B");
  core::Worksheet& a = *wb.worksheet(0);
  core::Worksheet& b = *wb.worksheet(1);
  ASSERT_TRUE(a.set_cell_text(0, 1, "two"));
  ASSERT_TRUE(a.set_cell_text(0, 0, "one"));
  ASSERT_TRUE(a.set_cell_value(1, 0, CellValue::number(3)));
  ASSERT_TRUE(a.set_cell_text(600, 0, "one"));
  ASSERT_TRUE(b.set_cell_text(0, 0, "three"));
  ASSERT_TRUE(b.set_cell_text(2, 0, "two"));
  const SaveStringTable table = build_save_string_table(wb);
  EXPECT_EQ(table.texts, (std::vector<std::string_view>{"one", "two", "three"}));
  EXPECT_EQ(table.cell_indexes, (std::vector<std::vector<std::uint32_t>>{{0, 1, 0}, {2, 1}}));
  // Row 600 begins the third block of rows; its first text is the sheet's
  // third.
  EXPECT_EQ(table.first_index_at(0, 2 * SaveStringTable::kRowsPerBlock), 2u);
  EXPECT_EQ(table.first_index_at(1, SaveStringTable::kRowsPerBlock), 2u);
  EXPECT_FALSE(table.spill_targets);
}

// A sheet large enough to be scanned in blocks of rows, its texts stored
// every way a workbook holds them: one storage shared by many cells, equal
// texts stored apart, and more texts met once than any table starts with.
// Every cell's number names its own text, equal texts share one number, and
// the texts come in order of first appearance.
TEST(SaveStringTable, EveryCellFindsItsTextHoweverItIsStored) {
  core::Workbook wb = core::workbook_new_empty();
  wb.add_worksheet("S");
  core::Worksheet& s = *wb.worksheet(0);
  const CellValue shared = core::text_from_str("shared label");
  constexpr std::uint32_t kRows = 30000;
  for (std::uint32_t r = 0; r < kRows; ++r) {
    ASSERT_TRUE(s.set_cell_value(r, 0, shared));
    ASSERT_TRUE(s.set_cell_text(r, 1, "label " + std::to_string(r % 3001)));
    ASSERT_TRUE(s.set_cell_text(r, 2, "id " + std::to_string(r)));
  }
  const SaveStringTable table = build_save_string_table(wb);
  ASSERT_EQ(table.texts.size(), 1u + 3001u + kRows);
  EXPECT_EQ(table.texts[0], "shared label");
  EXPECT_EQ(table.texts[1], "label 0");
  EXPECT_EQ(table.texts[2], "id 0");
  EXPECT_EQ(table.texts[3], "label 1");
  ASSERT_EQ(table.cell_indexes.size(), 1u);
  ASSERT_EQ(table.cell_indexes[0].size(), 3u * kRows);
  std::size_t k = 0;
  for (std::uint32_t r = 0; r < kRows; ++r) {
    for (std::uint16_t c = 0; c < 3; ++c) {
      const std::uint32_t n = table.cell_indexes[0][k++];
      ASSERT_LT(n, table.texts.size());
      ASSERT_EQ(table.texts[n], s.get_cell(r, c).text_view()) << r << "," << c;
    }
  }
  // Equal texts, however stored, take one number.
  EXPECT_EQ(table.cell_indexes[0][1], table.cell_indexes[0][3 * 3001 + 1]);
  EXPECT_EQ(table.cell_indexes[0][0], table.cell_indexes[0][3 * (kRows - 1)]);
}

// A formula whose text does not read as a formula is written as a text
// cell, so its text is numbered where the cell stands, whether a value is
// stored there or not; the text a formula cell stores is its result and is
// not numbered.
TEST(SaveStringTable, FormulasKeptAsTextTakeTheirPlaceAmongTheTexts) {
  core::Workbook wb = core::workbook_new_empty();
  wb.add_worksheet("S");
  core::Worksheet& s = *wb.worksheet(0);
  ASSERT_TRUE(s.set_cell_text(0, 0, "a"));
  ASSERT_TRUE(s.set_cell_formula(0, 1, "=SUM(", CellValue()));  // no value stored
  ASSERT_TRUE(s.set_cell_text(0, 2, "=SUM("));
  ASSERT_TRUE(s.set_cell_formula(1, 0, "=(1+", core::text_from_str("cached")));
  ASSERT_TRUE(s.set_cell_formula(1, 1, "=A1", core::text_from_str("a")));
  ASSERT_TRUE(s.set_cell_formula(1, 2, "=TABLE(,A1)", CellValue::number(1)));
  SaveStringTable table = build_save_string_table(wb);
  EXPECT_EQ(table.texts, (std::vector<std::string_view>{"a", "=SUM(", "=(1+"}));
  EXPECT_EQ(table.cell_indexes[0], (std::vector<std::uint32_t>{0, 1, SaveStringTable::kNoText,
                                                               SaveStringTable::kNoText}));
  std::vector<std::tuple<std::uint32_t, std::uint16_t, std::uint32_t, std::string_view>> kept;
  for (const FormulaAsText& f : table.formulas_as_text[0]) kept.emplace_back(f.row, f.col, f.text, f.typed);
  EXPECT_EQ(kept, (decltype(kept){{0, 1, 1, "=SUM("}, {1, 0, 2, "=(1+"}}));
  EXPECT_EQ(table.formula_as_text(0, 1, 0), &table.formulas_as_text[0][1]);
  EXPECT_EQ(table.formula_as_text(0, 1, 1), nullptr);

  // A rich text without fonts before them joins the texts where it stands,
  // and the formulas' numbers follow it.
  ASSERT_TRUE(s.set_cell_value(0, 0, core::rich_text_value({core::RichTextRun{"r", {}}})));
  table = build_save_string_table(wb);
  add_rich_texts(table, wb);
  EXPECT_EQ(table.texts, (std::vector<std::string_view>{"r", "=SUM(", "=(1+"}));
  EXPECT_EQ(table.cell_indexes[0][0], 1u);
  EXPECT_EQ(table.formulas_as_text[0][0].text, 1u);
  EXPECT_EQ(table.formulas_as_text[0][1].text, 2u);
}

// The same in a sheet scanned in blocks of rows: texts filled down that do
// not read, formulas stored without a value, one below the last stored
// cell; every number names its text, in order of first appearance. The
// sheet knows where its formulas lie as runs filled down, as runs of texts
// of their own (read in pieces), or not at all.
TEST(SaveStringTable, FormulasKeptAsTextInBlocksOfRows) {
  constexpr std::uint32_t kRows = 30000;
  enum class Runs { kNone, kFilledDown, kOwnTexts };
  for (const Runs runs : {Runs::kNone, Runs::kFilledDown, Runs::kOwnTexts}) {
    SCOPED_TRACE(static_cast<int>(runs));
    core::Workbook wb = core::workbook_new_empty();
    wb.add_worksheet("S");
    core::Worksheet& s = *wb.worksheet(0);
    std::vector<std::string> order;
    std::vector<std::tuple<std::uint32_t, std::uint16_t, std::string>> kept;
    std::vector<core::FormulaRun> formula_runs;
    const auto meet = [&](const std::string& text) {
      if (std::find(order.begin(), order.end(), text) == order.end()) order.push_back(text);
    };
    for (std::uint32_t r = 0; r < kRows; ++r) {
      const std::string row = std::to_string(r + 1);
      const std::string label = "t" + std::to_string(r % 100);
      ASSERT_TRUE(s.set_cell_text(r, 0, label));
      meet(label);
      const bool typed = r % 997 < 3;  // runs of three filled down
      ASSERT_TRUE(s.set_cell_formula(r, 1, typed ? "=SUM(A" + row : "=A" + row + "&1", core::text_from_str("v")));
      if (typed) {
        meet("=SUM(A" + row);
        kept.emplace_back(r, 1, "=SUM(A" + row);
      }
      if (r == 0 || typed != ((r - 1) % 997 < 3)) formula_runs.push_back(core::FormulaRun{r, r, 1, true});
      formula_runs.back().last_row = r;
      ASSERT_TRUE(s.set_cell_value(r, 2, CellValue::number(r)));
      if (r % 1999 == 5) {
        ASSERT_TRUE(s.set_cell_formula(r, 3, "=(" + label, CellValue()));
        meet("=(" + label);
        kept.emplace_back(r, 3, "=(" + label);
        formula_runs.push_back(core::FormulaRun{r, r, 3, false});
      }
    }
    ASSERT_TRUE(s.set_cell_formula(kRows + 5000, 0, "=)", CellValue()));
    meet("=)");
    kept.emplace_back(kRows + 5000, 0, "=)");
    formula_runs.push_back(core::FormulaRun{kRows + 5000, kRows + 5000, 0, false});
    if (runs == Runs::kOwnTexts) {
      std::erase_if(formula_runs, [](const core::FormulaRun& r) { return r.col == 1; });
      formula_runs.push_back(core::FormulaRun{0, kRows - 1, 1, false});
    }
    if (runs != Runs::kNone) s.set_formula_runs(formula_runs);
    ASSERT_EQ(s.formula_runs() != nullptr, runs != Runs::kNone);
    const SaveStringTable table = build_save_string_table(wb);
    EXPECT_EQ(std::vector<std::string>(table.texts.begin(), table.texts.end()), order);
    ASSERT_EQ(table.formulas_as_text[0].size(), kept.size());
    for (std::size_t k = 0; k < kept.size(); ++k) {
      const FormulaAsText& f = table.formulas_as_text[0][k];
      EXPECT_EQ(std::make_tuple(f.row, f.col, std::string(table.texts[f.text])), kept[k]);
      EXPECT_EQ(f.typed, table.texts[f.text]);
    }
  }
}

TEST(PrintNameText, WrittenTextsReadBack) {
  struct Case {
    const char* sheet;
    const char* area;
  };
  const std::vector<Case> cases = {
      {"Data", "A1:D20"}, {"Bob's", "B2"}, {"My Sheet!", "XFD1048576"}, {"2024", "C3:AB9"}, {"A1", "A1:XFD1"}, {"a,b", "E5:F6"},
  };
  for (const Case& c : cases) {
    const std::string area = format_print_area_ref(c.sheet, range(c.area));
    EXPECT_EQ(print_area_of(area), range(c.area)) << area;
    const auto rows = std::optional(std::pair<std::uint32_t, std::uint32_t>{0, 1048575});
    const auto cols = std::optional(std::pair<std::uint16_t, std::uint16_t>{2, 16383});
    const std::string titles = *format_print_titles_ref(c.sheet, rows, cols);
    const PrintTitles back = print_titles_of(titles);
    EXPECT_EQ(back.rows, rows) << titles;
    EXPECT_EQ(back.cols, cols) << titles;
  }
}

}  // namespace
}  // namespace tabvell::bridge
