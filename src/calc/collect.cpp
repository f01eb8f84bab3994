#include "calc/collect.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <span>
#include <unordered_set>

#include "base/fresh_memory.h"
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

namespace {

// A formula cell of a sheet being collected.
struct Cell {
  std::uint64_t at;  // row << 16 | column
  std::string_view text;
  // Read from a file that does not mark it as a dynamic array (its mode is
  // told from its text when it is parsed: the text is not read before).
  bool legacy;
};

// Looks up the formula of each position given, in batches: a look-up
// waits on three loads from all over memory (the bucket, the node before
// the bucket's first, the node), and one after another they would wait in
// turn. A batch first reaches every position's first node, each reach
// independent of the others, so that the loads of the whole batch are in
// flight at once; the look-ups then find them at hand.
class FormulaLookups {
 public:
  using Map = std::unordered_map<std::uint64_t, core::Formula>;
  FormulaLookups(const Map& formulas, std::vector<Cell>& out) : formulas_(formulas), out_(out) {}
  ~FormulaLookups() { flush(); }
  FormulaLookups(const FormulaLookups&) = delete;
  FormulaLookups& operator=(const FormulaLookups&) = delete;

  void add(std::uint64_t at) {
    keys_[count_++] = at;
    if (count_ == kBatch) flush();
  }

  // Look-ups made at once (each add past it looks the batch up).
  static constexpr std::size_t kBatch = 32;

 private:
  void flush() {
    for (std::size_t k = 0; k < count_; ++k) {
      buckets_[k] = formulas_.bucket(keys_[k]);
      auto node = formulas_.begin(buckets_[k]);
      if (node != formulas_.end(buckets_[k])) {
        // The node's key, then its formula, which reaches into the next line.
        const char* at = reinterpret_cast<const char*>(&*node);
        __builtin_prefetch(at);
        __builtin_prefetch(at + sizeof(*node) - 1);
      }
    }
    // Each key looked for in the bucket found above: its place is not
    // worked out again (a division by the bucket count, per key).
    for (std::size_t k = 0; k < count_; ++k) {
      const std::uint64_t key = keys_[k];
      for (auto node = formulas_.begin(buckets_[k]), end = formulas_.end(buckets_[k]); node != end; ++node) {
        if (node->first == key) {
          out_.push_back({key, node->second.text, node->second.legacy});
          break;
        }
      }
    }
    count_ = 0;
  }

  const Map& formulas_;
  std::vector<Cell>& out_;
  std::uint64_t keys_[kBatch];
  std::size_t buckets_[kBatch];
  std::size_t count_ = 0;
};

// The formula cells of a sheet in (row, column) order, met by walking the
// stored cells row by row and looking each up in the formula map: on the
// pool the rows are split among its threads; each part comes out in order,
// and no sort is needed. A formula whose cell is not stored (an Empty result on an
// unstyled cell) is not met this way: when fewer formulas are met than the
// map holds, none is given and the caller reads the map whole. Neither is
// it when most stored cells hold no formula: every stored cell costs a
// look-up, and a few formulas are sorted sooner.
std::optional<std::vector<Cell>> gather_cells_by_rows(const core::Worksheet& ws, bool parallel) {
  const core::CellStorage& store = ws.cells();
  const auto& formulas = store.formulas();
  // On one thread the map's nodes may be walked instead, a wait on memory
  // per formula, but one wait after another: cheaper than a look-up per
  // stored cell, batched, unless most stored cells hold formulas.
  if (formulas.size() * (parallel ? 4 : 3) < store.cell_count() * (parallel ? 1 : 2)) return std::nullopt;
  std::vector<Cell> cells;
  const std::optional<std::uint32_t> last = store.last_stored_row();
  if (!last) return formulas.empty() ? std::optional(std::move(cells)) : std::nullopt;
  auto walk = [&](std::uint32_t first, std::uint32_t end_row, std::vector<Cell>& out) {
    FormulaLookups lookups(formulas, out);
    store.for_each_stored_row(first, end_row, [&](std::uint32_t row, auto entries) {
      for (const core::CellStorage::Entry& e : entries) lookups.add((std::uint64_t{row} << 16) | e.col);
      return true;
    });
  };
  if (!parallel) {
    cells.reserve(formulas.size());
    walk(0, *last, cells);
  } else {
    constexpr std::uint32_t kRowsPerPart = 2048;
    const std::size_t parts_count = std::size_t{*last} / kRowsPerPart + 1;
    std::vector<std::vector<Cell>> parts(parts_count);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, parts_count, 1),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                        for (std::size_t p = r.begin(); p != r.end(); ++p) {
                          const auto first = static_cast<std::uint32_t>(p * kRowsPerPart);
                          walk(first, std::min<std::uint32_t>(*last, first + (kRowsPerPart - 1)), parts[p]);
                        }
                      });
    std::vector<std::size_t> offsets(parts_count + 1, 0);
    for (std::size_t p = 0; p < parts_count; ++p) offsets[p + 1] = offsets[p] + parts[p].size();
    if (offsets.back() != formulas.size()) return std::nullopt;
    cells.resize(offsets.back());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, parts_count, 16),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                        for (std::size_t p = r.begin(); p != r.end(); ++p) {
                          std::copy(parts[p].begin(), parts[p].end(), cells.begin() + offsets[p]);
                        }
                      });
  }
  if (cells.size() != formulas.size()) return std::nullopt;
  return cells;
}

