// Lookup comparison and matching rules.
#include "formula/lookup_helpers.h"

#include "base/unicode.h"

#include <cmath>
#include <limits>
#include <vector>


namespace tabvell::formula {
namespace {

// Decides how lookup values compare and whether text fits a wildcard pattern. Exact equality
// demands two values of the same kind, while ordered comparison also reads text as a number
// against numbers and lets an empty cell stand for 0 or empty text. Patterns are first compiled
// into tokens and then run over a text by a loop that remembers the last star. Both pattern and
// text are decoded by the same code point reader and folded the same way, so "?" and a star's
// retries move by characters, not bytes.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::optional<double> text_number(std::string_view s) { return text_to_number(s); }

LookupOrdering order_numbers(double a, double b) {
  // NaN has to be caught first: both tests below are false for it, so it would fall through to
  // Equal.
  if (std::isnan(a) || std::isnan(b)) return LookupOrdering::Incomparable;
  if (a < b) return LookupOrdering::Less;
  if (a > b) return LookupOrdering::Greater;
  return LookupOrdering::Equal;
}

LookupOrdering order_texts(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Bytes compare as unsigned after folding to lower case, so non-ASCII bytes sort after all
    // ASCII and "_" (0x5F) sorts before "Z" (folded to 0x7A).
    const auto x = static_cast<unsigned char>(ascii_lower(a[i]));
    const auto y = static_cast<unsigned char>(ascii_lower(b[i]));
    if (x != y) return x < y ? LookupOrdering::Less : LookupOrdering::Greater;
  }
  if (a.size() == b.size()) return LookupOrdering::Equal;
  // With a common prefix the shorter text comes first: "app" is Less than "Apple".
  return a.size() < b.size() ? LookupOrdering::Less : LookupOrdering::Greater;
}

char32_t fold(char32_t c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

}  // namespace

std::optional<std::int64_t> value_to_index(const FormulaValue& value) {
  if (value.is_error() || value.is_array()) return std::nullopt;
  return value_to_integer(value);
}

bool exact_match_equal(const FormulaValue& x, const FormulaValue& y) {
  using K = FormulaValue::Kind;
  // An array counts as blank here, so it equals an empty value or another array and nothing else.
  const bool x_blank = x.is_empty() || x.is_array(), y_blank = y.is_empty() || y.is_array();
  if (x_blank || y_blank) return x_blank && y_blank;
  // No conversion between kinds: the number 1 and the text "1" differ here, though lookup_compare
  // finds them Equal when the text reads as a number.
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
      // One non-ASCII byte on either side sends both through full lower-casing. This must precede
      // the length test, since changing case can change the number of UTF-8 bytes.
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
        // Text that doesn't read as a number is Incomparable with a number, not greater or less.
        // Two texts are never converted: "10" is Greater than 9 but Less than "9".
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
      if (b.is_string()) return order_texts(a.as_string(), b.as_string());
      if (b.is_empty()) return a.as_string().empty() ? O::Equal : O::Greater;
      return O::Incomparable;
    case K::Boolean:
      if (!b.is_boolean()) return O::Incomparable;
      if (a.as_boolean() == b.as_boolean()) return O::Equal;
      return a.as_boolean() ? O::Greater : O::Less;
    case K::Empty:
      // Mirrors the empty cases above with the sides swapped, so exchanging the arguments reverses
      // the answer.
      if (b.is_number()) return order_numbers(0.0, b.as_number());
      if (b.is_string()) return b.as_string().empty() ? O::Equal : O::Less;
      if (b.is_empty()) return O::Equal;
      return O::Incomparable;
    default: return O::Incomparable;
  }
}

namespace {

// The code point starting at byte i, and the byte after it; an ill-formed
// byte counts as one character.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  // A sequence cut off by the end of the text is read as a single byte, which keeps the reads
  // below in bounds. The caller must ensure i is less than s.size().
  if (i + len > s.size()) len = 1;
  // The mask strips the length bits of the lead byte: for C3 A9, C3 & 1F gives 3, and (3 << 6) |
  // 29 gives E9.
  char32_t cp = len == 1 ? c : (c & (0x7F >> len));
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

}  // namespace

WildcardPattern::WildcardPattern(std::string_view pattern) {
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char32_t c = next_code_point(pattern, i);
    // A "~" with nothing after it fails this test and becomes a literal below. "a~*b*" compiles to
    // the literals a, * and b, then one kAny.
    if (c == '~' && i < pattern.size()) {
      tokens_.push_back({fold(next_code_point(pattern, i)), Token::kLiteral});
    } else if (c == '*') {
      // Runs of stars match what one star matches.
      if (tokens_.empty() || tokens_.back().kind != Token::kAny) tokens_.push_back({0, Token::kAny});
    } else if (c == '?') {
      tokens_.push_back({0, Token::kOne});
    } else {
      tokens_.push_back({fold(c), Token::kLiteral});
    }
  }
}

bool WildcardPattern::matches(std::string_view text) const {
  // Greedy matching that returns to the last star on a mismatch: each star
  // is retried at one more character at a time, so the work is bounded by
  // pattern length times text length and nothing is allocated.
  const std::size_t m = tokens_.size();
  std::size_t p = 0, t = 0;
  // The value m means no star seen yet, as a real star's index is below m.
  std::size_t star = m, star_text = 0;  // the last star seen, and where its run ends
  // Matching "a*bc" against "abbc": the star first takes nothing, c then fails on the second b,
  // the star takes one b, and "bc" fits the rest.
  while (t < text.size()) {
    if (p < m && tokens_[p].kind == Token::kAny) {
      star = p++;
      star_text = t;
      continue;
    }
    if (p < m) {
      std::size_t after = t;
      const char32_t c = next_code_point(text, after);
      if (tokens_[p].kind == Token::kOne || (tokens_[p].kind == Token::kLiteral && fold(c) == tokens_[p].c)) {
        ++p;
        t = after;
        continue;
      }
    }
    if (star == m) return false;
    // The last star takes one more character.
    p = star + 1;
    // Steps over a whole character, so a retry never starts inside a multi-byte sequence.
    next_code_point(text, star_text);
    t = star_text;
  }
  while (p < m && tokens_[p].kind == Token::kAny) ++p;
  // Once the text is used up, only trailing stars can still match; a leftover "?" or literal means
  // failure.
  return p == m;
}

bool wildcard_match(std::string_view pattern, std::string_view text) {
  return WildcardPattern(pattern).matches(text);
}

bool is_wildcard_text(const FormulaValue& value) {
  // Looks at raw characters, so an escaped star as in "~*" also answers true, while "a~~b" answers
  // false.
  return value.is_string() && value.as_string().find_first_of("*?") != std::string_view::npos;
}

}  // namespace tabvell::formula
