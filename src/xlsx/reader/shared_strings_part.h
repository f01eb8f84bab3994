// The shared strings part (`sst`) of an XLSX package, read into the
// shared-string table both package formats fill.
#pragma once

#include <string_view>

#include "base/result.h"
#include "ooxml/shared_string_table.h"
#include "opc/zip.h"
#include "xlsx/xlsx_error.h"

namespace tabvell::xlsx {

using ooxml::SharedStringEntry;
using ooxml::SharedStringTable;

// Reads the part. Every `si` at any depth is an item; text counts by the
// element it stands in (a `t` of the item, or of a run; an item's own text
// beside its runs becomes a run without a font in its place), phonetic runs
// (`rPh`) and properties (`phoneticPr`) are not part of the text, and a text
// that cannot be unescaped is dropped with a warning under
// "tabvell_xlsx::reader::shared_strings" (the item keeps its place). A fault
// of the XML reader ends the read as XlsxError Xml.
Result<SharedStringTable, XlsxError> read_shared_strings_xml(std::string_view part);
// The same for the part as it streams from the package: it is never held
// whole, and the text of its items is credited to the stream as the work
// its bytes made (see opc::ReadLimits), so a part of long texts that
// compresses far better than 100 to 1 is read, while a part that inflates
// to something else is still refused as a bomb. A failure of the stream
// is returned as the stream's own error; a fault of the XML names the part.
Result<SharedStringTable, XlsxError> read_shared_strings_part(opc::PartStream& part);

}  // namespace tabvell::xlsx
