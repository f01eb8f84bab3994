/*
 * Turns the code text into tokens on demand, in one forward pass that copies nothing, so the
 * viewed text must outlive the lexer and its tokens. A call first hands out what is left of a run
 * found earlier, then tries the multi-character words, then runs, then single characters, and
 * falls back to a literal. The bracket flag carried between calls decides whether letters are
 * codes or plain text.
 */
#include "numora/format_lexer.h"

#include "base/unicode.h"

namespace numora {
namespace {

using tabvell::ascii_lower;

}  // namespace

size_t utf8_char_length(std::string_view s, size_t pos) {
  // Reads s[pos] unchecked, so the caller must pass a position inside the text.
  const auto lead = static_cast<unsigned char>(s[pos]);
  size_t len = 1;
  if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
  }
  // The bytes E2 82 AC give 3, but E2 82 at the end of the text gives 1, and the stray 82 is then
  // taken as a character of its own.
  if (len == 1 || pos + len > s.size()) return 1;
  for (size_t i = 1; i < len; ++i) {
    if ((static_cast<unsigned char>(s[pos + i]) & 0xC0) != 0x80) return 1;
  }
  return len;
}

tabvell::Result<FormatToken, FormatParseError> FormatLexer::next_format_token() {
  using K = FormatTokenKind;
  // pos_ already stands past the whole run, so its remaining bytes must go out before new text is
  // read.
  if (run_left_ > 0) {
    FormatToken t{run_kind_, code_.substr(run_pos_, 1), run_pos_, run_pos_ + 1};
    ++run_pos_;
    --run_left_;
    return t;
  }
  const size_t n = code_.size();
  if (pos_ >= n) return FormatToken{K::End, {}, n, n};

  const size_t start = pos_;
  const char c = code_[pos_];
  const size_t left = n - pos_;

  if (!in_brackets_ && (c == 'G' || c == 'g') && left >= 7 &&
      tabvell::ascii_equal_ignore_case(code_.substr(pos_, 7), "general")) {
    pos_ += 7;
    return FormatToken{K::General, code_.substr(start, 7), start, pos_};
  }
  if (!in_brackets_ && (c == 'A' || c == 'a')) {
    // Longest first: "am/p" also begins "am/pm", and matching it early would leave an "m" behind
    // to be read as a date letter.
    static constexpr std::string_view kMarkers[] = {"am/pm", "am/p", "a/p"};
    for (std::string_view m : kMarkers) {
      if (left >= m.size() && tabvell::ascii_equal_ignore_case(code_.substr(pos_, m.size()), m)) {
        pos_ += m.size();
        return FormatToken{K::AmPm, code_.substr(start, m.size()), start, pos_};
      }
    }
  }

  // Runs of one placeholder or one date letter come out one token per byte.
  K run = K::End;
  const char lc = ascii_lower(c);
  if (c == '0') {
    run = K::Zero;
  } else if (c == '#') {
    run = K::Hash;
  } else if (c == '?') {
    run = K::Question;
  } else if (!in_brackets_) {
    // Inside brackets letters stay literals, because parse_bracket gathers its text from those and
    // drops letter tokens: "[Red]" would arrive as "Re".
    switch (lc) {
      case 'y': run = K::LetterY; break;
      case 'm': run = K::LetterM; break;
      case 'd': run = K::LetterD; break;
      case 'h': run = K::LetterH; break;
      case 's': run = K::LetterS; break;
      default: break;
    }
  }
  if (run != K::End) {
    const bool letter = (c != '0' && c != '#' && c != '?');
    size_t end = pos_ + 1;
    while (end < n && (letter ? ascii_lower(code_[end]) == lc : code_[end] == c)) ++end;
    // For "yyy" at offset 0 this call returns bytes 0 to 1, pos_ becomes 3, and two more tokens
    // wait from offset 1.
    pos_ = end;
    if (end - start > 1) {
      run_kind_ = run;
      run_left_ = end - start - 1;
      run_pos_ = start + 1;
    }
    return FormatToken{run, code_.substr(start, 1), start, start + 1};
  }

  auto single = [&](K kind) {
    pos_ = start + 1;
    return FormatToken{kind, code_.substr(start, 1), start, pos_};
  };
  switch (c) {
    case '\\': {
      // pos_ stays on the backslash, so calling again reports the same error.
      if (start + 1 >= n) return tabvell::Err(FormatParseError{FormatParseError::Kind::UnexpectedEnd, start, '\\'});
      const size_t len = utf8_char_length(code_, start + 1);
      pos_ = start + 1 + len;
      return FormatToken{K::Escaped, code_.substr(start + 1, len), start, pos_};
    }
    case '"': {
      const size_t close = code_.find('"', start + 1);
      if (close == std::string_view::npos) {
        return tabvell::Err(FormatParseError{FormatParseError::Kind::UnexpectedEnd, start, '"'});
      }
      pos_ = close + 1;
      return FormatToken{K::Quoted, code_.substr(start + 1, close - start - 1), start, pos_};
    }
    // A flag, not a depth: after a nested "[" the first "]" token still ends the bracket state.
    case '[': in_brackets_ = true; return single(K::OpenBracket);
    case ']': in_brackets_ = false; return single(K::CloseBracket);
    case '.': return single(K::Dot);
    case ',': return single(K::Comma);
    case ';': return single(K::Semicolon);
    case '%': return single(K::Percent);
    case '@': return single(K::At);
    case '*': return single(K::Star);
    case '_': return single(K::Underscore);
    case '+': return single(K::Plus);
    case '-': return single(K::Minus);
    case '/': return single(K::Slash);
    case 'E': return single(K::UpperE);
    case 'e': return single(in_brackets_ ? K::Literal : K::LowerE);
    case 'b': return single(in_brackets_ ? K::Literal : K::LowerB);
    case 'B': return single(in_brackets_ ? K::Literal : K::UpperB);
    default: break;
  }
  const size_t len = utf8_char_length(code_, start);
  pos_ = start + len;
  return FormatToken{K::Literal, code_.substr(start, len), start, pos_};
}

}  // namespace numora
