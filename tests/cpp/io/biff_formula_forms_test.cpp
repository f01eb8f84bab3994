// One formula encoder serves both binary formats: each formula of the table
// compiles to BIFF8 (XLS) and BIFF12 (XLSB) tokens for the same workbook,
// and each format's decoder reads back the formula it was given, or the
// stand-in that format writes for what it cannot point at. The io tests
// link every format, so both forms meet here.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/table.h"
#include "core/workbook.h"
#include "formula/syntax/parser.h"
#include "formula/syntax/render.h"
#include "xls/biff/formula_decode.h"
#include "xls/biff/formula_encode.h"
#include "xlsb/records/formula_compile.h"
#include "xlsb/records/formula_decode.h"

namespace tabvell {
namespace {

using formula::SupportingBook;

// The workbook both forms are written for: sheets Sheet1, Data and "My
// Sheet"; a workbook-level name Rate (a value) and a name Total local to
// each of the first two sheets; formulas stand on Sheet1. BIFF8 reaches the
// add-in EDATE through an external name, IFERROR and CONCAT through hidden
// "_xlfn." names, and links the book Other.xls; BIFF12 calls every function
// of the catalogue by its number and CONCAT by a placeholder name.
struct Forms {
  xls::Biff8FormulaMaps maps;
  formula::FormulaRenderContext biff8;
  xlsb::Biff12CompileContext context;
  formula::FormulaRenderContext biff12;

  Forms() {
    const std::vector<std::string> sheets = {"Sheet1", "Data", "My Sheet"};
    // BIFF8: XTI 0 the add-in book, 1-3 the sheets, 4 the run Sheet1:Data,
    // 5 the workbook itself (names local to another sheet), 6 a sheet of
    // Other.xls.
    biff8.sheet_names = sheets;
    biff8.supporting_books = {{SupportingBook::Kind::AddIn, {}, {}},
                              {SupportingBook::Kind::Internal, {}, {}},
                              {SupportingBook::Kind::External, "Other.xls", {"Data"}}};
    biff8.extern_sheets = {{0, 0xFFFE, 0xFFFE}, {1, 0, 0}, {1, 1, 1}, {1, 2, 2},
                           {1, 0, 1},           {1, 0xFFFE, 0xFFFE}, {2, 0, 0}};
    maps.extern_sheets = {{"sheet1", 1}, {"data", 2}, {"my sheet", 3}, {"sheet1:data", 4}, {"[other.xls]data", 6}};
    maps.sheet_tabs = {{"sheet1", 0}, {"data", 1}, {"my sheet", 2}};
    maps.workbook_xti = 5;
    biff8.defined_names = {"_xlfn.CONCAT", "Rate", "Total", "Total", "_xlfn.IFERROR"};
    biff8.defined_name_sheets = {std::nullopt, std::nullopt, 0, 1, std::nullopt};
    maps.names = {{"_xlfn.concat", {1, false}}, {"rate", {2, true}}, {"_xlfn.iferror", {5, false}}};
    maps.local_names = {{{0, "total"}, {3, false}}, {{1, "total"}, {4, false}}};
    biff8.extern_names = {{"EDATE", 0}};
    biff8.extern_name_base = 1;
    maps.extern_names = {{"EDATE", 1}};
    maps.extern_names_xti = 0;
    biff8.formula_sheet = 0;
    biff8.grid_rows = 65536;
    biff8.grid_columns = 256;
    biff8.whole_lines = true;

    // BIFF12: one XTI per sheet, then the run Sheet1:Data; the placeholder
    // name first.
    context.sheet_names = sheets;
    context.sheet_runs = {{0, 1}};
    context.defined_names = {{"Rate", std::nullopt, 1}, {"Total", 0, 0}, {"Total", 1, 0}};
    context.function_names = {{"_xlfn.CONCAT", 1}};
    biff12.sheet_names = sheets;
    biff12.supporting_books = {SupportingBook{}};
    biff12.extern_sheets = {{0, 0, 0}, {0, 1, 1}, {0, 2, 2}, {0, 0, 1}};
    biff12.defined_names = {"_xlfn.CONCAT", "Rate", "Total", "Total"};
    biff12.defined_name_sheets = {std::nullopt, std::nullopt, 0, 1};
    biff12.formula_sheet = 0;
    biff12.whole_lines = true;
  }

