#include "formula/parser.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "formula/text_case.h"
#include "formula/token.h"

namespace tabvell::formula {
namespace {

using ParseResult = Result<Expr, FormulaError>;

FormulaError parse_error(std::string text) { return FormulaError::parse(std::move(text)); }

ExprPtr boxed(Expr e) { return std::make_unique<Expr>(std::move(e)); }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One side of a whole-column reference: an optional "$" and column letters
// A to XFD.
bool column_word(std::string_view w, std::uint16_t& col, bool& absolute) {
  absolute = !w.empty() && w[0] == '$';
  if (absolute) w.remove_prefix(1);
  if (w.empty() || w.size() > 3) return false;
  unsigned value = 0;
  for (char c : w) {
    if (!is_ascii_letter(c)) return false;
    value = value * 26 + static_cast<unsigned>((c | 0x20) - 'a' + 1);
  }
  if (value > 16384) return false;
  col = static_cast<std::uint16_t>(value - 1);
  return true;
}

// One side of a whole-row reference: an optional "$" and a row number 1 to
// 1,048,576 in plain digits.
bool row_word(std::string_view w, std::uint32_t& row, bool& absolute) {
  absolute = !w.empty() && w[0] == '$';
  if (absolute) w.remove_prefix(1);
  if (w.empty() || w.size() > 7) return false;
  std::uint32_t value = 0;
  for (char c : w) {
    if (!is_digit(c)) return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value < 1 || value > 1048576) return false;
  row = value - 1;
  return true;
}

Result<TableSpecifier, FormulaError> parse_table_specifier(std::string_view text) {
  const std::string_view t = trim_whitespace(text);
  std::string lower(t);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  if (lower == "#all") return TableSpecifier::All;
  if (lower == "#data") return TableSpecifier::Data;
  if (lower == "#headers") return TableSpecifier::Headers;
  if (lower == "#totals") return TableSpecifier::Totals;
  if (lower == "#this row") return TableSpecifier::ThisRow;
  return Err(parse_error("Unknown structured reference specifier: '" + std::string(t) + "'"));
}

ParseResult parse_structured_reference(std::optional<std::string> table, std::string_view text) {
  const std::string_view t = trim_whitespace(text);
  TableRefExpr ref;
  ref.table = std::move(table);
  if (t.empty()) {
    ref.column = std::string();
  } else if (t[0] == '#') {
    TABVELL_TRY(spec, parse_table_specifier(t));
    ref.specifiers.push_back(spec);
  } else if (t[0] == '@') {
    ref.specifiers.push_back(TableSpecifier::ThisRow);
    const std::string_view rest = trim_whitespace(t.substr(1));
    if (!rest.empty()) ref.column = std::string(rest);
  } else if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
    std::string_view inner = t.substr(1, t.size() - 2);
    while (true) {
      const std::size_t sep = inner.find("],[");
      const std::string_view part = trim_whitespace(inner.substr(0, sep));
      if (part.empty()) {
        ref.column = std::string();
        ref.last_column.reset();
      } else if (part[0] == '#') {
        TABVELL_TRY(spec, parse_table_specifier(part));
        ref.specifiers.push_back(spec);
      } else if (part[0] == '@') {
        ref.specifiers.push_back(TableSpecifier::ThisRow);
        const std::string_view rest = trim_whitespace(part.substr(1));
        if (!rest.empty()) {
          ref.column = std::string(rest);
          ref.last_column.reset();
        }
      } else if (const std::size_t span = part.find("]:["); span != std::string_view::npos) {
        // A column span [Col1]:[Col2]: the first and the last column.
        ref.column = std::string(trim_whitespace(part.substr(0, span)));
        ref.last_column = std::string(trim_whitespace(part.substr(span + 3)));
      } else {
        ref.column = std::string(part);
        ref.last_column.reset();
      }
      if (sep == std::string_view::npos) break;
      inner.remove_prefix(sep + 3);
    }
  } else {
    ref.column = std::string(t);
  }
  return Expr(std::move(ref));
}

// Each grammar operation builds its node in place into `out`, so a leaf is
// constructed once however many levels of the grammar it passes through.
#define CHECK(x) \
  if (!(x)) return false

class FormulaParser {
 public:
  explicit FormulaParser(std::string_view input) : tok_(input) {}

