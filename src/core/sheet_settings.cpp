// Row, column and sheet settings of a worksheet, and the feature records it
// holds out of line.
#include <limits>

#include "core/worksheet.h"
#include "core/worksheet_features.h"

namespace tabvell::core {
namespace {

// The setting stored for a row or column, or null; an index past the key's
// width has none.
template <class Map>
const typename Map::mapped_type* find_entry(const Map& m, std::uint64_t index) {
  using Key = typename Map::key_type;
  // Without this test the cast below would wrap: with a 16-bit key, index 65536 would find the
  // setting of index 0.
  if (index > std::numeric_limits<Key>::max()) return nullptr;
  auto it = m.find(static_cast<Key>(index));
  // The pointer leads into the map itself, so callers copy the value or test for null at once
  // rather than keep it.
  return it == m.end() ? nullptr : &it->second;
}

}  // namespace

// --- the feature records' owner ------------------------------------------------------

WorksheetFeaturesBox::WorksheetFeaturesBox() : p_(new WorksheetFeatures) {}

// A deep copy: the new box owns records of its own, so changing a copied sheet's features leaves
// the source as it was.
WorksheetFeaturesBox::WorksheetFeaturesBox(const WorksheetFeaturesBox& other)
    : p_(new WorksheetFeatures(other.get())) {}

// Copies the records' values, not the pointer, so two boxes never own the same allocation.
WorksheetFeaturesBox& WorksheetFeaturesBox::operator=(const WorksheetFeaturesBox& other) {
  if (this != &other) get() = other.get();
  return *this;
}

// Takes over the other box's allocation and leaves that box with a null pointer.
WorksheetFeaturesBox& WorksheetFeaturesBox::operator=(WorksheetFeaturesBox&& other) noexcept {
  // On self-assignment the delete would free the very records that are then taken over.
  if (this != &other) {
    delete p_;
    p_ = other.p_;
    // Both destructors would free the same records if the source kept its pointer.
    other.p_ = nullptr;
  }
  return *this;
}

// The pointer may be null after a move, and deleting null does nothing.
WorksheetFeaturesBox::~WorksheetFeaturesBox() { delete p_; }

// Overwrites the pointer without freeing what it held, so call it only when the box holds no
// records, as after a move from it.
WorksheetFeatures& WorksheetFeaturesBox::remake() {
  p_ = new WorksheetFeatures;
  return *p_;
}

const WorksheetFeatures& WorksheetFeaturesBox::defaults() {
  // Built once, on the first call, and const because each caller gets a reference to the same
  // object.
  static const WorksheetFeatures kDefaults;
  return kDefaults;
}

// --- sheet settings ------------------------------------------------------------------

std::optional<SheetProtection>& Worksheet::protection() { return features_.get().protection; }
const std::optional<SheetProtection>& Worksheet::protection() const { return features_.get().protection; }
// Hands out the optional itself, so a caller sets, edits or clears the format in place through
// this reference.
std::optional<SheetFormat>& Worksheet::sheet_format() { return features_.get().sheet_format; }
const std::optional<SheetFormat>& Worksheet::sheet_format() const { return features_.get().sheet_format; }
SheetViewOptions& Worksheet::view_options() { return features_.get().view_options; }
const SheetViewOptions& Worksheet::view_options() const { return features_.get().view_options; }
numora::FormatLocale& Worksheet::locale() { return features_.get().locale; }
// Reads the same field that locale() lets callers change.
const numora::FormatLocale& Worksheet::display_locale() const { return features_.get().locale; }
SheetDrawings& Worksheet::drawings() { return features_.get().drawings; }
const SheetDrawings& Worksheet::drawings() const { return features_.get().drawings; }

// --- rows and columns ----------------------------------------------------------

std::optional<double> Worksheet::custom_row_height(std::uint64_t row) const {
  const double* h = find_entry(cells_.row_heights(), row);
  // Copying the number out means the result stays valid when the map changes later. An empty
  // result means that no height is stored for the row, which a caller can tell apart from a stored
  // height equal to the default.
  return h ? std::optional<double>(*h) : std::nullopt;
}

std::optional<double> Worksheet::custom_column_width(std::uint64_t col) const {
  const double* w = find_entry(cells_.column_widths(), col);
  return w ? std::optional<double>(*w) : std::nullopt;
}

// A row without a stored height, including one whose index is past the key's width, gets the
// sheet's default. Hidden rows are not treated apart: the height is the same whether or not
// is_row_hidden holds.
double Worksheet::row_height(std::uint64_t row) const {
  return custom_row_height(row).value_or(cells_.default_row_height);
}

// Works as row_height does, with the stored widths and the default column width.
double Worksheet::column_width(std::uint64_t col) const {
  return custom_column_width(col).value_or(cells_.default_column_width);
}

bool Worksheet::is_row_hidden(std::uint64_t row) const {
  // Having an entry is what marks a row hidden; the value stored with it is not looked at. The
  // collapsed and column tests below work alike.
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
  // Level 0 stands for a row outside any outline, so a missing entry and a stored 0 read the same.
  return level ? *level : 0;
}

std::uint8_t Worksheet::get_column_outline_level(std::uint64_t col) const {
  const auto* level = find_entry(cells_.column_outline_levels(), col);
  return level ? *level : 0;
}

// --- merged regions --------------------------------------------------------------

Result<void, CoreError> Worksheet::merge_cells(const CellRange& range) {
  // The test comes before the insertion, so a refused range leaves the merged regions as they were
  // and the error names the range asked for, not the one it met. Adding regions through here keeps
  // them from overlapping.
  if (cells_.merged_region_meets(range)) return Err(CoreError::MergedCellConflict(range_to_a1(range)));
  cells_.add_merged_region(range);
  return {};
}

// --- panes and selections ----------------------------------------------------------

void Worksheet::set_freeze_panes(std::uint32_t row, std::uint16_t col) {
  // Freezing nothing means unfreezing. Only the freeze is cleared here; split panes, if set, stay.
  if (row == 0 && col == 0) {
    features_.get().freeze_panes.reset();
    return;
  }
  // A fresh record replaces the old one, so an earlier scroll position and frozen_split mark are
  // dropped.
  features_.get().freeze_panes = FreezePanes{row, col};
  // A sheet is either frozen or split, so a new freeze removes the split; set_split_panes does the
  // reverse.
  features_.get().split_panes.reset();
}

void Worksheet::set_freeze_panes(FreezePanes panes) {
  const std::uint32_t row = panes.row;
  const std::uint16_t col = panes.col;
  // The two-argument overload does the exclusion against split panes and starts from a record
  // without scroll position, so the lines below only add what is worth keeping.
  set_freeze_panes(row, col);
  // With row and column both 0 the call above cleared the freeze, and there is no record to fill
  // in.
  if (!features_.get().freeze_panes) return;
  features_.get().freeze_panes->frozen_split = panes.frozen_split;
  // A scroll position past the sheet's last row or column is no cell.
  if (panes.top_left_row && *panes.top_left_row != row && *panes.top_left_row <= kMaxRow) {
    // Stored only when it says something beyond the freeze: with 2 frozen rows, a top row of 2 is
    // the natural one and stays unset, while 10 means that the pane is scrolled and is kept.
    features_.get().freeze_panes->top_left_row = panes.top_left_row;
  }
  if (panes.top_left_col && *panes.top_left_col != col && *panes.top_left_col <= kMaxColumn) {
    features_.get().freeze_panes->top_left_col = panes.top_left_col;
  }
}

void Worksheet::set_split_panes(std::optional<SplitPanes> panes) {
  // Passing no panes removes the split and leaves a freeze alone.
  if (panes) features_.get().freeze_panes.reset();
  features_.get().split_panes = std::move(panes);
}

void Worksheet::set_active_cell(std::uint32_t row, std::uint16_t col) {
  std::string a1 = cell_ref_to_a1(CellAddress{row, col, false, false});
  // The active cell lives in the last selection, where active_cell() reads it back, so a sheet
  // without selections first gets an empty one. The pane and selected ranges of an existing
  // selection are not changed.
  if (features_.get().selections.empty()) features_.get().selections.emplace_back();
  features_.get().selections.back().active_cell = std::move(a1);
}

const std::optional<FreezePanes>& Worksheet::freeze_panes() const { return features_.get().freeze_panes; }
const std::optional<SplitPanes>& Worksheet::split_panes() const { return features_.get().split_panes; }
void Worksheet::add_selection(Selection selection) { features_.get().selections.push_back(std::move(selection)); }
const std::vector<Selection>& Worksheet::selections() const { return features_.get().selections; }

// Empty when there is no selection, when the last one names no active cell, or when its text does
// not parse as an address, which can happen because selections keep their text as read.
std::optional<CellPosition> Worksheet::active_cell() const {
  if (features_.get().selections.empty() || !features_.get().selections.back().active_cell) return std::nullopt;
  auto address = parse_cell_address(*features_.get().selections.back().active_cell);
  if (!address) return std::nullopt;
  return CellPosition{address->row, address->col};
}

// --- page setup and breaks -------------------------------------------------------------

void Worksheet::set_page_setup(PageSetup setup) { features_.get().page_setup = std::move(setup); }
const PageSetup& Worksheet::page_setup() const { return features_.get().page_setup; }
void Worksheet::set_print_area(std::optional<CellRange> area) { features_.get().page_setup.print_area = area; }
void Worksheet::set_repeat_rows(std::uint32_t first, std::uint32_t last) {
  // Both ends are stored as given; their order is not checked.
  features_.get().page_setup.repeat_rows = {{first, last}};
}
void Worksheet::set_repeat_cols(std::uint16_t first, std::uint16_t last) {
  features_.get().page_setup.repeat_cols = {{first, last}};
}
void Worksheet::set_row_breaks(std::vector<PageBreak> breaks) { features_.get().row_breaks = std::move(breaks); }
void Worksheet::set_column_breaks(std::vector<PageBreak> breaks) { features_.get().col_breaks = std::move(breaks); }
const std::vector<PageBreak>& Worksheet::row_breaks() const { return features_.get().row_breaks; }
const std::vector<PageBreak>& Worksheet::col_breaks() const { return features_.get().col_breaks; }

// --- hyperlinks ----------------------------------------------------------------------

Result<void, CoreError> Worksheet::set_hyperlink(std::string_view a1, Hyperlink link, std::optional<CellRange> covers) {
  // The address is parsed before either map is touched, and the same key then serves both the link
  // and its range.
  TABVELL_TRY(address, parse_cell_address(a1));
  features_.get().hyperlinks.insert_or_assign(address, std::move(link));
  // A range that is the one cell, or that does not start at the cell, is no
  // range of the link's.
  if (covers && covers->start.row == address.row && covers->start.col == address.col &&
      (covers->end.row != address.row || covers->end.col != address.col)) {
    // The range always starts at the key's cell, which covering_hyperlink relies on when it stops
    // its search early.
    features_.get().hyperlink_ranges.insert_or_assign(address, *covers);
  } else {
    // Clears a range left by an earlier link at this key; otherwise a link first set for A1:B2 and
    // then for A1 alone would still answer for B2.
    features_.get().hyperlink_ranges.erase(address);
  }
  return {};
}

// Null for a link that covers just its own cell, since such a range is not stored. The key is
// matched as given, so use one taken from hyperlinks().
const CellRange* Worksheet::hyperlink_range(const CellAddress& key) const {
  const auto& ranges = features_.get().hyperlink_ranges;
  const auto it = ranges.find(key);
  return it == ranges.end() ? nullptr : &it->second;
}

const Hyperlink* Worksheet::hyperlink_at(std::uint64_t row, std::uint64_t col) const {
  // Checked before the casts below, which would otherwise turn a column of 65536 into 0 and find
  // another cell's link.
  if (row > kMaxRow || col > kMaxColumn) return nullptr;
  // The key without "$" flags sorts first among the keys of one cell, so the
  // first key at or after it is that link when present, else one stored under
  // "$" flags: a cell's link is found by its position however it was written.
  auto it = features_.get().hyperlinks.lower_bound(
      CellAddress{static_cast<std::uint32_t>(row), static_cast<std::uint16_t>(col), false, false});
  // When the cell has no link, lower_bound lands on a later cell's key or at the end, so the
  // position is compared again. A link at the cell itself wins over one whose range covers it.
  if (it != features_.get().hyperlinks.end() && it->first.row == row && it->first.col == col) return &it->second;
  return covering_hyperlink(row, col);
}

const Hyperlink* Worksheet::covering_hyperlink(std::uint64_t row, std::uint64_t col) const {
  for (const auto& [address, range] : features_.get().hyperlink_ranges) {
    // Entries come in key order, by row first, and each range starts at its key's cell, so once
    // one starts below the row no later one can reach it.
    if (range.start.row > row) break;
    // The first covering range in key order wins. The look-up with at() depends on set_hyperlink
    // having stored a link under each key that has a range.
    if (range.end.row >= row && range.start.col <= col && range.end.col >= col) return &features_.get().hyperlinks.at(address);
  }
  return nullptr;
}

const Hyperlink* Worksheet::hyperlink_at_address(std::string_view a1) const {
  auto address = parse_cell_address(a1);
  if (!address) return nullptr;
  // Looks for the key as written, then falls back to ranges that cover the position. This differs
  // from hyperlink_at, which finds a cell's own link by position.
  auto it = features_.get().hyperlinks.find(*address);
  return it == features_.get().hyperlinks.end() ? covering_hyperlink(address->row, address->col) : &it->second;
}

const HyperlinkMap& Worksheet::hyperlinks() const { return features_.get().hyperlinks; }

// --- filters, validations, formats, protected ranges ---------------------------------

void Worksheet::set_auto_filter(std::optional<AutoFilter> filter) { features_.get().auto_filter = std::move(filter); }
const std::optional<AutoFilter>& Worksheet::auto_filter() const { return features_.get().auto_filter; }
void Worksheet::add_data_validation(DataValidation validation) {
  features_.get().data_validations.push_back(std::move(validation));
}
const std::vector<DataValidation>& Worksheet::data_validations() const { return features_.get().data_validations; }
void Worksheet::add_conditional_format(ConditionalFormatRule rule) {
  features_.get().conditional_formats.push_back(std::move(rule));
}
const std::vector<ConditionalFormatRule>& Worksheet::conditional_formats() const {
  return features_.get().conditional_formats;
}
void Worksheet::add_protected_range(ProtectedRange range) {
  features_.get().protected_ranges.push_back(std::move(range));
}
// Replaces the whole list, where add_protected_range appends to it.
void Worksheet::set_protected_ranges(std::vector<ProtectedRange> ranges) {
  features_.get().protected_ranges = std::move(ranges);
}
const std::vector<ProtectedRange>& Worksheet::protected_ranges() const { return features_.get().protected_ranges; }

// --- tables ------------------------------------------------------------------------------

void Worksheet::add_table(Table table) {
  features_.get().tables.push_back(std::move(table));
  // Unlike the other feature setters here, adding a table also advances the value generation and
  // notes a formula change.
  ++value_generation_;
  note_formula_change();
}

const std::vector<Table>& Worksheet::tables() const { return features_.get().tables; }

// Compares names exactly, case included, and returns the first match. The pointer leads into the
// vector, so a later add_table may leave it dangling.
const Table* Worksheet::find_table_by_name(std::string_view name) const {
  for (const Table& t : features_.get().tables) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

// --- calculation images --------------------------------------------------------------

void Worksheet::store_calculation_image(std::uint32_t row, std::uint16_t col, CalculationImage image) {
  features_.get().calculation_images.store(row, col, std::move(image));
}
std::optional<CalculationImage> Worksheet::calculation_image_at(std::uint64_t row, std::uint64_t col) const {
  return features_.get().calculation_images.at(row, col);
}
void Worksheet::clear_calculation_images() { features_.get().calculation_images.clear(); }
bool Worksheet::has_calculation_images() const { return !features_.get().calculation_images.empty(); }

}  // namespace tabvell::core
