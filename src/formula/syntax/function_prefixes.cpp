#include "formula/syntax/function_prefixes.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "formula/catalogue/catalogue.h"
#include "formula/syntax/token.h"

namespace tabvell::formula {
namespace {

constexpr std::string_view kFunctionPrefix = "_xlfn.";

bool name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
}

bool starts_with_ignore_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii_equal_ignore_case(text.substr(0, prefix.size()), prefix);
}

std::string_view without_prefix(std::string_view name, std::string_view prefix) {
  return starts_with_ignore_case(name, prefix) ? name.substr(prefix.size()) : name;
}

// What a call of `name` as written lacks of the catalogue's prefix, and
// where in the name it goes: the whole prefix before it, "_xlfn." before
// "_xlws.SORT", or "_xlws." after the "_xlfn." of "_xlfn.SORT" (a name
// other applications do not know); no text when nothing is missing.
struct MissingPrefix {
  std::size_t at = 0;
  std::string_view text;
};

MissingPrefix missing_prefix(std::string_view name) {
  const FunctionDescriptor* d = function_for_stored_call(name);
  if (!d || d->prefix.empty()) return {};
  if (starts_with_ignore_case(name, kFunctionPrefix)) {
    if (!d->prefix.starts_with(kFunctionPrefix)) return {};
    const std::string_view rest = std::string_view(d->prefix).substr(kFunctionPrefix.size());
    if (rest.empty() || starts_with_ignore_case(name.substr(kFunctionPrefix.size()), rest)) return {};
    return {kFunctionPrefix.size(), rest};
  }
  if (starts_with_ignore_case(name, "_xlws.") && d->prefix.starts_with(kFunctionPrefix)) return {0, kFunctionPrefix};
  return {0, d->prefix};
}

// Whether the `word.size()` bytes before `end` are `word` (upper case),
// compared by ASCII letter case.
bool ends_with_word(std::string_view text, std::size_t end, std::string_view word) {
  if (end < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c = text[end - word.size() + i];
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c) != word[i]) return false;
  }
  return true;
}

// Whether the text may hold something the stored form writes otherwise: a
// call of a function that needs a prefix, the "@" and "#" operators, or the
// names LET and LAMBDA bind ("LET(" or "LAMBDA(" anywhere). A quick look,
// made at each "(" alone, that string literals may fool; the token scan
// then settles it.
bool may_need_rewrite(std::string_view formula) {
  // A loop of its own: find_first_of looks for each byte in the set by a
  // call of its own.
  for (const char c : formula) {
    if (c == '@' || c == '#') return true;
  }
  for (std::size_t open = formula.find('('); open != std::string_view::npos; open = formula.find('(', open + 1)) {
    if (ends_with_word(formula, open, "LET") || ends_with_word(formula, open, "LAMBDA")) return true;
    std::size_t end = open;
    while (end > 0 && (formula[end - 1] == ' ' || formula[end - 1] == '\t')) --end;
    std::size_t start = end;
    while (start > 0 && name_char(formula[start - 1])) --start;
    if (start < end && !missing_prefix(formula.substr(start, end - start)).text.empty()) return true;
  }
  return false;
}

struct Token {
  TokenKind kind;
  std::size_t start, end;
  std::string_view text;  // as written
};

// A change to the text: `erase` bytes at `at` replaced by `insert`; at one
// place, lower `rank` first.
struct Edit {
  std::size_t at;
  std::size_t erase;
  std::string_view insert;
  int rank;
};

