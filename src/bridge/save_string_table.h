// The shared strings of one save: every plain text a worksheet cell stores,
// once, in order of first appearance (sheets in order, cells by row then
// column), with each sheet's cells' indexes into it. XLSX writes it as the
// shared strings part, XLSB as its shared strings records and XLS as SST.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/workbook.h"

namespace tabvell::bridge {

// A formula cell whose text does not read as a formula (cell_formula_parses
// says no): no format can state it as a formula, so every writer keeps what
// was typed as a text cell, its text numbered among the texts where the
// cell stands, as the text cell it is read back as is numbered.
struct FormulaAsText {
  std::uint32_t row = 0;
  std::uint16_t col = 0;
  std::uint32_t text = 0;    // its index in SaveStringTable::texts
  std::string_view typed;    // the formula's text; a view into the sheet
};

struct SaveStringTable {
  // Distinct texts in index order; views into the workbook's own texts, so
  // the table lives no longer than the workbook stays unchanged.
  std::vector<std::string_view> texts;
  // Per worksheet: the index of each stored Text cell, in row-major order
  // (the order the sheet writer meets them), so a cell needs no second
  // lookup.
  std::vector<std::vector<std::uint32_t>> cell_indexes;
  // The index of a Text cell whose text the save does not share (a
  // formula's result, or a cell the save shows another value in): it keeps
  // its place, and its text is not in the table.
  static constexpr std::uint32_t kNoText = 0xFFFFFFFFu;
  // Per worksheet: for each block of kRowsPerBlock rows, the position in
  // cell_indexes of its first Text cell, so blocks of rows can be written
  // apart.
  static constexpr std::uint32_t kRowsPerBlock = 256;
  std::vector<std::vector<std::uint32_t>> block_starts;
  // Some stored cell holds a spill target, or rich text (found on the same
  // pass; rich text is not in the table, and a format that shares it too
  // scans for it only when this says there is some).
  bool spill_targets = false;
  bool rich_text = false;

  // The position in the sheet's cell_indexes of the first Text cell at or
  // below `row`, which must begin a block.
  std::size_t first_index_at(std::size_t sheet, std::uint32_t row) const;

  bool empty() const { return texts.empty(); }

  // Rich texts, for a format that shares them too (add_rich_texts): the
  // distinct run lists in order of first appearance (sheets in order, cells
  // by row then column), numbered after the plain texts, and the index of
  // every RichText cell's runs. Views into the workbook, as the texts are.
  std::vector<const std::vector<core::RichTextRun>*> rich_texts;
  std::unordered_map<const std::vector<core::RichTextRun>*, std::uint32_t> rich_index;
  // The joined texts of run lists written as plain texts, which the
  // workbook does not hold whole; `texts` views them.
  std::vector<std::unique_ptr<std::string>> joined_texts;
  // The index of a RichText cell value's runs, when the table holds them.
  std::optional<std::uint32_t> rich_index_of(const core::CellValue& value) const;

  // Per worksheet: the formula cells the save keeps as text, by position
  // (rows, then columns). Found once, as the table is built, so that no
  // writer reads a formula again to learn it.
  std::vector<std::vector<FormulaAsText>> formulas_as_text;
  // The formula cell at (row, col) of a sheet, when the save keeps it as
  // text; null otherwise.
  const FormulaAsText* formula_as_text(std::size_t sheet, std::uint32_t row, std::uint16_t col) const;

  // Texts spilled cells show, for a format that writes them as plain cells
  // (add_spilled_texts): each distinct one's index among `texts`.
  std::unordered_map<std::string_view, std::uint32_t> spilled_index;
  // The index of the text a spilled cell shows, when the table holds it.
  std::optional<std::uint32_t> spilled_index_of(const core::CellValue& shown) const;
};

// Texts are compared byte for byte; only stored Text values of cells
// without a formula count (not rich text, not what a spilled cell shows),
// and the texts of the formulas kept as text. A large sheet is scanned in
// blocks of rows on the worker pool.
// `used_ranges`, when given, holds each worksheet's used range
// (Worksheet::used_range), which the scan then need not find again.
// `shown_values`, when given, holds per worksheet the values the save shows
// in place of stored ones (core::project_for_save), sorted by position: a
// text only a replaced cell stores is not in the table.
SaveStringTable build_save_string_table(const core::Workbook& workbook,
                                        std::span<const std::optional<core::CellRange>> used_ranges = {},
                                        std::span<const std::vector<core::PositionedValue>> shown_values = {});

// Adds the workbook's rich texts to the table (nothing to scan when the
// table found none). For a format whose rich items name a font for every
// run: a rich text none of whose runs has a font of its own is its plain
// text there, so it joins the plain texts, numbered with them by first
// appearance, as the plain item it is written as is numbered when read back.
void add_rich_texts(SaveStringTable& table, const core::Workbook& workbook);
// Adds the texts spilled cells show (in order of first appearance, after the
// plain texts and before any rich texts are numbered, so it is called before
// add_rich_texts); a text already in the table keeps its index.
void add_spilled_texts(SaveStringTable& table, const core::Workbook& workbook);

// The formulas kept as text of one sheet, met alongside a walk of its
// stored cells in position order: a writer or a second numbering of the
// texts meets each where it stands, whether a cell is stored there or not.
class FormulasAsTextWalk {
 public:
  explicit FormulasAsTextWalk(std::span<const FormulaAsText> list) : next_(list.begin()), end_(list.end()) {}
  // Gives f each one before (row, col), then the one at it, if any: true
  // when there is one.
  template <class F>
  bool up_to(std::uint64_t row, std::uint64_t col, F&& f) {
    while (next_ != end_ && (next_->row < row || (next_->row == row && next_->col < col))) f(*next_++);
    if (next_ == end_ || next_->row != row || next_->col != col) return false;
    f(*next_++);
    return true;
  }
  // Gives f the rest, up to row `last`.
  template <class F>
  void rest(std::uint64_t last, F&& f) {
    while (next_ != end_ && next_->row <= last) f(*next_++);
  }

 private:
  std::span<const FormulaAsText>::iterator next_, end_;
};

}  // namespace tabvell::bridge
