// The feature elements of a worksheet part: protection, protected ranges,
// autofilter, merged cells, conditional formats, data validations,
// hyperlinks, page setup and page breaks.
#include <algorithm>
#include <cmath>

#include "base/number_text.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "bridge/conditional_format_codes.h"
#include "bridge/sheet_write_plan.h"
#include "core/auto_filter.h"
#include "core/conditional_format.h"
#include "core/data_validation.h"
#include "core/enum_names.h"
#include "core/feature_enums.h"
#include "core/page_setup.h"
#include "core/sheet_view.h"
#include "opc/relationships.h"
#include "ooxml/kept_markup.h"
#include "xlsx/writer/sheet_elements.h"

namespace tabvell::xlsx::sheet_xml {

// --- what the sheet kept -----------------------------------------------------------

bool KeptSheetWrite::is_extension_rule(std::size_t index) const {
  // The index is the rule's position in the sheet's list of conditional formats. Without a kept
  // sheet the answer is false.
  return sheet && std::find(sheet->extension_rules.begin(), sheet->extension_rules.end(), index) !=
                      sheet->extension_rules.end();
}

// The same lookup for validations, by position in the sheet's list of data validations.
bool KeptSheetWrite::is_extension_validation(std::size_t index) const {
  return sheet && std::find(sheet->extension_validations.begin(), sheet->extension_validations.end(), index) !=
                      sheet->extension_validations.end();
}

// The pointer leads into the kept sheet and is good only as long as that is unchanged. Null means
// that the rule has no link to an extension entry.
const std::string* KeptSheetWrite::rule_extension_id(std::size_t index) const {
  if (!sheet) return nullptr;
  for (const auto& [i, id] : sheet->rule_extension_ids) {
    if (i == index) return &id;
  }
  return nullptr;
}

// Elements of one slot come out in their stored order and without escaping, since they are XML
// already. A slot with no elements writes nothing.
void KeptSheetWrite::write_elements(xml::Writer& w, SheetSlot slot) const {
  for (const KeptElement& e : elements) {
    if (e.slot == slot) w.raw(e.xml);
  }
}

// --- protection -----------------------------------------------------------------

namespace {

// A password kept as a salted hash (the form newer files use, often without
// the legacy hash): without it a saved sheet would stay protected by no
// password at all.
void write_hashed_password(xml::Writer& w, const std::optional<core::HashedPassword>& hash) {
  // Adds attributes to the element just opened, so it must be called before anything else is
  // written.
  if (!hash) return;
  w.attribute("algorithmName", hash->algorithm_name);
  w.attribute("hashValue", hash->hash_value);
  w.attribute("saltValue", hash->salt_value);
  if (hash->spin_count) w.attribute_uint("spinCount", *hash->spin_count);
}

}  // namespace

// Writes nothing when the sheet has no protection record at all. The model mostly says what is
// allowed while the format says what is locked, so most flags are turned round on the way out.
void write_sheet_protection(xml::Writer& w, const core::Worksheet& sheet) {
  if (!sheet.protection()) return;
  const core::SheetProtection& p = *sheet.protection();
  w.empty_element("sheetProtection");
  // An unprotected sheet may still carry the options a later protection
  // starts from: the element stays, without "sheet".
  if (p.is_protected) w.attribute_raw("sheet", "1");
  // The legacy hash and the salted one are independent; both are written when both are present.
  if (p.password_hash) w.attribute_raw("password", hex4(*p.password_hash));
  write_hashed_password(w, p.hashed_password);
  // Each attribute names a restriction: "0" lifts it.
  const std::pair<std::string_view, bool> allowed[] = {
      {"formatCells", p.format_cells},       {"formatColumns", p.format_columns},
      {"formatRows", p.format_rows},         {"insertColumns", p.insert_columns},
      {"insertRows", p.insert_rows},         {"insertHyperlinks", p.insert_hyperlinks},
      {"deleteColumns", p.delete_columns},   {"deleteRows", p.delete_rows},
      {"sort", p.sort},                      {"autoFilter", p.auto_filter},
      {"pivotTables", p.pivot_tables},
  };
  // These are locked by default in the format, so only a permission needs stating: a true sort
  // gives sort="0", and a false one gives no attribute.
  for (const auto& [name, allow] : allowed) {
    if (allow) w.attribute_raw(name, "0");
  }
  // These four work from the other default: the format leaves them open, so only a refusal is
  // written, as "1".
  if (!p.select_locked_cells) w.attribute_raw("selectLockedCells", "1");
  if (!p.select_unlocked_cells) w.attribute_raw("selectUnlockedCells", "1");
  if (!p.edit_objects) w.attribute_raw("objects", "1");
  if (!p.edit_scenarios) w.attribute_raw("scenarios", "1");
}

// Opens the container at the first range worth writing, so a list with nothing usable leaves no
// empty element behind.
void write_protected_ranges(xml::Writer& w, const core::Worksheet& sheet) {
  bool open = false;
  for (const core::ProtectedRange& r : sheet.protected_ranges()) {
    // An entry needs both a name and at least one range to be written.
    if (r.name.empty() || r.ranges.empty()) continue;
    if (!open) {
      w.start_element("protectedRanges");
      open = true;
    }
    w.empty_element("protectedRange");
    w.attribute("name", r.name);
    w.attribute("sqref", sqref(r.ranges));
    if (r.password_hash) w.attribute_raw("password", hex4(*r.password_hash));
    if (r.security_descriptor) w.attribute("securityDescriptor", *r.security_descriptor);
    write_hashed_password(w, r.hashed_password);
  }
  if (open) w.end_element("protectedRanges");
}

// --- autofilter and merged cells --------------------------------------------------

namespace {

// Writes the one child that matches the kind of filter held. A kind not tested here adds nothing,
// and the column element around it stays without content.
void write_filter(xml::Writer& w, const core::ColumnFilter& filter) {
  if (const auto* f = std::get_if<core::FilterValues>(&filter)) {
    w.start_element("filters");
    if (f->blank) w.attribute_raw("blank", "1");
    for (const std::string& v : f->values) {
      w.empty_element("filter");
      w.attribute("val", v);
    }
    w.end_element("filters");
  } else if (const auto* f = std::get_if<core::FilterCustom>(&filter)) {
    w.start_element("customFilters");
    // Without this attribute the conditions are joined by "or".
    if (f->match_all) w.attribute_raw("and", "1");
    for (const core::CustomFilterCondition& c : f->conditions) {
      w.empty_element("customFilter");
      w.attribute("operator", core::enum_name(c.filter_operator));
      w.attribute("val", c.val);
    }
    w.end_element("customFilters");
  } else if (const auto* f = std::get_if<core::FilterTop10>(&filter)) {
    w.empty_element("top10");
    // Both flags are written even at their defaults, unlike most flags in these elements.
    w.attribute_raw("top", f->top ? "1" : "0");
    w.attribute_raw("percent", f->percent ? "1" : "0");
    w.attribute_raw("val", xsd_double(f->val));
    if (f->filter_val) w.attribute_raw("filterVal", xsd_double(*f->filter_val));
  } else if (const auto* f = std::get_if<core::FilterDynamic>(&filter)) {
    w.empty_element("dynamicFilter");
    w.attribute("type", core::enum_name(f->dynamic_type));
    if (f->val) w.attribute_raw("val", xsd_double(*f->val));
    if (f->max_val) w.attribute_raw("maxVal", xsd_double(*f->max_val));
  } else if (const auto* f = std::get_if<core::FilterColor>(&filter)) {
    w.empty_element("colorFilter");
    // The format id is left out when the filter has none, but cellColor is stated either way.
    if (f->dxf_id) w.attribute_uint("dxfId", *f->dxf_id);
    w.attribute_raw("cellColor", f->cell_color ? "1" : "0");
  }
}

}  // namespace

// Columns come from the model and the sort state from the kept markup; either one is enough to
// give the element content.
void write_auto_filter(xml::Writer& w, const core::Worksheet& sheet, const KeptSheetWrite* kept) {
  if (!sheet.auto_filter()) return;
  const core::AutoFilter& filter = *sheet.auto_filter();
  // Looked up beforehand because the choice between an empty element and one with content must be
  // made before the element is opened.
  const bool sorted = kept && std::any_of(kept->elements.begin(), kept->elements.end(), [](const KeptElement& e) {
    return e.slot == SheetSlot::kInAutoFilter;
  });
  if (filter.filter_columns.empty() && !sorted) {
    w.empty_element("autoFilter");
    w.attribute("ref", range_ref(filter.range));
    return;
  }
  w.start_element("autoFilter");
  w.attribute("ref", range_ref(filter.range));
  // The schema wants the filter columns before the sort state.
  write_filter_columns(w, filter.filter_columns);
  if (kept) kept->write_elements(w, SheetSlot::kInAutoFilter);
  w.end_element("autoFilter");
}

void write_filter_columns(xml::Writer& w, const std::vector<core::FilterColumn>& columns) {
  for (const core::FilterColumn& column : columns) {
    w.start_element("filterColumn");
    w.attribute_uint("colId", column.col_id);
    // Only departures from the defaults are written: the button is not hidden and is shown.
    if (column.hidden_button) w.attribute_raw("hiddenButton", "1");
    if (!column.show_button) w.attribute_raw("showButton", "0");
    write_filter(w, column.filter);
    w.end_element("filterColumn");
  }
}

// The count can be taken straight from the list because no region is skipped below.
void write_merge_cells(xml::Writer& w, const core::Worksheet& sheet) {
  const auto& regions = sheet.merged_regions();
  if (regions.empty()) return;
  w.start_element("mergeCells");
  w.attribute_uint("count", regions.size());
  for (const core::CellRange& r : regions) {
    w.empty_element("mergeCell");
    w.attribute("ref", range_ref(r));
  }
  w.end_element("mergeCells");
}

// --- conditional formats -------------------------------------------------------------

namespace {

// Writes one threshold of a colour scale, data bar or icon set. A type that needs no value, such
// as a minimum, can come without one and then has no val attribute.
void write_cfvo(xml::Writer& w, core::CfvoType type, const std::optional<std::string>& value, bool gte = true) {
  w.empty_element("cfvo");
  w.attribute("type", core::enum_name(type));
  if (value) {
    // The stored text may be a view into this buffer, so it has to live until the attribute is
    // written.
    std::string scratch;
    w.attribute("val", stored_formula_text(*value, scratch), kFormulaAttribute);
  }
  // The format takes "greater than or equal" as the default, so only the strict comparison is
  // stated.
  if (!gte) w.attribute_raw("gte", "0");
}

// The link from a rule to its refinement in the sheet's extension list.
void write_rule_extension_id(xml::Writer& w, const std::string& id) {
  // Only the id differs from rule to rule. It must equal the id in the extension entry, or the two
  // are no longer joined.
  w.start_element("extLst");
  w.start_element("ext");
  w.attribute_raw("uri", "{B025F937-C7B1-47D3-B67F-A62EFF666E3E}");
  w.attribute("xmlns:x14", "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main");
  w.start_element("x14:id");
  w.text(id);
  w.end_element("x14:id");
  w.end_element("ext");
  w.end_element("extLst");
}

// The top-left cell of the rule's first range: the cell its condition is
// stated for, moved over the range as the rule is applied.
std::string_view first_cell_of(std::string_view sqref_text) {
  // "B2:C9 E5" is cut to "B2:C9" here and to "B2" below. With no blank or colon the find gives
  // npos and the whole text stays. The result is a view into the argument.
  const std::string_view first = sqref_text.substr(0, sqref_text.find(' '));
  return first.substr(0, first.find(':'));
}

}  // namespace

// Gives each rule a conditionalFormatting element of its own, even when several share the same
// ranges. For each rule it settles the format id and whether the element has content, then writes
// attributes, children and the extension link in that order.
void write_conditional_formatting(xml::Writer& w, const core::Worksheet& sheet, std::size_t position,
                                  const bridge::StyleTable& styles, const KeptSheetWrite* kept,
                                  const ExternalLinks* links) {
  const auto& rules = sheet.conditional_formats();
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const core::ConditionalFormatRule& rule = rules[i];
    // Skipped rules still use up their index, because the style table and the kept markup know
    // rules by their position in the full list.
    if (rule.ranges.empty()) continue;
    // A rule an extension entry kept holds is written there, as read.
    if (kept && kept->is_extension_rule(i)) continue;
    const std::string* extension_id = kept ? kept->rule_extension_id(i) : nullptr;
    const std::string ranges = sqref(rule.ranges);
    w.start_element("conditionalFormatting");
    w.attribute("sqref", ranges);

    // The id this save's style table gives comes first; the rule's own id is used only when the
    // table has none.
    std::optional<std::uint32_t> dxf = styles.dxf_id(position, i);
    if (!dxf) dxf = rule.dxf_id;
    // The format counts priorities from 1, so an unset 0 is written as 1.
    const std::uint32_t priority = rule.priority == 0 ? 1 : rule.priority;
    // The position of the held type in the rule's variant. The number tests below depend on the
    // order of the variant's types, so reordering those means changing the tests too.
    const std::size_t kind = rule.rule.index();
    // Must run before the first child is written, since it adds attributes to cfRule. Colour
    // scales, data bars and icon sets pass false because they carry their own looks and take no
    // dxfId.
    auto tail = [&](bool with_dxf) {
      if (with_dxf && dxf) w.attribute_uint("dxfId", *dxf);
      if (rule.stop_if_true) w.attribute_raw("stopIfTrue", "1");
    };

    // Rules with formulas or value objects have content; the others are
    // empty elements.
    // The condition a file stated for a kind whose data is no formula (a
    // text match's stands for the one its text gives).
    const bool has_formula = rule.stated_formula && kind >= 5;
    // Must agree with what is written below. Kind 5 with no stated formula and no extension id is
    // an empty element; with either of them it needs a start and an end tag.
    const bool has_content = kind <= 4 || (kind >= 7 && kind <= 9) || has_formula || extension_id;
    if (has_content) {
      w.start_element("cfRule");
    } else {
      w.empty_element("cfRule");
    }
    const auto* expression = std::get_if<core::CfExpression>(&rule.rule);
    // The model keeps "does not contain" as an expression with a text beside it, so the type name
    // has to be chosen here and not from the variant.
    const bool not_contains = expression && expression->not_contains_text;
    w.attribute("type", not_contains ? std::string_view("notContainsText")
                                     : core::conditional_format_type_name(rule.rule));
    // Each branch writes its remaining attributes first and its children after them, as an
    // element's attributes must be complete before its content starts.
    std::visit(
        [&](const auto& r) {
          using R = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<R, core::CfCellIs>) {
            w.attribute("operator", core::enum_name(r.comparison));
            w.attribute_uint("priority", priority);
            tail(true);
            write_formula_element(w, "formula", r.formula1, links);
            if (r.formula2) write_formula_element(w, "formula", *r.formula2, links);
          } else if constexpr (std::is_same_v<R, core::CfExpression>) {
            w.attribute_uint("priority", priority);
            if (r.not_contains_text) {
              w.attribute_raw("operator", "notContains");
              w.attribute("text", *r.not_contains_text);
            }
            tail(true);
            // A formula the rule holds wins. When it is empty, one is built from the text for the
            // first cell of the ranges.
            write_formula_element(w, "formula",
                                  r.formula.empty() && r.not_contains_text
                                      ? bridge::text_rule_formula(1, *r.not_contains_text, first_cell_of(ranges))
                                      : r.formula,
                                  links);
          } else if constexpr (std::is_same_v<R, core::CfColorScale>) {
            w.attribute_uint("priority", priority);
            tail(false);
            w.start_element("colorScale");
            // Two passes over the same points, since the schema wants all thresholds before all
            // colours: three points give three cfvo elements and then three color elements.
            for (const core::ColorScalePoint& p : r.points) write_cfvo(w, p.cfvo_type, p.value);
            for (const core::ColorScalePoint& p : r.points) write_color_element(w, "color", p.color);
            w.end_element("colorScale");
          } else if constexpr (std::is_same_v<R, core::CfDataBar>) {
            w.attribute_uint("priority", priority);
            tail(false);
            w.start_element("dataBar");
            if (r.min_length) w.attribute_uint("minLength", *r.min_length);
            if (r.max_length) w.attribute_uint("maxLength", *r.max_length);
            if (!r.show_value) w.attribute_raw("showValue", "0");
            // The order matters: the first threshold is the short end of the bar, the second the
            // long end.
            write_cfvo(w, r.min.cfvo_type, r.min.value);
            write_cfvo(w, r.max.cfvo_type, r.max.value);
            write_color_element(w, "color", r.color);
            w.end_element("dataBar");
          } else if constexpr (std::is_same_v<R, core::CfIconSet>) {
            w.attribute_uint("priority", priority);
            tail(false);
            w.start_element("iconSet");
            w.attribute("iconSet", core::enum_name(r.icon_set));
            if (r.reverse) w.attribute_raw("reverse", "1");
            if (!r.show_value) w.attribute_raw("showValue", "0");
            for (std::size_t k = 0; k < r.values.size(); ++k) {
              // The list of flags may be shorter than the list of values, and missing flags count
              // as true. Flags true, false with three values put gte="0" on the second only.
              const bool gte = k >= rule.icon_gte.size() || rule.icon_gte[k];
              write_cfvo(w, r.values[k].cfvo_type, r.values[k].value, gte);
            }
            w.end_element("iconSet");
          } else if constexpr (std::is_same_v<R, core::CfTop10>) {
            w.attribute_uint("priority", priority);
            w.attribute_uint("rank", r.rank);
            if (r.percent) w.attribute_raw("percent", "1");
            if (r.bottom) w.attribute_raw("bottom", "1");
            tail(true);
          } else if constexpr (std::is_same_v<R, core::CfAboveAverage>) {
            w.attribute_uint("priority", priority);
            // The default is "above", so only "below" is stated; equalAverage is the other way
            // round and is stated when true.
            if (!r.above_average) w.attribute_raw("aboveAverage", "0");
            if (r.equal_average) w.attribute_raw("equalAverage", "1");
            if (r.std_dev) w.attribute_uint("stdDev", *r.std_dev);
            tail(true);
          } else if constexpr (std::is_same_v<R, core::CfContainsText> || std::is_same_v<R, core::CfBeginsWith> ||
                               std::is_same_v<R, core::CfEndsWith>) {
            w.attribute_uint("priority", priority);
            w.attribute("operator", kind == 7 ? "containsText" : kind == 8 ? "beginsWith" : "endsWith");
            w.attribute("text", r.text);
            tail(true);
            // A formula stated by the file is written after the visit, so building one here as
            // well would give the rule two.
            if (!has_formula) {
              write_formula_element(w, "formula", bridge::text_rule_formula(kind, r.text, first_cell_of(ranges)),
                                    links);
            }
          } else if constexpr (std::is_same_v<R, core::CfTimePeriod>) {
            w.attribute_uint("priority", priority);
            w.attribute("timePeriod", core::enum_name(r.period));
            tail(true);
          } else {
            // The remaining kinds are told by their type name alone and have no attributes of
            // their own.
            w.attribute_uint("priority", priority);
            tail(true);
          }
        },
        rule.rule);
    // Comes before the extension link because extLst has to be the last child of cfRule.
    if (has_formula) write_formula_element(w, "formula", *rule.stated_formula, links);
    if (extension_id) write_rule_extension_id(w, *extension_id);
    // An empty element needs no end tag, so this follows the same test that chose how to open it.
    if (has_content) w.end_element("cfRule");
    w.end_element("conditionalFormatting");
  }
}

