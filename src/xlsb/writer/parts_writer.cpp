/*
 * Builds the record streams of two worksheet side parts, one table's definition and a sheet's
 * comments. Each function fills a RecordWriter from start to end, finishing one payload before the
 * next begins, and returns its bytes. The order of the calls is the order of records in the part,
 * with begin and end records bracketing lists and their items. Neither function changes the table
 * or sheet it reads.
 */
#include "xlsb/writer/parts_writer.h"

#include <algorithm>
#include <unordered_map>

#include "base/log.h"
#include "core/drawing/sheet_drawings.h"
#include "core/table.h"
#include "xlsb/records/record_types.h"
#include "xlsb/records/record_writer.h"
#include "xlsb/writer/worksheet_writer.h"

namespace tabvell::xlsb {

namespace {

// A column's formula record: flags (none: not an array formula) and the
// formula's tokens and trailing data with their counts. A formula that
// cannot be compiled is left out with a warning.
void put_list_formula(RecordWriter& w, std::uint16_t type, const std::string& text,
                      const Biff12CompileContext& formulas, std::size_t position, std::uint32_t row,
                      std::uint16_t col) {
  // Compiled before the payload is touched, so a formula that fails leaves no half-written record
  // behind. The position, row and column say which sheet and cell the formula is compiled for.
  auto compiled = compile_biff12_formula(text, formulas, CompileMode::kCell, position, row, col);
  if (!compiled) {
    log(LogLevel::kWarn, kCompilerLogTarget, "table column formula '" + text + "': " + compiled.error());
    return;
  }
  Bytes& p = w.payload();
  put_u16(p, 0);
  put_formula_field(p, std::optional<Biff12Formula>(std::move(*compiled)));
  w.end(type);
}

}  // namespace

Bytes write_xlsb_table(const core::Table& table, const Biff12CompileContext& formulas, std::size_t position) {
  RecordWriter w;
  const core::CellRange& r = table.reference;
  {
    Bytes& p = w.payload();
    // Both rows come first, then both columns, not one corner after the other.
    put_u32(p, r.start.row);
    put_u32(p, r.end.row);
    put_u32(p, r.start.col);
    put_u32(p, r.end.col);
    put_u32(p, 0);  // a table over a range of cells
    put_u32(p, table.id);
    put_u32(p, table.header_row_count);
    put_u32(p, table.totals_row_count);
    put_u32(p, table.totals_row_shown ? 1 : 0);
    for (int i = 0; i < 6; ++i) put_u32(p, 0xFFFFFFFFu);
    put_u32(p, 0);
    put_wide_string(p, table.name);
    put_wide_string(p, table.display_name.empty() ? table.name : table.display_name);
    for (int i = 0; i < 4; ++i) put_wide_string(p, "");
    w.end(brt::kBeginList);
  }
  // The filter buttons of the header row cover the data rows, not the
  // totals; a table without a header row has none.
  // The criteria go with them, so that the rows they hide stay the
  // filter's, not rows hidden by hand.
  if (table.header_row_count > 0) {
    core::CellRange filter = r;
    // A table on rows 0 to 10 with one totals row gets a filter ending at row 9. When the range is
    // too short to hold the totals rows, the filter shrinks to the start row instead of ending
    // above it.
    filter.end.row =
        r.end.row >= r.start.row + table.totals_row_count ? r.end.row - table.totals_row_count : r.start.row;
    detail::write_filter_records(w.bytes(), filter, table.filter_columns, nullptr, 0);
  }
  {
    Bytes& p = w.payload();
    put_u32(p, static_cast<std::uint32_t>(table.columns.size()));
    w.end(brt::kBeginListCols);
  }
  for (const core::TableColumn& c : table.columns) {
    Bytes& p = w.payload();
    put_u32(p, c.id);
    const bool function = c.totals_row_function && *c.totals_row_function != core::TotalsRowFunction::None;
    // A missing function and None both become 0, and the others their enumerator's value plus one,
    // so reordering that enum would change the files written.
    put_u32(p, function ? static_cast<std::uint32_t>(*c.totals_row_function) + 1 : 0);
    put_u32(p, 0xFFFFFFFFu);
    put_u32(p, 0xFFFFFFFFu);
    put_u32(p, 0xFFFFFFFFu);
    put_u32(p, 0);
    put_u32(p, 0xFFFFFFFFu);
    put_wide_string(p, c.name);
    put_wide_string(p, c.totals_row_label.value_or(""));
    for (int i = 0; i < 3; ++i) put_wide_string(p, "");
    w.end(brt::kBeginListCol);
    // The index comes from the element's address, so the loop must go over table.columns by
    // reference. In a table starting at column 2, the third entry has k = 2 and lands on column 4.
    const std::size_t k = static_cast<std::size_t>(&c - table.columns.data());
    const auto col = static_cast<std::uint16_t>(std::min<std::size_t>(r.start.col + k, core::kMaxColumn));
    if (c.calculated_column_formula && !c.calculated_column_formula->empty()) {
      // Compiled as if in the first data row: start row 4 with one header row gives row 5. The cap
      // at the end row keeps a table without data rows inside its own range.
      put_list_formula(w, brt::kListCalculatedFormula, *c.calculated_column_formula, formulas, position,
                       std::min<std::uint32_t>(r.start.row + table.header_row_count, r.end.row), col);
    }
    if (c.totals_row_formula && !c.totals_row_formula->empty()) {
      // The totals formula is compiled for the table's last row. Like the column formula, it has
      // to be written before the column's end record.
      put_list_formula(w, brt::kListTotalsFormula, *c.totals_row_formula, formulas, position, r.end.row, col);
    }
    w.record(brt::kEndListCol);
  }
  w.record(brt::kEndListCols);
  if (const auto& style = table.style_info) {
    Bytes& p = w.payload();
    // One bit for each option: first column plus row stripes gives 0x01 | 0x04 = 5.
    put_u16(p, static_cast<std::uint16_t>((style->show_first_column ? 0x01 : 0) | (style->show_last_column ? 0x02 : 0) |
                                          (style->show_row_stripes ? 0x04 : 0) |
                                          (style->show_column_stripes ? 0x08 : 0)));
    put_wide_string(p, style->name.value_or(""));
    w.end(brt::kTableStyleClient);
  }
  w.record(brt::kEndList);
  return w.take();
}

// Gives nullopt for a sheet without notes, which lets a caller tell that apart from a written
// part.
std::optional<Bytes> write_xlsb_comments(const core::Worksheet& sheet) {
  std::vector<const core::DrawingComment*> notes;
  for (const core::Drawing& d : sheet.drawings().items()) {
    if (const core::DrawingComment* c = d.comment()) notes.push_back(c);
  }
  if (notes.empty()) return std::nullopt;
  // Notes go out by row, then column; the stable sort keeps those on the same cell in drawing
  // order, so the output does not vary between saves.
  std::stable_sort(notes.begin(), notes.end(), [](const core::DrawingComment* a, const core::DrawingComment* b) {
    return a->row != b->row ? a->row < b->row : a->col < b->col;
  });
  const std::vector<std::string> authors = sheet.drawings().comment_authors();
  // The keys are views into the strings of `authors`, which must stay alive and unchanged while
  // the map is used. For a repeated name, emplace keeps the first index.
  std::unordered_map<std::string_view, std::uint32_t> author_ids;
  for (std::size_t i = 0; i < authors.size(); ++i) author_ids.emplace(authors[i], static_cast<std::uint32_t>(i));
  RecordWriter w;
  w.record(brt::kBeginComments);
  w.record(brt::kBeginCommentAuthors);
  // Written in the order of `authors`, because a comment refers to its author by place in this
  // list.
  for (const std::string& author : authors) {
    Bytes& p = w.payload();
    put_wide_string(p, author);
    w.end(brt::kCommentAuthor);
  }
  w.record(brt::kEndCommentAuthors);
  w.record(brt::kBeginCommentList);
  for (std::size_t k = 0; k < notes.size(); ++k) {
    const core::DrawingComment& c = *notes[k];
    Bytes& p = w.payload();
    const auto author = author_ids.find(c.author);
    // An author not found in the list falls back to index 0, the first one.
    put_u32(p, author == author_ids.end() ? 0 : author->second);
    // The note's cell is written as a range, first and last row, then first and last column, so
    // each value appears twice.
    put_u32(p, c.row);
    put_u32(p, c.row);
    put_u32(p, c.col);
    put_u32(p, c.col);
    // The note's identifier, made of its cell and place only, so that two
    // saves of one workbook write the same bytes.
    put_u32(p, c.row);
    put_u16(p, c.col);
    put_u32(p, 0x75804D40u);
    // The place in the sorted list keeps the identifiers of two notes on one cell apart.
    put_u32(p, static_cast<std::uint32_t>(k));
    put_u16(p, 0x0BD5);
    w.end(brt::kBeginComment);
    // The text is a record of its own, so the payload above has to be ended first; it sits between
    // the comment's begin and end records.
    Bytes& t = w.payload();
    put_u8(t, 0);
    put_wide_string(t, core::comment_plain_text(c));
    w.end(brt::kCommentText);
    w.record(brt::kEndComment);
  }
  w.record(brt::kEndCommentList);
  w.record(brt::kEndComments);
  return w.take();
}

}  // namespace tabvell::xlsb