// Calls `met` with each formula cell of the map, one thread walking its
// nodes. The walk is a chain of loads, each waiting for the one before. The
// nodes were allocated one after another, so the next ones usually lie as
// far apart as the last two did: those places are asked for ahead (a wrong
// guess only costs the look).
template <class F>
void walk_formula_nodes(const std::unordered_map<std::uint64_t, core::Formula>& formulas, F&& met) {
  const char* last = nullptr;
  for (const auto& node : formulas) {
    const char* here = reinterpret_cast<const char*>(&node);
    if (last != nullptr) {
      const char* ahead = here + 16 * (here - last);
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + 64);
    }
    last = here;
    met(Cell{node.first, node.second.text, node.second.legacy});
  }
}

// The formula cells of a sheet, read on the pool: the storage is a hash
// map, whose nodes lie all over memory, read bucket range by bucket range,
// many reads in flight at once.
std::vector<Cell> gather_cells_on_pool(const core::Worksheet& ws) {
  const auto& formulas = ws.cells().formulas();
  std::vector<Cell> cells;
  tbb::enumerable_thread_specific<std::vector<Cell>> parts;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, formulas.bucket_count(), 4096),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      std::vector<Cell>& part = parts.local();
                      for (std::size_t b = r.begin(); b != r.end(); ++b) {
                        for (auto it = formulas.begin(b); it != formulas.end(b); ++it) {
                          part.push_back({it->first, it->second.text, it->second.legacy});
                        }
                      }
                    });
  cells.reserve(formulas.size());
  for (const std::vector<Cell>& part : parts) cells.insert(cells.end(), part.begin(), part.end());
  return cells;
}

// Where each of `n` cells stands in (row, column) order (`at(i)`: cell i's
// row << 16 | column): its index among the cells sorted by position.
// Formulas fill rows densely as a rule: they are counted into their rows
// (one pass, whatever their number), and the cells of a row that holds
// several are put in column order. Only indexes move, not the cells.
template <class At>
std::vector<std::uint32_t> places_by_position(std::size_t n, At at, bool parallel) {
  std::vector<std::uint32_t> place(n);
  auto by_position = [&](std::uint32_t a, std::uint32_t b) { return at(a) < at(b); };
  std::uint64_t first_row = n == 0 ? 0 : at(0) >> 16, last_row = 0;
  bool one_column = true;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t row = at(i) >> 16;
    first_row = std::min(first_row, row);
    last_row = std::max(last_row, row);
    one_column = one_column && (at(i) & 0xFFFF) == (at(0) & 0xFFFF);
  }
  // One column filled down without a gap (its cells, all on rows of their
  // own, span as many rows as there are cells): each cell's place is its
  // row's distance from the first.
  if (one_column && n != 0 && last_row - first_row + 1 == n) {
    for (std::size_t i = 0; i < n; ++i) place[i] = static_cast<std::uint32_t>((at(i) >> 16) - first_row);
    return place;
  }
  if (n < 4096 || last_row >= 4 * std::uint64_t{n}) {
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    if (parallel) {
      tbb::parallel_sort(order.begin(), order.end(), by_position);
    } else {
      std::sort(order.begin(), order.end(), by_position);
    }
    for (std::size_t p = 0; p < n; ++p) place[order[p]] = static_cast<std::uint32_t>(p);
    return place;
  }
  // next[r]: the first place of row r, then of the cell of row r met next.
  std::vector<std::uint32_t> next(static_cast<std::size_t>(last_row) + 2, 0);
  for (std::size_t i = 0; i < n; ++i) ++next[(at(i) >> 16) + 1];
  std::size_t rows = 0;
  for (std::size_t r = 1; r < next.size(); ++r) {
    rows += next[r] != 0;
    next[r] += next[r - 1];
  }
  for (std::size_t i = 0; i < n; ++i) place[i] = next[at(i) >> 16]++;
  if (rows == n) return place;
  // Rows of several cells: their places (now next[r - 1] up to next[r])
  // given again in column order.
  std::vector<std::uint32_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[place[i]] = static_cast<std::uint32_t>(i);
  for (std::size_t r = 0; r + 1 < next.size(); ++r) {
    const std::uint32_t begin = r == 0 ? 0 : next[r - 1], end = next[r];
    if (end - begin < 2) continue;
    std::sort(order.begin() + begin, order.begin() + end, by_position);
    for (std::uint32_t p = begin; p < end; ++p) place[order[p]] = p;
  }
  return place;
}

// The formula cells of a sheet in (row, column) order, the map read on the
// pool: met bucket by bucket, in no order a run of formulas keeps, they are
// put in order before they are parsed.
std::vector<Cell> sorted_cells_on_pool(const core::Worksheet& ws) {
  std::vector<Cell> cells = gather_cells_on_pool(ws);
  const std::vector<std::uint32_t> place =
      places_by_position(cells.size(), [&](std::size_t i) { return cells[i].at; }, true);
  std::vector<Cell> sorted(cells.size());
  tbb::parallel_for(std::size_t{0}, cells.size(), [&](std::size_t i) { sorted[place[i]] = cells[i]; });
  return sorted;
}

