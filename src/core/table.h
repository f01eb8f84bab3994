// Table: a list object of a worksheet: a named range of cells with header
// and totals rows, named columns and a table style. Formulas reach tables by
// name through structured references.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/address.h"
#include "core/auto_filter.h"
#include "core/feature_enums.h"

namespace tabvell::core {

struct TableColumn {
  std::uint32_t id = 0;
  std::string name;
  std::optional<TotalsRowFunction> totals_row_function;
  std::optional<std::string> totals_row_formula;
  std::optional<std::string> totals_row_label;
  std::optional<std::string> calculated_column_formula;

  friend bool operator==(const TableColumn&, const TableColumn&) = default;
};

struct TableStyleInfo {
  std::optional<std::string> name;
  bool show_first_column = false;
  bool show_last_column = false;
  bool show_row_stripes = false;
  bool show_column_stripes = false;

  friend bool operator==(const TableStyleInfo&, const TableStyleInfo&) = default;
};

struct Table {
  std::uint32_t id = 0;
  std::string name;  // the name formulas use, matched exactly
  std::string display_name;
  CellRange reference;
  std::vector<TableColumn> columns;
  std::optional<TableStyleInfo> style_info;
  std::uint32_t header_row_count = 1;
  std::uint32_t totals_row_count = 0;
  bool totals_row_shown = false;
  // Whether the table's own filter sets a criterion on some column (read
  // from the file; the filter itself travels with the file's extras): the
  // rows hidden among its data rows are then the filter's, which SUBTOTAL
  // and AGGREGATE always pass over, not rows hidden by hand.
  bool filter_has_criteria = false;
  // The criteria of the table's own filter, column by column as read, for
  // a writer whose format keeps no filter from the file read.
  std::vector<FilterColumn> filter_columns;

  friend bool operator==(const Table&, const Table&) = default;
};

}  // namespace tabvell::core
