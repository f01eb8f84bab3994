// The table part: one table (list object) of a worksheet with its columns,
// their totals-row functions and formulas, and its style.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/table.h"
#include "ooxml/kept_from_file.h"
#include "xlsx/xlsx_error.h"

namespace tabvell::xlsx {

// Reads the first `table` element of the part, its `tableColumn` elements
// wherever they stand and its `tableStyleInfo`; reading stops at the end of
// the table. None when the part has no table; InvalidFormat "Bad table ref:
// {}" when the table's `ref` is no range (absent included); Xml for a fault
// of the XML reader before the table's end. Formulas are kept as text.
Result<std::optional<core::Table>, XlsxError> read_table_part(std::string_view part);

// What the table part holds beyond the model (its relationships aside).
ooxml::KeptTable read_kept_table(std::string_view part, std::string name);

}  // namespace tabvell::xlsx
