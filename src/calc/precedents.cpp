#include "calc/precedents.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <unordered_map>

#include "calc/expr_walk.h"
#include "calc/parse_cache.h"
#include "formula/catalogue/catalogue.h"
#include "formula/eval/evaluator.h"
#include "formula/eval/registry.h"

namespace tabvell::calc {
namespace {

using formula::Expr;

// Columns with at least this many formulas get a segment tree; a range
// meeting at most kDirectEdges of a column's formulas lists them directly.
constexpr std::size_t kSegmentColumn = 32;
constexpr std::size_t kDirectEdges = 16;

core::SheetRange whole_rows(std::uint64_t sheet, std::uint32_t r1, std::uint32_t r2) {
  return core::sheet_range(sheet, r1, 0, r2, core::kMaxColumn);
}

// Whether a node calls a function with the flag.
bool calls_with(const Expr& e, formula::FunctionFlag flag) {
  const auto* call = e.get<formula::FunctionCallExpr>();
  return call && call->function && call->function->has(flag);
}

// Whether argument i of a call of `fn` is compiled in the reference class:
// for a function that works a reference out (OFFSET, INDEX), the area it
// starts from, whose cells it does not read.
bool reference_class_argument(const formula::FunctionDescriptor& fn, std::size_t i) {
  if (i < fn.arg_classes.size()) return fn.arg_classes[i] == formula::OperandClass::Reference;
  return fn.has(formula::kReferenceClass);
}

// Whether a call works out the reference it stands for (INDEX, OFFSET,
// INDIRECT) rather than only giving a value.
bool works_out_reference(const formula::FunctionDescriptor* fn) {
  return fn && fn->returns_reference && formula::routine_of(*fn).reference != nullptr;
}

// A tree that is a plain reference (in parentheses or not).
bool plain_reference_tree(const Expr* e) {
  while (const auto* u = e->get<formula::UnaryOpExpr>()) {
    if (u->op != formula::UnaryOperator::Parens || !u->operand) return false;
    e = u->operand.get();
  }
  switch (e->kind()) {
    case Expr::Kind::CellRef:
    case Expr::Kind::RangeRef:
    case Expr::Kind::ColumnRange:
    case Expr::Kind::RowRange:
    case Expr::Kind::SheetSpanRef:
      return true;
    default:
      return false;
  }
}

// Whether a tree is made only of literals, operators and calls, holds a
// computed reference, and holds references only where a computed reference
// starts from (what the walk would read of it: nothing, and dynamic). A
// name, a table, a call out, LET or another book anywhere gives false.
bool only_computed_reads(const Expr& tree) {
  struct Item {
    const Expr* expr;
    bool base;
  };
  std::vector<Item> stack{{&tree, false}};
  std::vector<const Expr*> children;
  bool dynamic = false;
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    const Expr& e = *item.expr;
    const auto* call = e.get<formula::FunctionCallExpr>();
    if (call && works_out_reference(call->function) && (item.base || call->function->has(formula::kComputesReference))) {
      // As the walk takes it: the arguments in the reference class are
      // where the reference starts.
      dynamic = dynamic || call->function->has(formula::kComputesReference);
      for (std::size_t i = 0; i < call->args.size(); ++i) {
        stack.push_back({&call->args[i], reference_class_argument(*call->function, i)});
      }
      continue;
    }
    switch (e.kind()) {
      case Expr::Kind::CellRef:
      case Expr::Kind::RangeRef:
      case Expr::Kind::ColumnRange:
      case Expr::Kind::RowRange:
      case Expr::Kind::SheetSpanRef:
        if (!item.base) return false;
        continue;
      case Expr::Kind::UnaryOp: {
        const auto* u = e.get<formula::UnaryOpExpr>();
        if (u->operand) stack.push_back({u->operand.get(), item.base && u->op == formula::UnaryOperator::Parens});
        continue;
      }
      case Expr::Kind::BinaryOp: {
        const auto* b = e.get<formula::BinaryOpExpr>();
        const bool reference_op = b->op == formula::BinaryOperator::Union ||
                                  b->op == formula::BinaryOperator::Intersect || b->op == formula::BinaryOperator::Range;
        // A range between references ends where evaluation says.
        if (b->op == formula::BinaryOperator::Range) dynamic = true;
        if (b->left) stack.push_back({b->left.get(), item.base && reference_op});
        if (b->right) stack.push_back({b->right.get(), item.base && reference_op});
        continue;
      }
      case Expr::Kind::FunctionCall:
        if (!call->function || call->function->has(formula::kCallsOut) || formula::is_binding_let_call(*call) ||
            call->function->has(formula::kPicksByPosition)) {
          return false;
        }
        break;
      case Expr::Kind::Number:
      case Expr::Kind::String:
      case Expr::Kind::Boolean:
      case Expr::Kind::Error:
      case Expr::Kind::Missing:
      case Expr::Kind::ArrayLiteral:
        break;
      default:
        return false;  // names, tables, other books, calls out
    }
    children.clear();
    push_children(e, children);
    for (const Expr* c : children) stack.push_back({c, false});
  }
  return dynamic;
}

// Room in `v` for `more` elements, grown at least twofold (runs of a few
// formulas ask often).
template <class T>
void make_room(std::vector<T>& v, std::size_t more) {
  if (v.capacity() - v.size() < more) v.reserve(std::max(v.size() + more, 2 * v.capacity()));
}

// What one formula reads.
struct JobOutput {
  std::vector<std::uint32_t> prec;
  std::vector<core::SheetRange> ranges;
  std::vector<core::SheetRange> folded;
  bool dynamic = false;
  bool volatile_name = false;
  bool calls_out = false;

