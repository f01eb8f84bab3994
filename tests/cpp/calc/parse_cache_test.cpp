// The position-independent parse key and the cache built on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <random>
#include <set>
#include <tuple>
#include <type_traits>
#include <utility>

#include "calc/expr_walk.h"
#include "calc/parse_cache.h"
#include "calc_test_util.h"
#include "core/named_range.h"
#include "formula/eval/eval_context.h"
#include "formula/eval/evaluator.h"
#include "formula/syntax/expr.h"
#include "formula/syntax/parser.h"

namespace tabvell::calc {
namespace {

// The tree as a cell reads it: its numbered literals given the cell's own
// constants.
formula::Expr as_the_cell_reads(const ParsedFormula& p) {
  formula::Expr tree = p.tree->clone();
  walk_expr_mut(tree, [&](formula::Expr& e) {
    if (p.constants.empty()) return;
    if (auto* n = e.get<formula::NumberExpr>(); n && n->slot != formula::kNoSlot) {
      n->value = p.constants[n->slot].as_number();
    } else if (auto* t = e.get<formula::StringExpr>(); t && t->slot != formula::kNoSlot) {
      t->value = std::string(p.constants[t->slot].as_string());
    }
  });
  return tree;
}

TEST(ParseKey, RewritesOnlyRelativeRowsOfRealReferences) {
  struct Case {
    const char* text;
    std::uint32_t row;
    const char* key;
    std::uint32_t base;
  };
  const Case cases[] = {
      {"=A1+B$2", 9, "=A1+B$2", 9},
      {"=A2+B$2", 10, "=A1+B$2", 9},  // the same formula one row down
      {"=\"A1\"&A5", 4, "=\"A1\"&A1", 0},          // string literals stay
      {"=LOG10(A1)", 0, "=LOG10(A1)", 0},          // a function name is no reference
      {"=SALES2023+Q3!B5", 5, "=SALES2023+Q3!B1", 1},  // names and sheet prefixes stay
      {"='Q1 A5'!A5", 4, "='Q1 A5'!A1", 0},        // quoted sheet names stay
      {"=T[[#This Row],[A1]]+A3", 2, "=T[[#This Row],[A1]]+A1", 0},  // brackets stay
      {"=a5*2", 4, "=a1*2", 0},                    // lower-case columns are references
      {"=XFE5+A1048577+ABCD1", 7, "=XFE5+A1048577+ABCD1", 0},  // past the sheet: no references
      {"=A10", 0, "=A10", 0},                      // every reference below: base 0
      {"=$A$7+$B3", 6, "=$A$7+$B1", 4},
      {"=1E5+A2", 1, "=1E5+A1", 0},               // an exponent is no column
  };
  for (const Case& c : cases) {
    const ParseKey k = build_parse_key(c.text, c.row);
    EXPECT_EQ(k.text, c.key) << c.text;
    EXPECT_EQ(k.base, c.base) << c.text;
  }
}

TEST(ParseCache, AFilledColumnIsParsedOnceAndEveryCellReadsItsOwnRow) {
  ParseCache cache;
  const formula::Expr* first = nullptr;
  for (std::uint32_t r = 0; r < 10000; ++r) {
    const std::string text = std::string("=A") + std::to_string(r + 1) + "*2";
    ParsedFormula p = parse_formula_cached(text, r, true, cache);
    ASSERT_NE(p.tree, nullptr);
    if (first == nullptr) first = p.tree;
    ASSERT_EQ(p.tree, first);  // one tree, not a copy per cell
    const auto* op = p.tree->get<formula::BinaryOpExpr>();
    ASSERT_NE(op, nullptr);
    const auto* ref = op->left->get<formula::CellRefExpr>();
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(formula::address_at_shift(ref->address, p.row_shift).row, r);
  }
  // The text's key, and the key of its constants, which holds the same tree.
  EXPECT_EQ(cache.size(), 2u);
}

TEST(ParseCache, VolatileFlagFollowsTheOption) {
  ParseCache on, off;
  EXPECT_TRUE(parse_formula_cached("=RAND()+A1", 0, true, on).is_volatile);
  EXPECT_FALSE(parse_formula_cached("=RAND()+A1", 0, false, off).is_volatile);
  EXPECT_FALSE(parse_formula_cached("=ABS(A1)", 0, true, on).is_volatile);
  EXPECT_EQ(parse_formula_cached("=1+(", 0, true, on).tree, nullptr);
  EXPECT_NE(parse_formula_cached("{=A1*2}", 0, true, on).tree, nullptr);
}

// Whatever the text, the tree a cell gets from the cache, read at the cell's
// row shift, is the tree its own text parses to.
TEST(ParseCache, CachedTreesEqualTheCellsOwnParse) {
  const char* pieces[] = {"A{r}", "$A{r}", "A${r}", "B{r}:C{s}", "B${r}:B{s}", "C{s}:C$3", "Sheet2!D{r}",
                          "'My A1'!E{r}", "\"A{r}\"", "SALES2023", "LOG10(A{r})", "[Book.xlsx]$A${r}",
                          "[Book.xlsx]A{r}", "a{r}", "INDEX(A{r}:A{s},2)", "1:{r}", "A:A", "T[[#All],[X]]",
                          "Q3!B{r}", "XFD{r}", "{1,2;3,4}", "A0{r}", "$B$0{s}", "C{r}9", "D{t}", "E{z}",
                          "INDIRECT(\"A{r}\")", "INDIRECT(\"B{r}:C{s}\")", "INDIRECT(\"Sheet2!A{r}\",TRUE)",
                          "INDIRECT(\"$A${r}\")", "INDIRECT(\"A0{r}\")", "INDIRECT( \"A{r}\" )",
                          "INDIRECT(\"x\"\"A{r}\")", "MYINDIRECT(\"A{r}\")", "INDIRECT(\"A{r}\"&\"1\")",
                          // constants of each cell's own, where they may and may not share a tree
                          "{c}", "-{c}", "{c}%", "\"k{c}\"", "\"a\"\"{c}\"", "{1,{c};-{c},\"x{c}\"}", "{c}E+2",
                          ".{c}", "{c}.5", "LOG10({c})", "SUM({c}:{c})", "Sheet{c}!A{r}", "R{c}C{c}", "( {c} )",
                          "VLOOKUP({c},$A$1:$B$9,2,FALSE)", "IF(A{r}>{c},\"y{c}\",\"\")", "INDIRECT(\"A{c}\")",
                          "A{r} {c}", "#DIV/0!+{c}", "1.{c}.5", "{c}E", "TRUE", "\"\x02{c}\""};
  std::mt19937 rng(12345);
  for (int trial = 0; trial < 400; ++trial) {
    ParseCache cache;
    std::string pattern = "=";
    const int n = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < n; ++i) {
      if (i) pattern += "+";
      pattern += pieces[rng() % std::size(pieces)];
    }
    // The same pattern filled over several rows (some skipped, some near
    // the sheet's last row), so that keys are shared and cells are matched
    // against the last text of their column; met downwards, and upwards
    // (as the calculation meets them in the order they lie in memory).
    // The memo keeps views of the texts, which live as long as it does.
    std::deque<std::string> texts;
    ParseMemo memo;
    const std::uint32_t top = trial % 10 == 0 ? 1048564 : rng() % 50;
    std::vector<std::uint32_t> rows;
    for (std::uint32_t row = top; row < top + 6; row += 1 + (rng() % 3 == 0)) rows.push_back(row);
    if (trial % 2 == 1) std::reverse(rows.begin(), rows.end());
    for (const std::uint32_t row : rows) {
      std::string& text = texts.emplace_back();
      for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.compare(i, 3, "{r}") == 0) {
          text += std::to_string(row + 1);
          i += 2;
        } else if (pattern.compare(i, 3, "{s}") == 0) {
          text += std::to_string(row / 2 + 3);
          i += 2;
        } else if (pattern.compare(i, 3, "{t}") == 0) {
          text += std::to_string(row + 9);  // past the sheet's last row near it
          i += 2;
        } else if (pattern.compare(i, 3, "{z}") == 0) {
          text += std::to_string(row - top);  // row 0, no reference, in the top cell
          i += 2;
        } else if (pattern.compare(i, 3, "{c}") == 0) {
          text += std::to_string((row * 7919 + 13) % (trial % 3 == 0 ? 3 : 1000));  // repeats in some trials
          i += 2;
        } else {
          text += pattern[i];
        }
      }
      auto own = formula::parse_formula(text);
      ParsedFormula cached = parse_formula_cached(text, row, true, cache, &memo, 3);
      ASSERT_EQ(own.has_value(), cached.tree != nullptr) << text;
      if (own) {
        formula::Expr at_cell = as_the_cell_reads(cached);
        shift_relative_rows(at_cell, cached.row_shift);
        ASSERT_TRUE(*own == at_cell) << text << "\n" << formula::debug_string(*own) << "\n"
                                     << formula::debug_string(at_cell);
      }
    }
  }
}

