#include "calc/precedents.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "base/fresh_memory.h"
#include "calc/planner.h"

namespace tabvell::calc {
namespace {

// Columns with at least this many formulas get a segment tree.
constexpr std::size_t kSegmentColumn = 32;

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

// Sorted formula positions per sheet and column, and segment-tree node ids.
void build_column_index(const FormulaTable& formulas, DependencyGraph& g) {
  // The formulas are sorted by (sheet, row, column): each column's formulas
  // come in row order, and each goes straight to the end of its column's
  // lists, made at their size once the sheet's columns are counted.
  const std::size_t n = formulas.size();
  const CellKey* keys = formulas.keys.data();
  std::vector<std::uint32_t> column_of;  // per column: its count, then its place in the sheet's list
  for (std::size_t lo = 0; lo < n;) {
    const std::uint64_t sheet = keys[lo].sheet;
    std::size_t hi = lo + 1;
    bool one_column = true;
    for (; hi < n && keys[hi].sheet == sheet; ++hi) one_column = one_column && keys[hi].col == keys[lo].col;
    std::vector<ColumnFormulas>& columns = g.sheets.emplace_back(SheetFormulas{sheet, {}}).columns;
    if (one_column) {
      // A column filled down: its formulas are the sheet's, in order.
      ColumnFormulas& column = columns.emplace_back(ColumnFormulas{keys[lo].col, {}, {}, kNoSegments});
      resize_populated(column.ids, hi - lo);
      resize_populated(column.rows, hi - lo);
      for (std::size_t i = lo; i < hi; ++i) {
        column.ids[i - lo] = static_cast<std::uint32_t>(i);
        column.rows[i - lo] = keys[i].row;
      }
      lo = hi;
      continue;
    }
    if (column_of.empty()) column_of.assign(std::size_t{core::kMaxColumn} + 1, 0);
    for (std::size_t i = lo; i < hi; ++i) ++column_of[keys[i].col];
    for (std::size_t c = 0; c < column_of.size(); ++c) {
      if (column_of[c] == 0) continue;
      ColumnFormulas& column = columns.emplace_back(ColumnFormulas{static_cast<std::uint16_t>(c), {}, {}, kNoSegments});
      reserve_populated(column.ids, column_of[c]);
      reserve_populated(column.rows, column_of[c]);
      column_of[c] = static_cast<std::uint32_t>(columns.size() - 1);
    }
    for (std::size_t i = lo; i < hi; ++i) {
      ColumnFormulas& column = columns[column_of[keys[i].col]];
      column.ids.push_back(static_cast<std::uint32_t>(i));
      column.rows.push_back(keys[i].row);
    }
    // Cleared column by column for the next sheet, not whole.
    for (std::size_t i = lo; i < hi; ++i) column_of[keys[i].col] = 0;
    lo = hi;
  }
  std::size_t next = n;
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
  if (flat.empty() && !with_barrier && g.node_count == n) {
    // No formula reads another, and no segment node stands between them:
    // no edge at all, and no list of offsets that would say so node by node.
    g.prec_offsets.clear();
    g.prec.clear();
    g.dep_offsets.clear();
    g.dep.clear();
    return;
  }
  assign_populated(g.prec_offsets, g.node_count + 1, std::uint32_t{0});
  g.prec.clear();
  // (No count is kept when every formula's is 0.)
  auto count = [&counts](std::size_t i) { return counts.empty() ? 0u : counts[i]; };
  if (!with_barrier) {
    // The formulas' lists as they stand, one after another.
    g.prec.reserve(flat.size() + 2 * (g.node_count - n));
    g.prec.assign(flat.begin(), flat.end());
    std::uint32_t offset = 0;
    for (std::size_t i = 0; i < n; ++i) {
      g.prec_offsets[i] = offset;
      offset += count(i);
    }
  } else {
    std::size_t at = 0;
    for (std::size_t i = 0; i < n; ++i) {
      g.prec_offsets[i] = static_cast<std::uint32_t>(g.prec.size());
      g.prec.insert(g.prec.end(), flat.begin() + at, flat.begin() + at + count(i));
      at += count(i);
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
  assign_populated(g.dep_offsets, g.node_count + 1, std::uint32_t{0});
  for (std::uint32_t p : g.prec) ++g.dep_offsets[p + 1];
  for (std::size_t i = 0; i < g.node_count; ++i) g.dep_offsets[i + 1] += g.dep_offsets[i];
  g.dep.assign(g.prec.size(), 0);
  std::vector<std::uint32_t> fill;
  reserve_populated(fill, g.node_count);
  fill.assign(g.dep_offsets.begin(), g.dep_offsets.end() - 1);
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

// Plans the formulas [lo, hi) into one chunk; what each formula is (dynamic,
// calling out, reading a volatile name) goes into the graph and `volatile_name`.
void plan_chunk(const Planner& planner, std::size_t lo, std::size_t hi, PlanLists& ch, DependencyGraph& g,
                std::vector<std::uint8_t>& volatile_name) {
  ch.room = hi - lo;
  JobOutput out;
  WalkScratch scratch;
  for (std::size_t i = lo; i < hi;) {
    if (i != lo) {
      const std::size_t run_end = planner.run_direct(i, hi, scratch, ch);
      if (run_end != i) {
        i = run_end;
        continue;
      }
    }
    planner.run(static_cast<std::uint32_t>(i), out, scratch);
    ch.room_for(ch.prec, out.prec.size());
    ch.room_for(ch.ranges, out.ranges.size());
    ch.note_counts(static_cast<std::uint32_t>(out.prec.size()), static_cast<std::uint32_t>(out.ranges.size()));
    ch.prec.insert(ch.prec.end(), out.prec.begin(), out.prec.end());
    ch.ranges.insert(ch.ranges.end(), out.ranges.begin(), out.ranges.end());
    ch.name_fixed(0);
    for (const core::SheetRange& r : out.folded) keep_folded(ch.folded, r);
    g.is_dynamic[i] = out.dynamic;
    g.calls_out[i] = out.calls_out;
    volatile_name[i] = out.volatile_name;
    ++i;
  }
}

// Joins the chunks' lists of fixed rectangles into the graph's, each
// chunk's lists numbered after those of the chunks before it.
void join_fixed_lists(std::vector<PlanLists>& chunks, std::size_t chunk_size, std::size_t n, DependencyGraph& g) {
  if (chunks.size() == 1) {
    PlanLists& ch = chunks.front();
    g.fixed_of = std::move(ch.fixed_of);
    g.fixed_offsets = std::move(ch.fixed_offsets);
    g.fixed_ranges = std::move(ch.fixed_ranges);
    return;
  }
  const bool any = std::any_of(chunks.begin(), chunks.end(), [](const PlanLists& ch) { return !ch.fixed_of.empty(); });
  if (!any) return;
  g.fixed_of.assign(n, 0);
  g.fixed_offsets.assign(1, 0);
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    PlanLists& ch = chunks[c];
    const auto list_base = static_cast<std::uint32_t>(g.fixed_offsets.size() - 1);
    const auto range_base = static_cast<std::uint32_t>(g.fixed_ranges.size());
    g.fixed_ranges.insert(g.fixed_ranges.end(), ch.fixed_ranges.begin(), ch.fixed_ranges.end());
    for (std::size_t k = 1; k < ch.fixed_offsets.size(); ++k) g.fixed_offsets.push_back(range_base + ch.fixed_offsets[k]);
    const std::size_t lo = c * chunk_size;
    for (std::size_t k = 0; k < ch.fixed_of.size(); ++k) {
      if (ch.fixed_of[k] != 0) g.fixed_of[lo + k] = ch.fixed_of[k] + list_base;
    }
  }
}

// Joins the chunks' lists in index order: the precedent counts and the
// flat precedents into `counts` and `flat`, the ranges, the fixed ones and
// the folded lookups' rectangles into the graph. The chunks are emptied.
void join_chunks(std::vector<PlanLists>& chunks, std::size_t chunk_size, std::size_t n, DependencyGraph& g,
                 std::vector<std::uint32_t>& counts, std::vector<std::uint32_t>& flat) {
  std::size_t edge_total = 0, range_total = 0;
  for (const PlanLists& ch : chunks) {
    edge_total += ch.prec.size();
    range_total += ch.ranges.size();
  }
  join_fixed_lists(chunks, chunk_size, n, g);
  // Formulas that read only through their shapes' fixed lists (lookups
  // typed cell by cell into one table) have no rectangle of their own.
  const bool own_ranges = range_total != 0;
  if (own_ranges) {
    reserve_populated(g.range_offsets, n + 1);
    g.range_offsets.push_back(0);
  }
  if (chunks.size() == 1) {
    // On one thread the formulas are one chunk, whose lists become the
    // graph's as they are: copying them would cost as much again.
    PlanLists& ch = chunks.front();
    counts = std::move(ch.prec_counts);  // empty when every count is 0
    flat = std::move(ch.prec);
    g.ranges = std::move(ch.ranges);
    g.folded_lookup_ranges = std::move(ch.folded);
    std::uint32_t offset = 0;
    if (own_ranges) {
      for (std::uint32_t rc : ch.range_counts) g.range_offsets.push_back(offset += rc);
    }
  } else {
    // Each chunk's lists have their place in the joined ones: they are
    // copied there side by side.
    std::vector<std::size_t> prec_at(chunks.size() + 1, 0), range_at(chunks.size() + 1, 0);
    for (std::size_t c = 0; c < chunks.size(); ++c) {
      prec_at[c + 1] = prec_at[c] + chunks[c].prec.size();
      range_at[c + 1] = range_at[c] + chunks[c].ranges.size();
    }
    if (edge_total != 0) counts.resize(n);
    flat.resize(edge_total);
    g.ranges.resize(range_total);
    if (own_ranges) g.range_offsets.resize(n + 1);
    auto place = [&](std::size_t c) {
      PlanLists& ch = chunks[c];
      const std::size_t lo = c * chunk_size;
      if (!counts.empty()) {
        std::copy(ch.prec_counts.begin(), ch.prec_counts.end(), counts.begin() + static_cast<std::ptrdiff_t>(lo));
      }
      std::copy(ch.prec.begin(), ch.prec.end(), flat.begin() + static_cast<std::ptrdiff_t>(prec_at[c]));
      std::copy(ch.ranges.begin(), ch.ranges.end(), g.ranges.begin() + static_cast<std::ptrdiff_t>(range_at[c]));
      auto offset = static_cast<std::uint32_t>(range_at[c]);
      for (std::size_t k = 0; own_ranges && k < ch.formulas; ++k) {
        g.range_offsets[lo + k + 1] = offset += ch.range_count(k);
      }
      PlanLists().prec.swap(ch.prec);
      PlanLists().ranges.swap(ch.ranges);
    };
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, chunks.size(), 4),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                        for (std::size_t c = r.begin(); c != r.end(); ++c) place(c);
                      });
    for (PlanLists& ch : chunks) {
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
  assign_populated(g.is_dynamic, n, std::uint8_t{0});
  assign_populated(g.calls_out, n, std::uint8_t{0});
  build_column_index(formulas, g);
  const WorkbookView view(workbook);
  const std::vector<LegacyFill> fills = legacy_fills(formulas, workbook);
  const Planner planner(formulas, view, g, fills, lookups);

  // Jobs run in chunks; on one thread the formulas are one chunk.
  const std::size_t chunk_size = parallel ? 2048 : std::max<std::size_t>(n, 1);
  const std::size_t chunk_count = (n + chunk_size - 1) / chunk_size;
  std::vector<PlanLists> chunks(chunk_count);
  std::vector<std::uint8_t> volatile_name;
  assign_populated(volatile_name, n, std::uint8_t{0});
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
