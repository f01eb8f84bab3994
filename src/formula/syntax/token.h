// Tokens of formula text and the tokenizer that produces them one at a time
// for the parser. The tokenizer has no failures of its own: a character that
// starts no token becomes an Unknown token, which the parser reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formula/syntax/core_bridge.h"

namespace tabvell::formula {

// The order is the token's index.
enum class TokenKind : std::uint8_t {
  Number,
  String,
  Boolean,
  Error,
  Identifier,
  CellRef,
  SheetRef,
  Plus,
  Minus,
  Star,
  Slash,
  Caret,
  Percent,
  Ampersand,
  At,
  Hash,
  Equal,
  NotEqual,
  LessThan,
  LessEqual,
  GreaterThan,
  GreaterEqual,
  Colon,
  Comma,
  Semicolon,
  LeftParen,
  RightParen,
  LeftBrace,
  RightBrace,
  BracketExpr,
  Space,
  Unknown,
  Eof,
};

// One token. Only the payload field of its kind is meaningful: `number`
// (Number), `boolean` (Boolean), `error` (Error), `text` (String, Identifier,
// CellRef, SheetRef, BracketExpr, and the one character of Unknown).
struct FormulaToken {
  TokenKind kind = TokenKind::Eof;
  bool boolean = false;
  CellError error = CellError::Null;
  double number = 0;
  std::string text;

  bool operator==(const FormulaToken& other) const;
};

// The debug form used in parse messages: RightParen, Number(1.0),
// String("a"), Boolean(true), Error(Ref), Unknown('!').
std::string debug_string(const FormulaToken& token);
// The debug form of a token kind that carries no payload.
std::string_view token_kind_name(TokenKind kind);

// Byte length of the white-space character at `pos` (the Unicode White_Space
// set), or 0 when there is none or `pos` is at the end.
std::size_t non_ascii_whitespace_length(std::string_view text, std::size_t pos);
inline std::size_t whitespace_length(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  const auto c = static_cast<unsigned char>(text[pos]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  return c < 0xC2 ? 0 : non_ascii_whitespace_length(text, pos);
}
// The text without white space at either end.
std::string_view trim_whitespace(std::string_view text);

// Scans formula text (without its leading "=") on demand. `current` is the
// token read ahead; `next_token` replaces it, turning whitespace between two
// operands into the intersection operator.
// Where the number literal that starts at `start` (a digit, or a point
// before one) ends: its digits, a fraction and an exponent. The tokenizer's
// number tokens end there, and so does a scan of a text that passes over
// numbers.
std::size_t number_literal_end(std::string_view s, std::size_t start);

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view input) : input_(input) {}

  // Reads the next token into current(), applying the whitespace rule.
  void next_token();
  const FormulaToken& current() const { return current_; }
  FormulaToken& current() { return current_; }

  // Skips whitespace and scans one token at pos(); Eof at the end.
  FormulaToken scan_token();
  void skip_whitespace();

  std::string_view input() const { return input_; }
  std::size_t pos() const { return pos_; }
  // Byte offsets of the current token in the input (start after any
  // whitespace, end after the token).
  std::size_t current_start() const { return current_start_; }
  std::size_t current_end() const { return current_end_; }

 private:
  void scan_into(FormulaToken& token);
  void scan_string(FormulaToken& token);
  void scan_number(FormulaToken& token);
  void scan_quoted_sheet(FormulaToken& token);
  void scan_bracket(FormulaToken& token);
  void scan_identifier(FormulaToken& token);
  void scan_unknown(FormulaToken& token);
  bool backslash_name(std::size_t pos) const;

  std::string_view input_;
  std::size_t pos_ = 0;
  std::size_t current_start_ = 0;
  std::size_t current_end_ = 0;
  FormulaToken current_;
  bool has_current_ = false;
};

// Whether formula text (with or without its leading "=") has a word that
// is a name (or a function's name): a quick test before a full parse, for
// a writer that needs every name its formulas use.
bool may_hold_a_name(std::string_view formula);

// Whether formula text has a word that calls a function a binary save
// lists in its tables: one the catalogue has no BIFF number for, one
// numbered past `last_number` (newer than the format), or, with `add_ins`,
// an add-in's (is_addin_function_number); or, with `names`, a word that is a name.
// A quick test before the full parse a writer makes to list what its
// formulas use, which formulas calling plain functions alone do not need.
bool may_call_listed_function(std::string_view formula, bool names, std::uint16_t last_number, bool add_ins);

}  // namespace tabvell::formula