  void clear() {
    prec.clear();
    ranges.clear();
    folded.clear();
    dynamic = volatile_name = calls_out = false;
  }
};

// What walking a tree made only of plain references, operators and calls
// gives: its reference nodes in formula order, each with its sheet resolved
// (none: a sheet that does not exist, which reads nothing), and the INDEX
// calls over a range (the call node with its range's sheet), whose range is
// read whole as long as it holds no formula. Formulas filled down share a
// tree, so this is worked out once per tree and sheet, and each formula only
// moves the rows. Trees with anything else (names, tables, computed
// references, calls out, LET) are walked, and so is a formula whose INDEX
// range holds formulas (it may fold the position).
struct ShapeReads {
  bool plain = false;
  bool is_volatile = false;  // (of an INDEX position argument: it never folds)
  std::vector<std::pair<const Expr*, std::optional<std::size_t>>> refs;
  // Per reference: whether a formula stands in any of its columns. Rows
  // move from formula to formula, columns do not: a reference whose columns
  // hold no formula gives no edge to a formula wherever it lands.
  std::vector<std::uint8_t> meets_formula_columns;
  // Per reference: whether one before it reads the same cells wherever the
  // formula stands (SUMPRODUCT(A1:A9,A1:A9)): its rectangle is listed once.
  std::vector<std::uint8_t> repeats;
  // Plain, no legacy array fills, and every reference that meets a column
  // holding formulas is one cell: the formula's rectangles and edges follow
  // from `refs` moved to its row, a cell at a time, with no walk.
  bool direct = false;
  // A direct shape's references as each formula of it moves them: a
  // rectangle (read whole), or a cell in a column holding formulas (an edge
  // to the formula there, else read as a rectangle). Those on no sheet and
  // rectangles repeated are left out.
  struct DirectRef {
    std::size_t sheet = 0;
    std::uint32_t first_row = 0, last_row = 0;
    bool first_absolute = true, last_absolute = true;
    std::uint16_t first_col = 0, last_col = 0;
    const ColumnFormulas* column = nullptr;  // the cell's column, or null
    bool cell = false;
  };
  std::vector<DirectRef> direct_refs;
  std::size_t direct_cells = 0;  // of direct_refs, those that are cells
  // Not plain, but made only of literals, operators and calls, with a
  // computed reference and no reference outside where one starts
  // (SUM(OFFSET(A5,0,0,1,2)), SUM(INDIRECT("A5:B5"))): every formula of it
  // reads nothing the planner can see, and is dynamic, with no walk.
  bool computed_only = false;
};

// What a walk needs besides its output, kept by the task that runs many
// walks so that a walk allocates nothing once they have grown.
struct WalkScratch {
  std::vector<WalkItem> stack;
  std::vector<const Expr*> children;
  std::deque<LetScope> scopes;  // the LET names of the walk, made when one is met
  // The trees of names with relative references as the walked formula's
  // cell reads them, made when one is met.
  std::deque<Expr> moved_names;
  // The shapes met by this task, for the formulas of `shapes_sheet`; and
  // of INDEX position arguments that fold (`plain` false: walked each time).
  std::unordered_map<const Expr*, ShapeReads> shapes;
  std::unordered_map<const Expr*, ShapeReads> folds;
  std::uint64_t shapes_sheet = 0;
  // The shape met last in each column (columns share slots sixteen apart):
  // formulas are met row by row, so those filled down side by side come in
  // turns, a tree per column, each found here without a look-up.
  struct Recent {
    const Expr* tree = nullptr;
    const ShapeReads* shape = nullptr;
  };
  static constexpr std::size_t kRecent = 16;
  std::array<Recent, kRecent> recent{};
  // What folding an INDEX position needs while this scratch's walk is
  // under way: a walk of its own, its output and the ranges it reads.
  std::unique_ptr<WalkScratch> fold;
  JobOutput probe;
  std::vector<core::SheetRange> ranges;
  WalkScratch& fold_scratch() {
    if (!fold) fold = std::make_unique<WalkScratch>();
    return *fold;
  }
};

// The range a legacy array formula of more than one cell fills, for the
// readers of the cells in it besides the formula's own.
struct LegacyFill {
  core::SheetRange area;
  std::uint32_t formula;
};

// The fills of the legacy array formulas of more than one cell, in formula
// order (by sheet, then by first row).
std::vector<LegacyFill> legacy_fills(const FormulaTable& formulas, const core::Workbook& workbook) {
  std::vector<LegacyFill> out;
  for (std::uint32_t i = 0; i < formulas.size(); ++i) {
    if (formulas.modes[i] != FormulaMode::kLegacyArray) continue;
    const CellKey& k = formulas.keys[i];
    const auto [rows, cols] = legacy_array_shape(workbook.worksheet(static_cast<std::size_t>(k.sheet)), k);
    if (rows * cols <= 1) continue;
    const auto last_row = static_cast<std::uint32_t>(std::min<std::uint64_t>(k.row + rows - 1, core::kMaxRow));
    const auto last_col = static_cast<std::uint16_t>(std::min<std::uint64_t>(k.col + cols - 1, core::kMaxColumn));
    out.push_back({core::sheet_range(k.sheet, k.row, k.col, last_row, last_col), i});
  }
  return out;
}

class Planner {
 public:
  Planner(const FormulaTable& formulas, const WorkbookView& view, const DependencyGraph& graph,
          const std::vector<LegacyFill>& fills, formula::EvalCache* cache)
      : formulas_(formulas), view_(view), graph_(graph), fills_(fills), cache_(cache) {}

  // The graph nodes standing for the formulas in a rectangle: formula
  // indexes, or segment nodes covering runs of them.
  void nodes_in_rect(const core::SheetRange& rect, std::vector<std::uint32_t>& out) const {
    const SheetFormulas* sf = sheet(rect.sheet);
    if (!sf) return;
    auto it = std::lower_bound(sf->columns.begin(), sf->columns.end(), rect.range.start.col,
                               [](const ColumnFormulas& c, std::uint16_t col) { return c.col < col; });
    for (; it != sf->columns.end() && it->col <= rect.range.end.col; ++it) {
      const ColumnFormulas& c = *it;
      const std::size_t a = c.first_at_or_after(rect.range.start.row);
      const std::size_t b = c.first_at_or_after(std::uint64_t{rect.range.end.row} + 1);
      if (a >= b) continue;
      if (c.segment_base == kNoSegments || b - a <= kDirectEdges) {
        out.insert(out.end(), c.ids.begin() + a, c.ids.begin() + b);
        continue;
      }
      // Bottom-up segment tree over m leaves: leaf j is node m + j.
      const std::size_t m = c.rows.size();
      auto node = [&](std::size_t k) -> std::uint32_t {
        return k >= m ? c.ids[k - m] : static_cast<std::uint32_t>(c.segment_base + k - 1);
      };
      std::size_t l = a + m, r = b + m;
      std::vector<std::uint32_t> right;
      for (; l < r; l >>= 1, r >>= 1) {
        if (l & 1) out.push_back(node(l++));
        if (r & 1) right.push_back(node(--r));
      }
      out.insert(out.end(), right.rbegin(), right.rend());
    }
  }

  // The shape of formula `index`'s tree on its sheet, worked out the first
  // time this task meets it.
  const ShapeReads& shape_of(std::uint32_t index, WalkScratch& scratch) const {
    const Expr& tree = *formulas_.trees[index];
    const CellKey& cell = formulas_.keys[index];
    if (scratch.shapes_sheet != cell.sheet) {
      scratch.shapes.clear();
      scratch.folds.clear();
      scratch.shapes_sheet = cell.sheet;
      scratch.recent.fill({});
    }
    WalkScratch::Recent& recent = scratch.recent[cell.col % WalkScratch::kRecent];
    if (recent.tree != &tree) {
      auto [it, added] = scratch.shapes.try_emplace(&tree);
      if (added) {
        it->second = shape_reads(tree, cell.sheet, scratch, true);
        ShapeReads& reads = it->second;
        for (const auto& [e, sheet] : reads.refs) {
          reads.meets_formula_columns.push_back(!sheet || columns_hold_formulas(*e, *sheet));
        }
        mark_repeats(reads);
        mark_direct(reads);
        if (!reads.plain) reads.computed_only = only_computed_reads(tree);
      }
      recent.tree = &tree;
      recent.shape = &it->second;
    }
    return *recent.shape;
  }

  // Whether a plain shape's formulas can be planned reference by reference
  // (see ShapeReads::direct), and its references as they move.
  void mark_direct(ShapeReads& reads) const {
    reads.direct = reads.plain && fills_.empty();
    for (std::size_t k = 0; k < reads.refs.size() && reads.direct; ++k) {
      const auto& [e, sheet] = reads.refs[k];
      if (!sheet) continue;
      ShapeReads::DirectRef d;
      d.sheet = *sheet;
      if (reads.meets_formula_columns[k]) {
        const auto* c = e->get<formula::CellRefExpr>();
        if (!c) {
          reads.direct = false;
          break;
        }
        d.cell = true;
        d.first_row = d.last_row = c->address.row;
        d.first_absolute = d.last_absolute = c->address.row_absolute;
        d.first_col = d.last_col = c->address.col;
        d.column = column(*sheet, c->address.col);
      } else if (reads.repeats[k]) {
        continue;
      } else if (const auto* c = e->get<formula::CellRefExpr>()) {
        d.first_row = d.last_row = c->address.row;
        d.first_absolute = d.last_absolute = c->address.row_absolute;
        d.first_col = d.last_col = c->address.col;
      } else if (const auto* r = e->get<formula::RangeRefExpr>()) {
        d.first_row = r->start.row;
        d.last_row = r->end.row;
        d.first_absolute = r->start.row_absolute;
        d.last_absolute = r->end.row_absolute;
        d.first_col = r->start.col;
        d.last_col = r->end.col;
      } else {
        // Whole columns or rows: the same wherever the formula stands.
        const core::SheetRange rect = *rect_on(*e, *sheet, 0);
        d.first_row = rect.range.start.row;
        d.last_row = rect.range.end.row;
        d.first_col = rect.range.start.col;
        d.last_col = rect.range.end.col;
      }
      reads.direct_refs.push_back(d);
      reads.direct_cells += d.cell;
    }
    if (!reads.direct) reads.direct_refs.clear();
  }

