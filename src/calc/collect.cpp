#include "calc/collect.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <numeric>
#include <set>

#include "calc/expr_walk.h"
#include "calc/parse_cache.h"

namespace tabvell::calc {

void referenced_sheets(const formula::Expr& tree, std::size_t sheet, const WorkbookView& view,
                       std::vector<std::size_t>& out) {
  using formula::Expr;
  std::deque<LetScope> scopes;
  NameExpansions expanded;
  std::vector<WalkItem> stack{{&tree, 0, nullptr}};
  auto add = [&](const std::optional<std::string>& name) {
    if (!name) return;
    if (auto s = view.resolve_sheet(*name)) out.push_back(*s);
  };
  while (!stack.empty()) {
    const WalkItem item = stack.back();
    const Expr* e = item.expr;
    const std::size_t depth = item.depth;
    stack.pop_back();
    switch (e->kind()) {
      case Expr::Kind::CellRef: add(e->get<formula::CellRefExpr>()->sheet); break;
      case Expr::Kind::RangeRef: add(e->get<formula::RangeRefExpr>()->sheet); break;
      case Expr::Kind::ColumnRange: add(e->get<formula::ColumnRangeExpr>()->sheet); break;
      case Expr::Kind::RowRange: add(e->get<formula::RowRangeExpr>()->sheet); break;
      case Expr::Kind::SheetSpanRef: {
        const auto* span = e->get<formula::SheetSpanRefExpr>();
        auto a = view.resolve_sheet(span->first_sheet), b = view.resolve_sheet(span->last_sheet);
        if (a && b) {
          for (std::size_t s = std::min(*a, *b); s <= std::max(*a, *b); ++s) out.push_back(s);
        }
        break;
      }
      case Expr::Kind::TableRef: {
        const auto* t = e->get<formula::TableRefExpr>();
        if (t->table) {
          const auto& sheets = view.workbook().worksheets();
          for (std::size_t i = 0; i < sheets.size(); ++i) {
            if (sheets[i].find_table_by_name(*t->table)) {
              out.push_back(i);
              break;
            }
          }
        }
        break;
      }
      case Expr::Kind::Name:
        // A name a LET around it binds is no defined name.
        if (depth < kMaxNameExpansion && !let_bound(item.scope, e->get<formula::NameExpr>()->name)) {
          const Expr* t = view.name_tree(e->get<formula::NameExpr>()->name, sheet);
          if (t && expanded.should_expand(t, depth)) stack.push_back({t, depth + 1, nullptr});
        }
        break;
      default: {
        if (const auto* call = e->get<formula::FunctionCallExpr>(); call && formula::is_binding_let_call(*call)) {
          push_let_arguments(*call, item, scopes, stack);
          break;
        }
        std::vector<const Expr*> children;
        push_children(*e, children);
        for (const Expr* c : children) stack.push_back({c, depth, item.scope});
        break;
      }
    }
  }
}

void collect_formulas(CalculationContext& context, const core::Workbook& workbook, CalculationStats& stats,
                      CalculationPlan* previous) {
  const CalculationOptions& options = context.options;
  const std::size_t sheet_count = workbook.worksheet_count();
  std::set<std::size_t> sheet_set;
  std::vector<std::size_t> pass;
  if (options.sheets.empty()) {
    for (std::size_t i = 0; i < sheet_count; ++i) sheet_set.insert(i);
  } else {
    sheet_set.insert(options.sheets.begin(), options.sheets.end());
  }
  pass.assign(sheet_set.begin(), sheet_set.end());
  const bool follow = !options.sheets.empty();
  const bool sequential_only = options.max_threads && *options.max_threads == 1;
  std::optional<WorkbookView> view;
  if (follow) view.emplace(workbook);

  // A sheet whose formulas have not changed since the plan kept on the
  // workbook was built lends that plan's trees: the sheets are the same
  // sheets (no sheet added, removed or renamed since) and the sheet's
  // formula revision is the same.
  const bool same_sheets = previous && previous->structure_revision == workbook.change_counter() &&
                           previous->sheet_names.size() == sheet_count && previous->collected.size() == sheet_count;
  auto lends = [&](std::size_t s) {
    const core::Worksheet& ws = workbook.worksheets()[s];
    return same_sheets && previous->collected[s] && previous->sheet_revisions[s] == ws.formula_generation() &&
           previous->sheet_names[s] == ws.name;
  };

  context.collected.assign(sheet_count, 0);
  context.parse_failures.assign(sheet_count, {});
  FormulaTable& table = context.formulas;
  // Every sheet of the calculation lends and no other sheet joins (the
  // usual repeated calculation): the whole table is taken over as it is.
  if (!follow && same_sheets) {
    bool all = true;
    for (std::size_t s = 0; s < sheet_count && all; ++s) {
      all = (sheet_set.count(s) != 0) == (previous->collected[s] != 0) && (!previous->collected[s] || lends(s));
    }
    if (all) {
      table = std::move(previous->formulas);
      for (std::size_t i = 0; i < table.size(); ++i) {
        table.is_volatile[i] = options.calculate_volatile && table.tree_volatile[i];
      }
      context.collected = previous->collected;
      context.parse_failures = previous->parse_failures;
      context.parse_cache = previous->parse_cache;
      stats.formula_count += table.size();
      for (const auto& failures : context.parse_failures) stats.errors += failures.size();
      return;
    }
  }

  context.parse_cache = std::make_shared<ParseCache>(previous ? previous->parse_cache : nullptr);
  ParseCache& cache = *context.parse_cache;
  struct Found {
    CellKey key;
    formula::Expr tree;
    bool tree_volatile;
    FormulaMode mode;
  };
  std::vector<Found> found;
  auto add = [&](std::size_t s, const CellKey& key, formula::Expr tree, bool tree_volatile, FormulaMode mode,
                 std::vector<std::size_t>& next) {
    if (follow) {
      std::vector<std::size_t> refs;
      referenced_sheets(tree, s, *view, refs);
      for (std::size_t r : refs) {
        if (sheet_set.insert(r).second) next.push_back(r);
      }
    }
    found.push_back(Found{key, std::move(tree), tree_volatile, mode});
    ++stats.formula_count;
  };
  while (!pass.empty()) {
    std::vector<std::size_t> next;
    for (std::size_t s : pass) {
      if (s >= sheet_count) continue;
      context.collected[s] = 1;
      if (lends(s)) {
        FormulaTable& old = previous->formulas;
        auto first = std::lower_bound(old.keys.begin(), old.keys.end(), CellKey{s, 0, 0});
        auto last = std::lower_bound(first, old.keys.end(), CellKey{s + 1, 0, 0});
        for (auto it = first; it != last; ++it) {
          const std::size_t i = static_cast<std::size_t>(it - old.keys.begin());
          add(s, *it, std::move(old.trees[i]), old.tree_volatile[i] != 0, old.modes[i], next);
        }
        context.parse_failures[s] = previous->parse_failures[s];
        stats.errors += previous->parse_failures[s].size();
        continue;
      }
      const core::Worksheet& ws = workbook.worksheets()[s];
      struct Cell {
        std::uint32_t row;
        std::uint16_t col;
        const std::string* text;
        FormulaMode mode;
      };
      std::vector<Cell> cells;
      cells.reserve(ws.formula_count());
      ws.formula_cells_iter([&](std::uint32_t r, std::uint16_t c, const core::Formula& f) {
        cells.push_back({r, c, &f.text, formula_mode(f)});
      });
      // The storage keeps no order; a fixed one keeps every run alike.
      std::sort(cells.begin(), cells.end(),
                [](const Cell& a, const Cell& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
      std::vector<ParsedFormula> parsed(cells.size());
      // Each task remembers the last shape it met, so that a run of
      // formulas filled down is answered without the shared cache.
      auto parse_range = [&](std::size_t begin, std::size_t end) {
        ParseMemo memo;
        for (std::size_t i = begin; i < end; ++i) {
          parsed[i] = parse_formula_cached(*cells[i].text, cells[i].row, true, cache, &memo);
        }
      };
      if (cells.size() < kParallelThreshold || sequential_only) {
        parse_range(0, cells.size());
      } else {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, cells.size(), 256),
                          [&](const tbb::blocked_range<std::size_t>& r) { parse_range(r.begin(), r.end()); });
      }
      for (std::size_t i = 0; i < cells.size(); ++i) {
        if (!parsed[i].tree) {
          // The cell keeps its value; the failure is counted and logged.
          ++stats.errors;
          context.parse_failures[s].push_back(
              {CellKey{s, cells[i].row, cells[i].col},
               parsed[i].error ? std::move(*parsed[i].error) : formula::FormulaError::parse("")});
          continue;
        }
        add(s, CellKey{s, cells[i].row, cells[i].col}, std::move(*parsed[i].tree), parsed[i].tree_volatile,
            cells[i].mode, next);
      }
    }
    pass = std::move(next);
  }
  cache.forget_previous();

  table.keys.clear();
  table.trees.clear();
  table.is_volatile.clear();
  table.tree_volatile.clear();
  table.modes.clear();
  table.keys.reserve(found.size());
  table.modes.reserve(found.size());
  table.trees.reserve(found.size());
  table.is_volatile.reserve(found.size());
  table.tree_volatile.reserve(found.size());
  auto by_key = [](const Found& a, const Found& b) { return a.key < b.key; };
  // Sheets are read in ascending order and each in row order, so the list
  // is nearly always sorted already (sheets that formulas read join later).
  if (!std::is_sorted(found.begin(), found.end(), by_key)) std::sort(found.begin(), found.end(), by_key);
  for (Found& f : found) {
    table.keys.push_back(f.key);
    table.trees.push_back(std::move(f.tree));
    table.tree_volatile.push_back(f.tree_volatile);
    table.modes.push_back(f.mode);
    table.is_volatile.push_back(options.calculate_volatile && f.tree_volatile);
  }
}

}  // namespace tabvell::calc
