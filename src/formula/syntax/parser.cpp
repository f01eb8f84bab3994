#include "formula/syntax/parser.h"

#include <algorithm>
#include <optional>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

#include "formula/kernels/text_case.h"
#include "formula/syntax/token.h"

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

// The items inside a structured reference's brackets, comma-separated:
// each a bracketed word ("[#Data]", "[Qty]") or, as the file grammar allows
// and some writers put it, a bare column name ("[#This Row],Qty"); a span
// is two of them joined by ':'. A quote (') escapes the next character.
// None when the brackets do not close.
struct TableItem {
  std::string_view first;
  std::optional<std::string_view> last;
};

std::optional<std::vector<TableItem>> table_items(std::string_view t) {
  std::vector<TableItem> out;
  std::size_t i = 0;
  auto skip_spaces = [&] {
    while (i < t.size() && t[i] == ' ') ++i;
  };
  auto word = [&]() -> std::optional<std::string_view> {
    skip_spaces();
    if (i < t.size() && t[i] == '[') {
      const std::size_t start = ++i;
      while (i < t.size() && t[i] != ']') i += t[i] == '\'' ? 2 : 1;
      if (i >= t.size()) return std::nullopt;
      return trim_whitespace(t.substr(start, i++ - start));
    }
    const std::size_t start = i;
    while (i < t.size() && t[i] != ',' && t[i] != ':') i += t[i] == '\'' ? 2 : 1;
    i = std::min(i, t.size());
    return trim_whitespace(t.substr(start, i - start));
  };
  while (true) {
    const auto first = word();
    if (!first) return std::nullopt;
    TableItem item{*first, std::nullopt};
    skip_spaces();
    if (i < t.size() && t[i] == ':') {
      ++i;
      const auto last = word();
      if (!last) return std::nullopt;
      item.last = *last;
      skip_spaces();
    }
    out.push_back(item);
    if (i >= t.size()) break;
    if (t[i] != ',') return std::nullopt;
    ++i;
  }
  return out;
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
  } else if (const auto items = t.front() == '[' ? table_items(t) : std::nullopt) {
    for (const TableItem& item : *items) {
      if (item.first.empty() && !item.last) {
        ref.column = std::string();
        ref.last_column.reset();
      } else if (item.first[0] == '#' && !item.last) {
        TABVELL_TRY(spec, parse_table_specifier(item.first));
        ref.specifiers.push_back(spec);
      } else if (item.first[0] == '@' && !item.last) {
        ref.specifiers.push_back(TableSpecifier::ThisRow);
        const std::string_view rest = trim_whitespace(item.first.substr(1));
        if (!rest.empty()) {
          ref.column = std::string(rest);
          ref.last_column.reset();
        }
      } else {
        ref.column = std::string(item.first);
        if (item.last) {
          ref.last_column = std::string(*item.last);
        } else {
          ref.last_column.reset();
        }
      }
    }
  } else {
    ref.column = std::string(t);
  }
  return Expr(std::move(ref));
}

// The grammar, from the loosest level to the tightest: comparisons, "&",
// "+" "-", "*" "/" (left-associative, read by operator precedence), "^"
// (left-associative, as in spreadsheets), prefix "-" "+" "@", the
// whitespace intersection, postfix "%" "#", the range ":", and primaries.
//
// The parser keeps its own stack instead of recursing: each parenthesised
// group, argument list and array literal that is open is one Frame holding
// what a recursive grammar would keep in its call frames. Parsing therefore
// uses the same small amount of the thread's stack whatever the nesting, and
// a formula parses alike on every thread. Chains of operators of any length
// are folded as they are read. Nesting is bounded by a counter that rises on
// entering each full expression (the top one, each group element, argument
// and array element), on entering each operand of "^" (base or exponent)
// and for each prefix operator; it may not pass kMaxNesting.
class FormulaParser {
 public:
  // Where the primary being read belongs in its range operand.
  enum class Slot : std::uint8_t {
    Left,   // the left side, or all, of a range operand
    Right,  // the side after ":", the left side waiting in range_left
    Whole,  // a complete range operand (a whole-column, whole-row or 3-D reference)
  };