  // Plans the run of formulas from `index` (before `end`) that share its
  // tree, when that tree's shape is direct: each formula's rectangles are
  // appended to `ranges` and the formulas it reads to `prec`, their counts
  // to `range_counts` and `prec_counts`. Formulas filled down mostly are
  // direct (reading data, or the cells beside or above them), and each only
  // moves its shape's references to its row, finding what run() would find.
  // Gives the end of the run planned (`index` when the shape is not direct).
  std::size_t run_direct(std::size_t index, std::size_t end, WalkScratch& scratch,
                         std::vector<core::SheetRange>& ranges, std::vector<std::uint32_t>& prec,
                         std::vector<std::uint32_t>& range_counts, std::vector<std::uint32_t>& prec_counts) const {
    const ShapeReads& shape = shape_of(static_cast<std::uint32_t>(index), scratch);
    if (!shape.direct) return index;
    const formula::Expr* const tree = formulas_.trees[index];
    const std::uint64_t sheet = formulas_.keys[index].sheet;
    std::size_t last = index + 1;
    while (last < end && formulas_.trees[last] == tree && formulas_.keys[last].sheet == sheet) ++last;
    const std::size_t cells = shape.direct_cells;
    make_room(ranges, (last - index) * (shape.direct_refs.size() - cells));
    make_room(prec, (last - index) * cells);
    const std::int32_t* shifts = formulas_.row_shifts.data();
    for (std::size_t i = index; i < last; ++i) {
      const std::int64_t shift = shifts[i];
      const std::size_t ranges_before = ranges.size(), prec_before = prec.size();
      for (const ShapeReads::DirectRef& d : shape.direct_refs) {
        std::uint32_t first = formula::row_at_shift(d.first_row, d.first_absolute, shift);
        std::uint32_t last_row = formula::row_at_shift(d.last_row, d.last_absolute, shift);
        if (d.column) {
          const std::size_t r = d.column->first_at_or_after(first);
          if (r != d.column->rows.size() && d.column->rows[r] == first) {
            prec.push_back(d.column->ids[r]);
            continue;
          }
        }
        if (first > last_row) std::swap(first, last_row);
        ranges.push_back(core::sheet_range(d.sheet, first, d.first_col, last_row, d.last_col));
      }
      range_counts.push_back(static_cast<std::uint32_t>(ranges.size() - ranges_before));
      prec_counts.push_back(static_cast<std::uint32_t>(prec.size() - prec_before));
    }
    return last;
  }

  // What formula `index` reads, into `out` (cleared first).
  void run(std::uint32_t index, JobOutput& out, WalkScratch& scratch) const {
    out.clear();
    const Expr& tree = *formulas_.trees[index];
    const CellKey& cell = formulas_.keys[index];
    const std::int64_t shift = formulas_.row_shifts[index];
    const ShapeReads& shape = shape_of(index, scratch);
    if (!shape.plain) {
      if (shape.computed_only) {
        out.dynamic = true;
        return;
      }
      walk(tree, cell, shift, out, true, scratch);
      return;
    }
    for (std::size_t k = 0; k < shape.refs.size(); ++k) {
      const auto& [e, sheet] = shape.refs[k];
      if (!sheet) continue;
      if (!shape.meets_formula_columns[k]) {
        // A repeated rectangle is listed once; its fills still count twice,
        // as a repeated reference to a formula does.
        if (shape.repeats[k] && fills_.empty()) continue;
        const core::SheetRange rect = *rect_on(*e, *sheet, shift);
        if (!shape.repeats[k]) out.ranges.push_back(rect);
        fills_in_rect(rect, cell, out.prec);
        continue;
      }
      if (const auto* c = e->get<formula::CellRefExpr>()) {
        read_cell(*sheet, formula::row_at_shift(c->address.row, c->address.row_absolute, shift), c->address.col, cell,
                  out);
      } else if (const auto* call = e->get<formula::FunctionCallExpr>()) {
        const core::SheetRange rect = *rect_on(call->args[0], *sheet, shift);
        if (holds_formulas(rect)) {
          out.clear();
          walk(tree, cell, shift, out, true, scratch);
          return;
        }
        out.ranges.push_back(rect);
        fills_in_rect(rect, cell, out.prec);
      } else {
        read_rect(*rect_on(*e, *sheet, shift), cell, out);
      }
    }
  }

  // Marks the references a reference before them repeats: the same
  // reference, written alike (relative and absolute parts included), on the
  // same sheet. Shapes with many references are left as they are.
  static void mark_repeats(ShapeReads& reads) {
    const auto& refs = reads.refs;
    reads.repeats.assign(refs.size(), 0);
    if (refs.size() > 64) return;
    for (std::size_t k = 1; k < refs.size(); ++k) {
      const Expr& e = *refs[k].first;
      if (e.kind() == Expr::Kind::FunctionCall) continue;
      for (std::size_t j = 0; j < k; ++j) {
        if (!reads.repeats[j] && refs[j].second == refs[k].second && refs[j].first->kind() == e.kind() &&
            *refs[j].first == e) {
          reads.repeats[k] = 1;
          break;
        }
      }
    }
  }

  // `with_index`: INDEX calls over a range are taken in (for a formula's
  // own walk, where their positions may be folded).
  ShapeReads shape_reads(const Expr& tree, std::uint64_t sheet, WalkScratch& scratch, bool with_index) const {
    ShapeReads out;
    std::vector<const Expr*> stack{&tree};
    std::vector<const Expr*>& children = scratch.children;
    while (!stack.empty()) {
      const Expr* e = stack.back();
      stack.pop_back();
      switch (e->kind()) {
        case Expr::Kind::CellRef:
          out.refs.emplace_back(e, view_.resolve_sheet(e->get<formula::CellRefExpr>()->sheet, sheet));
          continue;
        case Expr::Kind::RangeRef:
          out.refs.emplace_back(e, view_.resolve_sheet(e->get<formula::RangeRefExpr>()->sheet, sheet));
          continue;
        case Expr::Kind::ColumnRange:
          out.refs.emplace_back(e, view_.resolve_sheet(e->get<formula::ColumnRangeExpr>()->sheet, sheet));
          continue;
        case Expr::Kind::RowRange:
          out.refs.emplace_back(e, view_.resolve_sheet(e->get<formula::RowRangeExpr>()->sheet, sheet));
          continue;
        case Expr::Kind::Number:
        case Expr::Kind::String:
        case Expr::Kind::Boolean:
        case Expr::Kind::Error:
        case Expr::Kind::Missing:
        case Expr::Kind::UnaryOp:
        case Expr::Kind::ArrayLiteral:
          break;
        case Expr::Kind::BinaryOp:
          if (e->get<formula::BinaryOpExpr>()->op == formula::BinaryOperator::Range) return {};
          break;
        case Expr::Kind::FunctionCall: {
          const auto* call = e->get<formula::FunctionCallExpr>();
          const formula::FunctionDescriptor* fn = call->function;
          if (fn && with_index && fn->has(formula::kPicksByPosition) && !fn->has(formula::kComputesReference) &&
              !fn->has(formula::kCallsOut) && !call->args.empty() && call->args[0].kind() == Expr::Kind::RangeRef) {
            // As the walk takes it: the range (read whole), then the other
            // arguments in order.
            out.refs.emplace_back(e, view_.resolve_sheet(call->args[0].get<formula::RangeRefExpr>()->sheet, sheet));
            for (std::size_t i = call->args.size(); i-- > 1;) stack.push_back(&call->args[i]);
            continue;
          }
          if (fn && (fn->has(formula::kCallsOut) || fn->has(formula::kComputesReference) || fn->has(formula::kPicksByPosition) ||
                     formula::is_binding_let_call(*call))) {
            return {};
          }
          break;
        }
        default:
          return {};  // names, tables, other books, runs of sheets
      }
      children.clear();
      push_children(*e, children);
      // The walk pops the first child first.
      for (auto c = children.rbegin(); c != children.rend(); ++c) stack.push_back(*c);
    }
    out.plain = true;
    return out;
  }

