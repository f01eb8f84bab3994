// Extension lists. Their content never acts on the sheet's own settings
// through the ordinary handlers; only two kinds of extension are read, and
// only when read whole: conditional formats and data validations written in
// the 2010 form (ranges in an xm:sqref element, formulas in xm:f elements, a
// rule's format inline), which spreadsheet programs use for rules that refer
// to other sheets. A 2010 rule that only refines a rule read before (linked
// to it by an id) adds nothing. Everything else in an extension list is
// passed over.
#include <algorithm>

#include "base/xml/writer.h"
#include "core/conditional_format.h"
#include "core/feature_enums.h"
#include "ooxml/reader/run_font.h"
#include "xlsx/reader/worksheet_reader_impl.h"
#include "xlsx/styles/styles_reader.h"

namespace tabvell::xlsx::sheet {

using ooxml::read_color_element;
namespace {

bool is_name(std::string_view name, std::string_view want) { return name == want; }

void skip_warning() { warn("Skipping an extension conditional format that could not be read whole"); }

}  // namespace

// Handles a start tag by the state left by earlier tags. An open inline format takes every tag
// first; otherwise the tag may open a block, rule or validation, add to the pending one, or choose
// where the following text goes. Nothing reaches the sheet here: ext_end hands finished blocks and
// validations on.
void WorksheetReader::ext_start(std::string_view name, bool empty) {
  ExtensionState& x = ext_;
  if (x.dxf_depth > 0) {
    // Inside an inline differential format: kept as markup for the styles
    // reader.
    x.dxf_markup += '<';
    // Tags and attributes are written by local name without namespace declarations, so the
    // collected markup needs no prefix bound. Both ends of an element must use the same form, or
    // the styles reader would get mismatched tags.
    x.dxf_markup += name;
    for (const xml::Attribute& a : reader().attributes()) {
      if (a.duplicate || a.is_namespace_declaration()) continue;
      x.dxf_markup += ' ';
      x.dxf_markup += a.local_name();
      x.dxf_markup += "=\"";
      // Still escaped; a double quote of a value written in single quotes
      // is escaped for the double quotes used here.
      for (char c : a.raw_value) {
        if (c == '"') x.dxf_markup += "&quot;";
        else x.dxf_markup += c;
      }
      x.dxf_markup += '"';
    }
    x.dxf_markup += empty ? "/>" : ">";
    // An empty element was closed by "/>" and adds no level. For a dxf holding a font with an
    // empty b, the depth goes 1, 2, stays 2, then falls to 1 and 0 on the end tags.
    if (!empty) ++x.dxf_depth;
    return;
  }
  // Each start tag outside an inline format drops the text target, so text is gathered only
  // directly within an id, f or sqref element.
  x.text_target = ExtensionState::Text::kNone;
  if (is_name(name, "id") && !empty && cf_.in_rule) {
    // The link from a rule read before to its 2010 refinement.
    x.text_target = ExtensionState::Text::kLinkId;
    x.text.clear();
  } else if (is_name(name, "conditionalFormatting") && !empty) {
    x.in_cf_block = true;
    x.cf_rules.clear();
    x.sqref.reset();
  } else if (is_name(name, "cfRule") && x.in_cf_block && !empty) {
    x.rule = ExtensionState::PendingRule{};
    std::optional<std::string> id;
    attributes([&](std::string_view attr, std::string_view value) {
      if (attr == "id") id.emplace(value);
    });
    x.rule->rule = rule_from_attributes(reader(), scratch_, std::nullopt);
    // Linked ids are gathered from rules outside the extension block, so this test works only for
    // a base rule whose id element has already ended.
    x.rule->linked = id && linked_rule_ids_.count(*id) > 0;
  } else if (x.rule && (is_name(name, "colorScale") || is_name(name, "dataBar") || is_name(name, "iconSet"))) {
    x.rule->kind_element = std::string(name);
    attributes([&](std::string_view attr, std::string_view value) {
      if (attr == "showValue") {
        x.rule->show_value = xsd_bool_or(value, true);
      } else if (attr == "reverse") {
        x.rule->reverse = xsd_bool_or(value, false);
      } else if (attr == "iconSet") {
        // An icon set the model does not know is not read whole.
        x.rule->icon_set = core::parse_enum<core::IconSetType>(value);
        // Clearing this flag does not stop the parse; the rule is still collected to its end and
        // then dropped with a warning in finish_extension_rules.
        if (!x.rule->icon_set) x.rule->whole = false;
      }
    });
  } else if (x.rule && is_name(name, "cfvo")) {
    core::CfValueObject v;
    bool gte = true;
    attributes([&](std::string_view attr, std::string_view value) {
      if (attr == "type") {
        if (auto t = core::parse_enum<core::CfvoType>(value)) v.cfvo_type = *t;
        else x.rule->whole = false;
      } else if (attr == "val") {
        v.value.emplace(value);
      } else if (attr == "gte") {
        gte = xsd_bool_or(value, true);
      }
    });
    x.rule->value_objects.push_back(std::move(v));
    // Kept in step with value_objects, one flag per threshold, since the flags are later handed
    // over as a list matched by position.
    x.rule->value_gte.push_back(gte);
    // While this is set, a formula belongs to the threshold just pushed and not to the rule. An
    // empty cfvo has no content, so it leaves the flag off.
    x.in_cfvo = !empty;
  } else if (x.rule && is_name(name, "color")) {
    x.rule->colors.push_back(read_color_element(reader(), scratch_));
  } else if (x.rule && is_name(name, "cfIcon")) {
    x.rule->whole = false;  // custom icons are not in the model
  } else if (x.rule && is_name(name, "dxf")) {
    if (empty) return;
    x.rule->has_dxf = true;
    // The format is wrapped as a complete style sheet with a single dxf, so that the ordinary
    // styles reader can parse it. The depth starts at 1 for the dxf element itself.
    x.dxf_markup = "<styleSheet><dxfs count=\"1\"><dxf>";
    x.dxf_depth = 1;
  } else if (is_name(name, "dataValidation") && !empty) {
    x.validation = validation_from_attributes(reader(), scratch_);
    x.formula1.reset();
    x.formula2.reset();
    x.sqref.reset();
    x.in_formula = 0;
  } else if (x.validation && (is_name(name, "formula1") || is_name(name, "formula2")) && !empty) {
    x.in_formula = name == "formula1" ? 1 : 2;
  } else if (is_name(name, "f") && !empty && (x.rule || (x.validation && x.in_formula != 0))) {
    x.text_target = ExtensionState::Text::kFormula;
    x.text.clear();
  } else if (is_name(name, "sqref") && !empty && (x.in_cf_block || x.validation)) {
    x.text_target = ExtensionState::Text::kSqref;
    x.text.clear();
  }
}

void WorksheetReader::ext_text(std::string_view text, bool raw) {
  ExtensionState& x = ext_;
  if (x.dxf_depth > 0) {
    if (raw) {
      // Raw text holds literal characters, so it is escaped before joining the markup. Other text
      // is still in escaped form and is copied unchanged; escaping it again would turn "&amp;"
      // into "&amp;amp;".
      xml::append_escaped(x.dxf_markup, text, xml::kTextEscape);
    } else {
      x.dxf_markup += text;
    }
    return;
  }
  if (x.text_target == ExtensionState::Text::kNone) return;
  if (raw) {
    x.text.append(text);
    return;
  }
  auto u = xml::unescape_text(text, scratch_);
  if (!u || u->unknown_entity) {
    // One bad piece spoils the whole element's text, even if later pieces decode. The flag lasts
    // until the next end tag handled outside an inline format, which reads and clears it.
    x.text_failed = true;
    return;
  }
  x.text.append(u->text);
}

// Finishes what ext_start opened, in a fixed order: inline format, then text target, then element
// name. A formula goes to its threshold, rule or validation, a rule joins its block, and the end
// of a block or validation sends the result to the sheet.
void WorksheetReader::ext_end(std::string_view name) {
  ExtensionState& x = ext_;
  if (x.dxf_depth > 0) {
    if (--x.dxf_depth > 0) {
      x.dxf_markup += "</";
      x.dxf_markup += name;
      x.dxf_markup += '>';
      return;
    }
    x.dxf_markup += "</dxf></dxfs></styleSheet>";
    auto styles = read_styles_xml(x.dxf_markup);
    // Exactly one format must come back from the wrapper; otherwise the rule counts as not read
    // whole and is left out, rather than applied without its formatting.
    if (styles && styles->dxf_styles.size() == 1) x.rule->format = styles->dxf_styles[0];
    else x.rule->whole = false;
    x.dxf_markup.clear();
    return;
  }
  const auto target = x.text_target;
  // The target is taken and cleared before use, so the end of an id, f or sqref element is used up
  // here and never reaches the name checks below.
  x.text_target = ExtensionState::Text::kNone;
  const bool text_ok = !x.text_failed;
  x.text_failed = false;
  if (target == ExtensionState::Text::kLinkId) {
    if (text_ok) {
      linked_rule_ids_.insert(x.text);
      if (cf_.in_rule) cf_.extension_id = x.text;
    }
    return;
  }
  if (target == ExtensionState::Text::kFormula) {
    if (!text_ok) {
      if (x.rule) x.rule->whole = false;
      if (x.validation) x.validation_whole = false;
      return;
    }
    if (x.rule) {
      // A formula inside a threshold replaces any value its val attribute gave; elsewhere it is
      // added to the rule's formulas in document order.
      if (x.in_cfvo && !x.rule->value_objects.empty()) x.rule->value_objects.back().value = x.text;
      else x.rule->formulas.push_back(x.text);
    } else if (x.validation) {
      (x.in_formula == 2 ? x.formula2 : x.formula1).add(x.text);
    }
    return;
  }
  if (target == ExtensionState::Text::kSqref) {
    // Text that failed to decode leaves the ranges unset, and the block or validation is then
    // skipped for having none.
    if (text_ok) x.sqref = x.text;
    return;
  }
  if (name == "cfvo") {
    x.in_cfvo = false;
  } else if (name == "cfRule" && x.rule) {
    x.cf_rules.push_back(std::move(*x.rule));
    x.rule.reset();
  } else if (name == "conditionalFormatting" && x.in_cf_block) {
    finish_extension_rules();
    x.in_cf_block = false;
  } else if ((name == "formula1" || name == "formula2") && x.validation) {
    x.in_formula = 0;
  } else if (name == "dataValidation" && x.validation) {
    finish_extension_validation();
  }
}

// Runs at the end of a conditionalFormatting block, when the ranges are known wherever the sqref
// stood among the rules. Each rule gets the same ranges, and a rule that is skipped does not hold
// back the others.
void WorksheetReader::finish_extension_rules() {
  ExtensionState& x = ext_;
  const std::vector<core::CellRange> ranges = x.sqref ? parse_sqref_ranges(*x.sqref) : std::vector<core::CellRange>{};
  for (ExtensionState::PendingRule& p : x.cf_rules) {
    if (p.linked) continue;  // refines a rule read before
    if (ranges.empty() || !p.whole) {
      skip_warning();
      continue;
    }
    core::ConditionalFormatRule rule = std::move(p.rule);
    rule.ranges = ranges;
    rule.format = std::move(p.format);
    // The format came inline with the rule, so no index into the workbook's shared formats may
    // stay beside it.
    rule.dxf_id.reset();
    if (p.kind_element == "colorScale") {
      // Thresholds and colours are paired by position, so the counts must match: three thresholds
      // with two colours make the rule unusable, and the loop below would otherwise read past the
      // colours.
      if (p.value_objects.empty() || p.value_objects.size() != p.colors.size()) {
        skip_warning();
        continue;
      }
      core::CfColorScale scale;
      for (std::size_t i = 0; i < p.value_objects.size(); ++i) {
        scale.points.push_back({p.value_objects[i].cfvo_type, p.value_objects[i].value, p.colors[i]});
      }
      rule.rule = std::move(scale);
    } else if (p.kind_element == "dataBar") {
      core::CfDataBar bar;
      // A missing threshold falls back to the lowest or highest value, and a missing colour to a
      // fixed blue, so a data bar is kept even with no child elements read.
      bar.min = p.value_objects.size() > 0 ? p.value_objects[0] : core::CfValueObject{core::CfvoType::Min, {}};
      bar.max = p.value_objects.size() > 1 ? p.value_objects[1] : core::CfValueObject{core::CfvoType::Max, {}};
      bar.color = p.colors.empty() ? core::Color::rgb(0x63, 0x8E, 0xC6) : p.colors[0];
      bar.show_value = p.show_value;
      rule.rule = std::move(bar);
    } else if (p.kind_element == "iconSet") {
      core::CfIconSet icons;
      icons.values = p.value_objects;
      icons.reverse = p.reverse;
      icons.show_value = p.show_value;
      icons.icon_set = p.icon_set.value_or(core::IconSetType::TrafficLights1_3);
      rule.rule = std::move(icons);
      // Only a threshold a value must exceed needs saying.
      if (std::find(p.value_gte.begin(), p.value_gte.end(), false) != p.value_gte.end()) {
        // The whole list is stored, not just the exceptions: flags true, true, false are kept as
        // three entries, while all true leaves the field alone.
        rule.icon_gte = p.value_gte;
      }
    } else if (std::holds_alternative<core::CfCellIs>(rule.rule) ||
               std::holds_alternative<core::CfExpression>(rule.rule)) {
      // These two kinds compare against or evaluate a formula, so without one there is nothing to
      // test. Other kinds pass through with whatever formulas they have.
      if (p.formulas.empty()) {
        skip_warning();
        continue;
      }
    }
    build_.conditional_format(std::move(rule), p.formulas);
  }
  x.cf_rules.clear();
  x.sqref.reset();
}

void WorksheetReader::finish_extension_validation() {
  ExtensionState& x = ext_;
  const std::vector<core::CellRange> ranges = x.sqref ? parse_sqref_ranges(*x.sqref) : std::vector<core::CellRange>{};
  if (ranges.empty() || !x.validation_whole) {
    warn("Skipping an extension data validation that could not be read whole");
  } else {
    x.validation->ranges = ranges;
    // The validation and both formulas move into the state used for ordinary validations, so
    // finish_validation completes them by the same path.
    dv_.validation = std::move(x.validation);
    dv_.formula1 = std::move(x.formula1);
    dv_.formula2 = std::move(x.formula2);
    finish_validation();
  }
  x.validation.reset();
  // Reset on both outcomes, since ext_start does not set it again; otherwise one unreadable
  // formula would cause every later validation to be skipped.
  x.validation_whole = true;
  x.sqref.reset();
}

}  // namespace tabvell::xlsx::sheet
