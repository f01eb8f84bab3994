// BIFF8 formula encoding: the bytes of the forms that matter, what BIFF8
// cannot express, and text -> tokens -> text over the formula golden tables
// and over every formula LibreOffice and the corpus wrote.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../python_run.h"
#include "biff_fixture.h"
#include "cfb/builder.h"
#include "formula/catalogue/catalogue.h"
#include "formula/syntax/biff.h"
#include "formula/syntax/parser.h"
#include "formula_compare.h"
#include "xls/biff/formula_decode.h"
#include "xls/biff/formula_encode.h"

namespace tabvell::xls {
namespace {

using formula::OperandClass;

std::string hex(const Bytes& b) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i) out += ' ';
    out += d[b[i] >> 4];
    out += d[b[i] & 15];
  }
  return out;
}

Biff8FormulaMaps sample_maps() {
  Biff8FormulaMaps m;
  m.extern_sheets = {{"sheet2", 3}, {"sheet1:sheet3", 4}, {"[c:\\data\\b 1.xls]q1 2001", 6}, {"[other.xls]data", 8}};
  m.book_names = {{"[other.xls]!total", {7, 2}}};
  m.names = {{"rate", {2, true}},
             {"area", {1, false}},
             {"_xlfn.iferror", {3, false}},
             {"_xlfn._xlws.sort", {4, false}},
             {"myudf", {5, false}}};
  m.extern_names = {{"EDATE", 5}};
  return m;
}

// "rgce | rgcb", or "fails".
std::string compiled(std::string_view text, OperandClass cls = OperandClass::Value,
                     const Biff8FormulaPlace& place = {}) {
  auto f = compile_biff8_formula(text, sample_maps(), cls, place);
  if (!f) return "fails";
  return f->rgcb.empty() ? hex(f->rgce) : hex(f->rgce) + " | " + hex(f->rgcb);
}

