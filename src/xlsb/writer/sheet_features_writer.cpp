// The feature blocks of a worksheet part: protection, the autofilter,
// merged regions, conditional formats, validations, hyperlinks, print
// settings and page breaks.
#include <algorithm>
#include <cmath>
#include <set>

#include "base/log.h"
#include "base/number_text.h"
#include "bridge/conditional_format_codes.h"
#include "bridge/sheet_write_plan.h"
#include "core/auto_filter.h"
#include "core/conditional_format.h"
#include "core/data_validation.h"
#include "core/page_setup.h"
#include "core/sheet_protection.h"
#include "core/sheet_view.h"
#include "formula/syntax/parser.h"
#include "ooxml/writer/sheet_parts.h"
#include "xlsb/records/kept_settings.h"
#include "xlsb/records/record_types.h"
#include "xlsb/records/record_writer.h"
#include "xlsb/writer/worksheet_writer.h"

namespace tabvell::xlsb::detail {
namespace {

void warn(const std::string& message) { log(LogLevel::kWarn, kWorksheetWriterLogTarget, message); }

// Both rows come before both columns, each widened to 32 bits; this is not the start cell followed
// by the end cell.
void put_range(Bytes& p, const core::CellRange& r) {
  put_u32(p, r.start.row);
  put_u32(p, r.end.row);
  put_u32(p, r.start.col);
  put_u32(p, r.end.col);
}

// The count goes first, so an empty list still takes four bytes.
void put_range_list(Bytes& p, const std::vector<core::CellRange>& ranges) {
  put_u32(p, static_cast<std::uint32_t>(ranges.size()));
  for (const core::CellRange& r : ranges) put_range(p, r);
}

// Relative references of a rule count from its first cell.
std::optional<Biff12Formula> compile_rule_formula(std::string_view text, const std::vector<core::CellRange>& ranges,
                                                  const WorksheetWriteInputs& in, const char* what) {
  // Empty text and text that does not compile both come back as no formula, the second with a
  // warning. One bad formula therefore never stops the save.
  if (text.empty()) return std::nullopt;
  // The base cell is the top left of the first range: for a rule on B2:D9 the text "B2>5" is
  // compiled for B2, so its reference moves along with the cell tested. Without ranges the base is
  // A1.
  const std::uint32_t row = ranges.empty() ? 0 : ranges.front().start.row;
  const std::uint16_t col = ranges.empty() ? 0 : ranges.front().start.col;
  auto compiled = compile_biff12_formula(text, in.formulas->context, CompileMode::kCell, in.position, row, col);
  if (!compiled) {
    warn(std::string(what) + " '" + std::string(text) + "': " + compiled.error());
    return std::nullopt;
  }
  return std::move(compiled).value();
}

}  // namespace

// Sheet protection and protected ranges are independent: the ranges are written even when the
// sheet states no protection. Both are appended to the caller's stream as whole records.
void write_protection(Bytes& out, const core::Worksheet& sheet) {
  if (const std::optional<core::SheetProtection>& s = sheet.protection()) {
    Bytes p;
    // A hash of 0 stands for no password.
    put_u16(p, s->password_hash.value_or(0));
    auto flag = [&](bool v) { put_u32(p, v ? 1 : 0); };
    flag(s->is_protected);
    flag(s->edit_objects);
    flag(s->edit_scenarios);
    // The record tells these flags apart by position alone, each taking four bytes. Their order is
    // the format's and must not be rearranged, even where select_locked_cells and
    // select_unlocked_cells stand apart.
    for (const bool v : {s->format_cells, s->format_columns, s->format_rows, s->insert_columns, s->insert_rows,
                         s->insert_hyperlinks, s->delete_columns, s->delete_rows, s->select_locked_cells, s->sort,
                         s->auto_filter, s->pivot_tables, s->select_unlocked_cells}) {
      flag(v);
    }
    append_record(out, brt::kSheetProtection, p);
  }
  for (const core::ProtectedRange& r : sheet.protected_ranges()) {
    // A range entry without cells or without a name, or with more than 8191 ranges, is left out
    // whole rather than cut short.
    if (r.ranges.empty() || r.ranges.size() > 8191 || r.name.empty()) continue;
    Bytes p;
    put_u16(p, r.password_hash.value_or(0));
    put_range_list(p, r.ranges);
    put_wide_string(p, r.name);
    // A descriptor kept as "hex:" and its bytes goes back as those bytes.
    Bytes descriptor;
    // The prefix has four characters, so an even total means whole pairs of digits: "hex:0AFF"
    // gives the two bytes 0A and FF.
    if (r.security_descriptor && r.security_descriptor->starts_with("hex:") &&
        r.security_descriptor->size() % 2 == 0) {
      const std::string_view digits = std::string_view(*r.security_descriptor).substr(4);
      for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        const int hi = hex_digit_value(digits[i]), lo = hex_digit_value(digits[i + 1]);
        // One character that is no hex digit drops the bytes gathered so far too, so a descriptor
        // is written whole or with length 0.
        if (hi < 0 || lo < 0) {
          descriptor.clear();
          break;
        }
        descriptor.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
      }
    }
    put_u32(p, static_cast<std::uint32_t>(descriptor.size()));
    put_bytes(p, descriptor);
    append_record(out, brt::kRangeProtection, p);
  }
}

