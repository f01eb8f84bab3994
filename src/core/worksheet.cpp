/*
 * Writes and reads the cells of one sheet, keeping values, formulas and spilled arrays consistent
 * in the cell storage. A plain value write checks the position, drops a formula it replaces,
 * stores the value, then raises value_generation_ and notes the changed rectangle; formula edits
 * are announced through note_formula_change. An array result lives with its source formula, and
 * the other cells it covers hold references back to that formula, which the readers resolve.
 * Changed rectangles are merged as they are recorded, so that cells written in sheet order leave
 * few of them.
 */
#include "core/worksheet.h"

namespace tabvell::core {
namespace {

// Positions that passed check_cell_position fit the stored widths.
std::uint32_t row32(std::uint64_t row) { return static_cast<std::uint32_t>(row); }
std::uint16_t col16(std::uint64_t col) { return static_cast<std::uint16_t>(col); }
bool in_sheet(std::uint64_t row, std::uint64_t col) { return row <= kMaxRow && col <= kMaxColumn; }

CoreError not_a_formula(std::uint64_t row, std::uint64_t col) {
  return CoreError::InvalidAddress("Cell at (" + std::to_string(row) + ", " + std::to_string(col) +
                                   ") is not a formula");
}

// The rectangles a row's part looks back over for the one it continues.
constexpr std::size_t kPartsLookedBack = 4;

// A one-row rectangle just widened, now with the span of the rectangle
// right above it, joins that rectangle (both held exactly their cells, and
// so does the union). A row written in parts, as readers store a row's
// values and then its formula cells, so still leaves one rectangle per
// block of rows rather than one per row.
void join_with_above(std::vector<CellRange>& ranges) {
  // Rows 2 to 4 over columns 1 to 3 are followed by row 5, just widened from columns 1 to 2 to
  // columns 1 to 3: the two become rows 2 to 5. A difference in span leaves both as they are.
  if (ranges.size() < 2) return;
  const CellRange& last = ranges.back();
  CellRange& above = ranges[ranges.size() - 2];
  if (std::uint64_t{above.end.row} + 1 == last.start.row && above.start.col == last.start.col &&
      above.end.col == last.end.col) {
    above.end.row = last.end.row;
    ranges.pop_back();
  }
}

}  // namespace

Result<void, CoreError> check_cell_position(std::uint64_t row, std::uint64_t col) {
  if (row > kMaxRow) return Err(CoreError::RowOutOfBounds(row, kMaxRow));
  if (col > kMaxColumn) return Err(CoreError::ColumnOutOfBounds(col, kMaxColumn));
  return {};
}

// --- writing cells -----------------------------------------------------------

Result<void, CoreError> Worksheet::set_cell_value(std::uint64_t row, std::uint64_t col, CellValue value) {
  if (!in_sheet(row, col)) return check_cell_position(row, col);
  // The old formula goes first, taking its spill with it; if it stayed, set_formula_result would
  // still accept a result for this cell and replace the new value.
  const bool had_formula = drop_formula(row32(row), col16(col));
  cells_.put_cell_value(row32(row), col16(col), std::move(value));
  ++value_generation_;
  record_change(row32(row), col16(col));
  if (had_formula) note_formula_change();
  return {};
}

Result<void, CoreError> Worksheet::set_cell_text(std::uint64_t row, std::uint64_t col, std::string_view utf8) {
  TABVELL_TRY_VOID(check_cell_position(row, col));
  return set_cell_value(row, col, text_from_str(utf8));
}

// Stores one row of cells, in ascending column order, and then its formulas. Without cells nothing
// is done, formulas included. `row_has_no_formula` is the caller's promise that lets the lookup of
// old formulas be skipped: if it does not hold, an old formula stays behind a plain value. Formula
// texts are moved out of the caller's span.
Result<void, CoreError> Worksheet::set_row_cells(std::uint64_t row, std::span<ColumnCell> cells,
                                                 bool row_has_no_formula, std::span<RowFormula> formulas) {
  if (cells.empty()) return {};
  TABVELL_TRY_VOID(check_cell_position(row, cells.back().col));
  TABVELL_TRY_VOID(check_cell_position(row, cells.front().col));
  bool had_formula = false;
  if (!row_has_no_formula && !cells_.formulas().empty()) {
    for (const ColumnCell& c : cells) had_formula |= c.col <= kMaxColumn && drop_formula(row32(row), col16(c.col));
  }
  // Formulas read without a result get room for the one the first
  // calculation gives them (both lists are in column order).
  std::size_t results_to_come = 0;
  // One walk over both lists. For cells in columns 0, 1, 2 and formulas in 1 and 2, where cell 1
  // is blank without a style and cell 2 has a value, the count is 1. A blank cell with a style is
  // not counted.
  for (std::size_t f = 0, c = 0; f < formulas.size(); ++f) {
    while (c < cells.size() && cells[c].col < formulas[f].col) ++c;
    if (c < cells.size() && cells[c].col == formulas[f].col && cells[c].value.is_empty() && cells[c].style == 0) {
      ++results_to_come;
    }
  }
  cells_.put_row_cells(row32(row), cells, results_to_come);
  ++value_generation_;
  record_row_change(row32(row), cells.front().col, cells.back().col);
  for (RowFormula& f : formulas) {
    if (f.col > kMaxColumn) continue;
    // Readers give texts that start with "=" (made in a pool of theirs);
    // any other gets its "=" here, in a text of its own.
    if (!f.text.empty() && !f.text.starts_with("=") && !f.text.starts_with("{=")) {
      f.text = FormulaText("=" + f.text.str());
    }
    if (!cells_.spills().empty()) had_formula |= cells_.clear_spill(row32(row), f.col);
    cells_.store_formula_entry(row32(row), f.col, Formula{std::move(f.text), std::nullopt});
  }
  // The row's formulas are one change of the sheet's formulas, however many.
  if (had_formula || !formulas.empty()) note_formula_change();
  return {};
}

Result<void, CoreError> Worksheet::set_row_entries(std::uint64_t row, std::vector<CellStorage::Entry>&& entries,
                                                   bool row_has_no_formula) {
  if (entries.empty()) return {};
  const std::uint16_t first = entries.front().col, last = entries.back().col;
  return set_row_entries(row, std::move(entries), first, last, row_has_no_formula);
}

Result<void, CoreError> Worksheet::set_row_entries(std::uint64_t row, std::vector<CellStorage::Entry>&& entries,
                                                   std::uint16_t first, std::uint16_t last, bool row_has_no_formula) {
  if (entries.empty()) return {};
  // Checking `last` covers the row only if the entries are in ascending column order, which the
  // caller must ensure. `first` and `last` also bound the recorded change, since the entries have
  // been moved away by then.
  if (!in_sheet(row, last)) return check_cell_position(row, last);
  bool had_formula = false;
  if (!row_has_no_formula && !cells_.formulas().empty()) {
    for (const CellStorage::Entry& e : entries) had_formula |= drop_formula(row32(row), e.col);
  }
  cells_.put_row_entries(row32(row), std::move(entries));
  ++value_generation_;
  record_row_change(row32(row), first, last);
  if (had_formula) note_formula_change();
  return {};
}

Result<void, CoreError> Worksheet::set_cell_style(std::uint64_t row, std::uint64_t col, Style style) {
  TABVELL_TRY_VOID(check_cell_position(row, col));
  // The sheet's own pool turns the style into an index, where 0 means no style. Values stay the
  // same, so no generation is raised and no changed rectangle recorded here.
  const std::uint32_t index = cells_.style_pool().intern(std::move(style));
  cells_.set_cell_style_index(row32(row), col16(col), index);
  return {};
}

Result<void, CoreError> Worksheet::set_cell_style_index(std::uint64_t row, std::uint64_t col, std::uint32_t style) {
  TABVELL_TRY_VOID(check_cell_position(row, col));
  cells_.set_cell_style_index(row32(row), col16(col), style);
  return {};
}

// Tries the last rectangle grown down, then widened within its row, then an earlier rectangle
// grown down; failing these, a new one is added. Rectangles may still overlap or repeat, so they
// say where something changed, not how often.
void Worksheet::record_row_change(std::uint32_t row, std::uint16_t first_col, std::uint16_t last_col) {
  if (!changed_ranges_.empty()) {
    CellRange& last = changed_ranges_.back();
    if (last.start.col == first_col && last.end.col == last_col && std::uint64_t{last.end.row} + 1 == row) {
      // Rows of one span, as readers store them, make one rectangle.
      last.end.row = row;
      return;
    }
    // Touching or overlapping parts of one row become one: columns 0 to 2 followed by 3 to 5 give
    // 0 to 5, while 4 to 5 would leave a gap and is not joined. The rectangle must be one row
    // high, since widening a taller one would claim cells that were not written.
    if (last.start.row == row && last.end.row == row && std::uint32_t{last.end.col} + 1 >= first_col &&
        last.start.col <= std::uint32_t{last_col} + 1) {
      last.start.col = std::min(last.start.col, first_col);
      last.end.col = std::max(last.end.col, last_col);
      join_with_above(changed_ranges_);
      return;
    }
    // A row stored in parts with columns between them (values, then formula
    // cells further along) continues each part's rectangle from the row
    // above, a few rectangles back: else a reader's rows leave a rectangle
    // per part per row, for the first calculation to go through.
    const std::size_t n = changed_ranges_.size();
    // Starts at 2 because the last rectangle was tried above. Rows with columns 0 to 1 and 4 to 5
    // keep two rectangles: the first part of row 1 finds that of row 0 at n - 2, and the second
    // finds its own at the end. Up to four parts per row are followed this way.
    for (std::size_t k = 2; k <= std::min<std::size_t>(n, kPartsLookedBack); ++k) {
      CellRange& part = changed_ranges_[n - k];
      if (part.start.col == first_col && part.end.col == last_col && std::uint64_t{part.end.row} + 1 == row) {
        part.end.row = row;
        return;
      }
    }
  }
  changed_ranges_.push_back(cell_range(row, first_col, row, last_col));
}

void Worksheet::record_area_change(const CellRange& area) {
  if (area.start.row == area.end.row) {
    record_row_change(area.start.row, area.start.col, area.end.col);
  } else {
    changed_ranges_.push_back(area);
  }
}

// Cells written left to right, row by row, merge into one block: row 1 starts a rectangle at
// column 0, widens, and once it spans the same columns as row 0, join_with_above unites them.
// Writing the same cell again adds another rectangle for it.
void Worksheet::record_change(std::uint32_t row, std::uint16_t col) {
  if (!changed_ranges_.empty()) {
    CellRange& last = changed_ranges_.back();
    const bool one_row = last.start.row == row && last.end.row == row;
    const bool one_col = last.start.col == col && last.end.col == col;
    if (one_row && std::uint32_t{last.end.col} + 1 == col) {
      // The cell right of a one-row rectangle.
      last.end.col = col;
      join_with_above(changed_ranges_);
      return;
    }
    if (one_col && std::uint64_t{last.end.row} + 1 == row) {
      // The cell below a one-column rectangle.
      last.end.row = row;
      return;
    }
  }
  changed_ranges_.push_back(cell_range(row, col, row, col));
}

// --- reading cells -----------------------------------------------------------

const CellValue* Worksheet::spilled_element(const SpillTargetRef& s) const {
  // Follows a spilled cell back to its source formula and picks the element at its offsets. Null
  // when the formula or its array is gone, or when the array does not reach that far. The pointer
  // is into the stored array and lasts only until that array is replaced.
  auto it = cells_.formulas().find(position_key(s.source_row, s.source_col));
  if (it == cells_.formulas().end() || !it->second.array_result) return nullptr;
  const ArrayRows& rows = *it->second.array_result;
  if (s.row_offset >= rows.size() || s.col_offset >= rows[s.row_offset].size()) return nullptr;
  return &rows[s.row_offset][s.col_offset];
}

const CellValue& Worksheet::spilled_value(const CellValue& target) const {
  static const CellValue kEmpty;
  const CellValue* element = spilled_element(target.as_spill_target());
  return element ? *element : kEmpty;
}

CellValue Worksheet::get_cell(std::uint64_t row, std::uint64_t col) const {
  const CellValue* v = cells_.value_at(row, col);
  if (!v) return CellValue();
  if (v->is_spill_target()) {
    const CellValue* element = spilled_element(v->as_spill_target());
    return element ? *element : CellValue();
  }
  return *v;
}

std::optional<Cell> Worksheet::cell_entry_at(std::uint64_t row, std::uint64_t col) const {
  return cells_.cell_at(row, col);
}

const Style* Worksheet::cell_style_at(std::uint64_t row, std::uint64_t col) const {
  const std::uint32_t index = cells_.style_index_at(row, col);
  return index == 0 ? nullptr : cells_.style_pool().get(index);
}

Result<const Style*, CoreError> Worksheet::cell_style_at_address(std::string_view a1) const {
  TABVELL_TRY(address, parse_cell_address(a1));
  return cell_style_at(address.row, address.col);
}

std::uint64_t Worksheet::cell_count() const {
  std::uint64_t n = cells_.cell_count();
  for (const auto& [key, formula] : cells_.formulas()) {
    // A formula without a stored cell is known only from the formula map, so it is added here. The
    // key holds the column in its low 16 bits and the row above them: row 2, column 1 is 131073.
    if (!cells_.has_cell(key >> 16, key & 0xFFFF)) ++n;
  }
  return n;
}

std::optional<CellRange> Worksheet::used_range() const {
  std::optional<CellRange> range = cells_.cell_bounds();
  for (const auto& [key, formula] : cells_.formulas()) {
    const auto r = static_cast<std::uint32_t>(key >> 16);
    const auto c = static_cast<std::uint16_t>(key & 0xFFFF);
    if (!range) {
      range = cell_range_from_corners(r, c, r, c);
      continue;
    }
    range->start.row = std::min(range->start.row, r);
    range->end.row = std::max(range->end.row, r);
    range->start.col = std::min(range->start.col, c);
    range->end.col = std::max(range->end.col, c);
  }
  return range;
}

std::vector<CellPosition> Worksheet::sorted_cell_keys() const {
  std::vector<CellPosition> keys;
  keys.reserve(cells_.cell_count());
  // Keys come in the order the storage visits its cells; nothing is sorted here. Empty values are
  // not filtered out, unlike in sorted_cell_keys_in_rows, and formulas without a stored cell are
  // absent.
  cells_.for_each_cell([&](std::uint32_t r, std::uint16_t c, const CellValue&, std::uint32_t) {
    keys.push_back({r, c});
  });
  return keys;
}

std::vector<CellPosition> Worksheet::sorted_cell_keys_in_rows(std::uint64_t first, std::uint64_t last) const {
  std::vector<CellPosition> keys;
  cells_.for_each_cell_in_rows(first, last, [&](std::uint32_t r, std::uint16_t c, const CellValue& v, std::uint32_t) {
    if (!v.is_empty()) keys.push_back({r, c});
  });
  return keys;
}

// --- formulas and spills -----------------------------------------------------

Result<void, CoreError> Worksheet::set_cell_formula(std::uint64_t row, std::uint64_t col, std::string text,
                                                    CellValue value) {
  TABVELL_TRY_VOID(check_cell_position(row, col));
  // A1+1 becomes =A1+1, while =A1+1, the braced form {=A1+1} and an empty text stay as they are.
  if (!text.empty() && text[0] != '=' && text.compare(0, 2, "{=") != 0) text.insert(0, 1, '=');
  return set_cell_formula_text(row, col, FormulaText(text), std::move(value));
}

Result<void, CoreError> Worksheet::set_cell_formula_text(std::uint64_t row, std::uint64_t col, const FormulaText& text,
                                                         CellValue value) {
  TABVELL_TRY_VOID(check_cell_position(row, col));
  // The spill of the formula being replaced is cleared before the new entry, which starts without
  // an array result, takes its place. No changed rectangle is recorded here: note_formula_change
  // announces the edit.
  cells_.clear_spill(row32(row), col16(col));
  cells_.put_cell_value(row32(row), col16(col), std::move(value));
  cells_.store_formula_entry(row32(row), col16(col), Formula{text, std::nullopt});
  ++value_generation_;
  note_formula_change();
  return {};
}

void Worksheet::set_formula_runs(std::vector<FormulaRun> runs) {
  formula_runs_ = std::move(runs);
  formula_runs_generation_ = formula_generation_ + 1;
}

Result<void, CoreError> Worksheet::set_formula_at_address(std::string_view a1, std::string text) {
  TABVELL_TRY(address, parse_cell_address(a1));
  return set_cell_formula(address.row, address.col, std::move(text), CellValue());
}

Result<void, CoreError> Worksheet::set_formula_result(std::uint64_t row, std::uint64_t col, CellValue value) {
  if (!in_sheet(row, col)) return Err(not_a_formula(row, col));
  auto it = cells_.formula_map().find(position_key(row32(row), col16(col)));
  if (it == cells_.formula_map().end()) return Err(not_a_formula(row, col));
  cells_.put_cell_value(row32(row), col16(col), std::move(value));
  // A single value replaces any earlier array, so the formula no longer offers elements to spilled
  // cells.
  it->second.array_result.reset();
  ++value_generation_;
  record_change(row32(row), col16(col));
  return {};
}

// The batch form for single values: one rise of the generation for the whole batch, and, unlike
// set_formula_result, no test here that a formula stands at each position and no changed
// rectangles.
void Worksheet::store_formula_results(std::span<PositionedValue> results, const TaskRunner& run, CalculationKey) {
  if (results.empty()) return;
  cells_.put_cell_values(results, run);
  ++value_generation_;
}

// Stores an array and spreads it over the cells to the right and below. The column count comes
// from the first row, and a 1 by 1 array is stored as a single value. On success the source cell
// holds the top-left element and its formula the array; a blocked area puts the spill error in the
// source cell and returns an error.
Result<void, CoreError> Worksheet::store_formula_result(std::uint64_t row, std::uint64_t col, ArrayRows rows) {
  if (!in_sheet(row, col) || !cells_.formulas().count(position_key(row32(row), col16(col)))) {
    return Err(not_a_formula(row, col));
  }
  const std::uint64_t r_count = rows.size();
  const std::uint64_t c_count = rows.empty() ? 0 : rows[0].size();
  if (r_count == 0 || c_count == 0) return Err(CoreError::Other("Empty array result"));
  if (r_count == 1 && c_count == 1) return set_formula_result(row, col, std::move(rows[0][0]));

  const std::uint32_t r0 = row32(row);
  const std::uint16_t c0 = col16(col);
  // The formula's own earlier spill must be gone before the free-area test, or its old cells could
  // block the new array.
  clear_spill_recorded(r0, c0);
  // The free-area test also refuses areas past the sheet's edge or larger
  // than kMaxSpillCells, so the sizes below fit their stored widths.
  if (!cells_.spill_area_is_free(r0, c0, r_count, c_count)) {
    (void)set_formula_result(row, col, CellValue::error(CellError::Spill));
    return Err(CoreError::Other("Cannot spill: blocked by existing data"));
  }
  const SpillRange spill{static_cast<std::uint32_t>(r_count), static_cast<std::uint16_t>(c_count)};
  cells_.spill_map().insert_or_assign(position_key(r0, c0), spill);
  cells_.put_cell_value(r0, c0, rows[0][0]);
  cells_.formula_map().find(position_key(r0, c0))->second.array_result = std::move(rows);
  cells_.write_spill_targets(r0, c0, spill.rows, spill.cols);
  // A reader of any cell the array now covers must see it, as a reader of
  // a single result does.
  ++value_generation_;
  // An array of 3 rows and 2 columns at row 4, column 1 records rows 4 to 6 and columns 1 to 2,
  // hence the - 1.
  record_area_change(cell_range(r0, c0, static_cast<std::uint32_t>(r0 + spill.rows - 1),
                                static_cast<std::uint16_t>(c0 + spill.cols - 1)));
  return {};
}

void Worksheet::clear_spill_recorded(std::uint32_t row, std::uint16_t col) {
  const auto it = cells_.spills().find(position_key(row, col));
  if (it == cells_.spills().end()) return;
  const SpillRange s = it->second;
  if (cells_.clear_spill(row, col)) note_formula_change();
  if (s.rows == 0 || s.cols == 0) return;
  // The cells the spill covered are empty now: their readers must see it.
  ++value_generation_;
  record_area_change(cell_range(row, col,
                                static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{row} + s.rows - 1, kMaxRow)),
                                static_cast<std::uint16_t>(std::min<std::uint64_t>(std::uint64_t{col} + s.cols - 1, kMaxColumn))));
}