  ParseResult run() {
    tok_.next_token();
    Expr expr;
    if (!parse_comparison(expr)) return Err(std::move(*error_));
    if (cur().kind != TokenKind::Eof) {
      // Quote what follows the token read ahead; when that token ends the
      // input, quote the token itself.
      const std::string_view input = tok_.input();
      std::size_t rest = tok_.pos();
      while (std::size_t n = whitespace_length(input, rest)) rest += n;
      std::string_view quoted = input.substr(rest);
      if (quoted.empty()) {
        quoted = input.substr(tok_.current_start(), tok_.current_end() - tok_.current_start());
      }
      return Err(parse_error("Unexpected characters after expression: '" +
                             std::string(quoted) + "'"));
    }
    return expr;
  }

 private:
  // Grammar operations answer true on success; on failure they record the
  // error and answer false, which every caller passes straight up.
  using Status = bool;

  bool fail(std::string text) {
    if (!error_) error_ = parse_error(std::move(text));
    return false;
  }

  const FormulaToken& cur() const { return tok_.current(); }
  void advance() { tok_.next_token(); }

  Status enter() {
    if (depth_ >= kMaxNesting) return fail("formula nesting too deep");
    ++depth_;
    return true;
  }
  void leave() { --depth_; }

  // Records the height of a node built over children of height `h`.
  Status grow(std::size_t h) {
    if (h + 1 > kMaxTreeHeight) return fail("formula nesting too deep");
    height_ = h + 1;
    return true;
  }

  // Joins the operands that follow each `separator` token onto `out` from
  // the left (a op b op c is (a op b) op c), each read by `parse_operand`;
  // `h` holds the height of `out` before and after.
  template <class ParseOperand>
  Status join_left(Expr& out, std::size_t& h, TokenKind separator, BinaryOperator op,
                   ParseOperand parse_operand) {
    while (cur().kind == separator) {
      advance();
      Expr right;
      CHECK(parse_operand(right));
      CHECK(grow(std::max(h, height_)));
      h = height_;
      make_binary(op, out, std::move(right));
    }
    return true;
  }

  // The raw input text of the current token.
  std::string_view current_text() const {
    return tok_.input().substr(tok_.current_start(), tok_.current_end() - tok_.current_start());
  }

  // Whether the next token will be a colon.
  bool colon_follows() const {
    const std::string_view input = tok_.input();
    std::size_t p = tok_.pos();
    while (std::size_t n = whitespace_length(input, p)) p += n;
    return p < input.size() && input[p] == ':';
  }

  // Whether the current word is directly followed by "(" or "[" (a call or a
  // table, never a column).
  bool call_or_table_follows() const {
    const std::string_view input = tok_.input();
    const std::size_t p = tok_.current_end();
    return p < input.size() && (input[p] == '(' || input[p] == '[');
  }

  Status expect_right_paren() {
    if (cur().kind == TokenKind::RightParen) {
      advance();
      return true;
    }
    return fail("Expected RightParen, got " + debug_string(cur()));
  }

  Status make_cell_ref(std::string_view text, std::optional<std::string> sheet, Expr& out) {
    if (const std::optional<CellAddress> plain = parse_plain_cell_address(text)) {
      height_ = 1;
      out = CellRefExpr{std::move(sheet), *plain};
      return true;
    }
    auto address = parse_cell_address(text);
    if (!address) {
      return fail("Invalid cell reference '" + std::string(text) + "': " +
                             address.error());
    }
    height_ = 1;
    out = CellRefExpr{std::move(sheet), *address};
    return true;
  }

  static void make_binary(BinaryOperator op, Expr& left, Expr&& right) {
    ExprPtr l = boxed(std::move(left));
    left = BinaryOpExpr{op, std::move(l), boxed(std::move(right))};
  }
  static void make_unary(UnaryOperator op, Expr& operand) {
    ExprPtr inner = boxed(std::move(operand));
    operand = UnaryOpExpr{op, std::move(inner)};
  }

  // The four left-associative levels (comparison, "&", "+" "-", "*" "/")
  // read by precedence climbing: one loop instead of a call per level for
  // every operand. Level 1 binds loosest.
  static int level_of(TokenKind k, BinaryOperator& op) {
    switch (k) {
      case TokenKind::Equal: op = BinaryOperator::Equal; return 1;
      case TokenKind::NotEqual: op = BinaryOperator::NotEqual; return 1;
      case TokenKind::LessThan: op = BinaryOperator::LessThan; return 1;
      case TokenKind::LessEqual: op = BinaryOperator::LessEqual; return 1;
      case TokenKind::GreaterThan: op = BinaryOperator::GreaterThan; return 1;
      case TokenKind::GreaterEqual: op = BinaryOperator::GreaterEqual; return 1;
      case TokenKind::Ampersand: op = BinaryOperator::Concat; return 2;
      case TokenKind::Plus: op = BinaryOperator::Add; return 3;
      case TokenKind::Minus: op = BinaryOperator::Subtract; return 3;
      case TokenKind::Star: op = BinaryOperator::Multiply; return 4;
      case TokenKind::Slash: op = BinaryOperator::Divide; return 4;
      default: return 0;
    }
  }

