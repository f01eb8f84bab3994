/*
 * Answers lookups and counts over the tables of a calculation, reading them without changing them.
 */
#include "calc/plan.h"

#include <algorithm>

namespace tabvell::calc {

FormulaMode formula_mode(const core::Formula& f) { return formula_mode(f.legacy, f.text); }

std::pair<std::size_t, std::size_t> legacy_array_shape(const core::Worksheet* ws, const CellKey& k) {
  const core::Formula* f = ws ? ws->formula_at(k.row, k.col) : nullptr;
  // The first row alone gives the width: three rows whose first holds two values give {3, 2}.
  if (!f || !f->array_result || f->array_result->empty() || (*f->array_result)[0].empty()) return {1, 1};
  return {f->array_result->size(), (*f->array_result)[0].size()};
}

std::optional<std::uint32_t> FormulaTable::find(const CellKey& key) const {
  // Relies on keys being sorted; lower_bound may land on the next greater key, hence the equality
  // test.
  auto it = std::lower_bound(keys.begin(), keys.end(), key);
  if (it == keys.end() || *it != key) return std::nullopt;
  return static_cast<std::uint32_t>(it - keys.begin());
}

std::size_t FormulaTable::volatile_count() const {
  // Counts flags equal to 1, not every nonzero value.
  return static_cast<std::size_t>(std::count(is_volatile.begin(), is_volatile.end(), 1));
}

std::size_t CalculationContext::cycle_count() const {
  return static_cast<std::size_t>(std::count(in_cycle.begin(), in_cycle.end(), 1));
}

}  // namespace tabvell::calc