// The sheet's index goes along because the style table files the formats of colour filters by
// sheet and column.
void write_autofilter(Bytes& out, const core::Worksheet& sheet, std::size_t index, const bridge::StyleTable& styles) {
  const std::optional<core::AutoFilter>& filter = sheet.auto_filter();
  if (!filter) return;
  write_filter_records(out, filter->range, filter->filter_columns, &styles, index);
}

// Writes nested blocks: the filter's range, then for each column an opening record, the records of
// its one filter kind, and a closing record. The closing record is written for a column of no
// known kind too, so the nesting holds. `styles` may be null; a colour filter then uses the format
// id held in the model.
void write_filter_records(Bytes& out, const core::CellRange& range, const std::vector<core::FilterColumn>& columns,
                          const bridge::StyleTable* styles, std::size_t index) {
  Bytes p;
  put_range(p, range);
  append_record(out, brt::kBeginAFilter, p);
  for (std::size_t k = 0; k < columns.size(); ++k) {
    const core::FilterColumn& column = columns[k];
    p.clear();
    put_u32(p, column.col_id);
    // The second bit is inverted: 0x02 is set when the button is not shown, so a plain column with
    // its button writes 0.
    put_u16(p, static_cast<std::uint16_t>((column.hidden_button ? 0x01 : 0) | (column.show_button ? 0 : 0x02)));
    append_record(out, brt::kBeginFilterColumn, p);
    if (const auto* f = std::get_if<core::FilterValues>(&column.filter)) {
      p.clear();
      // Blank cells are let through by this flag, not by an empty text among the values below.
      put_u32(p, f->blank ? 1 : 0);
      put_u32(p, 0);
      append_record(out, brt::kBeginFilters, p);
      for (const std::string& v : f->values) {
        p.clear();
        put_wide_string(p, v);
        append_record(out, brt::kFilter, p);
      }
      append_record(out, brt::kEndFilters);
    } else if (const auto* f = std::get_if<core::FilterCustom>(&column.filter)) {
      p.clear();
      put_u32(p, f->match_all ? 1 : 0);
      append_record(out, brt::kBeginCustomFilters, p);
      // The record holds two conditions at most.
      for (std::size_t i = 0; i < std::min<std::size_t>(2, f->conditions.size()); ++i) {
        const core::CustomFilterCondition& c = f->conditions[i];
        // Indexed by the enum value of filter_operator, so the order of the entries must follow
        // the enum, and a new operator needs an entry here.
        static constexpr std::uint8_t kOperator[] = {2, 5, 4, 6, 1, 3};
        p.clear();
        // A value that is a number is compared as one.
        const std::optional<double> number = parse_double(c.val);
        // The first byte tells a reader how to compare. The text "10" writes 4, the operator and
        // 10.0, and nothing after; "abc" writes 6, the operator, 0.0 and then the string.
        put_u8(p, number ? 4 : 6);
        put_u8(p, kOperator[static_cast<std::size_t>(c.filter_operator)]);
        put_f64(p, number.value_or(0.0));
        if (!number) put_wide_string(p, c.val);
        append_record(out, brt::kCustomFilter, p);
      }
      append_record(out, brt::kEndCustomFilters);
    } else if (const auto* f = std::get_if<core::FilterTop10>(&column.filter)) {
      p.clear();
      // The third bit says whether a cut-off value was known: the top 10 per cent with one gives 1
      // + 2 + 4 = 7, and the bottom 10 items without one give 0.
      put_u8(p, static_cast<std::uint8_t>((f->top ? 1 : 0) | (f->percent ? 2 : 0) | (f->filter_val ? 4 : 0)));
      put_f64(p, f->val);
      // With no cut-off known the field still has to be filled, and repeats the number of items or
      // per cent.
      put_f64(p, f->filter_val.value_or(f->val));
      append_record(out, brt::kTop10Filter, p);
    } else if (const auto* f = std::get_if<core::FilterDynamic>(&column.filter)) {
      const auto position = static_cast<std::uint32_t>(f->dynamic_type);
      p.clear();
      // The record's codes leave a gap after 2: positions 0, 1 and 2 go as they are, position 3
      // becomes 8, position 4 becomes 9. The order of the enum therefore matters.
      put_u32(p, position <= 2 ? position : position + 5);
      put_u8(p, 0);
      put_f64(p, f->val.value_or(0.0));
      put_f64(p, f->max_val.value_or(0.0));
      append_record(out, brt::kDynamicFilter, p);
    } else if (const auto* f = std::get_if<core::FilterColor>(&column.filter)) {
      // The filter's own colour, among this save's differential formats.
      p.clear();
      // The lookup takes the column's place in the list, not its col_id, so `columns` must be in
      // the order the style table was built from. If nothing is found, the model's id is used, and
      // then 0.
      std::optional<std::uint32_t> own = styles ? styles->filter_dxf_id(index, k) : std::nullopt;
      put_u32(p, own.value_or(f->dxf_id.value_or(0)));
      put_u32(p, f->cell_color ? 1 : 0);
      append_record(out, brt::kColorFilter, p);
    }
    append_record(out, brt::kEndFilterColumn);
  }
  append_record(out, brt::kEndAFilter);
}

