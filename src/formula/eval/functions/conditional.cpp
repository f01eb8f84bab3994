// Counting and aggregating the cells that criteria select: COUNTIF, SUMIF,
// AVERAGEIF, COUNTIFS, SUMIFS, AVERAGEIFS, MAXIFS and MINIFS; and counting
// values and blanks: COUNTA and COUNTBLANK.
//
// Ranges are read in place from the cell store. When every range is one
// column of one sheet starting on the same row (the usual layout), the rows
// are walked once: each row's cells are found, the criteria tested in turn
// until one fails, and the target's cell folded into running values. Any
// other layout is read a block of rows at a time: each criterion marks the
// positions of the block it selects (visiting only the stored cells; the
// empty positions take what the criterion says of an empty cell), later
// criteria test only the positions still selected, and the target's
// selected cells are folded. Past the last stored row of every range the
// positions are all empty and are counted at once, so a whole column costs
// its stored cells. A criterion given as an array (or a range of criteria)
// lifts the call: one result per criterion.
//
// In a calculation, columns side by side that several formulas read are
// read once into criteria columns the calculation shares (classes of equal
// values, CriteriaColumn): each criterion is tested once per class, the
// criterion selecting the fewest positions lists them, the others look
// their classes up, and formulas selecting the same classes share the
// positions found; the cost of many formulas is then what they select.
//
// A sum range of SUMIF and AVERAGEIF given as a reference stands for the
// rectangle of the criteria range's shape from its top-left cell, as
// spreadsheets read it (SUMIF(A1:A10,">0",B1) adds B1:B10).
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <tuple>

#include "core/workbook.h"
#include "formula/eval/eval_context.h"
#include "formula/eval/functions/args.h"
#include "formula/eval/functions/criteria.h"
#include "formula/eval/functions/criteria_columns.h"

namespace tabvell::formula::functions {
namespace {

// Positions marked per block: small enough to stay in the nearest cache.
constexpr std::uint64_t kBlockCells = 2048;

// A range argument read by position: a rectangle of a sheet at its written
// size, an array, or a single value.
class Grid {
 public:
  // A reference of several areas is read as the column of values the engine
  // makes of it.
  static Grid of(const RangeArg& r, const EvalContext& ctx) {
    Grid g;
    g.ctx_ = &ctx;
    if (r.is_reference() && r.areas().size() == 1) {
      g.area_ = r.areas()[0];
      g.rows_ = g.area_->rows();
      g.cols_ = g.area_->cols();
      g.live_rows_ = g.stored_rows();
      return g;
    }
    g.value_ = r.is_reference() ? r.to_value() : r.value();
    if (g.value_.is_array()) {
      g.rows_ = g.live_rows_ = g.value_.as_array().rows();
      g.cols_ = g.value_.as_array().cols();
    }
    return g;
  }

  // A reference: the rectangle of rows x cols from its top-left cell (cut at
  // the sheet's edge). Anything else stays as it is.
  Grid resized(std::uint64_t rows, std::uint64_t cols) const {
    if (!area_) return *this;
    Grid g = *this;
    core::CellRange& r = g.area_->range;
    r.end.row = static_cast<std::uint32_t>(std::min<std::uint64_t>(r.start.row + rows - 1, core::kMaxRow));
    r.end.col = static_cast<std::uint16_t>(std::min<std::uint64_t>(r.start.col + cols - 1, core::kMaxColumn));
    g.rows_ = rows;
    g.cols_ = cols;
    g.live_rows_ = g.stored_rows();
    return g;
  }

  // A reference or an array: something with rows and columns.
  bool has_shape() const { return area_ || value_.is_array(); }
  // The value of a single-value argument (an error value included).
  const FormulaValue& value() const { return value_; }
  std::uint64_t rows() const { return rows_; }
  std::uint64_t cols() const { return cols_; }
  // Rows past this one hold only empty positions.
  std::uint64_t live_rows() const { return live_rows_; }
  // The rectangle of a reference; null for an array or a single value.
  const core::SheetRange* area() const { return area_ ? &*area_ : nullptr; }
  const EvalContext& ctx() const { return *ctx_; }
  const core::Worksheet* sheet() const {
    return area_ && ctx_->workbook ? ctx_->workbook->worksheet(area_->sheet) : nullptr;
  }

