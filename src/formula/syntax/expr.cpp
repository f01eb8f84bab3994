/*
 * Takes formula trees apart, copies, compares and prints them, moves their relative references,
 * and joins or splits a name and its sheet. Copying, comparing and visiting share one pattern: a
 * list of pending nodes, a step that handles one node without its children, and for_child_pairs to
 * queue what lies below. Destruction instead recurses to a fixed depth and then goes over to a
 * stack. A node kind that gains children must be added to take_children, has_child_kind,
 * dismantle, for_child_pairs and holds_leaf together, or some walks will miss its subtree.
 */
#include "formula/syntax/expr.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/number_text.h"
#include "formula/catalogue/catalogue.h"
#include "formula/syntax/render.h"

namespace tabvell::formula {

// Members are initialised in the order they are declared, so name already holds the moved-in text
// when function_for_call reads it. Declaring function before name would make the lookup read an
// unconstructed string.
FunctionCallExpr::FunctionCallExpr(std::string n, std::vector<Expr> a)
    : name(std::move(n)), args(std::move(a)), function(function_for_call(name)) {}

namespace {

// Moves the children of a node onto `stack`, leaving the node childless.
void take_children(Expr& e, std::vector<Expr>& stack) {
  // Moves the child's contents out first and then frees its emptied shell, so the destructor that
  // reset runs finds nothing below it. Null operands are skipped.
  const auto take = [&](ExprPtr& p) {
    if (p) {
      stack.push_back(std::move(*p));
      p.reset();
    }
  };
  const auto take_all = [&](std::vector<Expr>& v) {
    for (Expr& e : v) stack.push_back(std::move(e));
    v.clear();
  };
  if (auto* b = e.get<BinaryOpExpr>()) {
    take(b->left);
    take(b->right);
  } else if (auto* u = e.get<UnaryOpExpr>()) {
    take(u->operand);
  } else if (auto* f = e.get<FunctionCallExpr>()) {
    take_all(f->args);
  } else if (auto* x = e.get<ExternalCallExpr>()) {
    take_all(x->args);
  } else if (auto* a = e.get<ArrayLiteralExpr>()) {
    for (auto& row : a->rows) take_all(row);
    a->rows.clear();
  } else if (auto* s = e.get<SheetSpanRefExpr>()) {
    take(s->area);
  }
}

}  // namespace

namespace {

// Answers by kind, not by whether children are present: a call without arguments still counts. It
// must list the same kinds as Expr::holds_leaf leaves out.
bool has_child_kind(const Expr& e) noexcept {
  switch (e.kind()) {
    case Expr::Kind::BinaryOp:
    case Expr::Kind::UnaryOp:
    case Expr::Kind::FunctionCall:
    case Expr::Kind::ExternalCall:
    case Expr::Kind::ArrayLiteral:
    case Expr::Kind::SheetSpanRef:
      return true;
    default:
      return false;
  }
}

void dismantle_with_stack(Expr& root) {
  std::vector<Expr> stack;
  take_children(root, stack);
  while (!stack.empty()) {
    // The node is moved off the stack before take_children pushes onto it, since a push may
    // reallocate the storage it sat in. At the end of each pass e is destroyed childless, so its
    // destructor does not descend.
    Expr e = std::move(stack.back());
    stack.pop_back();
    take_children(e, stack);
  }
}

// Empties the subtrees below a node, deepest first, so that every node is
// childless by the time its destructor runs. Ordinary trees are shallow and
// are walked by recursion; below a fixed depth the rest is taken apart with
// an explicit stack, so no tree, however deep, can exhaust the thread's stack.
void dismantle(Expr& n, unsigned depth) noexcept {
  // The starting node has depth 0. In a chain of 1000 unary operators the nodes at depths 0 to 64
  // are handled by nested calls, and the one at depth 65 is handed to dismantle_with_stack, which
  // clears the remaining ones in a loop.
  constexpr unsigned kRecursionLimit = 64;
  const auto visit = [&](Expr& child) {
    if (!has_child_kind(child)) return;
    if (depth < kRecursionLimit) {
      dismantle(child, depth + 1);
    } else {
      dismantle_with_stack(child);
    }
  };
  // The child is emptied before it is freed. With the order turned round, the child's destructor
  // would start a fresh dismantle at depth 0 and the depth limit would no longer bound the
  // nesting.
  const auto drop = [&](ExprPtr& p) {
    if (p) {
      visit(*p);
      p.reset();
    }
  };
  const auto drop_all = [&](std::vector<Expr>& v) {
    for (Expr& e : v) visit(e);
    v.clear();
  };
  switch (n.kind()) {
    case Expr::Kind::BinaryOp: {
      auto* b = n.get<BinaryOpExpr>();
      drop(b->left);
      drop(b->right);
      break;
    }
    case Expr::Kind::UnaryOp:
      drop(n.get<UnaryOpExpr>()->operand);
      break;
    case Expr::Kind::FunctionCall:
      drop_all(n.get<FunctionCallExpr>()->args);
      break;
    case Expr::Kind::ExternalCall:
      // A moved-from node keeps its kind while its box is empty, so get can return null here
      // although the kind matched. SheetSpanRef needs the same test.
      if (auto* x = n.get<ExternalCallExpr>()) drop_all(x->args);
      break;
    case Expr::Kind::ArrayLiteral: {
      auto* a = n.get<ArrayLiteralExpr>();
      for (auto& row : a->rows) drop_all(row);
      a->rows.clear();
      break;
    }
    case Expr::Kind::SheetSpanRef:
      if (auto* sp = n.get<SheetSpanRefExpr>()) drop(sp->area);
      break;
    default:
      break;
  }
}

}  // namespace

void Expr::release_children() noexcept { dismantle(*this, 0); }

// The target's old subtree is released through dismantle rather than by the variant's own
// assignment, which would destroy it level by level. The source may lie inside that subtree, as
// when a node is replaced by its own operand, so its contents are moved to a local before anything
// is released. A leaf target has no subtree, so it can take the new node directly.
Expr& Expr::operator=(Expr&& other) noexcept {
  if (this == &other) return *this;
  if (holds_leaf()) {
    node = std::move(other.node);
  } else {
    Expr incoming(std::move(other));
    release_children();
    node = std::move(incoming.node);
  }
  return *this;
}

namespace {

// Makes `to` (an empty node) a copy of `e` without its children: operators
// get empty operand nodes and lists the right number of empty elements, for
// the copy's walk to fill. Built in place: a copy is made node by node.
void shallow_copy_into(const Expr& e, Expr& to) {
  e.visit([&to](const auto& n) {
    using T = std::decay_t<decltype(n)>;
    // Keeps an absent operand absent, so that the copy has the same shape as the source and
    // for_child_pairs finds partners for the operands that exist.
    const auto empty = [](const ExprPtr& p) { return p ? std::make_unique<Expr>() : nullptr; };
    if constexpr (std::is_same_v<T, BinaryOpExpr>) {
      to.node.template emplace<BinaryOpExpr>(BinaryOpExpr{n.op, empty(n.left), empty(n.right)});
    } else if constexpr (std::is_same_v<T, UnaryOpExpr>) {
      to.node.template emplace<UnaryOpExpr>(UnaryOpExpr{n.op, empty(n.operand)});
    } else if constexpr (std::is_same_v<T, FunctionCallExpr>) {
      // Built with the default constructor and filled in by hand, so the catalogue entry is copied
      // from the source instead of being looked up again for each copied call.
      auto& call = to.node.template emplace<FunctionCallExpr>();
      call.name = n.name;
      // Lists get their final length here, before pointers to their elements are queued. Growing
      // one later would leave the pending pointers in clone dangling.
      call.args.resize(n.args.size());
      call.function = n.function;
    } else if constexpr (std::is_same_v<T, ExternalCallExpr>) {
      to.node.template emplace<Boxed<ExternalCallExpr>>(ExternalCallExpr{n.book, n.name, std::vector<Expr>(n.args.size())});
    } else if constexpr (std::is_same_v<T, ArrayLiteralExpr>) {
      auto& a = to.node.template emplace<ArrayLiteralExpr>();
      a.rows.resize(n.rows.size());
      for (std::size_t i = 0; i < n.rows.size(); ++i) a.rows[i].resize(n.rows[i].size());
    } else if constexpr (std::is_same_v<T, SheetSpanRefExpr>) {
      to.node.template emplace<Boxed<SheetSpanRefExpr>>(SheetSpanRefExpr{n.first_sheet, n.last_sheet, empty(n.area)});
    } else if constexpr (kBoxedNode<T>) {
      to.node.template emplace<Boxed<T>>(T(n));
    } else {
      // Leaf nodes are copied whole, including fields that same_node does not compare, such as
      // slot and the flags for reversed writing.
      to.node.template emplace<T>(n);
    }
  });
}

// Calls f(a, b) for each pair of corresponding children of two nodes of the
// same kind whose lists have the same lengths.
template <class F>
void for_child_pairs(const Expr& a, const Expr& b, F&& f) {
  // Pairs with a null side are skipped. Callers have already made the shapes match, by
  // shallow_copy_into in clone and by same_node in operator==, so no child is lost here.
  const auto pair = [&](const ExprPtr& x, const ExprPtr& y) {
    if (x && y) f(*x, *y);
  };
  const auto pairs = [&](const std::vector<Expr>& x, const std::vector<Expr>& y) {
    // The index runs over the first list alone, so a shorter second list would be read past its
    // end.
    for (std::size_t i = 0; i < x.size(); ++i) f(x[i], y[i]);
  };
  if (const auto* x = a.get<BinaryOpExpr>()) {
    const auto* y = b.get<BinaryOpExpr>();
    pair(x->left, y->left);
    pair(x->right, y->right);
  } else if (const auto* x = a.get<UnaryOpExpr>()) {
    pair(x->operand, b.get<UnaryOpExpr>()->operand);
  } else if (const auto* x = a.get<FunctionCallExpr>()) {
    pairs(x->args, b.get<FunctionCallExpr>()->args);
  } else if (const auto* x = a.get<ExternalCallExpr>()) {
    pairs(x->args, b.get<ExternalCallExpr>()->args);
  } else if (const auto* x = a.get<ArrayLiteralExpr>()) {
    const auto* y = b.get<ArrayLiteralExpr>();
    for (std::size_t i = 0; i < x->rows.size(); ++i) pairs(x->rows[i], y->rows[i]);
  } else if (const auto* x = a.get<SheetSpanRefExpr>()) {
    pair(x->area, b.get<SheetSpanRefExpr>()->area);
  }
}

// Compares presence only; the operands themselves are compared later, when the walk reaches them.
bool same_present(const ExprPtr& a, const ExprPtr& b) { return !a == !b; }

bool same_lengths(const std::vector<Expr>& a, const std::vector<Expr>& b) { return a.size() == b.size(); }

// Whether two nodes are equal apart from their children, and their
// children correspond (present alike, lists of equal lengths).
bool same_node(const Expr& x, const Expr& y) {
  if (x.node.index() != y.node.index()) return false;
  return x.visit([&](const auto& a) -> bool {
    using T = std::decay_t<decltype(a)>;
    const T& b = *y.get<T>();
    if constexpr (std::is_same_v<T, NumberExpr>) {
      // NaN is taken as equal to NaN, otherwise a tree holding one would differ from its own
      // clone. The slot is not compared, so literals with equal values match whichever slot they
      // use.
      return a.value == b.value || (std::isnan(a.value) && std::isnan(b.value));
    } else if constexpr (std::is_same_v<T, StringExpr> || std::is_same_v<T, BooleanExpr>) {
      return a.value == b.value;
    } else if constexpr (std::is_same_v<T, ErrorExpr>) {
      return a.value == b.value && a.sheet == b.sheet;
    } else if constexpr (std::is_same_v<T, CellRefExpr>) {
      return a.sheet == b.sheet && a.address == b.address;
    } else if constexpr (std::is_same_v<T, RangeRefExpr>) {
      // The flags for reversed writing are left out, so two areas with the same corners are equal
      // whichever corner was written first. Column and row ranges ignore their flag likewise.
      return a.sheet == b.sheet && a.start == b.start && a.end == b.end;
    } else if constexpr (std::is_same_v<T, NameExpr>) {
      return a.name == b.name;
    } else if constexpr (std::is_same_v<T, TableRefExpr>) {
      return a.table == b.table && a.specifiers == b.specifiers && a.column == b.column &&
             a.last_column == b.last_column;
    } else if constexpr (std::is_same_v<T, ExternalRefExpr>) {
      return a.book == b.book && a.sheet == b.sheet && a.address == b.address;
    } else if constexpr (std::is_same_v<T, BinaryOpExpr>) {
      return a.op == b.op && same_present(a.left, b.left) && same_present(a.right, b.right);
    } else if constexpr (std::is_same_v<T, UnaryOpExpr>) {
      return a.op == b.op && same_present(a.operand, b.operand);
    } else if constexpr (std::is_same_v<T, FunctionCallExpr>) {
      // The bound function pointer takes no part; calls are told apart by name and arguments.
      return a.name == b.name && same_lengths(a.args, b.args);
    } else if constexpr (std::is_same_v<T, ExternalCallExpr>) {
      return a.book == b.book && a.name == b.name && same_lengths(a.args, b.args);
    } else if constexpr (std::is_same_v<T, ArrayLiteralExpr>) {
      if (a.rows.size() != b.rows.size()) return false;
      for (std::size_t i = 0; i < a.rows.size(); ++i) {
        // Row lengths are checked one by one because rows may differ in length, and
        // for_child_pairs relies on each pair of rows matching.
        if (!same_lengths(a.rows[i], b.rows[i])) return false;
      }
      return true;
    } else if constexpr (std::is_same_v<T, MissingExpr>) {
      return true;
    } else if constexpr (std::is_same_v<T, ColumnRangeExpr>) {
      return a.sheet == b.sheet && a.start_col == b.start_col && a.end_col == b.end_col &&
             a.start_absolute == b.start_absolute && a.end_absolute == b.end_absolute;
    } else if constexpr (std::is_same_v<T, RowRangeExpr>) {
      return a.sheet == b.sheet && a.start_row == b.start_row && a.end_row == b.end_row &&
             a.start_absolute == b.start_absolute && a.end_absolute == b.end_absolute;
    } else {
      // A node type added to the variant without a branch above stops the build here instead of
      // being compared as a sheet span.
      static_assert(std::is_same_v<T, SheetSpanRefExpr>);
      return a.first_sheet == b.first_sheet && a.last_sheet == b.last_sheet && same_present(a.area, b.area);
    }
  });
}

}  // namespace

// Trees may be as tall as their formula is long (a chain of thousands of
// operators), so copying and comparing walk with a stack of their own.
Expr Expr::clone() const {
  // A formula's tree is mostly a few nodes: the nodes still to copy wait
  // here, and only a larger tree's overflow on the heap (the order in which
  // nodes are copied does not matter).
  using Pair = std::pair<const Expr*, Expr*>;
  // For a call with 40 arguments, the root is taken off first, then 32 arguments wait in the array
  // and 8 in the vector. The loop drains the vector before it returns to the array.
  constexpr std::size_t kInline = 32;
  Pair waiting[kInline];
  std::size_t count = 0;
  std::vector<Pair> more;
  const auto push = [&](const Expr& from, const Expr& to) {
    if (count < kInline) {
      // for_child_pairs hands out const references, but the target nodes belong to the tree being
      // built under root, which is not const, so casting the const away is valid.
      waiting[count++] = {&from, const_cast<Expr*>(&to)};
    } else {
      more.emplace_back(&from, const_cast<Expr*>(&to));
    }
  };
  Expr root;
  push(*this, root);
  while (count != 0 || !more.empty()) {
    Pair next;
    if (!more.empty()) {
      next = more.back();
      more.pop_back();
    } else {
      next = waiting[--count];
    }
    // The copy has to come before the pairing: until then the target is an empty node with no
    // children to pair with.
    shallow_copy_into(*next.first, *next.second);
    for_child_pairs(*next.first, *next.second, push);
  }
  return root;
}

bool Expr::operator==(const Expr& other) const {
  std::vector<std::pair<const Expr*, const Expr*>> stack{{this, &other}};
  while (!stack.empty()) {
    auto [a, b] = stack.back();
    stack.pop_back();
    // Stops at the first difference. It also guards the next line, which needs both nodes to be of
    // one kind with lists of equal length.
    if (!same_node(*a, *b)) return false;
    for_child_pairs(*a, *b, [&](const Expr& x, const Expr& y) { stack.emplace_back(&x, &y); });
  }
  return true;
}

namespace {

// Calls f on every node of the tree, parents first (a stack of its own, as
// clone has).
template <class F>
void each_node(Expr& root, F&& f) {
  std::vector<Expr*> stack{&root};
  while (!stack.empty()) {
    Expr& e = *stack.back();
    stack.pop_back();
    // f runs before the children are queued, so the walk follows the node as f leaves it.
    f(e);
    // Pairing the node with itself reuses for_child_pairs as a plain list of children; the second
    // of each pair is ignored.
    for_child_pairs(e, e, [&](const Expr& child, const Expr&) { stack.push_back(const_cast<Expr*>(&child)); });
  }
}

// One relative axis or end is enough to count. A sheet span needs no case of its own, because
// each_node reaches its area as a separate node.
bool moves(const Expr& e) {
  if (const auto* c = e.get<CellRefExpr>()) return !c->address.row_absolute || !c->address.col_absolute;
  if (const auto* r = e.get<RangeRefExpr>()) {
    return !r->start.row_absolute || !r->start.col_absolute || !r->end.row_absolute || !r->end.col_absolute;
  }
  if (const auto* c = e.get<ColumnRangeExpr>()) return !c->start_absolute || !c->end_absolute;
  if (const auto* r = e.get<RowRangeExpr>()) return !r->start_absolute || !r->end_absolute;
  return false;
}

// The core constants are the highest zero-based indexes, so one is added to get the sizes that the
// modulo needs.
constexpr std::uint64_t kGridRows = std::uint64_t{core::kMaxRow} + 1;
constexpr std::uint64_t kGridColumns = std::uint64_t{core::kMaxColumn} + 1;
// The legacy grid; the largest grid's sizes are multiples of its own, so a
// text written for the largest grid holds its offsets modulo these.
constexpr std::uint64_t kLegacyRows = 65536;
constexpr std::uint64_t kLegacyColumns = 256;

// How far a move goes, and around which grid.
struct Move {
  // Distances are unsigned and run down and right only. A step back is expressed by wrapping: a
  // reference to the last column, read one column right of A, lands on column 0, the cell to the
  // left.
  std::uint32_t row = 0;
  std::uint16_t col = 0;
  std::uint64_t rows = kGridRows;
  std::uint64_t cols = kGridColumns;
};

// The sum is made in 64 bits so that it cannot overflow before the modulo. An absolute row is
// returned untouched, without being wrapped into the grid.
std::uint32_t moved_row(std::uint32_t row, bool absolute, const Move& m) {
  return absolute ? row : static_cast<std::uint32_t>((std::uint64_t{row} + m.row) % m.rows);
}
std::uint16_t moved_col(std::uint16_t col, bool absolute, const Move& m) {
  return absolute ? col : static_cast<std::uint16_t>((std::uint64_t{col} + m.col) % m.cols);
}
void move_address(CellAddress& a, const Move& m) {
  a.row = moved_row(a.row, a.row_absolute, m);
  a.col = moved_col(a.col, a.col_absolute, m);
}

}  // namespace

bool has_relative_references(const Expr& tree) {
  bool found = false;
  // each_node takes a mutable tree, but this callback only reads, so casting const away changes
  // nothing. The walk does not stop at the first hit; found merely spares further tests.
  each_node(const_cast<Expr&>(tree), [&](const Expr& e) { found = found || moves(e); });
  return found;
}

Expr with_references_moved(const Expr& tree, std::uint32_t row, std::uint16_t col, bool legacy_grid) {
  Move m;
  m.row = row;
  m.col = col;
  // Each axis picks its grid separately. For a cell at row 70000 and column 3, rows wrap around
  // the full grid while columns wrap at 256.
  if (legacy_grid && row < kLegacyRows) m.rows = kLegacyRows;
  if (legacy_grid && col < kLegacyColumns) m.cols = kLegacyColumns;
  // The moves are made on a copy, so the tree passed in can serve other cells unchanged.
  Expr out = tree.clone();
  each_node(out, [&](Expr& e) {
    if (auto* c = e.get<CellRefExpr>()) {
      move_address(c->address, m);
    } else if (auto* r = e.get<RangeRefExpr>()) {
      move_address(r->start, m);
      move_address(r->end, m);
      // Only the numbers are exchanged, rows and columns independently, and the "$" flags stay
      // with their side. In A1:A$10 moved down 20 rows, the start goes from row 0 to 20 and passes
      // the fixed row 9, so the corners become 9 and 20 while the end still carries the absolute
      // flag.
      if (r->start.row > r->end.row) std::swap(r->start.row, r->end.row);
      if (r->start.col > r->end.col) std::swap(r->start.col, r->end.col);
    } else if (auto* c = e.get<ColumnRangeExpr>()) {
      c->start_col = moved_col(c->start_col, c->start_absolute, m);
      c->end_col = moved_col(c->end_col, c->end_absolute, m);
      if (c->start_col > c->end_col) std::swap(c->start_col, c->end_col);
    } else if (auto* r = e.get<RowRangeExpr>()) {
      r->start_row = moved_row(r->start_row, r->start_absolute, m);
      r->end_row = moved_row(r->end_row, r->end_absolute, m);
      if (r->start_row > r->end_row) std::swap(r->start_row, r->end_row);
    }
  });
  return out;
}

// On the legacy grid even the cell at row 0 and column 0 changes what it reads: a relative column
// stored as 16383 becomes 16383 mod 256 = 255.
bool name_moves_at(std::uint32_t row, std::uint16_t col, bool legacy_grid) {
  return legacy_grid || row != 0 || col != 0;
}

namespace {

// These three tables are indexed by the numeric value of their enum, so their order must follow
// the declarations, and a new enumerator needs its name at the same position.
constexpr const char* kBinaryNames[] = {
    "Add",         "Subtract",     "Multiply", "Divide", "Power",    "Equal",
    "NotEqual",    "LessThan",     "LessEqual", "GreaterThan", "GreaterEqual",
    "Concat",      "Range",        "Union",    "Intersect"};
constexpr const char* kUnaryNames[] = {"Negate", "Plus", "Percent", "Parens",
                                       "ImplicitIntersection", "SpillRef"};
constexpr const char* kSpecifierNames[] = {"All", "Data", "Headers", "Totals", "ThisRow"};

// Column letters have no zero digit, so one is subtracted before each division. Column 27 starts
// as n = 28: 27 % 26 = 1 gives B, then n = 27 / 26 = 1 gives A in front, making AB. Column 25
// gives Z and stops, since 25 / 26 is 0.
std::string col_text(std::uint16_t col) {
  std::string s;
  unsigned n = col + 1u;
  while (n > 0) {
    const unsigned d = (n - 1) % 26;
    s.insert(s.begin(), static_cast<char>('A' + d));
    n = (n - 1) / 26;
  }
  return s;
}

void append_address(std::string& out, const CellAddress& a) {
  if (a.col_absolute) out += '$';
  out += col_text(a.col);
  if (a.row_absolute) out += '$';
  out += std::to_string(static_cast<std::uint64_t>(a.row) + 1);
}

void append_sheet(std::string& out, const std::optional<std::string>& sheet) {
  if (sheet) {
    // The sheet is written as stored, without quotes, so this text is for reading and is not
    // formula syntax.
    out += *sheet;
    out += '!';
  }
}

// What is left to write: a node, or a fixed piece of text after the
// children written before it. Taken from the back.
struct DebugItem {
  // One of the two is set and the other null; debug_string tells them apart by node. The texts are
  // string literals, so the bare pointers stay valid while they wait.
  const Expr* node;
  const char* text;
};

// Writes the node's text up to its first child, and pushes its children
// with the text between and after them.
void open_debug(std::string& out, const Expr& e, std::vector<DebugItem>& todo) {
  const auto push_node = [&](const ExprPtr& p) {
    if (p) todo.push_back({p.get(), nullptr});
  };
  const auto push_text = [&](const char* t) { todo.push_back({nullptr, t}); };
  // A list pushed so that it comes out in order, separated by ", ".
  const auto push_list = [&](const std::vector<Expr>& v) {
    // Pushed from last to first because items are taken from the back. For three elements the
    // stack receives c, ", ", b, ", ", a and so gives back a, b, c with separators between them.
    for (std::size_t i = v.size(); i-- > 0;) {
      todo.push_back({&v[i], nullptr});
      if (i) push_text(", ");
    }
  };
  e.visit([&](const auto& n) {
    using T = std::decay_t<decltype(n)>;
    if constexpr (std::is_same_v<T, NumberExpr>) {
      out += "Number(" + format_double(n.value) + ")";
    } else if constexpr (std::is_same_v<T, StringExpr>) {
      out += "String(\"" + n.value + "\")";
    } else if constexpr (std::is_same_v<T, BooleanExpr>) {
      out += n.value ? "Boolean(true)" : "Boolean(false)";
    } else if constexpr (std::is_same_v<T, ErrorExpr>) {
      out += "Error(";
      if (n.sheet) append_sheet(out, n.sheet);
      out += cell_error_name(n.value);
      out += ')';
    } else if constexpr (std::is_same_v<T, CellRefExpr>) {
      out += "CellRef(";
      append_sheet(out, n.sheet);
      append_address(out, n.address);
      out += ')';
    } else if constexpr (std::is_same_v<T, RangeRefExpr>) {
      out += "RangeRef(";
      append_sheet(out, n.sheet);
      append_address(out, n.start);
      out += ':';
      append_address(out, n.end);
      out += ')';
    } else if constexpr (std::is_same_v<T, NameExpr>) {
      out += "Name(" + n.name + ")";
    } else if constexpr (std::is_same_v<T, TableRefExpr>) {
      out += "TableRef(";
      // A dash stands for an absent table or column. A node with table Table1, no specifiers and
      // columns A to B prints as TableRef(Table1, [], "A":"B").
      out += n.table ? *n.table : std::string("-");
      out += ", [";
      for (std::size_t i = 0; i < n.specifiers.size(); ++i) {
        if (i) out += ", ";
        out += kSpecifierNames[static_cast<int>(n.specifiers[i])];
      }
      out += "], ";
      out += n.column ? "\"" + *n.column + "\"" : std::string("-");
      if (n.last_column) out += ":\"" + *n.last_column + "\"";
      out += ')';
    } else if constexpr (std::is_same_v<T, ExternalRefExpr>) {
      out += "ExternalRef([" + n.book + "]";
      append_sheet(out, n.sheet);
      append_address(out, n.address);
      out += ')';
    } else if constexpr (std::is_same_v<T, BinaryOpExpr>) {
      out += "BinaryOp(";
      out += kBinaryNames[static_cast<int>(n.op)];
      out += ", ";
      // Pushed in reverse of reading order: the left operand comes out first, then the comma, the
      // right operand and the closing bracket. The left subtree is written completely before the
      // comma, because its own items land above it.
      push_text(")");
      push_node(n.right);
      push_text(", ");
      push_node(n.left);
    } else if constexpr (std::is_same_v<T, UnaryOpExpr>) {
      out += kUnaryNames[static_cast<int>(n.op)];
      out += '(';
      push_text(")");
      push_node(n.operand);
    } else if constexpr (std::is_same_v<T, FunctionCallExpr>) {
      out += "Call(" + n.name;
      // The separator after the name appears only when arguments follow, so a call without any
      // prints as Call(NOW).
      if (!n.args.empty()) out += ", ";
      push_text(")");
      push_list(n.args);
    } else if constexpr (std::is_same_v<T, ExternalCallExpr>) {
      out += "ExternalCall([" + n.book + "]!" + n.name;
      if (!n.args.empty()) out += ", ";
      push_text(")");
      push_list(n.args);
    } else if constexpr (std::is_same_v<T, ArrayLiteralExpr>) {
      out += "Array(";
      push_text(")");
      // Rows go on in reverse too, with "; " between them. Rows of 1, 2 and of 3 print as
      // Array(Number(1), Number(2); Number(3)).
      for (std::size_t r = n.rows.size(); r-- > 0;) {
        push_list(n.rows[r]);
        if (r) push_text("; ");
      }
    } else if constexpr (std::is_same_v<T, MissingExpr>) {
      out += "Missing";
    } else if constexpr (std::is_same_v<T, ColumnRangeExpr>) {
      out += "ColumnRange(";
      append_sheet(out, n.sheet);
      out += (n.start_absolute ? "$" : "") + col_text(n.start_col) + ":" + (n.end_absolute ? "$" : "") +
             col_text(n.end_col) + ")";
    } else if constexpr (std::is_same_v<T, RowRangeExpr>) {
      out += "RowRange(";
      append_sheet(out, n.sheet);
      // Stored rows are zero-based; adding 1ull widens the sum, so the largest 32-bit row does not
      // wrap to 0.
      out += (n.start_absolute ? "$" : "") + std::to_string(n.start_row + 1ull) + ":" +
             (n.end_absolute ? "$" : "") + std::to_string(n.end_row + 1ull) + ")";
    } else {
      out += "SheetSpan(" + n.first_sheet + ":" + n.last_sheet + "!";
      push_text(")");
      push_node(n.area);
    }
  });
}

}  // namespace

std::string debug_string(const Expr& expr) {
  std::string out;
  std::vector<DebugItem> todo{{&expr, nullptr}};
  while (!todo.empty()) {
    // The item is copied out before the pop because open_debug pushes onto the same vector and may
    // reallocate it.
    const DebugItem item = todo.back();
    todo.pop_back();
    if (item.node) {
      open_debug(out, *item.node, todo);
    } else {
      out += item.text;
    }
  }
  return out;
}

std::string sheet_qualified_name(std::string_view sheet, std::string_view name) {
  std::string out;
  if (sheet_name_needs_quotes(sheet)) {
    out += '\'';
    for (const char c : sheet) {
      out += c;
      // A quote inside the sheet name is doubled so that it cannot be read as the closing one: in
      // quoted form, sheet It's with name Total becomes 'It''s'!Total. split_sheet_qualified_name
      // undoes this.
      if (c == '\'') out += '\'';
    }
    out += '\'';
  } else {
    out += sheet;
  }
  out += '!';
  out += name;
  return out;
}

std::optional<SheetQualifiedName> split_sheet_qualified_name(std::string_view text) {
  SheetQualifiedName out;
  std::size_t at = 0;
  if (text.starts_with('\'')) {
    // Reads up to the closing quote, turning each doubled quote back into one. A "!" met inside
    // the quotes is part of the sheet name.
    for (at = 1; at < text.size(); ++at) {
      if (text[at] != '\'') {
        out.sheet += text[at];
      } else if (at + 1 < text.size() && text[at + 1] == '\'') {
        out.sheet += '\'';
        ++at;
      } else {
        break;
      }
    }
    // Reaching the end here means that the quote was never closed.
    if (at >= text.size()) return std::nullopt;
    ++at;  // the closing quote
  } else {
    // Without quotes the first "!" divides the text, so A!B!C gives sheet A and name B!C.
    at = text.find('!');
    if (at == std::string_view::npos) return std::nullopt;
    out.sheet = std::string(text.substr(0, at));
  }
  // After a quoted sheet the "!" must follow at once. The test for "[" looks at the unquoted
  // sheet, so a workbook prefix is refused with or without quotes around it.
  if (at >= text.size() || text[at] != '!' || out.sheet.empty() || out.sheet.front() == '[') return std::nullopt;
  out.name = std::string(text.substr(at + 1));
  if (out.name.empty()) return std::nullopt;
  return out;
}

}  // namespace tabvell::formula