  // Extends `lhs` (of height `h`) with every operator of level `min_level`
  // or tighter; operands of tighter operators are built first.
  Status climb(Expr& lhs, std::size_t& h, int min_level) {
    BinaryOperator op{};
    int level = level_of(cur().kind, op);
    while (level >= min_level) {
      advance();
      Expr rhs;
      CHECK(parse_power(rhs));
      std::size_t rh = height_;
      BinaryOperator next_op{};
      int next = level_of(cur().kind, next_op);
      while (next > level) {
        CHECK(climb(rhs, rh, level + 1));
        next = level_of(cur().kind, next_op);
      }
      CHECK(grow(std::max(h, rh)));
      h = height_;
      make_binary(op, lhs, std::move(rhs));
      level = next;
      op = next_op;
    }
    return true;
  }

  Status parse_comparison(Expr& out) {
    CHECK(enter());
    CHECK(parse_power(out));
    std::size_t h = height_;
    CHECK(climb(out, h, 1));
    height_ = h;
    leave();
    return true;
  }

  // "^" groups to the left, as in spreadsheets: 2^3^2 is (2^3)^2. Base and
  // exponents are prefix-unary expressions, so -2^2 is (-2)^2.
  Status parse_power(Expr& out) {
    CHECK(enter());
    CHECK(parse_unary(out));
    leave();
    if (cur().kind != TokenKind::Caret) return true;
    std::size_t h = height_;
    CHECK(join_left(out, h, TokenKind::Caret, BinaryOperator::Power, [this](Expr& exponent) -> Status {
      CHECK(enter());
      CHECK(parse_unary(exponent));
      leave();
      return true;
    }));
    height_ = h;
    return true;
  }

  Status parse_unary(Expr& out) {
    const TokenKind k = cur().kind;
    if (k == TokenKind::Minus || k == TokenKind::Plus || k == TokenKind::At) {
      CHECK(enter());
      advance();
      CHECK(parse_unary(out));
      leave();
      CHECK(grow(height_));
      make_unary(k == TokenKind::Minus  ? UnaryOperator::Negate
                 : k == TokenKind::Plus ? UnaryOperator::Plus
                                        : UnaryOperator::ImplicitIntersection,
                 out);
      return true;
    }
    CHECK(parse_range(out));
    const TokenKind after = cur().kind;
    if (after != TokenKind::Space && after != TokenKind::Percent && after != TokenKind::Hash) {
      return true;
    }
    std::size_t h = height_;
    CHECK(join_left(out, h, TokenKind::Space, BinaryOperator::Intersect,
                    [this](Expr& right) { return parse_range(right); }));
    while (cur().kind == TokenKind::Percent || cur().kind == TokenKind::Hash) {
      const UnaryOperator op =
          cur().kind == TokenKind::Percent ? UnaryOperator::Percent : UnaryOperator::SpillRef;
      advance();
      CHECK(grow(h));
      h = height_;
      make_unary(op, out);
    }
    height_ = h;
    return true;
  }

  // Two plain cell references make a RangeRef; anything else a Range
  // operation of the two operands. `left` receives the result.
  Status combine_range(Expr& left, std::size_t left_height, Expr&& right) {
    CellRefExpr* a = left.get<CellRefExpr>();
    CellRefExpr* b = right.get<CellRefExpr>();
    if (a && b) {
      std::optional<std::string> sheet;
      if (a->sheet && b->sheet) {
        if (*a->sheet != *b->sheet) {
          return fail("Range references must be on the same sheet: '" + *a->sheet +
                                 "' vs '" + *b->sheet + "'");
        }
        sheet = std::move(a->sheet);
      } else if (a->sheet) {
        sheet = std::move(a->sheet);
      } else if (b->sheet) {
        sheet = std::move(b->sheet);
      }
      height_ = 1;
      RangeRefExpr range = range_of(std::move(sheet), a->address, b->address);
      left = std::move(range);
      return true;
    }
    CHECK(grow(std::max(left_height, height_)));
    make_binary(BinaryOperator::Range, left, std::move(right));
    return true;
  }

