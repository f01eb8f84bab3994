#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "base/number_text.h"
#include "base/utf.h"
#include "formula/catalogue/catalogue.h"
#include "formula/kernels/text_case.h"
#include "formula/syntax/biff.h"
#include "formula/syntax/token.h"

namespace tabvell::formula {
namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ascii_upper(std::string_view a, std::string_view upper) {
  if (a.size() != upper.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char c = (a[i] >= 'a' && a[i] <= 'z') ? static_cast<char>(a[i] - 32) : a[i];
    if (c != upper[i]) return false;
  }
  return true;
}

}  // namespace

std::size_t non_ascii_whitespace_length(std::string_view s, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  const auto at = [&](std::size_t i) -> unsigned {
    return pos + i < s.size() ? static_cast<unsigned char>(s[pos + i]) : 0u;
  };
  if (b0 == 0xC2) return (at(1) == 0x85 || at(1) == 0xA0) ? 2 : 0;
  if (b0 == 0xE1) return (at(1) == 0x9A && at(2) == 0x80) ? 3 : 0;
  if (b0 == 0xE2) {
    const unsigned b1 = at(1), b2 = at(2);
    if (b1 == 0x80) {
      return ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) ? 3 : 0;
    }
    return (b1 == 0x81 && b2 == 0x9F) ? 3 : 0;
  }
  if (b0 == 0xE3) return (at(1) == 0x80 && at(2) == 0x80) ? 3 : 0;
  return 0;
}

std::string_view trim_whitespace(std::string_view text) {
  std::size_t start = 0;
  while (std::size_t n = whitespace_length(text, start)) start += n;
  text.remove_prefix(start);
  // Usually the text ends in an ASCII character: trim ASCII blanks from the
  // end directly.
  std::size_t back = text.size();
  while (back > 0) {
    const auto c = static_cast<unsigned char>(text[back - 1]);
    if (c >= 0x80) break;
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
      --back;
      continue;
    }
    return text.substr(0, back);
  }
  // Scan forward for the last non-white character: white space is found by
  // its first byte, so the end is the offset after the last character that
  // is not white.
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (std::size_t n = whitespace_length(text, i)) {
      i += n;
    } else {
      i += decode_utf8(text, i).length;
      end = i;
    }
  }
  return text.substr(0, end);
}

