// The comparison and matching rules that every lookup shares (the
// evaluator's own INDEX, MATCH, XMATCH, XLOOKUP and VLOOKUP handling and the
// lookup worksheet functions): a value as an index, equality for an exact
// match, order for an approximate match, and wildcard patterns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formula/eval/value.h"
#include "formula/kernels/wildcard.h"

namespace tabvell::formula {

// Less, Equal, Greater or Incomparable; as a signed byte -1, 0, 1, -2.
enum class LookupOrdering : std::int8_t { Less = -1, Equal = 0, Greater = 1, Incomparable = -2 };

// Number, numeric text, Boolean (1/0), Empty (0) read as a whole number:
// truncated toward zero, NaN 0, saturating at the 64-bit limits. None for
// errors, arrays and text that is not a number.
std::optional<std::int64_t> value_to_index(const FormulaValue& value);

// Whether a candidate equals the value sought in an exact search (MATCH
// type 0, XMATCH, XLOOKUP, VLOOKUP): numbers by value (negative zero as
// zero, every NaN alike), texts without regard to case (full Unicode
// lower-casing), booleans and errors by themselves, Empty only Empty. The
// hash index of exact_match_in_reference keys values by the same rule.
bool exact_match_equal(const FormulaValue& sought, const FormulaValue& candidate);

// The order of a relative to b: numbers numerically (numeric text too),
// texts ASCII lower-cased byte by byte, FALSE before TRUE, Empty as 0 or the
// empty text; every other pairing is Incomparable.
LookupOrdering lookup_compare(const FormulaValue& a, const FormulaValue& b);

// Whether the whole text matches the pattern: "*" any run of characters,
// "?" one character, "~" makes the next character literal; ASCII letters
// match without regard to case.
bool wildcard_match(std::string_view pattern, std::string_view text);

// A pattern compiled once and matched against many texts by
// wildcard_match's rules (ASCII letters without regard to case), folding
// each text into a buffer it keeps, so that a search allocates once.
class AsciiFoldedPattern {
 public:
  explicit AsciiFoldedPattern(std::string_view pattern);
  bool matches(std::string_view text) const;

 private:
  WildcardPattern pattern_;
  mutable std::string folded_;
};

// Whether a value is text holding "*" or "?": a pattern for the lookups
// that match patterns.
bool is_wildcard_text(const FormulaValue& value);

}  // namespace tabvell::formula