  // f(row, col, element) for the positions that are not empty in rows
  // [r0, r1) and columns [0, max_cols); false from f stops the visit.
  template <class F>
  bool visit(std::uint64_t r0, std::uint64_t r1, std::uint64_t max_cols, F&& f) const {
    r1 = std::min(r1, rows_);
    max_cols = std::min(max_cols, cols_);
    if (r0 >= r1 || max_cols == 0) return true;
    if (area_) {
      const core::CellRange& whole = area_->range;
      const core::Worksheet* ws = sheet();
      if (!ws) return true;
      // Rows and columns cut at the sheet's edge are empty.
      const std::uint64_t first = whole.start.row + r0;
      const std::uint64_t last = std::min<std::uint64_t>(whole.start.row + r1 - 1, whole.end.row);
      const std::uint16_t c0 = whole.start.col;
      const std::uint64_t c1 = std::min<std::uint64_t>(c0 + max_cols - 1, whole.end.col);
      const core::CellStorage& cells = ws->cells();
      FormulaValue held;
      for (std::uint64_t row = first; row <= last; ++row) {
        const auto entries = cells.row_entries(row);
        auto it = entries.begin();
        if (c0 > 0) {
          it = std::lower_bound(entries.begin(), entries.end(), c0,
                                [](const core::CellStorage::Entry& e, std::uint16_t c) { return e.col < c; });
        }
        for (; it != entries.end() && it->col <= c1; ++it) {
          Element e;
          if (!cell_element(static_cast<std::uint32_t>(row), it->col, it->value, e, held)) continue;
          if (!f(row - whole.start.row, std::uint64_t{it->col} - c0, e)) return false;
        }
      }
      return true;
    }
    const FormulaArray& a = value_.as_array();
    for (std::uint64_t i = r0; i < r1; ++i) {
      const auto row = a.row(i);
      for (std::uint64_t k = 0; k < max_cols; ++k) {
        if (row[k].is_empty()) continue;
        if (!f(i, k, Element::of(row[k]))) return false;
      }
    }
    return true;
  }

  // A stored cell as an element; false for an empty one. Spilled cells and
  // rich text are read as the evaluator reads one cell, into `held`.
  bool cell_element(std::uint32_t row, std::uint16_t col, const core::CellValue& v, Element& e,
                    FormulaValue& held) const {
    switch (v.kind()) {
      case core::CellValueKind::Number:
        e.kind = FormulaValue::Kind::Number;
        e.number = v.as_number();
        return true;
      case core::CellValueKind::Text:
        e.kind = FormulaValue::Kind::String;
        e.text = v.text_view();
        return true;
      case core::CellValueKind::Boolean:
        e.kind = FormulaValue::Kind::Boolean;
        e.boolean = v.as_boolean();
        return true;
      case core::CellValueKind::Error:
        e.kind = FormulaValue::Kind::Error;
        e.error = v.as_error();
        return true;
      case core::CellValueKind::Empty: return false;
      default:
        held = read_cell_at(*ctx_, area_->sheet, row, col);
        e = Element::of(held);
        return !held.is_empty();
    }
  }

 private:
  // The rows of the area up to its sheet's last stored row: below it every
  // position reads as empty (a formula cell without a stored value too).
  // Found from the store's end rather than from the used rectangle, whose
  // columns cost a look at every row.
  std::uint64_t stored_rows() const {
    const core::Worksheet* ws = sheet();
    const auto last = ws ? ws->cells().last_stored_row() : std::nullopt;
    const std::uint32_t start = area_->range.start.row;
    if (!last || *last < start) return 0;
    return std::min<std::uint64_t>(rows_, std::uint64_t{*last} - start + 1);
  }

