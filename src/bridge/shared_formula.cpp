#include "bridge/shared_formula.h"

#include <optional>

#include "core/address.h"
#include "formula/syntax/core_bridge.h"
#include "formula/syntax/token.h"

namespace tabvell::bridge {
namespace {

using formula::TokenKind;

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct Piece {
  std::size_t begin = 0;
  std::size_t end = 0;
  TokenKind kind = TokenKind::Eof;
  bool cell_named_sheet = false;  // a sheet name ("S2!") spelt like a cell
};

// Column letters (either case) within the sheet: the zero-based index.
std::optional<std::int64_t> column_of(std::string_view letters) {
  if (letters.empty() || letters.size() > 3) return std::nullopt;
  std::int64_t col = 0;
  for (char c : letters) {
    if (!is_letter(c)) return std::nullopt;
    col = col * 26 + ((c | 0x20) - 'a' + 1);
  }
  if (col > core::kMaxColumn + 1) return std::nullopt;
  return col - 1;
}

// A row number within the sheet: the zero-based index.
std::optional<std::int64_t> row_of(std::string_view digits) {
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  std::int64_t row = 0;
  for (char c : digits) {
    if (!is_digit(c)) return std::nullopt;
    row = row * 10 + (c - '0');
  }
  if (row < 1 || row > std::int64_t{core::kMaxRow} + 1) return std::nullopt;
  return row - 1;
}

std::string_view strip_dollar(std::string_view s, bool& absolute) {
  absolute = !s.empty() && s[0] == '$';
  return absolute ? s.substr(1) : s;
}

// "$B$7", "b7": a cell reference within the sheet.
template <class End>
bool cell_end(std::string_view word, End& end) {
  bool col_abs = false;
  word = strip_dollar(word, col_abs);
  std::size_t i = 0;
  while (i < word.size() && is_letter(word[i])) ++i;
  const auto col = column_of(word.substr(0, i));
  if (!col) return false;
  bool row_abs = false;
  const auto row = row_of(strip_dollar(word.substr(i), row_abs));
  if (!row) return false;
  end.row = *row;
  end.col = *col;
  end.row_absolute = row_abs;
  end.col_absolute = col_abs;
  return true;
}

// "7" or "$7": one end of a row range.
template <class End>
bool row_end(std::string_view word, End& end) {
  bool absolute = false;
  const auto row = row_of(strip_dollar(word, absolute));
  if (!row) return false;
  end.row = *row;
  end.row_absolute = absolute;
  return true;
}

// "B" or "$B": one end of a column range.
template <class End>
bool column_end(std::string_view word, End& end) {
  bool absolute = false;
  const auto col = column_of(strip_dollar(word, absolute));
  if (!col) return false;
  end.col = *col;
  end.col_absolute = absolute;
  return true;
}

void append_end(std::string& out, std::int64_t row, std::int64_t col, bool row_abs, bool col_abs) {
  if (col >= 0) {
    if (col_abs) out += '$';
    out += core::column_letters(static_cast<std::uint16_t>(col));
  }
  if (row >= 0) {
    if (row_abs) out += '$';
    out += std::to_string(row + 1);
  }
}

}  // namespace

SharedFormulaTemplate::SharedFormulaTemplate(std::string text) : text_(std::move(text)) {
  // The tokens of the text with their spans, in order.
  std::vector<Piece> pieces;
  formula::Tokenizer tokenizer(text_);
  for (;;) {
    const formula::FormulaToken token = tokenizer.scan_token();
    if (token.kind == TokenKind::Eof) break;
    pieces.push_back({tokenizer.current_start(), tokenizer.current_end(), token.kind,
                      token.kind == TokenKind::SheetRef && formula::parse_plain_cell_address(token.text)});
  }
  auto word = [&](const Piece& p) { return std::string_view(text_).substr(p.begin, p.end - p.begin); };
  // Two pieces joined by ":" with nothing between them.
  auto joined = [&](std::size_t i) {
    return i + 2 < pieces.size() && pieces[i + 1].kind == TokenKind::Colon && pieces[i + 1].begin == pieces[i].end &&
           pieces[i + 2].begin == pieces[i + 1].end;
  };

  // The first sheet of a run of sheets ("S1:S3!A1", "[1]Jan:Mar!A1"): the
  // word before ":" when a sheet name follows it. A sheet name never moves,
  // even one spelt like a cell. A cell before a sheet that is no cell name
  // ("A1:Sheet2!B2") starts a range reaching into that sheet, as the formula
  // parser reads it.
  auto first_of_sheet_run = [&](std::size_t i) {
    if (!joined(i) || pieces[i + 2].kind != TokenKind::SheetRef) return false;
    const Piece& p = pieces[i];
    if (p.kind == TokenKind::Identifier) return true;
    if (p.kind != TokenKind::CellRef) return false;
    return !formula::parse_cell_address(word(p)) || pieces[i + 2].cell_named_sheet;
  };

  std::size_t literal = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& p = pieces[i];
    Slot slot;
    std::size_t last = i;
    if (first_of_sheet_run(i)) {
      i += 2;  // the span's sheets stay as written
      continue;
    }
    if (p.kind == TokenKind::CellRef && cell_end(word(p), slot.first)) {
      if (joined(i) && pieces[i + 2].kind == TokenKind::CellRef && cell_end(word(pieces[i + 2]), slot.second)) {
        slot.range = true;
        last = i + 2;
      }
    } else if ((p.kind == TokenKind::Number || p.kind == TokenKind::Identifier) && joined(i) &&
               (pieces[i + 2].kind == TokenKind::Number || pieces[i + 2].kind == TokenKind::Identifier)) {
      // Whole rows (1:3, $2:$2) and whole columns (A:C, $B:$B).
      const std::string_view left = word(p), right = word(pieces[i + 2]);
      End a, b;
      if (!(row_end(left, a) && row_end(right, b))) {
        a = b = End{};
        if (!(column_end(left, a) && column_end(right, b))) continue;
      }
      slot.first = a;
      slot.second = b;
      slot.range = true;
      last = i + 2;
    } else {
      continue;
    }
    slot.literal_begin = literal;
    slot.literal_end = p.begin;
    slots_.push_back(slot);
    literal = pieces[last].end;
    i = last;
  }
  tail_begin_ = literal;
}

