#include "formula/eval/functions/criteria.h"

#include <cmath>
#include <optional>

#include "base/number_text.h"
#include "base/unicode.h"
#include "formula/eval/functions/numbers_as_text.h"

namespace tabvell::formula::functions {
namespace {

// Equal numbers of a criterion may differ by this much (rounding of a
// computed cell against a typed number).
constexpr double kTolerance = 1e-10;

// `s` lower-cased into `out` (its room reused), or a view of `s` itself when
// nothing changes.
std::string_view lower_case(std::string_view s, std::string& out) {
  if (is_ascii(s)) {
    std::size_t i = 0;
    while (i < s.size() && !(s[i] >= 'A' && s[i] <= 'Z')) ++i;
    if (i == s.size()) return s;
    out.assign(s);
    for (; i < out.size(); ++i) {
      if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
    }
    return out;
  }
  out = to_lower(s);
  return out;
}

// Whether ASCII text lower-cased equals `lower`; none when the text is not
// ASCII (its lower-case form may differ in length).
std::optional<bool> ascii_equal_lower(std::string_view text, std::string_view lower) {
  bool equal = text.size() == lower.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    if (equal) equal = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == lower[i];
  }
  return equal;
}

// The number a criterion's operand spells: a decimal number (inf and nan
// too), or one with a percent sign, as typed input reads it ("1%" 0.01).
std::optional<double> criterion_number(std::string_view text) {
  if (auto n = parse_double(text, NumberWords::kAccept)) return n;
  if (text.size() < 2 || text.back() != '%') return std::nullopt;
  const auto n = parse_double(trim_white_space(text.substr(0, text.size() - 1)));
  if (!n) return std::nullopt;
  return *n / 100;
}

// An operand's number: the numbers above, or a date or time as typed input
// reads it (">1/1/2021" compares with the day number of that date, as the
// author program does).
std::optional<double> criterion_operand_number(std::string_view text, bool date_1904) {
  if (auto n = criterion_number(text)) return n;
  return date_time_text_to_serial(text, date_1904);
}

// TRUE or FALSE spelled in any letter case.
std::optional<bool> criterion_truth(std::string_view text) {
  if (text.size() == 4 && ascii_equal_ignore_case(text, "true")) return true;
  if (text.size() == 5 && ascii_equal_ignore_case(text, "false")) return false;
  return std::nullopt;
}

bool compare_numbers(double n, double x, CriterionOp op) {
  switch (op) {
    case CriterionOp::kEqual: return std::fabs(n - x) < kTolerance;
    case CriterionOp::kNotEqual: return std::fabs(n - x) >= kTolerance;
    case CriterionOp::kLess: return n < x;
    case CriterionOp::kLessEqual: return n <= x;
    case CriterionOp::kGreater: return n > x;
    case CriterionOp::kGreaterEqual: return n >= x;
  }
  return false;
}

}  // namespace