  const EvalContext* ctx_ = nullptr;
  std::optional<core::SheetRange> area_;
  FormulaValue value_;
  std::uint64_t rows_ = 0;
  std::uint64_t cols_ = 0;
  std::uint64_t live_rows_ = 0;
};

enum class Fold : std::uint8_t { kCount, kSum, kAverage, kMax, kMin };

struct Condition {
  Grid grid;
  Criterion criterion;
};

// What the selected positions add up to.
struct Tally {
  double count = 0;    // positions selected (COUNTIF, COUNTIFS)
  double sum = 0;      // numbers folded, added in visiting order
  double numbers = 0;
  double best = 0;
  std::optional<CellError> error;  // a selected error: the result

  void take(Fold fold, double x) {
    if (fold == Fold::kMax) best = numbers == 0 || x > best ? x : best;
    if (fold == Fold::kMin) best = numbers == 0 || x < best ? x : best;
    sum += x;
    numbers += 1;
  }
};

FormulaValue result_of(Fold fold, const Tally& t) {
  if (t.error) return error_value(*t.error);
  switch (fold) {
    case Fold::kCount: return FormulaValue::number(t.count);
    case Fold::kSum: return number_result(t.sum);
    case Fold::kAverage:
      if (t.numbers == 0) return error_value(CellError::Div0);
      return number_result(t.sum / t.numbers);
    case Fold::kMax:
    case Fold::kMin: return number_result(t.numbers == 0 ? 0.0 : t.best);
  }
  return error_value(CellError::Value);
}

// The empty result: nothing selected or nothing to fold.
FormulaValue empty_result(Fold fold) { return result_of(fold, Tally{}); }

// Walks the rows x cols positions in order, testing the conditions in turn
// at each and folding the source's selected cells (none for a count). The
// source is aligned with the conditions at its top-left corner; positions
// outside it are skipped.
// Whether every range is one column of one sheet, all starting on the same
// row: the common layout, walked row by row in one pass.
bool aligned_columns(std::span<const Condition> conditions, const Grid* source) {
  const core::SheetRange* first = conditions.front().grid.area();
  if (!first || !conditions.front().grid.sheet()) return false;
  auto aligned = [&](const Grid& g) {
    const core::SheetRange* a = g.area();
    return a && g.cols() == 1 && a->sheet == first->sheet && a->range.start.row == first->range.start.row;
  };
  for (const Condition& c : conditions) {
    if (!aligned(c.grid)) return false;
  }
  return !source || aligned(*source);
}

// The stored cell of a row at a column, or null.
const core::CellStorage::Entry* entry_at(std::span<const core::CellStorage::Entry> entries, std::uint16_t col) {
  // Rows of a table are short: looked through in order.
  if (entries.size() <= 8) {
    for (const core::CellStorage::Entry& e : entries) {
      if (e.col >= col) return e.col == col ? &e : nullptr;
    }
    return nullptr;
  }
  const auto it = std::lower_bound(entries.begin(), entries.end(), col,
                                   [](const core::CellStorage::Entry& e, std::uint16_t c) { return e.col < c; });
  return it != entries.end() && it->col == col ? &*it : nullptr;
}

Tally walk_blocks(std::span<const Condition> conditions, std::uint64_t live, std::uint64_t cols,
                  const Grid* source, Fold fold);

// What a criterion said of the texts it was tested on, by the texts'
// storage: a column of a table repeats a few shared texts (a region, a
// product), each then tested once. Only texts stored in cells are kept,
// which live as long as the call reads them, so no other text can take
// the address of one kept. A text is looked for in a few slots from the
// one its address picks; when they are all taken it replaces the first.
class TextVerdicts {
 public:
  // 0 or 1 when known, -1 otherwise.
  int find(std::string_view text) const {
    for (std::size_t i = index(text.data()), n = 0; n < kProbes; ++n, i = (i + 1) & kMask) {
      const Slot& s = slots_[i];
      if (s.data == text.data() && s.size == text.size()) return s.verdict;
      if (s.data == nullptr) return -1;
    }
    return -1;
  }
  void keep(std::string_view text, bool verdict) {
    const std::size_t home = index(text.data());
    std::size_t at = home;
    for (std::size_t i = home, n = 0; n < kProbes; ++n, i = (i + 1) & kMask) {
      if (slots_[i].data == nullptr) {
        at = i;
        break;
      }
    }
    slots_[at] = Slot{text.data(), text.size(), verdict};
  }

