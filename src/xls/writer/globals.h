// The globals substream of the XLS writer: workbook window and protection,
// the date system, fonts, number formats, cell formats and the palette, one
// BOUNDSHEET per worksheet (its position filled in once the sheets are
// written), the references formulas use (SUPBOOK, EXTERNNAME, EXTERNSHEET),
// the defined names and the shared strings.
#pragma once

#include "base/result.h"
#include "xls/biff/biff_bytes.h"
#include "xls/xls_error.h"

namespace tabvell::xls {

struct XlsWriteContext;

Result<void, XlsError> write_globals(XlsWriteContext& ctx, Bytes& out);

}  // namespace tabvell::xls
