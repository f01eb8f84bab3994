// Every formula text a worksheet holds, for the writers' scans before they
// write (the names, sheets, functions and other workbooks the formulas
// need): its cells' formulas, its validations' and conditional formats'
// formulas, and its form controls' cell links and input ranges.
#pragma once

#include <functional>
#include <string_view>

#include "core/worksheet.h"

namespace tabvell::bridge {

// `visit(text, cell)`: `cell` is true for a cell's formula (a validation's
// list may be a literal list rather than a formula, so what only formulas
// hold is taken from the cells').
void for_each_formula_text(const core::Worksheet& sheet, const std::function<void(std::string_view, bool)>& visit);

}  // namespace tabvell::bridge
