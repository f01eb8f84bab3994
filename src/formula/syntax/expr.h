// The expression tree of a parsed formula. Every consumer (the evaluator, the
// calculation engine's precedent walk, the binary token encoders) walks this
// tree; nothing in it is folded or normalised beyond what the parser says.
//
// A node owns its children. Destroying a tree never recurses, so even a
// pathologically deep tree cannot exhaust the stack when it is dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "formula/syntax/core_bridge.h"

namespace tabvell::formula {

enum class BinaryOperator : std::uint8_t {
  Add,
  Subtract,
  Multiply,
  Divide,
  Power,
  Equal,
  NotEqual,
  LessThan,
  LessEqual,
  GreaterThan,
  GreaterEqual,
  Concat,
  Range,      // ":" between operands that are not both plain references
  Union,      // "," inside parentheses
  Intersect,  // whitespace between operands
};

enum class UnaryOperator : std::uint8_t {
  Negate,
  Plus,
  Percent,
  Parens,
  ImplicitIntersection,  // prefix "@"
  SpillRef,              // postfix "#"
};

enum class TableSpecifier : std::uint8_t { All, Data, Headers, Totals, ThisRow };

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

// A literal's place among the literals a tree shared by cells that differ
// in their constants takes from each cell (EvalContext::constants); set only
// by the calculation engine. kNoSlot: the literal is the tree's own.
inline constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;

struct NumberExpr {
  double value = 0;
  std::uint32_t slot = kNoSlot;
};
struct StringExpr {
  std::string value;
  // Set only by the calculation engine, on a tree it shares between the
  // cells of a column, for the text INDIRECT reads ("A5:B5" in row 5,
  // "A6:B6" in row 6): its relative rows follow the cell as a reference's
  // rows do, read at the evaluation's row shift.
  bool rows_follow_cell = false;
  std::uint32_t slot = kNoSlot;
};
struct BooleanExpr {
  bool value = false;
};
struct ErrorExpr {
  CellError value = CellError::Null;
  // A deleted reference into another sheet (Sheet2!#REF!): that sheet.
  std::optional<std::string> sheet;
};
// A1, $A$1, Sheet1!A1.
struct CellRefExpr {
  std::optional<std::string> sheet;
  CellAddress address;
};
// Two cell references joined by ":"; start holds the smaller row and column.
// The flags tell that the text gave the larger row or column first: a
// defined name's relative area that wraps around the grid is written so
// ("IV1:B1" for the columns from one left to two right of the cell that
// uses it), and a writer of such names needs that order back.
struct RangeRefExpr {
  std::optional<std::string> sheet;
  CellAddress start;
  CellAddress end;
  bool rows_written_reversed = false;
  bool cols_written_reversed = false;
};
// A defined name; after a sheet ("Sheet1!Total", "'My Sheet'!Total") the
// name as that sheet sees it, the sheet written as references write it
// (see split_sheet_qualified_name).
struct NameExpr {
  std::string name;  // as written
};
// Table1[Col], [@Col], Table1[[#Headers],[Col1]:[Col2]].
struct TableRefExpr {
  std::optional<std::string> table;
  std::vector<TableSpecifier> specifiers;
  std::optional<std::string> column;
  // The last column of a column span ([Col1]:[Col2]); `column` is the first.
  std::optional<std::string> last_column;
};
// [1]Sheet1!A1, [Book.xlsx]A1.
struct ExternalRefExpr {
  std::string book;
  std::optional<std::string> sheet;
  CellAddress address;
};
struct BinaryOpExpr {
  BinaryOperator op = BinaryOperator::Add;
  ExprPtr left;
  ExprPtr right;
};
struct UnaryOpExpr {
  UnaryOperator op = UnaryOperator::Negate;
  ExprPtr operand;
};
struct FunctionDescriptor;
struct FunctionCallExpr {
  std::string name;  // upper-cased, prefixes such as _XLFN. kept
  std::vector<Expr> args;
  // The catalogue entry the name stands for (prefixes looked through),
  // bound once when the node is made; null for a name the catalogue lacks.
  const FunctionDescriptor* function = nullptr;