namespace {

// The non-ASCII character at `pos` when it is a letter that may start a name;
// its byte length, else 0.
std::size_t unicode_name_start(std::string_view s, std::size_t pos) {
  if (pos >= s.size() || static_cast<unsigned char>(s[pos]) < 0x80) return 0;
  const Utf8Step step = decode_utf8(s, pos);
  return step.valid && is_name_start_char(step.code_point) ? step.length : 0;
}

// The katakana middle dot joins words inside names and unquoted sheet names
// ("ア・イ!A1") in files from Japanese versions of spreadsheet programs,
// though it is punctuation and not a letter.
constexpr char32_t kKatakanaMiddleDot = 0x30FB;

std::size_t unicode_name_char(std::string_view s, std::size_t pos) {
  if (pos >= s.size() || static_cast<unsigned char>(s[pos]) < 0x80) return 0;
  const Utf8Step step = decode_utf8(s, pos);
  return step.valid && (is_name_char(step.code_point) || step.code_point == kKatakanaMiddleDot) ? step.length : 0;
}

// An optional "$", ASCII letters, an optional "$", digits, nothing else.
bool has_cell_reference_shape(std::string_view w) {
  std::size_t i = 0;
  if (i < w.size() && w[i] == '$') ++i;
  const std::size_t letters = i;
  while (i < w.size() && is_ascii_letter(w[i])) ++i;
  if (i == letters) return false;
  if (i < w.size() && w[i] == '$') ++i;
  const std::size_t digits = i;
  while (i < w.size() && is_digit(w[i])) ++i;
  return i > digits && i == w.size();
}

// Whether a word of cell-reference shape names a cell of the sheet: column
// XFD and row 1048576 at most, row 1 at least. Any other is a name (Vlook1,
// A0), as spreadsheets read it: a file may hold =a0, whose cached value is
// #NAME?, and its formula must come back on a save.
bool within_sheet(std::string_view w) {
  std::size_t i = w.front() == '$' ? 1 : 0;
  std::uint64_t col = 0;
  for (; i < w.size() && is_ascii_letter(w[i]); ++i) {
    col = col * 26 + static_cast<std::uint64_t>((w[i] | 0x20) - 'a' + 1);
    if (col > 16384) return false;
  }
  if (w[i] == '$') ++i;
  std::uint64_t row = 0;
  for (; i < w.size(); ++i) {
    row = row * 10 + static_cast<std::uint64_t>(w[i] - '0');
    if (row > 1048576) return false;
  }
  return row != 0;
}

bool ends_operand(TokenKind k) {
  switch (k) {
    case TokenKind::Number:
    case TokenKind::String:
    case TokenKind::Boolean:
    case TokenKind::Error:
    case TokenKind::Identifier:
    case TokenKind::CellRef:
    case TokenKind::Percent:
    case TokenKind::Hash:
    case TokenKind::RightParen:
    case TokenKind::RightBrace:
    case TokenKind::BracketExpr:
      return true;
    default:
      return false;
  }
}

void set_kind(FormulaToken& t, TokenKind k) {
  t.kind = k;
  t.text.clear();
}

constexpr std::string_view kKindNames[] = {
    "Number",      "String",    "Boolean",     "Error",      "Identifier",   "CellRef",
    "SheetRef",    "Plus",      "Minus",       "Star",       "Slash",        "Caret",
    "Percent",     "Ampersand", "At",          "Hash",       "Equal",        "NotEqual",
    "LessThan",    "LessEqual", "GreaterThan", "GreaterEqual", "Colon",      "Comma",
    "Semicolon",   "LeftParen", "RightParen",  "LeftBrace",  "RightBrace",   "BracketExpr",
    "Space",       "Unknown",   "Eof"};

void append_escaped(std::string& out, std::string_view text, char quote) {
  static const char kHex[] = "0123456789abcdef";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == quote || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7F) {
      out += "\\u{";
      if (u >= 0x10) out += kHex[u >> 4];
      out += kHex[u & 0xF];
      out += '}';
    } else {
      out += c;
    }
  }
}

}  // namespace

bool FormulaToken::operator==(const FormulaToken& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case TokenKind::Number: return number == o.number;
    case TokenKind::Boolean: return boolean == o.boolean;
    case TokenKind::Error: return error == o.error;
    case TokenKind::String:
    case TokenKind::Identifier:
    case TokenKind::CellRef:
    case TokenKind::SheetRef:
    case TokenKind::BracketExpr:
    case TokenKind::Unknown:
      return text == o.text;
    default:
      return true;
  }
}

std::string_view token_kind_name(TokenKind kind) {
  return kKindNames[static_cast<std::size_t>(kind)];
}

std::string debug_string(const FormulaToken& t) {
  std::string out(token_kind_name(t.kind));
  switch (t.kind) {
    case TokenKind::Number:
      out += '(';
      out += format_double(t.number);
      if (std::isfinite(t.number) && t.number == std::trunc(t.number)) out += ".0";
      out += ')';
      break;
    case TokenKind::Boolean:
      out += t.boolean ? "(true)" : "(false)";
      break;
    case TokenKind::Error:
      out += '(';
      out += cell_error_name(t.error);
      out += ')';
      break;
    case TokenKind::String:
    case TokenKind::Identifier:
    case TokenKind::CellRef:
    case TokenKind::SheetRef:
    case TokenKind::BracketExpr:
      out += "(\"";
      append_escaped(out, t.text, '"');
      out += "\")";
      break;
    case TokenKind::Unknown:
      out += "('";
      append_escaped(out, t.text, '\'');
      out += "')";
      break;
    default:
      break;
  }
  return out;
}

