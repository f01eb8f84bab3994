// The planner's first half at work, shared by its units: what one formula
// reads, found by the planner's one walk (read_walk.h) with the sink of
// planner_walk.cpp, or, for the formulas filled down whose tree reads only
// plain references, from the tree's shape (planner_shapes.cpp) moved to
// each formula's row. precedents.cpp runs it over every formula and builds
// the graph.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/fresh_memory.h"
#include "calc/plan.h"
#include "calc/read_walk.h"
#include "calc/references.h"
#include "formula/eval/eval_context.h"

namespace tabvell::calc {

// A range meeting at most this many of a column's formulas lists them
// directly rather than through the column's segment tree.
inline constexpr std::size_t kDirectEdges = 16;

inline core::SheetRange whole_rows(std::uint64_t sheet, std::uint32_t r1, std::uint32_t r2) {
  return core::sheet_range(sheet, r1, 0, r2, core::kMaxColumn);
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

// What the planner gives for a run of formulas, its lists kept flat; the
// runs are joined in index order. A direct shape's fixed rectangles are
// listed once (list k spans [fixed_offsets[k], fixed_offsets[k + 1]) of
// `fixed_ranges`), and `fixed_of` gives each formula 1 + its shape's list
// index, or 0.
struct PlanLists {
  // Per formula, how many precedents and rectangles of its own it has.
  // Both lists start at the first formula that has any: before it every
  // count is 0, and formulas that read data only through their shapes'
  // fixed lists (lookups typed cell by cell) leave them empty.
  std::vector<std::uint32_t> prec_counts, prec;
  std::vector<std::uint32_t> range_counts;
  std::vector<core::SheetRange> ranges, folded;
  std::vector<std::uint32_t> fixed_of;
  std::vector<std::uint32_t> fixed_offsets{0};
  std::vector<core::SheetRange> fixed_ranges;
  std::size_t formulas = 0;  // formulas whose counts were noted
  std::size_t room = 0;      // formulas the chunk holds

  // Notes the counts of the next formula.
  void note_counts(std::uint32_t precedents, std::uint32_t rectangles) {
    if (prec_counts.empty() && range_counts.empty()) {
      if ((precedents | rectangles) == 0) {
        ++formulas;
        return;
      }
      // Room for the chunk's formulas at once, not grown through lists
      // thrown away (fresh memory each).
      reserve_populated(prec_counts, room);
      reserve_populated(range_counts, room);
      prec_counts.assign(formulas, 0);
      range_counts.assign(formulas, 0);
    }
    prec_counts.push_back(precedents);
    range_counts.push_back(rectangles);
    ++formulas;
  }
  // The count of rectangles of the chunk's formula `k` (noted already).
  std::uint32_t range_count(std::size_t k) const { return range_counts.empty() ? 0 : range_counts[k]; }

  // Room in `list` (`prec` or `ranges`) for `more` entries of the formula
  // whose counts come next. Short of it (at the chunk's first formula, for
  // one), the list takes room for what the chunk's formulas still to come
  // would add at the rate met so far (at most four each), and a sixteenth
  // more for those that read a cell more (the first of a column filled
  // down often reads a value where the rest read the formula above):
  // doubling copies a list of a million entries step by step, each copy
  // into fresh memory, and ends with room for twice what it holds.
  template <class T>
  void room_for(std::vector<T>& list, std::size_t more) const {
    const std::size_t need = list.size() + more;
    if (need <= list.capacity()) return;
    const std::size_t met = formulas + 1;
    const std::size_t left = room > met ? room - met : 0;
    const std::size_t rate = std::min<std::size_t>((need + met - 1) / met, 4);
    list.reserve(need + left * rate + left / 16 + 16);
  }

  // Names the fixed list (0: none) of the formula whose counts were noted
  // last. `fixed_of` starts at the first formula that has one: before it,
  // every formula has none.
  void name_fixed(std::uint32_t list) {
    if (list == 0 && fixed_of.empty()) return;
    if (fixed_of.empty()) reserve_populated(fixed_of, room);
    if (fixed_of.size() + 1 != formulas) fixed_of.resize(formulas - 1, 0);
    fixed_of.push_back(list);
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
  std::vector<std::pair<const formula::Expr*, std::optional<std::size_t>>> refs;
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
  // A direct shape's rectangles whose rows are all fixed: every formula of
  // it reads them wherever it stands, and they are listed once for all of
  // them (`fixed_list`: 1 + the list's index among the lists of the task
  // planning them, 0 until it lists them).
  std::vector<core::SheetRange> fixed;
  mutable std::uint32_t fixed_list = 0;
  // Not plain, but made only of literals, operators and calls, with a
  // computed reference and no reference outside where one starts
  // (SUM(OFFSET(A5,0,0,1,2)), SUM(INDIRECT("A5:B5"))): every formula of it
  // reads nothing the planner can see, and is dynamic, with no walk.
  bool computed_only = false;
};

// What a walk needs besides its output, kept by the task that runs many
// walks so that a walk allocates nothing once they have grown.
struct WalkScratch {
  ReadWalkState walk;
  // The trees of names with relative references as the walked formula's
  // cell reads them, made when one is met.
  std::deque<formula::Expr> moved_names;
  // The shapes met by this task, for the formulas of `shapes_sheet`; and
  // of INDEX position arguments that fold (`plain` false: walked each time).
  std::unordered_map<const formula::Expr*, ShapeReads> shapes;
  std::unordered_map<const formula::Expr*, ShapeReads> folds;
  std::uint64_t shapes_sheet = 0;
  // The shape met last in each column (columns share slots sixteen apart):
  // formulas are met row by row, so those filled down side by side come in
  // turns, a tree per column, each found here without a look-up.
  struct Recent {
    const formula::Expr* tree = nullptr;
    const ShapeReads* shape = nullptr;
  };
  static constexpr std::size_t kRecent = 16;
  std::array<Recent, kRecent> recent{};
  // What folding an INDEX position needs while this scratch's walk is
  // under way: a walk of its own and its output.
  std::unique_ptr<WalkScratch> fold;
  JobOutput probe;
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

  // The shape of formula `index`'s tree on its sheet,
  // worked out the first time this task meets it (planner_shapes.cpp).
  const ShapeReads& shape_of(std::uint32_t index, WalkScratch& scratch) const;
  // Plans the run of formulas from `index` (before `end`, on its sheet)
  // whose shapes are direct: each formula's rectangles that move with it
  // are appended to `out.ranges` and the formulas it reads to `out.prec`,
  // their counts noted in `out` (PlanLists::note_counts), and its
  // shape's fixed rectangles are named in `out.fixed_of`. Formulas filled
  // down mostly are direct (reading data, or the cells beside or above
  // them), and each only moves its shape's references to its row, finding
  // what run() would find. Gives the end of the run planned (`index` when
  // its shape is not direct).
  std::size_t run_direct(std::size_t index, std::size_t end, WalkScratch& scratch, PlanLists& out) const;
  // What formula `index` reads, into `out` (cleared first).
  void run(std::uint32_t index, JobOutput& out, WalkScratch& scratch) const;

  // The walk of one tree (and the names it uses) in formula order; the
  // tree's relative rows are read at `shift`, those of names where written
  // (planner_walk.cpp). `fold`: INDEX positions known now narrow what it
  // reads. `strict`: the walk ends, giving false, at anything but
  // references written in the tree (for a lookup folded ahead of time).
  bool walk(const formula::Expr& root, const CellKey& cell, std::int64_t shift, JobOutput& out, bool fold,
            WalkScratch& scratch, bool strict = false) const;
  // INDEX over a range: the whole range is read as written, but only the
  // formula cells of the row and column it picks are edges when the picks
  // are known now.
  void index_call(const formula::FunctionCallExpr& call, const formula::Expr& whole, const CellKey& cell,
                  std::int64_t shift, JobOutput& out, WalkScratch& scratch, bool fold) const;
  // The position a MATCH-like argument of INDEX gives, found now; none when
  // it cannot be known before the formula runs.
  std::optional<std::uint64_t> fold_position(const formula::Expr& arg, const CellKey& cell, std::int64_t shift,
                                             std::vector<core::SheetRange>& read, WalkScratch& scratch) const;

  // What a tree made only of plain references, operators and calls reads
  // (ShapeReads::plain false for any other tree). `with_index`: INDEX calls
  // over a range are taken in (for a formula's own walk, where their
  // positions may be folded).
  ShapeReads shape_reads(const formula::Expr& tree, std::uint64_t sheet, WalkScratch& scratch, bool with_index) const;

  // --- the graph's formulas, found by place --------------------------------
  const SheetFormulas* sheet(std::uint64_t s) const {
    auto it = std::lower_bound(graph_.sheets.begin(), graph_.sheets.end(), s,
                               [](const SheetFormulas& f, std::uint64_t v) { return f.sheet < v; });
    return it != graph_.sheets.end() && it->sheet == s ? &*it : nullptr;
  }

  // The rectangle of a plain reference node on sheet `s`, its relative rows
  // read at `shift`; none for other nodes.
  static std::optional<core::SheetRange> rect_on(const formula::Expr& e, std::size_t s, std::int64_t shift) {
    switch (e.kind()) {
      case formula::Expr::Kind::CellRef: {
        const auto* c = e.get<formula::CellRefExpr>();
        const std::uint32_t row = formula::row_at_shift(c->address.row, c->address.row_absolute, shift);
        return core::sheet_range(s, row, c->address.col, row, c->address.col);
      }
      case formula::Expr::Kind::RangeRef: {
        formula::CellAddress start, end;
        formula::range_at_shift(*e.get<formula::RangeRefExpr>(), shift, start, end);
        return core::sheet_range(s, start.row, start.col, end.row, end.col);
      }
      case formula::Expr::Kind::ColumnRange: {
        const auto* r = e.get<formula::ColumnRangeExpr>();
        return core::sheet_range(s, 0, r->start_col, core::kMaxRow, r->end_col);
      }
      case formula::Expr::Kind::RowRange: {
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
  std::optional<core::SheetRange> plain_rect(const formula::Expr& e, const CellKey& cell, std::int64_t shift) const {
    const std::optional<std::string>* name = written_sheet(e);
    if (!name) return std::nullopt;
    auto s = view_.resolve_sheet(*name, cell.sheet);
    if (!s) return std::nullopt;
    return rect_on(e, *s, shift);
  }

  // The sheet name written in a plain reference node (empty: the formula's
  // own sheet); null for other nodes.
  static const std::optional<std::string>* written_sheet(const formula::Expr& e) {
    switch (e.kind()) {
      case formula::Expr::Kind::CellRef: return &e.get<formula::CellRefExpr>()->sheet;
      case formula::Expr::Kind::RangeRef: return &e.get<formula::RangeRefExpr>()->sheet;
      case formula::Expr::Kind::ColumnRange: return &e.get<formula::ColumnRangeExpr>()->sheet;
      case formula::Expr::Kind::RowRange: return &e.get<formula::RowRangeExpr>()->sheet;
      default: return nullptr;
    }
  }

  // Whether a formula stands in any column a plain reference node (or an
  // INDEX call, taken as meeting some) reads on sheet `s`, whatever its rows.
  bool columns_hold_formulas(const formula::Expr& e, std::size_t s) const {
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

  const WorkbookView& view() const { return view_; }

 private:
  // Whether a plain shape's formulas can be planned reference by reference
  // (see ShapeReads::direct), and its references as they move.
  void mark_direct(ShapeReads& reads) const;
  // Marks the references a reference before them repeats: the same
  // reference, written alike (relative and absolute parts included), on the
  // same sheet. Shapes with many references are left as they are.
  static void mark_repeats(ShapeReads& reads);

  const FormulaTable& formulas_;
  const WorkbookView& view_;
  const DependencyGraph& graph_;
  const std::vector<LegacyFill>& fills_;
  formula::EvalCache* cache_;
};

}  // namespace tabvell::calc
