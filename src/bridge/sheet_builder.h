// The sheet builder: what a reader of any file format hands over for one
// worksheet, as logical records (rows and their settings, cells by style
// index and value, formulas in their shared, array, data-table and dynamic
// forms, merges, links, columns, views, protection, page setup, filters,
// rules and validations), mapped onto a core Worksheet. A format reader only
// decodes its records; what they mean for the model is decided here, once:
//
// - a cell format index becomes a style-pool index through a memo, so each
//   format is interned once per sheet;
// - the cells of a row are collected and stored in one step;
// - a shared formula's anchor text moves to every cell of its group;
// - the formulas that cover a range (legacy arrays, dynamic arrays whose
//   result spilled, data tables) are rebuilt after the last record, when
//   every cached value they take is stored, and every formula not marked as
//   a dynamic array is marked legacy.
//
// What cannot be used is logged under the log target the reader gives (its
// own, so that a user sees one target per format) and skipped.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bridge/column_runs.h"
#include "bridge/data_table_budget.h"
#include "bridge/filled_down.h"
#include "bridge/shared_formula.h"
#include "core/auto_filter.h"
#include "core/conditional_format.h"
#include "core/data_validation.h"
#include "core/page_setup.h"
#include "core/sheet_format.h"
#include "core/sheet_protection.h"
#include "core/sheet_view.h"
#include "core/shared_text.h"
#include "core/style.h"
#include "core/worksheet.h"
#include "formula/syntax/row_references.h"

namespace tabvell::bridge {

// What every sheet of one workbook shares: the resolved cell formats a cell's
// style index names, the differential formats a conditional format's
// format index names, and the workbook's data-table budget (none: the
// sheet has one of its own).
struct SheetFormats {
  std::span<const core::Style> cell_formats;
  std::span<const core::Style> differential_formats;
  DataTableBudget* data_tables = nullptr;
};

// How a cell's formula is written.
enum class FormulaKind : std::uint8_t { kNormal, kShared, kArray, kDataTable };

// A formula's form beside its text: the range an array formula or a data
// table covers, a data table's input cells, a shared formula's group.
struct FormulaShape {
  std::optional<std::string> ref;
  std::optional<std::string> r1;
  std::optional<std::string> r2;
  std::optional<std::uint32_t> si;
  FormulaKind kind = FormulaKind::kNormal;
};

// What a file's cell metadata says of a formula cell.
enum class SpillMark : std::uint8_t {
  kNone,
  kDynamicArray,  // a dynamic-array formula: its result spills
  kSpilled,       // a cell that a dynamic array's result spilled into
};

// One formula cell as read: where it is, its form, its text as written
// (without "="; null when the cell wrote none) and its mark.
struct FormulaCell {
  std::uint32_t row = 0;
  std::uint16_t col = 0;
  const FormulaShape& shape;
  const std::string* text = nullptr;
  SpillMark mark = SpillMark::kNone;
};

// A row's own settings.
struct RowSettings {
  std::optional<double> height;  // a height of its own
  bool hidden = false;
  std::optional<std::uint8_t> outline_level;
  bool collapsed = false;
  std::optional<std::uint32_t> style;  // a cell format index for the row
  // The height was fitted to the row's contents, not set by hand: the file
  // stated it without its custom mark.
  bool fitted = false;
};

// The settings of a run of columns, first to last (zero-based; none when
// first is past last).
struct ColumnSettings {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::optional<double> width;  // a width of their own
  bool hidden = false;
  std::optional<std::uint8_t> outline_level;
  bool collapsed = false;
  std::optional<std::uint32_t> style;  // a cell format index for the columns
};

// A pane of the sheet's view: split at the given sizes, or frozen at the
// given numbers of rows and columns.
struct PaneSettings {
  enum class State : std::uint8_t { kSplit, kFrozen, kOther };
  State state = State::kSplit;
  // Frozen after a split (what unfreezing leaves is that split).
  bool frozen_split = false;
  std::optional<double> x_split, y_split;
  std::optional<core::CellAddress> top_left;
  std::optional<std::string> active_pane;
};

// The six header and footer texts of the page setup.
enum class HeaderFooterPart : std::uint8_t {
  kOddHeader,
  kOddFooter,
  kEvenHeader,
  kEvenFooter,
  kFirstHeader,
  kFirstFooter
};

class SheetBuilder {
 public:
  // `log_target` is a constant the reader keeps (its own target name).
  SheetBuilder(core::Worksheet& worksheet, const SheetFormats& formats, std::string_view log_target);

