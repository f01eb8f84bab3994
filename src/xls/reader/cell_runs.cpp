#include "xls/reader/cell_runs.h"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <optional>

#include "formula/syntax/biff_tokens.h"
#include "xls/biff/chart_records.h"
#include "xls/biff/records.h"

namespace tabvell::xls {

namespace {

std::atomic<std::size_t> split_min_bytes{SheetSplit{}.min_bytes};
std::atomic<std::size_t> split_part_bytes{SheetSplit{}.part_bytes};
std::atomic<std::size_t> split_max_parts{SheetSplit{}.max_parts};

}  // namespace

void set_sheet_split(const SheetSplit& split) {
  split_min_bytes = split.min_bytes;
  split_part_bytes = std::max<std::size_t>(split.part_bytes, 1);
  split_max_parts = split.max_parts;
}

SheetSplit sheet_split() { return SheetSplit{split_min_bytes, split_part_bytes, split_max_parts}; }

namespace detail {
namespace {


// Collects the cells of a part's records into the rows of its runs: a new
// row where the row changes or a column does not come after the last, as
// the record loop would store them.
class RunSink {
 public:
  explicit RunSink(RunPart& part) : part_(part) {}

  // The record about to be decoded starts at `at`.
  void start_record(std::size_t at) { at_ = at; }
  bool in_run() const { return open_; }
  // The record gave its cells (or its row settings) and ends at `end`; or
  // it was refused, which ends the run.
  void taken(std::size_t end) { part_.runs.back().end = end; }
  void refused() {
    end_row();
    open_ = false;
  }
  // The row being filled is complete (the run or the part ends, or another
  // row begins). It keeps room for its cells alone: the room it was given
  // came from the row before, which may have been far wider.
  void end_row() {
    if (cells_ == nullptr) return;
    last_width_ = cells_->size();
    if (cells_->capacity() != cells_->size()) cells_->shrink_to_fit();
    cells_ = nullptr;
  }

  // A cell, with its XF index in the style field until the record loop maps it.
  void add(std::uint16_t row, std::uint16_t col, std::uint16_t xf, core::CellValue&& value) {
    if (!open_) {
      end_row();
      RunPart::Run run;
      run.begin = run.end = at_;
      run.first_row = static_cast<std::uint32_t>(part_.rows.size());
      run.first_record = static_cast<std::uint32_t>(part_.row_records.size());
      part_.runs.push_back(run);
      open_ = true;
    }
    if (cells_ == nullptr || row != row_ || col <= last_col_) {
      end_row();
      part_.rows.push_back(RunRow{row, {}});
      ++part_.runs.back().rows;
      cells_ = &part_.rows.back().cells;
      // Rows of a sheet look alike: each is given the room of the last.
      cells_->reserve(last_width_);
      row_ = row;
    }
    cells_->push_back(core::CellStorage::Entry{std::move(value), xf, col});
    last_col_ = col;
  }
  // A ROW record's settings inside the run.
  void row_record(RowRecord&& record) {
    part_.row_records.push_back(std::move(record));
    ++part_.runs.back().records;
  }

