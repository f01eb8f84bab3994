// Row, column and sheet settings of a worksheet.
#include <limits>

#include "core/worksheet.h"

namespace tabvell::core {
namespace {

// The setting stored for a row or column, or null; an index past the key's
// width has none.
template <class Map>
const typename Map::mapped_type* find_entry(const Map& m, std::uint64_t index) {
  using Key = typename Map::key_type;
  if (index > std::numeric_limits<Key>::max()) return nullptr;
  auto it = m.find(static_cast<Key>(index));
  return it == m.end() ? nullptr : &it->second;
}

}  // namespace

// --- rows and columns ----------------------------------------------------------

std::optional<double> Worksheet::custom_row_height(std::uint64_t row) const {
  const double* h = find_entry(cells_.row_heights(), row);
  return h ? std::optional<double>(*h) : std::nullopt;
}

std::optional<double> Worksheet::custom_column_width(std::uint64_t col) const {
  const double* w = find_entry(cells_.column_widths(), col);
  return w ? std::optional<double>(*w) : std::nullopt;
}

double Worksheet::row_height(std::uint64_t row) const {
  return custom_row_height(row).value_or(cells_.default_row_height);
}

double Worksheet::column_width(std::uint64_t col) const {
  return custom_column_width(col).value_or(cells_.default_column_width);
}

bool Worksheet::is_row_hidden(std::uint64_t row) const {
  return find_entry(cells_.hidden_rows(), row) != nullptr;
}
bool Worksheet::is_column_hidden(std::uint64_t col) const {
  return find_entry(cells_.hidden_columns(), col) != nullptr;
}
bool Worksheet::is_row_collapsed(std::uint64_t row) const {
  return find_entry(cells_.collapsed_rows(), row) != nullptr;
}
bool Worksheet::is_column_collapsed(std::uint64_t col) const {
  return find_entry(cells_.collapsed_columns(), col) != nullptr;
}

std::uint8_t Worksheet::get_row_outline_level(std::uint64_t row) const {
  const auto* level = find_entry(cells_.row_outline_levels(), row);
  return level ? *level : 0;
}

std::uint8_t Worksheet::get_column_outline_level(std::uint64_t col) const {
  const auto* level = find_entry(cells_.column_outline_levels(), col);
  return level ? *level : 0;
}

// --- merged regions --------------------------------------------------------------

Result<void, CoreError> Worksheet::merge_cells(const CellRange& range) {
  if (cells_.merged_region_meets(range)) return Err(CoreError::MergedCellConflict(range_to_a1(range)));
  cells_.add_merged_region(range);
  return {};
}

// --- panes and selections ----------------------------------------------------------

void Worksheet::set_freeze_panes(std::uint32_t row, std::uint16_t col) {
  if (row == 0 && col == 0) {
    freeze_panes_.reset();
    return;
  }
  freeze_panes_ = FreezePanes{row, col};
  split_panes_.reset();
}

void Worksheet::set_split_panes(std::optional<SplitPanes> panes) {
  if (panes) freeze_panes_.reset();
  split_panes_ = std::move(panes);
}

void Worksheet::set_active_cell(std::uint32_t row, std::uint16_t col) {
  std::string a1 = cell_ref_to_a1(CellAddress{row, col, false, false});
  if (selections_.empty()) selections_.emplace_back();
  selections_.back().active_cell = std::move(a1);
}

std::optional<CellPosition> Worksheet::active_cell() const {
  if (selections_.empty() || !selections_.back().active_cell) return std::nullopt;
  auto address = parse_cell_address(*selections_.back().active_cell);
  if (!address) return std::nullopt;
  return CellPosition{address->row, address->col};
}

// --- hyperlinks ----------------------------------------------------------------------

Result<void, CoreError> Worksheet::set_hyperlink(std::string_view a1, Hyperlink link, std::optional<CellRange> covers) {
  TABVELL_TRY(address, parse_cell_address(a1));
  hyperlinks_.insert_or_assign(address, std::move(link));
  // A range that is the one cell, or that does not start at the cell, is no
  // range of the link's.
  if (covers && covers->start.row == address.row && covers->start.col == address.col &&
      (covers->end.row != address.row || covers->end.col != address.col)) {
    hyperlink_ranges_.insert_or_assign(address, *covers);
  } else {
    hyperlink_ranges_.erase(address);
  }
  return {};
}

const CellRange* Worksheet::hyperlink_range(const CellAddress& key) const {
  const auto it = hyperlink_ranges_.find(key);
  return it == hyperlink_ranges_.end() ? nullptr : &it->second;
}

const Hyperlink* Worksheet::hyperlink_at(std::uint64_t row, std::uint64_t col) const {
  if (row > kMaxRow || col > kMaxColumn) return nullptr;
  // The key without "$" flags sorts first among the keys of one cell, so the
  // first key at or after it is that link when present, else one stored under
  // "$" flags: a cell's link is found by its position however it was written.
  auto it = hyperlinks_.lower_bound(
      CellAddress{static_cast<std::uint32_t>(row), static_cast<std::uint16_t>(col), false, false});
  if (it != hyperlinks_.end() && it->first.row == row && it->first.col == col) return &it->second;
  return covering_hyperlink(row, col);
}

const Hyperlink* Worksheet::covering_hyperlink(std::uint64_t row, std::uint64_t col) const {
  for (const auto& [address, range] : hyperlink_ranges_) {
    if (range.start.row > row) break;
    if (range.end.row >= row && range.start.col <= col && range.end.col >= col) return &hyperlinks_.at(address);
  }
  return nullptr;
}

const Hyperlink* Worksheet::hyperlink_at_address(std::string_view a1) const {
  auto address = parse_cell_address(a1);
  if (!address) return nullptr;
  auto it = hyperlinks_.find(*address);
  return it == hyperlinks_.end() ? covering_hyperlink(address->row, address->col) : &it->second;
}

// --- tables ------------------------------------------------------------------------------

void Worksheet::add_table(Table table) {
  tables_.push_back(std::move(table));
  ++value_generation_;
  ++formula_generation_;
}

const Table* Worksheet::find_table_by_name(std::string_view name) const {
  for (const Table& t : tables_) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

}  // namespace tabvell::core