  // The rectangles of a MATCH/XMATCH call when it reads only references
  // written in it (no names, tables, other books); none otherwise.
  bool static_ranges(const Expr& tree, const CellKey& cell, std::int64_t shift,
                     std::vector<core::SheetRange>& out) const {
    bool ok = true;
    walk_expr(tree, [&](const Expr& e) {
      if (!ok) return false;
      switch (e.kind()) {
        case Expr::Kind::Name:
        case Expr::Kind::TableRef:
        case Expr::Kind::ExternalRef:
        case Expr::Kind::ExternalCall:
        case Expr::Kind::SheetSpanRef:
          ok = false;
          return false;
        default:
          break;
      }
      if (auto r = plain_rect(e, cell, shift)) out.push_back(*r);
      return true;
    });
    return ok;
  }

  // The position a MATCH-like argument of INDEX gives, found now; none when
  // it cannot be known before the formula runs. Evaluated with the
  // calculation's cache, so that an exact search over a range builds the
  // range's index once however many formulas fold into it.
  std::optional<std::uint64_t> fold_position(const Expr& arg, const CellKey& cell, std::int64_t shift,
                                             std::vector<core::SheetRange>& read, WalkScratch& scratch) const {
    if (const auto* n = arg.get<formula::NumberExpr>()) {
      if (!std::isfinite(n->value)) return std::nullopt;
      const double t = std::trunc(n->value);
      if (t < 1) return std::nullopt;
      if (t >= 9.2e18) return std::numeric_limits<std::uint64_t>::max();
      return static_cast<std::uint64_t>(t);
    }
    if (!calls_with(arg, formula::kFindsPosition)) return std::nullopt;
    // A value found now must be the value found when the formula runs: no
    // volatile function, no formula cell among what the call reads.
    if (scratch.shapes_sheet != cell.sheet) {
      scratch.folds.clear();
      scratch.shapes_sheet = cell.sheet;
    }
    auto [it, added] = scratch.folds.try_emplace(&arg);
    if (added) {
      if (is_volatile_expr(arg)) {
        it->second.is_volatile = true;
      } else {
        it->second = shape_reads(arg, cell.sheet, scratch, false);
      }
    }
    const ShapeReads& shape = it->second;
    if (shape.is_volatile) return std::nullopt;
    std::vector<core::SheetRange>& ranges = scratch.ranges;
    ranges.clear();
    if (shape.plain) {
      // A call of plain references: the cells it reads, none a formula's.
      JobOutput& probe = scratch.probe;
      probe.clear();
      for (const auto& [e, sheet] : shape.refs) {
        if (!sheet) continue;
        const core::SheetRange r = *rect_on(*e, *sheet, shift);
        if (e->kind() == Expr::Kind::CellRef) {
          if (formula_at(r.sheet, r.range.start.row, r.range.start.col)) return std::nullopt;
        } else {
          nodes_in_rect(r, probe.prec);
          if (!probe.prec.empty()) return std::nullopt;
        }
        ranges.push_back(r);
      }
    } else {
      JobOutput& probe = scratch.probe;
      probe.clear();
      walk(arg, cell, shift, probe, false, scratch);
      if (!probe.prec.empty() || probe.dynamic) return std::nullopt;
      if (!static_ranges(arg, cell, shift, ranges)) return std::nullopt;
    }
    read.insert(read.end(), ranges.begin(), ranges.end());
    // Evaluated as the formula's own cell evaluates it.
    formula::EvalContext ctx;
    ctx.workbook = &view_.workbook();
    ctx.sheet = cell.sheet;
    ctx.row = cell.row;
    ctx.col = cell.col;
    ctx.row_shift = static_cast<std::int32_t>(shift);
    ctx.eval_cache = cache_;
    auto value = formula::evaluate(arg, ctx);
    if (!value || !value->is_number() || !std::isfinite(value->as_number())) return std::nullopt;
    const double t = std::trunc(value->as_number());
    if (t < 1) return std::nullopt;
    if (t >= 9.2e18) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(t);
  }

 private:
  const SheetFormulas* sheet(std::uint64_t s) const {
    auto it = std::lower_bound(graph_.sheets.begin(), graph_.sheets.end(), s,
                               [](const SheetFormulas& f, std::uint64_t v) { return f.sheet < v; });
    return it != graph_.sheets.end() && it->sheet == s ? &*it : nullptr;
  }

  // The rectangle of a plain reference node on sheet `s`, its relative rows
  // read at `shift`; none for other nodes.
  static std::optional<core::SheetRange> rect_on(const Expr& e, std::size_t s, std::int64_t shift) {
    switch (e.kind()) {
      case Expr::Kind::CellRef: {
        const auto* c = e.get<formula::CellRefExpr>();
        const std::uint32_t row = formula::row_at_shift(c->address.row, c->address.row_absolute, shift);
        return core::sheet_range(s, row, c->address.col, row, c->address.col);
      }
      case Expr::Kind::RangeRef: {
        formula::CellAddress start, end;
        formula::range_at_shift(*e.get<formula::RangeRefExpr>(), shift, start, end);
        return core::sheet_range(s, start.row, start.col, end.row, end.col);
      }
      case Expr::Kind::ColumnRange: {
        const auto* r = e.get<formula::ColumnRangeExpr>();
        return core::sheet_range(s, 0, r->start_col, core::kMaxRow, r->end_col);
      }
      case Expr::Kind::RowRange: {
        const auto* r = e.get<formula::RowRangeExpr>();
        return whole_rows(s, r->start_row, r->end_row);
      }
      default:
        return std::nullopt;
    }
  }

  // The rectangle of a plain reference node, its sheet resolved and its
  // relative rows read at `shift`; none for other nodes and for sheets that
  // do not exist.
  std::optional<core::SheetRange> plain_rect(const Expr& e, const CellKey& cell, std::int64_t shift) const {
    const std::optional<std::string>* name = nullptr;
    switch (e.kind()) {
      case Expr::Kind::CellRef: name = &e.get<formula::CellRefExpr>()->sheet; break;
      case Expr::Kind::RangeRef: name = &e.get<formula::RangeRefExpr>()->sheet; break;
      case Expr::Kind::ColumnRange: name = &e.get<formula::ColumnRangeExpr>()->sheet; break;
      case Expr::Kind::RowRange: name = &e.get<formula::RowRangeExpr>()->sheet; break;
      default: return std::nullopt;
    }
    auto s = view_.resolve_sheet(*name, cell.sheet);
    if (!s) return std::nullopt;
    return rect_on(e, *s, shift);
  }

  // Whether a formula stands in any column a plain reference node (or an
  // INDEX call, taken as meeting some) reads on sheet `s`, whatever its rows.
  bool columns_hold_formulas(const Expr& e, std::size_t s) const {
    const std::optional<core::SheetRange> rect = rect_on(e, s, 0);
    if (!rect) return true;
    const SheetFormulas* sf = sheet(s);
    if (!sf) return false;
    auto col = std::lower_bound(sf->columns.begin(), sf->columns.end(), rect->range.start.col,
                                [](const ColumnFormulas& c, std::uint16_t v) { return c.col < v; });
    return col != sf->columns.end() && col->col <= rect->range.end.col;
  }