// A sheet without merges gets no block at all. Otherwise the count in the opening record must
// equal the number of range records that follow.
void write_merge_cells(Bytes& out, const core::Worksheet& sheet) {
  const std::vector<core::CellRange>& merges = sheet.merged_regions();
  if (merges.empty()) return;
  Bytes p;
  put_u32(p, static_cast<std::uint32_t>(merges.size()));
  append_record(out, brt::kBeginMergeCells, p);
  for (const core::CellRange& r : merges) {
    p.clear();
    put_range(p, r);
    append_record(out, brt::kMergeCell, p);
  }
  append_record(out, brt::kEndMergeCells);
}

namespace {

// Each rule gets a priority of its own: a rule without one, or one another
// rule already took, gets the smallest free one.
std::vector<std::uint32_t> rule_priorities(const std::vector<core::ConditionalFormatRule>& rules) {
  // Priorities are given in list order, and 0 counts as a wish for 1. Stated priorities 0, 1, 3, 3
  // become 1, 2, 3, 4. A substitute can take a number a later rule states, and that rule then
  // moves on: 1, 1, 2 become 1, 2, 3.
  std::set<std::uint32_t> used;
  std::vector<std::uint32_t> out;
  out.reserve(rules.size());
  // Numbers are never taken out of `used`, so the search can go on from where it last stopped
  // instead of from 1.
  std::uint32_t next_free = 1;
  for (const core::ConditionalFormatRule& rule : rules) {
    std::uint32_t p = rule.priority == 0 ? 1 : rule.priority;
    if (used.count(p)) {
      while (used.count(next_free)) ++next_free;
      p = next_free;
    }
    used.insert(p);
    out.push_back(p);
  }
  return out;
}

void write_cfvo(Bytes& out, core::CfvoType type, const std::optional<std::string>& value, bool in_icon_set,
                const std::vector<core::CellRange>& ranges, const WorksheetWriteInputs& in) {
  Bytes p;
  put_u32(p, bridge::cfvo_code(type));
  // Text that is not a number leaves 0 here; a threshold such as "A1*2" is carried by the formula
  // below instead.
  put_f64(p, value ? parse_double(*value).value_or(0.0) : 0.0);
  put_u32(p, in_icon_set ? 1 : 0);
  put_u32(p, in_icon_set ? 1 : 0);
  // A threshold given by a formula carries it after the fixed fields.
  std::optional<Biff12Formula> formula;
  if (type == core::CfvoType::Formula && value) {
    formula = compile_rule_formula(*value, ranges, in, "CF formula compile failed for");
  }
  if (formula) {
    put_formula_field(p, formula);
  } else {
    // A zero length in the formula's place. A formula that failed to compile ends here too,
    // leaving the threshold without one.
    put_u32(p, 0);
  }
  append_record(out, brt::kCfvo, p);
}

void write_cf_color(Bytes& out, const core::Color& color) {
  Bytes p;
  put_dxf_color(p, color);
  append_record(out, brt::kColor, p);
}

}  // namespace

