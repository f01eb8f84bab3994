// The substream of one worksheet: its page setup, protection, columns,
// autofilter, rows and cells (values, formulas with their cached results,
// array formulas over their ranges), drawings, window, merged cells,
// conditional formats, hyperlinks, validations and protected ranges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/result.h"
#include "bridge/sheet_write_plan.h"
#include "xls/biff/biff_bytes.h"
#include "xls/xls_error.h"

namespace tabvell::core {
class Worksheet;
struct PageSetup;
}

namespace tabvell::xls {

struct XlsWriteContext;
struct XlsSheetKept;

Result<void, XlsError> write_sheet(XlsWriteContext& ctx, std::size_t sheet, Bytes& out);

// What one sheet's writing shares between its parts, and what it left out
// (reported once per sheet when the sheet is done).
struct SheetOut {
  XlsWriteContext& ctx;
  std::size_t index;  // the worksheet's index in the workbook
  const core::Worksheet& sheet;
  Bytes& out;
  // The sheet within the grid, and the tally of what lies past it.
  const bridge::SheetWritePlan& plan;

  // Within the grid, what the records cannot hold: page breaks past the
  // 1,026 of each kind a record holds, and items whose record would be
  // longer than an XLS record.
  std::uint64_t breaks_over_limit = 0;
  std::uint64_t links_too_long = 0;
  std::uint64_t validations_too_long = 0;
  std::uint64_t protected_ranges_too_long = 0;
  std::uint64_t errors_replaced = 0;     // #SPILL! and #CALC! written as #VALUE!
  std::uint64_t texts_cut = 0;           // texts cut to what their record holds
  // Cells whose text is longer than a cell holds, written cut to it: how
  // many, and the first met ("A1").
  std::uint64_t cell_texts_cut = 0;
  std::string first_cut_text{};
  bridge::FormulasAsValues formulas_as_values{};  // formulas BIFF8 cannot hold, kept as their values
};

// The parts of the substream, in the order they are written.
// What the sheet's records said beyond the model when it was read, if
// anything.
const XlsSheetKept* sheet_kept(const SheetOut& s);

void write_sheet_settings(SheetOut& s);
void write_page_setup(SheetOut& s);
// HEADER, FOOTER, HCENTER, VCENTER, the four margins and SETUP, as a
// worksheet and a chart sheet both hold them; how many texts were cut to
// what their record holds.
std::size_t write_page_setup_records(Bytes& out, const core::PageSetup& setup);
void write_sheet_protection(SheetOut& s);
void write_columns(SheetOut& s);
void write_autofilter(SheetOut& s);
void write_cells(SheetOut& s);
void write_window(SheetOut& s);
void write_merged_cells(SheetOut& s);
void write_conditional_formats(SheetOut& s);
void write_hyperlinks(SheetOut& s);
void write_data_validations(SheetOut& s);
Result<void, XlsError> write_protected_ranges(SheetOut& s);

}  // namespace tabvell::xls