// A defined name may begin with a backslash ("\Total"); a backslash with
// no name after it is no word.
bool Tokenizer::backslash_name(std::size_t pos) const {
  if (pos + 1 >= input_.size() || input_[pos] != '\\') return false;
  const char c = input_[pos + 1];
  return is_ascii_letter(c) || is_digit(c) || c == '_' || c == '.' || unicode_name_char(input_, pos + 1) != 0;
}

bool may_hold_a_name(std::string_view formula) {
  if (formula.starts_with('=')) formula.remove_prefix(1);
  Tokenizer tokens(formula);
  for (;;) {
    tokens.next_token();
    const TokenKind kind = tokens.current().kind;
    if (kind == TokenKind::Identifier) return true;
    if (kind == TokenKind::Eof) return false;
  }
}

bool may_call_listed_function(std::string_view formula, bool names, std::uint16_t last_number, bool add_ins) {
  if (formula.starts_with('=')) formula.remove_prefix(1);
  Tokenizer tokens(formula);
  tokens.next_token();
  for (;;) {
    const TokenKind kind = tokens.current().kind;
    if (kind == TokenKind::Eof) return false;
    if (kind != TokenKind::Identifier) {
      tokens.next_token();
      continue;
    }
    // A word is a call when "(" follows it, as the parser reads it; the
    // token after it is looked at in its own turn.
    const FunctionDescriptor* called = function_for_call(tokens.current().text);
    tokens.next_token();
    if (tokens.current().kind != TokenKind::LeftParen) {
      if (names) return true;
      continue;
    }
    if (!called || !called->biff_number || *called->biff_number > last_number) return true;
    if (add_ins && is_addin_function_number(*called->biff_number)) return true;
  }
}

void Tokenizer::skip_whitespace() {
  while (std::size_t n = whitespace_length(input_, pos_)) pos_ += n;
}

void Tokenizer::next_token() {
  const bool operand_before = has_current_ && ends_operand(current_.kind);
  has_current_ = true;
  if (operand_before && pos_ < input_.size() && input_[pos_] != '\n' &&
      whitespace_length(input_, pos_) != 0) {
    const std::size_t ws_start = pos_;
    skip_whitespace();
    bool space = false;
    if (pos_ < input_.size()) {
      const char c = input_[pos_];
      if (c == '(' && current_.kind == TokenKind::Identifier) {
        // A blank between a function name and its argument list is no
        // intersection: SUM (A1) is a call.
        space = function_for_call(current_.text) == nullptr;
      } else if (is_ascii_letter(c) || is_digit(c) || c == '$' || c == '\'' || c == '_' || backslash_name(pos_) ||
                 c == '(' || unicode_name_start(input_, pos_) != 0) {
        space = true;
      }
    }
    if (space) {
      set_kind(current_, TokenKind::Space);
      current_start_ = ws_start;
      current_end_ = pos_;
      return;
    }
  }
  scan_into(current_);
}

FormulaToken Tokenizer::scan_token() {
  FormulaToken t;
  scan_into(t);
  return t;
}

