/*
 * Stores, finds and removes cells in sorted row vectors that hang off lazily made pages, and keeps
 * the spills, merged regions and sparse row and column settings beside them. Single writes look
 * for an existing entry first and insert only when there is none, while bulk writes fill whole
 * rows or hand blocks of pages to a task runner. Whatever adds or removes an entry must also
 * adjust the shared cell count, and rows must stay sorted by column because lookups use binary
 * search. A spill area is tested for room, then written, and later cleared through its source
 * position.
 */
#include "core/cell_storage.h"

#include <cmath>

namespace tabvell::core {

// Pages are held by unique_ptr, so the copy is written out by hand: a field added to the class
// must be added here too, or copies silently lose it.
CellStorage::CellStorage(const CellStorage& o)
    : cell_count_(o.cell_count_),
      style_pool_(o.style_pool_),
      merged_regions_(o.merged_regions_),
      merge_index_(o.merge_index_),
      spills_(o.spills_),
      formulas_(o.formulas_),
      row_heights_(o.row_heights_),
      fitted_rows_(o.fitted_rows_),
      hidden_rows_(o.hidden_rows_),
      row_outline_levels_(o.row_outline_levels_),
      collapsed_rows_(o.collapsed_rows_),
      column_widths_(o.column_widths_),
      hidden_columns_(o.hidden_columns_),
      column_outline_levels_(o.column_outline_levels_),
      collapsed_columns_(o.collapsed_columns_),
      row_styles_(o.row_styles_),
      column_styles_(o.column_styles_) {
  // The copy's entries lie elsewhere, in another order: none is kept.
  formula_order_kept_ = formulas_.empty();
  default_row_height = o.default_row_height;
  default_column_width = o.default_column_width;
  pages_.resize(o.pages_.size());
  for (std::size_t p = 0; p < o.pages_.size(); ++p) {
    // An absent page stays null, so the copy is as sparse as its source.
    if (o.pages_[p]) pages_[p] = std::make_unique<Page>(*o.pages_[p]);
  }
}

CellStorage& CellStorage::operator=(const CellStorage& o) {
  if (this != &o) {
    // The copy is finished before anything here changes, so an exception while copying leaves this
    // store as it was.
    CellStorage copy(o);
    *this = std::move(copy);
  }
  return *this;
}

// --- cells -----------------------------------------------------------------

const CellStorage::Row* CellStorage::row_ptr(std::uint64_t row) const {
  // Row 600 lies in page 2 (600 >> 8), slot 88 (600 & 255). Null means that the page was never
  // made; a row that is empty inside an existing page gives a pointer to an empty vector, so
  // callers test for both.
  const std::uint64_t p = row >> kPageBits;
  if (p >= pages_.size() || !pages_[p]) return nullptr;
  return &pages_[p]->rows[row & (kPageRows - 1)];
}

std::span<const CellStorage::Entry> CellStorage::row_entries(std::uint64_t row) const {
  if (row > kMaxRow) return {};
  const Row* r = row_ptr(row);
  if (r == nullptr) return {};
  return *r;
}

std::optional<std::uint32_t> CellStorage::next_stored_row(std::uint64_t first, std::uint64_t last) const {
  if (last > kMaxRow) last = kMaxRow;
  for (std::uint64_t row = first; row <= last;) {
    // When a page is absent the walk jumps to the next one: from row 600 in a missing page 2 it
    // goes on at row 768. In an existing page the inner loop leaves the row at the page's end plus
    // one, or past last, which ends the search.
    const std::uint64_t p = row >> kPageBits;
    if (p >= pages_.size()) return std::nullopt;
    const std::uint64_t page_end = ((p + 1) << kPageBits) - 1;
    if (const Page* page = pages_[p].get()) {
      const std::uint64_t stop = std::min(page_end, last);
      for (; row <= stop; ++row) {
        if (!page->rows[row & (kPageRows - 1)].empty()) return static_cast<std::uint32_t>(row);
      }
    } else {
      row = page_end + 1;
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> CellStorage::last_stored_row() const {
  // Testing before decrementing lets the unsigned index run down to 0 without wrapping.
  for (std::size_t p = pages_.size(); p-- > 0;) {
    const Page* page = pages_[p].get();
    if (!page) continue;
    for (std::uint32_t i = kPageRows; i-- > 0;) {
      if (!page->rows[i].empty()) return static_cast<std::uint32_t>((p << kPageBits) + i);
    }
  }
  return std::nullopt;
}

CellStorage::Row* CellStorage::row_ptr(std::uint64_t row) {
  return const_cast<Row*>(static_cast<const CellStorage*>(this)->row_ptr(row));
}

// Makes the page when needed. Growing the page list moves only pointers, so rows already obtained
// stay where they are, but the list itself must not be read by another thread meanwhile.
CellStorage::Row& CellStorage::row_for_insert(std::uint32_t row) {
  const std::size_t p = row >> kPageBits;
  if (p >= pages_.size()) pages_.resize(p + 1);
  if (!pages_[p]) pages_[p] = std::make_unique<Page>();
  return pages_[p]->rows[row & (kPageRows - 1)];
}

const CellStorage::Entry* CellStorage::entry_at(std::uint64_t row, std::uint64_t col) const {
  // The range test comes before the narrowing cast: column 65537 would otherwise become column 1
  // and find a wrong cell.
  if (!in_sheet(row, col)) return nullptr;
  const Row* r = row_ptr(row);
  if (!r || r->empty()) return nullptr;
  const auto c = static_cast<std::uint16_t>(col);
  auto it = lower(*r, c);
  return it != r->end() && it->col == c ? &*it : nullptr;
}

const CellValue* CellStorage::value_at(std::uint64_t row, std::uint64_t col) const {
  const Entry* e = entry_at(row, col);
  return e ? &e->value : nullptr;
}

std::optional<Cell> CellStorage::cell_at(std::uint64_t row, std::uint64_t col) const {
  const Entry* e = entry_at(row, col);
  if (!e) return std::nullopt;
  return Cell{e->value, e->style};
}

std::uint32_t CellStorage::style_index_at(std::uint64_t row, std::uint64_t col) const {
  const Entry* e = entry_at(row, col);
  return e ? e->style : 0;
}

CellStorage::Entry* CellStorage::find_entry(std::uint32_t row, std::uint16_t col) {
  Row* r = row_ptr(row);
  if (!r || r->empty()) return nullptr;
  // Loads write rows left to right: try the last entry first.
  if (r->back().col == col) return &r->back();
  // The last entry has the highest column, so a lower one there proves the cell absent without a
  // search.
  if (r->back().col < col) return nullptr;
  auto it = lower(*r, col);
  return it != r->end() && it->col == col ? &*it : nullptr;
}

namespace {

// Room for `n` entries in a row. Small rows grow by four entries and larger
// ones by half, keeping the unused tail of a row small (a doubling vector
// wastes a third on average).
void grow_to_hold(std::vector<CellStorage::Entry>& r, std::size_t n) {
  const std::size_t cap = r.capacity();
  if (n <= cap) return;
  // From an empty row, one-at-a-time growth gives capacities 4, 8, 12, 16, 24, 36. A larger
  // request is met exactly, since the maximum with n wins.
  r.reserve(std::max(n, cap < 16 ? cap + 4 : cap + cap / 2));
}

}  // namespace

void CellStorage::grow_for_one_more(Row& r) { grow_to_hold(r, r.size() + 1); }

CellStorage::Entry& CellStorage::insert_entry(std::uint32_t row, std::uint16_t col, CellValue value,
                                              std::uint32_t style) {
  // The room is reserved before the insertion, so the vector does not apply its own growth policy.
  // The returned reference holds only until the row next grows or shifts.
  Row& r = row_for_insert(row);
  grow_for_one_more(r);
  ++cell_count_;
  if (r.empty() || r.back().col < col) {
    r.push_back(Entry{std::move(value), style, col});
    return r.back();
  }
  auto it = lower(r, col);
  return *r.insert(it, Entry{std::move(value), style, col});
}

void CellStorage::erase_entry(std::uint32_t row, std::uint16_t col) {
  Row* r = row_ptr(row);
  if (!r) return;
  auto it = lower(*r, col);
  if (it == r->end() || it->col != col) return;
  r->erase(it);
  --cell_count_;
  // Erasing keeps a vector's buffer; swapping with a fresh one releases it. It also brings the
  // capacity back to 0, which put_cell_value takes as the sign of a new row.
  if (r->empty()) Row().swap(*r);
}

int CellStorage::put_value_in_row(Row& r, std::uint16_t col, CellValue&& value) {
  // Loads write rows left to right: try the end of the row first.
  const std::size_t i = r.empty() || r.back().col < col ? r.size()
                        : r.back().col == col          ? r.size() - 1
                                                       : static_cast<std::size_t>(lower(r, col) - r.begin());
  if (i < r.size() && r[i].col == col) {
    Entry& e = r[i];
    e.value = std::move(value);
    // An Empty value with a style is still a stored cell, so only an unstyled one is erased and
    // counted as -1.
    if (!e.value.is_empty() || e.style != 0) return 0;
    r.erase(r.begin() + static_cast<std::ptrdiff_t>(i));
    if (r.empty()) Row().swap(r);
    return -1;
  }
  if (value.is_empty()) return 0;
  grow_for_one_more(r);
  r.insert(r.begin() + static_cast<std::ptrdiff_t>(i), Entry{std::move(value), 0, col});
  return 1;
}

void CellStorage::put_cell_value(std::uint64_t row, std::uint64_t col, CellValue value) {
  if (!in_sheet(row, col)) return;
  // An Empty value never makes a page: it can only remove a stored cell.
  Row* r = value.is_empty() ? row_ptr(row) : &row_for_insert(static_cast<std::uint32_t>(row));
  if (!r) return;
  if (r->capacity() == 0 && !value.is_empty() && row > 0) {
    // A sheet filled cell by cell, row after row, most often gives a row as
    // many cells as the one above: the new row takes that room at once
    // rather than growing step by step.
    const Row* above = row_ptr(row - 1);
    if (above != nullptr && above->size() > 4) r->reserve(above->size());
  }
  const int delta = put_value_in_row(*r, static_cast<std::uint16_t>(col), std::move(value));
  // The change may be -1, so the sum is made in signed arithmetic and then turned back.
  cell_count_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(cell_count_) + delta);
}

void CellStorage::put_cell_values(std::span<PositionedValue> values, const TaskRunner& run) {
  bool sorted = true;
  // Only the row order matters here: each value finds its own column in the row. Unsorted rows
  // could put one page into two blocks, which would then write the same rows at once.
  for (std::size_t i = 1; i < values.size() && sorted; ++i) sorted = values[i - 1].row <= values[i].row;
  // Values of one page are one block: stored here, without the lists of
  // blocks (a chain of formulas writes a value per level, and lists made
  // for each would cost more than the value).
  const bool one_page = values.empty() || (values.front().row >> kPageBits) == (values.back().row >> kPageBits);
  if (!sorted || !run || one_page) {
    for (PositionedValue& v : values) put_cell_value(v.row, v.col, std::move(v.value));
    return;
  }
  // Blocks of whole pages, and every page a stored value needs made now:
  // the blocks then touch only their own rows.
  std::vector<std::size_t> starts;
  // The starting value is no possible page number, as a 32-bit row shifted by 8 stays far below
  // it, so the first value opens a block. Rows 10, 200, 300 and 900 lie in pages 0, 0, 1 and 3 and
  // give the starts 0, 2, 3 and, with the closing end, 4: three blocks.
  std::uint64_t page = ~std::uint64_t{0};
  for (std::size_t i = 0; i < values.size(); ++i) {
    const PositionedValue& v = values[i];
    const std::uint64_t p = v.row >> kPageBits;
    if (p != page) {
      starts.push_back(i);
      page = p;
    }
    // Pages are made on this thread because row_for_insert may resize the page list, which the
    // blocks read without a lock.
    if (!v.value.is_empty() && in_sheet(v.row, v.col)) (void)row_for_insert(v.row);
  }
  starts.push_back(values.size());
  // Each block writes its own slot, and the slots are summed after the run, so the cell count is
  // never touched by two tasks. The runner must return only when every task is done: the tasks
  // refer to these local lists.
  std::vector<std::int64_t> added(starts.size() - 1, 0);
  run(starts.size() - 1, [&](std::size_t b) {
    std::int64_t delta = 0;
    for (std::size_t i = starts[b]; i < starts[b + 1]; ++i) {
      PositionedValue& v = values[i];
      if (!in_sheet(v.row, v.col)) continue;
      // No row only where the value is Empty and the page absent.
      if (Row* r = row_ptr(v.row)) delta += put_value_in_row(*r, v.col, std::move(v.value));
    }
    added[b] = delta;
  });
  for (std::int64_t d : added) cell_count_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(cell_count_) + d);
}

void CellStorage::put_row_cells(std::uint32_t row, std::span<ColumnCell> cells, std::size_t room_for_results) {
  if (row > kMaxRow || cells.empty()) return;
  std::size_t kept = 0;
  // Counts just the cells that will be stored, so the reservation and the later addition to the
  // cell count agree with the loop that skips the same cells.
  for (const ColumnCell& c : cells) kept += c.col <= kMaxColumn && !(c.value.is_empty() && c.style == 0);
  Row* existing = row_ptr(row);
  if (existing && !existing->empty()) {
    // A row given in parts (a reader that puts a row's formulas after its
    // values) takes the room of every part's cells at once.
    if (room_for_results != 0) grow_to_hold(*existing, existing->size() + kept + room_for_results);
    // A row that already has cells goes through put_cell, which replaces, inserts or erases at
    // each position and keeps the count itself.
    for (ColumnCell& c : cells) put_cell(row, c.col, Cell{std::move(c.value), c.style});
    return;
  }
  if (kept == 0) return;
  Row& r = row_for_insert(row);
  r.reserve(kept + room_for_results);
  for (ColumnCell& c : cells) {
    if (c.col > kMaxColumn || (c.value.is_empty() && c.style == 0)) continue;
    // Appends without comparing columns, so the caller's strictly increasing order is what keeps
    // the row sorted.
    r.push_back(Entry{std::move(c.value), c.style, c.col});
  }
  cell_count_ += kept;
}

void CellStorage::put_row_entries(std::uint32_t row, std::vector<Entry>&& entries) {
  if (row > kMaxRow || entries.empty()) return;
  Row* existing = row_ptr(row);
  if (existing && !existing->empty()) {
    for (Entry& e : entries) put_cell(row, e.col, Cell{std::move(e.value), e.style});
    return;
  }
  // The size is read before the move empties the vector. Nothing is filtered here: an entry that
  // is Empty with style 0 would be stored and counted.
  cell_count_ += entries.size();
  row_for_insert(row) = std::move(entries);
}

bool CellStorage::replace_stored_value(std::uint64_t row, std::uint64_t col, CellValue&& value) {
  if (value.is_empty()) return false;
  CellValue* stored = value_to_replace(row, col);
  if (!stored) return false;
  *stored = std::move(value);
  return true;
}

CellValue* CellStorage::value_to_replace(std::uint64_t row, std::uint64_t col) {
  if (!in_sheet(row, col)) return nullptr;
  Entry* e = find_entry(static_cast<std::uint32_t>(row), static_cast<std::uint16_t>(col));
  return e ? &e->value : nullptr;
}

void CellStorage::put_cell(std::uint64_t row64, std::uint64_t col64, Cell cell) {
  if (!in_sheet(row64, col64)) return;
  const auto row = static_cast<std::uint32_t>(row64);
  const auto col = static_cast<std::uint16_t>(col64);
  // The store keeps no cell that carries neither value nor style when it is written here, so such
  // a write is a removal.
  if (cell.value.is_empty() && cell.style == 0) {
    erase_entry(row, col);
    return;
  }
  if (Entry* e = find_entry(row, col)) {
    e->value = std::move(cell.value);
    e->style = cell.style;
    return;
  }
  insert_entry(row, col, std::move(cell.value), cell.style);
}

void CellStorage::set_cell_style_index(std::uint64_t row64, std::uint64_t col64, std::uint32_t style) {
  if (!in_sheet(row64, col64)) return;
  const auto row = static_cast<std::uint32_t>(row64);
  const auto col = static_cast<std::uint16_t>(col64);
  if (Entry* e = find_entry(row, col)) {
    e->style = style;
    return;
  }
  // Style 0 on an absent position is already what a reader gets, so nothing is stored for it.
  if (style != 0) insert_entry(row, col, CellValue(), style);
}

std::vector<StoredCell> CellStorage::sorted_cells() const {
  std::vector<StoredCell> out;
  out.reserve(cell_count_);
  for_each_cell([&](std::uint32_t row, std::uint16_t col, const CellValue& v, std::uint32_t style) {
    // The list points at the values inside the rows, so it is valid only until one of those rows
    // is changed.
    out.push_back({row, col, &v, style});
  });
  return out;
}

std::optional<CellRange> CellStorage::cell_bounds() const {
  if (cell_count_ == 0) return std::nullopt;
  // The limits start at opposite extremes so that the first row found sets them all; the count
  // test above keeps an empty store from returning this inverted rectangle. As rows are sorted,
  // the first and last entries are enough: columns 2 to 5 in row 3 and 0 to 1 in row 9 give rows 3
  // to 9, columns 0 to 5.
  std::uint32_t min_row = kMaxRow, max_row = 0;
  std::uint16_t min_col = kMaxColumn, max_col = 0;
  for (std::size_t p = 0; p < pages_.size(); ++p) {
    if (!pages_[p]) continue;
    for (std::uint32_t i = 0; i < kPageRows; ++i) {
      const Row& r = pages_[p]->rows[i];
      if (r.empty()) continue;
      const auto row = static_cast<std::uint32_t>((p << kPageBits) + i);
      min_row = std::min(min_row, row);
      max_row = std::max(max_row, row);
      min_col = std::min(min_col, r.front().col);
      max_col = std::max(max_col, r.back().col);
    }
  }
  return cell_range_from_corners(min_row, min_col, max_row, max_col);
}

// --- spills ----------------------------------------------------------------

bool CellStorage::spill_area_is_free(std::uint32_t row, std::uint16_t col, std::uint64_t rows,
                                     std::uint64_t cols) const {
  if (rows == 0 || cols == 0) return true;
  // Size and sheet edge first, so that no huge area is ever walked.
  if (rows > kMaxSpillCells || cols > kMaxSpillCells || rows * cols > kMaxSpillCells) return false;
  // The zero test above makes the subtraction sound. An area of 3 rows and 2 columns at row 4,
  // column 1 ends at row 6, column 2.
  const std::uint64_t last_row = std::uint64_t{row} + rows - 1;
  const std::uint64_t last_col = std::uint64_t{col} + cols - 1;
  if (last_row > kMaxRow || last_col > kMaxColumn) return false;

  // Stored cells: only Empty and this source's own spill targets may stay.
  bool blocked = false;
  for_each_cell_in_rows(row, last_row, [&](std::uint32_t r, std::uint16_t c, const CellValue& v, std::uint32_t) {
    if (blocked || c < col || c > last_col || (r == row && c == col)) return;
    if (v.is_empty()) return;
    if (v.is_spill_target()) {
      SpillTargetRef s = v.as_spill_target();
      if (s.source_row == row && s.source_col == col) return;
    }
    blocked = true;
  });
  if (blocked) return false;

  // A formula blocks like a value does, even where its cell holds nothing:
  // spilling over it would lose it when the spill is cleared.
  const std::uint64_t area = rows * cols;
  auto formula_inside = [&](std::uint64_t r, std::uint64_t c) {
    return r >= row && r <= last_row && c >= col && c <= last_col && !(r == row && c == col);
  };
  // Takes the cheaper way round: with 4 formulas and an area of 600 cells it walks the 4 formulas,
  // while with 10000 formulas and an area of 6 it makes 5 look-ups, leaving out the source.
  if (formulas_.size() <= area) {
    for (const auto& [key, f] : formulas_) {
      if (formula_inside(key >> 16, key & 0xFFFF)) return false;
    }
  } else {
    for (std::uint64_t r = row; r <= last_row; ++r) {
      for (std::uint64_t c = col; c <= last_col; ++c) {
        if ((r != row || c != col) &&
            formulas_.count(position_key(static_cast<std::uint32_t>(r), static_cast<std::uint16_t>(c))))
          return false;
      }
    }
  }

  // A position without a cell must lie outside every merged region: compare
  // the examined positions of each overlap with the cells stored there.
  const CellRange spill_area = cell_range_from_corners(row, col, static_cast<std::uint32_t>(last_row),
                                                 static_cast<std::uint16_t>(last_col));
  for (const CellRange& m : merged_regions_meeting(spill_area)) {
    const std::uint64_t r0 = std::max<std::uint64_t>(m.start.row, row);
    const std::uint64_t r1 = std::min<std::uint64_t>(m.end.row, last_row);
    const std::uint64_t c0 = std::max<std::uint64_t>(m.start.col, col);
    const std::uint64_t c1 = std::min<std::uint64_t>(m.end.col, last_col);
    if (r0 > r1 || c0 > c1) continue;
    for (std::uint64_t r = r0; r <= r1; ++r) {
      // Entries found here have passed the scan above, so they are Empty or this source's targets,
      // and counting them is enough. If a merged region covers columns 2 to 4 and the spill
      // columns 1 to 3, two positions are examined in each shared row; a single stored entry
      // leaves one uncovered, and the area is not free. The source is left out of both counts.
      std::uint64_t examined = c1 - c0 + 1;
      const bool source_here = r == row && col >= c0 && col <= c1;
      if (source_here) --examined;
      std::uint64_t present = 0;
      if (const Row* rp = row_ptr(r)) {
        auto lo = lower(*rp, static_cast<std::uint16_t>(c0));
        for (auto it = lo; it != rp->end() && it->col <= c1; ++it) {
          if (!(source_here && it->col == col)) ++present;
        }
      }
      if (present < examined) return false;
    }
  }
  return true;
}

bool CellStorage::clear_spill(std::uint32_t row, std::uint16_t col) {
  auto it = spills_.find(position_key(row, col));
  if (it == spills_.end()) return false;
  // The extent is copied because erasing the map entry destroys it.
  const SpillRange s = it->second;
  spills_.erase(it);
  // There are no targets to remove, and the sums below need at least one row and column.
  if (s.rows == 0 || s.cols == 0) return false;
  bool formula_gone = false;
  const std::uint64_t last_row = std::min<std::uint64_t>(std::uint64_t{row} + s.rows - 1, kMaxRow);
  const std::uint64_t last_col = std::min<std::uint64_t>(std::uint64_t{col} + s.cols - 1, kMaxColumn);
  for (std::uint64_t r = row; r <= last_row; ++r) {
    Row* rp = row_ptr(r);
    if (!rp || rp->empty()) continue;
    auto first = lower(*rp, col);
    // Compacts the row in one pass: in reads each entry, out marks where the next kept one goes.
    // With the source in column 1, unstyled targets in 2 and 3 and a value in 7, the source stays,
    // both targets are passed over, in stops at 7, and the two slots between are erased.
    auto out = first;
    auto in = first;
    for (; in != rp->end() && in->col <= last_col; ++in) {
      const bool source = r == row && in->col == col;
      if (!source && in->value.is_spill_target()) {
        if (formulas_.erase(position_key(static_cast<std::uint32_t>(r), in->col)) != 0) {
          formula_gone = true;
          // The order list holds pointers to map entries, and one of them has just been destroyed.
          forget_formula_order();
        }
        in->value = CellValue();
        // An unstyled spilled cell goes; a styled one keeps its style.
        if (in->style == 0) continue;
      }
      if (out != in) *out = std::move(*in);
      ++out;
    }
    const auto removed = static_cast<std::uint64_t>(in - out);
    rp->erase(out, in);
    cell_count_ -= removed;
    if (rp->empty()) Row().swap(*rp);
  }
  return formula_gone;
}

void CellStorage::write_spill_targets(std::uint32_t row, std::uint16_t col, std::uint32_t rows, std::uint16_t cols) {
  for (std::uint32_t r = 0; r < rows; ++r) {
    for (std::uint16_t c = 0; c < cols; ++c) {
      if (r == 0 && c == 0) continue;
      const std::uint64_t rr = std::uint64_t{row} + r, cc = std::uint64_t{col} + c;
      if (!in_sheet(rr, cc)) continue;
      const auto tr = static_cast<std::uint32_t>(rr);
      const auto tc = static_cast<std::uint16_t>(cc);
      // Each target records its source and its offset from it: for a source at row 4, column 1,
      // the cell at row 5, column 2 holds offsets 1 and 1. The spill map is not written here, yet
      // clear_spill finds an area only through it.
      CellValue target = CellValue::spill_target(row, col, r, c);
      if (Entry* e = find_entry(tr, tc)) {
        e->value = std::move(target);  // the position keeps its style
      } else {
        insert_entry(tr, tc, std::move(target), 0);
      }
    }
  }
}

void CellStorage::store_formula_entry(std::uint32_t row, std::uint16_t col, Formula formula) {
  const auto [it, added] = formulas_.insert_or_assign(position_key(row, col), std::move(formula));
  // Replacing a formula keeps its map entry at the same address, already in the list, so only an
  // added one is appended.
  if (added && formula_order_kept_) formula_order_.push_back(&*it);
}

void CellStorage::forget_formula_order() {
  formula_order_kept_ = false;
  formula_order_ = FormulaOrder();
}

// --- merged regions and row / column settings --------------------------------

void CellStorage::set_merged_regions(std::vector<CellRange> regions) {
  // The list gives the order and the index answers the overlap questions, so every change must
  // reach both.
  merged_regions_ = std::move(regions);
  merge_index_.clear();
  for (const CellRange& r : merged_regions_) merge_index_.insert(r);
}

void CellStorage::add_merged_region(const CellRange& region) {
  merged_regions_.push_back(region);
  merge_index_.insert(region);
}

bool CellStorage::remove_merged_region(const CellRange& region) {
  auto it = std::find(merged_regions_.begin(), merged_regions_.end(), region);
  if (it == merged_regions_.end()) return false;
  merged_regions_.erase(it);
  merge_index_.erase(region);
  return true;
}

std::optional<CellRange> CellStorage::remove_merged_region_at(std::size_t index) {
  if (index >= merged_regions_.size()) return std::nullopt;
  // Copied first, since the erase shifts later regions into this slot and the index still needs
  // the value.
  CellRange r = merged_regions_[index];
  merged_regions_.erase(merged_regions_.begin() + static_cast<std::ptrdiff_t>(index));
  merge_index_.erase(r);
  return r;
}

bool CellStorage::merged_region_meets(const CellRange& rect) const { return merge_index_.any_overlap(rect); }

std::vector<CellRange> CellStorage::merged_regions_meeting(const CellRange& rect) const {
  return merge_index_.overlapping(rect);
}

namespace {

// Readers state rows and columns in increasing order, a million rows at
// most: an entry past the last is put at the end with the end as its hint,
// in constant time, where a search walks down the tree for every row (and a
// look-up of a key past the last finds nothing without one).
template <class Map, class Key, class Value>
void put_setting(Map& m, Key k, Value v) {
  // A key equal to the last one must take the other branch: emplace_hint leaves an existing entry
  // as it is, so the new value would be lost.
  if (m.empty() || m.rbegin()->first < k) {
    m.emplace_hint(m.end(), k, v);
  } else {
    m.insert_or_assign(k, v);
  }
}
template <class Map, class Key>
void drop_setting(Map& m, Key k) {
  if (!m.empty() && !(m.rbegin()->first < k)) m.erase(k);
}
template <class Key>
void put_key(std::set<Key>& s, Key k) {
  if (s.empty() || *s.rbegin() < k) {
    s.emplace_hint(s.end(), k);
  } else {
    s.insert(k);
  }
}
template <class Key>
void erase_key(std::set<Key>& s, Key k) {
  if (!s.empty() && !(*s.rbegin() < k)) s.erase(k);
}
template <class Map, class Key>
bool has_entry(const Map& m, Key k) {
  if (m.empty() || m.rbegin()->first < k) return false;
  // The last key is compared first, which finds a row that was stored just before without a
  // search.
  return m.rbegin()->first == k || m.count(k) != 0;
}

template <class Map, class Key>
void store_size(Map& m, Key k, double value, double default_value) {
  // With a default of 15, a height of 15.0005 removes the entry and 15.01 is stored. The default
  // of the moment decides; changing it later does not revisit the map.
  if (std::fabs(value - default_value) < 0.001) {
    drop_setting(m, k);
  } else {
    put_setting(m, k, value);  // a NaN is stored: it is not near the default
  }
}

template <class Map, class Key>
void store_flag(Map& m, Key k, bool flag) {
  // False is kept as the absence of a key, so these maps grow only with the rows or columns that
  // are flagged.
  if (flag) {
    put_setting(m, k, true);
  } else {
    drop_setting(m, k);
  }
}

template <class Map, class Key>
void store_level(Map& m, Key k, std::uint8_t level) {
  if (level == 0) {
    drop_setting(m, k);
  } else {
    // Levels are capped at 7, so 9 is stored as 7.
    put_setting(m, k, std::min<std::uint8_t>(level, 7));
  }
}

}  // namespace

void CellStorage::store_row_height(std::uint64_t row, double h) {
  if (row > kMaxRow) return;
  store_size(row_heights_, static_cast<std::uint32_t>(row), h, default_row_height);
  // The mark goes even when the height was near the default and its entry was dropped, so that no
  // fitted row is left without a stored height.
  erase_key(fitted_rows_, static_cast<std::uint32_t>(row));
}
void CellStorage::store_column_width(std::uint64_t col, double w) {
  if (col <= kMaxColumn) store_size(column_widths_, static_cast<std::uint16_t>(col), w, default_column_width);
}
void CellStorage::keep_row_height(std::uint64_t row, double h) {
  if (row > kMaxRow) return;
  put_setting(row_heights_, static_cast<std::uint32_t>(row), h);
  // Clears the mark as well, so a reader has to call mark_row_height_fitted after storing the
  // height, not before.
  erase_key(fitted_rows_, static_cast<std::uint32_t>(row));
}
void CellStorage::mark_row_height_fitted(std::uint64_t row, bool fitted) {
  if (row > kMaxRow) return;
  const auto r = static_cast<std::uint32_t>(row);
  if (fitted && has_entry(row_heights_, r)) put_key(fitted_rows_, r);
  else erase_key(fitted_rows_, r);
}
bool CellStorage::row_height_fitted(std::uint64_t row) const {
  return row <= kMaxRow && fitted_rows_.count(static_cast<std::uint32_t>(row)) != 0;
}
void CellStorage::keep_column_width(std::uint64_t col, double w) {
  if (col <= kMaxColumn) put_setting(column_widths_, static_cast<std::uint16_t>(col), w);
}
void CellStorage::store_row_style(std::uint64_t row, std::uint32_t style) {
  if (row > kMaxRow) return;
  if (style == 0) drop_setting(row_styles_, static_cast<std::uint32_t>(row));
  else put_setting(row_styles_, static_cast<std::uint32_t>(row), style);
}
void CellStorage::store_column_style(std::uint64_t col, std::uint32_t style) {
  if (col > kMaxColumn) return;
  if (style == 0) drop_setting(column_styles_, static_cast<std::uint16_t>(col));
  else put_setting(column_styles_, static_cast<std::uint16_t>(col), style);
}
void CellStorage::store_row_hidden(std::uint64_t row, bool v) {
  // The limit is tested on the 64-bit row: narrowed first, row 4294967296 would become row 0 and
  // hide it.
  if (row <= kMaxRow) store_flag(hidden_rows_, static_cast<std::uint32_t>(row), v);
}
void CellStorage::store_row_collapsed(std::uint64_t row, bool v) {
  if (row <= kMaxRow) store_flag(collapsed_rows_, static_cast<std::uint32_t>(row), v);
}
void CellStorage::store_column_hidden(std::uint64_t col, bool v) {
  if (col <= kMaxColumn) store_flag(hidden_columns_, static_cast<std::uint16_t>(col), v);
}
void CellStorage::store_column_collapsed(std::uint64_t col, bool v) {
  if (col <= kMaxColumn) store_flag(collapsed_columns_, static_cast<std::uint16_t>(col), v);
}
void CellStorage::store_row_outline_level(std::uint64_t row, std::uint8_t level) {
  if (row <= kMaxRow) store_level(row_outline_levels_, static_cast<std::uint32_t>(row), level);
}
void CellStorage::store_column_outline_level(std::uint64_t col, std::uint8_t level) {
  // Level 0 removes the column's entry, as an absent one stands for no outline.
  if (col <= kMaxColumn) store_level(column_outline_levels_, static_cast<std::uint16_t>(col), level);
}

}  // namespace tabvell::core
