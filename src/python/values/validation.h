// Data validation and conditional format value classes: DataValidation (one
// validation rule of a sheet) and ConditionalFormatRule (one conditional
// format rule), with the comparison-operator names they share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/conditional_format.h"
#include "core/data_validation.h"
#include "python/values/value_class.h"

namespace tabvell::py {

struct DataValidationValue {
  using IsValueRecord = void;
  std::string validation_type;
  std::vector<std::string> ranges;
  bool allow_blank = false;
  bool show_dropdown = false;
  bool show_input_message = false;
  std::optional<std::string> input_title;
  std::optional<std::string> input_message;
  bool show_error_alert = false;
  std::string error_style;
  std::optional<std::string> error_title;
  std::optional<std::string> error_message;
  std::optional<std::string> comparison;  // Python name "operator"
  std::optional<std::string> value1;
  std::optional<std::string> value2;
  std::optional<std::string> list_source;
  std::optional<std::string> formula;
};

struct ConditionalFormatRuleValue {
  using IsValueRecord = void;
  std::string rule_type;
  std::vector<std::string> ranges;
  std::uint32_t priority = 0;
  bool stop_if_true = false;
  std::optional<std::string> comparison;  // Python name "operator"
  std::optional<std::string> formula1;
  std::optional<std::string> formula2;
  std::optional<std::string> text;
  std::optional<std::uint32_t> rank;
  std::optional<bool> percent;
  std::optional<bool> bottom;
};

// "between" (0) ... "lessThanOrEqual" (7); none for another code.
std::optional<std::string> comparison_operator_name(std::uint8_t code);
DataValidationValue data_validation_to_py(const core::DataValidation& validation);
ConditionalFormatRuleValue conditional_format_to_py(const core::ConditionalFormatRule& rule);

}  // namespace tabvell::py

TABVELL_PY_DECLARE_CLASS(tabvell::py::DataValidationValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::ConditionalFormatRuleValue)