  // One expression being read, with the container it is an element of.
  // Frames are reused from parse to parse on a thread, so that their lists
  // are allocated once.
  struct Frame {
    enum class Kind : std::uint8_t { Top, Group, Call, ExternalCall, Array };
    Kind kind = Kind::Top;
    // The container: a group's union of the elements so far (once
    // `started`), a call with its arguments so far, or an array literal.
    Expr group;
    bool started = false;
    FunctionCallExpr call;
    ExternalCallExpr external;
    ArrayLiteralExpr array;
    // The operands and operators of levels 1 to 4 not yet joined (an
    // operator waits while the operators after it bind tighter).
    std::vector<Expr> operands;
    std::vector<BinaryOperator> operators;
    Expr power;  // the "^" chain so far, while an exponent is read
    bool in_exponent = false;
    std::vector<UnaryOperator> prefixes;  // of the operand being read, outermost first
    Expr intersection;  // the intersection chain so far
    bool in_intersection = false;
    Slot slot = Slot::Left;
    Expr range_left;

    // Drops what a failed parse left.
    void reset() {
      kind = Kind::Top;
      group = Expr();
      started = false;
      call = FunctionCallExpr();
      external = ExternalCallExpr();
      array = ArrayLiteralExpr();
      operands.clear();
      operators.clear();
      power = Expr();
      in_exponent = false;
      prefixes.clear();
      intersection = Expr();
      in_intersection = false;
      slot = Slot::Left;
      range_left = Expr();
    }
  };

  FormulaParser(std::string_view input, std::vector<Frame>& frames, const ParseOptions& options)
      : tok_(input), frames_(frames), options_(options) {}
  ~FormulaParser() {
    // The frames are kept for the thread's next parse, emptied. A parse
    // that succeeds leaves nothing in them but what it moved out; one that
    // fails (or is cut short by an exception) may leave partial trees.
    if (!succeeded_) {
      for (std::size_t i = 0; i < open_; ++i) frames_[i].reset();
    }
  }
  FormulaParser(const FormulaParser&) = delete;
  FormulaParser& operator=(const FormulaParser&) = delete;

