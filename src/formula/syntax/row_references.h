// The A1 references of a formula text whose rows move when the formula is
// filled down, found by a cheap scan of the text (no tree is built), and
// the text's row key: the text with every relative row counted from a base
// row instead of from the cell. Cells filled down a column have one key, so
// a run of them is told apart from texts that differ by their key alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tabvell::formula {

// One A1 reference found in formula text.
struct RowReference {
  std::size_t start = 0;   // first byte ("$" or letter)
  std::size_t digits = 0;  // first digit of the row
  std::size_t end = 0;     // one past the last digit
  bool row_absolute = false;
  std::uint32_t row_index = 0;  // zero-based
};

// Every cell reference of the text, in order, into `out` (cleared first):
// one to three column letters up to XFD and a row from 1 to 1,048,576, a
// whole word not followed by "!", "(" or "[". The text is split the way the
// tokenizer splits it into words, numbers, strings, quoted sheet names,
// brackets and error literals, which are passed over.
void scan_row_references(std::string_view text, std::vector<RowReference>& out);

// Writes into `key` the row key of `text` written in zero-based row `row`,
// from its references as scanned, and returns the key's base: the largest
// distance from the cell up to one of its relative rows (so every row
// written stays at least 1). Absolute rows are kept as they stand.
std::uint32_t write_row_key(std::string_view text, std::uint32_t row, const std::vector<RowReference>& refs,
                            std::string& key);

// Whether `text` is `above` moved down one row: the same bytes but for the
// relative rows of `above_refs` (its references as scanned), each one row
// further down (absolute rows stay). When it is, `refs` is filled with the
// references of `text`, as scan_row_references would find them, without a
// scan. Two texts one row apart have one row key exactly when they are so,
// so a column filled down is told by comparing each cell with the one above.
bool moved_down_one_row(std::string_view above, const std::vector<RowReference>& above_refs, std::string_view text,
                        std::vector<RowReference>& refs);

// The text with every relative row the scan finds in it moved down by
// `shift` rows (up when negative), written as the scan reads rows; rows
// marked "$" stay. What a text whose rows follow its cell reads in a cell
// `shift` rows below.
std::string text_at_row_shift(std::string_view text, std::int64_t shift);

}  // namespace tabvell::formula