// The value last stored in the cell is not touched here; the formula and its spill go.
bool Worksheet::remove_formula(std::uint64_t row, std::uint64_t col) {
  if (!in_sheet(row, col) || !drop_formula(row32(row), col16(col))) return false;
  note_formula_change();
  return true;
}

// Does not announce the change: callers collect the answer and call note_formula_change once,
// however many formulas a row loses.
bool Worksheet::drop_formula(std::uint32_t row, std::uint16_t col) {
  auto& formulas = cells_.formula_map();
  if (formulas.empty()) return false;  // the common case of loading values
  auto it = formulas.find(position_key(row, col));
  if (it == formulas.end()) return false;
  // Clearing the spill erases only the spilled cells' entries, so `it` stays valid.
  cells_.clear_spill(row, col);
  formulas.erase(it);
  cells_.forget_formula_order();
  return true;
}

void Worksheet::clear_spill_at(std::uint64_t row, std::uint64_t col) {
  if (in_sheet(row, col)) clear_spill_recorded(row32(row), col16(col));
}

// Sets just the array kept with the formula. The spill record, the spilled references, the
// generation and the changed rectangles are not touched; store_formula_result handles those.
// Without a formula at the position the call does nothing.
void Worksheet::set_formula_array_result(std::uint64_t row, std::uint64_t col, ArrayRows rows) {
  if (!in_sheet(row, col)) return;
  auto it = cells_.formula_map().find(position_key(row32(row), col16(col)));
  if (it != cells_.formula_map().end()) it->second.array_result = std::move(rows);
}