 private:
  struct Slot {
    const char* data = nullptr;  // null: free (an empty text is never kept)
    std::size_t size = 0;
    bool verdict = false;
  };
  static constexpr unsigned kBits = 6;
  static constexpr std::size_t kMask = (std::size_t{1} << kBits) - 1;
  static constexpr std::size_t kProbes = 4;
  static std::size_t index(const char* p) {
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(p) * 0x9E3779B97F4A7C15ull) >> (64 - kBits));
  }
  std::array<Slot, std::size_t{1} << kBits> slots_{};
};

// The walk over aligned columns: each row's cells are found once, and the
// criteria are tested in turn until one fails. Only the rows holding cells
// are visited; the empty ones are counted at the end.
Tally walk_rows(std::span<const Condition> conditions, std::uint64_t live, const Grid* source, Fold fold) {
  Tally t;
  const Grid& first = conditions.front().grid;
  const core::Worksheet& ws = *first.sheet();
  const core::CellStorage& cells = ws.cells();
  const std::uint32_t start = first.area()->range.start.row;
  bool all_match_empty = true;
  for (const Condition& c : conditions) all_match_empty = all_match_empty && c.criterion.matches_empty();
  std::vector<TextVerdicts> verdicts(conditions.size());
  const std::uint16_t source_col = source ? source->area()->range.start.col : 0;
  std::uint64_t stored = 0;
  FormulaValue held;
  if (live == 0) return t;
  cells.for_each_stored_row(start, std::uint64_t{start} + live - 1,
                            [&](std::uint32_t row, std::span<const core::CellStorage::Entry> entries) {
    ++stored;
    for (std::size_t k = 0; k < conditions.size(); ++k) {
      const Condition& c = conditions[k];
      Element e;
      const core::CellStorage::Entry* x = entry_at(entries, c.grid.area()->range.start.col);
      if (x && x->value.kind() == core::CellValueKind::Text && !x->value.text_view().empty()) {
        e.kind = FormulaValue::Kind::String;
        e.text = x->value.text_view();
        int known = verdicts[k].find(e.text);
        if (known < 0) {
          known = c.criterion.matches(e) ? 1 : 0;
          verdicts[k].keep(e.text, known != 0);
        }
        if (!known) return true;
        continue;
      }
      if (x) c.grid.cell_element(row, x->col, x->value, e, held);
      if (!c.criterion.matches(e)) return true;
    }
    if (!source) {
      t.count += 1;
      return true;
    }
    Element e;
    const core::CellStorage::Entry* x = entry_at(entries, source_col);
    if (!x || !source->cell_element(row, x->col, x->value, e, held)) return true;
    if (e.is_number()) t.take(fold, e.number);
    if (e.is_error()) {
      t.error = e.error;
      return false;
    }
    return true;
  });
  // The rows without cells: nothing to fold.
  if (!t.error && !source && all_match_empty) t.count += static_cast<double>(live - stored);
  return t;
}

// The criteria columns of the calculation that aligned columns read: the
// conditions' columns, then the source's. None without a cache, for short
// columns, past the cache's budget, and until the columns were met often
// enough to be worth reading into classes (CriteriaColumnSlot): a few
// formulas read their ranges in place.
struct SharedColumns {
  std::vector<std::shared_ptr<const CriteriaColumnSlot>> slots;  // per distinct column, by column
  std::vector<const CriteriaColumn*> columns;  // per condition, then the source's
};

// Columns shorter than this are walked in place.
constexpr std::uint64_t kSharedColumnRows = 256;