  FunctionCallExpr() = default;
  // Binds the name to its catalogue entry.
  FunctionCallExpr(std::string name, std::vector<Expr> args);
};
struct ExternalCallExpr {
  std::string book;
  std::string name;  // as written
  std::vector<Expr> args;
};
struct ArrayLiteralExpr {
  std::vector<std::vector<Expr>> rows;
};
struct MissingExpr {};
// Whole columns: A:A, $B:$D, Sheet1!A:C. Columns are ordered; each flag stays
// with the side it was written on, and `written_reversed` tells that the
// larger column was written first (so "$C:A" is the columns A:$C).
struct ColumnRangeExpr {
  std::optional<std::string> sheet;
  std::uint16_t start_col = 0;
  std::uint16_t end_col = 0;
  bool start_absolute = false;
  bool end_absolute = false;
  bool written_reversed = false;
};
// Whole rows: 1:3, $2:$2, Sheet1!5:9 (zero-based rows); flags as for columns.
struct RowRangeExpr {
  std::optional<std::string> sheet;
  std::uint32_t start_row = 0;
  std::uint32_t end_row = 0;
  bool start_absolute = false;
  bool end_absolute = false;
  bool written_reversed = false;
};
// A reference through a run of sheets: Sheet1:Sheet3!A1. `area` is a
// CellRef, RangeRef, ColumnRange or RowRange node without a sheet.
struct SheetSpanRefExpr {
  std::string first_sheet;
  std::string last_sheet;
  ExprPtr area;
};

// Owns a node that is rarely used and large, so that every Expr stays small
// (the tree is mostly small nodes moved and allocated many times).
template <class T>
class Boxed {
 public:
  Boxed(T value) : p_(std::make_unique<T>(std::move(value))) {}  // NOLINT: implicit
  T* get() const noexcept { return p_.get(); }
  T& operator*() const noexcept { return *p_; }
  T* operator->() const noexcept { return p_.get(); }

 private:
  std::unique_ptr<T> p_;
};

template <class T>
inline constexpr bool kBoxedNode =
    std::is_same_v<T, TableRefExpr> || std::is_same_v<T, ExternalRefExpr> ||
    std::is_same_v<T, ExternalCallExpr> || std::is_same_v<T, SheetSpanRefExpr>;

struct Expr {
  enum class Kind : std::uint8_t {
    Number,
    String,
    Boolean,
    Error,
    CellRef,
    RangeRef,
    Name,
    TableRef,
    ExternalRef,
    BinaryOp,
    UnaryOp,
    FunctionCall,
    ExternalCall,
    ArrayLiteral,
    Missing,
    ColumnRange,
    RowRange,
    SheetSpanRef,
  };

  // The alternatives in Kind order; the large, rare ones are boxed. Use
  // get<T>() and visit() to reach a node without minding the boxes.
  using Node = std::variant<NumberExpr, StringExpr, BooleanExpr, ErrorExpr, CellRefExpr,
                            RangeRefExpr, NameExpr, Boxed<TableRefExpr>, Boxed<ExternalRefExpr>,
                            BinaryOpExpr, UnaryOpExpr, FunctionCallExpr, Boxed<ExternalCallExpr>,
                            ArrayLiteralExpr, MissingExpr, ColumnRangeExpr, RowRangeExpr,
                            Boxed<SheetSpanRefExpr>>;

  Node node;

  Expr() : node(MissingExpr{}) {}
  template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, Expr>>>
  Expr(T&& n) : node(std::forward<T>(n)) {}  // NOLINT: implicit from a node
  Expr(Expr&&) noexcept = default;
  Expr& operator=(Expr&& other) noexcept;
  Expr(const Expr&) = delete;
  Expr& operator=(const Expr&) = delete;
  ~Expr() {
    if (!holds_leaf()) release_children();
  }

  Kind kind() const noexcept { return static_cast<Kind>(node.index()); }
  // The node as a T, or null when it is of another kind.
  template <class T>
  const T* get() const noexcept {
    if constexpr (kBoxedNode<T>) {
      const auto* b = std::get_if<Boxed<T>>(&node);
      return b ? b->get() : nullptr;
    } else {
      return std::get_if<T>(&node);
    }
  }
  template <class T>
  T* get() noexcept {
    return const_cast<T*>(static_cast<const Expr*>(this)->get<T>());
  }

