// The sheet write plan: what a writer decides about one worksheet before
// it writes the sheet, the same for every format - the used range it
// states, which rows carry settings of their own and what they are, the
// columns as runs of equal settings, the outline gutters, how the rows split
// into blocks written on the worker pool, the legacy array formulas and the
// data tables, the filled-down formulas a format writes once as shared
// formulas, what lies past the format's grid, the kind of a hyperlink and
// the formula text of a list validation. XLSX writes the plan as XML, XLSB as
// records, XLS as BIFF8 records within its smaller grid; none of them
// decides these again. The plan refers to nothing in the sheet and may
// outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bridge/shared_formula.h"
#include "core/cell_storage.h"
#include "core/data_validation.h"
#include "core/named_range.h"
#include "core/worksheet.h"
#include "formula/syntax/row_references.h"

namespace tabvell::bridge {

struct StyleTable;

// The last row and column a format's grid holds (zero-based).
struct GridLimits {
  std::uint32_t last_row = core::kMaxRow;
  std::uint32_t last_column = core::kMaxColumn;
};

// The part of `range` within the grid: none when it begins past it, else
// the range cut at the grid's edges. What a format writes of a range over
// cells (a merge, a rule's range, a validation's) is this part: the cells
// past the grid are not there for a reader to miss.
std::optional<core::CellRange> within_grid(const core::CellRange& range, const GridLimits& grid);

// What lies past a format's grid, tallied once by the plan for every
// format. Only what a reader of the saved file would have seen counts: the
// stored cells with a value or a formula, and the merged ranges,
// hyperlinks, conditional formats, validations and protected ranges that
// begin past the grid (one that begins within it is cut at the edge and
// written). Row and column settings past the grid, and the part of a range
// past it, concern only cells that hold nothing there, and are not counted.
struct PastGrid {
  std::size_t cells = 0;
  std::optional<core::CellAddress> first_cell;  // the first such cell, rows then columns
  std::size_t merged_ranges = 0;
  std::size_t hyperlinks = 0;
  std::size_t conditional_formats = 0;  // rules none of whose ranges begins within the grid
  std::size_t validations = 0;          // likewise
  std::size_t protected_ranges = 0;     // likewise
  // Legacy array formulas whose range reaches past the grid: written cut at
  // its edge.
  std::size_t arrays_cut = 0;
  // Groups of data-table cells naming an input past the grid: their cells
  // are written as values.
  std::size_t data_tables = 0;
  // Whether what is counted lies past the last row, past the last column.
  bool past_rows = false;
  bool past_columns = false;

  bool empty() const {
    return cells == 0 && merged_ranges == 0 && hyperlinks == 0 && conditional_formats == 0 && validations == 0 &&
           protected_ranges == 0 && arrays_cut == 0 && data_tables == 0;
  }
  // Notes that something lies at (row, col).
  void note_place(std::uint64_t row, std::uint64_t col, const GridLimits& grid) {
    past_rows = past_rows || row > grid.last_row;
    past_columns = past_columns || col > grid.last_column;
  }
};

// The save warning of a sheet's tally, naming only the kinds it counts and
// the first cell: "sheet 'Data': 3 cells (the first A70001) and 1 merged
// range past row 65,536 are not written: XLS holds 65,536 rows". None for
// an empty tally. `format` names the file format ("XLS").
std::optional<std::string> past_grid_warning(std::string_view sheet_name, const PastGrid& tally,
                                             const GridLimits& grid, std::string_view format);

// Whether a cell's formula text ("=...", or "{=...}" for a legacy array
// formula) reads as a formula. The API stores a text as given, so a cell
// may hold one that does not ("=SUM(A1"): no format can state it as a
// formula, and every writer keeps what was typed, as a text cell (the
// save's string table finds such cells once: its formulas_as_text). A text
// holding a LAMBDA counts as read whatever the parser says, as its result
// may be called in place, a form spreadsheets read and the parser has none
// for.
bool cell_formula_parses(std::string_view text);

// cell_formula_parses for the formula cells of a sheet met in row order
// (and by column within a row), parsing only what it must: a text sharing
// its storage with the one asked about before, or that is the text asked
// about in the cell above moved down a row (a formula filled down, whose
// words read the same), reads as that one did.
class FormulaReadCheck {
 public:
  bool reads(std::uint32_t row, std::uint16_t col, const core::Formula& formula);

