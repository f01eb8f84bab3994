/*
 * Converts between A1 text and zero-based rows and columns, in both directions. A range is split
 * at its colon and each side goes to the cell parser, whose full reading here leaves the letters
 * to the column parser; an error from an inner parser ends the outer one. The A1 printers append
 * to the caller's string, and the forms that return a string wrap them.
 */
#include "core/address.h"

#include <algorithm>

#include "base/unicode.h"

namespace tabvell::core {
namespace {

// Byte length of the UTF-8 character at s[i] (1 for a stray byte), bounded
// by the text, so a message can quote that one character.
std::size_t char_length(std::string_view s, std::size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length to expect, e.g. 3 for 0xE2. The loop below stops early at the
  // end of the text or at a byte that does not continue the character, so a cut-off character
  // yields only the bytes it has.
  std::size_t len = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  std::size_t k = 1;
  while (k < len && i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80) ++k;
  return k;
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

CoreError address_error(std::string_view pattern_head, std::string_view text) {
  std::string msg(pattern_head);
  msg += " in '";
  msg += text;
  msg += '\'';
  return CoreError::InvalidAddress(std::move(msg));
}

}  // namespace

std::string column_letters(std::uint16_t index) {
  // Bijective base 26; computed in 32 bits so that 65535 + 1 does not wrap.
  char buf[8];
  // Letters come out last first, so the buffer is filled from its end. Index 27: n = 28, d = 27
  // writes 'B' and leaves n = 1; then d = 0 writes 'A', giving "AB".
  int pos = 8;
  std::uint32_t n = std::uint32_t{index} + 1;
  while (true) {
    std::uint32_t d = n - 1;
    buf[--pos] = static_cast<char>('A' + d % 26);
    n = d / 26;
    // The letter just written was the leading one. Another pass would start from n = 0 and wrap
    // below zero.
    if (d < 26) break;
  }
  return std::string(buf + pos, buf + 8);
}

Result<std::uint16_t, CoreError> parse_column_letters(std::string_view text) {
  if (text.empty()) return Err(CoreError::InvalidAddress("empty column letters"));
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (!is_ascii_letter(c)) {
      std::size_t len = char_length(text, i);
      std::string msg = "invalid column letter '";
      msg += text.substr(i, len);
      msg += '\'';
      return Err(CoreError::InvalidAddress(std::move(msg)));
    }
    if (c >= 'a') c = static_cast<char>(c - 32);
    // 'A' counts as 1, so "XFD" runs 24, 630, 16384, which is index 16383. The sum is made in 64
    // bits so that the check below sees an overflow before the value is narrowed.
    std::uint64_t next = std::uint64_t{value} * 26 + static_cast<std::uint64_t>(c - 64);
    if (next > 0xFFFFFFFFu) {
      std::string msg = "column '";
      msg += text;
      msg += "' is too wide";
      return Err(CoreError::InvalidAddress(std::move(msg)));
    }
    value = static_cast<std::uint32_t>(next);
    ++i;
  }
  if (value > std::uint32_t{kMaxColumn} + 1) {
    // The column as found, not cut to 16 bits, so the message names it.
    return Err(CoreError::ColumnOutOfBounds(std::uint64_t{value} - 1, kMaxColumn));
  }
  return static_cast<std::uint16_t>(value - 1);
}

// Reads an optional "$", letters, an optional "$", an optional "+" and digits, which must reach
// the end of the text. Lower case and leading zeros pass: " $b$+07 " gives row 6, column 1, both
// absolute.
Result<CellAddress, CoreError> parse_cell_address_in_full(std::string_view input) {
  // Addresses as callers write them start and end with a letter, digit or
  // "$", which no white space is: only other texts are trimmed.
  auto plain = [](char c) { return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '$'; };
  const std::string_view t =
      !input.empty() && plain(input.front()) && plain(input.back()) ? input : trim_white_space(input);
  if (t.empty()) return Err(CoreError::InvalidAddress("empty address"));
  CellAddress a;
  std::size_t p = 0;
  if (t[0] == '$') {
    a.col_absolute = true;
    p = 1;
  }
  std::size_t letters_end = p;
  while (letters_end < t.size() && is_ascii_letter(t[letters_end])) ++letters_end;
  if (letters_end == p) return Err(address_error("no column letters", t));
  // The column is judged before the row is looked at, so "XFE0" fails for its column, not for its
  // row 0.
  auto col = parse_column_letters(t.substr(p, letters_end - p));
  if (!col) return Err(std::move(col).error());
  p = letters_end;
  if (p == t.size()) return Err(address_error("no row number", t));
  if (t[p] == '$') {
    a.row_absolute = true;
    ++p;
    if (p == t.size()) return Err(address_error("no row number", t));
  }
  if (t[p] == '+') ++p;
  // Only a "+" with nothing after it gets here, as in "A+"; the earlier ends have returned
  // already.
  if (p == t.size()) return Err(address_error("invalid row number", t));
  std::uint64_t number = 0;
  for (; p < t.size(); ++p) {
    char c = t[p];
    if (c < '0' || c > '9') return Err(address_error("invalid row number", t));
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked at each digit, so the 64-bit number cannot overflow however many digits follow.
    if (number > 0xFFFFFFFFu) return Err(address_error("invalid row number", t));
  }
  if (number == 0) return Err(address_error("row number must be >= 1", t));
  if (number > std::uint64_t{kMaxRow} + 1) return Err(CoreError::RowOutOfBounds(number - 1, kMaxRow));
  a.row = static_cast<std::uint32_t>(number - 1);
  a.col = *col;
  return a;
}

void cell_address_display(std::string& out, const CellAddress& a) {
  if (a.col_absolute) out += '$';
  out += column_letters(a.col);
  if (a.row_absolute) out += '$';
  // Widened first, so that the largest 32-bit row does not wrap to 0.
  out += std::to_string(std::uint64_t{a.row} + 1);
}

std::string cell_ref_to_a1(const CellAddress& a) {
  std::string out;
  cell_address_display(out, a);
  return out;
}

Result<CellRange, CoreError> parse_range_address(std::string_view input) {
  const std::string_view t = trim_white_space(input);
  // The first colon splits the text. In "A1:B2:C3" the second side is "B2:C3", which fails as a
  // row number.
  std::size_t colon = t.find(':');
  if (colon == std::string_view::npos) {
    TABVELL_TRY(a, parse_cell_address(t));
    return CellRange{a, a};
  }
  TABVELL_TRY(first, parse_cell_address(t.substr(0, colon)));
  TABVELL_TRY(second, parse_cell_address(t.substr(colon + 1)));
  // Positions are ordered; the "$" flags stay with the corner they were
  // written on.
  CellRange r{first, second};
  // Rows and columns are ordered separately, so the corners may be any two opposite ones: "B5:A$1"
  // becomes "A1:B$5".
  r.start.row = std::min(first.row, second.row);
  r.end.row = std::max(first.row, second.row);
  r.start.col = std::min(first.col, second.col);
  r.end.col = std::max(first.col, second.col);
  return r;
}

CellRange cell_range_from_corners(std::uint32_t row1, std::uint16_t col1, std::uint32_t row2,
                                  std::uint16_t col2) {
  CellRange r;
  r.start.row = std::min(row1, row2);
  r.end.row = std::max(row1, row2);
  r.start.col = std::min(col1, col2);
  r.end.col = std::max(col1, col2);
  return r;
}

void cell_range_display(std::string& out, const CellRange& r) {
  cell_address_display(out, r.start);
  // Equality includes the "$" flags, so "A1:$A$1" still prints both corners although it covers one
  // cell.
  if (r.start == r.end) return;
  out += ':';
  cell_address_display(out, r.end);
}

std::string range_to_a1(const CellRange& r) {
  std::string out;
  cell_range_display(out, r);
  return out;
}

}  // namespace tabvell::core