  // The text each format reads back, or "fails".
  std::string biff8_text(const std::string& text) const {
    xls::Biff8FormulaPlace place;
    place.sheet = 0;
    auto f = xls::compile_biff8_formula(text, maps, formula::OperandClass::Value, place);
    return f ? xls::biff8_formula_to_text(f->rgce, f->rgcb, biff8) : "fails";
  }
  std::string biff12_text(const std::string& text, const xlsb::Biff12CompileContext& with) const {
    auto f = xlsb::compile_biff12_formula(text, with, xlsb::CompileMode::kCell, 0);
    return f ? xlsb::biff12_formula_text(f->tokens, f->trailing, biff12) : "fails";
  }
};

// Texts compared as formulas: the same tree once parsed.
bool same_formula(const std::string& a, const std::string& b) {
  if (a == b) return true;
  auto x = formula::parse_formula("=" + a, formula::kWorkbookParseOptions);
  auto y = formula::parse_formula("=" + b, formula::kWorkbookParseOptions);
  return x && y && *x == *y;
}

TEST(BiffFormulaForms, EachFormulaComesBackFromBothForms) {
  struct Case {
    const char* formula;
    const char* biff8;   // null: the formula itself
    const char* biff12;  // null: the formula itself
  };
  const Case cases[] = {
      // Operators.
      {"1+2*3-4/5^6&\"a\"", nullptr, nullptr},
      {"-A1%+(+B2)", nullptr, nullptr},
      {"(A1<>B1)=(A2>=2)", nullptr, nullptr},
      // References of every kind.
      {"$A$1+A$1+$A1", nullptr, nullptr},
      {"SUM(A1:B2,A:A,$B:$C,1:1,$2:$3)", nullptr, nullptr},
      {"Data!A1+'My Sheet'!B2:C3", nullptr, nullptr},
      {"SUM(Data!A:A)", nullptr, nullptr},
      {"SUM(Sheet1:Data!A1)+SUM(Sheet1:Data!A:A)", nullptr, nullptr},
      {"'Data:My Sheet'!A1", "fails", "fails"},  // a run the save did not plan
      // A range written the other way round is stored top-left to
      // bottom-right, each "$" with the row or column it marks.
      {"SUM(A40:A$20)", "SUM(A$20:A40)", "SUM(A$20:A40)"},
      {"Data!B$3:$A1+SUM($C1:A1)", "Data!$A1:B$3+SUM(A1:$C1)", "Data!$A1:B$3+SUM(A1:$C1)"},
      {"SUM($C:A,3:$1)+SUM(Sheet1:Data!$B$2:A1)", "SUM(A:$C,$1:3)+SUM(Sheet1:Data!A1:$B$2)",
       "SUM(A:$C,$1:3)+SUM(Sheet1:Data!A1:$B$2)"},
      {"[Other.xls]Data!$A$1", "'[Other.xls]Data'!$A$1", "#REF!"},
      // Names of the workbook and of sheets.
      {"Rate*2+Total", nullptr, nullptr},
      {"SUM(Data!Total)", nullptr, nullptr},
      // Functions of fixed and variable arity, the add-in and later ones.
      {"ABS(A1)+ROUND(A1,2)+SUM(A1,B2)+NOW()", nullptr, nullptr},
      {"A1:INDEX(A1:B2,1,1)", nullptr, nullptr},
      {"EDATE(A1,1)", nullptr, nullptr},
      {"IFERROR(1/A1,2)", nullptr, nullptr},
      {"CONCAT(A1,\"x\")", nullptr, nullptr},
      // IF and CHOOSE with their jumps, and without them.
      {"IF(A1>0,\"yes\",IF(B1,1.5,-2))", nullptr, nullptr},
      {"CHOOSE(2,A1,B1:B3,\"x\")", nullptr, nullptr},
      {"IF(A1,,2)", nullptr, nullptr},
      // Arrays, errors and strings.
      {"SUM({1,2;-3,4})+COUNTA({\"a\",TRUE;#N/A,-0.5})", nullptr, nullptr},
      {"#DIV/0!&#N/A", nullptr, nullptr},
      {"OFFSET(#REF!,0,1)", nullptr, nullptr},
      {"\"\"&\"a\"\"b\"&\"\xC3\xA9\xE2\x98\x83\"", nullptr, nullptr},
      // Unions and intersections.
      {"SUM((A1,B2))+SUM(A1:B2 B1:C3)", nullptr, nullptr},
      {"COUNT((A1:A2,Data!B1))", nullptr, nullptr},
      // What one format cannot hold.
      {"@A1:A3", "fails", "A1:A3"},
      {"{1,2;3}", "fails", "fails"},
      {"1:\"a\"", "fails", "fails"},
  };
  const Forms forms;
  for (const Case& c : cases) {
    const std::string want8 = c.biff8 ? c.biff8 : c.formula;
    const std::string want12 = c.biff12 ? c.biff12 : c.formula;
    const std::string got8 = forms.biff8_text(c.formula);
    const std::string got12 = forms.biff12_text(c.formula, forms.context);
    EXPECT_TRUE(same_formula(got8, want8)) << c.formula << " -> BIFF8 " << got8;
    EXPECT_TRUE(same_formula(got12, want12)) << c.formula << " -> BIFF12 " << got12;
  }
}

TEST(BiffFormulaForms, StructuredReferencesKeepTheirTableInBiff12Only) {
  // BIFF12 writes a structured reference as itself, through its table's
  // id; BIFF8 has no table to name.
  core::Workbook wb;
  wb.add_worksheet("Sheet1");
  wb.add_worksheet("Data");
  core::Table t;
  t.id = 1;
  t.name = t.display_name = "Sales";
  t.reference = core::cell_range_from_corners(0, 0, 3, 1);  // A1:B4, a header row
  t.columns = {{1, "Item", {}, {}, {}, {}}, {2, "Amount", {}, {}, {}, {}}};
  wb.worksheet(1)->add_table(t);
  Forms forms;
  xlsb::Biff12CompileContext with = forms.context;
  with.workbook = &wb;
  with.worksheet_at = {0, 1, std::nullopt};
  with.position_of_worksheet = {0, 1};
  forms.biff12.tables = {{1, "Sales", {"Item", "Amount"}}};
  EXPECT_EQ(forms.biff12_text("SUM(Sales[Amount])", with), "SUM(Sales[Amount])");
  EXPECT_EQ(forms.biff12_text("SUM(Sales[Amount])", forms.context), "SUM(#REF!)");
  EXPECT_EQ(forms.biff8_text("SUM(Sales[Amount])"), "fails");
}

}  // namespace
}  // namespace tabvell