  core::Worksheet& worksheet() { return ws_; }
  std::string_view log_target() const { return log_target_; }
  const SheetFormats& formats() const { return formats_; }

  // --- styles ---------------------------------------------------------------

  std::size_t style_count() const { return formats_.cell_formats.size(); }
  // The style-pool index of a cell format index below style_count().
  std::uint32_t style(std::uint32_t xf) {
    std::uint32_t& memo = style_memo_[xf];
    if (memo == kNoStyle) memo = intern_style(xf);
    return memo;
  }
  // The style of a cell: none or 0 is the default; an index past the table
  // is the default too, with a warning naming the cell by `reference`.
  std::uint32_t cell_style(std::optional<std::uint32_t> xf, std::string_view reference) {
    if (!xf || *xf == 0) return 0;
    if (*xf < style_count()) return style(*xf);
    return unknown_style(*xf, reference);
  }

  // --- rows and cells ---------------------------------------------------------

  // A row's settings, gathered by row (one entry a row, however often it
  // is stated) and given to the sheet in row order after the last record,
  // where a row past the last costs no search: a row costs the same
  // whatever the order of millions of them. (After the last record they go
  // to the sheet at once.)
  void row_settings(std::uint32_t row, const RowSettings& settings);
  // Interns the row's style where row_settings would, and nothing else: a
  // builder of a block read beside others, whose styles the sheet's builder
  // takes in the order met, while the block's rows go to the sheet's.
  void intern_row_style(const RowSettings& settings);

  // Adds a cell to the row being collected; a cell of another row, or one
  // that does not come after the last one, first stores what was collected.
  // A formula's text may be given with or without its "=" ("{=...}" for a
  // legacy array formula); its value is the formula's cached value.
  void add_cell(std::uint32_t row, std::uint16_t col, std::uint32_t style, core::CellValue&& value) {
    if (!batch_.active || batch_.row != row || (!batch_.cells.empty() && col <= batch_.cells.back().col)) {
      start_row(row);
    }
    batch_.cells.push_back({col, style, std::move(value)});
  }
  // `below` is what a reader found ahead about a text of the cell's own
  // (FilledDownCheck), given the cells in the order they come here.
  void add_formula_cell(std::uint32_t row, std::uint16_t col, std::uint32_t style, core::CellValue&& value,
                        std::string formula, FormulaBelow below = FormulaBelow::kUnknown);
  // A cell without a formula: its value, or its style alone, or nothing.
  void add_plain_cell(std::uint32_t row, std::uint16_t col, std::uint32_t style,
                      std::optional<core::CellValue> value) {
    if (value) {
      add_cell(row, col, style, std::move(*value));
    } else if (style != 0) {
      add_cell(row, col, style, core::CellValue());
    }
  }
  // Stores the cells collected for the open row.
  void flush_row();

  // --- formulas ------------------------------------------------------------------

  // The text a formula cell stores (without "="), or none: a shared
  // formula's anchor starts its group, a member takes the anchor's text
  // moved to it (none before its anchor), a data table without a text shows
  // TABLE(r1,r2). `source_bytes` is how much of the sheet's source was read:
  // the texts made for a group's members stay within a multiple of it.
  std::optional<std::string> formula_text(const FormulaCell& cell, std::uint64_t source_bytes);
  // formula_text for a cell of plain value: a legacy array's anchor keeps
  // "{=...}"; a formula the file marks as a dynamic array is noted, every
  // other formula of the sheet is marked legacy at the end (it is evaluated
  // as the programs before dynamic arrays evaluated it).
  std::optional<std::string> cell_formula(const FormulaCell& cell, std::uint64_t source_bytes);
  // Notes a cell's dynamic-array mark (with a formula or without) for the
  // spills rebuilt at the end: an anchor without a range spills over the
  // marked cells right of and below it.
  void spill_mark(const FormulaCell& cell);
  // Notes a formula that covers a range (an array or a data table) to be
  // rebuilt at the end; huge ranges are refused.
  void range_formula(const FormulaCell& cell);