// Texts that differ from cell to cell in a constant share one tree where
// the constant's value cannot change how the text reads: each cell gives
// the tree's numbered literals its own constants. A literal that is part of
// a reference, a name, a run of rows or the text INDIRECT reads keeps its
// text's own key; without a memo, a cell of other constants gets a tree of
// its own.
TEST(ParseCache, TextsDifferingInAConstantShareOneShape) {
  struct Case {
    const char* pattern;  // {c}: the cell's own constant
    bool shared;
  };
  const Case cases[] = {
      {"=VLOOKUP({c},$A$1:$B$9,2,FALSE)", true},
      {"=MATCH(\"k{c}\",$A$1:$A$9,0)", true},
      {"=A1*{c}%-{c}", true},                 // percent, negation
      {"={1,{c};3,\"x{c}\"}", true},           // array constants
      {"=\"a\"\"b{c}\"&A1", true},             // a doubled quote inside the text
      {"={c}E+5+.{c}", true},                 // exponents, a leading point
      {"=IF( {c} >A1, {c} ,\"\")", true},      // blanks around
      {"=SUM({c}:{c})", false},               // a run of rows
      {"=Sheet{c}!A1", false},                // a sheet named with digits
      {"=LOG10(A{c})", false},                // digits of a reference
      {"=SUM(INDIRECT(\"A{c}\"))", false},    // the text INDIRECT reads
      {"=A1 {c}", false},                     // after a blank between operands
  };
  for (const Case& c : cases) {
    ParseCache cache;
    ParseMemo memo;
    std::deque<std::string> texts;
    std::set<const formula::Expr*> trees, with_memo;
    for (std::uint32_t r = 0; r < 50; ++r) {
      std::string& text = texts.emplace_back(c.pattern);
      for (std::size_t at; (at = text.find("{c}")) != std::string::npos;) {
        text.replace(at, 3, std::to_string(r * 37 % 23 + 1));
      }
      // Cells met in turn with another column's, and on their own.
      ParsedFormula p = parse_formula_cached(text, 0, true, cache, r % 3 ? &memo : nullptr, 4);
      ASSERT_NE(p.tree, nullptr) << text;
      auto own = formula::parse_formula(text);
      ASSERT_TRUE(own.has_value()) << text;
      ASSERT_TRUE(*own == as_the_cell_reads(p)) << text << "\n" << formula::debug_string(*p.tree);
      trees.insert(p.tree);
      if (r % 3) with_memo.insert(p.tree);
    }
    if (c.shared) {
      EXPECT_EQ(with_memo.size(), 1u) << c.pattern;
    } else {
      EXPECT_EQ(trees.size(), 23u) << c.pattern;
    }
  }
}

