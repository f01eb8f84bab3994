// A table part (xl/tables/tableN.bin): one list object with its range, row
// counts, columns (names, totals functions, labels and formulas) and style.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "core/table.h"
#include "formula/syntax/render.h"
#include "xlsb/records/records.h"

namespace tabvell::xlsb {

// A column's calculated or totals-row formula as stored. Its text waits
// until every table is known: structured references name tables by id.
struct XlsbListFormula {
  std::size_t column = 0;
  bool totals = false;
  Bytes tokens, trailing;
};

struct XlsbTable {
  core::Table table;
  std::vector<XlsbListFormula> formulas;
};

// None when the part holds no readable table head. A part cut short keeps
// what was read.
std::optional<XlsbTable> read_xlsb_table(RecordReader& part);

// The table with the texts of its columns' formulas; a formula is written
// for the first data cell of its column (the totals formula for the
// totals row's cell), where its relative references count from.
core::Table xlsb_table_with_formulas(const XlsbTable& read, const formula::FormulaRenderContext& context);

}  // namespace tabvell::xlsb
