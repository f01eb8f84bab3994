// Sheet records of rules over ranges: conditional formats, data
// validations, the autofilter's columns, sheet protection and protected
// ranges. None of them fails the read.
#include <algorithm>

#include "base/log.h"
#include "base/number_text.h"
#include "bridge/conditional_format_codes.h"
#include "formula/syntax/render.h"
#include "xls/biff/records.h"
#include "xls/biff/styles.h"
#include "xls/reader/globals.h"
#include "xls/reader/sheet_reader_impl.h"

namespace tabvell::xls::detail {
namespace {

core::CellRange range_at(const std::uint8_t* r) {
  // first row, last row, first column, last column
  return core::cell_range_from_corners(le16(r), le16(r + 4), le16(r + 2), le16(r + 6));
}

// An optional text of the form a count and an option byte precede (bit 0:
// UTF-16 characters); none when it does not fit.
std::optional<std::string> read_flagged_string(ByteView body, std::size_t& at, std::size_t count) {
  if (at >= body.size() || count == 0) return std::nullopt;
  const bool wide = (body[at] & 0x01) != 0;
  ++at;
  ByteCursor c(body, at);
  auto text = read_xl_string_chars(c, static_cast<std::uint16_t>(count), wide ? 0x01 : 0x00);
  if (!text) return std::nullopt;
  at = c.pos();
  return std::move(*text);
}

// One operand of an AUTOFILTER record (DOPER).
struct Operand {
  enum class Kind : std::uint8_t { kNone, kNumber, kString, kBoolErr, kBlanks, kNonBlanks };
  Kind kind = Kind::kNone;
  std::uint8_t comparison = 0;
  double number = 0;
  std::size_t string_length = 0;
  std::uint8_t value = 0;
  bool is_error = false;
  std::string text;
};

Operand operand_at(const std::uint8_t* d) {
  Operand o;
  o.comparison = d[1];
  switch (d[0]) {
    case 0x02: o.kind = Operand::Kind::kNumber, o.number = rk_number(le32(d + 2)); break;
    case 0x04: o.kind = Operand::Kind::kNumber, o.number = le_f64(d + 2); break;
    case 0x06: o.kind = Operand::Kind::kString, o.string_length = d[6]; break;
    case 0x08: o.kind = Operand::Kind::kBoolErr, o.value = d[2], o.is_error = d[3] != 0; break;
    case 0x0C: o.kind = Operand::Kind::kBlanks; break;
    case 0x0E: o.kind = Operand::Kind::kNonBlanks; break;
    default: break;
  }
  return o;
}

std::optional<core::CustomFilterCondition> condition_of(const Operand& o) {
  using Op = core::FilterOperator;
  static constexpr Op kOps[] = {Op::LessThan, Op::Equal, Op::LessThanOrEqual, Op::GreaterThan, Op::NotEqual,
                                Op::GreaterThanOrEqual};
  if (o.comparison < 1 || o.comparison > 6) return std::nullopt;
  core::CustomFilterCondition c;
  c.filter_operator = kOps[o.comparison - 1];
  switch (o.kind) {
    case Operand::Kind::kNumber: c.val = format_double(o.number); break;
    case Operand::Kind::kString: c.val = o.text; break;
    case Operand::Kind::kBoolErr:
      c.val = o.is_error ? "#ERR" + std::to_string(o.value) : (o.value ? "TRUE" : "FALSE");
      break;
    default: return std::nullopt;
  }
  return c;
}

std::string hex_text(ByteView bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(2 * bytes.size());
  for (const std::uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

// --- the later kinds of conditional format (CF12) ----------------------------------

// A colour as CF12 records give it (CFColor): its kind (0 automatic,
// 1 palette index, 2 RGB, 3 theme colour, 4 not set), its value and the
// tint of a theme colour.
std::optional<core::Color> cf_color_at(ByteCursor& c) {
  if (!c.has(16)) return std::nullopt;
  const std::uint8_t* p = c.data().data() + c.pos();
  c.skip(16);
  switch (le32(p)) {
    case 1: return core::Color::indexed(static_cast<std::uint8_t>(std::min<std::uint32_t>(le32(p + 4), 0xFF)));
    case 2: return core::Color::argb(0xFF, p[4], p[5], p[6]);
    case 3: return core::Color::theme(static_cast<std::uint8_t>(std::min<std::uint32_t>(le32(p + 4), 0xFF)),
                                      le_f64(p + 8));
    default: return core::Color::automatic();
  }
}

// The first string constant of a formula's text ("abc" of
// NOT(ISERROR(SEARCH("abc",A1)))), its doubled quotes made single; empty
// when there is none.
std::string first_string_literal(std::string_view formula) {
  const std::size_t open = formula.find('"');
  if (open == std::string_view::npos) return {};
  std::string out;
  for (std::size_t i = open + 1; i < formula.size(); ++i) {
    if (formula[i] != '"') {
      out += formula[i];
    } else if (i + 1 < formula.size() && formula[i + 1] == '"') {
      out += '"';
      ++i;
    } else {
      break;
    }
  }
  return out;
}

}  // namespace

// A threshold (CFVO): its kind, a formula (its size first) and, when there
// is no formula and the kind takes a value, the value.
core::CfValueObject SheetReader::cf_threshold(ByteCursor& c, bool& ok) {
  core::CfValueObject v;
  const auto type = c.u8();
  const auto cce = c.u16();
  if (!type || !cce || !c.has(*cce)) {
    ok = false;
    return v;
  }
  v.cfvo_type = bridge::cfvo_type_of(*type);
  if (*cce != 0) {
    v.value = render(c.data().subspan(c.pos(), *cce), {}, cf_base());
    c.skip(*cce);
  } else if (v.cfvo_type != core::CfvoType::Min && v.cfvo_type != core::CfvoType::Max) {
    if (!c.has(8)) {
      ok = false;
      return v;
    }
    v.value = formula::formula_number_text(le_f64(c.data().data() + c.pos()));
    c.skip(8);
  }
  return v;
}

std::optional<std::pair<std::uint32_t, std::uint16_t>> SheetReader::cf_base() const {
  if (cf_ranges_.empty()) return std::nullopt;
  return std::pair{cf_ranges_.front().start.row, cf_ranges_.front().start.col};
}

void SheetReader::condfmt12(ByteView body) {
  // As CONDFMT, after the header every later record carries.
  if (body.size() < 12) return;
  condfmt(body.subspan(12));
}

void SheetReader::cf12(ByteView body) {
  ByteCursor c(body, 12);
  const auto type = c.u8(), comparison = c.u8();
  const auto cce1 = c.u16(), cce2 = c.u16();
  const auto cbdxf = c.u32();
  if (!type || !comparison || !cce1 || !cce2 || !cbdxf) return;
  ByteView dxf_block;
  if (*cbdxf == 0) {
    c.skip(2);  // an empty format keeps two bytes
  } else {
    if (!c.has(*cbdxf)) return;
    dxf_block = body.subspan(c.pos(), *cbdxf);
    c.skip(*cbdxf);
  }
  if (!c.has(std::size_t{*cce1} + *cce2)) return;
  const ByteView f1 = body.subspan(c.pos(), *cce1);
  c.skip(*cce1);
  const ByteView f2 = body.subspan(c.pos(), *cce2);
  c.skip(*cce2);
  const auto cce_active = c.u16();  // when the rule applies: not kept
  if (!cce_active) return;
  c.skip(*cce_active);
  const auto flags = c.u8();
  const auto priority = c.u16();
  const auto tmpl = c.u16();
  const auto cb_params = c.u8();
  if (!flags || !priority || !tmpl || !cb_params || !c.has(*cb_params)) return;
  std::uint8_t params[16] = {};
  std::copy_n(body.data() + c.pos(), std::min<std::size_t>(*cb_params, 16), params);
  c.skip(*cb_params);
  const std::uint16_t param = le16(params);

  const auto base = cf_base();
  std::vector<std::string> formulas;
  if (!f1.empty()) formulas.push_back(render(f1, {}, base));
  if (!f2.empty()) formulas.push_back(render(f2, {}, base));
  core::ConditionalFormatType rule;
  std::vector<bool> icon_gte;
  bool ok = true;
  switch (*type) {
    case bridge::kCfTypeCellIs: {
      core::CfCellIs cell_is;
      cell_is.comparison = *comparison >= 1 && *comparison <= 8
                               ? static_cast<core::ComparisonOperator>(*comparison - 1)
                               : core::ComparisonOperator::Equal;
      rule = std::move(cell_is);
      break;
    }
    case bridge::kCfTypeFormula:
    case bridge::kCfTypeTop10: {
      // A text rule states its text only in its formula, as the string it
      // looks for.
      std::string text;
      if (*tmpl == bridge::kCfTemplateText && !formulas.empty()) text = first_string_literal(formulas.front());
      // The rank of a top or bottom rule, which end and whether in percent.
      const std::uint16_t rank = le16(params + 1);
      const bool bottom = (params[0] & 0x01) == 0, percent = (params[0] & 0x02) != 0;
      auto kind = *tmpl == bridge::kCfTemplateTop10
                      ? bridge::cf_rule_of_template(*tmpl, rank, bottom, percent, {})
                      : bridge::cf_rule_of_template(*tmpl, param, false, false, std::move(text));
      if (kind) {
        rule = std::move(*kind);
      } else if (!formulas.empty()) {
        // A kind the model has no name for is still its formula.
        rule = core::CfExpression{};
      } else {
        return;
      }
      break;
    }
    case bridge::kCfTypeColorScale: {
      // Unused, reserved, the points' count twice, options; the points'
      // thresholds (each with a position), then their colours (each with a
      // position).
      c.skip(3);
      const auto interp = c.u8(), curve = c.u8();
      c.skip(1);
      if (!interp || !curve) return;
      core::CfColorScale scale;
      for (std::uint8_t i = 0; i < *interp && ok; ++i) {
        const core::CfValueObject v = cf_threshold(c, ok);
        c.skip(8);
        scale.points.push_back({v.cfvo_type, v.value, {}});
      }
      for (std::uint8_t i = 0; i < *curve && ok; ++i) {
        c.skip(8);
        const auto color = cf_color_at(c);
        if (!color) ok = false;
        else if (i < scale.points.size()) scale.points[i].color = *color;
      }
      if (!ok || scale.points.empty()) return;
      scale.points.resize(std::min<std::size_t>(scale.points.size(), *curve));
      rule = std::move(scale);
      break;
    }
    case bridge::kCfTypeDataBar: {
      c.skip(3);
      const auto options = c.u8(), min_length = c.u8(), max_length = c.u8();
      const auto color = cf_color_at(c);
      if (!options || !min_length || !max_length || !color) return;
      core::CfDataBar bar;
      bar.show_value = (*options & 0x02) != 0;
      bar.color = *color;
      // The defaults are left unstated, as an XLSX file leaves them.
      if (*min_length != 10) bar.min_length = *min_length;
      if (*max_length != 90) bar.max_length = *max_length;
      bar.min = cf_threshold(c, ok);
      bar.max = cf_threshold(c, ok);
      if (!ok) return;
      rule = std::move(bar);
      break;
    }
    case bridge::kCfTypeIconSet: {
      c.skip(3);
      const auto states = c.u8(), set = c.u8(), options = c.u8();
      if (!states || !set || !options) return;
      core::CfIconSet icons;
      icons.icon_set = bridge::icon_set_of(*set);
      icons.show_value = (*options & 0x01) == 0;
      icons.reverse = (*options & 0x04) != 0;
      for (std::uint8_t i = 0; i < *states && ok; ++i) {
        icons.values.push_back(cf_threshold(c, ok));
        const auto equal = c.u8();
        c.skip(4);
        if (!equal) ok = false;
        else icon_gte.push_back(*equal != 0);
      }
      if (!ok) return;
      rule = std::move(icons);
      break;
    }
    default: return;
  }
  core::ConditionalFormatRule r = core::conditional_format_new(std::move(rule));
  r.ranges = cf_ranges_;
  // A rule no CONDFMT12 block precedes applies where its own header says,
  // when it says: a rule without ranges is one no format can write.
  constexpr std::uint16_t kHeaderNamesRange = 0x0001;
  if (r.ranges.empty() && (le16(body.data() + 2) & kHeaderNamesRange)) r.ranges.push_back(range_at(body.data() + 4));
  r.priority = *priority == 0 ? 1 : *priority;
  r.stop_if_true = (*flags & kCfStopIfTrue) != 0;
  // Thresholds a value equal to reaches are the default: only the others
  // need saying.
  if (std::find(icon_gte.begin(), icon_gte.end(), false) != icon_gte.end()) r.icon_gte = std::move(icon_gte);
  pending_rules_.push_back({std::move(r), std::move(formulas), dxf_block.empty() ? Biff8Dxf{} : parse_dxfn(dxf_block),
                            std::nullopt});
}

namespace {

// The length a CFEX body has when its header has `header` bytes: the
// fields from fIsCF12 to the format flags, the format when one follows (as
// long as its length field says), then the template's 18 bytes; 0 when the
// body is too short to say.
std::size_t cfex_length(ByteView body, std::size_t header, bool format) {
  const std::size_t fixed = header + 14 + 18;  // fIsCF12 to the format flags, the template
  if (!format) return fixed;
  if (body.size() < header + 18) return 0;
  return fixed + 4 + le32(body.data() + header + 14);
}

// Records saved by an earlier build of this library: a header without its
// flags word, then the stop flag (1) and "a format follows" (2) in one
// word. Told apart by their lengths alone, which the record's own layout
// cannot have; anything else is read as the record's own layout.
bool older_cfex(ByteView body) {
  if (body.size() < 42 || le32(body.data() + 10) != 0) return false;
  const std::uint16_t old_flags = le16(body.data() + 22);
  if (old_flags > 0x03 || body.size() != cfex_length(body, 10, (old_flags & 0x02) != 0)) return false;
  const bool format = body.size() >= 26 && body[25] != 0;
  return body.size() != cfex_length(body, 12, format);
}

}  // namespace

// CFEX: what a later version adds to a CF rule of a CONDFMT block (by the
// block's id and the rule's place in it): its priority, whether it stops
// the rules after it, and its format in full (a CF record holds no number
// format, which older readers of it do not expect).
void SheetReader::cfex(ByteView body) {
  const bool older = older_cfex(body);
  ByteCursor c(body, older ? 10 : 12);  // the record's header: its type, flags and a range
  const auto is_cf12 = c.u32();
  const auto id = c.u16(), icf = c.u16();
  c.skip(2);  // the comparison (the CF record's), unused
  const auto priority = c.u16();
  std::optional<std::uint8_t> flags, has_format;
  if (older) {
    const auto word = c.u16();
    if (word) {
      flags = static_cast<std::uint8_t>(kCfActive | ((*word & 0x01) ? kCfStopIfTrue : 0));
      has_format = static_cast<std::uint8_t>((*word & 0x02) ? 1 : 0);
    }
  } else {
    flags = c.u8();
    has_format = c.u8();
  }
  if (!is_cf12 || *is_cf12 != 0 || !id || !icf || !priority || !flags || !has_format) return;
  const auto at = std::find_if(pending_rules_.begin(), pending_rules_.end(), [&](const PendingRule& p) {
    return p.place && p.place->first == *id && p.place->second == *icf;
  });
  if (at == pending_rules_.end()) return;
  if (*priority != 0) at->rule.priority = *priority;
  at->rule.stop_if_true = (*flags & kCfStopIfTrue) != 0;
  if (*has_format == 0) return;
  const auto size = c.u32();
  if (!size || *size == 0 || !c.has(*size)) return;
  at->dxf = merged_dxf(std::move(at->dxf), parse_dxfn(body.subspan(c.pos(), *size)));
}

void SheetReader::finish_conditional_formats() {
  for (PendingRule& p : pending_rules_) {
    if (p.dxf != Biff8Dxf{}) p.rule.format = xls_dxf_to_style(ctx_.globals.style_table, p.dxf);
    build_.conditional_format(std::move(p.rule), p.formulas);
  }
  pending_rules_.clear();
}

// --- protection ----------------------------------------------------------------------

void SheetReader::protect(ByteView body) {
  if (body.size() >= 2) protected_ = le16(body.data()) == 1;
}

void SheetReader::password(ByteView body) {
  if (body.size() >= 2 && le16(body.data()) != 0) password_hash_ = le16(body.data());
}

void SheetReader::finish_protection() {
  if (!protected_) return;
  core::SheetProtection p;
  p.is_protected = true;
  p.password_hash = password_hash_;
  if (allowed_) {
    // One bit per thing allowed, from formatting cells (bit 2) to selecting
    // unlocked cells (bit 14).
    bool* const flags[] = {&p.format_cells,   &p.format_columns,   &p.format_rows,         &p.insert_columns,
                           &p.insert_rows,    &p.insert_hyperlinks, &p.delete_columns,      &p.delete_rows,
                           &p.select_locked_cells, &p.sort,         &p.auto_filter,         &p.pivot_tables,
                           &p.select_unlocked_cells};
    for (std::size_t i = 0; i < std::size(flags); ++i) *flags[i] = (*allowed_ >> (i + 2) & 1u) != 0;
  }
  build_.protection(std::move(p));
}

void SheetReader::feat_header(ByteView body) {
  // The sheet protection's header, its data the options (a length of all
  // ones says so).
  if (body.size() < 23) return;
  const std::uint8_t* p = body.data();
  if (le16(p + 12) != 2 || le32(p + 15) != 0xFFFFFFFFu) return;
  allowed_ = le32(p + 19);
}

void SheetReader::feat(ByteView body) {
  if (body.size() < 27) return;
  const std::uint8_t* p = body.data();
  if (le16(p) != kRecordFeat || le16(p + 12) != 2) return;
  const std::size_t count = le16(p + 19);
  if (27 + 8 * count > body.size()) return;
  core::ProtectedRange range;
  for (std::size_t i = 0; i < count; ++i) range.ranges.push_back(range_at(p + 27 + 8 * i));
  const std::size_t at = 27 + 8 * count;
  if (body.size() - at < 8) return;
  const bool has_descriptor = (p[at] & 0x01) != 0;
  const std::uint32_t password = le32(p + at + 4);
  ByteCursor c(body, at + 8);
  auto title = read_rich_extended_string(c);
  if (!title || title->empty() || range.ranges.empty()) return;
  range.name = std::move(*title);
  if (password != 0) range.password_hash = static_cast<std::uint16_t>(password);
  if (has_descriptor && c.pos() < body.size()) range.security_descriptor = "hex:" + hex_text(body.subspan(c.pos()));
  build_.protected_range(std::move(range));
}

// --- conditional formats ---------------------------------------------------------------

void SheetReader::condfmt(ByteView body) {
  if (body.size() < 14) return;
  const std::size_t count = le16(body.data() + 12);
  cf_block_ = static_cast<std::uint16_t>(le16(body.data() + 2) >> 1);
  cf_next_index_ = 0;
  cf_ranges_.clear();
  for (std::size_t i = 0, at = 14; i < count && body.size() - at >= 8; ++i, at += 8) {
    cf_ranges_.push_back(range_at(body.data() + at));
  }
}

void SheetReader::cf(ByteView body) {
  // A CFEX names the rule by its place in the block, whether it is read or
  // not.
  const std::uint16_t index = cf_next_index_++;
  if (body.size() < 6) return;
  const std::uint8_t* p = body.data();
  const std::size_t cce1 = le16(p + 2), cce2 = le16(p + 4);
  if (body.size() < 6 + cce1 + cce2) return;
  const std::uint8_t type = p[0], comparison = p[1];
  const ByteView f2 = body.subspan(body.size() - cce2);
  const ByteView f1 = body.subspan(body.size() - cce2 - cce1, cce1);
  // Relative references count from the first cell of the first range.
  const auto base = cf_base();
  std::vector<std::string> formulas;
  core::ConditionalFormatRule rule;
  // Type 0 is no condition (other programs write it for rules BIFF8
  // cannot hold, and readers skip it): read as a comparison it would
  // become a live rule the file does not have.
  if (type == 1) {
    core::CfCellIs cell_is;
    cell_is.comparison = comparison >= 1 && comparison <= 8 ? static_cast<core::ComparisonOperator>(comparison - 1)
                                                            : core::ComparisonOperator::Equal;
    rule = core::conditional_format_new(std::move(cell_is));
    formulas.push_back(render(f1, {}, base));
    if (!f2.empty()) formulas.push_back(render(f2, {}, base));
  } else if (type == 2) {
    rule = core::conditional_format_new(core::CfExpression{});
    formulas.push_back(render(f1, {}, base));
  } else {
    return;
  }
  rule.ranges = cf_ranges_;
  // The format the rule applies lies between the header and the formulas.
  const ByteView block = body.subspan(6, body.size() - 6 - cce1 - cce2);
  pending_rules_.push_back({std::move(rule), std::move(formulas), parse_dxfn(block), std::pair{cf_block_, index}});
}

// --- data validations ------------------------------------------------------------------

void SheetReader::dv(ByteView body) {
  if (body.size() < 4) return;
  const std::uint32_t flags = le32(body.data());
  ByteCursor c(body, 4);
  // A text of one NUL character is how files write an empty one.
  auto text = [&]() -> std::optional<std::string> {
    auto s = read_rich_extended_string(c);
    if (!s || s->empty() || *s == std::string_view("\0", 1)) return std::nullopt;
    return std::move(*s);
  };
  core::DataValidation v;
  v.input_title = text();
  v.error_title = text();
  v.input_message = text();
  v.error_message = text();
  // A formula: its size, two unused bytes, its tokens.
  auto formula = [&]() -> std::optional<ByteView> {
    if (!c.has(4)) return std::nullopt;
    const std::size_t cce = *c.u16();
    c.skip(2);
    std::optional<ByteView> out;
    if (c.has(cce)) out = body.subspan(c.pos(), cce);
    c.skip(cce);
    return out;
  };
  const std::optional<ByteView> tokens1 = formula();
  const std::optional<ByteView> tokens2 = formula();
  if (c.has(2)) {
    const std::size_t count = *c.u16();
    for (std::size_t i = 0; i < count && c.has(8); ++i) {
      v.ranges.push_back(range_at(body.data() + c.pos()));
      c.skip(8);
    }
  }
  // Relative references count from the first cell of the first range.
  const auto base = v.ranges.empty() ? std::nullopt
                                     : std::optional(std::pair{v.ranges.front().start.row, v.ranges.front().start.col});
  auto text_of = [&](const std::optional<ByteView>& tokens) -> std::optional<std::string> {
    if (!tokens) return std::nullopt;
    std::string t = render(*tokens, {}, base);
    if (t.empty()) return std::nullopt;
    return t;
  };
  std::optional<std::string> f1 = text_of(tokens1);
  std::optional<std::string> f2 = text_of(tokens2);
  const std::uint32_t type = flags & 0x0F;
  const std::uint32_t style = (flags >> 4) & 0x07;
  v.error_style = style == 1   ? core::ValidationErrorStyle::Warning
                  : style == 2 ? core::ValidationErrorStyle::Information
                               : core::ValidationErrorStyle::Stop;
  v.allow_blank = (flags & 0x100) != 0;
  v.show_dropdown = (flags & 0x200) == 0;
  v.show_input_message = (flags & 0x40000) != 0;
  v.show_error_alert = (flags & 0x80000) != 0;
  const std::uint32_t op = (flags >> 20) & 0x0F;
  v.comparison = op < 8 ? static_cast<core::ComparisonOperator>(op) : core::ComparisonOperator::Between;
  v.validation_type = type <= 7 ? static_cast<core::DataValidationKind>(type) : core::DataValidationKind::None;
  // An explicit list is one string whose items NUL characters separate.
  if (v.validation_type == core::DataValidationKind::List && (flags & 0x80) && f1) std::replace(f1->begin(), f1->end(), '\0', ',');
  if (v.validation_type != core::DataValidationKind::None && !f1) f1 = std::string();
  build_.data_validation(std::move(v), f1 ? &*f1 : nullptr, f2 ? &*f2 : nullptr);
}

// --- autofilter -------------------------------------------------------------------------

void SheetReader::autofilter(ByteView body) {
  if (body.size() < 24) return;
  const std::uint8_t* p = body.data();
  const std::uint16_t column = le16(p);
  const std::uint16_t flags = le16(p + 2);
  core::FilterColumn fc;
  fc.col_id = column;
  if (flags & 0x10) {
    core::FilterTop10 top;
    top.top = (flags & 0x20) != 0;
    top.percent = (flags & 0x40) != 0;
    top.val = flags >> 7;
    fc.filter = top;
    filter_columns_.push_back(std::move(fc));
    return;
  }
  Operand first = operand_at(p + 4), second = operand_at(p + 14);
  std::size_t at = 24;
  if (first.kind == Operand::Kind::kString) first.text = read_flagged_string(body, at, first.string_length).value_or("");
  if (second.kind == Operand::Kind::kString) {
    second.text = read_flagged_string(body, at, second.string_length).value_or("");
  }
  if (second.kind == Operand::Kind::kNone && p[14] == 0) {
    if (first.kind == Operand::Kind::kBlanks) {
      core::FilterValues values;
      values.blank = true;
      fc.filter = std::move(values);
      filter_columns_.push_back(std::move(fc));
      return;
    }
    if (first.kind == Operand::Kind::kNonBlanks) {
      core::FilterCustom custom;
      custom.conditions.push_back({core::FilterOperator::NotEqual, std::string()});
      fc.filter = std::move(custom);
      filter_columns_.push_back(std::move(fc));
      return;
    }
  }
  std::vector<core::CustomFilterCondition> conditions;
  for (const Operand* o : {&first, &second}) {
    if (auto c = condition_of(*o)) conditions.push_back(std::move(*c));
  }
  if (conditions.empty()) return;
  const bool join_or = (flags & 0x03) != 0;
  bool all_equal = true;
  for (const auto& c : conditions) all_equal = all_equal && c.filter_operator == core::FilterOperator::Equal;
  if (all_equal && join_or) {
    core::FilterValues values;
    for (auto& c : conditions) values.values.push_back(std::move(c.val));
    fc.filter = std::move(values);
  } else {
    core::FilterCustom custom;
    custom.conditions = std::move(conditions);
    custom.match_all = !join_or;
    fc.filter = std::move(custom);
  }
  filter_columns_.push_back(std::move(fc));
}

void SheetReader::finish_autofilter() {
  // A "_FilterDatabase" name alone, on a sheet that is not filtered, is the
  // range an advanced filter last used (or a filter since removed): the name
  // stays, the sheet shows no filter buttons.
  if (filter_range_ && (filter_info_ || !filter_columns_.empty())) {
    core::AutoFilter filter;
    filter.range = *filter_range_;
    filter.filter_columns = std::move(filter_columns_);
    build_.auto_filter(std::move(filter));
    return;
  }
  if (!filter_range_ && !filter_columns_.empty()) {
    log(LogLevel::kWarn, kReaderLogTarget, "AUTOFILTER records found without _FilterDatabase name");
  }
}

}  // namespace tabvell::xls::detail