// The formulas of one sheet, in (row, column) order.
struct SheetBlock {
  std::vector<CellKey> keys;
  std::vector<const formula::Expr*> trees;
  std::vector<std::int32_t> row_shifts;
  std::vector<std::uint8_t> tree_volatile;
  std::vector<FormulaMode> modes;
  // As FormulaTable::constant_at and constants.
  std::vector<std::uint32_t> constant_at;
  std::vector<formula::FormulaValue> constants;
  std::size_t size() const { return keys.size(); }
  // (Filled whole straight after: their room is mapped at once.)
  void resize(std::size_t n) {
    resize_populated(keys, n);
    resize_populated(trees, n);
    resize_populated(row_shifts, n);
    resize_populated(tree_volatile, n);
    resize_populated(modes, n);
  }
};

// Takes the formulas that failed to parse (by place) out of the block into
// `failures`, in cell order: the cells keep their values and take no part.
void drop_failures(SheetBlock& b, std::vector<std::pair<std::size_t, formula::FormulaError>>& failed,
                   std::vector<ParseFailure>& failures) {
  std::sort(failed.begin(), failed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::size_t out = 0, f = 0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (f < failed.size() && failed[f].first == i) {
      failures.push_back({b.keys[i], std::move(failed[f].second)});
      ++f;
      continue;
    }
    b.keys[out] = b.keys[i];
    b.trees[out] = b.trees[i];
    if (!b.constant_at.empty()) b.constant_at[out] = b.constant_at[i];
    b.row_shifts[out] = b.row_shifts[i];
    b.tree_volatile[out] = b.tree_volatile[i];
    b.modes[out] = b.modes[i];
    ++out;
  }
  b.resize(out);
  if (!b.constant_at.empty()) b.constant_at.resize(out);
}

// Puts the constants noted for the cells of a block (`noted`: a cell's
// place and where its constants start, in the order they were added) in
// the order of the cells, as the formula table keeps them.
void lay_out_constants(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& noted, SheetBlock& b) {
  assign_populated(b.constant_at, b.size(), FormulaTable::kOwnLiterals);
  bool in_order = true;
  for (std::size_t k = 0; k < noted.size(); ++k) {
    b.constant_at[noted[k].first] = noted[k].second;
    in_order = in_order && (k == 0 || noted[k - 1].first < noted[k].first);
  }
  if (in_order) return;
  // Met out of order (walking a map): each cell's stretch, cell by cell.
  std::vector<std::uint32_t> last(b.size(), 0);
  for (std::size_t k = 0; k < noted.size(); ++k) {
    last[noted[k].first] =
        k + 1 < noted.size() ? noted[k + 1].second : static_cast<std::uint32_t>(b.constants.size());
  }
  std::vector<formula::FormulaValue> laid;
  laid.reserve(b.constants.size());
  for (std::size_t at = 0; at < b.size(); ++at) {
    const std::uint32_t first = b.constant_at[at];
    if (first == FormulaTable::kOwnLiterals) continue;
    b.constant_at[at] = static_cast<std::uint32_t>(laid.size());
    for (std::uint32_t v = first; v < last[at]; ++v) laid.push_back(std::move(b.constants[v]));
  }
  b.constants = std::move(laid);
}

// What parsing gave one formula cell, before it is put in its block.
struct ParsedCell {
  CellKey key;
  const formula::Expr* tree;
  bool own_constants;  // the cell gives the tree's literals values of its own
  std::int32_t row_shift;
  std::uint8_t tree_volatile;
  FormulaMode mode;
};

// Where the formulas of a sheet that knows where they lie
// (core::FormulaRun) go in (row, column) order: its runs column by column,
// each column's from the top (`order`), and for each row from `top` the
// place of its next cell (`next`), counted from the runs.
struct RunLayout {
  std::vector<const core::FormulaRun*> order;
  std::vector<std::uint32_t> next;
  std::uint32_t top = 0;
  std::uint64_t shared = 0;  // cells in filled-down runs
};

// The layout of the sheet's runs; none when it knows no runs, when they do
// not hold exactly its formulas or when two of them overlap (they would
// give two cells one place and leave another's empty).
std::optional<RunLayout> lay_out_runs(const core::Worksheet& ws) {
  const std::vector<core::FormulaRun>* runs = ws.formula_runs();
  if (!runs || runs->empty()) return std::nullopt;
  RunLayout out;
  std::uint64_t total = 0;
  std::uint32_t bottom = 0;
  out.top = runs->front().first_row;
  for (const core::FormulaRun& r : *runs) {
    if (r.last_row < r.first_row) return std::nullopt;
    total += r.length();
    if (r.shared) out.shared += r.length();
    out.top = std::min(out.top, r.first_row);
    bottom = std::max(bottom, r.last_row);
  }
  if (total != ws.cells().formulas().size()) return std::nullopt;
  // Taken column by column, each column's runs from the top, the cells of
  // a row come in column order.
  out.order.resize(runs->size());
  for (std::size_t i = 0; i < out.order.size(); ++i) out.order[i] = &(*runs)[i];
  std::sort(out.order.begin(), out.order.end(), [](const core::FormulaRun* x, const core::FormulaRun* y) {
    return x->col != y->col ? x->col < y->col : x->first_row < y->first_row;
  });
  for (std::size_t i = 1; i < out.order.size(); ++i) {
    if (out.order[i - 1]->col == out.order[i]->col && out.order[i - 1]->last_row >= out.order[i]->first_row) {
      return std::nullopt;
    }
  }
  // next[r - top]: the place of row r's next cell, from the count of cells
  // each row holds (runs add one to each of their rows: a difference taken
  // at their ends, summed down).
  const std::size_t rows = std::size_t{bottom} - out.top + 1;
  out.next.assign(rows + 1, 0);
  for (const core::FormulaRun& r : *runs) {
    ++out.next[r.first_row - out.top];
    --out.next[std::size_t{r.last_row} - out.top + 1];
  }
  std::uint32_t count = 0, place = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    count += out.next[i];
    out.next[i] = place;
    place += count;
  }
  return out;
}

