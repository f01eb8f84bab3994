// The workbook part's relationships sorted into what the loader needs: the
// worksheet and chartsheet parts by relationship id, the ids of sheets the
// model cannot hold (dialog and macro sheets, each reported once as a
// package diagnostic), and the workbook-wide resources (styles, shared
// strings, theme, cell metadata). Paths are zip paths ("xl/styles.xml").
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "opc/package.h"
#include "xlsx/xlsx_error.h"

namespace tabvell::xlsx {

struct WorkbookRelationships {
  // Relationship id -> zip path, for targets the package holds.
  std::unordered_map<std::string, std::string> worksheets;
  std::unordered_map<std::string, std::string> chartsheets;
  // Worksheet and chartsheet relationships whose part the package lacks:
  // relationship id -> the zip path they name.
  std::unordered_map<std::string, std::string> missing_sheets;
  std::unordered_set<std::string> unsupported_sheets;
  // The last relationship of each kind whose target the package holds.
  std::optional<std::string> styles;
  std::optional<std::string> shared_strings;
  std::optional<std::string> theme;
  std::optional<std::string> cell_metadata;
  // Internal relationships of kinds the load reads nothing from, in
  // relationship order (reported by the loader, not read).
  std::vector<opc::Relationship> unread;
};

// Reads the relationships of the workbook part (a missing relationships part
// is a diagnostic, or an error in a strict package) and sorts them.
XlsxResult<WorkbookRelationships> read_workbook_relationships(opc::OpcPackage& package,
                                                              const opc::PartName& workbook_part);

}  // namespace tabvell::xlsx
