// A worksheet part of an XLSB save (xl/worksheets/sheetN.bin): the sheet's
// properties, dimension, views, defaults and columns, every row and cell
// (values, shared strings, compiled formulas, array formulas), then its
// protection, autofilter, merges, conditional formats, validations,
// hyperlinks, print settings and page breaks, and the references to its
// drawing, VML drawing and table parts and to the header and footer
// pictures, OLE objects and ActiveX controls kept from the package read, in
// the order the format's grammar gives them. Also the chartsheet part (views, margins, its drawing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/byte_cursor.h"
#include "bridge/save_plan.h"
#include "core/auto_filter.h"
#include "core/worksheet.h"
#include "ooxml/kept_from_file.h"
#include "ooxml/writer/kept_parts.h"
#include "ooxml/writer/sheet_parts.h"
#include "xlsb/writer/workbook_writer.h"

namespace tabvell::xlsb {

struct WorksheetWriteInputs {
  std::size_t index = 0;     // among the worksheets
  std::size_t position = 0;  // in the plan's sheet order
  const bridge::SavePlan* plan = nullptr;
  const XlsbFormulaPlan* formulas = nullptr;
  // What the sheet relates to, numbered by the sheet part planner: its
  // hyperlinks, tables, notes, VML drawing, drawing and the parts it kept
  // (null: nothing).
  const ooxml::SheetRelationshipPlan* relationships = nullptr;
  // What the sheet kept from the package read (its header and footer
  // pictures, OLE objects and ActiveX controls) and the new ids of the kept
  // VML shapes (by the ids read).
  const ooxml::KeptSheet* kept = nullptr;
  std::map<std::uint32_t, std::uint64_t> kept_shape_ids;
  // Below this many cells the rows are written on the calling thread.
  std::uint64_t parallel_cells = 200'000;
};

struct WorksheetPartOut {
  // The part, in segments to be stored joined (blocks of rows written side
  // by side).
  std::vector<Bytes> segments;
};

WorksheetPartOut write_xlsb_worksheet(const core::Worksheet& sheet, const WorksheetWriteInputs& in);

// A chartsheet part, naming its drawing when it has one.
Bytes write_xlsb_chartsheet(const core::ChartSheet& sheet, bool selected, bool has_drawing);

inline constexpr std::string_view kWorksheetWriterLogTarget = "tabvell_xlsb::writer::worksheet";

namespace detail {

// The feature blocks, each appended at its place in the record order.
void write_protection(Bytes& out, const core::Worksheet& sheet);
void write_autofilter(Bytes& out, const core::Worksheet& sheet, std::size_t index, const bridge::StyleTable& styles);
// A filter's records (a sheet's or a table's own): its range, then each
// column with its criteria. A colour criterion names the format `styles`
// numbered for column k of sheet `index`, else the one read.
void write_filter_records(Bytes& out, const core::CellRange& range, const std::vector<core::FilterColumn>& columns,
                          const bridge::StyleTable* styles, std::size_t index);
void write_merge_cells(Bytes& out, const core::Worksheet& sheet);
void write_conditional_formats(Bytes& out, const core::Worksheet& sheet, const WorksheetWriteInputs& in);
void write_data_validations(Bytes& out, const core::Worksheet& sheet, const WorksheetWriteInputs& in);
// The hyperlinks; those to another place name their relationships by
// `ids`, in the order of the package planner's hyperlink targets.
void write_hyperlinks(Bytes& out, const core::Worksheet& sheet, std::span<const std::string> ids);
// `kept`: what the sheet kept from the package read (which of its page
// settings it stated), or null.
void write_print_settings(Bytes& out, const core::PageSetup& setup, const ooxml::KeptSheet* kept = nullptr);
// A chartsheet's: margins, its own page setup record, header and footer.
void write_chartsheet_print_settings(Bytes& out, const core::PageSetup& setup);
void write_page_breaks(Bytes& out, const core::Worksheet& sheet);

}  // namespace detail

}  // namespace tabvell::xlsb
