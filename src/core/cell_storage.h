// CellStorage: the sparse store of one worksheet's cells and per-row and
// per-column settings: cell values with style indexes, the style pool, merged
// regions, the formula and spill maps, and row heights, column widths and
// their hidden, collapsed and outline flags.
//
// Cells are kept per row, each row a vector of entries sorted by column, and
// rows are grouped in pages of 256 that exist only where cells do. Loading
// cells in row order appends, and reading a cell is a page index plus a short
// binary search; an entry costs 24 bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/address.h"
#include "core/cell_value.h"
#include "core/formula.h"
#include "core/merge_index.h"
#include "core/style.h"

namespace tabvell::core {

struct Cell {
  CellValue value;
  std::uint32_t style = 0;  // index into the sheet's StylePool; 0 is the default
};

// A stored cell seen in position order: its position, value and style.
struct StoredCell {
  std::uint32_t row;
  std::uint16_t col;
  const CellValue* value;
  std::uint32_t style;
};

struct CellPosition {
  std::uint32_t row;
  std::uint16_t col;
  friend bool operator==(const CellPosition&, const CellPosition&) = default;
  friend auto operator<=>(const CellPosition&, const CellPosition&) = default;
};

// A value to store at a position.
struct PositionedValue {
  std::uint32_t row = 0;
  std::uint16_t col = 0;
  CellValue value;
};

// One cell of a row being stored in bulk (see CellStorage::put_row_cells).
struct ColumnCell {
  std::uint16_t col = 0;
  std::uint32_t style = 0;
  CellValue value;
};

// A formula of a row being stored in bulk (see Worksheet::set_row_cells).
struct RowFormula {
  std::uint16_t col = 0;
  FormulaText text;  // with or without its "="
};

// Runs task(i) for every i below n, in any order and possibly several at
// once (a worker pool's parallel loop, or a plain loop).
using TaskRunner = std::function<void(std::size_t n, const std::function<void(std::size_t)>& task)>;

// Key of the formula and spill maps.
inline std::uint64_t position_key(std::uint32_t row, std::uint16_t col) {
  return (std::uint64_t{row} << 16) | col;
}

class CellStorage {
 public:
  static constexpr double kDefaultRowHeight = 15.0;
  static constexpr double kDefaultColumnWidth = 8.43;

  CellStorage() = default;
  CellStorage(const CellStorage& other);
  CellStorage& operator=(const CellStorage& other);
  CellStorage(CellStorage&&) noexcept = default;
  CellStorage& operator=(CellStorage&&) noexcept = default;

  // --- cells -------------------------------------------------------------
  // Positions are taken in 64 bits; positions past the sheet's last row or
  // column are never stored (callers check positions and report them first)
  // and reads of them find nothing, so no position wraps onto another cell.

  // Stores a value, keeping the cell's style; an Empty value on an unstyled
  // cell removes the cell, on an absent cell stores nothing.
  void put_cell_value(std::uint64_t row, std::uint64_t col, CellValue value);
  // Stores the whole cell, or removes it when it is Empty with style 0.
  void put_cell(std::uint64_t row, std::uint64_t col, Cell cell);
  // Sets a cell's style (an existing cell stays even with style 0 and no
  // value); creates an empty cell for a non-zero style.
  void set_cell_style_index(std::uint64_t row, std::uint64_t col, std::uint32_t style);

