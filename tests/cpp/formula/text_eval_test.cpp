// The text functions through the evaluator: the readings only the wiring
// decides (references and their blank cells, delimiters given as ranges,
// arguments written as nothing, arrays where one text is read) and the
// length a text result may reach.
#include <gtest/gtest.h>

#include <string>

#include "eval_support.h"

namespace tabvell::formula {
namespace {

using namespace testing;

// A1:A4 "a", blank, 2.5, TRUE; B1 "-"; B2 #N/A; C1:C2 "x", "y".
core::Workbook sample() {
  core::Workbook wb = core::workbook_new();
  put(wb, 0, "A1", text("a"));
  put(wb, 0, "A3", num(2.5));
  put(wb, 0, "A4", boolean(true));
  put(wb, 0, "B1", text("-"));
  put(wb, 0, "B2", error(CellError::Na));
  put(wb, 0, "C1", text("x"));
  put(wb, 0, "C2", text("y"));
  return wb;
}

TEST(TextEval, ListsOfTextsOverReferences) {
  const core::Workbook wb = sample();
  expect_cases(wb, {
      {"=CONCAT(A1:A4)", "\"a2.5TRUE\""},
      // CONCATENATE joins single texts: lifted over ranges (CONCAT joins them).
      {"=CONCATENATE(A1:A4,\"|\",C1:C2)", "{\"a|x\";\"|y\";#N/A;#N/A}"},
      {"=TEXTJOIN(B1,TRUE,A1:A4)", "\"a-2.5-TRUE\""},
      {"=TEXTJOIN(B1,FALSE,A1:A4)", "\"a--2.5-TRUE\""},   // the blank cell is an empty piece
      {"=TEXTJOIN(\"\",FALSE,A1:A4)", "\"a2.5TRUE\""},
      {"=TEXTJOIN(\",\",TRUE,A1:B2)", "#N/A"},             // an error inside a range is the result
      {"=TEXTJOIN(C1:C2,TRUE,A1:A4)", "\"ax2.5yTRUE\""},  // delimiters used in turn
      {"=TEXTJOIN(C1:C2,FALSE,A1:A4)", "\"axy2.5xTRUE\""},
      {"=TEXTJOIN({\"-\",\"+\"},TRUE,\"a\",\"b\",\"c\")", "\"a-b+c\""},
      {"=TEXTJOIN(A1:B2,TRUE,C1:C2)", "#N/A"},             // an error among the delimiters
      {"=TEXTJOIN(B1,A3,C1:C2)", "\"x-y\""},               // 2.5 reads as TRUE
      {"=TEXTJOIN(B1,A2,C1:C2)", "#VALUE!"},               // an empty cell is no truth value
      {"=TEXTJOIN(B1,,A1:A3)", "\"a--2.5\""},               // written as nothing: FALSE
      {"=CONCAT(Z:Z)", "\"\""},
      // Every position of a whole column is a piece: far too many for a cell.
      {"=TEXTJOIN(\",\",FALSE,Z:Z)", "#VALUE!"},
      {"=TEXTJOIN(\",\",TRUE,Z:Z)", "\"\""},
  });
}

TEST(TextEval, ArgumentsReadByTheRoutines) {
  const core::Workbook wb = sample();
  expect_cases(wb, {
      {"=LEFT(\"abc\")", "\"a\""},
      {"=LEFT(\"abc\",)", "\"\""},
      {"=LEFT(\"abc\",\"x\")", "#VALUE!"},
      {"=MID(\"abcdef\",\"2\",TRUE)", "\"b\""},
      {"=FIXED(1234.5,1,)", "\"1,234.5\""},                // written as nothing: FALSE
      {"=FIXED(1234.5,1,A2)", "#VALUE!"},                  // an empty cell is no truth value
      {"=FIXED(1234.5)", "\"1,234.50\""},
      {"=FIND(\"b\",\"abcb\",A2)", "#VALUE!"},             // an empty start is 0
      {"=SUBSTITUTE(\"aaa\",\"a\",\"b\",A2)", "#VALUE!"},  // so is an empty instance
      {"=SUBSTITUTE(\"aaa\",\"a\",\"b\")", "\"bbb\""},
      {"=TEXTBEFORE(\"a-b\",B1:B2)", "#VALUE!"},
      {"=TEXTBEFORE(\"a-b\",B1)", "\"a\""},
      {"=TEXTAFTER(\"abc\",\"x\",1,0,FALSE,\"none\")", "\"none\""},
      {"=TEXTAFTER(\"abc\",\"x\",,,,\"none\")", "#VALUE!"},  // match_end left empty is none
      {"=TEXTSPLIT(\"a,b\",C1:C2)", "#VALUE!"},
      {"=TEXT(A3,\"0.00\")", "\"2.50\""},
      {"=TEXT(#N/A,#DIV/0!)", "#N/A"},                     // the value is read first
      {"=VALUE(\"$1,234.50\")", "1234.5"},
      {"=VALUE(A2)", "#VALUE!"},
      {"=NUMBERVALUE(\"1.234,5\",\",\",\".\")", "1234.5"},
      {"=PHONETIC(B2)", "#N/A"},
      {"=PHONETIC(A1:A4)", "\"\""},
      {"=T(A1:A2)", "{\"a\";\"\"}"},
      // An array where one text is read lifts the call.
      {"=LEN({\"a\",\"bcd\"})", "{1,3}"},
      {"=UPPER(C1:C2)", "{\"X\";\"Y\"}"},
      {"=FIND(\"b\",{\"abc\";\"xyz\"})", "{2;#VALUE!}"},
  });
}

// No text result is longer than a cell holds (32,767 UTF-16 units), however
// it comes about; nested replacements cannot double a text without end.
TEST(TextEval, ResultsStayWithinTheCellLimit) {
  const core::Workbook wb = core::workbook_new();
  expect_cases(wb, {
      {"=LEN(UPPER(REPT(\"ß\",16383)))", "32766"},
      {"=UPPER(REPT(\"ß\",16384))", "#VALUE!"},
      {"=PROPER(REPT(\"ß \",11000))", "#VALUE!"},
      {"=LEN(REPLACE(REPT(\"a\",30000),1,0,REPT(\"b\",2767)))", "32767"},
      {"=REPLACE(REPT(\"a\",30000),1,0,REPT(\"b\",2768))", "#VALUE!"},
      {"=LET(x,REPT(\"a\",20000),y,REPLACE(x,1,0,x),z,REPLACE(y,1,0,y),LEN(z))", "#VALUE!"},
      {"=TEXT(\"ab\",REPT(\"@\",16384))", "#VALUE!"},
      {"=LEN(SUBSTITUTE(REPT(\"a\",16384),\"a\",\"bb\"))", "#VALUE!"},
  });
}

}  // namespace
}  // namespace tabvell::formula
