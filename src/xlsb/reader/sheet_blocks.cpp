// A large sheet's data read in blocks of records side by side on the worker
// pool.
//
// When the sheet data begins, the sheet's reader takes the part's bytes
// from its record reader (inflated ahead on a thread of their own) and cuts
// them, in order, at record boundaries:
// before a row header once a block has its size, or before any record in a
// stretch far longer than that without one. The cutter walks the record
// headers, so it meets the end of the sheet data where it is, and it
// follows the row headers, so each block knows the row it starts in.
//
// Each block is read on a worker by a reader of its own over the block's
// bytes and a scratch sheet: its cells go to the block as rows of stored
// cells, their styles to a pool of the block's own (in the order the block
// met them), its row settings and formula cells (their formulas rendered
// there) are kept in order with the rows of cells, and its warnings are
// kept. A record whose reading depends on what the records before it gave
// is kept whole: a cell that refers to a shared or an array formula, the
// records of those formulas, and a cell of a rich shared string (whose copy
// of the runs counts against the sheet's budget). The sheet's reader takes
// the blocks in, in order: the block's styles are interned in the order the
// block met them (the order reading the records one by one interns them),
// then its rows of cells, row settings and formula cells are stored and its
// kept records read, in order, each after the warnings logged before it.
//
// A block holding what only the sheet's own reading can store is not taken
// in, nor is any block after it: their bytes and the rest of what was taken
// from the part are handed back to the record reader and read record by
// record, as are the bytes where the cutter stops (the end of the sheet
// data, a record too long to be held, the end or a failure of the part). The
// record reader's offsets go on as if nothing had been taken from it, so a
// damaged part fails as reading it record by record fails.
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/growing_bytes.h"
#include "base/log.h"
#include "bridge/block_replay.h"
#include "bridge/filled_down.h"
#include "xlsb/records/record_types.h"
#include "xlsb/reader/sheet_reader.h"

namespace tabvell::xlsb {
namespace {

std::atomic<std::size_t> blocks_min_bytes{SheetBlocks{}.min_bytes};
std::atomic<std::size_t> blocks_block_bytes{SheetBlocks{}.block_bytes};

}  // namespace

void set_sheet_blocks(const SheetBlocks& blocks) {
  blocks_min_bytes = blocks.min_bytes;
  blocks_block_bytes = blocks.block_bytes;
}

SheetBlocks sheet_blocks() { return SheetBlocks{blocks_min_bytes, blocks_block_bytes}; }

namespace detail {
namespace {

// How much is inflated ahead at a time.
constexpr std::size_t kPieceBytes = 128 * 1024;

// The part's next bytes inflated ahead on a thread of their own, so that
// the cutter walks the records while the part inflates: pieces go round
// between the two, so what is held stays a few pieces whatever the part's
// size. The part is the thread's alone until stop_into().
class ReadAhead {
 public:
  explicit ReadAhead(RecordReader& part) : part_(part), thread_([this] { run(); }) {}
  ~ReadAhead() { stop(); }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Appends the part's next piece to `out`; false when the part has no more
  // (or its stream failed, which the record reader reports when it reads on).
  bool read_into(GrowingBytes& out) {
    GrowingBytes piece;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !ready_.empty() || finished_; });
      if (ready_.empty()) {
        if (out_of_memory_) throw std::bad_alloc();
        return false;
      }
      piece = std::move(ready_.front());
      ready_.pop_front();
    }
    out.append(piece.bytes());
    {
      std::lock_guard lock(mutex_);
      free_.push_back(std::move(piece));
    }
    changed_.notify_all();
    return true;
  }
  // Stops reading ahead and appends what was read and not taken to `out`.
  void stop_into(GrowingBytes& out) {
    stop();
    for (const GrowingBytes& piece : ready_) out.append(piece.bytes());
    ready_.clear();
  }