  // Many writes at once, for the calculation engine. Values are stored as
  // put_cell_value stores them. The positions are split into blocks of
  // whole pages and `run` stores the blocks; every page a block needs is
  // made first, so no block changes what another block reads or writes.
  // Values not sorted by row, or all in one page, are stored one after
  // another on the calling thread instead.
  void put_cell_values(std::span<PositionedValue> values, const TaskRunner& run);
  // Stores the cells of one row, given in strictly increasing column order,
  // as put_cell would one by one (an Empty value with style 0 stores nothing).
  // A row without cells takes them in one allocation: the path of readers,
  // which produce whole rows. `room_for_results` more entries are reserved
  // in it: cells of formulas read without a result, which the first
  // calculation stores (growing the row then would cost an allocation and
  // a copy of the row per cell).
  void put_row_cells(std::uint32_t row, std::span<ColumnCell> cells, std::size_t room_for_results = 0);
  struct Entry;
  // The same for cells already in stored form (strictly increasing columns
  // within the sheet, none Empty with style 0), built by a reader on another
  // thread: a row without cells takes the vector as it is, so storing it
  // costs no allocation and no copy on the calling thread.
  void put_row_entries(std::uint32_t row, std::vector<Entry>&& entries);
  // Replaces the value of a stored cell in place, keeping its style, and
  // gives true; gives false and leaves `value` as it was when no cell is
  // stored there or the value is Empty (which may remove the cell). Moves
  // no cell and changes no page or row, so calls for different cells may
  // run at once, alongside reads of any other cell.
  bool replace_stored_value(std::uint64_t row, std::uint64_t col, CellValue&& value);
  // The stored value itself, or null when no cell is stored there: for a
  // caller that reads it and then, under the same rules, replaces it in
  // place (a value that is not Empty) without finding the cell again.
  CellValue* value_to_replace(std::uint64_t row, std::uint64_t col);

  // The stored value, or null when no cell is stored there.
  const CellValue* value_at(std::uint64_t row, std::uint64_t col) const;
  // The stored cell (a copy), or none.
  std::optional<Cell> cell_at(std::uint64_t row, std::uint64_t col) const;
  // The stored cell's style index, or 0 when no cell is stored there.
  std::uint32_t style_index_at(std::uint64_t row, std::uint64_t col) const;
  bool has_cell(std::uint64_t row, std::uint64_t col) const { return value_at(row, col) != nullptr; }
  std::uint64_t cell_count() const { return cell_count_; }

  // Every stored cell, sorted by row, then column.
  std::vector<StoredCell> sorted_cells() const;
  // Walks the stored cells with first <= row <= last in position order:
  // f(row, col, const CellValue&, style).
  template <class F>
  void for_each_cell_in_rows(std::uint64_t first, std::uint64_t last, F&& f) const;
  template <class F>
  void for_each_cell(F&& f) const { for_each_cell_in_rows(0, kMaxRow, std::forward<F>(f)); }
  // Walks the stored cells inside a rectangle in position order, looking
  // only at the pages and rows that exist, so that a rectangle costs its
  // stored cells whatever its size: f(row, col, const CellValue&) returns
  // false to stop. Gives false when stopped.
  template <class F>
  bool for_each_cell_in_rect(const CellRange& rect, F&& f) const;
  // The smallest rectangle holding every stored cell, or none.
  std::optional<CellRange> cell_bounds() const;

  // --- formulas and spills ----------------------------------------------
  // Whether an array of rows x cols with its top-left cell at (row, col) may
  // spill: every other position is absent (and outside merged regions) or
  // holds Empty or a spill target of this source, and holds no formula. An
  // area past the sheet's edge or over kMaxSpillCells cells is not free.
  bool spill_area_is_free(std::uint32_t row, std::uint16_t col, std::uint64_t rows, std::uint64_t cols) const;
  // The formula and spill maps are read here; they change only through the
  // sheet (Worksheet), which counts every change of a formula, so that what
  // is known of the sheet's formulas (a calculation's plan, the runs a
  // reader gave) is never used after one changed.
  const std::unordered_map<std::uint64_t, Formula>& formulas() const { return formulas_; }
  const std::unordered_map<std::uint64_t, SpillRange>& spills() const { return spills_; }
  // The formula map's entries in the order they were first stored, while
  // no formula was removed (an entry stays where it lies as the map grows);
  // null once one was. A file's formulas come row by row: a calculation
  // meets them through this list in that order, without a look-up in the
  // map (a wait on memory or two) for each.
  using FormulaEntry = std::pair<const std::uint64_t, Formula>;
  class FormulaOrder {
   public:
    FormulaOrder() = default;
    FormulaOrder(FormulaOrder&& o) noexcept : blocks_(std::move(o.blocks_)), size_(std::exchange(o.size_, 0)) {}
    FormulaOrder& operator=(FormulaOrder&& o) noexcept {
      blocks_ = std::move(o.blocks_);
      size_ = std::exchange(o.size_, 0);
      return *this;
    }
    std::size_t size() const { return size_; }
    const FormulaEntry* operator[](std::size_t i) const { return (*blocks_[i / kBlock])[i % kBlock]; }
    void push_back(const FormulaEntry* e) {
      // Grown a block at a time: a list copied into room twice its size
      // as it grows would take fresh pages, and copy them again, for every
      // file's formulas as they are read.
      if (size_ % kBlock == 0) blocks_.push_back(std::unique_ptr<Block>(new Block));
      (*blocks_.back())[size_ % kBlock] = e;
      ++size_;
    }

