// Which formulas give another value evaluated the legacy way (as a formula a
// file does not mark as a dynamic array) than as a dynamic array: the rule
// must never miss a difference the evaluator shows, and must leave the
// common formulas alone.
#include "formula/eval/legacy_reading.h"

#include <functional>
#include <random>

#include "eval_support.h"

namespace tabvell::formula {
namespace {

using testing::num;
using testing::put;
using testing::show;

// Sheet1: A1:A4 1..4, B1:B4 10..40, C1 "x"; names: Rate 0.5, One B2, Nums
// A1:A4, Twice Nums*2, and a sheet's own Local A1:A2.
core::Workbook fixture() {
  core::Workbook wb = core::workbook_new();
  for (std::uint32_t r = 0; r < 4; ++r) {
    (void)wb.worksheet(0)->set_cell_value(r, 0, num(r + 1));
    (void)wb.worksheet(0)->set_cell_value(r, 1, num(10.0 * (r + 1)));
  }
  put(wb, 0, "C1", testing::text("x"));
  auto name = [&](const char* n, const char* refers, std::optional<std::size_t> scope = {}) {
    core::NamedRange r;
    r.name = n;
    r.refers_to = refers;
    r.sheet_index = scope;
    wb.named_ranges().add(r);
  };
  name("Rate", "0.5");
  name("One", "Sheet1!$B$2");
  name("Nums", "Sheet1!$A$1:$A$4");
  name("Twice", "Nums*2");
  name("Local", "Sheet1!$A$1:$A$2", 0);
  return wb;
}

// The value shown at a cell: the legacy way intersects where one value is
// wanted and shows the first value of an array; the dynamic way keeps the
// array whole.
std::string shown(const core::Workbook& wb, std::string_view formula, std::string_view at, bool legacy) {
  auto tree = parse_formula(formula);
  if (!tree) return "unparsed";
  const auto a = core::parse_cell_address(at);
  EvalContext ctx;
  ctx.workbook = &wb;
  ctx.row = a->row;
  ctx.col = a->col;
  ctx.implicit_intersection = legacy;
  auto v = evaluate(*tree, ctx);
  if (!v) return "error";
  return show(legacy ? implicit_intersection(std::move(*v), ctx) : *v);
}

TEST(LegacyReading, MarksWhatTheLegacyWayComputesOtherwise) {
  const core::Workbook wb = fixture();
  const std::vector<std::string> differ = {
      "=SUM(A1:A4*B1:B4)", "=A1:A4*2", "=-A1:A4", "=ABS(A1:A4)", "=SUM(IF(A1:A4>2,B1:B4))", "=Nums*2",
      "=SUM(Nums*B1:B4)", "=Local+1", "=Twice+0", "=SUM(A:A*1)", "=SEQUENCE(3)", "=SEQUENCE(1)+A1", "={1,2}",
      "=INDEX(B1:B4,0)*1", "=INDEX(A1:B4,2)", "=OFFSET(A1,0,0,2)*1", "=INDIRECT(\"A1:A2\")+0",
      "=COUNTIF(A1:A4,B1:B2)", "=IF(A1:A4>2,1,0)", "=CHOOSE(1,A1:A4)", "=LET(x,A1:A4,SUM(x*2))",
      "=XLOOKUP(2,A1:A4,A1:B4)", "=ROW(A1:A3)", "=A1:A4", "=TRANSPOSE(A1:A4)", "=SUM(Missing*2)",
      "=MAX(ABS(-A1:A4))", "=TEXT(A1:A2,\"0\")"};
  const std::vector<std::string> plain = {
      "=A1*2", "=SUM(A1:A4)", "=SUMPRODUCT((A1:A4>1)*B1:B4)", "=VLOOKUP(2,A1:B4,2,FALSE)",
      "=INDEX(B1:B4,MATCH(3,A1:A4,0))*2", "=INDEX(A1:B4,2,2)+1", "=Rate*A1", "=One+1", "=SUM(Nums)",
      "=COUNTIF(A1:A4,\">1\")", "=IF(A1>0,B1,C1)", "=XLOOKUP(2,A1:A4,B1:B4)", "=SUMIFS(B1:B4,A1:A4,\">1\")",
      "=ROWS(A1:A4)", "=@A1:A4*2", "=LOOKUP(2,A1:A4,B1:B4)", "=SUM(OFFSET(A1,0,0,2))", "=MATCH(3,A1:A4,0)",
      "=A1&B1", "=SUM(A1:A4)/COUNT(A1:A4)", "=\"A1:A4\"&C1", "=1E5+A2", "=SUM(Sheet1!A1:B2)*2"};
  for (const auto& [list, expected] : {std::pair{&differ, true}, std::pair{&plain, false}}) {
    for (const std::string& f : *list) {
      auto tree = parse_formula(f);
      ASSERT_TRUE(tree) << f;
      EXPECT_EQ(legacy_reading_differs(*tree, &wb.named_ranges(), 0), expected) << f;
      // The text's own judgement, scan and parse, agrees with the tree's.
      EXPECT_EQ(legacy_reading_differs_for_text(f, &wb.named_ranges(), 0), expected) << f;
      // No formula the evaluator shows otherwise goes unmarked, inside the
      // ranges' rows and outside them.
      for (const char* at : {"D2", "F9"}) {
        if (shown(wb, f, at, true) != shown(wb, f, at, false)) {
          EXPECT_TRUE(expected) << f << " at " << at << ": " << shown(wb, f, at, true) << " / "
                                << shown(wb, f, at, false);
        }
      }
    }
  }
}

// Seeded formulas nesting ranges, arrays and single values in operators and
// calls of many kinds: none that the evaluator shows otherwise the legacy
// way goes unmarked.
TEST(LegacyReading, MissesNoDifferenceInGeneratedFormulas) {
  const core::Workbook wb = fixture();
  const std::vector<std::string> atoms = {
      "A1:A4", "B1:B4", "A1:B2", "A:A", "Nums", "Twice", "Local", "INDEX(A1:B4,0,1)", "INDEX(A1:B4,A1,2)",
      "INDEX(B1:B4,MATCH(2,A1:A4,0))", "OFFSET(A1,0,0,2)", "OFFSET(A1,1,1)", "CHOOSE(1,A1:A4,B1:B4)",
      "IF(A1>0,A1:A2,B1)", "{1,2}", "{1;2;3}", "SEQUENCE(2)", "INDIRECT(\"A1:A3\")", "XLOOKUP(2,A1:A4,A1:B4)",
      "A1:A4 A2:B3", "(A1:A4)", "@A1:A4", "A1", "A2", "2", "0", "\"x\"", "TRUE", "Rate", "One", "C1", "B3"};
  // Each shape takes its operands in turn: %.
  const std::vector<std::string> shapes = {
      "%+%", "-%", "SUM(%)", "ABS(%)", "IF(%>1,%,%)", "COUNTIF(%,%)", "VLOOKUP(%,A1:B4,2,FALSE)", "MATCH(%,A1:A4,0)",
      "INDEX(%,%)", "ROWS(%)", "LEN(%)", "SUMPRODUCT(%*1)", "MAX(%,%)", "CHOOSE(%,%,%)", "IFERROR(%,%)", "%&%",
      "LOOKUP(%,A1:A4,B1:B4)", "N(%)", "SUMIF(%,%)", "AND(%,%)", "SORT(%)", "TAKE(%,1)", "XMATCH(%,A1:A4)",
      "TEXTJOIN(\",\",TRUE,%)", "LET(q,%,q+1)", "MMULT(%,%)", "OFFSET(%,0,0)", "INDEX(%,%,%)", "TRANSPOSE(%)"};
  std::mt19937 rng(20240618);
  auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
  std::function<std::string(int)> make = [&](int depth) {
    if (depth == 0) return pick(atoms);
    std::string out;
    for (const char c : pick(shapes)) {
      if (c == '%') {
        out += make(depth - 1);
      } else {
        out += c;
      }
    }
    return out;
  };
  std::size_t differ = 0;
  for (int n = 0; n < 3000; ++n) {
    std::string f = "=";
    f.append(make(1 + static_cast<int>(rng() % 3)));
    auto tree = parse_formula(f);
    ASSERT_TRUE(tree) << f;
    bool d = false;
    for (const char* at : {"D2", "F9", "B3"}) d = d || shown(wb, f, at, true) != shown(wb, f, at, false);
    differ += d;
    if (d) {
      EXPECT_TRUE(legacy_reading_differs(*tree, &wb.named_ranges(), 0)) << f;
    }
  }
  EXPECT_GT(differ, 500u);  // the generator does reach the differences
}

TEST(LegacyReading, NamesAreLookedUpInTheirOwnWorkbook) {
  // Decisions of formulas filled down are kept, but never one that looked
  // up a name: the same text stands for another thing in another workbook.
  core::NamedRangeMap constant, range;
  core::NamedRange r;
  r.name = "Rate";
  r.refers_to = "0.5";
  constant.add(r);
  r.refers_to = "Sheet1!$A$1:$A$4";
  range.add(r);
  for (int round = 0; round < 2; ++round) {
    EXPECT_FALSE(legacy_reading_differs_for_text("=Rate*2", &constant, 0));
    EXPECT_TRUE(legacy_reading_differs_for_text("=Rate*2", &range, 0));
    EXPECT_TRUE(legacy_reading_differs_for_text("=Rate*2", nullptr, 0));
  }
  // Row numbers do not change the answer; a name past the last column is
  // a name, not a cell.
  EXPECT_TRUE(legacy_reading_differs_for_text("=SUM(A7:A9*B7:B9)", nullptr, 0));
  EXPECT_FALSE(legacy_reading_differs_for_text("=SUM(A7:A9)+XFD1048576", nullptr, 0));
  EXPECT_TRUE(legacy_reading_differs_for_text("=XFE1+1", nullptr, 0));
  EXPECT_FALSE(legacy_reading_differs_for_text("=SUM(", nullptr, 0));  // no formula at all
}

}  // namespace
}  // namespace tabvell::formula