  // Whether a formula stands anywhere in the rectangle.
  bool holds_formulas(const core::SheetRange& rect) const {
    const SheetFormulas* sf = sheet(rect.sheet);
    if (!sf) return false;
    auto it = std::lower_bound(sf->columns.begin(), sf->columns.end(), rect.range.start.col,
                               [](const ColumnFormulas& c, std::uint16_t col) { return c.col < col; });
    for (; it != sf->columns.end() && it->col <= rect.range.end.col; ++it) {
      const std::size_t r = it->first_at_or_after(rect.range.start.row);
      if (r != it->rows.size() && it->rows[r] <= rect.range.end.row) return true;
    }
    return false;
  }

  // The formulas of a column of sheet `s`, or null when it holds none.
  const ColumnFormulas* column(std::uint64_t s, std::uint16_t col) const {
    const SheetFormulas* sf = sheet(s);
    if (!sf) return nullptr;
    auto it = std::lower_bound(sf->columns.begin(), sf->columns.end(), col,
                               [](const ColumnFormulas& c, std::uint16_t v) { return c.col < v; });
    return it == sf->columns.end() || it->col != col ? nullptr : &*it;
  }

  // The formula standing in a cell, found in the sheet's column index.
  std::optional<std::uint32_t> formula_at(std::uint64_t s, std::uint32_t row, std::uint16_t col) const {
    const ColumnFormulas* c = column(s, col);
    if (!c) return std::nullopt;
    const std::size_t r = c->first_at_or_after(row);
    if (r == c->rows.size() || c->rows[r] != row) return std::nullopt;
    return c->ids[r];
  }

  // A rectangle read as written: a range precedent, and edges to the
  // formulas inside it and to the legacy array formulas filling cells of it.
  void read_rect(const core::SheetRange& rect, const CellKey& cell, JobOutput& out) const {
    out.ranges.push_back(rect);
    nodes_in_rect(rect, out.prec);
    fills_in_rect(rect, cell, out.prec);
  }

  void read_cell(std::uint64_t s, std::uint32_t row, std::uint16_t col, const CellKey& cell, JobOutput& out) const {
    if (auto i = formula_at(s, row, col)) {
      out.prec.push_back(*i);
    } else {
      out.ranges.push_back(core::sheet_range(s, row, col, row, col));
      fills_in_rect(core::sheet_range(s, row, col, row, col), cell, out.prec);
    }
  }

  // The legacy array formulas (other than the reader `cell`) filling cells
  // of the rectangle besides their own, which nodes_in_rect finds.
  void fills_in_rect(const core::SheetRange& rect, const CellKey& cell, std::vector<std::uint32_t>& out) const {
    if (!fills_.empty()) fills_meeting(rect, cell, out);
  }
  void fills_meeting(const core::SheetRange& rect, const CellKey& cell, std::vector<std::uint32_t>& out) const {
    // The fills are ordered by sheet, then by first row.
    auto it = std::lower_bound(fills_.begin(), fills_.end(), rect.sheet,
                               [](const LegacyFill& f, std::uint64_t s) { return f.area.sheet < s; });
    for (; it != fills_.end() && it->area.sheet == rect.sheet && it->area.range.start.row <= rect.range.end.row;
         ++it) {
      const LegacyFill& f = *it;
      const CellKey& k = formulas_.keys[f.formula];
      if (k == cell || !f.area.overlaps(rect)) continue;
      if (k.sheet == rect.sheet && k.row >= rect.range.start.row && k.row <= rect.range.end.row &&
          k.col >= rect.range.start.col && k.col <= rect.range.end.col) {
        continue;
      }
      out.push_back(f.formula);
    }
  }

  // INDEX over a range: the whole range is read as written, but only the
  // formula cells of the row and column it picks are edges when the picks
  // are known now.
  void index_call(const formula::FunctionCallExpr& call, const Expr& whole, const CellKey& cell, std::int64_t shift,
                  JobOutput& out, WalkScratch& scratch, const WalkItem& at, bool fold) const {
    std::vector<WalkItem>& stack = scratch.stack;
    const auto* range = call.args[0].get<formula::RangeRefExpr>();
    for (std::size_t i = call.args.size(); i-- > 1;) stack.push_back({&call.args[i], at.depth, at.scope});
    auto s = view_.resolve_sheet(range->sheet, cell.sheet);
    if (!s) return;
    formula::CellAddress start, end;
    formula::range_at_shift(*range, shift, start, end);
    core::SheetRange rect = core::sheet_range(*s, start.row, start.col, end.row, end.col);
    out.ranges.push_back(rect);
    core::SheetRange narrowed = rect;
    // A range holding no formula gives no edges however it is narrowed:
    // nothing to fold then.
    if (fold && holds_formulas(rect) && !is_volatile_expr(whole)) {
      if (call.args.size() > 1) {
        if (auto k = fold_position(call.args[1], cell, shift, out.folded, scratch.fold_scratch())) {
          const std::uint64_t r = std::min<std::uint64_t>(rect.range.start.row + (*k - 1), 0xFFFFFFFFull);
          if (r <= rect.range.end.row) narrowed.range.start.row = narrowed.range.end.row = static_cast<std::uint32_t>(r);
        }
      }
      if (call.args.size() > 2) {
        if (auto k = fold_position(call.args[2], cell, shift, out.folded, scratch.fold_scratch())) {
          const std::uint64_t c = std::min<std::uint64_t>(rect.range.start.col + (*k - 1), 0xFFFFull);
          if (c <= rect.range.end.col) narrowed.range.start.col = narrowed.range.end.col = static_cast<std::uint16_t>(c);
        }
      }
    }
    nodes_in_rect(narrowed, out.prec);
    fills_in_rect(narrowed, cell, out.prec);
  }

  // Pushes a call's arguments to pop in formula order, those in the
  // reference class of a function that works its reference out from them
  // marked as starting areas.
  static void push_arguments(const formula::FunctionCallExpr& call, const WalkItem& at,
                             const formula::FunctionDescriptor& fn, std::vector<WalkItem>& stack) {
    for (std::size_t i = call.args.size(); i-- > 0;) {
      stack.push_back({&call.args[i], at.depth, at.scope, reference_class_argument(fn, i)});
    }
  }

  // A node where a computed reference takes its starting area: references
  // there are not read, nor the areas that operators, names and functions
  // working out references make of them. False for anything else, which
  // the walk reads as usual (a name or call giving a value reads what it
  // reads wherever it stands).
  bool walk_base(const WalkItem& item, const CellKey& cell, JobOutput& out, std::vector<WalkItem>& stack) const {
    const Expr* e = item.expr;
    switch (e->kind()) {
      case Expr::Kind::CellRef:
      case Expr::Kind::RangeRef:
      case Expr::Kind::ColumnRange:
      case Expr::Kind::RowRange:
      case Expr::Kind::SheetSpanRef:
      case Expr::Kind::TableRef:
        return true;
      case Expr::Kind::UnaryOp: {
        const auto* u = e->get<formula::UnaryOpExpr>();
        if (u->op != formula::UnaryOperator::Parens || !u->operand) return false;
        stack.push_back({u->operand.get(), item.depth, item.scope, true});
        return true;
      }
      case Expr::Kind::BinaryOp: {
        const auto* b = e->get<formula::BinaryOpExpr>();
        if (b->op != formula::BinaryOperator::Union && b->op != formula::BinaryOperator::Intersect &&
            b->op != formula::BinaryOperator::Range) {
          return false;
        }
        // A range between references ends where evaluation says.
        if (b->op == formula::BinaryOperator::Range) out.dynamic = true;
        if (b->right) stack.push_back({b->right.get(), item.depth, item.scope, true});
        if (b->left) stack.push_back({b->left.get(), item.depth, item.scope, true});
        return true;
      }
      case Expr::Kind::Name: {
        const std::string_view name = e->get<formula::NameExpr>()->name;
        if (let_bound(item.scope, name)) return false;
        const Expr* tree = view_.name_tree(name, cell.sheet);
        return tree && plain_reference_tree(tree);
      }
      case Expr::Kind::FunctionCall: {
        const auto* call = e->get<formula::FunctionCallExpr>();
        if (!works_out_reference(call->function)) return false;
        if (call->function->has(formula::kComputesReference)) out.dynamic = true;
        push_arguments(*call, item, *call->function, stack);
        return true;
      }
      default:
        return false;
    }
  }

