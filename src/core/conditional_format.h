// ConditionalFormatRule: a rule that changes the look of the cells of some
// ranges when a condition holds (a comparison, a formula, a colour scale, a
// data bar, an icon set, a rank, the average, a text match, duplicates,
// blanks, errors or a time period).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/address.h"
#include "core/color.h"
#include "core/feature_enums.h"
#include "core/style.h"

namespace tabvell::core {

// A threshold of a colour scale, data bar or icon set: a type and its value,
// kept as text.
struct CfValueObject {
  CfvoType cfvo_type = CfvoType::Min;
  std::optional<std::string> value;

  friend bool operator==(const CfValueObject&, const CfValueObject&) = default;
};

struct ColorScalePoint {
  CfvoType cfvo_type = CfvoType::Min;
  std::optional<std::string> value;
  Color color;

  friend bool operator==(const ColorScalePoint&, const ColorScalePoint&) = default;
};

struct CfCellIs {
  ComparisonOperator comparison = ComparisonOperator::Between;
  std::string formula1;
  std::optional<std::string> formula2;
  friend bool operator==(const CfCellIs&, const CfCellIs&) = default;
};
struct CfExpression {
  std::string formula;
  // A file's "does not contain" text rule, which the model holds as the
  // formula it evaluates: the text, written back as the rule the file
  // stated.
  std::optional<std::string> not_contains_text{};
  friend bool operator==(const CfExpression&, const CfExpression&) = default;
};
struct CfColorScale {
  std::vector<ColorScalePoint> points;
  friend bool operator==(const CfColorScale&, const CfColorScale&) = default;
};
struct CfDataBar {
  CfValueObject min;
  CfValueObject max;
  Color color;
  // Colours of negative bars and of the axis, and whether the bar is drawn
  // with a gradient: not read from worksheet markup.
  std::optional<Color> negative_color;
  std::optional<Color> axis_color;
  bool show_value = true;
  bool gradient = true;
  // The shortest and longest bar, in percent of the cell's width; none: the
  // format's defaults, 10 and 90.
  std::optional<std::uint8_t> min_length;
  std::optional<std::uint8_t> max_length;
  friend bool operator==(const CfDataBar&, const CfDataBar&) = default;
};
struct CfIconSet {
  IconSetType icon_set = IconSetType::Arrows3;
  std::vector<CfValueObject> values;
  bool reverse = false;
  bool show_value = true;
  friend bool operator==(const CfIconSet&, const CfIconSet&) = default;
};
struct CfTop10 {
  std::uint32_t rank = 10;
  bool percent = false;
  bool bottom = false;
  friend bool operator==(const CfTop10&, const CfTop10&) = default;
};
struct CfAboveAverage {
  bool above_average = true;  // else below
  bool equal_average = false;
  std::optional<std::uint32_t> std_dev;
  friend bool operator==(const CfAboveAverage&, const CfAboveAverage&) = default;
};
// The three text matches share their data; the kind tells them apart.
template <int Code>
struct CfTextMatch {
  std::string text;
  friend bool operator==(const CfTextMatch&, const CfTextMatch&) = default;
};
using CfContainsText = CfTextMatch<7>;
using CfBeginsWith = CfTextMatch<8>;
using CfEndsWith = CfTextMatch<9>;
// Kinds without data.
template <int Code>
struct CfNoData {
  friend bool operator==(const CfNoData&, const CfNoData&) = default;
};
using CfDuplicateValues = CfNoData<10>;
using CfUniqueValues = CfNoData<11>;
using CfContainsBlanks = CfNoData<12>;
using CfNotContainsBlanks = CfNoData<13>;
using CfContainsErrors = CfNoData<14>;
using CfNotContainsErrors = CfNoData<15>;
struct CfTimePeriod {
  TimePeriod period = TimePeriod::Today;
  friend bool operator==(const CfTimePeriod&, const CfTimePeriod&) = default;
};

// The alternative's index is the kind code (0 cellIs ... 16 timePeriod).
using ConditionalFormatType =
    std::variant<CfCellIs, CfExpression, CfColorScale, CfDataBar, CfIconSet, CfTop10, CfAboveAverage,
                 CfContainsText, CfBeginsWith, CfEndsWith, CfDuplicateValues, CfUniqueValues, CfContainsBlanks,
                 CfNotContainsBlanks, CfContainsErrors, CfNotContainsErrors, CfTimePeriod>;

// The rule-type text of a kind: "cellIs", "expression", ..., "timePeriod".
std::string_view conditional_format_type_name(const ConditionalFormatType& rule);

struct ConditionalFormatRule {
  std::vector<CellRange> ranges;
  std::optional<Style> format;  // the differential format applied when the rule holds
  ConditionalFormatType rule;
  std::optional<std::uint32_t> dxf_id;  // the differential-format index read from a file
  std::uint32_t priority = 1;
  bool stop_if_true = false;
  // The condition a file states for a kind whose data is no formula (a time
  // period, blanks, errors, a text match, a rank, the average, duplicates)
  // over the first cell: what other programs evaluate, written back as read.
  std::optional<std::string> stated_formula{};
  // An icon set's thresholds, by position among its values: whether a value
  // equal to the threshold reaches it (else only a greater one does);
  // thresholds past the end of the list do.
  std::vector<bool> icon_gte{};

  friend bool operator==(const ConditionalFormatRule&, const ConditionalFormatRule&) = default;
};

// A rule with no ranges and no format, priority 1, not stopping.
inline ConditionalFormatRule conditional_format_new(ConditionalFormatType rule) {
  ConditionalFormatRule r;
  r.rule = std::move(rule);
  return r;
}

}  // namespace tabvell::core
