/*
 * Checks the conversion between A1-style text and zero-based row and column numbers, in both
 * directions. Column letters are compared with a reference table for each column of the sheet, and
 * the same table then supplies the spellings for whole addresses. Mixed valid and invalid texts
 * come from address_cases.inc, which is included below the structs because its tables are made of
 * them. For accepted text the tests compare the parsed value and its printed form; for refused
 * text, the error's kind and message.
 */
#include <gtest/gtest.h>

#include "core/address.h"
#include "print.h"

namespace tabvell::core {
namespace {

using namespace std::string_view_literals;

// One cell text and its expected outcome. The position and the "$" flags are compared only when
// kind is negative; for a refused text they are ignored. Rows and columns count from 0, so B2 is
// row 1, column 1.
struct AddressCase {
  std::string_view text;  // may hold a NUL byte
  int kind;  // CoreError::Kind, or -1 when the text is accepted
  std::uint32_t row;
  std::uint16_t col;
  bool row_absolute;
  bool col_absolute;
  std::string_view shown;  // the error's display text, or the address printed back
};

struct Corner {
  std::uint32_t row;
  std::uint16_t col;
  bool row_absolute;
  bool col_absolute;
};

// Works as AddressCase does, with both corners ignored when the text is refused.
struct RangeCase {
  std::string_view text;
  int kind;
  Corner start, end;
  std::string_view shown;
};

#include "address_cases.inc"

CellAddress to_address(const Corner& c) { return {c.row, c.col, c.row_absolute, c.col_absolute}; }

TEST(AddressTest, EveryColumnAgreesWithOpenpyxl) {
  for (std::uint32_t i = 0; i <= kMaxColumn; ++i) {
    const char* letters = kOpenpyxlColumnLetters[i];
    ASSERT_EQ(column_letters(static_cast<std::uint16_t>(i)), letters) << i;
    auto back = parse_column_letters(letters);
    ASSERT_TRUE(back) << letters;
    ASSERT_EQ(*back, i);
    std::string lower(letters);
    for (char& c : lower) c = static_cast<char>(c - 'A' + 'a');
    ASSERT_EQ(parse_column_letters(lower).value(), i);
  }
  // Any 16-bit index converts, with no bound checked.
  EXPECT_EQ(column_letters(16384), "XFE");
  // Letters are digits 1 to 26 in base 26: C, R, X, P give 3*17576 + 18*676 + 24*26 + 16 = 65536,
  // less one for the zero-based index.
  EXPECT_EQ(column_letters(65535), "CRXP");
}

// Addresses of every column at the rows whose digits change, in both cases
// and with "$" signs, read alike: the plain upper-case spelling has a
// shorter path of its own.
TEST(AddressTest, EveryColumnAndRowEdgeReadsAlikeInEverySpelling) {
  for (std::uint32_t i = 0; i <= kMaxColumn; ++i) {
    const std::string letters = kOpenpyxlColumnLetters[i];
    std::string lower = letters;
    for (char& c : lower) c = static_cast<char>(c - 'A' + 'a');
    // These rows sit where the number of digits changes, up to the last row, 1048576; the text
    // counts from 1, hence row - 1 below.
    for (const std::uint32_t row : {1u, 9u, 10u, 99u, 1000000u, 1048576u}) {
      const std::string digits = std::to_string(row);
      for (const std::string& text : {letters + digits, lower + digits, "$" + letters + "$" + digits}) {
        auto a = parse_cell_address(text);
        ASSERT_TRUE(a) << text;
        ASSERT_EQ(a->row, row - 1) << text;
        ASSERT_EQ(a->col, i) << text;
      }
    }
    ASSERT_EQ(parse_cell_address(letters + "1048577").error().kind(), CoreError::Kind::RowOutOfBounds) << letters;
    ASSERT_FALSE(parse_cell_address(letters + "0")) << letters;
  }
  // XFE is one column past the last, XFD. It is well formed, so the next check wants the
  // out-of-bounds kind and not a complaint about syntax.
  for (const char* text : {"XFE1", "AAAA1", "A-1", "A1B", "A 1", "1A", "A"}) EXPECT_FALSE(parse_cell_address(text)) << text;
  EXPECT_EQ(parse_cell_address("XFE1").error().kind(), CoreError::Kind::ColumnOutOfBounds);
  // Leading zeros are accepted as long as the row is not 0 itself.
  EXPECT_EQ(parse_cell_address("A01").value(), (CellAddress{0, 0, false, false}));
  // Spaces around the address are dropped, while one inside it, as in "A 1" above, is refused.
  EXPECT_EQ(parse_cell_address(" B2 ").value(), (CellAddress{1, 1, false, false}));
}

TEST(AddressTest, ColumnLetterErrors) {
  EXPECT_EQ(parse_column_letters("").error().display(), "Invalid cell address: empty column letters");
  EXPECT_EQ(parse_column_letters("A1").error().display(), "Invalid cell address: invalid column letter '1'");
  // The two bytes are one UTF-8 character, and the message must quote it whole, not cut after its
  // first byte.
  EXPECT_EQ(parse_column_letters("A\xC3\xA9").error().display(),
            "Invalid cell address: invalid column letter '\xC3\xA9'");
  // The width is judged before the '!' is reached, so the message is about length and not about an
  // invalid letter.
  EXPECT_EQ(parse_column_letters("ZZZZZZZ!").error().display(),
            "Invalid cell address: column 'ZZZZZZZ!' is too wide");
  // A column far past the limit is named as it is, not cut to 16 bits.
  EXPECT_EQ(parse_column_letters("CRXQ").error(), CoreError::ColumnOutOfBounds(65536, 16383));
}

TEST(AddressTest, CellTextTable) {
  for (const AddressCase& c : kCellCases) {
    SCOPED_TRACE(std::string(c.text));
    auto r = parse_cell_address(c.text);
    if (c.kind < 0) {
      ASSERT_TRUE(r) << r.error().display();
      EXPECT_EQ(*r, (CellAddress{c.row, c.col, c.row_absolute, c.col_absolute}));
      EXPECT_EQ(cell_ref_to_a1(*r), c.shown);
    } else {
      ASSERT_FALSE(r) << cell_ref_to_a1(*r);
      EXPECT_EQ(static_cast<int>(r.error().kind()), c.kind);
      EXPECT_EQ(r.error().display(), c.shown);
    }
  }
}

TEST(AddressTest, RangeTextTable) {
  for (const RangeCase& c : kRangeCases) {
    SCOPED_TRACE(std::string(c.text));
    auto r = parse_range_address(c.text);
    if (c.kind < 0) {
      ASSERT_TRUE(r) << r.error().display();
      EXPECT_EQ(r->start, to_address(c.start));
      EXPECT_EQ(r->end, to_address(c.end));
      EXPECT_EQ(range_to_a1(*r), c.shown);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(static_cast<int>(r.error().kind()), c.kind);
      EXPECT_EQ(r.error().display(), c.shown);
    }
  }
}

TEST(AddressTest, CornersAndPrinting) {
  // The corners are given as row, column, row, column and in no order: rows 5 and 2 and columns 3
  // and 7 are sorted separately, so the start takes its row from the second corner and its column
  // from the first.
  CellRange r = cell_range_from_corners(5, 3, 2, 7);
  EXPECT_EQ(r.start, (CellAddress{2, 3, false, false}));
  EXPECT_EQ(r.end, (CellAddress{5, 7, false, false}));
  EXPECT_EQ(range_to_a1(r), "D3:H6");
  EXPECT_EQ(range_to_a1(cell_range_from_corners(0, 0, 0, 0)), "A1");
  // The row is printed as given, past the limit and without wrapping.
  EXPECT_EQ(cell_ref_to_a1({4294967295u, 0, false, false}), "A4294967296");
  std::string out = "=";
  // The text is appended, so the "=" already in the string stays in front.
  cell_range_display(out, {{0, 0, true, true}, {9, 1, false, false}});
  EXPECT_EQ(out, "=$A$1:B10");
}

}  // namespace
}  // namespace tabvell::core