 private:
  static constexpr std::size_t kPieces = 4;  // read ahead at the most

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void run() {
    try {
      for (;;) {
        GrowingBytes piece;
        {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [&] { return stop_ || ready_.size() < kPieces; });
          if (stop_) break;
          if (!free_.empty()) {
            piece = std::move(free_.back());
            free_.pop_back();
          }
        }
        piece.clear();
        const std::size_t got = part_.take_raw(reinterpret_cast<std::uint8_t*>(piece.grow(kPieceBytes)), kPieceBytes);
        if (got == 0) break;
        piece.added(got);
        {
          std::lock_guard lock(mutex_);
          ready_.push_back(std::move(piece));
        }
        changed_.notify_all();
      }
    } catch (const std::bad_alloc&) {
      std::lock_guard lock(mutex_);
      out_of_memory_ = true;
    }
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    changed_.notify_all();
  }

  RecordReader& part_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<GrowingBytes> ready_;  // under the mutex
  std::vector<GrowingBytes> free_;  // under the mutex
  bool stop_ = false, finished_ = false, out_of_memory_ = false;
  std::thread thread_;  // last: it starts once the rest is made
};

// A record's header (type and size) at `at` of `bytes`, as the record
// reader reads it; false when the bytes end before it does.
struct Header {
  std::uint16_t type = 0;
  std::uint32_t size = 0;
  std::size_t length = 0;
};
bool header_at(ByteView bytes, std::size_t at, Header& h) {
  const std::size_t n = bytes.size() - at;
  const std::uint8_t* d = bytes.data() + at;
  if (n < 1) return false;
  std::size_t k = 1;
  h.type = d[0];
  if (d[0] & 0x80) {
    if (n < 2) return false;
    h.type = static_cast<std::uint16_t>((d[0] & 0x7F) | ((d[1] & 0x7F) << 7));
    k = 2;
  }
  std::uint32_t size = 0;
  for (int i = 0; i < 4; ++i) {
    if (k >= n) return false;
    const std::uint8_t c = d[k++];
    size |= static_cast<std::uint32_t>(c & 0x7F) << (7 * i);
    if (!(c & 0x80)) break;
  }
  h.size = size;
  h.length = k;
  return true;
}

}  // namespace

// One block: its bytes, where it stands in the part, and what reading it
// gave.
struct SheetBlock {
  enum class OpKind : std::uint8_t { kRow, kCells, kFormula, kKept, kFlushAnchor };
  // What the block's reading did, in order; the warnings logged before
  // each step precede it.
  struct Op {
    OpKind kind;
    std::uint32_t index;  // into the list of its kind
    std::size_t logs_before;
  };
  struct Cells {
    std::uint32_t row = 0;
    std::vector<core::CellStorage::Entry> entries;  // strictly increasing columns
  };
  struct FormulaCell {
    std::uint32_t row = 0;
    std::uint16_t col = 0;
    std::uint32_t style = 0;
    core::CellValue value;
    std::string text;
    bridge::FormulaBelow below = bridge::FormulaBelow::kUnknown;
  };
  // A record kept whole: its payload in the block's bytes, the row it falls
  // in and the part's offset of its end.
  struct Kept {
    std::uint16_t type = 0;
    std::uint32_t row = 0;
    std::size_t at = 0;
    std::size_t size = 0;
    std::uint64_t read_to = 0;
  };

  GrowingBytes bytes;
  std::uint64_t offset = 0;    // the part's offset of its first byte
  std::uint32_t first_row = 0;
  // The record after the block is known and is not a formula group's: a
  // formula's anchor still waiting at the block's end is stored.
  bool plain_next = false;

