// The calculation engine's working state: the per-calculation context, the
// formula table built by collection, the dependency graph built by the
// planner, the evaluation order, and the plan kept on the workbook between
// calculations.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calc/calculate.h"
#include "calc/cell_key.h"
#include "calc/read_index.h"
#include "core/workbook.h"
#include "formula/syntax/expr.h"
#include "formula/eval/value.h"

namespace tabvell::calc {

// How a formula's result is worked out and stored: as a dynamic array
// (the result spills), or as a program before dynamic arrays did, where a
// plain formula shows one value (a reference is intersected with its cell)
// and an array formula "{=...}" fills the range it covers.
enum class FormulaMode : std::uint8_t { kDynamic, kLegacy, kLegacyArray };

FormulaMode formula_mode(const core::Formula& f);
// The same from the formula's legacy flag and its text (asked for every
// formula a calculation parses: inlined there).
inline FormulaMode formula_mode(bool legacy, std::string_view text) {
  if (!legacy) return FormulaMode::kDynamic;
  return text.starts_with("{=") ? FormulaMode::kLegacyArray : FormulaMode::kLegacy;
}

// The rows and columns a legacy array formula fills: those of the values
// it holds (one cell when it holds none).
std::pair<std::size_t, std::size_t> legacy_array_shape(const core::Worksheet* ws, const CellKey& k);

// Every formula taking part in a calculation, sorted by CellKey; a formula's
// index is its position here. Formulas of one shape (a formula filled down,
// or texts that differ only in their constants) share one tree: each reads
// the tree's relative rows at its own row shift, and its literals as its
// own constants give them.
struct FormulaTable {
  static constexpr std::uint32_t kOwnLiterals = 0xFFFFFFFFu;

  std::vector<CellKey> keys;
  std::vector<const formula::Expr*> trees;  // owned by `owners`
  std::vector<std::int32_t> row_shifts;     // formula::EvalContext::row_shift
  // Per formula, where the values of its tree's literals start in
  // `constants` (formula::EvalContext::constants), or kOwnLiterals when
  // they are those the tree holds. Empty when every formula's are.
  std::vector<std::uint32_t> constant_at;
  std::vector<formula::FormulaValue> constants;
  std::vector<std::uint8_t> is_volatile;    // recorded volatile (calculate_volatile on)
  std::vector<std::uint8_t> tree_volatile;  // the tree calls a volatile function or another book
  std::vector<FormulaMode> modes;            // how each result is worked out and stored
  // The trees the formulas point into.
  std::vector<std::shared_ptr<const formula::Expr>> owners;

  std::size_t size() const { return keys.size(); }
  const formula::FormulaValue* constants_of(std::size_t i) const {
    if (constant_at.empty() || constant_at[i] == kOwnLiterals) return nullptr;
    return constants.data() + constant_at[i];
  }
  const formula::FormulaValue* constants_of(const CellKey& key) const {
    if (constant_at.empty()) return nullptr;
    const auto i = find(key);
    return i ? constants_of(*i) : nullptr;
  }
  // The index of a key, or none.
  std::optional<std::uint32_t> find(const CellKey& key) const;
  std::size_t volatile_count() const;
};

class ParseCache;

// A formula cell whose text did not parse, with the parser's failure.
struct ParseFailure {
  CellKey cell;
  formula::FormulaError error;
};

// One calculation's options and working tables.
struct CalculationContext {
  CalculationOptions options;
  FormulaTable formulas;
  std::vector<std::uint8_t> in_cycle;  // per formula index
  // Per sheet index: whether collection read its formulas, and those of
  // them that did not parse.
  std::vector<std::uint8_t> collected;
  std::vector<std::vector<ParseFailure>> parse_failures;
  // The parsed shapes of this calculation's formulas, kept for the next.
  std::shared_ptr<ParseCache> parse_cache;
  std::size_t cycle_count() const;
};

// The formulas of one column of one sheet, ordered by row, with a segment
// tree over them when there are many, so that a range covering thousands of
// them costs a few graph edges rather than one per formula.
struct ColumnFormulas {
  std::uint16_t col = 0;
  std::vector<std::uint32_t> rows;
  std::vector<std::uint32_t> ids;  // formula indexes, parallel to rows
  // Graph node of segment-tree node k (1 <= k < rows.size()) is
  // segment_base + k - 1; kNoSegments when the column has none.
  std::uint32_t segment_base = 0;

