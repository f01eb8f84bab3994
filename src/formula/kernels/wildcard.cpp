#include "formula/kernels/wildcard.h"

#include "base/utf.h"

namespace tabvell::formula {
namespace {

// Bytes of the character starting at `pos` (at least 1).
std::size_t char_length(std::string_view s, std::size_t pos) {
  if (static_cast<unsigned char>(s[pos]) < 0x80) return 1;
  const std::size_t n = decode_utf8(s, pos).length;
  return n == 0 ? 1 : n;
}

}  // namespace

WildcardPattern::WildcardPattern(std::string_view pattern) {
  literal_.reserve(pattern.size());
  tokens_.reserve(pattern.size());
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '*' || c == '?') {
      tokens_.push_back({c == '*' ? Kind::kAny : Kind::kOne, 0, 0});
      has_wildcards_ = true;
      ++i;
      continue;
    }
    // A tilde before another character makes that character literal.
    if (c == '~' && i + 1 < pattern.size()) ++i;
    const std::size_t n = char_length(pattern, i);
    tokens_.push_back({Kind::kLiteral, static_cast<std::uint8_t>(n), static_cast<std::uint32_t>(literal_.size())});
    literal_.append(pattern.substr(i, n));
    i += n;
  }
}

bool WildcardPattern::matches(std::string_view subject) const {
  if (!has_wildcards_) return subject == literal_;
  // Greedy, remembering the last star: a later star supersedes an earlier
  // one, so one remembered position is enough and the walk stays linear in
  // the common cases.
  const std::size_t count = tokens_.size();
  std::size_t i = 0, j = 0;
  std::size_t star = count, star_j = 0;
  while (j < subject.size()) {
    if (i < count) {
      const Token& t = tokens_[i];
      if (t.kind == Kind::kAny) {
        star = i++;
        star_j = j;
        continue;
      }
      if (t.kind == Kind::kOne) {
        ++i;
        j += char_length(subject, j);
        continue;
      }
      if (subject.compare(j, t.length, literal_, t.offset, t.length) == 0 && char_length(subject, j) == t.length) {
        ++i;
        j += t.length;
        continue;
      }
    }
    if (star == count) return false;
    star_j += char_length(subject, star_j);
    j = star_j;
    i = star + 1;
  }
  while (i < count && tokens_[i].kind == Kind::kAny) ++i;
  return i == count;
}

}  // namespace tabvell::formula