   private:
    static constexpr std::size_t kBlock = 1024;
    using Block = std::array<const FormulaEntry*, kBlock>;
    std::vector<std::unique_ptr<Block>> blocks_;
    std::size_t size_ = 0;
  };
  const FormulaOrder* formulas_in_order() const { return formula_order_kept_ ? &formula_order_ : nullptr; }

  // --- styles and merged regions ----------------------------------------
  StylePool& style_pool() { return style_pool_; }
  const StylePool& style_pool() const { return style_pool_; }
  // Merged regions in the order they were added, with an index for the
  // lookups below; they change only through these operations.
  const std::vector<CellRange>& merged_regions() const { return merged_regions_; }
  void set_merged_regions(std::vector<CellRange> regions);
  // Appends a region without any test.
  void add_merged_region(const CellRange& region);
  // Removes the first region equal in every field; false when none is.
  bool remove_merged_region(const CellRange& region);
  // Removes and returns the region at an index; none past the end.
  std::optional<CellRange> remove_merged_region_at(std::size_t index);
  // Whether a merged region shares at least one cell with the rectangle.
  bool merged_region_meets(const CellRange& rect) const;
  // The merged regions sharing a cell with the rectangle, in no order.
  std::vector<CellRange> merged_regions_meeting(const CellRange& rect) const;

  // --- row and column settings (only values that differ from the default;
  // rows and columns past the sheet's limits are ignored)
  double default_row_height = kDefaultRowHeight;      // points
  double default_column_width = kDefaultColumnWidth;  // character units

  // A height set this way is the row's own (set by hand): it clears the
  // row's fitted mark.
  void store_row_height(std::uint64_t row, double height);
  void store_column_width(std::uint64_t col, double width);
  // A size a file states, stored even at the default, so that it is written
  // back as stated.
  void keep_row_height(std::uint64_t row, double height);
  // Marks a row's stored height as fitted to its contents rather than set
  // by hand: files state such heights without their custom mark, so that a
  // program may fit the row again. A row without a stored height keeps no
  // mark.
  void mark_row_height_fitted(std::uint64_t row, bool fitted);
  bool row_height_fitted(std::uint64_t row) const;
  void keep_column_width(std::uint64_t col, double width);
  void store_row_hidden(std::uint64_t row, bool hidden);
  void store_row_collapsed(std::uint64_t row, bool collapsed);
  void store_column_hidden(std::uint64_t col, bool hidden);
  void store_column_collapsed(std::uint64_t col, bool collapsed);
  void store_row_outline_level(std::uint64_t row, std::uint8_t level);
  void store_column_outline_level(std::uint64_t col, std::uint8_t level);
  // The style (a pool index) a file gives a whole row or column, kept so
  // that it is written back; 0 removes the entry.
  void store_row_style(std::uint64_t row, std::uint32_t style);
  void store_column_style(std::uint64_t col, std::uint32_t style);

  const std::map<std::uint32_t, double>& row_heights() const { return row_heights_; }
  const std::map<std::uint32_t, bool>& hidden_rows() const { return hidden_rows_; }
  const std::map<std::uint32_t, std::uint8_t>& row_outline_levels() const { return row_outline_levels_; }
  const std::map<std::uint32_t, bool>& collapsed_rows() const { return collapsed_rows_; }
  const std::map<std::uint16_t, double>& column_widths() const { return column_widths_; }
  const std::map<std::uint16_t, bool>& hidden_columns() const { return hidden_columns_; }
  const std::map<std::uint16_t, std::uint8_t>& column_outline_levels() const { return column_outline_levels_; }
  const std::map<std::uint16_t, bool>& collapsed_columns() const { return collapsed_columns_; }
  const std::map<std::uint32_t, std::uint32_t>& row_styles() const { return row_styles_; }
  const std::map<std::uint16_t, std::uint32_t>& column_styles() const { return column_styles_; }