const Formula* Worksheet::formula_at(std::uint64_t row, std::uint64_t col) const {
  if (!in_sheet(row, col)) return nullptr;
  auto it = cells_.formulas().find(position_key(row32(row), col16(col)));
  return it == cells_.formulas().end() ? nullptr : &it->second;
}

std::optional<std::string_view> Worksheet::formula_text_at(std::uint64_t row, std::uint64_t col) const {
  const Formula* f = formula_at(row, col);
  if (!f) return std::nullopt;
  return f->text.view();
}

// Answers for the source cell alone; from a cell the array covers, get_spill_source leads to that
// source.
std::optional<SpillRange> Worksheet::spill_range_at(std::uint64_t row, std::uint64_t col) const {
  if (!in_sheet(row, col)) return std::nullopt;
  auto it = cells_.spills().find(position_key(row32(row), col16(col)));
  if (it == cells_.spills().end()) return std::nullopt;
  return it->second;
}

bool Worksheet::is_spill_target(std::uint64_t row, std::uint64_t col) const {
  const CellValue* v = cells_.value_at(row, col);
  return v && v->is_spill_target();
}

std::optional<CellPosition> Worksheet::get_spill_source(std::uint64_t row, std::uint64_t col) const {
  const CellValue* v = cells_.value_at(row, col);
  if (!v || !v->is_spill_target()) return std::nullopt;
  SpillTargetRef s = v->as_spill_target();
  return CellPosition{s.source_row, s.source_col};
}

CellValue Worksheet::evaluation_value_at(std::uint64_t row, std::uint64_t col) const { return get_cell(row, col); }

std::optional<CellValue> Worksheet::calculated_value_at(std::uint64_t row, std::uint64_t col) const {
  const CellValue* v = cells_.value_at(row, col);
  // None means that nothing is there. A formula that has no stored cell yet gives an empty value
  // instead, while a spilled cell whose element is gone gives none, where get_cell would return an
  // empty value.
  if (!v) {
    if (has_formula_at(row, col)) return CellValue();
    return std::nullopt;
  }
  if (v->is_spill_target()) {
    const CellValue* element = spilled_element(v->as_spill_target());
    if (!element) return std::nullopt;
    return *element;
  }
  return *v;
}

}  // namespace tabvell::core
