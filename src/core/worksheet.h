// Worksheet: one sheet of the in-memory workbook: its cell storage, its
// formulas and spilled array results, its settings, the change tracking that
// the calculation engine's plan cache relies on, and the images of the last
// calculation. Readers fill it, writers read it, the Python layer edits it.
//
// Positions given by callers and files are taken as 64-bit numbers and
// checked against the sheet's limits before they are narrowed, so a position
// past the limits is reported as given and never wraps onto another cell.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/address.h"
#include "core/cell_storage.h"
#include "core/cell_value.h"
#include "core/color.h"
#include "core/error.h"
#include "core/formula.h"
#include "core/sheet_visibility.h"

namespace numora {
struct FormatLocale;
}  // namespace numora

namespace tabvell::calc {
class LevelEvaluator;
}  // namespace tabvell::calc

namespace tabvell::core {

// What a calculation shows to store its results past the change log. The
// results of a calculation are no edits: the engine writes them without
// recording a change, and empties the log once it has read it. Any other
// writer doing so would leave a kept plan standing on values it never saw,
// so only the engine's write-back can make a key (and the core's own tests,
// through WorksheetTestAccess).
class CalculationKey {
  friend class calc::LevelEvaluator;
  friend struct WorksheetTestAccess;
  CalculationKey() = default;
};

// The feature records a sheet holds live in their own headers; a caller that
// reads or fills one includes that header.
struct AutoFilter;
struct CalculationImage;
struct ConditionalFormatRule;
struct DataValidation;
struct FreezePanes;
struct Hyperlink;
struct PageBreak;
struct PageSetup;
struct ProtectedRange;
struct Selection;
class SheetDrawings;
struct SheetFormat;
struct SheetProtection;
struct SheetViewOptions;
struct SplitPanes;
struct Table;
struct WorksheetFeatures;

// RowOutOfBounds (row, 1048575), else ColumnOutOfBounds (column, 16383).
Result<void, CoreError> check_cell_position(std::uint64_t row, std::uint64_t col);

// Orders hyperlink keys: row, column, then the absolute flags, so that $B$7
// and B7 are distinct keys.
struct CellAddressLess {
  bool operator()(const CellAddress& a, const CellAddress& b) const {
    if (a.row != b.row) return a.row < b.row;
    if (a.col != b.col) return a.col < b.col;
    if (a.row_absolute != b.row_absolute) return b.row_absolute;
    return !a.col_absolute && b.col_absolute;
  }
};
using HyperlinkMap = std::map<CellAddress, Hyperlink, CellAddressLess>;

// A worksheet's identity within its workbook (see Worksheet::id).
using SheetId = std::uint64_t;

class Workbook;

// Owns a sheet's WorksheetFeatures out of line, so that this header need not
// see the feature types: a copy copies the records, a move takes them (the
// moved-from owner reads as a new sheet's records).
class WorksheetFeaturesBox {
 public:
  WorksheetFeaturesBox();
  WorksheetFeaturesBox(const WorksheetFeaturesBox& other);
  WorksheetFeaturesBox(WorksheetFeaturesBox&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  WorksheetFeaturesBox& operator=(const WorksheetFeaturesBox& other);
  WorksheetFeaturesBox& operator=(WorksheetFeaturesBox&& other) noexcept;
  ~WorksheetFeaturesBox();

  WorksheetFeatures& get() { return p_ ? *p_ : remake(); }
  const WorksheetFeatures& get() const {
    if (p_) return *p_;
    return defaults();
  }

 private:
  WorksheetFeatures& remake();
  static const WorksheetFeatures& defaults();

  WorksheetFeatures* p_;
};

class Worksheet {
 public:
  explicit Worksheet(std::string name) : name(std::move(name)) {}

