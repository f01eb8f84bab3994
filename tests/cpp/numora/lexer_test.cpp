// Format-code lexer: token kinds, payloads and spans.
#include <gtest/gtest.h>

#include <string>

#include "numora/format_lexer.h"

namespace {

using numora::FormatLexer;
using numora::FormatParseError;
using numora::FormatTokenKind;

// The name is looked up by the numeric value of the kind, so a token kind added to the enum needs
// its name at the same place here.
const char* kind_name(FormatTokenKind k) {
  static const char* const kNames[] = {
      "Literal", "Escaped", "Quoted", "Zero", "Hash", "Question", "Dot", "Comma", "Semicolon", "Percent",
      "At", "Star", "Underscore", "UpperE", "LowerE", "Plus", "Minus", "Slash", "LetterY", "LetterM",
      "LetterD", "LetterH", "LetterS", "LowerB", "UpperB", "OpenBracket", "CloseBracket", "AmPm",
      "General", "End"};
  return kNames[static_cast<int>(k)];
}

// Tokens up to and including End, as "Kind" or "Kind(payload)", space separated.
std::string lex(std::string_view code) {
  FormatLexer lexer(code);
  std::string out;
  // The bound keeps a lexer that never reaches End from hanging the test. After 1000 tokens the
  // text ends in "...no End", which matches none of the expected strings.
  for (int guard = 0; guard < 1000; ++guard) {
    auto t = lexer.next_format_token();
    // An error closes the text with its byte position and opening character, after the tokens read
    // before it: a"bc gives "Literal(a) error@1" followed by the quote.
    if (!t) return out + (out.empty() ? "" : " ") + "error@" + std::to_string(t.error().position) + t.error().opener;
    if (!out.empty()) out += ' ';
    out.append(kind_name(t->kind));
    const auto k = t->kind;
    // Only these kinds show their text. The parentheses are written for an empty payload too, so a
    // pair of quotes with nothing between them gives "Quoted()".
    if (k == FormatTokenKind::Literal || k == FormatTokenKind::Escaped || k == FormatTokenKind::Quoted ||
        k == FormatTokenKind::AmPm) {
      out.push_back('(');
      out.append(t->text);
      out.push_back(')');
    }
    if (k == FormatTokenKind::End) return out;
  }
  return out + " ...no End";
}

// The same letter lexes differently inside brackets: h and a lower-case e become literals and
// General is not taken as a keyword, while an upper-case E stays UpperE. Brackets do not nest, so
// in "[[h]m" the one closing bracket ends the state and m is a month letter again. A keyword that
// is cut short, as in "Genera", falls back to its single letters.
TEST(FormatLexer, TokenSequences) {
  struct Case {
    const char* code;
    const char* tokens;
  } cases[] = {
      {"GENERAL", "General End"},
      {"general", "General End"},
      {"Generals", "General LetterS End"},
      {"Genera", "Literal(G) LowerE Literal(n) LowerE Literal(r) Literal(a) End"},
      {"am/p", "AmPm(am/p) End"},
      {"AM/PMX", "AmPm(AM/PM) Literal(X) End"},
      {"A/", "Literal(A) Slash End"},
      {"Am/pm", "AmPm(Am/pm) End"},
      {"[h]:mm", "OpenBracket Literal(h) CloseBracket Literal(:) LetterM LetterM End"},
      {"[RED]", "OpenBracket Literal(R) UpperE Literal(D) CloseBracket End"},
      {"[Red]", "OpenBracket Literal(R) Literal(e) Literal(d) CloseBracket End"},
      {"[General]", "OpenBracket Literal(G) Literal(e) Literal(n) Literal(e) Literal(r) Literal(a) Literal(l) "
                    "CloseBracket End"},
      {"[A/P]", "OpenBracket Literal(A) Slash Literal(P) CloseBracket End"},
      {"\\\"", "Escaped(\") End"},
      {"\"\"", "Quoted() End"},
      {"\"a\\b\"", "Quoted(a\\b) End"},
      {"\xE2\x82\xAC", "Literal(\xE2\x82\xAC) End"},
      {"yYyy", "LetterY LetterY LetterY LetterY End"},
      {"0#", "Zero Hash End"},
      {"]]0", "CloseBracket CloseBracket Zero End"},
      {"bBeE", "LowerB UpperB LowerE UpperE End"},
      {"[bBeE]", "OpenBracket Literal(b) Literal(B) Literal(e) UpperE CloseBracket End"},
      {".,;%@*_+-/$(", "Dot Comma Semicolon Percent At Star Underscore Plus Minus Slash Literal($) Literal(() End"},
      {"[[h]m", "OpenBracket OpenBracket Literal(h) CloseBracket LetterM End"},
      // Quoted text and escapes leave the bracket state alone.
      {"[\"]\"h", "OpenBracket Quoted(]) Literal(h) End"},
      {"\\", "error@0\\"},
      {"a\"bc", "Literal(a) error@1\""},
      // A malformed UTF-8 byte is one literal byte.
      {"\xE2\x82", "Literal(\xE2) Literal(\x82) End"},
  };
  for (const auto& c : cases) EXPECT_EQ(lex(c.code), c.tokens) << "code: " << c.code;
}

// Spans are half open and count bytes, not characters. End has an empty span at the length of the
// code, and asking again returns the same End.
TEST(FormatLexer, SpansAreByteOffsetsAndEndRepeats) {
  FormatLexer lexer("000");
  for (size_t i = 0; i < 3; ++i) {
    auto t = lexer.next_format_token();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->kind, FormatTokenKind::Zero);
    EXPECT_EQ(t->start, i);
    EXPECT_EQ(t->end, i + 1);
  }
  for (int i = 0; i < 2; ++i) {
    auto t = lexer.next_format_token();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->kind, FormatTokenKind::End);
    EXPECT_EQ(t->start, 3u);
    EXPECT_EQ(t->end, 3u);
  }
  // The euro sign takes three bytes, so its span is 1 to 4. The escape's span includes its
  // backslash (4 to 6) and the quoted text's span both quotes (6 to 10), though their payloads
  // leave these out.
  FormatLexer euro("x\xE2\x82\xAC\\\"\"ab\"");
  std::vector<std::pair<size_t, size_t>> spans;
  while (true) {
    auto t = euro.next_format_token();
    ASSERT_TRUE(t);
    spans.emplace_back(t->start, t->end);
    // Leaves only after the span is stored, so the empty span of End is compared as well.
    if (t->kind == FormatTokenKind::End) break;
  }
  std::vector<std::pair<size_t, size_t>> want = {{0, 1}, {1, 4}, {4, 6}, {6, 10}, {10, 10}};
  EXPECT_EQ(spans, want);
}

}  // namespace