  // The walk of one tree (and the names it uses) in formula order; the
  // tree's relative rows are read at `shift`, those of names where written.
  void walk(const Expr& root, const CellKey& cell, std::int64_t shift, JobOutput& out, bool fold,
            WalkScratch& scratch) const {
    std::deque<LetScope>& scopes = scratch.scopes;
    scopes.clear();
    scratch.moved_names.clear();
    NameExpansions expanded;
    std::vector<WalkItem>& stack = scratch.stack;
    stack.clear();
    stack.push_back({&root, 0, nullptr});
    while (!stack.empty()) {
      const WalkItem item = stack.back();
      const Expr* e = item.expr;
      const std::size_t depth = item.depth;
      const std::int64_t at_shift = depth == 0 ? shift : 0;
      stack.pop_back();
      if (item.base && walk_base(item, cell, out, stack)) continue;
      switch (e->kind()) {
        case Expr::Kind::CellRef: {
          const auto* c = e->get<formula::CellRefExpr>();
          if (auto s = view_.resolve_sheet(c->sheet, cell.sheet)) {
            read_cell(*s, formula::row_at_shift(c->address.row, c->address.row_absolute, at_shift), c->address.col,
                      cell, out);
          }
          continue;
        }
        case Expr::Kind::RangeRef:
        case Expr::Kind::ColumnRange:
        case Expr::Kind::RowRange:
          if (auto r = plain_rect(*e, cell, at_shift)) read_rect(*r, cell, out);
          continue;
        case Expr::Kind::SheetSpanRef: {
          const auto* span = e->get<formula::SheetSpanRefExpr>();
          auto a = view_.resolve_sheet(span->first_sheet);
          auto b = view_.resolve_sheet(span->last_sheet);
          if (!a || !b || !span->area) continue;
          for (std::size_t s = std::min(*a, *b); s <= std::max(*a, *b); ++s) {
            if (auto r = plain_rect(*span->area, CellKey{s, cell.row, cell.col}, at_shift)) {
              if (r->range.start.row == r->range.end.row && r->range.start.col == r->range.end.col) {
                read_cell(s, r->range.start.row, r->range.start.col, cell, out);
              } else {
                read_rect(*r, cell, out);
              }
            }
          }
          continue;
        }
        case Expr::Kind::TableRef:
          if (auto r = view_.table_rect(*e->get<formula::TableRefExpr>(), cell)) read_rect(*r, cell, out);
          continue;
        case Expr::Kind::Name: {
          // A name a LET around it binds reads what its value reads, which
          // the walk meets where the value is written.
          if (let_bound(item.scope, e->get<formula::NameExpr>()->name)) continue;
          if (depth >= kMaxNameExpansion) continue;
          const formula::Expr* tree = view_.name_tree(e->get<formula::NameExpr>()->name, cell.sheet);
          if (!tree || !expanded.should_expand(tree, depth)) continue;
          // A name whose value can change on its own (RAND, NOW, INDIRECT,
          // OFFSET in its definition) makes the formula volatile and its
          // references unknowable before it runs.
          if (is_volatile_expr(*tree)) {
            out.volatile_name = true;
            out.dynamic = true;
          }
          // Its relative references count from the formula's cell.
          if ((cell.row != 0 || cell.col != 0) && formula::has_relative_references(*tree)) {
            scratch.moved_names.push_back(formula::with_references_moved(*tree, cell.row, cell.col));
            tree = &scratch.moved_names.back();
          }
          // A defined name's formula sees no LET of the cell.
          stack.push_back({tree, depth + 1, nullptr});
          continue;
        }
        case Expr::Kind::FunctionCall: {
          const auto* call = e->get<formula::FunctionCallExpr>();
          const formula::FunctionDescriptor* fn = call->function;
          if (fn && fn->has(formula::kCallsOut)) out.calls_out = true;
          if (fn && fn->has(formula::kComputesReference)) {
            // Where it starts from is no read (OFFSET(C5,-1,0) in C5 reads
            // C4, not itself); the rest of its arguments are read.
            out.dynamic = true;
            if (works_out_reference(fn)) {
              push_arguments(*call, item, *fn, stack);
              continue;
            }
          } else if (fn && fn->has(formula::kPicksByPosition) && !call->args.empty() &&
                     call->args[0].kind() == Expr::Kind::RangeRef) {
            index_call(*call, *e, cell, at_shift, out, scratch, item, fold);
            continue;
          } else if (formula::is_binding_let_call(*call)) {
            push_let_arguments(*call, item, scopes, stack);
            continue;
          }
          break;
        }
        case Expr::Kind::ExternalCall:
          out.calls_out = true;
          break;
        case Expr::Kind::BinaryOp:
          // A range between computed references ends where evaluation says.
          if (e->get<formula::BinaryOpExpr>()->op == formula::BinaryOperator::Range) out.dynamic = true;
          break;
        default:
          break;
      }
      std::vector<const Expr*>& children = scratch.children;
      children.clear();
      push_children(*e, children);
      for (const Expr* child : children) stack.push_back({child, depth, item.scope});
    }
  }