TEST(Biff8Encode, TheBytesOfEachForm) {
  struct Case {
    const char* formula;
    const char* bytes;
  };
  const std::vector<Case> cases = {
      {"=1", "1E 01 00"},
      {"=65535", "1E FF FF"},
      {"=65536", "1F 00 00 00 00 00 00 F0 40"},
      {"=1.5", "1F 00 00 00 00 00 00 F8 3F"},
      {"=-1", "1E 01 00 13"},
      {"=$B$3", "44 02 00 01 00"},
      {"=B3", "44 02 00 01 C0"},
      {"Sheet2!A1", "5A 03 00 00 00 00 C0"},
      {"Sheet2!A1:B2", "3B 03 00 00 00 01 00 00 C0 01 C0"},
      {"=Sheet1:Sheet3!C2", "5A 04 00 01 00 02 C0"},
      // Whole columns hold absolute rows and whole rows absolute columns,
      // as xlwt and LibreOffice write them and read them back as whole lines.
      {"=A:A", "45 00 00 FF FF 00 40 00 40"},
      {"=$B:$C", "45 00 00 FF FF 01 00 02 00"},
      {"=2:3", "45 01 00 02 00 00 80 FF 80"},
      {"=$3:5", "45 02 00 04 00 00 00 FF 80"},
      {"=\"a\"&TRUE", "17 01 00 61 1D 01 08"},
      {"=\"\u00e9\u2603\"", "17 02 01 E9 00 03 26"},
      {"=#N/A", "1C 2A"},
      {"=(A1+1)%", "44 00 00 00 C0 1E 01 00 03 15 14"},
      {"=Rate*2", "43 02 00 00 00 1E 02 00 05"},
      {"=SUM(Area)", "23 01 00 00 00 19 10 00 00"},
      {"=SUM(A1:B2)", "25 00 00 01 00 00 C0 01 C0 19 10 00 00"},
      {"=SUM((A1,B1))", "29 0B 00 24 00 00 00 C0 24 00 00 01 C0 10 15 19 10 00 00"},
      {"=IF(A1,1,2)", "44 00 00 00 C0 19 02 07 00 1E 01 00 19 08 0A 00 1E 02 00 19 08 03 00 42 03 01 00"},
      {"=CHOOSE(1,\"a\",\"b\")",
       "1E 01 00 19 04 02 00 06 00 0E 00 16 00 17 01 00 61 19 08 0B 00 17 01 00 62 19 08 03 00 42 03 64 00"},
      {"={1,2;3,4}",
       "60 00 00 00 00 00 00 00 | 01 01 00 01 00 00 00 00 00 00 F0 3F 01 00 00 00 00 00 00 00 40 01 00 00 00 00 00 00 "
       "08 40 01 00 00 00 00 00 00 10 40"},
      {"={-1,\"x\";TRUE,#DIV/0!}",
       "60 00 00 00 00 00 00 00 | 01 01 00 01 00 00 00 00 00 00 F0 BF 02 01 00 00 78 04 01 00 00 00 00 00 00 00 "
       "10 07 00 00 00 00 00 00 00"},
      {"=ABS(A1)", "44 00 00 00 C0 41 18 00"},
      {"=ROUND(A1,2)", "44 00 00 00 C0 1E 02 00 41 1B 00"},
      {"=NOW()", "41 4A 00"},
      {"=INDEX(A1:B2,1,1)", "25 00 00 01 00 00 C0 01 C0 1E 01 00 1E 01 00 42 03 1D 00"},
      // Functions without a BIFF8 number are called by name: an add-in
      // through its external name, a later function through its hidden
      // "_xlfn." name; without the name they cannot be written.
      {"=EDATE(A1,1)", "39 00 00 05 00 00 00 24 00 00 00 C0 1E 01 00 42 03 FF 00"},
      {"=IFERROR(1,2)", "23 03 00 00 00 1E 01 00 1E 02 00 42 03 FF 00"},
      {"=_xlfn.IFERROR(1,2)", "23 03 00 00 00 1E 01 00 1E 02 00 42 03 FF 00"},
      // A later function under the name its files give it; one the
      // catalogue does not know through a name of its own.
      {"=SORT(A1:A2,1,-1)", "23 04 00 00 00 45 00 00 01 00 00 C0 00 C0 1E 01 00 1E 01 00 13 42 04 FF 00"},
      {"=_xlfn.SORT(A1:A2)", "23 04 00 00 00 45 00 00 01 00 00 C0 00 C0 42 02 FF 00"},
      {"=myudf(A1)", "23 05 00 00 00 44 00 00 00 C0 42 02 FF 00"},
      {"=A1:INDEX(A1:B2,1,1)", "24 00 00 00 C0 25 00 00 01 00 00 C0 01 C0 1E 01 00 1E 01 00 22 03 1D 00 11"},
      {"=IF(A1,,2)", "44 00 00 00 C0 16 1E 02 00 42 03 01 00"},  // a missing argument: the plain form
      // Other workbooks: their sheets through their EXTERNSHEET entries,
      // quoted or not (an unquoted area reads as a cell and a cell), their
      // names through EXTERNNAME.
      {"='[C:\\Data\\B 1.xls]Q1 2001'!A1", "5A 06 00 00 00 00 C0"},
      {"=[Other.xls]Data!$A$1", "5A 08 00 00 00 00 00"},
      {"=[Other.xls]Data!A1:B2", "3B 08 00 00 00 01 00 00 C0 01 C0"},
      {"=[Other.xls]!Total", "39 07 00 02 00 00 00"},
      {"=[Other.xls]!Total(1)", "39 07 00 02 00 00 00 1E 01 00 42 02 FF 00"},
      {"='[Nowhere.xls]Data'!A1", "fails"},
      // #REF! is a deleted reference in the class its place asks, not an
      // error constant (which some readers show as no operand at all);
      // one into another sheet keeps the sheet, and one into a sheet the
      // workbook lacks is a deleted reference alone.
      {"=#REF!", "4A 00 00 00 00"},
      {"=IF(#REF!=\"\",\"\",#REF!)",
       "4A 00 00 00 00 17 00 00 0B 19 02 07 00 17 00 00 19 08 0C 00 2A 00 00 00 00 19 08 03 00 42 03 01 00"},
      {"=ERROR.TYPE(Sheet2!#REF!)", "5C 03 00 00 00 00 00 41 05 01"},
      {"=SUM(Nowhere!#REF!)", "2A 00 00 00 00 19 10 00 00"},
      {"=OFFSET(#REF!,0,1)", "2A 00 00 00 00 1E 00 00 1E 01 00 42 03 4E 00"},
      {"=SUM(#REF!:A1)", "29 0B 00 2A 00 00 00 00 24 00 00 00 C0 11 19 10 00 00"},
  };
  for (const Case& c : cases) EXPECT_EQ(compiled(c.formula), c.bytes) << c.formula;
  // In the reference class the reference keeps its class; INDEX returning
  // a reference keeps the reference class.
  EXPECT_EQ(compiled("=B3", OperandClass::Reference), "24 02 00 01 C0");
  EXPECT_EQ(compiled("=Rate", OperandClass::Reference), "23 02 00 00 00");
  EXPECT_EQ(compiled("=INDEX(A1:B2,1,1)", OperandClass::Reference),
            "25 00 00 01 00 00 C0 01 C0 1E 01 00 1E 01 00 22 03 1D 00");
}

