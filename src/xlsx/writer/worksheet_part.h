// The worksheet part of an XLSX save: the frame of "xl/worksheets/sheetN.xml"
// (root, namespaces and the order of its children) with the cells, sheet
// settings and features written into it, naming the relationships the
// sheet part planner numbered for it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bridge/save_string_table.h"
#include "bridge/style_table.h"
#include "core/named_range.h"
#include "core/worksheet.h"
#include "ooxml/kept_from_file.h"
#include "ooxml/writer/kept_parts.h"
#include "ooxml/writer/sheet_parts.h"
#include "vml/vml_writer.h"
#include "xlsx/writer/part_writing.h"

namespace tabvell::xlsx {

// What the sheet relates to (numbered by the sheet part planner: its VML
// drawing, notes, form controls, drawing, kept parts, hyperlinks and
// tables) and the shape ids of its drawing layer, which its `controls`
// block and its kept markup name.
struct SheetAttachments {
  // The relationships and their ids by kind (null: the sheet relates to
  // nothing).
  const ooxml::SheetRelationshipPlan* relationships = nullptr;
  // The ids of the sheet's VML shapes (the controls block names them).
  vml::VmlIdBlocks vml_ids;
  // The new ids of the VML shapes kept as read (by the ids read), which the
  // sheet's kept markup names (its OLE objects and ActiveX controls).
  std::map<std::uint32_t, std::uint64_t> kept_shape_ids;
};

struct WorksheetWriteContext {
  std::size_t position = 0;  // among the workbook's worksheets
  const bridge::StyleTable* styles = nullptr;
  const bridge::SaveStringTable* strings = nullptr;
  // The workbook's defined names, for telling a list validation that names
  // one from a literal list (may be null).
  const core::NamedRangeMap* names = nullptr;
  // The sheet's used range when the caller has it (else it is found here).
  const std::optional<core::CellRange>* used_range = nullptr;
  // The values the save shows in place of the stored ones (the save plan's).
  std::span<const core::PositionedValue> shown_values;
  SheetAttachments attachments;
  // What the sheet kept from the package read, and what the save writes of
  // it (both may be null); `path` is the part's zip path.
  const KeptSave* kept_save = nullptr;
  const KeptSheet* kept = nullptr;
  std::string path;
  // The numbers of the other workbooks formulas name (may be null).
  const ExternalLinks* links = nullptr;
  // The save writes the cell metadata part's value metadata kept from the
  // package read, which cells name by their "vm".
  bool value_metadata = false;
  // Whether a formula of the workbook may need the dynamic-array mark (the
  // save plan's `dynamic_arrays`): when none may, none is asked about.
  bool dynamic_arrays = true;
  // A sheet with at least this many cells is written in blocks of rows on
  // the worker pool (the output is the same either way).
  std::uint64_t parallel_cells = 65536;
};

struct WorksheetPart {
  // The part's bytes: these segments joined (a large sheet comes in blocks
  // of rows).
  std::vector<std::string> segments;

  std::string xml() const;
};

// Builds the part; cannot fail (memory is its only output).
WorksheetPart worksheet_part(const core::Worksheet& sheet, const WorksheetWriteContext& context);

}  // namespace tabvell::xlsx
