// Every formula text a worksheet holds, for the writers' scans before they
// write (the names, sheets, functions and other workbooks the formulas
// need): its cells' formulas, its validations' and conditional formats'
// formulas, and its form controls' cell links and input ranges.
#pragma once

#include <functional>
#include <string_view>

#include "core/worksheet.h"

namespace tabvell::bridge {

// The texts of the sheet's cell formulas, for scans that gather what texts
// hold: a text that many cells share (the cells of a data table hold one)
// is visited once for a run of them rather than once per cell.
void for_each_cell_formula_text(const core::Worksheet& sheet, const std::function<void(std::string_view)>& visit);

// `visit(text, cell)`: `cell` is true for a cell's formula (a validation's
// list may be a literal list rather than a formula, so what only formulas
// hold is taken from the cells').
void for_each_formula_text(const core::Worksheet& sheet, const std::function<void(std::string_view, bool)>& visit);

}  // namespace tabvell::bridge