  bool read = false;     // read alone, as the sheet's reader would
  bool refused = false;  // holds what only the sheet's reader can store
  std::uint64_t made = 0;  // bytes of its records that made cells or rows
  ooxml::SkipTally skips;  // what its reading passed over
  std::vector<Op> ops;
  std::vector<MemoryLogSink::Entry> logs;
  std::vector<std::pair<std::uint32_t, bridge::RowSettings>> rows;
  std::vector<Cells> cells;
  std::vector<FormulaCell> formulas;
  std::vector<Kept> kept;
  core::StylePool styles;  // its own, in the order it met them
  std::uint32_t last_row = 0;
  bool cells_open = false;
  // Its formula cells compared with the ones above them here, on the
  // worker, so that taking them in compares only the first ones of each
  // column (with the previous block's).
  bridge::FilledDownCheck filled_down;

  void op(OpKind kind, std::size_t index) {
    ops.push_back(Op{kind, static_cast<std::uint32_t>(index), logs.size()});
    cells_open = kind == OpKind::kCells;
    // What the sheet's reader stores for these may note formula cells.
    if (kind == OpKind::kKept || kind == OpKind::kFlushAnchor) filled_down.forget();
  }

  void add_cell(std::uint32_t row, std::uint16_t col, std::uint32_t style, core::CellValue&& value) {
    // A cell that stores nothing on a new row but removes one that is
    // there: the sheet's reader stores it.
    if (value.is_empty() && style == 0) {
      refused = true;
      return;
    }
    if (!cells_open || cells.back().row != row || cells.back().entries.back().col >= col) {
      // Rows are mostly alike: room for as many cells as the last one held.
      const std::size_t room = cells.empty() ? 4 : cells.back().entries.size();
      cells.push_back(Cells{row, {}});
      cells.back().entries.reserve(room);
      op(OpKind::kCells, cells.size() - 1);
    }
    cells.back().entries.push_back(core::CellStorage::Entry{std::move(value), style, col});
  }
};

void SheetReader::put_cell(std::uint32_t row, std::uint16_t col, std::uint32_t style, core::CellValue&& value) {
  if (block_) block_->add_cell(row, col, style, std::move(value));
  else build_.add_cell(row, col, style, std::move(value));
}

void SheetReader::put_plain_cell(std::uint32_t row, std::uint16_t col, std::uint32_t style,
                                 std::optional<core::CellValue> value) {
  if (!block_) {
    build_.add_plain_cell(row, col, style, std::move(value));
  } else if (value) {
    block_->add_cell(row, col, style, std::move(*value));
  } else if (style != 0) {
    block_->add_cell(row, col, style, core::CellValue());
  }
}

void SheetReader::put_formula_cell(std::uint32_t row, std::uint16_t col, std::uint32_t style, core::CellValue&& value,
                                   std::string text) {
  if (!block_) {
    build_.add_formula_cell(row, col, style, std::move(value), std::move(text));
    return;
  }
  const bridge::FormulaBelow below = block_->filled_down.check(row, col, text);
  block_->formulas.push_back(SheetBlock::FormulaCell{row, col, style, std::move(value), std::move(text), below});
  block_->op(SheetBlock::OpKind::kFormula, block_->formulas.size() - 1);
}

void SheetReader::put_row_settings(std::uint32_t row, const bridge::RowSettings& settings) {
  // A row of none of its own changes nothing.
  if (!settings.height && !settings.hidden && !settings.outline_level && !settings.collapsed && !settings.style) return;
  bridge::put_row_settings(block_, build_, row, settings);
}

void SheetReader::block_record(std::uint16_t type, ByteView p) {
  SheetBlock& b = *block_;
  const bool group = is_group_record(type);
  // Any other record stores a formula's anchor that waits for its group.
  if (!group && anchor_may_wait_) {
    b.op(SheetBlock::OpKind::kFlushAnchor, 0);
    anchor_may_wait_ = false;
  }
  if (!reads_in_order(type, p)) {
    data_record(type, p);
    return;
  }
  if (!group) {
    // Its style is met here, as far as the order of the styles goes.
    const std::uint32_t xf = p[4] | (std::uint32_t{p[5]} << 8) | (std::uint32_t{p[6]} << 16);
    if (xf != 0 && xf < build_.style_count()) (void)build_.style(xf);
  }
  const std::size_t at = p.empty() ? 0 : static_cast<std::size_t>(p.data() - b.bytes.bytes().data());
  b.kept.push_back(SheetBlock::Kept{type, row_, at, p.size(), bytes_read()});
  b.op(SheetBlock::OpKind::kKept, b.kept.size() - 1);
  anchor_may_wait_ = true;
}

