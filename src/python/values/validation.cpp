#include "python/values/validation.h"

#include <iterator>
#include <variant>

#include "python/values/tables.h"

namespace tabvell::py {
namespace {

constexpr MethodItem kDataValidationItems[] = {
    field<&DataValidationValue::validation_type>("validation_type"),
    field<&DataValidationValue::ranges>("ranges"),
    field<&DataValidationValue::allow_blank>("allow_blank"),
    field<&DataValidationValue::show_dropdown>("show_dropdown"),
    field<&DataValidationValue::show_input_message>("show_input_message"),
    field<&DataValidationValue::input_title>("input_title"),
    field<&DataValidationValue::input_message>("input_message"),
    field<&DataValidationValue::show_error_alert>("show_error_alert"),
    field<&DataValidationValue::error_style>("error_style"),
    field<&DataValidationValue::error_title>("error_title"),
    field<&DataValidationValue::error_message>("error_message"),
    field<&DataValidationValue::comparison>("operator"),
    field<&DataValidationValue::value1>("value1"),
    field<&DataValidationValue::value2>("value2"),
    field<&DataValidationValue::list_source>("list_source"),
    field<&DataValidationValue::formula>("formula"),
};

constexpr MethodItem kConditionalFormatItems[] = {
    field<&ConditionalFormatRuleValue::rule_type>("rule_type"),
    field<&ConditionalFormatRuleValue::ranges>("ranges"),
    field<&ConditionalFormatRuleValue::priority>("priority"),
    field<&ConditionalFormatRuleValue::stop_if_true>("stop_if_true"),
    field<&ConditionalFormatRuleValue::comparison>("operator"),
    field<&ConditionalFormatRuleValue::formula1>("formula1"),
    field<&ConditionalFormatRuleValue::formula2>("formula2"),
    field<&ConditionalFormatRuleValue::text>("text"),
    field<&ConditionalFormatRuleValue::rank>("rank"),
    field<&ConditionalFormatRuleValue::percent>("percent"),
    field<&ConditionalFormatRuleValue::bottom>("bottom"),
};

constexpr const char* kOperators[] = {"between",  "notBetween",  "equal",           "notEqual",
                                      "greaterThan", "lessThan", "greaterThanOrEqual", "lessThanOrEqual"};

constexpr const char* kErrorStyles[] = {"stop", "warning", "information"};

bool is_comparing(core::DataValidationKind kind) {
  using K = core::DataValidationKind;
  return kind == K::Whole || kind == K::Decimal || kind == K::Date || kind == K::Time || kind == K::TextLength;
}

}  // namespace

std::optional<std::string> comparison_operator_name(std::uint8_t code) {
  if (code >= std::size(kOperators)) return std::nullopt;
  return std::string(kOperators[code]);
}

DataValidationValue data_validation_to_py(const core::DataValidation& d) {
  DataValidationValue v;
  v.validation_type = std::string(core::data_validation_kind_name(d.validation_type));
  v.ranges = range_texts(d.ranges);
  v.allow_blank = d.allow_blank;
  v.show_dropdown = d.show_dropdown;
  v.show_input_message = d.show_input_message;
  v.input_title = d.input_title;
  v.input_message = d.input_message;
  v.show_error_alert = d.show_error_alert;
  v.error_style = kErrorStyles[d.error_style < std::size(kErrorStyles) ? d.error_style : 0];
  v.error_title = d.error_title;
  v.error_message = d.error_message;
  if (is_comparing(d.validation_type)) {
    v.comparison = comparison_operator_name(d.comparison);
    v.value1 = d.value1;
    v.value2 = d.value2;
  } else if (d.validation_type == core::DataValidationKind::List) {
    v.list_source = d.list_source;
  } else if (d.validation_type == core::DataValidationKind::Custom) {
    v.formula = d.formula;
  }
  return v;
}

ConditionalFormatRuleValue conditional_format_to_py(const core::ConditionalFormatRule& r) {
  ConditionalFormatRuleValue v;
  v.rule_type = std::string(core::conditional_format_type_name(r.rule));
  v.ranges = range_texts(r.ranges);
  v.priority = r.priority;
  v.stop_if_true = r.stop_if_true;
  if (const auto* cell_is = std::get_if<core::CfCellIs>(&r.rule)) {
    v.comparison = comparison_operator_name(cell_is->comparison);
    v.formula1 = cell_is->formula1;
    v.formula2 = cell_is->formula2;
  } else if (const auto* expression = std::get_if<core::CfExpression>(&r.rule)) {
    v.formula1 = expression->formula;
  } else if (const auto* top10 = std::get_if<core::CfTop10>(&r.rule)) {
    v.rank = top10->rank;
    v.percent = top10->percent;
    v.bottom = top10->bottom;
  } else if (const auto* contains = std::get_if<core::CfContainsText>(&r.rule)) {
    v.text = contains->text;
  } else if (const auto* begins = std::get_if<core::CfBeginsWith>(&r.rule)) {
    v.text = begins->text;
  } else if (const auto* ends = std::get_if<core::CfEndsWith>(&r.rule)) {
    v.text = ends->text;
  }
  return v;
}

}  // namespace tabvell::py

TABVELL_PY_VALUE_CLASS(tabvell::py::DataValidationValue, "DataValidation", nullptr, nullptr,
                       tabvell::py::kDataValidationItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::ConditionalFormatRuleValue, "ConditionalFormatRule", nullptr, nullptr,
                       tabvell::py::kConditionalFormatItems)
