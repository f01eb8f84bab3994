// The smaller parts of an XLSB save, each a record stream built whole: a
// table part (one list object with its columns, style and filter range) and
// a sheet's comments part (the texts and authors of its notes).
#pragma once

#include "base/byte_cursor.h"
#include "core/table.h"
#include "core/worksheet.h"
#include "xlsb/records/formula_compile.h"

namespace tabvell::xlsb {

// The columns' calculated and totals-row formulas are compiled for the
// sheet at `position` in workbook order, each for the first data cell of
// its column (the totals formula for the totals row's cell).
Bytes write_xlsb_table(const core::Table& table, const Biff12CompileContext& formulas, std::size_t position);

// The notes of the sheet (its top-level note drawings) by cell, row first;
// none when the sheet has no note. The note boxes go to the VML drawing.
std::optional<Bytes> write_xlsb_comments(const core::Worksheet& sheet);

}  // namespace tabvell::xlsb