// A defined name's definition: a list of areas inside a memory-function
// token (only at the root), and a built-in name's 3-D areas absolute
// however they were written (other references as written).
TEST(Biff8Encode, NameDefinitions) {
  Biff8FormulaPlace own;
  own.name_definition = true;
  own.own_name = true;
  Biff8FormulaPlace builtin = own;
  builtin.builtin_name = true;
  const struct {
    const char* formula;
    const Biff8FormulaPlace& place;
    const char* bytes;
  } cases[] = {
      {"Sheet2!$A:$A,Sheet2!$1:$1", own, "29 17 00 3B 03 00 00 00 FF FF 00 00 00 00 3B 03 00 00 00 00 00 00 00 FF 00 10"},
      {"Sheet2!B:B", own, "3B 03 00 00 00 FF FF 01 40 01 40"},
      {"Sheet2!$A:$A,Sheet2!$1:$1", builtin,
       "29 17 00 3B 03 00 00 00 FF FF 00 00 00 00 3B 03 00 00 00 00 00 00 00 FF 00 10"},
      {"Sheet2!A1:B2", builtin, "3B 03 00 00 00 01 00 00 00 01 00"},
      {"Sheet2!A1:B2", own, "3B 03 00 00 00 01 00 00 C0 01 C0"},
      {"(Sheet2!A1,Sheet2!B2)", own, "3A 03 00 00 00 00 C0 3A 03 00 01 00 01 C0 10 15"},
      {"Sheet2!A1", builtin, "3A 03 00 00 00 00 C0"},
  };
  for (const auto& c : cases) {
    auto expr = formula::parse_name_formula(c.formula, kBiff8ParseOptions);
    ASSERT_TRUE(expr) << c.formula;
    Bytes rgce, rgcb;
    ASSERT_TRUE(compile_biff8_expr(*expr, rgce, rgcb, sample_maps(), OperandClass::Reference, false, std::nullopt,
                                   c.place))
        << c.formula;
    EXPECT_EQ(hex(rgce), c.bytes) << c.formula;
  }
}

// Names by scope: a formula sees its own sheet's names before the
// workbook's, names differ only beyond case, and a name after a sheet is
// that sheet's (through the workbook's extern sheet when it is not the
// formula's own) or else the workbook's.
TEST(Biff8Encode, NamesByTheirScope) {
  Biff8FormulaMaps m;
  m.extern_sheets = {{"data", 0}};
  m.sheet_tabs = {{"data", 0}, {"other sheet", 1}};
  m.names = {{"amounts", {1, false}}};
  m.local_names = {{{0, "total"}, {2, false}}, {{1, "total"}, {3, false}}};
  m.workbook_xti = 7;
  struct Case {
    const char* formula;
    std::optional<std::uint16_t> sheet;
    const char* bytes;
  };
  const std::vector<Case> cases = {
      {"=Total", 0, "23 02 00 00 00"},
      {"=TOTAL", 1, "23 03 00 00 00"},
      {"=Data!Total", 0, "23 02 00 00 00"},
      {"=Data!total", 1, "39 07 00 02 00 00 00"},
      {"='Other Sheet'!Total", std::nullopt, "39 07 00 03 00 00 00"},
      {"=Data!Amounts", 1, "23 01 00 00 00"},
      {"=SUM(Amounts)", 1, "23 01 00 00 00 19 10 00 00"},
      // No scope of the formula holds it: a sheet's name of that spelling.
      {"=Total", std::nullopt, "23 02 00 00 00"},
      {"=Nowhere!Total", 0, "fails"},
      {"=Data!Missing", 0, "fails"},
  };
  for (const Case& c : cases) {
    Biff8FormulaPlace place;
    place.sheet = c.sheet;
    auto f = compile_biff8_formula(c.formula, m, OperandClass::Reference, place);
    EXPECT_EQ(f ? hex(f->rgce) : "fails", c.bytes) << c.formula;
  }
  // In a name's formula a relative area written the other way round wraps
  // around the grid and keeps its order; elsewhere it is put in order.
  auto area = [&](const char* text, bool name) {
    Biff8FormulaPlace place;
    place.name_definition = name;
    auto f = compile_biff8_formula(text, m, OperandClass::Reference, place);
    return f ? hex(f->rgce) : "fails";
  };
  EXPECT_EQ(area("=Data!IJ65505:M65514", true), "3B 00 00 E0 FF E9 FF F3 C0 0C C0");
  EXPECT_EQ(area("=Data!IJ65505:M65514", false), "3B 00 00 E0 FF E9 FF 0C C0 F3 C0");
  EXPECT_EQ(area("=Data!$IJ$2:$M$1", true), "3B 00 00 00 00 01 00 0C 00 F3 00");
  // A name's definition never names the name itself: Data's Total defined
  // as Total is the workbook's Total when there is one, else not written
  // (other readers refuse a file with a name defined as itself).
  auto definition = [&](const char* text, std::uint16_t index, std::optional<std::uint16_t> sheet) {
    Biff8FormulaPlace place;
    place.name_definition = true;
    place.name_index = index;
    place.sheet = sheet;
    auto f = compile_biff8_formula(text, m, OperandClass::Reference, place);
    return f ? hex(f->rgce) : "fails";
  };
  m.names["total"] = {5, false};
  EXPECT_EQ(definition("=Total+1", 2, 0), "23 05 00 00 00 1E 01 00 03");
  EXPECT_EQ(definition("=Data!Total", 2, 0), "23 05 00 00 00");
  EXPECT_EQ(definition("=Total", 3, 0), "23 02 00 00 00");
  EXPECT_EQ(definition("=Total", 5, std::nullopt), "fails");
  m.names.erase("total");
  EXPECT_EQ(definition("=Total", 2, 0), "fails");
}