  // The place of the first row at or after `row`. Formulas filled down
  // leave no gap between their rows: then it is found at once, without a
  // search (the planner asks once or more per formula).
  std::size_t first_at_or_after(std::uint64_t row) const {
    if (rows.empty() || row <= rows.front()) return 0;
    if (rows.back() - rows.front() + 1 == rows.size()) {
      return static_cast<std::size_t>(std::min<std::uint64_t>(row - rows.front(), rows.size()));
    }
    return static_cast<std::size_t>(std::lower_bound(rows.begin(), rows.end(), row) - rows.begin());
  }
};
inline constexpr std::uint32_t kNoSegments = 0xFFFFFFFFu;

struct SheetFormulas {
  std::uint64_t sheet = 0;
  std::vector<ColumnFormulas> columns;  // ordered by column
};

// The dependency graph. Nodes 0..n-1 are the formulas; further nodes are
// segment-tree nodes (a node depends on the formulas below it) and, when a
// formula reads references known only when it runs, one barrier node that
// depends on every formula such formulas could read.
struct DependencyGraph {
  std::size_t formula_count = 0;
  std::size_t node_count = 0;
  // Precedents of every node (compressed rows). A graph without a single
  // edge (formulas that read only data, or nothing) leaves both lists of
  // offsets empty: every node's precedents and dependents are none.
  std::vector<std::uint32_t> prec_offsets;
  std::vector<std::uint32_t> prec;
  // Dependents of every node.
  std::vector<std::uint32_t> dep_offsets;
  std::vector<std::uint32_t> dep;
  // Every rectangle each formula reads, as written (and through names):
  // its own list, and the list of rectangles its shape reads wherever the
  // formula stands (references whose rows are all fixed), kept once for
  // all the formulas of that shape (`range_offsets` empty when no formula
  // has a list of its own). `fixed_of`: per formula, 1 + the index of its
  // shape's list, or 0 for none (empty when no formula has one).
  std::vector<std::uint32_t> range_offsets;
  std::vector<core::SheetRange> ranges;
  std::vector<std::uint32_t> fixed_of;
  std::vector<std::uint32_t> fixed_offsets;  // list k spans [fixed_offsets[k], fixed_offsets[k + 1])
  std::vector<core::SheetRange> fixed_ranges;
  // Formulas whose references are known only when they run: always
  // evaluated again, ordered after everything they could read.
  std::vector<std::uint8_t> is_dynamic;
  // Per formula, when any is dynamic: whether it is one or comes after one
  // (through the dependents); empty otherwise.
  std::vector<std::uint8_t> after_dynamic;
  // Formulas that call a callable the caller supplies (a function of
  // another book, WEBSERVICE, RTD), directly or through names. A call may
  // wait long on the world outside, so when such a callable is given these
  // formulas get pool threads of their own, several waiting at once.
  std::vector<std::uint8_t> calls_out;
  // Rectangles read by lookups folded at plan time, sorted, unique.
  std::vector<core::SheetRange> folded_lookup_ranges;
  std::vector<SheetFormulas> sheets;  // ordered by sheet
  std::uint64_t plan_edges = 0;       // precedent entries of all formulas

  // Where node's precedents start and end in `prec`.
  std::uint32_t prec_begin(std::size_t node) const { return prec_offsets.empty() ? 0 : prec_offsets[node]; }
  std::uint32_t prec_end(std::size_t node) const { return prec_offsets.empty() ? 0 : prec_offsets[node + 1]; }
  std::span<const std::uint32_t> precedents(std::size_t node) const {
    return {prec.data() + prec_begin(node), prec.data() + prec_end(node)};
  }
  std::span<const std::uint32_t> dependents(std::size_t node) const {
    if (dep_offsets.empty()) return {};
    return {dep.data() + dep_offsets[node], dep.data() + dep_offsets[node + 1]};
  }
  // A formula's rectangles are those of both lists.
  std::span<const core::SheetRange> ranges_of(std::size_t formula) const {
    if (range_offsets.empty()) return {};
    return {ranges.data() + range_offsets[formula], ranges.data() + range_offsets[formula + 1]};
  }
  std::span<const core::SheetRange> fixed_ranges_of(std::size_t formula) const {
    if (formula >= fixed_of.size() || fixed_of[formula] == 0) return {};
    const std::uint32_t list = fixed_of[formula] - 1;
    return {fixed_ranges.data() + fixed_offsets[list], fixed_ranges.data() + fixed_offsets[list + 1]};
  }
  // Appends the formula indexes with a cell in the rectangle (in sheet,
  // column, row order).
  void formulas_in_rect(const core::SheetRange& rect, std::vector<std::uint32_t>& out) const;
};

// When no formula reads another, every formula is on level 1 in index
// order: both lists are left empty then (max_level 1), the count alone says
// how many there are.
struct EvaluationOrder {
  std::vector<std::uint32_t> order;   // formula indexes, precedents first
  std::vector<std::uint32_t> levels;  // per formula index, from 1
  std::uint32_t max_level = 0;
  std::size_t formulas = 0;
};

// Formula indexes by level, level after level in one list: level l holds
// ids[starts[l], starts[l + 1]). One list however many levels there are (a
// chain of formulas has as many levels as formulas, and a list of its own
// per level cost an allocation each).
struct LevelLists {
  std::vector<std::uint32_t> ids;
  std::vector<std::uint32_t> starts;

  std::size_t size() const { return starts.empty() ? 0 : starts.size() - 1; }
  bool empty() const { return size() == 0; }
  std::span<const std::uint32_t> operator[](std::size_t level) const {
    return {ids.data() + starts[level], ids.data() + starts[level + 1]};
  }
};

// What a calculation leaves on the workbook for the next one.
class CalculationPlan final : public core::CalculationPlanBase {
 public:
  std::vector<std::size_t> sheets_key;
  bool calculate_volatile = true;
  std::uint64_t structure_revision = 0;
  std::vector<std::uint64_t> sheet_revisions;  // formula revision per sheet
  std::vector<std::string> sheet_names;
  std::uint64_t names_fingerprint = 0;
  // The sheets whose formulas were collected, their parse failures, and the
  // parsed shapes: a later calculation that builds a plan anew takes the
  // trees of unchanged sheets from here instead of parsing them again.
  std::vector<std::uint8_t> collected;
  std::vector<std::vector<ParseFailure>> parse_failures;
  std::shared_ptr<ParseCache> parse_cache;
  FormulaTable formulas;
  std::vector<std::uint8_t> in_cycle;
  DependencyGraph graph;
  EvaluationOrder order;
  ReadIndex reads;  // built when the plan is first reused with edits
  // Counted once, when the plan is built: every calculation using the plan
  // reports them.
  std::size_t volatile_cells = 0;
  std::size_t cycle_cells = 0;
  // The level buckets of a calculation of every formula, made by the first
  // one and kept for the next.
  LevelLists all_buckets;
};

}  // namespace tabvell::calc
