#include "formula/syntax/render.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/number_text.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "formula/catalogue/catalogue.h"
#include "formula/syntax/external_books.h"
#include "formula/kernels/text_case.h"

namespace tabvell::formula {

Ptg Ptg::op(PtgKind kind) {
  Ptg p;
  p.kind = kind;
  return p;
}
Ptg Ptg::str(std::string text) {
  Ptg p = op(PtgKind::Str);
  p.text = std::move(text);
  return p;
}
Ptg Ptg::err(std::uint8_t code) {
  Ptg p = op(PtgKind::Err);
  p.code = code;
  return p;
}
Ptg Ptg::boolean(bool value) {
  Ptg p = op(PtgKind::Bool);
  p.flag = value;
  return p;
}
Ptg Ptg::integer(std::uint16_t value) {
  Ptg p = op(PtgKind::Int);
  p.number = value;
  return p;
}
Ptg Ptg::num(double value) {
  Ptg p = op(PtgKind::Num);
  p.value = value;
  return p;
}
Ptg Ptg::ref(std::uint32_t row, std::uint16_t col, bool row_relative, bool col_relative) {
  Ptg p = op(PtgKind::Ref);
  p.row = row;
  p.col = col;
  p.row_relative = row_relative;
  p.col_relative = col_relative;
  return p;
}
Ptg Ptg::area(std::uint32_t first_row, std::uint32_t last_row, std::uint16_t first_col,
              std::uint16_t last_col, bool first_row_relative, bool first_col_relative,
              bool last_row_relative, bool last_col_relative) {
  Ptg p = op(PtgKind::Area);
  p.row = first_row;
  p.last_row = last_row;
  p.col = first_col;
  p.last_col = last_col;
  p.row_relative = first_row_relative;
  p.col_relative = first_col_relative;
  p.last_row_relative = last_row_relative;
  p.last_col_relative = last_col_relative;
  return p;
}
Ptg Ptg::ref_3d(std::uint32_t row, std::uint16_t ixti, std::uint16_t col, bool row_relative,
                bool col_relative) {
  Ptg p = ref(row, col, row_relative, col_relative);
  p.kind = PtgKind::Ref3d;
  p.ixti = ixti;
  return p;
}
Ptg Ptg::area_3d(std::uint32_t first_row, std::uint32_t last_row, std::uint16_t ixti,
                 std::uint16_t first_col, std::uint16_t last_col, bool first_row_relative,
                 bool first_col_relative, bool last_row_relative, bool last_col_relative) {
  Ptg p = area(first_row, last_row, first_col, last_col, first_row_relative, first_col_relative,
               last_row_relative, last_col_relative);
  p.kind = PtgKind::Area3d;
  p.ixti = ixti;
  return p;
}
Ptg Ptg::ref_n(std::int32_t row_offset, std::int16_t col_offset, bool row_relative,
               bool col_relative) {
  Ptg p = ref(static_cast<std::uint32_t>(row_offset), static_cast<std::uint16_t>(col_offset),
              row_relative, col_relative);
  p.kind = PtgKind::RefN;
  return p;
}
Ptg Ptg::area_n(std::int32_t first_row_offset, std::int32_t last_row_offset,
                std::int16_t first_col_offset, std::int16_t last_col_offset,
                bool first_row_relative, bool first_col_relative, bool last_row_relative,
                bool last_col_relative) {
  Ptg p = area(static_cast<std::uint32_t>(first_row_offset),
               static_cast<std::uint32_t>(last_row_offset),
               static_cast<std::uint16_t>(first_col_offset),
               static_cast<std::uint16_t>(last_col_offset), first_row_relative,
               first_col_relative, last_row_relative, last_col_relative);
  p.kind = PtgKind::AreaN;
  return p;
}
Ptg Ptg::func(std::uint16_t number) {
  Ptg p = op(PtgKind::Func);
  p.number = number;
  return p;
}
Ptg Ptg::func_var(std::uint16_t number, std::uint8_t count) {
  Ptg p = op(PtgKind::FuncVar);
  p.number = number;
  p.count = count;
  return p;
}
Ptg Ptg::name(std::uint32_t number) {
  Ptg p = op(PtgKind::Name);
  p.number = number;
  return p;
}
Ptg Ptg::name_x(std::uint32_t number, std::uint16_t ixti) {
  Ptg p = op(PtgKind::NameX);
  p.number = number;
  p.ixti = ixti;
  return p;
}
Ptg Ptg::array(std::string text) {
  Ptg p = op(PtgKind::Array);
  p.text = std::move(text);
  return p;
}
Ptg Ptg::list(std::uint32_t table, std::uint8_t rows, std::uint8_t columns, std::uint16_t first_col,
              std::uint16_t last_col) {
  Ptg p = op(PtgKind::List);
  p.number = table;
  p.code = rows;
  p.count = columns;
  p.col = first_col;
  p.last_col = last_col;
  return p;
}
Ptg Ptg::unknown(std::uint8_t code) {
  Ptg p = op(PtgKind::Unknown);
  p.code = code;
  return p;
}

namespace {

void append_column_letters(std::string& out, std::uint16_t col) {
  char buf[8];
  int n = 0;
  unsigned c = col;
  while (true) {
    buf[n++] = static_cast<char>('A' + c % 26);
    if (c < 26) break;
    c = c / 26 - 1;
  }
  while (n > 0) out += buf[--n];
}

void append_reference(std::string& out, std::uint32_t row, std::uint16_t col, bool row_relative,
                      bool col_relative) {
  if (!col_relative) out += '$';
  append_column_letters(out, col);
  if (!row_relative) out += '$';
  append_uint(out, row == 0xFFFFFFFFu ? row : static_cast<std::uint64_t>(row) + 1);
}

bool is_name_ascii(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '.' || c == '$';
}

// The text is built as a tree of pieces whose leaves are literal texts and
// written out once at the end: an operator or a call only links what its
// operands made, so a formula of any depth costs time in proportion to its
// text (wrapping text in parentheses again and again would copy it each time).
// Leaf texts are appended to one buffer and pieces name their bytes there;
// a node's pieces lie side by side in one list. The buffers are kept for the
// next formula rendered on the thread, so that once they have grown a
// formula costs no allocation but its text.
struct Piece {
  std::uint32_t offset = 0;  // a leaf: its bytes in the text buffer
  std::uint32_t length = 0;
  std::int32_t node = -1;  // when not -1: that node's text instead
};

struct Node {
  std::uint32_t first = 0;  // its pieces in the list of pieces
  std::uint32_t count = 0;
};

// An operand: one piece (a text or a node) and its precedence.
struct Entry {
  Piece piece;
  std::uint8_t precedence = 0;
};

struct RenderBuffers {
  std::string text;
  std::vector<Piece> pieces;
  std::vector<Node> nodes;
  std::vector<Entry> stack;
  std::vector<std::pair<std::int32_t, std::uint32_t>> walk;
  bool busy = false;

