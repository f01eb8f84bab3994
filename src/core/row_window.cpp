#include "core/row_window.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/drawing/sheet_drawings.h"
#include "core/sheet_view.h"

namespace tabvell::core {
namespace {

constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

// What a position without a stored cell reads as.
const CellValue kEmptyValue;

// Corners in order; files may store a region with its corners swapped.
CellRange normal(CellRange r) {
  if (r.start.row > r.end.row) std::swap(r.start.row, r.end.row);
  if (r.start.col > r.end.col) std::swap(r.start.col, r.end.col);
  return r;
}

// The span of the first region added (in the sheet's order) whose top-left
// cell is (row, col): several regions may start there when a file holds
// overlapping ones.
MergeSpan first_origin_span(const Worksheet& sheet, std::uint32_t row, std::uint16_t col) {
  for (const CellRange& stored : sheet.merged_regions()) {
    const CellRange r = normal(stored);
    if (r.start.row == row && r.start.col == col) return {r.end.row - row + 1, std::uint32_t{r.end.col} - col + 1u};
  }
  return {};
}

}  // namespace

// The merged regions meeting a window, swept row by row: for the row in
// hand, the regions covering it sorted by first column, so a position is
// looked up among the few regions of its own row.
class RowWindow::MergeSweep {
 public:
  MergeSweep(const Worksheet& sheet, std::uint64_t first, std::uint64_t last) : sheet_(sheet) {
    if (first > kMaxRow) return;
    const CellRange window =
        cell_range_from_corners(static_cast<std::uint32_t>(first), 0,
                                static_cast<std::uint32_t>(std::min<std::uint64_t>(last, kMaxRow)), kMaxColumn);
    regions_ = sheet.cells().merged_regions_meeting(window);
    for (CellRange& r : regions_) r = normal(r);
    std::sort(regions_.begin(), regions_.end(),
              [](const CellRange& a, const CellRange& b) { return a.start.row < b.start.row; });
  }

  // The first row at or after `row` that a region covers; kNone for none.
  std::uint64_t next_row(std::uint64_t row) {
    drop_ended(row);
    if (!active_.empty()) return row;
    if (next_ < regions_.size()) return std::max<std::uint64_t>(regions_[next_].start.row, row);
    return kNone;
  }

  // Makes `row` the row in hand (rows only grow).
  void enter_row(std::uint64_t row) {
    drop_ended(row);
    while (next_ < regions_.size() && regions_[next_].start.row <= row) {
      active_.push_back(&regions_[next_++]);
      dirty_ = true;
    }
    row_ = row;
    if (dirty_) rebuild();
  }

  // Covered column intervals of the row in hand, ascending and disjoint.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& intervals() const { return intervals_; }

  MergeFacts lookup(std::uint16_t col) const {
    MergeFacts out;
    // Regions starting at or left of the column; walking left, the running
    // maximum of last columns says when no earlier region can reach it.
    auto end = std::upper_bound(by_col_.begin(), by_col_.end(), col,
                                [](std::uint16_t c, const CellRange* r) { return c < r->start.col; });
    std::size_t origins = 0;
    for (std::size_t i = static_cast<std::size_t>(end - by_col_.begin()); i-- > 0;) {
      if (reach_[i] < col) break;
      const CellRange* r = by_col_[i];
      if (r->end.col < col) continue;
      if (r->start.row == row_ && r->start.col == col) {
        ++origins;
        out.span = MergeSpan{r->end.row - r->start.row + 1, std::uint32_t{r->end.col} - col + 1u};
      } else {
        out.secondary = true;
      }
    }
    if (origins > 1) out.span = first_origin_span(sheet_, static_cast<std::uint32_t>(row_), col);
    return out;
  }

 private:
  void drop_ended(std::uint64_t row) {
    const auto kept =
        std::remove_if(active_.begin(), active_.end(), [row](const CellRange* r) { return r->end.row < row; });
    if (kept != active_.end()) {
      active_.erase(kept, active_.end());
      dirty_ = true;
    }
  }