// --- data validations ------------------------------------------------------------------

void write_data_validations(xml::Writer& w, const core::Worksheet& sheet, std::size_t position,
                            const core::NamedRangeMap* names, const KeptSheetWrite* kept,
                            const ExternalLinks* links) {
  // Positions in this list are what the kept markup refers to, so the loops below go over the full
  // list and skip entries instead of building a shorter one.
  const auto& validations = sheet.data_validations();
  // A validation an extension entry kept holds is written there, as read.
  auto written = [&](std::size_t i) {
    return !validations[i].ranges.empty() && !(kept && kept->is_extension_validation(i));
  };
  // Counted in a pass of its own because the count attribute comes before the entries. Both passes
  // use the same test, so the number matches what follows.
  std::size_t count = 0;
  for (std::size_t i = 0; i < validations.size(); ++i) count += written(i) ? 1 : 0;
  if (count == 0) return;
  using Kind = core::DataValidationKind;
  w.start_element("dataValidations");
  w.attribute_uint("count", count);
  for (std::size_t i = 0; i < validations.size(); ++i) {
    if (!written(i)) continue;
    const core::DataValidation& v = validations[i];
    // The kinds that compare a value with one or two bounds; only these get an operator and the
    // formulas value1 and value2.
    const bool compared = v.validation_type == Kind::Whole || v.validation_type == Kind::Decimal ||
                          v.validation_type == Kind::Date || v.validation_type == Kind::Time ||
                          v.validation_type == Kind::TextLength;
    w.start_element("dataValidation");
    // No type attribute means that any value is accepted, which is what None stands for.
    if (v.validation_type != Kind::None) w.attribute("type", core::enum_name(v.validation_type));
    if (compared) w.attribute("operator", core::enum_name(v.comparison));
    if (v.allow_blank) w.attribute_raw("allowBlank", "1");
    // The attribute hides the arrow.
    if (!v.show_dropdown) w.attribute_raw("showDropDown", "1");
    if (v.show_input_message) w.attribute_raw("showInputMessage", "1");
    if (v.show_error_alert) w.attribute_raw("showErrorMessage", "1");
    // Stop is the format's default and is left out. Whatever is neither Stop nor Warning is
    // written as information.
    if (v.error_style == core::ValidationErrorStyle::Warning) {
      w.attribute_raw("errorStyle", "warning");
    } else if (v.error_style != core::ValidationErrorStyle::Stop) {
      w.attribute_raw("errorStyle", "information");
    }
    if (v.error_title) w.attribute("errorTitle", *v.error_title);
    if (v.error_message) w.attribute("error", *v.error_message);
    if (v.input_title) w.attribute("promptTitle", *v.input_title);
    if (v.input_message) w.attribute("prompt", *v.input_message);
    w.attribute("sqref", sqref(v.ranges));
    if (compared) {
      write_formula_element(w, "formula1", v.value1, links);
      // The second bound is written only when the model has one, as for a "between" comparison.
      if (v.value2) write_formula_element(w, "formula2", *v.value2, links);
    } else if (v.validation_type == Kind::List) {
      // The list may be literal entries or a reference; the helper decides with the defined names
      // and the sheet's position.
      write_formula_element(w, "formula1", bridge::list_validation_formula(v, position, names).text, links);
    } else if (v.validation_type == Kind::Custom) {
      std::string_view f = v.formula;
      // The format stores formulas without the leading sign: "=A1>0" becomes "A1>0". Only one sign
      // is taken off, and an empty formula is left as it is.
      if (!f.empty() && f.front() == '=') f.remove_prefix(1);
      write_formula_element(w, "formula1", f, links);
    }
    w.end_element("dataValidation");
  }
  w.end_element("dataValidations");
}