  void clear() {
    text.clear();
    pieces.clear();
    nodes.clear();
    stack.clear();
    walk.clear();
  }
};

constexpr std::uint8_t kOperand = 8;

class Renderer {
 public:
  Renderer(const FormulaRenderContext& ctx, RenderBuffers& buffers)
      : ctx_(ctx), text_(buffers.text), pieces_(buffers.pieces), nodes_(buffers.nodes), stack_(buffers.stack),
        walk_(buffers.walk) {}

  std::string run(const std::vector<Ptg>& tokens) {
    for (const Ptg& t : tokens) step(t);
    // Every leaf is written once at most, so the text takes no more room
    // than the leaves.
    std::string out;
    out.reserve(text_.size());
    for (const Entry& e : stack_) write(e.piece, out);
    return out;
  }

 private:
  std::uint32_t text_size() const { return static_cast<std::uint32_t>(text_.size()); }
  // The bytes appended to the text buffer since `from`, as one piece.
  Piece leaf_since(std::uint32_t from) const { return Piece{from, text_size() - from, -1}; }
  Piece leaf(std::string_view text) {
    const std::uint32_t from = text_size();
    text_.append(text);
    return leaf_since(from);
  }
  Entry pop() {
    if (stack_.empty()) return {leaf("?"), kOperand};
    const Entry e = stack_.back();
    stack_.pop_back();
    return e;
  }
  void push(std::string_view text, std::uint8_t precedence = kOperand) { stack_.push_back({leaf(text), precedence}); }
  // Pushes what was appended to the text buffer since `from`.
  void push_since(std::uint32_t from) { stack_.push_back({leaf_since(from), kOperand}); }

  // A node is made of the pieces appended since begin_node().
  std::uint32_t begin_node() const { return static_cast<std::uint32_t>(pieces_.size()); }
  void end_node(std::uint32_t first, std::uint8_t precedence) {
    nodes_.push_back(Node{first, static_cast<std::uint32_t>(pieces_.size()) - first});
    stack_.push_back({Piece{0, 0, static_cast<std::int32_t>(nodes_.size() - 1)}, precedence});
  }
  void literal(std::string_view text) { pieces_.push_back(leaf(text)); }
  void add(const Entry& e, bool wrapped) {
    if (wrapped) literal("(");
    pieces_.push_back(e.piece);
    if (wrapped) literal(")");
  }

  // Appends a piece's text, walking the tree with a stack of its own.
  void write(const Piece& root, std::string& out) {
    if (root.node < 0) {
      out.append(text_, root.offset, root.length);
      return;
    }
    walk_.clear();
    walk_.emplace_back(root.node, 0);
    while (!walk_.empty()) {
      auto& [node, next] = walk_.back();
      const Node& n = nodes_[static_cast<std::size_t>(node)];
      if (next == n.count) {
        walk_.pop_back();
        continue;
      }
      const Piece piece = pieces_[n.first + next++];
      if (piece.node >= 0) {
        walk_.emplace_back(piece.node, 0);
      } else {
        out.append(text_, piece.offset, piece.length);
      }
    }
  }
  std::string text_of(const Piece& piece) {
    std::string out;
    write(piece, out);
    return out;
  }