// Each rule is written as a block of its own, even when several share the same ranges: the block's
// opening record with the ranges, the rule record, the records of a colour scale, data bar or icon
// set, and the two closing records. Formulas are compiled before the rule record is started,
// because their sizes stand ahead of them in it.
void write_conditional_formats(Bytes& out, const core::Worksheet& sheet, const WorksheetWriteInputs& in) {
  const std::vector<core::ConditionalFormatRule>& rules = sheet.conditional_formats();
  if (rules.empty()) return;
  const std::vector<std::uint32_t> priorities = rule_priorities(rules);
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const core::ConditionalFormatRule& rule = rules[i];
    bridge::CfRuleCodes codes = bridge::cf_rule_codes(rule.rule);
    const auto* expression = std::get_if<core::CfExpression>(&rule.rule);
    // The model holds "does not contain" as an expression with the text beside it. Template and
    // parameter are changed so that a reader knows it as a text rule; the type code and the
    // formula stay those of the expression.
    if (expression && expression->not_contains_text) {
      codes.tmpl = bridge::kCfTemplateText;
      codes.param = bridge::kCfTextNotContains;
    }
    // The bits add up: a bottom 10 per cent rule that stops further rules gives 0x02 + 0x10 + 0x08
    // = 0x1A.
    std::uint16_t flags = rule.stop_if_true ? 0x02 : 0;
    if (codes.percent) flags |= 0x10;
    if (codes.bottom) flags |= 0x08;
    if (codes.above) flags |= 0x04;
    std::optional<std::string> text;
    std::optional<Biff12Formula> f1, f2;
    // These three kinds draw with their own colours or icons, so they are given no differential
    // format.
    const bool block = codes.type == bridge::kCfTypeColorScale || codes.type == bridge::kCfTypeDataBar ||
                       codes.type == bridge::kCfTypeIconSet;
    const auto formula = [&](std::string_view t) {
      return compile_rule_formula(t, rule.ranges, in, "CF formula compile failed for");
    };
    // Picks out what the rule states as formulas or as text. A kind without a branch leaves f1, f2
    // and text empty and is described by its codes alone.
    std::visit(
        [&](const auto& r) {
          using T = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<T, core::CfCellIs>) {
            f1 = formula(r.formula1);
            if (r.formula2) f2 = formula(*r.formula2);
          } else if constexpr (std::is_same_v<T, core::CfExpression>) {
            f1 = formula(r.formula);
            text = r.not_contains_text;
          } else if constexpr (std::is_same_v<T, core::CfContainsText> || std::is_same_v<T, core::CfBeginsWith> ||
                               std::is_same_v<T, core::CfEndsWith>) {
            text = r.text;
          }
        },
        rule.rule);
    // The condition a file stated for a time period, blanks or errors.
    if (rule.stated_formula && !f1) f1 = formula(*rule.stated_formula);

    Bytes p;
    // The number of rules in this block, which is always one.
    put_u32(p, 1);
    put_u32(p, 0);
    put_range_list(p, rule.ranges);
    append_record(out, brt::kBeginCf, p);

    std::optional<std::uint32_t> dxf;
    if (!block) {
      // The format this save assigned to the rule, found by sheet and rule position, goes before
      // the id held in the model, which may count from another list.
      dxf = in.plan->styles.dxf_id(in.index, i);
      if (!dxf) dxf = rule.dxf_id;
    }
    p.clear();
    put_u32(p, codes.type);
    put_u32(p, codes.tmpl);
    // All bits set means no format; 0 would name the first one.
    put_u32(p, dxf.value_or(0xFFFFFFFFu));
    // The number worked out above, not rule.priority, which may be 0 or a duplicate.
    put_u32(p, priorities[i]);
    put_u32(p, codes.param);
    put_u32(p, 0);
    put_u32(p, 0);
    put_u16(p, flags);
    // The token sizes of three formulas, of which the third is never used here. They must agree
    // with the formulas appended at the end of the record.
    put_u32(p, f1 ? static_cast<std::uint32_t>(f1->tokens.size()) : 0);
    put_u32(p, f2 ? static_cast<std::uint32_t>(f2->tokens.size()) : 0);
    put_u32(p, 0);
    if (text) {
      put_wide_string(p, *text);
    } else {
      // This length marks an absent string, which differs from an empty one of length 0.
      put_u32(p, 0xFFFFFFFFu);
    }
    // An absent formula takes no bytes at all, its zero size above having said so. The order must
    // match that of the sizes.
    if (f1) put_formula_field(p, f1);
    if (f2) put_formula_field(p, f2);
    append_record(out, brt::kBeginCfRule, p);

    if (const auto* scale = std::get_if<core::CfColorScale>(&rule.rule)) {
      append_record(out, brt::kBeginColorScale);
      // All thresholds come first and then all colours, paired by position: three points give
      // three thresholds and then three colours, both in the order of the points.
      for (const core::ColorScalePoint& point : scale->points) {
        write_cfvo(out, point.cfvo_type, point.value, false, rule.ranges, in);
      }
      for (const core::ColorScalePoint& point : scale->points) write_cf_color(out, point.color);
      append_record(out, brt::kEndColorScale);
    } else if (const auto* bar = std::get_if<core::CfDataBar>(&rule.rule)) {
      p.clear();
      // Lengths the rule does not state are written as 10 and 90.
      put_u8(p, bar->min_length.value_or(10));
      put_u8(p, bar->max_length.value_or(90));
      put_u8(p, bar->show_value ? 1 : 0);
      append_record(out, brt::kBeginDatabar, p);
      // The two thresholds have nothing to tell them apart but their order, lowest first.
      write_cfvo(out, bar->min.cfvo_type, bar->min.value, false, rule.ranges, in);
      write_cfvo(out, bar->max.cfvo_type, bar->max.value, false, rule.ranges, in);
      write_cf_color(out, bar->color);
      append_record(out, brt::kEndDatabar);
    } else if (const auto* icons = std::get_if<core::CfIconSet>(&rule.rule)) {
      p.clear();
      put_u32(p, bridge::icon_set_code(icons->icon_set));
      // The second bit is inverted: 0x02 means the cell's value is hidden, so a reversed set
      // without values gives 0x06.
      put_u16(p, static_cast<std::uint16_t>((icons->reverse ? 0x04 : 0) | (icons->show_value ? 0 : 0x02)));
      append_record(out, brt::kBeginIconSet, p);
      for (const core::CfValueObject& v : icons->values) write_cfvo(out, v.cfvo_type, v.value, true, rule.ranges, in);
      append_record(out, brt::kEndIconSet);
    }
    append_record(out, brt::kEndCfRule);
    append_record(out, brt::kEndCf);
  }
}

