// The worksheet part of an XLSX save: the frame of "xl/worksheets/sheetN.xml"
// (root, namespaces and the order of its children) with the cells, sheet
// settings and features written into it, and the relationships the part
// needs (external hyperlinks, table parts and the attachments of the drawing
// layer), numbered in the order the part refers to them.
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
#include "ooxml/file_extras.h"
#include "ooxml/writer/kept_parts.h"
#include "vml/vml_writer.h"
#include "xlsx/writer/part_writing.h"

namespace tabvell::xlsx {

// What the drawing layer attaches to a sheet (notes and their VML drawing,
// form controls, the drawing part): relationships listed before the sheet's
// own, the ids its `drawing` and `legacyDrawing` elements refer to and the
// markup of its `controls` block. Notes bring the VML drawing (rId1) and the
// comments part (rId2).
struct SheetAttachments {
  std::vector<PartRelationship> relationships;
  std::optional<std::string> drawing_id;
  std::optional<std::string> legacy_drawing_id;
  // The form controls' relationship ids, in placed order, and the ids of
  // the sheet's VML shapes (the controls block names them).
  std::vector<std::string> control_ids;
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
  // The part number of each table of the sheet, in the sheet's order.
  std::span<const std::uint32_t> table_numbers;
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
  // A sheet with at least this many cells is written in blocks of rows on
  // the worker pool (the output is the same either way).
  std::uint64_t parallel_cells = 65536;
};

struct WorksheetPart {
  // The part's bytes: these segments joined (a large sheet comes in blocks
  // of rows).
  std::vector<std::string> segments;
  std::vector<PartRelationship> relationships;

  std::string xml() const;
};

// Builds the part; cannot fail (memory is its only output).
WorksheetPart worksheet_part(const core::Worksheet& sheet, const WorksheetWriteContext& context);

}  // namespace tabvell::xlsx
