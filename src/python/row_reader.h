// The row reader: the rows of one window of sheet rows as Row values, with
// the cell texts and the facts asked for (styles, merge spans, hyperlinks,
// comments, formulas, IMAGE results). It runs under the caller's read lock
// and copies everything it reports, so the rows outlive the lock.
//
// A window costs what it reports: its stored cells are walked through the
// storage's row pages (never the whole cell map), the merged regions meeting
// it come from the merge index and are swept row by row, and hyperlinks are
// taken from their ordered map by range.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/worksheet.h"
#include "python/values/rows.h"

namespace tabvell::py {

struct RowReadOptions {
  bool use_formatted_values = false;
  bool use_calculated_values = false;
  bool include_styles = false;
  bool include_merge_info = false;
  bool include_hyperlinks = false;
  bool include_comments = false;
  bool include_formulas = false;
  bool include_images = false;
  bool skip_empty_values = false;
  bool skip_blank_values = false;
};

// The rows from `start_row` through start_row + max_rows - 1 (at most the
// last used row), in ascending order, none empty.
std::vector<RowValue> read_row_window(const core::Worksheet& sheet, std::uint32_t start_row,
                                      std::uint32_t max_rows, const RowReadOptions& options);

// Where a cell stands in the merged regions: the span of the region whose
// top-left cell it is (the first such region added), and whether it lies
// inside a region without being that region's top-left cell.
struct MergeInfo {
  std::optional<MergeSpanValue> span;
  bool secondary = false;
};
MergeInfo merge_info_at(const core::Worksheet& sheet, std::uint64_t row, std::uint64_t col);

// The last row of the sheet's used range; 0 when it has none.
std::uint32_t row_extent(const core::Worksheet& sheet);

}  // namespace tabvell::py
