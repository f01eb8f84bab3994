// The smaller parts of an XLSB save, each a record stream built whole: a
// table part (one list object with its columns, style and filter range).
#pragma once

#include "base/byte_cursor.h"
#include "core/table.h"

namespace tabvell::xlsb {

Bytes write_xlsb_table(const core::Table& table);

}  // namespace tabvell::xlsb