bool shared_columns(std::span<const Condition> conditions, const Grid* source, std::uint64_t live,
                    SharedColumns& out) {
  const Grid& first = conditions.front().grid;
  const EvalContext& ctx = first.ctx();
  EvalCache* cache = ctx.eval_cache;
  if (!cache || live < kSharedColumnRows || live > 0xFFFFFFFFull) return false;
  const core::SheetRange& area = *first.area();
  const core::Worksheet& ws = *first.sheet();
  const auto rows = static_cast<std::uint32_t>(live);
  // The distinct columns, ascending.
  std::vector<std::uint16_t> cols;
  for (const Condition& c : conditions) cols.push_back(c.grid.area()->range.start.col);
  if (source) cols.push_back(source->area()->range.start.col);
  std::vector<std::uint16_t> distinct = cols;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  bool ready = true;
  for (std::uint16_t col : distinct) {
    const core::SheetRange key = core::sheet_range(area.sheet, area.range.start.row, col,
                                                   static_cast<std::uint32_t>(area.range.start.row + live - 1), col);
    auto slot = cache->criteria_columns.find(key);
    if (!slot) {
      if (!cache->reserve_cells(live)) return false;
      bool inserted = false;
      std::tie(slot, inserted) =
          cache->criteria_columns.find_or_insert(key, [] { return std::make_shared<const CriteriaColumnSlot>(); });
      if (!inserted) cache->release_cells(live);
    }
    if (!slot->column() && !slot->meet()) ready = false;
    out.slots.push_back(std::move(slot));
  }
  if (!ready) return false;
  // The columns not read yet are read together, in one pass over the rows,
  // their slots held in column order meanwhile (another formula reading
  // some of them waits, then finds them read).
  std::vector<std::unique_lock<std::mutex>> held;
  std::vector<std::uint16_t> missing;
  std::vector<std::size_t> missing_at;
  for (std::size_t k = 0; k < distinct.size(); ++k) {
    if (out.slots[k]->column()) continue;
    held.emplace_back(out.slots[k]->reading());
    if (out.slots[k]->column()) continue;
    missing.push_back(distinct[k]);
    missing_at.push_back(k);
  }
  if (!missing.empty()) {
    std::vector<CriteriaColumn> read = CriteriaColumn::read(ctx, ws, area.sheet, area.range.start.row, missing, rows);
    for (std::size_t k = 0; k < missing.size(); ++k) out.slots[missing_at[k]]->publish(std::move(read[k]));
  }
  held.clear();
  for (std::uint16_t col : cols) {
    const std::size_t k = static_cast<std::size_t>(std::lower_bound(distinct.begin(), distinct.end(), col) - distinct.begin());
    out.columns.push_back(out.slots[k]->column());
  }
  return true;
}

