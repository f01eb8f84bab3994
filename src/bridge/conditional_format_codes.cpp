/*
 * Translates conditional-format rules between the model's variant and the numeric codes of the
 * binary formats, in both directions. Writing visits the variant and fills in type, template and
 * parameter; reading switches on the template and then tries the period table. Both tables are
 * indexed by the model's enum values and searched linearly for the way back, so the order of their
 * entries is tied to those enums.
 */
#include "bridge/conditional_format_codes.h"

#include <algorithm>
#include <type_traits>

#include "base/number_text.h"
#include "base/utf.h"

namespace tabvell::bridge {
namespace {

// (template, date operator) by period: today, yesterday, tomorrow,
// last7Days, thisWeek, lastWeek, nextWeek, thisMonth, lastMonth, nextMonth.
constexpr std::uint16_t kPeriods[][2] = {{15, 0}, {17, 1}, {16, 6}, {18, 2}, {21, 3},
                                         {23, 4}, {22, 7}, {24, 9}, {19, 5}, {20, 8}};

// The file's icon-set number by the model's order.
constexpr std::uint8_t kIconSetCodes[] = {0, 1, 2, 3, 4, 5, 6, 7, 17, 18, 8, 9, 10, 11, 12, 13, 14, 15, 16, 19};

}  // namespace

// The codes start at their defaults (formula type, template 0, parameter 0) and a branch sets only
// what differs. A kind without a branch still compiles and leaves as a formula rule of template 0,
// so a kind added to the variant needs its branch here.
CfRuleCodes cf_rule_codes(const core::ConditionalFormatType& rule) {
  CfRuleCodes c;
  std::visit(
      [&](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, core::CfCellIs>) {
          c.type = kCfTypeCellIs;
          c.param = static_cast<std::uint32_t>(r.comparison) + 1;
        } else if constexpr (std::is_same_v<T, core::CfExpression>) {
          c.tmpl = kCfTemplateExpression;
        } else if constexpr (std::is_same_v<T, core::CfColorScale>) {
          c.type = kCfTypeColorScale, c.tmpl = 2;
        } else if constexpr (std::is_same_v<T, core::CfDataBar>) {
          c.type = kCfTypeDataBar, c.tmpl = 3;
        } else if constexpr (std::is_same_v<T, core::CfIconSet>) {
          c.type = kCfTypeIconSet, c.tmpl = 4;
        } else if constexpr (std::is_same_v<T, core::CfTop10>) {
          c.type = kCfTypeTop10, c.tmpl = kCfTemplateTop10, c.param = r.rank;
          c.percent = r.percent;
          c.bottom = r.bottom;
        } else if constexpr (std::is_same_v<T, core::CfAboveAverage>) {
          // Rules that include the average itself have templates of their own and leave the
          // parameter 0, whatever deviation the rule holds.
          if (r.equal_average) {
            c.tmpl = r.above_average ? 29 : 30;
          } else {
            c.tmpl = r.above_average ? 25 : 26;
            // No deviation is written as 0 and more than 3 as 3, so a rule holding 5 reads back as
            // 3.
            c.param = std::min<std::uint32_t>(r.std_dev.value_or(0), 3);
          }
          c.above = r.above_average;
        } else if constexpr (std::is_same_v<T, core::CfContainsText>) {
          c.tmpl = kCfTemplateText;
        } else if constexpr (std::is_same_v<T, core::CfBeginsWith>) {
          c.tmpl = kCfTemplateText, c.param = 2;
        } else if constexpr (std::is_same_v<T, core::CfEndsWith>) {
          c.tmpl = kCfTemplateText, c.param = 3;
        } else if constexpr (std::is_same_v<T, core::CfDuplicateValues>) {
          c.tmpl = 27;
        } else if constexpr (std::is_same_v<T, core::CfUniqueValues>) {
          c.tmpl = 7;
        } else if constexpr (std::is_same_v<T, core::CfContainsBlanks>) {
          c.tmpl = 9;
        } else if constexpr (std::is_same_v<T, core::CfNotContainsBlanks>) {
          c.tmpl = 10;
        } else if constexpr (std::is_same_v<T, core::CfContainsErrors>) {
          c.tmpl = 11;
        } else if constexpr (std::is_same_v<T, core::CfNotContainsErrors>) {
          c.tmpl = 12;
        } else if constexpr (std::is_same_v<T, core::CfTimePeriod>) {
          // The period's enum value is the row: value 2, tomorrow, gives template 16 and operator
          // 6.
          const auto& period = kPeriods[static_cast<std::size_t>(r.period)];
          c.tmpl = period[0], c.param = period[1];
        }
      },
      rule);
  return c;
}

