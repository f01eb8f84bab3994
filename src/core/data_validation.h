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

// "none", "whole", "decimal", "list", "date", "time", "textLength", "custom".
std::string_view data_validation_kind_name(DataValidationKind kind);

struct DataValidation {
  std::vector<CellRange> ranges;
  DataValidationKind validation_type = DataValidationKind::None;
  // Whole, Decimal, Date, Time, TextLength: the comparison (code of
  // parse_comparison_operator) and its bounds.
  std::uint8_t comparison = 0;
  std::string value1;
  std::optional<std::string> value2;
  std::string list_source;  // List: a formula or a literal list
  std::string formula;      // Custom
  std::optional<std::string> input_title, input_message;
  std::optional<std::string> error_title, error_message;
  bool allow_blank = false;
  bool show_dropdown = false;
  bool show_input_message = false;
  bool show_error_alert = false;
  std::uint8_t error_style = 0;  // 0 stop, 1 warning, 2 information

  friend bool operator==(const DataValidation&, const DataValidation&) = default;
};

}  // namespace tabvell::core
