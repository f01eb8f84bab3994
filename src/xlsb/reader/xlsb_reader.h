// The XLSB reader: an XLSB package, from a file or from bytes in memory,
// into a new core workbook: the workbook part with its sheets, defined
// names, protection and date system, the styles, shared strings and theme,
// every worksheet with its cells, formulas and sheet features, its tables,
// comments and drawings (pictures, shapes, charts: the XML parts of XLSX,
// read by the XLSX loader's code), and the chartsheets with their charts.
// A read is all or nothing: the first
// error ends it and no workbook comes back. What the reader passes over is
// logged under "tabvell_xlsb::reader" (and the part readers' own targets).
#pragma once

#include <string>
#include <string_view>

#include "core/workbook.h"
#include "opc/zip.h"
#include "xlsb/xlsb_error.h"

namespace tabvell::xlsb {

XlsbResult<core::Workbook> read_xlsb_package(opc::ByteSource source);
// The front door's entries: a file ("IO error: ..." in the system's words
// when it cannot be opened), or the caller's bytes, read in place (they
// must outlive the call).
XlsbResult<core::Workbook> open_xlsb_path(const std::string& path);
XlsbResult<core::Workbook> open_xlsb_bytes(std::string_view bytes);

inline constexpr std::string_view kReaderLogTarget = "tabvell_xlsb::reader";
inline constexpr std::string_view kDrawingLogTarget = "tabvell_xlsb::reader::drawing";

}  // namespace tabvell::xlsb