TEST(Biff8Encode, WhatBiff8CannotExpressFails) {
  for (const char* f : {
           "=A65537",                 // row beyond BIFF8
           "=IW1",                    // column beyond BIFF8
           "=A1:IW2",
           "=Nowhere!A1",             // sheet without an EXTERNSHEET entry
           "=Unknown*2",              // name without a NAME record
           "=NOSUCHFUNCTION(1)",
           "=WORKDAY(A1,2)",         // an add-in function without its external name
           "=COUNTIFS(A1:A2,1)",     // a later function without its "_xlfn." name
           "=Table1[Col]",
           "=[Book.xlsx]Sheet1!A1",
           "=@A1:A3",
           "=A1#",
           "={1,2;3}",                // ragged
           "={A1}",                   // not a constant
           "=1:\"a\"",                // ":" between operands that are not references
           "=(1+2):A1",
       }) {
    EXPECT_EQ(compiled(f), "fails") << f;
  }
  std::string long_text(256, 'x');
  EXPECT_EQ(compiled("=\"" + long_text + "\""), "fails");
  EXPECT_NE(compiled("=\"" + long_text.substr(1) + "\""), "fails");
  std::string args = "=SUM(1";
  for (int i = 1; i < 128; ++i) args += ",1";
  EXPECT_EQ(compiled(args + ")"), "fails");  // 128 arguments
  // Rows beyond BIFF8 at the end of an area are cut to its last row.
  EXPECT_EQ(compiled("=A1:A1048576"), "45 00 00 FF FF 00 C0 00 C0");
}

TEST(Biff8Encode, DeepFormulasStayWithinTheBound) {
  // Long operator chains cost no stack: they compile.
  std::string chain = "=1";
  for (int i = 0; i < 20000; ++i) chain += "+1";
  auto expr = formula::parse_formula(chain);
  ASSERT_TRUE(expr);
  Bytes rgce, rgcb;
  EXPECT_TRUE(compile_biff8_expr(*expr, rgce, rgcb, {}, OperandClass::Value));
  // A tree nested beyond the parser's bound is refused, not recursed into
  // without limit (built here directly: the parser would refuse the text).
  formula::Expr deep = formula::NumberExpr{1};
  for (int i = 0; i < 5000; ++i) {
    std::vector<formula::Expr> args;
    args.push_back(std::move(deep));
    deep = formula::Expr(formula::FunctionCallExpr("ABS", std::move(args)));
  }
  rgce.clear();
  EXPECT_FALSE(compile_biff8_expr(deep, rgce, rgcb, {}, OperandClass::Value));
}

