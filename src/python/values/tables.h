// Table and autofilter value classes: Table with its TableColumn list and
// optional TableStyleInfo, AutoFilter with its FilterColumn list; and
// range_texts, the A1 texts of a list of ranges, which the validation,
// conditional-format and protected-range values share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/auto_filter.h"
#include "core/table.h"
#include "python/values/value_class.h"

namespace tabvell::py {

struct TableColumnValue {
  using IsValueRecord = void;
  std::uint32_t id = 0;
  std::string name;
  std::optional<std::string> totals_row_function;
  std::optional<std::string> totals_row_formula;
  std::optional<std::string> totals_row_label;
  std::optional<std::string> calculated_column_formula;
};

struct TableStyleInfoValue {
  using IsValueRecord = void;
  std::optional<std::string> name;
  bool show_first_column = false;
  bool show_last_column = false;
  bool show_row_stripes = false;
  bool show_column_stripes = false;
};

struct TableValue {
  using IsValueRecord = void;
  std::uint32_t id = 0;
  std::string name;
  std::string display_name;
  std::string reference;
  std::vector<TableColumnValue> columns;
  std::optional<TableStyleInfoValue> style_info;
  std::uint32_t header_row_count = 0;
  std::uint32_t totals_row_count = 0;
  bool totals_row_shown = false;
};

struct FilterColumnValue {
  using IsValueRecord = void;
  std::uint32_t col_id = 0;
  bool hidden_button = false;
  bool show_button = true;
  std::string filter_type;
  std::optional<std::vector<std::string>> values;
  std::optional<bool> blank;
};

struct AutoFilterValue {
  using IsValueRecord = void;
  std::string range;
  std::vector<FilterColumnValue> filter_columns;
};

std::vector<std::string> range_texts(const std::vector<core::CellRange>& ranges);
std::string range_text(const core::CellRange& range);

TableColumnValue table_column_to_py(const core::TableColumn& column);
TableValue table_to_py(const core::Table& table);
FilterColumnValue filter_column_to_py(const core::FilterColumn& column);
AutoFilterValue auto_filter_to_py(const core::AutoFilter& filter);

}  // namespace tabvell::py

TABVELL_PY_DECLARE_CLASS(tabvell::py::TableColumnValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::TableStyleInfoValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::TableValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::FilterColumnValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::AutoFilterValue)