  static RangeRefExpr range_of(std::optional<std::string> sheet, const CellAddress& x,
                               const CellAddress& y) {
    RangeRefExpr r;
    r.sheet = std::move(sheet);
    r.start = CellAddress{std::min(x.row, y.row), std::min(x.col, y.col), x.row_absolute,
                          x.col_absolute};
    r.end = CellAddress{std::max(x.row, y.row), std::max(x.col, y.col), y.row_absolute,
                        y.col_absolute};
    return r;
  }

  // The second word of a whole-column or whole-row reference, `first` being
  // the raw text of the first; false when the pair is not one.
  bool whole_line(std::string_view first, TokenKind first_kind,
                  const std::optional<std::string>& sheet, Expr& out) {
    const TokenKind k = cur().kind;
    const std::string_view second = current_text();
    std::uint16_t c1 = 0, c2 = 0;
    std::uint32_t r1 = 0, r2 = 0;
    bool abs1 = false, abs2 = false;
    if (first_kind == TokenKind::Identifier && k == TokenKind::Identifier &&
        !call_or_table_follows() && column_word(first, c1, abs1) &&
        column_word(second, c2, abs2)) {
      advance();
      height_ = 1;
      out = ColumnRangeExpr{sheet, std::min(c1, c2), std::max(c1, c2), abs1, abs2};
      return true;
    }
    if ((first_kind == TokenKind::Number || first_kind == TokenKind::Identifier) &&
        (k == TokenKind::Number || (k == TokenKind::Identifier && !call_or_table_follows())) &&
        row_word(first, r1, abs1) && row_word(second, r2, abs2)) {
      advance();
      height_ = 1;
      out = RowRangeExpr{sheet, std::min(r1, r2), std::max(r1, r2), abs1, abs2};
      return true;
    }
    return false;
  }

  // What follows a sheet prefix: a cell, or a whole-column or whole-row pair.
  // Inside a run of sheets the reference carries no sheet of its own and a
  // cell range is read here too.
  Status parse_sheet_area(std::optional<std::string> sheet, bool in_span, Expr& out) {
    static constexpr std::string_view kExpected = "Expected cell reference after sheet name";
    const TokenKind k = cur().kind;
    if (k == TokenKind::CellRef) {
      const std::string text = std::move(tok_.current().text);
      advance();
      CHECK(make_cell_ref(text, in_span ? std::nullopt : std::move(sheet), out));
      if (!in_span || cur().kind != TokenKind::Colon) return true;
      advance();
      if (cur().kind != TokenKind::CellRef) return fail(std::string(kExpected));
      const std::string second = cur().text;
      advance();
      Expr other;
      CHECK(make_cell_ref(second, std::nullopt, other));
      height_ = 1;
      RangeRefExpr range = range_of(std::nullopt, out.get<CellRefExpr>()->address,
                                    other.get<CellRefExpr>()->address);
      out = std::move(range);
      return true;
    }
    if ((k == TokenKind::Identifier || k == TokenKind::Number) && colon_follows()) {
      const std::string_view first = current_text();
      advance();  // the word
      advance();  // the colon
      if (whole_line(first, k, in_span ? std::nullopt : sheet, out)) return true;
    }
    // Spreadsheets write a deleted reference into another sheet as
    // Sheet2!#REF!; it stands for the #REF! error it shows.
    if (k == TokenKind::Error && cur().error == CellError::Ref) {
      advance();
      height_ = 1;
      out = ErrorExpr{CellError::Ref};
      return true;
    }
    return fail(std::string(kExpected));
  }

  // A reference through a run of sheets, the current token being the area
  // after "first:last!".
  Status parse_sheet_span(std::string first, std::string last, Expr& out) {
    Expr area;
    CHECK(parse_sheet_area(std::nullopt, true, area));
    height_ = 2;
    out = SheetSpanRefExpr{std::move(first), std::move(last), boxed(std::move(area))};
    return true;
  }

  Status parse_range(Expr& out) {
    const TokenKind k = cur().kind;
    if ((k == TokenKind::CellRef || k == TokenKind::Identifier || k == TokenKind::Number) &&
        colon_follows()) {
      return parse_word_range(out);
    }
    CHECK(parse_primary(out));
    if (cur().kind != TokenKind::Colon) return true;
    const std::size_t left_height = height_;
    advance();
    Expr right;
    CHECK(parse_primary(right));
    return combine_range(out, left_height, std::move(right));
  }

