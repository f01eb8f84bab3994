/*
 * Exercises the workbook model in memory: how sheets are named, ordered, removed and identified,
 * and how defined names, colours, protection and copies behave around them. Each test builds its
 * own workbooks, changes them through the public calls and reads the result back. Worksheets and
 * chartsheets are stored and indexed separately, and a separate slot list holds their common
 * order. Removing a worksheet therefore has to shift the active index, the slots and the scopes of
 * names together, and several tests follow one removal through these. The change counter shows
 * whether a call altered the workbook, so refused calls are checked against it.
 */
#include <gtest/gtest.h>

#include "core/drawing/form_control_links.h"
#include "core/drawing/sheet_drawings.h"
#include "core/workbook.h"
#include "print.h"

namespace tabvell::core {
namespace {

// Lists worksheets in storage order; chartsheets are held elsewhere and do not appear.
std::vector<std::string> names(const Workbook& wb) {
  std::vector<std::string> out;
  for (const Worksheet& ws : wb.worksheets()) out.push_back(ws.name);
  return out;
}

TEST(WorkbookTest, NewWorkbooks) {
  Workbook wb = workbook_new();
  EXPECT_EQ(names(wb), std::vector<std::string>{"Sheet1"});
  EXPECT_EQ(wb.active_sheet, 0u);
  EXPECT_TRUE(wb.settings.calc_on_open);
  EXPECT_FALSE(wb.settings.date_1904 || wb.settings.is_protected);
  EXPECT_FALSE(wb.workbook_protection || wb.theme_palette || wb.effective_workbook_protection());
  // The slot list stays empty although a sheet exists; it comes into use once a slot is appended.
  EXPECT_TRUE(wb.sheet_order().empty());
  EXPECT_TRUE(wb.named_ranges().empty());

  Workbook a = workbook_new_empty();
  Workbook b = workbook_new_empty();
  // Ids are compared with each other, not with a fixed number, because workbooks made earlier in
  // the process have used some up. The check needs the two creations to follow one another with no
  // other workbook made between them.
  EXPECT_EQ(b.unique_id(), a.unique_id() + 1);
  EXPECT_EQ(a.worksheet_count(), 0u);
  EXPECT_EQ(a.change_counter(), 0u);
}

TEST(WorkbookTest, SheetNameRules) {
  Workbook wb = workbook_new_empty();
  ASSERT_TRUE(wb.add_worksheet_named("Data"));
  // The chartsheet is there so that worksheet names are also tested against a name of the other
  // kind.
  ChartSheet chart;
  chart.name = "Chart \xC3\x9F";  // "Chart ß"
  wb.add_chartsheet(std::move(chart));

  const std::string ok31(31, 'x');
  const std::string e_acute31 = [] {
    std::string s;
    for (int i = 0; i < 31; ++i) s += "\xC3\xA9";  // 62 bytes, 31 units
    return s;
  }();
  std::string emoji16;
  for (int i = 0; i < 16; ++i) emoji16 += "\xF0\x9F\x98\x80";  // 16 characters, 32 UTF-16 units

  struct Case {
    std::string name;
    std::string error;  // display text; empty when the name is accepted
  };
  // Names containing a null are built with an explicit length, since a plain literal would end at
  // the null. Where a name breaks more than one rule the expected message fixes which is reported:
  // "a:" followed by a null names the colon, and "a/b:c" names the colon rather than the earlier
  // slash.
  const Case cases[] = {
      {"", "Invalid sheet name: Sheet name cannot be empty"},
      {ok31, ""},
      {e_acute31, ""},
      {std::string(32, 'x'), "Invalid sheet name: Sheet name too long (max 31 characters)"},
      {emoji16, "Invalid sheet name: Sheet name too long (max 31 characters)"},
      {"a[b", "Invalid sheet name: Sheet name cannot contain '['"},
      {"a/b:c", "Invalid sheet name: Sheet name cannot contain ':'"},
      {"what?*", "Invalid sheet name: Sheet name cannot contain '?'"},
      {"back\\slash", "Invalid sheet name: Sheet name cannot contain '\\'"},
      {std::string("nul\0here", 8), "Invalid sheet name: Sheet name cannot contain a null character"},
      {std::string("\0", 1), "Invalid sheet name: Sheet name cannot contain a null character"},
      {std::string("a:\0", 3), "Invalid sheet name: Sheet name cannot contain ':'"},
      {"'quoted", "Invalid sheet name: Sheet name cannot begin or end with an apostrophe"},
      {"quoted'", "Invalid sheet name: Sheet name cannot begin or end with an apostrophe"},
      {"It's", ""},
      {" padded ", ""},
      {"DATA", "Sheet name already exists: DATA"},
      {"CHART SS", ""},  // full lower-casing does not fold ß to ss
      {"chart \xC3\x9F", "Sheet name already exists: chart \xC3\x9F"},
      {"CHART \xE1\xBA\x9E", "Sheet name already exists: CHART \xE1\xBA\x9E"},  // capital sharp s
  };
  // The loop only validates and adds nothing, so an accepted name cannot become a duplicate for a
  // later case.
  for (const Case& c : cases) {
    auto r = wb.validate_sheet_name(c.name);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().display(), c.error);
    }
  }
  // A refused name leaves the workbook unchanged.
  const auto counter = wb.change_counter();
  // Three refusals by different routes: a duplicate that differs only in case, a forbidden bracket
  // in a ready-made sheet, and an embedded null.
  EXPECT_FALSE(wb.add_worksheet_named("data"));
  EXPECT_FALSE(wb.add_worksheet_value(worksheet_new("x]")));
  EXPECT_FALSE(wb.add_worksheet_named(std::string("x\0", 2)));
  EXPECT_EQ(wb.worksheet_count(), 1u);
  EXPECT_EQ(wb.change_counter(), counter);
  // Readers keep the names a file holds.
  EXPECT_EQ(wb.add_worksheet("data"), 1u);
  // Neither the 31-unit limit nor the null check applies on this route, and the value returned is
  // the new sheet's index.
  EXPECT_EQ(wb.add_worksheet(std::string(40, 'y')), 2u);
  EXPECT_EQ(wb.add_worksheet(std::string("n\0l", 3)), 3u);
}