  // --- settings -----------------------------------------------------------
  std::string name;
  std::optional<Color> tab_color;
  std::optional<std::uint16_t> zoom_scale;  // percent
  SheetViewOptions& view_options();
  const SheetViewOptions& view_options() const;
  bool is_selected = false;
  SheetVisibility visibility = SheetVisibility::Visible;
  std::optional<SheetProtection>& protection();
  const std::optional<SheetProtection>& protection() const;
  // The row and column defaults as a file stated them (none for a new sheet);
  // the cell store's default_row_height and default_column_width follow it.
  std::optional<SheetFormat>& sheet_format();
  const std::optional<SheetFormat>& sheet_format() const;
  // Month and day names, AM/PM texts and separators with which numbers and
  // dates of this sheet are shown; English in a new sheet. The date system
  // is the workbook's (WorkbookSettings::date_1904), not the locale's own
  // flag: callers that show values pass it.
  numora::FormatLocale& locale();
  const numora::FormatLocale& display_locale() const;
  SheetDrawings& drawings();
  const SheetDrawings& drawings() const;

  // The cell store, for reading: values, like formulas, change only
  // through the sheet, which records every change for the calculation's
  // plan (a value written past it would leave results stale).
  const CellStorage& cells() const { return cells_; }
  // The styles the sheet's cells name by index.
  StylePool& style_pool() { return cells_.style_pool(); }
  const StylePool& style_pool() const { return cells_.style_pool(); }

  // Given by the workbook when it takes the sheet and kept while the sheet
  // moves in its list, so a handle can keep following its own sheet after
  // earlier sheets are removed; never given to another sheet of that
  // workbook. 0 for a sheet no workbook holds.
  SheetId id() const { return id_; }

  // --- writing cells ------------------------------------------------------
  // Removes any formula (with its spill) at the position, stores the value
  // (keeping the cell's style) and records the change.
  Result<void, CoreError> set_cell_value(std::uint64_t row, std::uint64_t col, CellValue value);
  // As set_cell_value with a Text value made from UTF-8 bytes.
  Result<void, CoreError> set_cell_text(std::uint64_t row, std::uint64_t col, std::string_view utf8);
  // Stores a reader's row: cells in strictly increasing column order, each
  // as set_cell_value would store it (with the given style index), the
  // change recorded once for the row's span. A caller that knows no formula
  // is stored in the row (a reader filling a new sheet row by row) says so
  // and spares a formula look-up per cell.
  // `formulas` (in increasing column order, each at a position of `cells`,
  // whose value is the formula's cached value) are stored as
  // set_cell_formula would store them, without storing the values again.
  Result<void, CoreError> set_row_cells(std::uint64_t row, std::span<ColumnCell> cells,
                                        bool row_has_no_formula = false, std::span<RowFormula> formulas = {});
  // The same for a row whose cells a reader built in stored form on another
  // thread (see CellStorage::put_row_entries).
  Result<void, CoreError> set_row_entries(std::uint64_t row, std::vector<CellStorage::Entry>&& entries,
                                          bool row_has_no_formula = false);
  // The same for the row of a reader that kept the columns of its first and
  // last entries beside them: storing it reads none of its cells, which lie
  // in the cache of the thread that made them.
  Result<void, CoreError> set_row_entries(std::uint64_t row, std::vector<CellStorage::Entry>&& entries,
                                          std::uint16_t first_col, std::uint16_t last_col, bool row_has_no_formula);
  // Interns the style in the sheet's pool and gives the cell its index.
  Result<void, CoreError> set_cell_style(std::uint64_t row, std::uint64_t col, Style style);
  // Gives the cell a style of the pool by its index (see
  // CellStorage::set_cell_style_index); the cell's value stays.
  Result<void, CoreError> set_cell_style_index(std::uint64_t row, std::uint64_t col, std::uint32_t style);