// The walk over criteria columns: each criterion is tested once per class
// of its column; the criterion selecting the fewest positions lists them
// (in order), and the others look their classes up.
Tally walk_classes(std::span<const Condition> conditions, const SharedColumns& shared, std::uint64_t live,
                   bool has_source, Fold fold) {
  Tally t;
  const std::size_t n = conditions.size();
  struct Selection {
    std::vector<std::uint8_t> bits;  // per class, when every class was tested
    std::vector<std::uint32_t> ids;  // the classes selected otherwise, ascending
    std::uint64_t rows = 0;
  };
  std::vector<Selection> selections(n);
  std::size_t driver = 0;
  for (std::size_t i = 0; i < n; ++i) {
    Selection& s = selections[i];
    const CriteriaColumn& column = *shared.columns[i];
    column.select(conditions[i].criterion, s.bits, s.ids);
    if (s.bits.empty()) {
      for (std::uint32_t id : s.ids) s.rows += column.rows_in(id);
    } else {
      for (std::uint32_t id = 0; id < s.bits.size(); ++id) s.rows += s.bits[id] ? column.rows_in(id) : 0;
    }
    if (s.rows == 0) return t;
    if (s.rows < selections[driver].rows) driver = i;
  }
  auto selected = [&](std::size_t i, std::uint32_t position) {
    const Selection& s = selections[i];
    const std::uint32_t id = shared.columns[i]->class_at(position);
    return s.bits.empty() ? std::binary_search(s.ids.begin(), s.ids.end(), id) : s.bits[id] != 0;
  };
  const CriteriaColumn& column = *shared.columns[driver];
  std::vector<std::uint32_t> ids = selections[driver].ids;
  for (std::uint32_t id = 0; id < selections[driver].bits.size(); ++id) {
    if (selections[driver].bits[id]) ids.push_back(id);
  }
  // The positions every condition selects, in order: those of the
  // driver's classes that the others select too. Calls selecting the same
  // classes of the same columns (the same criteria, or criteria that select
  // alike) share them.
  std::span<const std::uint32_t> positions;
  std::shared_ptr<const std::vector<std::uint32_t>> kept;
  if (n == 1 && ids.size() == 1) {
    positions = column.rows_of(ids[0]);
  } else {
    std::vector<std::uint64_t> key;
    for (std::size_t i = 0; i < n; ++i) {
      key.push_back(shared.columns[i]->serial());
      const Selection& s = selections[i];
      if (s.bits.empty()) {
        key.push_back(s.ids.size());
        key.insert(key.end(), s.ids.begin(), s.ids.end());
      } else {
        key.push_back(s.bits.size() + (std::uint64_t{1} << 32));
        for (std::uint32_t id = 0; id < s.bits.size(); ++id) {
          if (s.bits[id]) key.push_back(id);
        }
      }
    }
    kept = column.remembered(key);
    if (!kept) {
      std::vector<std::uint32_t> found;
      auto others = [&](std::uint32_t position) {
        for (std::size_t i = 0; i < n; ++i) {
          if (i != driver && !selected(i, position)) return false;
        }
        return true;
      };
      if (ids.size() == 1) {
        for (std::uint32_t position : column.rows_of(ids[0])) {
          if (others(position)) found.push_back(position);
        }
      } else if (selections[driver].rows * 8 < live) {
        std::vector<std::uint32_t> all;
        all.reserve(selections[driver].rows);
        for (std::uint32_t id : ids) {
          const auto rows = column.rows_of(id);
          all.insert(all.end(), rows.begin(), rows.end());
        }
        std::sort(all.begin(), all.end());
        for (std::uint32_t position : all) {
          if (others(position)) found.push_back(position);
        }
      } else {
        for (std::uint32_t position = 0; position < live; ++position) {
          if (selected(driver, position) && others(position)) found.push_back(position);
        }
      }
      kept = column.remember(std::move(key), std::move(found));
    }
    positions = *kept;
  }
  const CriteriaColumn* source = has_source ? shared.columns.back() : nullptr;
  if (!source) {
    t.count = static_cast<double>(positions.size());
    return t;
  }
  for (std::uint32_t position : positions) {
    const Element e = source->element(source->class_at(position));
    if (e.is_number()) t.take(fold, e.number);
    if (e.is_error()) {
      t.error = e.error;
      return t;
    }
  }
  return t;
}

Tally walk(std::span<const Condition> conditions, std::uint64_t rows, std::uint64_t cols, const Grid* source,
           Fold fold) {
  std::uint64_t live = source ? source->live_rows() : 0;
  for (const Condition& c : conditions) live = std::max(live, c.grid.live_rows());
  live = std::min(live, rows);
  Tally t;
  if (aligned_columns(conditions, source)) {
    SharedColumns shared;
    t = shared_columns(conditions, source, live, shared)
            ? walk_classes(conditions, shared, live, source != nullptr, fold)
            : walk_rows(conditions, live, source, fold);
  } else {
    t = walk_blocks(conditions, live, cols, source, fold);
  }
  if (t.error) return t;
  // The positions past every stored row are empty: selected together or not
  // at all, with nothing to fold.
  if (!source && live < rows) {
    bool all = true;
    for (const Condition& c : conditions) all = all && c.criterion.matches_empty();
    if (all) t.count += static_cast<double>((rows - live) * cols);
  }
  return t;
}

