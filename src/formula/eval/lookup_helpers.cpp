// Lookup comparison and matching rules.
#include "formula/eval/lookup_helpers.h"

#include "base/unicode.h"
#include "formula/kernels/wildcard.h"

#include <cmath>
#include <limits>
#include <vector>


namespace tabvell::formula {
namespace {

std::optional<double> text_number(std::string_view s) { return text_to_number(s); }

// NaN is caught first because every comparison with it is false, so it would otherwise fall
// through to Equal.
LookupOrdering order_numbers(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return LookupOrdering::Incomparable;
  if (a < b) return LookupOrdering::Less;
  if (a > b) return LookupOrdering::Greater;
  return LookupOrdering::Equal;
}

// Bytes compare as unsigned, so any non-ASCII byte sorts after all of ASCII. When one text is a
// prefix of the other, the shorter is Less: "ab" comes before "ABC".
LookupOrdering order_texts(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(ascii_lower(a[i]));
    const auto y = static_cast<unsigned char>(ascii_lower(b[i]));
    if (x != y) return x < y ? LookupOrdering::Less : LookupOrdering::Greater;
  }
  if (a.size() == b.size()) return LookupOrdering::Equal;
  return a.size() < b.size() ? LookupOrdering::Less : LookupOrdering::Greater;
}

}  // namespace

std::optional<std::int64_t> value_to_index(const FormulaValue& value) {
  if (value.is_error() || value.is_array()) return std::nullopt;
  return value_to_integer(value);
}

bool exact_match_equal(const FormulaValue& x, const FormulaValue& y) {
  using K = FormulaValue::Kind;
  // An array counts as blank here: it equals an Empty or another array and nothing else, and the
  // switch below never sees either kind.
  const bool x_blank = x.is_empty() || x.is_array(), y_blank = y.is_empty() || y.is_array();
  if (x_blank || y_blank) return x_blank && y_blank;
  // No conversion between kinds, unlike lookup_compare: the number 5 and the text "5" are unequal
  // here but compare as Equal there.
  if (x.kind() != y.kind()) return false;
  switch (x.kind()) {
    case K::Number: {
      const double a = x.as_number(), b = y.as_number();
      return a == b || (std::isnan(a) && std::isnan(b));
    }
    case K::String: {
      const std::string_view a = x.as_string(), b = y.as_string();
      bool ascii = true;
      for (char c : a) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
      for (char c : b) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
      // Lower-casing beyond ASCII can change the byte length, so the quick length test below holds
      // only when both texts are ASCII.
      if (!ascii) return to_lower(a) == to_lower(b);
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
      }
      return true;
    }
    case K::Boolean: return x.as_boolean() == y.as_boolean();
    case K::Error: return x.as_error() == y.as_error();
    default: return false;
  }
}

LookupOrdering lookup_compare(const FormulaValue& a, const FormulaValue& b) {
  using K = FormulaValue::Kind;
  using O = LookupOrdering;
  if (a.is_error() || a.is_array() || b.is_error() || b.is_array()) return O::Incomparable;
  switch (a.kind()) {
    case K::Number:
      if (b.is_number()) return order_numbers(a.as_number(), b.as_number());
      if (b.is_string()) {
        // Text against a number is read as a number, so 9 is Less than "10"; text that does not
        // parse is Incomparable.
        auto n = text_number(b.as_string());
        return n ? order_numbers(a.as_number(), *n) : O::Incomparable;
      }
      if (b.is_empty()) return order_numbers(a.as_number(), 0.0);
      return O::Incomparable;
    case K::String:
      if (b.is_number()) {
        auto n = text_number(a.as_string());
        return n ? order_numbers(*n, b.as_number()) : O::Incomparable;
      }
      // Two texts compare by bytes even if both look numeric: "10" is Less than "9", since '1'
      // sorts before '9'.
      if (b.is_string()) return order_texts(a.as_string(), b.as_string());
      if (b.is_empty()) return a.as_string().empty() ? O::Equal : O::Greater;
      return O::Incomparable;
    case K::Boolean:
      if (!b.is_boolean()) return O::Incomparable;
      if (a.as_boolean() == b.as_boolean()) return O::Equal;
      return a.as_boolean() ? O::Greater : O::Less;
    // Mirrors the Empty cases above, so that swapping the arguments swaps Less and Greater.
    case K::Empty:
      if (b.is_number()) return order_numbers(0.0, b.as_number());
      if (b.is_string()) return b.as_string().empty() ? O::Equal : O::Less;
      if (b.is_empty()) return O::Equal;
      return O::Incomparable;
    default: return O::Incomparable;
  }
}

// Compiles the pattern on every call; a loop over many texts is better served by
// AsciiFoldedPattern.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  return WildcardPattern(ascii_to_lower(pattern)).matches(ascii_to_lower(text));
}

// A "~" alone does not count: "a~b" gives false, while "a~*" gives true although its star is
// literal.
bool is_wildcard_text(const FormulaValue& value) {
  return value.is_string() && value.as_string().find_first_of("*?") != std::string_view::npos;
}

AsciiFoldedPattern::AsciiFoldedPattern(std::string_view pattern) : pattern_(ascii_to_lower(pattern)) {}

// Each call overwrites the shared buffer despite being const, so one object must not be used by
// two threads at once.
bool AsciiFoldedPattern::matches(std::string_view text) const {
  folded_.assign(text);
  // Must fold as the constructor folded the pattern, or letters would fail to match.
  for (char& c : folded_) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return pattern_.matches(folded_);
}

}  // namespace tabvell::formula
