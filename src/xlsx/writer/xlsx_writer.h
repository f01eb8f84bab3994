// Saving a workbook as an XLSX package: every part the model holds (workbook,
// styles, theme, shared strings, dynamic-array metadata, worksheets with
// their tables, chartsheets), the content types and the relationships, in
// one fixed order and with fixed entry dates, so the same workbook always
// gives the same bytes. The workbook is only read.
//
// Drawings, notes, form controls and charts are not in the model yet; the
// package writer and the worksheet part leave their place (see
// SheetAttachments), and saving writes what the model holds.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "core/workbook.h"
#include "opc/part_kind.h"
#include "xlsx/xlsx_error.h"

namespace tabvell::xlsx {

// What the package says it is, by its workbook part's content type: a
// workbook, a macro-enabled workbook, a template or a macro-enabled
// template (the file extensions xlsx, xlsm, xltx and xltm). Excel refuses
// a file whose name and workbook content type disagree.
using opc::WorkbookPackageKind;

// Writes the package to `path`. The bytes go to a temporary file in the
// target's folder that replaces the target only once the archive is
// complete; on any failure the previous file is untouched and the temporary
// file is gone.
Result<void, XlsxError> write_xlsx_file(const core::Workbook& workbook, const std::string& path);

// The package as bytes (for the encrypted save, and for callers that keep
// the file in memory).
Result<std::string, XlsxError> write_xlsx_bytes(const core::Workbook& workbook,
                                                WorkbookPackageKind kind = WorkbookPackageKind::Workbook);

}  // namespace tabvell::xlsx