// The walk over blocks of rows: each criterion marks the positions of a
// block it selects, the target's selected cells are folded.
Tally walk_blocks(std::span<const Condition> conditions, std::uint64_t live, std::uint64_t cols,
                  const Grid* source, Fold fold) {
  Tally t;
  const std::uint64_t block_rows = std::max<std::uint64_t>(1, kBlockCells / cols);
  std::vector<std::uint8_t> selected(block_rows * cols), marks(block_rows * cols);
  for (std::uint64_t b0 = 0; b0 < live; b0 += block_rows) {
    const std::uint64_t b1 = std::min(b0 + block_rows, live);
    const std::size_t n = (b1 - b0) * cols;
    std::fill_n(selected.begin(), n, std::uint8_t{1});
    bool any = true;
    for (const Condition& c : conditions) {
      const Criterion& crit = c.criterion;
      if (crit.matches_empty()) {
        // Unvisited positions are empty and stay selected.
        c.grid.visit(b0, b1, cols, [&](std::uint64_t r, std::uint64_t k, const Element& e) {
          std::uint8_t& s = selected[(r - b0) * cols + k];
          if (s && !crit.matches(e)) s = 0;
          return true;
        });
      } else {
        // Unvisited positions are empty and fall out.
        std::fill_n(marks.begin(), n, std::uint8_t{0});
        c.grid.visit(b0, b1, cols, [&](std::uint64_t r, std::uint64_t k, const Element& e) {
          const std::size_t p = (r - b0) * cols + k;
          if (selected[p] && crit.matches(e)) marks[p] = 1;
          return true;
        });
        selected.swap(marks);
      }
      any = std::find(selected.begin(), selected.begin() + static_cast<std::ptrdiff_t>(n), 1) !=
            selected.begin() + static_cast<std::ptrdiff_t>(n);
      if (!any) break;
    }
    if (!any) continue;
    if (!source) {
      for (std::size_t p = 0; p < n; ++p) t.count += selected[p];
      continue;
    }
    source->visit(b0, b1, cols, [&](std::uint64_t r, std::uint64_t k, const Element& e) {
      if (!selected[(r - b0) * cols + k]) return true;
      if (e.is_number()) t.take(fold, e.number);
      if (e.is_error()) t.error = e.error;
      return !t.error;
    });
    if (t.error) return t;
  }
  return t;
}

// --- One range and one criterion ----------------------------------------------

// COUNTIF(range, criterion), SUMIF and AVERAGEIF(range, criterion, [values]).
template <Fold kFold>
FunctionResult single_criterion(Args& a) {
  const Grid range = Grid::of(a.range(0), a.ctx());
  // An error given as criterion counts that error, an empty cell is the
  // number 0 (Criterion::parse).
  Criterion criterion = Criterion::parse(a.value(1), CriteriaRules::kConditional, date_1904(a));
  if (!range.has_shape()) {
    const FormulaValue& v = range.value();
    if (v.is_error()) return v;
    const bool match = criterion.matches(v);
    if (kFold == Fold::kCount) return FormulaValue::number(match ? 1 : 0);
    if (!match) return empty_result(kFold);
    FormulaValue taken = v;
    if (a.size() > 2) {
      const RangeArg& values = a.range(2);
      taken = values.is_reference() ? values.at(0, 0) : values.value();
    }
    if (taken.is_number() || taken.is_error()) return taken;
    return empty_result(kFold);
  }
  const std::uint64_t rows = range.rows(), cols = range.cols();
  std::optional<Grid> values;
  if (kFold != Fold::kCount && a.size() > 2) {
    const RangeArg& given = a.range(2);
    if (given.is_reference()) {
      values = Grid::of(given, a.ctx()).resized(rows, cols);
    } else if (given.value().is_error()) {
      return given.value();
    } else if (given.value().is_array()) {
      values = Grid::of(given, a.ctx());
    }
    // A single value is no range of values: the range itself is folded.
  }
  if (rows == 0 || cols == 0) return empty_result(kFold);
  Condition condition{range, std::move(criterion)};
  const Grid* source = kFold == Fold::kCount ? nullptr : values ? &*values : &condition.grid;
  return result_of(kFold, walk(std::span<const Condition>(&condition, 1), rows, cols, source, kFold));
}

// --- Pairs of criteria range and criterion --------------------------------------

