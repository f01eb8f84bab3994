// The XLSX workbook loader: an XLSX, XLSM, XLTX or XLTM package, from a file
// or from bytes in memory, into a new core workbook - the workbook part with
// its sheets, defined names, protection and date system, the shared strings,
// styles and theme, every worksheet with its tables, the chartsheets, and
// the print areas and titles. A load is all or nothing: the first error ends
// it and no workbook comes back.
//
// Package problems that have a fallback (a dangling relationship, a part
// found only under its conventional name) are collected as diagnostics and
// returned beside the workbook; the caller logs them with
// opc::log_package_diagnostics. What the loader passes over inside the
// package is logged as it goes under "tabvell_xlsx::reader".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/workbook.h"
#include "opc/package.h"
#include "xlsx/xlsx_error.h"
#include "xlsx/styles/styles_reader.h"

namespace tabvell::xlsx {

struct LoadedWorkbook {
  core::Workbook workbook;
  std::vector<opc::PackageDiagnostic> diagnostics;
};

// Loads the package. Lenient (strict false): recoverable package problems
// become diagnostics and conventional part names stand in for missing
// relationships. Strict: those problems, a missing resource part, a sheet
// entry that leads to no sheet and a workbook without a readable sheet are
// errors instead.
XlsxResult<LoadedWorkbook> load_xlsx_workbook(opc::ByteSource source, bool strict);

// The two entry points of the front door, both lenient. The path form reads
// the file as the load needs it ("IO error: ..." when it cannot be opened);
// the bytes form reads the caller's buffer in place, which must outlive the
// call.
XlsxResult<LoadedWorkbook> open_xlsx_path(const std::string& path);
XlsxResult<LoadedWorkbook> open_xlsx_bytes(std::string_view bytes);

// Which part to read for a workbook-wide resource (styles, shared strings,
// theme): the relationship's target when the package holds it, else, in a
// lenient package without such a relationship, the conventional part next
// to the workbook part ("styles.xml", "sharedStrings.xml",
// "theme/theme1.xml") when it exists. Each fallback and each dangling
// target is recorded as a diagnostic. Returns a zip path or nothing.
XlsxResult<std::optional<std::string>> resolve_workbook_resource(opc::OpcPackage& package,
                                                                 const opc::PartName& workbook_part,
                                                                 const std::optional<std::string>& target,
                                                                 opc::RelationshipKind kind);

// The style tables of a package without a styles part: one default cell
// format and one default cell-style format, nothing else.
Stylesheet default_stylesheet();

}  // namespace tabvell::xlsx
