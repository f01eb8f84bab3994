#include "python/row_reader.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/cell_value.h"

namespace tabvell::py {
namespace {

using core::CellPosition;
using core::CellRange;
using core::CellValue;
using core::Worksheet;

constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

// Whether any stored cell lies at `row` or below. The storage walk has no
// early exit, so the first cell met ends it by unwinding: the cost is the
// rows skipped before that cell, never the cells after it.
struct CellFound {};
bool any_cell_from(const Worksheet& sheet, std::uint64_t row) {
  if (row > core::kMaxRow) return false;
  try {
    sheet.cells_in_rows(row, core::kMaxRow,
                        [](std::uint32_t, std::uint16_t, const CellValue&, std::uint32_t) { throw CellFound{}; });
  } catch (const CellFound&) {
    return true;
  }
  return false;
}

// A stored cell of the window that is a candidate by itself (it has a
// value, or a style when styles are asked for).
struct WindowCell {
  std::uint16_t col;
  const CellValue* value;
  std::uint32_t style;
};

// Corners in order; files may store a region with its corners swapped.
CellRange normal(CellRange r) {
  if (r.start.row > r.end.row) std::swap(r.start.row, r.end.row);
  if (r.start.col > r.end.col) std::swap(r.start.col, r.end.col);
  return r;
}

// The span of the first region added (in the sheet's order) whose top-left
// cell is (row, col): several regions may start there when a file holds
// overlapping ones.
MergeSpanValue first_origin_span(const Worksheet& sheet, std::uint32_t row, std::uint16_t col) {
  for (const CellRange& stored : sheet.merged_regions()) {
    const CellRange r = normal(stored);
    if (r.start.row == row && r.start.col == col) {
      return {r.end.row - row + 1, std::uint32_t{r.end.col} - col + 1u};
    }
  }
  return {1, 1};
}

// The merged regions meeting a window, swept row by row: for the row in
// hand, the regions covering it sorted by first column, so a position is
// looked up among the few regions of its own row.
class MergeSweep {
 public:
  MergeSweep(const Worksheet& sheet, std::uint64_t first, std::uint64_t last) : sheet_(sheet) {
    if (first > core::kMaxRow) return;
    const CellRange window = core::cell_range_from_corners(
        static_cast<std::uint32_t>(first), 0, static_cast<std::uint32_t>(std::min<std::uint64_t>(last, core::kMaxRow)),
        core::kMaxColumn);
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

  MergeInfo lookup(std::uint16_t col) const {
    MergeInfo out;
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
        out.span = MergeSpanValue{r->end.row - r->start.row + 1, std::uint32_t{r->end.col} - col + 1u};
      } else {
        out.secondary = true;
      }
    }
    // Several regions with this top-left cell (files may hold overlapping
    // regions): the first one added gives the span.
    if (origins > 1) out.span = first_origin_span(sheet_, static_cast<std::uint32_t>(row_), col);
    return out;
  }

