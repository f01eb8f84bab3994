/*
 * Turns a sheet's default sizes, custom sizes and hidden flags into two axes that answer size and
 * position queries. The constructor converts everything to EMU, builds each axis's sorted
 * exceptions, then sums their differences from the default. Queries read only those vectors, so
 * they depend on index, size and running staying parallel.
 */
#include "core/drawing/worksheet_metrics.h"

#include <algorithm>
#include <map>

#include "core/cell_storage.h"
#include "core/worksheet.h"

namespace tabvell::core {
namespace {

// Merges the custom sizes and hidden flags of one axis into its sorted list
// of sizes that differ from the default (a hidden index has size 0).
template <class Key, class Convert>
void build_axis(std::int64_t default_size, const std::map<Key, double>& sizes, const std::map<Key, bool>& hidden,
                Convert convert, std::vector<std::uint32_t>& index, std::vector<std::int64_t>& size) {
  auto s = sizes.begin();
  auto h = hidden.begin();
  // Walks both maps at once, taking the smaller head key each round. The maps iterate in ascending
  // order, so index comes out sorted, as the binary searches need.
  while (s != sizes.end() || h != hidden.end()) {
    Key key;
    if (h == hidden.end() || (s != sizes.end() && s->first < h->first)) {
      key = s->first;
    } else {
      key = h->first;
    }
    // A flag stored as false does not hide, so the index keeps its custom size or the default.
    const bool is_hidden = h != hidden.end() && h->first == key && h->second;
    std::int64_t v = default_size;
    if (is_hidden) {
      v = 0;
    } else if (s != sizes.end() && s->first == key) {
      v = convert(s->second);
    }
    if (v != default_size) {
      index.push_back(key);
      size.push_back(v);
    }
    if (s != sizes.end() && s->first == key) ++s;
    if (h != hidden.end() && h->first == key) ++h;
  }
}

}  // namespace

WorksheetMetrics::WorksheetMetrics(const Worksheet& sheet) : WorksheetMetrics(sheet.cells()) {}

WorksheetMetrics::WorksheetMetrics(const CellStorage& cells) {
  rows_.default_size = points_to_emu(cells.default_row_height);
  cols_.default_size = column_width_to_emu(cells.default_column_width);
  build_axis(rows_.default_size, cells.row_heights(), cells.hidden_rows(), points_to_emu, rows_.index, rows_.size);
  build_axis(cols_.default_size, cells.column_widths(), cells.hidden_columns(), column_width_to_emu, cols_.index,
             cols_.size);
  for (Axis* axis : {&rows_, &cols_}) {
    Emu128 sum = 0;
    axis->running.reserve(axis->index.size());
    for (std::int64_t v : axis->size) {
      // With default 100, index 2 at 150 and index 5 hidden, the running sums are 50 and -50.
      sum += Emu128{v} - axis->default_size;
      axis->running.push_back(sum);
    }
  }
}

std::int64_t WorksheetMetrics::Axis::size_of(std::uint32_t i) const {
  const auto it = std::lower_bound(index.begin(), index.end(), i);
  if (it != index.end() && *it == i) return size[static_cast<std::size_t>(it - index.begin())];
  return default_size;
}

Emu128 WorksheetMetrics::Axis::start_of(std::uint32_t i) const {
  // Counts the exceptions strictly before i, since an index's own size must not move its own
  // start. In that example start_of(5) is 500 + 50 = 550, and start_of(6) is 600 - 50 = 550, as
  // hidden index 5 takes no space.
  const auto below = static_cast<std::size_t>(std::lower_bound(index.begin(), index.end(), i) - index.begin());
  Emu128 start = Emu128{i} * default_size;
  if (below > 0) start += running[below - 1];
  return start;
}

std::int64_t WorksheetMetrics::column_width_emu(std::uint16_t col) const { return cols_.size_of(col); }
std::int64_t WorksheetMetrics::row_height_emu(std::uint32_t row) const { return rows_.size_of(row); }
Emu128 WorksheetMetrics::column_start_emu(std::uint16_t col) const { return cols_.start_of(col); }
Emu128 WorksheetMetrics::row_start_emu(std::uint32_t row) const { return rows_.start_of(row); }

}  // namespace tabvell::core
