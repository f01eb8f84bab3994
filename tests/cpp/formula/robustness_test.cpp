/*
 * Feeds random input to the formula parser and to the token renderer. The first test joins text
 * pieces into formulas and checks that each result is either a usable expression tree or a parse
 * error with a message. The second fills tokens with random fields and only needs rendering to
 * return, since its output is not compared. Both use fixed seeds, so a failure repeats under the
 * same standard library.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "formula/syntax/biff.h"
#include "formula/syntax/parser.h"
#include "formula/syntax/render.h"

namespace tabvell::formula {
namespace {

// Random formula-like text: every input parses or fails with a parse error,
// never crashes, and whatever parses can be walked and copied.
TEST(Robustness, RandomTextParsesOrFailsCleanly) {
  // Neighbouring draws can join into longer tokens, as "$", "A" and "3" give "$A3". The byte 0xff
  // occurs in no valid UTF-8 text.
  static const std::string kPieces[] = {
      "=",  "A1", "$B$2", ":",  "(",  ")",  ",",  ";",   "{",   "}",  "[",  "]",  "'",
      "!",  "\"", "#",    "%",  "^",  "-",  "+",  "*",   "/",   "&",  "<",  ">",  " ",
      "\n", "1",  ".5",   "e",  "SUM", "IF", "Sheet1", "#N/A", "@", "_xlfn.", "Table1",
      "[#Headers]", "\xc3\xa9", "\xe2\x80\x83", "\xff", "TRUE", "A", "3", "$"};
  std::mt19937 rng(12345);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> length(1, 40);
  std::size_t parsed = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text = "=";
    const int n = length(rng);
    for (int k = 0; k < n; ++k) text += kPieces[piece(rng)];
    auto r = parse_formula(text);
    if (r) {
      ++parsed;
      (void)expr_is_volatile(*r);
      EXPECT_TRUE(r->clone() == *r) << text;
      EXPECT_FALSE(debug_string(*r).empty());
    } else {
      EXPECT_EQ(r.error().kind(), FormulaError::Kind::Parse) << text;
      EXPECT_FALSE(r.error().text().empty()) << text;
    }
  }
  // Without this, a parser that rejected every input would pass the loop.
  EXPECT_GT(parsed, 0u);
}

TEST(Robustness, RandomTokenStreamsRender) {
  std::mt19937 rng(777);
  // The upper bound is inclusive, so Unknown itself is drawn.
  std::uniform_int_distribution<int> kind(0, static_cast<int>(PtgKind::Unknown));
  std::uniform_int_distribution<std::uint32_t> word(0, 0xFFFFFFFFu);
  FormulaRenderContext ctx;
  ctx.sheet_names = {"S1", "S 2"};
  ctx.extern_sheets = {{0, 0, 1}, {1, 0, 0}, {2, 3, 3}, {9, 0, 0}};
  ctx.supporting_books = {{SupportingBook::Kind::Internal, {}, {}},
                          {SupportingBook::Kind::AddIn, {}, {}},
                          {SupportingBook::Kind::External, "b.xlsx", {"X"}}};
  ctx.extern_names = {{"EDATE", 1}};
  ctx.defined_names = {"N"};
  ctx.relative_to_cell = true;
  // Sixteen below 2^32: in 32-bit unsigned arithmetic, adding 16 or more wraps round to small
  // rows.
  ctx.base_row = 0xFFFFFFF0u;
  for (int i = 0; i < 5000; ++i) {
    std::vector<Ptg> tokens;
    for (int k = 0; k < 12; ++k) {
      Ptg p = Ptg::op(static_cast<PtgKind>(kind(rng)));
      p.number = word(rng) & 0x1FF;
      // Ranges from 0 to 15, so it can exceed the 12 tokens in the whole stream.
      p.count = static_cast<std::uint16_t>(word(rng) & 0xF);
      // Both rows are drawn independently, so last_row may lie above row.
      p.row = word(rng);
      p.last_row = word(rng);
      p.col = static_cast<std::uint16_t>(word(rng));
      p.last_col = static_cast<std::uint16_t>(word(rng));
      // Gives 0 to 7 against four extern_sheets entries, so 4 to 7 lie past the end.
      p.ixti = static_cast<std::uint16_t>(word(rng) & 7);
      p.code = static_cast<std::uint8_t>(word(rng));
      p.value = static_cast<double>(word(rng)) / 7.0;
      tokens.push_back(p);
    }
    (void)render_formula_tokens(tokens, ctx);
  }
}

}  // namespace
}  // namespace tabvell::formula
