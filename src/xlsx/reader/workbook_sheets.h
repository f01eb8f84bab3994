// The loader's per-sheet steps: a worksheet with the parts related to it,
// and a chartsheet. Internal to the loader (loader.cpp drives them).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "bridge/workbook_builder.h"
#include "core/workbook.h"
#include "opc/package.h"
#include "xlsx/xlsx_error.h"
#include "xlsx/parts/shared_strings.h"
#include "xlsx/reader/cell_metadata.h"
#include "xlsx/reader/workbook_part.h"
#include "xlsx/styles/stylesheet.h"

namespace tabvell::xlsx::detail {

// The loader's records of what it passes over go to this target.
inline constexpr std::string_view kLogTarget = "tabvell_xlsx::reader";
void warn(const std::string& message);
std::string concat(std::initializer_list<std::string_view> pieces);
// The last segment of a relationship's Type URI ("printerSettings").
std::string_view type_label(const opc::Relationship& rel);

// What every sheet of one load shares.
struct SheetLoadContext {
  opc::OpcPackage& package;
  bridge::WorkbookBuilder& builder;
  const SharedStringTable& shared_strings;
  const Stylesheet& styles;
  const CellMetadata* cell_metadata = nullptr;
  bool strict = false;
  // Worksheets added so far (chartsheets and skipped entries do not count);
  // numbers the conventional comments and VML part names.
  std::size_t worksheet_ordinal = 0;
};

// Adds the worksheet named by the entry, fills it from the part at `path`
// and reads its tables; the other related parts go through one dispatch.
XlsxResult<void> load_worksheet(SheetLoadContext& context, const SheetEntry& entry, const std::string& path);

// Adds the chartsheet named by the entry, with its place in the sheet order.
XlsxResult<void> load_chartsheet(SheetLoadContext& context, const SheetEntry& entry, const std::string& path);

}  // namespace tabvell::xlsx::detail
