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

void collect_formulas(CalculationContext& context, const core::Workbook& workbook, CalculationStats& stats) {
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

  ParseCache cache;
  struct Found {
    CellKey key;
    formula::Expr tree;
    bool is_volatile;
  };
  std::vector<Found> found;
  while (!pass.empty()) {
    std::vector<std::size_t> next;
    for (std::size_t s : pass) {
      if (s >= sheet_count) continue;
      const core::Worksheet& ws = workbook.worksheets()[s];
      struct Cell {
        std::uint32_t row;
        std::uint16_t col;
        const std::string* text;
      };
      std::vector<Cell> cells;
      cells.reserve(ws.formula_count());
      ws.formula_cells_iter([&](std::uint32_t r, std::uint16_t c, const core::Formula& f) {
        cells.push_back({r, c, &f.text});
      });
      // The storage keeps no order; a fixed one keeps every run alike.
      std::sort(cells.begin(), cells.end(),
                [](const Cell& a, const Cell& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
      std::vector<ParsedFormula> parsed(cells.size());
      auto parse_one = [&](std::size_t i) {
        parsed[i] = parse_formula_cached(*cells[i].text, cells[i].row, options.calculate_volatile, cache);
      };
      if (cells.size() < kParallelThreshold || sequential_only) {
        for (std::size_t i = 0; i < cells.size(); ++i) parse_one(i);
      } else {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, cells.size(), 256),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                            for (std::size_t i = r.begin(); i != r.end(); ++i) parse_one(i);
                          });
      }
      for (std::size_t i = 0; i < cells.size(); ++i) {
        if (!parsed[i].tree) {
          ++stats.errors;
          continue;
        }
        if (follow) {
          std::vector<std::size_t> refs;
          referenced_sheets(*parsed[i].tree, s, *view, refs);
          for (std::size_t r : refs) {
            if (sheet_set.insert(r).second) next.push_back(r);
          }
        }
        found.push_back(Found{CellKey{s, cells[i].row, cells[i].col}, std::move(*parsed[i].tree), parsed[i].is_volatile});
        ++stats.formula_count;
      }
    }
    pass = std::move(next);
  }

  std::vector<std::uint32_t> perm(found.size());
  std::iota(perm.begin(), perm.end(), 0u);
  std::sort(perm.begin(), perm.end(), [&](std::uint32_t a, std::uint32_t b) { return found[a].key < found[b].key; });
  FormulaTable& table = context.formulas;
  table.keys.clear();
  table.trees.clear();
  table.is_volatile.clear();
  table.keys.reserve(found.size());
  table.trees.reserve(found.size());
  table.is_volatile.reserve(found.size());
  for (std::uint32_t i : perm) {
    table.keys.push_back(found[i].key);
    table.trees.push_back(std::move(found[i].tree));
    table.is_volatile.push_back(found[i].is_volatile);
  }
}

}  // namespace tabvell::calc
