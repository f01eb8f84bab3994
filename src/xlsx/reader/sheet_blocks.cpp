// A large sheetData read in blocks of rows side by side on the worker pool.
//
// The sheet's reader takes the bytes of sheetData straight from the part's
// source and cuts them, in order, before row start tags that state their row
// number (so that a block's reader starts where the sheet's own would be).
// Each block is read on a worker by a reader of its own in block mode, over
// the block wrapped in the start tags of the part's root (with every
// namespace declaration in scope) and of sheetData, and their end tags: the
// block's cells go to the block as rows of stored cells, its styles to a
// pool of its own, its warnings are kept, and its formula cells are kept
// whole. The sheet's reader then takes the blocks in, in order: the block's
// styles are interned in the order the block met them (the order the sheet's
// own reading would have interned them), its rows stored, its warnings
// logged, and its formula cells finished as the sheet's own reading finishes
// them (a shared formula's anchor may lie in an earlier block).
//
// A block is read alone only if that reads it as the sheet's own reader
// would: a block that holds anything else (a comment, a CDATA section or a
// processing instruction, which may hide a row tag, an element of the sheet
// other than rows and cells, markup that is not well-formed, which is the
// case too when a cut fell where it should not), and every block after it,
// is handed back to the sheet's reader with the rest of the part, and read
// as usual from there: what that reading stores, logs and fails with is what
// reading the whole part would. The reader's offsets go on as if it had read
// the blocks itself.
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "base/growing_bytes.h"
#include "base/log.h"
#include "bridge/block_replay.h"
#include "xlsx/reader/worksheet_reader_impl.h"

namespace tabvell::xlsx::sheet {

bool SourceTap::read(char* out, std::size_t size, std::size_t& got) {
  if (at_ < back_.size()) {
    got = std::min(size, back_.size() - at_);
    std::memcpy(out, back_.data() + at_, got);
    at_ += got;
    if (at_ == back_.size()) {
      back_ = std::string();
      at_ = 0;
    }
    return true;
  }
  if (failed_) return false;
  if (!source_(out, size, got)) {
    failed_ = true;
    return false;
  }
  return true;
}

// One block: its bytes, and what reading it gave.
struct SheetBlock {
  enum class OpKind : std::uint8_t { kRow, kCells, kDeferred };
  // What the block's reading did, in order; the warnings logged before
  // each step precede it.
  struct Op {
    OpKind kind;
    std::uint32_t index;  // into rows, batches or deferred
    std::size_t logs_before;
  };
  struct Batch {
    std::uint32_t row = 0;
    std::vector<core::CellStorage::Entry> entries;  // strictly increasing columns
  };

  std::size_t index = 0;
  GrowingBytes bytes;           // the wrapped block: header, content, footer
  std::size_t header = 0;       // bytes before the content
  std::size_t content = 0;      // the content's size
  std::uint64_t offset = 0;     // the content's offset in the part
  std::string after_end;        // the content from the end of sheetData on
  bool ends = false;            // sheetData ends inside: content is cut there
  std::size_t end_tag_at = 0;   // where the block's reader met sheetData's end
  bool read = false;            // read alone, as the sheet's reader would
  std::uint64_t text_credit = 0;  // the text of its cells (see WorksheetReader::credit_text)

  std::vector<Op> ops;
  std::vector<MemoryLogSink::Entry> logs;
  std::vector<std::pair<std::uint32_t, bridge::RowSettings>> rows;
  std::vector<Batch> batches;
  bool batch_open = false;
  std::vector<DeferredCell> deferred;
  std::vector<core::Style> styles;  // its pool, from index 1 on
  std::vector<ValueMetadataCell> value_metadata;
  // The reader's position at the start (only the first block's matters:
  // every other starts with a row that states its number) and at the end.
  std::int64_t row_counter = -1, col_counter = -1;
  bool row_skipped = false;
  ooxml::SkipTally skips;  // what its reading passed over

  std::string_view content_view() const { return bytes.view().substr(header, content); }
  void op(OpKind kind, std::size_t index_in_list) {
    ops.push_back(Op{kind, static_cast<std::uint32_t>(index_in_list), logs.size()});
    batch_open = kind == OpKind::kCells;
  }
};

bool WorksheetReader::block_allows(std::string_view name) const {
  if (name.size() == 1) return name == "c" || name == "v" || name == "f" || name == "r" || name == "t";
  return name == "is" || name == "rPr" || name == "rPh" || name == "row" || name == "sheetData";
}

std::uint64_t WorksheetReader::part_offset() const {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(xml_->offset()) + offset_shift_);
}