 private:
  // The text last asked about in a column, when kept for the cell below.
  // A column whose texts are seldom filled down stops keeping them (each
  // costs a scan) but for a row now and then.
  struct Above {
    bool set = false;
    bool reads = false;
    std::uint32_t row = 0;
    std::uint32_t misses = 0;  // cells in a row not filled down from the one above
    std::string text;
    std::vector<formula::RowReference> refs;
  };
  const core::Formula* last_ = nullptr;
  bool last_reads_ = false;
  std::vector<Above> columns_;
  std::vector<formula::RowReference> refs_;
};

// The formula cells of a sheet that a save cannot write as formulas: those
// whose text does not parse, which no program could read back as a formula
// and which keep what the user typed, as a text cell; and, in a binary
// format, those its tokens cannot express, which keep their values. How
// many of each, and the first met, as "B1: =SUM(A1". A writer that writes a
// sheet in blocks tallies each block and adds them up in row order.
struct FormulasAsValues {
  std::uint64_t count = 0;  // kept as their values
  std::string first;
  std::uint64_t as_text = 0;  // kept as their text
  std::string first_text;

  void note(std::uint32_t row, std::uint16_t col, std::string_view text);
  void note_text(std::uint32_t row, std::uint16_t col, std::string_view text);
  void add(const FormulasAsValues& later);
};

// The save warnings of a sheet's tally: "sheet 'Data': 2 formulas do not
// parse and are kept as text (first B1: =SUM(A1)" and "sheet 'Data': 2
// formulas cannot be written in XLS and are kept as their values (first B1:
// =LAMBDA(x,x)(1))", each only when it counts some. `format` names the file
// format ("XLS").
std::vector<std::string> formulas_as_values_warnings(std::string_view sheet_name, const FormulasAsValues& tally,
                                                     std::string_view format);

struct SheetWriteOptions {
  GridLimits grid;
  // The values the save shows where no cell is stored (by position): they
  // count towards the used range when the plan finds it again (within a
  // grid smaller than the sheet's, or without the cells not written).
  std::span<const core::PositionedValue> shown_values;
  // A sheet of at least this many cells is written in blocks of rows on
  // the worker pool; the default never splits.
  std::uint64_t parallel_cells = UINT64_MAX;
  // Plans the sheet's filled-down formula runs as shared formulas, for a
  // format that writes them. `names` and `sheet_position` (the position the
  // writer gives needs_dynamic_array_mark) tell the formulas that need the
  // dynamic-array mark; `stored_text`, when given, is the text as the format
  // stores it (without "="), which must move like the sheet's own.
  bool shared_formulas = false;
  const core::NamedRangeMap* names = nullptr;
  // Whether a formula of the workbook may need the dynamic-array mark (the
  // save plan's `dynamic_arrays`): when none may, none is asked about.
  bool dynamic_arrays = true;
  std::size_t sheet_position = 0;
  std::function<std::string_view(std::string_view text, std::string& scratch)> stored_text;
  // Given by a format that writes nothing for an empty cell of its default
  // cell format (cell format 0): the save's style table, which tells such
  // cells of the sheet at `sheet_position`. The used range the plan states
  // leaves them out, as a reader of the file finds no cell there.
  const StyleTable* styles = nullptr;
};

// A row's own settings. Only what says something is kept: a row that is
// not hidden, at outline level 0, not collapsed and without a height or a
// style of its own is no row with settings.
struct RowSetting {
  std::uint32_t row = 0;
  std::optional<double> height;  // a height of its own, in points
  std::uint32_t style = 0;       // the sheet's style-pool index; 0: none
  std::uint8_t outline_level = 0;
  bool hidden = false;
  bool collapsed = false;
  bool fitted = false;  // the height is fitted to the contents, not set by hand
  friend bool operator==(const RowSetting&, const RowSetting&) = default;
};

// Whether a row of no cells with these settings reads back as no row at
// all: it states nothing but a style the format writes as its default cell
// format (`xf` 0), so a writer leaves it out.
inline bool row_says_nothing(const RowSetting& s, std::uint32_t xf) {
  return !s.height && !s.hidden && s.outline_level == 0 && !s.collapsed && (s.style == 0 || xf == 0);
}

// What a run of columns says; as for rows, only what says something.
struct ColumnSetting {
  std::optional<double> width;  // a width of its own, in characters
  std::uint32_t style = 0;      // the sheet's style-pool index; 0: none
  std::uint8_t outline_level = 0;
  bool hidden = false;
  bool collapsed = false;
  friend bool operator==(const ColumnSetting&, const ColumnSetting&) = default;
};

struct ColumnRun {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  ColumnSetting setting;
  friend bool operator==(const ColumnRun&, const ColumnRun&) = default;
};

// A block of rows first..=last written on its own; `settings` are the
// indexes into SheetWritePlan::rows of its rows with settings.
struct RowBlock {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::size_t settings_begin = 0;
  std::size_t settings_end = 0;
};

// A data table (a what-if table): the rectangle of its result cells and its
// input cells. In the sheet every result cell shows "=TABLE(row input,column
// input)", one input possibly empty, and keeps its own value; the files
// state the range and the inputs once, with the first result cell, and the
// other result cells only name that cell. A table with one input takes its
// values down a column (a column input) or along a row (a row input).
struct DataTable {
  core::CellRange range;
  std::optional<core::CellAddress> row_input;
  std::optional<core::CellAddress> column_input;
  bool two_inputs() const { return row_input && column_input; }
  // The one input of a one-input table, or the row input of a two-input one:
  // the cell the formats name first.
  const core::CellAddress& first_input() const { return row_input ? *row_input : *column_input; }
  friend bool operator==(const DataTable&, const DataTable&) = default;
};

// A column's run of formula cells first_row..=last_row written as one shared
// formula: its first cell (the anchor) states the text and the run's range,
// every other cell only names the group. Each cell's text is the anchor's
// with its relative rows moved down by the cell's distance from it.
struct SharedFormulaRun {
  std::uint32_t first_row = 0;
  std::uint32_t last_row = 0;
  std::uint16_t col = 0;
  // The anchor's text as the sheet holds it (without "="), which a cell
  // between the run's ends must equal moved down to it to be written as a
  // member.
  std::shared_ptr<const SharedFormulaTemplate> anchor;
};

// The inputs of a data-table result's formula text ("=TABLE(B1,)",
// "TABLE(,A1)", "=TABLE(D1,D2)"; a cell each or nothing, one at least), its
// range left empty; none for any other text.
std::optional<DataTable> data_table_inputs(std::string_view text);

struct SheetWritePlan {
  // SheetWriteOptions::dynamic_arrays as planned with.
  bool dynamic_arrays = true;

