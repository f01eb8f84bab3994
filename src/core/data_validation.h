// DataValidation: the rule a range of cells must satisfy (a number, date,
// time or text length compared with bounds, a list, or a custom formula)
// with its input prompt and error box.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/address.h"
#include "core/feature_enums.h"

namespace tabvell::core {

// The codes are the order of the file formats' validation types.
enum class DataValidationKind : std::uint8_t {
  None = 0,  // any value
  Whole = 1,
  Decimal = 2,
  List = 3,
  Date = 4,
  Time = 5,
  TextLength = 6,
  Custom = 7,
};

template <>
inline constexpr std::string_view kEnumNames<DataValidationKind>[] = {"none", "whole", "decimal",    "list",
                                                                     "date", "time",  "textLength", "custom"};

struct DataValidation {
  std::vector<CellRange> ranges;
  DataValidationKind validation_type = DataValidationKind::None;
  // Whole, Decimal, Date, Time, TextLength: the comparison and its bounds.
  ComparisonOperator comparison = ComparisonOperator::Between;
  std::string value1;
  std::optional<std::string> value2;
  std::string list_source;  // List: a formula or a literal list
  // List: the source is known to be a formula (a reference, a name, a
  // function call), as a file stated it; else the writers tell a literal
  // list from a formula by its text.
  bool list_is_formula = false;
  std::string formula;      // Custom
  std::optional<std::string> input_title, input_message;
  std::optional<std::string> error_title, error_message;
  bool allow_blank = false;
  bool show_dropdown = false;
  bool show_input_message = false;
  bool show_error_alert = false;
  ValidationErrorStyle error_style = ValidationErrorStyle::Stop;

  friend bool operator==(const DataValidation&, const DataValidation&) = default;
};

}  // namespace tabvell::core