// Where the formula cells of sheet `s` lie, in (row, column) order, from
// its runs, as the keys of block `b` (sized for them): the keys the cells
// are stored with, so no list of positions is made beside them. False when
// the runs do not hold exactly the sheet's formulas.
bool keys_by_runs(const core::Worksheet& ws, std::size_t s, SheetBlock& b) {
  std::optional<RunLayout> layout = lay_out_runs(ws);
  if (!layout) return false;
  b.resize(ws.cells().formulas().size());
  for (const core::FormulaRun* r : layout->order) {
    for (std::uint32_t row = r->first_row; row <= r->last_row; ++row) {
      b.keys[layout->next[row - layout->top]++] = CellKey{s, row, r->col};
    }
  }
  return true;
}

// Asks for a formula text's bytes ahead of its parse: texts lie all over
// memory, and a short one often straddles two cache lines.
inline void prefetch_text(std::string_view text) {
  if (text.empty()) return;
  const char* first = text.data();
  const char* last = first + text.size() - 1;
  for (const char* p = first; p < last; p += 64) __builtin_prefetch(p);
  __builtin_prefetch(last);
}

// The formulas of a sheet that knows where they lie (core::FormulaRun),
// without walking its formula map: a filled-down run is answered by its
// first and last cells, which when they share one shape (the same tree
// with its literals as they stand, their row shifts as far apart as their
// rows) give every cell between it at its own row; every other cell is looked up and parsed. Each cell goes
// straight to its place in (row, column) order, counted from the runs.
// False, with nothing stored, when the sheet knows no runs, when they do
// not pay (mostly texts of their own: those are met in (row, column) order
// instead, a batch at a time: parse_sheet) or when a run names a cell without a
// formula.
template <class ParseCell, class Store>
bool parse_sheet_by_runs(const core::Worksheet& ws, ParseCell& parse_cell, Store& store,
                         SheetBlock& b, std::vector<std::pair<std::size_t, formula::FormulaError>>& failed) {
  const auto& formulas = ws.cells().formulas();
  // Runs mostly not filled down do not pay: told before they are laid out.
  const std::vector<core::FormulaRun>* runs = ws.formula_runs();
  if (!runs) return false;
  std::uint64_t shared = 0;
  for (const core::FormulaRun& r : *runs) shared += r.shared && r.last_row >= r.first_row ? r.length() : 0;
  if (2 * shared < formulas.size()) return false;
  std::optional<RunLayout> layout = lay_out_runs(ws);
  if (!layout || 2 * layout->shared < formulas.size()) return false;
  const std::vector<const core::FormulaRun*>& order = layout->order;
  std::vector<std::uint32_t>& next = layout->next;
  const std::uint32_t top = layout->top;
  auto cell_at = [&](std::uint32_t row, std::uint16_t col) -> std::optional<Cell> {
    auto it = formulas.find(core::position_key(row, col));
    if (it == formulas.end()) return std::nullopt;
    return Cell{it->first, it->second.text, it->second.legacy};
  };
  b.resize(formulas.size());
  ParseMemo memo;
  std::vector<Cell> cells;
  auto give_up = [&] {
    failed.clear();
    return false;
  };
  for (const core::FormulaRun* run : order) {
    const core::FormulaRun& r = *run;
    if (r.shared) {
      const std::optional<Cell> first = cell_at(r.first_row, r.col), last = cell_at(r.last_row, r.col);
      if (!first || !last) return give_up();
      ParsedCell a = parse_cell(*first, memo, nullptr), z = parse_cell(*last, memo, nullptr);
      if (a.tree && a.tree == z.tree && !a.own_constants && !z.own_constants && a.mode == z.mode &&
          std::int64_t{z.row_shift} - a.row_shift == std::int64_t{r.last_row} - r.first_row) {
        const std::int32_t shift = a.row_shift;
        for (std::uint32_t i = 0; i < r.length(); ++i) {
          a.key.row = r.first_row + i;
          a.row_shift = shift + static_cast<std::int32_t>(i);
          store(next[a.key.row - top]++, a);
        }
        continue;
      }
      // Not one shape after all: each cell on its own.
    }
    cells.clear();
    {
      FormulaLookups lookups(formulas, cells);
      for (std::uint32_t row = r.first_row; row <= r.last_row; ++row) lookups.add(core::position_key(row, r.col));
    }
    if (cells.size() != r.length()) return give_up();
    for (const Cell& c : cells) {
      const std::size_t at = next[(c.at >> 16) - top]++;
      store(at, parse_cell(c, memo, &at));
    }
  }
  return true;
}

