// The workbook part ("xl/workbook.xml") as the loader needs it: the sheets in
// tab order with the relationship id that leads to each sheet's part, the
// defined names, the workbook protection and the date system, and, kept as
// read for the next save, what the model does not hold (file version and
// sharing, the other workbook properties, the window, the calculation
// properties, external references, pivot caches, extension lists, ...).
// Read in one forward pass.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/xml/reader.h"
#include "core/feature_enums.h"
#include "core/named_range.h"
#include "core/sheet_protection.h"
#include "ooxml/kept_from_file.h"
#include "xlsx/xlsx_error.h"

namespace tabvell::xlsx {

using ooxml::KeptWorkbookMarkup;

// One sheet as the workbook part lists it.
struct SheetEntry {
  std::string name;             // as written (unescaped), not validated
  std::string relationship_id;  // the r:id of the workbook part's relationship
  core::SheetVisibility visibility = core::SheetVisibility::Visible;
  // The entry's place among all `sheet` elements of the part, incomplete
  // ones included: what a defined name's localSheetId counts.
  std::size_t position = 0;

  friend bool operator==(const SheetEntry&, const SheetEntry&) = default;
};

struct WorkbookXml {
  std::vector<SheetEntry> sheets;                   // document order
  std::vector<core::NamedRange> defined_names;      // document order; scope = localSheetId as read
  std::optional<core::WorkbookProtection> protection;
  bool date_1904 = false;
  // The position (among every listed sheet) of the sheet shown on open:
  // the first workbook view's `activeTab`.
  std::size_t active_tab = 0;
  // The calculation properties' switch to recalculate every formula on
  // open; none without calculation properties.
  std::optional<bool> full_calculation_on_load;
  // What the model does not hold, for the next save.
  KeptWorkbookMarkup kept;
  // Defined names passed over: without formula text (the first one's name)
  // and without a name.
  std::size_t names_without_text = 0;
  std::string first_name_without_text;
  std::size_t names_without_name = 0;
};

// Reads the part. Strict mode also requires a `workbook` root in the
// SpreadsheetML namespace (transitional or strict) and fails on a sheet
// without a name or relationship id; lenient mode drops such a sheet with a
// warning. Malformed XML fails as XlsxError Xml in both modes.
XlsxResult<WorkbookXml> read_workbook_xml(std::string_view part, bool strict);

// The tag readers, each given the reader positioned on the tag. A sheet is
// appended when it has both a name and a relationship id (the result says
// whether it was); `position` is stored with it.
bool read_sheet_entry(const xml::Reader& reader, std::vector<SheetEntry>& sheets, std::size_t position);
// Sets the flag from `date1904` when the attribute is present and readable.
void read_workbook_pr(const xml::Reader& reader, bool& date_1904);
// None when neither lock is set and no 16-bit legacy hash was read.
std::optional<core::WorkbookProtection> read_workbook_protection(const xml::Reader& reader);

}  // namespace tabvell::xlsx