  const FormulaTable& formulas_;
  const WorkbookView& view_;
  const DependencyGraph& graph_;
  const std::vector<LegacyFill>& fills_;
  formula::EvalCache* cache_;
};

// Sorted formula positions per sheet and column, and segment-tree node ids.
void build_column_index(const FormulaTable& formulas, DependencyGraph& g) {
  // The formulas are sorted by (sheet, row, column); a stable placement by
  // column within each sheet gives (sheet, column, row) in linear time.
  const std::size_t n = formulas.size();
  std::vector<std::uint32_t> by_col(n);
  // Every sheet's formulas in one column (a column filled down): the
  // (sheet, row, column) order is the (sheet, column, row) order already.
  bool one_column = true;
  for (std::size_t i = 1; i < n && one_column; ++i) {
    one_column = formulas.keys[i].sheet != formulas.keys[i - 1].sheet || formulas.keys[i].col == formulas.keys[i - 1].col;
  }
  std::vector<std::uint32_t> start(one_column ? 0 : std::size_t{core::kMaxColumn} + 2);
  if (one_column) std::iota(by_col.begin(), by_col.end(), 0u);
  for (std::size_t lo = 0; lo < n && !one_column;) {
    const std::uint64_t sheet = formulas.keys[lo].sheet;
    std::size_t hi = lo;
    while (hi < n && formulas.keys[hi].sheet == sheet) ++hi;
    std::fill(start.begin(), start.end(), 0u);
    for (std::size_t i = lo; i < hi; ++i) ++start[formulas.keys[i].col + 1u];
    for (std::size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
    for (std::size_t i = lo; i < hi; ++i) by_col[lo + start[formulas.keys[i].col]++] = static_cast<std::uint32_t>(i);
    lo = hi;
  }
  std::size_t next = formulas.size();
  // Each column's formulas are one run of by_col: its lists are made at
  // their size, not grown a formula at a time.
  for (std::size_t a = 0; a < n;) {
    const CellKey& k = formulas.keys[by_col[a]];
    std::size_t b = a + 1;
    while (b < n && formulas.keys[by_col[b]].sheet == k.sheet && formulas.keys[by_col[b]].col == k.col) ++b;
    if (g.sheets.empty() || g.sheets.back().sheet != k.sheet) g.sheets.push_back(SheetFormulas{k.sheet, {}});
    ColumnFormulas& column = g.sheets.back().columns.emplace_back(ColumnFormulas{k.col, {}, {}, kNoSegments});
    column.ids.assign(by_col.begin() + static_cast<std::ptrdiff_t>(a),
                      by_col.begin() + static_cast<std::ptrdiff_t>(b));
    column.rows.resize(b - a);
    for (std::size_t i = a; i < b; ++i) column.rows[i - a] = formulas.keys[by_col[i]].row;
    a = b;
  }
  for (auto& sf : g.sheets) {
    for (auto& c : sf.columns) {
      if (c.rows.size() >= kSegmentColumn) {
        c.segment_base = static_cast<std::uint32_t>(next);
        next += c.rows.size() - 1;
      }
    }
  }
  g.node_count = next;
}

// Fills the compressed precedents of every node from the formulas' lists
// and the segment trees, then the dependents.
void build_edges(DependencyGraph& g, const std::vector<std::uint32_t>& counts, const std::vector<std::uint32_t>& flat,
                 const std::vector<std::uint32_t>& barrier_prec, bool with_barrier) {
  const std::size_t n = g.formula_count;
  g.prec_offsets.assign(g.node_count + 1, 0);
  g.prec.clear();
  if (!with_barrier) {
    // The formulas' lists as they stand, one after another.
    g.prec.reserve(flat.size() + 2 * (g.node_count - n));
    g.prec.assign(flat.begin(), flat.end());
    std::uint32_t offset = 0;
    for (std::size_t i = 0; i < n; ++i) {
      g.prec_offsets[i] = offset;
      offset += counts[i];
    }
  } else {
    std::size_t at = 0;
    for (std::size_t i = 0; i < n; ++i) {
      g.prec_offsets[i] = static_cast<std::uint32_t>(g.prec.size());
      g.prec.insert(g.prec.end(), flat.begin() + at, flat.begin() + at + counts[i]);
      at += counts[i];
      if (g.is_dynamic[i]) g.prec.push_back(static_cast<std::uint32_t>(g.node_count - 1));
    }
  }
  // Segment nodes, in id order.
  std::vector<std::pair<std::uint32_t, const ColumnFormulas*>> seg;
  for (const auto& sf : g.sheets) {
    for (const auto& c : sf.columns) {
      if (c.segment_base != kNoSegments) seg.emplace_back(c.segment_base, &c);
    }
  }
  std::sort(seg.begin(), seg.end());
  // A segment node no formula reads, nor any node above it, leads nowhere:
  // it gets no precedents, so that a change below it stops there instead of
  // climbing every tree of the sheet.
  std::vector<std::uint8_t> read(g.node_count, 0);
  for (std::uint32_t p : flat) {
    if (p >= n) read[p] = 1;
  }
  std::size_t node = n;
  for (const auto& entry : seg) {
    // Plain names rather than structured bindings: lambdas capture these.
    const auto base = entry.first;
    const auto* c = entry.second;
    const std::size_t m = c->rows.size();
    auto id = [&](std::size_t k) -> std::uint32_t {
      return k >= m ? c->ids[k - m] : static_cast<std::uint32_t>(base + k - 1);
    };
    // Parents come before children (k / 2 < k): one pass top-down.
    for (std::size_t k = 2; k < m; ++k) read[base + k - 1] |= read[base + k / 2 - 1];
    for (std::size_t k = 1; k < m; ++k, ++node) {
      g.prec_offsets[node] = static_cast<std::uint32_t>(g.prec.size());
      if (!read[node]) continue;
      g.prec.push_back(id(2 * k));
      g.prec.push_back(id(2 * k + 1));
    }
  }
  if (with_barrier) {
    g.prec_offsets[node] = static_cast<std::uint32_t>(g.prec.size());
    g.prec.insert(g.prec.end(), barrier_prec.begin(), barrier_prec.end());
    ++node;
  }
  g.prec_offsets[node] = static_cast<std::uint32_t>(g.prec.size());

  // Dependents by counting.
  g.dep_offsets.assign(g.node_count + 1, 0);
  for (std::uint32_t p : g.prec) ++g.dep_offsets[p + 1];
  for (std::size_t i = 0; i < g.node_count; ++i) g.dep_offsets[i + 1] += g.dep_offsets[i];
  g.dep.assign(g.prec.size(), 0);
  std::vector<std::uint32_t> fill(g.dep_offsets.begin(), g.dep_offsets.end() - 1);
  for (std::size_t v = 0; v < g.node_count; ++v) {
    for (std::uint32_t k = g.prec_offsets[v]; k < g.prec_offsets[v + 1]; ++k) {
      g.dep[fill[g.prec[k]]++] = static_cast<std::uint32_t>(v);
    }
  }
}

// Adds a rectangle a folded lookup read to a chunk's list. Formulas filled
// down fold into the same table and each into the cell beside it: a
// rectangle met again among the last few is kept once, a cell right below
// one of them widens it.
void keep_folded(std::vector<core::SheetRange>& list, const core::SheetRange& r) {
  const std::size_t look = std::min<std::size_t>(list.size(), 4);
  for (std::size_t k = list.size(); k-- > list.size() - look;) {
    core::SheetRange& x = list[k];
    if (x == r) return;
    if (x.sheet == r.sheet && x.range.start.col == r.range.start.col && x.range.end.col == r.range.end.col &&
        std::uint64_t{x.range.end.row} + 1 == r.range.start.row) {
      x.range.end.row = r.range.end.row;
      return;
    }
  }
  list.push_back(r);
}

// The planner's output for a run of formulas, its lists kept flat; the
// chunks are joined in index order.
struct PlanChunk {
  std::vector<std::uint32_t> prec_counts, prec;
  std::vector<std::uint32_t> range_counts;
  std::vector<core::SheetRange> ranges, folded;
};

// Plans the formulas [lo, hi) into one chunk; what each formula is (dynamic,
// calling out, reading a volatile name) goes into the graph and `volatile_name`.
void plan_chunk(const Planner& planner, std::size_t lo, std::size_t hi, PlanChunk& ch, DependencyGraph& g,
                std::vector<std::uint8_t>& volatile_name) {
  ch.prec_counts.reserve(hi - lo);
  ch.range_counts.reserve(hi - lo);
  JobOutput out;
  WalkScratch scratch;
  for (std::size_t i = lo; i < hi;) {
    if (i != lo) {
      const std::size_t run_end =
          planner.run_direct(i, hi, scratch, ch.ranges, ch.prec, ch.range_counts, ch.prec_counts);
      if (run_end != i) {
        i = run_end;
        continue;
      }
    }
    planner.run(static_cast<std::uint32_t>(i), out, scratch);
    if (i == lo) {
      // Sized from the first formula, for the rest looking alike: growing
      // lists of a million rectangles step by step copies them again and
      // again.
      ch.ranges.reserve((hi - lo) * std::min<std::size_t>(out.ranges.size(), 4));
    }
    ch.prec_counts.push_back(static_cast<std::uint32_t>(out.prec.size()));
    ch.prec.insert(ch.prec.end(), out.prec.begin(), out.prec.end());
    ch.range_counts.push_back(static_cast<std::uint32_t>(out.ranges.size()));
    ch.ranges.insert(ch.ranges.end(), out.ranges.begin(), out.ranges.end());
    for (const core::SheetRange& r : out.folded) keep_folded(ch.folded, r);
    g.is_dynamic[i] = out.dynamic;
    g.calls_out[i] = out.calls_out;
    volatile_name[i] = out.volatile_name;
    ++i;
  }
}

// Joins the chunks' lists in index order: the precedent counts and the
// flat precedents into `counts` and `flat`, the ranges and the folded
// lookups' rectangles into the graph. The chunks are emptied.
void join_chunks(std::vector<PlanChunk>& chunks, std::size_t chunk_size, std::size_t n, DependencyGraph& g,
                 std::vector<std::uint32_t>& counts, std::vector<std::uint32_t>& flat) {
  std::size_t edge_total = 0, range_total = 0;
  for (const PlanChunk& ch : chunks) {
    edge_total += ch.prec.size();
    range_total += ch.ranges.size();
  }
  g.range_offsets.reserve(n + 1);
  g.range_offsets.push_back(0);
  if (chunks.size() == 1) {
    // On one thread the formulas are one chunk, whose lists become the
    // graph's as they are: copying them would cost as much again.
    PlanChunk& ch = chunks.front();
    counts = std::move(ch.prec_counts);
    flat = std::move(ch.prec);
    g.ranges = std::move(ch.ranges);
    g.folded_lookup_ranges = std::move(ch.folded);
    std::uint32_t offset = 0;
    for (std::uint32_t rc : ch.range_counts) g.range_offsets.push_back(offset += rc);
  } else {
    // Each chunk's lists have their place in the joined ones: they are
    // copied there side by side.
    std::vector<std::size_t> prec_at(chunks.size() + 1, 0), range_at(chunks.size() + 1, 0);
    for (std::size_t c = 0; c < chunks.size(); ++c) {
      prec_at[c + 1] = prec_at[c] + chunks[c].prec.size();
      range_at[c + 1] = range_at[c] + chunks[c].ranges.size();
    }
    counts.resize(n);
    flat.resize(edge_total);
    g.ranges.resize(range_total);
    g.range_offsets.resize(n + 1);
    auto place = [&](std::size_t c) {
      PlanChunk& ch = chunks[c];
      const std::size_t lo = c * chunk_size;
      std::copy(ch.prec_counts.begin(), ch.prec_counts.end(), counts.begin() + static_cast<std::ptrdiff_t>(lo));
      std::copy(ch.prec.begin(), ch.prec.end(), flat.begin() + static_cast<std::ptrdiff_t>(prec_at[c]));
      std::copy(ch.ranges.begin(), ch.ranges.end(), g.ranges.begin() + static_cast<std::ptrdiff_t>(range_at[c]));
      auto offset = static_cast<std::uint32_t>(range_at[c]);
      for (std::size_t k = 0; k < ch.range_counts.size(); ++k) {
        g.range_offsets[lo + k + 1] = offset += ch.range_counts[k];
      }
      PlanChunk().prec.swap(ch.prec);
      PlanChunk().ranges.swap(ch.ranges);
    };
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, chunks.size(), 4),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                        for (std::size_t c = r.begin(); c != r.end(); ++c) place(c);
                      });
    for (PlanChunk& ch : chunks) {
      g.folded_lookup_ranges.insert(g.folded_lookup_ranges.end(), ch.folded.begin(), ch.folded.end());
    }
  }
  chunks.clear();
  std::sort(g.folded_lookup_ranges.begin(), g.folded_lookup_ranges.end());
  g.folded_lookup_ranges.erase(std::unique(g.folded_lookup_ranges.begin(), g.folded_lookup_ranges.end()),
                               g.folded_lookup_ranges.end());
}