TEST(WorkbookTest, AutoNamedSheets) {
  Workbook wb = workbook_new_empty();
  wb.add_worksheet("Sheet3");
  wb.add_worksheet("x");
  // Sheet4 is expected although Sheet1 and Sheet2 are free: the lowest unused number is not what
  // is picked.
  ASSERT_EQ(wb.add_worksheet_auto_named().value(), 2u);
  EXPECT_EQ(wb.worksheets()[2].name, "Sheet4");

  Workbook two = workbook_new();
  ASSERT_TRUE(two.add_worksheet_named("Sheet2"));
  ASSERT_TRUE(two.add_worksheet_auto_named());
  EXPECT_EQ(names(two), (std::vector<std::string>{"Sheet1", "Sheet2", "Sheet3"}));
}

TEST(WorkbookTest, SheetOrderSlots) {
  Workbook wb = workbook_new_empty();
  // As a loader builds it: worksheet 0, chartsheet 0, worksheets 1 and 2.
  wb.append_sheet_slot({SheetKind::Worksheet, wb.add_worksheet("A")});
  // A slot's number counts within its own kind, so this chartsheet is 0 even though worksheet 0
  // exists, and B after it is worksheet 1 while third in the order.
  wb.append_sheet_slot({SheetKind::Chartsheet, wb.add_chartsheet(ChartSheet{})});
  wb.append_sheet_slot({SheetKind::Worksheet, wb.add_worksheet("B")});
  wb.append_sheet_slot({SheetKind::Worksheet, wb.add_worksheet("C")});
  ASSERT_TRUE(wb.add_worksheet_named("D"));  // the order is in use: a slot is appended
  EXPECT_EQ(wb.sheet_order().back(), (SheetSlot{SheetKind::Worksheet, 3}));

  // The argument is a worksheet index, not a position in the order. B goes, while the chartsheet
  // at order position 1 stays; the slots of C and D drop from 2 and 3 to 1 and 2.
  ASSERT_TRUE(wb.remove_sheet(1));
  EXPECT_EQ(wb.sheet_order(), (std::vector<SheetSlot>{{SheetKind::Worksheet, 0},
                                                    {SheetKind::Chartsheet, 0},
                                                    {SheetKind::Worksheet, 1},
                                                    {SheetKind::Worksheet, 2}}));
  EXPECT_EQ(names(wb), (std::vector<std::string>{"A", "C", "D"}));
}

