// The styles part reader: the number formats, fonts, fills, borders, cell
// formats, cell-style formats, named cell styles and differential formats of
// a workbook's styles.xml, turned into ready-made core styles.
#pragma once

#include <string_view>

#include "base/result.h"
#include "ooxml/stylesheet.h"
#include "xlsx/xlsx_error.h"

namespace tabvell::xlsx {

using ooxml::NamedCellStyle;
using ooxml::Stylesheet;

// Reads the styles part. Unknown elements and attributes, unreadable values,
// ids past their tables and sections out of order are all tolerated; only a
// fault of the XML reader fails the read (XlsxError Xml). Flags follow
// xsd:boolean ("1"/"true", "0"/"false"; anything else keeps the default),
// and non-finite numbers are unreadable.
Result<Stylesheet, XlsxError> read_styles_xml(std::string_view part);

}  // namespace tabvell::xlsx
