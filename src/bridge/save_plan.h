// The save plan: everything a writer decides about a workbook before it
// writes the first byte, the same for every format - the order and
// positions of the sheets, the style table, the shared-string table, the
// defined names to write (with the print names the page setups generate),
// each worksheet's used range, whether dynamic arrays are present, the
// numbers of the parts that belong to sheets, and the data each chart
// reference shows. XLSX serialises it as XML
// parts, XLSB as records, XLS as BIFF8; none of them decides these again.
// The workbook is only read; the plan holds views into it and lives no
// longer than the workbook stays unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/chart_caches.h"
#include "bridge/kept_styles.h"
#include "bridge/save_string_table.h"
#include "bridge/style_table.h"
#include "core/drawing/sheet_drawings.h"
#include "core/workbook.h"

namespace tabvell::bridge {

// The sheets in the order the file lists them: the workbook's stored order
// (entries that name no sheet, and repeats, left out), then any sheet it
// does not list, worksheets before chartsheets.
std::vector<core::SheetSlot> saved_sheet_order(const core::Workbook& workbook);

// Whether a formula of the worksheet at `sheet` is written as a dynamic
// array (the array type and cell metadata 1): one holding the array its
// result spilled, and one evaluated as a dynamic array that a program would
// compute otherwise without the mark (formula::legacy_reading_differs, its
// names looked up in `names`), so that the file keeps what it computes. A
// legacy formula read from a file, and a legacy array formula ("{=...}",
// which holds the values of its range as a spill does), stay as they are.
bool needs_dynamic_array_mark(const core::Formula& formula, const core::NamedRangeMap* names, std::size_t sheet);
// Whether some worksheet has a formula written as a dynamic array.
bool has_spilling_formula(const core::Workbook& workbook);

// A defined name to write, in writing order.
struct PlannedName {
  const core::NamedRange* name = nullptr;  // the workbook's, or one of SavePlan::generated_names
  // The position in the sheet list of the sheet the name is scoped to;
  // none for a workbook-level name.
  std::optional<std::size_t> position;
};

struct SavePlan {
  SavePlan() = default;
  // PlannedName points into generated_names: moving keeps the elements in
  // place, copying would not.
  SavePlan(SavePlan&&) = default;
  SavePlan& operator=(SavePlan&&) = default;
  SavePlan(const SavePlan&) = delete;
  SavePlan& operator=(const SavePlan&) = delete;

  // --- sheets -----------------------------------------------------------------
  std::vector<core::SheetSlot> order;  // as saved_sheet_order gives it
  // Per worksheet index: its position in `order` (what sheet scopes and the
  // active tab are counted in).
  std::vector<std::size_t> worksheet_positions;
  // The position of the active tab to write; 0 (the first sheet, which
  // needs no mention) when the active worksheet is the first worksheet or
  // none.
  std::size_t active_tab = 0;
  // The worksheet indexes in `order` (for formats that write no
  // chartsheets).
  std::vector<std::size_t> worksheet_order() const;
  // Per worksheet: its used range (Worksheet::used_range), widened by the
  // values shown where no cell is stored.
  std::vector<std::optional<core::CellRange>> used_ranges;
  // Per worksheet: the values the save shows in place of the stored ones
  // (core::project_for_save: form controls' state in their linked cells),
  // sorted by position. The writers read cells through RowWindow with these
  // as its shown values.
  std::vector<std::vector<core::PositionedValue>> shown_values;

  // --- tables shared by the sheets ---------------------------------------------
  StyleTable styles;
  SaveStringTable strings;
  // Some cell is a dynamic array or a cell one spilled into: the file
  // carries the dynamic-array metadata.
  bool dynamic_arrays = false;

  // --- names --------------------------------------------------------------------
  // The print areas and titles of the page setups as names, per worksheet
  // the area before the titles; a name the workbook holds that says what
  // the page setup says is not generated again (its text may hold more than
  // the model keeps, such as further areas of a print area).
  std::vector<core::NamedRange> generated_names;
  // The names to write: the workbook's (those the generated ones replace
  // left out), then the generated ones.
  std::vector<PlannedName> names;
  // Names of the workbook scoped to a sheet that does not exist: a scope no
  // file can express, so they are not written (the writer says so).
  std::vector<const core::NamedRange*> dropped_names;

  // --- part numbers ---------------------------------------------------------------
  // A sheet's own part is numbered by its index among the worksheets or the
  // chartsheets, from 1.
  // Per worksheet, the number of each of its tables' parts: numbered from
  // 1 over all worksheets in order.
  std::vector<std::vector<std::uint32_t>> table_numbers;
  // Per chartsheet, the number of its drawing part (after the worksheets').
  std::vector<std::uint32_t> chartsheet_drawings;

  // --- charts ------------------------------------------------------------------------
  // Every chart with the data its references show as the cells hold it.
  ChartCaches charts;

  // --- what no format's save writes -------------------------------------------------
  // The sheets of the file read that the workbook holds nothing of
  // (core::KeptFromFile::sheets_not_read).
  std::vector<std::string> sheets_not_written;
  // What the file read keeps for a save in its own format, and the words a
  // save in another format says of each (core::KeptFromFile).
  const core::KeptFromFile* kept = nullptr;
  // The pictures that are the faces of embedded documents, which formats
  // that hold no such document write as pictures alone.
  std::size_t embedded_documents = 0;
  // Per sheet (by name, in the workbook's order) the charts without a data
  // series whose parts the save makes from the model: every format saves
  // them as empty frames. A chart built in Python has none.
  std::vector<std::pair<std::string, std::size_t>> charts_without_series;
};

// What a format writes of what the model holds beyond what every format
// writes.
struct SaveCarries {
  bool embedded_documents = false;
};

inline constexpr std::string_view kSaveLogTarget = "tabvell::save";

// Says (as a warning of the save) what the plan leaves out whatever the
// format, what the file read keeps only for a save in its own format unless
// `own` is what the writer keeps it with (the writer's own kind of
// core::KeptFromFile), and what of the model the format does not carry;
// each writer calls it once per save.
void warn_left_out(const SavePlan& plan, const core::KeptFromFile* own = nullptr, SaveCarries carries = {});
// The second half alone, for a save that has no plan (CSV).
void warn_kept_for_own_format(const core::Workbook& workbook, const core::KeptFromFile* own = nullptr);
// Says which sheets a save that writes only the first worksheet (CSV)
// leaves out: the others, chartsheets and sheets of kinds not read
// included, in the workbook's order.
void warn_sheets_left_out(const core::Workbook& workbook, std::string_view format);

// Plans the save of the workbook. `remembered` is what the reader of the
// workbook's file kept of its style lists (null for none). Reads only,
// never fails.
SavePlan plan_save(const core::Workbook& workbook, const KeptStyles* remembered);

}  // namespace tabvell::bridge
