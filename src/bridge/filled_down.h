// Telling formula cells filled down a column: whether a text of its own is
// the text of the cell above moved down one row. The sheet builder asks it
// of every formula cell it notes (see SheetBuilder's formula runs); a reader
// that reads a sheet in blocks side by side asks it of each block's cells
// ahead, so that the builder, taking the blocks in one by one, gets each
// cell's answer ready and compares only a block's first cells itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formula/syntax/row_references.h"

namespace tabvell::bridge {

// Whether a text can be the text above moved down: one that is not a legacy
// array formula ("{=...}"), which stands alone.
inline bool may_fill_down(std::string_view text) { return !text.empty() && text.front() != '{'; }

// The last text of its own noted in a column, kept to compare the next
// cell's text with. Its references are found when first needed: a column of
// filled-down texts finds them by the comparison, and a text the next cell
// does not follow needs none.
struct TextAbove {
  bool filled = false;  // may_fill_down: the next cell's text is compared with it
  bool refs_known = false;
  std::string text;
  std::vector<formula::RowReference> refs;

  // Whether `next` is this text moved down one row; when it is, `next_refs`
  // holds its references.
  bool moved_down(std::string_view next, std::vector<formula::RowReference>& next_refs);
  // Keeps `next` as the text above the next cell; `found` tells that
  // `next_refs` hold its references (moved_down returned true).
  void hold(std::string_view next, bool next_filled, bool found, std::vector<formula::RowReference>& next_refs);
};

// What was found ahead about a formula cell's text of its own.
enum class FormulaBelow : std::uint8_t {
  kUnknown,   // not compared: the cell above was not seen
  kMoved,     // the text of the cell above (one row up) moved down one row
  kNotMoved,  // compared, or no cell one row up was seen since forget()
};

// Compares each formula text of its own given with the one given last in its
// column, cells given in the order they are stored.
class FilledDownCheck {
 public:
  FormulaBelow check(std::uint32_t row, std::uint16_t col, std::string_view text);
  // Cells not given here may have been noted since: nothing seen so far is
  // the cell above any more.
  void forget() { ++epoch_; }

 private:
  struct Column {
    std::uint64_t epoch = 0;  // seen since the last forget() when epoch_
    std::uint32_t row = 0;
    TextAbove above;
  };
  std::vector<Column> columns_;
  std::vector<formula::RowReference> refs_;
  std::uint64_t epoch_ = 1;
};

}  // namespace tabvell::bridge