void WorksheetReader::put_plain_cell(std::uint32_t row, std::uint16_t col, std::uint32_t style,
                                     std::optional<core::CellValue> value) {
  if (!block_) {
    build_.add_plain_cell(row, col, style, std::move(value));
  } else if (value) {
    put_cell(row, col, style, std::move(*value));
  } else if (style != 0) {
    put_cell(row, col, style, core::CellValue());
  }
}

void WorksheetReader::put_cell(std::uint32_t row, std::uint16_t col, std::uint32_t style, core::CellValue&& value) {
  if (!block_) {
    build_.add_cell(row, col, style, std::move(value));
    return;
  }
  SheetBlock& b = *block_;
  // A cell that stores nothing where none is, but removes one that is:
  // left to the sheet's reader.
  if (value.is_empty() && style == 0) {
    fail_block();
    return;
  }
  if (!b.batch_open || b.batches.back().row != row || b.batches.back().entries.back().col >= col) {
    // Rows are mostly alike: room for as many cells as the last one held.
    const std::size_t room = b.batches.empty() ? 4 : b.batches.back().entries.size();
    b.batches.push_back(SheetBlock::Batch{row, {}});
    b.batches.back().entries.reserve(room);
    b.op(SheetBlock::OpKind::kCells, b.batches.size() - 1);
  }
  b.batches.back().entries.push_back({std::move(value), style, col});
}

void WorksheetReader::put_row_settings(std::uint32_t row, const bridge::RowSettings& settings) {
  bridge::put_row_settings(block_, build_, row, settings);
}

void WorksheetReader::defer_cell(PendingCell& c) {
  // Its style is met here, as far as the order of the styles goes.
  if (c.style && *c.style != 0 && *c.style < build_.style_count()) (void)build_.style(*c.style);
  block_->deferred.push_back(DeferredCell{c, cell_has_runs_, part_offset()});
  block_->op(SheetBlock::OpKind::kDeferred, block_->deferred.size() - 1);
}

bool WorksheetReader::start_sheet_data(std::string_view, bool empty) {
  if (!empty && !block_ && tap_ && block_bytes_ > 0 && xml_->depth() == 2 && xml_->can_pass_over() &&
      tbb::this_task_arena::max_concurrency() > 1) {
    read_sheet_data_in_blocks(xml_->event().name);
  }
  return false;
}

std::uint64_t SharedTextInterner::next_id() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

core::TextInterner& SharedTextInterner::texts_of_this_thread() {
  // The last table this thread used, by the owner's id: the common case is
  // one compare. The owner outlives every block read that interns into it.
  thread_local std::uint64_t cached_id = 0;
  thread_local core::TextInterner* cached = nullptr;
  if (cached_id == id_) return *cached;
  const std::thread::id me = std::this_thread::get_id();
  std::lock_guard lock(mutex_);
  core::TextInterner* mine = nullptr;
  for (auto& [thread, texts] : per_thread_) {
    if (thread == me) mine = texts.get();
  }
  if (!mine) mine = per_thread_.emplace_back(me, std::make_unique<core::TextInterner>()).second.get();
  cached_id = id_;
  cached = mine;
  return *mine;
}