// --- hyperlinks -----------------------------------------------------------------------


namespace {

// An optional text that is empty counts as absent.
const std::string* present(const std::optional<std::string>& s) { return s && !s->empty() ? &*s : nullptr; }

}  // namespace

// Walks the links in map order and hands out relationship ids as it goes, so `ids` must have been
// made in that same order.
void write_hyperlinks(xml::Writer& w, const core::Worksheet& sheet, std::span<const std::string> ids) {
  const core::HyperlinkMap& links = sheet.hyperlinks();
  if (links.empty()) return;
  // The map orders by row, column, then the "$" flags: the order to write.
  std::size_t next = 0;
  w.start_element("hyperlinks");
  for (const auto& [address, link] : links) {
    w.empty_element("hyperlink");
    // A link over several cells is stored under one address, and its full range is looked up here.
    // The range is rebuilt without absolute flags because ref is written without "$".
    const core::CellRange* covers = sheet.hyperlink_range(address);
    w.attribute("ref", covers ? range_ref(core::CellRange{core::CellAddress{covers->start.row, covers->start.col,
                                                                            false, false},
                                                          core::CellAddress{covers->end.row, covers->end.col, false,
                                                                            false}})
                              : cell_ref(address.row, address.col));
    const bridge::HyperlinkTarget kind = bridge::hyperlink_target(link);
    // Only external links use up an id: with external, internal, external the first takes ids[0],
    // the second none and the third ids[1]. When the ids run out, the attribute is left out.
    if (kind.kind == bridge::HyperlinkKind::kExternal && next < ids.size()) w.attribute("r:id", ids[next++]);
    // Stands beside the id and does not replace it: an external link may also name a place inside
    // its target.
    if (!kind.location.empty()) w.attribute("location", kind.location);
    if (const std::string* d = present(link.display)) w.attribute("display", *d);
    if (const std::string* t = present(link.tooltip)) w.attribute("tooltip", *t);
  }
  w.end_element("hyperlinks");
}