TEST(WorkbookTest, RemovingSheetsKeepsTheActiveSheet) {
  struct Case {
    // All four are worksheet counts or indices. In {3, 2, 0, 1} the sheets are A, B and C with C
    // active; once A goes, C is found at index 1.
    std::size_t sheets, active, removed, active_after;
  };
  const Case cases[] = {
      {3, 2, 0, 1},  // an earlier sheet goes: still the same sheet
      {4, 2, 1, 1},
      {3, 1, 1, 1},  // the active sheet goes: the one after it
      {3, 2, 2, 1},  // the active last sheet goes: the new last
      {3, 0, 2, 0},  // a later sheet goes
      {1, 0, 0, 0},  // the only sheet goes
  };
  for (const Case& c : cases) {
    Workbook wb = workbook_new_empty();
    for (std::size_t i = 0; i < c.sheets; ++i) wb.add_worksheet(std::string(1, static_cast<char>('A' + i)));
    wb.active_sheet = c.active;
    // Copied before the removal, because the sheets shift and a reference into the list could then
    // name another one.
    const std::string active_name = wb.worksheets()[c.active].name;
    auto removed = wb.remove_sheet(c.removed);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->name, std::string(1, static_cast<char>('A' + c.removed)));
    EXPECT_EQ(wb.active_sheet, c.active_after) << c.sheets << " " << c.active << " " << c.removed;
    // When the active sheet itself goes there is no name to keep. The condition also covers the
    // single-sheet case, where active_sheet is 0 but no worksheet is left to index.
    if (c.removed != c.active) {
      EXPECT_EQ(wb.worksheets()[wb.active_sheet].name, active_name);
    }
  }
  Workbook wb = workbook_new();
  wb.add_worksheet("Two");
  const auto counter = wb.change_counter();
  auto bad = wb.remove_sheet(5);
  ASSERT_FALSE(bad);
  // The error carries the index asked for and the number of sheets, here 2, not the highest valid
  // index.
  EXPECT_EQ(bad.error(), CoreError::SheetOutOfBounds(5, 2));
  EXPECT_EQ(wb.change_counter(), counter);
  ASSERT_TRUE(wb.remove_sheet(0));
  EXPECT_EQ(wb.change_counter(), counter + 1);
}

TEST(WorkbookTest, RemovingASheetRemovesItsNamesAndRenumbersLaterScopes) {
  Workbook wb = workbook_new_empty();
  for (auto n : {"A", "B", "C"}) wb.add_worksheet(n);
  add_named_range(wb.named_ranges(), NamedRange{std::nullopt, "Total", "=A!$A$1", std::nullopt, false});
  // The first field is the scope: a worksheet index, or nullopt for the whole workbook. The scopes
  // are added as 2, 1, 0 so that the key order checked below is insertion order, not sorted order.
  add_named_range(wb.named_ranges(), NamedRange{2, "Rate", "=C!$B$1", std::nullopt, false});
  add_named_range(wb.named_ranges(), NamedRange{1, "Rate", "=B!$B$1", std::nullopt, false});
  add_named_range(wb.named_ranges(), NamedRange{0, "Rate", "=A!$B$1", std::nullopt, false});

  ASSERT_TRUE(wb.remove_sheet(1));
  // Keys hold the lower-cased name and the scope. C's name moves from rate:sheet:2 to
  // rate:sheet:1, the very key B's name had, so the two must not be confused during the removal.
  EXPECT_EQ(wb.named_ranges().keys(), (std::vector<std::string>{"total", "rate:sheet:1", "rate:sheet:0"}));
  const NamedRange* rate_c = find_named_range(wb, "RATE", 1);
  ASSERT_NE(rate_c, nullptr);
  EXPECT_EQ(rate_c->refers_to, "=C!$B$1");
  EXPECT_EQ(rate_c->sheet_index, 1u);
  EXPECT_EQ(find_named_range(wb, "rate", 0)->refers_to, "=A!$B$1");
  // Resolution through the renumbered name reaches sheet C, now index 1.
  EXPECT_EQ(resolve_reference_text(wb, 1, "Rate"), (SheetCell{1, parse_cell_address("$B$1").value()}));
}