  void binary(std::string_view op, std::uint8_t p) {
    const Entry right = pop();
    const Entry left = pop();
    const std::uint32_t first = begin_node();
    add(left, left.precedence < p);
    literal(op);
    add(right, right.precedence <= p);
    end_node(first, p);
  }

  void reference_op(std::string_view op, bool wrap_low) {
    const Entry right = pop();
    const Entry left = pop();
    const std::uint32_t first = begin_node();
    add(left, wrap_low && left.precedence < 7);
    literal(op);
    add(right, wrap_low && right.precedence < 7);
    end_node(first, 7);
  }

  void unary(std::string_view prefix, std::string_view suffix) {
    const Entry operand = pop();
    const std::uint32_t first = begin_node();
    if (!prefix.empty()) literal(prefix);
    add(operand, operand.precedence <= 5);
    if (!suffix.empty()) literal(suffix);
    end_node(first, 6);
  }

  // A call of `name` with the top `count` operands as its arguments, the
  // deepest first; arguments the stack lacks read "?".
  void call(std::string_view name, std::size_t count) {
    const std::size_t have = std::min(count, stack_.size());
    const std::size_t missing = count - have;
    const std::size_t args = stack_.size() - have;
    const std::uint32_t first = begin_node();
    const std::uint32_t from = text_size();
    text_.append(name);
    text_ += '(';
    pieces_.push_back(leaf_since(from));
    for (std::size_t i = 0; i < count; ++i) {
      if (i) literal(",");
      pieces_.push_back(i < missing ? leaf("?") : stack_[args + i - missing].piece);
    }
    literal(")");
    stack_.resize(args);
    end_node(first, kOperand);
  }

