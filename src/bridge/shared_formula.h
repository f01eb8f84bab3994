// Shared formulas: a group of cells whose formula a file writes out only
// once, in its anchor cell; every other cell of the group takes the anchor's
// text with its relative references moved by the cell's distance from the
// anchor. The anchor's text is tokenised once, by the formula tokenizer, so
// only real references move: function names (LOG10 stays LOG10), names,
// strings, quoted sheet names and structured references are copied as they
// stand, and a reference moved off the sheet becomes #REF!.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tabvell::bridge {

class SharedFormulaTemplate {
 public:
  SharedFormulaTemplate() = default;
  // Splits the anchor's text (without "=") into literal runs and references.
  explicit SharedFormulaTemplate(std::string text);

  const std::string& text() const { return text_; }
  // Appends the text of a cell row_delta rows below and col_delta columns
  // right of the anchor (either may be negative).
  void render(std::int64_t row_delta, std::int64_t col_delta, std::string& out) const;

 private:
  // One end of a reference. A cell end has both a row and a column; a row
  // range end only a row; a column range end only a column.
  struct End {
    std::int64_t row = -1;  // zero-based, -1 when the end has no row
    std::int64_t col = -1;  // zero-based, -1 when the end has no column
    bool row_absolute = false;
    bool col_absolute = false;
  };
  // A reference: the literal text before it, then one end, or two ends of a
  // range joined by ":".
  struct Slot {
    std::size_t literal_begin = 0;
    std::size_t literal_end = 0;
    End first;
    End second;
    bool range = false;
  };

  std::string text_;
  std::vector<Slot> slots_;
  std::size_t tail_begin_ = 0;  // the literal text after the last reference
};

}  // namespace tabvell::bridge
