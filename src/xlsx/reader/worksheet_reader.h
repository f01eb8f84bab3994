// The worksheet reader: one worksheet part of an XLSX package read into a
// core Worksheet in a single streaming pass - cells with values, formulas
// and styles, rows and columns, merged regions, hyperlinks, views and panes,
// the auto filter, conditional formats, data validations, protection, page
// layout and the controls markup. The part is inflated and parsed as it
// streams; only a window of it is held at a time.
//
// Only a fault of the XML reader (or of the part's stream) ends the read;
// everything else that cannot be used is logged under "tabvell_xlsx::reader"
// and skipped. What was stored before a fault stays in the worksheet.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/data_table_budget.h"
#include "core/drawing/drawing_anchor.h"
#include "core/style.h"
#include "core/worksheet.h"
#include "opc/relationships.h"
#include "opc/zip.h"
#include "xlsx/reader/shared_strings_part.h"
#include "ooxml/kept_from_file.h"
#include "xlsx/reader/cell_metadata.h"
#include "xlsx/xlsx_error.h"

namespace tabvell::xlsx {

using ooxml::KeptSheet;

// One form control the worksheet lists in its controls markup; the loader
// builds the control from it, its control-properties part and its VML shape.
struct ControlEntry {
  std::string relationship_id;  // never empty
  std::optional<std::string> name;
  std::optional<std::string> alt_text;
  std::optional<std::string> macro;  // without a leading "[0]!"
  std::optional<core::TwoCellAnchor> anchor;
  std::uint32_t shape_id = 0;
  bool locked = true;
  bool print = true;

  friend bool operator==(const ControlEntry&, const ControlEntry&) = default;
};

// What the workbook gives every worksheet it reads.
struct WorksheetReadInputs {
  const SharedStringTable* shared_strings = nullptr;  // none: every "s" cell is #REF!
  std::span<const core::Style> styles;                // the cells' "s" index
  std::span<const core::Style> differential_formats;  // a conditional format's "dxfId"
  const opc::PartRelationships* relationships = nullptr;  // resolves hyperlink ids
  // The workbook's cell metadata, which tells dynamic-array formulas; without
  // it cell metadata index 1 counts as one, as spreadsheet programs write it.
  const CellMetadata* cell_metadata = nullptr;
  bool date_1904 = false;  // the date system of "d" (ISO 8601) cells
  // Receives what the model does not hold (elements and extensions kept as
  // markup, the printer settings' relationship id); none: passed over.
  KeptSheet* kept = nullptr;
  bridge::DataTableBudget* data_tables = nullptr;  // the workbook's; none: the sheet's own
  // The part's stream, credited with the text its cells hold (see
  // opc::ReadLimits); none for a part read from memory.
  opc::PartStream* part = nullptr;
  // Receives what the sheet's read passed over for good, a text per kind
  // for every save to name again; none: passed over.
  std::vector<std::string>* lost = nullptr;
};

// Reads the part, streaming, into `worksheet`. On success the controls
// markup's entries, in the order their elements ended.
XlsxResult<std::vector<ControlEntry>> read_worksheet_xml(opc::PartStream part, core::Worksheet& worksheet,
                                                         const WorksheetReadInputs& inputs);
// The same over a part's bytes held in memory (read through the same
// streaming path).
XlsxResult<std::vector<ControlEntry>> read_worksheet_xml(std::string_view part, core::Worksheet& worksheet,
                                                         const WorksheetReadInputs& inputs);

}  // namespace tabvell::xlsx