TEST(Biff8Encode, PreScans) {
  std::map<std::string, std::string> names;
  for (const char* f : {"=EDATE(A1,1)+edate(A2,2)", "=WORKDAY(A1,2)*2", "not a formula (", "=[1]!MyFunc(1)",
                        "=[Ext.xls]!Other(1)",
                        "SUM(A1)"}) {
    collect_extern_function_names(f, names);
  }
  std::string seen;
  for (const auto& [key, value] : names) seen += key + "=" + value + ";";
  EXPECT_EQ(seen, "EDATE=EDATE;MYFUNC=MyFunc;WORKDAY=WORKDAY;");

  std::set<std::string> future;
  for (const char* f : {"=IFERROR(COUNTIFS(A1:A2,1),SUM(1))", "=_xlfn.IFERROR(1,2)+EDATE(1,1)",
                        "=SORT(A1:A2)+_xlfn.XLOOKUP(1,A1:A2,B1:B2)+MyUdf(1)+_xlfn.Later(2)"}) {
    collect_future_function_names(f, future);
  }
  EXPECT_EQ(future, (std::set<std::string>{"MYUDF", "_xlfn.COUNTIFS", "_xlfn.IFERROR", "_xlfn.LATER",
                                           "_xlfn.XLOOKUP", "_xlfn._xlws.SORT"}));

  std::vector<std::string> sheets;
  for (const char* f : {"=Sheet2!A1+sheet2!B1", "='My Sheet'!A1:B2*Other!C:C", "=SUM(First:Last!A1)", "=A1", "("}) {
    collect_formula_sheet_refs(f, sheets);
  }
  EXPECT_EQ(sheets, (std::vector<std::string>{"Sheet2", "My Sheet", "Other", "First:Last"}));
}

// Maps and a render context made for one formula: every sheet, name and
// external function it uses gets an entry, as a writer would give it.
struct Workbook {
  Biff8FormulaMaps maps;
  formula::FormulaRenderContext context;
};

void collect_names(const formula::Expr& e, std::vector<std::string>& out) {
  if (const auto* n = e.get<formula::NameExpr>()) out.push_back(n->name);
  if (const auto* b = e.get<formula::BinaryOpExpr>()) {
    if (b->left) collect_names(*b->left, out);
    if (b->right) collect_names(*b->right, out);
  } else if (const auto* u = e.get<formula::UnaryOpExpr>()) {
    if (u->operand) collect_names(*u->operand, out);
  } else if (const auto* f = e.get<formula::FunctionCallExpr>()) {
    for (const auto& a : f->args) collect_names(a, out);
  } else if (const auto* x = e.get<formula::ExternalCallExpr>()) {
    for (const auto& a : x->args) collect_names(a, out);
  } else if (const auto* a = e.get<formula::ArrayLiteralExpr>()) {
    for (const auto& row : a->rows) {
      for (const auto& v : row) collect_names(v, out);
    }
  }
}

Workbook workbook_for(const std::string& text, const formula::Expr& expr) {
  Workbook w;
  using Book = formula::SupportingBook;
  w.context.supporting_books = {{Book::Kind::Internal, {}, {}}, {Book::Kind::AddIn, {}, {}}};
  // XTI 0: the add-in book of the external names.
  w.context.extern_sheets.push_back({1, 0xFFFE, 0xFFFE});
  w.maps.extern_names_xti = 0;
  std::vector<std::string> sheets;
  collect_formula_sheet_refs(text, sheets);
  for (const std::string& s : sheets) {
    const auto colon = s.find(':');
    const std::string first = colon == std::string::npos ? s : s.substr(0, colon);
    const std::string last = colon == std::string::npos ? s : s.substr(colon + 1);
    auto index_of = [&](const std::string& name) {
      for (std::size_t i = 0; i < w.context.sheet_names.size(); ++i) {
        if (w.context.sheet_names[i] == name) return static_cast<std::uint16_t>(i);
      }
      w.context.sheet_names.push_back(name);
      return static_cast<std::uint16_t>(w.context.sheet_names.size() - 1);
    };
    const std::uint16_t f = index_of(first), l = index_of(last);
    std::string key = s;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    w.maps.extern_sheets[key] = static_cast<std::uint16_t>(w.context.extern_sheets.size());
    w.context.extern_sheets.push_back({0, f, l});
  }
  std::vector<std::string> names;
  collect_names(expr, names);
  for (const std::string& n : names) {
    std::string key = n;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (w.maps.names.count(key)) continue;
    w.context.defined_names.push_back(n);
    w.maps.names[key] = {static_cast<std::uint16_t>(w.context.defined_names.size()), false};
  }
  std::set<std::string> future;
  collect_future_function_names(text, future);
  for (const std::string& n : future) {
    w.context.defined_names.push_back(n);
    std::string key = n;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    w.maps.names[key] = {static_cast<std::uint16_t>(w.context.defined_names.size()), false};
  }
  std::map<std::string, std::string> functions;
  collect_extern_function_names(text, functions);
  for (const auto& [key, name] : functions) {
    w.context.extern_names.push_back({name, 1});
    w.maps.extern_names[key] = static_cast<std::uint16_t>(w.context.extern_names.size());
  }
  w.context.extern_name_base = 1;
  w.context.grid_rows = 65536;
  w.context.grid_columns = 256;
  return w;
}

