// Reading an XML part for one of the XLSX part readers. Whatever bytes a
// part holds, what the readers keep is UTF-8 text: bytes that are not UTF-8
// are read as U+FFFD, and the part is named once in a warning.
#pragma once

#include <string>
#include <string_view>

#include "opc/zip.h"
#include "xlsx/xlsx_error.h"

namespace tabvell::xlsx {

// The whole of the part, repaired.
XlsxResult<std::string> read_xml_part(opc::PartStream& part);
// The warning of a part whose bytes were repaired ("xl/sharedStrings.xml"),
// under the log target of the reader that read it.
void warn_repaired_utf8(std::string_view part, std::string_view log_target = "tabvell_xlsx::reader");

}  // namespace tabvell::xlsx