 private:
  void drop_ended(std::uint64_t row) {
    const auto kept = std::remove_if(active_.begin(), active_.end(),
                                     [row](const CellRange* r) { return r->end.row < row; });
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

class WindowReader {
 public:
  WindowReader(const Worksheet& sheet, const RowReadOptions& options, std::uint64_t first, std::uint64_t last)
      : sheet_(sheet), o_(options), first_(first), last_(last) {
    attach_ = o_.include_styles || o_.include_merge_info || o_.include_hyperlinks || o_.include_comments ||
              o_.include_formulas || o_.include_images;
  }

  std::vector<RowValue> read() {
    if (!o_.include_merge_info && !o_.include_hyperlinks && !o_.include_formulas) {
      read_stored_cells_only();
    } else {
      read_with_sources();
    }
    flush();
    return std::move(rows_);
  }

 private:
  bool is_candidate(const CellValue& v, std::uint32_t style) const {
    return !v.is_empty() || (o_.include_styles && style != 0);
  }

  // Only stored cells can be reported: one pass over the window's rows.
  void read_stored_cells_only() {
    sheet_.cells_in_rows(first_, last_, [&](std::uint32_t r, std::uint16_t c, const CellValue& v, std::uint32_t s) {
      if (is_candidate(v, s)) emit(r, c, &v, s);
    });
  }

  // Stored cells merged row by row with the positions of the other sources.
  // The notes of a sheet are not part of its model, so comments add no
  // positions and attach nothing.
  void read_with_sources() {
    collect_points();
    if (o_.include_merge_info) merges_.emplace(sheet_, first_, last_);

    std::uint64_t row_in_hand = kNone;
    std::uint64_t cursor = first_;  // rows before it are done
    std::vector<WindowCell> row_cells;
    sheet_.cells_in_rows(first_, last_, [&](std::uint32_t r, std::uint16_t c, const CellValue& v, std::uint32_t s) {
      if (r != row_in_hand) {
        if (row_in_hand != kNone) {
          source_rows_before(row_in_hand, cursor);
          read_row(row_in_hand, row_cells);
          cursor = row_in_hand + 1;
          row_cells.clear();
        }
        row_in_hand = r;
        last_cell_row_ = r;
      }
      if (is_candidate(v, s)) row_cells.push_back({c, &v, s});
    });
    if (row_in_hand != kNone) {
      source_rows_before(row_in_hand, cursor);
      read_row(row_in_hand, row_cells);
      cursor = row_in_hand + 1;
    }
    // Rows below the last stored cell of the window: only up to the last
    // used row of the sheet.
    if (next_source_row(cursor) == kNone) return;
    std::optional<std::uint64_t> cap = last_row_cap();
    if (cap && *cap >= cursor) source_rows_before(*cap + 1, cursor);
  }

  // Formula and hyperlink positions of the window's rows, sorted, each once.
  void collect_points() {
    if (o_.include_formulas) {
      sheet_.formula_cells_iter([&](std::uint32_t r, std::uint16_t c, const core::Formula&) {
        if (r >= first_ && r <= last_) points_.push_back({r, c});
      });
    }
    if (o_.include_hyperlinks && first_ <= core::kMaxRow) {
      const core::HyperlinkMap& links = sheet_.hyperlinks();
      for (auto it = links.lower_bound(core::CellAddress{static_cast<std::uint32_t>(first_), 0, false, false});
           it != links.end() && it->first.row <= last_; ++it) {
        points_.push_back({it->first.row, it->first.col});
      }
    }
    std::sort(points_.begin(), points_.end());
    points_.erase(std::unique(points_.begin(), points_.end()), points_.end());
  }

  // The first row at or after `row` holding a position of another source.
  std::uint64_t next_source_row(std::uint64_t row) {
    while (point_ < points_.size() && points_[point_].row < row) ++point_;
    std::uint64_t next = point_ < points_.size() ? points_[point_].row : kNone;
    if (merges_) next = std::min(next, merges_->next_row(row));
    return next;
  }

  // Reads the rows in [cursor, limit) that only other sources fill.
  void source_rows_before(std::uint64_t limit, std::uint64_t& cursor) {
    static const std::vector<WindowCell> kNoCells;
    for (;;) {
      const std::uint64_t r = next_source_row(cursor);
      if (r == kNone || r >= limit) return;
      read_row(r, kNoCells);
      cursor = r + 1;
    }
  }

  // The last row that positions past the window's stored cells may take:
  // the window's last row, cut at the sheet's last used row; none when the
  // used range ends above the window.
  std::optional<std::uint64_t> last_row_cap() {
    if (any_cell_from(sheet_, last_ + 1)) return last_;
    std::optional<std::uint64_t> used;
    if (last_cell_row_ != kNone) used = last_cell_row_;
    bool any_formula = false;
    sheet_.formula_cells_iter([&](std::uint32_t r, std::uint16_t, const core::Formula&) {
      any_formula = true;
      if (r >= first_ && (!used || r > *used)) used = r;
    });
    if (used) return std::min(*used, last_);
    // A sheet without a used range counts its last row as row 0.
    if (first_ == 0 && !any_formula) return 0;
    return std::nullopt;
  }

  void read_row(std::uint64_t r, const std::vector<WindowCell>& cells) {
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
    std::uint32_t interval_col = intervals->empty() ? kEnd : (*intervals)[0].first;
    const auto row = static_cast<std::uint32_t>(r);
    for (;;) {
      std::uint32_t c = kEnd;
      if (a < cells.size()) c = cells[a].col;
      if (b < point_end) c = std::min<std::uint32_t>(c, points_[b].col);
      if (k < intervals->size()) c = std::min(c, interval_col);
      if (c == kEnd) break;
      const WindowCell* cell = nullptr;
      if (a < cells.size() && cells[a].col == c) cell = &cells[a++];
      while (b < point_end && points_[b].col == c) ++b;
      if (k < intervals->size() && interval_col == c) {
        if (interval_col == (*intervals)[k].second) {
          if (++k < intervals->size()) interval_col = (*intervals)[k].first;
        } else {
          ++interval_col;
        }
      }
      const auto col = static_cast<std::uint16_t>(c);
      if (cell) {
        emit(row, col, cell->value, cell->style);
      } else {
        emit(row, col, nullptr, 0);
      }
    }
    point_ = point_end;
  }

  // One position: left out by the skip options, else its text and the facts
  // asked for. `stored` is null where no cell is stored.
  void emit(std::uint32_t row, std::uint16_t col, const CellValue* stored, std::uint32_t style) {
    static const CellValue kEmpty;
    CellValue element;
    const CellValue* value = stored ? stored : &kEmpty;
    if (value->is_spill_target()) {
      element = sheet_.get_cell(row, col);
      value = &element;
    }
    if ((o_.skip_blank_values && core::cell_value_is_blank(*value)) || (o_.skip_empty_values && value->is_empty())) {
      return;
    }

    RowCellValue cell;
    cell.col = col;
    if (o_.use_formatted_values) {
      cell.value = sheet_.formatted_value_at(row, col);
    } else if (o_.use_calculated_values) {
      std::optional<CellValue> calculated = sheet_.calculated_value_at(row, col);
      if (calculated) cell.value = core::cell_value_to_text(*calculated);
    } else {
      cell.value = core::cell_value_to_text(*value);
    }
    if (attach_) cell.extras = attachments(row, col, style);

    if (!has_row_ || current_.index != row) {
      flush();
      current_.index = row;
      has_row_ = true;
      // Rows of a sheet tend to be alike: room for as many cells as the
      // last row had saves the growth steps.
      current_.cells.reserve(last_row_size_);
    }
    current_.cells.push_back(std::move(cell));
  }

  std::shared_ptr<const RowCellExtras> attachments(std::uint32_t row, std::uint16_t col, std::uint32_t style) {
    RowCellExtras e;
    bool any = false;
    if (o_.include_styles && style != 0) {
      if (const core::Style* s = sheet_.cells().style_pool().get(style)) {
        e.style = *s;
        any = true;
      }
    }
    if (merges_) {
      const MergeInfo m = merges_->lookup(col);
      if (m.span) {
        e.merge_span = m.span;
        any = true;
      }
      if (m.secondary) e.merged_secondary = any = true;
    }
    if (o_.include_hyperlinks) {
      if (const core::Hyperlink* link = sheet_.hyperlink_at(row, col)) {
        e.hyperlink = hyperlink_to_py(*link);
        any = true;
      }
    }
    if (o_.include_formulas) {
      if (std::optional<std::string_view> text = sheet_.formula_text_at(row, col)) {
        e.formula = std::string(*text);
        any = true;
      }
    }
    if (o_.include_images) {
      if (std::optional<core::CalculationImage> image = sheet_.calculation_image_at(row, col)) {
        e.image = calculation_image_value(*image);
        any = true;
      }
    }
    if (!any) return nullptr;
    return std::make_shared<const RowCellExtras>(std::move(e));
  }

  void flush() {
    if (has_row_ && !current_.cells.empty()) {
      last_row_size_ = std::min<std::size_t>(current_.cells.size(), core::kMaxColumn + 1u);
      rows_.push_back(std::move(current_));
    }
    current_ = RowValue();
    has_row_ = false;
  }

  const Worksheet& sheet_;
  const RowReadOptions& o_;
  const std::uint64_t first_;
  const std::uint64_t last_;
  bool attach_ = false;

  std::vector<CellPosition> points_;  // formula and hyperlink positions
  std::size_t point_ = 0;
  std::optional<MergeSweep> merges_;
  std::uint64_t last_cell_row_ = kNone;  // last window row holding a stored cell

  std::vector<RowValue> rows_;
  RowValue current_;
  bool has_row_ = false;
  std::size_t last_row_size_ = 1;
};

}  // namespace

std::vector<RowValue> read_row_window(const Worksheet& sheet, std::uint32_t start_row, std::uint32_t max_rows,
                                      const RowReadOptions& options) {
  if (max_rows == 0) return {};
  const std::uint64_t last = std::min<std::uint64_t>(std::uint64_t{start_row} + max_rows - 1,
                                                     std::numeric_limits<std::uint32_t>::max());
  return WindowReader(sheet, options, start_row, last).read();
}

MergeInfo merge_info_at(const Worksheet& sheet, std::uint64_t row, std::uint64_t col) {
  MergeInfo out;
  if (row > core::kMaxRow || col > core::kMaxColumn) return out;
  const auto r32 = static_cast<std::uint32_t>(row);
  const auto c16 = static_cast<std::uint16_t>(col);
  std::size_t origins = 0;
  for (const CellRange& found : sheet.cells().merged_regions_meeting(core::cell_range_from_corners(r32, c16, r32, c16))) {
    const CellRange r = normal(found);
    if (r.start.row == r32 && r.start.col == c16) {
      ++origins;
      out.span = MergeSpanValue{r.end.row - r32 + 1, std::uint32_t{r.end.col} - c16 + 1u};
    } else {
      out.secondary = true;
    }
  }
  if (origins > 1) out.span = first_origin_span(sheet, r32, c16);
  return out;
}

std::uint32_t row_extent(const Worksheet& sheet) {
  std::optional<CellRange> used = sheet.used_range();
  return used ? used->end.row : 0;
}

}  // namespace tabvell::py
