// The workbook builder as any reader drives it: the sheet plan with repeats,
// defined names scoped by listed position, print names at the end, and a
// workbook that ends without a sheet.
#include "bridge/workbook_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "core/address.h"
#include "core/page_setup.h"

namespace tabvell::bridge {
namespace {

constexpr std::string_view kTarget = "tabvell_test::reader";

core::NamedRange name(std::string n, std::optional<std::size_t> scope, std::string text) {
  core::NamedRange r;
  r.sheet_index = scope;
  r.name = std::move(n);
  r.refers_to = std::move(text);
  return r;
}

TEST(WorkbookBuilder, PlanNamesAndPrintNames) {
  auto sink = std::make_shared<MemoryLogSink>();
  set_log_sink(sink, LogLevel::kWarn);
  WorkbookBuilder b(kTarget);
  // Positions as the file lists them: a chartsheet and a dangling entry sit
  // between the worksheets, and one entry names the first sheet's content
  // again (in other letter case).
  b.plan_sheet(SheetSource::kWorksheet, 0, "xl/worksheets/sheet1.xml");
  b.plan_sheet(SheetSource::kChartsheet, 1, "xl/chartsheets/sheet1.xml");
  b.plan_sheet(SheetSource::kUnresolved, 2);
  b.plan_sheet(SheetSource::kWorksheet, 3, "XL/Worksheets/Sheet1.xml");
  b.plan_sheet(SheetSource::kWorksheet, 4, "xl/worksheets/sheet2.xml");
  const std::vector<PlannedSheet>& plan = b.plan();
  ASSERT_EQ(plan.size(), 5u);
  const PlannedKind kinds[] = {PlannedKind::kWorksheet, PlannedKind::kChartsheet, PlannedKind::kUnresolved,
                               PlannedKind::kRepeated, PlannedKind::kWorksheet};
  for (std::size_t i = 0; i < plan.size(); ++i) EXPECT_EQ(plan[i].kind, kinds[i]) << i;
  EXPECT_EQ(plan[3].first, 0u);

  b.add_defined_names({name("Total", std::nullopt, "Sheet1!$A$1"), name("_xlnm.Print_Area", 4, "Two!$B$2:$C$9"),
                       name("_xlnm.Print_Titles", 0, "One!$1:$2,One!$A:$B"), name("Lost", 1, "1"),
                       name("AlsoLost", 3, "2")});
  EXPECT_EQ(b.add_worksheet("One", core::SheetVisibility::Visible), 0u);
  EXPECT_EQ(b.add_chartsheet("Chart", core::SheetVisibility::Hidden), 0u);
  EXPECT_EQ(b.add_worksheet("Two", core::SheetVisibility::VeryHidden), 1u);
  ASSERT_TRUE(b.finish(false));
  const std::vector<MemoryLogSink::Entry> records = sink->records();
  clear_log_sink();

  core::Workbook wb = std::move(b).take();
  // The names scoped to a chartsheet and to a repeat are dropped, the others
  // rescoped from positions to worksheet indexes.
  EXPECT_NE(wb.named_ranges().at_key(core::named_range_key("Total", std::nullopt)), nullptr);
  EXPECT_NE(wb.named_ranges().at_key(core::named_range_key("_xlnm.Print_Area", 1)), nullptr);
  EXPECT_NE(wb.named_ranges().at_key(core::named_range_key("_xlnm.Print_Titles", 0)), nullptr);
  EXPECT_EQ(wb.named_ranges().size(), 3u);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].target, kTarget);
  EXPECT_EQ(records[0].message, "defined name 'Lost' is scoped to sheet position 1, which holds no worksheet; skipped");

  // The sheet order keeps the chartsheet between the worksheets.
  ASSERT_EQ(wb.sheet_order().size(), 3u);
  EXPECT_EQ(wb.sheet_order()[1], (core::SheetSlot{core::SheetKind::Chartsheet, 0}));
  EXPECT_EQ(wb.chartsheets()[0].visibility, core::SheetVisibility::Hidden);
  EXPECT_EQ(wb.worksheet(1)->visibility, core::SheetVisibility::VeryHidden);

  // The print names reached the page setups of their own sheets.
  EXPECT_EQ(wb.worksheet(1)->page_setup().print_area, core::parse_range_address("B2:C9").value());
  EXPECT_FALSE(wb.worksheet(0)->page_setup().print_area);
  EXPECT_EQ(wb.worksheet(0)->page_setup().repeat_rows, (std::pair<std::uint32_t, std::uint32_t>(0, 1)));
  EXPECT_EQ(wb.worksheet(0)->page_setup().repeat_cols, (std::pair<std::uint16_t, std::uint16_t>(0, 1)));
}

TEST(WorkbookBuilder, AnEmptyWorkbookGetsASheetOnlyWhenLenient) {
  for (const bool lenient : {true, false}) {
    WorkbookBuilder b(kTarget);
    b.plan_sheet(SheetSource::kUnsupported, 0);
    ASSERT_TRUE(b.finish(lenient));
    EXPECT_EQ(b.has_sheets(), lenient);
    if (lenient) {
      EXPECT_EQ(b.workbook().worksheet(0)->name, "Sheet1");
    }
  }
}

}  // namespace
}  // namespace tabvell::bridge