// A column typed cell by cell whose next text is as long as the one above
// and differs from it in a few bytes: where those bytes stay inside the
// same literals (digits for digits, no quote moved, no row moved) it shares
// the tree above; wherever they do not, it still reads as its own text.
TEST(ParseCache, ANextTextOfTheSameLengthReadsAsItsOwnText) {
  struct Case {
    const char* above;
    const char* below;  // one row further down
    bool shared;        // must share the tree above
  };
  const Case cases[] = {
      {"=VLOOKUP(1234,$A$1:$B$9,2,FALSE)", "=VLOOKUP(5678,$A$1:$B$9,3,FALSE)", true},
      {"=MATCH(\"k123\",$A$1:$A$9,0)", "=MATCH(\"x9y8\",$A$1:$A$9,1)", true},
      {"=MATCH(\"k123\",$A$1:$A$9,0)", "=MATCH(\"k1\"\"\",$A$1:$A$9,0)", false},  // a quote inside
      {"=\"ab\"&\"c\"&$A$1", "=\"a\"&\"bc\"&$A$1", false},                          // the quotes move
      {"=12+$A$1", "=1E+$A$1", false},                                                // a digit no longer one
      {"=1.5+$A$1", "=105+$A$1", false},                                              // the point
      {"=\"ab\"&$A$1", "=\"a\x02\"&$A$1", false},                                     // a byte marks stand for
      {"=A1*12", "=A1*13", false},                                                    // a relative row kept
      {"=A1*12", "=A2*13", true},                                                     // ... moved with the row
      {"=$B$4*12+A$3", "=$B$4*47+A$3", true},
      {"=$B$4*12+$B$4", "=$B$5*12+$B$4", false},                                       // a row of its own
      // Texts met a word (eight bytes) at a time: exactly one word, and a
      // last word over the one before it, changed where the two meet.
      {"=$A$1+123", "=$A$1+456", true},
      {"=$A$1&\"ab\"", "=$A$1&\"xy\"", true},
      {"=$A$1+12345", "=$A$1+54321", true},
      {"=$A$1+12345", "=$A$1+1234E", false},
      // Texts met sixteen bytes at a time: changes where the last sixteen
      // overlap the ones before, a number's byte no digit (a letter, a byte
      // past 0x7F), a text's byte a quote, a mark or past 0x7F, a row.
      {"=$A$1+$B$2+$C$3+123456", "=$A$1+$B$2+$C$3+654321", true},
      {"=$A$1+$B$2+$C$3+123456", "=$A$1+$B$2+$C$3+65432X", false},
      {"=VLOOKUP(1234,$A$1:$B$9,2,FALSE)", "=VLOOKUP(12\xC3\xA9,$A$1:$B$9,2,FALSE)", false},
      {"=VLOOKUP(1234,$A$1:$B$9,2,FALSE)", "=VLOOKUP(1234,$A$1:$B$8,2,FALSE)", false},
      {"=MATCH(\"k123\",$A$1:$A$9,0)", "=MATCH(\"k\xC3\xA9x\",$A$1:$A$9,0)", true},
      {"=MATCH(\"k123\",$A$1:$A$9,0)", "=MATCH(\"k\x01" "23\",$A$1:$A$9,0)", false},
      {"=MATCH(\"k123\",$A$1:$A$9,0)", "=MATCH(\"k1\"3\",$A$1:$A$9,0)", false},
      // Numbers of up to fifteen digits are read digit by digit, longer
      // ones as the tokenizer reads them; leading zeros count for nothing.
      {"=$A$1+123456789012345", "=$A$1+999999999999999", true},
      {"=$A$1+1234567890123456", "=$A$1+9007199254740993", true},
      {"=$A$1*0012+$B$2", "=$A$1*0099+$B$2", true},
  };
  for (const Case& c : cases) {
    ParseCache cache;
    ParseMemo memo;
    const std::string above = c.above, below = c.below;
    ParsedFormula a = parse_formula_cached(above, 0, true, cache, &memo, 2);
    ParsedFormula b = parse_formula_cached(below, 1, true, cache, &memo, 2);
    ASSERT_NE(a.tree, nullptr) << above;
    auto own = formula::parse_formula(below);
    ASSERT_EQ(own.has_value(), b.tree != nullptr) << below;
    if (own) {
      formula::Expr at_cell = as_the_cell_reads(b);
      shift_relative_rows(at_cell, b.row_shift);
      EXPECT_TRUE(*own == at_cell) << below << "\n" << formula::debug_string(at_cell);
    }
    if (c.shared) {
      EXPECT_EQ(b.tree, a.tree) << above << " / " << below;
    }
  }
}

