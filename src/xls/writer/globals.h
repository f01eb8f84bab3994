// The globals substream of the XLS writer: workbook window and protection,
// the date system, fonts, number formats, cell formats and the palette, one
// BOUNDSHEET per worksheet (its position filled in once the sheets are
// written), the references formulas use (SUPBOOK, EXTERNNAME, EXTERNSHEET),
// the defined names and the shared strings; with the VBA project's mark and
// the name it knows the workbook by, when the workbook keeps them from the
// XLS file it was read from.
#pragma once

#include <string_view>

#include "base/result.h"
#include "xls/biff/biff_bytes.h"
#include "xls/xls_error.h"

namespace tabvell::xls {

struct XlsWriteContext;

Result<void, XlsError> write_globals(XlsWriteContext& ctx, Bytes& out);

// A CODENAME record: the name the VBA project knows the workbook (in the
// globals) or a sheet (in its substream) by.
void write_code_name_record(Bytes& out, std::string_view name);

}  // namespace tabvell::xls
