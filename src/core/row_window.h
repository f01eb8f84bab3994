// RowWindow: reads the rows of a window of sheet rows, each row with its
// cells in column order: value, style index and, on request, the merge facts,
// hyperlink and formula of each position. Python row reading, the CSV export
// and the file writers read rows through it.
//
// A window costs what it reports: stored cells are walked through the
// storage's row pages (never the whole cell map), the merged regions meeting
// the window come from the merge index and are swept row by row, and
// hyperlinks are taken from their ordered map by range; notes are found once
// per window in the sheet's top-level drawings.
//
// Positions without a stored cell are reported where an asked-for source has
// one (a merged region covering it, a hyperlink, a formula, a note), but only up to
// the sheet's last used row; a shown value counts as a stored cell. The reader refers into the sheet: the sheet must
// not change while it is used.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/worksheet.h"

namespace tabvell::core {

struct DrawingComment;

struct RowWindowOptions {
  bool styled_cells = false;  // cells holding only a style (no value) count as cells
  bool merges = false;        // report positions covered by merged regions, with their facts
  bool hyperlinks = false;    // report positions carrying a hyperlink, with the link
  bool formulas = false;      // report positions holding a formula, with the formula
  bool comments = false;      // report positions carrying a note, with the note
  // With formulas: the positions of all the sheet's formulas, sorted, when
  // the caller has them (windows over many blocks of one sheet then need not
  // each walk the whole formula map). Must outlive the window.
  const std::vector<CellPosition>* sorted_formula_positions = nullptr;
  // Values shown in place of what is stored, sorted by position (a save's
  // projection of form controls into their linked cells): a position listed
  // here reads as its value, as a cell when nothing is stored there. Must
  // outlive the window.
  std::span<const PositionedValue> shown_values = {};
};

// The size of a merged region seen from its top-left cell.
struct MergeSpan {
  std::uint32_t rows = 1;
  std::uint32_t cols = 1;
  friend bool operator==(const MergeSpan&, const MergeSpan&) = default;
};

// Where a cell stands in the merged regions: the span of the region whose
// top-left cell it is (the first such region added, files may hold
// overlapping ones), and whether it lies inside a region without being that
// region's top-left cell.
struct MergeFacts {
  std::optional<MergeSpan> span;
  bool secondary = false;
};

struct WindowCell {
  std::uint16_t col = 0;
  // The value as read (a spilled cell as its array element); an Empty value
  // where no cell is stored. Points into the sheet.
  const CellValue* value = nullptr;
  std::uint32_t style = 0;  // the stored cell's style index; 0 where none is stored
  bool stored = false;      // a cell is stored at the position
  bool spill_target = false;  // the stored value is a spill target (`value` is its element)
  // The stored value itself (a spill target as such); null where nothing is
  // stored. It differs from `value` for a spill target and a shown value.
  const CellValue* stored_value = nullptr;
  MergeFacts merge;                      // with options.merges
  const Hyperlink* hyperlink = nullptr;  // with options.hyperlinks, when the cell has one
  const Formula* formula = nullptr;      // with options.formulas, when the cell has one
  const DrawingComment* comment = nullptr;  // with options.comments, when the cell has one
};

class RowWindow {
 public:
  // The rows first_row ..= last_row (clipped to the sheet).
  RowWindow(const Worksheet& sheet, std::uint64_t first_row, std::uint64_t last_row, RowWindowOptions options);
  ~RowWindow();
  RowWindow(const RowWindow&) = delete;
  RowWindow& operator=(const RowWindow&) = delete;

  // Moves to the next row with at least one cell to report; false at the end.
  bool next();
  std::uint32_t row() const { return row_; }
  std::span<const WindowCell> cells() const { return cells_; }

 private:
  class MergeSweep;

  std::uint64_t next_source_row(std::uint64_t row);
  std::optional<std::uint64_t> last_row_cap();
  void read_row(std::uint64_t row, bool with_stored);
  void add_cell(std::uint32_t row, std::uint16_t col, const CellStorage::Entry* entry);
  void fill_cell(WindowCell& cell, std::uint32_t row, std::uint16_t col, const CellStorage::Entry* entry);
  std::optional<std::uint64_t> next_shown_row(std::uint64_t row);
  void show_values(std::uint64_t row);

  const Worksheet& sheet_;
  const RowWindowOptions options_;
  const std::uint64_t first_;
  const std::uint64_t last_;
  const bool with_sources_;

  std::uint64_t cursor_;                            // rows before it are done
  std::vector<CellPosition> points_;                // formula, hyperlink and note positions, sorted
  // The first top-level note of each cell of the window, by position.
  std::vector<std::pair<CellPosition, const DrawingComment*>> comments_;
  std::size_t point_ = 0;
  std::span<const PositionedValue> shown_;          // options.shown_values within the window
  std::size_t shown_next_ = 0;
  std::unique_ptr<MergeSweep> merges_;
  std::optional<std::uint64_t> last_stored_row_;    // last window row holding a stored cell
  bool stored_done_ = false;
  bool cap_known_ = false;
  std::optional<std::uint64_t> cap_;

  std::uint32_t row_ = 0;
  std::vector<WindowCell> cells_;
};

// The merge facts of one cell.
MergeFacts merge_facts_at(const Worksheet& sheet, std::uint64_t row, std::uint64_t col);

// The last row of the sheet's used range; 0 when it has none.
std::uint32_t last_used_row(const Worksheet& sheet);

}  // namespace tabvell::core
