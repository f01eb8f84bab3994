// The rows of a window of sheet rows, copied as plain values for the Python
// row reader: each row the core row window reports, with its cells' texts and
// the facts asked for (styles, merge spans, hyperlinks, comments, formulas,
// IMAGE results), after the skip options. It runs under the caller's read
// lock and copies everything it reports, so the rows outlive the lock; the
// Python objects are made from it after the lock is released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/workbook.h"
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

// Fills `batch` (empty) with the rows from `start_row` through start_row +
// max_rows - 1 (at most the last used row), in ascending order, none empty.
void read_row_window(const core::Workbook& workbook, const core::Worksheet& sheet, std::uint32_t start_row,
                     std::uint32_t max_rows, const RowReadOptions& options, RowBatch& batch);

}  // namespace tabvell::py