namespace {

// What a validation's formula may not hold: array constants, unions and
// intersections.
bool validation_formula_allowed(const formula::Expr& root) {
  // Walks the tree with a list of nodes still to visit instead of recursion, so a deeply nested
  // formula does not use up the call stack. Operands and arguments are followed, so the array in
  // SUM({1,2}) is found as surely as one at the top. The pointers refer into `root`, which must
  // outlive the walk.
  std::vector<const formula::Expr*> stack{&root};
  while (!stack.empty()) {
    const formula::Expr* e = stack.back();
    stack.pop_back();
    if (e->kind() == formula::Expr::Kind::ArrayLiteral) return false;
    if (const auto* b = e->get<formula::BinaryOpExpr>()) {
      if (b->op == formula::BinaryOperator::Union || b->op == formula::BinaryOperator::Intersect) return false;
      stack.push_back(b->left.get());
      stack.push_back(b->right.get());
    } else if (const auto* u = e->get<formula::UnaryOpExpr>()) {
      stack.push_back(u->operand.get());
    } else if (const auto* f = e->get<formula::FunctionCallExpr>()) {
      for (const formula::Expr& a : f->args) stack.push_back(&a);
    }
  }
  return true;
}

std::optional<Biff12Formula> validation_formula(std::string_view text, const core::DataValidation& v,
                                                const WorksheetWriteInputs& in) {
  if (text.empty()) return std::nullopt;
  // Stays empty when the text already has its equals sign. When filled, it must live as long as
  // the view of it given to the parser: "A1:A5" is parsed as "=A1:A5".
  std::string with_eq;
  if (text.front() != '=') {
    with_eq = "=";
    with_eq += text;
  }
  // Only a formula that parses and holds a forbidden part is dropped here. One that does not parse
  // goes on to the compiler, whose error then makes the warning.
  if (auto parsed = formula::parse_formula(with_eq.empty() ? text : std::string_view(with_eq),
                                             formula::kWorkbookParseOptions);
      parsed && !validation_formula_allowed(*parsed)) {
    warn("DV formula '" + std::string(text) + "' uses tokens forbidden in DVParsedFormula; dropping");
    return std::nullopt;
  }
  return compile_rule_formula(text, v.ranges, in, "DV formula compilation failed for");
}

}  // namespace