  ParseResult run() {
    tok_.next_token();
    push_frame(Frame::Kind::Top);
    if (!drive(begin_expression())) return Err(std::move(*error_));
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
      return Err(parse_error("Unexpected characters after expression: '" + std::string(quoted) + "'"));
    }
    succeeded_ = true;
    return std::move(value_);
  }

 private:
  // What the parser does next.
  enum class Next : std::uint8_t {
    Operand,   // read a prefix-unary operand (the start of a "^" operand)
    Primary,   // a primary is complete in value_
    Done,      // the top expression is complete in value_
    Failed,    // error_ holds the failure
  };

  Next fail(std::string text) {
    if (!error_) error_ = parse_error(std::move(text));
    return Next::Failed;
  }
  // For the leaf helpers, which answer true on success.
  bool fail_leaf(std::string text) {
    fail(std::move(text));
    return false;
  }

  const FormulaToken& cur() const { return tok_.current(); }
  void advance() { tok_.next_token(); }
  Frame& frame() { return frames_[open_ - 1]; }

  Frame& push_frame(Frame::Kind kind) {
    if (open_ == frames_.size()) frames_.emplace_back();
    Frame& f = frames_[open_++];
    f.kind = kind;
    f.started = f.in_exponent = f.in_intersection = false;
    f.slot = Slot::Left;
    return f;
  }

  bool enter() {
    if (depth_ >= kMaxNesting) {
      fail("formula nesting too deep");
      return false;
    }
    ++depth_;
    return true;
  }
  void leave() { --depth_; }

  bool drive(Next next) {
    while (true) {
      switch (next) {
        case Next::Operand: next = read_operand(); break;
        case Next::Primary: next = after_primary(); break;
        case Next::Done: return true;
        case Next::Failed: return false;
      }
    }
  }

  // The start of a full expression in the current frame, and of its first
  // "^" operand.
  Next begin_expression() {
    if (!enter() || !enter()) return Next::Failed;
    return Next::Operand;
  }

  // A prefix-unary operand: its prefix operators, then its first range
  // operand.
  Next read_operand() {
    while (true) {
      const TokenKind k = cur().kind;
      if (k != TokenKind::Minus && k != TokenKind::Plus && k != TokenKind::At) break;
      if (!enter()) return Next::Failed;
      frame().prefixes.push_back(k == TokenKind::Minus  ? UnaryOperator::Negate
                                 : k == TokenKind::Plus ? UnaryOperator::Plus
                                                        : UnaryOperator::ImplicitIntersection);
      advance();
    }
    return read_range_operand();
  }

  // A range operand: a word followed by ":" (a run of sheets, whole columns
  // or rows, or a range's left side), or a primary with an optional ":" and
  // second primary.
  Next read_range_operand() {
    const TokenKind k = cur().kind;
    if ((k == TokenKind::CellRef || k == TokenKind::Identifier || k == TokenKind::Number) && colon_follows()) {
      return read_word_range();
    }
    frame().slot = Slot::Left;
    return read_primary();
  }

  Next after_primary() {
    Frame& f = frame();
    switch (f.slot) {
      case Slot::Left:
        if (cur().kind == TokenKind::Colon) {
          advance();
          f.range_left = std::move(value_);
          f.slot = Slot::Right;
          return read_primary();
        }
        break;
      case Slot::Right:
        if (!combine_range(f.range_left, value_)) return Next::Failed;
        // A chain of range operators (F1:F2:G2) takes the range so far as
        // the left side of the next: the box around all its parts.
        if (cur().kind == TokenKind::Colon) {
          advance();
          f.range_left = std::move(value_);
          return read_primary();
        }
        break;
      case Slot::Whole: break;
    }
    return after_range();
  }

  // A range operand is complete in value_: it joins the intersection chain;
  // at the chain's end the postfix and then the prefix operators apply.
  Next after_range() {
    Frame& f = frame();
    if (f.in_intersection) make_binary(BinaryOperator::Intersect, f.intersection, std::move(value_));
    if (cur().kind == TokenKind::Space) {
      if (!f.in_intersection) {
        f.intersection = std::move(value_);
        f.in_intersection = true;
      }
      advance();
      return read_range_operand();
    }
    if (f.in_intersection) {
      value_.node = std::move(f.intersection.node);
      f.in_intersection = false;
    }
    while (cur().kind == TokenKind::Percent || cur().kind == TokenKind::Hash) {
      make_unary(cur().kind == TokenKind::Percent ? UnaryOperator::Percent : UnaryOperator::SpillRef, value_);
      advance();
    }
    while (!f.prefixes.empty()) {
      make_unary(f.prefixes.back(), value_);
      f.prefixes.pop_back();
      leave();
    }
    return after_unary();
  }

  // A "^" operand is complete in value_.
  Next after_unary() {
    Frame& f = frame();
    leave();
    if (f.in_exponent) make_binary(BinaryOperator::Power, f.power, std::move(value_));
    if (cur().kind == TokenKind::Caret) {
      if (!f.in_exponent) {
        f.power = std::move(value_);
        f.in_exponent = true;
      }
      advance();
      if (!enter()) return Next::Failed;
      return Next::Operand;
    }
    if (f.in_exponent) {
      value_.node = std::move(f.power.node);
      f.in_exponent = false;
    }
    return after_power();
  }

  // The operators of levels 1 to 4 (level 1 binds loosest), or 0.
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
  static int level_of(BinaryOperator op) {
    switch (op) {
      case BinaryOperator::Concat: return 2;
      case BinaryOperator::Add:
      case BinaryOperator::Subtract: return 3;
      case BinaryOperator::Multiply:
      case BinaryOperator::Divide: return 4;
      default: return 1;
    }
  }

  // A "^" chain, complete in value_, is an operand of the levels 1 to 4.
  // The operators before it that bind at least as tightly as the one after
  // it take their right operands now, so that equal operators group to the
  // left.
  Next after_power() {
    Frame& f = frame();
    BinaryOperator op{};
    const int level = level_of(cur().kind, op);
    while (!f.operators.empty() && level_of(f.operators.back()) >= level) {
      make_binary(f.operators.back(), f.operands.back(), std::move(value_));
      value_.node = std::move(f.operands.back().node);
      f.operands.pop_back();
      f.operators.pop_back();
    }
    if (level == 0) return after_expression();
    f.operands.push_back(std::move(value_));
    f.operators.push_back(op);
    advance();
    if (!enter()) return Next::Failed;
    return Next::Operand;
  }

  // A full expression is complete in value_: it is the formula, or an
  // element of the frame's container.
  Next after_expression() {
    leave();
    Frame& f = frame();
    switch (f.kind) {
      case Frame::Kind::Top:
        return Next::Done;
      case Frame::Kind::Group:
        if (f.started) {
          make_binary(BinaryOperator::Union, f.group, std::move(value_));
        } else {
          f.group = std::move(value_);
          f.started = true;
        }
        if (cur().kind == TokenKind::Comma) {
          advance();
          return begin_expression();
        }
        if (!expect_right_paren()) return Next::Failed;
        make_unary(UnaryOperator::Parens, f.group);
        value_.node = std::move(f.group.node);
        return close_frame();
      case Frame::Kind::Call:
      case Frame::Kind::ExternalCall:
        arguments(f).push_back(std::move(value_));
        return next_argument();
      case Frame::Kind::Array: {
        auto& rows = f.array.rows;
        rows.back().push_back(std::move(value_));
        if (cur().kind == TokenKind::Comma || cur().kind == TokenKind::Semicolon) {
          if (cur().kind == TokenKind::Semicolon) rows.emplace_back();
          advance();
          return begin_expression();
        }
        if (cur().kind != TokenKind::RightBrace) return fail("Expected ',' ';' or '}' in array");
        advance();
        value_.node = std::move(f.array);
        return close_frame();
      }
    }
    return Next::Failed;
  }

  // The container of the current frame is complete: it is a primary of the
  // frame around it.
  Next close_frame() {
    --open_;
    return Next::Primary;
  }

  static std::vector<Expr>& arguments(Frame& f) {
    return f.kind == Frame::Kind::Call ? f.call.args : f.external.args;
  }

  // After an argument (or a leading omitted one): each "," starts another,
  // omitted when "," or ")" follows; ")" ends the list.
  Next next_argument() {
    Frame& f = frame();
    while (cur().kind == TokenKind::Comma) {
      advance();
      if (cur().kind != TokenKind::Comma && cur().kind != TokenKind::RightParen) return begin_expression();
      arguments(f).emplace_back(MissingExpr{});
    }
    if (!expect_right_paren()) return Next::Failed;
    if (f.kind == Frame::Kind::Call) {
      value_.node = std::move(f.call);
    } else {
      value_.node = std::move(f.external);
    }
    return close_frame();
  }

  // The argument list of a call (without arguments yet), the current token
  // being "(".
  template <class Call>
  Next open_arguments(Call&& call) {
    advance();  // "("
    if (cur().kind == TokenKind::RightParen) {
      advance();
      value_.node = std::move(call);
      return Next::Primary;
    }
    Frame* f = nullptr;
    if constexpr (std::is_same_v<std::decay_t<Call>, FunctionCallExpr>) {
      f = &push_frame(Frame::Kind::Call);
      f->call = std::move(call);
    } else {
      f = &push_frame(Frame::Kind::ExternalCall);
      f->external = std::move(call);
    }
    arguments(*f).reserve(4);
    if (cur().kind == TokenKind::Comma) {
      arguments(*f).emplace_back(MissingExpr{});
      return next_argument();
    }
    return begin_expression();
  }

  Next open_group() {
    advance();  // "("
    push_frame(Frame::Kind::Group);
    return begin_expression();
  }

  Next open_array() {
    advance();  // "{"
    if (cur().kind == TokenKind::RightBrace) {
      advance();
      value_.node = ArrayLiteralExpr{};
      return Next::Primary;
    }
    Frame& f = push_frame(Frame::Kind::Array);
    f.array.rows.emplace_back();
    return begin_expression();
  }

  // Whether a text is one whole text between apostrophes (each apostrophe
  // inside doubled).
  static bool is_quoted_text(std::string_view text) {
    if (text.size() < 2 || text.front() != '\'') return false;
    for (std::size_t i = 1; i < text.size(); ++i) {
      if (text[i] != '\'') continue;
      if (i + 1 < text.size() && text[i + 1] == '\'') {
        ++i;
        continue;
      }
      return i + 1 == text.size();
    }
    return false;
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

  bool expect_right_paren() {
    if (cur().kind == TokenKind::RightParen) {
      advance();
      return true;
    }
    const bool call = frame().kind == Frame::Kind::Call || frame().kind == Frame::Kind::ExternalCall;
    return fail_leaf("Unexpected " + found() + inside() + ": " + (call ? "',' or ')'" : "')'") + " belongs there");
  }

  // The current token as the formula writes it ("';'"), or the end of the
  // formula: what a message says was found.
  std::string found() const {
    if (cur().kind == TokenKind::Eof) return "end of formula";
    return "'" + std::string(current_text()) + "'";
  }

  // Where in the formula the innermost open call, parentheses or array
  // stands, for a message (" in the arguments of SUM"); nothing at the top.
  std::string inside() {
    const Frame& f = frame();
    switch (f.kind) {
      case Frame::Kind::Call: return " in the arguments of " + f.call.name;
      case Frame::Kind::ExternalCall: return " in the arguments of " + f.external.name;
      case Frame::Kind::Group: return " inside parentheses";
      case Frame::Kind::Array: return " in an array constant";
      case Frame::Kind::Top: break;
    }
    return "";
  }

  bool make_cell_ref(std::string_view text, std::optional<std::string> sheet, Expr& out) {
    if (const std::optional<CellAddress> plain = parse_plain_cell_address(text)) {
      out = CellRefExpr{std::move(sheet), *plain};
      return true;
    }
    auto address = parse_cell_address(text);
    if (!address) return fail_leaf("Invalid cell reference '" + std::string(text) + "': " + address.error());
    out = CellRefExpr{std::move(sheet), *address};
    return true;
  }

  // Operators wrap the node in place. The node's old content is moved into
  // the new node first, so nothing is left in it to tear down.
  static void make_binary(BinaryOperator op, Expr& left, Expr&& right) {
    ExprPtr l = boxed(std::move(left));
    left.node = BinaryOpExpr{op, std::move(l), boxed(std::move(right))};
  }
  static void make_unary(UnaryOperator op, Expr& operand) {
    ExprPtr inner = boxed(std::move(operand));
    operand.node = UnaryOpExpr{op, std::move(inner)};
  }

  // Two plain cell references make a RangeRef; anything else a Range
  // operation of the two operands. `right` receives the result.
  bool combine_range(Expr& left, Expr& right) {
    CellRefExpr* a = left.get<CellRefExpr>();
    CellRefExpr* b = right.get<CellRefExpr>();
    if (a && b) {
      std::optional<std::string> sheet;
      if (a->sheet && b->sheet) {
        if (*a->sheet != *b->sheet) {
          return fail_leaf("Range references must be on the same sheet: '" + *a->sheet + "' vs '" + *b->sheet +
                           "'");
        }
        sheet = std::move(a->sheet);
      } else if (a->sheet) {
        sheet = std::move(a->sheet);
      } else if (b->sheet) {
        sheet = std::move(b->sheet);
      }
      RangeRefExpr range = range_of(std::move(sheet), a->address, b->address);
      right = std::move(range);
      return true;
    }
    make_binary(BinaryOperator::Range, left, std::move(right));
    right.node = std::move(left.node);
    return true;
  }

  static RangeRefExpr range_of(std::optional<std::string> sheet, const CellAddress& x, const CellAddress& y) {
    RangeRefExpr r;
    r.sheet = std::move(sheet);
    r.start = CellAddress{std::min(x.row, y.row), std::min(x.col, y.col), x.row_absolute, x.col_absolute};
    r.end = CellAddress{std::max(x.row, y.row), std::max(x.col, y.col), y.row_absolute, y.col_absolute};
    r.rows_written_reversed = x.row > y.row;
    r.cols_written_reversed = x.col > y.col;
    return r;
  }

  // The second word of a whole-column or whole-row reference, `first` being
  // the raw text of the first; false when the pair is not one.
  bool whole_line(std::string_view first, TokenKind first_kind, const std::optional<std::string>& sheet,
                  Expr& out) {
    const TokenKind k = cur().kind;
    const std::string_view second = current_text();
    std::uint16_t c1 = 0, c2 = 0;
    std::uint32_t r1 = 0, r2 = 0;
    bool abs1 = false, abs2 = false;
    if (first_kind == TokenKind::Identifier && k == TokenKind::Identifier && !call_or_table_follows() &&
        column_word(first, c1, abs1) && column_word(second, c2, abs2)) {
      advance();
      out = ColumnRangeExpr{sheet, std::min(c1, c2), std::max(c1, c2), abs1, abs2, c1 > c2};
      return true;
    }
    if ((first_kind == TokenKind::Number || first_kind == TokenKind::Identifier) &&
        (k == TokenKind::Number || (k == TokenKind::Identifier && !call_or_table_follows())) &&
        row_word(first, r1, abs1) && row_word(second, r2, abs2)) {
      advance();
      out = RowRangeExpr{sheet, std::min(r1, r2), std::max(r1, r2), abs1, abs2, r1 > r2};
      return true;
    }
    return false;
  }

  // What follows a sheet prefix: a cell, or a whole-column or whole-row pair.
  // Inside a run of sheets the reference carries no sheet of its own and a
  // cell range is read here too.
  bool parse_sheet_area(std::optional<std::string> sheet, bool in_span, Expr& out) {
    static constexpr std::string_view kExpected = "Expected cell reference after sheet name";
    const TokenKind k = cur().kind;
    if (k == TokenKind::CellRef) {
      const std::string text = std::move(tok_.current().text);
      advance();
      if (!make_cell_ref(text, in_span ? std::nullopt : std::move(sheet), out)) return false;
      if (!in_span || cur().kind != TokenKind::Colon) return true;
      advance();
      if (cur().kind != TokenKind::CellRef) return fail_leaf(std::string(kExpected));
      const std::string second = cur().text;
      advance();
      Expr other;
      if (!make_cell_ref(second, std::nullopt, other)) return false;
      RangeRefExpr range =
          range_of(std::nullopt, out.get<CellRefExpr>()->address, other.get<CellRefExpr>()->address);
      out = std::move(range);
      return true;
    }
    // A defined name after a sheet: the name as that sheet sees it.
    if (options_.sheet_qualified_names && !in_span && sheet && k == TokenKind::Identifier && !call_or_table_follows() && !colon_follows()) {
      std::string text = sheet_qualified_name(*sheet, cur().text);
      advance();
      out = NameExpr{std::move(text)};
      return true;
    }
    if ((k == TokenKind::Identifier || k == TokenKind::Number) && colon_follows()) {
      const std::string_view first = current_text();
      advance();  // the word
      advance();  // the colon
      if (whole_line(first, k, in_span ? std::nullopt : sheet, out)) return true;
    }
    // Spreadsheets write a deleted reference into another sheet as
    // Sheet2!#REF!; it stands for the #REF! error it shows, and keeps its
    // sheet for the binary formats, which store it so.
    if (k == TokenKind::Error && cur().error == CellError::Ref) {
      advance();
      out = ErrorExpr{CellError::Ref, in_span ? std::nullopt : std::move(sheet)};
      return true;
    }
    return fail_leaf(std::string(kExpected));
  }

  // A reference through a run of sheets, the current token being the area
  // after "first:last!".
  bool parse_sheet_span(std::string first, std::string last, Expr& out) {
    Expr area;
    if (!parse_sheet_area(std::nullopt, true, area)) return false;
    out = SheetSpanRefExpr{std::move(first), std::move(last), boxed(std::move(area))};
    return true;
  }

  // A word or number followed by ":": the first sheet of a run of sheets, one
  // side of a whole-column or whole-row reference, or the left operand of a
  // range.
  Next read_word_range() {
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
    Frame& f = frame();
    if (cur().kind == TokenKind::SheetRef && first.kind != TokenKind::Number && (!cell_before || cell_named_sheet)) {
      std::string last = cur().text;
      advance();
      if (!parse_sheet_span(std::string(first_text), std::move(last), value_)) return Next::Failed;
      f.slot = Slot::Whole;
      return Next::Primary;
    }
    if (whole_line(first_text, first.kind, std::nullopt, value_)) {
      f.slot = Slot::Whole;
      return Next::Primary;
    }
    if (first.kind == TokenKind::CellRef) {
      if (!make_cell_ref(first.text, std::nullopt, f.range_left)) return Next::Failed;
    } else if (first.kind == TokenKind::Identifier) {
      f.range_left = NameExpr{std::move(first.text)};
    } else {
      f.range_left = NumberExpr{first.number};
    }
    f.slot = Slot::Right;
    return read_primary();
  }

  Next read_bracket_expression() {
    std::string book = cur().text;
    advance();
    const FormulaToken& t = cur();
    switch (t.kind) {
      case TokenKind::Identifier: {
        std::string name = "[" + book + "]" + t.text;
        advance();
        value_.node = NameExpr{std::move(name)};
        return Next::Primary;
      }
      case TokenKind::CellRef: {
        const std::string written = t.text;
        std::string plain;
        for (char c : written) {
          if (c != '$') plain += c;
        }
        advance();
        auto address = parse_cell_address(plain);
        if (!address) return fail("Invalid cell reference '" + written + "': " + address.error());
        value_.node = ExternalRefExpr{std::move(book), std::nullopt, *address};
        return Next::Primary;
      }
      case TokenKind::SheetRef: {
        std::string sheet = t.text;
        advance();
        if (options_.external_sheet_areas && (cur().kind != TokenKind::CellRef || colon_follows())) {
          // Read as the quoted prefix '[book]sheet'! is.
          return parse_sheet_area("[" + book + "]" + sheet, false, value_) ? Next::Primary : Next::Failed;
        }
        if (cur().kind != TokenKind::CellRef) return fail("Expected cell reference after external sheet name");
        const std::string written = cur().text;
        advance();
        auto address = parse_cell_address(written);
        if (!address) return fail("Invalid cell reference '" + written + "': " + address.error());
        value_.node = ExternalRefExpr{std::move(book), std::move(sheet), *address};
        return Next::Primary;
      }
      case TokenKind::Unknown:
        if (t.text == "!") {
          advance();
          // A name that is no identifier stands between apostrophes, as a
          // DDE link's item does ("[app|topic]!'item,1'").
          if (cur().kind == TokenKind::Unknown && is_quoted_text(current_text())) {
            std::string name = "[" + book + "]!" + std::string(current_text());
            advance();
            value_.node = NameExpr{std::move(name)};
            return Next::Primary;
          }
          if (cur().kind != TokenKind::Identifier) return fail("Expected name after external workbook '!'");
          std::string name = cur().text;
          advance();
          if (cur().kind == TokenKind::LeftParen) {
            return open_arguments(ExternalCallExpr{std::move(book), std::move(name), {}});
          }
          value_.node = NameExpr{"[" + book + "]!" + name};
          return Next::Primary;
        }
        break;
      default:
        break;
    }
    return take(parse_structured_reference(std::nullopt, book));
  }

  Next read_primary() {
    FormulaToken& t = tok_.current();
    switch (t.kind) {
      case TokenKind::Number:
        value_.node = NumberExpr{t.number};
        advance();
        return Next::Primary;
      case TokenKind::String:
        value_.node = StringExpr{std::move(t.text)};
        advance();
        return Next::Primary;
      case TokenKind::Boolean:
        value_.node = BooleanExpr{t.boolean};
        advance();
        return Next::Primary;
      case TokenKind::Error:
        value_.node = ErrorExpr{t.error, std::nullopt};
        advance();
        return Next::Primary;
      case TokenKind::CellRef:
        if (!make_cell_ref(t.text, std::nullopt, value_)) return Next::Failed;
        advance();
        return Next::Primary;
      case TokenKind::SheetRef: {
        std::string sheet = std::move(t.text);
        advance();
        // Sheet names cannot hold ":", so a quoted 'First:Last' prefix names
        // a run of sheets ('[1]...' prefixes of external books excepted).
        const std::size_t colon = sheet.find(':');
        const bool ok = colon != std::string::npos && sheet[0] != '['
                            ? parse_sheet_span(sheet.substr(0, colon), sheet.substr(colon + 1), value_)
                            : parse_sheet_area(std::move(sheet), false, value_);
        return ok ? Next::Primary : Next::Failed;
      }
      case TokenKind::Identifier: {
        // Copied, not moved: reading the next token looks at this name to
        // tell a call written with a blank before "(" from an intersection.
        std::string name = t.text;
        advance();
        if (cur().kind == TokenKind::BracketExpr) {
          const std::string text = cur().text;
          advance();
          return take(parse_structured_reference(std::move(name), text));
        }
        if (cur().kind == TokenKind::LeftParen) {
          return open_arguments(FunctionCallExpr{upper_case_full(name), {}});
        }
        value_.node = NameExpr{std::move(name)};
        return Next::Primary;
      }
      case TokenKind::LeftParen:
        return open_group();
      case TokenKind::LeftBrace:
        return open_array();
      case TokenKind::BracketExpr:
        return read_bracket_expression();
      case TokenKind::Unknown:
        return fail("Unexpected character: '" + t.text + "'");
      default:
        return fail("Unexpected " + found() + inside() +
                    ": a value belongs there (a number, a text in double quotes, a reference, a name or a function "
                    "call)");
    }
  }

  Next take(ParseResult r) {
    if (!r) {
      error_ = std::move(r).error();
      return Next::Failed;
    }
    value_.node = std::move((*r).node);
    return Next::Primary;
  }

  Tokenizer tok_;
  std::optional<FormulaError> error_;
  std::size_t depth_ = 0;
  std::vector<Frame>& frames_;  // the open ones first, the innermost last
  std::size_t open_ = 0;
  bool succeeded_ = false;
  // The expression completed last: a primary, a range operand, a "^"
  // operand, a "^" chain or a full expression, as the parse goes on. Each
  // value is moved on before the next is read, so a new one is put into its
  // node directly.
  Expr value_;
  const ParseOptions& options_;
};

}  // namespace