// --- page setup and breaks ----------------------------------------------------------------

namespace {

// pageMargins, when a margin differs from the default or the file stated
// them.
void write_page_margins(xml::Writer& w, const core::PageSetup& p, bool stated) {
  // Margins, defaults and names are three lists matched by position, so a change of order in one
  // must be made in all.
  const double margins[] = {p.left_margin, p.right_margin, p.top_margin, p.bottom_margin, p.header_margin,
                            p.footer_margin};
  const double defaults[] = {0.7, 0.7, 0.75, 0.75, 0.3, 0.3};
  bool margins_differ = stated;
  // A difference of up to 1e-9 counts as the default, so 0.7000000001 does not force the element.
  // The test is negated so that a NaN, for which every comparison is false, counts as different.
  for (int i = 0; i < 6; ++i) margins_differ = margins_differ || !(std::fabs(margins[i] - defaults[i]) <= 1e-9);
  if (margins_differ) {
    static constexpr std::string_view kNames[] = {"left", "right", "top", "bottom", "header", "footer"};
    w.empty_element("pageMargins");
    // All six are written even if only one differs, because the schema requires each of them.
    for (int i = 0; i < 6; ++i) w.attribute_raw(kNames[i], xsd_double(margins[i]));
  }
}

void write_header_footer(xml::Writer& w, const core::PageSetup& p) {
  // Listed in the order the schema gives the child elements, since the loop below writes them in
  // this order.
  const std::pair<std::string_view, const std::optional<std::string>*> texts[] = {
      {"oddHeader", &p.odd_header},   {"oddFooter", &p.odd_footer},     {"evenHeader", &p.even_header},
      {"evenFooter", &p.even_footer}, {"firstHeader", &p.first_header}, {"firstFooter", &p.first_footer},
  };
  bool any_text = false;
  // A text that is present but empty counts too and is written as an empty element.
  for (const auto& [name, text] : texts) any_text = any_text || text->has_value();
  // The last two flags are true by default, so it is their being false that calls for the element.
  if (any_text || p.different_odd_even || p.different_first || !p.scale_with_doc || !p.align_with_margins) {
    w.start_element("headerFooter");
    if (p.different_odd_even) w.attribute_raw("differentOddEven", "1");
    if (p.different_first) w.attribute_raw("differentFirst", "1");
    if (!p.scale_with_doc) w.attribute_raw("scaleWithDoc", "0");
    if (!p.align_with_margins) w.attribute_raw("alignWithMargins", "0");
    for (const auto& [name, text] : texts) {
      if (!*text) continue;
      w.start_element(name);
      w.text(**text);
      w.end_element(name);
    }
    w.end_element("headerFooter");
  }
}

}  // namespace

