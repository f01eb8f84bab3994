#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formula/syntax/row_references.h"

namespace tabvell::formula {
namespace {

bool same_refs(const std::vector<RowReference>& a, const std::vector<RowReference>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].start != b[i].start || a[i].digits != b[i].digits || a[i].end != b[i].end ||
        a[i].row_absolute != b[i].row_absolute || a[i].row_index != b[i].row_index) {
      return false;
    }
  }
  return true;
}

// Comparing a cell's text with the one above stands in for comparing their
// row keys: the two must agree on every pair, and the references the
// comparison gives must be the ones a scan finds.
TEST(RowReferences, MovedDownOneRowAgreesWithTheRowKeys) {
  struct Case {
    std::string_view above, text;
    bool moved;
  };
  const Case cases[] = {
      {"B9*0.5+A10", "B10*0.5+A11", true},
      {"SUMPRODUCT(A1:A11,A1:A11)+MAX(A1:A11)", "SUMPRODUCT(A2:A12,A2:A12)+MAX(A2:A12)", true},
      {"SUMPRODUCT(A1:A10,A1:A10)", "SUMPRODUCT(A1:A11,A1:A11)", false},  // a fixed start, not moved
      {"$A$1+A$2+$B3", "$A$1+A$2+$B4", true},
      {"$A$1+A$2+$B3", "$A$2+A$2+$B4", false},  // an absolute row changed
      {"IF(A99>50,\"A1\",'Q 1'!C99)", "IF(A100>50,\"A1\",'Q 1'!C100)", true},
      {"IF(A99>50,\"A1\",'Q 1'!C99)", "IF(A100>50,\"A2\",'Q 1'!C100)", false},  // text in quotes is no reference
      {"A09+1", "A10+1", true},    // leading zeros read as the scan reads them
      {"A9+1", "A010+1", true},
      {"A1+1", "A3+1", false},
      {"A1+1", "A2+2", false},
      {"A1+1", "A2+1.5", false},
      {"A1", "A2+1", false},
      {"A1+1", "A2", false},
      {"1+2", "1+2", true},  // no relative row: the same text
      {"1+2", "1+3", false},
      {"SUM(A1048575)", "SUM(A1048576)", true},
      {"A1048576", "A1048577", false},  // past the last row: no reference
      {"A1*LOG10(2)", "A2*LOG10(2)", true},  // a name that looks like a cell, called
      {"A1:B1", "A2:B2x", false},
  };
  for (const Case& c : cases) {
    std::vector<RowReference> above_refs, refs, scanned;
    scan_row_references(c.above, above_refs);
    scan_row_references(c.text, scanned);
    const std::uint32_t row = 20;
    std::string above_key, key;
    const std::uint32_t above_base = write_row_key(c.above, row, above_refs, above_key);
    const std::uint32_t base = write_row_key(c.text, row + 1, scanned, key);
    const bool keys_agree = above_base == base && above_key == key;
    EXPECT_EQ(keys_agree, c.moved) << c.above << " / " << c.text;
    const bool moved = moved_down_one_row(c.above, above_refs, c.text, refs);
    EXPECT_EQ(moved, c.moved) << c.above << " / " << c.text;
    if (moved) {
      EXPECT_TRUE(same_refs(refs, scanned)) << c.above << " / " << c.text;
    }
  }
}

}  // namespace
}  // namespace tabvell::formula
