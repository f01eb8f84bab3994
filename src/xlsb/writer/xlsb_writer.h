// The XLSB writer: a whole workbook saved as an XLSB package - the
// workbook, styles, shared strings, worksheet, table and comments parts as
// BIFF12 record streams, beside the XML parts the format shares with XLSX
// (relationships, content types, document properties, the theme, drawings,
// pictures and charts), all written from the part plan both package formats
// share (ooxml/writer/package_plan.h). What is planned the same for every
// format (sheet order, styles, shared strings, names, part numbers) comes
// from the save plan.
#pragma once

#include <string>

#include "core/workbook.h"
#include "xlsb/xlsb_error.h"

namespace tabvell::xlsb {

// The package's bytes (the file front door writes them as every save
// writes a file).
XlsbResult<std::string> write_xlsb_bytes(const core::Workbook& workbook);

}  // namespace tabvell::xlsb