// Whether BIFF8 can hold the formula as written: every function with a
// BIFF number, references within 65,536 rows and 256 columns, no
// structured or external references, no "@" or "#", strings of at most
// 255 characters, arrays of constants only.
bool expressible(const formula::Expr& e) {
  using formula::Expr;
  switch (e.kind()) {
    case Expr::Kind::String: return e.get<formula::StringExpr>()->value.size() <= 255;
    case Expr::Kind::CellRef: {
      const auto& a = e.get<formula::CellRefExpr>()->address;
      return a.row <= 65535 && a.col <= 255;
    }
    case Expr::Kind::RangeRef: {
      const auto* r = e.get<formula::RangeRefExpr>();
      return r->start.row <= 65535 && r->end.col <= 255;
    }
    case Expr::Kind::ColumnRange: return e.get<formula::ColumnRangeExpr>()->end_col <= 255;
    case Expr::Kind::RowRange: return e.get<formula::RowRangeExpr>()->end_row <= 65535;
    case Expr::Kind::SheetSpanRef: return expressible(*e.get<formula::SheetSpanRefExpr>()->area);
    case Expr::Kind::TableRef:
    case Expr::Kind::ExternalRef:
    case Expr::Kind::ExternalCall:
    case Expr::Kind::Missing:
      return false;
    case Expr::Kind::BinaryOp: {
      const auto* b = e.get<formula::BinaryOpExpr>();
      return expressible(*b->left) && expressible(*b->right);
    }
    case Expr::Kind::UnaryOp: {
      const auto* u = e.get<formula::UnaryOpExpr>();
      if (u->op == formula::UnaryOperator::ImplicitIntersection || u->op == formula::UnaryOperator::SpillRef) {
        return false;
      }
      return expressible(*u->operand);
    }
    case Expr::Kind::FunctionCall: {
      const auto* f = e.get<formula::FunctionCallExpr>();
      if (!formula::function_number_by_name(f->name) || f->args.size() > 127) return false;
      for (const auto& a : f->args) {
        if (a.kind() != Expr::Kind::Missing && !expressible(a)) return false;
      }
      return true;
    }
    case Expr::Kind::ArrayLiteral: {
      const auto* a = e.get<formula::ArrayLiteralExpr>();
      for (const auto& row : a->rows) {
        if (row.size() != a->rows[0].size()) return false;
        for (const auto& v : row) {
          const Expr* x = &v;
          while (const auto* u = x->get<formula::UnaryOpExpr>()) {
            if (u->op != formula::UnaryOperator::Negate && u->op != formula::UnaryOperator::Plus) return false;
            x = u->operand.get();
          }
          if (x != &v && x->kind() != Expr::Kind::Number) return false;
          if (x->kind() == Expr::Kind::String && x->get<formula::StringExpr>()->value.size() > 255) return false;
          if (x->kind() != Expr::Kind::Number && x->kind() != Expr::Kind::String &&
              x->kind() != Expr::Kind::Boolean && x->kind() != Expr::Kind::Error) {
            return false;
          }
        }
      }
      return true;
    }
    case Expr::Kind::Error: {
      // BIFF8 has the seven classic errors; newer ones read back other ways.
      const auto v = e.get<formula::ErrorExpr>()->value;
      return v != formula::CellError::Spill && v != formula::CellError::Calc &&
             v != formula::CellError::GettingData;
    }
    default:
      return true;
  }
}

struct RoundTrip {
  std::size_t round_tripped = 0;
  std::size_t not_expressible = 0;
  std::vector<std::string> failures;

