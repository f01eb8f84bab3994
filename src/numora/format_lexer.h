// FormatLexer: cuts a number-format code into lexical units. It classifies
// characters, glues escapes, quoted text, AM/PM markers and the keyword
// General, and tracks whether it stands inside square brackets. Positions are
// byte offsets; payloads are views into the code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "numora/format_error.h"

namespace numora {

enum class FormatTokenKind : uint8_t {
  Literal, Escaped, Quoted, Zero, Hash, Question, Dot, Comma, Semicolon, Percent,
  At, Star, Underscore, UpperE, LowerE, Plus, Minus, Slash, LetterY, LetterM,
  LetterD, LetterH, LetterS, LowerB, UpperB, OpenBracket, CloseBracket, AmPm,
  General, End,
};

struct FormatToken {
  FormatTokenKind kind = FormatTokenKind::End;
  std::string_view text;  // Literal/Escaped: the character; Quoted: the inner text; AmPm: as written
  size_t start = 0;       // inclusive
  size_t end = 0;         // exclusive
};

class FormatLexer {
 public:
  explicit FormatLexer(std::string_view code) : code_(code) {}

  // The next token; End forever once the code is exhausted.
  tabvell::Result<FormatToken, FormatParseError> next_format_token();

  std::string_view code() const { return code_; }

 private:
  std::string_view code_;
  size_t pos_ = 0;
  bool in_brackets_ = false;
  FormatTokenKind run_kind_ = FormatTokenKind::End;
  size_t run_left_ = 0;
  size_t run_pos_ = 0;
};

// Byte length of the UTF-8 character starting at `pos` (1 for a malformed or
// truncated sequence, so every byte is consumed exactly once).
size_t utf8_char_length(std::string_view s, size_t pos);

}  // namespace numora
