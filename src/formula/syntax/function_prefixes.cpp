#include "formula/syntax/function_prefixes.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "formula/catalogue/catalogue.h"
#include "formula/syntax/token.h"

namespace tabvell::formula {
namespace {

bool name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
}

bool starts_with_ignore_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii_equal_ignore_case(text.substr(0, prefix.size()), prefix);
}

// What goes before a call of `name` as written: the catalogue's prefix, or
// the part of it the name lacks; empty when nothing does.
std::string_view missing_prefix(std::string_view name) {
  if (starts_with_ignore_case(name, "_xlfn.")) return {};
  const FunctionDescriptor* d = function_for_call(name);
  if (!d || d->prefix.empty()) return {};
  constexpr std::string_view kFirst = "_xlfn.";
  if (starts_with_ignore_case(name, "_xlws.") && d->prefix.starts_with(kFirst)) return kFirst;
  return d->prefix;
}

// Whether a word before an opening parenthesis names a function that needs a
// prefix: a quick look that may be fooled by string literals, which the
// token scan then settles.
bool may_need_prefix(std::string_view formula) {
  for (std::size_t open = formula.find('('); open != std::string_view::npos; open = formula.find('(', open + 1)) {
    std::size_t end = open;
    while (end > 0 && (formula[end - 1] == ' ' || formula[end - 1] == '\t')) --end;
    std::size_t start = end;
    while (start > 0 && name_char(formula[start - 1])) --start;
    if (start < end && !missing_prefix(formula.substr(start, end - start)).empty()) return true;
  }
  return false;
}

}  // namespace

bool add_function_prefixes(std::string_view formula, std::string& out) {
  if (!may_need_prefix(formula)) return false;
  std::vector<std::pair<std::size_t, std::string_view>> inserts;
  Tokenizer tokens(formula);
  TokenKind before = TokenKind::Eof;  // the kind of the token before `previous`
  TokenKind previous = TokenKind::Eof;
  std::size_t previous_start = 0;
  std::string_view previous_text;
  for (tokens.next_token(); tokens.current().kind != TokenKind::Eof; tokens.next_token()) {
    const FormulaToken& t = tokens.current();
    // A call is a name followed by "("; a name after a sheet or workbook
    // part calls a function of another workbook.
    if (t.kind == TokenKind::LeftParen && previous == TokenKind::Identifier && before != TokenKind::SheetRef &&
        before != TokenKind::BracketExpr) {
      const std::string_view prefix = missing_prefix(previous_text);
      if (!prefix.empty()) inserts.emplace_back(previous_start, prefix);
    }
    before = previous;
    previous = t.kind;
    previous_start = tokens.current_start();
    previous_text = formula.substr(previous_start, tokens.current_end() - previous_start);
  }
  if (inserts.empty()) return false;
  out.clear();
  std::size_t at = 0;
  for (const auto& [position, prefix] : inserts) {
    out.append(formula.substr(at, position - at));
    out.append(prefix);
    at = position;
  }
  out.append(formula.substr(at));
  return true;
}

}  // namespace tabvell::formula
