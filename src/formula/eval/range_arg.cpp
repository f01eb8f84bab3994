// Range arguments read in place, and the area lists of references.
#include <algorithm>
#include <cstring>
#include <deque>

#include "core/rich_text.h"
#include "core/workbook.h"
#include "formula/eval/call_args.h"
#include "formula/eval/column_values.h"
#include "formula/eval/eval_internal.h"

namespace tabvell::formula {
// The text and the nested array are not copied: they point into v, so v must outlive the element.
// Row and column keep their defaults here; a walk over an array sets them afterwards.
Element Element::of(const FormulaValue& v) {
  Element e;
  e.kind = v.kind();
  switch (v.kind()) {
    case FormulaValue::Kind::Number: e.number = v.as_number(); break;
    case FormulaValue::Kind::String: e.text = v.as_string(); break;
    case FormulaValue::Kind::Boolean: e.boolean = v.as_boolean(); break;
    case FormulaValue::Kind::Error: e.error = v.as_error(); break;
    case FormulaValue::Kind::Array: e.nested = &v; break;
    case FormulaValue::Kind::Empty: break;
  }
  return e;
}

// --- AreaList -----------------------------------------------------------------

void AreaList::push_back(const core::SheetRange& a) {
  // A list of one area lives in first_ alone and leaves more_ empty. Pushing B after A copies A
  // into more_ and then adds B, giving {A, B}; a third push adds only C. From two areas on, more_
  // holds the whole list in order and first_ is just a leftover copy of its head.
  if (size_ == 0) {
    first_ = a;
  } else {
    if (size_ == 1) more_.push_back(first_);
    more_.push_back(a);
  }
  ++size_;
}

void AreaList::append(const AreaList& o) {
  for (const core::SheetRange& a : o) push_back(a);
}

// A grid with one row or one column repeats it along that direction. In a grid of 1 row and 3
// columns, at(5, 2) reads elements[2], while at(5, 3) is past the last column and gives #N/A with
// no areas.
ReferenceGrid::Element ReferenceGrid::at(std::size_t row, std::size_t col) const {
  const std::size_t i = rows == 1 ? 0 : row;
  const std::size_t k = cols == 1 ? 0 : col;
  if (i >= rows || k >= cols) return Element{AreaList(), CellError::Na};
  return elements[i * cols + k];
}

// --- Element --------------------------------------------------------------------

FormulaValue Element::to_value() const {
  // The way back from Element::of, less the position. Text is copied into a string of its own and
  // a nested array is copied whole, so the result stays valid after the storage the element
  // pointed into is gone.
  switch (kind) {
    case FormulaValue::Kind::Number: return FormulaValue::number(number);
    case FormulaValue::Kind::String: return FormulaValue::string(std::string(text));
    case FormulaValue::Kind::Boolean: return FormulaValue::boolean(boolean);
    case FormulaValue::Kind::Error: return FormulaValue::error(error);
    case FormulaValue::Kind::Array: return *nested;
    case FormulaValue::Kind::Empty: return FormulaValue::empty();
  }
  return FormulaValue::empty();
}

// --- RangeArg ---------------------------------------------------------------------

RangeArg RangeArg::of_value(FormulaValue v) {
  // With no context kept, date_1904() answers false for this argument.
  RangeArg r;
  r.value_ = std::move(v);
  return r;
}

RangeArg RangeArg::of_value(FormulaValue v, const EvalContext& ctx) {
  RangeArg r;
  r.value_ = std::move(v);
  // Only the address is kept, so the context must outlive the argument. Here it serves
  // date_1904(), as a plain value reads no cells.
  r.ctx_ = &ctx;
  return r;
}

bool RangeArg::date_1904() const {
  return ctx_ != nullptr && ctx_->workbook != nullptr && ctx_->workbook->settings.date_1904;
}

// No cell is read here. The areas are kept as written, and each later call reads through the
// context, which must therefore outlive the argument.
RangeArg RangeArg::of_areas(AreaList areas, const EvalContext& ctx) {
  RangeArg r;
  r.areas_ = std::move(areas);
  r.ctx_ = &ctx;
  return r;
}

// Also true for a value already read into an array, as long as the array still records the range
// it came from.
bool RangeArg::from_reference() const {
  return is_reference() || (value_.is_array() && value_.as_array().source().has_value());
}

std::optional<core::SheetRange> RangeArg::source() const {
  // Several areas have no single source, so such a reference falls through to value_, which
  // of_areas never sets.
  if (areas_.size() == 1) return areas_[0];
  if (value_.is_array()) return value_.as_array().source();
  return std::nullopt;
}

namespace {

// Whether a rectangle is read as written, with no cut to its sheet's used
// part (the usual small window): it spans neither every row nor every
// column, nor more cells than an array holds. Answered here, without the
// look-up of the used part, as every range argument asks for its shape.
bool read_as_written(const core::SheetRange& a) {
  // kMaxRow and kMaxColumn are the last valid indexes. The strict comparison therefore sends an
  // area that ends on the sheet's last row or column to be clipped, wherever it starts.
  return a.range.end.row < core::kMaxRow && a.range.end.col < core::kMaxColumn &&
         a.rows() * a.cols() <= kMaxArrayCells;
}

// Rows r0..r1 of column `col` of a sheet from the level's column blocks:
// f(block, from, to) for each block's run of them in row order (offsets in
// the block, both included; f returns false to stop). False, with nothing
// visited, when the evaluation keeps no blocks or one is not read.
constexpr std::uint32_t kMaxBlocksRead = 4;
template <class F>
bool read_column_blocks(const EvalContext& ctx, const core::Worksheet& ws, std::size_t sheet, std::uint16_t col,
                        std::uint32_t r0, std::uint32_t r1, F&& f) {
  ColumnValues* values = ctx.eval_cache ? ctx.eval_cache->column_values.get() : nullptr;
  if (!values || r1 < r0) return false;
  // The high bits of a row number its block and the low bits its offset there. Were a block 256
  // rows long, rows 250 to 600 would touch blocks 0 to 2, visited as offsets 250..255, 0..255 and
  // 0..88.
  const std::uint32_t b0 = r0 >> ColumnValues::kBlockBits, b1 = r1 >> ColumnValues::kBlockBits;
  // Keeps b - b0 inside the array below: at most four blocks. The test of r1 < r0 has to come
  // first, or this unsigned difference could wrap.
  if (b1 - b0 >= kMaxBlocksRead) return false;
  const ColumnValues::Block* blocks[kMaxBlocksRead];
  // All blocks are fetched before f sees the first one. A false return thus means nothing was
  // handed over, and the caller can start again from the stored cells without counting a row
  // twice.
  for (std::uint32_t b = b0; b <= b1; ++b) {
    blocks[b - b0] = values->block(ws, sheet, col, b);
    if (!blocks[b - b0]) return false;
  }
  constexpr std::uint32_t kLast = ColumnValues::kBlockRows - 1;
  for (std::uint32_t b = b0; b <= b1; ++b) {
    // Stopping early still ends in true, since the blocks were read. A caller that needs to know
    // why the walk stopped must record it itself, as numbers() and dense_numbers() do with their
    // error.
    if (!f(*blocks[b - b0], b == b0 ? r0 & kLast : 0, b == b1 ? r1 & kLast : kLast)) break;
  }
  return true;
}

// An error's code is stored as a double in the slot a number would use. Call this only where the
// block's kind at k is kError.
CellError block_error(const ColumnValues::Block& b, std::uint32_t k) {
  return static_cast<CellError>(static_cast<int>(b.number[k]));
}

}  // namespace

// Calls for a reference, as areas_[0] is read unchecked. Nothing comes back when clipping leaves
// no used cells, which callers treat as an empty shape.
std::optional<core::SheetRange> RangeArg::used_first() const {
  if (read_as_written(areas_[0])) return areas_[0];
  return detail::clip_to_used(*ctx_, areas_[0]);
}

std::optional<core::SheetRange> RangeArg::used_area(std::size_t i) const {
  if (read_as_written(areas_[i])) return areas_[i];
  return detail::clip_to_used(*ctx_, areas_[i]);
}

// The shape of a reference is that of its first area only, after any clipping, so it can be
// smaller than the range written and is 0 when nothing is used. A single value counts as one row,
// even an empty one.
std::uint64_t RangeArg::rows() const {
  if (is_reference()) {
    const auto u = used_first();
    return u ? u->rows() : 0;
  }
  return value_.is_array() ? value_.as_array().rows() : 1;
}

std::uint64_t RangeArg::cols() const {
  if (is_reference()) {
    const auto u = used_first();
    return u ? u->cols() : 0;
  }
  return value_.is_array() ? value_.as_array().cols() : 1;
}

// Unlike rows() and cols(), this adds up every area, so it need not equal their product. For areas
// of 3x1 and 2x1 cells, all in the used part, it gives 5 while rows() is 3. Empty positions count,
// and cells where areas overlap count once per area.
std::uint64_t RangeArg::size() const {
  if (is_reference()) {
    std::uint64_t n = 0;
    for (const core::SheetRange& a : areas_) {
      if (auto u = detail::clip_to_used(*ctx_, a)) n += u->rows() * u->cols();
    }
    return n;
  }
  if (!value_.is_array()) return 1;
  return value_.as_array().size();
}

// Positions count from the corner of the area used_first() gives. Outside it a reference reads as
// empty, because clipping may have cut off blank cells that were really asked for, whereas an
// array or single value answers #N/A.
FormulaValue RangeArg::at(std::uint64_t row, std::uint64_t col) const {
  if (is_reference()) {
    const auto u = used_first();
    if (!u || row >= u->rows() || col >= u->cols()) return FormulaValue::empty();
    return read_cell_at(*ctx_, u->sheet, static_cast<std::uint32_t>(u->range.start.row + row),
                        static_cast<std::uint16_t>(u->range.start.col + col));
  }
  if (value_.is_array()) {
    const FormulaValue* x = value_.as_array().at(row, col);
    return x ? *x : FormulaValue::error(CellError::Na);
  }
  return row == 0 && col == 0 ? value_ : FormulaValue::error(CellError::Na);
}

namespace {

// Elements gathered for one call of the visitor, with what their texts
// point into when that is no stored cell (a spilled element, joined rich
// text).
class Chunk {
 public:
  static constexpr std::size_t kSize = 64;
  explicit Chunk(FunctionRef<bool(std::span<const Element>)> f) : f_(f) {}
  // Hands nothing over, so a walk that runs to its end must call flush() itself or lose its last
  // elements.
  ~Chunk() {}
  // Room for one more element (handing the full chunk over first); false
  // when the visitor asked to stop.
  bool room() {
    // Call this before taking a holder for the new element as well as before add(): a flush clears
    // the held texts and values, and would leave that element pointing at nothing.
    if (n_ < kSize) return true;
    return flush();
  }
  // Does not check for space; room() must have answered true just before. The slot is raw storage,
  // so the element is constructed in place rather than assigned.
  void add(const Element& e) { new (&elements_[n_++]) Element(e); }
  std::string& text_holder() {
    if (!held_) held_ = std::make_unique<Held>();
    return held_->texts.emplace_back();
  }
  const core::CellValue& value_holder(core::CellValue v) {
    if (!held_) held_ = std::make_unique<Held>();
    return held_->values.emplace_back(std::move(v));
  }
  // An empty chunk never reaches the visitor. The held texts are cleared only after the visitor
  // returns, so it must copy any text it wants to keep beyond the call.
  bool flush() {
    if (n_ == 0) return true;
    const bool go_on = f_(std::span<const Element>(elements_, n_));
    n_ = 0;
    if (held_) {
      held_->texts.clear();
      held_->values.clear();
    }
    return go_on;
  }