  // One stored cell of a row.
  struct Entry {
    CellValue value;
    std::uint32_t style;
    std::uint16_t col;
  };
  // The stored cells of one row, sorted by column (empty for none and for
  // rows past the sheet).
  std::span<const Entry> row_entries(std::uint64_t row) const;
  // The first row in [first, last] holding a stored cell; none when none
  // does. Skips missing pages whole, so the cost is the rows passed over in
  // pages that exist.
  std::optional<std::uint32_t> next_stored_row(std::uint64_t first, std::uint64_t last) const;
  // The last row holding a stored cell, or none: looked for from the end,
  // so the cost is the empty rows after it in its page.
  std::optional<std::uint32_t> last_stored_row() const;
  // Walks the rows in [first, last] that hold stored cells, in order, one
  // page pointer per page rather than a look-up per row: f(row, entries)
  // returns false to stop. Gives false when stopped.
  template <class F>
  bool for_each_stored_row(std::uint64_t first, std::uint64_t last, F&& f) const;

 private:
  friend class Worksheet;
  friend struct CellStorageTestAccess;  // the store's own unit tests

  // Removes a spill and its spilled cells (a styled spilled cell stays,
  // empty, with its style). Does nothing for a position that is no source.
  // True when a formula stood on a spilled cell and went with it.
  bool clear_spill(std::uint32_t row, std::uint16_t col);
  // Writes the spill targets of a rows x cols area (not the source), keeping
  // the style of each position; the area must have been found free.
  void write_spill_targets(std::uint32_t row, std::uint16_t col, std::uint32_t rows, std::uint16_t cols);
  void store_formula_entry(std::uint32_t row, std::uint16_t col, Formula formula);
  // After a formula was removed from the map: the order of the rest is no
  // longer kept.
  void forget_formula_order();
  std::unordered_map<std::uint64_t, Formula>& formula_map() { return formulas_; }
  std::unordered_map<std::uint64_t, SpillRange>& spill_map() { return spills_; }

  using Row = std::vector<Entry>;
  static constexpr unsigned kPageBits = 8;
  static constexpr std::uint32_t kPageRows = 1u << kPageBits;
  static constexpr std::uint32_t kAhead = 8;  // rows fetched ahead by the row walks
  struct Page {
    Row rows[kPageRows];
  };

  static bool in_sheet(std::uint64_t row, std::uint64_t col) { return row <= kMaxRow && col <= kMaxColumn; }
  const Row* row_ptr(std::uint64_t row) const;
  Row* row_ptr(std::uint64_t row);
  Row& row_for_insert(std::uint32_t row);
  static Row::const_iterator lower(const Row& r, std::uint16_t col) {
    return std::lower_bound(r.begin(), r.end(), col, [](const Entry& e, std::uint16_t c) { return e.col < c; });
  }
  static Row::iterator lower(Row& r, std::uint16_t col) {
    return std::lower_bound(r.begin(), r.end(), col, [](const Entry& e, std::uint16_t c) { return e.col < c; });
  }
  // The stored entry, or null (positions past the sheet's edge included).
  const Entry* entry_at(std::uint64_t row, std::uint64_t col) const;
  Entry* find_entry(std::uint32_t row, std::uint16_t col);
  // Inserts a new entry (the position must be free) and returns it.
  Entry& insert_entry(std::uint32_t row, std::uint16_t col, CellValue value, std::uint32_t style);
  void erase_entry(std::uint32_t row, std::uint16_t col);
  static void grow_for_one_more(Row& r);
  // Stores a value in one row as put_cell_value does and gives the change in
  // the number of stored cells (-1, 0 or +1); touches nothing but that row,
  // so blocks of different rows may call it at once.
  static int put_value_in_row(Row& r, std::uint16_t col, CellValue&& value);

  std::vector<std::unique_ptr<Page>> pages_;
  std::uint64_t cell_count_ = 0;

  StylePool style_pool_;
  std::vector<CellRange> merged_regions_;
  MergeIndex merge_index_;
  std::unordered_map<std::uint64_t, SpillRange> spills_;
  std::unordered_map<std::uint64_t, Formula> formulas_;
  FormulaOrder formula_order_;  // see formulas_in_order
  bool formula_order_kept_ = true;