  void run(const std::string& formula_text) {
    const std::string text = formula_text.empty() || formula_text[0] != '=' ? "=" + formula_text : formula_text;
    auto expr = formula::parse_formula(text);
    if (!expr) return;  // the golden tables hold some texts that are errors on purpose
    const Workbook w = workbook_for(text, *expr);
    Bytes rgce, rgcb;
    if (!compile_biff8_expr(*expr, rgce, rgcb, w.maps, OperandClass::Value)) {
      if (expressible(*expr)) failures.push_back(text + " : did not compile");
      ++not_expressible;
      return;
    }
    const std::string back = biff8_formula_to_text(rgce, rgcb, w.context);
    if (!testing::same_formula(text.substr(1), back)) {
      failures.push_back(text + " : came back as " + back);
      return;
    }
    ++round_tripped;
  }

  std::string report() const {
    std::string out;
    for (std::size_t i = 0; i < failures.size() && i < 60; ++i) out += failures[i] + "\n";
    return out;
  }
};

TEST(Biff8Encode, FormulaTextRoundTripsOverTheGoldenTables) {
  const testing::fs::path dir = testing::fs::path(TABVELL_SOURCE_DIR) / "tests" / "cpp" / "formula";
  // The column that holds the formula in each table.
  const std::vector<std::pair<std::string, std::size_t>> tables = {
      {"base_conversion_golden.tsv", 0}, {"bessel_golden.tsv", 0},    {"calendar_golden.tsv", 0},
      {"complex_number_golden.tsv", 0},  {"convert_golden.tsv", 0},   {"database_golden.tsv", 0},
      {"financial_golden.tsv", 0},       {"text_golden.tsv", 0},      {"eval_golden.tsv", 3},
      {"lookup_golden.tsv", 3},          {"functions1_golden.tsv", 1}, {"stats_golden.tsv", 2},
      {"functions1_exact.tsv", 0},
  };
  RoundTrip rt;
  for (const auto& [file, column] : tables) {
    for (const auto& row : testing::read_tsv(dir / file)) {
      if (row.size() > column) rt.run(row[column]);
    }
  }
  for (const auto& row : testing::read_tsv(dir / "dist_golden.tsv")) {
    if (row.size() < 2) continue;
    std::string args = row[1];
    for (char& c : args) c = c == ';' ? ',' : c;
    rt.run(row[0] + "(" + args + ")");
  }
  EXPECT_GT(rt.round_tripped, 10000u);
  EXPECT_TRUE(rt.failures.empty()) << rt.failures.size() << " failures, " << rt.round_tripped << " round trips\n"
                                   << rt.report();
}