// Every validation gets a record, even when its formula was dropped, since the count is written
// before any of them is looked at.
void write_data_validations(Bytes& out, const core::Worksheet& sheet, const WorksheetWriteInputs& in) {
  const std::vector<core::DataValidation>& list = sheet.data_validations();
  if (list.empty()) return;
  Bytes p;
  // The count of validations follows 14 bytes left at zero.
  put_zeros(p, 14);
  put_u32(p, static_cast<std::uint32_t>(list.size()));
  append_record(out, brt::kBeginDVals, p);
  using K = core::DataValidationKind;
  for (const core::DataValidation& v : list) {
    std::optional<Biff12Formula> f1, f2;
    bool explicit_list = false;
    switch (v.validation_type) {
      case K::None: break;
      case K::List: {
        // A list's source is reduced to one formula text, whether it is a reference or a literal
        // list of entries. The literal kind also has to set bit 0x80 below, by which a reader
        // knows to split the string.
        const bridge::ListValidationFormula source =
            bridge::list_validation_formula(v, in.index, &in.formulas->context.workbook->named_ranges());
        explicit_list = source.literal;
        f1 = validation_formula(source.text, v, in);
        break;
      }
      case K::Custom: f1 = validation_formula(v.formula, v, in); break;
      default:
        // The remaining kinds compare with one value or two; the second formula exists only when
        // the model holds a second bound.
        f1 = validation_formula(v.value1, v, in);
        if (v.value2) f2 = validation_formula(*v.value2, v, in);
        break;
    }
    const bool compares = v.validation_type == K::Whole || v.validation_type == K::Decimal ||
                          v.validation_type == K::Date || v.validation_type == K::Time ||
                          v.validation_type == K::TextLength;
    // Several fields share this word: the type in bits 0 to 3, the error style in bits 4 to 6 and
    // the comparison in bits 20 to 23, each by its enum value. An error style of value 1 adds
    // 0x10, and a comparison of value 3 adds 0x300000. The masks keep one field from spilling into
    // the next.
    std::uint32_t flags = static_cast<std::uint32_t>(v.validation_type) & 0x0F;
    flags |= (static_cast<std::uint32_t>(v.error_style) & 0x07) << 4;
    if (explicit_list) flags |= 0x80;
    if (v.allow_blank) flags |= 0x100;
    // Inverted: the bit is set to hide the dropdown.
    if (!v.show_dropdown) flags |= 0x200;
    if (v.show_input_message) flags |= 0x40000;
    if (v.show_error_alert) flags |= 0x80000;
    // Kinds that compare nothing leave these bits at 0, whatever comparison the model holds.
    if (compares) flags |= (static_cast<std::uint32_t>(v.comparison) & 0x0F) << 20;
    p.clear();
    put_u32(p, flags);
    put_range_list(p, v.ranges);
    // The error texts come before the input texts, each title before its message. An absent text
    // is still written, as a null string, to keep the later ones in place.
    for (const auto* t : {&v.error_title, &v.error_message, &v.input_title, &v.input_message}) {
      put_nullable_wide_string(p, *t);
    }
    // Both fields are written even when empty, because unlike a conditional format rule this
    // record has no sizes ahead that could say a formula is missing.
    put_formula_field(p, f1);
    put_formula_field(p, f2);
    append_record(out, brt::kDVal, p);
  }
  append_record(out, brt::kEndDVals);
}

// `ids` holds the relationship ids of the external links in the order this loop meets them. With
// an external link, one to a place in the workbook and another external one, ids {a, b} are used
// as a, none, b.
void write_hyperlinks(Bytes& out, const core::Worksheet& sheet, std::span<const std::string> ids) {
  Bytes p;
  std::size_t next = 0;
  for (const auto& [cell, link] : sheet.hyperlinks()) {
    // A link skipped here takes no id, so the list of ids must have been made with the same cells
    // left out.
    if (!ooxml::hyperlink_written(opc::PackageFormat::kXlsb, cell)) continue;
    const bridge::HyperlinkTarget kind = bridge::hyperlink_target(link);
    std::string id;
    // The counter moves for external links alone. If the ids run out, the link is written with an
    // empty one.
    if (kind.kind == bridge::HyperlinkKind::kExternal && next < ids.size()) id = ids[next++];
    p.clear();
    // A link over a range names its last cell too, so that every cell of it
    // opens the link again.
    const core::CellRange* covers = sheet.hyperlink_range(cell);
    // The end of the range is held to the last row and column of a sheet; without a range the link
    // covers its own cell.
    const std::uint32_t last_row = covers ? std::min<std::uint32_t>(covers->end.row, core::kMaxRow) : cell.row;
    const std::uint32_t last_col = covers ? std::min<std::uint32_t>(covers->end.col, core::kMaxColumn) : cell.col;
    put_u32(p, cell.row);
    // Keeps the last row from lying before the first: a link in row 5 whose range ends in row 3 is
    // written as 5 to 5.
    put_u32(p, std::max(last_row, cell.row));
    put_u32(p, cell.col);
    put_u32(p, std::max<std::uint32_t>(last_col, cell.col));
    put_wide_string(p, id);
    put_wide_string(p, kind.location);
    put_wide_string(p, link.tooltip.value_or(""));
    put_wide_string(p, link.display.value_or(""));
    append_record(out, brt::kHLink, p);
  }
}

