// The lookup and reference functions: the matching rules every lookup
// shares, the classic and modern lookups, the reference functions, ADDRESS
// and SEQUENCE, each over arrays and over cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

#include "eval_support.h"
#include "formula/eval/lookup_helpers.h"

namespace tabvell::formula {
namespace {

using namespace testing;
using V = FormulaValue;

struct Case {
  const char* formula;
  const char* expected;
  const char* at = "C5";  // the formula's own cell
};

// Sheet1: A1:A5 1..5, B1:B5 "a".."e", D1 "é", D2 "x", F1:F3 3, 1, 2 (not
// sorted), G1:G4 1, 3, empty, 7 (a blank inside an ascending run);
// "My Sheet": B2:C3 1..4; "It's": A1 7.
class LookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wb = core::workbook_new();
    ASSERT_TRUE(wb.add_worksheet_named("My Sheet"));
    ASSERT_TRUE(wb.add_worksheet_named("It's"));
    for (int i = 1; i <= 5; ++i) {
      put(wb, 0, "A" + std::to_string(i), num(i));
      put(wb, 0, "B" + std::to_string(i), text(std::string(1, static_cast<char>('a' + i - 1))));
    }
    put(wb, 0, "D1", text("\xC3\xA9"));
    put(wb, 0, "D2", text("x"));
    put(wb, 0, "F1", num(3));
    put(wb, 0, "F2", num(1));
    put(wb, 0, "F3", num(2));
    put(wb, 0, "G1", num(1));
    put(wb, 0, "G2", num(3));
    put(wb, 0, "G4", num(7));
    put(wb, 1, "B2", num(1));
    put(wb, 1, "C2", num(2));
    put(wb, 1, "B3", num(3));
    put(wb, 1, "C3", num(4));
    put(wb, 2, "A1", num(7));
    for (const auto& [name, refers] : {std::pair{"nRange", "Sheet1!$A$1:$B$2"},
                                       std::pair{"Far", "'My Sheet'!$B$2:$C$3"}, std::pair{"Rate", "0.5"}}) {
      core::NamedRange r;
      r.name = name;
      r.refers_to = refers;
      wb.named_ranges().add(r);
    }
    cache.index_sheet_names(wb);
  }

  // Every case with and without the calculation's cache: indexed and plain
  // searches must agree.
  void check(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      EXPECT_EQ(show(eval_at(&wb, c.formula, 0, c.at, nullptr)), c.expected) << c.formula;
      EXPECT_EQ(show(eval_at(&wb, c.formula, 0, c.at, &cache)), c.expected) << c.formula << " (cached)";
    }
  }

  core::Workbook wb;
  EvalCache cache;
};