  // The used range the file states: the cells, formulas and shown values,
  // widened by the ranges of `arrays`, within the grid; none when nothing
  // lies there. Within a grid that holds the whole sheet it is the used
  // range given, widened by the arrays.
  std::optional<core::CellRange> used;

  // Rows with settings within the grid, ascending.
  std::vector<RowSetting> rows;
  // Neighbouring columns that say the same are one run, so that a setting
  // over the whole sheet is one element, not sixteen thousand; within the
  // grid, ascending.
  std::vector<ColumnRun> columns;
  // The outline gutters: the deepest outline level of the rows, and of the
  // columns, within the grid, or what the file stated of the sheet when
  // that is deeper; 0 to 7. A program shows as many outline buttons.
  std::uint8_t row_outline_depth = 0;
  std::uint8_t column_outline_depth = 0;

  // What lies past the grid, the one tally every format's warning is made
  // of (past_grid_warning).
  PastGrid past_grid;

  // The blocks of rows, covering the grid from row 0 to its last row in
  // order: one block when the sheet is written in one go. A block begins
  // at a multiple of SaveStringTable::kRowsPerBlock, so a writer finds
  // the shared-string position of its first row.
  std::vector<RowBlock> blocks;
  // With more than one block: the positions of the sheet's formulas,
  // sorted, found once for all the blocks.
  std::vector<core::CellPosition> formula_positions;

  // The data tables, by first result cell (rows, then columns). A sheet's
  // result cells that name the same inputs are laid out in rectangles, the
  // first cell met (left to right, then down) taking its row as far as the
  // cells go, then the rows below as far as they hold that whole width.
  // Only cells within the grid count; cells whose inputs lie past it are no
  // data table there (the tally counts those groups).
  std::vector<DataTable> data_tables;
  // Result cell (position key) -> index into `data_tables`.
  std::unordered_map<std::uint64_t, std::uint32_t> data_table_cells;

  // The legacy array formulas ("{=...}", legacy_array_range) whose first
  // cell lies within the grid, their ranges cut at its edges, by first cell
  // (rows, then columns). The first
  // cell of a range holds the formula; every other cell of it is a member,
  // which the binary formats write as a formula naming the first cell. A
  // cell in two ranges belongs to the one met first in this order.
  std::vector<core::CellRange> arrays;