  // --- reading cells ------------------------------------------------------
  // A copy of the value; a spilled cell reads as its array element, a
  // missing cell or a dangling spill target as Empty.
  CellValue get_cell(std::uint64_t row, std::uint64_t col) const;
  // What a stored value reads as: the array element a spill target stands
  // for (Empty when it is missing), any other value itself. No copy.
  const CellValue& resolved_value(const CellValue& stored) const {
    return stored.is_spill_target() ? spilled_value(stored) : stored;
  }
  // The stored cell record, without resolving spills.
  std::optional<Cell> cell_entry_at(std::uint64_t row, std::uint64_t col) const;
  // The cell's style; null for no cell, style 0, or an index outside the pool.
  const Style* cell_style_at(std::uint64_t row, std::uint64_t col) const;
  Result<const Style*, CoreError> cell_style_at_address(std::string_view a1) const;
  // Stored cells plus formulas whose position has no stored cell.
  std::uint64_t cell_count() const;
  // The smallest rectangle holding every cell and formula position.
  std::optional<CellRange> used_range() const;
  std::vector<CellPosition> sorted_cell_keys() const;
  // Positions with first <= row <= last whose value is not Empty, in order.
  std::vector<CellPosition> sorted_cell_keys_in_rows(std::uint64_t first, std::uint64_t last) const;
  // Walks the stored cells with first <= row <= last:
  // f(row, col, const CellValue&, style).
  template <class F>
  void cells_in_rows(std::uint64_t first, std::uint64_t last, F&& f) const {
    cells_.for_each_cell_in_rows(first, last, std::forward<F>(f));
  }

  // The stored cells inside a rectangle, in position order, as stored (a
  // spilled cell as its spill target): f(row, col, const CellValue&) returns
  // false to stop; gives false when stopped. Costs the stored cells and
  // existing rows, whatever the rectangle's size.
  template <class F>
  bool cells_in_rect(const CellRange& rect, F&& f) const {
    return cells_.for_each_cell_in_rect(rect, std::forward<F>(f));
  }

  // --- formulas and spills ----------------------------------------------
  // Stores formula text (an "=" is put in front unless it starts with "="
  // or "{=") and the given cached value; clears the position's spill.
  Result<void, CoreError> set_cell_formula(std::uint64_t row, std::uint64_t col, std::string text, CellValue value);
  Result<void, CoreError> set_formula_at_address(std::string_view a1, std::string text);
  // set_cell_formula with a whole text ("=" or "{=" first, or empty) that
  // the cell holds as it is: cells given one text share it.
  Result<void, CoreError> set_cell_formula_text(std::uint64_t row, std::uint64_t col, const FormulaText& text,
                                                CellValue value);
  // Stores a single result of the formula at the position.
  Result<void, CoreError> set_formula_result(std::uint64_t row, std::uint64_t col, CellValue value);
  // Stores an evaluated result given as rows; an array spills when its area
  // is free, otherwise the cell gets #SPILL! and the call fails.
  Result<void, CoreError> store_formula_result(std::uint64_t row, std::uint64_t col, ArrayRows rows);
  // Single results of formulas whose last result did not spill, stored as
  // set_formula_result stores them but many at once and without finding
  // each formula in the formula map: the calculation engine takes the
  // positions from that map and knows which of them spill. Results are
  // given sorted by row, at most one per position; `run` may store blocks
  // of rows at once (see CellStorage::put_cell_values). The results of a
  // calculation are no edits, so no change is recorded: the engine reads
  // the changes made before it and empties the list when it ends.
  void store_formula_results(std::span<PositionedValue> results, const TaskRunner& run, CalculationKey);
  // Results the calculation replaced in place (formula_result_to_replace),
  // counted once they are all written.
  void note_formula_results_replaced(CalculationKey) { ++value_generation_; }
  // The stored value at a formula's position, for a calculation that reads
  // it and then replaces it in place (cells of different formulas at once,
  // alongside reads of other cells); null when no cell is stored there.
  CellValue* formula_result_to_replace(std::uint64_t row, std::uint64_t col, CalculationKey) {
    return cells_.value_to_replace(row, col);
  }
  // Removes the formula at the position with its spill; true when one was there.
  bool remove_formula(std::uint64_t row, std::uint64_t col);
  void clear_spill_at(std::uint64_t row, std::uint64_t col);
  // Keeps `rows` as the last result of the formula at the position (a
  // reader gives the values a file cached for an array formula's range);
  // nothing happens where no formula is. A result is no change of the
  // formula.
  void set_formula_array_result(std::uint64_t row, std::uint64_t col, ArrayRows rows);
  // Marks each formula legacy or not as `legacy(key)` says (key as
  // position_key gives it). A flag that changes is a change of the sheet's
  // formulas (the formula is then evaluated another way): true when one did.
  template <class F>
  bool set_formulas_legacy(F&& legacy) {
    bool changed = false;
    for (auto& [key, formula] : cells_.formula_map()) {
      const bool flag = legacy(key);
      changed |= formula.legacy != flag;
      formula.legacy = flag;
    }
    if (changed) note_formula_change();
    return changed;
  }