TEST(WorkbookTest, SheetIdentitiesFollowTheirSheets) {
  Workbook wb = workbook_new();
  ASSERT_TRUE(wb.add_worksheet_named("B") && wb.add_worksheet_named("C"));
  const SheetId a = wb.worksheet(0)->id(), b = wb.worksheet(1)->id(), c = wb.worksheet(2)->id();
  EXPECT_TRUE(a != 0 && a != b && b != c && a != c);

  ASSERT_TRUE(wb.remove_sheet(0));
  EXPECT_EQ(wb.index_of_sheet(a), std::nullopt);
  // The second argument is a guess at the index. B has moved from 1 to 0, so the guess misses and
  // the sheet must still be found by its identity.
  EXPECT_EQ(wb.index_of_sheet(b, 1), 0u);  // a stale hint still finds it
  EXPECT_EQ(wb.index_of_sheet(c, 1), 1u);

  // A new sheet never takes a removed sheet's identity, not even one made
  // from a sheet of this or another workbook.
  Worksheet copy = *wb.worksheet(0);
  // Renamed because adding a sheet by value checks for duplicates, and B is still in the workbook.
  copy.name = "B2";
  const std::size_t added = *wb.add_worksheet_value(std::move(copy));
  const SheetId d = wb.worksheet(added)->id();
  // The copy was taken from B, so keeping its identity would leave two sheets answering to b.
  EXPECT_TRUE(d != a && d != b && d != c);
  EXPECT_EQ(wb.index_of_sheet(b), 0u);

  const Workbook same = wb;  // a copy keeps the identities
  EXPECT_EQ(same.index_of_sheet(d), added);
}

TEST(WorkbookTest, FindSheetIndexIsExact) {
  Workbook wb = workbook_new();
  wb.add_chartsheet(ChartSheet{ChartBox(), "Chart1", SheetVisibility::Visible, std::nullopt});
  EXPECT_EQ(wb.find_sheet_index("Sheet1"), 0u);
  // Lookup is stricter than the duplicate check, which ignores case.
  EXPECT_EQ(wb.find_sheet_index("sheet1"), std::nullopt);
  EXPECT_EQ(wb.find_sheet_index(" Sheet1"), std::nullopt);
  EXPECT_EQ(wb.find_sheet_index("Chart1"), std::nullopt);
}

TEST(WorkbookTest, ResolveColor) {
  Workbook wb = workbook_new();
  // No palette is set yet, so theme indices are answered from the default one; the palette
  // assigned below then replaces it.
  EXPECT_EQ(wb.resolve_color(Color::theme(4, 0.0)), (Rgb{0x4F, 0x81, 0xBD}));
  EXPECT_EQ(wb.resolve_color(Color::theme(11, 0.0)), (Rgb{0x80, 0x00, 0x80}));
  EXPECT_EQ(wb.resolve_color(Color::automatic()), std::nullopt);
  EXPECT_EQ(wb.resolve_color(Color::rgb(1, 2, 3)), (Rgb{1, 2, 3}));
  ThemePalette palette = default_theme_palette();
  palette[4] = Rgb{0x11, 0x22, 0x33};
  wb.theme_palette = palette;
  EXPECT_EQ(wb.resolve_color(Color::theme(4, 0.0)), (Rgb{0x11, 0x22, 0x33}));
}

