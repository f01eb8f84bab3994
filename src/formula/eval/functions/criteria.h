// Criteria: the condition argument of COUNTIF, SUMIF, AVERAGEIF and their
// multi-criteria forms (">=10", "app*", "<>", a plain number). A criterion is
// parsed once per call into a typed predicate and then tested against every
// cell of its range.
//
// Parsing never fails:
//   a Number                   equals that number
//   a Boolean                  equals that truth value
//   an Error                   equals that error
//   Empty                      equals the number 0 (an empty cell given as
//     the criterion finds no blank cell); blank under the database rules
//   an Array                   blank
//   text, trimmed of Unicode White_Space:
//     nothing left             blank
//     ">=", "<=", "<>", then "<", "=", ">" in front: a comparison with the
//       operand after it (trimmed again): numeric when the operand spells a
//       decimal number (or inf, infinity, nan), one with a percent sign
//       ("1%" is 0.01), a comparison of truth values when the operand is
//       TRUE or FALSE, a text comparison otherwise (an empty operand
//       included)
//     otherwise                equals that truth value for TRUE or FALSE,
//       that number when the text spells one, else a wildcard pattern
// Texts are lower-cased the full Unicode way, on both sides of a test.
//
// Testing a value:
//   numeric criteria           Numbers; "=" and "<>" within 1e-10, the
//     orderings exactly; "=" and "<>" read a text that spells a number
//     (criterion_text_number) as that number; other values match only "<>"
//     (they differ from every number); a NaN criterion matches nothing
//   pattern, text "=" / "<>"   the value's text (numbers in their shortest
//     form, TRUE/FALSE, error literals, Empty as "") against the pattern:
//     "*" any run, "?" one character, "~" makes the next character literal;
//     a pattern with wildcards matches texts only (its "<>" form every
//     other value)
//   text "<", "<=", ">", ">="  texts only (byte order of UTF-8); numbers,
//     booleans, errors and empty cells never match, nor does the empty
//     text an ordering against nothing (">=" alone)
//   truth comparison           truth values only, FALSE before TRUE; "<>"
//     holds for every other value
//   error                      cells holding that error
//   blank                      Empty and the empty text
//   text "=" or "<>" alone     "=" matches Empty only, "<>" every other
//     value (the empty text included)
// Numeric criteria never turn a cell into text, and a pattern without
// wildcards that cannot spell a number skips the text of numbers as well.
//
// The condition cells of the database functions are read by rules of their
// own (CriteriaRules::kDatabase), where these differ:
//   text without an operator   always a pattern, never a number: "5" is the
//     text 5, which the number 5 shows and 5.0001 does not; a text value
//     matches when it begins with the pattern ("Dav" finds Davis)
//   text "<", "<=", ">", ">="  the text of every value (an empty cell as "")
// A comparison with a number compares numbers under both rules: ">=55000"
// never matches the text "n/a".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formula/eval/call_args.h"
#include "formula/eval/value.h"
#include "formula/kernels/wildcard.h"

namespace tabvell::formula::functions {

enum class CriterionKind : std::uint8_t {
  kNumberEquals,
  kNumberCompare,
  kPattern,
  kTextCompare,
  kTruthCompare,
  kErrorEquals,
  kBlank,
};
enum class CriterionOp : std::uint8_t { kEqual, kNotEqual, kLess, kLessEqual, kGreater, kGreaterEqual };
enum class CriteriaRules : std::uint8_t { kConditional, kDatabase };

// The number a text cell stands for in an equality with a number: a decimal
// number, or one with a percent sign, white space around it ignored.
std::optional<double> criterion_text_number(std::string_view text);

class Criterion {
 public:
  // `date_1904`: the date system an operand typed as a date ("1/1/2021")
  // counts its days in.
  static Criterion parse(const FormulaValue& criterion, CriteriaRules rules = CriteriaRules::kConditional,
                         bool date_1904 = false);

  CriterionKind kind() const { return kind_; }
  CriterionOp op() const { return op_; }
  double number() const { return number_; }
  // The lower-cased text of a pattern or text comparison.
  std::string_view text() const { return text_; }
  // Whether an empty cell satisfies the criterion.
  bool matches_empty() const { return matches_empty_; }

  bool matches(const Element& value) const;
  bool matches(const FormulaValue& value) const { return matches(Element::of(value)); }

 private:
  bool matches_number(double n) const;
  bool matches_text(const Element& value) const;
  // Whether the (lower-cased) subject satisfies a pattern or "=" / "<>".
  bool matches_subject(std::string_view subject) const;
  bool ordering() const { return op_ >= CriterionOp::kLess; }

  CriterionKind kind_ = CriterionKind::kBlank;
  CriterionOp op_ = CriterionOp::kEqual;
  double number_ = 0;
  CellError error_ = CellError::Na;
  std::string text_;
  WildcardPattern pattern_;
  // A pattern that cannot equal the text of any number.
  bool numbers_never_match_ = false;
  bool matches_empty_ = true;
  // Database rules: the orderings against a text compare the text of every
  // value, and a pattern finds the texts that begin with it.
  bool orders_every_value_ = false;
  bool texts_by_prefix_ = false;
  WildcardPattern prefix_pattern_;
  mutable std::string scratch_;  // a subject being lower-cased
};

}  // namespace tabvell::formula::functions