void Tokenizer::scan_into(FormulaToken& t) {
  skip_whitespace();
  current_start_ = pos_;
  if (pos_ >= input_.size()) {
    set_kind(t, TokenKind::Eof);
    current_end_ = pos_;
    return;
  }
  const char c = input_[pos_];
  const auto single = [&](TokenKind k) {
    set_kind(t, k);
    ++pos_;
  };
  switch (c) {
    case '"': scan_string(t); break;
    case '%': single(TokenKind::Percent); break;
    case '&': single(TokenKind::Ampersand); break;
    case '(': single(TokenKind::LeftParen); break;
    case ')': single(TokenKind::RightParen); break;
    case '*': single(TokenKind::Star); break;
    case '+': single(TokenKind::Plus); break;
    case ',': single(TokenKind::Comma); break;
    case '-': single(TokenKind::Minus); break;
    case '/': single(TokenKind::Slash); break;
    case ':': single(TokenKind::Colon); break;
    case ';': single(TokenKind::Semicolon); break;
    case '=': single(TokenKind::Equal); break;
    case '@': single(TokenKind::At); break;
    case '^': single(TokenKind::Caret); break;
    case '{': single(TokenKind::LeftBrace); break;
    case '}': single(TokenKind::RightBrace); break;
    case '<':
      ++pos_;
      if (pos_ < input_.size() && input_[pos_] == '=') {
        ++pos_;
        set_kind(t, TokenKind::LessEqual);
      } else if (pos_ < input_.size() && input_[pos_] == '>') {
        ++pos_;
        set_kind(t, TokenKind::NotEqual);
      } else {
        set_kind(t, TokenKind::LessThan);
      }
      break;
    case '>':
      ++pos_;
      if (pos_ < input_.size() && input_[pos_] == '=') {
        ++pos_;
        set_kind(t, TokenKind::GreaterEqual);
      } else {
        set_kind(t, TokenKind::GreaterThan);
      }
      break;
    case '.':
      if (pos_ + 1 < input_.size() && is_digit(input_[pos_ + 1])) {
        scan_number(t);
      } else {
        scan_unknown(t);
      }
      break;
    case '\'': scan_quoted_sheet(t); break;
    case '[': scan_bracket(t); break;
    default:
      if (is_digit(c)) {
        scan_number(t);
      } else if (is_ascii_letter(c) || c == '_' || c == '$' || c == '#' || backslash_name(pos_) ||
                 unicode_name_start(input_, pos_) != 0) {
        scan_identifier(t);
      } else {
        scan_unknown(t);
      }
      break;
  }
  current_end_ = pos_;
}

void Tokenizer::scan_unknown(FormulaToken& t) {
  const std::size_t len = decode_utf8(input_, pos_).length;
  set_kind(t, TokenKind::Unknown);
  t.text.assign(input_.substr(pos_, len));
  pos_ += len;
}

void Tokenizer::scan_string(FormulaToken& t) {
  set_kind(t, TokenKind::String);
  ++pos_;  // opening quote
  std::size_t run = pos_;
  while (pos_ < input_.size()) {
    if (input_[pos_] == '"') {
      t.text.append(input_.substr(run, pos_ - run));
      if (pos_ + 1 < input_.size() && input_[pos_ + 1] == '"') {
        t.text += '"';
        pos_ += 2;
        run = pos_;
        continue;
      }
      ++pos_;  // closing quote
      return;
    }
    ++pos_;
  }
  // No closing quote: the string runs to the end of the input.
  t.text.append(input_.substr(run));
}

std::size_t number_literal_end(std::string_view s, std::size_t i) {
  while (i < s.size() && is_digit(s[i])) ++i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && is_digit(s[i])) ++i;
  }
  return i;
}

void Tokenizer::scan_number(FormulaToken& t) {
  const std::size_t start = pos_;
  pos_ = number_literal_end(input_, pos_);
  set_kind(t, TokenKind::Number);
  // A text that is no decimal number (an exponent mark without digits) is 0.
  t.number = parse_double(input_.substr(start, pos_ - start)).value_or(0.0);
}

void Tokenizer::scan_quoted_sheet(FormulaToken& t) {
  ++pos_;  // opening apostrophe
  std::string name;
  std::size_t run = pos_;
  bool closed = false;
  while (pos_ < input_.size()) {
    if (input_[pos_] == '\'') {
      name.append(input_.substr(run, pos_ - run));
      if (pos_ + 1 < input_.size() && input_[pos_ + 1] == '\'') {
        name += '\'';
        pos_ += 2;
        run = pos_;
        continue;
      }
      ++pos_;
      closed = true;
      break;
    }
    ++pos_;
  }
  if (closed && pos_ < input_.size() && input_[pos_] == '!') {
    ++pos_;
    set_kind(t, TokenKind::SheetRef);
    t.text = std::move(name);
    return;
  }
  set_kind(t, TokenKind::Unknown);
  t.text.assign(1, '\'');
}