ParseResult parse_formula(std::string_view text) { return parse_formula(text, ParseOptions{}); }

ParseResult parse_formula(std::string_view text, const ParseOptions& options) {
  const std::string_view t = trim_whitespace(text);
  if (t.empty() || t[0] != '=') return Err(parse_error("Formula must start with '='"));
  // The frames of this thread's parses, reused; a parse never starts
  // another inside it, but a fresh list keeps that safe if it ever did.
  thread_local std::vector<FormulaParser::Frame> t_frames;
  thread_local bool t_in_use = false;
  if (t_in_use) {
    std::vector<FormulaParser::Frame> frames;
    FormulaParser parser(t.substr(1), frames, options);
    return parser.run();
  }
  struct InUse {
    InUse() { t_in_use = true; }
    ~InUse() { t_in_use = false; }
  } in_use;
  return FormulaParser(t.substr(1), t_frames, options).run();
}

Result<Expr, FormulaError> parse_name_formula(std::string_view text, const ParseOptions& options) {
  std::string with_eq;
  if (!text.starts_with('=')) {
    with_eq.reserve(text.size() + 1);
    with_eq += '=';
    with_eq += text;
    text = with_eq;
  }
  auto parsed = parse_formula(text, options);
  if (parsed || text.find(',') == std::string_view::npos) return parsed;
  std::string wrapped = "=(";
  wrapped += text.substr(1);
  wrapped += ')';
  auto list = parse_formula(wrapped, options);
  if (!list) return parsed;
  auto* u = list->get<UnaryOpExpr>();
  if (!u || u->op != UnaryOperator::Parens || !u->operand) return list;
  Expr inner = std::move(*u->operand);
  return inner;
}

}  // namespace tabvell::formula