bool SheetReader::read_block(SheetBlock& b) const {
  core::Worksheet scratch("block");
  bridge::SheetBuilder builder(scratch, build_.formats(), build_.log_target());
  RecordReader records(b.bytes.bytes());
  SheetReader reader(records, builder, in_);
  reader.block_ = &b;
  reader.read_shift_ = b.offset;
  reader.row_ = b.first_row;
  reader.default_row_twips_ = default_row_twips_;
  reader.phase_ = Phase::kData;
  {
    ThreadLogCapture capture(b.logs);
    while (true) {
      auto r = records.next();
      if (!r) break;
      reader.block_record(r->type, records.payload());
    }
    if (reader.anchor_may_wait_ && b.plain_next) b.op(SheetBlock::OpKind::kFlushAnchor, 0);
  }
  if (b.refused) return false;
  b.last_row = reader.row_;
  b.skips = reader.skips_;
  b.styles = std::move(scratch.style_pool());
  return true;
}

// A block's reader counts its work with the block: the part's stream is
// told when the block is taken in (a block handed back is read again). The
// sheet's own reader tells it every 64 KiB, not for every record.
void SheetReader::made(std::uint64_t bytes) {
  if (block_) {
    block_->made += bytes;
    return;
  }
  made_ += bytes;
  if (made_ >= (std::uint64_t{64} << 10)) {
    part_.credit(made_);
    made_ = 0;
  }
}

void SheetReader::take_block(SheetBlock& b) {
  part_.credit(b.made);
  // The block's styles, in the order it met them, are the sheet's next.
  const std::vector<std::uint32_t> style_of = build_.worksheet().style_pool().intern_pool(b.styles);
  bool same = true;
  for (std::size_t i = 0; i < style_of.size(); ++i) same = same && style_of[i] == i;
  if (!same) {
    for (SheetBlock::Cells& row : b.cells) {
      for (core::CellStorage::Entry& e : row.entries) e.style = style_of[e.style];
    }
    for (SheetBlock::FormulaCell& f : b.formulas) f.style = style_of[f.style];
  }
  bridge::replay_block_ops(b, build_, [&](const SheetBlock::Op& op) {
    switch (op.kind) {
      case SheetBlock::OpKind::kRow: break;  // taken by the replay
      case SheetBlock::OpKind::kCells: {
        SheetBlock::Cells& cells = b.cells[op.index];
        build_.flush_row();
        const bool no_formula = !sheet_had_formulas_ && std::int64_t{cells.row} > last_formula_row_;
        (void)build_.worksheet().set_row_entries(cells.row, std::move(cells.entries), no_formula);
        break;
      }
      case SheetBlock::OpKind::kFormula: {
        SheetBlock::FormulaCell& f = b.formulas[op.index];
        last_formula_row_ = std::max<std::int64_t>(last_formula_row_, f.row);
        build_.add_formula_cell(f.row, f.col, f.style, std::move(f.value), std::move(f.text), f.below);
        break;
      }
      case SheetBlock::OpKind::kKept: {
        const SheetBlock::Kept& k = b.kept[op.index];
        last_formula_row_ = std::max<std::int64_t>(last_formula_row_, k.row);
        row_ = k.row;
        replayed_at_ = k.read_to;
        data_record(k.type, b.bytes.bytes().subspan(k.at, k.size));
        replayed_at_.reset();
        break;
      }
      case SheetBlock::OpKind::kFlushAnchor:
        if (anchor_) flush_anchor();
        break;
    }
  });
  row_ = b.last_row;
  skips_.add(b.skips);
}

