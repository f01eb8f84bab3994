#include "calc/order.h"

#include <algorithm>
#include <numeric>

#include "base/fresh_memory.h"

namespace tabvell::calc {
namespace {

// The levels of the formulas into `out` when every formula reads only
// formulas of lower index (a column filled down whose cells read the cells
// above them): the search would meet each precedent finished already, so it
// gives index order, no cycle, and the levels found in one pass forwards.
// False (and `out` left to the search) when some formula reads another node.
bool order_reading_only_earlier(const DependencyGraph& g, EvaluationOrder& out) {
  const std::size_t n = g.formula_count;
  if (g.node_count != n) return false;
  resize_populated(out.levels, n);
  std::uint32_t* level = out.levels.data();
  const std::uint32_t* offsets = g.prec_offsets.data();
  const std::uint32_t* prec = g.prec.data();
  std::uint32_t max_level = 0;
  for (std::size_t v = 0; v < n; ++v) {
    std::uint32_t lv = 0;
    for (std::uint32_t k = offsets[v]; k < offsets[v + 1]; ++k) {
      if (prec[k] >= v) {
        out.levels.clear();
        return false;
      }
      lv = std::max(lv, level[prec[k]]);
    }
    level[v] = lv + 1;
    max_level = std::max(max_level, lv + 1);
  }
  out.max_level = max_level;
  resize_populated(out.order, n);
  std::iota(out.order.begin(), out.order.end(), 0u);
  return true;
}

// The levels of the formulas into `out` when the graph has no cycle, taking
// each node once all it reads has been taken (Kahn's order, over the
// dependents): a few passes over plain arrays where the search follows
// every chain of formulas to its end (a column continuing the one before
// it), its stacks as deep as the chain. The levels are those the search
// gives, a formula's level one above the highest it reads, a segment node's
// the highest below it. False (and `out` left to the search, which tells
// the cycles apart) when some node is on or after a cycle.
bool order_without_cycles(const DependencyGraph& g, EvaluationOrder& out) {
  const std::size_t n = g.formula_count;
  const std::size_t nodes = g.node_count;
  const std::uint32_t* offsets = g.prec_offsets.data();
  const std::uint32_t* prec = g.prec.data();
  std::vector<std::uint32_t> waiting;  // precedents not taken yet
  resize_populated(waiting, nodes);
  std::vector<std::uint32_t> ready;
  reserve_populated(ready, nodes);
  for (std::uint32_t v = 0; v < nodes; ++v) {
    waiting[v] = offsets[v + 1] - offsets[v];
    if (waiting[v] == 0) ready.push_back(v);
  }
  std::vector<std::uint32_t> level;
  assign_populated(level, nodes, std::uint32_t{0});
  std::uint32_t max_level = 0;
  // `ready` grows as nodes are taken; its front part is the order.
  for (std::size_t at = 0; at < ready.size(); ++at) {
    const std::uint32_t v = ready[at];
    std::uint32_t lv = 0;
    for (std::uint32_t k = offsets[v]; k < offsets[v + 1]; ++k) lv = std::max(lv, level[prec[k]]);
    if (v < n) {
      level[v] = lv + 1;
      max_level = std::max(max_level, lv + 1);
    } else {
      level[v] = lv;
    }
    for (std::uint32_t d : g.dependents(v)) {
      if (--waiting[d] == 0) ready.push_back(d);
    }
  }
  if (ready.size() != nodes) return false;
  out.order.clear();
  for (std::uint32_t v : ready) {
    if (v < n) out.order.push_back(v);
  }
  level.resize(n);
  out.levels = std::move(level);
  out.max_level = max_level;
  return true;
}

}  // namespace

EvaluationOrder order_formulas(const DependencyGraph& g, std::vector<std::uint8_t>& in_cycle) {
  const std::size_t n = g.formula_count;
  const std::size_t nodes = g.node_count;
  constexpr std::uint32_t kUnvisited = 0xFFFFFFFFu;
  EvaluationOrder out;
  out.formulas = n;
  if (g.prec.empty()) {
    // No formula reads another: all on level 1, in index order, as the
    // search below would give them (no list needed to say so).
    out.max_level = n == 0 ? 0 : 1;
    in_cycle.assign(n, 0);
    return out;
  }
  reserve_populated(out.order, n);
  if (order_reading_only_earlier(g, out) || order_without_cycles(g, out)) {
    in_cycle.assign(n, 0);
    return out;
  }
  std::vector<std::uint32_t> level(nodes, 0);
  std::vector<std::uint32_t> index(nodes, kUnvisited);  // discovery number
  std::vector<std::uint32_t> low(nodes, 0);
  std::vector<std::uint8_t> on_component_stack(nodes, 0);
  std::vector<std::uint8_t> self_loop(nodes, 0);
  std::vector<std::uint32_t> component_stack;
  struct Frame {
    std::uint32_t node;
    std::uint32_t cursor;
  };
  std::vector<Frame> stack;
  in_cycle.assign(n, 0);
  std::uint32_t counter = 0;

  auto enter = [&](std::uint32_t v) {
    index[v] = low[v] = counter++;
    component_stack.push_back(v);
    on_component_stack[v] = 1;
    stack.push_back({v, g.prec_offsets[v]});
  };

  for (std::uint32_t root = 0; root < n; ++root) {
    if (index[root] != kUnvisited) continue;
    if (g.prec_offsets[root] == g.prec_offsets[root + 1]) {
      // Reads no formula (most formulas of a sheet of independent ones): a
      // component of its own, on level 1, with nothing to search.
      index[root] = low[root] = counter++;
      level[root] = 1;
      out.max_level = std::max(out.max_level, std::uint32_t{1});
      out.order.push_back(root);
      continue;
    }
    enter(root);
    while (!stack.empty()) {
      Frame& f = stack.back();
      const std::uint32_t v = f.node;
      const std::uint32_t end = g.prec_offsets[v + 1];
      bool descended = false;
      while (f.cursor < end) {
        const std::uint32_t w = g.prec[f.cursor++];
        if (w == v) self_loop[v] = 1;
        if (index[w] == kUnvisited) {
          enter(w);  // invalidates f
          descended = true;
          break;
        }
        if (on_component_stack[w]) low[v] = std::min(low[v], index[w]);
      }
      if (descended) continue;
      // Finished: its level counts the precedents as they stand now (one
      // still being searched, and so on a cycle with it, counts 0).
      std::uint32_t lv = 0;
      for (std::uint32_t k = g.prec_offsets[v]; k < end; ++k) lv = std::max(lv, level[g.prec[k]]);
      if (v < n) {
        level[v] = lv + 1;
        out.max_level = std::max(out.max_level, level[v]);
        out.order.push_back(v);
      } else {
        level[v] = lv;
      }
      stack.pop_back();
      if (!stack.empty()) {
        const std::uint32_t parent = stack.back().node;
        low[parent] = std::min(low[parent], low[v]);
      }
      if (low[v] == index[v]) {
        // v roots a strongly connected component.
        std::size_t size = 0;
        auto it = component_stack.end();
        do {
          --it;
          ++size;
        } while (*it != v);
        const bool cycle = size > 1 || self_loop[v];
        for (auto k = it; k != component_stack.end(); ++k) {
          on_component_stack[*k] = 0;
          if (cycle && *k < n) in_cycle[*k] = 1;
        }
        component_stack.erase(it, component_stack.end());
      }
    }
  }
  out.levels.assign(level.begin(), level.begin() + static_cast<std::ptrdiff_t>(n));
  return out;
}

}  // namespace tabvell::calc