// Down a column typed cell by cell, once a cell has given the shared tree
// constants of its own, the next is answered from the memo alone. Next
// texts that repeat the constants above, break the pattern (a point, a
// quote, a byte a mark stands for, a row kept or of its own, another
// length) and come back to it each still read as their own text, and every
// cell of the first column shares one tree.
TEST(ParseCache, AColumnTypedCellByCellReadsAsItsOwnTexts) {
  const std::vector<std::vector<std::string>> columns = {
      {"=VLOOKUP(1234,$A$1:$B$9,2,FALSE)", "=VLOOKUP(5678,$A$1:$B$9,3,FALSE)", "=VLOOKUP(9012,$A$1:$B$9,4,FALSE)",
       "=VLOOKUP(9012,$A$1:$B$9,4,FALSE)", "=VLOOKUP(3456,$A$1:$B$9,4,FALSE)", "=VLOOKUP(12.5,$A$1:$B$9,4,FALSE)",
       "=VLOOKUP(7890,$A$1:$B$9,5,FALSE)", "=VLOOKUP(78901,$A$1:$B$9,5,FALSE)", "=VLOOKUP(2345,$A$1:$B$9,6,FALSE)",
       "=VLOOKUP(6789,$A$1:$B$9,7,FALSE)"},
      {"=MATCH(\"k123\",$A$1:$A$9,0)", "=MATCH(\"x9y8\",$A$1:$A$9,1)", "=MATCH(\"abcd\",$A$1:$A$9,0)",
       "=MATCH(\"k1\"\"\",$A$1:$A$9,0)", "=MATCH(\"zzzz\",$A$1:$A$9,0)", "=MATCH(\"a\x02" "bc\",$A$1:$A$9,0)",
       "=MATCH(\"wxyz\",$A$1:$A$9,0)", "=MATCH(\"qrst\",$A$1:$A$9,2)"},
      {"=A1*12", "=A2*13", "=A3*14", "=A3*15", "=A5*16", "=A6*17", "=A7*18"},
      {"=$B$4*12+A$3", "=$B$4*47+A$3", "=$B$4*99+A$3", "=$B$5*99+A$3", "=$B$4*11+A$3", "=$B$4*10+A$3"},
      {"{=SUM($A$1:$A$9*12)}", "{=SUM($A$1:$A$9*13)}", "{=SUM($A$1:$A$9*14)}", "=SUM($A$1:$A$9*15)",
       "{=SUM($A$1:$A$9*16)}", "{=SUM($A$1:$A$9*17)}"},
      // Numbers of fifteen digits, leading zeros, then sixteen digits (read
      // as the tokenizer reads them, past what a double holds exactly).
      {"=$A$1+123456789012345", "=$A$1+999999999999999", "=$A$1+000000000000007", "=$A$1+1234567890123456",
       "=$A$1+9007199254740993", "=$A$1+9007199254740995"},
      // Texts of bytes past 0x7F, and texts holding a doubled quote.
      {"=MATCH(\"k\xC3\xA9x\",$A$1:$A$9,0)", "=MATCH(\"abcd\",$A$1:$A$9,0)",
       "=MATCH(\"\xE2\x82\xAC!\",$A$1:$A$9,0)", "=MATCH(\"wxyz\",$A$1:$A$9,0)"},
      {"=MATCH(\"a\"\"b\",$A$1:$A$9,0)", "=MATCH(\"c\"\"d\",$A$1:$A$9,0)", "=MATCH(\"e\"\"f\",$A$1:$A$9,0)",
       "=MATCH(\"g\"\"h\",$A$1:$A$9,0)"},
  };
  for (std::size_t k = 0; k < columns.size(); ++k) {
    ParseCache cache;
    ParseMemo memo;
    std::set<const formula::Expr*> trees;
    for (std::uint32_t row = 0; row < columns[k].size(); ++row) {
      const std::string& text = columns[k][row];
      ParsedFormula p = parse_formula_cached(text, row, true, cache, &memo, 2);
      auto own = formula::parse_formula(formula_body(text));
      ASSERT_EQ(own.has_value(), p.tree != nullptr) << text;
      if (!own) continue;
      formula::Expr at_cell = as_the_cell_reads(p);
      shift_relative_rows(at_cell, p.row_shift);
      EXPECT_TRUE(*own == at_cell) << text << "\n" << formula::debug_string(at_cell);
      trees.insert(p.tree);
    }
    if (k == 0) {
      EXPECT_EQ(trees.size(), 1u);
    }
  }
}

// A column of INDIRECT calls whose texts name the cells of their own rows
// shares one tree, whose text each cell reads at its own row; a text that
// stays the same down a column keeps sharing the tree of its own key.
TEST(ParseCache, IndirectTextsFollowingTheirRowsShareOneTree) {
  core::Workbook wb = core::workbook_new();
  ASSERT_TRUE(wb.add_worksheet_named("Sheet2").has_value());
  core::Worksheet& ws = *wb.worksheet(0);
  testing::put(*wb.worksheet(1), "A1", 7);
  for (int r = 1; r <= 300; ++r) {
    testing::put(ws, "A" + std::to_string(r), r);
    testing::put(ws, "B" + std::to_string(r), r * 1000);
  }
  formula::EvalCache eval_cache;
  eval_cache.index_sheet_names(wb);
  struct Column {
    std::string (*text)(std::uint32_t row);
    double (*want)(std::uint32_t row);
    std::size_t keys;  // what the cache holds after the column
  };
  const Column columns[] = {
      {[](std::uint32_t r) { return "=SUM(INDIRECT(\"A" + std::to_string(r + 1) + ":B" + std::to_string(r + 1) + "\"))"; },
       [](std::uint32_t r) { return 1001.0 * (r + 1); }, 2},
      {[](std::uint32_t r) { return "=INDIRECT(\"Sheet2!A1\")+A" + std::to_string(r + 1); },
       [](std::uint32_t r) { return 7.0 + (r + 1); }, 2},
      {[](std::uint32_t r) { return "=INDIRECT(\"B" + std::to_string(2 * r + 1) + "\")"; },
       [](std::uint32_t r) { return 1000.0 * (2 * r + 1); }, 0},
  };
  for (const Column& c : columns) {
    for (bool upwards : {false, true}) {
      ParseCache cache;
      ParseMemo memo;
      std::deque<std::string> texts;
      std::set<const formula::Expr*> trees;
      for (std::uint32_t k = 0; k < 120; ++k) {
        const std::uint32_t r = upwards ? 119 - k : k;
        const std::string& text = texts.emplace_back(c.text(r));
        ParsedFormula p = parse_formula_cached(text, r, true, cache, &memo, 2);
        ASSERT_NE(p.tree, nullptr) << text;
        trees.insert(p.tree);
        formula::EvalContext ctx;
        ctx.workbook = &wb;
        ctx.eval_cache = &eval_cache;
        ctx.row = r;
        ctx.col = 2;
        ctx.row_shift = p.row_shift;
        auto v = formula::evaluate(*p.tree, ctx);
        ASSERT_TRUE(v.has_value()) << text;
        ASSERT_TRUE(v->is_number()) << text;
        EXPECT_EQ(v->as_number(), c.want(r)) << text;
      }
      // The first cell takes the tree of its own key, the others one
      // tree; a column whose texts do not follow its rows parses cell by
      // cell.
      if (c.keys) {
        EXPECT_EQ(cache.size(), c.keys) << c.text(0);
        EXPECT_LE(trees.size(), 2u) << c.text(0);
      } else {
        EXPECT_GT(trees.size(), 100u) << c.text(0);
      }
    }
  }
}