  void step(const Ptg& t) {
    switch (t.kind) {
      case PtgKind::Add: binary("+", 3); break;
      case PtgKind::Subtract: binary("-", 3); break;
      case PtgKind::Multiply: binary("*", 4); break;
      case PtgKind::Divide: binary("/", 4); break;
      // "^" groups to the left like the other operators, as the parser reads it.
      case PtgKind::Power: binary("^", 5); break;
      case PtgKind::Concat: binary("&", 2); break;
      case PtgKind::LessThan: binary("<", 1); break;
      case PtgKind::LessEqual: binary("<=", 1); break;
      case PtgKind::Equal: binary("=", 1); break;
      case PtgKind::GreaterEqual: binary(">=", 1); break;
      case PtgKind::GreaterThan: binary(">", 1); break;
      case PtgKind::NotEqual: binary("<>", 1); break;
      case PtgKind::Intersect: reference_op(" ", true); break;
      case PtgKind::Union: reference_op(",", false); break;
      case PtgKind::Range: reference_op(":", false); break;
      case PtgKind::UnaryPlus: unary("+", ""); break;
      case PtgKind::UnaryMinus: unary("-", ""); break;
      case PtgKind::Percent: unary("", "%"); break;
      case PtgKind::Paren: {
        const Entry inner = pop();
        const std::uint32_t first = begin_node();
        add(inner, true);
        end_node(first, kOperand);
        break;
      }
      case PtgKind::MissingArg: push({}); break;
      case PtgKind::Str: {
        const std::uint32_t from = text_size();
        text_ += '"';
        for (char c : t.text) {
          text_ += c;
          if (c == '"') text_ += '"';
        }
        text_ += '"';
        push_since(from);
        break;
      }
      case PtgKind::Err: push(ptg_error_text(t.code)); break;
      case PtgKind::Bool: push(t.flag ? "TRUE" : "FALSE"); break;
      case PtgKind::Int: {
        const std::uint32_t from = text_size();
        append_uint(text_, t.number & 0xFFFFu);
        push_since(from);
        break;
      }
      case PtgKind::Num: push(formula_number_text(t.value)); break;
      case PtgKind::Ref: {
        const std::uint32_t from = text_size();
        append_reference(text_, out_row(t), out_col(t), t.row_relative, t.col_relative);
        push_since(from);
        break;
      }
      case PtgKind::Area: {
        const std::uint32_t from = text_size();
        append_area_text(text_, t.row, t.last_row, t.col, t.last_col, t);
        push_since(from);
        break;
      }
      case PtgKind::RefErr:
      case PtgKind::AreaErr:
      case PtgKind::RefErr3d:
      case PtgKind::AreaErr3d:
        push("#REF!");
        break;
      case PtgKind::Ref3d:
        push(with_prefix(t.ixti, format_a1_reference(out_row(t), out_col(t), t.row_relative, t.col_relative)));
        break;
      case PtgKind::Area3d:
        push(with_prefix(t.ixti, area_text(t.row, t.last_row, t.col, t.last_col, t)));
        break;
      case PtgKind::RefN: {
        const auto [row, col] = relative_cell(t.row, t.col, t.row_relative, t.col_relative);
        const std::uint32_t from = text_size();
        append_reference(text_, row, col, t.row_relative, t.col_relative);
        push_since(from);
        break;
      }
      case PtgKind::AreaN: {
        auto [r1, c1] = relative_cell(t.row, t.col, t.row_relative, t.col_relative);
        auto [r2, c2] = relative_cell(t.last_row, t.last_col, t.last_row_relative, t.last_col_relative);
        // Whole columns (rows) stored as offsets from the cell span the
        // grid from the cell's row around to the row before it ("$A:$A"
        // used below the first row): they are whole columns still, wherever
        // the formula is used, so their rows (columns) read as absolute.
        Ptg whole = t;
        if (ctx_.relative_to_cell && t.row_relative && t.last_row_relative && ctx_.grid_rows != 0 &&
            (std::uint64_t{r2} + 1) % ctx_.grid_rows == r1) {
          r1 = 0;
          r2 = ctx_.grid_rows - 1;
          whole.row_relative = whole.last_row_relative = false;
        }
        if (ctx_.relative_to_cell && t.col_relative && t.last_col_relative && ctx_.grid_columns != 0 &&
            (std::uint64_t{c2} + 1) % ctx_.grid_columns == c1) {
          c1 = 0;
          c2 = static_cast<std::uint16_t>(ctx_.grid_columns - 1);
          whole.col_relative = whole.last_col_relative = false;
        }
        const std::uint32_t from = text_size();
        append_area_text(text_, r1, r2, c1, c2, whole);
        push_since(from);
        break;
      }
      case PtgKind::Table: {
        std::string out = "TABLE(";
        append_reference(out, t.row, t.col, true, true);
        out += ')';
        push(std::move(out));
        break;
      }
      case PtgKind::Array: push(t.text); break;
      case PtgKind::Func: func(static_cast<std::uint16_t>(t.number)); break;
      case PtgKind::FuncVar: func_var(static_cast<std::uint16_t>(t.number), t.count); break;
      case PtgKind::AttrSum: call("SUM", 1); break;
      case PtgKind::Name: push(defined_name(t.number, "_name")); break;
      case PtgKind::NameX: push(name_x(t.number, t.ixti)); break;
      case PtgKind::List: push(list_text(t)); break;
      case PtgKind::Unknown: {
        static const char kHex[] = "0123456789abcdef";
        std::string out = "<?0x";
        out += kHex[t.code >> 4];
        out += kHex[t.code & 0xF];
        out += '>';
        push(std::move(out));
        break;
      }
      case PtgKind::AttrVolatile:
      case PtgKind::AttrIf:
      case PtgKind::AttrChoose:
      case PtgKind::AttrGoto:
      case PtgKind::AttrBaxcel:
      case PtgKind::AttrSpace:
      case PtgKind::Exp:
      case PtgKind::Mem:
        break;
    }
  }

  // A structured reference through the table's id; a table or column the
  // workbook does not have is #REF!, as spreadsheet programs show it.
  std::string list_text(const Ptg& t) const {
    const auto it = std::lower_bound(ctx_.tables.begin(), ctx_.tables.end(), t.number,
                                     [](const RenderTable& table, std::uint32_t id) { return table.id < id; });
    if (t.flag || it == ctx_.tables.end() || it->id != t.number) return "#REF!";
    const RenderTable* table = &*it;
    const std::string* first = nullptr;
    const std::string* last = nullptr;
    if (t.count != 0) {
      const std::size_t a = t.col, b = t.count == 2 ? t.last_col : t.col;
      if (a >= table->columns.size() || b >= table->columns.size()) return "#REF!";
      first = &table->columns[a];
      if (b != a) last = &table->columns[b];
    }
    return structured_reference_text(table->name, t.code, first, last);
  }