// On one thread the runs say where the formulas lie (the keys of `b`, in
// row and column order: keys_by_runs): they are looked up a batch at a time
// (the batch's look-ups in flight at once, then its texts asked for) and
// each batch parsed straight away, no list of every cell made first (fresh
// memory the first calculation would touch page by page); a cell
// `typed_cell` does not answer and store goes to `parse_cell`. False when a
// run names a cell without a formula.
template <class ParseCell, class TypedCell, class Store>
bool parse_sheet_by_positions(const core::Worksheet& ws, ParseCell& parse_cell, TypedCell& typed_cell, Store& store,
                              SheetBlock& b) {
  const auto& formulas = ws.cells().formulas();
  const std::size_t n = b.size();
  ParseMemo memo;
  std::size_t first = 0;
  // Formulas stored in (row, column) order, as a file gives them, are met
  // in the order they were stored, each entry straight from the list: no
  // look-up, and the entries and texts a little ahead fetched meanwhile.
  // From the first cell stored out of order on, the rest are looked up.
  if (const auto* order = ws.cells().formulas_in_order(); order && order->size() == n) {
    const core::CellStorage::FormulaOrder& entries = *order;
    constexpr std::size_t kEntriesAhead = 32, kTextsAhead = 16;
    for (; first < n; ++first) {
      if (first + kEntriesAhead < n) __builtin_prefetch(entries[first + kEntriesAhead]);
      if (first + kTextsAhead < n) __builtin_prefetch(entries[first + kTextsAhead]->second.text.view().data());
      const core::CellStorage::FormulaEntry& e = *entries[first];
      if (e.first != core::position_key(b.keys[first].row, b.keys[first].col)) break;
      const Cell c{e.first, e.second.text, e.second.legacy};
      if (!typed_cell(c, memo, first)) store(first, parse_cell(c, memo, &first));
    }
  }
  std::vector<Cell> batch;
  for (; first < n; first += FormulaLookups::kBatch) {
    const std::size_t end = std::min(n, first + FormulaLookups::kBatch);
    batch.clear();
    {
      FormulaLookups lookups(formulas, batch);
      for (std::size_t k = first; k < end; ++k) lookups.add(core::position_key(b.keys[k].row, b.keys[k].col));
    }
    if (batch.size() != end - first) return false;
    for (const Cell& c : batch) prefetch_text(c.text);
    for (std::size_t k = first; k < end; ++k) {
      if (!typed_cell(batch[k - first], memo, k)) store(k, parse_cell(batch[k - first], memo, &k));
    }
  }
  return true;
}