  // A word or number followed by ":": the first sheet of a run of sheets, one
  // side of a whole-column or whole-row reference, or the left operand of a
  // range.
  Status parse_word_range(Expr& out) {
    // The word's text may be taken: reading on needs it only for a name
    // followed by a blank and "(", and a colon follows here.
    FormulaToken first;
    first.kind = cur().kind;
    first.number = cur().number;
    first.text = std::move(tok_.current().text);
    const std::string_view first_text = current_text();
    advance();  // the word; the colon is current now
    advance();
    // A valid cell before the colon makes a range reaching into the named
    // sheet (A1:Sheet2!B2); any other word names the first sheet of a run.
    // When the named sheet's name is itself a cell (sheets S1 to S3 in
    // S1:S3!A1), the two words name the sheets of a run: a range with one
    // corner on another sheet is not what such text means.
    const bool cell_before = first.kind == TokenKind::CellRef && parse_cell_address(first.text);
    const bool cell_named_sheet = cur().kind == TokenKind::SheetRef && parse_plain_cell_address(cur().text);
    if (cur().kind == TokenKind::SheetRef && first.kind != TokenKind::Number && (!cell_before || cell_named_sheet)) {
      std::string last = cur().text;
      advance();
      return parse_sheet_span(std::string(first_text), std::move(last), out);
    }
    if (whole_line(first_text, first.kind, std::nullopt, out)) return true;
    if (first.kind == TokenKind::CellRef) {
      CHECK(make_cell_ref(first.text, std::nullopt, out));
    } else if (first.kind == TokenKind::Identifier) {
      out = NameExpr{std::move(first.text)};
    } else {
      out = NumberExpr{first.number};
    }
    Expr right;
    CHECK(parse_primary(right));
    return combine_range(out, 1, std::move(right));
  }

  Status parse_arguments(std::vector<Expr>& args, std::size_t& height) {
    advance();  // "("
    height = 0;
    if (cur().kind == TokenKind::RightParen) {
      advance();
      return true;
    }
    args.reserve(4);
    if (cur().kind == TokenKind::Comma) {
      args.emplace_back(MissingExpr{});
    } else {
      CHECK(parse_comparison(args.emplace_back()));
      height = height_;
    }
    while (cur().kind == TokenKind::Comma) {
      advance();
      if (cur().kind == TokenKind::Comma || cur().kind == TokenKind::RightParen) {
        args.emplace_back(MissingExpr{});
      } else {
        CHECK(parse_comparison(args.emplace_back()));
        height = std::max(height, height_);
      }
    }
    return expect_right_paren();
  }

  Status parse_array(Expr& out) {
    advance();  // "{"
    ArrayLiteralExpr array;
    std::size_t h = 0;
    if (cur().kind != TokenKind::RightBrace) {
      array.rows.emplace_back();
      CHECK(parse_comparison(array.rows.back().emplace_back()));
      h = std::max(h, height_);
      while (cur().kind == TokenKind::Comma || cur().kind == TokenKind::Semicolon) {
        if (cur().kind == TokenKind::Semicolon) array.rows.emplace_back();
        advance();
        CHECK(parse_comparison(array.rows.back().emplace_back()));
        h = std::max(h, height_);
      }
      if (cur().kind != TokenKind::RightBrace) {
        return fail("Expected ',' ';' or '}' in array");
      }
    }
    advance();  // "}"
    CHECK(grow(h));
    out = std::move(array);
    return true;
  }

