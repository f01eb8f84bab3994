// The formula parser: formula text such as "=SUM(A1:B3)*2" into an
// expression tree. A single pass with one token of look-ahead that keeps its
// own stack, so that it needs the same small part of the thread's stack for
// any formula; every failure is a FormulaError of kind Parse with a fixed
// text, and the first failure ends the parse.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "formula/syntax/expr.h"
#include "formula/syntax/formula_error.h"

namespace tabvell::formula {

// The parser's limit. Parenthesised groups, argument lists, array literals,
// the operands of "^" and prefix operators raise a nesting counter that may
// not pass kMaxNesting ("formula nesting too deep"): 127 nested groups or
// calls parse, 128 do not. Chains of operators (1+1+...+1, A1%%%) may be of
// any length; the trees they make are as tall as the chain, and every walk
// over a tree copes with that.
inline constexpr std::size_t kMaxNesting = 256;

// Parses formula text that starts with "=" (blanks around it allowed).
Result<Expr, FormulaError> parse_formula(std::string_view text);

struct ParseOptions {
  // A defined name after a sheet prefix ("Sheet1!Total", as file formats
  // name a name local to another sheet) reads as a NameExpr of that text;
  // otherwise it fails with "Expected cell reference after sheet name".
  bool sheet_qualified_names = false;
  // After another book's sheet written without quotes ("[1]Data!$A:$A",
  // as spreadsheets store whole columns, areas and names of a linked
  // book), whatever may follow a quoted '[1]Data'! prefix; otherwise only
  // a cell reference, else "Expected cell reference after external sheet
  // name".
  bool external_sheet_areas = false;
};
Result<Expr, FormulaError> parse_formula(std::string_view text, const ParseOptions& options);

// How the formulas a workbook holds are read wherever they are evaluated,
// planned or written to a file: cells, defined names, rules. Spreadsheets
// write a name local to another sheet after that sheet, so such text is
// one name there, however a bare parse treats it; and they write a linked
// book's sheet before an area or a whole column without quotes.
inline constexpr ParseOptions kWorkbookParseOptions{.sheet_qualified_names = true, .external_sheet_areas = true};

// A defined name's formula ("=" optional): a formula, or a list of areas
// written without parentheses ("Sheet1!$A:$A,Sheet1!$1:$1", as print titles
// and other names of several areas are stored), read as their union. A text
// that is neither fails with the parse error of the text as given.
Result<Expr, FormulaError> parse_name_formula(std::string_view text, const ParseOptions& options);

}  // namespace tabvell::formula