  std::string area_text(std::uint32_t r1, std::uint32_t r2, std::uint16_t c1,
                        std::uint16_t c2, const Ptg& t) const {
    std::string out;
    append_area_text(out, r1, r2, c1, c2, t);
    return out;
  }
  void append_area_text(std::string& out, std::uint32_t r1, std::uint32_t r2, std::uint16_t c1, std::uint16_t c2,
                        const Ptg& t) const {
    // A name's relative area keeps its extent: a dimension whose corners
    // stand in order, one counting back and one not, is read forward whole
    // (C3:IV65536 is the block from C3 to the end of the file's grid, not
    // C3 through the row above); corners out of order wrap around the grid
    // (IV2:B2, from the column to the left to the one to the right).
    bool back_r1 = row_counts_back(r1, t.row_relative);
    bool back_r2 = row_counts_back(r2, t.last_row_relative);
    if (t.row_relative && t.last_row_relative && r1 <= r2 && back_r1 != back_r2) back_r1 = back_r2 = false;
    bool back_c1 = col_counts_back(c1, t.col_relative);
    bool back_c2 = col_counts_back(c2, t.last_col_relative);
    if (t.col_relative && t.last_col_relative && c1 <= c2 && back_c1 != back_c2) back_c1 = back_c2 = false;
    if (ctx_.whole_lines) {
      // Whole columns and whole rows in the form formulas write them. In
      // the largest grid an area over every row (column) is read as whole
      // columns (rows) whatever its "$"; in a smaller one only with absolute
      // rows (A$1:A$65536 is A:A): with relative ones it is the area its
      // author wrote (A1:A65536), which other programs show so, and which
      // in a larger grid is no whole column.
      const bool row_span = ctx_.grid_rows >= kLargestRows || (!t.row_relative && !t.last_row_relative);
      const bool col_span = ctx_.grid_columns >= kLargestColumns || (!t.col_relative && !t.last_col_relative);
      if (r1 == 0 && ctx_.grid_rows != 0 && r2 == ctx_.grid_rows - 1 && row_span) {
        if (!t.col_relative) out += '$';
        append_column_letters(out, out_col(c1, back_c1));
        out += ':';
        if (!t.last_col_relative) out += '$';
        append_column_letters(out, out_col(c2, back_c2));
        return;
      }
      if (c1 == 0 && ctx_.grid_columns != 0 && c2 == ctx_.grid_columns - 1 && col_span) {
        if (!t.row_relative) out += '$';
        append_uint(out, std::uint64_t{out_row(r1, back_r1)} + 1);
        out += ':';
        if (!t.last_row_relative) out += '$';
        append_uint(out, std::uint64_t{out_row(r2, back_r2)} + 1);
        return;
      }
    }
    append_reference(out, out_row(r1, back_r1), out_col(c1, back_c1), t.row_relative, t.col_relative);
    out += ':';
    append_reference(out, out_row(r2, back_r2), out_col(c2, back_c2), t.last_row_relative, t.last_col_relative);
  }

  // Whether a relative row or column of a name's formula counts back from
  // the cell using the name (see FormulaRenderContext::name_offsets): one
  // in the last quarter of a grid smaller than the largest.
  static constexpr std::uint32_t kLargestRows = 1048576, kLargestColumns = 16384;
  bool counts_back(std::uint32_t at, bool relative, std::uint32_t grid, std::uint32_t largest) const {
    if (!ctx_.name_offsets || !relative || grid == 0 || grid >= largest) return false;
    return at >= grid - grid / 4 && at < grid;
  }
  bool row_counts_back(std::uint32_t row, bool relative) const {
    return counts_back(row, relative, ctx_.grid_rows, kLargestRows);
  }
  bool col_counts_back(std::uint16_t col, bool relative) const {
    return counts_back(col, relative, ctx_.grid_columns, kLargestColumns);
  }
  // A row or column counting back, written from the end of the largest grid.
  std::uint32_t out_row(std::uint32_t row, bool back) const { return back ? row + (kLargestRows - ctx_.grid_rows) : row; }
  std::uint16_t out_col(std::uint16_t col, bool back) const {
    return back ? static_cast<std::uint16_t>(col + (kLargestColumns - ctx_.grid_columns)) : col;
  }
  std::uint32_t out_row(const Ptg& t) const { return out_row(t.row, row_counts_back(t.row, t.row_relative)); }
  std::uint16_t out_col(const Ptg& t) const { return out_col(t.col, col_counts_back(t.col, t.col_relative)); }

  std::pair<std::uint32_t, std::uint16_t> relative_cell(std::uint32_t row, std::uint16_t col,
                                                        bool row_relative, bool col_relative) const {
    if (!ctx_.relative_to_cell) return {row, col};
    // Offsets are stored in two's complement; 2^32 and 2^16 are multiples
    // of every grid size, so the sums wrap around the grid.
    if (row_relative) {
      row += ctx_.base_row;
      if (ctx_.grid_rows != 0) row %= ctx_.grid_rows;
    }
    if (col_relative) {
      unsigned c = (static_cast<unsigned>(col) + ctx_.base_col) % 65536u;
      if (ctx_.grid_columns != 0) c %= ctx_.grid_columns;
      col = static_cast<std::uint16_t>(c);
    }
    return {row, col};
  }

  std::string with_prefix(std::uint16_t ixti, std::string reference) const {
    if (extern_sheet_is_gone(ctx_, ixti)) return "#REF!";
    std::string prefix = render_sheet_prefix(ctx_, ixti);
    if (prefix.empty()) return reference;
    prefix += '!';
    prefix += reference;
    return prefix;
  }

