// The cells of a large worksheet decoded side by side: its substream is cut
// at record boundaries into parts, and each part's runs of plain cell
// records (numbers, shared strings without runs, booleans, errors, blanks)
// are decoded on the worker pool into rows of stored cells. The record loop
// then reads the substream in order as ever and, where a run begins at the
// sheet's own level, stores the run's rows instead of reading its records.
// Anything else (formulas, rich strings, damage) is read by the loop itself.
// Internal to the XLS reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/cell_storage.h"
#include "xls/reader/sheet_reader.h"

namespace tabvell::xls::detail {

// The cells of one row that consecutive records gave, in record order with
// strictly increasing columns. Each cell's style holds its record's XF
// index until the record loop maps it to the sheet's style.
struct RunRow {
  std::uint32_t row = 0;
  std::vector<core::CellStorage::Entry> cells;
};

// Consecutive plain cell records of the substream: the offset of the first
// one's header, the offset just past the last one, and their rows.
struct CellRun {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<RunRow> rows;
};

// The cell runs of the substream whose BOF is at `offset`, in stream order;
// none when the substream is smaller than the split's minimum or the pool
// has a single worker.
std::vector<CellRun> read_cell_runs(ByteView stream, std::size_t offset, const SheetContext& context);

}  // namespace tabvell::xls::detail
