/*
 * Looks after the expression trees of formulas: taking them apart, moving, copying, comparing and
 * printing them. Move assignment and release_children empty a subtree through dismantle, which
 * recurses near the top and goes over to an explicit stack further down, so depth is no concern
 * there. Copying, comparing and printing recurse over the full height instead and branch on the
 * node type at compile time. A new node type that owns children has to be added to those three
 * walks and also to has_child_kind, take_children and dismantle, which must agree on which kinds
 * have children.
 */
#include "formula/expr.h"

#include <cmath>

#include "base/number_text.h"
#include "formula/catalogue.h"

namespace tabvell::formula {

// The function is looked up from the member name, because n has been moved from by then. Members
// are initialised in the order of their declaration, so name has to be declared before function.
FunctionCallExpr::FunctionCallExpr(std::string n, std::vector<Expr> a)
    : name(std::move(n)), args(std::move(a)), function(function_for_call(name)) {}

namespace {

// Moves the children of a node onto `stack`, leaving the node childless.
void take_children(Expr& e, std::vector<Expr>& stack) {
  // The child's contents move to the stack with its own children still attached, so the reset
  // frees just an emptied node and does not descend.
  const auto take = [&](ExprPtr& p) {
    if (p) {
      stack.push_back(std::move(*p));
      p.reset();
    }
  };
  // Same idea for a list: the elements are moved from before clear destroys them. A node of a kind
  // without children matches no branch below and pushes nothing.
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

// Must name the same kinds that take_children and dismantle handle. If a kind with children were
// left out, dismantle would pass over its subtree.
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

// Takes a subtree apart in a loop. Each popped node hands its children to the stack before it is
// destroyed at the end of the round, so destructors do not nest. For a chain of 100,000 unary
// operators the stack holds one entry at a time.
void dismantle_with_stack(Expr& root) {
  std::vector<Expr> stack;
  take_children(root, stack);
  while (!stack.empty()) {
    // The node is moved out before the pop, because take_children pushes onto the same vector and
    // could reallocate it under a reference to its last element.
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
  // The root is at depth 0. Nodes down to depth 64 are handled by recursion, which allocates
  // nothing; a child with children at depth 65 is given to dismantle_with_stack.
  constexpr unsigned kRecursionLimit = 64;
  const auto visit = [&](Expr& child) {
    if (!has_child_kind(child)) return;
    if (depth < kRecursionLimit) {
      dismantle(child, depth + 1);
    } else {
      dismantle_with_stack(child);
    }
  };
  // The child's subtree is emptied before reset destroys the child; the other order would leave
  // the whole subtree to the child's destructor.
  const auto drop = [&](ExprPtr& p) {
    if (p) {
      visit(*p);
      p.reset();
    }
  };
  // First empties the elements one by one, then destroys them together in clear.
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

// The node itself stays in place and keeps its kind; what goes is everything below it, so
// afterwards its pointers are null and its lists empty.
void Expr::release_children() noexcept { dismantle(*this, 0); }

Expr& Expr::operator=(Expr&& other) noexcept {
  if (this == &other) return *this;
  // A leaf owns no children, so it can be overwritten directly, and other cannot lie inside it.
  if (holds_leaf()) {
    node = std::move(other.node);
  } else {
    // The new value is moved out before the old children are released, since other may be one of
    // them. In e = std::move(*b->left), with b the node held by e, releasing first would destroy
    // the source.
    Expr incoming(std::move(other));
    release_children();
    node = std::move(incoming.node);
  }
  return *this;
}

namespace {

ExprPtr clone_ptr(const ExprPtr& p) {
  return p ? std::make_unique<Expr>(p->clone()) : nullptr;
}

std::vector<Expr> clone_all(const std::vector<Expr>& v) {
  std::vector<Expr> out;
  out.reserve(v.size());
  for (const Expr& e : v) out.push_back(e.clone());
  return out;
}

bool equal_ptr(const ExprPtr& a, const ExprPtr& b) {
  // Two missing children are equal; a missing and a present one are not.
  if (!a || !b) return !a && !b;
  return *a == *b;
}

}  // namespace

// Trees come from the parser, whose nesting limits bound their height, so
// copying and comparing may recurse.
Expr Expr::clone() const {
  // Makes a deep copy: each child is cloned through clone_ptr or clone_all, so the two trees share
  // no nodes.
  return visit(
      [](const auto& n) -> Expr {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, BinaryOpExpr>) {
          return BinaryOpExpr{n.op, clone_ptr(n.left), clone_ptr(n.right)};
        } else if constexpr (std::is_same_v<T, UnaryOpExpr>) {
          return UnaryOpExpr{n.op, clone_ptr(n.operand)};
        } else if constexpr (std::is_same_v<T, FunctionCallExpr>) {
          // Filled field by field so that the function already found is copied. The constructor
          // taking a name would look it up again.
          FunctionCallExpr call;
          call.name = n.name;
          call.args = clone_all(n.args);
          call.function = n.function;
          return call;
        } else if constexpr (std::is_same_v<T, ExternalCallExpr>) {
          return ExternalCallExpr{n.book, n.name, clone_all(n.args)};
        } else if constexpr (std::is_same_v<T, ArrayLiteralExpr>) {
          ArrayLiteralExpr a;
          a.rows.reserve(n.rows.size());
          for (const auto& row : n.rows) a.rows.push_back(clone_all(row));
          return a;
        } else if constexpr (std::is_same_v<T, SheetSpanRefExpr>) {
          return SheetSpanRefExpr{n.first_sheet, n.last_sheet, clone_ptr(n.area)};
        } else {
          // The types left here own no child expressions, so their plain copy is already complete.
          return T(n);
        }
      });
}

bool Expr::operator==(const Expr& other) const {
  // Settles that both nodes hold the same type, which the unchecked dereference of get below
  // depends on.
  if (node.index() != other.node.index()) return false;
  return visit(
      [&](const auto& a) -> bool {
        using T = std::decay_t<decltype(a)>;
        const T& b = *other.get<T>();
        if constexpr (std::is_same_v<T, NumberExpr>) {
          // NaN counts as equal to NaN, so a tree holding one still equals its own clone. Zero and
          // negative zero are equal too.
          return a.value == b.value || (std::isnan(a.value) && std::isnan(b.value));
        } else if constexpr (std::is_same_v<T, StringExpr> || std::is_same_v<T, BooleanExpr> ||
                             std::is_same_v<T, ErrorExpr>) {
          return a.value == b.value;
        } else if constexpr (std::is_same_v<T, CellRefExpr>) {
          return a.sheet == b.sheet && a.address == b.address;
        } else if constexpr (std::is_same_v<T, RangeRefExpr>) {
          return a.sheet == b.sheet && a.start == b.start && a.end == b.end;
        } else if constexpr (std::is_same_v<T, NameExpr>) {
          return a.name == b.name;
        } else if constexpr (std::is_same_v<T, TableRefExpr>) {
          return a.table == b.table && a.specifiers == b.specifiers && a.column == b.column &&
                 a.last_column == b.last_column;
        } else if constexpr (std::is_same_v<T, ExternalRefExpr>) {
          return a.book == b.book && a.sheet == b.sheet && a.address == b.address;
        } else if constexpr (std::is_same_v<T, BinaryOpExpr>) {
          return a.op == b.op && equal_ptr(a.left, b.left) && equal_ptr(a.right, b.right);
        } else if constexpr (std::is_same_v<T, UnaryOpExpr>) {
          return a.op == b.op && equal_ptr(a.operand, b.operand);
        } else if constexpr (std::is_same_v<T, FunctionCallExpr>) {
          // The looked-up function is left out of the comparison; calls are told apart by name and
          // arguments.
          return a.name == b.name && a.args == b.args;
        } else if constexpr (std::is_same_v<T, ExternalCallExpr>) {
          return a.book == b.book && a.name == b.name && a.args == b.args;
        } else if constexpr (std::is_same_v<T, ArrayLiteralExpr>) {
          return a.rows == b.rows;
        } else if constexpr (std::is_same_v<T, MissingExpr>) {
          return true;
        } else if constexpr (std::is_same_v<T, ColumnRangeExpr>) {
          return a.sheet == b.sheet && a.start_col == b.start_col && a.end_col == b.end_col &&
                 a.start_absolute == b.start_absolute && a.end_absolute == b.end_absolute;
        } else if constexpr (std::is_same_v<T, RowRangeExpr>) {
          return a.sheet == b.sheet && a.start_row == b.start_row && a.end_row == b.end_row &&
                 a.start_absolute == b.start_absolute && a.end_absolute == b.end_absolute;
        } else {
          // A node type added without a branch of its own ends up here and stops the build,
          // instead of being compared as a sheet span.
          static_assert(std::is_same_v<T, SheetSpanRefExpr>);
          return a.first_sheet == b.first_sheet && a.last_sheet == b.last_sheet &&
                 equal_ptr(a.area, b.area);
        }
      });
}

namespace {

// These tables are indexed by the numeric value of the enumerator, so their order must follow the
// enums, and a new operator or specifier needs an entry at the matching place.
constexpr const char* kBinaryNames[] = {
    "Add",         "Subtract",     "Multiply", "Divide", "Power",    "Equal",
    "NotEqual",    "LessThan",     "LessEqual", "GreaterThan", "GreaterEqual",
    "Concat",      "Range",        "Union",    "Intersect"};
constexpr const char* kUnaryNames[] = {"Negate", "Plus", "Percent", "Parens",
                                       "ImplicitIntersection", "SpillRef"};
constexpr const char* kSpecifierNames[] = {"All", "Data", "Headers", "Totals", "ThisRow"};

// Writes a zero-based column in letters. These digits run from 1 to 26 with no zero, hence the n -
// 1 in both steps. For column 27, n is 28: the digit is 1, giving B, and n becomes 1, which gives
// A in front, so AB.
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
  // Rows are stored from 0 and shown from 1; widening first keeps the highest 32-bit row from
  // wrapping to 0. Row 4, column 2 with both parts absolute gives $C$5.
  out += std::to_string(static_cast<std::uint64_t>(a.row) + 1);
}

// Writes nothing when the reference names no sheet. The name goes out unquoted, even if it has
// spaces.
void append_sheet(std::string& out, const std::optional<std::string>& sheet) {
  if (sheet) {
    out += *sheet;
    out += '!';
  }
}

// Declared ahead because append_list and append_debug call each other.
void append_debug(std::string& out, const Expr& e);

void append_list(std::string& out, const std::vector<Expr>& v) {
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += ", ";
    append_debug(out, v[i]);
  }
}

void append_debug(std::string& out, const Expr& e) {
  e.visit(
      [&](const auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, NumberExpr>) {
          out += "Number(" + format_double(n.value) + ")";
        } else if constexpr (std::is_same_v<T, StringExpr>) {
          out += "String(\"" + n.value + "\")";
        } else if constexpr (std::is_same_v<T, BooleanExpr>) {
          out += n.value ? "Boolean(true)" : "Boolean(false)";
        } else if constexpr (std::is_same_v<T, ErrorExpr>) {
          out += "Error(";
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
          // A dash marks an absent table or column, so the fields keep their places: TableRef(-,
          // [ThisRow], "Qty").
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
          // A missing child prints as nothing while its commas stay, so an incomplete tree can
          // still be printed.
          if (n.left) append_debug(out, *n.left);
          out += ", ";
          if (n.right) append_debug(out, *n.right);
          out += ')';
        } else if constexpr (std::is_same_v<T, UnaryOpExpr>) {
          out += kUnaryNames[static_cast<int>(n.op)];
          out += '(';
          if (n.operand) append_debug(out, *n.operand);
          out += ')';
        } else if constexpr (std::is_same_v<T, FunctionCallExpr>) {
          out += "Call(" + n.name;
          if (!n.args.empty()) out += ", ";
          append_list(out, n.args);
          out += ')';
        } else if constexpr (std::is_same_v<T, ExternalCallExpr>) {
          out += "ExternalCall([" + n.book + "]!" + n.name;
          if (!n.args.empty()) out += ", ";
          append_list(out, n.args);
          out += ')';
        } else if constexpr (std::is_same_v<T, ArrayLiteralExpr>) {
          out += "Array(";
          for (std::size_t r = 0; r < n.rows.size(); ++r) {
            if (r) out += "; ";
            append_list(out, n.rows[r]);
          }
          out += ')';
        } else if constexpr (std::is_same_v<T, MissingExpr>) {
          out += "Missing";
        } else if constexpr (std::is_same_v<T, ColumnRangeExpr>) {
          out += "ColumnRange(";
          append_sheet(out, n.sheet);
          // Columns 0 to 2 with an absolute start print as ColumnRange($A:C).
          out += (n.start_absolute ? "$" : "") + col_text(n.start_col) + ":" +
                 (n.end_absolute ? "$" : "") + col_text(n.end_col) + ")";
        } else if constexpr (std::is_same_v<T, RowRangeExpr>) {
          out += "RowRange(";
          append_sheet(out, n.sheet);
          out += (n.start_absolute ? "$" : "") + std::to_string(n.start_row + 1ull) + ":" +
                 (n.end_absolute ? "$" : "") + std::to_string(n.end_row + 1ull) + ")";
        } else {
          out += "SheetSpan(" + n.first_sheet + ":" + n.last_sheet + "!";
          if (n.area) append_debug(out, *n.area);
          out += ')';
        }
      });
}

}  // namespace

// The whole walk appends to this one string instead of joining results from each level. Negating
// A1 prints as Negate(CellRef(A1)).
std::string debug_string(const Expr& expr) {
  std::string out;
  append_debug(out, expr);
  return out;
}

}  // namespace tabvell::formula