// Whatever the INDIRECT text, a cell of a column sharing a tree reads what
// its own text, parsed and evaluated alone, reads: texts whose corners
// cross as the rows move, rows marked "$", other sheets, lower case,
// blanks around the text, areas past the largest array, names.
TEST(ParseCache, IndirectTextsFollowingTheirRowsReadWhatTheirOwnTextsRead) {
  core::Workbook wb = core::workbook_new();
  ASSERT_TRUE(wb.add_worksheet_named("Sheet2").has_value());
  for (std::size_t s = 0; s < 2; ++s) {
    core::Worksheet& ws = *wb.worksheet(s);
    for (int r = 1; r <= 260; ++r) {
      testing::put(ws, "A" + std::to_string(r), r * (s + 1));
      testing::put(ws, "B" + std::to_string(r), r * 1000.0);
    }
  }
  ASSERT_TRUE(core::define_name(wb, "Ten", "Sheet1!$A$10").has_value());
  const char* patterns[] = {
      "=SUM(INDIRECT(\"A{r}:B{r}\"))",       "=SUM(INDIRECT(\"A$1:B{r}\"))",
      "=SUM(INDIRECT(\"B{r}:A{t}\"))",       "=ROWS(INDIRECT(\"a{r}:a$150\"))",
      "=SUM(INDIRECT(\"Sheet2!A{r}\"))",     "=SUM(INDIRECT(\"'Sheet2'!B{r}:B{t}\"))",
      "=SUM(INDIRECT(\" A{r} \"))",          "=INDIRECT(\"B{r}\")*2",
      "=SUM(INDIRECT(\"A{r}:XFD1048576\"))", "=SUM(INDIRECT(\"Nosuch!A{r}\"))",
      "=SUM(INDIRECT(\"A{r}\"),INDIRECT(\"B{t}\"))", "=INDIRECT(\"Ten\")+INDIRECT(\"A{r}\")",
      "=COUNT(INDIRECT(\"A{r}:A{r}:B{r}\"))",
  };
  formula::EvalCache eval_cache;
  eval_cache.index_sheet_names(wb);
  auto evaluate_at = [&](const formula::Expr& tree, std::uint32_t row, std::int32_t shift) {
    formula::EvalContext ctx;
    ctx.workbook = &wb;
    ctx.eval_cache = &eval_cache;
    ctx.row = row;
    ctx.col = 3;
    ctx.row_shift = shift;
    auto v = formula::evaluate(tree, ctx);
    return v ? formula::value_to_text(*v) : std::string("failed");
  };
  for (const char* pattern : patterns) {
    ParseCache cache;
    ParseMemo memo;
    std::deque<std::string> texts;
    for (std::uint32_t r = 100; r < 200; ++r) {
      std::string& text = texts.emplace_back();
      for (std::size_t i = 0; pattern[i]; ++i) {
        if (std::string_view(pattern + i).substr(0, 3) == "{r}") {
          text += std::to_string(r + 1);
          i += 2;
        } else if (std::string_view(pattern + i).substr(0, 3) == "{t}") {
          text += std::to_string(r + 3);
          i += 2;
        } else {
          text += pattern[i];
        }
      }
      ParsedFormula cached = parse_formula_cached(text, r, true, cache, &memo, 3);
      auto own = formula::parse_formula(text);
      ASSERT_EQ(own.has_value(), cached.tree != nullptr) << text;
      if (!own) continue;
      ASSERT_EQ(evaluate_at(*cached.tree, r, cached.row_shift), evaluate_at(*own, r, 0)) << text;
    }
  }
}

using FormulaCells = std::vector<std::tuple<std::uint32_t, std::uint16_t, std::string>>;

// Every formula cell (row, column, text) of the first sheet holds what its
// own text gives, parsed and evaluated alone.
void expect_cells_as_their_own_texts(core::Workbook& wb, const FormulaCells& cells) {
  const core::Worksheet& ws = *wb.worksheet(0);
  for (const auto& [row, col, text] : cells) {
    auto tree = formula::parse_formula(text);
    ASSERT_TRUE(tree.has_value()) << text;
    formula::EvalContext ctx;
    ctx.workbook = &wb;
    ctx.row = row;
    ctx.col = col;
    auto own = formula::evaluate(*tree, ctx);
    ASSERT_TRUE(own.has_value()) << text;
    const core::CellValue want = own->is_empty() ? core::CellValue::number(0) : formula::value_to_cell_value(*own);
    EXPECT_EQ(core::cell_value_to_text(ws.get_cell(row, col)), core::cell_value_to_text(want)) << text;
  }
}

