// The codes the two binary formats (BIFF8 and BIFF12) give a
// conditional-format rule: its type, the template that tells the kinds of
// formula rule apart and the template's parameter, and the codes of
// thresholds, icon sets and time periods. Both formats number these alike,
// so readers and writers of both map them here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/conditional_format.h"

namespace tabvell::bridge {

// Rule types: 1 cell value, 2 formula, 3 colour scale, 4 data bar, 5 top
// or bottom, 6 icon set.
inline constexpr std::uint8_t kCfTypeCellIs = 1, kCfTypeFormula = 2, kCfTypeColorScale = 3, kCfTypeDataBar = 4,
                              kCfTypeTop10 = 5, kCfTypeIconSet = 6;
// Templates with a parameter of their own.
inline constexpr std::uint16_t kCfTemplateExpression = 1, kCfTemplateTop10 = 5, kCfTemplateText = 8;
// The text template's operator that tests for a text's absence: the model
// holds such a rule as its expression (core::CfExpression::not_contains_text).
inline constexpr std::uint32_t kCfTextNotContains = 1;

struct CfRuleCodes {
  std::uint8_t type = kCfTypeFormula;
  std::uint16_t tmpl = 0;
  // Cell value: the comparison's code + 1. Top or bottom: the rank. Text:
  // 0 contains, 1 does not contain, 2 begins with, 3 ends with. Time period: the period's
  // operator. Average: the standard deviations.
  std::uint32_t param = 0;
  bool bottom = false, percent = false, above = false;
};

// The codes of a rule.
CfRuleCodes cf_rule_codes(const core::ConditionalFormatType& rule);

// The rule of a formula template (text rules take `text`; a text that must
// not be contained gives an expression that says so, its formula still to
// fill), or of a top or bottom rule (`param` the rank); none for a template
// of no known kind, or a text operator of none.
std::optional<core::ConditionalFormatType> cf_rule_of_template(std::uint32_t tmpl, std::uint32_t param,
                                                               bool bottom, bool percent, std::string text);

// Thresholds: 1 number, 2 lowest, 3 highest, 4 percent, 5 percentile,
// 7 formula (the automatic lowest and highest are written as the lowest and
// highest).
std::uint8_t cfvo_code(core::CfvoType type);
core::CfvoType cfvo_type_of(std::uint32_t code);

// Icon sets: 0 three arrows ... 16 five quarters, 17 three stars, 18 three
// triangles, 19 five boxes.
std::uint8_t icon_set_code(core::IconSetType type);
core::IconSetType icon_set_of(std::uint32_t code);
// The number of icons (and thresholds) of a set: 3, 4 or 5.
std::size_t icon_count(core::IconSetType type);

// The condition other programs evaluate for a text rule (kind 7 contains,
// 8 begins with, 9 ends with, 1: an expression for a text not contained)
// over `first_cell`, the rule's first cell as A1 text; empty for other
// kinds.
std::string text_rule_formula(std::size_t kind, std::string_view text, std::string_view first_cell);

}  // namespace tabvell::bridge