  const Formula* formula_at(std::uint64_t row, std::uint64_t col) const;
  std::optional<std::string_view> formula_text_at(std::uint64_t row, std::uint64_t col) const;
  bool has_formula_at(std::uint64_t row, std::uint64_t col) const { return formula_at(row, col) != nullptr; }
  // f(row, col, const Formula&) for every formula, in no particular order.
  template <class F>
  void formula_cells_iter(F&& f) const {
    for (const auto& [key, formula] : cells_.formulas()) {
      f(static_cast<std::uint32_t>(key >> 16), static_cast<std::uint16_t>(key & 0xFFFF), formula);
    }
  }
  std::size_t formula_count() const { return cells_.formulas().size(); }
  // Where the sheet's formulas lie, as column segments that between them
  // hold every formula cell once (a reader learns it from the file's shared
  // formulas, a calculation from the texts it parsed): lets a calculation
  // parse a filled-down run once and a writer write it once. Known only
  // while no formula changes: null once one did, or when none was given.
  void set_formula_runs(std::vector<FormulaRun> runs);
  const std::vector<FormulaRun>* formula_runs() const {
    return formula_runs_generation_ == formula_generation_ + 1 ? &formula_runs_ : nullptr;
  }
  std::optional<SpillRange> spill_range_at(std::uint64_t row, std::uint64_t col) const;
  bool is_spill_source(std::uint64_t row, std::uint64_t col) const { return spill_range_at(row, col).has_value(); }
  bool is_spill_target(std::uint64_t row, std::uint64_t col) const;
  std::optional<CellPosition> get_spill_source(std::uint64_t row, std::uint64_t col) const;
  // What the formula evaluator reads for a cell (Empty when nothing is there).
  CellValue evaluation_value_at(std::uint64_t row, std::uint64_t col) const;
  // What a caller asking for the calculated value sees: none when there is
  // neither a cell nor a formula, or the spilled element is missing.
  std::optional<CellValue> calculated_value_at(std::uint64_t row, std::uint64_t col) const;

  // --- displayed values ----------------------------------------------------
  // The text a spreadsheet shows for the cell: its value (a spilled cell as
  // the element it stands for) under the number format of its style, the
  // sheet's locale and the workbook's date system.
  std::string formatted_value_at(std::uint64_t row, std::uint64_t col, bool date_1904) const;
  Result<std::string, CoreError> formatted_value(std::string_view a1, bool date_1904) const;
  // The plain text of the cell's value (cell_value_to_text), a spilled cell
  // as its element: what text exports write for the cell.
  std::string cell_text_at(std::uint64_t row, std::uint64_t col) const;

  // --- rows and columns ----------------------------------------------------
  // Heights and widths within 0.001 of the default remove the entry; flags
  // set false and outline level 0 remove it; levels above 7 store 7. Rows
  // and columns past the sheet's limits are ignored.
  void set_row_height(std::uint64_t row, double height) { cells_.store_row_height(row, height); }
  void set_column_width(std::uint64_t col, double width) { cells_.store_column_width(col, width); }
  void set_row_hidden(std::uint64_t row, bool hidden) { cells_.store_row_hidden(row, hidden); }
  void set_column_hidden(std::uint64_t col, bool hidden) { cells_.store_column_hidden(col, hidden); }
  void set_row_collapsed(std::uint64_t row, bool collapsed) { cells_.store_row_collapsed(row, collapsed); }
  void set_column_collapsed(std::uint64_t col, bool collapsed) { cells_.store_column_collapsed(col, collapsed); }
  void set_row_outline_level(std::uint64_t row, std::uint8_t level) { cells_.store_row_outline_level(row, level); }
  void set_column_outline_level(std::uint64_t col, std::uint8_t level) {
    cells_.store_column_outline_level(col, level);
  }
  // Sizes, marks and styles as a file states them (see CellStorage): a
  // size kept even at the default, a row height fitted to its contents, the
  // style of a whole row or column (0 removes it), and the defaults.
  void keep_row_height(std::uint64_t row, double height) { cells_.keep_row_height(row, height); }
  void mark_row_height_fitted(std::uint64_t row, bool fitted) { cells_.mark_row_height_fitted(row, fitted); }
  void keep_column_width(std::uint64_t col, double width) { cells_.keep_column_width(col, width); }
  void set_row_style(std::uint64_t row, std::uint32_t style) { cells_.store_row_style(row, style); }
  void set_column_style(std::uint64_t col, std::uint32_t style) { cells_.store_column_style(col, style); }
  void set_default_row_height(double height) { cells_.default_row_height = height; }
  void set_default_column_width(double width) { cells_.default_column_width = width; }
  // The stored entry, or the default when there is none.
  double row_height(std::uint64_t row) const;
  double column_width(std::uint64_t col) const;
  // The stored entry itself; none at the default.
  std::optional<double> custom_row_height(std::uint64_t row) const;
  std::optional<double> custom_column_width(std::uint64_t col) const;
  bool is_row_hidden(std::uint64_t row) const;
  bool is_column_hidden(std::uint64_t col) const;
  bool is_row_collapsed(std::uint64_t row) const;
  bool is_column_collapsed(std::uint64_t col) const;
  std::uint8_t get_row_outline_level(std::uint64_t row) const;
  std::uint8_t get_column_outline_level(std::uint64_t col) const;

