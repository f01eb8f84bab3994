// The XLSB writer: a whole workbook saved as an XLSB package - the
// workbook, styles, shared strings, worksheet, table and comments parts as
// BIFF12 record streams, beside the XML parts the format shares with XLSX
// (relationships, content types, document properties, the theme, drawings,
// pictures and charts, planned by the XLSX writer's code). What is planned
// the same for every format (sheet order, styles, shared strings, names,
// part numbers) comes from the save plan.
#pragma once

#include <string>

#include "core/workbook.h"
#include "xlsb/xlsb_error.h"

namespace tabvell::xlsb {

// Writes the package to `path`: to a new file beside it, renamed over the
// target only when complete, so a failed save leaves the previous file as
// it was.
XlsbResult<void> save_xlsb_to_path(const core::Workbook& workbook, const std::string& path);
// The package's bytes.
XlsbResult<std::string> write_xlsb_bytes(const core::Workbook& workbook);

}  // namespace tabvell::xlsb
