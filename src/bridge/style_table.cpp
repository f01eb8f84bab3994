#include "bridge/style_table.h"

#include <algorithm>

#include "bridge/style_keys.h"
#include "core/auto_filter.h"
#include "core/conditional_format.h"

namespace tabvell::bridge {

std::uint32_t StyleTable::cell_xf_index(std::size_t sheet, std::uint32_t pool_index) const {
  if (sheet >= sheet_style_xfs.size()) return 0;
  const auto& map = sheet_style_xfs[sheet];
  if (pool_index >= map.size() || map[pool_index] == kUnused) return 0;
  return map[pool_index];
}

std::optional<std::uint32_t> StyleTable::dxf_id(std::size_t sheet, std::size_t rule) const {
  if (sheet >= dxf_ids.size() || rule >= dxf_ids[sheet].size()) return std::nullopt;
  return dxf_ids[sheet][rule];
}

std::optional<std::uint32_t> StyleTable::filter_dxf_id(std::size_t sheet, std::size_t column) const {
  if (sheet >= filter_dxf_ids.size() || column >= filter_dxf_ids[sheet].size()) return std::nullopt;
  return filter_dxf_ids[sheet][column];
}

StyleTable build_style_table(const core::Workbook& workbook, const KeptStyles* remembered) {
  StyleTable reg;

  // Each remembered cell format's parent, so that a style the load produced
  // keeps its cell-style format; the first of equal styles wins.
  StyleIndexMap parents;
  if (remembered) {
    const std::size_t n = std::min(remembered->cell_xf_styles.size(), remembered->cell_xf_parent_ids.size());
    for (std::size_t i = 0; i < n; ++i) parents.emplace(remembered->cell_xf_styles[i], remembered->cell_xf_parent_ids[i]);
  }

  // Entry 0 is what a cell of the default style shows: the file's own first
  // cell format when the workbook was loaded (a file whose cells without a
  // format are Arial 12 keeps them so), else the default style, in the
  // workbook's Normal font when its file gave one (an XLS file's cells
  // without a format of their own show that font, mostly Arial 10).
  StyleIndexMap xfs;
  const bool first_remembered = remembered && !remembered->cell_xf_styles.empty();
  core::Style first = first_remembered ? remembered->cell_xf_styles[0] : core::Style{};
  if (!first_remembered && workbook.normal_font) first.font = *workbook.normal_font;
  reg.cell_xf_styles.push_back(first);
  reg.cell_xf_parent_ids.push_back(first_remembered && !remembered->cell_xf_parent_ids.empty()
                                       ? remembered->cell_xf_parent_ids[0]
                                       : 0);
  // A style the pool holds takes entry 0 only when it is entry 0's own
  // default: a cell that the file gave another format of the same look
  // keeps a format of its own, so it does not read back as the default.
  if (!first_remembered) xfs.emplace(first, 0);

  // The file's differential formats keep their places; a rule whose format
  // is still the one its index names keeps that index.
  StyleIndexMap dxfs;
  if (remembered) {
    reg.dxf_styles = remembered->dxf_styles;
    for (std::size_t i = 0; i < reg.dxf_styles.size(); ++i) {
      dxfs.emplace(reg.dxf_styles[i], static_cast<std::uint32_t>(i));
    }
  }
  for (const core::Worksheet& sheet : workbook.worksheets()) {
    const core::StylePool& pool = sheet.cells().style_pool();
    std::vector<std::uint32_t> map(pool.size(), StyleTable::kUnused);
    if (!map.empty()) map[0] = 0;
    auto use = [&](std::uint32_t index) {
      // An index past the pool reads as the default style: entry 0.
      if (index == 0 || index >= map.size() || map[index] != StyleTable::kUnused) return;
      const core::Style& style = *pool.get(index);
      auto [it, added] = xfs.try_emplace(style, static_cast<std::uint32_t>(reg.cell_xf_styles.size()));
      if (added) {
        reg.cell_xf_styles.push_back(style);
        const auto parent = parents.find(style);
        reg.cell_xf_parent_ids.push_back(parent == parents.end() ? 0 : parent->second);
      }
      map[index] = it->second;
    };
    // Whole columns and rows first, in the order the part lists them, then
    // the cells.
    for (const auto& [col, index] : sheet.cells().column_styles()) use(index);
    for (const auto& [row, index] : sheet.cells().row_styles()) use(index);
    sheet.cells().for_each_cell(
        [&](std::uint64_t, std::uint64_t, const core::CellValue&, std::uint32_t index) { use(index); });
    reg.sheet_style_xfs.push_back(std::move(map));

    std::vector<std::optional<std::uint32_t>> rule_ids;
    rule_ids.reserve(sheet.conditional_formats().size());
    for (const core::ConditionalFormatRule& rule : sheet.conditional_formats()) {
      if (!rule.format) {
        rule_ids.emplace_back();
        continue;
      }
      if (rule.dxf_id && *rule.dxf_id < reg.dxf_styles.size() && remembered &&
          *rule.dxf_id < remembered->dxf_styles.size() && reg.dxf_styles[*rule.dxf_id] == *rule.format) {
        rule_ids.emplace_back(*rule.dxf_id);
        continue;
      }
      auto [it, added] = dxfs.try_emplace(*rule.format, static_cast<std::uint32_t>(reg.dxf_styles.size()));
      if (added) reg.dxf_styles.push_back(*rule.format);
      rule_ids.emplace_back(it->second);
    }
    reg.dxf_ids.push_back(std::move(rule_ids));
  }

  // The formats of colour filters, after every rule's, so that the rules'
  // indexes do not move.
  for (const core::Worksheet& sheet : workbook.worksheets()) {
    std::vector<std::optional<std::uint32_t>>& ids = reg.filter_dxf_ids.emplace_back();
    if (!sheet.auto_filter()) continue;
    for (const core::FilterColumn& column : sheet.auto_filter()->filter_columns) {
      const auto* color = std::get_if<core::FilterColor>(&column.filter);
      if (!color || !color->format) {
        ids.emplace_back();
        continue;
      }
      auto [it, added] = dxfs.try_emplace(*color->format, static_cast<std::uint32_t>(reg.dxf_styles.size()));
      if (added) reg.dxf_styles.push_back(*color->format);
      ids.emplace_back(it->second);
    }
  }

  if (remembered) {
    reg.cell_style_xf_styles = remembered->cell_style_xf_styles;
    reg.named_cell_styles = remembered->named_cell_styles;
  }
  if (reg.cell_style_xf_styles.empty()) {
    // The Normal style, in the workbook's own Normal font when its file
    // gave one.
    core::Style normal;
    if (workbook.normal_font) normal.font = *workbook.normal_font;
    reg.cell_style_xf_styles.push_back(std::move(normal));
  }
  if (reg.named_cell_styles.empty()) reg.named_cell_styles.push_back(NamedCellStyle{"Normal", 0, 0u});
  return reg;
}

}  // namespace tabvell::bridge