  void rebuild() {
    by_col_ = active_;
    std::sort(by_col_.begin(), by_col_.end(),
              [](const CellRange* a, const CellRange* b) { return a->start.col < b->start.col; });
    reach_.resize(by_col_.size());
    intervals_.clear();
    std::uint16_t reach = 0;
    for (std::size_t i = 0; i < by_col_.size(); ++i) {
      const CellRange* r = by_col_[i];
      reach = i == 0 ? r->end.col : std::max(reach, r->end.col);
      reach_[i] = reach;
      if (!intervals_.empty() && r->start.col <= intervals_.back().second + 1) {
        intervals_.back().second = std::max<std::uint32_t>(intervals_.back().second, r->end.col);
      } else {
        intervals_.emplace_back(r->start.col, r->end.col);
      }
    }
    dirty_ = false;
  }

  const Worksheet& sheet_;
  std::vector<CellRange> regions_;  // meeting the window, by first row
  std::size_t next_ = 0;            // first region not yet entered
  std::vector<const CellRange*> active_;
  std::vector<const CellRange*> by_col_;
  std::vector<std::uint16_t> reach_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> intervals_;
  std::uint64_t row_ = 0;
  bool dirty_ = false;
};

RowWindow::RowWindow(const Worksheet& sheet, std::uint64_t first_row, std::uint64_t last_row,
                     RowWindowOptions options)
    : sheet_(sheet),
      options_(options),
      first_(first_row),
      last_(std::min<std::uint64_t>(last_row, kMaxRow)),
      with_sources_(options.merges || options.hyperlinks || options.formulas || options.comments),
      cursor_(first_row) {
  if (first_ <= last_ && !options_.shown_values.empty()) {
    const std::span<const PositionedValue> all = options_.shown_values;
    auto before = [](const PositionedValue& v, std::uint64_t row) { return v.row < row; };
    const auto lo = std::lower_bound(all.begin(), all.end(), first_, before);
    const auto hi = std::lower_bound(lo, all.end(), last_ + 1, before);
    shown_ = all.subspan(static_cast<std::size_t>(lo - all.begin()), static_cast<std::size_t>(hi - lo));
  }
  if (!with_sources_ || first_ > last_) return;
  if (options_.formulas && options_.sorted_formula_positions) {
    const std::vector<CellPosition>& all = *options_.sorted_formula_positions;
    const auto lo = std::lower_bound(all.begin(), all.end(), CellPosition{static_cast<std::uint32_t>(first_), 0});
    for (auto it = lo; it != all.end() && it->row <= last_; ++it) points_.push_back(*it);
  } else if (options_.formulas) {
    sheet_.formula_cells_iter([&](std::uint32_t r, std::uint16_t c, const Formula&) {
      if (r >= first_ && r <= last_) points_.push_back({r, c});
    });
  }
  if (options_.hyperlinks) {
    const HyperlinkMap& links = sheet_.hyperlinks();
    for (auto it = links.lower_bound(CellAddress{static_cast<std::uint32_t>(first_), 0, false, false});
         it != links.end() && it->first.row <= last_; ++it) {
      points_.push_back({it->first.row, it->first.col});
    }
  }
  if (options_.comments) {
    for (const Drawing& d : sheet_.drawings().items()) {
      const DrawingComment* c = d.comment();
      if (c && c->row >= first_ && c->row <= last_) comments_.emplace_back(CellPosition{c->row, c->col}, c);
    }
    // The first note of a cell in drawing order is the cell's note.
    std::stable_sort(comments_.begin(), comments_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    comments_.erase(std::unique(comments_.begin(), comments_.end(),
                                [](const auto& a, const auto& b) { return a.first == b.first; }),
                    comments_.end());
    for (const auto& [position, comment] : comments_) points_.push_back(position);
  }
  std::sort(points_.begin(), points_.end());
  points_.erase(std::unique(points_.begin(), points_.end()), points_.end());
  if (options_.merges) merges_ = std::make_unique<MergeSweep>(sheet_, first_, last_);
}

RowWindow::~RowWindow() = default;

std::uint64_t RowWindow::next_source_row(std::uint64_t row) {
  if (!with_sources_) return kNone;
  while (point_ < points_.size() && points_[point_].row < row) ++point_;
  std::uint64_t next = point_ < points_.size() ? points_[point_].row : kNone;
  if (merges_) next = std::min(next, merges_->next_row(row));
  return next;
}

// The last row that positions past the window's stored cells may take: the
// window's last row, cut at the sheet's last used row; none when the used
// range ends above the window.
std::optional<std::uint64_t> RowWindow::last_row_cap() {
  if (last_ < kMaxRow && sheet_.cells().next_stored_row(last_ + 1, kMaxRow)) return last_;
  if (!options_.shown_values.empty() && options_.shown_values.back().row > last_) return last_;
  std::optional<std::uint64_t> used = last_stored_row_;
  bool any_formula = false;
  auto formula_row = [&](std::uint32_t r) {
    any_formula = true;
    if (r >= first_ && (!used || r > *used)) used = r;
  };
  // A sheet written in blocks asks once per block: the sorted positions
  // answer at once where a walk of the formula map would cost the whole
  // map each time (a data table of a million cells in 256-row blocks).
  if (const std::vector<CellPosition>* sorted = options_.sorted_formula_positions) {
    if (!sorted->empty()) formula_row(sorted->back().row);
  } else {
    sheet_.formula_cells_iter([&](std::uint32_t r, std::uint16_t, const Formula&) { formula_row(r); });
  }
  if (used) return std::min(*used, last_);
  // A sheet without a used range counts its last row as row 0.
  if (first_ == 0 && !any_formula) return 0;
  return std::nullopt;
}

bool RowWindow::next() {
  while (cursor_ <= last_) {
    std::optional<std::uint64_t> stored;
    if (!stored_done_) {
      stored = sheet_.cells().next_stored_row(cursor_, last_);
      stored_done_ = !stored;
    }
    if (const std::optional<std::uint64_t> shown = next_shown_row(cursor_)) {
      stored = stored ? std::min(*stored, *shown) : *shown;
    }
    const std::uint64_t source = next_source_row(cursor_);
    std::uint64_t r = 0;
    if (stored) {
      r = std::min<std::uint64_t>(*stored, source);
    } else {
      if (source == kNone) return false;
      // Past the window's last stored cell: only up to the last used row.
      if (!cap_known_) {
        cap_ = last_row_cap();
        cap_known_ = true;
      }
      if (!cap_ || source > *cap_) return false;
      r = source;
    }
    const bool with_stored = stored && *stored == r;
    if (with_stored) last_stored_row_ = r;
    read_row(r, with_stored);
    cursor_ = r + 1;
    if (!cells_.empty()) return true;
  }
  return false;
}

std::optional<std::uint64_t> RowWindow::next_shown_row(std::uint64_t row) {
  while (shown_next_ < shown_.size() && shown_[shown_next_].row < row) ++shown_next_;
  if (shown_next_ < shown_.size()) return shown_[shown_next_].row;
  return std::nullopt;
}

// The shown values of the row in hand, in place of the values read.
void RowWindow::show_values(std::uint64_t row) {
  std::size_t at = 0;
  for (; shown_next_ < shown_.size() && shown_[shown_next_].row == row; ++shown_next_) {
    const PositionedValue& shown = shown_[shown_next_];
    while (at < cells_.size() && cells_[at].col < shown.col) ++at;
    if (at == cells_.size() || cells_[at].col != shown.col) {
      WindowCell cell;
      fill_cell(cell, row_, shown.col, nullptr);
      cells_.insert(cells_.begin() + static_cast<std::ptrdiff_t>(at), cell);
    }
    cells_[at].value = &shown.value;
    cells_[at].spill_target = false;
    ++at;
  }
}

void RowWindow::add_cell(std::uint32_t row, std::uint16_t col, const CellStorage::Entry* entry) {
  // Filled in place: a cell built aside and copied in is read back in wide
  // words right after its narrow fields were written, which stalls.
  fill_cell(cells_.emplace_back(), row, col, entry);
}

void RowWindow::fill_cell(WindowCell& cell, std::uint32_t row, std::uint16_t col, const CellStorage::Entry* entry) {
  cell.col = col;
  if (entry != nullptr) {
    cell.value = &sheet_.resolved_value(entry->value);
    cell.style = entry->style;
    cell.stored = true;
    cell.spill_target = entry->value.is_spill_target();
    cell.stored_value = &entry->value;
  } else {
    cell.value = &kEmptyValue;
  }
  if (merges_) cell.merge = merges_->lookup(col);
  if (options_.hyperlinks) cell.hyperlink = sheet_.hyperlink_at(row, col);
  if (options_.formulas) cell.formula = sheet_.formula_at(row, col);
  if (!comments_.empty()) {
    const CellPosition at{row, col};
    const auto it = std::lower_bound(comments_.begin(), comments_.end(), at,
                                     [](const auto& entry, const CellPosition& p) { return entry.first < p; });
    if (it != comments_.end() && it->first == at) cell.comment = it->second;
  }
}

void RowWindow::read_row(std::uint64_t r, bool with_stored) {
  cells_.clear();
  row_ = static_cast<std::uint32_t>(r);
  const std::span<const CellStorage::Entry> entries =
      with_stored ? sheet_.cells().row_entries(r) : std::span<const CellStorage::Entry>();
  auto counts = [this](const CellStorage::Entry& e) {
    return !e.value.is_empty() || (options_.styled_cells && e.style != 0);
  };
  if (!with_sources_) {
    for (const CellStorage::Entry& e : entries) {
      if (counts(e)) add_cell(row_, e.col, &e);
    }
    if (!shown_.empty()) show_values(r);
    return;
  }

  // Stored cells merged in column order with the positions of the sources.
  while (point_ < points_.size() && points_[point_].row < r) ++point_;
  std::size_t point_end = point_;
  while (point_end < points_.size() && points_[point_end].row == r) ++point_end;
  static const std::vector<std::pair<std::uint32_t, std::uint32_t>> kNoIntervals;
  const std::vector<std::pair<std::uint32_t, std::uint32_t>>* intervals = &kNoIntervals;
  if (merges_) {
    merges_->enter_row(r);
    intervals = &merges_->intervals();
  }

  constexpr std::uint32_t kEnd = std::numeric_limits<std::uint32_t>::max();
  std::size_t a = 0, b = point_, k = 0;
  while (a < entries.size() && !counts(entries[a])) ++a;
  std::uint32_t interval_col = intervals->empty() ? kEnd : (*intervals)[0].first;
  for (;;) {
    std::uint32_t c = kEnd;
    if (a < entries.size()) c = entries[a].col;
    if (b < point_end) c = std::min<std::uint32_t>(c, points_[b].col);
    if (k < intervals->size()) c = std::min(c, interval_col);
    if (c == kEnd) break;
    const CellStorage::Entry* entry = nullptr;
    if (a < entries.size() && entries[a].col == c) {
      entry = &entries[a++];
      while (a < entries.size() && !counts(entries[a])) ++a;
    }
    while (b < point_end && points_[b].col == c) ++b;
    if (k < intervals->size() && interval_col == c) {
      if (interval_col == (*intervals)[k].second) {
        if (++k < intervals->size()) interval_col = (*intervals)[k].first;
      } else {
        ++interval_col;
      }
    }
    add_cell(row_, static_cast<std::uint16_t>(c), entry);
  }
  point_ = point_end;
  if (!shown_.empty()) show_values(r);
}

MergeFacts merge_facts_at(const Worksheet& sheet, std::uint64_t row, std::uint64_t col) {
  MergeFacts out;
  if (row > kMaxRow || col > kMaxColumn) return out;
  const auto r32 = static_cast<std::uint32_t>(row);
  const auto c16 = static_cast<std::uint16_t>(col);
  std::size_t origins = 0;
  for (const CellRange& found : sheet.cells().merged_regions_meeting(cell_range_from_corners(r32, c16, r32, c16))) {
    const CellRange r = normal(found);
    if (r.start.row == r32 && r.start.col == c16) {
      ++origins;
      out.span = MergeSpan{r.end.row - r32 + 1, std::uint32_t{r.end.col} - c16 + 1u};
    } else {
      out.secondary = true;
    }
  }
  if (origins > 1) out.span = first_origin_span(sheet, r32, c16);
  return out;
}

std::uint32_t last_used_row(const Worksheet& sheet) {
  std::optional<CellRange> used = sheet.used_range();
  return used ? used->end.row : 0;
}

}  // namespace tabvell::core