TEST(Biff8Encode, LibreOfficeReadsTheTokensWeWrite) {
  // LibreOffice's own file with every cell formula it holds replaced by our
  // compilation of its text, made with the file's own EXTERNSHEET, NAME and
  // EXTERNNAME tables: LibreOffice must read each one back as the formula
  // it wrote.
  const Bytes file = testing::read_file(testing::fixture_dir() / "lo_formulas.xls");
  const auto f = testing::read_biff_file(file);
  Biff8FormulaMaps maps;
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  for (std::size_t i = 0; i < f.context.extern_sheets.size(); ++i) {
    const auto& xs = f.context.extern_sheets[i];
    const auto& book = f.context.supporting_books.at(xs.book);
    if (book.kind == formula::SupportingBook::Kind::AddIn) {
      maps.extern_names_xti = static_cast<std::uint16_t>(i);
    } else if (book.kind == formula::SupportingBook::Kind::Internal && xs.last_sheet < f.sheet_names.size()) {
      std::string key = lower(f.sheet_names[xs.first_sheet]);
      if (xs.last_sheet != xs.first_sheet) key += ":" + lower(f.sheet_names[xs.last_sheet]);
      maps.extern_sheets[key] = static_cast<std::uint16_t>(i);
    }
  }
  for (std::size_t i = 0; i < f.names.size(); ++i) {
    maps.names[lower(f.names[i].name)] = {static_cast<std::uint16_t>(i + 1), false};
  }
  std::map<std::uint16_t, std::uint16_t> per_book;
  for (const auto& en : f.context.extern_names) maps.extern_names[upper(en.name)] = ++per_book[en.book];

  std::map<std::string, std::string> oracle;
  for (const auto& row : testing::read_tsv(testing::fixture_dir() / "lo_formulas.tsv")) {
    if (row[2] == "cell") oracle[row[0] + "!" + row[1]] = row[3];
  }
  // The stream again, FORMULA record by record, sheet positions corrected.
  Bytes out;
  std::map<std::string, std::string> ours;  // cell -> the text we compiled
  std::vector<std::size_t> sheet_starts;
  std::vector<std::size_t> boundsheets;
  std::size_t sheet = 0;
  Biff8RecordReader reader(f.stream);
  while (auto r = reader.next()) {
    if (r->type == kRecordBof) {
      sheet_starts.push_back(out.size());
      sheet = sheet_starts.size() - 1;
    }
    if (r->type == 0x0085) boundsheets.push_back(out.size());
    Bytes body(r->body.begin(), r->body.end());
    if (r->type == 0x0006 && body.size() >= 22 && sheet >= 1) {
      const std::string key = f.sheet_names[sheet - 1] + "!" + testing::cell_name(le16(body.data()), le16(body.data() + 2));
      const auto it = oracle.find(key);
      const bool plain = body.size() > 22 && body[22] != 0x01;
      if (it != oracle.end() && plain) {
        if (auto c = compile_biff8_formula(testing::strip_spelling(it->second), maps, OperandClass::Value)) {
          body.resize(20);
          put_u16(body, static_cast<std::uint16_t>(c->rgce.size()));
          put_bytes(body, c->rgce);
          put_bytes(body, c->rgcb);
          ours[key] = it->second;
        }
      }
    }
    // Joined CONTINUE records are written as one record when they fit.
    ASSERT_LE(body.size(), 0xFFFFu);
    put_u16(out, r->type);
    put_u16(out, static_cast<std::uint16_t>(body.size()));
    put_bytes(out, body);
  }
  ASSERT_EQ(boundsheets.size() + 1, sheet_starts.size());
  for (std::size_t i = 0; i < boundsheets.size(); ++i) {
    for (int k = 0; k < 4; ++k) out[boundsheets[i] + 4 + k] = static_cast<std::uint8_t>(sheet_starts[i + 1] >> (8 * k));
  }
  EXPECT_GT(ours.size(), 500u);
  cfb::CfbBuilder b;
  ASSERT_TRUE(cfb::cfb_add_stream(b, "/Workbook", out));
  auto built = cfb::cfb_build(std::move(b));
  ASSERT_TRUE(built);
  const testing::fs::path path =
      testing::fs::temp_directory_path() / ("tabvell_lo_tokens_" + std::to_string(::getpid()) + ".xls");
  {
    std::ofstream o(path, std::ios::binary);
    o.write(reinterpret_cast<const char*>(built->data()), static_cast<std::streamsize>(built->size()));
  }
  const auto run = test::run_python("xls/lo_formulas_of.py", path.string());
  testing::fs::remove(path);
  if (run.status == 77) GTEST_SKIP() << "LibreOffice or openpyxl missing";
  ASSERT_EQ(run.status, 0) << run.out;
  std::map<std::string, std::string> read_back;
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    const auto t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    if (t1 == std::string::npos || t2 == std::string::npos) continue;
    read_back[testing::unescape_tsv(line.substr(0, t1)) + "!" + line.substr(t1 + 1, t2 - t1 - 1)] =
        testing::unescape_tsv(line.substr(t2 + 1));
  }
  std::vector<std::string> differences;
  for (const auto& [cell, text] : ours) {
    const auto it = read_back.find(cell);
    const std::string theirs = it == read_back.end() ? "<none>" : it->second;
    if (!testing::same_formula(text, theirs)) differences.push_back(cell + ": " + text + " | read as " + theirs);
  }
  std::string report;
  for (const auto& d : differences) report += d + "\n";
  EXPECT_TRUE(differences.empty()) << differences.size() << " of " << ours.size() << "\n" << report;
}

TEST(Biff8Encode, FormulasOfTheFilesRoundTrip) {
  // What LibreOffice and the corpus files hold, as they read it.
  RoundTrip rt;
  for (const auto& row : testing::read_tsv(testing::fixture_dir() / "lo_formulas.tsv")) {
    if (row[2] != "name") rt.run(row[3]);
  }
  for (const auto& row : testing::read_tsv(testing::fixture_dir() / "corpus_formulas.tsv")) rt.run(row[4]);
  EXPECT_GT(rt.round_tripped, 1500u);
  EXPECT_TRUE(rt.failures.empty()) << rt.failures.size() << " failures, " << rt.round_tripped << " round trips\n"
                                   << rt.report();
}

}  // namespace
}  // namespace tabvell::xls
