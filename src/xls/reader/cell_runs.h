// The cells of a large worksheet decoded side by side: its substream is cut
// at record boundaries into parts, and each part's runs of plain cell
// records (numbers, shared strings without runs, booleans, errors, blanks,
// and the ROW records between them) are decoded on the worker pool into rows
// of stored cells. The record loop then reads the substream in order as ever
// and, where a run begins at the sheet's own level, stores the run's rows
// instead of reading its records. Anything else (formulas, rich strings,
// damage) is read by the loop itself. Internal to the XLS reader.
//
// What is held beside the cells stays small: each part keeps its runs and
// their rows in two flat lists, so a sheet that gives every row a ROW record
// of its own is one run a part, not one a row; and a part is let go as soon
// as the loop has passed it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bridge/sheet_builder.h"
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

// The settings of a ROW record that has some of its own.
using RowRecord = std::pair<std::uint16_t, bridge::RowSettings>;

// Consecutive plain cell records of the substream (ROW records among them
// after the first cell): the offset of the first one's header, the offset
// just past the last one, their rows and the row settings met.
struct CellRun {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::span<RunRow> rows;
  std::span<const RowRecord> row_records;
};

// The runs of one part, in stream order, as indexes into its lists.
struct RunPart {
  struct Run {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::uint32_t first_row = 0, rows = 0;
    std::uint32_t first_record = 0, records = 0;
  };
  std::vector<Run> runs;
  std::vector<RunRow> rows;
  std::vector<RowRecord> row_records;
};

// The cell runs of a substream, taken in stream order.
class CellRuns {
 public:
  CellRuns() = default;
  explicit CellRuns(std::vector<RunPart> parts) : parts_(std::move(parts)) {}

  // The run that begins at `position`, if any; the runs that begin before it
  // (which the loop passed without taking) are dropped, and so is each part
  // whose runs are all dropped or taken.
  std::optional<CellRun> take_at(std::size_t position);
  // Drops the runs that begin before `position`.
  void drop_before(std::size_t position);

 private:
  const RunPart::Run* current();
  void advance();

  std::vector<RunPart> parts_;
  std::size_t part_ = 0;
  std::size_t run_ = 0;
};

// The settings a ROW record gives its row (none when its body is short).
std::optional<RowRecord> row_record_settings(ByteView body);

// The cell runs of the substream whose BOF is at `offset`; none when the
// substream is smaller than the split's minimum or the pool has a single
// worker.
CellRuns read_cell_runs(ByteView stream, std::size_t offset, const SheetContext& context);

}  // namespace tabvell::xls::detail