TEST(LookupMatching, IndexesAndOneEqualityWithOrWithoutTheIndex) {
  EXPECT_EQ(value_to_index(V::string("1e3"), false), 1000);
  EXPECT_EQ(value_to_index(V::number(1e300), false), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(value_to_index(V::number(-1e300), false), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(value_to_index(V::error(CellError::Na), false), std::nullopt);

  // One equality for every exact search: texts by their full lower-case
  // form, numbers never equal to text, blanks only to blanks, errors to
  // the same error.
  struct Eq {
    V x, y;
    bool equal;
  };
  const Eq eqs[] = {
      {V::string("abc"), V::string("ABC"), true},
      {V::string("\xC3\x89"), V::string("\xC3\xA9"), true},
      {V::number(5), V::string("5"), false},
      {V::string("5"), V::number(5), false},
      {V::number(0), V::number(-0.0), true},
      {V::empty(), V::empty(), true},
      {V::empty(), V::number(0), false},
      {V::empty(), V::string(""), false},
      {V::empty(), V::boolean(false), false},
      {V::boolean(true), V::number(1), false},
      {V::error(CellError::Na), V::error(CellError::Na), true},
      {V::error(CellError::Na), V::error(CellError::Div0), false},
  };
  for (const Eq& e : eqs) {
    EXPECT_EQ(exact_match_equal(e.x, e.y), e.equal) << show(e.x) << " vs " << show(e.y);
    ExactMatchIndex index;
    index.add(e.y, 7);
    EXPECT_EQ(index.find(e.x).has_value(), e.equal) << show(e.x) << " vs " << show(e.y) << " (index)";
  }
}

TEST(LookupMatching, OrderAndPatterns) {
  using O = LookupOrdering;
  struct Cmp {
    V a, b;
    O order;
  };
  const Cmp cmps[] = {
      {V::number(10), V::string("9"), O::Greater},   {V::string("10"), V::string("9"), O::Less},
      {V::number(1), V::string("x"), O::Incomparable}, {V::boolean(true), V::number(1), O::Incomparable},
      {V::string(""), V::empty(), O::Equal},         {V::string("a"), V::empty(), O::Greater},
      {V::empty(), V::number(-1), O::Greater},       {V::string("abc"), V::string("ABD"), O::Less},
      {V::string("\xC3\xA9"), V::string("z"), O::Greater},
      {V::error(CellError::Na), V::error(CellError::Na), O::Incomparable},
      {V::boolean(false), V::boolean(true), O::Less},
  };
  for (const Cmp& c : cmps) EXPECT_EQ(lookup_compare(c.a, c.b), c.order) << show(c.a) << " vs " << show(c.b);

  struct Match {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Match matches[] = {
      {"a*c", "ABC", true},   {"a?c", "ac", false},     {"*", "", true},        {"", "", true},
      {"a*b*c", "aXbYbZc", true}, {"*a", "bab", false},  {"?\xC3\xA9", "x\xC3\xA9", true},
      {"a~*", "a*", true},    {"a~*", "ab", false},     {"~x", "~x", false},    {"a*", "", false},
      {"**?", "q", true},     {"a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  for (const Match& m : matches) EXPECT_EQ(wildcard_match(m.pattern, m.text), m.matches) << m.pattern << " ~ " << m.text;
}

TEST_F(LookupTest, VlookupAndHlookup) {
  check({
      {"=VLOOKUP(2,{1,\"a\";2,\"b\";3,\"c\"},2)", "\"b\""},
      {"=VLOOKUP(2.5,{1,\"a\";2,\"b\";3,\"c\"},2)", "\"b\""},
      {"=VLOOKUP(0.5,{1,\"a\";2,\"b\";3,\"c\"},2)", "#N/A"},
      {"=VLOOKUP(2,{1,\"a\";2,\"b\";3,\"c\"},0)", "#VALUE!"},
      {"=VLOOKUP(2,{1,\"a\";2,\"b\";3,\"c\"},3)", "#REF!"},
      // An approximate match searches by halving, in order or not: over
      // {3, 1} the first probe meets the 3 itself.
      {"=VLOOKUP(3,{3,\"x\";1,\"y\"},2)", "\"x\""},
      {"=VLOOKUP(3,{3,\"x\";1,\"y\"},2,FALSE)", "\"x\""},
      // A probe on a text moves on to the 3, above 2: the 1 before it answers.
      {"=VLOOKUP(2,{1,0;\"a\",0;3,0},1)", "1"},
      {"=VLOOKUP(\"b*\",{\"abc\",1;\"bcd\",2},2,FALSE)", "2"},
      {"=VLOOKUP(\"1*\",{10,1},2,FALSE)", "#N/A"},
      // A text is no range_lookup, not even TRUE spelled out.
      {"=VLOOKUP(2,{1,\"a\";2,\"b\"},2,\"yes\")", "#VALUE!"},
      {"=VLOOKUP(1.5,{1,\"a\";2,\"b\"},2,\"true\")", "#VALUE!"},
      {"=VLOOKUP(1.5,{1,\"a\";2,\"b\"},2,)", "#N/A"},
      {"=VLOOKUP(#N/A,{1,2},2)", "#N/A"},
      {"=VLOOKUP(1,{1,2},#DIV/0!)", "#DIV/0!"},
      {"=VLOOKUP(1,5,1)", "#N/A"},  // a table of one cell
      {"=VLOOKUP(5,5,1)", "5"},
      {"=VLOOKUP(1,{1,2},\"2\")", "2"},
      {"=HLOOKUP(2,{1,2,3;\"a\",\"b\",\"c\"},\"2\")", "\"b\""},
      {"=HLOOKUP(2,{1,2,3;\"a\",\"b\",\"c\"},\"two\")", "#VALUE!"},
      {"=HLOOKUP(2,{1,2,3;\"a\",\"b\",\"c\"},3)", "#REF!"},
      {"=HLOOKUP(\"C\",{\"a\",\"b\",\"c\";1,2,3},2,FALSE)", "3"},
      // Over cells: exact through the index, approximate over the ascending
      // non-blank values.
      {"=VLOOKUP(4,A1:B5,2,FALSE)", "\"d\""},
      {"=VLOOKUP(\"\xC3\x89\",D1:D2,1,FALSE)", "\"\xC3\xA9\""},
      {"=VLOOKUP(4.5,A1:B5,2)", "\"d\""},
      {"=VLOOKUP(9,A1:B9,2)", "\"e\""},
      {"=VLOOKUP(5,G1:G4,1)", "3"},
      {"=VLOOKUP(1,F1:F3,1)", "1"},  // {3, 1, 2}: the middle probe finds it
      {"=VLOOKUP(1,F1:F3,1,0)", "1"},
      {"=VLOOKUP(3,A1:C5,3,FALSE)", "0"},  // an empty cell found is 0
      {"=VLOOKUP(3,A1:B5,3,FALSE)", "#REF!"},
      {"=VLOOKUP(3,A:B,2,FALSE)", "\"c\""},
      {"=HLOOKUP(3,A1:A5,1)", "1"},
      {"=HLOOKUP(0,A1:A5,1)", "#N/A"},
      {"=HLOOKUP(1,A1:B5,5,FALSE)", "5"},
  });
}

TEST_F(LookupTest, MatchAndLookup) {
  check({
      {"=MATCH(4,{1,3,5,7})", "2"},
      {"=MATCH(5,{1,3,5,7})", "3"},
      {"=MATCH(0,{1,3})", "#N/A"},
      {"=MATCH(6,{9,7,5,3},-1)", "2"},
      {"=MATCH(2,{1,\"x\",3})", "1"},
      {"=MATCH(1,{1,2;3,4},0)", "#N/A"},
      {"=MATCH(1,#N/A)", "#VALUE!"},
      {"=MATCH(1,5,0)", "#VALUE!"},
      {"=MATCH(#N/A,{1},0)", "#N/A"},
      {"=MATCH(3,{1,3},#DIV/0!)", "#DIV/0!"},
      {"=MATCH(3,{1,3,5},\"abc\")", "2"},
      {"=MATCH(4,{1,3,5},0.7)", "#N/A"},
      {"=MATCH(3,{1,3,5},-0.5)", "2"},
      {"=MATCH(\"B?\",{\"a\",\"bc\",\"bd\"},0)", "2"},
      {"=MATCH(12,{\"12\",12},0)", "2"},
      {"=MATCH(\"\xC3\x89\",D1:D2,0)", "1"},
      {"=MATCH(\"\xC3\x89\",{\"\xC3\xA9\"},0)", "1"},
      {"=MATCH(3,A1:A5,0)", "3"},
      {"=MATCH(\"C\",B1:B5,0)", "3"},
      {"=MATCH(3.5,A1:A5)", "3"},
      {"=MATCH(5,G1:G4)", "2"},
      {"=MATCH(9,G1:G4)", "4"},
      {"=MATCH(2,A1:E1,0)", "#N/A"},
      {"=MATCH(1,A1:E1,0)", "1"},
      {"=MATCH(1,A1:B2,0)", "#N/A"},
      {"=MATCH(3,A:A,0)", "3"},
      // One row read as a row list and as a column list: each list has an
      // index of its own.
      {"=MATCH(\"\xC3\xA9\",B1:D1,0)", "3"},
      {"=VLOOKUP(\"\xC3\xA9\",B1:D1,1,FALSE)", "#N/A"},
      {"=LOOKUP(5,{1,3,7,2})", "3"},  // the halving stops before the 7
      {"=LOOKUP(0,{1,2})", "#N/A"},
      {"=LOOKUP(1,{1,2},{5})", "#N/A"},
      {"=LOOKUP(3,{1,3;5,7},{\"a\",\"b\";\"c\",\"d\"})", "\"b\""},
      {"=LOOKUP(6,A1:A5,B1:B5)", "\"e\""},
      {"=LOOKUP(9,G1:G4)", "7"},
      {"=LOOKUP(5,G1:G4)", "3"},
      {"=LOOKUP(#N/A,{1,2})", "#N/A"},
      // The array form: a block taller than wide (or square) is searched
      // down its first column, a wider one along its first row, and answers
      // from its last column or row.
      {"=LOOKUP(60,{10,100,110;50,500,120;70,700,130})", "120"},
      {"=LOOKUP(15,{10,20,30;\"a\",\"b\",\"c\"})", "\"a\""},
      {"=LOOKUP(4,A1:B5)", "\"d\""},
      {"=LOOKUP(0,A1:B5)", "#N/A"},
  });
}

TEST_F(LookupTest, XmatchAndXlookup) {
  check({
      {"=XMATCH(2.5,{1,2,3},-1)", "2"},
      {"=XMATCH(2.5,{1,2,3},1)", "3"},
      {"=XMATCH(2.5,{3,1,2},1)", "1"},
      {"=XMATCH(4,{1,2,3},1)", "#N/A"},
      {"=XMATCH(5,{4,3,4},-1)", "1"},
      {"=XMATCH(5,{4,3,4},-1,-1)", "1"},
      {"=XMATCH(2,{2,1,2},0,-1)", "3"},
      {"=XMATCH(2,{2,1,2},0,2)", "3"},  // halving: the 1 in the middle sends it right
      {"=XMATCH(2,{2,1,2},0,-2)", "1"},
      {"=XMATCH(\"1*\",{10,20},2)", "1"},
      {"=XMATCH(\"?\",{\"a\",\"bb\"},2)", "1"},
      {"=XMATCH(\"b*\",{\"bx\",\"Ba\"},2,-1)", "2"},
      {"=XMATCH(1,{1},3)", "#VALUE!"},
      {"=XMATCH(1,{1,2;3,4})", "#VALUE!"},
      {"=XMATCH(1,5)", "#VALUE!"},
      {"=XMATCH(1,{1},#N/A)", "#N/A"},
      {"=XMATCH(1,{1},0,#DIV/0!)", "#DIV/0!"},
      {"=XMATCH(1,{1,1},\"x\")", "1"},
      // A lookup value given as an array is looked up element by element.
      {"=XMATCH({3,1},{1,2,3})", "{3,1}"},
      {"=XLOOKUP(2,{1,2,3},{\"a\",\"b\",\"c\"})", "\"b\""},
      {"=XLOOKUP(5,{1,2,3},{\"a\",\"b\",\"c\"})", "#N/A"},
      {"=XLOOKUP(5,{1,2,3},{\"a\",\"b\",\"c\"},\"none\")", "\"none\""},
      {"=XLOOKUP(5,{1,2,3},{\"a\",\"b\",\"c\"},)", "_"},
      {"=XLOOKUP(2,{1,2,3},{\"a\",\"b\"})", "#VALUE!"},
      {"=XLOOKUP(2,{1,2,3},{\"a\";\"b\";\"c\"})", "\"b\""},
      {"=XLOOKUP(2,{1,2,3},{\"a\",\"b\",\"c\"},1/0)", "#DIV/0!"},
      {"=XLOOKUP(2,{1,2,3},{\"a\",\"b\",\"c\"},,4)", "#VALUE!"},
      {"=XLOOKUP(2,{1,2;3,4},{1,2;3,4})", "#VALUE!"},
      {"=XLOOKUP(3,A1:A5,B1:B5)", "\"c\""},
      {"=XLOOKUP(\"D\",B1:B5,A1:A5)", "4"},
      {"=XLOOKUP(9,A1:A5,B1:B5,\"none\")", "\"none\""},
      {"=XLOOKUP(4,G1:G4,G1:G4,,-1)", "3"},
      {"=XLOOKUP(4,G1:G4,G1:G4,,1)", "7"},
      {"=XLOOKUP(2,A1:A5,B1:B4)", "#VALUE!"},
  });
}

TEST_F(LookupTest, IndexAndChoose) {
  check({
      {"=INDEX({1,2;3,4},2,1)", "3"},
      {"=INDEX({1,2;3,4},2)", "{3,4}"},
      {"=INDEX({1,2;3,4},0,2)", "{2;4}"},
      {"=INDEX({1,2;3,4},3,1)", "#REF!"},
      {"=INDEX({1,2;3,4},-1,1)", "#VALUE!"},
      {"=INDEX({5,6,7},2)", "6"},
      {"=INDEX({5;6;7},2)", "6"},
      {"=INDEX({5;6;7},0)", "{5;6;7}"},
      {"=INDEX({5,6,7},4)", "#REF!"},
      {"=INDEX({1,2;3,4},2,\"x\")", "{3,4}"},
      {"=INDEX({1,2;3,4},\"x\",2)", "{2;4}"},
      // Row and column 0 stand for the whole array, as for a range.
      {"=INDEX({1,2;3,4},0,0)", "{1,2;3,4}"},
      {"=INDEX(5,1)", "5"},  // a single value is an array of one
      {"=INDEX(5,2)", "#REF!"},
      {"=INDEX({1,2},#N/A)", "#N/A"},
      {"=INDEX({1,2},1,#N/A)", "#N/A"},
      {"=INDEX(A1:B5,2,2)", "\"b\""},
      {"=CHOOSE(2,\"a\",1/0)", "#DIV/0!"},
      {"=CHOOSE(1,\"a\",1/0)", "\"a\""},
      {"=CHOOSE(3,\"a\",\"b\")", "#VALUE!"},
      {"=CHOOSE(\"2\",\"a\",\"b\")", "\"b\""},
      {"=CHOOSE(1.9,\"a\",\"b\")", "\"a\""},
      {"=CHOOSE(\"x\",\"a\",\"b\")", "#VALUE!"},
      {"=CHOOSE(0,\"a\")", "#VALUE!"},
      {"=CHOOSE(1,,\"b\")", "_"},
      {"=CHOOSE(2,A1,A2:A3)", "{2;3}"},
  });
}

TEST_F(LookupTest, RowColumnAndOffset) {
  check({
      {"=ROW(5)", "5"},
      {"=COLUMN(5)", "3"},
      {"=ROW({1;2;3})", "{5;6;7}"},
      {"=COLUMN({1,2})", "{3,4}"},
      {"=ROW(#N/A)", "#N/A"},
      {"=ROW()", "5"},
      {"=ROW(B3:B6)", "{3;4;5;6}"},
      // A range made by INDIRECT, OFFSET or read from cells counts from
      // where it starts.
      {"=ROW(INDIRECT(\"B7:B9\"))", "{7;8;9}"},
      {"=COLUMN(INDIRECT(\"D1:E1\"))", "{4,5}"},
      {"=ROW(OFFSET(A1,5,0,2,1))", "{6;7}"},
      {"=ROW(CHOOSE(1,A2:A3))", "{2;3}"},
      {"=OFFSET(A1,1,1)", "\"b\""},
      {"=OFFSET(A1,0,0,2,1)", "{1;2}"},
      {"=OFFSET(A1,-1,0)", "#REF!"},
      {"=OFFSET(A1,0,0,0)", "#REF!"},
      {"=OFFSET(A1,1048575,16383)", "_"},
      {"=OFFSET(A1,1048576,0)", "#REF!"},
      {"=OFFSET(A1,-9E18,0)", "#REF!"},
      {"=SUM(OFFSET(A1,1,0,3))", "9"},
      // A base that is no reference: its arguments are checked, and then no
      // offset can be taken.
      {"=OFFSET(SUM(1),1,1)", "#REF!"},
      {"=OFFSET(SUM(1),\"x\",1)", "#VALUE!"},
      {"=OFFSET(SUM(1),1,1,0)", "#VALUE!"},
      {"=OFFSET(SUM(1),1,#N/A)", "#N/A"},
      {"=OFFSET({1,2},1,1)", "#REF!"},
      // Counts given as an array move the base once per element: read as a
      // value each element is its cell's, and a function of references
      // reads each (one sum per element); an element off the sheet is
      // #REF! in its place. A value is still no base.
      {"=OFFSET(A1,{0;1},0)", "{1;2}"},
      {"=SUM(OFFSET(A1,{0;1},0))", "{1;2}"},
      {"=OFFSET(A1,{0;-1},0)", "{1;#REF!}"},
      {"=SUM(OFFSET(A1,0,0,{1,2}))", "{1,3}"},
      {"=OFFSET(SUM(1),{0;1},0)", "#VALUE!"},
  });
}

TEST_F(LookupTest, Indirect) {
  check({
      {"=INDIRECT(\"B2\")", "\"b\""},
      {"=INDIRECT(\"b2\")", "\"b\""},
      {"=INDIRECT(\" 'My Sheet'!$B$2:C3 \")", "{1,2;3,4}"},
      {"=INDIRECT(\"'It''s'!A1\")", "7"},
      {"=INDIRECT(\"Nowhere!A1\")", "#REF!"},
      {"=INDIRECT(\"B2\",FALSE)", "#REF!"},
      {"=INDIRECT(\"B2\",TRUE)", "\"b\""},
      {"=INDIRECT(\"B2\",)", "#REF!"},
      {"=INDIRECT(\"B0\")", "#REF!"},
      {"=INDIRECT(\"B\")", "#REF!"},
      {"=INDIRECT(\"2\")", "#REF!"},
      {"=INDIRECT(\"B2C\")", "#REF!"},
      {"=INDIRECT(\"A1:B2:C3\")", "#REF!"},
      {"=INDIRECT(\"A:A\")", "#REF!"},
      {"=INDIRECT({\"B2\"})", "{\"b\"}"},
      {"=INDIRECT({\"A1\",\"A1:A2\"})", "{1,#VALUE!}"},  // each text a reference; two cells are no one value
      {"=INDIRECT(#N/A)", "#N/A"},
      {"=INDIRECT(\"A2:A1\")", "{1;2}"},
      {"=SUM(INDIRECT(\"A1:A5\"))", "15"},
      {"=INDIRECT(\"A\"&2)+1", "3"},
      // Beyond the sheet is #REF!; more cells than an array may hold #VALUE!.
      {"=INDIRECT(\"XFD1048576\")", "_"},
      {"=INDIRECT(\"XFE1\")", "#REF!"},
      {"=INDIRECT(\"A1048577\")", "#REF!"},
      {"=INDIRECT(\"A99999999999999999999\")", "#REF!"},
      {"=INDIRECT(\"AAAAAAAAAAAAAAAAAAAAAAA1\")", "#REF!"},
      {"=ROWS(INDIRECT(\"A1:Z1048576\"))", "#VALUE!"},
      {"=ROWS(INDIRECT(\"A1:P1048576\"))", "1048576"},
  });
  // Text that is no cell names a defined name's reference.
  check({
      {"=INDIRECT(\"nRange\")", "{1,\"a\";2,\"b\"}"},
      {"=SUM(INDIRECT(\" nrange \"))", "3"},
      {"=INDIRECT(\"Far\")", "{1,2;3,4}"},
      {"=ROWS(INDIRECT(\"nRange\"))", "2"},
      {"=INDIRECT(\"Rate\")", "#REF!"},  // a name of a value is no reference
      {"=INDIRECT(\"NoSuchName\")", "#REF!"},
  });
  // Without a workbook nothing can be named.
  EXPECT_EQ(show(eval_at(nullptr, "=INDIRECT(\"A1\")")), "#REF!");
}

TEST_F(LookupTest, AddressAndSequence) {
  check({
      {"=ADDRESS(1,1)", "\"$A$1\""},
      {"=ADDRESS(1,1,2)", "\"A$1\""},
      {"=ADDRESS(1,1,3)", "\"$A1\""},
      {"=ADDRESS(1,1,4)", "\"A1\""},
      {"=ADDRESS(5,3,1,FALSE)", "\"R5C3\""},
      {"=ADDRESS(5,3,2,FALSE)", "\"R5C[3]\""},
      {"=ADDRESS(5,3,3,FALSE)", "\"R[5]C3\""},
      {"=ADDRESS(5,3,4,FALSE)", "\"R[5]C[3]\""},
      {"=ADDRESS(1,27)", "\"$AA$1\""},
      {"=ADDRESS(1,702)", "\"$ZZ$1\""},
      {"=ADDRESS(1,703)", "\"$AAA$1\""},
      {"=ADDRESS(1,16385)", "#VALUE!"},  // past the last column
      {"=ADDRESS(2000000,1)", "#VALUE!"},
      {"=ADDRESS(1,1,1,TRUE,\"Sheet1\")", "\"Sheet1!$A$1\""},
      {"=ADDRESS(1,1,1,TRUE,\"My Sheet\")", "\"'My Sheet'!$A$1\""},
      {"=ADDRESS(1,1,1,TRUE,\"O'Brien\")", "\"'O'Brien'!$A$1\""},
      {"=ADDRESS(1,1,1,TRUE,\"\")", "\"$A$1\""},
      {"=ADDRESS(0,1)", "#VALUE!"},
      {"=ADDRESS(1,1,5)", "#VALUE!"},
      {"=ADDRESS(1.9,2.9)", "\"$B$1\""},
      {"=ADDRESS(\"2\",\"3\")", "\"$C$2\""},
      {"=ADDRESS(1,1,1,\"x\")", "#VALUE!"},
      {"=ADDRESS(1,1,1,Z99)", "\"R1C1\""},
      {"=ADDRESS(1,1,,FALSE)", "\"R1C1\""},
      {"=ADDRESS(0,#N/A)", "#N/A"},
      {"=ADDRESS(1,\"x\")", "#VALUE!"},
      {"=INDIRECT(ADDRESS(2,1,1,TRUE,\"It's\"))", "_"},
      {"=INDIRECT(ADDRESS(1,1,1,TRUE,\"It's\"))", "7"},
      {"=SEQUENCE(2,3)", "{1,2,3;4,5,6}"},
      {"=SEQUENCE(2)", "{1;2}"},
      {"=SEQUENCE(1,4,0,0.1)", "{0,0.1,0.2,0.30000000000000004}"},
      {"=SEQUENCE(2,2,10,-3)", "{10,7;4,1}"},
      {"=SEQUENCE(0)", "#VALUE!"},
      {"=SEQUENCE(Z99)", "#VALUE!"},
      {"=SEQUENCE(2,,5)", "{5;6}"},
      {"=SEQUENCE(\"x\")", "#VALUE!"},
      {"=SEQUENCE({2})", "#VALUE!"},
      {"=SEQUENCE(1,1,\"s\")", "#VALUE!"},
      {"=SEQUENCE(#N/A,\"x\")", "#N/A"},
      {"=SEQUENCE(1000,1001)", "#VALUE!"},
      {"=SEQUENCE(-9E18,-9E18)", "#VALUE!"},
      {"=ROWS(SEQUENCE(1000,1000))", "1000"},
  });
}

// Approximate searches over cells in order halve where the plain walk reads
// every value: both must give the same answer, whatever the values (sorted
// either way or not, blanks between them, texts among numbers, numeric
// texts, booleans).
TEST(LookupHalving, AgreesWithTheWalk) {
  std::mt19937_64 rng(20261213);
  const char* texts[] = {"a", "B", "c", "10", "9", ""};
  for (int round = 0; round < 240; ++round) {
    core::Workbook wb = core::workbook_new();
    std::vector<double> numbers;
    const int n = 1 + static_cast<int>(rng() % 30);
    for (int i = 0; i < n; ++i) numbers.push_back(static_cast<double>(rng() % 20));
    const int order = round % 3;  // ascending, descending, as drawn
    if (order == 0) std::sort(numbers.begin(), numbers.end());
    if (order == 1) std::sort(numbers.rbegin(), numbers.rend());
    const int kinds = (round / 3) % 4;  // numbers only, with blanks, with texts, texts only
    std::vector<std::string> sorted_texts(texts, texts + std::size(texts));
    std::sort(sorted_texts.begin(), sorted_texts.end(), [](const std::string& x, const std::string& y) {
      return lookup_compare(V::string(x), V::string(y)) == LookupOrdering::Less;
    });
    for (int i = 0; i < n; ++i) {
      const std::string at = "A" + std::to_string(i + 1);
      put(wb, 0, "B" + std::to_string(i + 1), num(i + 1));
      if (kinds == 1 && rng() % 4 == 0) continue;
      if (kinds == 2 && rng() % 5 == 0) {
        put(wb, 0, at, text(texts[rng() % std::size(texts)]));
      } else if (kinds == 3) {
        put(wb, 0, at, text(sorted_texts[static_cast<std::size_t>(i) % sorted_texts.size()]));
      } else {
        put(wb, 0, at, num(numbers[static_cast<std::size_t>(i)]));
      }
    }
    EvalCache cache;
    cache.index_sheet_names(wb);
    const std::string range = "A1:A" + std::to_string(n);
    for (const char* x : {"-1", "0", "5", "7.5", "19", "25", "\"b\"", "\"10\"", "\"zz\"", "TRUE", "Z99"}) {
      for (const std::string& f : {"=MATCH(" + std::string(x) + "," + range + ",1)",
                                   "=MATCH(" + std::string(x) + "," + range + ",-1)",
                                   "=LOOKUP(" + std::string(x) + "," + range + ",B1:B" + std::to_string(n) + ")",
                                   "=VLOOKUP(" + std::string(x) + "," + range + ",1)",
                                   "=XMATCH(" + std::string(x) + "," + range + ",-1)",
                                   "=XMATCH(" + std::string(x) + "," + range + ",1,-1)",
                                   "=XMATCH(" + std::string(x) + "," + range + ",0,-1)"}) {
        EXPECT_EQ(show(eval_at(&wb, f, 0, "D1", &cache)), show(eval_at(&wb, f, 0, "D1", nullptr))) << f;
      }
    }
  }
}

}  // namespace
}  // namespace tabvell::formula
