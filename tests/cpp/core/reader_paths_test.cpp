// The paths readers fill sheets through: the text interner and rows handed
// over in stored form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/shared_text.h"
#include "core/worksheet.h"

namespace tabvell::core {
namespace {

TEST(TextInterner, SharesEqualShortTextsAcrossGrowthAndStaysBounded) {
  TextInterner interner;
  std::vector<SharedText> first;
  // Enough distinct texts to grow the table several times and pass its limit.
  const std::size_t n = TextInterner::kMaxEntries + 5000;
  for (std::size_t i = 0; i < n; ++i) first.push_back(interner.intern("label " + std::to_string(i)));
  for (std::size_t i = 0; i < n; i += 997) {
    const std::string text = "label " + std::to_string(i);
    SharedText again = interner.intern(text);
    EXPECT_EQ(again.view(), text);
    // Remembered texts share their block; past the limit they are copies.
    EXPECT_EQ(again.same_storage(first[i]), i < TextInterner::kMaxEntries) << i;
  }
  const std::string long_text(TextInterner::kMaxTextBytes + 1, 'x');
  EXPECT_FALSE(interner.intern(long_text).same_storage(interner.intern(long_text)));
  EXPECT_TRUE(interner.intern("").empty());
  // Texts that differ only past the first word, or in length, stay apart.
  EXPECT_NE(interner.intern("abcdefgh-1").view(), interner.intern("abcdefgh-2").view());
  EXPECT_EQ(interner.intern("abcdefgh").view(), "abcdefgh");
}

TEST(WorksheetRows, RowEntriesGoIntoNewAndExistingRows) {
  Worksheet s("S");
  std::vector<CellStorage::Entry> row;
  row.push_back({CellValue::number(1), 0, 0});
  row.push_back({CellValue::number(2), 0, 3});
  ASSERT_TRUE(s.set_row_entries(5, std::move(row)));
  EXPECT_EQ(s.get_cell(5, 3).as_number(), 2);
  EXPECT_EQ(s.cell_count(), 2u);
  ASSERT_TRUE(s.set_formula_at_address("C6", "=1+1"));
  // A row that holds cells takes the new ones one by one; a formula under
  // a new value goes.
  std::vector<CellStorage::Entry> more;
  more.push_back({CellValue::number(7), 0, 2});
  more.push_back({CellValue::number(8), 0, 3});
  ASSERT_TRUE(s.set_row_entries(5, std::move(more)));
  EXPECT_EQ(s.get_cell(5, 0).as_number(), 1);
  EXPECT_EQ(s.get_cell(5, 2).as_number(), 7);
  EXPECT_EQ(s.get_cell(5, 3).as_number(), 8);
  EXPECT_EQ(s.cell_count(), 3u);
  EXPECT_TRUE(s.cells().formulas().empty());
  std::vector<CellStorage::Entry> outside;
  outside.push_back({CellValue::number(1), 0, 0});
  EXPECT_FALSE(s.set_row_entries(kMaxRow + 1, std::move(outside)));
}

}  // namespace
}  // namespace tabvell::core