namespace {

// Cuts the sheet data taken from the part into blocks of whole records, in
// order: before a row header once a block has its size, or before any
// record in a stretch far longer than that without one. It stops at the end
// of the sheet data, at a record longer than the longest held, and where
// the part ends or fails; what it took and did not cut is handed back.
class BlockCutter {
 public:
  BlockCutter(RecordReader& part, GrowingBytesPool& buffers, std::size_t target, std::uint32_t row)
      : part_(part),
        buffers_(buffers),
        target_(target),
        // A stretch this long without a row header is cut before any record;
        // a record longer than the longest held ends the cutting.
        stretch_(4 * target),
        longest_(std::max<std::size_t>(stretch_, std::size_t{1} << 20)),
        carry_(new_buffer()),
        carry_offset_(part.bytes_read()),
        row_(row),
        carry_row_(row) {}

  // Takes the part's bytes here until `min_bytes` are held, then reads on
  // ahead on a thread of its own; false (nothing read ahead) when the sheet
  // data is smaller than that.
  bool start(std::size_t min_bytes) {
    while (carry_.size() < min_bytes && read_more()) {
    }
    if (carry_.size() < min_bytes) return false;
    if (!source_done_) ahead_.emplace(part_);
    return true;
  }

  // The next block; none when the cutting has ended and nothing is left to
  // cut.
  SheetBlock* next() {
    if (!cutting_) return nullptr;
    const bool plain_next = walk_to_cut();
    if (walk_ == 0) return nullptr;
    auto block = std::make_unique<SheetBlock>();
    block->offset = carry_offset_;
    block->first_row = carry_row_;
    block->plain_next = plain_next;
    GrowingBytes next = new_buffer();
    next.append(carry_.bytes().subspan(walk_));
    block->bytes = std::move(carry_);
    block->bytes.resize_down(walk_);
    carry_ = std::move(next);
    carry_offset_ += walk_;
    carry_row_ = row_;
    walk_ = 0;
    return block.release();
  }

  // Gives what was taken back to the part, before any reading ahead.
  void hand_back() { part_.hand_back(carry_.bytes()); }

  // Appends what was taken and not cut into a block, then what was read
  // ahead; the part is read on from there.
  void rest_into(GrowingBytes& rest) {
    rest.append(carry_.bytes());
    if (ahead_) ahead_->stop_into(rest);
  }

 private:
  GrowingBytes new_buffer() { return buffers_.take(target_ + 2 * kPieceBytes); }

  bool read_more() {
    if (source_done_) return false;
    if (ahead_) {
      source_done_ = !ahead_->read_into(carry_);
      return !source_done_;
    }
    const std::size_t got = part_.take_raw(reinterpret_cast<std::uint8_t*>(carry_.grow(kPieceBytes)), kPieceBytes);
    carry_.added(got);
    source_done_ = got == 0;
    return !source_done_;
  }

  // Most records have a type and a size of one byte each, and never end the
  // sheet data or belong to a group: they are passed over here until a
  // block's size is reached.
  void skip_short_records() {
    const auto* d = reinterpret_cast<const std::uint8_t*>(carry_.data());
    const std::size_t n = carry_.size();
    std::size_t walk = walk_;
    std::uint32_t row = row_;
    while (n - walk >= 2 && ((d[walk] | d[walk + 1]) & 0x80) == 0 && n - walk - 2 >= d[walk + 1]) {
      const std::uint8_t type = d[walk], size = d[walk + 1];
      if (type == brt::kRowHdr) {
        if (walk >= target_) break;
        if (size >= 4) row = le32(d + walk + 2);
      } else if (walk >= stretch_) {
        break;
      }
      walk += 2 + std::size_t{size};
    }
    walk_ = walk;
    row_ = row;
  }

