// Conditional formats and data validations: the rules of a
// conditionalFormatting block with their formulas, colour scales, data bars
// and icon sets, and the validations with their two formulas. Each goes to
// the sheet builder when its element ends, in document order. A rule or a
// validation written as one empty tag is complete as it stands.
#include <algorithm>

#include "core/address.h"
#include "core/conditional_format.h"
#include "core/data_validation.h"
#include "core/feature_enums.h"
#include "ooxml/reader/run_font.h"
#include "xlsx/reader/worksheet_reader_impl.h"

namespace tabvell::xlsx::sheet {

using ooxml::read_color_element;

// Builds a rule from the cfRule tag alone. Attributes are gathered first because they may come in
// any order and the type decides which of them count. For a colour scale, data bar or icon set the
// result is only an empty expression, which rule_end replaces when that child element ends.
core::ConditionalFormatRule rule_from_attributes(const xml::Reader& reader, std::string& scratch,
                                                 const std::optional<std::string>& block_ranges) {
  std::optional<std::string> type, op, text, period;
  std::optional<std::uint32_t> dxf_id, rank, std_dev;
  // The starting values here and below are what a missing attribute means: priority 1, and a rule
  // that looks above the average rather than below it.
  std::uint32_t priority = 1;
  bool stop_if_true = false, above_average = true, percent = false, bottom = false, equal_average = false;
  for_each_attribute(reader, scratch, [&](std::string_view name, std::string_view value) {
    if (name == "type") type.emplace(value);
    else if (name == "dxfId") dxf_id = parse_u32_attr(value);
    else if (name == "priority") priority = parse_u32_attr(value).value_or(1);
    else if (name == "stopIfTrue") stop_if_true = xsd_bool_or(value, false);
    else if (name == "aboveAverage") above_average = xsd_bool_or(value, true);
    else if (name == "percent") percent = xsd_bool_or(value, false);
    else if (name == "bottom") bottom = xsd_bool_or(value, false);
    else if (name == "operator") op.emplace(value);
    else if (name == "text") text = decode_xstring_escapes(value);
    else if (name == "timePeriod") period.emplace(value);
    else if (name == "rank") rank = parse_u32_attr(value);
    else if (name == "stdDev") std_dev = parse_u32_attr(value);
    else if (name == "equalAverage") equal_average = xsd_bool_or(value, false);
  });
  core::ConditionalFormatRule rule;
  // The ranges belong to the enclosing block, so each of its rules parses its own copy of them.
  if (block_ranges) rule.ranges = parse_sqref_ranges(*block_ranges);
  rule.priority = priority;
  rule.stop_if_true = stop_if_true;
  rule.dxf_id = dxf_id;
  // A missing type becomes an empty view, matches no kind and ends in the last branch as a plain
  // expression. The view points into the local type string, which must outlive the comparisons.
  const std::string_view t = type ? std::string_view(*type) : std::string_view();
  if (t == "cellIs") {
    core::CfCellIs c;
    c.comparison = op ? core::parse_enum<core::ComparisonOperator>(*op).value_or(core::ComparisonOperator::Equal)
                      : core::ComparisonOperator::Equal;
    rule.rule = std::move(c);
  } else if (t == "top10") {
    // A tag with rank="5" and percent="1" gives {5, true, false}; with neither attribute, or with
    // an unreadable rank and no percent, it gives {10, false, false}.
    rule.rule = core::CfTop10{rank.value_or(10), percent, bottom};
  } else if (t == "aboveAverage") {
    core::CfAboveAverage a;
    a.above_average = above_average;
    a.equal_average = equal_average;
    a.std_dev = std_dev;
    rule.rule = a;
  } else if (t == "containsText") {
    rule.rule = core::CfContainsText{text.value_or("")};
  } else if (t == "beginsWith") {
    rule.rule = core::CfBeginsWith{text.value_or("")};
  } else if (t == "endsWith") {
    rule.rule = core::CfEndsWith{text.value_or("")};
  } else if (t == "timePeriod") {
    core::CfTimePeriod p;
    if (period) p.period = core::parse_enum<core::TimePeriod>(*period).value_or(core::TimePeriod::Today);
    rule.rule = p;
  } else if (t == "duplicateValues") {
    rule.rule = core::CfDuplicateValues{};
  } else if (t == "uniqueValues") {
    rule.rule = core::CfUniqueValues{};
  } else if (t == "containsBlanks") {
    rule.rule = core::CfContainsBlanks{};
  } else if (t == "notContainsBlanks") {
    rule.rule = core::CfNotContainsBlanks{};
  } else if (t == "containsErrors") {
    rule.rule = core::CfContainsErrors{};
  } else if (t == "notContainsErrors") {
    rule.rule = core::CfNotContainsErrors{};
  } else if (t == "notContainsText") {
    // Held as the expression it evaluates, with the text it names.
    rule.rule = core::CfExpression{{}, text.value_or("")};
  } else {
    // "expression", and the kinds a child element decides.
    rule.rule = core::CfExpression{};
  }
  return rule;
}

// Most attributes go straight into the validation, while type and operator are held as text and
// turned into enums after the loop. The formulas are not known yet; finish_validation hands them
// over beside the result.
core::DataValidation validation_from_attributes(const xml::Reader& reader, std::string& scratch) {
  core::DataValidation v;
  // The attribute is stored inverted, so a tag without it must start out as showing the list;
  // showDropDown="1" then turns this to false.
  v.show_dropdown = true;
  std::optional<std::string> type, op;
  for_each_attribute(reader, scratch, [&](std::string_view name, std::string_view value) {
    if (name == "type") type.emplace(value);
    else if (name == "operator") op.emplace(value);
    else if (name == "sqref") v.ranges = parse_sqref_ranges(value);
    else if (name == "promptTitle") v.input_title = decode_xstring_escapes(value);
    else if (name == "prompt") v.input_message = decode_xstring_escapes(value);
    else if (name == "errorTitle") v.error_title = decode_xstring_escapes(value);
    else if (name == "error") v.error_message = decode_xstring_escapes(value);
    else if (name == "errorStyle") {
      // Any other word, "stop" included, gives the Stop style.
      v.error_style = value == "warning"       ? core::ValidationErrorStyle::Warning
                      : value == "information" ? core::ValidationErrorStyle::Information
                                               : core::ValidationErrorStyle::Stop;
    } else if (name == "allowBlank") {
      v.allow_blank = xsd_bool_or(value, false);
    } else if (name == "showDropDown") {
      // The file's flag hides the in-cell list.
      v.show_dropdown = !xsd_bool_or(value, false);
    } else if (name == "showInputMessage") {
      v.show_input_message = xsd_bool_or(value, false);
    } else if (name == "showErrorMessage") {
      v.show_error_alert = xsd_bool_or(value, false);
    }
  });
  // An unknown operator becomes Between, while a missing one leaves the comparison that
  // DataValidation starts with.
  if (op) v.comparison = core::parse_enum<core::ComparisonOperator>(*op).value_or(core::ComparisonOperator::Between);
  const std::optional<core::DataValidationKind> kind =
      type ? core::parse_enum<core::DataValidationKind>(*type) : std::nullopt;
  v.validation_type = kind.value_or(core::DataValidationKind::None);
  return v;
}

// Handles a start or empty-element tag of a conditional format or a data
// validation; false when the name is none of theirs.
namespace {

// A data bar's length in percent; a number past 100 is no length.
std::optional<std::uint8_t> bar_length(std::string_view value) {
  // "100" is kept; "101" fits the parsed type but is dropped, which leaves the length unset just
  // as unreadable text does.
  const std::optional<std::uint8_t> v = parse_u8_attr(value);
  return v && *v <= 100 ? v : std::nullopt;
}

}  // namespace

// Opens flags and collects values in cf_ and dv_, which rule_end later assembles into a rule or
// validation. A true result means the name was recognised, not that anything was stored: tags out
// of their place are passed over and still return true, except a color outside a scale or bar.
bool WorksheetReader::rule_start(std::string_view name, bool empty) {
  ConditionalFormatState& s = cf_;
  if (name == "conditionalFormatting") {
    // An empty block holds no rules, so no state is opened that an end tag would have to close.
    if (empty) return true;
    s.block_ranges.reset();
    attributes([&](std::string_view attr, std::string_view value) {
      if (attr == "sqref") s.block_ranges.emplace(value);
    });
    s.in_block = true;
    return true;
  }
  if (name == "cfRule") {
    if (!s.in_block) return true;
    // The lists of the previous rule are emptied here, since finish_rule leaves them filled. Three
    // thresholds left from an icon set would otherwise join the two of a following colour scale,
    // and five values against two colours would make rule_end drop the scale.
    s.formulas.clear();
    s.value_objects.clear();
    s.value_gte.clear();
    s.scale_colors.clear();
    s.bar_shows_value = true;
    s.bar_color.reset();
    s.icons_show_value = true;
    s.icon_set.reset();
    s.icons_reversed = false;
    s.in_color_scale = s.in_data_bar = s.in_icon_set = s.in_formula = false;
    s.extension_id.reset();
    s.rule = rule_from_attributes(reader(), scratch_, s.block_ranges);
    s.in_rule = true;
    // An empty tag has no children to wait for, so the rule is handed over at once.
    if (empty) finish_rule();
    return true;
  }
  if (name == "formula") {
    if (s.in_rule && !empty) {
      s.in_formula = true;
      s.formula_fresh = true;
    }
    return true;
  }
  if (name == "colorScale") {
    if (s.in_rule && !empty) s.in_color_scale = true;
    return true;
  }
  if (name == "dataBar") {
    if (!s.in_rule) return true;
    s.bar_shows_value = true;
    s.bar_min_length.reset();
    s.bar_max_length.reset();
    attributes([&](std::string_view attr, std::string_view value) {
      if (attr == "showValue") s.bar_shows_value = xsd_bool_or(value, true);
      else if (attr == "minLength") s.bar_min_length = bar_length(value);
      else if (attr == "maxLength") s.bar_max_length = bar_length(value);
    });
    s.in_data_bar = true;
    // With no children to come, the bar is built at once, from the attributes just read and the
    // defaults in rule_end.
    if (empty) rule_end(name);
    return true;
  }
  if (name == "iconSet") {
    if (!s.in_rule) return true;
    s.icons_show_value = true;
    s.icons_reversed = false;
    s.icon_set.reset();
    attributes([&](std::string_view attr, std::string_view value) {
      // An unknown set name becomes Arrows3, whereas a missing attribute leaves icon_set empty for
      // rule_end to fill in.
      if (attr == "showValue") s.icons_show_value = xsd_bool_or(value, true);
      else if (attr == "reverse") s.icons_reversed = xsd_bool_or(value, false);
      else if (attr == "iconSet") s.icon_set = core::parse_enum<core::IconSetType>(value).value_or(core::IconSetType::Arrows3);
      // Without the attribute the set is the format's default, three traffic
      // lights.
    });
    s.in_icon_set = true;
    if (empty) rule_end(name);
    return true;
  }
  // Value objects and colours hold everything in their attributes: a start
  // tag counts like an empty one (some programs write both tags).
  if (name == "cfvo") {
    if (!(s.in_color_scale || s.in_data_bar || s.in_icon_set)) return true;
    core::CfValueObject v;
    bool gte = true;
    attributes([&](std::string_view attr, std::string_view value) {
      if (attr == "type") v.cfvo_type = core::parse_enum<core::CfvoType>(value).value_or(v.cfvo_type);
      else if (attr == "val") v.value.emplace(value);
      else if (attr == "gte") gte = xsd_bool_or(value, true);
    });
    // Both lists grow together, so value_gte[i] always describes value_objects[i]. Scales and bars
    // fill value_gte too, but only icon sets read it.
    s.value_objects.push_back(std::move(v));
    s.value_gte.push_back(gte);
    return true;
  }
  if (name == "color") {
    // Returning false leaves a color element that belongs to neither a scale nor a bar to the
    // caller.
    if (!(s.in_color_scale || s.in_data_bar)) return false;
    const core::Color color = read_color_element(reader(), scratch_);
    if (s.in_color_scale) s.scale_colors.push_back(color);
    else s.bar_color = color;
    return true;
  }
  if (name == "dataValidation") {
    // Formulas are cleared before the new validation opens, so one with a single formula cannot
    // inherit the second of another.
    dv_.formula1.reset();
    dv_.formula2.reset();
    dv_.validation = validation_from_attributes(reader(), scratch_);
    dv_.in_validation = true;
    dv_.in_formula1 = dv_.in_formula2 = false;
    if (empty) finish_validation();
    return true;
  }
  if (name == "formula1" || name == "formula2") {
    // An empty formula tag is never opened, so that formula counts as absent.
    if (!dv_.in_validation || empty) return true;
    if (name == "formula1") {
      dv_.in_formula1 = true;
      dv_.formula1.open();
    } else {
      dv_.in_formula2 = true;
      dv_.formula2.open();
    }
    return true;
  }
  return false;
}

// Assembles what rule_start collected. The end of a scale, bar or icon set replaces the rule's
// content, and the end of cfRule or dataValidation hands the finished object to the sheet builder.
// Child elements must therefore end before their rule does.
void WorksheetReader::rule_end(std::string_view name) {
  ConditionalFormatState& s = cf_;
  if (name == "conditionalFormatting") {
    s.block_ranges.reset();
    s.in_block = false;
  } else if (name == "cfRule") {
    // finish_rule takes the rule out of its optional without checking it, so an end tag with no
    // rule pending must not reach it.
    if (s.rule) finish_rule();
  } else if (name == "formula") {
    if (s.in_rule) s.in_formula = false;
  } else if (name == "colorScale") {
    // A scale without points is kept as the file has it.
    if (s.rule && s.value_objects.size() == s.scale_colors.size()) {
      // The i-th value object is paired with the i-th colour, so two of each give two points. With
      // three values and two colours this branch is skipped and the rule keeps the content it had.
      core::CfColorScale scale;
      for (std::size_t i = 0; i < s.value_objects.size(); ++i) {
        scale.points.push_back({s.value_objects[i].cfvo_type, s.value_objects[i].value, s.scale_colors[i]});
      }
      s.rule->rule = std::move(scale);
    }
    s.in_color_scale = false;
  } else if (name == "dataBar") {
    if (s.rule) {
      core::CfDataBar bar;
      // The first value object is the lower bound and the second the upper one; a missing one
      // falls back to Min or Max, and further ones are ignored.
      bar.min = s.value_objects.size() > 0 ? s.value_objects[0] : core::CfValueObject{core::CfvoType::Min, {}};
      bar.max = s.value_objects.size() > 1 ? s.value_objects[1] : core::CfValueObject{core::CfvoType::Max, {}};
      bar.color = s.bar_color.value_or(core::Color::rgb(0x63, 0x8E, 0xC6));
      bar.show_value = s.bar_shows_value;
      bar.gradient = true;
      bar.min_length = s.bar_min_length;
      bar.max_length = s.bar_max_length;
      s.rule->rule = std::move(bar);
    }
    s.in_data_bar = false;
  } else if (name == "iconSet") {
    if (s.rule) {
      core::CfIconSet icons;
      icons.values = s.value_objects;
      icons.reverse = s.icons_reversed;
      icons.show_value = s.icons_show_value;
      icons.icon_set = s.icon_set.value_or(core::IconSetType::TrafficLights1_3);
      s.rule->rule = std::move(icons);
      // Only a threshold a value must exceed needs saying.
      if (std::find(s.value_gte.begin(), s.value_gte.end(), false) != s.value_gte.end()) {
        // The whole list is copied to stay in step with the values: flags of 1, 0, 1 are stored as
        // true, false, true, while three times 1 leaves icon_gte alone.
        s.rule->icon_gte = s.value_gte;
      }
    }
    s.in_icon_set = false;
  } else if (name == "dataValidation") {
    if (dv_.validation) finish_validation();
    dv_.in_validation = false;
  } else if (name == "formula1") {
    if (dv_.in_validation) dv_.in_formula1 = false;
  } else if (name == "formula2") {
    if (dv_.in_validation) dv_.in_formula2 = false;
  }
}

// Requires a pending rule. It is moved out and the state closed before the builder gets it,
// together with the formulas collected since the cfRule tag.
void WorksheetReader::finish_rule() {
  ConditionalFormatState& s = cf_;
  core::ConditionalFormatRule rule = std::move(*s.rule);
  s.rule.reset();
  s.in_rule = s.in_formula = false;
  if (in_.kept && s.extension_id) {
    // The count of formats is read before the rule is handed over below, so it does not yet
    // include this rule; moving this after that call would tie the extension id to a different
    // position.
    in_.kept->rule_extension_ids.emplace_back(build_.worksheet().conditional_formats().size(),
                                              std::move(*s.extension_id));
  }
  s.extension_id.reset();
  build_.conditional_format(std::move(rule), s.formulas);
}

// Requires a pending validation. A formula that is not present goes to the builder as a null
// pointer, which keeps it distinct from one whose text is empty.
void WorksheetReader::finish_validation() {
  core::DataValidation v = std::move(*dv_.validation);
  dv_.validation.reset();
  dv_.in_formula1 = dv_.in_formula2 = false;
  const auto& f1 = dv_.formula1;
  const auto& f2 = dv_.formula2;
  build_.data_validation(std::move(v), f1.present ? &f1.text : nullptr, f2.present ? &f2.text : nullptr);
  // The pointers passed above lead into these two formulas, so they may be reset only after the
  // builder has returned.
  dv_.formula1.reset();
  dv_.formula2.reset();
}

}  // namespace tabvell::xlsx::sheet