// Formulas filled down share one tree, each cell reading it at its own row
// shift: every reference form (plain, ranges crossing an absolute row,
// other sheets, runs of sheets, whole columns, names, which read as written,
// LET, INDEX over MATCH, which the planner folds) gives each cell what its
// own text gives when evaluated alone.
TEST(SharedShapes, EveryCellOfAFilledColumnCalculatesAsItsOwnText) {
  const char* patterns[] = {
      "=A{r}+B{s}",           "=SUM(A{r}:A{s})",        "=SUM(A$3:A{r})",
      "=Other!A{r}*2",        "=SUM(Sheet1:Other!A{r})", "=ROW(A{r})+COLUMN(B{s})",
      "=ROWS(A{r}:A{s})",     "=INDEX(A{r}:B{s},2,2)",  "=OFFSET(A{r},1,1)",
      "=@A{r}:A{s}",          "=Rel+A{r}",              "=SUM(Top)+A{r}",
      "=LET(x,A{r},x*B{r})",  "=MATCH(A{r},A$1:A$40,0)", "=INDEX(B$1:B$40,MATCH(A{r},A$1:A$40,0))",
      "=SUMIF(A{r}:A{s},\">5\",B{r}:B{s})", "=SUM(A:A)-A{r}", "=IFERROR(A{r}/B{s},-1)",
  };
  core::Workbook wb = core::workbook_new();
  ASSERT_TRUE(wb.add_worksheet_named("Other").has_value());
  core::Worksheet& ws = *wb.worksheet(0);
  for (std::uint32_t r = 0; r < 40; ++r) {
    ASSERT_TRUE(ws.set_cell_value(r, 0, core::CellValue::number((r * 7) % 13)).has_value());
    ASSERT_TRUE(ws.set_cell_value(r, 1, core::CellValue::number(r % 5)).has_value());
    ASSERT_TRUE(wb.worksheet(1)->set_cell_value(r, 0, core::CellValue::number(r * 3)).has_value());
  }
  for (auto [name, refers] : {std::pair{"Rel", "Sheet1!A2"}, std::pair{"Top", "Sheet1!$A$1:$A$3"}}) {
    core::NamedRange nr;
    nr.name = name;
    nr.refers_to = refers;
    wb.named_ranges().add(nr);
  }
  FormulaCells cells;
  for (std::size_t p = 0; p < std::size(patterns); ++p) {
    const auto col = static_cast<std::uint16_t>(3 + p);
    for (std::uint32_t row = 0; row < 36; ++row) {
      std::string text;
      for (const char* c = patterns[p]; *c; ++c) {
        if (c[0] == '{' && (c[1] == 'r' || c[1] == 's') && c[2] == '}') {
          text += std::to_string(row + (c[1] == 'r' ? 1 : 3));
          c += 2;
        } else {
          text += *c;
        }
      }
      ASSERT_TRUE(ws.set_cell_formula(row, col, text, core::CellValue()).has_value()) << text;
      cells.emplace_back(row, col, text);
    }
  }
  auto check = [&] { expect_cells_as_their_own_texts(wb, cells); };
  testing::calc(wb);
  check();
  // The calculation told the sheet where its formulas lie: a calculation
  // without the plan (as after an open) parses each column's run from its
  // two ends, and every cell still gets what its own text gives.
  const std::vector<core::FormulaRun>* runs = ws.formula_runs();
  ASSERT_NE(runs, nullptr);
  std::size_t shared = 0;
  for (const core::FormulaRun& r : *runs) shared += r.shared ? r.length() : 0;
  EXPECT_GE(shared, ws.formula_count() * 9 / 10);
  for (std::uint32_t r = 0; r < 40; ++r) {
    ASSERT_TRUE(ws.set_cell_value(r, 0, core::CellValue::number((r * 5) % 11)).has_value());
  }
  (void)wb.take_calc_plan_cache();
  testing::calc(wb);
  check();
}

// Formulas typed cell by cell with constants of their own share a shape,
// which the planner plans once: each still reads what its own text reads,
// the formulas an INDEX position picks among them included, so that every
// cell calculates as its own text, after an open as after an edit.
TEST(SharedShapes, FormulasWithConstantsOfTheirOwnCalculateAsTheirOwnTexts) {
  const char* patterns[] = {
      "=A{r}*{c}",                          "=VLOOKUP({c},A$1:B$40,2,FALSE)",
      "=MATCH({c},A$1:A$40,0)",             "=INDEX(C$1:C$36,{c})",
      "=INDEX(D$1:E$36,{c},2)+{c}",         "=SUM(OFFSET(D$1,{c},0,2,1))",
      "=IF(A{r}>{c},\"big{c}\",\"small\")", "=COUNTIF(B$1:B$40,\">{c}\")",
  };
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  for (std::uint32_t r = 0; r < 40; ++r) {
    ASSERT_TRUE(ws.set_cell_value(r, 0, core::CellValue::number((r * 7) % 13)).has_value());
    ASSERT_TRUE(ws.set_cell_value(r, 1, core::CellValue::number(r % 5)).has_value());
  }
  FormulaCells cells;
  // A chain in column C: each of its formulas a level further down the
  // plan than the one above, so that a cell picking one of them by a
  // constant comes after the very one it picks.
  for (std::uint32_t row = 0; row < 36; ++row) {
    const std::string text = row == 0 ? "=B1" : "=C" + std::to_string(row) + "+B" + std::to_string(row + 1);
    ASSERT_TRUE(ws.set_cell_formula(row, 2, text, core::CellValue()).has_value());
  }
  for (std::size_t p = 0; p < std::size(patterns); ++p) {
    const auto col = static_cast<std::uint16_t>(3 + p);
    for (std::uint32_t row = 0; row < 36; ++row) {
      std::string text = patterns[p];
      for (std::size_t at; (at = text.find("{r}")) != std::string::npos;) text.replace(at, 3, std::to_string(row + 1));
      for (std::size_t at; (at = text.find("{c}")) != std::string::npos;) {
        text.replace(at, 3, std::to_string((row * 11 + p) % 30 + 1));
      }
      ASSERT_TRUE(ws.set_cell_formula(row, col, text, core::CellValue()).has_value()) << text;
      cells.emplace_back(row, col, text);
    }
  }
  auto check = [&] { expect_cells_as_their_own_texts(wb, cells); };
  testing::calc(wb);
  check();
  // Cells sharing a tree with constants of their own are no filled-down
  // run: a save writes each as its own text stands.
  const std::vector<core::FormulaRun>* runs = ws.formula_runs();
  ASSERT_NE(runs, nullptr);
  for (const core::FormulaRun& r : *runs) EXPECT_FALSE(r.shared && r.col >= 3) << r.col << " " << r.first_row;
  for (std::uint32_t r = 0; r < 40; ++r) {
    ASSERT_TRUE(ws.set_cell_value(r, 0, core::CellValue::number((r * 5) % 11)).has_value());
  }
  CalculationOptions keep_plan;
  keep_plan.force_full_calculation = false;
  testing::calc(wb, keep_plan);
  check();
  (void)wb.take_calc_plan_cache();
  testing::calc(wb);
  check();
}