bool WorksheetReader::read_block(SheetBlock& b) const {
  core::Worksheet scratch("block");
  WorksheetReadInputs inputs = in_;
  KeptSheet kept;
  if (in_.kept) inputs.kept = &kept;
  WorksheetReader reader(scratch, inputs, scan_enabled_);
  reader.block_ = &b;
  reader.shared_texts_ = shared_texts_;
  reader.offset_shift_ = static_cast<std::int64_t>(b.offset) - static_cast<std::int64_t>(b.header);
  reader.row_counter_ = b.row_counter;
  reader.col_counter_ = b.col_counter;
  reader.row_skipped_ = b.row_skipped;
  const std::string_view bytes = b.bytes.view();
  std::size_t at = 0;
  xml::StreamReader xml(
      [bytes, &at](char* out, std::size_t size, std::size_t& got) {
        got = std::min(size, bytes.size() - at);
        std::memcpy(out, bytes.data() + at, got);
        at += got;
        return true;
      },
      part_reader_options());
  // The shared strings the block's cells took are counted before any of
  // its cells can be let go, whatever way the reading ends.
  thread_local SharedStringUses uses;
  struct Settle {
    const SharedStringTable* table;
    ~Settle() {
      if (table) uses.settle(*table);
    }
  } settle{in_.shared_strings};
  if (in_.shared_strings) reader.shared_string_uses_ = &uses;
  bool ok = false;
  {
    ThreadLogCapture capture(b.logs);
    auto result = reader.run(xml);
    ok = result && !reader.block_failed_ && reader.block_done_;
  }
  if (!ok) return false;
  b.end_tag_at = reader.block_end_tag_at_;
  b.text_credit = reader.text_credit_;
  b.row_counter = reader.row_counter_;
  b.col_counter = reader.col_counter_;
  b.row_skipped = reader.row_skipped_;
  b.skips = reader.skips_;
  const std::vector<core::Style>& styles = scratch.style_pool().styles();
  b.styles.assign(styles.begin() + 1, styles.end());
  b.value_metadata = std::move(kept.value_metadata);
  return true;
}

void WorksheetReader::take_block(SheetBlock& b) {
  // The block's styles, in the order it met them, are the sheet's next.
  std::vector<std::uint32_t> style_of(b.styles.size() + 1, 0);
  bool same = true;
  core::StylePool& pool = build_.worksheet().style_pool();
  for (std::size_t i = 0; i < b.styles.size(); ++i) {
    style_of[i + 1] = pool.intern(b.styles[i]);
    same = same && style_of[i + 1] == i + 1;
  }
  bridge::replay_block_ops(b, build_, [&](const SheetBlock::Op& op) {
    switch (op.kind) {
      case SheetBlock::OpKind::kRow: break;  // taken by the replay
      case SheetBlock::OpKind::kCells: {
        SheetBlock::Batch& batch = b.batches[op.index];
        if (!same) {
          for (core::CellStorage::Entry& e : batch.entries) e.style = style_of[e.style];
        }
        build_.flush_row();
        // No formula is stored in a row past every formula cell taken in,
        // on a sheet that had none before.
        const bool no_formula = !sheet_had_formulas_ && std::int64_t{batch.row} > last_deferred_row_;
        (void)build_.worksheet().set_row_entries(batch.row, std::move(batch.entries), no_formula);
        break;
      }
      case SheetBlock::OpKind::kDeferred: {
        DeferredCell& d = b.deferred[op.index];
        last_deferred_row_ = std::max<std::int64_t>(last_deferred_row_, d.cell.row);
        finish_cell(d.cell, d.rich, d.offset);
        break;
      }
    }
  });
  if (in_.kept) {
    in_.kept->value_metadata.insert(in_.kept->value_metadata.end(), b.value_metadata.begin(), b.value_metadata.end());
  }
  row_counter_ = b.row_counter;
  col_counter_ = b.col_counter;
  row_skipped_ = b.row_skipped;
  skips_.add(b.skips);
  text_credit_ += b.text_credit;
  if (text_credit_ >= kTextCreditBatch) flush_text_credit();
  ++blocks_taken_;
}