  // --- merged regions ------------------------------------------------------
  // Appends the region unless it shares a cell with a merged region already
  // there (MergedCellConflict with the new range's A1 text). Cell values are
  // not touched.
  Result<void, CoreError> merge_cells(const CellRange& range);
  // Removes the first region equal in every field (absolute flags too).
  bool unmerge_cells(const CellRange& range) { return cells_.remove_merged_region(range); }
  const std::vector<CellRange>& merged_regions() const { return cells_.merged_regions(); }

  // --- panes, selections, active cell ---------------------------------------
  // (0, 0) removes the frozen panes and leaves split panes; any other pair
  // freezes and removes split panes.
  void set_freeze_panes(std::uint32_t row, std::uint16_t col);
  // Frozen panes whose scrolling pane starts at another cell.
  void set_freeze_panes(FreezePanes panes);
  // A present value removes the frozen panes.
  void set_split_panes(std::optional<SplitPanes> panes);
  const std::optional<FreezePanes>& freeze_panes() const;
  const std::optional<SplitPanes>& split_panes() const;
  void add_selection(Selection selection);
  const std::vector<Selection>& selections() const;
  // The cell becomes the active cell of the last selection (one is made when
  // there is none).
  void set_active_cell(std::uint32_t row, std::uint16_t col);
  // The active cell of the last selection; none when absent or unparsable.
  std::optional<CellPosition> active_cell() const;

  // --- page setup and breaks ------------------------------------------------
  void set_page_setup(PageSetup setup);
  const PageSetup& page_setup() const;
  void set_print_area(std::optional<CellRange> area);
  void set_repeat_rows(std::uint32_t first, std::uint32_t last);
  void set_repeat_cols(std::uint16_t first, std::uint16_t last);
  void set_row_breaks(std::vector<PageBreak> breaks);
  void set_column_breaks(std::vector<PageBreak> breaks);
  const std::vector<PageBreak>& row_breaks() const;
  const std::vector<PageBreak>& col_breaks() const;

  // --- hyperlinks -------------------------------------------------------------
  // Keyed by the parsed address with its "$" flags; a bad address fails with
  // the parser's error and the hyperlink is dropped. `covers`: the range the
  // link covers when it is more than the cell, starting at the cell (a
  // range that does not is ignored).
  Result<void, CoreError> set_hyperlink(std::string_view a1, Hyperlink link,
                                        std::optional<CellRange> covers = std::nullopt);
  // The range the link stored under the key covers; null for a link of one
  // cell.
  const CellRange* hyperlink_range(const CellAddress& key) const;
  // The hyperlink of the cell: the one stored without "$" flags, else one
  // stored under flags, else one whose range covers the cell; null when the
  // cell has none.
  const Hyperlink* hyperlink_at(std::uint64_t row, std::uint64_t col) const;
  // The hyperlink stored under the parsed address, flags included, else one
  // whose range covers the cell; null for none and for a bad address.
  const Hyperlink* hyperlink_at_address(std::string_view a1) const;
  const HyperlinkMap& hyperlinks() const;

