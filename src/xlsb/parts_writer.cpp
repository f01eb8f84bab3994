/*
 * Turns one table into the binary record stream of its table part. Each record is built by filling
 * the writer's payload and then closing it with a record type, so fields must be appended in
 * exactly the order the format lays down. The list record encloses the filter range, the columns
 * and the style.
 */
#include "xlsb/parts_writer.h"

#include "xlsb/record_types.h"
#include "xlsb/record_writer.h"

namespace tabvell::xlsb {

Bytes write_xlsb_table(const core::Table& table) {
  RecordWriter w;
  const core::CellRange& r = table.reference;
  {
    Bytes& p = w.payload();
    // Both rows come before both columns, unlike a start cell followed by an end cell.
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
    // An empty display name falls back to the table's name.
    put_wide_string(p, table.display_name.empty() ? table.name : table.display_name);
    for (int i = 0; i < 4; ++i) put_wide_string(p, "");
    w.end(brt::kBeginList);
  }
  // The filter buttons of the header row cover the data rows, not the
  // totals; a table without a header row has none.
  if (table.header_row_count > 0) {
    Bytes& p = w.payload();
    put_u32(p, r.start.row);
    // For rows 0 to 10 with one totals row the filter ends at row 9. If the totals would reach
    // above the start row, the range stops there instead of the subtraction wrapping around.
    put_u32(p, r.end.row >= r.start.row + table.totals_row_count ? r.end.row - table.totals_row_count : r.start.row);
    put_u32(p, r.start.col);
    put_u32(p, r.end.col);
    w.end(brt::kBeginAFilter);
    w.record(brt::kEndAFilter);
  }
  {
    Bytes& p = w.payload();
    // Must equal the number of column records that follow.
    put_u32(p, static_cast<std::uint32_t>(table.columns.size()));
    w.end(brt::kBeginListCols);
  }
  for (const core::TableColumn& c : table.columns) {
    Bytes& p = w.payload();
    put_u32(p, c.id);
    const bool function = c.totals_row_function && *c.totals_row_function != core::TotalsRowFunction::None;
    // Zero stands for no function, so the others are stored as their enum value plus one.
    // Reordering the enum would change what is written to files.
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
    w.record(brt::kEndListCol);
  }
  w.record(brt::kEndListCols);
  if (const auto& style = table.style_info) {
    Bytes& p = w.payload();
    // First column and row stripes together give 0x01 | 0x04 = 5.
    put_u16(p, static_cast<std::uint16_t>((style->show_first_column ? 0x01 : 0) | (style->show_last_column ? 0x02 : 0) |
                                          (style->show_row_stripes ? 0x04 : 0) |
                                          (style->show_column_stripes ? 0x08 : 0)));
    put_wide_string(p, style->name.value_or(""));
    w.end(brt::kTableStyleClient);
  }
  w.record(brt::kEndList);
  return w.take();
}

}  // namespace tabvell::xlsb