// Parses the formulas of sheet `s` into `b`; those that fail go to
// `failures` and are counted as errors.
void parse_sheet(std::size_t s, const core::Worksheet& ws, bool sequential_only, ParseCache& cache, SheetBlock& b,
                 std::vector<ParseFailure>& failures, CalculationStats& stats) {
  const bool parallel = ws.formula_count() >= kParallelThreshold && !sequential_only;
  std::mutex noted_mutex;  // for the lists tasks note into: failures, constants
  std::vector<std::pair<std::size_t, formula::FormulaError>> failed;
  // The cells that give their tree's literals constants of their own (by
  // number), and where those start in the block's list.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> own_constants;
  // Cells met in their places, in order (parse_sheet_by_positions): where each
  // one's constants start goes straight into the block, no pairs laid out.
  bool in_place = false;
  MappedAhead constants_room;
  auto note_constants = [&](std::size_t i, std::span<const formula::FormulaValue> values) {
    std::unique_lock lock(noted_mutex, std::defer_lock);
    if (parallel) lock.lock();
    if (own_constants.empty() && b.constant_at.empty()) [[unlikely]] {
      // Cells typed one by one mostly all give constants of their own:
      // room for all of them at once, not grown through lists thrown away
      // (each a stretch of fresh memory the first calculation touches).
      // Room not used is never touched.
      if (in_place) {
        assign_populated(b.constant_at, b.size(), FormulaTable::kOwnLiterals);
      } else {
        own_constants.reserve(ws.formula_count());
      }
      b.constants.reserve(ws.formula_count() * values.size());
    }
    if (in_place) {
      b.constant_at[i] = static_cast<std::uint32_t>(b.constants.size());
    } else {
      own_constants.emplace_back(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(b.constants.size()));
    }
    constants_room.before_append(b.constants, values.size());
    b.constants.insert(b.constants.end(), values.begin(), values.end());
  };
  // Parses cell number `i`. Each task remembers the last shape it met in
  // `memo`, so that a run of formulas filled down is answered without the
  // shared cache.
  // (A failure is noted as that of cell number `*i`; none when not given.)
  auto parse_cell = [&](const Cell& c, ParseMemo& memo, const std::size_t* i) {
    const auto row = static_cast<std::uint32_t>(c.at >> 16);
    const auto col = static_cast<std::uint16_t>(c.at & 0xFFFF);
    ParsedFormula p = parse_formula_cached(c.text, row, true, cache, &memo, col);
    if (!p.tree && i) {
      std::lock_guard lock(noted_mutex);
      failed.emplace_back(*i, p.error ? std::move(*p.error) : formula::FormulaError::parse(""));
    }
    if (!p.constants.empty() && i) [[unlikely]] note_constants(*i, p.constants);
    return ParsedCell{CellKey{s, row, col}, p.tree, !p.constants.empty(), p.row_shift, p.tree_volatile,
                      formula_mode(c.legacy, c.text)};
  };
  // (Called for every formula cell, in the loops of each way of meeting
  // them: inlined there.)
  auto store = [&](std::size_t at, const ParsedCell& p) __attribute__((always_inline)) {
    b.keys[at] = p.key;
    b.trees[at] = p.tree;
    b.row_shifts[at] = p.row_shift;
    b.tree_volatile[at] = p.tree_volatile;
    b.modes[at] = p.mode;
  };
  auto finish = [&] {
    if (!own_constants.empty()) lay_out_constants(own_constants, b);
    if (failed.empty()) return;
    stats.errors += failed.size();
    drop_failures(b, failed, failures);
  };
  if (parse_sheet_by_runs(ws, parse_cell, store, b, failed)) {
    finish();
    return;
  }
  // Of the runs given up: every cell is parsed again.
  own_constants.clear();
  b.constants.clear();
  // A cell of a column typed cell by cell, answered from the memo alone:
  // its constants read straight into the block's list (room for them was
  // taken when the first cell gave constants of its own), it is stored as
  // number `k`. False when it needs parse_cell. (The room is mapped as far
  // as kTypedConstantsAhead values past the list's end, and a stretch
  // beyond.)
  constexpr std::size_t kTypedConstantsAhead = 16;
  ParsedFormula typed;
  auto typed_cell = [&](const Cell& c, ParseMemo& memo, std::size_t k) {
    if (b.constant_at.empty()) return false;
    const auto row = static_cast<std::uint32_t>(c.at >> 16);
    const auto col = static_cast<std::uint16_t>(c.at & 0xFFFF);
    const auto first_constant = static_cast<std::uint32_t>(b.constants.size());
    constants_room.before_append(b.constants, kTypedConstantsAhead);
    if (!parse_typed_in_memo(c.text, row, true, memo, col, typed, &b.constants)) return false;
    b.constant_at[k] = first_constant;
    store(k, ParsedCell{CellKey{s, row, col}, typed.tree, true, typed.row_shift, typed.tree_volatile,
                        formula_mode(c.legacy, c.text)});
    return true;
  };
  if (!parallel) {
    if (keys_by_runs(ws, s, b)) {
      in_place = true;
      if (parse_sheet_by_positions(ws, parse_cell, typed_cell, store, b)) {
        finish();
        return;
      }
      in_place = false;
      failed.clear();
      b.constant_at.clear();
      b.constants.clear();
    }
  }
  // On the pool the rows or the map are read by all its threads.
  std::optional<std::vector<Cell>> in_order = gather_cells_by_rows(ws, parallel);
  if (!parallel && !in_order) {
    // One thread walking the map's nodes parses each cell as it meets it:
    // the text lies beside its node, at hand now and gone from the cache
    // once the walk has passed over the rest. Parsed in the order met, the
    // formulas are then put in (row, column) order.
    const auto& formulas = ws.cells().formulas();
    std::vector<ParsedCell> met;
    met.reserve(formulas.size());
    ParseMemo memo;
    walk_formula_nodes(formulas, [&](const Cell& c) {
      const std::size_t i = met.size();
      met.push_back(parse_cell(c, memo, &i));
    });
    const std::vector<std::uint32_t> place = places_by_position(
        met.size(), [&](std::size_t i) { return (std::uint64_t{met[i].key.row} << 16) | met[i].key.col; }, false);
    b.resize(met.size());
    for (std::size_t i = 0; i < met.size(); ++i) store(place[i], met[i]);
    for (auto& f : failed) f.first = place[f.first];
    for (auto& c : own_constants) c.first = place[c.first];
  } else {
    const std::vector<Cell> cells = in_order ? std::move(*in_order) : sorted_cells_on_pool(ws);
    const std::size_t n = cells.size();
    b.resize(n);
    auto parse_range = [&](std::size_t begin, std::size_t end) {
      ParseMemo memo;
      for (std::size_t i = begin; i < end; ++i) {
        // The texts lie all over memory: the next ones are fetched while
        // this one is read, to their last byte (a short text often
        // straddles two cache lines).
        if (i + 8 < end) prefetch_text(cells[i + 8].text);
        store(i, parse_cell(cells[i], memo, &i));
      }
    };
    if (parallel) {
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 256),
                        [&](const tbb::blocked_range<std::size_t>& r) { parse_range(r.begin(), r.end()); });
    } else {
      parse_range(0, n);
    }
  }
  finish();
}

// The formulas of sheet `s` in a table sorted by key (a kept plan's).
std::pair<std::size_t, std::size_t> sheet_span(const FormulaTable& table, std::size_t s) {
  auto first = std::lower_bound(table.keys.begin(), table.keys.end(), CellKey{s, 0, 0});
  auto last = std::lower_bound(first, table.keys.end(), CellKey{s + 1, 0, 0});
  return {static_cast<std::size_t>(first - table.keys.begin()), static_cast<std::size_t>(last - table.keys.begin())};
}