// Writes printOptions, pageMargins, pageSetup and headerFooter in schema order, leaving out those
// with nothing to say. Model values are merged with the attributes kept from the file: the model
// decides the value, and the kept list tells whether a default value was spelled out.
void write_page_setup(xml::Writer& w, const core::Worksheet& sheet, const KeptSheetWrite* kept) {
  const core::PageSetup& p = sheet.page_setup();
  const KeptSheet* k = kept ? kept->sheet : nullptr;
  // A setting the model holds is written where it differs from the default
  // or the file stated it; the printer's other settings come back as read.
  const std::vector<KeptAttribute>* options = k ? &k->print_options : nullptr;
  // A false option is written as "0" only when the file had stated it; otherwise its absence says
  // the same.
  auto option = [&](std::string_view name, bool value) {
    if (value || stated(options, name)) w.attribute_raw(name, value ? "1" : "0");
  };
  if (p.print_gridlines || p.print_headings || p.horizontal_centered || p.vertical_centered ||
      (options && !options->empty())) {
    w.empty_element("printOptions");
    if (options) {
      // The names listed are the four written from the model below. A setting added there belongs
      // in this list too, since an attribute may appear only once in an element.
      write_kept_attributes(w, *options, {"horizontalCentered", "verticalCentered", "headings", "gridLines"});
    }
    option("gridLines", p.print_gridlines);
    option("headings", p.print_headings);
    option("horizontalCentered", p.horizontal_centered);
    option("verticalCentered", p.vertical_centered);
  }
  // Margins the file stated are written again even when they equal the defaults.
  write_page_margins(w, p, k && k->page_margins);
  const bool landscape = p.orientation == core::PageOrientation::Landscape;
  const std::vector<KeptAttribute>* setup = k ? &k->page_setup : nullptr;
  const std::optional<std::string>* printer = kept ? &kept->printer_settings_id : nullptr;
  // Kept attributes or a printer settings part are reason enough for the element, even when every
  // model value is at its default.
  const bool kept_setup = (setup && !setup->empty()) || (printer && *printer);
  // Each test compares with the format's default. A setting added to the element below needs its
  // test here, or it is lost on a sheet where all else is default.
  if (p.paper_size != 1 || landscape || p.scale != 100 || p.fit_to_width || p.fit_to_height ||
      p.page_order != core::PageOrder::DownThenOver || p.black_and_white || p.first_page_number ||
      p.use_first_page_number || p.draft || p.cell_comments != core::PrintedComments::None ||
      p.errors != core::PrintedErrors::Displayed || p.horizontal_dpi || p.vertical_dpi || p.copies != 1 ||
      kept_setup) {
    w.empty_element("pageSetup");
    // A sheet read from a file states what the file stated; a new one its
    // paper and orientation always.
    // Printer settings never set are left out, so that the printer's own
    // apply: the model's values only stand in for them.
    const bool printer_set = !p.printer_settings_unset;
    // Once the element is open, paper size 1 is written for a sheet without kept data, but for one
    // read from a file only if the file stated it.
    if (printer_set && (p.paper_size != 1 || !k || stated(setup, "paperSize"))) {
      w.attribute_uint("paperSize", p.paper_size);
    }
    if (printer_set && (landscape || !k || stated(setup, "orientation"))) {
      w.attribute("orientation", core::enum_name(p.orientation));
    }
    if (printer_set && (p.scale != 100 || stated(setup, "scale"))) w.attribute_uint("scale", p.scale);
    // The fit settings do not depend on printer_set, as they belong to the sheet's layout and not
    // to the printer.
    if (p.fit_to_width) w.attribute_uint("fitToWidth", *p.fit_to_width);
    if (p.fit_to_height) w.attribute_uint("fitToHeight", *p.fit_to_height);
    if (p.first_page_number) w.attribute_uint("firstPageNumber", *p.first_page_number);
    if (p.page_order != core::PageOrder::DownThenOver || stated(setup, "pageOrder")) {
      w.attribute("pageOrder", core::enum_name(p.page_order));
    }
    if (p.black_and_white || stated(setup, "blackAndWhite")) {
      w.attribute_raw("blackAndWhite", p.black_and_white ? "1" : "0");
    }
    if (p.use_first_page_number || stated(setup, "useFirstPageNumber")) {
      w.attribute_raw("useFirstPageNumber", p.use_first_page_number ? "1" : "0");
    }
    if (p.draft || stated(setup, "draft")) w.attribute_raw("draft", p.draft ? "1" : "0");
    if (p.cell_comments != core::PrintedComments::None || stated(setup, "cellComments")) {
      w.attribute("cellComments", core::enum_name(p.cell_comments));
    }
    if (p.errors != core::PrintedErrors::Displayed || stated(setup, "errors")) {
      w.attribute("errors", core::enum_name(p.errors));
    }
    if (printer_set && p.horizontal_dpi) w.attribute_uint("horizontalDpi", *p.horizontal_dpi);
    if (printer_set && p.vertical_dpi) w.attribute_uint("verticalDpi", *p.vertical_dpi);
    if (printer_set && (p.copies != 1 || stated(setup, "copies"))) w.attribute_uint("copies", p.copies);
    if (setup) {
      // Must name every attribute written from the model above, for the same reason as the list
      // for printOptions.
      write_kept_attributes(w, *setup,
                            {"paperSize", "scale", "firstPageNumber", "fitToWidth", "fitToHeight", "pageOrder",
                             "orientation", "blackAndWhite", "useFirstPageNumber", "draft", "cellComments", "errors",
                             "horizontalDpi", "verticalDpi", "copies"});
    }
    // The printer's own settings, kept as a part of the package.
    if (printer && *printer) w.attribute("r:id", **printer);
  }
  // Does not depend on whether pageSetup was written; it has its own test for being needed.
  write_header_footer(w, p);
}

