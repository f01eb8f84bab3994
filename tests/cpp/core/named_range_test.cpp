/*
 * Exercises defined names from storage to use. Names live in a map keyed by lower-cased name and
 * scope, which readers fill without checks and define_name fills after validating the name and
 * refusing duplicates. Look-ups try the sheet's own entry before the workbook's. The last test
 * follows reference text through sheet prefixes and chains of names to a single cell.
 */
#include <gtest/gtest.h>

#include "core/workbook.h"
#include "print.h"

namespace tabvell::core {
namespace {

// No sheet means workbook scope; otherwise the index picks the sheet the name belongs to.
NamedRange name_at(std::optional<std::size_t> sheet, std::string name, std::string refers_to) {
  return NamedRange{sheet, std::move(name), std::move(refers_to), std::nullopt, false};
}

TEST(NamedRangeTest, KeysAndReaderReplacement) {
  EXPECT_EQ(named_range_key("TaxRate", std::nullopt), "taxrate");
  // The sheet index becomes part of the key, so one name can exist once per scope.
  EXPECT_EQ(named_range_key("TaxRate", 2), "taxrate:sheet:2");
  EXPECT_EQ(named_range_key("\xC3\x84RGER", std::nullopt), "\xC3\xA4rger");  // full Unicode lower-casing

  NamedRangeMap map;
  add_named_range(map, name_at(std::nullopt, "First", "=1"));
  add_named_range(map, name_at(std::nullopt, "Second", "=2"));
  add_named_range(map, name_at(std::nullopt, "FIRST", "=3"));  // same key: replaced in place
  // The replaced entry keeps its first position but takes the new spelling and reference.
  EXPECT_EQ(map.keys(), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(map.at_key("first")->name, "FIRST");
  EXPECT_EQ(map.at_key("first")->refers_to, "=3");

  add_named_range(map, name_at(0, "First", "=4"));  // sheet scope is a distinct entry
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(lookup_named_range(map, "first", 0)->refers_to, "=4");
  // Sheet 1 has no entry of its own, so the look-up falls back to the workbook's.
  EXPECT_EQ(lookup_named_range(map, "first", 1)->refers_to, "=3");
  EXPECT_EQ(lookup_named_range(map, " first", 1), nullptr);  // no trimming
  EXPECT_EQ(find_named_range_exact(map, "first", 1), nullptr);  // no fall-back
  ASSERT_NE(find_named_range_exact(map, "first", 0), nullptr);
  // The returned pointer leads to the stored entry, so the change is visible through the map
  // afterwards.
  find_named_range_exact(map, "first", 0)->hidden = true;
  EXPECT_TRUE(map.at_key("first:sheet:0")->hidden);

  std::vector<std::string> listed;
  map.for_each([&](const NamedRange& r) { listed.push_back(r.refers_to); });
  // Listing follows insertion order, with the replacement "=3" still in the first place.
  EXPECT_EQ(listed, (std::vector<std::string>{"=3", "=2", "=4"}));
}

TEST(NamedRangeTest, DefineNameRefusesDuplicatesInAnyCase) {
  Workbook wb = workbook_new();
  // Compared relative to this start because creating the workbook already moves the counter.
  const auto counter = wb.change_counter();
  ASSERT_TRUE(define_name(wb, "TaxRate", "=Sheet1!$B$1"));
  EXPECT_EQ(wb.change_counter(), counter + 1);
  auto dup = define_name(wb, "TAXRATE", "=2");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error(), CoreError::InvalidName("Named range 'TAXRATE' already exists in this scope"));
  EXPECT_EQ(dup.error().display(), "Invalid named range: Named range 'TAXRATE' already exists in this scope");
  // A refused definition must not count as a change.
  EXPECT_EQ(wb.change_counter(), counter + 1);
  EXPECT_EQ(find_named_range(wb, "taxrate", 0)->refers_to, "=Sheet1!$B$1");
  EXPECT_TRUE(find_named_range(wb, "taxrate", 0)->is_workbook_scope());
  EXPECT_EQ(find_named_range(wb, "taxrate", 0)->scope_name(), "workbook");

  // A sheet-level name of a reader is found first from its own sheet.
  add_named_range(wb.named_ranges(), name_at(0, "TaxRate", "=0.2"));
  // The same look-up returned the workbook's entry above; the sheet's entry now hides it for sheet
  // 0.
  EXPECT_EQ(find_named_range(wb, "TaxRate", 0)->refers_to, "=0.2");
  EXPECT_EQ(find_named_range(wb, "TaxRate", 0)->scope_name(), "sheet");
}

TEST(NamedRangeTest, DefinedNameRules) {
  struct Case {
    std::string name;
    std::string error;  // the InvalidName text; empty when accepted
  };
  // The strings with a null character are built with an explicit length, since a plain literal
  // would end at the null. Near misses stand beside real references: XFE1 and A1048577 lie just
  // outside the sheet and are accepted, while xfd1048576 is its last cell and is refused.
  const Case cases[] = {
      {"TaxRate", ""},
      {"_private", ""},
      {"\\backslash", ""},
      {"\xC3\xA9t\xC3\xA9", ""},  // a letter of any script
      {"Rate.2024", ""},
      {"XFE1", ""},       // beyond the last column: not a cell
      {"A1048577", ""},   // beyond the last row
      {"RCX", ""},
      {"Name_1", ""},
      {"", "Name cannot be empty"},
      {std::string(256, 'n'), "Name too long (max 255 characters)"},
      {"1st", "Name '1st' must start with a letter, an underscore or a backslash"},
      {".x", "Name '.x' must start with a letter, an underscore or a backslash"},
      {"Tax Rate", "Name 'Tax Rate' cannot contain spaces"},
      {"Tax\tRate", "Name 'Tax\tRate' cannot contain spaces"},
      {std::string("Tax\0Rate", 8), "Name cannot contain a null character"},
      {std::string("\0", 1), "Name cannot contain a null character"},
      {"A1", "Name 'A1' cannot be a cell reference"},
      {"xfd1048576", "Name 'xfd1048576' cannot be a cell reference"},
      {"A$1", "Name 'A$1' cannot be a cell reference"},
      {"R1C1", "Name 'R1C1' cannot be a cell reference"},
      {"rc", "Name 'rc' cannot be a cell reference"},
      {"R", "Name 'R' cannot be a cell reference"},
      {"c", "Name 'c' cannot be a cell reference"},
      {"R[-2]C[3]", "Name 'R[-2]C[3]' cannot be a cell reference"},
      {"C12", "Name 'C12' cannot be a cell reference"},
  };
  // 255 characters is the longest name allowed; the table holds the refused 256.
  EXPECT_TRUE(validate_defined_name(std::string(255, 'n')));
  for (const Case& c : cases) {
    // A new workbook per case keeps the cases from clashing and makes the checks for an empty map
    // and an unmoved counter meaningful.
    Workbook wb = workbook_new();
    auto r = define_name(wb, c.name, "=1");
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), CoreError::InvalidName(c.error));
      EXPECT_TRUE(wb.named_ranges().empty());
      EXPECT_EQ(wb.change_counter(), 1u);  // only the first sheet was added
    }
  }
  // Readers keep what a file holds.
  Workbook wb = workbook_new();
  // add_named_range skips the rules above, so a name that looks like a cell is stored and can be
  // found.
  add_named_range(wb.named_ranges(), name_at(std::nullopt, "A1", "=1"));
  EXPECT_NE(find_named_range(wb, "a1", 0), nullptr);
  add_named_range(wb.named_ranges(), name_at(std::nullopt, std::string("N\0l", 3), "=1"));
  EXPECT_NE(find_named_range(wb, std::string("N\0l", 3), 0), nullptr);
}

