// A table part (xl/tables/tableN.bin): one list object with its range, row
// counts, columns (names, totals functions and labels) and style.
#pragma once

#include <optional>

#include "core/table.h"
#include "xlsb/records/records.h"

namespace tabvell::xlsb {

// None when the part holds no readable table head. A part cut short keeps
// what was read.
std::optional<core::Table> read_xlsb_table(RecordReader& part);

}  // namespace tabvell::xlsb