namespace {

// The paper, orientation and page numbers of a chartsheet's page, and the
// printer's own settings.
void write_chartsheet_printer(xml::Writer& w, const core::PageSetup& p, const std::string& printer_id) {
  w.empty_element("pageSetup");
  // Paper and orientation are written together or not at all, here without comparing them with
  // defaults.
  if (!p.printer_settings_unset) {
    w.attribute_uint("paperSize", p.paper_size);
    w.attribute("orientation", core::enum_name(p.orientation));
  }
  if (p.first_page_number) w.attribute_uint("firstPageNumber", *p.first_page_number);
  if (p.black_and_white) w.attribute_raw("blackAndWhite", "1");
  if (p.use_first_page_number) w.attribute_raw("useFirstPageNumber", "1");
  if (p.draft) w.attribute_raw("draft", "1");
  if (!p.printer_settings_unset) {
    if (p.horizontal_dpi) w.attribute_uint("horizontalDpi", *p.horizontal_dpi);
    if (p.vertical_dpi) w.attribute_uint("verticalDpi", *p.vertical_dpi);
    // A single copy is the default and needs no attribute.
    if (p.copies != 1) w.attribute_uint("copies", p.copies);
  }
  if (!printer_id.empty()) w.attribute("r:id", printer_id);
}

}  // namespace

