/*
 * Feeds short formula texts to a Tokenizer and compares the tokens, printed as one line, with an
 * expected line. The helper tokens() advances the tokenizer and prints its current token until
 * Eof, and the tests hand it single inputs or tables of input and expected text. The cases centre
 * on context: the same word or blank gives different tokens depending on what stands next to it.
 * The last test builds tokens by hand and fixes the debug form that the other expectations rely
 * on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "formula/syntax/token.h"

namespace tabvell::formula {
namespace {

// The tokens of an input in debug form, separated by blanks, Eof left out.
std::string tokens(std::string_view input) {
  // A new tokenizer has to be advanced once before its current token is read, so the loop calls
  // next_token first.
  Tokenizer t(input);
  std::string out;
  // The cap turns a tokenizer that stops moving forward into a failed comparison instead of an
  // endless loop.
  for (int guard = 0; guard < 1000; ++guard) {
    t.next_token();
    if (t.current().kind == TokenKind::Eof) break;
    if (!out.empty()) out += ' ';
    out += debug_string(t.current());
  }
  return out;
}

// The expected text must match in full, with one blank between tokens; a blank that was itself
// scanned as a token appears as the word Space.
struct Case {
  const char* input;
  const char* expected;
};

// The character after a word decides its kind: TRUE alone is a boolean, before "(" a name and
// before "!" a sheet. A number ends where it can no longer continue, so "1.2.3" gives 1.2 and then
// .3, while an exponent without digits is taken in and the number reads as 0.
TEST(Tokenizer, ScansLiteralsAndWords) {
  // An error literal followed directly by a letter or digit is not recognized, so "#N/A2" is one
  // name, yet an underscore ends it, as in "#N/A_x". A quoted name needs "!" behind it, and a
  // bracket its closing partner; otherwise the opening character comes out as Unknown and no
  // further token follows. Leading zeros in a row number are accepted, but row 0 makes the word a
  // name.
  const Case cases[] = {
      {"1e", "Number(0.0)"},
      {"1E+", "Number(0.0)"},
      {"1.", "Number(1.0)"},
      {".5", "Number(0.5)"},
      {".x", "Unknown('.') Identifier(\"x\")"},
      {"1e400", "Number(inf)"},
      {"1.2.3", "Number(1.2) Number(0.3)"},
      {"2.5E-3", "Number(0.0025)"},
      {"\"a\"\"b\"", "String(\"a\\\"b\")"},
      {"\"abc", "String(\"abc\")"},
      {"\"\"", "String(\"\")"},
      {"true", "Boolean(true)"},
      {"FALSE", "Boolean(false)"},
      {"TRUE(", "Identifier(\"TRUE\") LeftParen"},
      {"TRUE!A1", "SheetRef(\"TRUE\") CellRef(\"A1\")"},
      {"A1 $A$1 a1 A$1", "CellRef(\"A1\") Space CellRef(\"$A$1\") Space CellRef(\"a1\") Space CellRef(\"A$1\")"},
      {"A1(", "Identifier(\"A1\") LeftParen"},
      {"Table1[Col]", "Identifier(\"Table1\") BracketExpr(\"Col\")"},
      {"A$$1", "Identifier(\"A$$1\")"},
      {"$1", "Identifier(\"$1\")"},
      {"R1C1", "Identifier(\"R1C1\")"},
      {"A1.5", "Identifier(\"A1.5\")"},
      // Beyond the last column or row a word of reference shape is a name.
      {"XFD1048576", "CellRef(\"XFD1048576\")"},
      {"XFE1", "Identifier(\"XFE1\")"},
      {"Vlook1", "Identifier(\"Vlook1\")"},
      {"A1048577", "Identifier(\"A1048577\")"},
      {"a0", "Identifier(\"a0\")"},
      {"$A$00", "Identifier(\"$A$00\")"},
      {"A01", "CellRef(\"A01\")"},
      {"_xlfn.CONCAT(", "Identifier(\"_xlfn.CONCAT\") LeftParen"},
      {"#N/A", "Error(Na)"},
      {"#n/a", "Error(Na)"},
      {"#DIV/0!", "Error(Div0)"},
      {"#REF!", "Error(Ref)"},
      {"#REF!A1", "Identifier(\"#REF!A1\")"},
      {"#", "Hash"},
      {"#1", "Hash Number(1.0)"},
      {"#(", "Hash LeftParen"},
      {"#:", "Hash Colon"},
      {"#GETTING_DATA", "Error(GettingData)"},
      {"#getting_data+1", "Error(GettingData) Plus Number(1.0)"},
      {"#GETTING_DATAX", "Identifier(\"#GETTING\") Identifier(\"_DATAX\")"},
      {"#N/A_x", "Error(Na) Identifier(\"_x\")"},
      // A literal followed by an operator ends before it.
      {"#N/A/2", "Error(Na) Slash Number(2.0)"},
      {"#DIV/0!/#N/A", "Error(Div0) Slash Error(Na)"},
      {"#NUM!?", "Error(Num) Unknown('?')"},
      {"#N/A2", "Identifier(\"#N/A2\")"},
      {"#SPILL! #CALC!", "Error(Spill) Error(Calc)"},
      // Literals that no cell can hold are no error values.
      {"#FIELD!", "Identifier(\"#FIELD!\")"},
      {"#CONNECT!", "Identifier(\"#CONNECT!\")"},
      {"#BLOCKED!", "Identifier(\"#BLOCKED!\")"},
      {"#UNKNOWN!", "Identifier(\"#UNKNOWN!\")"},
      {"'It''s'!A1", "SheetRef(\"It's\") CellRef(\"A1\")"},
      {"'abc'", "Unknown('\\'')"},
      {"'abc", "Unknown('\\'')"},
      {"'Jan:Mar'!A1", "SheetRef(\"Jan:Mar\") CellRef(\"A1\")"},
      {"[1]Sheet1!A1", "BracketExpr(\"1\") SheetRef(\"Sheet1\") CellRef(\"A1\")"},
      {"[[#Headers],[Col]]", "BracketExpr(\"[#Headers],[Col]\")"},
      {"[abc", "Unknown('[')"},
      {"]", "Unknown(']')"},
      {"Sheet1:Sheet3!A1", "Identifier(\"Sheet1\") Colon SheetRef(\"Sheet3\") CellRef(\"A1\")"},
      {"!?~\\", "Unknown('!') Unknown('?') Unknown('~') Unknown('\\\\')"},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(c.input), c.expected) << c.input;
}

TEST(Tokenizer, ScansOperators) {
  // Pairs are taken from left to right: the first "=" stands alone because "=<" is no operator,
  // and the rest falls into <>, <=, >= and <>.
  EXPECT_EQ(tokens("+-*/^%&@=<><=>=<>:,;(){}"),
            "Plus Minus Star Slash Caret Percent Ampersand At Equal NotEqual LessEqual "
            "GreaterEqual NotEqual Colon Comma Semicolon LeftParen RightParen LeftBrace "
            "RightBrace");
  // Two-character operators only from adjacent characters.
  EXPECT_EQ(tokens("< >"), "LessThan GreaterThan");
  EXPECT_EQ(tokens("=>"), "Equal GreaterThan");
}