void Tokenizer::scan_bracket(FormulaToken& t) {
  const std::size_t start = pos_ + 1;
  std::size_t depth = 0;
  for (std::size_t i = start; i < input_.size(); ++i) {
    if (input_[i] == '[') {
      ++depth;
    } else if (input_[i] == ']') {
      if (depth == 0) {
        set_kind(t, TokenKind::BracketExpr);
        t.text.assign(input_.substr(start, i - start));
        pos_ = i + 1;
        return;
      }
      --depth;
    }
  }
  set_kind(t, TokenKind::Unknown);
  t.text.assign(1, '[');
  pos_ = input_.size();
}

void Tokenizer::scan_identifier(FormulaToken& t) {
  const std::size_t start = pos_;
  if (input_[pos_] == '#') {
    if (pos_ + 1 < input_.size() && is_ascii_letter(input_[pos_ + 1])) {
      // "#GETTING_DATA" is the one literal with an underscore: the word is
      // taken with underscores first and, when that is no literal, only up
      // to its first underscore.
      std::size_t len = 1, cut = 0;
      for (; start + len < input_.size(); ++len) {
        const char c = input_[start + len];
        if (c == '_') {
          if (cut == 0) cut = len;
        } else if (!(is_ascii_letter(c) || is_digit(c) || c == '/' || c == '?' || c == '!')) {
          break;
        }
      }
      std::optional<CellError> e = parse_error_literal(input_.substr(start, len));
      if (!e && cut != 0) {
        len = cut;
        e = parse_error_literal(input_.substr(start, len));
      }
      // A literal followed by an operator ("#N/A/2", "#DIV/0!/2"): the
      // longest literal the word starts with, the rest read after it. One
      // followed by a letter or digit stays a word ("#REF!A1" is what a
      // reference to a deleted sheet becomes). Literals are short, so only
      // the first few lengths are tried.
      constexpr std::size_t kLongestLiteral = 16;
      for (std::size_t shorter = std::min(len, kLongestLiteral + 1); !e && shorter-- > 2;) {
        const char after = input_[start + shorter];
        if (is_ascii_letter(after) || is_digit(after)) continue;
        if (auto prefix = parse_error_literal(input_.substr(start, shorter))) {
          e = prefix;
          len = shorter;
        }
      }
      pos_ = start + len;
      if (e) {
        set_kind(t, TokenKind::Error);
        t.error = *e;
      } else {
        set_kind(t, TokenKind::Identifier);
        t.text.assign(input_.substr(start, len));
      }
    } else {
      ++pos_;
      set_kind(t, TokenKind::Hash);
    }
    return;
  }
  // One look-up per ASCII byte of the word (every reference and name of a
  // formula passes here).
  static constexpr auto kWordByte = [] {
    std::array<bool, 256> t{};
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = t[c + 32] = true;
    for (int c = '0'; c <= '9'; ++c) t[c] = true;
    t['$'] = t['.'] = t['_'] = t['\\'] = true;
    return t;
  }();
  std::size_t i = pos_;
  while (i < input_.size()) {
    const auto c = static_cast<unsigned char>(input_[i]);
    if (kWordByte[c]) {
      ++i;
    } else if (const std::size_t n = c < 0x80 ? 0 : unicode_name_char(input_, i)) {
      i += n;
    } else {
      break;
    }
  }
  pos_ = i;
  const std::string_view word = input_.substr(start, pos_ - start);
  const char next = pos_ < input_.size() ? input_[pos_] : '\0';
  if (next == '!') {
    ++pos_;
    set_kind(t, TokenKind::SheetRef);
    t.text.assign(word);
    return;
  }
  if (next != '(') {
    // Compared by ASCII letter case: a word with other letters that would
    // upper-case to TRUE (such as one with a long s) stays a name.
    const bool is_true = equals_ascii_upper(word, "TRUE");
    if (is_true || equals_ascii_upper(word, "FALSE")) {
      set_kind(t, TokenKind::Boolean);
      t.boolean = is_true;
      return;
    }
  }
  if (next != '(' && next != '[' && has_cell_reference_shape(word) && within_sheet(word)) {
    set_kind(t, TokenKind::CellRef);
  } else {
    set_kind(t, TokenKind::Identifier);
  }
  t.text.assign(word);
}

}  // namespace tabvell::formula
