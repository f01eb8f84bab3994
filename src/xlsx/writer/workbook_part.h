// The workbook part of an XLSX save: the sheet list in workbook order, the
// workbook's protection, view, defined names (with the print areas and print
// titles of the worksheets' page setups as names) and calculation settings;
// and the references those names are made of.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/workbook.h"

namespace tabvell::xlsx {

// The sheets in the order the package lists them: the workbook's stored
// order (entries that name no sheet, and repeats, left out), then any sheet
// it does not list, worksheets before chartsheets.
std::vector<core::SheetSlot> package_sheet_order(const core::Workbook& workbook);

// The workbook part; `order` as package_sheet_order gives it.
std::string workbook_part_xml(const core::Workbook& workbook, const std::vector<core::SheetSlot>& order);

// The sheet name as written before "!": between apostrophes (inner ones
// doubled) unless it is a plain name that cannot be read as anything else.
std::string quoted_sheet_name(std::string_view name);
// "Data!$B$2:$D$9", both corners always written.
std::string format_print_area_ref(std::string_view sheet_name, const core::CellRange& area);
// "Data!$1:$2", "Data!$A:$B" or both joined by ","; none without either.
std::optional<std::string> format_print_titles_ref(
    std::string_view sheet_name, const std::optional<std::pair<std::uint32_t, std::uint32_t>>& rows,
    const std::optional<std::pair<std::uint16_t, std::uint16_t>>& cols);

}  // namespace tabvell::xlsx
