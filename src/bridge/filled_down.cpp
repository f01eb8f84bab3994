/*
 * Compares each formula text with the last one held for its column, carrying the references found
 * by one comparison into the next so that a filled-down run is not scanned again.
 */
#include "bridge/filled_down.h"

namespace tabvell::bridge {

bool TextAbove::moved_down(std::string_view next, std::vector<formula::RowReference>& next_refs) {
  if (!filled) return false;
  if (!refs_known) {
    formula::scan_row_references(text, refs);
    refs_known = true;
  }
  return formula::moved_down_one_row(text, refs, next, next_refs);
}

void TextAbove::hold(std::string_view next, bool next_filled, bool found,
                     std::vector<formula::RowReference>& next_refs) {
  filled = next_filled;
  if (!filled) return;
  text.assign(next);
  refs_known = found;
  // Swapping hands the old buffer back to the caller for reuse.
  if (found) refs.swap(next_refs);
}

FormulaBelow FilledDownCheck::check(std::uint32_t row, std::uint16_t col, std::string_view text) {
  if (columns_.size() <= col) columns_.resize(std::size_t{col} + 1);
  Column& c = columns_[col];
  const bool filled = may_fill_down(text);
  FormulaBelow below = FormulaBelow::kUnknown;
  bool moved = false;
  // An epoch that differs, as in a new column (0 against 1), leaves the answer unknown; a gap in
  // rows gives kNotMoved.
  if (c.epoch == epoch_) {
    moved = filled && c.row + 1 == row && c.above.moved_down(text, refs_);
    below = moved ? FormulaBelow::kMoved : FormulaBelow::kNotMoved;
  }
  c.epoch = epoch_;
  c.row = row;
  c.above.hold(text, filled, moved, refs_);
  return below;
}

}  // namespace tabvell::bridge