namespace {

// Packs the settings into the flag word of a worksheet's page setup record. Printed comments take
// two bits: one for printing them at all, and a second one on top when they go at the end.
std::uint16_t page_setup_flags(const core::PageSetup& s) {
  std::uint16_t flags = 0;
  if (s.page_order == core::PageOrder::OverThenDown) flags |= brt::kPageOverThenDown;
  if (s.orientation == core::PageOrientation::Landscape) flags |= brt::kPageLandscape;
  if (s.printer_settings_unset) flags |= brt::kPagePrinterUnset;
  if (s.black_and_white) flags |= brt::kPageBlackAndWhite;
  if (s.draft) flags |= brt::kPageDraft;
  if (s.cell_comments != core::PrintedComments::None) flags |= brt::kPageComments;
  if (s.use_first_page_number) flags |= brt::kPageUseFirstNumber;
  if (s.cell_comments == core::PrintedComments::AtEnd) flags |= brt::kPageCommentsAtEnd;
  // The error style takes two bits, so the mask keeps a larger value from reaching the flags above
  // it.
  flags |= static_cast<std::uint16_t>((static_cast<unsigned>(s.errors) & 0x03) << brt::kPageErrorsShift);
  return flags;
}

}  // namespace

namespace {

// Six numbers told apart by position alone: left, right, top, bottom, header, footer.
void write_margins(Bytes& out, const core::PageSetup& s) {
  Bytes p;
  for (const double m : {s.left_margin, s.right_margin, s.top_margin, s.bottom_margin, s.header_margin,
                         s.footer_margin}) {
    put_f64(p, m);
  }
  append_record(out, brt::kMargins, p);
}

void write_header_footer(Bytes& out, const core::PageSetup& s) {
  const bool texts = s.odd_header || s.odd_footer || s.even_header || s.even_footer || s.first_header ||
                     s.first_footer;
  // Scaling with the document and aligning with the margins do not make a record by themselves, as
  // they have no effect without a header or footer text.
  if (!texts && !s.different_odd_even && !s.different_first) return;
  Bytes p;
  put_u16(p, static_cast<std::uint16_t>((s.different_odd_even ? 0x01 : 0) | (s.different_first ? 0x02 : 0) |
                                        (s.scale_with_doc ? 0x04 : 0) | (s.align_with_margins ? 0x08 : 0)));
  // Six strings in fixed order, header before footer, for odd, even and first pages. An absent one
  // is written as a null string.
  for (const auto* t : {&s.odd_header, &s.odd_footer, &s.even_header, &s.even_footer, &s.first_header,
                        &s.first_footer}) {
    put_nullable_wide_string(p, *t);
  }
  append_record(out, brt::kBeginHeaderFooter, p);
  append_record(out, brt::kEndHeaderFooter);
}

}  // namespace

// Writes up to four kinds of settings in a fixed order: print options, margins, page setup, header
// and footer. Each is left out when it would say nothing beyond the defaults. `kept` tells what
// the file read had stated and may be null, as for a sheet that was not read from a file.
void write_print_settings(Bytes& out, const core::PageSetup& s, const ooxml::KeptSheet* kept) {
  const KeptAttributes* kept_setup = kept ? &kept->page_setup : nullptr;
  Bytes p;
  if (s.print_headings || s.print_gridlines || s.horizontal_centered || s.vertical_centered) {
    // Centring across the page together with gridlines gives 0x01 + 0x08 = 0x09.
    put_u16(p, static_cast<std::uint16_t>((s.horizontal_centered ? 0x01 : 0) | (s.vertical_centered ? 0x02 : 0) |
                                          (s.print_headings ? 0x04 : 0) | (s.print_gridlines ? 0x08 : 0)));
    append_record(out, brt::kPrintOptions, p);
  }
  // Margins at the defaults are left unstated unless the file read stated
  // them (a sheet read back without the record has the defaults).
  const core::PageSetup defaults;
  // Compared exactly with a freshly made PageSetup, so the test follows the model if its defaults
  // change.
  const bool default_margins = s.left_margin == defaults.left_margin && s.right_margin == defaults.right_margin &&
                               s.top_margin == defaults.top_margin && s.bottom_margin == defaults.bottom_margin &&
                               s.header_margin == defaults.header_margin && s.footer_margin == defaults.footer_margin;
  if ((kept && kept->page_margins) || !default_margins) write_margins(out, s);
  std::uint16_t flags = page_setup_flags(s);
  // A page setup read from a file that did not state its orientation leaves
  // it to the printer (portrait being what the model holds then).
  const bool orientation_stated = kept_value(kept_setup, "orientation") != nullptr;
  // Applies only to a sheet with kept settings; for others portrait is written as a plain choice.
  // Landscape is never marked this way, as the model can hold it only if something set it.
  if (kept_setup && !orientation_stated && s.orientation == core::PageOrientation::Portrait) {
    flags |= brt::kPageNoOrientation;
  }
  // A stated orientation is the one setting the record keeps at its default
  // (a reader tells it from the flag), so it alone makes a record of defaults
  // worth writing.
  const bool stated = orientation_stated && !s.printer_settings_unset;
  // Written when it says more than a sheet without it: sizes and a first
  // page number stated at their defaults read back as unsaid.
  // A paper size or number of copies of 0 (unstated in some files), and a
  // scale outside 10 to 400 per cent, read back as the defaults: written so.
  const std::uint32_t paper = s.paper_size != 0 ? s.paper_size : 1;
  const std::uint32_t copies = s.copies != 0 ? s.copies : 1;
  const std::uint32_t scale = s.scale >= 10 && s.scale <= 400 ? s.scale : 100;
  // Optional settings are compared through their defaults, so a fit to width of 1 counts as
  // unsaid. The flag for an unstated orientation is masked out: a file that left it out and has
  // defaults elsewhere gets no record, which reads back the same.
  if (paper != 1 || scale != 100 || s.fit_to_width.value_or(1) != 1 || s.fit_to_height.value_or(1) != 1 ||
      (flags & ~brt::kPageNoOrientation) != 0 || s.first_page_number.value_or(1) != 1 ||
      s.horizontal_dpi.value_or(0) != 0 || s.vertical_dpi.value_or(0) != 0 || copies != 1 || stated) {
    p.clear();
    put_u32(p, paper);
    put_u32(p, scale);
    put_u32(p, s.horizontal_dpi.value_or(0));
    put_u32(p, s.vertical_dpi.value_or(0));
    put_u32(p, copies);
    put_u32(p, s.first_page_number.value_or(1));
    put_u32(p, s.fit_to_width.value_or(1));
    put_u32(p, s.fit_to_height.value_or(1));
    put_u16(p, flags);
    // A null string where the relationship id of a printer settings part would stand.
    put_u32(p, 0xFFFFFFFFu);
    append_record(out, brt::kPageSetup, p);
  }
  write_header_footer(out, s);
}