// Shares the margin and header writers with worksheets, but passes true so that the margins are
// stated even at their defaults.
void write_chartsheet_page_setup(xml::Writer& w, const core::PageSetup& p, const std::string& printer_id) {
  write_page_margins(w, p, true);
  // A chartsheet's page has no scale, fitting, page order or cell settings.
  // Without printer settings and page numbers there is nothing to state:
  // the program that prints chooses the paper and the orientation.
  if (!p.printer_settings_unset || p.first_page_number || p.black_and_white || p.use_first_page_number || p.draft ||
      !printer_id.empty()) {
    write_chartsheet_printer(w, p, printer_id);
  }
  write_header_footer(w, p);
}


namespace {

// Writes row or column breaks alike; the element name tells them apart. An empty list writes
// nothing.
void write_breaks(xml::Writer& w, std::string_view name, const std::vector<core::PageBreak>& breaks) {
  if (breaks.empty()) return;
  // A copy, because the sheet is read only here and its own order must not change.
  std::vector<core::PageBreak> sorted = breaks;
  // Sorted by position; the stable sort keeps breaks with equal ids in the order the sheet holds
  // them.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const core::PageBreak& a, const core::PageBreak& b) { return a.id < b.id; });
  std::size_t manual = 0;
  // Counted beforehand, since the number goes into an attribute of the container: two manual
  // breaks among three give count 3 and manualBreakCount 2.
  for (const core::PageBreak& b : sorted) manual += b.manual ? 1 : 0;
  w.start_element(name);
  w.attribute_uint("count", sorted.size());
  w.attribute_uint("manualBreakCount", manual);
  for (const core::PageBreak& b : sorted) {
    w.empty_element("brk");
    w.attribute_uint("id", b.id);
    // A min of 0 is the default and is left out, while max is written in every case.
    if (b.min != 0) w.attribute_uint("min", b.min);
    w.attribute_uint("max", b.max);
    if (b.manual) w.attribute_raw("man", "1");
    if (b.pt) w.attribute_raw("pt", "1");
  }
  w.end_element(name);
}

}  // namespace

// Row breaks come first, as the worksheet schema orders the two elements.
void write_page_breaks(xml::Writer& w, const core::Worksheet& sheet) {
  write_breaks(w, "rowBreaks", sheet.row_breaks());
  write_breaks(w, "colBreaks", sheet.col_breaks());
}

}  // namespace tabvell::xlsx::sheet_xml
