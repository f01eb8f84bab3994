// AutoFilter: the filter buttons over a range of a worksheet and the criteria
// set on its columns (a list of values, custom conditions, top or bottom
// items, a dynamic period, or a colour).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/address.h"
#include "core/feature_enums.h"
#include "core/style.h"

namespace tabvell::core {

struct FilterValues {
  std::vector<std::string> values;
  bool blank = false;  // blank cells pass the filter

  friend bool operator==(const FilterValues&, const FilterValues&) = default;
};

struct CustomFilterCondition {
  FilterOperator filter_operator = FilterOperator::Equal;
  std::string val;

  friend bool operator==(const CustomFilterCondition&, const CustomFilterCondition&) = default;
};

struct FilterCustom {
  std::vector<CustomFilterCondition> conditions;
  bool match_all = false;  // every condition must hold, else any one

  friend bool operator==(const FilterCustom&, const FilterCustom&) = default;
};

struct FilterTop10 {
  bool top = true;  // top items, else bottom
  bool percent = false;
  double val = 0.0;  // the count or percentage
  std::optional<double> filter_val;

  friend bool operator==(const FilterTop10&, const FilterTop10&) = default;
};

struct FilterDynamic {
  DynamicFilterType dynamic_type = DynamicFilterType::Null;
  std::optional<double> val;
  std::optional<double> max_val;

  friend bool operator==(const FilterDynamic&, const FilterDynamic&) = default;
};

struct FilterColor {
  std::optional<std::uint32_t> dxf_id;  // differential-format index read from a file
  bool cell_color = true;               // the fill colour, else the font colour
  // The differential format `dxf_id` named in its file: the colour the
  // filter keeps (writers number it again among their own formats).
  std::optional<Style> format = std::nullopt;

  friend bool operator==(const FilterColor&, const FilterColor&) = default;
};

// The alternative's index is the kind code: 0 values, 1 custom, 2 top10,
// 3 dynamic, 4 color.
using ColumnFilter = std::variant<FilterValues, FilterCustom, FilterTop10, FilterDynamic, FilterColor>;

// "values", "custom", "top10", "dynamic" or "color".
std::string_view column_filter_type_name(const ColumnFilter& filter);

struct FilterColumn {
  std::uint32_t col_id = 0;  // column offset within the filter range
  bool hidden_button = false;
  bool show_button = true;
  ColumnFilter filter;

  friend bool operator==(const FilterColumn&, const FilterColumn&) = default;
};

struct AutoFilter {
  CellRange range;
  std::vector<FilterColumn> filter_columns;

  friend bool operator==(const AutoFilter&, const AutoFilter&) = default;
};

// Whether the column sets a criterion: anything but a column listed for its
// button alone (hidden or not shown, with no values and no blanks chosen).
// A column listed with an empty list of values still filters: its values
// may be of a kind the model does not hold (dates grouped by period).
bool column_has_criteria(const FilterColumn& column);
// Whether some column of the filter sets a criterion: the rows hidden below
// its header are then the filter's, not rows hidden by hand.
bool has_criteria(const AutoFilter& filter);

}  // namespace tabvell::core