  void func(std::uint16_t n) {
    const FunctionDescriptor* d = lookup_function_number(n);
    if (!d) {
      call((n & 0x8000u) ? "_xlfn.FUNC" + format_uint(n & 0x7FFFu) : "_xlfn." + format_uint(n),
           0);
      return;
    }
    // An open-ended function in the fixed form takes no arguments from the
    // stack and leaves them there.
    call(d->name, d->max_args < 254 ? d->max_args : 0);
  }

  void func_var(std::uint16_t n, std::size_t count) {
    const std::uint16_t m = n & 0x7FFFu;
    if (((n & 0x8000u) || m == 255) && count >= 1) {
      // The function is named by an operand below its arguments.
      std::vector<Entry> args(count - 1);
      for (std::size_t i = count - 1; i > 0; --i) args[i - 1] = pop();
      std::string name = text_of(pop().piece);
      if (!ctx_.keep_function_prefixes && name.size() > 11 && name.compare(0, 12, "_xlfn._xlws.") == 0) {
        name.erase(0, 12);
      } else if (!ctx_.keep_function_prefixes && name.size() > 5 && name.compare(0, 6, "_xlfn.") == 0) {
        name.erase(0, 6);
      }
      for (const Entry& a : args) stack_.push_back(a);
      call(std::move(name), count - 1);
      return;
    }
    const FunctionDescriptor* d = lookup_function_number(m);
    if (d) {
      call(d->name, count);
    } else {
      call("_xlfn." + format_uint(m), count);
    }
  }

  std::string defined_name(std::uint32_t number, std::string_view fallback) const {
    if (number >= 1 && number <= ctx_.defined_names.size()) {
      const std::string& name = ctx_.defined_names[number - 1];
      if (number <= ctx_.defined_name_sheets.size()) {
        const std::optional<std::uint16_t> local = ctx_.defined_name_sheets[number - 1];
        if (local && local != ctx_.formula_sheet && *local < ctx_.sheet_names.size()) {
          return render_sheet_name(ctx_.sheet_names, *local) + "!" + name;
        }
      }
      return name;
    }
    return std::string(fallback) + format_uint(number);
  }

  std::string name_x(std::uint32_t i, std::uint16_t ixti) const {
    const std::string fallback = "_namex" + format_uint(i);
    if (ixti >= ctx_.extern_sheets.size()) return fallback;
    const ExternSheet& xs = ctx_.extern_sheets[ixti];
    if (xs.book >= ctx_.supporting_books.size()) return fallback;
    const SupportingBook& book = ctx_.supporting_books[xs.book];
    switch (book.kind) {
      case SupportingBook::Kind::Internal:
        return defined_name(i, "_namex");
      case SupportingBook::Kind::AddIn: {
        const ExternName* found = extern_name(xs.book, i);
        if (!found) return fallback;
        const FunctionDescriptor* d = lookup_function(found->name);
        if (d && d->biff_number && *d->biff_number >= 384 && *d->biff_number <= 476) {
          return found->name;
        }
        return "[1]!" + name_text(found->name);
      }
      case SupportingBook::Kind::External: {
        const ExternName* found = extern_name(xs.book, i);
        if (!found) return "[" + book.path + "]_name" + format_uint(i);
        if (!book.path.empty()) return "[" + book.path + "]!" + name_text(found->name);
        // A book without a path is this workbook: the name is one of its
        // own, after its sheet when it is local to another sheet than the
        // formula's (never the formula's own name of that spelling).
        if (found->sheet != 0 && found->sheet - 1u < ctx_.sheet_names.size() &&
            ctx_.formula_sheet != std::size_t{found->sheet - 1u}) {
          return render_sheet_name(ctx_.sheet_names, static_cast<std::uint16_t>(found->sheet - 1)) + "!" +
                 found->name;
        }
        return found->name;
      }
    }
    return fallback;
  }

  // A name of another book after "!": quoted when it would not read as
  // one name (a DDE item such as "BRISA.IS,GLOT,1,0,2,").
  static std::string name_text(const std::string& name) {
    return sheet_name_needs_quotes(name) ? quote_sheet_text(name) : name;
  }

  // The external name number i of a book, if it has one.
  const ExternName* extern_name(std::uint16_t book, std::uint32_t i) const {
    std::vector<const ExternName*> names;
    for (const ExternName& en : ctx_.extern_names) {
      if (en.book == book) names.push_back(&en);
    }
    const std::uint32_t base = ctx_.extern_name_base;
    if (i < base) return nullptr;
    if (i - base < names.size()) return names[i - base];
    if (base == 0 && i >= 1 && i - 1 < names.size()) return names[i - 1];
    return nullptr;
  }