  // Calls f with the node itself (boxes opened).
  template <class F>
  decltype(auto) visit(F&& f) const {
    return std::visit(
        [&](const auto& n) -> decltype(auto) {
          using T = std::decay_t<decltype(n)>;
          if constexpr (is_box<T>::value) {
            return f(*n);
          } else {
            return f(n);
          }
        },
        node);
  }

  // A deep copy (iterative, so any depth is safe).
  Expr clone() const;
  // Structural equality (iterative).
  bool operator==(const Expr& other) const;

 private:
  template <class T>
  struct is_box : std::false_type {};
  template <class T>
  struct is_box<Boxed<T>> : std::true_type {};

  // Whether the node's kind has no children at all.
  bool holds_leaf() const noexcept {
    const Kind k = kind();
    return k != Kind::BinaryOp && k != Kind::UnaryOp && k != Kind::FunctionCall &&
           k != Kind::ExternalCall && k != Kind::ArrayLiteral && k != Kind::SheetSpanRef;
  }
  void release_children() noexcept;
};

// A compact debug rendering of a tree for tests and logs, e.g.
// BinaryOp(Add, Number(1), CellRef(Sheet1!$A$1)).
std::string debug_string(const Expr& expr);

// Formulas filled down a column share one tree: each cell reads the tree's
// relative rows `shift` rows further down (EvalContext::row_shift). A row
// moved above the sheet reads the first row, one moved past it the last.
inline std::uint32_t row_at_shift(std::uint32_t row, bool absolute, std::int64_t shift) {
  if (absolute || shift == 0) return row;
  const std::int64_t r = std::int64_t{row} + shift;
  if (r <= 0) return 0;
  return r >= core::kMaxRow ? core::kMaxRow : static_cast<std::uint32_t>(r);
}
inline CellAddress address_at_shift(CellAddress a, std::int64_t shift) {
  a.row = row_at_shift(a.row, a.row_absolute, shift);
  return a;
}
// The corners of a range at a shift: a relative corner moved past an
// absolute one swaps rows with it (each "$" flag staying with the side it
// was written on), as the parser orders them.
inline void range_at_shift(const RangeRefExpr& r, std::int64_t shift, CellAddress& start, CellAddress& end) {
  start = address_at_shift(r.start, shift);
  end = address_at_shift(r.end, shift);
  if (start.row > end.row) std::swap(start.row, end.row);
}

// A defined name's relative references count from the cell that uses the
// name, as written from A1 and wrapping around the grid: in a name,
// Sheet1!XFD1 is the cell to the left of the one using it, Sheet1!A1048576
// the one above. Whether a tree has such a reference (whole columns and
// rows count along their one axis; references to other books never move).
bool has_relative_references(const Expr& tree);
// A copy of the tree as the cell at (row, col) reads it: each relative row
// moved down by `row` and each relative column right by `col`, around the
// grid; the corners of an area ordered again.
//
// `legacy_grid`: the name was read from a file of the legacy grid of 65,536
// rows and 256 columns, whose offsets wrap around that grid for every use,
// as the program that wrote it computes: row (r + offset) mod 65,536 and
// column (c + offset) mod 256 (40,000 rows down from row 30,000 is row
// 4,464, not 70,000). Its text, written for the largest grid, holds the
// same offsets modulo those sizes. A cell past the legacy grid on an axis
// (a row added below 65,536) has no place in it: along that axis the name
// reads as its text shows it, one step forward in the first three
// quarters and back in the last, around the largest grid.
Expr with_references_moved(const Expr& tree, std::uint32_t row, std::uint16_t col, bool legacy_grid = false);
// Whether the cell at (row, col) reads a name's relative references
// somewhere other than where they are written: always for the legacy grid
// (A1 too wraps its offsets), elsewhere away from A1.
bool name_moves_at(std::uint32_t row, std::uint16_t col, bool legacy_grid);

// "Sheet1!Total", "'My Sheet'!Total": a defined name after the sheet whose
// own names it is looked for among first.
std::string sheet_qualified_name(std::string_view sheet, std::string_view name);
struct SheetQualifiedName {
  std::string sheet;  // without quotes
  std::string name;
};
// The two parts of such a text; none for a plain name and for a name of
// another workbook ("[1]!Total").
std::optional<SheetQualifiedName> split_sheet_qualified_name(std::string_view text);

}  // namespace tabvell::formula