// What a sheet says of where its formulas lie is checked at each run's ends
// (the cells between are as they were when the runs were noted: any change
// of a formula forgets them): a run said to be filled down whose ends do
// not share a shape, or that names a cell without a formula, still
// calculates each cell by its own text, as do runs that overlap, and a text
// that does not parse is counted, whichever way it came.
TEST(SharedShapes, RunsTheFormulasDoNotBearOutAreNotTrusted) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;  // B1 down
    std::vector<core::FormulaRun> runs;
    std::vector<std::string> want;
    std::size_t errors = 0;
  };
  std::vector<Case> cases = {
      {"a fill", {"=A1*2", "=A2*2", "=A3*2", "=A4*2"}, {{0, 3, 1, true}}, {"2", "4", "6", "8"}},
      {"not a fill", {"=A1*2", "=A3*2", "=A2*2", "=A5*2"}, {{0, 3, 1, true}}, {"2", "6", "4", "0"}},
      {"first cell not of the fill", {"=A1*2", "=A1+A1", "=A3*2", "=A4*2"}, {{0, 0, 1, false}, {1, 3, 1, true}},
       {"2", "2", "6", "8"}},
      {"a cell without a formula", {"=A1*2", "=A2*2", "=A3*2"}, {{0, 3, 1, true}}, {"2", "4", "6", ""}},
      {"texts of their own", {"=A1", "=A4", "=SUM(A1:A2)"}, {{0, 2, 1, false}}, {"1", "4", "3"}},
      {"texts of their own, one run naming a cell without a formula",
       {"=A1*2", "=A2*3", "=A3*4"}, {{0, 1, 1, false}, {3, 3, 1, false}}, {"2", "6", "12", ""}},
      {"texts of their own in runs that overlap", {"=A1*2", "=A2*3", "=A3*4", "=A4*5"},
       {{0, 2, 1, false}, {2, 2, 1, false}}, {"2", "6", "12", "20"}},
      {"runs that overlap", {"=A1*2", "=A2*2", "=A3*2", "=A4*2"}, {{0, 2, 1, true}, {2, 2, 1, false}},
       {"2", "4", "6", "8"}},
      {"a text that does not parse", {"=A1*2", "=A2*2", "=A3*"}, {{0, 2, 1, true}}, {"2", "4", "#NAME?"}, 1},
      {"ends of other constants", {"=A1*2", "=A2*3", "=A3*4"}, {{0, 2, 1, true}}, {"2", "6", "12"}},
  };
  // Texts of their own are looked up and parsed a batch at a time: a run
  // naming a cell without a formula, met after whole batches were parsed
  // (each cell giving constants of its own), leaves nothing of them behind.
  Case late{"texts of their own, a cell without a formula after whole batches",
            {},
            {{0, 98, 1, false}, {100, 100, 1, false}},
            {}};
  for (std::uint32_t r = 0; r < 100; ++r) {
    late.texts.push_back("=A" + std::to_string(r + 1) + "*" + std::to_string(r + 2));
    late.want.push_back(std::to_string(r < 4 ? (r + 1) * (r + 2) : 0));
  }
  late.want.push_back("");
  cases.push_back(late);
  for (const Case& c : cases) {
    core::Workbook wb = core::workbook_new();
    core::Worksheet& ws = *wb.worksheet(0);
    for (std::uint32_t r = 0; r < 4; ++r) testing::put(ws, "A" + std::to_string(r + 1), r + 1.0);
    for (std::size_t r = 0; r < c.texts.size(); ++r) {
      ASSERT_TRUE(ws.set_cell_formula(r, 1, c.texts[r], core::CellValue()).has_value()) << c.name;
    }
    ws.set_formula_runs(c.runs);
    ASSERT_NE(ws.formula_runs(), nullptr);
    const CalculationStats stats = testing::calc(wb);
    EXPECT_EQ(stats.errors, c.errors) << c.name;
    for (std::size_t r = 0; r < c.want.size(); ++r) {
      EXPECT_EQ(testing::text(ws, "B" + std::to_string(r + 1)), c.want[r]) << c.name << " B" << r + 1;
    }
  }
}

// A calculation that parsed every formula of a sheet tells it where they
// lie: cells right below each other sharing a shape make a shared run,
// the rest runs of texts of their own; any change of a formula forgets them.
TEST(SharedShapes, ACalculationNotesWhereTheFormulasLie) {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  for (std::uint32_t r = 0; r < 8; ++r) testing::put(ws, "A" + std::to_string(r + 1), r + 1.0);
  // B1 stands alone, B2:B5 are filled down, B7 after a gap; C1:C3 differ;
  // D1:D4 are typed cell by cell (D3 as D1), D5:D7 filled down, D8 typed,
  // D9:D11 filled down, D12 typed (each typed cell whose text is not the
  // one the shared tree was parsed from gives it constants of its own:
  // D8 or D12 comes right below a filled-down run with its own).
  const std::pair<const char*, const char*> cells[] = {
      {"B1", "=A1+100"},
      {"B2", "=A2*2"},
      {"B3", "=A3*2"},
      {"B4", "=A4*2"},
      {"B5", "=A5*2"},
      {"B7", "=A7*2"},
      {"C1", "=A1"},
      {"C2", "=A5"},
      {"C3", "=SUM(A1:A2)"},
      {"D1", "=VLOOKUP(3,$A$1:$A$8,1,FALSE)"},
      {"D2", "=VLOOKUP(5,$A$1:$A$8,1,FALSE)"},
      {"D3", "=VLOOKUP(3,$A$1:$A$8,1,FALSE)"},
      {"D4", "=VLOOKUP(7,$A$1:$A$8,1,FALSE)"},
      {"D5", "=A5*2"},
      {"D6", "=A6*2"},
      {"D7", "=A7*2"},
      {"D8", "=VLOOKUP(2,$A$1:$A$8,1,FALSE)"},
      {"D9", "=A9*2"},
      {"D10", "=A10*2"},
      {"D11", "=A11*2"},
      {"D12", "=VLOOKUP(6,$A$1:$A$8,1,FALSE)"}};
  for (const auto& [at, text] : cells) testing::formula(ws, at, text);
  testing::calc(wb);
  const std::vector<core::FormulaRun>* runs = ws.formula_runs();
  ASSERT_NE(runs, nullptr);
  std::vector<core::FormulaRun> got = *runs;
  std::sort(got.begin(), got.end(), [](const auto& x, const auto& y) {
    return std::tie(x.col, x.first_row) < std::tie(y.col, y.first_row);
  });
  const std::vector<core::FormulaRun> want = {{0, 0, 1, false}, {1, 4, 1, true},  {6, 6, 1, false},
                                              {0, 2, 2, false}, {0, 3, 3, false}, {4, 6, 3, true},
                                              {7, 7, 3, false}, {8, 10, 3, true}, {11, 11, 3, false}};
  EXPECT_EQ(got, want);
  testing::formula(ws, "B3", "=A3*3");
  EXPECT_EQ(ws.formula_runs(), nullptr);
}

