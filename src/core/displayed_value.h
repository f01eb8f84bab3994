// Displayed cell values: the text a spreadsheet shows for a cell value under
// a number format, a locale and a date system. Numbers go through the
// number-format engine and its cache of parsed codes; General numbers through
// the engine's one General renderer.
#pragma once

#include <string>

#include "core/cell_value.h"
#include "core/number_format.h"
#include "numora/format_locale.h"

namespace tabvell::core {

// Empty and spill targets show nothing (resolve a spilled cell to its element
// first, as Worksheet::formatted_value_at does), booleans TRUE / FALSE, texts
// unchanged under any format, errors as their literal, rich text as its
// joined runs; numbers under the format, a code that does not parse falling
// back to General. Never fails.
std::string format_cell_value(const CellValue& value, const NumberFormat& format,
                              const numora::FormatLocale& locale, bool date_1904);

// A number in the General format.
std::string format_general_number(double x);

}  // namespace tabvell::core