void SharedFormulaTemplate::render(std::int64_t row_delta, std::int64_t col_delta, std::string& out) const {
  const std::string_view text(text_);
  auto moved = [&](const End& e, std::int64_t& row, std::int64_t& col) {
    row = e.row < 0 ? -1 : (e.row_absolute ? e.row : e.row + row_delta);
    col = e.col < 0 ? -1 : (e.col_absolute ? e.col : e.col + col_delta);
    const bool row_ok = e.row < 0 || (row >= 0 && row <= core::kMaxRow);
    const bool col_ok = e.col < 0 || (col >= 0 && col <= core::kMaxColumn);
    return row_ok && col_ok;
  };
  for (const Slot& s : slots_) {
    out.append(text.substr(s.literal_begin, s.literal_end - s.literal_begin));
    std::int64_t r1, c1, r2 = -1, c2 = -1;
    bool ok = moved(s.first, r1, c1);
    if (s.range) ok = moved(s.second, r2, c2) && ok;
    if (!ok) {
      // A reference moved off the sheet: the whole reference, both ends of
      // a range, is lost.
      out += "#REF!";
      continue;
    }
    append_end(out, r1, c1, s.first.row_absolute, s.first.col_absolute);
    if (s.range) {
      out += ':';
      append_end(out, r2, c2, s.second.row_absolute, s.second.col_absolute);
    }
  }
  out.append(text.substr(tail_begin_));
}

}  // namespace tabvell::bridge