  // --- sheet features -----------------------------------------------------------

  // A merged region; `written` names it in a warning when it overlaps.
  void merge(const core::CellRange& range, std::string_view written);
  // A link on a cell, or on the range it starts: a target (an address, or a
  // location in the workbook when it has none), display text, tooltip.
  void hyperlink(const core::CellAddress& cell, std::string target, std::optional<std::string> display,
                 std::optional<std::string> tooltip, std::optional<std::string> location,
                 std::optional<core::CellRange> range = std::nullopt);
  void columns(const ColumnSettings& settings);
  // Row heights and column widths are kept as stated, also at the sheet's
  // default, so that a save states them again (a reader whose format states
  // them only where they were set).
  void keep_stated_sizes() { stated_sizes_ = true; }
  void sheet_format(const core::SheetFormat& format);
  void sheet_view(std::optional<std::uint16_t> zoom, bool selected);
  void pane(const PaneSettings& pane);
  void selection(core::Selection selection);
  void tab_color(core::Color color);
  void protection(core::SheetProtection protection);
  void protected_range(core::ProtectedRange range);
  const core::PageSetup& page_setup() const;
  void set_page_setup(core::PageSetup setup);
  void header_footer(HeaderFooterPart part, std::string text);
  // Page breaks of rows or columns, after those the sheet has.
  void page_breaks(bool rows, std::span<const core::PageBreak> breaks);
  void auto_filter(core::AutoFilter filter);
  // A conditional format rule with the formulas read for it (a comparison
  // takes two, an expression one); its format index, when it names one of
  // the differential formats, gives the rule that format.
  void conditional_format(core::ConditionalFormatRule rule, std::span<const std::string> formulas);
  // A data validation with its two formula texts as read (null: not given),
  // which become its list, its formula or its two values by its kind.
  void data_validation(core::DataValidation validation, const std::string* formula1, const std::string* formula2);

  // After the last record: stores the open row and rebuilds the range
  // formulas and the spills.
  void finish();

 private:
  static constexpr std::uint32_t kNoStyle = 0xFFFFFFFFu;

  // A cell formula that covers a range (an array or a data table), finished
  // after the last record.
  struct PendingRangeFormula {
    std::uint32_t row = 0;
    std::uint16_t col = 0;
    core::CellRange range;
    std::string text;
    std::optional<std::string> r1, r2;
    FormulaKind kind = FormulaKind::kArray;
    bool dynamic = false;  // a dynamic array: its result spilled over the range
  };
  struct SharedFormulaAnchor {
    std::uint32_t row = 0;
    std::uint16_t col = 0;
    SharedFormulaTemplate formula;
  };
  // What formula_text made of the last cell it was given: the anchor of a
  // shared formula, a member moved from its anchor, or a text of its own.
  struct FormulaOrigin {
    enum class Kind : std::uint8_t { kOwn, kAnchor, kMember };
    Kind kind = Kind::kOwn;
    std::uint32_t row = 0, anchor_row = 0, si = 0;
    std::uint16_t col = 0, anchor_col = 0;
    bool alone = false;  // a dynamic array, which joins no filled-down run
  };
  // The run of formula cells open in one column (see FormulaRuns).
  struct OpenRun {
    bool active = false;
    bool shared = false;  // cells of one shared formula, moved from its anchor
    std::uint32_t first = 0, last = 0, si = 0;
    std::uint32_t anchor_row = 0;
    std::uint16_t anchor_col = 0;
    // Shared, of texts of their own: each the text above moved down a row.
    bool own = false;
    // The last cell's text of its own, when it may be filled down: the next
    // cell's text is compared with it.
    TextAbove above;
  };
  // The column segments the formula cells stored make (core::FormulaRun),
  // a shared formula's members filled down from their anchor making one
  // run: given to the sheet at the end when they hold exactly its formulas,
  // which they do unless cells came out of order or something other than
  // the formula cells given here changed the sheet's formulas.
  struct FormulaRuns {
    bool valid = true;
    std::int64_t last_row = -1;
    std::int32_t last_col = -1;
    std::uint64_t cells = 0;
    std::uint64_t generation = 0;  // the sheet's formula generation expected
    std::vector<OpenRun> open;     // by column
    std::vector<core::FormulaRun> runs;
  };
  // The cells of one row, stored together when the row is done.
  struct RowBatch {
    bool active = false;
    std::uint32_t row = 0;
    std::vector<core::ColumnCell> cells;
    std::vector<core::RowFormula> formulas;  // their cached values are among the cells
  };

