// WorksheetFeatures: the records a worksheet holds beside its cells (its
// protection, row and column defaults, display locale, drawings, views,
// print setup, hyperlinks, filters, validations, conditional formats,
// protected ranges, tables and the images of the last calculation). A
// Worksheet keeps them out of line (WorksheetFeaturesBox), so that the many
// callers that only read and write cells never compile these types; only the
// worksheet's own sources include this header.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "core/auto_filter.h"
#include "core/calculation_image.h"
#include "core/conditional_format.h"
#include "core/data_validation.h"
#include "core/drawing/sheet_drawings.h"
#include "core/page_setup.h"
#include "core/sheet_format.h"
#include "core/sheet_protection.h"
#include "core/sheet_view.h"
#include "core/table.h"
#include "core/worksheet.h"
#include "numora/format_locale.h"

namespace tabvell::core {

struct WorksheetFeatures {
  std::optional<SheetProtection> protection;
  std::optional<SheetFormat> sheet_format;
  SheetViewOptions view_options;
  numora::FormatLocale locale = numora::default_format_locale();
  SheetDrawings drawings;
  CalculationImages calculation_images;

  std::vector<Selection> selections;
  std::optional<FreezePanes> freeze_panes;
  std::optional<SplitPanes> split_panes;
  PageSetup page_setup;
  std::vector<PageBreak> row_breaks;
  std::vector<PageBreak> col_breaks;
  HyperlinkMap hyperlinks;
  std::map<CellAddress, CellRange, CellAddressLess> hyperlink_ranges;  // of the links covering a range
  std::optional<AutoFilter> auto_filter;
  std::vector<DataValidation> data_validations;
  std::vector<ConditionalFormatRule> conditional_formats;
  std::vector<ProtectedRange> protected_ranges;
  std::vector<Table> tables;
};

}  // namespace tabvell::core
