// The dispatcher: arguments converted by kind, calls lifted over arrays
// with broadcasting, and the lookups whose searches over references go
// through the calculation's index agreeing with their plain searches.
#include <gtest/gtest.h>

#include <random>

#include "eval_support.h"

namespace tabvell::formula {
namespace {

using namespace testing;

TEST(Dispatch, ScalarFunctionsLiftOverArrays) {
  core::Workbook wb = core::workbook_new();
  for (int r = 1; r <= 5; ++r) put(wb, 0, "A" + std::to_string(r), num(r));
  put(wb, 0, "B1", text("x"));
  expect_cases(&wb, {
      {"=SQRT({1,4,9})", "{1,2,3}"},
      {"=SUM(ABS({-1,-2}))", "3"},
      {"=ROUND({1.25,2.35},1)", "{1.3,2.4}"},
      {"=SUM(--ISNUMBER({1,\"a\"}))", "1"},
      {"=SUMPRODUCT(ABS(A1:A5-3))", "6"},
      {"=ABS(A1:A2)", "{1;2}"},
      {"=ISTEXT(A1:B1)", "{FALSE,TRUE}"},
      // Shapes broadcast: a row against a column, a single element anywhere;
      // a position outside a longer array reads #N/A.
      {"=ROUND({1.25,2.35},{0;1})", "{1,2;1.3,2.4}"},
      {"=POWER({1,2,3},{2,3})", "{1,8,#N/A}"},
      // Each element is read as its parameter reads it.
      {"=SQRT({4,\"x\",#DIV/0!,-1})", "{2,#VALUE!,#DIV/0!,#NUM!}"},
      {"=ROUND(\"x\",#N/A)", "#VALUE!"},
      {"=ROUND(#N/A,\"x\")", "#N/A"},
      // The choices choose element by element, taking every branch as an array.
      {"=IF({1,0},\"a\",\"b\")", "{\"a\",\"b\"}"},
      {"=IF({1,0},{10,20},{30,40})", "{10,40}"},
      {"=IFS({TRUE,FALSE},1,TRUE,2)", "{1,2}"},
      {"=SWITCH({1,2},1,\"one\",\"other\")", "{\"one\",\"other\"}"},
      {"=CHOOSE({1,2},\"x\",\"y\")", "{\"x\",\"y\"}"},
      {"=IFERROR({1,#N/A},0)", "{1,0}"},
      // Ranges and arrays given whole are not lifted.
      {"=SUM({1,2},{3})", "6"},
      {"=MATCH({2,3},{1,2,3},0)", "{2,3}"},
  });
}

TEST(Dispatch, LookupsOverArraysAndReferences) {
  core::Workbook wb = core::workbook_new();
  put(wb, 0, "A1", text("b"));
  put(wb, 0, "A2", text("a"));
  put(wb, 0, "A3", num(3));
  put(wb, 0, "B1", num(10));
  put(wb, 0, "B2", num(20));
  put(wb, 0, "B3", num(30));
  expect_cases(&wb, {
      {"=MATCH(2,{1,2,3},0)", "2"},
      {"=INDEX({1,2;3,4},2,1)", "3"},
      {"=INDEX({1,2;3,4},0,2)", "{2;4}"},
      {"=INDEX({1,2;3,4},3,1)", "#REF!"},
      {"=ROUND(INDEX(MINVERSE({4,7;2,6}),1,1),12)", "0.6"},
      {"=INDEX(A1:B3,2,2)", "20"},
      {"=IF(\"TRUE\",1,2)", "1"},
      {"=MATCH(\"A\",A1:A3,0)", "2"},
      {"=MATCH(\"?\",A1:A3,0)", "1"},
      {"=MATCH(2.5,{1,2,3},1)", "2"},
      {"=XMATCH(3,A1:A3)", "3"},
      {"=XLOOKUP(\"a\",A1:A3,B1:B3)", "20"},
      {"=XLOOKUP(\"z\",A1:A3,B1:B3,\"none\")", "\"none\""},
      {"=XLOOKUP(2,{1,2,3},{\"x\",\"y\",\"z\"})", "\"y\""},
      {"=VLOOKUP(\"a\",A1:B3,2,FALSE)", "20"},
      {"=VLOOKUP(3,{1,\"one\";2,\"two\";4,\"four\"},2)", "\"two\""},
      {"=VLOOKUP(3,{1,\"one\";2,\"two\"},3,FALSE)", "#REF!"},
      {"=VLOOKUP(\"?\",A1:B3,2,FALSE)", "10"},
  });
}

// A search over a reference goes through the calculation's index (built
// once, probed by every call); the same values given as an array are
// searched position by position. Both must find the same position.
TEST(Dispatch, IndexedSearchesAgreeWithPlainSearches) {
  std::mt19937_64 rng(20261212);
  const char* texts[] = {"a", "A", "b", "\xC3\xA9", "\xC3\x89", "", "10", "ab"};
  for (int round = 0; round < 20; ++round) {
    core::Workbook wb = core::workbook_new();
    for (int r = 1; r <= 40; ++r) {
      const std::string at = "A" + std::to_string(r);
      switch (rng() % 6) {
        case 0: put(wb, 0, at, num(static_cast<double>(rng() % 12))); break;
        case 1: put(wb, 0, at, text(texts[rng() % std::size(texts)])); break;
        case 2: put(wb, 0, at, boolean(rng() % 2 == 0)); break;
        case 3: put(wb, 0, at, error(rng() % 2 ? CellError::Na : CellError::Div0)); break;
        case 4: put(wb, 0, at, num(-0.0)); break;
        default: break;  // empty
      }
      put(wb, 0, "B" + std::to_string(r), num(r));
    }
    EvalCache cache;
    cache.index_sheet_names(wb);
    const char* lookups[] = {"0", "5", "10", "\"10\"", "\"a\"", "\"\xC3\xA9\"", "TRUE", "FALSE", "#N/A", "Z99", "\"\""};
    for (const char* x : lookups) {
      for (const char* f : {"=MATCH(%s,%s,0)", "=XMATCH(%s,%s)", "=XLOOKUP(%s,%s,B1:B40)"}) {
        auto formula = [&](const char* range) {
          std::string out = f;
          out.replace(out.find("%s"), 2, x);
          out.replace(out.find("%s"), 2, range);
          return out;
        };
        const std::string indexed = formula("A1:A40");
        const std::string plain = formula("CHOOSE(1,A1:A40)");
        const std::string want = show(eval_at(&wb, plain, 0, "D1", nullptr));
        EXPECT_EQ(show(eval_at(&wb, indexed, 0, "D1", &cache)), want) << indexed;
        EXPECT_EQ(show(eval_at(&wb, indexed, 0, "D1", nullptr)), want) << indexed;
      }
    }
  }
}

}  // namespace
}  // namespace tabvell::formula