 private:
  // Made only when a chunk holds such a value (rarely).
  struct Held {
    std::deque<std::string> texts;  // elements point into them: they must not move
    std::vector<core::CellValue> values;
  };
  FunctionRef<bool(std::span<const Element>)> f_;
  std::size_t n_ = 0;
  std::unique_ptr<Held> held_;
  union {  // filled one by one; left uninitialised until then
    Element elements_[kSize];
  };
};

}  // namespace

// Visits the non-empty elements in batches of up to 64 and returns false only when the visitor
// asked to stop. Empty positions are skipped, so a visitor must use each element's row and col,
// not its place in the batch. All areas are walked, each element carrying the index of its own.
bool RangeArg::for_each_chunk(FunctionRef<bool(std::span<const Element>)> f) const {
  Chunk chunk(f);
  if (is_reference()) {
    const core::Workbook* wb = ctx_->workbook;
    if (!wb) return true;
    for (std::uint32_t ai = 0; ai < areas_.size(); ++ai) {
      const core::SheetRange& a = areas_[ai];
      const core::Worksheet* ws = wb->worksheet(a.sheet);
      if (!ws) continue;
      // The area is noted as written and before the walk, so it is noted even when it stores no
      // cells or the visitor stops at once.
      note_read(*ctx_, a);
      const std::uint32_t r0 = a.range.start.row;
      const std::uint16_t c0 = a.range.start.col;
      const bool go_on = ws->cells_in_rect(a.range, [&](std::uint32_t row, std::uint16_t col,
                                                        const core::CellValue& stored) {
        if (!chunk.room()) return false;
        const core::CellValue* v = &stored;
        // A spilled cell stands for an element of its source's array.
        if (v->is_spill_target()) v = &chunk.value_holder(ws->evaluation_value_at(row, col));
        // Positions are relative to the area as written, not to the sheet or its used part: cell
        // B3 within B2:C5 becomes row 1, column 0.
        const std::uint32_t i = row - r0, k = static_cast<std::uint32_t>(col - c0);
        switch (v->kind()) {
          case core::CellValueKind::Number:
            chunk.add(Element{FormulaValue::Kind::Number, false, CellError::Null, v->as_number(), {}, nullptr, i, k, ai});
            return true;
          case core::CellValueKind::Text:
            chunk.add(Element{FormulaValue::Kind::String, false, CellError::Null, 0, v->text_view(), nullptr, i, k, ai});
            return true;
          case core::CellValueKind::Boolean:
            chunk.add(Element{FormulaValue::Kind::Boolean, v->as_boolean(), CellError::Null, 0, {}, nullptr, i, k, ai});
            return true;
          case core::CellValueKind::Error:
            chunk.add(Element{FormulaValue::Kind::Error, false, v->as_error(), 0, {}, nullptr, i, k, ai});
            return true;
          case core::CellValueKind::RichText: {
            std::string& joined = chunk.text_holder();
            joined = core::rich_text_plain(v->rich_runs());
            chunk.add(Element{FormulaValue::Kind::String, false, CellError::Null, 0, joined, nullptr, i, k, ai});
            return true;
          }
          default:
            return true;  // an empty cell, or a spilled element that is missing
        }
      });
      // The walk stops only when room() passed on the visitor's refusal. That flush already
      // emptied the chunk, so nothing remains to hand over.
      if (!go_on) return false;
    }
    return chunk.flush();
  }
  if (value_.is_array()) {
    const FormulaArray& a = value_.as_array();
    for (std::size_t i = 0; i < a.rows(); ++i) {
      const auto row = a.row(i);
      for (std::size_t k = 0; k < row.size(); ++k) {
        if (row[k].is_empty()) continue;
        if (!chunk.room()) return false;
        Element e = Element::of(row[k]);
        e.row = static_cast<std::uint32_t>(i);
        e.col = static_cast<std::uint32_t>(k);
        chunk.add(e);
      }
    }
    return chunk.flush();
  }
  // An empty single value visits nothing, although size() counts it as 1.
  if (value_.is_empty()) return true;
  const Element e = Element::of(value_);
  return f(std::span<const Element>(&e, 1));
}

namespace {

// What a spilled cell holds for a walk of numbers: kept out of the walk's
// loop, which meets it rarely.
struct SpilledNumber {
  core::CellValueKind kind;
  double number;
  CellError error;
};
// The value read is a local copy, so only plain fields leave this function. Text and booleans come
// out with their kind and a number of 0, and the caller skips them by kind.
[[gnu::noinline]] SpilledNumber spilled_number(const core::Worksheet& ws, std::uint32_t row, std::uint16_t col) {
  const core::CellValue v = ws.evaluation_value_at(row, col);
  SpilledNumber out{v.kind(), 0, CellError::Null};
  if (v.kind() == core::CellValueKind::Number) out.number = v.as_number();
  if (v.kind() == core::CellValueKind::Error) out.error = v.as_error();
  return out;
}

}  // namespace

// Hands f the numbers in reading order, passing over text, booleans and empty cells, and returns
// the first error met. Numbers that precede the error are still handed over, so a caller must
// check the result before using what it gathered.
std::optional<CellError> RangeArg::numbers(FunctionRef<void(std::span<const double>)> f) const {
  constexpr std::size_t kChunk = 128;
  double buffer[kChunk];
  std::size_t n = 0;
  std::optional<CellError> error;
  if (is_reference()) {
    const core::Workbook* wb = ctx_->workbook;
    if (!wb) return std::nullopt;
    for (const core::SheetRange& a : areas_) {
      const core::Worksheet* ws = wb->worksheet(a.sheet);
      if (!ws) continue;
      note_read(*ctx_, a);
      // Returns false only after setting the error, which is what ends the walk over the cells.
      auto take = [&](std::uint32_t row, std::uint16_t col, const core::CellValue& v) {
        core::CellValueKind kind = v.kind();
        double number = 0;
        CellError e = CellError::Null;
        if (kind == core::CellValueKind::Number) [[likely]] {
          number = v.as_number();
        } else if (kind == core::CellValueKind::SpillTarget) [[unlikely]] {
          // A spilled cell stands for an element of its source's array.
          const SpilledNumber s = spilled_number(*ws, row, col);
          kind = s.kind, number = s.number, e = s.error;
        } else if (kind == core::CellValueKind::Error) {
          e = v.as_error();
        }
        if (kind == core::CellValueKind::Number) {
          if (n == kChunk) [[unlikely]] {
            f(std::span<const double>(buffer, n));
            n = 0;
          }
          buffer[n++] = number;
          return true;
        }
        if (kind == core::CellValueKind::Error) {
          error = e;
          return false;
        }
        return true;
      };
      const std::uint16_t c0 = a.range.start.col;
      bool go_on = true;
      if (c0 != a.range.end.col) {
        go_on = ws->cells_in_rect(a.range, take);
      } else if (read_column_blocks(*ctx_, *ws, a.sheet, c0, a.range.start.row, a.range.end.row,
                                    [&](const ColumnValues::Block& b, std::uint32_t from, std::uint32_t to) {
                                      // A run of pure numbers skips the buffer, so a span can be
                                      // longer than kChunk and f must not rely on that limit.
                                      // Offsets are inclusive: from 3 to 10 is one span of 8
                                      // numbers.
                                      if (b.numbers_only(from, to)) {
                                        // Handed over in place, after the numbers before it.
                                        if (n) f(std::span<const double>(buffer, n));
                                        n = 0;
                                        f(std::span<const double>(b.number + from, to - from + 1));
                                        return true;
                                      }
                                      for (std::uint32_t k = from; k <= to; ++k) {
                                        if (b.kind[k] == ColumnValues::kNumber) {
                                          if (n == kChunk) [[unlikely]] {
                                            f(std::span<const double>(buffer, n));
                                            n = 0;
                                          }
                                          buffer[n++] = b.number[k];
                                        } else if (b.kind[k] == ColumnValues::kError) {
                                          error = block_error(b, k);
                                          return false;
                                        }
                                      }
                                      return true;
                                    })) {
        // The block walk reports true even when cut short, so the error alone tells whether to go
        // on to the next area.
        go_on = !error;
      } else {
        // One column (the usual window): its cell in each stored row.
        go_on = ws->cells().for_each_stored_row(a.range.start.row, a.range.end.row,
                                                [&](std::uint32_t row, std::span<const core::CellStorage::Entry> es) {
                                                  const core::CellStorage::Entry* x = column_entry(es, c0);
                                                  return !x || take(row, c0, x->value);
                                                });
      }
      // Leaves the loop instead of returning, so that the numbers buffered before the error still
      // reach f at the end.
      if (!go_on) break;
    }
  } else if (value_.is_array()) {
    for (const FormulaValue& x : value_.as_array().values()) {
      if (x.is_number()) {
        if (n == kChunk) {
          f(std::span<const double>(buffer, n));
          n = 0;
        }
        buffer[n++] = x.as_number();
      } else if (x.is_error()) {
        error = x.as_error();
        break;
      }
    }
  } else if (value_.is_number()) {
    buffer[n++] = value_.as_number();
  } else if (value_.is_error()) {
    error = value_.as_error();
  }
  if (n) f(std::span<const double>(buffer, n));
  return error;
}

// Fills out row by row and needs space for rows() * cols() doubles. Only a reference's first area
// is read. Text and empty cells become 0, as do booleans unless they count. When an error is
// returned, out may be only partly filled and should not be used.
std::optional<CellError> RangeArg::dense_numbers(double* out, bool booleans_count) const {
  std::optional<CellError> error;
  if (is_reference()) {
    const auto used = used_first();
    // Here rows() and cols() are 0 as well, so there is no position to write.
    if (!used) return std::nullopt;
    const core::SheetRange& a = *used;
    const std::uint64_t rows = a.rows(), cols = a.cols();
    const core::Workbook* wb = ctx_->workbook;
    const core::Worksheet* ws = wb ? wb->worksheet(a.sheet) : nullptr;
    if (!ws) {
      std::fill(out, out + rows * cols, 0.0);
      return std::nullopt;
    }
    note_read(*ctx_, a);
    const std::uint32_t r0 = a.range.start.row;
    const std::uint16_t c0 = a.range.start.col;
    // Text, blanks and uncounted booleans leave the target alone, which is right only because the
    // whole output was set to 0 before the cells are walked.
    auto put = [&](double* at, const core::CellValue& v) {
      switch (v.kind()) {
        case core::CellValueKind::Number: *at = v.as_number(); return true;
        case core::CellValueKind::Boolean:
          if (booleans_count) *at = v.as_boolean() ? 1.0 : 0.0;
          return true;
        case core::CellValueKind::Error: error = v.as_error(); return false;
        default: return true;
      }
    };
    auto put_at = [&](std::uint32_t row, std::uint16_t col, const core::CellValue& v) {
      // For area B2:D4 and cell C4, r0 and c0 are 1 and cols is 3, so the offset is (3 - 1) * 3 +
      // (2 - 1) = 7.
      double* at = out + (row - r0) * cols + (col - c0);
      // A spilled cell stands for an element of its source's array.
      if (v.is_spill_target()) [[unlikely]] return put(at, ws->evaluation_value_at(row, col));
      return put(at, v);
    };
    // Every position is written, from the blocks or as 0 and then from
    // the cells.
    double* at = out;
    // Writes through a pointer that moves on from block to block. It must advance by one for every
    // row, whatever its kind, and it matches the output layout only because the area has a single
    // column.
    auto from_block = [&](const ColumnValues::Block& b, std::uint32_t from, std::uint32_t to) {
      const std::uint32_t count = to - from + 1;
      if (b.plain(from, to)) {
        // Numbers, and 0 where a row holds nothing a number is read from.
        std::memcpy(at, b.number + from, count * sizeof(double));
        at += count;
        return true;
      }
      for (std::uint32_t k = from; k <= to; ++k, ++at) {
        switch (b.kind[k]) {
          case ColumnValues::kNumber: *at = b.number[k]; break;
          case ColumnValues::kBoolean: *at = booleans_count ? b.number[k] : 0.0; break;
          case ColumnValues::kError: error = block_error(b, k); return false;
          default: *at = 0.0; break;
        }
      }
      return true;
    };
    if (cols == 1 && read_column_blocks(*ctx_, *ws, a.sheet, c0, r0, a.range.end.row, from_block)) {
      return error;
    }
    // The walks below meet only stored cells, so gaps need their 0 first. The block path writes
    // every position itself and returns before this.
    std::fill(out, out + rows * cols, 0.0);
    if (cols == 1) {
      // One column (the usual window): its cell in each stored row, found
      // among the row's few entries.
      ws->cells().for_each_stored_row(r0, a.range.end.row,
                                      [&](std::uint32_t row, std::span<const core::CellStorage::Entry> entries) {
                                        const core::CellStorage::Entry* e = column_entry(entries, c0);
                                        return !e || put_at(row, c0, e->value);
                                      });
    } else {
      ws->cells_in_rect(a.range, put_at);
    }
    return error;
  }
  const std::uint64_t cols = this->cols();
  // The shape calls give 1 by 1 for a single value, so out[0] is set to 0 here and keeps it when
  // the value is text, empty or an uncounted boolean.
  std::fill(out, out + this->rows() * cols, 0.0);
  if (value_.is_array()) {
    const FormulaArray& arr = value_.as_array();
    for (std::size_t i = 0; i < arr.rows(); ++i) {
      const auto row = arr.row(i);
      for (std::size_t k = 0; k < row.size(); ++k) {
        const FormulaValue& x = row[k];
        if (x.is_number()) {
          out[i * cols + k] = x.as_number();
        } else if (x.is_boolean()) {
          if (booleans_count) out[i * cols + k] = x.as_boolean() ? 1.0 : 0.0;
        } else if (x.is_error()) {
          return x.as_error();
        }
      }
    }
    return std::nullopt;
  }
  if (value_.is_number()) out[0] = value_.as_number();
  if (value_.is_boolean() && booleans_count) out[0] = value_.as_boolean() ? 1.0 : 0.0;
  if (value_.is_error()) return value_.as_error();
  return std::nullopt;
}

FormulaValue RangeArg::to_value() const {
  // The cells of a reference are read at this point, and again on each call, since the result is
  // not stored in the argument.
  if (is_reference()) return detail::areas_value(*ctx_, areas_);
  return value_;
}

}  // namespace tabvell::formula