  std::uint32_t intern_style(std::uint32_t xf);
  std::uint32_t unknown_style(std::uint32_t xf, std::string_view reference);
  void start_row(std::uint32_t row);
  bool warnings_on() const;
  void warn(std::string_view message) const;
  void apply_range_formulas();
  void apply_data_table(const PendingRangeFormula& p);
  void apply_member_spills();
  void mark_legacy_formulas();
  void apply_columns();
  void apply_row_settings(std::uint32_t row, const RowSettings& s);
  void apply_gathered_rows();
  void note_formula_run(std::uint32_t row, std::uint16_t col, std::string_view text, FormulaBelow told);
  void close_run(OpenRun& run, std::uint16_t col);
  void give_formula_runs();

  core::Worksheet& ws_;
  bool stated_sizes_ = false;
  SheetFormats formats_;
  std::string_view log_target_;
  // Style pool index of each cell format index met so far (kNoStyle: not yet).
  std::vector<std::uint32_t> style_memo_;

  RowBatch batch_;
  // The formula texts of the cells read, carved from blocks that start
  // small (a sheet of a few formulas holds little for them).
  core::TextPool formula_texts_{4096};
  std::string formula_scratch_;
  // Room for the references of a text of its own.
  std::vector<formula::RowReference> key_refs_;
  // Rows past the last one given a formula hold none (on a sheet that had no
  // formula before the read), so storing them needs no formula look-up.
  bool sheet_had_formulas_ = false;
  std::int64_t last_formula_row_ = -1;

  FormulaOrigin origin_;
  FormulaRuns formula_runs_;
  std::unordered_map<std::uint32_t, SharedFormulaAnchor> shared_formulas_;
  std::uint64_t shared_formula_bytes_ = 0;  // text made for shared formula cells
  bool shared_formula_budget_warned_ = false;
  std::vector<PendingRangeFormula> range_formulas_;
  std::uint64_t range_formula_cells_ = 0;  // cells the range formulas cover in all
  // The data-table budget of a sheet read alone (see apply_data_table).
  DataTableBudget own_data_tables_;
  std::vector<std::pair<std::uint32_t, std::uint16_t>> member_anchors_;
  std::unordered_set<std::uint64_t> spill_members_;
  std::unordered_set<std::uint64_t> dynamic_formulas_;  // cells marked as dynamic arrays
  // Column settings as the file gives them to ranges; the sheet gets them
  // column by column once, after the last record.
  ColumnRuns<double> column_widths_;
  ColumnRuns<bool> hidden_columns_;
  ColumnRuns<std::uint8_t> column_outline_levels_;
  ColumnRuns<bool> collapsed_columns_;
  ColumnRuns<std::uint32_t> column_styles_;  // style pool indexes
  // Row settings gathered by row (see row_settings).
  struct GatheredRow {
    double height = 0;
    std::uint32_t style = 0;  // a style pool index
    std::uint8_t outline_level = 0;
    std::uint8_t flags = 0;  // GatheredFlag
  };
  enum GatheredFlag : std::uint8_t {
    kHeight = 1, kFitted = 2, kHidden = 4, kOutline = 8, kCollapsed = 16, kStyle = 32,
  };
  bool finished_ = false;
  std::vector<GatheredRow> gathered_rows_;  // by row, up to the last one gathered
};

}  // namespace tabvell::bridge
