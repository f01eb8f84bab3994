// Wildcard patterns of lookups and criteria, compiled once per call and then
// matched against many texts: "*" stands for any run of characters (the
// empty run included), "?" for exactly one character, and "~" makes the
// character after it literal ("~*" a star, "~~" a tilde); a "~" at the end
// stands for itself. Characters are Unicode scalar values of UTF-8 text (an
// ill-formed byte counts as one character).
//
// Matching compares characters exactly: callers bring both sides to one
// letter case first (lookups fold ASCII letters, criteria lower-case the
// full Unicode way).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tabvell::formula {

class WildcardPattern {
 public:
  WildcardPattern() = default;
  explicit WildcardPattern(std::string_view pattern);

  // Whether a "*" or "?" stands as a wildcard.
  bool has_wildcards() const { return has_wildcards_; }
  // The characters the pattern spells with its escapes removed: what a text
  // must equal when the pattern has no wildcard.
  std::string_view literal() const { return literal_; }
  // Whether the whole subject matches.
  bool matches(std::string_view subject) const;

 private:
  enum class Kind : std::uint8_t { kLiteral, kAny, kOne };
  struct Token {
    Kind kind;
    std::uint8_t length;   // bytes of a literal character
    std::uint32_t offset;  // where a literal character starts in literal_
  };
  std::string literal_;
  std::vector<Token> tokens_;
  bool has_wildcards_ = false;
};

}  // namespace tabvell::formula