Criterion Criterion::parse(const FormulaValue& v, CriteriaRules rules, bool date_1904) {
  Criterion c;
  const bool database = rules == CriteriaRules::kDatabase;
  switch (v.kind()) {
    case FormulaValue::Kind::Number:
      c.kind_ = CriterionKind::kNumberEquals;
      c.number_ = v.as_number();
      break;
    case FormulaValue::Kind::Boolean:
      // TRUE and FALSE match the truth values only, not 1 and 0.
      c.kind_ = CriterionKind::kTruthCompare;
      c.number_ = v.as_boolean() ? 1.0 : 0.0;
      break;
    case FormulaValue::Kind::String: {
      std::string_view t = trim_white_space(v.as_string());
      if (t.empty()) break;  // blank
      std::size_t op_length = 0;
      if (t.size() >= 2 && (t.starts_with(">=") || t.starts_with("<=") || t.starts_with("<>"))) {
        op_length = 2;
        c.op_ = t[0] == '>' ? CriterionOp::kGreaterEqual : t[1] == '=' ? CriterionOp::kLessEqual : CriterionOp::kNotEqual;
      } else if (t[0] == '<' || t[0] == '=' || t[0] == '>') {
        op_length = 1;
        c.op_ = t[0] == '<' ? CriterionOp::kLess : t[0] == '=' ? CriterionOp::kEqual : CriterionOp::kGreater;
      }
      if (op_length > 0) t = trim_white_space(t.substr(op_length));
      // "TRUE", "<>FALSE", "<TRUE": a truth value, which only truth values
      // equal (FALSE before TRUE in an ordering). A database condition
      // without an operator stays text.
      if (op_length > 0 || !database) {
        if (auto truth = criterion_truth(t)) {
          c.kind_ = CriterionKind::kTruthCompare;
          c.number_ = *truth ? 1.0 : 0.0;
          break;
        }
      }
      // A database condition without an operator is text, whatever it spells.
      const auto n = op_length > 0 || !database ? criterion_operand_number(t, date_1904) : std::nullopt;
      if (n) {
        // A number compares with numbers only, under either rules.
        c.kind_ = op_length > 0 ? CriterionKind::kNumberCompare : CriterionKind::kNumberEquals;
        c.number_ = *n;
        break;
      } else {
        c.kind_ = op_length > 0 ? CriterionKind::kTextCompare : CriterionKind::kPattern;
      }
      c.orders_every_value_ = database;
      std::string lowered;
      c.text_ = std::string(lower_case(t, lowered));
      if (c.kind_ == CriterionKind::kPattern || !c.ordering()) {
        c.pattern_ = WildcardPattern(c.text_);
        c.numbers_never_match_ = !c.pattern_.has_wildcards() && !criterion_number(c.pattern_.literal());
        if (database && c.kind_ == CriterionKind::kPattern) {
          // A database condition written as text finds the texts that begin
          // with it ("Dav" finds Davis and David); "=Dav" finds Dav alone.
          // A "~" left alone at the end stands for itself, so it is escaped
          // before the star is added.
          std::size_t tildes = 0;
          while (tildes < c.text_.size() && c.text_[c.text_.size() - 1 - tildes] == '~') ++tildes;
          c.prefix_pattern_ = WildcardPattern(c.text_ + (tildes % 2 == 1 ? "~*" : "*"));
          c.texts_by_prefix_ = true;
        }
      }
      break;
    }
    case FormulaValue::Kind::Error:
      // An error value counts the cells holding that error.
      c.kind_ = CriterionKind::kErrorEquals;
      c.error_ = v.as_error();
      break;
    case FormulaValue::Kind::Empty:
      // An empty cell given as the criterion (COUNTIF(B1:B9,A1), A1 blank)
      // is the number 0, as the functions' documentation has it: it finds
      // no blank cell (COUNTIF 0, AVERAGEIF #DIV/0! over blanks), as the
      // author program's stored results and LibreOffice show. Counting
      // blanks takes the text "" (or A1&"").
      if (!database) {
        c.kind_ = CriterionKind::kNumberEquals;
        c.number_ = 0;
      }
      break;
    default: break;  // an array: blank
  }
  c.matches_empty_ = c.matches(Element{});
  return c;
}

std::optional<double> criterion_text_number(std::string_view text) {
  return criterion_number(trim_white_space(text));
}

bool Criterion::matches_number(double n) const {
  if (kind_ == CriterionKind::kNumberEquals) return std::fabs(n - number_) < kTolerance;
  return compare_numbers(n, number_, op_);
}

bool Criterion::matches_subject(std::string_view subject) const {
  const bool equal = pattern_.matches(subject);
  return kind_ == CriterionKind::kPattern || op_ == CriterionOp::kEqual ? equal : !equal;
}