  const FormulaRenderContext& ctx_;
  std::string& text_;
  std::vector<Piece>& pieces_;
  std::vector<Node>& nodes_;
  std::vector<Entry>& stack_;
  std::vector<std::pair<std::int32_t, std::uint32_t>>& walk_;
};

}  // namespace

namespace {

// A column name between brackets: the characters that mean something there
// are escaped with an apostrophe (an at sign only where it would read as
// "this row").
void append_column_name(std::string& out, std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '[' || c == ']' || c == '#' || c == '\'' || (c == '@' && i == 0)) out += '\'';
    out += c;
  }
}

// Whether a lone column needs brackets of its own ("Table1[[Total $]]"):
// its name holds a character a formula would otherwise read as syntax
// (the escaped ones do not count: "Table1['#Items]").
bool column_needs_brackets(std::string_view name) {
  for (char c : name) {
    if (std::string_view("\t\n\r,:.\"{}$^&*+=-<>/").find(c) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

std::string structured_reference_text(std::string_view table, std::uint8_t rows, const std::string* first_column,
                                      const std::string* last_column) {
  static constexpr std::pair<std::uint8_t, std::string_view> kRowWords[] = {
      {kListAll, "#All"}, {kListHeaders, "#Headers"}, {kListData, "#Data"},
      {kListTotals, "#Totals"}, {kListThisRow, "#This Row"}};
  std::vector<std::string> items;
  for (const auto& [bit, word] : kRowWords) {
    if (rows & bit) items.emplace_back(word);
  }
  if (first_column) {
    std::string column = "[";
    append_column_name(column, *first_column);
    column += ']';
    if (last_column) {
      column += ":[";
      append_column_name(column, *last_column);
      column += ']';
    }
    items.push_back(std::move(column));
  }
  std::string out(table);
  out += '[';
  if (items.size() == 1 && !last_column) {
    // One item stands alone between the table's brackets ("Table1[#All]",
    // "Table1[Col]") unless a column's name needs brackets of its own.
    const bool keep = first_column && column_needs_brackets(*first_column);
    out += keep ? items[0] : (first_column ? items[0].substr(1, items[0].size() - 2) : items[0]);
  } else {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out += ',';
      if (items[i].front() == '#') {
        out += '[';
        out += items[i];
        out += ']';
      } else {
        out += items[i];
      }
    }
  }
  out += ']';
  return out;
}

const char* ptg_error_text(std::uint8_t code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    case 0x2B: return "#GETTING_DATA";
    case 0x2C: return "#CALC!";
    case 0x2D: return "#SPILL!";
    case 0x2E: return "#CONNECT!";
    case 0x2F: return "#BLOCKED!";
    case 0x31: return "#FIELD!";
    default: return "#UNKNOWN!";
  }
}

std::string formula_number_text(double v) {
  if (std::isfinite(v) && std::fabs(v) < 1e15 && v == std::trunc(v)) return format_int(static_cast<std::int64_t>(v));
  return format_double(v);
}

std::string format_a1_reference(std::uint32_t row, std::uint16_t col, bool row_relative,
                                bool col_relative) {
  std::string out;
  append_reference(out, row, col, row_relative, col_relative);
  return out;
}

namespace {

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A name that reads as a reference on its own: a cell in A1 form within the
// sheet's limits ("A1", "xfd1048576"), or an R1C1 form ("R", "C", "R2",
// "RC3", "R1C1"); before "!" it would be taken for one.
bool reads_as_reference(std::string_view name) {
  std::size_t i = 0;
  while (i < name.size() && ascii_letter(name[i])) ++i;
  if (i >= 1 && i <= 3 && i < name.size()) {
    std::size_t j = i;
    while (j < name.size() && ascii_digit(name[j])) ++j;
    if (j == name.size()) {
      std::uint64_t col = 0;
      for (std::size_t k = 0; k < i; ++k) col = col * 26 + static_cast<std::uint64_t>((name[k] | 0x20) - 'a' + 1);
      const auto row = parse_u64(name.substr(i));
      if (col <= 16384 && row && *row >= 1 && *row <= 1048576) return true;
    }
  }
  i = 0;
  auto part = [&](char letter) {
    if (i < name.size() && (name[i] | 0x20) == letter) {
      ++i;
      while (i < name.size() && ascii_digit(name[i])) ++i;
      return true;
    }
    return false;
  };
  const bool r = part('r');
  const bool c = part('c');
  return (r || c) && i == name.size();
}

}  // namespace

bool sheet_name_needs_quotes(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return true;
  if (name.find('$') != std::string_view::npos || reads_as_reference(name)) return true;
  if (ascii_equal_ignore_case(name, "TRUE") || ascii_equal_ignore_case(name, "FALSE")) return true;
  // A name the formula parser could not read back unquoted: any character
  // beyond letters, digits, "_", "." and "$" (blanks, apostrophes, "!", ":",
  // brackets, but also "-", "&", "(" and the like), or a first character
  // that cannot begin a name.
  if (name[0] == '.') return true;
  for (std::size_t i = 0; i < name.size();) {
    const char c = name[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      if (!is_name_ascii(c)) return true;
      ++i;
      continue;
    }
    const Utf8Step step = decode_utf8(name, i);
    if (!step.valid || !(i == 0 ? is_name_start_char(step.code_point)
                                : is_name_char(step.code_point))) {
      return true;
    }
    i += step.length;
  }
  return false;
}

std::string quote_sheet_text(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

std::string unquote_sheet_text(std::string_view text) {
  if (text.size() < 2 || text.front() != '\'' || text.back() != '\'') return std::string(text);
  std::string out;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\'' && text[i + 1] == '\'') ++i;
  }
  return out;
}