  // The sheet's formula runs (core::Worksheet::formula_runs) written as
  // shared formulas, when the options ask for them: runs marked shared, of
  // two cells at least, whose two ends hold formulas that need neither an
  // array nor the dynamic-array mark and whose last text is the anchor's
  // moved down (in the stored form too), meeting no data table, legacy
  // array range or spill source, overlapping no other run. In sheet order
  // of their anchors (rows, then columns): a run's index is its group
  // number in the file.
  std::vector<SharedFormulaRun> shared_formulas;
  // The indexes into `shared_formulas` by column, then first row.
  std::vector<std::uint32_t> shared_formulas_by_column;

  bool parallel() const { return blocks.size() > 1; }
  // The range of the legacy array formula whose first cell is (row, col).
  const core::CellRange* array_at(std::uint32_t row, std::uint16_t col) const;
  // The data table whose results hold the cell, if any.
  const DataTable* data_table_at(std::uint32_t row, std::uint16_t col) const {
    if (data_table_cells.empty()) return nullptr;
    const auto it = data_table_cells.find(core::position_key(row, col));
    return it == data_table_cells.end() ? nullptr : &data_tables[it->second];
  }

  // The index of the shared formula whose run holds the cell, if any.
  std::optional<std::uint32_t> shared_formula_at(std::uint32_t row, std::uint16_t col) const;

  std::span<const RowSetting> rows_of(const RowBlock& block) const {
    return std::span<const RowSetting>(rows).subspan(block.settings_begin, block.settings_end - block.settings_begin);
  }
};

// Plans the writing of one worksheet; `used` is its used range (as the
// save plan holds it). Reads only, never fails.
SheetWritePlan plan_sheet_write(const core::Worksheet& sheet, const std::optional<core::CellRange>& used,
                                const SheetWriteOptions& options = {});

// The range a legacy array formula ("{=...}") at (row, col) covers: the grid
// of values it holds, at least its own cell, within the sheet; none for any
// other formula. A format whose grid is smaller refuses a range past it.
std::optional<core::CellRange> legacy_array_range(std::uint32_t row, std::uint16_t col, const core::Formula& formula);

// A selection as a sheet view writes it: the name of its pane (none where
// the view names none) and the selection.
struct ViewSelection {
  std::optional<std::string_view> pane;
  const core::Selection* selection = nullptr;
  friend bool operator==(const ViewSelection&, const ViewSelection&) = default;
};
// The selections a sheet view writes, in the sheet's order: at most one for
// each of the view's four panes, the first the sheet holds for it. A sheet
// read from a file may hold more (the custom views of a binary workbook
// record selections of their own), and a view with more is one other
// programs must repair. A selection's pane is its own where that names one
// of the four panes, else `default_pane` (the active pane of frozen or split
// panes) where that does, else none: the top-left pane.
std::vector<ViewSelection> view_selections(std::span<const core::Selection> selections,
                                           std::optional<std::string_view> default_pane);

// How a hyperlink is written: as an address outside the workbook (a
// relationship in the OOXML formats, a moniker in XLS) together with the
// place in that file when it has one, as a place inside this workbook, or
// as neither (no target and no place). A target beginning with "#" is a
// place inside this workbook - the form in which the readers return an
// internal link, "#" followed by its location - whatever the hyperlink's
// location says: the place is the location when set, else the target after
// its "#". Any other target, trimmed of white space, is an address.
enum class HyperlinkKind { kNone, kInternal, kExternal };
struct HyperlinkTarget {
  HyperlinkKind kind = HyperlinkKind::kNone;
  std::string_view address;   // external: the target, trimmed
  std::string_view location;  // the place in a workbook; empty for none
  friend bool operator==(const HyperlinkTarget&, const HyperlinkTarget&) = default;
};
// Views into `link`.
HyperlinkTarget hyperlink_target(const core::Hyperlink& link);

// The formula a list validation writes: a reference, a defined name or a
// formula as its text (without "="), or a list of values given in place as
// one quoted text with its own quotes doubled (`literal`). A source the
// file read stated as a formula stays a formula; a source set by hand is a
// formula when it begins with "=", is a reference (on this sheet or
// another) or names a defined name of `names` (may be null) seen from the
// worksheet of index `sheet_index`, and a list of values otherwise.
struct ListValidationFormula {
  std::string text;
  bool literal = false;
  friend bool operator==(const ListValidationFormula&, const ListValidationFormula&) = default;
};
ListValidationFormula list_validation_formula(const core::DataValidation& validation, std::size_t sheet_index,
                                              const core::NamedRangeMap* names);

}  // namespace tabvell::bridge