// The formulas a barrier node goes after: those that do not themselves
// come after a formula whose references are known only when it runs
// (`after`, formulas_after_dynamic).
std::vector<std::uint32_t> before_dynamic_formulas(const std::vector<std::uint8_t>& after, std::size_t n) {
  std::vector<std::uint32_t> barrier;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (!after[i]) barrier.push_back(i);
  }
  return barrier;
}

}  // namespace

std::vector<std::uint8_t> formulas_after_dynamic(const DependencyGraph& g) {
  const std::size_t n = g.formula_count;
  std::vector<std::uint8_t> after(g.node_count, 0);
  std::vector<std::uint32_t> work;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (g.is_dynamic[i]) {
      after[i] = 1;
      work.push_back(i);
    }
  }
  while (!work.empty()) {
    const std::uint32_t v = work.back();
    work.pop_back();
    for (std::uint32_t d : g.dependents(v)) {
      if (!after[d]) {
        after[d] = 1;
        work.push_back(d);
      }
    }
  }
  after.resize(n);
  return after;
}

void DependencyGraph::formulas_in_rect(const core::SheetRange& rect, std::vector<std::uint32_t>& out) const {
  auto sit = std::lower_bound(sheets.begin(), sheets.end(), rect.sheet,
                              [](const SheetFormulas& f, std::uint64_t v) { return f.sheet < v; });
  if (sit == sheets.end() || sit->sheet != rect.sheet) return;
  auto it = std::lower_bound(sit->columns.begin(), sit->columns.end(), rect.range.start.col,
                             [](const ColumnFormulas& c, std::uint16_t col) { return c.col < col; });
  for (; it != sit->columns.end() && it->col <= rect.range.end.col; ++it) {
    const std::size_t a = it->first_at_or_after(rect.range.start.row);
    const std::size_t b = it->first_at_or_after(std::uint64_t{rect.range.end.row} + 1);
    if (a < b) out.insert(out.end(), it->ids.begin() + a, it->ids.begin() + b);
  }
}

DependencyGraph plan_precedents(FormulaTable& formulas, const core::Workbook& workbook, bool parallel,
                                bool calculate_volatile, formula::EvalCache* lookups) {
  DependencyGraph g;
  const std::size_t n = formulas.size();
  g.formula_count = n;
  g.is_dynamic.assign(n, 0);
  g.calls_out.assign(n, 0);
  build_column_index(formulas, g);
  const WorkbookView view(workbook);
  const std::vector<LegacyFill> fills = legacy_fills(formulas, workbook);
  const Planner planner(formulas, view, g, fills, lookups);

  // Jobs run in chunks; on one thread the formulas are one chunk.
  const std::size_t chunk_size = parallel ? 2048 : std::max<std::size_t>(n, 1);
  const std::size_t chunk_count = (n + chunk_size - 1) / chunk_size;
  std::vector<PlanChunk> chunks(chunk_count);
  std::vector<std::uint8_t> volatile_name(n, 0);
  auto run_chunk = [&](std::size_t c) {
    const std::size_t lo = c * chunk_size;
    plan_chunk(planner, lo, std::min(n, lo + chunk_size), chunks[c], g, volatile_name);
  };
  if (parallel) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, chunk_count, 1), [&](const tbb::blocked_range<std::size_t>& r) {
      for (std::size_t c = r.begin(); c != r.end(); ++c) run_chunk(c);
    });
  } else {
    for (std::size_t c = 0; c < chunk_count; ++c) run_chunk(c);
  }
  std::vector<std::uint32_t> counts, flat;
  join_chunks(chunks, chunk_size, n, g, counts, flat);
  g.plan_edges = flat.size();
  if (calculate_volatile) {
    for (std::size_t i = 0; i < n; ++i) {
      if (volatile_name[i]) formulas.is_volatile[i] = 1;
    }
  }

  // Segment trees no formula reads stand apart from every formula (the
  // usual case: formulas filled down that only read data): left out, the
  // graph is the formulas alone, and what walks it walks no more.
  if (std::none_of(flat.begin(), flat.end(), [n](std::uint32_t p) { return p >= n; })) {
    for (SheetFormulas& sf : g.sheets) {
      for (ColumnFormulas& c : sf.columns) c.segment_base = kNoSegments;
    }
    g.node_count = n;
  }
  build_edges(g, counts, flat, {}, false);
  if (std::find(g.is_dynamic.begin(), g.is_dynamic.end(), 1) == g.is_dynamic.end()) return g;

  // Formulas whose references are known only when they run go after every
  // formula they could read: a barrier node depends on every formula that
  // does not itself come after such a formula, and they depend on it.
  // The barrier adds no path between formulas: which come after a dynamic
  // one is the same with it.
  g.after_dynamic = formulas_after_dynamic(g);
  const std::vector<std::uint32_t> barrier = before_dynamic_formulas(g.after_dynamic, n);
  g.node_count += 1;
  build_edges(g, counts, flat, barrier, true);
  return g;
}

}  // namespace tabvell::calc