// Template 1 and the templates of scales, bars and icon sets (2 to 4) give none, so a caller has
// to build those rules by other means.
std::optional<core::ConditionalFormatType> cf_rule_of_template(std::uint32_t tmpl, std::uint32_t param,
                                                               bool bottom, bool percent, std::string text) {
  switch (tmpl) {
    case kCfTemplateTop10: return core::CfTop10{param, percent, bottom};
    case 7: return core::CfUniqueValues{};
    case kCfTemplateText:
      if (param == 0) return core::CfContainsText{std::move(text)};
      if (param == kCfTextNotContains) return core::CfExpression{{}, std::move(text)};
      if (param == 2) return core::CfBeginsWith{std::move(text)};
      if (param == 3) return core::CfEndsWith{std::move(text)};
      return std::nullopt;
    case 9: return core::CfContainsBlanks{};
    case 10: return core::CfNotContainsBlanks{};
    case 11: return core::CfContainsErrors{};
    case 12: return core::CfNotContainsErrors{};
    case 25:
    case 26:
      // Parameter 0 becomes an absent deviation, the reverse of the writing side; other values are
      // taken as they are, without the cap of 3.
      return core::CfAboveAverage{tmpl == 25, false, param != 0 ? std::optional(param) : std::nullopt};
    case 27: return core::CfDuplicateValues{};
    case 29:
    case 30: return core::CfAboveAverage{tmpl == 29, true, std::nullopt};
    default: break;
  }
  // The template alone settles the period and the operator in `param` is not compared: 21 is found
  // at index 4, this week.
  for (std::size_t i = 0; i < std::size(kPeriods); ++i) {
    if (kPeriods[i][0] == tmpl) return core::CfTimePeriod{static_cast<core::TimePeriod>(i)};
  }
  return std::nullopt;
}

std::uint8_t cfvo_code(core::CfvoType t) {
  switch (t) {
    case core::CfvoType::Min:
    case core::CfvoType::AutoMin: return 2;
    case core::CfvoType::Max:
    case core::CfvoType::AutoMax: return 3;
    case core::CfvoType::Num: return 1;
    case core::CfvoType::Percent: return 4;
    case core::CfvoType::Percentile: return 5;
    case core::CfvoType::Formula: return 7;
  }
  return 1;
}

// Codes 2 and 3 give the plain lowest and highest, so an automatic threshold does not come back as
// automatic. Codes with no case, such as 0 or 6, are read as numbers.
core::CfvoType cfvo_type_of(std::uint32_t code) {
  switch (code) {
    case 2: return core::CfvoType::Min;
    case 3: return core::CfvoType::Max;
    case 4: return core::CfvoType::Percent;
    case 5: return core::CfvoType::Percentile;
    case 7: return core::CfvoType::Formula;
    default: return core::CfvoType::Num;
  }
}

// The enum value must lie within the table's 20 entries, as the index is not checked.
std::uint8_t icon_set_code(core::IconSetType t) { return kIconSetCodes[static_cast<std::size_t>(t)]; }

core::IconSetType icon_set_of(std::uint32_t code) {
  // The position found is the enum value: code 17 is at index 8 and code 8 at index 10. A code not
  // in the table falls back to three arrows.
  for (std::size_t i = 0; i < std::size(kIconSetCodes); ++i) {
    if (kIconSetCodes[i] == code) return static_cast<core::IconSetType>(i);
  }
  return core::IconSetType::Arrows3;
}

// Relies on the enum listing the sets by size: those of three icons first, then those of four from
// Arrows4, then those of five from Arrows5.
std::size_t icon_count(core::IconSetType t) {
  const auto i = static_cast<std::size_t>(t);
  return i < static_cast<std::size_t>(core::IconSetType::Arrows4)     ? 3
         : i < static_cast<std::size_t>(core::IconSetType::Arrows5) ? 4
                                                                     : 5;
}

std::string text_rule_formula(std::size_t kind, std::string_view text, std::string_view first_cell) {
  std::string quoted;
  // A quote inside a formula's string literal is written twice, so a"b becomes a""b.
  for (const char c : text) {
    quoted.push_back(c);
    if (c == '"') quoted.push_back('"');
  }
  std::string out;
  switch (kind) {
    // For the text ab and the cell A1, kind 7 gives NOT(ISERROR(SEARCH("ab",A1))) and kind 1 the
    // same without the NOT, hence one closing parenthesis fewer.
    case 1:
    case 7:
      out = kind == 7 ? "NOT(ISERROR(SEARCH(\"" : "ISERROR(SEARCH(\"";
      out += quoted + "\",";
      out.append(first_cell);
      out += kind == 7 ? ")))" : "))";
      break;
    case 8:
    case 9:
      // The length is taken from `text`, not from `quoted`, because a doubled quote is one
      // character to the formula: a"b with kind 8 gives LEFT(A1,3)="a""b".
      out = kind == 8 ? "LEFT(" : "RIGHT(";
      out.append(first_cell);
      out += ',';
      // LEFT and RIGHT count UTF-16 units.
      append_uint(out, utf16_length(text));
      out += ")=\"" + quoted + "\"";
      break;
    default: break;
  }
  return out;
}

}  // namespace tabvell::bridge