  Status parse_bracket_expression(Expr& out) {
    std::string book = cur().text;
    advance();
    const FormulaToken& t = cur();
    switch (t.kind) {
      case TokenKind::Identifier: {
        std::string name = "[" + book + "]" + t.text;
        advance();
        height_ = 1;
        out = NameExpr{std::move(name)};
        return true;
      }
      case TokenKind::CellRef: {
        const std::string written = t.text;
        std::string plain;
        for (char c : written) {
          if (c != '$') plain += c;
        }
        advance();
        auto address = parse_cell_address(plain);
        if (!address) {
          return fail("Invalid cell reference '" + written + "': " + address.error());
        }
        height_ = 1;
        out = ExternalRefExpr{std::move(book), std::nullopt, *address};
        return true;
      }
      case TokenKind::SheetRef: {
        std::string sheet = t.text;
        advance();
        if (cur().kind != TokenKind::CellRef) {
          return fail("Expected cell reference after external sheet name");
        }
        const std::string written = cur().text;
        advance();
        auto address = parse_cell_address(written);
        if (!address) {
          return fail("Invalid cell reference '" + written + "': " + address.error());
        }
        height_ = 1;
        out = ExternalRefExpr{std::move(book), std::move(sheet), *address};
        return true;
      }
      case TokenKind::Unknown:
        if (t.text == "!") {
          advance();
          if (cur().kind != TokenKind::Identifier) {
            return fail("Expected name after external workbook '!'");
          }
          std::string name = cur().text;
          advance();
          if (cur().kind == TokenKind::LeftParen) {
            std::size_t h = 0;
            std::vector<Expr> args;
            CHECK(parse_arguments(args, h));
            CHECK(grow(h));
            out = ExternalCallExpr{std::move(book), std::move(name), std::move(args)};
            return true;
          }
          height_ = 1;
          out = NameExpr{"[" + book + "]!" + name};
          return true;
        }
        break;
      default:
        break;
    }
    height_ = 1;
    return take(parse_structured_reference(std::nullopt, book), out);
  }

  Status parse_primary(Expr& out) {
    FormulaToken& t = tok_.current();
    switch (t.kind) {
      case TokenKind::Number:
        out = NumberExpr{t.number};
        advance();
        height_ = 1;
        return true;
      case TokenKind::String:
        out = StringExpr{std::move(t.text)};
        advance();
        height_ = 1;
        return true;
      case TokenKind::Boolean:
        out = BooleanExpr{t.boolean};
        advance();
        height_ = 1;
        return true;
      case TokenKind::Error:
        out = ErrorExpr{t.error};
        advance();
        height_ = 1;
        return true;
      case TokenKind::CellRef:
        CHECK(make_cell_ref(t.text, std::nullopt, out));
        advance();
        return true;
      case TokenKind::SheetRef: {
        std::string sheet = std::move(t.text);
        advance();
        // Sheet names cannot hold ":", so a quoted 'First:Last' prefix names
        // a run of sheets ('[1]...' prefixes of external books excepted).
        const std::size_t colon = sheet.find(':');
        if (colon != std::string::npos && sheet[0] != '[') {
          return parse_sheet_span(sheet.substr(0, colon), sheet.substr(colon + 1), out);
        }
        return parse_sheet_area(std::move(sheet), false, out);
      }
      case TokenKind::Identifier: {
        // Copied, not moved: reading the next token looks at this name to
        // tell a call written with a blank before "(" from an intersection.
        std::string name = t.text;
        advance();
        if (cur().kind == TokenKind::BracketExpr) {
          const std::string text = cur().text;
          advance();
          height_ = 1;
          return take(parse_structured_reference(std::move(name), text), out);
        }
        if (cur().kind == TokenKind::LeftParen) {
          std::size_t h = 0;
          FunctionCallExpr call{upper_case_full(name), {}};
          CHECK(parse_arguments(call.args, h));
          CHECK(grow(h));
          out = std::move(call);
          return true;
        }
        height_ = 1;
        out = NameExpr{std::move(name)};
        return true;
      }
      case TokenKind::LeftParen: {
        advance();
        CHECK(parse_comparison(out));
        std::size_t h = height_;
        CHECK(join_left(out, h, TokenKind::Comma, BinaryOperator::Union,
                        [this](Expr& next) { return parse_comparison(next); }));
        CHECK(expect_right_paren());
        CHECK(grow(h));
        make_unary(UnaryOperator::Parens, out);
        return true;
      }
      case TokenKind::LeftBrace:
        return parse_array(out);
      case TokenKind::BracketExpr:
        return parse_bracket_expression(out);
      case TokenKind::Unknown:
        return fail("Unexpected character: '" + t.text + "'");
      default:
        return fail("Unexpected token: " + debug_string(t));
    }
  }

  bool take(ParseResult r, Expr& out) {
    if (!r) {
      error_ = std::move(r).error();
      return false;
    }
    out = std::move(*r);
    return true;
  }

  Tokenizer tok_;
  std::optional<FormulaError> error_;
  std::size_t depth_ = 0;
  std::size_t height_ = 0;  // height of the tree built last
};

#undef CHECK

}  // namespace

ParseResult parse_formula(std::string_view text) {
  const std::string_view t = trim_whitespace(text);
  if (t.empty() || t[0] != '=') return Err(parse_error("Formula must start with '='"));
  FormulaParser parser(t.substr(1));
  return parser.run();
}

}  // namespace tabvell::formula
