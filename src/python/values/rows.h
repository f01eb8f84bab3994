// Row record value classes: Row and RowCell (what the row reader hands out,
// one Row per sheet row with its cells in column order) and FormulaCell (one
// formula of a sheet with its position).
//
// A RowCell of plain values is small: its column, its text and a null pointer.
// The text is kept as the Python str it is read as: a str is immutable, so
// the cells of one window that show the same text share one object, made
// once, and reading `value` hands out that object instead of decoding the
// text again. The facts attached on request (style, merge span, hyperlink,
// comment, formula, IMAGE result) sit behind one shared immutable record, so
// handing out a million plain cells copies no optional fields.
//
// Rows and cells hold Python references: they are made, copied and destroyed
// only with the interpreter lock held. The rows of one window share one
// block of its cells and texts, which lives as long as any of them.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/style.h"
#include "python/values/calculation.h"
#include "python/values/hyperlink.h"
#include "python/values/sheet_view_values.h"
#include "python/values/value_class.h"

namespace tabvell::py {

struct RowCellExtras {
  std::optional<core::Style> style;  // turned into a Style value on each read
  std::optional<core::MergeSpan> merge_span;
  bool merged_secondary = false;
  std::optional<core::Hyperlink> hyperlink;
  std::optional<CommentValue> comment;
  std::optional<std::string> formula;
  std::optional<core::CalculationImage> image;
};

struct RowCellValue {
  RowCellValue(std::uint16_t column, OwnedRef text, std::shared_ptr<const RowCellExtras> facts) noexcept
      : col(column), value(std::move(text)), extras(std::move(facts)) {}

  std::uint16_t col = 0;
  OwnedRef value;  // a str, never null
  // Null when nothing is attached; never changed once shared.
  std::shared_ptr<const RowCellExtras> extras;
};

// The rows of one window as plain values, copied while the workbook is
// locked. Each distinct text of the window is one entry of texts, which
// cells name by number, so a text many cells show (a shared string, a
// repeated number or date) is copied, and later made into a Python str,
// once. A number is kept as its value: its text is written straight into
// its str, with no copy of the text in between.
struct RowBatch {
  struct Row {
    std::uint32_t index;
    std::size_t cell_end;  // its cells are cells[previous row's cell_end, cell_end)
  };
  // A text number (into texts) and a column in one word.
  class Cell {
   public:
    Cell(std::size_t text, std::uint16_t col) : bits_((std::uint64_t{text} << 16) | col) {}
    std::size_t text() const { return static_cast<std::size_t>(bits_ >> 16); }
    std::uint16_t col() const { return static_cast<std::uint16_t>(bits_); }

   private:
    std::uint64_t bits_;
  };
  // Bytes of `bytes`, or a number whose text is made from its value.
  class Text {
   public:
    static Text copied(std::size_t offset, std::size_t size) { return Text(offset, size); }
    static Text number(double value) { return Text(std::bit_cast<std::uint64_t>(value), kNumber); }
    bool is_number() const { return size_ == kNumber; }
    double number() const { return std::bit_cast<double>(word_); }
    std::size_t offset() const { return static_cast<std::size_t>(word_); }
    std::size_t size() const { return size_; }

   private:
    static constexpr std::size_t kNumber = static_cast<std::size_t>(-1);
    Text(std::uint64_t word, std::size_t size) : word_(word), size_(size) {}
    std::uint64_t word_;
    std::size_t size_;
  };

  std::vector<Row> rows;
  std::vector<Cell> cells;
  // Beside cells, one entry per cell, only when a fact was asked for; null
  // where nothing is attached.
  std::vector<std::shared_ptr<const RowCellExtras>> extras;
  std::vector<Text> texts;  // texts[0] is the empty text
  std::string bytes;
};

// The cells of one window as its Row objects share them: the batch's cells,
// and each of its texts as one Python str. A row refers to its slice, so
// making, handing out and freeing rows touches no cell.
class RowBlock {
 public:
  // Makes the texts' strs and takes the batch's cells.
  static PyResult<std::shared_ptr<const RowBlock>> make(RowBatch& batch);

  std::size_t row_count() const { return rows_.size(); }
  std::uint32_t row_index(std::size_t row) const { return rows_[row].index; }
  std::size_t cells_begin(std::size_t row) const { return row == 0 ? 0 : rows_[row - 1].cell_end; }
  std::size_t cells_end(std::size_t row) const { return rows_[row].cell_end; }
  // The parts of cell i's RowCell value: its column, a new reference to
  // its str, and what is attached to it.
  std::uint16_t col(std::size_t i) const { return cells_[i].col(); }
  OwnedRef text(std::size_t i) const { return texts_[cells_[i].text()].clone(); }
  std::shared_ptr<const RowCellExtras> extras(std::size_t i) const {
    return extras_.empty() ? nullptr : extras_[i];
  }
  // Asks the processor for the strs of cells [first, end) (past the last
  // cell: nothing): a reader that walks the rows in order finds the next
  // row's texts in cache, not scattered over the window's memory.
  void prefetch(std::size_t first, std::size_t end) const {
    for (std::size_t i = first; i < end && i < cells_.size(); ++i) __builtin_prefetch(texts_[cells_[i].text()].get());
  }

 private:
  std::vector<RowBatch::Row> rows_;
  std::vector<RowBatch::Cell> cells_;
  std::vector<std::shared_ptr<const RowCellExtras>> extras_;
  std::vector<OwnedRef> texts_;
};

// One row: its sheet row and its cells, a slice of its window's block.
struct RowValue {
  std::uint32_t index = 0;
  std::shared_ptr<const RowBlock> block;
  std::size_t first = 0;  // cells [first, end) of the block
  std::size_t end = 0;
};

struct FormulaCellValue {
  using IsValueRecord = void;
  std::uint32_t row = 0;
  std::uint16_t col = 0;
  std::string formula;
};

}  // namespace tabvell::py

TABVELL_PY_DECLARE_CLASS(tabvell::py::RowCellValue)
// Every `cells` read makes a row's cells anew and a loop drops them a moment
// later: their memory is reused.
template <>
inline constexpr std::size_t tabvell::py::kFreeListSize<tabvell::py::RowCellValue> = 4096;
TABVELL_PY_DECLARE_CLASS(tabvell::py::RowValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::FormulaCellValue)
