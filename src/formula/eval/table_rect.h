// The rectangle a structured reference (Table1[Col], [@Col],
// Table1[[#Headers],[A]:[B]]) stands for: its table found by name (or, for
// a reference without one, the table holding the cell it is written in),
// the columns it names and the rows its specifiers select. "This Row" stands
// for the whole data body. The planner of the calculation engine and the
// binary formula writers, which store such a reference as its area, share
// it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/address.h"
#include "core/workbook.h"
#include "formula/syntax/expr.h"

namespace tabvell::formula {

// None when the table or a column is unknown, or the rows it selects are
// none.
std::optional<core::SheetRange> table_reference_rect(const core::Workbook& workbook, const TableRefExpr& ref,
                                                     std::size_t sheet, std::uint32_t row, std::uint16_t col);

}  // namespace tabvell::formula
