// The element writers of a worksheet part, each writing its elements (or
// nothing) into the part's XML writer; the worksheet part writer calls them
// in schema order.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/xml/writer.h"
#include "bridge/sheet_write_plan.h"
#include "bridge/style_table.h"
#include "core/named_range.h"
#include "core/worksheet.h"
#include "ooxml/kept_from_file.h"
#include "xlsx/writer/part_writing.h"
#include "xlsx/writer/shared_strings_part.h"

namespace tabvell::xlsx::sheet_xml {

// What the sheet kept from the package read, as this save writes it: the
// markup with the relationship ids of this save, the attributes the model
// does not hold, the printer settings' id, and the rules and validations
// that an extension entry holds (not written again in the sheet's lists).
struct KeptSheetWrite {
  const KeptSheet* sheet = nullptr;
  std::vector<KeptElement> elements;
  std::vector<std::string> extensions;
  std::optional<std::string> printer_settings_id;
  std::vector<ValueMetadataCell> value_metadata;  // by position

  bool is_extension_rule(std::size_t index) const;
  bool is_extension_validation(std::size_t index) const;
  const std::string* rule_extension_id(std::size_t index) const;
  // Writes the kept elements of one place.
  void write_elements(xml::Writer& w, SheetSlot slot) const;
};

// Sheet properties, dimension, views, format and columns.
void write_sheet_pr(xml::Writer& w, const core::Worksheet& sheet, const KeptSheetWrite* kept = nullptr);
// `used` is the used range of the sheet's write plan.
void write_dimension(xml::Writer& w, const std::optional<core::CellRange>& used);
void write_sheet_views(xml::Writer& w, const core::Worksheet& sheet, const KeptSheetWrite* kept = nullptr);
// The sheet's stated row and column defaults (the default row height of a
// new sheet when it states none) and the outline gutters of its write plan.
void write_sheet_format_pr(xml::Writer& w, const core::Worksheet& sheet, const bridge::SheetWritePlan& plan);
// The column runs of the sheet's write plan; `position` and `styles` give
// a column style its cell format.
void write_cols(xml::Writer& w, const core::Worksheet& sheet, std::span<const bridge::ColumnRun> columns,
                std::size_t position, const bridge::StyleTable& styles);

// Rows and cells, as the sheet's write plan says; texts go to the shared
// strings table `strings` (may be null: texts inline); formulas are told
// dynamic arrays with the workbook's defined names `names` (may be null);
// `shown_values` are shown in place of the stored values. A plan of several
// blocks of rows is written on the worker pool: the part so far, then each
// block, go to `segments` in order (the writer goes on empty), so the
// blocks are never joined in memory.
void write_sheet_data(xml::Writer& w, const core::Worksheet& sheet, const bridge::SheetWritePlan& plan,
                      std::size_t position, const bridge::StyleTable& styles, const bridge::SaveStringTable* strings,
                      std::vector<std::string>& segments, const core::NamedRangeMap* names = nullptr,
                      std::span<const ValueMetadataCell> value_metadata = {}, const ExternalLinks* links = nullptr,
                      std::span<const core::PositionedValue> shown_values = {});

void write_sheet_protection(xml::Writer& w, const core::Worksheet& sheet);
void write_protected_ranges(xml::Writer& w, const core::Worksheet& sheet);
// The sheet's filter, with the sort state the package kept for it inside.
void write_auto_filter(xml::Writer& w, const core::Worksheet& sheet, const KeptSheetWrite* kept = nullptr);
// The filterColumn elements of a filter, a sheet's or a table's own.
void write_filter_columns(xml::Writer& w, const std::vector<core::FilterColumn>& columns);
void write_merge_cells(xml::Writer& w, const core::Worksheet& sheet);
void write_conditional_formatting(xml::Writer& w, const core::Worksheet& sheet, std::size_t position,
                                  const bridge::StyleTable& styles, const KeptSheetWrite* kept = nullptr,
                                  const ExternalLinks* links = nullptr);
// `names` (may be null) tells a list validation naming a defined name from
// a literal list.
void write_data_validations(xml::Writer& w, const core::Worksheet& sheet, std::size_t position,
                            const core::NamedRangeMap* names, const KeptSheetWrite* kept = nullptr,
                            const ExternalLinks* links = nullptr);
// The hyperlinks; those to another place name their relationships by
// `ids`, in the order of ooxml::hyperlink_targets.
void write_hyperlinks(xml::Writer& w, const core::Worksheet& sheet, std::span<const std::string> ids);
void write_page_setup(xml::Writer& w, const core::Worksheet& sheet, const KeptSheetWrite* kept = nullptr);
// A chartsheet's pageMargins, pageSetup and headerFooter; the pageSetup
// names `printer_id` (when not empty), the relationship to the printer's
// own settings.
void write_chartsheet_page_setup(xml::Writer& w, const core::PageSetup& setup, const std::string& printer_id = {});
void write_page_breaks(xml::Writer& w, const core::Worksheet& sheet);

}  // namespace tabvell::xlsx::sheet_xml
