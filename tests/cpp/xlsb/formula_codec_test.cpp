// The BIFF12 token decoder (through the renderer) and the compiler, which
// writes what the decoder reads.
#include <gtest/gtest.h>

#include "core/table.h"
#include "xlsb/records/formula_compile.h"
#include "xlsb/records/formula_decode.h"
#include "xlsb_fixture.h"

namespace tabvell::xlsb {
namespace {

using test::hex;

formula::FormulaRenderContext context() {
  formula::FormulaRenderContext c;
  c.sheet_names = {"Sheet1", "My Sheet", "Data"};
  c.supporting_books = {formula::SupportingBook{}};
  c.extern_sheets = {{0, 0, 0}, {0, 1, 1}, {0, 2, 2}, {0, 0, 2}};
  c.defined_names = {"Rate", "_xlfn.CONCAT"};
  c.whole_lines = true;
  c.keep_function_prefixes = true;
  return c;
}

std::string text_of(std::string_view tokens, std::string_view trailing = {}, std::uint32_t row = 0,
                    std::uint16_t col = 0) {
  formula::FormulaRenderContext c = context();
  c.relative_to_cell = true;
  c.base_row = row;
  c.base_col = col;
  const auto t = test::bytes_of(tokens);
  const auto r = test::bytes_of(trailing);
  return biff12_formula_text(t, r, c);
}

TEST(Biff12Decode, TokensRenderAsFormulaText) {
  struct Case {
    const char* tokens;
    const char* text;
  };
  const Case cases[] = {
      {"1E 05 00", "5"},
      {"1E 05", ""},  // cut inside the operand: nothing
      {"1E 05 00 1E 07 00 03", "5+7"},
      {"1F 00 00 00 00 00 00 F8 3F", "1.5"},
      {"24 00 00 00 00 00 C0", "A1"},
      {"44 00 00 00 00 00 C0", "A1"},  // the class bits change nothing
      {"64 FF FF 0F 00 03 00", "$D$1048576"},
      {"25 00 00 00 00 02 00 00 00 00 C0 01 80", "A1:$B3"},
      {"3A 01 00 01 00 00 00 02 C0", "'My Sheet'!C2"},
      {"3B 02 00 00 00 00 00 09 00 00 00 00 00 00 00", "Data!$A$1:$A$10"},
      {"3C 00 00 00 00 00 00 00 00", "#REF!"},
      {"3C 01 00 00 00 00 00 00", ""},  // one byte short
      {"23 01 00 00 00", "Rate"},
      {"17 03 00 61 00 22 00 62 00", "\"a\"\"b\""},
      {"17 02 00 00 D8 41 00", "\"\xEF\xBF\xBD" "A\""},
      {"1C 07 1D 01 03 1E 01 00 03", "#DIV/0!+TRUE+1"},
      {"3B 03 00 00 00 00 00 09 00 00 00 00 00 00 00", "Sheet1:Data!$A$1:$A$10"},
      {"24 00 00 00 00 00 C0 19 10 00 00", "SUM(A1)"},
      {"1E 01 00 21 18 00", "ABS(1)"},
      {"1E 05 00 18 1E 01 00", "5<?0x18>"},  // the extended tokens end the list
      {"1D 01 19 00 00 00 19 80 00 00 1E 01 00 03", "TRUE+1"},  // attributes of no known type add nothing
      {"23 02 00 00 00 1E 01 00 22 02 FF 00", "_xlfn.CONCAT(1)"},  // named as XLSX names it
      // IF with its jumps: the attributes are passed over.
      {"24 00 00 00 00 00 C0 19 02 07 00 1E 01 00 19 08 0A 00 1E 02 00 19 08 03 00 42 03 01 00", "IF(A1,1,2)"},
      // Relative forms from the cell C3 (row 2, column 2).
      {"2C FF FF FF FF FF FF", "B2"},
      {"2C 00 00 00 00 01 20", "$LCD$1"},  // absolute: the column is the column
      {"2C 00 00 00 00 FF FF", "B3"},      // relative: a 14-bit signed offset (-1)
      // Areas over whole columns and rows.
      {"25 00 00 00 00 FF FF 0F 00 00 C0 01 C0", "A:B"},
      {"25 01 00 00 00 02 00 00 00 00 00 FF 3F", "$2:$3"},
      {"2D 00 00 00 00 01 00 00 00 00 C0 01 C0", "C3:D4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_of(hex(c.tokens), {}, 2, 2), c.text) << c.tokens;
  }
}

// Structured references name their table by id and their columns by place:
// they render as formulas write them, through the workbook's tables.
TEST(Biff12Decode, StructuredReferencesRenderThroughTheTables) {
  formula::FormulaRenderContext c = context();
  c.tables = {{1, "Sales", {"Item", "Qty", "Price", "Total"}}, {7, "R", {"Unit [kg]", "#Items", "Total $", "@x"}}};
  struct Case {
    const char* tokens;
    const char* text;
  };
  // 18 19, the XTI index, the flags (columns in bits 0-1, rows in bits 2-6),
  // the table id, the first and last column.
  const Case cases[] = {
      {"18 19 00 00 01 00 01 00 00 00 01 00 01 00", "Sales[Qty]"},
      {"38 19 00 00 01 00 01 00 00 00 01 00 01 00", "Sales[Qty]"},  // with class bits alike
      {"18 19 00 00 00 00 01 00 00 00 00 00 00 00", "Sales[]"},
      {"18 19 00 00 04 00 01 00 00 00 00 00 00 00", "Sales[#All]"},
      {"18 19 00 00 18 00 01 00 00 00 00 00 00 00", "Sales[[#Headers],[#Data]]"},
      {"18 19 00 00 41 00 01 00 00 00 01 00 01 00", "Sales[[#This Row],[Qty]]"},
      {"18 19 00 00 02 00 01 00 00 00 01 00 02 00", "Sales[[Qty]:[Price]]"},
      {"18 19 00 00 22 00 01 00 00 00 01 00 03 00", "Sales[[#Totals],[Qty]:[Total]]"},
      {"18 19 00 00 19 00 01 00 00 00 00 00 00 00", "Sales[[#Headers],[#Data],[Item]]"},
      {"18 19 00 00 01 00 07 00 00 00 00 00 00 00", "R[Unit '[kg']]"},
      {"18 19 00 00 01 00 07 00 00 00 01 00 01 00", "R['#Items]"},
      {"18 19 00 00 01 00 07 00 00 00 02 00 02 00", "R[[Total $]]"},
      {"18 19 00 00 01 00 07 00 00 00 03 00 03 00", "R['@x]"},
      // What names nothing of this workbook: #REF!.
      {"18 19 00 00 01 00 09 00 00 00 00 00 00 00", "#REF!"},   // no table 9
      {"18 19 00 00 01 00 01 00 00 00 04 00 04 00", "#REF!"},   // no fifth column
      {"18 19 00 00 01 20 01 00 00 00 01 00 01 00", "#REF!"},   // a table of another book
      {"18 19 00 00 01 00 01 00 00 00 01 00 01", "<?0x18>"},    // one byte short
      // In expressions.
      {"18 19 00 00 01 00 01 00 00 00 01 00 01 00 19 10 00 00", "SUM(Sales[Qty])"},
      {"18 19 00 00 41 00 01 00 00 00 01 00 01 00 18 19 00 00 41 00 01 00 00 00 02 00 02 00 05",
       "Sales[[#This Row],[Qty]]*Sales[[#This Row],[Price]]"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(biff12_formula_text(test::bytes_of(hex(k.tokens)), {}, c), k.text) << k.tokens;
  }
}

TEST(Biff12Decode, ArrayConstantsComeFromTheTrailingData) {
  const std::string array = hex("60") + std::string(14, '\0');
  struct Case {
    const char* trailing;
    const char* text;
  };
  const Case cases[] = {
      // 2 x 2: number 1, number 2.5, string "ab", TRUE.
      {"02 00 00 00 02 00 00 00 00 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 04 40 "
       "01 02 00 61 00 62 00 02 01",
       "{1,2.5;\"ab\",TRUE}"},
      {"01 00 00 00 02 00 00 00 01 01 00 22 00 04 2B 00 00 00", "{\"\"\"\",#UNKNOWN!}"},
      {"01 00 00 00 03 00 00 00 00 00 00 00 00 00 00 00 80 10 00 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00 00",
       "{0,,<?>}"},
      {"", "{<?>}"},
      {"FF FF FF FF FF FF FF FF 00", "{<?>}"},  // a size no data can hold
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(array, hex(c.trailing)), c.text) << c.trailing;
  // Two constants read the trailing data in turn; 1e15 and 1e20 in full.
  const std::string two = array + array + hex("0E");
  const std::string data = hex("01 00 00 00 01 00 00 00 00") + test::f64(1e15) + hex("01 00 00 00 01 00 00 00 00") +
                           test::f64(1e20);
  EXPECT_EQ(text_of(two, data), "{1000000000000000}<>{100000000000000000000}");
}

TEST(Biff12Decode, ChooseOffsetsThatRunOut) {
  const auto t = test::bytes_of(hex("19 04 02 00 05 00"));
  const auto tokens = decode_biff12_rgce(t, {});
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].kind, formula::PtgKind::AttrChoose);
  EXPECT_EQ(tokens[0].count, 2);
  EXPECT_EQ(tokens[0].offsets, std::vector<std::uint16_t>{5});
}

Biff12CompileContext compile_context() {
  Biff12CompileContext c;
  c.sheet_names = {"Sheet1", "Sheet2"};
  c.defined_names = {{"Rate", std::nullopt, 1}, {"Rate", 1, 1}, {"Area", std::nullopt, 0}};
  c.function_names = {{"_xlfn.CONCAT", 1}, {"_xlfn.XLOOKUP", 2}};
  return c;
}

std::string compiled(std::string_view text, CompileMode mode = CompileMode::kCell,
                     std::optional<std::size_t> sheet = std::nullopt) {
  auto f = compile_biff12_formula(text, compile_context(), mode, sheet);
  if (!f) return "error: " + f.error();
  std::string out;
  static const char kHex[] = "0123456789ABCDEF";
  for (std::uint8_t b : f->tokens) {
    if (!out.empty()) out += ' ';
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

TEST(Biff12Compile, TokenBytes) {
  struct Case {
    const char* text;
    CompileMode mode;
    const char* bytes;
  };
  const Case cases[] = {
      {"1", CompileMode::kCell, "1E 01 00"},
      {"=1", CompileMode::kCell, "1E 01 00"},
      {"=-1", CompileMode::kCell, "1E 01 00 13"},
      {"=A1", CompileMode::kCell, "44 00 00 00 00 00 C0"},
      {"=A1", CompileMode::kName, "24 00 00 00 00 00 C0"},
      {"=$A$1", CompileMode::kCell, "44 00 00 00 00 00 00"},
      {"=Sheet2!B3", CompileMode::kCell, "5A 01 00 02 00 00 00 01 C0"},
      {"=sheet2!B3", CompileMode::kCell, "5A 01 00 02 00 00 00 01 C0"},
      {"=SUM(A1:B2)", CompileMode::kCell, "25 00 00 00 00 01 00 00 00 00 C0 01 C0 19 10 00 00"},
      {"=IF(A1,1,2)", CompileMode::kCell,
       "44 00 00 00 00 00 C0 19 02 07 00 1E 01 00 19 08 0A 00 1E 02 00 19 08 03 00 42 03 01 00"},
      {"=IF(A1,,2)", CompileMode::kCell, "44 00 00 00 00 00 C0 16 1E 02 00 42 03 01 00"},
      {"=NOW()", CompileMode::kCell, "19 01 00 00 41 4A 00"},
      {"=Area", CompileMode::kCell, "23 05 00 00 00"},
      {"=Nope", CompileMode::kCell, "1C 1D"},
      {"=Table1[Col]", CompileMode::kCell, "1C 17"},
      // Deleted references, of the sheet and of another one, in the class
      // their place asks.
      {"=#REF!+Sheet2!#REF!", CompileMode::kCell, "4A 00 00 00 00 00 00 5C 01 00 00 00 00 00 00 00 03"},
      {"=CONCAT(1)", CompileMode::kCell, "43 01 00 00 00 1E 01 00 42 02 FF 00"},
      {"=Other!A1", CompileMode::kCell, "error: unknown sheet 'Other'"},
      {"=NOSUCHFN(1)", CompileMode::kCell, "error: unknown function 'NOSUCHFN'"},
      {"=1+", CompileMode::kCell,
       "error: Parse error: Unexpected end of formula: a value belongs there (a number, a text in double quotes, a "
       "reference, a name or a function call)"},
  };
  for (const Case& c : cases) EXPECT_EQ(compiled(c.text, c.mode), c.bytes) << c.text;
  // A name scoped to the formula's sheet wins over the workbook's.
  EXPECT_EQ(compiled("=Rate", CompileMode::kCell, std::nullopt), "43 03 00 00 00");
  EXPECT_EQ(compiled("=Rate", CompileMode::kCell, 1), "43 04 00 00 00");
  EXPECT_EQ(compiled("=Rate", CompileMode::kCell, 0), "43 03 00 00 00");
}

// Structured references are written as themselves (the table's id, the
// row flags, the column places, the operand class in bits 10-11) and read
// back as written; a table whose id another table shares is written as its
// area, since readers find tables by id.
TEST(Biff12Compile, StructuredReferencesKeepTheirTable) {
  core::Workbook wb;
  wb.add_worksheet("Sheet1");
  wb.add_worksheet("Sheet2");
  core::Table t;
  t.id = 3;
  t.name = t.display_name = "Sales";
  t.reference = core::cell_range_from_corners(0, 0, 4, 2);
  t.totals_row_count = 1;
  for (const char* name : {"Item", "Qty", "Price"}) t.columns.emplace_back().name = name;
  wb.worksheet(1)->add_table(t);
  Biff12CompileContext c = compile_context();
  c.workbook = &wb;
  c.worksheet_at = {0, 1};
  c.position_of_worksheet = {0, 1};
  formula::FormulaRenderContext render;
  render.sheet_names = {"Sheet1", "Sheet2"};
  render.tables = {{3, "Sales", {"Item", "Qty", "Price"}}};
  struct Case {
    const char* text;
    std::size_t sheet;
    std::uint32_t row;
    const char* bytes;
    const char* back;
  };
  const Case cases[] = {
      {"=Sales[Qty]", 0, 0, "18 19 01 00 01 08 03 00 00 00 01 00 01 00", "Sales[Qty]"},
      {"=SUM(Sales[[#Totals],[Qty]:[Price]])", 0, 0,
       "18 19 01 00 22 04 03 00 00 00 01 00 02 00 19 10 00 00", "SUM(Sales[[#Totals],[Qty]:[Price]])"},
      {"=ROWS(Sales[#All])", 0, 0, "18 19 01 00 04 08 03 00 00 00 00 00 00 00 42 01 4C 00", "ROWS(Sales[#All])"},
      // Without a table name: the table holding the cell.
      {"=[@Qty]*2", 1, 1, "18 19 01 00 41 08 03 00 00 00 01 00 01 00 1E 02 00 05", "Sales[[#This Row],[Qty]]*2"},
      {"=Sales[Nope]", 0, 0, "1C 17", "#REF!"},
  };
  for (const Case& k : cases) {
    auto f = compile_biff12_formula(k.text, c, CompileMode::kCell, k.sheet, k.row, 0);
    ASSERT_TRUE(f) << k.text << ": " << f.error();
    std::string bytes;
    for (std::uint8_t b : f->tokens) {
      static const char kHex[] = "0123456789ABCDEF";
      if (!bytes.empty()) bytes += ' ';
      bytes += kHex[b >> 4];
      bytes += kHex[b & 15];
    }
    EXPECT_EQ(bytes, k.bytes) << k.text;
    EXPECT_EQ(biff12_formula_text(f->tokens, f->trailing, render), k.back) << k.text;
  }
  t.name = t.display_name = "Other";
  wb.worksheet(0)->add_table(t);
  auto shared = compile_biff12_formula("=Sales[Qty]", c, CompileMode::kCell, 0, 0, 0);
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->tokens.at(0) & 0x1F, 0x1B) << "an area of Sheet2";
}

TEST(Biff12Compile, WhatIsCompiledDecodesToTheSameText) {
  formula::FormulaRenderContext ctx;
  ctx.sheet_names = {"Sheet1", "Sheet2"};
  ctx.supporting_books = {formula::SupportingBook{}};
  ctx.defined_names = {"_xlfn.CONCAT", "_xlfn.XLOOKUP", "Rate", "Rate", "Area"};
  ctx.whole_lines = true;
  ctx.keep_function_prefixes = true;
  const char* formulas[] = {
      "SUM(A1:B2,Sheet2!$C$3)*2",
      "IF(A1>0,\"yes\",IF(B1,1.5,-2))",
      "CHOOSE(2,A1,B1:B3,\"x\")",
      "VLOOKUP(A1,Sheet2!A1:C10,3,FALSE)",
      "{1,2;\"a\",TRUE}",
      "Rate*Area",
      "SUM(A:A)+SUM(2:3)",
      "-(A1%)^2&\"x\"",
      "ROUND(A1,)",
      "_xlfn.CONCAT(A1,B1)",
      "IF(#REF!=\"\",0,#REF!)",
  };
  for (const char* f : formulas) {
    auto bytes = compile_biff12_formula(f, compile_context(), CompileMode::kCell);
    ASSERT_TRUE(bytes) << f << ": " << bytes.error();
    EXPECT_EQ(biff12_formula_text(bytes->tokens, bytes->trailing, ctx), f);
  }
}

}  // namespace
}  // namespace tabvell::xlsb