bool Criterion::matches_text(const Element& e) const {
  if (kind_ == CriterionKind::kTextCompare && !ordering() && text_.empty() && !orders_every_value_) {
    // "=" alone matches the cells that hold nothing, and "<>" alone every
    // other: a formula's empty text is a value there, as the author program
    // counts it (COUNTIF(range,"<>") counts it; a plain "" takes it as blank).
    return (op_ == CriterionOp::kEqual) == e.is_empty();
  }
  if (kind_ != CriterionKind::kPattern && ordering()) {
    // Ordering against a text compares texts: those of text values only, or
    // under the database rules the text of every value.
    std::string_view subject;
    if (e.is_string() && (!e.text.empty() || !text_.empty() || orders_every_value_)) {
      subject = lower_case(e.text, scratch_);
    } else if (!orders_every_value_) {
      // An ordering against nothing (">=" alone) holds for no empty text,
      // as for no blank cell: COUNTIF of a formula's "" under ">=" is 0, as
      // the authoring program counts.
      return false;
    } else if (!e.is_empty()) {
      const std::string text = e.is_boolean() ? std::string(e.boolean ? "true" : "false")
                               : e.is_number() ? value_to_text(FormulaValue::number(e.number))
                               : e.is_error()  ? std::string(cell_error_literal(e.error))
                                               : std::string("#VALUE!");
      std::string lowered;
      scratch_.assign(lower_case(text, lowered));
      subject = scratch_;
    }
    const int order = subject.compare(text_);
    switch (op_) {
      case CriterionOp::kLess: return order < 0;
      case CriterionOp::kLessEqual: return order <= 0;
      case CriterionOp::kGreater: return order > 0;
      default: return order >= 0;
    }
  }
  if (pattern_.has_wildcards() && !e.is_string()) {
    // Wildcards match texts only: "*" counts the texts of a column, not its
    // numbers, truth values, errors or the million empty cells below it.
    return !(kind_ == CriterionKind::kPattern || op_ == CriterionOp::kEqual);
  }
  switch (e.kind) {
    case FormulaValue::Kind::Empty: return matches_subject({});
    case FormulaValue::Kind::String:
      if (texts_by_prefix_) return prefix_pattern_.matches(lower_case(e.text, scratch_));
      if (!pattern_.has_wildcards()) {
        // Equality with ASCII text needs no lower-cased copy.
        if (auto equal = ascii_equal_lower(e.text, pattern_.literal())) {
          return kind_ == CriterionKind::kPattern || op_ == CriterionOp::kEqual ? *equal : !*equal;
        }
      }
      return matches_subject(lower_case(e.text, scratch_));
    case FormulaValue::Kind::Boolean: return matches_subject(e.boolean ? "true" : "false");
    case FormulaValue::Kind::Number:
      if (numbers_never_match_) return kind_ == CriterionKind::kTextCompare && op_ == CriterionOp::kNotEqual;
      scratch_ = value_to_text(FormulaValue::number(e.number));
      return matches_subject(scratch_);
    case FormulaValue::Kind::Error: {
      std::string lowered;
      return matches_subject(lower_case(cell_error_literal(e.error), lowered));
    }
    case FormulaValue::Kind::Array: return matches_subject("#value!");
  }
  return false;
}

bool Criterion::matches(const Element& e) const {
  switch (kind_) {
    case CriterionKind::kNumberEquals:
    case CriterionKind::kNumberCompare:
      if (e.is_number()) return matches_number(e.number);
      if (e.is_string() && !ordering()) {
        // Equality reads a text that spells a number as that number, as
        // the author program does ("00123" equals 123).
        if (const auto n = criterion_text_number(e.text)) return matches_number(*n);
      }
      // Text, truth values, errors and empty cells differ from every
      // number, as "<>abc" holds for every value but "abc"; a NaN is no
      // number to differ from.
      return kind_ == CriterionKind::kNumberCompare && op_ == CriterionOp::kNotEqual && !std::isnan(number_);
    case CriterionKind::kPattern:
    case CriterionKind::kTextCompare: return matches_text(e);
    case CriterionKind::kTruthCompare:
      if (!e.is_boolean()) return op_ == CriterionOp::kNotEqual;
      return compare_numbers(e.boolean ? 1.0 : 0.0, number_, op_);
    case CriterionKind::kErrorEquals: return e.is_error() && e.error == error_;
    case CriterionKind::kBlank: return e.is_empty() || (e.is_string() && e.text.empty());
  }
  return false;
}

}  // namespace tabvell::formula::functions