class Rewriter {
 public:
  explicit Rewriter(std::string_view formula) : formula_(formula) {
    Tokenizer tokens(formula);
    for (tokens.next_token(); tokens.current().kind != TokenKind::Eof; tokens.next_token()) {
      const std::size_t start = tokens.current_start(), end = tokens.current_end();
      tokens_.push_back({tokens.current().kind, start, end, formula.substr(start, end - start)});
    }
    // The closing parenthesis of each opening one (none when unbalanced).
    match_.assign(tokens_.size(), kNone);
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
      if (tokens_[i].kind == TokenKind::LeftParen) {
        open.push_back(i);
      } else if (tokens_[i].kind == TokenKind::RightParen && !open.empty()) {
        match_[open.back()] = i;
        open.pop_back();
      }
    }
  }

  bool rewrite(std::string& out) {
    function_prefixes();
    spill_references();
    implicit_intersections();
    bound_names();
    if (edits_.empty()) return false;
    std::stable_sort(edits_.begin(), edits_.end(),
                     [](const Edit& a, const Edit& b) { return a.at != b.at ? a.at < b.at : a.rank < b.rank; });
    out.clear();
    std::size_t at = 0;
    for (const Edit& e : edits_) {
      if (e.at < at) continue;  // overlaps an edit made already
      out.append(formula_.substr(at, e.at - at));
      out.append(e.insert);
      at = e.at + e.erase;
    }
    out.append(formula_.substr(at));
    return true;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  TokenKind kind(std::size_t i) const { return i < tokens_.size() ? tokens_[i].kind : TokenKind::Eof; }

  // A call is a name followed by "("; a name after a sheet or workbook part
  // calls a function of another workbook.
  void function_prefixes() {
    for (std::size_t i = 0; i + 1 < tokens_.size(); ++i) {
      if (tokens_[i].kind != TokenKind::Identifier || tokens_[i + 1].kind != TokenKind::LeftParen) continue;
      if (i > 0 && (tokens_[i - 1].kind == TokenKind::SheetRef || tokens_[i - 1].kind == TokenKind::BracketExpr)) {
        continue;
      }
      const MissingPrefix prefix = missing_prefix(tokens_[i].text);
      if (!prefix.text.empty()) edits_.push_back({tokens_[i].start + prefix.at, 0, prefix.text, 1});
    }
  }

  // "A1#", the array a formula at A1 spilled, is stored as a call of
  // ANCHORARRAY on the reference.
  void spill_references() {
    for (std::size_t i = 1; i < tokens_.size(); ++i) {
      if (tokens_[i].kind != TokenKind::Hash) continue;
      const Token& operand = tokens_[i - 1];
      if (operand.kind != TokenKind::CellRef && operand.kind != TokenKind::Identifier) continue;
      std::size_t start = operand.start;
      if (i >= 2 && tokens_[i - 2].kind == TokenKind::SheetRef && tokens_[i - 2].end == operand.start) {
        start = tokens_[i - 2].start;
      }
      edits_.push_back({start, 0, "_xlfn.ANCHORARRAY(", 0});
      edits_.push_back({tokens_[i].start, tokens_[i].end - tokens_[i].start, ")", 0});
    }
  }

  // The end (a token index past it) of the reference or call that starts at
  // token `i`: a cell or a range (with its sheet), a name, a table
  // reference, a call or a parenthesised expression; none for anything else.
  std::size_t operand_end(std::size_t i) const {
    auto reference = [&](std::size_t k) -> std::size_t {
      if (kind(k) == TokenKind::SheetRef) ++k;
      if (kind(k) == TokenKind::CellRef || kind(k) == TokenKind::Number) return k + 1;
      if (kind(k) == TokenKind::Identifier) {
        ++k;
        if (kind(k) == TokenKind::LeftParen) return match_[k] == kNone ? kNone : match_[k] + 1;
        if (kind(k) == TokenKind::BracketExpr) ++k;
        return k;
      }
      if (kind(k) == TokenKind::LeftParen) return match_[k] == kNone ? kNone : match_[k] + 1;
      return kNone;
    };
    std::size_t end = reference(i);
    if (end != kNone && kind(end) == TokenKind::Colon) {
      const std::size_t more = reference(end + 1);
      if (more != kNone) end = more;
    }
    return end;
  }

  // "@" before a reference, which asks for its one value, is stored as a
  // call of SINGLE.
  void implicit_intersections() {
    for (std::size_t i = 0; i + 1 < tokens_.size(); ++i) {
      if (tokens_[i].kind != TokenKind::At) continue;
      const std::size_t end = operand_end(i + 1);
      if (end == kNone || end == i + 1) continue;
      edits_.push_back({tokens_[i].start, tokens_[i].end - tokens_[i].start, "_xlfn.SINGLE(", 0});
      edits_.push_back({tokens_[end - 1].end, 0, ")", 2});
    }
  }

  // The names LET and LAMBDA bind are stored with the "_xlpm." prefix, where
  // they are bound and wherever they are used inside the call.
  void bound_names() {
    for (std::size_t i = 0; i + 1 < tokens_.size(); ++i) {
      if (tokens_[i].kind != TokenKind::Identifier || tokens_[i + 1].kind != TokenKind::LeftParen) continue;
      const std::string_view name = without_prefix(tokens_[i].text, kFunctionPrefix);
      const bool let = ascii_equal_ignore_case(name, "LET");
      if (!let && !ascii_equal_ignore_case(name, "LAMBDA")) continue;
      const std::size_t close = match_[i + 1];
      if (close == kNone) continue;
      // The arguments: token ranges between the commas of the call itself.
      std::vector<std::pair<std::size_t, std::size_t>> args;
      std::size_t from = i + 2;
      for (std::size_t k = i + 2; k <= close; ++k) {
        if (k == close || tokens_[k].kind == TokenKind::Comma) {
          args.emplace_back(from, k);
          from = k + 1;
        } else if (tokens_[k].kind == TokenKind::LeftParen && match_[k] != kNone) {
          k = match_[k];
        }
      }
      std::vector<std::string_view> bound;
      for (std::size_t a = 0; a + 1 < args.size(); ++a) {
        if (let && a % 2 != 0) continue;
        const auto [first, last] = args[a];
        if (last != first + 1 || tokens_[first].kind != TokenKind::Identifier) continue;
        bound.push_back(without_prefix(tokens_[first].text, kParameterPrefix));
      }
      if (bound.empty()) continue;
      for (std::size_t k = i + 2; k < close; ++k) {
        const Token& t = tokens_[k];
        if (t.kind != TokenKind::Identifier || starts_with_ignore_case(t.text, kParameterPrefix)) continue;
        if (k > 0 && tokens_[k - 1].kind == TokenKind::SheetRef) continue;
        const bool is_bound = std::any_of(bound.begin(), bound.end(),
                                          [&](std::string_view b) { return ascii_equal_ignore_case(b, t.text); });
        if (!is_bound || std::any_of(edits_.begin(), edits_.end(), [&](const Edit& e) {
              return e.at == t.start && e.insert == kParameterPrefix;
            })) {
          continue;
        }
        edits_.push_back({t.start, 0, kParameterPrefix, 1});
      }
    }
  }

  std::string_view formula_;
  std::vector<Token> tokens_;
  std::vector<std::size_t> match_;
  std::vector<Edit> edits_;
};

}  // namespace

bool add_function_prefixes(std::string_view formula, std::string& out) {
  if (!may_need_rewrite(formula)) return false;
  return Rewriter(formula).rewrite(out);
}

}  // namespace tabvell::formula