// COUNTIFS(range1, criterion1, ...) and SUMIFS, AVERAGEIFS, MAXIFS and
// MINIFS(values, range1, criterion1, ...).
template <Fold kFold>
FunctionResult multi_criteria(Args& a) {
  constexpr bool kCount = kFold == Fold::kCount;
  const std::size_t first_pair = kCount ? 0 : 1;
  if (a.size() < first_pair + 2 || (a.size() - first_pair) % 2 != 0) return error_value(CellError::Value);
  const Grid first = Grid::of(a.range(0), a.ctx());
  if (!first.has_shape()) {
    if (first.value().is_error()) return first.value();
    // Every range is a single value, tested as one.
    for (std::size_t i = first_pair; i < a.size(); i += 2) {
      const RangeArg& r = a.range(i);
      const FormulaValue& criterion = a.value(i + 1);
      FormulaValue tested;
      if (i != 0) {
        if (r.is_single() && r.value().is_error()) return r.value();
        if (criterion.is_error()) return criterion;
        tested = r.is_reference() && r.areas().size() == 1 && r.areas()[0].single_cell() ? r.at(0, 0)
                 : r.is_reference() ? r.to_value()
                                    : r.value();
      } else {
        if (criterion.is_error()) return criterion;
        tested = first.value();
      }
      if (!Criterion::parse(criterion, CriteriaRules::kConditional, date_1904(a)).matches(tested)) {
        return empty_result(kFold);
      }
    }
    if (kCount) return FormulaValue::number(1);
    if (first.value().is_number()) return first.value();
    return empty_result(kFold);
  }
  const std::uint64_t rows = first.rows(), cols = first.cols();
  if (rows == 0 || cols == 0) return empty_result(kFold);
  std::vector<Condition> conditions;
  conditions.reserve((a.size() - first_pair) / 2);
  for (std::size_t i = first_pair; i < a.size(); i += 2) {
    Grid grid = i == 0 ? first : Grid::of(a.range(i), a.ctx());
    if (!grid.has_shape()) {
      if (grid.value().is_error()) return grid.value();
      return error_value(CellError::Value);
    }
    if (grid.rows() != rows || grid.cols() != cols) return error_value(CellError::Value);
    const FormulaValue& criterion = a.value(i + 1);
    if (criterion.is_error()) return criterion;
    conditions.push_back({std::move(grid), Criterion::parse(criterion, CriteriaRules::kConditional, date_1904(a))});
  }
  return result_of(kFold, walk(conditions, rows, cols, kCount ? nullptr : &first, kFold));
}

// --- COUNTA and COUNTBLANK ---------------------------------------------------------

// COUNTA: every value that is not an empty cell, the empty text a formula
// left included (as spreadsheets count it); an array inside an array counts
// once.
FunctionResult counta_fn(Args& a) {
  double n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const RangeArg& r = a.range(i);
    auto visit = [&](std::span<const Element> elements) {
      n += static_cast<double>(elements.size());
      return true;
    };
    r.for_each_chunk(visit);
  }
  return FormulaValue::number(n);
}

// COUNTBLANK: the empty cells and the empty texts; a whole column counts at
// its full size.
FunctionResult countblank_fn(Args& a) {
  double n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const RangeArg& r = a.range(i);
    double positions = 0, filled = 0;
    if (r.is_reference()) {
      for (const core::SheetRange& area : r.areas()) positions += static_cast<double>(area.rows() * area.cols());
    } else {
      positions = static_cast<double>(r.value().is_array() ? r.value().as_array().size() : 1);
    }
    auto visit = [&](std::span<const Element> elements) {
      for (const Element& e : elements) filled += e.is_string() && e.text.empty() ? 0 : 1;
      return true;
    };
    r.for_each_chunk(visit);
    n += positions - filled;
  }
  return FormulaValue::number(n);
}

constexpr FunctionEntry kConditionalTable[] = {
#include "formula/catalogue/functions/conditional.def"
};

}  // namespace

std::span<const FunctionEntry> conditional_functions() { return kConditionalTable; }

}  // namespace tabvell::formula::functions