// A blank becomes a Space token only where the left side can end an operand and the right side can
// start one, so it vanishes around "+" and before a comma. Before "(" the name matters: SUM and
// _xlfn.XLOOKUP are taken as function calls and lose the blank, while myname keeps it. Several
// blanks in a row give one Space, Unicode blanks count as well, and a line break gives none.
TEST(Tokenizer, TurnsWhitespaceBetweenOperandsIntoIntersection) {
  const Case cases[] = {
      {"A1 B1", "CellRef(\"A1\") Space CellRef(\"B1\")"},
      {"A1 + B1", "CellRef(\"A1\") Plus CellRef(\"B1\")"},
      {"A1\nB1", "CellRef(\"A1\") CellRef(\"B1\")"},
      {"SUM (A1)", "Identifier(\"SUM\") LeftParen CellRef(\"A1\") RightParen"},
      {"_xlfn.XLOOKUP (A1)", "Identifier(\"_xlfn.XLOOKUP\") LeftParen CellRef(\"A1\") RightParen"},
      {"myname (A1)", "Identifier(\"myname\") Space LeftParen CellRef(\"A1\") RightParen"},
      {"A1 (B1)", "CellRef(\"A1\") Space LeftParen CellRef(\"B1\") RightParen"},
      {"A1 #", "CellRef(\"A1\") Hash"},
      {"A1 ,B1", "CellRef(\"A1\") Comma CellRef(\"B1\")"},
      {"(A1) 'S'!B1", "LeftParen CellRef(\"A1\") RightParen Space SheetRef(\"S\") CellRef(\"B1\")"},
      {"1\xc2\xa0" "2", "Number(1.0) Space Number(2.0)"},  // no-break space
      {"A1\xe3\x80\x80 B1", "CellRef(\"A1\") Space CellRef(\"B1\")"},  // ideographic space
      {"+ 1", "Plus Number(1.0)"},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(c.input), c.expected) << c.input;
}

TEST(Tokenizer, ReadsUnicodeLettersInNames) {
  // The literals are broken after a hex escape because the escape would otherwise swallow a
  // following hex digit such as "e".
  EXPECT_EQ(tokens("Stra\xc3\x9f" "e"), "Identifier(\"Stra\xc3\x9f" "e\")");
  EXPECT_EQ(tokens("Donn\xc3\xa9" "es!A1"), "SheetRef(\"Donn\xc3\xa9" "es\") CellRef(\"A1\")");
  EXPECT_EQ(tokens("\xc3\xa9t\xc3\xa9 A1"), "Identifier(\"\xc3\xa9t\xc3\xa9\") Space CellRef(\"A1\")");
  // A sign that is no letter is still an unknown character, whole.
  EXPECT_EQ(tokens("\xe2\x82\xac"), "Unknown('\xe2\x82\xac')");
  // Malformed UTF-8 never reads past the end.
  EXPECT_EQ(tokens("A\xe2\x82"), "Identifier(\"A\") Unknown('\xe2\x82')");
}

TEST(Tokenizer, DebugFormsEscape) {
  // One token is reused throughout: the printed form reads only the field that belongs to the
  // kind, so text and number left from earlier steps do not show up.
  FormulaToken t;
  t.kind = TokenKind::String;
  t.text = "a\"b\\c\n";
  EXPECT_EQ(debug_string(t), "String(\"a\\\"b\\\\c\\n\")");
  t.kind = TokenKind::Number;
  t.number = 1;
  EXPECT_EQ(debug_string(t), "Number(1.0)");
  // The sum is not exactly 0.3, and the debug form has to show that; with 15 digits two different
  // doubles could look alike in a failure message.
  t.number = 0.1 + 0.2;
  EXPECT_EQ(debug_string(t), "Number(0.30000000000000004)");
  t.kind = TokenKind::Error;
  t.error = CellError::Ref;
  EXPECT_EQ(debug_string(t), "Error(Ref)");
  t.kind = TokenKind::RightParen;
  EXPECT_EQ(debug_string(t), "RightParen");
}

}  // namespace
}  // namespace tabvell::formula
