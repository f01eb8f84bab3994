#include "formula/syntax/external_books.h"

#include <vector>

#include "formula/syntax/render.h"
#include "formula/syntax/token.h"

namespace tabvell::formula {

std::optional<BookPart> split_book_prefix(std::string_view text) {
  // Neither sheet names nor defined names hold "]": the last one closes
  // the path.
  if (!text.starts_with('[')) return std::nullopt;
  const std::size_t close = text.rfind(']');
  if (close == std::string_view::npos || close < 2) return std::nullopt;
  return BookPart{text.substr(1, close - 1), text.substr(close + 1)};
}

bool is_book_path(std::string_view book) {
  return !book.empty() && book.find_first_not_of("0123456789") != std::string_view::npos;
}

namespace {

struct Token {
  TokenKind kind;
  std::size_t start, end;
  std::string text;  // the token's payload (a quoted sheet without its quotes)
};

// The sheet part of a reference, "'[book]sheet'!". Kept in quotes as it
// came: it then reads back as one sheet prefix whatever reference follows
// (an area, whole rows or columns).
std::string sheet_prefix(std::string_view book, std::string_view sheet) {
  return quote_sheet_text("[" + std::string(book) + "]" + std::string(sheet)) + "!";
}

}  // namespace

bool replace_external_books(std::string_view formula,
                            const std::function<std::optional<std::string>(const BookMention&)>& book_text,
                            std::string& out) {
  if (formula.find('[') == std::string_view::npos) return false;
  std::vector<Token> tokens;
  Tokenizer tokenizer(formula);
  for (tokenizer.next_token(); tokenizer.current().kind != TokenKind::Eof; tokenizer.next_token()) {
    tokens.push_back({tokenizer.current().kind, tokenizer.current_start(), tokenizer.current_end(),
                      tokenizer.current().text});
  }
  struct Edit {
    std::size_t at, erase;
    std::string insert;
  };
  std::vector<Edit> edits;
  auto kind = [&](std::size_t i) { return i < tokens.size() ? tokens[i].kind : TokenKind::Eof; };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.kind == TokenKind::SheetRef) {
      // "'[path]Sheet 1'!": the book inside the quoted sheet.
      const auto part = split_book_prefix(t.text);
      if (!part || part->rest.empty()) continue;
      if (auto text = book_text(BookMention{part->path, part->rest, {}})) {
        edits.push_back({t.start, t.end - t.start, sheet_prefix(*text, part->rest)});
      }
      continue;
    }
    if (t.kind != TokenKind::BracketExpr) continue;
    // The brackets of a table reference follow its table or an outer
    // bracket directly ("Table1[Col]", "[[#Headers],[Col]]").
    if (i > 0 && tokens[i - 1].end == t.start &&
        (tokens[i - 1].kind == TokenKind::Identifier || tokens[i - 1].kind == TokenKind::BracketExpr)) {
      continue;
    }
    BookMention mention{t.text, {}, {}};
    if (kind(i + 1) == TokenKind::SheetRef && tokens[i + 1].start == t.end) {
      mention.sheet = tokens[i + 1].text;
    } else if (kind(i + 1) == TokenKind::Unknown && tokens[i + 1].text == "!" &&
               (kind(i + 2) == TokenKind::Identifier || kind(i + 2) == TokenKind::Unknown)) {
      // A name, or a DDE item between apostrophes ("[app|topic]!'item'").
      mention.name = kind(i + 2) == TokenKind::Identifier
                         ? std::string_view(tokens[i + 2].text)
                         : formula.substr(tokens[i + 2].start, tokens[i + 2].end - tokens[i + 2].start);
      if (kind(i + 2) == TokenKind::Unknown && !(mention.name.size() >= 2 && mention.name.front() == '\'' &&
                                                  mention.name.back() == '\'')) {
        continue;
      }
    } else {
      continue;
    }
    if (auto text = book_text(mention)) edits.push_back({t.start, t.end - t.start, "[" + *text + "]"});
  }
  if (edits.empty()) return false;
  out.clear();
  std::size_t at = 0;
  for (const Edit& e : edits) {
    out.append(formula.substr(at, e.at - at));
    out.append(e.insert);
    at = e.at + e.erase;
  }
  out.append(formula.substr(at));
  return true;
}

}  // namespace tabvell::formula