  std::map<std::uint32_t, double> row_heights_;
  std::set<std::uint32_t> fitted_rows_;  // rows of row_heights_ whose height is fitted
  std::map<std::uint32_t, bool> hidden_rows_;
  std::map<std::uint32_t, std::uint8_t> row_outline_levels_;
  std::map<std::uint32_t, bool> collapsed_rows_;
  std::map<std::uint16_t, double> column_widths_;
  std::map<std::uint16_t, bool> hidden_columns_;
  std::map<std::uint16_t, std::uint8_t> column_outline_levels_;
  std::map<std::uint16_t, bool> collapsed_columns_;
  std::map<std::uint32_t, std::uint32_t> row_styles_;
  std::map<std::uint16_t, std::uint32_t> column_styles_;
};

inline CellStorage new_cell_storage() { return CellStorage(); }

template <class F>
void CellStorage::for_each_cell_in_rows(std::uint64_t first, std::uint64_t last, F&& f) const {
  if (last > kMaxRow) last = kMaxRow;
  if (first > last) return;
  const std::uint64_t first_page = first >> kPageBits;
  for (std::uint64_t p = first_page; p < pages_.size() && (p << kPageBits) <= last; ++p) {
    const Page* page = pages_[p].get();
    if (!page) continue;
    const std::uint64_t base = p << kPageBits;
    const std::uint32_t lo = p == first_page ? static_cast<std::uint32_t>(first - base) : 0;
    const std::uint32_t hi = static_cast<std::uint32_t>(std::min<std::uint64_t>(last - base, kPageRows - 1));
    for (std::uint32_t i = lo; i <= hi; ++i) {
      const auto row = static_cast<std::uint32_t>(base + i);
      for (const Entry& e : page->rows[i]) f(row, e.col, e.value, e.style);
    }
  }
}

template <class F>
bool CellStorage::for_each_stored_row(std::uint64_t first, std::uint64_t last, F&& f) const {
  if (last > kMaxRow) last = kMaxRow;
  if (first > last) return true;
  const std::uint64_t first_page = first >> kPageBits;
  for (std::uint64_t p = first_page; p < pages_.size() && (p << kPageBits) <= last; ++p) {
    const Page* page = pages_[p].get();
    if (!page) continue;
    const std::uint64_t base = p << kPageBits;
    const std::uint32_t lo = p == first_page ? static_cast<std::uint32_t>(first - base) : 0;
    const std::uint32_t hi = static_cast<std::uint32_t>(std::min<std::uint64_t>(last - base, kPageRows - 1));
    for (std::uint32_t i = lo; i <= hi; ++i) {
      // Each row's cells lie on the heap, apart from the page: the rows a
      // little ahead are fetched while this one is read.
      if (i + kAhead < kPageRows) __builtin_prefetch(page->rows[i + kAhead].data());
      const Row& r = page->rows[i];
      if (r.empty()) continue;
      if (!f(static_cast<std::uint32_t>(base + i), std::span<const Entry>(r))) return false;
    }
  }
  return true;
}

template <class F>
bool CellStorage::for_each_cell_in_rect(const CellRange& rect, F&& f) const {
  const std::uint64_t first = rect.start.row;
  const std::uint64_t last = std::min<std::uint64_t>(rect.end.row, kMaxRow);
  const std::uint16_t c1 = rect.start.col, c2 = rect.end.col;
  if (first > last || c1 > c2) return true;
  const std::uint64_t first_page = first >> kPageBits;
  for (std::uint64_t p = first_page; p < pages_.size() && (p << kPageBits) <= last; ++p) {
    const Page* page = pages_[p].get();
    if (!page) continue;
    const std::uint64_t base = p << kPageBits;
    const std::uint32_t lo = p == first_page ? static_cast<std::uint32_t>(first - base) : 0;
    const std::uint32_t hi = static_cast<std::uint32_t>(std::min<std::uint64_t>(last - base, kPageRows - 1));
    for (std::uint32_t i = lo; i <= hi; ++i) {
      const Row& r = page->rows[i];
      if (r.empty()) continue;
      auto it = c1 == 0 ? r.begin() : lower(r, c1);
      const auto row = static_cast<std::uint32_t>(base + i);
      for (; it != r.end() && it->col <= c2; ++it) {
        if (!f(row, it->col, it->value)) return false;
      }
    }
  }
  return true;
}

}  // namespace tabvell::core
