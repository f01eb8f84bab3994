// The smaller parts of an XLSX save, each built whole in memory: the
// dynamic-array metadata, a table, and a chartsheet.
#pragma once

#include <string>
#include <string_view>

#include "core/table.h"
#include "core/workbook.h"
#include "ooxml/kept_from_file.h"
#include "xlsx/writer/part_writing.h"

namespace tabvell::xlsx {

using ooxml::KeptTable;

// Whether some worksheet has a dynamic-array formula or a cell that one
// spilled into (which takes a look at every cell; the save plan learns that
// from its pass over the texts instead).
bool needs_metadata_part(const core::Workbook& workbook);
// The fixed metadata part the cells of dynamic arrays point to ("cm" 1 for
// the formula cell, 2 for the cells its result spilled into).
std::string metadata_part_xml();
// The metadata part of a save that writes the value metadata kept from the
// package read (`kept`, the part as read: cells name its value metadata by
// their "vm", pictures in cells among them), with the dynamic-array
// metadata when `dynamic_arrays`. The types and value metadata read keep
// their places, so the cells' indexes still hold.
std::string metadata_part_xml(bool dynamic_arrays, std::string_view kept);

// A table part: the table with its columns, style and the autofilter of its
// data rows, with what the part it was read from held beyond the model
// (`kept`, may be null).
std::string table_part_xml(const core::Table& table, const KeptTable* kept = nullptr,
                           const ExternalLinks* links = nullptr);

// A chartsheet part: its view, its page setup when it has one (naming the
// printer settings kept with it when `printer_settings`) and, when it has
// one, the drawing (by the ids the sheet part planner gives them).
std::string chartsheet_part_xml(const core::ChartSheet& sheet, bool has_drawing, bool printer_settings = false);

}  // namespace tabvell::xlsx
