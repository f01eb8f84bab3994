#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "formula/syntax/parser.h"
#include "formula/syntax/render.h"

namespace tabvell::formula {
namespace {

using K = PtgKind;

std::string render(const std::vector<Ptg>& tokens, const FormulaRenderContext& ctx = {}) {
  return render_formula_tokens(tokens, ctx);
}

Ptg op(K k) { return Ptg::op(k); }
Ptg n(double v) { return Ptg::num(v); }

TEST(Render, ParenthesisesByPrecedence) {
  EXPECT_EQ(render({n(1), n(2), op(K::Add), n(3), op(K::Multiply)}), "(1+2)*3");
  EXPECT_EQ(render({n(1), n(2), n(3), op(K::Multiply), op(K::Add)}), "1+2*3");
  EXPECT_EQ(render({n(1), n(2), n(3), op(K::Subtract), op(K::Subtract)}), "1-(2-3)");
  EXPECT_EQ(render({n(1), n(2), op(K::Subtract), n(3), op(K::Subtract)}), "1-2-3");
  // Powers group to the left, as the parser reads them.
  EXPECT_EQ(render({n(2), n(3), op(K::Power), n(4), op(K::Power)}), "2^3^4");
  EXPECT_EQ(render({n(2), n(3), n(4), op(K::Power), op(K::Power)}), "2^(3^4)");
  EXPECT_EQ(render({n(1), op(K::UnaryMinus), n(2), op(K::Power)}), "-1^2");
  EXPECT_EQ(render({n(1), n(2), op(K::Power), op(K::UnaryMinus)}), "-(1^2)");
  EXPECT_EQ(render({n(2), n(1), op(K::UnaryMinus), op(K::Power)}), "2^-1");
  EXPECT_EQ(render({n(50), op(K::Percent)}), "50%");
  EXPECT_EQ(render({n(1), n(2), op(K::Add), op(K::Paren)}), "(1+2)");
  EXPECT_EQ(render({Ptg::ref(0, 0, true, true), Ptg::ref(0, 1, true, true), op(K::Union),
                    Ptg::ref(0, 2, true, true), op(K::Intersect)}),
            "A1,B1 C1");
  EXPECT_EQ(render({n(1), n(2), op(K::Add), Ptg::ref(0, 2, true, true), op(K::Intersect)}),
            "(1+2) C1");
}

TEST(Render, RendersShortAndOddStreams) {
  EXPECT_EQ(render({op(K::Add)}), "?+?");
  EXPECT_EQ(render({n(1), n(2)}), "12");
  EXPECT_EQ(render({}), "");
  EXPECT_EQ(render({Ptg::unknown(0x18)}), "<?0x18>");
  EXPECT_EQ(render({Ptg::ref(0, 0, true, true), op(K::AttrSum)}), "SUM(A1)");
  EXPECT_EQ(render({op(K::AttrSpace), n(1), op(K::AttrIf), op(K::AttrVolatile)}), "1");
  Ptg exp = op(K::Exp);
  EXPECT_EQ(render({exp}), "");
}

TEST(Render, RendersLiterals) {
  EXPECT_EQ(render({Ptg::str("say \"hi\"")}), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(render({n(3.0)}), "3");
  EXPECT_EQ(render({n(0.5)}), "0.5");
  EXPECT_EQ(render({n(1e20)}), "100000000000000000000");
  EXPECT_EQ(render({n(1e15)}), "1000000000000000");
  EXPECT_EQ(render({n(1e-7)}), "0.0000001");
  EXPECT_EQ(render({n(-0.0)}), "0");
  EXPECT_EQ(render({n(std::nan(""))}), "NaN");
  EXPECT_EQ(render({n(-std::numeric_limits<double>::infinity())}), "-inf");
  EXPECT_EQ(render({Ptg::integer(65535)}), "65535");
  EXPECT_EQ(render({Ptg::boolean(true)}), "TRUE");
  EXPECT_EQ(render({Ptg::err(0x2A)}), "#N/A");
  EXPECT_EQ(render({Ptg::err(0x30)}), "#UNKNOWN!");
  EXPECT_EQ(render({Ptg::array("{1,2;3,4}")}), "{1,2;3,4}");
}

TEST(Render, RendersReferences) {
  EXPECT_EQ(render({Ptg::ref(0, 0, true, true)}), "A1");
  EXPECT_EQ(render({Ptg::ref(0, 0, false, false)}), "$A$1");
  EXPECT_EQ(render({Ptg::ref(0, 16383, true, true)}), "XFD1");
  EXPECT_EQ(render({Ptg::ref(0, 702, true, true)}), "AAA1");
  EXPECT_EQ(render({Ptg::ref(1048575, 0, true, true)}), "A1048576");
  EXPECT_EQ(format_a1_reference(4294967295u, 0, true, true), "A4294967295");
  EXPECT_EQ(render({Ptg::area(0, 9, 0, 1, true, true, false, false)}), "A1:$B$10");
  EXPECT_EQ(render({Ptg::area(0, 0, 0, 0, true, true, true, true)}), "A1:A1");
  EXPECT_EQ(render({op(K::RefErr)}), "#REF!");
  Ptg table = op(K::Table);
  table.row = 4;
  table.col = 2;
  EXPECT_EQ(render({table}), "TABLE(C5)");

  FormulaRenderContext rel;
  rel.relative_to_cell = true;
  rel.base_row = 10;
  rel.base_col = 3;
  EXPECT_EQ(render({Ptg::ref_n(-1, 2, true, true)}, rel), "F10");
  EXPECT_EQ(render({Ptg::ref_n(0, -4, true, true)}, rel), "XFD11");  // columns wrap
  EXPECT_EQ(render({Ptg::area_n(0, 1, 0, 0, true, true, true, true)}, rel), "D11:D12");
  EXPECT_EQ(render({Ptg::ref_n(2, 1, true, true)}), "B3");
  // Absolute rows and columns of the relative form stand as stored.
  EXPECT_EQ(render({Ptg::ref_n(-1, 2, true, false)}, rel), "$C10");
  EXPECT_EQ(render({Ptg::area_n(0, 4, 0, 1, false, true, false, false)}, rel), "D$1:$B$5");
  // In a BIFF8 grid offsets wrap at 256 columns and 65,536 rows.
  FormulaRenderContext biff8 = rel;
  biff8.grid_rows = 65536;
  biff8.grid_columns = 256;
  EXPECT_EQ(render({Ptg::ref_n(-11, -4, true, true)}, biff8), "IV65536");
  // Areas over the whole grid's rows (columns) with absolute rows (columns)
  // read as whole columns (rows); with relative ones, as the areas they are.
  biff8.whole_lines = true;
  const struct {
    Ptg token;
    const char* text;
  } lines[] = {
      {Ptg::area(0, 65535, 0, 1, false, false, false, true), "$A:B"},
      {Ptg::area(2, 3, 0, 255, false, false, true, false), "$3:4"},
      {Ptg::area(0, 65534, 0, 1, true, true, true, true), "A1:B65535"},
      {Ptg::area(0, 65535, 0, 0, true, true, true, true), "A1:A65536"},
      {Ptg::area(0, 65535, 0, 0, false, true, true, true), "A$1:A65536"},
      {Ptg::area(2, 2, 0, 255, true, true, true, true), "A3:IV3"},
      {Ptg::area(2, 2, 0, 255, true, false, true, true), "$A3:IV3"},
  };
  for (const auto& c : lines) EXPECT_EQ(render({c.token}, biff8), c.text) << c.text;
}

// A name's relative offsets in the XLS grid: those in the last quarter
// count back from the using cell, written from the end of the largest grid;
// the others stand forward, where their authors wrote them; an area whose
// corners stand in order keeps its extent.
TEST(Render, RelativeNamesOfTheXlsGrid) {
  FormulaRenderContext ctx;
  ctx.grid_rows = 65536;
  ctx.grid_columns = 256;
  ctx.whole_lines = true;
  ctx.name_offsets = true;
  const struct {
    Ptg token;
    const char* text;
  } cases[] = {
      {Ptg::ref(0, 255, true, true), "XFD1"},             // one to the left
      {Ptg::ref(65535, 0, true, true), "A1048576"},       // one up
      {Ptg::ref(40000, 0, true, true), "A40001"},         // 40,000 down
      {Ptg::ref(32768, 0, true, true), "A32769"},         // half the grid down
      {Ptg::ref(49151, 159, true, true), "FD49152"},      // the last forward
      {Ptg::ref(49152, 192, true, true), "XCS1032193"},   // the first back
      {Ptg::ref(65535, 255, false, false), "$IV$65536"},  // absolute: as stored
      {Ptg::area(2, 65535, 2, 255, true, true, true, true), "C3:IV65536"},
      {Ptg::area(1, 1, 255, 1, true, true, true, true), "XFD2:B2"},  // wrapping left to right
      {Ptg::area(65534, 65535, 254, 255, true, true, true, true), "XFC1048575:XFD1048576"},
      {Ptg::area(0, 65535, 255, 255, false, true, false, true), "XFD:XFD"},
      {Ptg::area(65535, 65535, 0, 255, true, false, true, false), "1048576:1048576"},
  };
  for (const auto& c : cases) EXPECT_EQ(render({c.token}, ctx), c.text) << c.text;
  // Cell formulas of the same file read as stored.
  ctx.name_offsets = false;
  EXPECT_EQ(render({Ptg::ref(65535, 255, true, true)}, ctx), "IV65536");
}

TEST(Render, RendersFunctions) {
  EXPECT_EQ(render({n(5), Ptg::func(24)}), "ABS(5)");
  EXPECT_EQ(render({n(1), Ptg::func(4)}), "1SUM()");
  EXPECT_EQ(render({Ptg::func(9999)}), "_xlfn.9999()");
  EXPECT_EQ(render({Ptg::func(0x8000 | 12)}), "_xlfn.FUNC12()");
  EXPECT_EQ(render({n(1), n(2), Ptg::func_var(4, 2)}), "SUM(1,2)");
  EXPECT_EQ(render({Ptg::func_var(500, 0)}), "_xlfn.500()");
  EXPECT_EQ(render({Ptg::name_x(1, 0), Ptg::boolean(true), Ptg::integer(1),
                    Ptg::func_var(255, 3)},
                   [] {
                     FormulaRenderContext c;
                     c.extern_sheets = {{0, 0xFFFE, 0xFFFE}};
                     c.supporting_books = {{SupportingBook::Kind::Internal, {}, {}}};
                     c.defined_names = {"_xlfn.IFS"};
                     return c;
                   }()),
            "IFS(TRUE,1)");
  FormulaRenderContext names;
  names.defined_names = {"_xlfn._xlws.SORT", "x"};
  EXPECT_EQ(render({Ptg::name(1), Ptg::ref(0, 0, true, true), Ptg::func_var(255, 2)}, names),
            "SORT(A1)");
  EXPECT_EQ(render({Ptg::name(2), Ptg::func_var(0x8000 | 3, 1)}, names), "x()");
}

TEST(Render, RendersSheetsAndNames) {
  FormulaRenderContext ctx;
  ctx.sheet_names = {"Sheet1", "My Sheet", "2019", "It's", "Sheet3", "Q1-2019"};
  EXPECT_EQ(render({Ptg::ref_3d(0, 1, 0, false, false)}, ctx), "'My Sheet'!$A$1");
  EXPECT_EQ(render({Ptg::ref_3d(0, 5, 0, true, true)}, ctx), "'Q1-2019'!A1");
  EXPECT_EQ(render({Ptg::ref_3d(0, 9, 0, true, true)}, ctx), "_sheet9!A1");
  EXPECT_EQ(render({Ptg::ref_3d(0, 2, 0, true, true)}, ctx), "'2019'!A1");
  EXPECT_EQ(render({Ptg::ref_3d(0, 3, 0, true, true)}, ctx), "'It''s'!A1");
  EXPECT_EQ(render({Ptg::ref_3d(0, 0, 0, true, true)}, ctx), "Sheet1!A1");

  ctx.supporting_books = {{SupportingBook::Kind::Internal, {}, {}},
                          {SupportingBook::Kind::AddIn, {}, {}},
                          {SupportingBook::Kind::External, "Other.xlsx", {"Data"}}};
  ctx.extern_sheets = {{0, 0, 4}, {0, 1, 4}, {0, 0xFFFE, 0xFFFE}, {1, 0, 0}, {2, 0, 0},
                       {2, 5, 5}, {7, 0, 0}, {0, 0xFFFF, 0xFFFF}};
  EXPECT_EQ(render({Ptg::ref_3d(0, 0, 0, true, true)}, ctx), "Sheet1:Sheet3!A1");
  EXPECT_EQ(render({Ptg::ref_3d(0, 1, 0, true, true)}, ctx), "'My Sheet:Sheet3'!A1");
  // An entry of no sheet, or of a deleted one: the reference is gone, never
  // a cell of the sheet the formula stands on.
  EXPECT_EQ(render({Ptg::ref_3d(0, 2, 0, true, true)}, ctx), "#REF!");
  EXPECT_EQ(render({Ptg::area_3d(0, 1, 7, 0, 1, true, true, true, true), Ptg::func_var(4, 1)}, ctx), "SUM(#REF!)");
  // Another book's sheets are always quoted, so that the text reads back as
  // one sheet prefix whatever follows.
  EXPECT_EQ(render({Ptg::ref_3d(0, 4, 0, true, true)}, ctx), "'[Other.xlsx]Data'!A1");
  EXPECT_EQ(render({Ptg::ref_3d(0, 5, 0, true, true)}, ctx), "'[Other.xlsx]_extsheet5'!A1");
  EXPECT_EQ(render({Ptg::ref_3d(0, 6, 0, true, true)}, ctx), "_sheet6!A1");
  EXPECT_EQ(render({Ptg::area_3d(0, 1, 0, 0, 1, true, true, true, true)}, ctx),
            "Sheet1:Sheet3!A1:B2");

  ctx.defined_names = {"Total"};
  EXPECT_EQ(render({Ptg::name(1)}, ctx), "Total");
  EXPECT_EQ(render({Ptg::name(0)}, ctx), "_name0");
  EXPECT_EQ(render({Ptg::name_x(1, 2)}, ctx), "Total");
  EXPECT_EQ(render({Ptg::name_x(3, 99)}, ctx), "_namex3");
  EXPECT_EQ(render({Ptg::name_x(2, 4)}, ctx), "[Other.xlsx]_name2");
  ctx.extern_names = {{"EDATE", 1}, {"MyAddin", 1}};
  ctx.extern_name_base = 1;
  EXPECT_EQ(render({Ptg::name_x(1, 3)}, ctx), "EDATE");
  EXPECT_EQ(render({Ptg::name_x(2, 3)}, ctx), "[1]!MyAddin");
  EXPECT_EQ(render({Ptg::name_x(0, 3)}, ctx), "_namex0");
  EXPECT_EQ(render({Ptg::name_x(3, 3)}, ctx), "_namex3");
  ctx.extern_name_base = 0;
  EXPECT_EQ(render({Ptg::name_x(0, 3)}, ctx), "EDATE");
  EXPECT_EQ(render({Ptg::name_x(2, 3)}, ctx), "[1]!MyAddin");
  // A name of another book, and of a book without a path (this one).
  ctx.extern_names.push_back({"Rates", 2});
  ctx.extern_name_base = 1;
  EXPECT_EQ(render({Ptg::name_x(1, 4)}, ctx), "[Other.xlsx]!Rates");
  // A DDE link's item reads back as one name.
  ctx.extern_names.push_back({"BRISA.IS,GLOT,1,0,2,", 2});
  EXPECT_EQ(render({Ptg::name_x(2, 4)}, ctx), "[Other.xlsx]!'BRISA.IS,GLOT,1,0,2,'");
  ctx.supporting_books[2].path.clear();
  EXPECT_EQ(render({Ptg::name_x(1, 4)}, ctx), "Rates");
  // Through a book without a path (this one), a name local to another
  // sheet than the formula's is that sheet's.
  ctx.extern_names.back() = {"Rates", 2, 2};
  ctx.formula_sheet = 0;
  EXPECT_EQ(render({Ptg::name_x(2, 4)}, ctx), "'My Sheet'!Rates");
  ctx.formula_sheet = 1;
  EXPECT_EQ(render({Ptg::name_x(2, 4)}, ctx), "Rates");
}

TEST(Render, OtherBooksReadBackAsOneSheetPrefix) {
  FormulaRenderContext ctx;
  ctx.sheet_names = {"Sheet1"};
  ctx.supporting_books = {{SupportingBook::Kind::Internal, {}, {}},
                          {SupportingBook::Kind::External, "C:\\My Dir\\It's [1].xls", {"Q1 2001", "Data", "It's"}},
                          {SupportingBook::Kind::External, "", {"Sheet1"}}};
  ctx.extern_sheets = {{1, 0, 0}, {1, 1, 2}, {1, 2, 2}, {2, 0xFFFE, 0xFFFE}, {2, 0, 0}};
  ctx.whole_lines = true;
  ctx.grid_rows = 65536;
  const std::string path = "[C:\\My Dir\\It's [1].xls]";
  struct Case {
    Ptg token;
    std::string text;
    std::optional<std::string> sheet;  // as the parser reads it back
  };
  const std::vector<Case> cases = {
      {Ptg::ref_3d(8, 0, 18, true, true), "'[C:\\My Dir\\It''s [1].xls]Q1 2001'!S9", path + "Q1 2001"},
      {Ptg::area_3d(0, 1, 0, 0, 1, false, false, false, false), "'[C:\\My Dir\\It''s [1].xls]Q1 2001'!$A$1:$B$2",
       path + "Q1 2001"},
      {Ptg::area_3d(0, 65535, 2, 0, 0, false, true, false, true), "'[C:\\My Dir\\It''s [1].xls]It''s'!A:A",
       path + "It's"},
      // A run of the other book's sheets keeps its last sheet.
      {Ptg::ref_3d(0, 1, 0, true, true), "'[C:\\My Dir\\It''s [1].xls]Data:It''s'!A1", path + "Data:It's"},
      // The book without a path is this workbook: one of its sheets, or no
      // sheet at all (#REF!).
      {Ptg::ref_3d(0, 3, 2, true, true), "#REF!", std::nullopt},
      {Ptg::ref_3d(0, 4, 2, true, true), "Sheet1!C1", "Sheet1"},
  };
  for (const Case& c : cases) {
    const std::string text = render_formula_tokens({c.token}, ctx);
    EXPECT_EQ(text, c.text);
    auto parsed = parse_formula("=" + text);
    ASSERT_TRUE(parsed) << text;
    std::optional<std::string> sheet;
    if (const auto* r = parsed->get<CellRefExpr>()) sheet = r->sheet;
    if (const auto* r = parsed->get<RangeRefExpr>()) sheet = r->sheet;
    if (const auto* r = parsed->get<ColumnRangeExpr>()) sheet = r->sheet;
    EXPECT_EQ(sheet, c.sheet) << text;
  }
}

TEST(Render, RendersTextTheParserReadsBack) {
  FormulaRenderContext ctx;
  ctx.sheet_names = {"Sheet 1", "Q1-2019", "Data", "Donn\xc3\xa9" "es"};
  const std::vector<std::vector<Ptg>> streams = {
      {n(2), n(3), op(K::Power), n(4), op(K::Power), n(1), op(K::UnaryMinus), op(K::Add)},
      {Ptg::ref_3d(0, 1, 0, true, true), Ptg::ref_3d(1, 0, 1, false, false), op(K::Multiply)},
      {Ptg::ref_3d(0, 3, 0, true, true), n(1), op(K::Percent), op(K::Subtract)},
      {Ptg::area(0, 3, 0, 0, true, true, true, true), n(1), Ptg::func_var(4, 2)},
      {Ptg::str("a\"b"), Ptg::ref(0, 0, false, true), op(K::Concat)},
  };
  for (const auto& tokens : streams) {
    const std::string text = render_formula_tokens(tokens, ctx);
    EXPECT_TRUE(parse_formula("=" + text)) << text;
  }
}

}  // namespace
}  // namespace tabvell::formula
