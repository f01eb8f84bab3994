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
#include <string_view>

#include "core/address.h"
#include "core/workbook.h"
#include "formula/syntax/expr.h"

namespace tabvell::formula {

// The first and last column a reference names, in the words written. The
// row form [@[Col]] keeps the inner brackets ([@[Col1]:[Col2]] a span);
// an empty column (Table1[]) names no column: the whole table.
struct TableColumnWords {
  std::string_view first, last;
};
std::optional<TableColumnWords> table_column_words(const TableRefExpr& ref);

// The place of a column in its table, by its name as written inside
// brackets: an apostrophe escapes the character after it ([Q'#] names the
// column Q#); case and blanks around the name do not count.
std::optional<std::size_t> table_column_index(const core::Table& table, std::string_view written);

// The table a reference names, and the place of its sheet: by its name, or
// for a reference without one, the table holding the cell it is written in.
struct ReferencedTable {
  const core::Table* table = nullptr;
  std::size_t sheet = 0;
};
std::optional<ReferencedTable> referenced_table(const core::Workbook& workbook, const TableRefExpr& ref,
                                                std::size_t sheet, std::uint32_t row, std::uint16_t col);

// None when the table or a column is unknown, or the rows it selects are
// none.
std::optional<core::SheetRange> table_reference_rect(const core::Workbook& workbook, const TableRefExpr& ref,
                                                     std::size_t sheet, std::uint32_t row, std::uint16_t col);

}  // namespace tabvell::formula