namespace {

// How much the blocks' reader asks of the part's source at a time; once a
// block has its size, only a little at a time until a row starts: the bytes
// after the cut are copied on to the next block.
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kSeekChunk = 4 * 1024;

// The escaped form of an attribute value.
void append_escaped(std::string& out, std::string_view value) {
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

// The first occurrence of `what` in `text` from `from` on, or npos.
std::size_t find_bytes(std::string_view text, std::string_view what, std::size_t from) {
  if (from >= text.size()) return std::string_view::npos;
  const void* at = ::memmem(text.data() + from, text.size() - from, what.data(), what.size());
  return at ? static_cast<std::size_t>(static_cast<const char*>(at) - text.data()) : std::string_view::npos;
}

// What wraps every block: the namespaces in scope (the last declaration of
// each prefix) on a root, and sheetData by its own name; and the row start
// tag blocks are cut before.
struct BlockWrapping {
  std::string header;
  std::string footer;
  std::string row_tag;
};

BlockWrapping block_wrapping(std::span<const xml::NamespaceBinding> bindings, std::string_view qname) {
  BlockWrapping w;
  w.header = "<worksheet";
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    bool shadowed = false;
    for (std::size_t j = i + 1; j < bindings.size(); ++j) shadowed = shadowed || bindings[j].prefix == bindings[i].prefix;
    if (shadowed) continue;
    w.header += bindings[i].prefix.empty() ? " xmlns" : " xmlns:";
    w.header += bindings[i].prefix;
    w.header += "=\"";
    append_escaped(w.header, bindings[i].uri);
    w.header += '"';
  }
  w.header += "><";
  w.header += qname;
  w.header += '>';
  w.footer = "</" + std::string(qname) + "></worksheet>";
  const std::string_view prefix = xml::prefix_of(qname);
  w.row_tag = prefix.empty() ? std::string("<row") : "<" + std::string(prefix) + ":row";
  return w;
}

// Cuts the bytes of sheetData, read from the part's source after what the
// sheet's reader holds in its window, into wrapped blocks of about `target`
// bytes, in order, each ending before a row start tag that states its row.
class BlockCutter {
 public:
  BlockCutter(const BlockWrapping& wrap, SourceTap& tap, std::size_t target, std::string_view window,
              std::uint64_t offset)
      : wrap_(wrap),
        tap_(tap),
        target_(target),
        // A stretch this long without a place to cut ends the blocks.
        longest_(std::max<std::size_t>(target * 8, 1 << 20)),
        carry_(new_buffer()),
        next_offset_(offset),
        searched_(wrap.header.size() + target) {
    carry_.append(window);
  }

  // The buffers of blocks taken in go round: a read holds as many as blocks
  // are on their way, whatever the part's size.
  void give_back(GrowingBytes&& b) { spare_.give_back(std::move(b)); }

  // The next block, its place in the part set and its reading not begun;
  // null when no bytes are left or the last block was cut.
  std::unique_ptr<SheetBlock> next() {
    if (!cutting_) return nullptr;
    std::size_t cut = 0;
    for (;;) {
      if (carry_.size() >= wrap_.header.size() + target_) {
        cut = find_cut();
        if (cut != 0) break;
      }
      if (source_done_ || carry_.size() >= wrap_.header.size() + longest_) break;
      read_more();
    }
    if (carry_.size() == wrap_.header.size()) return nullptr;
    auto block = std::make_unique<SheetBlock>();
    block->index = next_index_++;
    block->header = wrap_.header.size();
    block->offset = next_offset_;
    if (cut == 0) {
      // The rest read (or a stretch without a place to cut) is the last block.
      cut = carry_.size();
      cutting_ = false;
    }
    GrowingBytes next = new_buffer();
    next.append(carry_.view().substr(cut));
    block->bytes = std::move(carry_);
    carry_ = std::move(next);
    block->bytes.resize_down(cut);
    block->content = cut - wrap_.header.size();
    block->bytes.append(wrap_.footer);
    next_offset_ += block->content;
    searched_ = wrap_.header.size() + target_;
    return block;
  }

  // What was read and not cut into a block.
  std::string_view rest() const { return carry_.view().substr(wrap_.header.size()); }

 private:
  GrowingBytes new_buffer() {
    GrowingBytes b = spare_.take(wrap_.header.size() + target_ + 3 * kReadChunk + wrap_.footer.size());
    b.append(wrap_.header);
    return b;
  }

  void read_more() {
    const std::size_t full = wrap_.header.size() + target_;
    const std::size_t size = carry_.size() >= full ? kSeekChunk : std::min(kReadChunk, full - carry_.size());
    char* out = carry_.grow(size);
    std::size_t got = 0;
    if (!tap_.read(out, size, got) || got == 0) {
      source_done_ = true;
      return;
    }
    carry_.added(std::min(got, size));
  }

  // Where the next block ends: before the first row tag from the target
  // size on that states its row, or 0 when none is read yet.
  std::size_t find_cut() {
    const std::string_view all = carry_.view();
    const std::string_view row_tag = wrap_.row_tag;
    for (;;) {
      const std::size_t at = find_bytes(all, row_tag, searched_);
      if (at == std::string_view::npos) {
        // A tag may start in the last bytes: they are looked at again.
        searched_ = std::max(searched_, all.size() - std::min(all.size(), row_tag.size()));
        return 0;
      }
      // A tag cut by the end of what was read is looked at again.
      if (all.find('>', at) == std::string_view::npos) {
        searched_ = at;
        return 0;
      }
      const char next = all[at + row_tag.size()];
      if ((next == ' ' || next == '>' || next == '/') &&
          plain_row_number(all.data() + at + row_tag.size(), all.data() + all.size()) != 0) {
        return at;
      }
      searched_ = at + 1;
    }
  }