// A sheet's formulas change only through the sheet, and every route moves
// its formula generation: runs noted before an edit are never used after
// it. Each edit is made to a sheet whose runs a calculation noted and to a
// twin whose runs were forgotten; a calculation without the plan (as after
// an open) must give both the same values.
TEST(SharedShapes, EveryRouteThatChangesAFormulaForgetsTheRuns) {
  static_assert(std::is_const_v<std::remove_reference_t<decltype(std::declval<core::Worksheet&>().cells().formulas())>>,
                "the formula map is not reachable for writing through the cell store");
  static_assert(
      std::is_const_v<std::remove_reference_t<decltype(std::declval<core::Worksheet&>().cells().spills())>>,
      "nor are the spills");
  using Edit = std::function<void(core::Worksheet&)>;
  auto cell = [](std::uint16_t col, double v) { return core::ColumnCell{col, 0, core::CellValue::number(v)}; };
  const std::vector<std::pair<const char*, Edit>> routes = {
      {"remove_formula", [](core::Worksheet& ws) { EXPECT_TRUE(ws.remove_formula(2, 1)); }},
      {"set_cell_value", [](core::Worksheet& ws) { ASSERT_TRUE(ws.set_cell_value(2, 1, core::CellValue::number(7))); }},
      {"set_cell_text", [](core::Worksheet& ws) { ASSERT_TRUE(ws.set_cell_text(4, 1, "text")); }},
      {"set_cell_formula", [](core::Worksheet& ws) { ASSERT_TRUE(ws.set_cell_formula(5, 1, "=A6*3", core::CellValue())); }},
      {"set_cell_formula_text",
       [](core::Worksheet& ws) { ASSERT_TRUE(ws.set_cell_formula_text(6, 1, core::FormulaText("=A1"), core::CellValue())); }},
      {"set_row_cells over a formula",
       [&](core::Worksheet& ws) {
         std::vector<core::ColumnCell> cells = {cell(1, 9)};
         ASSERT_TRUE(ws.set_row_cells(3, cells, false, {}));
       }},
      {"set_row_cells with a formula",
       [&](core::Worksheet& ws) {
         std::vector<core::ColumnCell> cells = {cell(0, 5)};
         std::vector<core::RowFormula> formulas = {{1, core::FormulaText("=A8+100")}};
         ASSERT_TRUE(ws.set_row_cells(7, cells, false, formulas));
       }},
      {"set_row_entries",
       [](core::Worksheet& ws) {
         std::vector<core::CellStorage::Entry> entries;
         entries.push_back({core::CellValue::number(11), 0, 1});
         ASSERT_TRUE(ws.set_row_entries(8, std::move(entries)));
       }},
      {"set_formulas_legacy", [](core::Worksheet& ws) { ws.set_formulas_legacy([](std::uint64_t) { return true; }); }},
  };
  auto build = [](core::Workbook& wb) {
    core::Worksheet& ws = *wb.worksheet(0);
    for (std::uint32_t r = 0; r < 12; ++r) {
      ASSERT_TRUE(ws.set_cell_value(r, 0, core::CellValue::number(r + 1.0)));
      ASSERT_TRUE(ws.set_cell_formula(r, 1, "=A" + std::to_string(r + 1) + "*2", core::CellValue()));
    }
  };
  for (const auto& [name, edit] : routes) {
    core::Workbook wb = core::workbook_new();
    build(wb);
    core::Worksheet& ws = *wb.worksheet(0);
    testing::calc(wb);
    ASSERT_NE(ws.formula_runs(), nullptr) << name;
    const std::uint64_t before = ws.formula_generation();
    edit(ws);
    EXPECT_GT(ws.formula_generation(), before) << name;
    EXPECT_EQ(ws.formula_runs(), nullptr) << name;
    (void)wb.take_calc_plan_cache();
    testing::calc(wb);

    // The twin is calculated too (an edit such as remove_formula keeps the
    // value the cell last had), then its runs are forgotten by setting a
    // formula to the text it holds.
    core::Workbook twin = core::workbook_new();
    build(twin);
    testing::calc(twin);
    ASSERT_TRUE(twin.worksheet(0)->set_cell_formula(0, 1, "=A1*2", core::CellValue()));
    ASSERT_EQ(twin.worksheet(0)->formula_runs(), nullptr);
    edit(*twin.worksheet(0));
    (void)twin.take_calc_plan_cache();
    testing::calc(twin);
    for (std::uint32_t r = 0; r < 12; ++r) {
      for (std::uint16_t c = 0; c < 2; ++c) {
        EXPECT_EQ(core::cell_value_to_text(ws.get_cell(r, c)), core::cell_value_to_text(twin.worksheet(0)->get_cell(r, c)))
            << name << " at row " << r + 1 << " column " << c + 1;
      }
    }
  }
}

}  // namespace
}  // namespace tabvell::calc