  // --- filters, validations, formats, tables, protected ranges --------------
  void set_auto_filter(std::optional<AutoFilter> filter);
  const std::optional<AutoFilter>& auto_filter() const;
  void add_data_validation(DataValidation validation);
  const std::vector<DataValidation>& data_validations() const;
  void add_conditional_format(ConditionalFormatRule rule);
  const std::vector<ConditionalFormatRule>& conditional_formats() const;
  void add_protected_range(ProtectedRange range);
  void set_protected_ranges(std::vector<ProtectedRange> ranges);
  const std::vector<ProtectedRange>& protected_ranges() const;
  // Appends the table; formulas may refer to it, so both change counters move.
  void add_table(Table table);
  const std::vector<Table>& tables() const;
  // The first table whose name equals the text byte for byte.
  const Table* find_table_by_name(std::string_view name) const;

  // --- change tracking -----------------------------------------------------
  std::uint64_t value_generation() const { return value_generation_; }
  std::uint64_t formula_generation() const { return formula_generation_; }
  // Rectangles of cells whose stored values changed. Each write records its
  // one cell; a write next to the last recorded rectangle widens it instead
  // when the rectangle stays exactly the set of cells written, so loading a
  // block in row or column order leaves one rectangle rather than one per
  // cell (the engine only asks whether a rectangle meets a range, which the
  // merged rectangle answers as its cells would).
  const std::vector<CellRange>& changed_ranges() const { return changed_ranges_; }
  // The calculation engine empties the list after each calculation.
  void clear_changed_ranges(CalculationKey) { changed_ranges_.clear(); }

  // --- calculation images ------------------------------------------------
  // Worker threads of a calculation may store images of different cells at
  // once (the store has its own lock).
  void store_calculation_image(std::uint32_t row, std::uint16_t col, CalculationImage image);
  std::optional<CalculationImage> calculation_image_at(std::uint64_t row, std::uint64_t col) const;
  void clear_calculation_images();
  bool has_calculation_images() const;

 private:
  friend class Workbook;
  // Tests that build states the sheet's own operations refuse (merged
  // regions that overlap, as some files hold them).
  friend struct WorksheetTestAccess;

  // The array element a spill target stands for, or null when it is missing.
  const CellValue* spilled_element(const SpillTargetRef& s) const;
  // The same as a value: Empty when the element is missing.
  const CellValue& spilled_value(const CellValue& target) const;
  void record_change(std::uint32_t row, std::uint16_t col);
  void record_area_change(const CellRange& area);
  // Clears the spill of the formula at the position, recording the cells it
  // covered as changed.
  void clear_spill_recorded(std::uint32_t row, std::uint16_t col);
  // Every change of the sheet's formulas (a text set or removed, a spill
  // taking one with it, a flag that changes how one evaluates, a table that
  // structured references name) comes here: the generation it moves tells
  // the calculation's plan and the formula runs that they no longer hold.
  // The formula map is reachable for writing only from this class.
  void note_formula_change() { ++formula_generation_; }
  // Removes the formula at the position with its spill, without noting the
  // change (callers that change many note it once); true when one was there.
  bool drop_formula(std::uint32_t row, std::uint16_t col);
  // A hyperlink stored for the first cell of a range that holds the cell.
  const Hyperlink* covering_hyperlink(std::uint64_t row, std::uint64_t col) const;
  void record_row_change(std::uint32_t row, std::uint16_t first_col, std::uint16_t last_col);

  SheetId id_ = 0;
  CellStorage cells_;
  std::vector<CellRange> changed_ranges_;
  std::uint64_t value_generation_ = 0;
  std::uint64_t formula_generation_ = 0;
  // The formula generation the runs were given at, plus one (0: none given).
  std::uint64_t formula_runs_generation_ = 0;
  std::vector<FormulaRun> formula_runs_;
  WorksheetFeaturesBox features_;
};

inline Worksheet worksheet_new(std::string name) { return Worksheet(std::move(name)); }

}  // namespace tabvell::core
