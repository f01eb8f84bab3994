/*
 * Exposes data validation and conditional format rules as read-only Python classes. The two
 * records mark their kind differently: DataValidation has an enumeration beside plain members, so
 * its getters test validation_type, while ConditionalFormatRule keeps a variant, so its getters
 * probe for the alternative that owns the value. Either way an empty optional becomes None in
 * field_to_py.
 */
#include "python/values/validation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace tabvell::py {
namespace {

using core::ConditionalFormatRule;
using core::DataValidation;
using Kind = core::DataValidationKind;

// --- DataValidation ------------------------------------------------------------

bool is_comparing(Kind kind) {
  // The kinds that compare against bounds. The operator, value1 and value2 getters all depend on
  // this test, so a new comparing kind must be added here or its three attributes read None.
  return kind == Kind::Whole || kind == Kind::Decimal || kind == Kind::Date || kind == Kind::Time ||
         kind == Kind::TextLength;
}

std::optional<core::ComparisonOperator> validation_operator(const DataValidation& d) {
  if (!is_comparing(d.validation_type)) return std::nullopt;
  return d.comparison;
}
std::optional<std::string> validation_value1(const DataValidation& d) {
  if (!is_comparing(d.validation_type)) return std::nullopt;
  return d.value1;
}
// Only the kind is tested, not the operator: a Whole rule returns whatever value2 the record
// holds, even when its operator needs one bound.
std::optional<std::string> validation_value2(const DataValidation& d) {
  if (!is_comparing(d.validation_type)) return std::nullopt;
  return d.value2;
}
std::optional<std::string> validation_list_source(const DataValidation& d) {
  if (d.validation_type != Kind::List) return std::nullopt;
  return d.list_source;
}
std::optional<std::string> validation_formula(const DataValidation& d) {
  if (d.validation_type != Kind::Custom) return std::nullopt;
  return d.formula;
}

// The field entries are read for every kind, so show_dropdown has a value on a Whole rule too;
// only the five computed entries depend on the kind.
constexpr MethodItem kDataValidationItems[] = {
    field<&DataValidation::validation_type>("validation_type"),
    field<&DataValidation::ranges>("ranges"),
    field<&DataValidation::allow_blank>("allow_blank"),
    field<&DataValidation::show_dropdown>("show_dropdown"),
    field<&DataValidation::show_input_message>("show_input_message"),
    field<&DataValidation::input_title>("input_title"),
    field<&DataValidation::input_message>("input_message"),
    field<&DataValidation::show_error_alert>("show_error_alert"),
    field<&DataValidation::error_style>("error_style"),
    field<&DataValidation::error_title>("error_title"),
    field<&DataValidation::error_message>("error_message"),
    computed<&validation_operator>("operator"),
    computed<&validation_value1>("value1"),
    computed<&validation_value2>("value2"),
    computed<&validation_list_source>("list_source"),
    computed<&validation_formula>("formula"),
};

// --- ConditionalFormatRule ---------------------------------------------------------

std::string rule_type(const ConditionalFormatRule& r) { return std::string(core::conditional_format_type_name(r.rule)); }

std::optional<core::ComparisonOperator> rule_operator(const ConditionalFormatRule& r) {
  const auto* cell_is = std::get_if<core::CfCellIs>(&r.rule);
  return cell_is ? std::optional<core::ComparisonOperator>(cell_is->comparison) : std::nullopt;
}

// Two alternatives share this attribute: a CfCellIs with formula1 "5" reads "5", and a
// CfExpression with formula "A1>5" reads "A1>5".
std::optional<std::string> rule_formula1(const ConditionalFormatRule& r) {
  if (const auto* cell_is = std::get_if<core::CfCellIs>(&r.rule)) return cell_is->formula1;
  if (const auto* expression = std::get_if<core::CfExpression>(&r.rule)) return expression->formula;
  return std::nullopt;
}

// The member is itself optional, so None can mean either another kind of rule or a CfCellIs with
// no second formula.
std::optional<std::string> rule_formula2(const ConditionalFormatRule& r) {
  const auto* cell_is = std::get_if<core::CfCellIs>(&r.rule);
  return cell_is ? cell_is->formula2 : std::nullopt;
}

// The three text alternatives are separate types and each needs its own branch; rule_type tells
// the caller which one supplied the text.
std::optional<std::string> rule_text(const ConditionalFormatRule& r) {
  if (const auto* contains = std::get_if<core::CfContainsText>(&r.rule)) return contains->text;
  if (const auto* begins = std::get_if<core::CfBeginsWith>(&r.rule)) return begins->text;
  if (const auto* ends = std::get_if<core::CfEndsWith>(&r.rule)) return ends->text;
  return std::nullopt;
}

// Rank, percent and bottom come from the same CfTop10 alternative, so they are all set or all
// None. With rank 10, percent true and bottom false they read 10, True and False, which keeps a
// false flag distinct from a rule that has none.
std::optional<std::uint32_t> rule_rank(const ConditionalFormatRule& r) {
  const auto* top10 = std::get_if<core::CfTop10>(&r.rule);
  return top10 ? std::optional<std::uint32_t>(top10->rank) : std::nullopt;
}
std::optional<bool> rule_percent(const ConditionalFormatRule& r) {
  const auto* top10 = std::get_if<core::CfTop10>(&r.rule);
  return top10 ? std::optional<bool>(top10->percent) : std::nullopt;
}
std::optional<bool> rule_bottom(const ConditionalFormatRule& r) {
  const auto* top10 = std::get_if<core::CfTop10>(&r.rule);
  return top10 ? std::optional<bool>(top10->bottom) : std::nullopt;
}

constexpr MethodItem kConditionalFormatItems[] = {
    computed<&rule_type>("rule_type"),
    field<&ConditionalFormatRule::ranges>("ranges"),
    field<&ConditionalFormatRule::priority>("priority"),
    field<&ConditionalFormatRule::stop_if_true>("stop_if_true"),
    computed<&rule_operator>("operator"),
    computed<&rule_formula1>("formula1"),
    computed<&rule_formula2>("formula2"),
    computed<&rule_text>("text"),
    computed<&rule_rank>("rank"),
    computed<&rule_percent>("percent"),
    computed<&rule_bottom>("bottom"),
};

}  // namespace
}  // namespace tabvell::py

// The item tables live in the unnamed namespace, so these registrations must stay in this source
// file.
TABVELL_PY_VALUE_CLASS(tabvell::core::DataValidation, "DataValidation", nullptr, nullptr,
                       tabvell::py::kDataValidationItems)
TABVELL_PY_VALUE_CLASS(tabvell::core::ConditionalFormatRule, "ConditionalFormatRule", nullptr, nullptr,
                       tabvell::py::kConditionalFormatItems)