// Sheet `s`'s formulas as the kept table holds them.
void lend_sheet(const FormulaTable& old, std::size_t s, SheetBlock& b) {
  const auto [i0, i1] = sheet_span(old, s);
  b.keys.assign(old.keys.begin() + i0, old.keys.begin() + i1);
  b.trees.assign(old.trees.begin() + i0, old.trees.begin() + i1);
  if (!old.constant_at.empty()) {
    // The constants lie in formula order: the sheet's are one stretch.
    const auto first_at = [&](std::size_t from) {
      for (std::size_t i = from; i < old.size(); ++i) {
        if (old.constant_at[i] != FormulaTable::kOwnLiterals) return std::size_t{old.constant_at[i]};
      }
      return old.constants.size();
    };
    const std::size_t first = first_at(i0), last = first_at(i1);
    b.constants.assign(old.constants.begin() + first, old.constants.begin() + last);
    b.constant_at.assign(old.constant_at.begin() + i0, old.constant_at.begin() + i1);
    for (auto& at : b.constant_at) {
      if (at != FormulaTable::kOwnLiterals) at -= static_cast<std::uint32_t>(first);
    }
  }
  b.row_shifts.assign(old.row_shifts.begin() + i0, old.row_shifts.begin() + i1);
  b.tree_volatile.assign(old.tree_volatile.begin() + i0, old.tree_volatile.begin() + i1);
  b.modes.assign(old.modes.begin() + i0, old.modes.begin() + i1);
}

// The blocks in sheet order are the table in key order.
void join_blocks(std::vector<SheetBlock>& blocks, FormulaTable& table) {
  table = FormulaTable{};
  std::size_t total = 0, filled = 0;
  for (const SheetBlock& b : blocks) {
    total += b.size();
    filled += b.size() != 0;
  }
  if (filled == 1) {
    for (SheetBlock& b : blocks) {
      if (b.size() == 0) continue;
      table.keys = std::move(b.keys);
      table.trees = std::move(b.trees);
      table.constant_at = std::move(b.constant_at);
      table.constants = std::move(b.constants);
      table.row_shifts = std::move(b.row_shifts);
      table.tree_volatile = std::move(b.tree_volatile);
      table.modes = std::move(b.modes);
    }
    return;
  }
  table.keys.reserve(total);
  table.trees.reserve(total);
  table.row_shifts.reserve(total);
  table.tree_volatile.reserve(total);
  table.modes.reserve(total);
  // Where constants start is listed for every formula when one sheet has
  // formulas of constants of their own.
  const bool constants =
      std::any_of(blocks.begin(), blocks.end(), [](const SheetBlock& b) { return !b.constant_at.empty(); });
  if (constants) table.constant_at.reserve(total);
  for (SheetBlock& b : blocks) {
    if (constants && b.constant_at.empty()) {
      table.constant_at.insert(table.constant_at.end(), b.size(), FormulaTable::kOwnLiterals);
    } else if (constants) {
      const auto base = static_cast<std::uint32_t>(table.constants.size());
      for (const std::uint32_t at : b.constant_at) {
        table.constant_at.push_back(at == FormulaTable::kOwnLiterals ? at : at + base);
      }
      table.constants.insert(table.constants.end(), std::make_move_iterator(b.constants.begin()),
                             std::make_move_iterator(b.constants.end()));
    }
    table.keys.insert(table.keys.end(), b.keys.begin(), b.keys.end());
    table.trees.insert(table.trees.end(), b.trees.begin(), b.trees.end());
    table.row_shifts.insert(table.row_shifts.end(), b.row_shifts.begin(), b.row_shifts.end());
    table.tree_volatile.insert(table.tree_volatile.end(), b.tree_volatile.begin(), b.tree_volatile.end());
    table.modes.insert(table.modes.end(), b.modes.begin(), b.modes.end());
    b = SheetBlock{};
  }
}

// Keeps alive the trees the lent sheets' formulas point into, which the
// kept plan owned.
void keep_lent_trees(const CalculationContext& context, const CalculationPlan& previous,
                     const std::function<bool(std::size_t)>& lends, FormulaTable& table) {
  std::unordered_set<const formula::Expr*> lent;
  const formula::Expr* last = nullptr;
  const FormulaTable& old = previous.formulas;
  for (std::size_t s = 0; s < context.collected.size(); ++s) {
    if (!context.collected[s] || !lends(s)) continue;
    const auto [i0, i1] = sheet_span(old, s);
    for (std::size_t i = i0; i < i1; ++i) {
      if (old.trees[i] != last) lent.insert(last = old.trees[i]);
    }
  }
  for (const auto& owner : old.owners) {
    if (lent.count(owner.get())) table.owners.push_back(owner);
  }
}

// The sheets the trees of `b` (on sheet `s`) read by name, appended to
// `next` when not in `sheet_set` yet; a shape met before reads the sheets it
// read then.
void follow_sheets(std::size_t s, const SheetBlock& b, const WorkbookView& view, std::set<std::size_t>& sheet_set,
                   std::vector<std::size_t>& next) {
  std::unordered_set<const formula::Expr*> seen;
  std::vector<std::size_t> refs;
  const formula::Expr* last = nullptr;
  for (const formula::Expr* tree : b.trees) {
    if (tree == last || !seen.insert(tree).second) continue;
    last = tree;
    refs.clear();
    referenced_sheets(*tree, s, view, refs);
    for (std::size_t r : refs) {
      if (sheet_set.insert(r).second) next.push_back(r);
    }
  }
}

}  // namespace

