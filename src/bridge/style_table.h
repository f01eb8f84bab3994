// The style table of one save: every style some cell, row or column uses,
// across all worksheets, numbered once as the file's cell formats (XF), with
// each sheet's map from its pool indexes to those numbers; the differential
// formats of the conditional-format rules; and what the reader remembered
// of the file's style lists (cell-style formats, named styles, each cell
// format's parent). XLSX writes it as the styles part, XLSB as its styles
// records and XLS as XF and STYLE records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "bridge/kept_styles.h"
#include "core/style.h"
#include "core/workbook.h"

namespace tabvell::bridge {

struct StyleTable {
  // The cell formats; the position is the cell's XF index. Entry 0 is the
  // default style.
  std::vector<core::Style> cell_xf_styles;
  // One per entry of cell_xf_styles: the `xfId` to write for it.
  std::vector<std::uint32_t> cell_xf_parent_ids;
  // Never empty.
  std::vector<core::Style> cell_style_xf_styles;
  // Never empty.
  std::vector<NamedCellStyle> named_cell_styles;
  // The distinct differential formats, in order of first use.
  std::vector<core::Style> dxf_styles;

  // Per worksheet (sheet order), per pool index: the cellXfs index, or
  // kUnused for a pool style no cell of the sheet uses.
  static constexpr std::uint32_t kUnused = 0xFFFFFFFFu;
  std::vector<std::vector<std::uint32_t>> sheet_style_xfs;
  // Per worksheet, per conditional-format rule: the dxfs index, none for a
  // rule without a differential format.
  std::vector<std::vector<std::optional<std::uint32_t>>> dxf_ids;

  // Per worksheet, per filter column of its autofilter: the dxfs index of
  // a colour filter's format (appended after the rules' formats), none
  // for other columns.
  std::vector<std::vector<std::optional<std::uint32_t>>> filter_dxf_ids;

  // The `s` of a cell of sheet `sheet` with pool index `pool_index`: 0 for
  // the default style, a style past the pool, or an unknown sheet.
  std::uint32_t cell_xf_index(std::size_t sheet, std::uint32_t pool_index) const;
  // The `dxfId` of rule `rule` of sheet `sheet`, or none.
  std::optional<std::uint32_t> dxf_id(std::size_t sheet, std::size_t rule) const;
  // The dxfs index of filter column `column` of sheet `sheet`, or none.
  std::optional<std::uint32_t> filter_dxf_id(std::size_t sheet, std::size_t column) const;
};

// Builds the table of the workbook being saved; reads only, never fails.
// `remembered` is what the reader of the workbook's file kept of its style
// lists (null for none).
StyleTable build_style_table(const core::Workbook& workbook, const KeptStyles* remembered);

}  // namespace tabvell::bridge