TEST(NamedRangeTest, ResolveReferenceText) {
  Workbook wb = workbook_new_empty();
  wb.add_worksheet("Sheet1");
  wb.add_worksheet("sheet2");
  wb.add_worksheet("It's");
  wb.add_worksheet("My Sheet");
  wb.add_chartsheet(ChartSheet{ChartBox(), "Chart", SheetVisibility::Visible, std::nullopt});
  auto& names = wb.named_ranges();
  // Refers to itself, so resolving it must end at the pass limit and give no cell.
  add_named_range(names, name_at(std::nullopt, "Link", "=Link"));
  add_named_range(names, name_at(std::nullopt, "Cell", "=Sheet2!$C$5"));
  // Stored without an equals sign, which has to resolve like the forms that have one.
  add_named_range(names, name_at(std::nullopt, "StepOne", "Cell"));
  add_named_range(names, name_at(std::nullopt, "StepTwo", "=StepOne"));
  // Starting from StepThree, the passes read StepThree, StepTwo, StepOne, Cell and then
  // Sheet2!$C$5, five in all. StepTwo needs four and succeeds.
  add_named_range(names, name_at(std::nullopt, "StepThree", "=StepTwo"));
  add_named_range(names, name_at(std::nullopt, "Data", "=Data!$A$1:$A$5"));
  add_named_range(names, name_at(std::nullopt, "Const", "=42"));
  // Scoped to sheet 3, "My Sheet", so it resolves from there or with that sheet's prefix.
  add_named_range(names, name_at(3, "Local", "=B2"));

  // Parses the expected address from text, dollar signs included; value() requires that text to be
  // valid.
  auto at = [](std::size_t sheet, std::string_view a1) {
    return std::optional<SheetCell>(SheetCell{sheet, parse_cell_address(a1).value()});
  };
  struct Case {
    std::size_t current;
    std::string_view text;
    std::optional<SheetCell> expected;
  };
  // Sheet names match in any case: "Sheet2" in the text finds the sheet stored as "sheet2". Text
  // without a prefix is read on the current sheet, and surrounding spaces and a leading equals
  // sign are accepted.
  const Case cases[] = {
      {0, "B2", at(0, "B2")},
      {1, " =$B$2 ", at(1, "$B$2")},
      {0, "=Sheet2!$C$5", at(1, "$C$5")},
      {0, "SHEET1!A1", at(0, "A1")},
      {0, "'It''s'!A1", at(2, "A1")},
      {0, "'My Sheet'!A1", at(3, "A1")},
      {0, " 'My Sheet' !A1", at(3, "A1")},
      {0, "'It's'!A1", std::nullopt},     // a single apostrophe inside
      {0, "It''s!A1", std::nullopt},      // unquoted apostrophes
      {0, "'!A1", std::nullopt},
      {0, "[1]Sheet1!A1", std::nullopt},  // another workbook
      {0, "!A1", std::nullopt},
      {0, "Chart!A1", std::nullopt},      // chartsheets are not cells
      {0, "Nowhere!A1", std::nullopt},
      {0, "Sheet1!x", std::nullopt},
      {0, "Cell", at(1, "$C$5")},
      {0, "StepTwo", at(1, "$C$5")},
      {0, "StepThree", std::nullopt},  // a fifth pass would be needed
      {0, "Link", std::nullopt},
      {0, "Data", std::nullopt},  // a range is not a cell
      {0, "Const", std::nullopt},
      {3, "Local", at(3, "B2")},
      {0, "Local", std::nullopt},
      {0, "My Sheet!Local", at(3, "B2")},  // the prefix moves the current sheet
      {0, "A1:B2", std::nullopt},
  };
  for (const Case& c : cases) {
    // The text is printed on failure because the cases share this one line.
    EXPECT_EQ(resolve_reference_text(wb, c.current, c.text), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace tabvell::core
