/*
 * Parses formula text and compares the printed tree, or the error text, with an expected string,
 * so one comparison covers precedence, node kinds and the way references are normalised. Two small
 * helpers do the conversion for the tables of cases, and the tests of parse options use local
 * variants of them. The later tests generate their formulas to reach the nesting limit and very
 * long operator chains, then copy, compare, print and destroy deep trees, partly on a thread with
 * a small stack. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <vector>

#include "base/stack_room.h"
#include "formula/syntax/parser.h"

namespace tabvell::formula {
namespace {

// A failed parse comes back as text as well, so it shows up as a mismatch in the caller's
// comparison and the missing tree is never dereferenced.
std::string tree(std::string_view formula) {
  auto r = parse_formula(formula);
  if (!r) return "error: " + r.error().message();
  return debug_string(*r);
}

// The reverse of the tree helper: a formula that parses although it should fail comes back as
// "parsed: " and its tree, which then appears in the failure message. The text returned is the
// bare one, without the "Parse error: " prefix that the full message carries.
std::string error_of(std::string_view formula) {
  auto r = parse_formula(formula);
  if (r) return "parsed: " + debug_string(*r);
  // Failures must be of the parse kind, the nesting limit included. The check does not stop the
  // function, so the text is still returned and compared.
  EXPECT_EQ(r.error().kind(), FormulaError::Kind::Parse);
  return r.error().text();
}

// A formula and the exact output of debug_string for it. Both point at string literals, so nothing
// needs to be owned; a change to the printed form means changing these tables.
struct Case {
  const char* formula;
  const char* expected;
};

// From tightest to loosest the rows give: range and intersection, percent, prefix signs, power,
// multiplication, addition, joining, comparison. So "=-2^2" is (-2)^2, which is 4 and not -4, and
// "=-A1%" negates the percentage. Operators of equal rank group to the left. Parentheses stay in
// the tree as a node of their own.
TEST(Parser, BuildsTreesWithThePrecedenceOfSpreadsheets) {
  const Case cases[] = {
      {"=1", "Number(1)"},
      {"  =1  ", "Number(1)"},
      {"=1+2*3", "BinaryOp(Add, Number(1), BinaryOp(Multiply, Number(2), Number(3)))"},
      {"=1-2-3", "BinaryOp(Subtract, BinaryOp(Subtract, Number(1), Number(2)), Number(3))"},
      {"=1*2+3", "BinaryOp(Add, BinaryOp(Multiply, Number(1), Number(2)), Number(3))"},
      {"=1+2*3-4",
       "BinaryOp(Subtract, BinaryOp(Add, Number(1), BinaryOp(Multiply, Number(2), Number(3))), "
       "Number(4))"},
      {"=1=2&3+4*5",
       "BinaryOp(Equal, Number(1), BinaryOp(Concat, Number(2), BinaryOp(Add, Number(3), "
       "BinaryOp(Multiply, Number(4), Number(5)))))"},
      {"=1*2-3&4<>5",
       "BinaryOp(NotEqual, BinaryOp(Concat, BinaryOp(Subtract, BinaryOp(Multiply, Number(1), "
       "Number(2)), Number(3)), Number(4)), Number(5))"},
      // "^" groups to the left; prefix minus binds tighter.
      {"=2^3^2", "BinaryOp(Power, BinaryOp(Power, Number(2), Number(3)), Number(2))"},
      {"=-2^2", "BinaryOp(Power, Negate(Number(2)), Number(2))"},
      {"=2^-1", "BinaryOp(Power, Number(2), Negate(Number(1)))"},
      {"=1&2=12", "BinaryOp(Equal, BinaryOp(Concat, Number(1), Number(2)), Number(12))"},
      {"=A1>=B1", "BinaryOp(GreaterEqual, CellRef(A1), CellRef(B1))"},
      {"=A1=B1=C1", "BinaryOp(Equal, BinaryOp(Equal, CellRef(A1), CellRef(B1)), CellRef(C1))"},
      {"=--A1", "Negate(Negate(CellRef(A1)))"},
      {"=+A1", "Plus(CellRef(A1))"},
      {"=-A1%", "Negate(Percent(CellRef(A1)))"},
      {"=A1%%", "Percent(Percent(CellRef(A1)))"},
      {"=50%", "Percent(Number(50))"},
      {"=(1)", "Parens(Number(1))"},
      {"=(A1,B1)", "Parens(BinaryOp(Union, CellRef(A1), CellRef(B1)))"},
      {"=A1 B1", "BinaryOp(Intersect, CellRef(A1), CellRef(B1))"},
      {"=A1:B2 B1:C3%",
       "Percent(BinaryOp(Intersect, RangeRef(A1:B2), RangeRef(B1:C3)))"},
      {"=A1#", "SpillRef(CellRef(A1))"},
      {"=@A1:A10", "ImplicitIntersection(RangeRef(A1:A10))"},
      {"=\"a\"\"b\"", "String(\"a\"b\")"},
      {"=TRUE", "Boolean(true)"},
      {"=#N/A", "Error(Na)"},
  };
  for (const Case& c : cases) EXPECT_EQ(tree(c.formula), c.expected) << c.formula;
}

// Function names are upper-cased while other names keep their spelling. An omitted argument keeps
// its place, so "=F(,)" has two missing arguments but "=NOW()" has none. The corners of a range
// are sorted, yet the dollar signs stay with the position they were written in: "$B$2:A1" becomes
// "$A$1:B2". A sheet named on either corner applies to the whole range.
TEST(Parser, BuildsCallsArraysAndReferences) {
  const Case cases[] = {
      {"=SUM(A1:B2)", "Call(SUM, RangeRef(A1:B2))"},
      {"=sum(a1)", "Call(SUM, CellRef(A1))"},
      {"=IF(A1,,2)", "Call(IF, CellRef(A1), Missing, Number(2))"},
      {"=NOW()", "Call(NOW)"},
      {"=F(,)", "Call(F, Missing, Missing)"},
      {"=F(1,)", "Call(F, Number(1), Missing)"},
      {"=F(,1)", "Call(F, Missing, Number(1))"},
      {"=_xlfn.concat(1)", "Call(_XLFN.CONCAT, Number(1))"},
      {"=SUM((A1,B1))", "Call(SUM, Parens(BinaryOp(Union, CellRef(A1), CellRef(B1))))"},
      {"=SUM (A1)", "Call(SUM, CellRef(A1))"},
      {"=B2:A1", "RangeRef(A1:B2)"},
      {"=$B$2:A1", "RangeRef($A$1:B2)"},
      {"=Sheet1!A1:B2", "RangeRef(Sheet1!A1:B2)"},
      {"=A1:Sheet2!B2", "RangeRef(Sheet2!A1:B2)"},
      {"=S1:S3!A1", "SheetSpan(S1:S3!CellRef(A1))"},  // sheets named like cells: a run of sheets
      {"='It''s'!A1", "CellRef(It's!A1)"},
      {"='[1]Sheet1'!A1", "CellRef([1]Sheet1!A1)"},
      {"=MyName", "Name(MyName)"},
      {"={1,2;3,4}", "Array(Number(1), Number(2); Number(3), Number(4))"},
      {"={}", "Array()"},
      {"={1+1,A1}", "Array(BinaryOp(Add, Number(1), Number(1)), CellRef(A1))"},
      {"=[1]Sheet1!$A$1", "ExternalRef([1]Sheet1!$A$1)"},
      {"=[1]$A$1", "ExternalRef([1]A1)"},
      {"=[1]!MyName", "Name([1]!MyName)"},
      {"=[1]Name", "Name([1]Name)"},
      {"=[1]!F(2)", "ExternalCall([1]!F, Number(2))"},
      {"=[IDT|IMKB]!'BRISA.IS,GLOT,1,0,2,'", "Name([IDT|IMKB]!'BRISA.IS,GLOT,1,0,2,')"},
      {"=[1]!'it''s'+1", "BinaryOp(Add, Name([1]!'it''s'), Number(1))"},
      {"=Table1[[#Headers],[Col]]", "TableRef(Table1, [Headers], \"Col\")"},
      {"=[@Col]", "TableRef(-, [ThisRow], \"Col\")"},
      {"=[@[Col]]", "TableRef(-, [ThisRow], \"[Col]\")"},
      {"=Table1[]", "TableRef(Table1, [], \"\")"},
      {"=Table1[#This Row]", "TableRef(Table1, [ThisRow], -)"},
      {"=Table1[Sales Amount]", "TableRef(Table1, [], \"Sales Amount\")"},
      {"=[#Totals]", "TableRef(-, [Totals], -)"},
      // A column span is a range of columns, not a column of that name.
      {"=Table1[[Col1]:[Col2]]", "TableRef(Table1, [], \"Col1\":\"Col2\")"},
      {"=Table1[[#Data],[Col1]:[Col2]]", "TableRef(Table1, [Data], \"Col1\":\"Col2\")"},
  };
  for (const Case& c : cases) EXPECT_EQ(tree(c.formula), c.expected) << c.formula;
}

// Whole columns and rows are sorted as cell ranges are, so "d:b" becomes B:D. The last column is
// XFD and the first row is 1, so "XFE:XFE" and "0:3" fall back to the range operator between two
// names or two numbers. That operator also joins operands known only on evaluation, as in
// "A1:INDEX(B:B,3)".
TEST(Parser, ReadsWholeLinesSheetRunsAndReferenceOperators) {
  const Case cases[] = {
      {"=A:A", "ColumnRange(A:A)"},
      {"=$B:$D", "ColumnRange($B:$D)"},
      {"=d:b", "ColumnRange(B:D)"},
      {"=1:3", "RowRange(1:3)"},
      {"=$5:2", "RowRange($2:5)"},
      {"=Sheet1!A:A", "ColumnRange(Sheet1!A:A)"},
      {"='My Sheet'!3:4", "RowRange(My Sheet!3:4)"},
      {"=SUM(A:A)", "Call(SUM, ColumnRange(A:A))"},
      {"=Sheet1:Sheet3!A1", "SheetSpan(Sheet1:Sheet3!CellRef(A1))"},
      {"=Jan:Mar!A1:B2", "SheetSpan(Jan:Mar!RangeRef(A1:B2))"},
      {"='Jan 1:Mar 2'!B:C", "SheetSpan(Jan 1:Mar 2!ColumnRange(B:C))"},
      {"=SUM(Sheet1:Sheet3!A1)", "Call(SUM, SheetSpan(Sheet1:Sheet3!CellRef(A1)))"},
      {"=A1:INDEX(B:B,3)", "BinaryOp(Range, CellRef(A1), Call(INDEX, ColumnRange(B:B), Number(3)))"},
      // A chain of range operators: each takes the range so far on its left.
      {"=A1:B2:C3", "BinaryOp(Range, RangeRef(A1:B2), CellRef(C3))"},
      {"=SUM(F1:F2:G2:H1)", "Call(SUM, BinaryOp(Range, BinaryOp(Range, RangeRef(F1:F2), CellRef(G2)), CellRef(H1)))"},
      {"=A1:(B2):C3", "BinaryOp(Range, BinaryOp(Range, CellRef(A1), Parens(CellRef(B2))), CellRef(C3))"},
      {"=(A1,B1) C1", "BinaryOp(Intersect, Parens(BinaryOp(Union, CellRef(A1), CellRef(B1))), CellRef(C1))"},
      {"=A:A 2:2", "BinaryOp(Intersect, ColumnRange(A:A), RowRange(2:2))"},
      // Words that are not whole lines stay in their plain forms.
      {"=XFE:XFE", "BinaryOp(Range, Name(XFE), Name(XFE))"},
      {"=Vlook1*2", "BinaryOp(Multiply, Name(Vlook1), Number(2))"},
      {"=0:3", "BinaryOp(Range, Number(0), Number(3))"},
      {"=1.5:3", "BinaryOp(Range, Number(1.5), Number(3))"},
      {"=A1:B", "BinaryOp(Range, CellRef(A1), Name(B))"},
      {"=A:LOG(5)", "BinaryOp(Range, Name(A), Call(LOG, Number(5)))"},
      // A deleted reference into another sheet, as spreadsheets write it.
      {"=IFERROR(Sheet2!#REF!,0)", "Call(IFERROR, Error(Sheet2!Ref), Number(0))"},
      {"='My Sheet'!#REF!+1", "BinaryOp(Add, Error(My Sheet!Ref), Number(1))"},
  };
  for (const Case& c : cases) EXPECT_EQ(tree(c.formula), c.expected) << c.formula;
}

// The literals are split because a hex escape takes in every hex digit that follows: joined up,
// the "e" after \x9f would become part of the escape.
TEST(Parser, ReadsUnicodeNames) {
  EXPECT_EQ(tree("=Stra\xc3\x9f" "e*2"), "BinaryOp(Multiply, Name(Stra\xc3\x9f" "e), Number(2))");
  EXPECT_EQ(tree("=Donn\xc3\xa9" "es!A1"), "CellRef(Donn\xc3\xa9" "es!A1)");
  // Upper-casing of function names goes beyond ASCII, while the defined name above keeps its
  // lower-case letters.
  EXPECT_EQ(tree("=\xc3\xa9t\xc3\xa9(1)"), "Call(\xc3\x89T\xc3\x89, Number(1))");
}

TEST(Parser, FailsWithExactMessages) {
  // What a message says belongs where the parse stopped.
  const std::string value =
      ": a value belongs there (a number, a text in double quotes, a reference, a name or a function call)";
  // The expected text is an owned string here, not a pointer, because many rows join it at run
  // time with the shared ending above.
  struct Failing {
    const char* formula;
    std::string expected;
  };
  const Failing cases[] = {
      {"1", "Formula must start with '='"},
      {"", "Formula must start with '='"},
      {"   ", "Formula must start with '='"},
      {"{=SUM(A1:A2)}", "Formula must start with '='"},
      {"=", "Unexpected end of formula" + value},
      {"==1", "Unexpected '='" + value},
      {"=(1", "Unexpected end of formula inside parentheses: ')' belongs there"},
      {"=SUM(1", "Unexpected end of formula in the arguments of SUM: ',' or ')' belongs there"},
      {"=SUM(", "Unexpected end of formula in the arguments of SUM" + value},
      {"=[1]!F(2", "Unexpected end of formula in the arguments of F: ',' or ')' belongs there"},
      {"=SUM(1;2)", "Unexpected ';' in the arguments of SUM: ',' or ')' belongs there"},
      {"=A1:B2:C3:", "Unexpected end of formula" + value},
      {"=1)2", "Unexpected characters after expression: '2'"},
      // Text left after a complete expression is never ignored.
      {"=A1*2x", "Unexpected characters after expression: 'x'"},
      {"=SUM(A1))", "Unexpected characters after expression: ')'"},
      {"=1,", "Unexpected characters after expression: ','"},
      {"=Sheet1!A1:Sheet2!B2", "Range references must be on the same sheet: 'Sheet1' vs 'Sheet2'"},
      {"=Sheet1!Name", "Expected cell reference after sheet name"},
      {"=Sheet1!#N/A", "Expected cell reference after sheet name"},
      {"=Sheet1!A:3", "Expected cell reference after sheet name"},
      {"=Sheet1:Sheet3!X", "Expected cell reference after sheet name"},
      {"={1,2", "Expected ',' ';' or '}' in array"},
      {"={1;}", "Unexpected '}' in an array constant" + value},
      {"=[1]Sheet1!X", "Expected cell reference after external sheet name"},
      {"=[1]!2", "Expected name after external workbook '!'"},
      {"=[1]!'open", "Expected name after external workbook '!'"},
      {"=Table1[#Foo]", "Unknown structured reference specifier: '#Foo'"},
      {"=Table1[[#Foo],[Col]]", "Unknown structured reference specifier: '#Foo'"},
      {"=1+?", "Unexpected character: '?'"},
      {"='abc", "Unexpected character: '''"},
      {"=1+", "Unexpected end of formula" + value},
  };
  // The whole text is compared, so rewording a parser message means updating its row here.
  for (const Failing& c : cases) EXPECT_EQ(error_of(c.formula), c.expected) << c.formula;
  // Only the full message has the prefix; the rows above compare the text without it.
  EXPECT_EQ(parse_formula("=").error().message(), "Parse error: Unexpected end of formula" + value);
}

// File formats name a defined name local to another sheet after that
// sheet; the option reads it as one name, whose parts split back.
TEST(Parser, SheetQualifiedNamesByOption) {
  // The option is off by default, as the last check of this group shows by parsing the same name
  // without it.
  ParseOptions options;
  options.sheet_qualified_names = true;
  // Success and failure both come back as text, so either outcome can be checked by one
  // comparison.
  auto with = [&](std::string_view f) {
    auto r = parse_formula(f, options);
    return r ? debug_string(*r) : r.error().text();
  };
  EXPECT_EQ(with("=Sheet1!Total"), "Name(Sheet1!Total)");
  EXPECT_EQ(with("=SUM('My Sheet'!Total)"), "Call(SUM, Name('My Sheet'!Total))");
  // A word that reads as a cell stays a cell reference, with the same tree as without the option.
  EXPECT_EQ(with("=Sheet1!A1"), tree("=Sheet1!A1"));
  // The option admits names only: a malformed range or a run of sheets before a name is still
  // refused.
  EXPECT_EQ(with("=Sheet1!A:3"), "Expected cell reference after sheet name");
  EXPECT_EQ(with("=Sheet1:Sheet3!X"), "Expected cell reference after sheet name");
  EXPECT_EQ(error_of("=Sheet1!Total"), "Expected cell reference after sheet name");

  // Splitting also undoes the quoting: the outer quotes go and the doubled apostrophe becomes one,
  // so 'It''s 2' yields the sheet It's 2.
  const auto split = split_sheet_qualified_name("'It''s 2'!Rate");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->sheet, "It's 2");
  EXPECT_EQ(split->name, "Rate");
  // Joining the parts puts the quotes and the doubled apostrophe back, so the two functions
  // round-trip.
  EXPECT_EQ(sheet_qualified_name(split->sheet, split->name), "'It''s 2'!Rate");
  // None of these can be split: the first has no sheet, the second a workbook prefix without a
  // sheet, the third no name after the mark, and the last a quote that is never closed.
  for (const char* plain : {"Rate", "[1]!Rate", "Sheet1!", "'open!Rate"}) {
    EXPECT_FALSE(split_sheet_qualified_name(plain)) << plain;
  }
}

// Workbooks store a linked book's sheet unquoted before areas, whole
// columns and names ("[1]Data!$A:$A"): read as the quoted prefix is.
TEST(Parser, ExternalSheetAreasByOption) {
  auto with = [](std::string_view f) {
    auto r = parse_formula(f, kWorkbookParseOptions);
    return r ? debug_string(*r) : r.error().text();
  };
  // Two spellings that must give the same tree. The rows compare one with the other, so they do
  // not depend on how the tree prints.
  const struct {
    const char* unquoted;
    const char* quoted;
  } same[] = {
      {"=SUM([1]Data!$A:$A)", "=SUM('[1]Data'!$A:$A)"},
      {"=[1]Data!$2:$3", "='[1]Data'!$2:$3"},
      {"=[1]Data!A1:B2*2", "='[1]Data'!A1:B2*2"},
      {"=[Other.xls]Data!Total", "='[Other.xls]Data'!Total"},
  };
  for (const auto& c : same) {
    EXPECT_EQ(with(c.unquoted), with(c.quoted)) << c.unquoted;
    // Two equal error texts would satisfy the comparison above, so this also rules out the
    // messages that begin with "Expected".
    EXPECT_EQ(with(c.unquoted).find("Expected"), std::string::npos) << with(c.unquoted);
  }
  // A single cell keeps its external reference node under these options; the areas and names above
  // are what follow the quoted form.
  EXPECT_EQ(with("=[1]Data!$A$1"), "ExternalRef([1]Data!$A$1)");
  EXPECT_EQ(with("=[1]Data!#N/A"), "Expected cell reference after sheet name");
  // With the default options the unquoted form before a whole column stays an error.
  EXPECT_EQ(error_of("=[1]Data!$A:$A"), "Expected cell reference after external sheet name");
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Parser, BoundsNesting) {
  // Parentheses and calls cost two levels each: 127 parse, 128 fail.
  EXPECT_TRUE(parse_formula("=" + repeat("(", 127) + "1" + repeat(")", 127)));
  // One group more than the accepted depth. Both sides of the limit are tested, so shifting it by
  // a single group makes a check fail.
  EXPECT_EQ(error_of("=" + repeat("(", 128) + "1" + repeat(")", 128)), "formula nesting too deep");
  EXPECT_TRUE(parse_formula("=" + repeat("ABS(", 127) + "1" + repeat(")", 127)));
  EXPECT_EQ(error_of("=" + repeat("ABS(", 128) + "1" + repeat(")", 128)),
            "formula nesting too deep");
  // Prefix operators cost one each after the first two levels.
  EXPECT_TRUE(parse_formula("=" + repeat("-", 254) + "1"));
  EXPECT_EQ(error_of("=" + repeat("-", 255) + "1"), "formula nesting too deep");
  // Groups inside operands of a chain count once each, not the chain.
  EXPECT_TRUE(parse_formula("=1" + repeat("+(1)", 5000)));
  // A huge flat formula is no problem.
  EXPECT_TRUE(parse_formula("=SUM(" + repeat("1,", 100000) + "1)"));
  // Elements side by side add no depth in an array constant either. At over 200,000 characters
  // this is also far beyond the length of a spreadsheet formula, which the parser itself does not
  // limit.
  EXPECT_TRUE(parse_formula("={" + repeat("1,", 100000) + "1}"));
}

// Chains of operators of any length parse (a formula may hold 8,192
// characters, =B1+B2+...+B1100 is 5,493), left-deep as the shorter ones.
TEST(Parser, ParsesChainsOfAnyLength) {
  std::string sum = "=B1";
  for (int r = 2; r <= 1100; ++r) sum += "+B" + std::to_string(r);
  // This variable hides the helper function of the same name for the rest of the test.
  auto tree = parse_formula(sum);
  ASSERT_TRUE(tree) << tree.error().message();
  std::size_t links = 0;
  const Expr* e = &*tree;
  // The chain is left-deep, so the outermost node holds the last operand and each step to the left
  // reaches the one before it.
  while (const auto* b = e->get<BinaryOpExpr>()) {
    EXPECT_EQ(b->op, BinaryOperator::Add);
    // Rows count from zero: the first node visited holds B1100, row 1099, and the row drops by one
    // with each link. After 1099 links only B1, row 0, is left.
    EXPECT_EQ(b->right->get<CellRefExpr>()->address.row, 1099 - links);
    e = b->left.get();
    ++links;
  }
  EXPECT_EQ(links, 1099u);
  EXPECT_EQ(e->get<CellRefExpr>()->address.row, 0u);

  // One chain for each kind of repeated operator, with the counts chosen to fill a formula of full
  // length: "=1" and 4095 times "+1" make 2 + 8190 = 8192 characters.
  for (const std::string& chain : {"=1" + repeat("+1", 4095), "=2" + repeat("^2", 4095), "=A1" + repeat("%", 8189),
                                   "=A1" + repeat(" A1", 2729), "=(A1" + repeat(",A1", 2729) + ")",
                                   "=1" + repeat("*2-3", 2047), "=\"a\"" + repeat("&\"b\"", 2047)}) {
    EXPECT_LE(chain.size(), 8192u);
    // Guards the counts above: a shorter chain would still parse but would no longer test the full
    // length.
    EXPECT_GE(chain.size(), 8180u);
    EXPECT_TRUE(parse_formula(chain)) << chain.substr(0, 12);
  }
}

// The parser keeps its own stack: the deepest nesting it accepts and the
// longest chains parse, copy, compare and print on a thread with a small
// stack (the recursive parser needed over 140 KiB for 127 groups).
void* parse_deep(void* arg) {
  // The vector belongs to the thread that started this one. It is not touched there until the
  // join, so it needs no lock.
  auto* out = static_cast<std::vector<std::string>*>(arg);
  const std::string formulas[] = {
      "=" + repeat("(", 127) + "1" + repeat(")", 127),
      "=" + repeat("IF(TRUE,", 127) + "7" + repeat(")", 127),
      "=" + repeat("{", 127) + "1" + repeat("}", 127),
      "=" + repeat("-", 254) + "1",
      "=1" + repeat("+1", 4095),
      "=A1" + repeat(" A1", 2729),
  };
  for (const std::string& f : formulas) {
    auto tree = parse_formula(f);
    // The message takes the place of "same" in the list, so its position tells which formula
    // failed.
    if (!tree) {
      out->push_back(tree.error().message());
      continue;
    }
    const Expr copy = tree->clone();
    // Comparing and printing also visit the whole tree, so they have to manage with the small
    // stack just as the parse and the copy do.
    out->push_back(copy == *tree && debug_string(copy) == debug_string(*tree) ? "same" : "differs");
  }
  // The refusal at the nesting limit must fit on this stack too, not just the successful parses.
  out->push_back(error_of("=" + repeat("(", 128) + "1" + repeat(")", 128)));
  return nullptr;
}

TEST(Parser, ParsesOnASmallStack) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The size must be set before the thread is created, because creation reads it from the
  // attributes. 64 KiB before scaling is well below what the recursive parser needed.
  pthread_attr_setstacksize(&attr, 64 * 1024 * kStackFrameScale);
  std::vector<std::string> out;
  pthread_t thread;
  // Without a running thread there is nothing to join, so a failure ends the test here.
  ASSERT_EQ(pthread_create(&thread, &attr, parse_deep, &out), 0);
  // The join has to come before the results are read: it waits for the thread's last write and
  // keeps the vector alive until then.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  // One entry for each of the six formulas, in their order, and then the refused nesting.
  EXPECT_EQ(out, (std::vector<std::string>{"same", "same", "same", "same", "same", "same",
                                           "formula nesting too deep"}));
}

TEST(Parser, TearsDownDeepTreesWithoutRecursion) {
  // Far deeper than the parser allows: destruction must not use the stack.
  Expr e = NumberExpr{1};
  // The three node kinds take turns, so teardown passes through a unary operand, a left operand
  // and an argument list. A destructor that called itself for each child would nest a million
  // calls.
  for (int i = 0; i < 1000000; ++i) {
    if (i % 3 == 0) {
      // The old tree moves into a new heap node before the assignment, so each step adds one level
      // without copying what is below it.
      e = UnaryOpExpr{UnaryOperator::Negate, std::make_unique<Expr>(std::move(e))};
    } else if (i % 3 == 1) {
      e = BinaryOpExpr{BinaryOperator::Add, std::make_unique<Expr>(std::move(e)),
                       std::make_unique<Expr>(NumberExpr{2})};
    } else {
      FunctionCallExpr call{"F", {}};
      // Added after construction because a braced initialiser list would copy its elements, while
      // this moves the tree in.
      call.args.push_back(std::move(e));
      e = std::move(call);
    }
  }
  // The assignment is the step under test: it destroys a million nested nodes at once, and
  // overflowing the stack there would end the whole program.
  e = NumberExpr{0};  // drops the old tree
  EXPECT_EQ(e.kind(), Expr::Kind::Number);
}

TEST(Parser, ClonesAndComparesTrees) {
  auto a = parse_formula("=SUM(A1:B2,{1,2;3,4},Sheet1:Sheet2!C:C,Table1[@Col])*-2%");
  ASSERT_TRUE(a);
  Expr b = a->clone();
  EXPECT_TRUE(*a == b);
  // Differs from the first formula only in the last array element, 5 in place of 4. Comparison has
  // to go down through the product, the call and the array to notice it.
  auto c = parse_formula("=SUM(A1:B2,{1,2;3,5},Sheet1:Sheet2!C:C,Table1[@Col])*-2%");
  EXPECT_FALSE(*a == *c);
}

}  // namespace
}  // namespace tabvell::formula
