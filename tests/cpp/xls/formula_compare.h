// Formula texts compared as formulas: both are parsed and the trees
// compared, after the spelling differences that do not change a formula
// are taken out: the "_xlfn." prefix of newer functions, LibreOffice's "~"
// for the union operator and its TRUE(), FALSE() and NA() for the
// constants, the spelling of the workbook in an external reference
// ("[1]" or its path), whole columns and rows (BIFF8 stores them as areas
// over its 65,536 rows and 256 columns) and numbers beyond 15 significant
// digits, which LibreOffice does not show.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>

#include "formula/syntax/expr.h"
#include "formula/syntax/parser.h"

namespace tabvell::xls::testing {

inline std::string strip_spelling(std::string_view text) {
  std::string out;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') quoted = !quoted;
    if (!quoted) {
      if (c == '~') {
        out += ',';
        continue;
      }
      if (text.size() - i >= 6) {
        std::string head(text.substr(i, 6));
        for (char& h : head) h = static_cast<char>(std::tolower(static_cast<unsigned char>(h)));
        if (head == "_xlfn.") {
          i += 5;
          continue;
        }
      }
    }
    out += c;
  }
  // An external workbook as "'[1]Sheet'!" or "[path]Sheet!": the sheet only.
  static const std::regex external("'?\\[[^\\]]*\\]([^'!]*)'?!");
  return std::regex_replace(out, external, "'$1'!");
}

inline double round_15(double v) {
  if (!std::isfinite(v) || v == 0) return v;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.14e", v);
  return std::strtod(buf, nullptr);
}

// Whole columns and rows as the areas BIFF8 stores, whatever the flags of
// their other coordinate.
inline void normalize_tree(formula::Expr& e) {
  using formula::Expr;
  if (auto* n = e.get<formula::NumberExpr>()) {
    n->value = round_15(n->value);
    return;
  }
  if (auto* r = e.get<formula::RangeRefExpr>()) {
    if (r->start.row == 0 && r->end.row >= 65535) r->start.row_absolute = r->end.row_absolute = false;
    if (r->start.col == 0 && r->end.col >= 255) r->start.col_absolute = r->end.col_absolute = false;
    return;
  }
  if (auto* f = e.get<formula::FunctionCallExpr>(); f && f->args.empty()) {
    if (f->name == "TRUE" || f->name == "FALSE") {
      e = Expr(formula::BooleanExpr{f->name == "TRUE"});
      return;
    }
    if (f->name == "NA") {
      e = Expr(formula::ErrorExpr{formula::CellError::Na, std::nullopt});
      return;
    }
  }
  if (auto* c = e.get<formula::ColumnRangeExpr>()) {
    formula::RangeRefExpr r;
    r.sheet = c->sheet;
    r.start = {0, c->start_col, false, c->start_absolute};
    r.end = {65535, c->end_col, false, c->end_absolute};
    e = Expr(std::move(r));
    normalize_tree(e);
    return;
  }
  if (auto* w = e.get<formula::RowRangeExpr>()) {
    formula::RangeRefExpr r;
    r.sheet = w->sheet;
    r.start = {w->start_row, 0, w->start_absolute, false};
    r.end = {w->end_row, 255, w->end_absolute, false};
    e = Expr(std::move(r));
    normalize_tree(e);
    return;
  }
  if (auto* b = e.get<formula::BinaryOpExpr>()) {
    if (b->left) normalize_tree(*b->left);
    if (b->right) normalize_tree(*b->right);
  } else if (auto* u = e.get<formula::UnaryOpExpr>()) {
    if (u->operand) normalize_tree(*u->operand);
  } else if (auto* f = e.get<formula::FunctionCallExpr>()) {
    for (Expr& a : f->args) normalize_tree(a);
  } else if (auto* x = e.get<formula::ExternalCallExpr>()) {
    for (Expr& a : x->args) normalize_tree(a);
  } else if (auto* s = e.get<formula::SheetSpanRefExpr>()) {
    if (s->area) normalize_tree(*s->area);
  } else if (auto* a = e.get<formula::ArrayLiteralExpr>()) {
    for (auto& row : a->rows) {
      for (Expr& x : row) normalize_tree(x);
    }
  }
}

// Whether two formula texts (without "=") are the same formula.
inline bool same_formula(std::string_view a, std::string_view b) {
  const std::string x = strip_spelling(a), y = strip_spelling(b);
  if (x == y) return true;
  auto px = formula::parse_formula("=" + x);
  auto py = formula::parse_formula("=" + y);
  if (!px || !py) return false;
  normalize_tree(*px);
  normalize_tree(*py);
  return *px == *py;
}

}  // namespace tabvell::xls::testing