std::string render_sheet_name(const std::vector<std::string>& sheet_names, std::uint16_t index) {
  if (index >= sheet_names.size()) return "_sheet" + format_uint(index);
  const std::string& name = sheet_names[index];
  if (!sheet_name_needs_quotes(name)) return name;
  return quote_sheet_text(name);
}

bool extern_sheet_is_gone(const FormulaRenderContext& ctx, std::uint16_t ixti) {
  if (ixti >= ctx.extern_sheets.size()) return false;
  const std::uint16_t f = ctx.extern_sheets[ixti].first_sheet;
  return f == 0xFFFE || f == 0xFFFF;
}

std::string render_sheet_prefix(const FormulaRenderContext& ctx, std::uint16_t ixti) {
  if (ctx.extern_sheets.empty()) return render_sheet_name(ctx.sheet_names, ixti);
  if (ixti >= ctx.extern_sheets.size() ||
      ctx.extern_sheets[ixti].book >= ctx.supporting_books.size()) {
    return "_sheet" + format_uint(ixti);
  }
  const ExternSheet& xs = ctx.extern_sheets[ixti];
  const SupportingBook& book = ctx.supporting_books[xs.book];
  switch (book.kind) {
    case SupportingBook::Kind::Internal: {
      const std::uint16_t f = xs.first_sheet, l = xs.last_sheet;
      if (f == 0xFFFE || f == 0xFFFF) return {};
      if (f == l) return render_sheet_name(ctx.sheet_names, f);
      const auto name_at = [&](std::uint16_t i) {
        return i < ctx.sheet_names.size() ? ctx.sheet_names[i] : std::string();
      };
      const std::string first = name_at(f), last = name_at(l);
      if (!sheet_name_needs_quotes(first) && !sheet_name_needs_quotes(last)) {
        return first + ":" + last;
      }
      return quote_sheet_text(first + ":" + last);
    }
    case SupportingBook::Kind::AddIn:
      return {};
    case SupportingBook::Kind::External: {
      const std::uint16_t f = xs.first_sheet, l = xs.last_sheet;
      const auto name_at = [&](std::uint16_t i) {
        return i < book.sheet_names.size() ? book.sheet_names[i] : "_extsheet" + format_uint(i);
      };
      std::string sheets = name_at(f);
      if (l != f && f < book.sheet_names.size() && l < book.sheet_names.size()) sheets += ":" + name_at(l);
      // A book without a path is this workbook: its sheets are named as
      // this workbook's are.
      if (book.path.empty()) {
        if (f == 0xFFFE || f == 0xFFFF) return {};
        const bool span = sheets.size() > name_at(f).size();
        const bool quote = sheet_name_needs_quotes(name_at(f)) || (span && sheet_name_needs_quotes(name_at(l)));
        return quote ? quote_sheet_text(sheets) : sheets;
      }
      // A book named by its number (as XLSX and XLSB files number their
      // links) before one sheet that needs no quotes is written as those
      // files write it ("[1]Data"). Else always quoted: the text then reads
      // back as one sheet prefix whatever the path and the sheet names hold
      // and whatever reference follows (areas, whole rows or columns).
      if (!is_book_path(book.path) && l == f && !sheet_name_needs_quotes(sheets)) return "[" + book.path + "]" + sheets;
      return quote_sheet_text("[" + book.path + "]" + sheets);
    }
  }
  return {};
}

std::string render_formula_tokens(const std::vector<Ptg>& tokens,
                                  const FormulaRenderContext& context) {
  if (tokens.empty()) return {};
  // The thread's buffers, unless a rendering already holds them.
  thread_local RenderBuffers kept;
  RenderBuffers own;
  RenderBuffers& buffers = kept.busy ? own : kept;
  struct Hold {
    RenderBuffers& b;
    explicit Hold(RenderBuffers& held) : b(held) {
      b.busy = true;
      b.clear();
    }
    ~Hold() {
      b.busy = false;
      // A huge formula's room is not kept for the small ones after it.
      if (b.text.capacity() > (std::size_t{1} << 20) || b.pieces.capacity() > (std::size_t{1} << 16)) b = RenderBuffers();
    }
  } hold(buffers);
  Renderer renderer(context, buffers);
  return renderer.run(tokens);
}

}  // namespace tabvell::formula