TEST(WorkbookTest, ProtectionIsHeldInThreePlaces) {
  Workbook wb = workbook_new();
  wb.set_workbook_protection(WorkbookProtection{0xCC1A, true, true});
  EXPECT_TRUE(wb.settings.is_protected);
  EXPECT_EQ(wb.settings.protection_password_hash, 0xCC1A);
  EXPECT_EQ(wb.effective_workbook_protection(), (WorkbookProtection{0xCC1A, true, true}));

  // The settings win over the record for structure and hash.
  wb.settings.is_protected = false;
  EXPECT_EQ(wb.effective_workbook_protection(), (WorkbookProtection{0xCC1A, false, true}));
  wb.workbook_protection.reset();
  // With the record gone, the hash left in the settings is enough to give a protection. The third
  // flag falls to false because only the record held it.
  EXPECT_EQ(wb.effective_workbook_protection(), (WorkbookProtection{0xCC1A, false, false}));
  wb.settings.is_protected = true;
  EXPECT_EQ(wb.effective_workbook_protection(), (WorkbookProtection{0xCC1A, true, false}));

  wb.set_workbook_protection(std::nullopt);
  EXPECT_FALSE(wb.settings.is_protected || wb.settings.protection_password_hash || wb.workbook_protection);
  EXPECT_EQ(wb.effective_workbook_protection(), std::nullopt);
}

struct TestPlan : CalculationPlanBase {
  int cells = 0;
};
// A second plan type, used to show that reading the cache as the wrong type gives null.
struct OtherPlan : CalculationPlanBase {};

struct TestChart : ChartModel {
  std::string title;
  explicit TestChart(std::string t) : title(std::move(t)) {}
  std::unique_ptr<ChartModel> clone() const override { return std::make_unique<TestChart>(*this); }
};

TEST(WorkbookTest, CopiesKeepIdentityAndDropTheCachedPlan) {
  Workbook wb = workbook_new();
  auto plan = std::make_unique<TestPlan>();
  plan->cells = 7;
  // Ownership passes to the workbook, so the plan is reached through the cache from here on.
  wb.set_calc_plan_cache(std::move(plan));
  ASSERT_NE(wb.calc_plan_cache_as<TestPlan>(), nullptr);
  EXPECT_EQ(wb.calc_plan_cache_as<TestPlan>()->cells, 7);
  EXPECT_EQ(wb.calc_plan_cache_as<OtherPlan>(), nullptr);
  wb.add_chartsheet(ChartSheet{ChartBox(std::make_unique<TestChart>("Sales")), "Chart1", SheetVisibility::Hidden, std::nullopt});
  wb.kept_from_file = std::make_shared<KeptFromFile>();
  ASSERT_TRUE(define_name(wb, "Rate", "=Sheet1!$A$1"));
  ASSERT_TRUE(wb.worksheet(0)->set_cell_value(0, 0, CellValue::number(5)));

  Workbook copy = wb;
  // Id and counter both match after copying, so together they cannot tell a copy from its source.
  EXPECT_EQ(copy.unique_id(), wb.unique_id());
  EXPECT_EQ(copy.change_counter(), wb.change_counter());
  EXPECT_EQ(copy.calc_plan_cache_as<TestPlan>(), nullptr);
  EXPECT_EQ(copy.worksheet(0)->get_cell(0, 0), CellValue::number(5));
  ASSERT_NE(find_named_range(copy, "RATE", 0), nullptr);
  // The chart is cloned, not shared.
  TestChart* original = wb.chartsheet(0)->chart.as<TestChart>();
  TestChart* cloned = copy.chartsheet(0)->chart.as<TestChart>();
  ASSERT_TRUE(original && cloned);
  EXPECT_NE(original, cloned);
  EXPECT_EQ(cloned->title, "Sales");
  EXPECT_EQ(copy.chartsheets()[0].visibility, SheetVisibility::Hidden);
  // What the file's format keeps for its save (a chartsheet's further
  // drawing anchors among it) is shared by the copy.
  EXPECT_EQ(copy.kept_from_file, wb.kept_from_file);

  // Taking the plan succeeds here, which also shows that copying left the original's cache in
  // place; afterwards the cache is empty.
  EXPECT_NE(wb.take_calc_plan_cache(), nullptr);
  EXPECT_EQ(wb.calc_plan_cache_as<TestPlan>(), nullptr);
  // Without drawings there is no form control to project: saves show the
  // stored values.
  EXPECT_TRUE(project_for_save(wb).empty());
}

}  // namespace
}  // namespace tabvell::core