void note_formula_runs(const CalculationContext& context, core::Workbook& workbook) {
  const FormulaTable& table = context.formulas;
  struct Open {
    bool active = false;
    bool shared = false;
    std::uint32_t first = 0, last = 0;
    const formula::Expr* tree = nullptr;  // the last cell's
    std::int32_t shift = 0;
    FormulaMode mode = FormulaMode::kLegacy;
    bool own = false;  // the last cell gives its tree constants of its own
  };
  std::vector<Open> open;
  std::vector<core::FormulaRun> runs;
  for (std::size_t s = 0; s < workbook.worksheet_count() && s < context.collected.size(); ++s) {
    core::Worksheet& ws = *workbook.worksheet(s);
    // Runs a file gave are kept unless none of them is filled down (a file
    // written without shared formulas): then the shapes parsed say more.
    if (const std::vector<core::FormulaRun>* known = ws.formula_runs();
        known && std::any_of(known->begin(), known->end(), [](const core::FormulaRun& r) { return r.shared; })) {
      continue;
    }
    if (!context.collected[s] || !context.parse_failures[s].empty()) continue;
    const auto [i0, i1] = sheet_span(table, s);
    if (i1 - i0 != ws.formula_count() || i0 == i1) continue;
    open.clear();
    runs.clear();
    auto close = [&](Open& o, std::uint16_t col) {
      if (o.active) runs.push_back(core::FormulaRun{o.first, o.last, col, o.shared && o.last > o.first});
      o.active = false;
    };
    const CellKey* const keys = table.keys.data();
    const formula::Expr* const* const trees = table.trees.data();
    const std::int32_t* const shifts = table.row_shifts.data();
    const FormulaMode* const modes = table.modes.data();
    for (std::size_t i = i0; i < i1; ++i) {
      const CellKey& k = keys[i];
      if (open.size() <= k.col) open.resize(std::size_t{k.col} + 1);
      Open& o = open[k.col];
      const bool below = o.active && o.last + 1 == k.row;
      // Cells giving their tree constants of their own are written each
      // as its text stands.
      const bool own = table.constants_of(i) != nullptr;
      if (own && below && !o.shared) {
        // The usual cell of a column typed cell by cell: its run goes on,
        // and no cell below shares a run with it (its tree is not kept).
        o.last = k.row;
        o.own = true;
        continue;
      }
      const bool same = below && !own && !o.own && trees[i] == o.tree &&
                        shifts[i] == std::int64_t{o.shift} + 1 && modes[i] == o.mode;
      if (same && !o.shared) {
        // The cell above starts a shared run with this one.
        if (o.first != o.last) runs.push_back(core::FormulaRun{o.first, o.last - 1, k.col, false});
        o.first = o.last;
        o.shared = true;
      } else if (!below || o.shared != same) {
        close(o, k.col);
        o.active = true;
        o.shared = false;
        o.first = k.row;
      }
      o.last = k.row;
      o.tree = trees[i];
      o.shift = shifts[i];
      o.mode = modes[i];
      o.own = own;
    }
    for (std::size_t col = 0; col < open.size(); ++col) close(open[col], static_cast<std::uint16_t>(col));
    ws.set_formula_runs(std::move(runs));
  }
}

void collect_formulas(CalculationContext& context, const core::Workbook& workbook, CalculationStats& stats,
                      CalculationPlan* previous) {
  const CalculationOptions& options = context.options;
  const std::size_t sheet_count = workbook.worksheet_count();
  std::set<std::size_t> sheet_set;
  if (options.sheets.empty()) {
    for (std::size_t i = 0; i < sheet_count; ++i) sheet_set.insert(i);
  } else {
    sheet_set.insert(options.sheets.begin(), options.sheets.end());
  }
  std::vector<std::size_t> pass(sheet_set.begin(), sheet_set.end());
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
  const std::function<bool(std::size_t)> lends = [&](std::size_t s) {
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
  std::vector<SheetBlock> blocks(sheet_count);
  bool any_lent = false;
  // The sheets a sheet's formulas read by name join the calculation.
  while (!pass.empty()) {
    std::vector<std::size_t> next;
    for (std::size_t s : pass) {
      if (s >= sheet_count) continue;
      context.collected[s] = 1;
      SheetBlock& b = blocks[s];
      if (lends(s)) {
        lend_sheet(previous->formulas, s, b);
        any_lent = any_lent || b.size() != 0;
        context.parse_failures[s] = previous->parse_failures[s];
        stats.errors += previous->parse_failures[s].size();
      } else {
        parse_sheet(s, workbook.worksheets()[s], sequential_only, cache, b, context.parse_failures[s], stats);
      }
      stats.formula_count += b.size();
      if (follow) follow_sheets(s, b, *view, sheet_set, next);
    }
    pass = std::move(next);
  }
  cache.forget_previous();

  join_blocks(blocks, table);
  table.is_volatile.resize(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    table.is_volatile[i] = options.calculate_volatile && table.tree_volatile[i];
  }
  // The trees: those this calculation's cache handed out, and those of the
  // lent formulas, which the plan they came from owned.
  cache.trees(table.owners);
  if (any_lent) keep_lent_trees(context, *previous, lends, table);
}

}  // namespace tabvell::calc
