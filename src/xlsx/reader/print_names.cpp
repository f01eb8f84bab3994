/*
 * Looks up each worksheet's two reserved names by worksheet index and copies the ranges parsed
 * from their text into that sheet's page setup.
 */
#include "xlsx/reader/print_names.h"

#include "bridge/print_name_text.h"

namespace tabvell::xlsx {

void apply_print_defined_names(core::Workbook& workbook) {
  const core::NamedRangeMap& names = workbook.named_ranges();
  for (std::size_t i = 0; i < workbook.worksheet_count(); ++i) {
    core::Worksheet& sheet = *workbook.worksheet(i);
    if (const core::NamedRange* area = names.at_key(core::named_range_key(bridge::kPrintAreaName, i))) {
      if (auto range = bridge::print_area_of(area->refers_to)) sheet.set_print_area(*range);
    }
    if (const core::NamedRange* titles = names.at_key(core::named_range_key(bridge::kPrintTitlesName, i))) {
      // Rows and columns are set independently, so a text that names only rows leaves the repeated
      // columns untouched.
      const bridge::PrintTitles t = bridge::print_titles_of(titles->refers_to);
      if (t.rows) sheet.set_repeat_rows(t.rows->first, t.rows->second);
      if (t.cols) sheet.set_repeat_cols(t.cols->first, t.cols->second);
    }
  }
}

}  // namespace tabvell::xlsx