  const BlockWrapping& wrap_;
  SourceTap& tap_;
  const std::size_t target_;
  const std::size_t longest_;
  GrowingBytesPool spare_;
  // The bytes read and not yet cut into a block, after the header.
  GrowingBytes carry_;
  std::uint64_t next_offset_;
  std::size_t searched_;
  std::size_t next_index_ = 0;
  bool source_done_ = false;  // ended or failed
  bool cutting_ = true;
};

}  // namespace

void WorksheetReader::read_sheet_data_in_blocks(std::string_view qname) {
  const BlockWrapping wrap = block_wrapping(reader().namespace_bindings(), qname);
  if (!own_shared_texts_) own_shared_texts_ = std::make_unique<SharedTextInterner>();
  sheet_had_formulas_ = build_.worksheet().formula_count() > 0;
  shared_texts_ = own_shared_texts_.get();

  // The reader's window is left as it is until the end (it is read again
  // from where the blocks taken in end).
  const std::size_t window = xml_->unread().size();
  BlockCutter cutter(wrap, *tap_, block_bytes_, xml_->unread(), xml_->offset());
  const std::int64_t first_row_counter = row_counter_, first_col_counter = col_counter_;
  const bool first_row_skipped = row_skipped_;
  std::atomic<bool> stop{false};  // no block is wanted any more

  // Taking blocks in.
  bool taking = true;
  std::uint64_t consumed = 0;  // content bytes taken in
  std::string rest;            // content handed back to the reader

  auto cut_block = [&](tbb::flow_control& fc) -> SheetBlock* {
    std::unique_ptr<SheetBlock> block = stop.load(std::memory_order_relaxed) ? nullptr : cutter.next();
    if (!block) {
      fc.stop();
      return nullptr;
    }
    block->row_counter = first_row_counter;
    block->col_counter = first_col_counter;
    block->row_skipped = first_row_skipped;
    return block.release();
  };

  auto read_one = [&](SheetBlock* b) -> SheetBlock* {
    if (stop.load(std::memory_order_relaxed)) return b;
    b->read = read_block(*b);
    // The block's reader stops at the first end of sheetData it meets:
    // before the wrapping's, the part's own, and the block ends there.
    if (b->read && b->end_tag_at < b->header + b->content) {
      const std::size_t at = b->end_tag_at - b->header;
      b->ends = true;
      b->after_end.assign(b->content_view().substr(at));
      b->content = at;
    }
    return b;
  };

  auto take_one = [&](SheetBlock* raw) {
    std::unique_ptr<SheetBlock> b(raw);
    struct GiveBack {
      SheetBlock& block;
      BlockCutter& to;
      ~GiveBack() { to.give_back(std::move(block.bytes)); }
    } give{*b, cutter};
    if (taking && b->read) {
      take_block(*b);
      consumed += b->content;
      if (b->ends) {
        taking = false;
        stop.store(true, std::memory_order_relaxed);
        rest += b->after_end;
      }
      return;
    }
    if (taking) {
      taking = false;
      stop.store(true, std::memory_order_relaxed);
    }
    rest += b->content_view();
    rest += b->after_end;
  };

  const std::size_t tokens = static_cast<std::size_t>(std::max(2, tbb::this_task_arena::max_concurrency() + 2));
  tbb::parallel_pipeline(tokens,
                         tbb::make_filter<void, SheetBlock*>(tbb::filter_mode::serial_in_order, cut_block) &
                             tbb::make_filter<SheetBlock*, SheetBlock*>(tbb::filter_mode::parallel, read_one) &
                             tbb::make_filter<SheetBlock*, void>(tbb::filter_mode::serial_in_order, take_one));
  // What was read and not cut into a block follows.
  rest += cutter.rest();
  if (consumed < window) {
    // What is left of the window is read from it, then the rest.
    xml_->skip(consumed);
    rest.erase(0, window - consumed);
  } else {
    xml_->skip(window);
    (void)xml_->pass_over(consumed - window);
  }
  tap_->hand_back(std::move(rest));
}

}  // namespace tabvell::xlsx::sheet