  // Walks the records to where the block ends, reading more of the part as
  // needed; whether the record after the block is read by the sheet's own
  // reader rather than cut (the end of the sheet data, a record too long,
  // the start of a block at a record outside a group).
  bool walk_to_cut() {
    for (;;) {
      skip_short_records();
      Header h;
      if (header_at(carry_.bytes(), walk_, h)) {
        if (h.type == brt::kEndSheetData) {
          cutting_ = false;
          return true;
        }
        const bool group = is_group_record(h.type);
        if (walk_ > 0 && (walk_ >= stretch_ || (h.type == brt::kRowHdr && walk_ >= target_))) return !group;
        const std::size_t record = h.length + h.size;
        if (record > longest_) {
          cutting_ = false;
          return !group;
        }
        if (carry_.size() - walk_ >= record) {
          if (h.type == brt::kRowHdr && h.size >= 4) row_ = le32(carry_.bytes().data() + walk_ + h.length);
          walk_ += record;
          continue;
        }
      }
      if (!read_more()) {
        // The part ends (or fails) before the sheet data does: reading on
        // here fails as reading it record by record does.
        cutting_ = false;
        return false;
      }
    }
  }

  RecordReader& part_;
  GrowingBytesPool& buffers_;
  const std::size_t target_, stretch_, longest_;
  // The bytes taken from the part and not yet cut into a block, and the
  // part's offset of their start.
  GrowingBytes carry_;
  std::uint64_t carry_offset_;
  // The part is read here until it is known to be large, then ahead.
  std::optional<ReadAhead> ahead_;
  bool source_done_ = false;
  std::size_t walk_ = 0;             // the next record's header in the carry
  std::uint32_t row_, carry_row_;    // the rows at the walk and at the carry's start
  bool cutting_ = true;
};

}  // namespace

void SheetReader::read_data_in_blocks() {
  const SheetBlocks settings = sheet_blocks();
  if (block_ || settings.block_bytes == 0) return;
  if (settings.min_bytes != 0 && tbb::this_task_arena::max_concurrency() < 2) return;
  // The blocks' buffers go round: a read holds as many as blocks are on
  // their way, whatever the part's size.
  GrowingBytesPool buffers;
  BlockCutter cutter(part_, buffers, settings.block_bytes, row_);
  // Sheet data smaller than the least worth splitting is read as ever.
  if (!cutter.start(settings.min_bytes)) {
    cutter.hand_back();
    return;
  }

  sheet_had_formulas_ = build_.worksheet().formula_count() > 0;
  std::atomic<bool> stop{false};  // no block is wanted any more
  bool taking = true;
  GrowingBytes rest;  // the bytes handed back, in order

  auto cut_block = [&](tbb::flow_control& fc) -> SheetBlock* {
    SheetBlock* block = stop.load(std::memory_order_relaxed) ? nullptr : cutter.next();
    if (!block) fc.stop();
    return block;
  };

  auto read_one = [&](SheetBlock* b) -> SheetBlock* {
    if (!stop.load(std::memory_order_relaxed)) b->read = read_block(*b);
    return b;
  };

  auto take_one = [&](SheetBlock* raw) {
    std::unique_ptr<SheetBlock> b(raw);
    if (taking && b->read) {
      take_block(*b);
    } else {
      if (taking) {
        taking = false;
        stop.store(true, std::memory_order_relaxed);
      }
      rest.append(b->bytes.bytes());
    }
    buffers.give_back(std::move(b->bytes));
  };

  const auto tokens = static_cast<std::size_t>(std::max(2, tbb::this_task_arena::max_concurrency() + 2));
  tbb::parallel_pipeline(tokens,
                         tbb::make_filter<void, SheetBlock*>(tbb::filter_mode::serial_in_order, cut_block) &
                             tbb::make_filter<SheetBlock*, SheetBlock*>(tbb::filter_mode::parallel, read_one) &
                             tbb::make_filter<SheetBlock*, void>(tbb::filter_mode::serial_in_order, take_one));
  // What was taken and not cut into a block follows.
  cutter.rest_into(rest);
  part_.hand_back(rest.bytes());
}

}  // namespace detail
}  // namespace tabvell::xlsb
