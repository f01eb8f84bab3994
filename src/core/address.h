// A1 cell addresses and ranges: the records that name a cell or a rectangle
// of cells, the conversion between column indexes and letters, and the one
// A1 parser and printer of the system. All functions are pure.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/error.h"

namespace tabvell::core {

// The sheet's limits: rows 0..1,048,575 (A1 rows 1..1,048,576) and columns
// 0..16,383 (letters A..XFD). Stored indexes are zero-based.
inline constexpr std::uint32_t kMaxRow = 1048575;
inline constexpr std::uint16_t kMaxColumn = 16383;

struct CellAddress {
  std::uint32_t row = 0;
  std::uint16_t col = 0;
  bool row_absolute = false;  // a "$" stood before the row number
  bool col_absolute = false;  // a "$" stood before the column letters

  friend bool operator==(const CellAddress&, const CellAddress&) = default;
  friend auto operator<=>(const CellAddress&, const CellAddress&) = default;
};

// A rectangle; start row <= end row and start column <= end column when built
// by the parser or from corners. A single cell has start == end.
struct CellRange {
  CellAddress start;
  CellAddress end;

  friend bool operator==(const CellRange&, const CellRange&) = default;
  friend auto operator<=>(const CellRange&, const CellRange&) = default;
};

// The plain rectangle of rows row1..row2 and columns col1..col2 (no "$"
// flags), corners taken as given.
constexpr CellRange cell_range(std::uint32_t row1, std::uint16_t col1, std::uint32_t row2, std::uint16_t col2) {
  return CellRange{CellAddress{row1, col1, false, false}, CellAddress{row2, col2, false, false}};
}
// Rows and columns of a rectangle; 0 when its corners are inverted.
constexpr std::uint64_t range_rows(const CellRange& r) {
  return r.end.row < r.start.row ? 0 : std::uint64_t{r.end.row} - r.start.row + 1;
}
constexpr std::uint64_t range_cols(const CellRange& r) {
  return r.end.col < r.start.col ? 0 : std::uint64_t{r.end.col} - r.start.col + 1;
}
constexpr bool range_contains(const CellRange& r, std::uint64_t row, std::uint64_t col) {
  return row >= r.start.row && row <= r.end.row && col >= r.start.col && col <= r.end.col;
}
// Whether two rectangles share a cell (bounds inclusive).
constexpr bool ranges_overlap(const CellRange& a, const CellRange& b) {
  return a.start.row <= b.end.row && b.start.row <= a.end.row && a.start.col <= b.end.col &&
         b.start.col <= a.end.col;
}

// A rectangle on one sheet of a workbook, the sheet named by its index in
// the workbook's worksheet list.
struct SheetRange {
  std::size_t sheet = 0;
  CellRange range;

  std::uint64_t rows() const { return range_rows(range); }
  std::uint64_t cols() const { return range_cols(range); }
  bool single_cell() const { return range.start.row == range.end.row && range.start.col == range.end.col; }
  bool overlaps(const SheetRange& o) const { return sheet == o.sheet && ranges_overlap(range, o.range); }
  bool contains(std::size_t s, std::uint64_t row, std::uint64_t col) const {
    return sheet == s && range_contains(range, row, col);
  }

  friend bool operator==(const SheetRange&, const SheetRange&) = default;
  friend auto operator<=>(const SheetRange&, const SheetRange&) = default;
};
constexpr SheetRange sheet_range(std::size_t sheet, std::uint32_t row1, std::uint16_t col1, std::uint32_t row2,
                                 std::uint16_t col2) {
  return SheetRange{sheet, cell_range(row1, col1, row2, col2)};
}

// Column index to upper-case letters (0 -> A, 16383 -> XFD); any 16-bit index.
std::string column_letters(std::uint16_t index);
// Letters (either case) to a column index; InvalidAddress or ColumnOutOfBounds.
Result<std::uint16_t, CoreError> parse_column_letters(std::string_view text);

// The whole reading of parse_cell_address below, with its error texts.
Result<CellAddress, CoreError> parse_cell_address_in_full(std::string_view text);

// A1 text ("B7", "$A$1", blanks around allowed) to an address.
inline Result<CellAddress, CoreError> parse_cell_address(std::string_view input) {
  // Most addresses are written as programs build them, upper-case letters
  // then a row number without sign or leading zero ("B12"): read in one
  // pass, in line (loops that set cells one by one parse one per call); any
  // other spelling, and any address past the sheet, takes the full reading
  // (which words the errors).
  const std::size_t n = input.size();
  std::size_t i = 0;
  std::uint32_t col = 0;
  for (; i < n && i < 3 && input[i] >= 'A' && input[i] <= 'Z'; ++i) col = col * 26 + (input[i] - 'A' + 1);
  if (i > 0 && i < n && n - i <= 7 && input[i] >= '1' && input[i] <= '9') {
    std::uint32_t number = 0;
    std::size_t j = i;
    for (; j < n && input[j] >= '0' && input[j] <= '9'; ++j) number = number * 10 + (input[j] - '0');
    if (j == n && col - 1 <= kMaxColumn && number - 1 <= kMaxRow) {
      CellAddress a;
      a.row = number - 1;
      a.col = static_cast<std::uint16_t>(col - 1);
      return a;
    }
  }
  return parse_cell_address_in_full(input);
}
std::string cell_ref_to_a1(const CellAddress& address);

// "A1:B2" or a single address; corners are ordered, flags stay with the text.
Result<CellRange, CoreError> parse_range_address(std::string_view text);
CellRange cell_range_from_corners(std::uint32_t row1, std::uint16_t col1, std::uint32_t row2,
                                  std::uint16_t col2);
std::string range_to_a1(const CellRange& range);

// Appending forms of the two printers, for writers that build long texts.
void cell_address_display(std::string& out, const CellAddress& address);
void cell_range_display(std::string& out, const CellRange& range);

}  // namespace tabvell::core