 private:
  RunPart& part_;
  // The row being filled: its cells (null before the run's first; the list
  // of rows grows only once it is complete), its number and its last column.
  std::vector<core::CellStorage::Entry>* cells_ = nullptr;
  std::uint32_t row_ = 0;
  std::uint16_t last_col_ = 0;
  std::size_t at_ = 0;
  std::size_t last_width_ = 1;
  bool open_ = false;
};

// Decodes a record of plain cells the way its handler in the record loop
// stores them, into `sink`; false, adding nothing, for any other record and
// for one the handler treats otherwise than plainly (a short body, a cell
// past the last column, a string with runs), which the loop reads itself. A
// ROW record without a format of its own is taken inside a run: its
// settings touch no cell and meet no style, and no formula waits across it
// for a record there (the run's first cell stored any that waited). One with
// a format meets its style where it stands, as the loop meets it; one with
// room for thick borders is the loop's to keep as well.
bool decode_plain_cells(std::uint16_t type, ByteView body, const SheetContext& ctx, RunSink& sink) {
  const std::uint8_t* p = body.data();
  switch (type) {
    case kRecordRow:
      if (!sink.in_run()) return false;
      if (auto record = row_record_settings(body)) {
        const bridge::RowSettings& s = record->second;
        if (s.style || (le32(p + 12) & 0x30000000) != 0) return false;
        if (s.height || s.hidden || s.outline_level || s.collapsed) sink.row_record(std::move(*record));
      }
      return true;
    case kRecordNumber:
      if (body.size() < 14 || le16(p + 2) > core::kMaxColumn) return false;
      sink.add(le16(p), le16(p + 2), le16(p + 4), core::CellValue::number(le_f64(p + 6)));
      return true;
    case kRecordRk:
      if (body.size() < 10 || le16(p + 2) > core::kMaxColumn) return false;
      sink.add(le16(p), le16(p + 2), le16(p + 4), core::CellValue::number(rk_number(le32(p + 6))));
      return true;
    case kRecordLabelSst: {
      if (body.size() < 10 || le16(p + 2) > core::kMaxColumn) return false;
      const std::uint32_t index = le32(p + 6);
      if (index >= ctx.texts.size() || ctx.globals.shared_strings.rich_entry(index)) return false;
      sink.add(le16(p), le16(p + 2), le16(p + 4), core::CellValue::text(ctx.texts[index]));
      return true;
    }
    case kRecordBoolErr: {
      if (body.size() < 8 || le16(p + 2) > core::kMaxColumn) return false;
      core::CellValue value = p[7] != 0 ? core::CellValue::error(formula::cell_error_from_token_code(p[6]))
                                        : core::CellValue::boolean(p[6] != 0);
      sink.add(le16(p), le16(p + 2), le16(p + 4), std::move(value));
      return true;
    }
    case kRecordBlank:
      // Kept with its XF: the loop drops it when the XF maps to no style.
      if (body.size() < 6 || le16(p + 2) > core::kMaxColumn) return false;
      sink.add(le16(p), le16(p + 2), le16(p + 4), core::CellValue());
      return true;
    case kRecordMulRk:
    case kRecordMulBlank: {
      const std::size_t width = type == kRecordMulRk ? 6 : 2;
      if (body.size() < 4 + width + 2) return false;
      const std::uint16_t row = le16(p), first = le16(p + 2), last = le16(p + body.size() - 2);
      if (last < first) return false;
      const std::size_t count = std::min<std::size_t>((body.size() - 6) / width, std::size_t{last} - first + 1);
      if (first + count - 1 > core::kMaxColumn) return false;
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* cell = p + 4 + i * width;
        const auto col = static_cast<std::uint16_t>(first + i);
        sink.add(row, col, le16(cell),
                 type == kRecordMulRk ? core::CellValue::number(rk_number(le32(cell + 2))) : core::CellValue());
      }
      return true;
    }
    default:
      return false;
  }
}

// Where the substream at `offset` ends, as far as a walk over the record
// headers tells (its EOF, the next substream's BOF, or a record running past
// the stream), and up to `parts` - 1 record starts that cut it into parts of
// about equal size: none at a CONTINUE, which belongs to the record before.
std::vector<std::size_t> part_bounds(ByteView stream, std::size_t offset, std::size_t min_bytes,
                                     std::size_t part_bytes, std::size_t max_parts) {
  const std::size_t n = stream.size();
  const std::uint8_t* p = stream.data();
  std::size_t pos = offset;
  std::size_t depth = 0;
  std::vector<std::size_t> starts;  // a record start every part_bytes or so
  std::size_t next_cut = offset + part_bytes;
  while (n - pos >= 4) {
    const std::uint16_t type = le16(p + pos);
    const std::size_t size = le16(p + pos + 2);
    if (size > n - pos - 4) break;
    if (type == kRecordBof) {
      if (depth > 0 && size >= 4 && le16(p + pos + 6) != kSubstreamChart) break;
      ++depth;
    } else if (type == kRecordEof && depth > 0 && --depth == 0) {
      pos += 4 + size;
      break;
    }
    if (pos >= next_cut && type != kRecordContinue) {
      starts.push_back(pos);
      next_cut = pos + part_bytes;
    }
    pos += 4 + size;
  }
  if (pos - offset < min_bytes || starts.empty()) return {};
  // As many parts as asked for at most, each of several cuts.
  const std::size_t parts = std::min(max_parts, starts.size() + 1);
  std::vector<std::size_t> bounds{offset};
  for (std::size_t k = 1; k < parts; ++k) bounds.push_back(starts[k * (starts.size() + 1) / parts - 1]);
  bounds.push_back(pos);
  return bounds;
}

}  // namespace

std::optional<RowRecord> row_record_settings(ByteView body) {
  if (body.size() < 16) return std::nullopt;
  const std::uint8_t* p = body.data();
  const double height = (le16(p + 6) & 0x7FFF) / 20.0;
  const std::uint32_t flags = le32(p + 12);
  bridge::RowSettings s;
  s.hidden = (flags & 0x20) != 0;
  // Every stated height is what the file's author saw: one set by hand
  // (fUnsynced) and one fitted to the row's contents alike; a fitted one is
  // kept as such, so that a program may fit the row again. (One equal to
  // the sheet's default is dropped by the builder.) A height of 0 is one
  // too, but for a hidden row's not set by hand: some writers state no
  // height for a hidden row.
  if (height > 0 || (flags & 0x60) != 0x20) {
    s.height = height;
    s.fitted = (flags & 0x40) == 0;
  }
  if (flags & 0x07) s.outline_level = static_cast<std::uint8_t>(flags & 0x07);
  s.collapsed = (flags & 0x10) != 0;
  // A row formatted as a whole (fGhostDirty): its XF is what its empty
  // cells show.
  if (flags & 0x80) s.style = (flags >> 16) & 0x0FFF;
  return RowRecord{le16(p), s};
}

const RunPart::Run* CellRuns::current() {
  while (part_ < parts_.size() && run_ >= parts_[part_].runs.size()) {
    // A part passed whole is let go (its rows' cells are stored already).
    parts_[part_] = RunPart{};
    ++part_;
    run_ = 0;
  }
  return part_ < parts_.size() ? &parts_[part_].runs[run_] : nullptr;
}

void CellRuns::drop_before(std::size_t position) {
  for (const RunPart::Run* r = current(); r && r->begin < position; r = current()) ++run_;
}

std::optional<CellRun> CellRuns::take_at(std::size_t position) {
  drop_before(position);
  const RunPart::Run* r = current();
  if (!r || r->begin != position) return std::nullopt;
  RunPart& part = parts_[part_];
  ++run_;
  return CellRun{r->begin, r->end, std::span<RunRow>(part.rows).subspan(r->first_row, r->rows),
                 std::span<const RowRecord>(part.row_records).subspan(r->first_record, r->records)};
}

CellRuns read_cell_runs(ByteView stream, std::size_t offset, const SheetContext& context) {
  const SheetSplit split = sheet_split();
  if (offset >= stream.size() || stream.size() - offset < split.min_bytes) return {};
  const auto workers = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
  const std::size_t max_parts = split.max_parts != 0 ? split.max_parts : workers;
  if (max_parts < 2) return {};
  const std::vector<std::size_t> bounds = part_bounds(stream, offset, split.min_bytes, split.part_bytes, max_parts);
  if (bounds.size() < 3) return {};
  std::vector<RunPart> parts(bounds.size() - 1);
  tbb::parallel_for(std::size_t{0}, parts.size(), [&](std::size_t k) {
    RunSink sink(parts[k]);
    Biff8RecordReader reader(stream, bounds[k]);
    while (reader.position() < bounds[k + 1]) {
      sink.start_record(reader.position());
      const std::optional<Biff8Record> r = reader.next();
      if (!r) break;
      if (decode_plain_cells(r->type, r->body, context, sink)) {
        sink.taken(reader.position());
      } else {
        sink.refused();
      }
    }
    sink.end_row();
  });
  return CellRuns(std::move(parts));
}

}  // namespace detail
}  // namespace tabvell::xls
