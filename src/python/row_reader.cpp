#include "python/row_reader.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/cell_value.h"
#include "core/displayed_value.h"
#include "core/row_window.h"

namespace tabvell::py {
namespace {

const core::NumberFormat kGeneral = core::NumberFormat::general();

class RowsBuilder {
 public:
  RowsBuilder(const core::Workbook& workbook, const core::Worksheet& sheet, const RowReadOptions& options)
      : sheet_(sheet), o_(options), date_1904_(workbook.settings.date_1904) {
    attach_ = o_.include_styles || o_.include_merge_info || o_.include_hyperlinks || o_.include_comments ||
              o_.include_formulas || o_.include_images;
  }

  // One row of the window: its cells left out by the skip options dropped,
  // the row itself dropped when none is left.
  void add_row(std::uint32_t index, std::span<const core::WindowCell> cells) {
    RowValue row;
    row.index = index;
    row.cells.reserve(cells.size());
    for (const core::WindowCell& cell : cells) {
      const core::CellValue& value = *cell.value;
      if ((o_.skip_blank_values && core::cell_value_is_blank(value)) || (o_.skip_empty_values && value.is_empty())) {
        continue;
      }
      RowCellValue& out = row.cells.emplace_back();
      out.col = cell.col;
      // The value as read is already the calculated one (a formula's stored
      // result, a spilled cell's element), so use_calculated_values reads
      // the same text; displayed text goes through the cell's number format.
      if (o_.use_formatted_values) {
        const core::Style* style = cell.style != 0 ? sheet_.cells().style_pool().get(cell.style) : nullptr;
        out.value = core::format_cell_value(value, style ? style->number_format : kGeneral, sheet_.display_locale(),
                                            date_1904_);
      } else {
        core::append_cell_value_text(out.value, value);
      }
      if (attach_) out.extras = attachments(index, cell);
    }
    if (row.cells.empty()) return;
    rows_.push_back(std::move(row));
  }

  std::vector<RowValue> take() { return std::move(rows_); }

 private:
  std::shared_ptr<const RowCellExtras> attachments(std::uint32_t row, const core::WindowCell& cell) {
    RowCellExtras e;
    bool any = false;
    if (o_.include_styles && cell.style != 0) {
      if (const core::Style* s = sheet_.cells().style_pool().get(cell.style)) {
        e.style = *s;
        any = true;
      }
    }
    if (o_.include_merge_info) {
      if (cell.merge.span) {
        e.merge_span = cell.merge.span;
        any = true;
      }
      if (cell.merge.secondary) e.merged_secondary = any = true;
    }
    if (cell.hyperlink != nullptr) {
      e.hyperlink = *cell.hyperlink;
      any = true;
    }
    if (cell.formula != nullptr) {
      e.formula = cell.formula->text;
      any = true;
    }
    // The notes of a sheet are not part of its model: comments attach nothing.
    if (o_.include_images) {
      if (std::optional<core::CalculationImage> image = sheet_.calculation_image_at(row, cell.col)) {
        e.image = std::move(*image);
        any = true;
      }
    }
    if (!any) return nullptr;
    return std::make_shared<const RowCellExtras>(std::move(e));
  }

  const core::Worksheet& sheet_;
  const RowReadOptions& o_;
  const bool date_1904_;
  bool attach_ = false;
  std::vector<RowValue> rows_;
};

}  // namespace

std::vector<RowValue> read_row_window(const core::Workbook& workbook, const core::Worksheet& sheet,
                                      std::uint32_t start_row, std::uint32_t max_rows,
                                      const RowReadOptions& options) {
  if (max_rows == 0) return {};
  const std::uint64_t last = std::min<std::uint64_t>(std::uint64_t{start_row} + max_rows - 1,
                                                     std::numeric_limits<std::uint32_t>::max());
  core::RowWindowOptions window_options;
  window_options.styled_cells = options.include_styles;
  window_options.merges = options.include_merge_info;
  window_options.hyperlinks = options.include_hyperlinks;
  window_options.formulas = options.include_formulas;
  core::RowWindow window(sheet, start_row, last, window_options);
  RowsBuilder rows(workbook, sheet, options);
  while (window.next()) rows.add_row(window.row(), window.cells());
  return rows.take();
}

}  // namespace tabvell::py
