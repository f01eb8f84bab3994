// The smaller parts of an XLSB save, each a record stream built whole: a
// table part (one list object with its columns, style and filter range) and
// a sheet's comments part (the texts and authors of its notes).
#pragma once

#include "base/byte_cursor.h"
#include "core/table.h"
#include "core/worksheet.h"

namespace tabvell::xlsb {

Bytes write_xlsb_table(const core::Table& table);

// The notes of the sheet (its top-level note drawings) by cell, row first;
// none when the sheet has no note. The note boxes go to the VML drawing.
std::optional<Bytes> write_xlsb_comments(const core::Worksheet& sheet);

}  // namespace tabvell::xlsb