// The counterpart for a chart sheet. Margins are written even at their defaults here, unlike on a
// worksheet.
void write_chartsheet_print_settings(Bytes& out, const core::PageSetup& s) {
  write_margins(out, s);
  // The chart sheet record has flag bits of its own; the worksheet's constants and
  // page_setup_flags do not fit it.
  std::uint16_t flags = 0;
  if (s.orientation == core::PageOrientation::Landscape) flags |= brt::kCsPageLandscape;
  if (s.printer_settings_unset) flags |= brt::kCsPagePrinterUnset;
  if (s.black_and_white) flags |= brt::kCsPageBlackAndWhite;
  if (s.draft) flags |= brt::kCsPageDraft;
  if (s.use_first_page_number) flags |= brt::kCsPageUseFirstNumber;
  // Without printer settings and page numbers the program that prints
  // chooses the paper and the orientation: the record is left out.
  if (!s.printer_settings_unset || s.first_page_number || s.black_and_white || s.use_first_page_number || s.draft) {
    Bytes p;
    put_u32(p, s.paper_size);
    put_u32(p, s.horizontal_dpi.value_or(0));
    put_u32(p, s.vertical_dpi.value_or(0));
    put_u32(p, s.copies);
    // The record holds the first page number in 16 bits.
    put_u16(p, static_cast<std::uint16_t>(std::min<std::uint32_t>(s.first_page_number.value_or(1), 0x7FFF)));
    put_u16(p, flags);
    put_u32(p, 0xFFFFFFFFu);  // no printer settings part
    append_record(out, brt::kCsPageSetup, p);
  }
  write_header_footer(out, s);
}

// Rows and columns use blocks of the same form that differ in their opening and closing records,
// so one function writes both. A direction without breaks gets no block.
void write_page_breaks(Bytes& out, const core::Worksheet& sheet) {
  auto block = [&](const std::vector<core::PageBreak>& breaks, std::uint16_t begin, std::uint16_t end) {
    if (breaks.empty()) return;
    Bytes p;
    put_u32(p, static_cast<std::uint32_t>(breaks.size()));
    // The second count covers manual breaks alone: three breaks of which two are manual write 3
    // and then 2.
    put_u32(p, static_cast<std::uint32_t>(std::count_if(breaks.begin(), breaks.end(),
                                                        [](const core::PageBreak& b) { return b.manual; })));
    append_record(out, begin, p);
    for (const core::PageBreak& b : breaks) {
      p.clear();
      // The row or column of the break, then the first and last position it spans in the other
      // direction.
      put_u32(p, b.id);
      put_u32(p, b.min);
      put_u32(p, b.max);
      put_u32(p, b.manual ? 1 : 0);
      put_u32(p, b.pt ? 1 : 0);
      append_record(out, brt::kBrk, p);
    }
    append_record(out, end);
  };
  block(sheet.row_breaks(), brt::kBeginRwBrk, brt::kEndRwBrk);
  block(sheet.col_breaks(), brt::kBeginColBrk, brt::kEndColBrk);
}

}  // namespace tabvell::xlsb::detail
